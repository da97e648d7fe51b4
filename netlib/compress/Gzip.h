// Gzip: reads and writes gzip members (RFC 1952) for the HTTP side of the
// library: response bodies in memory, data arriving through a DataSource,
// downloaded files decompressed in place, and request bodies compressed.
//
// What callers must know:
// - There is one reader, GzipStreamDecoder, which takes bytes as they
//   arrive; unGzipMemory, unGzipSource (and so unGzipFile) and decodeBody
//   all go through it and differ only in the texts for data that ends too
//   early.
// - Decoding checks the header and the trailer: reserved flags must be clear,
//   a header CRC must match the header, the CRC-32 and the length of the
//   decoded data must match, and the deflate data must be complete. Damaged
//   or cut-short data fails; it is never reported as success. A zlib stream
//   (HTTP's deflate) has its Adler-32 checked; after a zlib or bare deflate
//   stream no byte may follow.
// - Every member of concatenated members is decoded, one after the other, as
//   gzip(1) does; zero bytes may pad the end. Anything else after a member
//   is damage and fails ("Gzip data goes on after the last member ...").
//   A bound on the decoded size covers all members together.
// - unGzipMemory and decodeBody leave their output empty on failure.
// - unGzipFile replaces the file only when decoding succeeded: the result is
//   written to "<path>.tmp" first and moved over the original when complete.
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
    // Inflates raw deflate data from the source into the output.
    bool inflateSource(DataSource *source, Output *output, LogBase &log);
    // Decodes a whole gzip body (gzip false: zlib-wrapped or bare deflate)
    // into out, refusing more than maxDecoded bytes of result (0: no
    // bound); out is empty on failure.
    static bool decodeBody(const DataBuffer &in, bool gzip, int64_t maxDecoded, DataBuffer &out, LogBase &log);

private:
    bool inflateWith(ZipPipeline &pipe, DataSource *source, Output *output, uint32_t *crc, LogBase &log);
};

// An Output that decodes what is written to it as it comes and writes the
// result to the target in the inflater's window-sized pieces: gzip members
// one after another, or (gzip false) one zlib-wrapped or bare deflate
// stream. A write fails (answers 0) on damaged data or once the decoded
// size would pass the bound (exceeded() then says so). finish() checks that
// the data ended complete, each member with its trailer's CRC-32 and
// length; only then is the result whole.
class GzipStreamDecoder : public Output {
public:
    // Whose texts a cut-short header or body is reported in.
    enum class Reader { Body, Memory, Source };
    GzipStreamDecoder(Output &target, bool gzip, int64_t maxDecoded, ProgressMonitor *pm, LogBase &log,
                      Reader reader = Reader::Body);
    ~GzipStreamDecoder() override;
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                          LogBase &log) override;
    bool finish();
    uint64_t decodedSize() const;
    bool exceeded() const;
    // The data was refused (its reason logged).
    bool failed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
