// InflateState2: the library's own decoder of raw deflate data (RFC 1951).
//
// What callers must know:
// - The record is resumable: every value in flight between two symbols lives
//   here, so decoding can stop when input runs out and go on with more input.
//   A symbol (a literal, or a length with its distance and extra bits) is
//   taken from the input only when all of its bits are there; running out in
//   the middle of one leaves the bits waiting in the record.
// - Three front ends share one block decoder: a whole buffer into a DataSink
//   (inflateDataB), a DataSource into a DataSink (inflateFromSource), and input
//   appended piece by piece into an Output (inflateIncremental). The first two
//   report failures by numbered locations, the third by result codes; the
//   numbers are part of the interface (sourceLocation, incrementalCode).
// - Decoded bytes collect in a window of up to 32,768 bytes and leave it in
//   blocks, one output call per filled window, plus the rest at the end.
// - The decoder never reads before or after its input, and never writes
//   outside its window, whatever the input holds. A distance that reaches
//   before the start of the stream's output, or beyond the window, is an
//   invalid distance (as "invalid distance too far back" is in zlib).
// - A record belongs to one thread; one stream per record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class LogBase;
class DataSink;
class DataSource;
class Output;
class DataBuffer;

// One set of decoding tables: the first-level table followed by its
// sub-tables. Entries pack op (bits 0-7), bits (8-15) and value (16-31); a
// link entry's value is the index of its sub-table in the set.
struct HuffmanTable {
    std::vector<uint32_t> entries;
};

enum : uint8_t {
    kHuffOpLiteral = 16,
    kHuffOpEndOfBlock = 15,
    kHuffOpInvalid = 99,
};

// Builds the decoding tables for n symbols with the given code lengths (0-15).
// Symbols below s are plain values (literals; 256 = end of block when s > 256);
// symbols from s on take base and extra bits from the lists. lookupBits goes in
// as the wanted first-level width and comes out as the width used.
// Returns 0 (complete, or all lengths zero: table null), 1 (incomplete with a
// longest code above 1 bit) or 2 (over-subscribed: nothing built). A symbol
// from s on without lists sets internalError.
int buildHuffmanTable(const uint32_t *lengths, uint32_t n, uint32_t s, const uint16_t *bases,
                      const uint16_t *extraBits, HuffmanTable **tableOut, int *lookupBits,
                      bool *internalError);
void freeHuffmanTables(HuffmanTable *table);

// Where the decoder passes finished window bytes. A false answer stops decoding.
class InflateWindowOut {
public:
    virtual ~InflateWindowOut() = default;
    virtual bool takeBytes(const unsigned char *data, uint32_t n) = 0;
};

// Why the block decoder stopped. Front ends map these to their own numbers.
enum class InflateStop : int {
    None = 0,
    Done,          // the final block has ended (pending bytes not yet passed on)
    StoredWait,    // a long stored block is not all buffered (incremental front end)
    BadBlockType,
    NlenMismatch,
    TooManyCodes,
    CodeLengthCodeBad,
    TableInternal,
    Run16, Run17, Run18,
    CodesBad,
    BadLiteral,
    BadDistance,
    DistanceTooFar, // before the start of the output, or beyond the window
    OutStored, OutLiteralFirst, OutLiteralSub, OutCopy, OutFinal,
    Aborted,
    BadState,
    EndOfBlock,    // internal: the current block has ended
    // Input ran out; these mean an error only when no more input can come.
    EndBfinal, EndBtype, EndAlign, EndLen, EndNlen,
    EndHlit, EndHdist, EndHclen, EndCodeLengthLens, EndCodeLengthSym,
    EndRep16, EndRep17, EndRep18,
    EndStored,
    EndLitFirstLiteral, EndLitFirstOther, EndLitSub, EndLitFinal, EndLenExtra,
    EndDistFirst, EndDistSub, EndDistFinal, EndDistExtra,
};

inline bool isEndOfInput(InflateStop s) { return s >= InflateStop::EndBfinal; }

