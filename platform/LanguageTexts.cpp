/*
 * Finds the language files one folder level down and copies their texts over the built-in ones.
 * The constructor fills the slots with the built-in texts and then scans; a scan stores each
 * language's folder name and relative file path under one index, which Load and the getters take.
 * A new scan can therefore make an old index mean another language. Scanning leaves the slots
 * alone: the texts change only through SetDefaults and Load.
 */
#include "platform/LanguageTexts.h"

#include "platform/DirList.h"
#include "platform/IniFile.h"

#include <cstring>

#include "platform/TextKeysData.inc"

namespace {

const char16_t kGerman[] = u"German(Deutsch)";
const char16_t kGermanId[] = u"1031";

// Copies at most capacity-1 characters and terminates; a longer text is cut.
void copyCut(char16_t *dst, int capacity, const char16_t *src, qsizetype len)
{
    const qsizetype n = len < capacity - 1 ? len : capacity - 1;
    if (n > 0)
        std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(char16_t));
    // Written even when nothing was copied, so capacity must be at least 1. With capacity 8 and
    // len 10, seven characters are copied and dst[7] ends them.
    dst[n] = 0;
}

void copyCut(char16_t *dst, int capacity, const QString &src)
{
    copyCut(dst, capacity, reinterpret_cast<const char16_t *>(src.utf16()), src.size());
}

// Counts UTF-16 units up to the terminator; s must be neither null nor unterminated.
qsizetype length(const char16_t *s)
{
    qsizetype n = 0;
    while (s[n])
        ++n;
    return n;
}

QString toQString(const char16_t *s) { return QString::fromUtf16(s, length(s)); }

} // namespace

CLanguageTexts::CLanguageTexts(const char16_t *folder, const char16_t *mask)
{
    // Emptied first because SetFolder returns early on a null argument and would leave both
    // buffers unset.
    m_szFolder[0] = 0;
    m_szMask[0] = 0;
    SetDefaults();
    SetFolder(folder, mask);
}

void CLanguageTexts::SetFolder(const char16_t *folder, const char16_t *mask)
{
    // A null argument changes nothing: the old folder, mask and language list stay.
    if (!folder || !mask)
        return;
    m_nCount = 0;
    copyCut(m_szFolder, kPathChars, folder, length(folder));
    copyCut(m_szMask, kMaskChars, mask, length(mask));
    ScanLanguages();
}

QString CLanguageTexts::PathBelowFolder(const char16_t *relative) const
{
    QString path = toQString(m_szFolder);
    // "C:\res" gets a slash before the relative part, "C:\res\" does not. An empty folder gets
    // none either, as the slash would turn a relative path into one from the root.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    return qb::fromWindowsPath(path + toQString(relative));
}

void CLanguageTexts::ScanLanguages()
{
    m_nCount = 0;
    const QString folder = PathBelowFolder(u"");
    const QString mask = toQString(m_szMask);
    // Sorted, so that language 0 is the same on every machine.
    for (const QString &entry : qb::listFolder(folder, qb::EntryKind::Any)) {
        // Both tables have kMaxLanguages rows; folders sorted after the last one that fits are
        // dropped.
        if (m_nCount >= kMaxLanguages)
            break;
        if (entry.startsWith(QLatin1Char('.')))
            continue;
        const QStringList matches = qb::matchFiles(folder + entry, mask);
        if (matches.isEmpty())
            continue;
        // Only the first match counts, so a folder is one language however many files fit the
        // mask. The path stays relative because PathBelowFolder puts the folder in front on each
        // use.
        const QString file = entry + QLatin1Char('/') + matches.first();
        // A name that does not fit its table entry would name another file: skip it.
        if (file.size() >= kPathChars)
            continue;
        // The entry is shorter than the file path just checked, so it fits uncut too.
        copyCut(m_szFolderNames[m_nCount], kPathChars, entry);
        copyCut(m_szFiles[m_nCount], kPathChars, file);
        ++m_nCount;
    }
}

// Goes to the language's file on each call rather than to the slots, so it works for languages
// that are not loaded. The callers check index first.
QString CLanguageTexts::ReadOption(int index, const char *key, const char16_t *fallback) const
{
    const QString value = qb::readProfileString(PathBelowFolder(m_szFiles[index]), QStringLiteral("LangOptions"),
                                                QLatin1String(key), toQString(fallback));
    return value.left(kNameChars - 1);
}

// Index -1 is the built-in German. For any other index outside the list, out is left untouched,
// unlike in GetLanguageFolder, which empties it first.
void CLanguageTexts::GetLanguageName(int index, char16_t *out) const
{
    if (index == -1)
        copyCut(out, kNameChars, kGerman, length(kGerman));
    else if (index >= 0 && index < m_nCount)
        copyCut(out, kNameChars, ReadOption(index, "LanguageName", kGerman));
}

