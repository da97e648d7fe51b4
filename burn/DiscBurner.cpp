/*
 * Runs a burn as a producer and a consumer around one bounded queue, and a later verify as a
 * single thread. StartBurn prepares the medium, fixes the first sector, lets the reader fill the
 * queue and then hands over to the writer, which closes the medium and makes the final callback.
 * m_queueMutex with m_queueChanged guards the queue and its flags, and m_stop ends a run from
 * either side. Both start methods first join the threads of the previous run, so the project and
 * the drive serve one run at a time.
 */
#include "burn/DiscBurner.h"

#include "netlib/base/Md5.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace burn {

namespace {

// Chunks for these media go out at their own length; writerThread fills later chunks to a whole
// packet for the others.
bool isCd(MediumCode m) { return m == kMediumCdR || m == kMediumCdRw || m == kMediumDdCdR || m == kMediumDdCdRw; }
bool isDvd(MediumCode m) { return m == 5 || m == 8 || m == 9 || m == 10 || m == 11 || m == 12; }

// High nibble first, so 0xA3 becomes "a3". The source and disc digests both pass through here,
// which lets verifyThread compare them as strings.
std::string hex(const unsigned char d[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

} // namespace

DiscBurner::DiscBurner(std::unique_ptr<DriveAccess> access)
    : m_project(std::make_unique<BurnProject>()),
      m_device(std::make_unique<BurnDevice>(access ? std::move(access) : std::make_unique<SgDriveAccess>()))
{
    m_device->scanDrives();
    m_project->resetFileTree();
}

DiscBurner::~DiscBurner()
{
    // A client that closes while a run is going on must not leave threads
    // writing into freed memory: stop them and wait.
    raiseStop();
    joinThreads();
}

// The writer is joined first because it joins m_reader itself near its end; the other order could
// have two threads joining the reader at once. A finished thread stays joinable until this call,
// and assigning a new std::thread over a joinable one would terminate the program.
void DiscBurner::joinThreads()
{
    if (m_writer.joinable())
        m_writer.join();
    if (m_reader.joinable())
        m_reader.join();
    if (m_verifier.joinable())
        m_verifier.join();
}

void DiscBurner::raiseStop()
{
    // Under the queue lock, so that a thread about to wait sees the flag.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_stop = true;
    // StartBurn, the reader and the writer wait on the same variable for different conditions, so
    // all of them have to be woken.
    m_queueChanged.notify_all();
}

void DiscBurner::sleepMs(int ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Has a mutex of its own, because the client and the worker threads all set the text, some of them
// while the queue is in use.
void DiscBurner::setError(const std::string &text)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_error = text;
}

std::string DiscBurner::lastError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

bool DiscBurner::SetSpeed(uint16_t readKBs, uint16_t writeKBs)
{
    // The speeds reach the device layer even when no drive is selected and the result is false;
    // writerThread sends the device's speeds again at the start of a burn.
    m_device->setSpeeds(readKBs, writeKBs);
    return m_device->selectedIndex() >= 0 && m_device->setCdSpeed(readKBs, writeKBs);
}

uint32_t DiscBurner::ComputeLayout()
{
    uint32_t sectors = m_project->computeLayout();
    if (sectors == 0)
        setError(m_project->lastErrorText());
    // Gives a progress display its range before the burn. StartBurn takes the size again once the
    // session start is known.
    m_burnTotal = m_project->getVolumeSpaceSize();
    return sectors;
}

std::string DiscBurner::GetFileName(int fileIndex) const
{
    const auto &files = m_project->files();
    // Takes the index that the verify callback passes. The -1 of its closing call gives an empty
    // name.
    if (fileIndex < 0 || size_t(fileIndex) >= files.size())
        return std::string();
    return utf16ToUtf8(files[size_t(fileIndex)]->longName);
}

// Blocks while the medium is formatted and the queue fills, then returns true with the writer
// running. A false return means that no writer was started, so the callback will not be called.
bool DiscBurner::StartBurn(BurnDoneCallback callback, void *context)
{
    joinThreads();
    setError(std::string());
    if (m_device->selectedIndex() < 0) {
        setError("no drive selected");
        return false;
    }
    BurnDevice &dev = *m_device;
    m_medium = dev.getMediaType();
    dev.setWriteParameters(dev.testWrite(), dev.underrunProtection(), false, m_medium);
    dev.readDiscInformation(66);

    // Rewritable DVD formats need the medium formatted before writing.
    if (m_medium == kMediumDvdMinusRwSequential) {
        static const uint8_t quick[12] = {0, 0xA2, 0, 8, 0, 0, 3, 0xE8, 0x54, 0, 0, 0x10};
        static const uint8_t full[12] = {0, 0x82, 0, 8, 0, 0, 0, 0, 0x54, 0, 0, 0x10};
        // The second list is the fallback for a drive that refuses the first.
        if (!dev.format(0x11, quick, 12))
            dev.format(0x11, full, 12);
        dev.waitWhileBecomingReady(false, m_pollMs);
    } else if (m_medium == kMediumDvdMinusRwOverwrite) {
        static const uint8_t list[12] = {0, 0x82, 0, 8, 0, 0, 0, 0, 0x4C, 0, 0, 0x10};
        dev.format(0x11, list, 12);
        dev.waitWhileBecomingReady(false, m_pollMs);
    } else if (m_medium == kMediumDvdPlusRw || m_medium == 13) {
        // The low two bits of byte 2 are the disc status, and 0 means blank. A disc that already
        // holds data is therefore not formatted again.
        if (dev.readDiscInformation(66) && (dev.discInfo()[2] & 3) == 0) {
            static const uint8_t list[12] = {0, 0x82, 0, 8, 0, 0x23, 0x05, 0x40, 0x98, 0, 0, 0};
            if (!dev.format(0x11, list, 12)) {
                setError("the drive refused to format the disc");
                return false;
            }
        }
        dev.waitWhileBecomingReady(false, m_pollMs);
    }

    // The first sector comes from the end of the existing file system on media that are simply
    // overwritten, otherwise from the next writable address of the last track. If that track
    // cannot be read, the start of track 1 is used, and 0 if that fails too.
    if (m_medium == kMediumDvdRam || m_medium == kMediumDvdPlusRw || m_medium == 13) {
        m_sessionStart = dev.existingFileSystemSize();
    } else if (dev.readTrackInformation(uint8_t(dev.lastTrackInLastSession()))) {
        m_sessionStart = dev.trackInfo().nextWritable;
    } else {
        m_sessionStart = dev.readTrackInformation(1) ? dev.trackInfo().trackStart : 0;
    }

    // Must precede writeSystemArea and the size below. Sector numbers from dataSector() include
    // this start, which is why md5OfWritten subtracts it again.
    m_project->setSessionStart(m_sessionStart);
    if (!m_project->writeSystemArea()) {
        setError(m_project->lastErrorText());
        return false;
    }
    m_burnTotal = m_project->getVolumeSpaceSize();
    m_burnDone = 0;
    m_errorCode = 0;
    // The flag stays set after a failed run, and the new reader would give up at its first piece
    // of data. No worker is alive here, since joinThreads has returned.
    m_stop = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
        m_readerDone = false;
        m_ready = false;
    }
    m_reader = std::thread(&DiscBurner::readerThread, this);
    {
        // The writer starts only with a full queue (or everything queued), so
        // that short stalls of the source disk do not starve the drive.
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_queueChanged.wait(lock, [&] { return m_ready || m_stop.load(); });
    }
    // A reader that fails sets m_stop and m_ready together, so the wait above ends in that case
    // too. It is joined here because no writer exists to do it.
    if (m_stop) {
        m_reader.join();
        if (lastError().empty())
            setError("the image could not be read");
        return false;
    }
    m_writer = std::thread(&DiscBurner::writerThread, this, callback, context);
    return true;
}

bool DiscBurner::pushChunk(Chunk &&c)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // Finding the queue full is what releases StartBurn. With 512 chunks of 64 KiB that happens
    // when the reader brings chunk 513, with 32 MiB waiting.
    if (m_queue.size() >= m_queueChunks) {
        m_ready = true;
        m_queueChanged.notify_all();
        m_queueChanged.wait(lock, [&] { return m_queue.size() < m_queueChunks || m_stop.load(); });
    }
    if (m_stop)
        return false;
    m_queue.push_back(std::move(c));
    m_queueChanged.notify_all();
    return true;
}

