// The disc image of the burning engine: the file tree a disc will hold, its
// sector layout, and the bytes of the leading area (ISO 9660 with a Joliet
// tree, optionally El Torito and a UDF 1.50 bridge). Plain C++, no Qt.
//
// Build the tree on one thread, then computeLayout(), then writeSystemArea()
// and writeImage(); any change to the tree needs a new layout. Nothing throws:
// failures return false / nullptr and leave the reason in lastError().
#pragma once
#include "netlib/base/SourceFile.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>
#include <sys/stat.h>

namespace burn {

// UTF-8 of an image name held as UTF-16 (surrogate pairs joined).
std::string utf16ToUtf8(const std::u16string &w);

constexpr uint32_t kSectorSize = 2048;

struct DirectoryNode;
struct FileEntry;

// Supplies bytes of an entry's data instead of a source file: fills up to
// *length bytes at offset into buffer and stores how many it gave; false is
// a read failure. A callback that gives fewer bytes than asked before the
// entry's end is a failure too.
using DataCallback = bool (*)(FileEntry *entry, uint64_t offset, void *buffer, uint32_t *length, void *context);

// An entry in this state is left out of the directory records of every tree.
constexpr uint32_t kStateExcluded = 11;

struct FileEntry {
    std::u16string longName;   // Joliet and UDF name
    std::string isoName;       // unique 8.3 d-character name, made by the layout
    std::string sourcePath;    // empty for directories
    uint64_t size = 0;
    time_t modified = 0;       // seconds since 1970 (UTC)
    bool isDirectory = false;
    DirectoryNode *node = nullptr; // the directory an entry stands for
    uint32_t extent = 0;       // sectors from the file data start, absolute when extentFixed
    uint32_t udfFileEntrySector = 0;
    // Data already on the disc at extent (an absolute sector): nothing is streamed.
    bool extentFixed = false;
    // This entry names the data of another entry and has none of its own.
    FileEntry *sharesDataWith = nullptr;
    uint32_t state = 0;        // kStateExcluded leaves it out of the records
    // Mode 2 form 2 data: 2,324 bytes per sector; the layout rounds size to its sectors.
    bool xaForm2 = false;
    uint64_t paddedSize = 0;
    uint64_t sourceSize = 0;   // bytes of the source (size may be rounded by the layout)
    // The source file's identity when it was added (device, inode, size and
    // times): its data is copied only from that same regular file, unchanged,
    // not from whatever took its name since (a pipe that would block for
    // ever, a link to a file outside the tree).
    SourceIdentity source;
    DataCallback dataCallback = nullptr;
    void *callbackContext = nullptr;
    // Given sectors of its own in the file data area by the layout.
    bool streamed() const
    {
        return !isDirectory && size > 0 && !extentFixed && !sharesDataWith;
    }
};

struct DirectoryNode {
    FileEntry *entry = nullptr;   // none for the root
    DirectoryNode *parent = nullptr;
    std::vector<FileEntry *> entries; // order of addition
    // The records of each tree as the layout sized them and the writer
    // writes them: sorted by identifier, excluded entries left out.
    std::vector<FileEntry *> isoRecords, jolietRecords;
    std::unordered_map<std::u16string, FileEntry *> byName; // exact long names
    std::u16string longName;
    std::string isoName;
    int depth = 0;
    uint16_t isoNumber = 1, jolietNumber = 1; // places in each tree's path table
    uint32_t isoExtent = 0, jolietExtent = 0; // sectors from the tree's first directory sector
    uint32_t isoSize = 0, jolietSize = 0;     // bytes, whole sectors
    // UDF bridge
    uint32_t udfFileEntrySector = 0, udfDataSector = 0;
    uint64_t udfDataSize = 0;
    uint16_t udfLinkCount = 1;
};

enum BurnError {
    kErrNone = 0,
    kErrNoLayout = 1,
    kErrNameTooLong = 10,
    kErrFileTooLarge = 11,
    kErrSource = 12,
    kErrWrite = 13,
    kErrLayout = 14,   // the written structures differ from the layout: never a usable image
    kErrNameClash = 15,
    kErrLink = 16,
    kErrBadName = 17,  // a name the Joliet tree cannot hold unchanged
};

class BurnProject {
public:
    BurnProject();
    ~BurnProject();
    BurnProject(const BurnProject &) = delete;
    BurnProject &operator=(const BurnProject &) = delete;

