/*
 * Builds reading, skipping and copying on top of the virtual getNextChunk and endOfStream, which
 * subclasses supply. The skip and copy loops pull at most kChunk bytes per turn into a temporary
 * heap block and go on until the count is used up or the source ends. All of them advance the
 * source's own position, so what one call consumes is gone for the next.
 */
#include "netlib/base/DataSource.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/base/ProgressMonitor.h"

#include <cstdlib>
#include <memory>

namespace {
// The blocks come from allocNoThrow and are released with std::free, so unique_ptr's default
// delete must not be used.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;
constexpr uint32_t kChunk = 20000;
} // namespace

DataSource::DataSource() { m_crc.beginStream(); }

uint32_t DataSource::readBytes(void *buf, uint32_t elemSize, uint32_t count, LogBase &log)
{
    // Multiplied in 64 bits: 65536 * 65536 would wrap to 0 in 32 bits and slip past the limit
    // check.
    const uint64_t n = static_cast<uint64_t>(elemSize) * count;
    if (n > 0xFFFFFFFFu)
        return 0;
    uint32_t got = 0;
    if (!getNextChunk(static_cast<unsigned char *>(buf), static_cast<uint32_t>(n), got, log))
        return 0;
    return got;
}

bool DataSource::discard(int64_t count, LogBase &log)
{
    Block buf(static_cast<unsigned char *>(allocNoThrow(kChunk + 8)));
    if (!buf)
        return false;
    while (count != 0 && !endOfStream()) {
        const uint32_t chunk = count < kChunk ? static_cast<uint32_t>(count) : kChunk;
        count -= chunk;
        uint32_t got = 0;
        if (!getNextChunk(buf.get(), chunk, got, log))
            return false;
        // A short chunk is accepted only at the end of the source: discarding 50000 bytes from a
        // source of 30000 succeeds on the second turn.
        if (got < chunk)
            return endOfStream();
    }
    return true;
}

bool DataSource::copyToOutput(Output &out, ProgressMonitor *pm, LogBase &log)
{
    Block buf(static_cast<unsigned char *>(allocNoThrow(kChunk + 8)));
    if (!buf)
        return false;
    while (!endOfStream()) {
        uint32_t got = 0;
        if (!getNextChunk(buf.get(), kChunk, got, log))
            return true;
        if (got) {
            const uint32_t written = out.writeBytes(buf.get(), 1, got, log);
            // The bytes are charged before the short-write check, so an abort is reported ahead of
            // a write error.
            if (pm && pm->consumeProgressChunk(written)) {
                log.logError("Copy-to-output aborted in application event callback.");
                return false;
            }
            if (written != got) {
                log.logError("Failed to write data to output.");
                return false;
            }
        }
    }
    return true;
}

bool DataSource::copyNToOutput(Output &out, int64_t count, ProgressMonitor *pm, LogBase &log)
{
    if (count <= 0)
        return true;
    Block buf(static_cast<unsigned char *>(allocNoThrow(kChunk + 8)));
    if (!buf)
        return false;
    while (count > 0 && !endOfStream()) {
        const uint32_t want = count < kChunk ? static_cast<uint32_t>(count) : kChunk;
        uint32_t got = 0;
        if (!getNextChunk(buf.get(), want, got, log))
            return true;
        if (got == 0)
            continue; // nothing yet from a source that is not at its end: ask again
        const uint32_t written = out.writeBytes(buf.get(), 1, got, log);
        if (pm && pm->consumeProgressChunk(written)) {
            log.logError("Copy-to-output aborted in application event callback.");
            return false;
        }
        if (written != got) {
            log.logError("Failed to write data to output.");
            return false;
        }
        // Only delivered bytes count down. The loop also ends when the source does, so true does
        // not prove that count bytes were copied.
        count -= got;
    }
    return true;
}
