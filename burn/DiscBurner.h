// DiscBurner: the burning engine's one public object. It owns the disc image
// (BurnProject) and the drive layer (BurnDevice) and runs a burn on two
// worker threads: a reader that streams the image into a bounded queue of
// 64 KiB chunks, and a writer that sends the chunks to the drive, closes the
// track or session the way the medium needs and reports through the
// completion callback. A verify thread reads the files back and compares MD5
// digests with the sources.
//
// Every method is called from one client thread. The callbacks run on the
// engine's threads, never on the client's: a client with windows must hand
// the result to its own thread (the CD dialog posts a queued call). The
// progress getters are plain atomic reads that may be one step stale.
// Nothing throws; failures return false and the reason stays in lastError().
#pragma once
#include "burn/BurnDevice.h"
#include "burn/BurnProject.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace burn {

using BurnDoneCallback = void (*)(int driveIndex, int failed, void *context);
using VerifyFileCallback = void (*)(int driveIndex, int fileIndex, int flag, void *context);

class DiscBurner {
public:
    // Without an access object the machine's /dev/sr* drives are used.
    explicit DiscBurner(std::unique_ptr<DriveAccess> access = nullptr);
    virtual ~DiscBurner();
    DiscBurner(const DiscBurner &) = delete;
    DiscBurner &operator=(const DiscBurner &) = delete;

    int GetDriveCount() const { return m_device->driveCount(); }
    // Empty when index is not below the count.
    std::string GetDriveName(int index) const { return m_device->driveName(index); }
    bool SelectDrive(int index) { return m_device->selectDrive(index); }
    bool IsWriter() const { return m_device->isWriter(); }
    bool IsUnitReady() { return m_device->selectedIndex() >= 0 && m_device->testUnitReady(); }
    uint32_t GetFreeSectors() { return m_device->selectedIndex() >= 0 ? m_device->getFreeSectors() : 0; }
    bool GetUnderrunProtection() const { return m_device->underrunProtection(); }
    void SetUnderrunProtection(bool on) { m_device->setUnderrunProtection(on); }
    void SetCloseDisc(bool on) { m_device->setCloseDisc(on); }
    bool SetSpeed(uint16_t readKBs, uint16_t writeKBs);

    void ResetFileTree()
    {
        m_project->resetFileTree();
        setError(std::string());
    }
    void SetVolumeLabel(const std::string &label) { m_project->setVolumeLabel(label); }
    DirectoryNode *CreateDirectory(const std::string &parentPath, const std::string &name)
    {
        return keepTreeError(m_project->createDirectory(parentPath, name));
    }
    // The folder's files matching mask (and with recurse its subfolders)
    // below imagePath; see BurnProject::addDirectoryTree.
    DirectoryNode *AddDirectoryTree(const std::string &imagePath, const std::string &diskPath,
                                    const std::string &mask = "*.*", bool recurse = true, bool keepSourcePath = false)
    {
        return keepTreeError(m_project->addDirectoryTree(diskPath, imagePath, mask, recurse, keepSourcePath));
    }
    FileEntry *AddFile(const std::string &imagePath, const std::string &diskPath)
    {
        return keepTreeError(m_project->addFile(diskPath, imagePath));
    }
    uint32_t ComputeLayout();

    bool StartBurn(BurnDoneCallback callback, void *context);
    uint32_t GetBurnTotal() const { return m_burnTotal.load(); }
    uint32_t GetBurnDone() const { return m_burnDone.load(); }
    bool StartVerify(bool stopAtFirstMismatch, bool perFileCallbacks, VerifyFileCallback callback, void *context);
    uint32_t GetVerifyTotal() const { return m_verifyTotal.load(); }
    uint32_t GetVerifyDone() const { return m_verifyDone.load(); }
    // UTF-8 name of an entry of the file list; empty past its end.
    std::string GetFileName(int fileIndex) const;
    bool EjectDisc() { return m_device->selectedIndex() >= 0 && m_device->startStopUnit(true); }

    // Why the last burn or verify failed, for the log.
    std::string lastError() const;
    int engineState() const { return m_state.load(); }
    BurnProject &project() { return *m_project; }
    BurnDevice &device() { return *m_device; }
    // Chunks the reader may queue ahead (512 by default); waits between
    // polls of a drive that is busy closing or formatting.
    void setQueueChunks(size_t n) { m_queueChunks = n ? n : 1; }
    void setPollInterval(int ms) { m_pollMs = ms; }

private:
    static constexpr uint32_t kChunk = 65536;
    struct Chunk {
        std::vector<uint8_t> data;
        uint32_t bytes = 0;
    };

    void joinThreads();
    void raiseStop();
    void readerThread();
    void writerThread(BurnDoneCallback callback, void *context);
    void verifyThread(bool stopAtFirst, bool perFile, VerifyFileCallback callback, void *context);
    bool pushChunk(Chunk &&c);
    // Bytes of the next chunk now in out; 0 at the end of data.
    uint32_t takeChunk(Chunk &out);
    bool writeWithRetry(uint32_t lba, const Chunk &c, uint32_t sectors, uint32_t bytes);
    bool probeOverwritable(uint32_t lba, const Chunk &c, uint32_t sectors, uint32_t bytes);
    void closeMedium(int completed);
    std::string md5OfSource(const FileEntry &e);
    std::string md5OfWritten(const FileEntry &e, uint32_t sessionStart);
    void setError(const std::string &text);
    // A refused tree (a link out of the folder, an unreadable file) must reach
    // the caller's log with the name the project gave, not just "failed".
    template <class T> T *keepTreeError(T *entry)
    {
        if (!entry)
            setError(m_project->lastErrorText());
        return entry;
    }
    void sleepMs(int ms) const;

    std::unique_ptr<BurnProject> m_project;
    std::unique_ptr<BurnDevice> m_device;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<Chunk> m_queue;
    size_t m_queueChunks = 512;
    bool m_readerDone = false;   // guarded by m_queueMutex
    bool m_ready = false;        // guarded by m_queueMutex

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_errorCode{0};
    std::atomic<int> m_state{0};
    std::atomic<uint32_t> m_burnTotal{0}, m_burnDone{0}, m_verifyTotal{0}, m_verifyDone{0};
    MediumCode m_medium = kMediumNone;
    uint32_t m_sessionStart = 0;
    int m_pollMs = 5000;

    mutable std::mutex m_errorMutex;
    std::string m_error;

    std::thread m_reader, m_writer, m_verifier;
};

} // namespace burn