class InflateState2 {
public:
    static constexpr uint32_t kMaxWindow = 32768;

    InflateState2();
    virtual ~InflateState2();
    InflateState2(const InflateState2 &) = delete;
    InflateState2 &operator=(const InflateState2 &) = delete;

    // Front ends 1 and 2 write to this sink; call once before decoding.
    void setSink(DataSink *sink);
    // Prepares the record for a stream read by the incremental front end.
    bool reset(uint32_t windowSize);
    static int buildFixedTables();

    // Front end 1: a whole deflate stream in memory into the sink. No result:
    // judge by the table-error flag and the sink. An incomplete stream leaves
    // bytes decoded since the last full window undelivered.
    void inflateDataB(const unsigned char *data, uint32_t size, LogBase &log, bool verbose);
    void inflateBuffer(const unsigned char *data, uint32_t size, LogBase &log, bool verbose);

    // Front end 2: a DataSource into the sink. overrun receives the count of
    // source bytes read past the end of the deflate data.
    bool inflateFromSource(DataSource *source, uint32_t *overrun, LogBase &log, bool verbose);
    bool inflateDataC(DataSource *source, unsigned char *inBuf, int *location, int *progressMarker,
                      uint32_t *overrun, LogBase &log, bool verbose);

    // Front end 3: appends data, decodes as far as it goes, writes to output.
    bool inflateIncremental(const unsigned char *data, uint32_t size, bool final, Output *output,
                            bool *finished, LogBase &log, int *code, uint32_t minimum);
    bool inflateBytes(const unsigned char *data, uint32_t size, bool final, Output *output, bool *finished,
                      LogBase &log, int *code, uint32_t minimum)
    {
        return inflateIncremental(data, size, final, output, finished, log, code, minimum);
    }
    bool inflateChunk(const DataBuffer &input, bool final, Output *output, bool *finished, LogBase &log,
                      int *code);

    // The incremental front end over any window taker (used by the Output form,
    // by the tests and by the fuzz target).
    bool inflateIncrementalTo(const unsigned char *data, uint32_t size, bool final, InflateWindowOut &out,
                              bool *finished, int *code, uint32_t minimum);

    // Front end 1 over any window taker; returns why decoding stopped.
    InflateStop inflateWholeTo(const unsigned char *data, uint32_t size, InflateWindowOut &out);

    // The numbers the data-source and incremental front ends give a stop.
    static int sourceLocation(InflateStop stop, bool fixedBlock);
    static int incrementalCode(InflateStop stop, bool fixedBlock);

    bool tableError() const { return m_tableError; }
    int state() const { return m_state; }
    bool isFinished() const { return m_state == -1 && m_lastBlock; }
    // After the final block: bytes of the last input given that follow the
    // deflate data (the rest of the last byte is padding and not counted).
    uint64_t trailingBytes() const { return m_trailing; }
    // Those bytes, for trailers and whatever else follows deflate data.
    const unsigned char *trailingStart(uint32_t *n) const
    {
        *n = static_cast<uint32_t>(m_trailBytes.size());
        return m_trailBytes.data();
    }
    // Input bytes used up to the end of the deflate data, or so far.
    uint64_t bytesConsumed() const { return m_consumed - m_bits / 8; }

private:
    void logStep() const;
    InflateStop decode(const unsigned char *&in, const unsigned char *end, InflateWindowOut &out);
    InflateStop decodeBlocks(const unsigned char *&in, const unsigned char *end, InflateWindowOut &out);
    void beginStream();
    void settleStored();
    InflateStop decodeDynamicHeader(const unsigned char *&in, const unsigned char *end);
    InflateStop decodeData(const unsigned char *&in, const unsigned char *end, InflateWindowOut &out);
    InflateStop slowSymbol(const unsigned char *&in, const unsigned char *end, InflateWindowOut &out);
    InflateStop copyMatch(InflateWindowOut &out);
    bool flushWindow(InflateWindowOut &out);
    bool distanceValid(uint32_t dist) const { return dist <= m_wsize && int64_t(dist) <= m_base + m_wpos; }
    bool flushPending(InflateWindowOut &out);
    void freeBlockTables();
    void pull(const unsigned char *&in, const unsigned char *end);
    void noteInput(const unsigned char *start, const unsigned char *in, const unsigned char *end);

