/*
 * Delivers a file as a sequence of chunks and lets callers move about in it. Both chunk calls run
 * through readChunk, which feeds the inherited checksum and progress monitor and counts the bytes.
 * A read that brings nothing drops the handle, and the null handle is from then on the mark of the
 * end: later seeks fail and the position is -1.
 */
#include "netlib/base/FileDataSource.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/TesvarnHandle.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

FileDataSource::~FileDataSource() { dropFile(); }

void FileDataSource::dropFile()
{
    if (m_file && m_ownsFile)
        delete m_file;
    m_file = nullptr;
    m_ownsFile = false;
}

FileDataSource *FileDataSource::openFileSource(const char *path, LogBase &log)
{
    TesvarnHandle *h = FileSys::openForReadWin32(path, nullptr, log);
    if (!h)
        return nullptr;
    FileDataSource *src = new (std::nothrow) FileDataSource();
    if (!src) {
        // The handle has no other owner until takeHandle, so it must be deleted here.
        delete h;
        return nullptr;
    }
    src->takeHandle(h);
    src->m_path.setString(path);
    return src;
}

void FileDataSource::takeHandle(TesvarnHandle *h)
{
    // Passing the handle already held changes only its ownership; without this test dropFile could
    // delete the handle about to be stored.
    if (m_file != h)
        dropFile();
    m_file = h;
    m_ownsFile = true;
}

void FileDataSource::setHandleNotOwned(TesvarnHandle *h)
{
    if (m_file != h)
        dropFile();
    m_file = h;
    m_ownsFile = false;
}

int64_t FileDataSource::getFileSize64(LogBase &log) { return m_file ? m_file->fileSize64(log) : -1; }

bool FileDataSource::readChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, bool endIsSuccess, LogBase &log)
{
    numRead = 0;
    if (maxBytes == 0) {
        log.logError("zero-size buffer passed to get-next-chunk.");
        return false;
    }
    if (!buf) {
        log.logError("NULL buffer passed to get-next-chunk.");
        return false;
    }
    if (!m_file)
        return endIsSuccess;
    uint32_t got = 0;
    bool eof = false;
    const bool ok = m_file->readBytesToBuf(buf, maxBytes, got, eof, log);
    if (got == 0) {
        dropFile();
        // Both an end and a failed read drop the file. At a plain end getNextChunk answers true
        // with numRead 0 and getNextChunk2 answers false; a failed read is false for both.
        return endIsSuccess && ok;
    }
    if (m_computeCrc)
        m_crc.moreData(buf, got);
    // On an abort numRead stays 0 and the bytes are not counted, though the file pointer has moved
    // past them.
    if (m_pm && m_pm->consumeProgressChunk(got)) {
        log.logInfo("Aborted by application");
        return false;
    }
    numRead = got;
    m_bytesConsumed += got;
    return true;
}

bool FileDataSource::getNextChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log)
{
    return readChunk(buf, maxBytes, numRead, true, log);
}

bool FileDataSource::getNextChunk2(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log)
{
    return readChunk(buf, maxBytes, numRead, false, log);
}

bool FileDataSource::seekAbsolute(int64_t position, LogBase &log)
{
    return m_file ? m_file->setFilePointerAbsolute(position, log) : false;
}

bool FileDataSource::seekRelative(int64_t offset, LogBase &log)
{
    if (!m_ownsFile && offset < 0 && m_file) {
        log.logError("Cannot seek relative on non-owned file handle");
        return false;
    }
    if (!m_file) {
        log.logError("Cannot fseek relative, file already closed.");
        return false;
    }
    if (!m_file->setFilePointerRelative(offset, log)) {
        log.logError("Failed to seek to relative offset in file");
        return false;
    }
    LogNull quiet;
    const int64_t pos = m_file->getFilePointer(quiet);
    return pos >= 0;
}

int64_t FileDataSource::getPosition()
{
    if (!m_file)
        return -1;
    LogNull quiet;
    return m_file->getFilePointer(quiet);
}

void FileDataSource::rewind()
{
    LogNull quiet;
    seekAbsolute(0, quiet);
}

// Scans forward from the current position for four bytes equal to value as it lies in memory, so
// the match depends on the machine's byte order. skipped counts the bytes passed before the match.
bool FileDataSource::findSignature(uint32_t value, int64_t &skipped, LogBase &log)
{
    skipped = 0;
    if (!m_file)
        return false;
    constexpr uint32_t kBuf = 20000;
    std::vector<unsigned char> buf(kBuf);
    uint32_t have = 0;
    bool eof = false;
    if (!m_file->readBytesToBuf(buf.data(), kBuf, have, eof, log) || have == 0)
        return false;
    for (;;) {
        uint32_t i = 0;
        for (; i + 4 <= have; ++i) {
            uint32_t w;
            std::memcpy(&w, buf.data() + i, 4);
            // The read went beyond the match, so the pointer moves back: with 100 bytes read and a
            // match at 10, by 100 - 10 - 4 = 86.
            if (w == value) {
                // Stand right after the four matched bytes.
                return m_file->setFilePointerRelative(-static_cast<int64_t>(have - i - 4), log);
            }
            ++skipped;
        }
        // At most 3 bytes remain, too few to compare. They move to the front so that a signature
        // split between two reads is still found, and they have not yet been counted in skipped.
        const uint32_t keep = have - i;
        std::memmove(buf.data(), buf.data() + i, keep);
        uint32_t got = 0;
        if (eof || !m_file->readBytesToBuf(buf.data() + keep, kBuf - keep, got, eof, log) || got == 0)
            return false;
        have = keep + got;
    }
}