void DiscBurner::readerThread()
{
    Chunk staging;
    staging.data.assign(kChunk, 0);
    bool ok = m_project->writeImage([&](const void *p, size_t n) {
        const uint8_t *src = static_cast<const uint8_t *>(p);
        while (n > 0) {
            if (m_stop)
                return false;
            // writeImage delivers pieces of any length, and this loop cuts them to chunk size. A
            // piece of 100000 bytes arriving at an empty chunk fills it with 65536 and leaves
            // 34464 in the next one.
            size_t room = kChunk - staging.bytes;
            size_t take = std::min(room, n);
            memcpy(staging.data.data() + staging.bytes, src, take);
            staging.bytes += uint32_t(take);
            src += take;
            n -= take;
            if (staging.bytes == kChunk) {
                if (!pushChunk(std::move(staging)))
                    return false;
                // The move empties the vector but leaves bytes at 65536, so without a fresh chunk
                // the next pass would find no room and make no progress.
                staging = Chunk();
                staging.data.assign(kChunk, 0);
            }
        }
        return true;
    });
    // The vector was zeroed over its full length, so rounding 5000 bytes up to 6144 sends zeros
    // after the data.
    if (ok && staging.bytes > 0) {
        // The image is whole sectors; pad the rest of the last sector anyway.
        staging.bytes = (staging.bytes + kSectorSize - 1) / kSectorSize * kSectorSize;
        ok = pushChunk(std::move(staging));
    }
    // When the writer raised the stop, its own error text is already set and must stay.
    // m_errorCode tells the writer that the end of data it sees is really a failure.
    if (!ok && !m_stop) {
        m_errorCode = 2;
        setError(m_project->lastErrorText());
    }
    // The flags change under one lock, so a waiting thread sees them together. m_ready is also
    // needed for an image too short to fill the queue.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (!ok)
        m_stop = true;
    m_readerDone = true;
    m_ready = true;
    m_queueChanged.notify_all();
}