    // Block state: -1 header, 0/1/2 setup of stored/fixed/dynamic, 10/11/12 data.
    int m_state = -1;
    uint32_t m_storedLeft = 0;
    uint32_t m_lastBlock = 0;
    // Bits taken from the input but not yet used, least significant first.
    uint64_t m_hold = 0;
    uint32_t m_bits = 0;

    // The window is a ring of kRing bytes, twice the largest distance, so a
    // match copy may write whole words past its end: the bytes it spoils lie
    // further back than any distance can reach. Output still leaves it in
    // pieces of m_wsize bytes, ending at m_wend.
    static constexpr uint32_t kRing = 2 * kMaxWindow;
    static constexpr uint32_t kSlack = 64;
    unsigned char *m_window = nullptr;
    uint32_t m_wsize = kMaxWindow;
    uint32_t m_wpos = 0;
    uint32_t m_flushed = 0;
    uint32_t m_wend = kMaxWindow;
    // Bytes of this stream's output so far = m_base + m_wpos (m_base grows by
    // the ring size each time the write position wraps).
    int64_t m_base = 0;

    DataSink *m_sink = nullptr;

    // Dynamic header in progress.
    int m_hdrPhase = 0;
    uint32_t m_ncl = 0, m_nlen = 0, m_ndist = 0, m_idx = 0, m_prevLen = 0;
    uint32_t m_lens[320] = {};
    HuffmanTable *m_clTable = nullptr;
    int m_clBits = 0;

    // Tables of the current block (the fixed ones are shared and not owned).
    const uint32_t *m_lit = nullptr;
    const uint32_t *m_dist = nullptr;
    int m_litBits = 0, m_distBits = 0;
    HuffmanTable *m_litOwned = nullptr;
    HuffmanTable *m_distOwned = nullptr;

    // A copy in progress.
    uint32_t m_copyLen = 0;
    uint32_t m_copyDist = 0;

    bool m_tableError = false;
    bool m_storedWaits = false;    // incremental front end: wait for long stored blocks
    bool m_everInput = false;
    InflateStop m_lastStop = InflateStop::None;
    // Set while a verbose data-source inflate runs: each step's state text goes there.
    LogBase *m_stepLog = nullptr;
    bool m_lastFixed = false;      // the block kind where decoding stopped

    // Stored bytes passed on straight from the input whose window copy is
    // still to be made (at the latest before the decoder returns).
    struct DeferredStored {
        const unsigned char *src;
        uint32_t wpos;
        uint32_t len;
    };
    static constexpr uint32_t kMaxDeferred = 16;
    DeferredStored m_deferred[kMaxDeferred] = {};
    uint32_t m_deferredCount = 0;
    const unsigned char *m_callStart = nullptr;

    // Input waiting for the incremental front end: what a call could not use
    // yet, joined with the next call's input. Not the chunk queue with a bit
    // cursor (CircBuf), which cannot serve here: its 400 fixed slots overflow
    // unnoticed while a stored block of up to 65,535 bytes, or a minimum of
    // 4,096 bytes, is awaited in small pieces; a piece of under 4 bytes is
    // unreadable until another follows, so a final call ending in one (or the
    // 2-byte empty stream) could not be decoded; it copies each append into
    // its slots all the same; and its 16-bit steps are slower than the 64-bit
    // hold this decoder fills from contiguous input.
    std::vector<unsigned char> m_queue;
    size_t m_queueRead = 0;

    uint64_t m_trailing = 0;
    std::vector<unsigned char> m_trailBytes;
    uint64_t m_consumed = 0;
};
