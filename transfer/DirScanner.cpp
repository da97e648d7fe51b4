/*
 * Collects local files and folders into sorted records and computes digests of their contents.
 * AddDir lists a folder, fills a CFileInfo per entry through SetFromDisk and hands it to
 * AddFileInfo, which finds the place by the sort order. Checksum and CRC share Feed, which reads
 * on from the byte count that each digest keeps for itself, so a long file can be done in stages.
 * Abort flags and counters belong to the caller and may be null. The path and wildcard helpers at
 * the end work on strings alone.
 */
#include "transfer/DirScanner.h"

#include "platform/DirList.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#include <zlib.h>

bool CFileInfo::SetFromDisk(const QString &folder, const QString &name, uint32_t lParam)
{
    const QFileInfo fi(folder + name);
    // exists() follows a link, so a dangling one reports false; the isSymLink test still lets it
    // be recorded.
    if (!fi.exists() && !fi.isSymLink())
        return false;
    m_strFilePath = folder + name;
    uint32_t attr = 0;
    if (fi.isDir())
        attr |= kAttrDirectory;
    if (name.startsWith(QLatin1Char('.')))
        attr |= kAttrHidden;
    m_dwAttributes = attr ? attr : kAttrNormal;
    m_nLength = fi.isDir() ? 0 : uint64_t(fi.size());
    // Not every file system records a birth time; the last metadata change then takes its place.
    m_timeCreation = fi.birthTime().isValid() ? fi.birthTime() : fi.metadataChangeTime();
    m_timeLastAccess = fi.lastRead();
    m_timeLastWrite = fi.lastModified();
    m_lParam = lParam;
    m_nCrcDone = 0;
    m_nChecksumDone = 0;
    return true;
}

bool CFileInfo::Create(const QString &path, uint32_t lParam)
{
    QString folder, name;
    SplitAtLastSeparator(path, folder, name, QLatin1Char('/'));
    // A path ending in '/' leaves no name and is refused before the record is touched.
    if (name.isEmpty())
        return false;
    return SetFromDisk(folder, name, lParam);
}

QString CFileInfo::GetFileFolder() const
{
    QString folder, name;
    SplitAtLastSeparator(m_strFilePath, folder, name, QLatin1Char('/'));
    return folder;
}