uint32_t DiscBurner::takeChunk(Chunk &out)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queueChanged.wait(lock, [&] { return !m_queue.empty() || m_readerDone || m_stop.load(); });
    // Chunks still queued are delivered after the reader is done, but a stop drops them. The
    // result 0 covers both endings; writerThread tells them apart by its own failure flag and
    // m_errorCode.
    if (m_stop || m_queue.empty())
        return 0;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    // Wakes a reader that waits in pushChunk for a free place.
    m_queueChanged.notify_all();
    return out.bytes;
}

bool DiscBurner::writeWithRetry(uint32_t lba, const Chunk &c, uint32_t sectors, uint32_t bytes)
{
    for (int attempt = 0; attempt < 5000; ++attempt) {
        if (m_device->write(lba, sectors, c.data.data(), bytes))
            return true;
        // ASC 04 means that the unit is not ready, which passes with time, as does busy. Any other
        // sense ends the attempts at once. The pauses add up to at most 500 seconds.
        if (!(m_device->busy() || m_device->asc() == 0x04))
            return false;
        sleepMs(100);
    }
    return false;
}

bool DiscBurner::probeOverwritable(uint32_t lba, const Chunk &c, uint32_t sectors, uint32_t bytes)
{
    BurnDevice &dev = *m_device;
    dev.synchronizeCache(false);
    bool formatted = false;
    for (int tries = 0;; ++tries) {
        if (dev.write(lba, sectors, c.data.data(), bytes)) {
            dev.synchronizeCache(false);
            return true;
        }
        uint8_t asc = dev.asc();
        // ASC/ASCQ 30/05 reports an incompatible format. The disc is formatted once and the write
        // repeated; the flag keeps a drive that goes on answering this way from being formatted in
        // a loop.
        if (asc == 0x30 && dev.ascq() == 0x05 && m_medium == kMediumDvdPlusRw && !formatted) {
            formatted = true;
            static const uint8_t list[12] = {0, 0x82, 0, 8, 0, 0x23, 0x05, 0x40, 0x98, 0, 0, 0};
            if (dev.format(0x11, list, 12))
                dev.waitWhileBecomingReady(false, m_pollMs);
            continue;
        }
        if ((dev.busy() || asc == 0x04) && tries < 5000) {
            sleepMs(200);
            continue;
        }
        // No sense data, or ASC 29 after a reset, is taken as passing, with a pause of 1.2 seconds
        // after a reset and 0.2 otherwise. tries is shared with the busy case above, so 100 busy
        // answers use up this allowance.
        if ((asc == 0 || asc == 0x29) && tries < 100) {
            if (asc == 0x29)
                sleepMs(1000);
            sleepMs(200);
            continue;
        }
        return false;
    }
}

