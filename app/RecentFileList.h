// The designer's recent-file list: five entries, kept in the profile section
// "Recent File List" as "File1".."File5", most recent first. The File menu
// shows them with the greying rule of RecentEntryEnabled. Several designer
// windows share the list: each writes its own additions and removals over
// what the others stored meanwhile.
#pragma once
#include <QString>
#include <QStringList>

class CRecentFileList {
public:
    static constexpr int kSize = 5;

    void ReadList();
    // Merges this window's changes since the last read or write into the
    // list stored now and writes that; the list then holds the merged entries.
    void WriteList();
    // Moves or puts the path at the top; the oldest entry falls off.
    void Add(const QString &path);
    void Remove(int index);
    int GetSize() const { return static_cast<int>(m_paths.size()); }
    QString Path(int index) const { return m_paths.value(index); }
    // The menu text of an entry: "&1 /home/anna/Urlaub.qgb".
    QString MenuText(int index) const;

    // Whether the File menu offers entry `index` (0 = most recent) with the
    // menu text `text` to a project of `productType`: the most recent entry
    // never (it is the open project), the others only when the text holds the
    // product's extension after its first character (case-sensitive); photo
    // prints have no project files and offer none.
    static bool RecentEntryEnabled(int index, const QString &text, int productType);

private:
    QStringList m_paths;
    QStringList m_added;   // this window's additions, the most recent last
    QStringList m_removed; // and removals
};
