// The local side of a folder upload: CFileInfo records one file or folder found
// on disk, CFileInfoArray scans a folder (optionally its sub-folders) for files
// matching a mask and keeps the records in one of five orders, and a few free
// helpers clean up the paths and separators that the FTP engine cannot trust.
// Plain data handling on the calling thread; local paths use '/'.
#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>

class CFileInfo {
public:
    CFileInfo() = default;

    // Fills the record from what the disk says about folder + name; false when
    // nothing of that name exists (the record is then left as it was).
    bool SetFromDisk(const QString &folder, const QString &name, uint32_t lParam);
    // The same for a full path.
    bool Create(const QString &path, uint32_t lParam);

    const QString &GetFilePath() const { return m_strFilePath; }
    uint64_t GetLength64() const { return m_nLength; }
    bool IsDirectory() const { return m_dwAttributes != 0xFFFFFFFFu && (m_dwAttributes & kAttrDirectory); }
    QString GetFileFolder() const; // the folder with its trailing '/'
    QString GetFileTitle() const;  // the name without its extension
    QString GetFileExt() const;    // the extension with its dot, or empty

    // Running digests of the file's first maxBytes (0: all); see the source.
    uint32_t GetChecksum(uint64_t maxBytes, bool reset, const std::atomic<int> *abortFlag, std::atomic<uint64_t> *counter);
    uint32_t GetCRC(uint64_t maxBytes, bool reset, const std::atomic<int> *abortFlag, std::atomic<uint64_t> *counter);

    static constexpr uint32_t kAttrDirectory = 0x10;
    static constexpr uint32_t kAttrHidden = 0x02;
    static constexpr uint32_t kAttrNormal = 0x80;

    uint32_t m_lParam = 0;
    QString m_strFilePath;
    uint32_t m_dwAttributes = 0xFFFFFFFFu;
    uint64_t m_nLength = 0;
    QDateTime m_timeCreation;
    QDateTime m_timeLastAccess;
    QDateTime m_timeLastWrite;
    uint32_t m_dwChecksum = 0;
    uint32_t m_dwCrc = 0xFFFFFFFFu;
    uint64_t m_nCrcDone = 0;
    uint64_t m_nChecksumDone = 0;

private:
    template <class Digest>
    uint64_t Feed(uint64_t maxBytes, uint64_t &done, const std::atomic<int> *abortFlag,
                  std::atomic<uint64_t> *counter, Digest digest);
};

class CFileInfoArray {
public:
    enum SortOrder { kUnsorted = 0, kLengthAsc = 2, kLengthDesc = 3, kPathAsc = 4, kPathDesc = 5 };

    virtual ~CFileInfoArray() = default;

    // Adds the folders below folder (with includeFolders) and the files matching
    // mask; recursive descends into every sub-folder whatever the mask. Returns
    // the number of records added. A folder that cannot be read adds nothing.
    int AddDir(const QString &folder, const QString &mask, bool recursive, int sortOrder, bool includeFolders,
               const std::atomic<int> *abortFlag = nullptr, std::atomic<int> *counter = nullptr);
    int AddFile(const QString &path, int sortOrder);
    // Inserts a copy at the place the sort order gives; returns its index.
    virtual int AddFileInfo(const CFileInfo &info, int sortOrder);

    int GetSize() const { return int(m_items.size()); }
    // Throws std::out_of_range outside 0 .. size - 1.
    const CFileInfo &GetAt(int index) const;
    CFileInfo &GetAt(int index);

private:
    QList<CFileInfo> m_items;
};

// folder := up to and including the last separator, name := the rest.
void SplitAtLastSeparator(const QString &path, QString &folder, QString &name, QChar separator);
// Removes one leading '\' or '/'.
QString StripLeadingSeparator(const QString &path);
// A trailing '\' or '/' becomes separator; otherwise separator is appended.
QString EnsureTrailingSeparator(const QString &path, QChar separator);
// Removes blanks, tabs, CR and LF at the start only.
QString TrimLeadingWhitespace(const QString &text);
// '*' any run (also empty), '?' one character; the whole text must be matched.
bool WildcardMatch(const QString &mask, const QString &text);
bool WildcardMatchNoCase(const QString &mask, const QString &text);
