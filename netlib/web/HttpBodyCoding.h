// The codings of a response body (RFC 9110 8.4, RFC 9112 6.1): the server
// names them in Transfer-Encoding and Content-Encoding in the order it
// applied them; they are undone in the reverse order as the bytes arrive.
//
// What callers must know:
// - gzip (x-gzip) and deflate are decoded, identity is nothing; any other
//   coding (br, compress, zstd, ...) fails setUp with its name in the log,
//   since a body still coded must never pass for the body.
// - chunked is the framing, read by the caller: framedByChunks says whether
//   the Transfer-Encoding ends in it. A chunked that is not last fails setUp.
// - At most kMaxCodings codings (transfer and content together, chunked
//   not counted) are undone; a longer chain fails setUp naming its length.
// - The bound limits what every decoder may produce (0: none): it protects
//   the memory a body held in memory takes.
// - An empty body has nothing coded in it: finish() takes it, whatever
//   coding the server named (servers name one on empty 200 and 404 replies).
#pragma once
#include "netlib/base/Output.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GzipStreamDecoder;
class LogBase;
class Output;
class ProgressMonitor;

class BodyDecoding {
public:
    static constexpr size_t kMaxCodings = 5;

    BodyDecoding();
    ~BodyDecoding();

    // Whether the last coding of a Transfer-Encoding value is chunked.
    static bool framedByChunks(const std::string &transferEncoding);

    // keepFileGzip: a first-applied gzip is the file's own compression (a
    // .gz file being downloaded) and stays. False with the reason logged
    // when a coding cannot be undone.
    bool setUp(const std::string &transferEncoding, const std::string &contentEncoding, bool keepFileGzip,
               Output &target, int64_t maxDecoded, ProgressMonitor *pm, LogBase &log);
    // No decoding: the bytes go to the target as they are.
    bool empty() const { return m_decoders.empty(); }
    // A gzip coding is undone, or (keptGzip) was left for the file.
    bool hasGzip() const { return m_hasGzip; }
    bool keptGzip() const { return m_keptGzip; }
    // Where the received (de-chunked) bytes go: the first decoder, or the target.
    Output &input();
    // Checks that every coded stream ended complete, flushing each into the next.
    bool finish();
    bool exceeded() const;
    // A decoder refused its data and logged why.
    bool failed() const;
    // Logs that the bound stopped the decoding, when it did; true then.
    bool reportExceeded(int64_t maxDecoded, LogBase &log) const;
    // Bytes handed to the target.
    uint64_t decodedSize() const;

private:
    // In the order the server applied the codings: the first writes to the target.
    std::vector<std::unique_ptr<GzipStreamDecoder>> m_decoders;
    // Counts the bytes on their way into the decoders.
    class Received : public Output {
    public:
        uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                              LogBase &log) override;
        Output *next = nullptr;
        uint64_t bytes = 0;
    };
    Received m_received;
    Output *m_target = nullptr;
    bool m_hasGzip = false;
    bool m_keptGzip = false;
};
