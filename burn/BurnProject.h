// The disc image of the burning engine: the file tree a disc will hold, its
// sector layout, and the bytes of the leading area (ISO 9660 with a Joliet
// tree, optionally El Torito and a UDF 1.50 bridge). Plain C++, no Qt.
//
// Build the tree on one thread, then computeLayout(), then writeSystemArea()
// and writeImage(); any change to the tree needs a new layout. Nothing throws:
// failures return false / nullptr and leave the reason in lastError().
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace burn {

constexpr uint32_t kSectorSize = 2048;

struct DirectoryNode;

struct FileEntry {
    std::u16string longName;   // Joliet and UDF name
    std::string isoName;       // unique 8.3 d-character name, made by the layout
    std::string sourcePath;    // empty for directories
    uint64_t size = 0;
    time_t modified = 0;       // seconds since 1970 (UTC)
    bool isDirectory = false;
    DirectoryNode *node = nullptr; // the directory an entry stands for
    uint32_t extent = 0;       // sectors from the file data start
    uint32_t udfFileEntrySector = 0;
};

struct DirectoryNode {
    FileEntry *entry = nullptr;   // none for the root
    DirectoryNode *parent = nullptr;
    std::vector<FileEntry *> entries; // order of addition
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
};

class BurnProject {
public:
    BurnProject();
    ~BurnProject();
    BurnProject(const BurnProject &) = delete;
    BurnProject &operator=(const BurnProject &) = delete;

    void resetFileTree();
    void setVolumeLabel(const std::string &label);
    void setJoliet(bool on) { m_joliet = on; m_layoutDone = false; }
    void setUdf(bool on) { m_udf = on; m_layoutDone = false; }
    void setBootImage(const std::string &path) { m_bootImage = path; m_layoutDone = false; }
    void setSessionStart(uint32_t s) { m_sessionStart = s; }

    // Image paths use '/' or '\' between components; "" and "/" are the root.
    DirectoryNode *findDirectory(const std::string &imagePath) const;
    DirectoryNode *createDirectory(const std::string &parentPath, const std::string &name);
    // Adds the folder's content (recursively) below imagePath.
    DirectoryNode *addDirectoryTree(const std::string &source, const std::string &imagePath);
    FileEntry *addFile(const std::string &source, const std::string &imagePath);

    // Returns the sectors up to the end of the file data.
    uint32_t computeLayout();
    uint32_t getVolumeSpaceSize() const { return m_volumeSpaceSize; }
    uint32_t fileDataStart() const { return m_fileDataStart; }

    bool writeSystemArea();
    const std::vector<uint8_t> &systemArea() const { return m_systemArea; }
    // Streams the whole image (volume space size sectors) to sink.
    bool writeImage(const std::function<bool(const void *, size_t)> &sink);

    int lastError() const { return m_lastError; }
    const std::string &lastErrorText() const { return m_lastErrorText; }

    const std::vector<FileEntry *> &files() const { return m_files; }
    const std::vector<DirectoryNode *> &directories() const { return m_dirs; }
    DirectoryNode *root() const { return m_root; }

    // Recording-date bytes of a directory record: local time of t with the
    // UTC offset valid at t (15-minute units).
    static void isoDate(time_t t, uint8_t out[7]);

private:
    FileEntry *addEntry(DirectoryNode *dir, const std::string &name, const struct stat &st,
                        const std::string &source);
    DirectoryNode *addDirectoryNode(DirectoryNode *parent, const std::string &name, const struct stat &st);
    bool addTreeWorker(const std::string &source, DirectoryNode *target);
    bool fail(int code, const std::string &text);
    void makeIsoNames();
    void orderPathTables();
    uint32_t directorySectors(const DirectoryNode *d, bool joliet) const;
    void put(const void *data, size_t n);
    void putZeros(size_t n);
    void padSector();
    void writeVolumeDescriptor(int kind); // 1 primary, 2 Joliet
    void writeBootRecord();
    void writeTerminator();
    void writePathTable(bool joliet, bool bigEndian);
    void writeDirectory(const DirectoryNode *d, bool joliet);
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
    uint32_t m_volumeSpaceSize = 0;
    uint32_t m_endOfData = 0;

    // UDF
    time_t m_udfTime = 0;
    uint32_t m_udfVrs = 0, m_udfAreaStart = 0, m_udfAreaSectors = 0;
    uint32_t m_udfPartitionLength = 0, m_udfClosingAnchor = 0;
    uint32_t m_udfDirs = 0, m_udfFiles = 0;
    uint32_t m_udfNext = 0;

    std::vector<uint8_t> m_systemArea;
};

} // namespace burn
