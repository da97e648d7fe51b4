// INI files with the rules of the Windows private-profile functions, which the
// language files were written for: section and key names match case-insensitively,
// the first matching section and key win, values are trimmed and one pair of
// surrounding quotes is removed, lines starting with ';' are comments. The file is
// read once; lookups then cost no I/O.
#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace qb {

class IniFile {
public:
    IniFile() = default;
    // A language file with every text at its full length takes under 1 MiB; a
    // larger file is refused unread, so one file cannot make the program
    // allocate without bound (parsing costs a few dozen times the file's size).
    static constexpr qint64 kMaxFileBytes = 2 * 1024 * 1024;
    // Reads and parses the file; false when it cannot be read or is larger than
    // kMaxFileBytes (the object is then empty).
    bool load(const QString &path);
    void parse(const QString &text);

    bool contains(const QString &section, const QString &key) const;
    // The key's value, or fallback when the section or key is missing.
    QString value(const QString &section, const QString &key, const QString &fallback = QString()) const;

    // Writing keeps the order of sections and keys; save() writes UTF-8 with a
    // byte-order mark through a temporary file renamed into place.
    void setValue(const QString &section, const QString &key, const QString &value);
    void clearSection(const QString &section); // keeps the section, without keys
    bool save(const QString &path) const;

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };
    // One index for the keys of all sections: a hash per section would cost
    // kilobytes for each of many small sections.
    using KeyIndex = QHash<std::pair<qsizetype, QString>, qsizetype>;
    qsizetype find(const QString &section) const; // -1 when missing
    qsizetype findOrAdd(const QString &section);
    const std::pair<QString, QString> *entry(const QString &section, const QString &key) const;

    std::vector<Section> m_sections;
    QHash<QString, qsizetype> m_index; // lower-case section -> first section
    KeyIndex m_keys;                   // (section, lower-case key) -> first entry
};

// One lookup in one file, as GetPrivateProfileString does it.
QString readProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &fallback);

} // namespace qb
