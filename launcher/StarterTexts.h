// The launcher's text table: six language options and 38 texts of section
// "Drelmo_starten", built-in German first, then those of the chosen language
// file; plus the list of installed languages (each folder below "res" holding a
// file that matches the mask, in sorted name order, at most 256).
//
// Filled on the user-interface thread before the update check starts, read-only
// afterwards, so the update worker may read it without a lock.
#pragma once
#include <QString>
#include <QStringList>

class CStarterTexts {
public:
    static constexpr int kTextCount = 39;
    static constexpr int kMaxLanguages = 256;
    static constexpr int kFieldChars = 255;  // a text's limit, as the language files were made for
    static constexpr int kText33Chars = 511;

    CStarterTexts(const QString &folder, const QString &mask);

    void SetDefaults();
    // The built-in texts, then those of language `index`; an index outside the
    // list, or an unreadable file, keeps the built-in texts. Returns 1.
    int Load(int index);

    int GetLanguageCount() const { return int(m_folderNames.size()); }
    // Index -1 gives German; outside the list an empty text.
    QString GetLanguageFolder(int index) const;
    // The number text of "LanguageID"; "1031" for index -1 or when missing.
    QString GetLanguageID(int index) const;

    const QString &Text(int k) const { return m_texts[k]; }
    // The text as a message box shows it: each "/n" a line break.
    QString MessageText(int k) const { return QString(m_texts[k]).replace(QLatin1String("/n"), QLatin1String("\n")); }

    QString m_strLanguageName, m_strLanguageID, m_strCodePage, m_strHelpFile, m_strExtension, m_strVersion;

private:
    QString FilePath(int index) const;

    QString m_texts[kTextCount];
    QString m_folder;
    QString m_mask;
    QStringList m_files;       // per language: folder/file relative to m_folder
    QStringList m_folderNames;
};