void CLanguageTexts::GetLanguageID(int index, char16_t *out) const
{
    if (index == -1)
        copyCut(out, kNameChars, kGermanId, length(kGermanId));
    else if (index >= 0 && index < m_nCount)
        copyCut(out, kNameChars, ReadOption(index, "LanguageID", kGermanId));
}

void CLanguageTexts::GetLanguageFolder(int index, char16_t *out) const
{
    out[0] = 0;
    if (index == -1)
        copyCut(out, kPathChars, kGerman, length(kGerman));
    else if (index >= 0 && index < m_nCount)
        copyCut(out, kPathChars, m_szFolderNames[index], length(m_szFolderNames[index]));
}

void CLanguageTexts::SetDefaults()
{
    // Offsets and capacities count characters, not bytes, and each capacity includes the
    // terminator.
    for (const TextKeyInfo &k : kTextKeys)
        copyCut(m_slots + k.offset, k.capacity, k.builtin, length(k.builtin));
}

bool CLanguageTexts::Load(int index)
{
    // Without this reset, a key the new file lacks would go on showing the previously loaded
    // language's text.
    SetDefaults();
    if (index < 0 || index >= m_nCount)
        return true;
    qb::IniFile ini;
    if (!ini.load(PathBelowFolder(m_szFiles[index])))
        return false;
    for (const TextKeyInfo &k : kTextKeys) {
        const QString section = QLatin1String(k.section);
        const QString key = QLatin1String(k.key);
        if (ini.contains(section, key))
            copyCut(m_slots + k.offset, k.capacity, ini.value(section, key));
    }
    return true;
}

const char16_t *CLanguageTexts::GetText(TextKey key) const
{
    const int i = static_cast<int>(key);
    if (i < 0 || i >= kTextKeyCount)
        return u"";
    // The enum's value is the row number, so kTextKeys must keep the order of TextKey.
    return m_slots + kTextKeys[i].offset;
}

void CLanguageTexts::GetFolder(char16_t *out) const
{
    copyCut(out, kPathChars, m_szFolder, length(m_szFolder));
}

// out needs a row for each language counted by GetLanguageCount; the paths are relative to the
// folder.
void CLanguageTexts::GetFileNames(char16_t (*out)[kPathChars]) const
{
    for (int i = 0; i < m_nCount; ++i)
        copyCut(out[i], kPathChars, m_szFiles[i], length(m_szFiles[i]));
}

int CLanguageTexts::WriteLanguageFile(const char16_t *fileName)
{
    const QString path = PathBelowFolder(fileName);
    qb::IniFile ini;
    // Loaded first so that sections other than the two cleared below are carried over.
    ini.load(path);
    const QString opts = QStringLiteral("LangOptions");
    ini.clearSection(opts);
    ini.setValue(opts, QStringLiteral("LanguageName"), QStringLiteral("German(Deutsch)"));
    ini.setValue(opts, QStringLiteral("LanguageID"), QStringLiteral("1031"));
    ini.setValue(opts, QStringLiteral("LanguageHelp"), QStringLiteral("Drelmo_en.chm"));
    ini.setValue(opts, QStringLiteral("LanguageCodePage"), QStringLiteral("1252"));
    ini.setValue(opts, QStringLiteral("LanguageExt"), QStringLiteral("de"));
    ini.setValue(opts, QStringLiteral("Version"), QStringLiteral("unknown"));
    ini.clearSection(QStringLiteral("Menu"));
    ini.save(path);
    return 1;
}

QString CLanguageTexts::MessageText(TextKey key, const QString &arg) const
{
    QString text = Text(key);
    // Done before arg goes in, so that a path such as "C:/new" keeps its "/n".
    text.replace(QLatin1String("/n"), QLatin1String("\n")).replace(QLatin1String("/r"), QLatin1String("\r"));
    // A null arg leaves "%s" standing in the text; an empty but non-null one removes it.
    if (arg.isNull())
        return text;
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, arg);
    else
        text += QLatin1Char('\n') + arg;
    return text;
}

QString CLanguageTexts::LanguageName(int index) const
{
    // Zeroed because GetLanguageName writes nothing for an unknown index; the result is then an
    // empty string.
    char16_t buf[kNameChars] = {0};
    GetLanguageName(index, buf);
    return toQString(buf);
}

QString CLanguageTexts::LanguageID(int index) const
{
    char16_t buf[kNameChars] = {0};
    GetLanguageID(index, buf);
    return toQString(buf);
}

QString CLanguageTexts::LanguageFolder(int index) const
{
    char16_t buf[kPathChars] = {0};
    GetLanguageFolder(index, buf);
    return toQString(buf);
}
