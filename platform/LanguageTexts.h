// The language-text table: every text the designer shows, one fixed-capacity
// UTF-16 slot per key, filled from the chosen language's ".lng" file with the
// built-in text for every key the file lacks. It also lists the installed
// languages: each subfolder of the "res" folder holding a file that matches the
// mask is one language, numbered in sorted folder-name order.
//
// Slots never move: a pointer from GetText stays valid for the table's life and
// always shows the key's current text. The table never interprets "/n" in a text.
// Used on the user-interface thread only.
#pragma once
#include "platform/TextKeys.h"

#include <QString>

class CLanguageTexts {
public:
    static constexpr int kMaxLanguages = 256;
    static constexpr int kPathChars = 2048;
    static constexpr int kMaskChars = 128;
    static constexpr int kNameChars = 1024; // out buffers of GetLanguageName/ID

    CLanguageTexts(const char16_t *folder, const char16_t *mask);
    ~CLanguageTexts() = default;
    CLanguageTexts(const CLanguageTexts &) = delete;
    CLanguageTexts &operator=(const CLanguageTexts &) = delete;

    void SetFolder(const char16_t *folder, const char16_t *mask);
    void ScanLanguages();
    int GetLanguageCount() const { return m_nCount; }
    void GetLanguageName(int index, char16_t *out) const;
    void GetLanguageID(int index, char16_t *out) const;
    void GetLanguageFolder(int index, char16_t *out) const;
    // The built-in texts, then those of language `index`; false when that
    // language's file cannot be read or is refused as too large (the built-in
    // texts stay). An index outside the languages loads the built-in texts.
    bool Load(int index);
    void SetDefaults();
    const char16_t *GetText(TextKey key) const;
    void GetFolder(char16_t *out) const;
    void GetFileNames(char16_t (*out)[kPathChars]) const;
    int WriteLanguageFile(const char16_t *fileName);

    // Qt conveniences over the operations above.
    QString Text(TextKey key) const { return QString::fromUtf16(GetText(key)); }
    // The text as a message shows it: "/n" and "/r" become line breaks and
    // the first "%s" takes `arg` (appended on a line of its own when the text
    // has none, so a translation that dropped it still names the file). No
    // other part of the text is read as a format.
    QString MessageText(TextKey key, const QString &arg = QString()) const;
    QString LanguageName(int index) const;
    QString LanguageID(int index) const;
    QString LanguageFolder(int index) const;

private:
    QString PathBelowFolder(const char16_t *relative) const;
    QString ReadOption(int index, const char *key, const char16_t *fallback) const;

    char16_t m_slots[kTextSlotTotal];
    char16_t m_szFolder[kPathChars];
    char16_t m_szFiles[kMaxLanguages][kPathChars];
    char16_t m_szFolderNames[kMaxLanguages][kPathChars];
    int m_nCount = 0;
    char16_t m_szMask[kMaskChars];
};