    // Mode 1 switches ISO 9660:1999 long names on (an enhanced volume
    // descriptor and full names in the ISO tree) until the next reset.
    void resetFileTree(int mode = 0);
    void setVolumeLabel(const std::string &label);
    bool longNames() const { return m_longNames; }
    // ";1" after every file name of both trees.
    void setVersionSuffix(bool on) { m_versionSuffix = on; m_layoutDone = false; }
    // 0: adding a name that exists returns the existing entry; otherwise the
    // existing entry takes the new source, size and date.
    void setReplaceMode(uint8_t mode) { m_replaceMode = mode; }
    // addDirectoryTree sorts the target's entry list by long name afterwards.
    void setSortAfterTree(bool on) { m_sortAfterTree = on; }
    // 0 or 14: an XA system-use field in every directory record.
    void setXaLength(int n) { m_xaLength = n == 14 ? 14 : 0; m_layoutDone = false; }
    void setJoliet(bool on) { m_joliet = on; m_layoutDone = false; }
    void setUdf(bool on) { m_udf = on; m_layoutDone = false; }
    void setBootImage(const std::string &path) { m_bootImage = path; m_layoutDone = false; }
    void setSessionStart(uint32_t s) { m_sessionStart = s; }
    uint32_t sessionStart() const { return m_sessionStart; }

    // Image paths use '/' or '\' between components; "" and "/" are the root.
    DirectoryNode *findDirectory(const std::string &imagePath) const;
    DirectoryNode *createDirectory(const std::string &parentPath, const std::string &name);
    // Creates (or finds) each folder of relPath below start; the root for "".
    DirectoryNode *makeDirectoryPath(DirectoryNode *start, const std::string &relPath);
    // Adds the folder's files matching mask (a shell pattern, letters in
    // any case; "*.*" and "*" take all) below imagePath; with recurse its subfolders too (the mask
    // never applies to folders); with keepSourcePath the source's own folder
    // chain is reproduced below imagePath first. Returns the directory that
    // received the folder's files. A folder that cannot be listed, a file
    // that cannot be read, a link that leads back into its own path or out
    // of the source folder, and anything but files and folders are refused
    // with the name in lastErrorText().
    DirectoryNode *addDirectoryTree(const std::string &source, const std::string &imagePath,
                                    const std::string &mask = "*", bool recurse = true, bool keepSourcePath = false);
    FileEntry *addFile(const std::string &source, const std::string &imagePath);
    // Entries without a source file: data already on the disc at an absolute
    // sector, data shared with another entry, data from a callback.
    FileEntry *addFixedFile(const std::string &imagePath, const std::string &name, uint64_t size, uint32_t sector,
                            time_t modified);
    FileEntry *addSharedFile(const std::string &imagePath, const std::string &name, FileEntry *dataOf);
    FileEntry *addCallbackFile(const std::string &imagePath, const std::string &name, uint64_t size,
                               DataCallback callback, void *context, time_t modified);

    // Returns the sectors up to the end of the file data; 0 (with the reason
    // in lastErrorText()) when the names cannot be made into identifiers.
    uint32_t computeLayout();
    uint32_t getVolumeSpaceSize() const { return m_volumeSpaceSize; }
    uint32_t fileDataStart() const { return m_fileDataStart; }

    bool writeSystemArea();
    const std::vector<uint8_t> &systemArea() const { return m_systemArea; }
    // Streams the whole image (volume space size sectors) to sink.
    bool writeImage(const std::function<bool(const void *, size_t)> &sink);

    // Absolute sector of an entry's data (session start included).
    uint32_t dataSector(const FileEntry *e) const;

    int lastError() const { return m_lastError; }
    const std::string &lastErrorText() const { return m_lastErrorText; }

    const std::vector<FileEntry *> &files() const { return m_files; }
    const std::vector<DirectoryNode *> &directories() const { return m_dirs; }
    DirectoryNode *root() const { return m_root; }

