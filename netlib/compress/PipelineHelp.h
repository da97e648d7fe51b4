// PipelineHelp: the ready-made one-stage pipelines that move zip entry data
// between files, memory, data sources and outputs: deflating (optionally with
// traditional encryption), storing, CRC scans, decrypting, copying, and
// inflating with the library's own inflate engine.
//
// What callers must know:
// - The object's encryption parameters are copied into the deflate, store and
//   memory/source CRC stages; the decode pipelines take a ready decrypter.
// - Set m_pm before a run; it is attached to the run (and to the source where
//   a pipeline reads one) and may abort it.
// - A pipeline whose sink writes to an Output fails when a write fails; its
//   size results are still filled. When a run fails, results are 0.
// - The inflate pipelines fail on deflate data that is damaged or ends before
//   its final block, and report the bytes that follow the deflate data.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/DataProcessor.h"

#include <cstdint>

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
class PwdProtect;
class TesvarnHandle;

class PipelineHelp : public ZipCryptParams {
public:
    PipelineHelp() = default;
    ~PipelineHelp() override = default;

    ProgressMonitor *m_pm = nullptr;

    bool deflateFileToOutput(TesvarnHandle *file, Output *out, int level, bool wantCrc, uint32_t *crc,
                             int64_t *compressedSize, int64_t *uncompressedSize, LogBase &log);
    bool deflateMemoryToOutput(const unsigned char *data, uint32_t size, Output *out, int level, bool wantCrc,
                               uint32_t *crc, int64_t *compressedSize, int64_t *uncompressedSize, LogBase &log);
    bool deflateSourceToOutput(DataSource *src, Output *out, int level, bool wantCrc, bool wantAdler, uint32_t *crc,
                               uint32_t *adler, int64_t *compressedSize, int64_t *uncompressedSize, LogBase &log);
    bool deflateFileToBuffer(TesvarnHandle *file, DataBuffer *out, int level, bool wantCrc, uint32_t *crc,
                             int64_t *compressedSize, int64_t *uncompressedSize, LogBase &log);
    bool deflateMemoryToBuffer(const unsigned char *data, uint32_t size, DataBuffer *out, int level, bool wantCrc,
                               uint32_t *crc, int64_t *compressedSize, int64_t *uncompressedSize, LogBase &log);

    bool crcOfMemory(const unsigned char *data, uint32_t size, uint32_t *crc, LogBase &log);
    bool crcOfSource(DataSource *src, uint32_t *crc, LogBase &log);
    bool crcOfFile(TesvarnHandle *file, uint32_t *crc, LogBase &log);

    bool decodeSourceToOutput(DataSource *src, PwdProtect *decrypter, Output *out, LogBase &log);
    bool decodeMemoryToOutput(const unsigned char *data, uint32_t size, PwdProtect *decrypter, Output *out,
                              LogBase &log);

    bool storeFileToOutput(TesvarnHandle *file, Output *out, uint32_t *crc, int64_t *storedSize,
                           int64_t *inputSize, LogBase &log);
    // Stored data from any source (memory, a data source), encrypted when the
    // parameters ask for it.
    bool storeSourceToOutput(DataSource *src, Output *out, uint32_t *crc, int64_t *storedSize, int64_t *inputSize,
                             LogBase &log);
    bool copyFileToOutputWithCrc(TesvarnHandle *file, Output *out, uint32_t *crc, int64_t *count, LogBase &log);
    bool copyMemoryToOutputWithCrc(const unsigned char *data, uint32_t size, Output *out, uint32_t *crc,
                                   LogBase &log);

    bool inflateFileToOutput(const char *path, Output *out, uint32_t *crc, LogBase &log);
    bool inflateSourceToOutput(DataSource *src, Output *out, LogBase &log, uint32_t *overrun, uint32_t *crc,
                               bool verbose);
    bool inflateMemoryToOutput(const unsigned char *data, uint32_t size, Output *out, uint32_t *crc, LogBase &log);

    // After an inflate pipeline: the first bytes (up to 16) that followed the
    // deflate data, and how many followed in all.
    const DataBuffer &trailingBytes() const { return m_trailing; }
    uint64_t trailingCount() const { return m_trailingCount; }

private:
    bool deflateRun(DataSource &src, DataSink &sink, int level, bool wantCrc, bool wantAdler, uint32_t *crc,
                    uint32_t *adler, int64_t *compressedSize, int64_t *uncompressedSize, LogBase &log);
    // lendError is logged when the lent buffer cannot be had.
    bool crcRun(DataSource &src, bool lendBuffer, bool copyParams, uint32_t *crc, LogBase &log,
                const char *lendError);
    bool copyRun(DataSource &src, Output *out, uint32_t *crc, int64_t *count, LogBase &log);
    void noteTrailing(const class InflateState2 &state);

    DataBuffer m_trailing;
    uint64_t m_trailingCount = 0;
};