QString CFileInfo::GetFileTitle() const
{
    const QString name = m_strFilePath.mid(m_strFilePath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place belongs to the name: ".profile" has no extension, while "a.tar.gz"
    // splits into "a.tar" and ".gz".
    return dot > 0 ? name.left(dot) : name;
}

QString CFileInfo::GetFileExt() const
{
    const QString name = m_strFilePath.mid(m_strFilePath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

// Reads the file from the bytes already done up to the limit (maxBytes rounded
// up to whole words; 0 or more than the file: all of it), in blocks of 16 KiB.
template <class Digest>
uint64_t CFileInfo::Feed(uint64_t maxBytes, uint64_t &done, const std::atomic<int> *abortFlag,
                         std::atomic<uint64_t> *counter, Digest digest)
{
    uint64_t limit = (maxBytes + 3) / 4 * 4;
    if (maxBytes == 0 || maxBytes > m_nLength)
        limit = m_nLength;
    // Bytes already digested are not read twice, so repeating a call with the same limit leaves
    // the digest unchanged.
    if (done >= limit)
        return limit;
    QFile f(m_strFilePath);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(qint64(done)))
        return limit;
    QByteArray block(16384, '\0');
    // An abort takes effect between blocks. done then counts just the bytes digested, and a later
    // call without reset carries on from there.
    while (done < limit && !(abortFlag && abortFlag->load())) {
        const qint64 n = f.read(block.data(), block.size());
        if (n <= 0)
            break;
        digest(reinterpret_cast<const unsigned char *>(block.constData()), size_t(n));
        done += uint64_t(n);
        if (counter)
            *counter += uint64_t(n);
    }
    return limit;
}

// Adds the file up as 32-bit words, with overflow wrapping. The bytes 01 02 03 04 05 give
// 0x04030201 + 0x00000005 = 0x04030206.
uint32_t CFileInfo::GetChecksum(uint64_t maxBytes, bool reset, const std::atomic<int> *abortFlag,
                                std::atomic<uint64_t> *counter)
{
    if (reset) {
        m_dwChecksum = 0;
        m_nChecksumDone = 0;
    }
    Feed(maxBytes, m_nChecksumDone, abortFlag, counter, [this](const unsigned char *p, size_t n) {
        // Little-endian words; a last partial word counts with zero high bytes.
        for (size_t i = 0; i < n; i += 4) {
            uint32_t w = 0;
            for (size_t k = 0; k < 4 && i + k < n; ++k)
                w |= uint32_t(p[i + k]) << (8 * k);
            m_dwChecksum += w;
        }
    });
    return m_dwChecksum;
}

uint32_t CFileInfo::GetCRC(uint64_t maxBytes, bool reset, const std::atomic<int> *abortFlag,
                           std::atomic<uint64_t> *counter)
{
    if (reset) {
        m_dwCrc = 0xFFFFFFFFu;
        m_nCrcDone = 0;
    }
    // Must be read before Feed moves the count. Once the file is complete, m_dwCrc holds the
    // finished value instead of the running register, and complementing it again would spoil it.
    const bool wasComplete = m_nCrcDone >= m_nLength && m_nLength > 0;
    // zlib keeps the register complemented; ours runs uncomplemented until the end.
    uLong crc = ~uLong(m_dwCrc) & 0xFFFFFFFFu;
    Feed(maxBytes, m_nCrcDone, abortFlag, counter,
         [&crc](const unsigned char *p, size_t n) { crc = crc32(crc, p, uInt(n)); });
    if (wasComplete)
        return m_dwCrc;
    m_dwCrc = uint32_t(~crc);
    if (m_nCrcDone >= m_nLength)
        m_dwCrc = ~m_dwCrc; // the whole file: the register complemented, the standard CRC-32
    return m_dwCrc;
}

int CFileInfoArray::AddDir(const QString &folder, const QString &mask, bool recursive, int sortOrder,
                           bool includeFolders, const std::atomic<int> *abortFlag, std::atomic<int> *counter)
{
    QString base = folder;
    // An empty folder stays empty, since adding '/' would turn a relative scan into one of the
    // root.
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    int count = 0;
    const auto aborted = [abortFlag] { return abortFlag && abortFlag->load(); };
    for (const QString &name : qb::listFolder(base, qb::EntryKind::Folders)) {
        CFileInfo info;
        if (includeFolders && info.SetFromDisk(base, name, 0)) {
            AddFileInfo(info, sortOrder);
            ++count;
            if (counter)
                ++*counter;
        }
        // The nested call raises counter for its own records, so only its return value is added
        // here.
        if (recursive)
            count += AddDir(base + name + QLatin1Char('/'), mask, recursive, sortOrder, includeFolders, abortFlag,
                            counter);
        if (aborted())
            return count;
    }
    for (const QString &name : qb::listFolder(base, qb::EntryKind::Files)) {
        if (!WildcardMatchNoCase(mask, name))
            continue;
        CFileInfo info;
        if (info.SetFromDisk(base, name, 0)) {
            AddFileInfo(info, sortOrder);
            ++count;
            if (counter)
                ++*counter;
        }
        if (aborted())
            break;
    }
    return count;
}

int CFileInfoArray::AddFile(const QString &path, int sortOrder)
{
    CFileInfo info;
    info.Create(path, 0);
    return AddFileInfo(info, sortOrder);
}

// Inserts ahead of the first record that sorts after the new one or equals it. With kLengthAsc and
// lengths 10, 20, 20, another 20 goes to index 1. The list must have been built with the same
// sortOrder throughout, or the first hit is not the right place. An order without a case appends.
int CFileInfoArray::AddFileInfo(const CFileInfo &info, int sortOrder)
{
    qsizetype at = m_items.size();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const CFileInfo &e = m_items[i];
        bool before = false;
        switch (sortOrder) {
        case kLengthAsc: before = e.m_nLength >= info.m_nLength; break;
        case kLengthDesc: before = e.m_nLength <= info.m_nLength; break;
        case kPathAsc: before = e.m_strFilePath.compare(info.m_strFilePath, Qt::CaseInsensitive) >= 0; break;
        case kPathDesc: before = e.m_strFilePath.compare(info.m_strFilePath, Qt::CaseInsensitive) <= 0; break;
        default: break;
        }
        if (before) {
            at = i;
            break;
        }
    }
    m_items.insert(at, info);
    return int(at);
}

const CFileInfo &CFileInfoArray::GetAt(int index) const
{
    if (index < 0 || index >= m_items.size())
        throw std::out_of_range("CFileInfoArray::GetAt");
    return m_items[index];
}

CFileInfo &CFileInfoArray::GetAt(int index)
{
    if (index < 0 || index >= m_items.size())
        throw std::out_of_range("CFileInfoArray::GetAt");
    return m_items[index];
}

// folder and name joined give path again: "a/b/c.txt" becomes "a/b/" and "c.txt". folder must not
// be the same string as path, because it is overwritten before name is cut from path.
void SplitAtLastSeparator(const QString &path, QString &folder, QString &name, QChar separator)
{
    const qsizetype at = path.lastIndexOf(separator);
    if (at < 0) {
        folder.clear();
        name = path;
        return;
    }
    folder = path.left(at + 1);
    name = path.mid(at + 1);
}

QString StripLeadingSeparator(const QString &path)
{
    if (path.startsWith(QLatin1Char('\\')) || path.startsWith(QLatin1Char('/')))
        return path.mid(1);
    return path;
}

QString EnsureTrailingSeparator(const QString &path, QChar separator)
{
    // Either slash is replaced, so "a\" with '/' gives "a/" and not a doubled separator; an empty
    // path becomes the separator alone.
    if (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))
        return path.left(path.size() - 1) + separator;
    return path + separator;
}

QString TrimLeadingWhitespace(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') ||
                               text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')))
        ++i;
    return text.mid(i);
}

namespace {
// Matches without recursion by remembering only the last star and how far it reaches into the
// text. For mask "*ab" and text "aab", the first 'a' matches but 'b' fails on the second 'a'; the
// star then takes one character, and "ab" matches the rest.
template <class Eq>
bool matchWith(const QString &mask, const QString &text, Eq eq)
{
    qsizetype m = 0, t = 0, star = -1, mark = 0;
    while (t < text.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            star = ++m;
            mark = t;
        } else if (m < mask.size() && (mask[m] == QLatin1Char('?') || eq(mask[m], text[t]))) {
            ++m;
            ++t;
        } else if (star >= 0) {
            // Let the last star take one more character and try again.
            m = star;
            t = ++mark;
        } else {
            return false;
        }
    }
    // The text is used up; stars left in the mask match the empty run, so "a*" matches "a".
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}
} // namespace

bool WildcardMatch(const QString &mask, const QString &text)
{
    return matchWith(mask, text, [](QChar a, QChar b) { return a == b; });
}

bool WildcardMatchNoCase(const QString &mask, const QString &text)
{
    return matchWith(mask, text, [](QChar a, QChar b) { return a.toUpper() == b.toUpper(); });
}
