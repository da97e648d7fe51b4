// TesvarnDeflate: DataBuffer contents to raw deflate data (RFC 1951) and back,
// and the zlib stream (RFC 1950) of SSH compression. zlib compresses; the
// library's own incremental inflate decompresses.
//
// What callers must know:
// - deflateAll appends one complete raw deflate stream; inflateAll decodes one.
// - SSH sending: beginZlib once (writes 78 9C), then moreCompress per packet;
//   each call's output ends with a full flush (00 00 FF FF) and stands alone
//   at a byte boundary. The zlib stream is never finished.
// - SSH receiving: zlibDecompress for the first packet, inflateRaw for each
//   later one. The decoder and its window carry over from packet to packet,
//   so peers that refer back into earlier packets decode correctly.
// - What was appended to an output before a failure stays there.
#pragma once
#include <cstdint>

class DataBuffer;
class InflateState2;
class LogBase;
class ProgressMonitor;
struct z_stream_s;

class TesvarnDeflate {
public:
    TesvarnDeflate();
    virtual ~TesvarnDeflate();
    TesvarnDeflate(const TesvarnDeflate &) = delete;
    TesvarnDeflate &operator=(const TesvarnDeflate &) = delete;

    bool deflateAll(const DataBuffer &input, DataBuffer &output, LogBase &log, ProgressMonitor *pm);
    bool beginCompress(const DataBuffer &input, DataBuffer &output, LogBase &log, ProgressMonitor *pm);
    bool beginCompressData(const unsigned char *data, uint32_t size, DataBuffer &output, LogBase &log,
                           ProgressMonitor *pm);
    bool endCompress(DataBuffer &output, LogBase &log, ProgressMonitor *pm);
    bool inflateAll(const DataBuffer &input, DataBuffer &output, LogBase &log);

    bool beginZlib(DataBuffer &output, LogBase &log);
    bool moreCompress(const DataBuffer &input, DataBuffer &output, LogBase &log, ProgressMonitor *pm);
    bool zlibDecompress(const DataBuffer &input, DataBuffer &output, LogBase &log);
    bool inflateRaw(const DataBuffer &input, DataBuffer &output, LogBase &log);

private:
    bool newDeflateStream(LogBase &log);
    void deleteDeflateStream();
    bool newInflateState();
    bool haveChunk(LogBase &log) const;
    bool haveStream(LogBase &log) const;
    // Empties the chunk into the output and makes it room again.
    bool drain(DataBuffer &output, LogBase &log);
    // Compresses all of data, a full flush after each step when flushEach.
    bool feed(const unsigned char *data, uint32_t size, bool flushEach, DataBuffer &output, LogBase &log,
              ProgressMonitor *pm, const char *abortMessage);
    bool flushStep(DataBuffer &output, LogBase &log);
    bool inflateMore(const unsigned char *data, uint32_t size, DataBuffer &output, LogBase &log);

    int m_level = 6;
    z_stream_s *m_deflate = nullptr;
    bool m_finished = false;
    InflateState2 *m_inflate = nullptr;
    unsigned char *m_chunk = nullptr;
};