    // Recording-date bytes of a directory record: local time of t with the
    // UTC offset valid at t (15-minute units).
    static void isoDate(time_t t, uint8_t out[7]);
    // The recording date of a directory's records: its entry's, the root's
    // from m_recordedAt.
    time_t recordingDate(const DirectoryNode *d) const;

private:
    enum class Clash { ReturnExisting, Refuse };
    FileEntry *addEntry(DirectoryNode *dir, const std::string &name, const struct stat &st,
                        const std::string &source, Clash clash = Clash::ReturnExisting);
    DirectoryNode *addDirectoryNode(DirectoryNode *parent, const std::string &name, const struct stat &st);
    struct TreeWalk;
    bool addTreeWorker(TreeWalk &walk, const std::string &source, DirectoryNode *target, bool recurse);
    bool fail(int code, const std::string &text);
    std::string imagePathOf(const DirectoryNode *d) const;
    bool makeIsoNames();
    void orderPathTables();
    void sortRecords();
    uint32_t recordLength(const FileEntry *e, bool joliet) const;
    // Walks one directory's records as they pack into sectors; the one rule
    // for its size and for writing it. Returns the sectors begun.
    uint32_t packRecords(const DirectoryNode *d, bool joliet,
                         const std::function<void(const FileEntry *, uint32_t len, bool newSector)> &each) const;
    uint32_t directorySectors(const DirectoryNode *d, bool joliet) const;
    bool expectSector(uint32_t sector, const char *what);
    void putXa(uint8_t *r, bool directory, bool form2) const;
    void put(const void *data, size_t n);
    void putZeros(size_t n);
    void padSector();
    void writeVolumeDescriptor(int kind); // 1 primary, 2 Joliet, 3 enhanced
    void writeBootRecord();
    void writeTerminator();
    void writePathTable(bool joliet, bool bigEndian);
    bool writeDirectory(const DirectoryNode *d, bool joliet);
    void writeBootCatalog();
    // UDF bridge
    void udfLayoutHead();
    void udfLayoutTree(DirectoryNode *d);
    void udfWriteHead();
    void udfWriteArea();
    void udfFileEntry(uint8_t *sec, uint32_t sector, bool dir, uint64_t infoLen, uint16_t links,
                      time_t t, uint32_t dataSector, uint64_t uniqueId);
    std::vector<uint8_t> udfAnchor(uint32_t sector) const;

    std::vector<FileEntry *> m_files;
    std::vector<DirectoryNode *> m_dirs;
    std::vector<DirectoryNode *> m_isoOrder, m_jolietOrder;
    DirectoryNode *m_root = nullptr;
    std::string m_label;
    std::u16string m_wideLabel;
    bool m_joliet = true;
    bool m_udf = false;
    bool m_longNames = false;
    bool m_versionSuffix = false;
    uint8_t m_replaceMode = 0;
    bool m_sortAfterTree = false;
    int m_xaLength = 0;
    std::string m_bootImage;
    uint64_t m_bootImageSize = 0;
    bool m_layoutDone = false;
    int m_lastError = 0;
    std::string m_lastErrorText;

    uint32_t m_sessionStart = 0;
    uint32_t m_isoPathTableSize = 0, m_isoPathL = 0, m_isoPathM = 0;
    uint32_t m_jolietPathTableSize = 0, m_jolietPathL = 0, m_jolietPathM = 0;
    uint32_t m_isoRootSector = 0, m_isoDirSectors = 0;
    uint32_t m_jolietRootSector = 0, m_jolietDirSectors = 0;
    uint32_t m_bootCatalogSector = 0, m_bootImageSector = 0;
    int32_t m_leadingFiller = 0;
    uint32_t m_fileDataStart = 0, m_fileDataSectors = 0;
    uint32_t m_systemAreaEnd = 0; // where the boot image, the UDF area or the file data begin
    uint32_t m_volumeSpaceSize = 0;
    uint32_t m_endOfData = 0;

    // UDF
    time_t m_udfTime = 0;
    // When the system area was written: the volume's dates and the root
    // directory's recording date (the root has no entry of its own).
    time_t m_recordedAt = 0;
    uint32_t m_udfVrs = 0, m_udfAreaStart = 0, m_udfAreaSectors = 0;
    uint32_t m_udfPartitionLength = 0, m_udfClosingAnchor = 0;
    uint32_t m_udfDirs = 0, m_udfFiles = 0;
    uint32_t m_udfNext = 0;

    std::vector<uint8_t> m_systemArea;
};

} // namespace burn