void DiscBurner::writerThread(BurnDoneCallback callback, void *context)
{
    BurnDevice &dev = *m_device;
    m_state = 1;
    m_device->timing().reset();
    dev.setSenseLatch(false);
    time_t started = time(nullptr);
    bool failed = false;

    dev.synchronizeCache(false);
    dev.rezero();
    dev.setWriteParameters(dev.testWrite(), dev.underrunProtection(), false, m_medium);
    dev.readDiscInformation(66);
    dev.readBufferCapacity();
    uint32_t lba = m_sessionStart;
    // Differs from the first setting just for a DVD+R that is to stay open, where the third
    // argument becomes true.
    dev.setWriteParameters(dev.testWrite(), dev.underrunProtection(),
                           m_medium == kMediumDvdPlusR && !dev.closeDisc(), m_medium);
    dev.setCdSpeed(dev.readSpeed(), dev.writeSpeed());
    uint32_t total = m_burnTotal;
    if (isDvd(m_medium)) {
        // Keeps whole multiples of 1385 and scales them by 1440.25, cutting the fraction: 4155
        // gives 3 and so 4320, while a speed below 1385 gives 0.
        auto rate = [](uint16_t kbs) { return uint32_t(std::floor(kbs / 1385.0) * 1440.25); };
        dev.setStreaming(lba, lba + total, rate(dev.currentReadSpeed()), rate(dev.currentWriteSpeed()), 1000, 1000);
    }
    // Read before any data is written, because closeMedium counts its track and session numbers up
    // from the state before this burn.
    int completed = dev.completedSessions();
    if (m_medium == kMediumDvdMinusR) {
        dev.sendTimeStamp(started);
        dev.reserveTrack(total);
    }
    dev.setCloseAfterEachCommand(false);
    if (dev.opcSwitch())
        dev.sendOpcInformation();

    Chunk chunk;
    uint32_t bytes = takeChunk(chunk);
    int writes = 0;
    bool first = true;
    while (bytes > 0) {
        uint32_t sendBytes = bytes;
        // Packet-written media take whole 32-sector packets; only the first
        // chunk goes as it is.
        if (!first && !isCd(m_medium)) {
            sendBytes = kChunk;
            chunk.data.resize(kChunk, 0);
        }
        uint32_t sectors = sendBytes / kSectorSize;
        bool ok;
        // The first write to a rewritable medium may be refused until the disc is formatted or the
        // drive has settled, so it gets the more tolerant retry. Later chunks need just the wait
        // for a busy drive.
        if (first && (m_medium == kMediumDvdRam || m_medium == kMediumDvdMinusRwOverwrite ||
                      m_medium == kMediumDvdMinusRwSequential || m_medium == kMediumDvdPlusRw))
            ok = probeOverwritable(lba, chunk, sectors, sendBytes);
        else
            ok = writeWithRetry(lba, chunk, sectors, sendBytes);
        if (!ok) {
            failed = true;
            char text[160];
            snprintf(text, sizeof text, "writing sector %u failed (ASC/ASCQ %02X/%02X%s)", lba, dev.asc(),
                     dev.ascq(), dev.busy() ? ", busy" : "");
            // Set before raiseStop, so that the reader, which then ends because of the stop, does
            // not replace this text.
            setError(text);
            dev.setSenseLatch(true);
            raiseStop();
            sleepMs(100);
            m_state = 8;
            break;
        }
        ++writes;
        // Asks for the buffer state after writes 3, 9, 15 and so on, not after each one.
        if (writes == 3 || (writes > 3 && (writes - 3) % 6 == 0))
            dev.readBufferCapacity();
        lba += sectors;
        m_burnDone += sectors;
        first = false;
        bytes = takeChunk(chunk);
    }
    m_state = 4;
    // The filling of the last packet was counted as written. An image of 1003 sectors takes 31
    // full chunks and a last one of 11 sectors sent as 32, which makes 1024, so the count is set
    // back to the total.
    if (!failed && m_burnDone != m_burnTotal)
        m_burnDone = m_burnTotal.load();

    dev.setCloseAfterEachCommand(true);
    // Done after a failed write as well.
    closeMedium(completed);
    if (m_medium != kMediumDvdRam) {
        dev.waitWhileBecomingReady(false, m_pollMs);
        dev.loadMedium(false);
        dev.rezero();
        dev.testUnitReady();
    }
    // The reader has ended by now (end of data or the stop flag); wait for it
    // so that the client may change the tree as soon as it hears from us.
    if (failed)
        raiseStop();
    if (m_reader.joinable())
        m_reader.join();
    // Checked after the join, when the reader can no longer change it. A read failure otherwise
    // looks like a normal end of data in the loop above.
    if (m_errorCode != 0)
        failed = true;
    {
        // A failed run can leave a queue full of chunks; this frees their memory now instead of at
        // the next StartBurn.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
    }
    m_state = 0;
    // Comes last, with the state already 0 and the reader gone. It still runs on the writer
    // thread, so it must not call StartBurn or StartVerify, which would join the thread they are
    // running on.
    if (callback)
        callback(dev.selectedIndex(), failed ? 1 : 0, context);
}

