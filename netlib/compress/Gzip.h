// Gzip: reads and writes gzip members (RFC 1952) for the HTTP side of the
// library: response bodies in memory, data arriving through a DataSource,
// downloaded files decompressed in place, and request bodies compressed.
//
// What callers must know:
// - Decoding checks the header and the trailer: reserved flags must be clear,
//   a header CRC must match the header, the CRC-32 and the length of the
//   decoded data must match, and the deflate data must be complete. Damaged
//   or cut-short data fails; it is never reported as success.
// - Every member of concatenated members is decoded, one after the other, as
//   gzip(1) does; zero bytes may pad the end. Anything else after a member
//   is damage and fails ("Gzip data goes on after the last member ...").
// - unGzipFile replaces the file only when decoding succeeded: the result is
//   written to "<path>.tmp" first and moved over the original when complete.
// - GzipStreamDecoder decodes one gzip member (or a zlib or bare deflate
//   stream) while its bytes arrive, as an HTTP body does, with a bound on
//   the decoded size; Gzip::decodeBody is the same over a whole buffer.
#pragma once
#include "netlib/base/Output.h"

#include <cstdint>
#include <memory>

class DataBuffer;
class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
class ZipPipeline;

class Gzip {
public:
    Gzip() = default;
    virtual ~Gzip() = default;

    bool unGzipMemory(const DataBuffer &input, DataBuffer &output, LogBase &log);
    bool unGzipSource(DataSource *source, Output *output, LogBase &log);
    bool unGzipFile(const char *path, int64_t beginIndex, LogBase &log);
    bool compressMemory(const DataBuffer &input, DataBuffer &output);
    bool deflateSource(DataSource *source, Output *output, uint32_t *crc, int64_t *count);
    // Inflates raw deflate data from the source; the CRC-32 and size of the
    // output, and the first bytes after the deflate data, come back.
    bool inflateSource(DataSource *source, Output *output, LogBase &log);
    // Decodes a whole gzip body (gzip false: zlib-wrapped or bare deflate)
    // into out, refusing more than maxDecoded bytes of result (0: no
    // bound); out is empty on failure.
    static bool decodeBody(const DataBuffer &in, bool gzip, int64_t maxDecoded, DataBuffer &out, LogBase &log);

private:
    // One member from the start of p; used is the member's length.
    bool unGzipMemoryMember(const unsigned char *p, uint32_t n, DataBuffer &output, uint32_t &used, LogBase &log);
    // One member from the source; bytes read past its trailer go to after.
    bool unGzipSourceMember(DataSource *source, Output *output, DataBuffer *after, LogBase &log);
    bool inflateWith(ZipPipeline &pipe, DataSource *source, Output *output, uint32_t *crc, LogBase &log);
    bool inflateSourceChecked(DataSource *source, Output *output, uint32_t *crc, int64_t *size,
                              unsigned char trailer[8], DataBuffer *after, LogBase &log);
};

// An Output that decodes what is written to it as it comes and writes the
// result to the target in the inflater's window-sized pieces. A write fails
// (answers 0) on damaged data or once the decoded size would pass the bound
// (exceeded() then says so). finish() checks that the data ended complete,
// for gzip with the trailer's CRC-32 and length; only then is the result
// whole.
class GzipStreamDecoder : public Output {
public:
    GzipStreamDecoder(Output &target, bool gzip, int64_t maxDecoded, ProgressMonitor *pm, LogBase &log);
    ~GzipStreamDecoder() override;
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                          LogBase &log) override;
    bool finish();
    uint64_t decodedSize() const;
    bool exceeded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
