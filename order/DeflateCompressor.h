// DeflateCompressor: the order archive's own raw deflate compressor (RFC 1951,
// no zlib or gzip wrapper), one fresh state per entry.
//
// It compresses at level 8 of the usual scale with lazy match evaluation (good
// length 32, lazy length 128, nice length 258, hash chains of at most 1024
// entries, a quarter of that once the previous match reaches the good length),
// a 32 KiB window in a 64 KiB buffer that slides by 32 KiB, 3-byte hash chains
// with a 15-bit hash, distances up to 32506 and 3-byte matches more than 4096
// bytes back sent as literals. Blocks of at most 32767 symbols or 32768
// matches (ended early where the symbols compress poorly) go out stored, with
// the fixed codes or with their own codes, whichever is smallest. These are the
// parameters of Info-ZIP's "zip -8", whose output the tests compare with ours.
//
// The source is pulled through read in pieces that fill the window; the output
// leaves through write in pieces of at most 16384 bytes. The compressor checks
// its own consistency as it goes (bit counts, code lengths, match bounds, the
// compressed size against the bits sent); a failed check fails the stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class DeflateCompressor {
public:
    static constexpr size_t kOutputBuffer = 16384;

    // read: fills up to max bytes, returns the count (0 at the end, -1 on an error).
    using ReadFn = std::function<long(unsigned char *buffer, size_t max)>;
    // write: takes the bytes; false stops the compression.
    using WriteFn = std::function<bool(const unsigned char *data, size_t size)>;

    DeflateCompressor();
    ~DeflateCompressor();
    DeflateCompressor(const DeflateCompressor &) = delete;
    DeflateCompressor &operator=(const DeflateCompressor &) = delete;

    // One whole stream; false with error() when reading, writing or a check failed.
    bool Compress(const ReadFn &read, const WriteFn &write);

    uint64_t bytesIn() const { return m_in; }
    uint64_t bytesOut() const { return m_out; }
    std::string error() const { return m_error; }

    struct State;

private:
    std::unique_ptr<State> m_state;
    uint64_t m_in = 0;
    uint64_t m_out = 0;
    std::string m_error;
};