// n is the number of sessions completed before the burn. The flush precedes the closing calls in
// each case, so that buffered data is on the disc before its track or session ends.
void DiscBurner::closeMedium(int n)
{
    BurnDevice &dev = *m_device;
    bool closeDisc = dev.closeDisc();
    switch (m_medium) {
    // With n at 0 the three calls carry the numbers 1, 2 and 3.
    case kMediumDvdMinusR:
        dev.synchronizeCache(false);
        dev.close(false, 1, uint16_t(n + 1));
        dev.close(false, 1, uint16_t(n + 2));
        dev.close(false, 2, uint16_t(n + 3));
        break;
    case kMediumDvdPlusR:
    case kMediumDvdPlusRDl:
        dev.synchronizeCache(false);
        dev.close(false, 1, uint16_t(n + 1));
        if (closeDisc)
            dev.close(false, 6, 0);
        else
            dev.close(false, 2, m_medium == kMediumDvdPlusR ? 0xFF : 0);
        break;
    case kMediumDvdPlusRw:
        dev.synchronizeCache(false);
        dev.close(false, 3, 0xFF);
        break;
    case kMediumDvdMinusRwOverwrite:
    case kMediumDvdMinusRwSequential:
        dev.synchronizeCache(false);
        dev.close(false, 1, 1);
        dev.close(true, 2, 0);
        dev.waitWhileBecomingReady(false, m_pollMs);
        break;
    case kMediumCdR:
    case kMediumCdRw:
        dev.synchronizeCache(true);
        dev.waitWhileBecomingReady(true, m_pollMs);
        // During the burn a CD had false as the third argument. It now follows the close setting,
        // and has to be set before the session is closed.
        dev.setWriteParameters(dev.testWrite(), dev.underrunProtection(), !closeDisc, m_medium);
        if (!dev.close(true, 2, 0))
            dev.close(true, 1, 0xFF);
        break;
    default:
        dev.synchronizeCache(true);
        if (m_medium != kMediumDvdRam)
            dev.waitWhileBecomingReady(true, m_pollMs);
        // A refused close is repeated with the first argument reversed, here and for the session
        // below.
        if (!dev.close(false, 1, 0xFF))
            dev.close(true, 1, 0xFF);
        dev.setWriteParameters(dev.testWrite(), dev.underrunProtection(), !closeDisc, m_medium);
        if (!dev.close(true, 2, 0))
            dev.close(false, 2, 0);
        break;
    }
}

bool DiscBurner::StartVerify(bool stopAtFirstMismatch, bool perFileCallbacks, VerifyFileCallback callback,
                             void *context)
{
    joinThreads();
    uint32_t total = 0;
    // Rounded up per file, so 5000 bytes count as 3 sectors, the same amount that md5OfWritten
    // adds to the progress.
    for (const FileEntry *e : m_project->files())
        if (e->streamed())
            total += uint32_t((e->size + kSectorSize - 1) / kSectorSize);
    m_verifyTotal = total;
    m_verifyDone = 0;
    m_state = 9;
    m_device->timing().reset();
    m_stop = false;
    m_verifier = std::thread(&DiscBurner::verifyThread, this, stopAtFirstMismatch, perFileCallbacks, callback, context);
    return true;
}

// A source that cannot be read to its end gives the digest of the bytes obtained so far. For a
// file with content this shows up as a difference from the disc, not as an error of its own.
std::string DiscBurner::md5OfSource(const FileEntry &e)
{
    Md5 md5;
    std::vector<unsigned char> buf(65536);
    if (e.dataCallback) {
        for (uint64_t off = 0; off < e.size && !m_stop;) {
            uint32_t n = uint32_t(std::min<uint64_t>(buf.size(), e.size - off));
            // n goes in as the space available and comes back as the count delivered, by which the
            // offset moves. A count of 0 has to end the loop, which would otherwise never advance.
            if (!e.dataCallback(const_cast<FileEntry *>(&e), off, buf.data(), &n, e.callbackContext) || n == 0)
                break;
            md5.update(buf.data(), n);
            off += n;
        }
        unsigned char d[16];
        md5.final(d);
        return hex(d);
    }
    int fd = ::open(e.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        for (;;) {
            ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || m_stop)
                break;
            md5.update(buf.data(), uint32_t(n));
        }
        ::close(fd);
    }
    unsigned char d[16];
    md5.final(d);
    return hex(d);
}

std::string DiscBurner::md5OfWritten(const FileEntry &e, uint32_t sessionStart)
{
    Md5 md5;
    // Moves the file from the layout's start to the one found on the disc: sector 1300 in a layout
    // starting at 1000 is read from 11300 if the track starts at 11000.
    uint32_t lba = m_project->dataSector(&e) - m_project->sessionStart() + sessionStart;
    uint64_t left = e.size;
    std::vector<unsigned char> buf(65536);
    while (left > 0) {
        uint32_t piece = uint32_t(std::min<uint64_t>(left, buf.size()));
        // Whole sectors are read but just piece bytes are hashed, which keeps the filling of the
        // last sector out of the digest. For 70000 bytes that is 32 sectors, then 3 sectors of
        // which 4464 bytes count.
        uint32_t sectors = (piece + kSectorSize - 1) / kSectorSize;
        if (!m_device->read(lba, sectors, buf.data())) {
            // The unread rest counts as done so that progress still reaches its end. The "-"
            // returned cannot equal a digest of 32 digits, so the file is reported as different.
            m_verifyDone += uint32_t((left + kSectorSize - 1) / kSectorSize);
            return "-";
        }
        md5.update(buf.data(), piece);
        m_verifyDone += sectors;
        lba += sectors;
        left -= piece;
    }
    unsigned char d[16];
    md5.final(d);
    return hex(d);
}

void DiscBurner::verifyThread(bool stopAtFirst, bool perFile, VerifyFileCallback callback, void *context)
{
    BurnDevice &dev = *m_device;
    int n = dev.completedSessions();
    // The count of completed sessions serves as the track number. If that track cannot be read,
    // sectors are counted from 0.
    uint32_t sessionStart = dev.readTrackInformation(uint8_t(n)) ? dev.trackInfo().trackStart : 0;
    bool failed = false;
    const auto &files = m_project->files();
    for (size_t i = 0; i < files.size(); ++i) {
        const FileEntry &e = *files[i];
        if (!e.streamed() || (e.sourcePath.empty() && !e.dataCallback))
            continue;
        std::string want = md5OfSource(e);
        std::string got = md5OfWritten(e, sessionStart);
        // Tested before the comparison, because a stop can leave the source digest incomplete.
        if (m_stop) {
            failed = true;
            break;
        }
        bool differ = want != got;
        if (differ) {
            failed = true;
            setError("the disc's copy of " + utf16ToUtf8(e.longName) + " differs from the source");
            // Leaves before the per-file callback, so in this mode the mismatch is reported by the
            // closing call and lastError().
            if (stopAtFirst)
                break;
        }
        if (perFile && callback) {
            // The callback runs with the queue lock held, so it must not reach code that takes
            // this lock or waits for this thread. Its index counts skipped entries too and
            // therefore fits GetFileName.
            std::lock_guard<std::mutex> lock(m_queueMutex);
            callback(dev.selectedIndex(), int(i), differ ? 1 : 0, context);
        }
    }
    m_state = 0;
    if (callback) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Index -1 marks the end of the run. The flag is 1 after a mismatch or a stop.
        callback(dev.selectedIndex(), -1, failed ? 1 : 0, context);
    }
}

} // namespace burn
