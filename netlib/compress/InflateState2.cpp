// The block decoder shared by the three front ends, and the table builder.
#include "netlib/compress/InflateState2.h"

#include "netlib/base/LogBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Literal/length symbols 257-287 and distance symbols 0-31 (30 and 31 invalid).
const uint16_t kLenBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                               35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
// Symbol 257 + i has the base length in kLenBase[i] and this many extra bits. Symbol 266, at index
// 9, gives 13 plus one bit, so 13 or 14. The 99 at the end lies outside the range of real
// extra-bit counts, so symbols 286 and 287 cannot pass for lengths.
const uint16_t kLenExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// The distance is the base plus the value of the extra bits. Symbol 29 has base 24577 and 13 extra
// bits, so it reaches 24577 + 8191 = 32768, the largest distance the format knows.
const uint16_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25, 33,
                                49,   65,   97,   129,  193,  257,   385,   513,   769, 1025,
                                1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0, 0};
const uint16_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};

// The order in which a dynamic header sends the lengths of the code-length code. Symbols that are
// rarely needed come last, so a header may stop early and the lengths left out stay 0.
const uint8_t kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A first-level literal/length entry whose length code and extra bits both
// fit the index: bits counts both, the value holds the final length (bits
// 0-8) and the code's own length (9-12). Only the decoder's own copies of
// the tables carry it.
constexpr uint32_t kHuffOpLengthDone = 14;

// The fast loop runs while this much input is left (three refills of at
// most 7 bytes, each reading 8) and while the window piece has room for two
// literals and a longest match.
constexpr std::ptrdiff_t kFastInput = 24;
constexpr uint32_t kFastRoom = 2 + 258;

// A missing table (all lengths zero) decodes every code as invalid.
const uint32_t kNoTable[1] = {kHuffOpInvalid};

// An entry packs the operation in bits 0-7, the bits to consume in 8-15 and the value in 16-31.
// Operations up to 13 are counts of extra bits. One above 16, other than kHuffOpInvalid, links to
// a sub-table: operation minus 16 is its number of index bits and the value its start. A 7-bit
// code for length 3 without extra bits is 0x30700.
inline uint32_t entryOp(uint32_t e) { return e & 0xFF; }
inline uint32_t entryBits(uint32_t e) { return (e >> 8) & 0xFF; }
inline uint32_t entryValue(uint32_t e) { return e >> 16; }
inline uint32_t makeEntry(uint32_t op, uint32_t bits, uint32_t value) { return op | (bits << 8) | (value << 16); }
// n must stay below 32. For n = 0 the mask is 0, so a lookup with zero index bits always reads
// entry 0, which is what lets the one-entry kNoTable stand in for a real table.
inline uint32_t lowMask(uint32_t n) { return (1u << n) - 1; }

// Deflate fills its bytes from the lowest bit up, so the first input byte has to land in the
// lowest eight bits whatever the machine's byte order. memcpy allows p to be unaligned. Eight
// bytes must be readable at p.
inline uint64_t load64le(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Works on a finished table, in place, and does nothing for a null one. Lengths without extra bits
// are converted as well, since their count of 0 always fits the index.
void mergeLengthExtras(HuffmanTable *t, int rootBits)
{
    if (!t)
        return;
    const uint32_t size = 1u << rootBits;
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t e = t->entries[i];
        const uint32_t op = entryOp(e);
        const uint32_t cb = entryBits(e);
        if (op > 5 || cb + op > static_cast<uint32_t>(rootBits))
            continue; // not a length, or its extra bits go past the index
        // Symbol 265 has base 11 and one extra bit. With a 7-bit code, an index whose bit 7 is set
        // gives length 12, consumes 8 bits and stores the value 12 | (7 << 9) = 3596.
        const uint32_t len = entryValue(e) + ((i >> cb) & lowMask(op));
        t->entries[i] = makeEntry(kHuffOpLengthDone, cb + op, len | (cb << 9));
    }
}

// The index widths start as the wish handed to the table builder and end as the widths it really
// used. A non-zero result goes with a null literal table.
struct FixedTables {
    HuffmanTable *lit = nullptr;
    HuffmanTable *dist = nullptr;
    int litBits = 9;
    int distBits = 5;
    int result = 0;
};

FixedTables &fixedTables()
{
    // Built once for the process (thread-safe static initialisation), never freed.
    static FixedTables tables = [] {
        FixedTables t;
        uint32_t lens[288];
        // The lengths are those the format lays down for fixed blocks. The 24 codes of 7 bits, 152
        // of 8 and 112 of 9 fill the code space exactly (24/128 + 152/256 + 112/512 = 1), so any
        // non-zero result from the builder is a failure here.
        for (int i = 0; i < 144; ++i)
            lens[i] = 8;
        for (int i = 144; i < 256; ++i)
            lens[i] = 9;
        for (int i = 256; i < 280; ++i)
            lens[i] = 7;
        for (int i = 280; i < 288; ++i)
            lens[i] = 8;
        bool internal = false;
        int r = buildHuffmanTable(lens, 288, 257, kLenBase, kLenExtra, &t.lit, &t.litBits, &internal);
        if (r != 0) {
            freeHuffmanTables(t.lit);
            t.lit = nullptr;
            t.result = r;
            return t;
        }
        mergeLengthExtras(t.lit, t.litBits);
        for (int i = 0; i < 30; ++i)
            lens[i] = 5;
        r = buildHuffmanTable(lens, 30, 0, kDistBase, kDistExtra, &t.dist, &t.distBits, &internal);
        // Thirty codes of 5 bits leave two of the 32 free, so the builder answers 1 for an
        // incomplete set and that is expected. The two free codes decode as invalid. Only a result
        // above 1 means there is no usable table.
        if (r > 1) {
            freeHuffmanTables(t.lit);
            t.lit = nullptr;
            t.result = r;
        }
        return t;
    }();
    return tables;
}

} // namespace

namespace {
// mergeLengths: first-level entries of length codes whose extra bits fit in
// the index come out as the finished length, as mergeLengthExtras would leave
// them, written in the one pass over the table instead of a second.
int buildTable(const uint32_t *lengths, uint32_t n, uint32_t s, const uint16_t *bases, const uint16_t *extraBits,
               HuffmanTable **tableOut, int *lookupBits, bool *internalError, bool mergeLengths)
{
    // count[0] gathers the symbols that are not used; it takes no part in the code space or in the
    // canonical order below.
    uint32_t count[16] = {};
    for (uint32_t i = 0; i < n; ++i) {
        if (lengths[i] > 15)
            return 2;
        ++count[lengths[i]];
    }
    int maxLen = 15;
    while (maxLen >= 1 && count[maxLen] == 0)
        --maxLen;
    if (maxLen == 0) {
        *tableOut = nullptr;
        *lookupBits = 0;
        // No symbol has a code: that is a success with a null table and zero index bits, so
        // callers must test the pointer as well as the result.
        return 0;
    }
    int minLen = 1;
    while (count[minLen] == 0)
        ++minLen;
    // The caller's width is only a wish. It shrinks to the longest code, since a wider index would
    // just repeat entries, and grows to the shortest one. A wish of 11 for codes of 2 to 9 bits
    // gives 9, a table of 512 entries without sub-tables.
    int root = *lookupBits;
    if (root > maxLen)
        root = maxLen;
    if (root < minLen)
        root = minLen;

    // Code space check; what stays free at the longest length is filled with
    // filler codes of that length.
    int64_t left = 1;
    // Each further bit doubles the free codes, and the codes of that length are then taken away.
    // Lengths 1, 2, 2 go 1, 1, 0 and fit exactly; three codes of length 1 go to -1 and are refused
    // as oversubscribed.
    for (int len = 1; len <= maxLen; ++len) {
        left = left * 2 - count[len];
        if (left < 0)
            return 2;
    }
    const uint32_t fillers = static_cast<uint32_t>(left);
    // A single code of one bit leaves its partner free and still counts as complete (0). Any other
    // gap gives 1, and each caller decides whether an incomplete set is acceptable.
    const int result = (fillers > 0 && maxLen > 1) ? 1 : 0;

    // Symbols in canonical order: by length, then by value.
    uint32_t offs[17] = {};
    // offs[len] becomes the first place for codes of that length, and offs[16] the number of coded
    // symbols. Lengths 2, 1, 2 for symbols 0, 1, 2 give starts 0 and 1 for lengths 1 and 2, hence
    // the order 1, 0, 2.
    for (int len = 1; len < 16; ++len)
        offs[len + 1] = offs[len] + count[len];
    const uint32_t nreal = offs[16];
    std::vector<uint32_t> order(nreal);
    for (uint32_t sym = 0; sym < n; ++sym)
        if (lengths[sym])
            order[offs[lengths[sym]]++] = sym;

    bool internal = false;
    // Symbols below s stand for themselves, and the rest index bases and extraBits from s on. The
    // code-length table passes s = 19 for its 19 symbols and so needs no bases; the distance
    // tables pass 0 and use them for every symbol. The bit count is left 0 here and filled in by
    // the loop.
    auto symbolEntry = [&](uint32_t sym) -> uint32_t {
        if (sym < s)
            return makeEntry(sym == 256 ? kHuffOpEndOfBlock : kHuffOpLiteral, 0, sym);
        if (!bases || !extraBits) {
            internal = true;
            return makeEntry(kHuffOpInvalid, 0, 0);
        }
        return makeEntry(extraBits[sym - s] & 0xFF, 0, bases[sym - s]);
    };

    const uint32_t total = nreal + fillers;
    count[maxLen] += fillers;
    auto lenOf = [&](uint32_t k) -> uint32_t { return k < nreal ? lengths[order[k]] : static_cast<uint32_t>(maxLen); };

    auto *table = new (std::nothrow) HuffmanTable;
    if (!table)
        return 2;
    std::vector<uint32_t> &tab = table->entries;
    tab.assign(1u << root, makeEntry(kHuffOpInvalid, 0, 0));

    // Huffman codes arrive with their first bit lowest in the bit buffer, so codes are kept
    // reversed to serve directly as an index: the 3-bit code 110 is held as 011.
    uint32_t huff = 0;      // current code, bits reversed
    uint32_t drop = 0;      // bits resolved by the first level for sub-table codes
    uint32_t curr = root;   // index bits of the table being filled
    size_t next = 0;        // start of that table in tab
    uint32_t low = ~0u;     // first-level index of the current sub-table
    const uint32_t rootMask = lowMask(root);

    for (uint32_t k = 0; k < total; ++k) {
        const uint32_t len = lenOf(k);
        uint32_t here;
        if (k < nreal)
            here = symbolEntry(order[k]);
        else if (k < n)
            here = symbolEntry(0);
        else
            here = makeEntry(kHuffOpInvalid, 0, 0);
        // An entry in a sub-table counts only the bits the first level has not consumed. With an
        // 11-bit first level, a 13-bit code takes 11 bits at the link and 2 at its own entry.
        here = (here & ~0xFF00u) | ((len - drop) << 8);

        // A code shorter than the index is written at every place whose low bits match it, so the
        // bits after it do not disturb the lookup. A 3-bit code in a 9-bit table fills 64 places,
        // 8 apart.
        const uint32_t incr = 1u << (len - drop);
        uint32_t fill = 1u << curr;
        const uint32_t op = entryOp(here);
        if (mergeLengths && drop == 0 && op <= 5 && len + op <= static_cast<uint32_t>(root)) {
            // A first-level entry: the index bits above the code are the
            // length's extra bits.
            const uint32_t base = entryValue(here) | (len << 9);
            const uint32_t done = makeEntry(kHuffOpLengthDone, len + op, 0);
            do {
                fill -= incr;
                // fill is a multiple of 1 << len, so shifting it down leaves exactly the index
                // bits above the code. The sum cannot run into the code length at bit 9, because
                // the largest length is 227 + 31 = 258, below 512.
                tab[huff + fill] = done | ((base + ((fill >> len) & lowMask(op))) << 16);
            } while (fill != 0);
        } else {
            do {
                fill -= incr;
                tab[next + (huff >> drop) + fill] = here;
            } while (fill != 0);
        }

        // Adds one to the reversed code, carrying from the top bit downwards: for 3 bits the codes
        // go 000, 100, 010, 110. No shift is needed when the next code is longer, because the bit
        // it gains lies above the present ones and starts as 0.
        uint32_t step = 1u << (len - 1);
        while (huff & step)
            step >>= 1;
        if (step) {
            huff &= step - 1;
            huff += step;
        } else {
            huff = 0;
        }
        --count[len];

        if (k + 1 == total)
            break;
        const uint32_t nextLen = lenOf(k + 1);
        // Codes longer than the first level that share their low root bits share one sub-table. A
        // new one is opened only when those bits change, which canonical order makes happen once
        // per prefix.
        if (nextLen > static_cast<uint32_t>(root) && (huff & rootMask) != low) {
            if (drop == 0)
                drop = root;
            // Skips the table just filled. The first time curr is still root, so the sub-tables
            // begin right behind the first level.
            next += 1u << curr;
            curr = nextLen - drop;
            // Widens the sub-table until the codes still to be placed fill it; count has already
            // lost the ones written. With a 9-bit first level, one 10-bit code and two 11-bit
            // codes left, room goes 2, 1, 2, 0 and the sub-table gets 2 index bits.
            int64_t room = int64_t(1) << curr;
            while (curr + drop < static_cast<uint32_t>(maxLen)) {
                room -= count[curr + drop];
                if (room <= 0)
                    break;
                ++curr;
                room <<= 1;
            }
            tab.resize(next + (size_t(1) << curr), makeEntry(kHuffOpInvalid, 0, 0));
            low = huff & rootMask;
            // The link that decoders follow: consume root bits, then index from next with curr
            // further bits. The value is an offset and not a pointer, so it survives the vector
            // moving when it grows.
            tab[low] = makeEntry(16 + curr, root, static_cast<uint32_t>(next));
        }
    }

    // A symbol needed a base table that was not given. The result is 0 and *tableOut is left as it
    // was, so callers have to look at internalError before they trust the result.
    if (internal) {
        delete table;
        if (internalError)
            *internalError = true;
        return 0;
    }
    *tableOut = table;
    *lookupBits = root;
    return result;
}
} // namespace

// Returns 0 for a complete code, 1 for one with free codes left and 2 when the lengths are
// impossible or memory runs out; on 2 the table pointer is not written. lookupBits goes in as the
// wished first-level width and comes out as the real one. The caller owns the table and gives it
// to freeHuffmanTables.
int buildHuffmanTable(const uint32_t *lengths, uint32_t n, uint32_t s, const uint16_t *bases,
                      const uint16_t *extraBits, HuffmanTable **tableOut, int *lookupBits, bool *internalError)
{
    return buildTable(lengths, n, s, bases, extraBits, tableOut, lookupBits, internalError, false);
}

// A null table is fine. Never pass a table that belongs to fixedTables, since the whole process
// shares it.
void freeHuffmanTables(HuffmanTable *table)
{
    delete table;
}

// An allocation that fails is not reported here; decodeBlocks finds the missing window and stops
// with OutFinal. The result of the fixed tables is tested again when a fixed block turns up.
InflateState2::InflateState2()
{
    // The ring plus room so that a copy never needs a bounds test per byte;
    // the spare bytes are never passed on.
    m_window = static_cast<unsigned char *>(std::calloc(kRing + kSlack, 1));
    buildFixedTables();
    m_lit = kNoTable;
    m_dist = kNoTable;
}

InflateState2::~InflateState2()
{
    freeBlockTables();
    freeHuffmanTables(m_clTable);
    std::free(m_window);
}

int InflateState2::buildFixedTables()
{
    return fixedTables().result;
}

// A new stream owes nothing to the one before, finished or cut off: no held
// bits, no block, header or copy in progress, no final-block mark, an empty
// window.
void InflateState2::beginStream()
{
    m_state = -1;
    m_lastBlock = 0;
    m_storedLeft = 0;
    m_hold = 0;
    m_bits = 0;
    m_copyLen = 0;
    m_copyDist = 0;
    m_hdrPhase = 0;
    m_deferredCount = 0;
    m_tableError = false;
    m_lastStop = InflateStop::None;
    m_lastFixed = false;
    m_wpos = m_flushed = 0;
    m_wend = m_wsize;
    // A new stream: nothing an earlier one left in the window is its output.
    m_base = 0;
    freeBlockTables();
}

// Starts a new stream but keeps the window size and any input still queued. reset drops the queue
// and sets the size anew.
void InflateState2::setSink(DataSink *sink)
{
    m_sink = sink;
    beginStream();
}

bool InflateState2::reset(uint32_t windowSize)
{
    m_sink = nullptr;
    beginStream();
    m_queue.clear();
    m_queue.shrink_to_fit();
    m_queueRead = 0;
    m_everInput = false;
    // A power of two of at most 32,768; anything else is taken as 32,768.
    if (windowSize == 0 || windowSize > kMaxWindow || (windowSize & (windowSize - 1)))
        windowSize = kMaxWindow;
    m_wsize = windowSize;
    // beginStream has set the end of the first piece from the previous window size, so it is set
    // again for the new one.
    m_wend = m_wsize;
    return true;
}

// m_lit and m_dist may point into the tables freed here, so they fall back to the table that
// decodes everything as invalid. They may also point at the shared fixed tables, which is why only
// the owned pointers are freed.
void InflateState2::freeBlockTables()
{
    freeHuffmanTables(m_litOwned);
    freeHuffmanTables(m_distOwned);
    m_litOwned = m_distOwned = nullptr;
    m_lit = m_dist = kNoTable;
    m_litBits = m_distBits = 0;
}

// Tops the bit buffer up by whole bytes, to at most 64 bits. New bytes are ORed in, so the bits
// above m_bits have to be zero; code that loads ahead of the count must clear them before it hands
// the buffer back.
void InflateState2::pull(const unsigned char *&in, const unsigned char *end)
{
    while (m_bits <= 56 && in < end) {
        m_hold |= uint64_t(*in++) << m_bits;
        m_bits += 8;
    }
}

// Passes on what was decoded since the last flush and, when the piece is full, opens the next one
// of m_wsize bytes. At the end of the ring writing starts again at 0 and m_base grows by kRing; a
// non-zero m_base thus says that the ring holds an earlier round. The positions advance even when
// the output fails.
bool InflateState2::flushWindow(InflateWindowOut &out)
{
    bool ok = true;
    if (m_wpos > m_flushed)
        ok = out.takeBytes(m_window + m_flushed, m_wpos - m_flushed);
    if (m_wpos >= m_wend) {
        if (m_wend >= kRing) {
            m_base += kRing;
            m_wpos = 0;
        }
        m_wend = m_wpos + m_wsize;
    }
    m_flushed = m_wpos;
    return ok;
}

// The second test covers a piece that is full but already passed on: it still has to be closed so
// that writing can go on in the next one.
bool InflateState2::flushPending(InflateWindowOut &out)
{
    if (m_flushed < m_wpos || m_wpos >= m_wend)
        return flushWindow(out);
    return true;
}

// Copies the stored bytes passed straight to the output into the window, where later matches look
// for them. The list points into the caller's input, so it must be emptied before that input goes
// away.
void InflateState2::settleStored()
{
    // The newest pieces first, until a whole window is covered.
    uint32_t covered = 0;
    for (uint32_t i = m_deferredCount; i-- > 0 && covered < m_wsize;) {
        const DeferredStored &d = m_deferred[i];
        // With a window of 32,768 and two deferred pieces of 20,000 bytes, the newer is copied
        // whole and only the last 12,768 bytes of the older.
        const uint32_t take = std::min(d.len, m_wsize - covered);
        std::memcpy(m_window + d.wpos + d.len - take, d.src + d.len - take, take);
        covered += take;
    }
    m_deferredCount = 0;
}

// The single way into the block decoder. m_callStart marks how far back bytes may be returned to
// this input, and settling at the end, whatever the reason for stopping, leaves no pointer into
// the input behind.
InflateStop InflateState2::decode(const unsigned char *&in, const unsigned char *end, InflateWindowOut &out)
{
    m_callStart = in;
    InflateStop r = decodeBlocks(in, end, out);
    settleStored();
    return r;
}

void InflateState2::logStep() const
{
    const char *text = "State: unknown.";
    switch (m_state) {
    case -1: text = "State: -1, Need block type."; break;
    case 0: text = "State: 0, need stored setup"; break;
    case 1: text = "State: 1, need fixed setup"; break;
    case 2: text = "State: 2, need dynamic setup"; break;
    case 10: text = "State: 10, need stored data"; break;
    case 11: text = "State: 11, need fixed data"; break;
    case 12: text = "State: 12, need dynamic data"; break;
    default: break;
    }
    m_stepLog->logInfo(text);
}

// A state machine that runs until the stream ends, the input runs short or something fails. State
// -1 reads a block header, 0 to 2 set up the three block types, and 10 to 12 decode their data.
// State and bit buffer live in the object, so a call that ran out of input continues at the same
// point with the next bytes.
InflateStop InflateState2::decodeBlocks(const unsigned char *&in, const unsigned char *end, InflateWindowOut &out)
{
    if (!m_window)
        return InflateStop::OutFinal;
    for (;;) {
        if (m_stepLog && !(m_state == -1 && m_lastBlock))
            logStep();
        switch (m_state) {
        case -1: {
            if (m_lastBlock)
                return InflateStop::Done;
            if (m_bits < 3)
                pull(in, end);
            // Nothing has been consumed yet, so the three bits are read afresh when more input
            // comes. Having no bits at all is told apart because the input then ends exactly
            // between two blocks.
            if (m_bits < 3)
                return m_bits == 0 ? InflateStop::EndBfinal : InflateStop::EndBtype;
            const uint32_t type = (m_hold >> 1) & 3;
            if (type == 3)
                return InflateStop::BadBlockType;
            m_lastBlock = m_hold & 1;
            m_hold >>= 3;
            m_bits -= 3;
            m_state = static_cast<int>(type);
            break;
        }
        case 0: {
            // The buffer is filled by whole bytes, so the count modulo 8 is what remains of the
            // current byte, the padding before a stored block. With 37 bits held, 5 are skipped
            // and the next 32 are the length and its complement.
            const uint32_t align = m_bits & 7;
            if (m_bits < align + 32)
                pull(in, end);
            if (m_bits < align + 32)
                return m_bits < align + 16 ? InflateStop::EndLen : InflateStop::EndNlen;
            m_hold >>= align;
            m_bits -= align;
            const uint32_t len = m_hold & 0xFFFF;
            const uint32_t nlen = (m_hold >> 16) & 0xFFFF;
            if (len != (~nlen & 0xFFFF))
                return InflateStop::NlenMismatch;
            m_hold >>= 32;
            m_bits -= 32;
            m_storedLeft = len;
            // An empty stored block is legal and has no data, so the next header follows at once.
            m_state = len ? 10 : -1;
            break;
        }
        case 10: {
            // When input arrives in pieces, a long stored run is left alone until all of it is
            // there; runs of up to 4095 bytes are taken as they come. inflateWholeTo switches this
            // off.
            if (m_storedWaits && m_storedLeft > 4095 && m_bits / 8 + uint64_t(end - in) < m_storedLeft)
                return InflateStop::StoredWait;
            // Stored bytes go to the output straight from the input whenever
            // nothing else is pending; the window receives them later, and only
            // the last window's worth (settleStored), since only those may be
            // referred back to.
            if (m_bits >= 8 && uint64_t(in - m_callStart) >= m_bits / 8) {
                // Whole bytes taken in ahead are given back to the input.
                in -= m_bits / 8;
                // Nothing is lost by clearing the buffer: the block's setup dropped the padding,
                // so only whole bytes are held here.
                m_hold = 0;
                m_bits = 0;
            }
            if (m_bits >= 8)
                settleStored();
            // Held bytes that came with an earlier call have to go through the window. If nothing
            // else was waiting, they are passed on right after the loop, so that the rest of the
            // block can take the direct way, which requires m_wpos == m_flushed.
            const bool direct = m_wpos == m_flushed;
            while (m_storedLeft && m_bits >= 8) {
                m_window[m_wpos++] = static_cast<unsigned char>(m_hold);
                m_hold >>= 8;
                m_bits -= 8;
                --m_storedLeft;
                if (m_wpos == m_wend && !flushWindow(out))
                    return InflateStop::OutStored;
            }
            // A piece that filled on the way has gone out already.
            if (direct && m_wpos > m_flushed) {
                if (!out.takeBytes(m_window + m_flushed, m_wpos - m_flushed))
                    return InflateStop::OutStored;
                m_flushed = m_wpos;
            }
            while (m_storedLeft && in < end) {
                uint32_t n = std::min<uint64_t>(std::min<uint64_t>(m_storedLeft, end - in), m_wend - m_wpos);
                // The direct way is open only while no decoded bytes wait in the window; otherwise
                // the stored bytes would overtake them. In that case they are copied behind the
                // waiting bytes and leave with the piece.
                if (m_wpos == m_flushed) {
                    if (!out.takeBytes(in, n))
                        return InflateStop::OutStored;
                    // Settling empties the list, so there is a free slot for the next entry.
                    if (m_deferredCount == kMaxDeferred)
                        settleStored();
                    m_deferred[m_deferredCount++] = {in, m_wpos, n};
                    in += n;
                    m_storedLeft -= n;
                    m_wpos += n;
                    m_flushed = m_wpos;
                    // Already passed on: this only moves to the next piece.
                    if (m_wpos == m_wend)
                        flushWindow(out);
                    continue;
                }
                settleStored();
                std::memcpy(m_window + m_wpos, in, n);
                in += n;
                m_wpos += n;
                m_storedLeft -= n;
                if (m_wpos == m_wend && !flushWindow(out))
                    return InflateStop::OutStored;
            }
            if (m_storedLeft)
                return InflateStop::EndStored;
            m_state = -1;
            break;
        }
        case 1: {
            const FixedTables &f = fixedTables();
            if (!f.lit)
                return InflateStop::CodesBad;
            m_lit = f.lit->entries.data();
            m_litBits = f.litBits;
            m_dist = f.dist ? f.dist->entries.data() : kNoTable;
            m_distBits = f.dist ? f.distBits : 0;
            m_state = 11;
            break;
        }
        case 2: {
            InflateStop r = decodeDynamicHeader(in, end);
            if (r != InflateStop::None)
                return r;
            m_state = 12;
            break;
        }
        case 11:
        case 12: {
            // From here on matches can reach back into stored data, so the window must be up to
            // date before the first one is decoded.
            settleStored();
            // The texts and numbers for a failure differ between fixed and dynamic blocks;
            // incrementalCode is given this mark after the block state may have changed.
            m_lastFixed = m_state == 11;
            InflateStop r = decodeData(in, end, out);
            if (r != InflateStop::EndOfBlock)
                return r;
            if (m_state == 12)
                freeBlockTables();
            m_lit = m_dist = kNoTable;
            m_state = -1;
            break;
        }
        default:
            return InflateStop::BadState;
        }
    }
}

// Reads the header in three phases, kept in m_hdrPhase together with m_idx: the counts, the
// lengths of the code-length code, then the literal and distance lengths. Each item is consumed
// only when all its bits are there, so a header cut anywhere is resumed without reading anything
// twice.
InflateStop InflateState2::decodeDynamicHeader(const unsigned char *&in, const unsigned char *end)
{
    m_lastFixed = false;
    if (m_hdrPhase == 0) {
        if (m_bits < 14)
            pull(in, end);
        // The fields have 5, 5 and 4 bits, and the number of bits at hand tells which of them was
        // cut off.
        if (m_bits < 14)
            return m_bits < 5 ? InflateStop::EndHlit : m_bits < 10 ? InflateStop::EndHdist : InflateStop::EndHclen;
        m_nlen = (m_hold & 31) + 257;
        m_ndist = ((m_hold >> 5) & 31) + 1;
        m_ncl = ((m_hold >> 10) & 15) + 4;
        m_hold >>= 14;
        m_bits -= 14;
        if (m_nlen > 288 || m_ndist > 32)
            return InflateStop::TooManyCodes;
        std::memset(m_lens, 0, sizeof m_lens);
        m_idx = 0;
        m_hdrPhase = 1;
    }
    if (m_hdrPhase == 1) {
        while (m_idx < m_ncl) {
            if (m_bits < 3)
                pull(in, end);
            if (m_bits < 3)
                return InflateStop::EndCodeLengthLens;
            // m_lens serves twice: here for the 19 lengths of the code-length code, and after the
            // table is built for the real lengths. That is why it is cleared again before the next
            // phase.
            m_lens[kClOrder[m_idx++]] = m_hold & 7;
            m_hold >>= 3;
            m_bits -= 3;
        }
        int bits = 7;
        bool internal = false;
        freeHuffmanTables(m_clTable);
        m_clTable = nullptr;
        int r = buildHuffmanTable(m_lens, 19, 19, nullptr, nullptr, &m_clTable, &bits, &internal);
        if (internal) {
            m_tableError = true;
            return InflateStop::TableInternal;
        }
        // An incomplete code is refused here as well, and so is a header that gives no symbol a
        // length, which leaves the table null.
        if (r != 0 || !m_clTable) {
            freeHuffmanTables(m_clTable);
            m_clTable = nullptr;
            return InflateStop::CodeLengthCodeBad;
        }
        m_clBits = bits;
        m_idx = 0;
        m_prevLen = 0;
        std::memset(m_lens, 0, sizeof m_lens);
        m_hdrPhase = 2;
    }
    // Literal and distance lengths form one sequence, so a repeat may begin in the first set and
    // end in the second.
    const uint32_t total = m_nlen + m_ndist;
    const uint32_t *t = m_clTable->entries.data();
    const uint32_t mask = lowMask(m_clBits);
    // One step needs at most 14 bits: a code of up to 7 and, for symbol 18, 7 extra bits.
    while (m_idx < total) {
        if (m_bits < 14)
            pull(in, end);
        const uint32_t e = t[m_hold & mask];
        const uint32_t b = entryBits(e);
        if (m_bits < b)
            return InflateStop::EndCodeLengthSym;
        if (entryOp(e) != kHuffOpLiteral)
            return InflateStop::CodeLengthCodeBad;
        const uint32_t sym = entryValue(e);
        if (sym < 16) {
            m_hold >>= b;
            m_bits -= b;
            m_lens[m_idx++] = sym;
            m_prevLen = sym;
            continue;
        }
        uint32_t xb, base, value;
        InflateStop endStop, runStop;
        if (sym == 16) {
            xb = 2, base = 3, value = m_prevLen, endStop = InflateStop::EndRep16, runStop = InflateStop::Run16;
        } else if (sym == 17) {
            xb = 3, base = 3, value = 0, endStop = InflateStop::EndRep17, runStop = InflateStop::Run17;
        } else {
            // Symbol 18 writes 11 to 138 zeros, 11 plus the value of its 7 extra bits. Symbols 16
            // and 17 work alike with base 3, the first repeating the previous length.
            xb = 7, base = 11, value = 0, endStop = InflateStop::EndRep18, runStop = InflateStop::Run18;
        }
        if (m_bits < b + xb)
            return endStop;
        const uint32_t rep = base + ((m_hold >> b) & lowMask(xb));
        // The check comes before the writing loop, so a run that is too long never writes past the
        // lengths the header announced.
        if (m_idx + rep > total)
            return runStop;
        m_hold >>= b + xb;
        m_bits -= b + xb;
        for (uint32_t i = 0; i < rep; ++i)
            m_lens[m_idx++] = value;
        m_prevLen = value;
    }
    freeHuffmanTables(m_clTable);
    m_clTable = nullptr;
    m_hdrPhase = 0;

    freeBlockTables();
    bool internal = false;
    // Wide first levels: nearly every code resolves in one lookup.
    int litBits = 11;
    int r = buildTable(m_lens, m_nlen, 257, kLenBase, kLenExtra, &m_litOwned, &litBits, &internal, true);
    if (internal) {
        m_tableError = true;
        return InflateStop::TableInternal;
    }
    // Every literal code must lead somewhere, so an incomplete set is refused here, while the
    // distance table below is turned down only for result 2.
    if (r != 0) {
        freeHuffmanTables(m_litOwned);
        m_litOwned = nullptr;
        return InflateStop::CodesBad;
    }
    int distBits = 8;
    r = buildHuffmanTable(m_lens + m_nlen, m_ndist, 0, kDistBase, kDistExtra, &m_distOwned, &distBits, &internal);
    if (internal) {
        m_tableError = true;
        return InflateStop::TableInternal;
    }
    if (r == 2)
        return InflateStop::CodesBad;
    // A missing distance table is no error by itself: a block made of literals alone has no
    // distances. Any distance that does turn up then decodes as invalid.
    m_lit = m_litOwned ? m_litOwned->entries.data() : kNoTable;
    m_litBits = m_litOwned ? litBits : 0;
    m_dist = m_distOwned ? m_distOwned->entries.data() : kNoTable;
    m_distBits = m_distOwned ? distBits : 0;
    return InflateStop::None;
}

// Carries out the copy described by m_copyLen and m_copyDist, in runs that stop at the end of the
// piece or of the ring. Both are members and the length counts down, so a copy interrupted by a
// failed flush goes on where it stopped when decodeData is entered again.
InflateStop InflateState2::copyMatch(InflateWindowOut &out)
{
    if (m_copyLen && !distanceValid(m_copyDist))
        return InflateStop::DistanceTooFar;
    unsigned char *w = m_window;
    while (m_copyLen) {
        const uint32_t src = (m_wpos - m_copyDist) & (kRing - 1);
        uint32_t n = m_wend - m_wpos;
        // The source lies at the far end of the ring. At position 10 with distance 100 it starts
        // at kRing - 90, so this run is cut to 90 bytes and the next reads from the ring's start.
        if (src > m_wpos)
            n = std::min(n, kRing - src);
        if (n > m_copyLen)
            n = m_copyLen;
        // memcpy needs separate ranges. If the source runs into the target from below, the bytes
        // must be copied one by one in rising order, because the match repeats its own output:
        // distance 1 and length 5 write the last byte five times.
        if (src + n <= m_wpos || m_wpos + n <= src) {
            std::memcpy(w + m_wpos, w + src, n);
        } else if (src < m_wpos) {
            // The source runs into the bytes being written: repeat them.
            unsigned char *d = w + m_wpos;
            const unsigned char *p = w + src;
            for (uint32_t i = 0; i < n; ++i)
                d[i] = p[i];
        } else {
            std::memmove(w + m_wpos, w + src, n);
        }
        m_wpos += n;
        m_copyLen -= n;
        if (m_wpos == m_wend && !flushWindow(out))
            return InflateStop::OutCopy;
    }
    return InflateStop::None;
}

// Decodes one symbol, and the whole match if it is a length, with every bound checked; this is the
// path near the end of the input or of a window piece. It works on copies of the bit buffer and
// commits only when the symbol is complete, so a symbol cut short is decoded again from its first
// bit.
InflateStop InflateState2::slowSymbol(const unsigned char *&in, const unsigned char *end, InflateWindowOut &out)
{
    pull(in, end);
    const uint64_t hold = m_hold;
    const uint32_t bits = m_bits;
    const uint32_t *lt = m_lit;
    // Fewer bits may be held than the index takes; the missing ones read as 0. The entry is
    // therefore trusted only after its own bit count has been compared with what is held.
    uint32_t e = lt[hold & lowMask(m_litBits)];
    uint32_t op = entryOp(e);
    uint32_t used = 0;
    bool viaSub = false;
    uint32_t len = 0;
    if (op == kHuffOpLengthDone) {
        // The code and its extra bits in one entry: what runs short is told
        // apart as if they had been read one after the other.
        if (bits < (entryValue(e) >> 9))
            return InflateStop::EndLitFirstOther;
        if (bits < entryBits(e))
            return InflateStop::EndLenExtra;
        len = entryValue(e) & 511;
        used = entryBits(e);
    } else if (op > 16) {
        if (bits < entryBits(e))
            return op == kHuffOpInvalid ? InflateStop::EndLitFirstOther : InflateStop::EndLitSub;
        if (op == kHuffOpInvalid)
            return InflateStop::BadLiteral;
        used = entryBits(e);
        // The sub-table index uses the bits that follow the link's own. used then grows by the
        // sub-entry's count, so that it covers the whole code.
        e = lt[entryValue(e) + ((hold >> used) & lowMask(op - 16))];
        op = entryOp(e);
        viaSub = true;
        if (bits < used + entryBits(e))
            return InflateStop::EndLitFinal;
        if (op > 16)
            return InflateStop::BadLiteral;
    } else if (bits < entryBits(e)) {
        return op == kHuffOpLiteral ? InflateStop::EndLitFirstLiteral : InflateStop::EndLitFirstOther;
    }
    if (op != kHuffOpLengthDone)
        used += entryBits(e);
    if (op == kHuffOpLiteral) {
        m_hold >>= used;
        m_bits -= used;
        m_window[m_wpos++] = static_cast<unsigned char>(entryValue(e));
        if (m_wpos == m_wend && !flushWindow(out))
            return viaSub ? InflateStop::OutLiteralSub : InflateStop::OutLiteralFirst;
        return InflateStop::None;
    }
    if (op == kHuffOpEndOfBlock) {
        m_hold >>= used;
        m_bits -= used;
        return InflateStop::EndOfBlock;
    }
    if (op != kHuffOpLengthDone) {
        if (op > 13)
            return InflateStop::BadLiteral;
        if (bits < used + op)
            return InflateStop::EndLenExtra;
        len = entryValue(e) + ((hold >> used) & lowMask(op));
        used += op;
    }

    const uint32_t *dt = m_dist;
    uint32_t d = dt[(hold >> used) & lowMask(m_distBits)];
    uint32_t dop = entryOp(d);
    if (dop > 16) {
        if (bits < used + entryBits(d))
            return dop == kHuffOpInvalid ? InflateStop::EndDistFirst : InflateStop::EndDistSub;
        if (dop == kHuffOpInvalid)
            return InflateStop::BadDistance;
        used += entryBits(d);
        d = dt[entryValue(d) + ((hold >> used) & lowMask(dop - 16))];
        dop = entryOp(d);
        if (bits < used + entryBits(d))
            return InflateStop::EndDistFinal;
    } else if (bits < used + entryBits(d)) {
        return InflateStop::EndDistFirst;
    }
    if (dop > 13)
        return InflateStop::BadDistance;
    used += entryBits(d);
    if (bits < used + dop)
        return InflateStop::EndDistExtra;
    const uint32_t dist = entryValue(d) + ((hold >> used) & lowMask(dop));
    used += dop;
    m_hold >>= used;
    m_bits -= used;
    // The bits are already consumed, so the match has to be remembered in the members: if the
    // output fails midway, nothing else would tell what is left to copy.
    m_copyLen = len;
    m_copyDist = dist;
    return copyMatch(out);
}

// Finishes a match left over from an earlier call, then alternates between two ways: the fast loop
// while input and window have ample room, and slowSymbol one symbol at a time until there is room
// again. Windows smaller than kFastRoom never enter the fast loop.
InflateStop InflateState2::decodeData(const unsigned char *&in, const unsigned char *end, InflateWindowOut &out)
{
    if (m_copyLen) {
        InflateStop r = copyMatch(out);
        if (r != InflateStop::None)
            return r;
    }
    for (;;) {
        // Fast loop: input and window room for three refills and for two
        // literals followed by a whole match in one pass, so nothing in it
        // needs a bounds test.
        if (end - in >= kFastInput && m_wpos + kFastRoom <= m_wend) {
            // These copies make the members stale until they are written back after the loop.
            // Whatever runs inside and uses a member, such as flushWindow with m_wpos, needs it
            // stored first and read again afterwards.
            uint64_t hold = m_hold;
            uint32_t bits = m_bits;
            unsigned char *const win = m_window;
            unsigned char *wp = win + m_wpos;
            unsigned char *wend = win + m_wend;
            unsigned char *wlimit = wend - kFastRoom;
            const uint32_t *const lt = m_lit;
            const uint32_t *const dt = m_dist;
            const uint64_t lmask = lowMask(m_litBits);
            const uint64_t dmask = lowMask(m_distBits);
            const uint32_t wsize = m_wsize;
            const unsigned char *const limit = end - kFastInput;
            InflateStop stop = InflateStop::None;
            bool matchPending = false;

            // Whole input bytes into the bit buffer: afterwards it holds 56 to
            // 63 counted bits, and all 64 are input (those past the count are
            // loaded again next time), so a table index may run past the count.
#define QB_REFILL()                                                                                                   \
    do {                                                                                                              \
        hold |= load64le(in) << bits;                                                                                 \
        in += (63 - bits) >> 3;                                                                                       \
        bits |= 56;                                                                                                   \
    } while (0)
#define QB_CONSUME(n)                                                                                                 \
    do {                                                                                                              \
        const uint32_t n_ = (n);                                                                                      \
        hold >>= n_;                                                                                                  \
        bits -= n_;                                                                                                   \
    } while (0)

            // With 13 bits held, the eight bytes are ORed in from bit 13, the input moves on by
            // (63 - 13) >> 3 = 6 bytes and the count becomes 13 | 56 = 61, which is 13 + 48. The
            // bits loaded beyond the count come again from the same bytes at the next refill, so
            // ORing them twice changes nothing.
            QB_REFILL();
            // The entry of the next symbol, looked up as early as its bits are
            // there (the lookup then overlaps the copy or the store).
            uint32_t e = lt[hold & lmask];
            for (;;) {
                uint32_t op = entryOp(e);
                if (op == kHuffOpLiteral) {
                    // Up to three literals (45 bits) from one refill.
                    QB_CONSUME(entryBits(e));
                    *wp++ = static_cast<unsigned char>(entryValue(e));
                    e = lt[hold & lmask];
                    op = entryOp(e);
                    if (op == kHuffOpLiteral) {
                        QB_CONSUME(entryBits(e));
                        *wp++ = static_cast<unsigned char>(entryValue(e));
                        e = lt[hold & lmask];
                        op = entryOp(e);
                        if (op == kHuffOpLiteral) {
                            QB_CONSUME(entryBits(e));
                            *wp++ = static_cast<unsigned char>(entryValue(e));
                            e = lt[hold & lmask];
                            // The entry in e stays valid across the refill at the label, since
                            // that only adds bits above those already looked up. After three
                            // literals of at most 15 bits, 19 real bits remain, more than the
                            // widest index of 11.
                            goto next;
                        }
                    }
                    // A length and its distance take up to 48 bits.
                    QB_REFILL();
                }
                if (op > 16) {
                    if (op == kHuffOpInvalid) {
                        stop = InflateStop::BadLiteral;
                        break;
                    }
                    QB_CONSUME(entryBits(e));
                    // The link's bits are gone from hold, so the sub-table index starts at bit 0.
                    // The entry found replaces e: a literal is written at once, while a length or
                    // the end of the block continues below.
                    e = lt[entryValue(e) + (hold & lowMask(op - 16))];
                    op = entryOp(e);
                    if (op > 16) {
                        stop = InflateStop::BadLiteral;
                        break;
                    }
                    if (op == kHuffOpLiteral) {
                        QB_CONSUME(entryBits(e));
                        *wp++ = static_cast<unsigned char>(entryValue(e));
                        e = lt[hold & lmask];
                        goto next;
                    }
                }
                {
                    uint32_t len;
                    if (op == kHuffOpLengthDone) {
                        QB_CONSUME(entryBits(e));
                        len = entryValue(e) & 511;
                    } else {
                        if (op == kHuffOpEndOfBlock) {
                            QB_CONSUME(entryBits(e));
                            stop = InflateStop::EndOfBlock;
                            break;
                        }
                        if (op > 13) {
                            stop = InflateStop::BadLiteral;
                            break;
                        }
                        // Code and extra bits leave in one shift.
                        const uint64_t saved = hold;
                        const uint32_t cb = entryBits(e);
                        QB_CONSUME(cb + op);
                        len = entryValue(e) + static_cast<uint32_t>((saved >> cb) & lowMask(op));
                    }
                    uint32_t d = dt[hold & dmask];
                    uint32_t dop = entryOp(d);
                    if (dop > 16) {
                        if (dop == kHuffOpInvalid) {
                            stop = InflateStop::BadDistance;
                            break;
                        }
                        QB_CONSUME(entryBits(d));
                        d = dt[entryValue(d) + (hold & lowMask(dop - 16))];
                        dop = entryOp(d);
                    }
                    if (dop > 13) {
                        stop = InflateStop::BadDistance;
                        break;
                    }
                    const uint64_t saved = hold;
                    const uint32_t cb = entryBits(d);
                    QB_CONSUME(cb + dop);
                    // Distance symbol 10 has base 33 and 4 extra bits. With a 5-bit code, 9 bits
                    // leave the buffer in one go, and extra bits of value 5 give the distance 38.
                    const uint32_t dist = entryValue(d) + static_cast<uint32_t>((saved >> cb) & lowMask(dop));
                    // The source as it lies in the ring: just behind the
                    // match, or, when it reaches back past the ring's start,
                    // at the ring's end, from the stream's previous round
                    // through the ring. A source there that would run over
                    // the ring's end, or that may lie before the stream's
                    // start or beyond the window, goes to the general copy,
                    // which checks it.
                    const uint32_t wpos = static_cast<uint32_t>(wp - win);
                    const unsigned char *srcp = wp - dist;
                    uint32_t step = dist;
                    // At position 10 in a later round, distance 100 puts the source 90 bytes
                    // before the ring's end. A match of 50 fits there and is copied here; one of
                    // 120 would cross the end and goes to copyMatch. With m_base 0 there is no
                    // earlier round, so such a distance points before the start of the data.
                    if (dist > wpos || dist > wsize) {
                        if (dist > wsize || m_base == 0 || len > dist - wpos) {
                            m_copyLen = len;
                            m_copyDist = dist;
                            matchPending = true;
                            break;
                        }
                        srcp = win + (kRing - (dist - wpos));
                        step = 16; // far from the match: no overlap
                    }
                    QB_REFILL();
                    // From here on e belongs to the symbol after this match, so each way out of
                    // the copy that stays in the loop must leave hold untouched.
                    e = lt[hold & lmask];
                    // Whole words, up to 31 bytes past the match: those bytes
                    // are either rewritten next or lie further back than any
                    // distance (the ring is twice the largest one), and the
                    // slack after the ring takes what passes its end (and
                    // what a source at the ring's end reads past it). The
                    // first 32 bytes go without a test, so that the common
                    // short match takes no loop branch.
                    unsigned char *dst = wp;
                    unsigned char *const dend = dst + len;
                    // Words may overlap the match's own output as long as they are no longer than
                    // the distance and go in rising order. With distance 20, the second word reads
                    // 4 old bytes and 12 that the first has just written.
                    if (step >= 16) {
                        std::memcpy(dst, srcp, 16);
                        std::memcpy(dst + 16, srcp + 16, 16);
                        if (len > 32) {
                            dst += 32;
                            srcp += 32;
                            do {
                                std::memcpy(dst, srcp, 16);
                                dst += 16;
                                srcp += 16;
                            } while (dst < dend);
                        }
                    } else if (dist >= 8) {
                        std::memcpy(dst, srcp, 8);
                        std::memcpy(dst + 8, srcp + 8, 8);
                        if (len > 16) {
                            dst += 16;
                            srcp += 16;
                            do {
                                std::memcpy(dst, srcp, 8);
                                dst += 8;
                                srcp += 8;
                            } while (dst < dend);
                        }
                    } else if (dist == 1) {
                        // Distance 1 repeats a single byte. The multiplication puts it into all
                        // eight places of the word: 0x41 becomes 0x4141414141414141.
                        const uint64_t v = uint64_t(*srcp) * 0x0101010101010101ull;
                        do {
                            std::memcpy(dst, &v, 8);
                            dst += 8;
                        } while (dst < dend);
                    } else {
                        // For distances 2 to 7 an eight-byte word would read bytes that are not
                        // written yet, so this goes byte by byte.
                        for (uint32_t i = 0; i < len; ++i)
                            dst[i] = srcp[i];
                    }
                    wp = dend;
                    if (wp == wend) {
                        // Only a match can end exactly at the end of the piece, because every pass
                        // starts with room for two literals and the longest match. After the flush
                        // the position may be back at 0, so the pointers are all set again from
                        // the members.
                        m_wpos = static_cast<uint32_t>(wp - win);
                        const bool ok = flushWindow(out);
                        wp = win + m_wpos;
                        if (!ok) {
                            stop = InflateStop::OutCopy;
                            break;
                        }
                        wend = win + m_wend;
                        if (wp + kFastRoom > wend)
                            break;
                        wlimit = wend - kFastRoom;
                    }
                }
            next:
                // Leaving here drops the entry in e, which is harmless: its bits are consumed only
                // when it is used, so slowSymbol looks the same symbol up again.
                if (in > limit || wp > wlimit)
                    break;
                QB_REFILL();
            }
#undef QB_REFILL
#undef QB_CONSUME
            // Give back the bytes whose bits were loaded ahead but not used.
            m_hold = bits < 64 ? (hold & ((uint64_t(1) << bits) - 1)) : hold;
            m_bits = bits;
            m_wpos = static_cast<uint32_t>(wp - win);
            if (stop != InflateStop::None)
                return stop;
            // The loop was left before anything of this match was written, though its bits are
            // consumed. copyMatch needs the positions just stored; after it the fast loop is tried
            // again.
            if (matchPending) {
                InflateStop r = copyMatch(out);
                if (r != InflateStop::None)
                    return r;
                continue;
            }
        }
        // Takes a single symbol and goes round again, so decoding returns to the fast loop as soon
        // as a new window piece gives it room.
        InflateStop r = slowSymbol(in, end, out);
        if (r != InflateStop::None)
            return r;
    }
}

// Turns a stop reason into a number for one of the two numberings. For literal and distance errors
// the dynamic number is the fixed one plus 12, as with 25 and 37 for a bad literal; a failed match
// output is 34 for both. A reason without a case of its own ends as 46.
int InflateState2::sourceLocation(InflateStop stop, bool fixed)
{
    switch (stop) {
    case InflateStop::None:
    case InflateStop::Done: return 50;
    case InflateStop::EndBfinal: return 1;
    case InflateStop::EndBtype: return 2;
    case InflateStop::BadBlockType: return 3;
    case InflateStop::EndAlign:
    case InflateStop::EndLen: return 4;
    case InflateStop::NlenMismatch: return 5;
    case InflateStop::EndNlen: return 6;
    case InflateStop::EndHlit: return 7;
    case InflateStop::EndHdist: return 8;
    case InflateStop::EndHclen: return 9;
    case InflateStop::TooManyCodes: return 10;
    case InflateStop::EndCodeLengthLens: return 11;
    case InflateStop::CodeLengthCodeBad: return 12;
    case InflateStop::EndCodeLengthSym: return 13;
    case InflateStop::EndRep16: return 14;
    case InflateStop::Run16: return 15;
    case InflateStop::EndRep17: return 16;
    case InflateStop::Run17: return 17;
    case InflateStop::EndRep18: return 18;
    case InflateStop::Run18: return 19;
    case InflateStop::CodesBad: return 20;
    case InflateStop::EndStored:
    case InflateStop::StoredWait: return 21;
    case InflateStop::OutStored: return 22;
    case InflateStop::EndLitFirstLiteral:
    case InflateStop::EndLitFirstOther: return fixed ? 23 : 35;
    case InflateStop::OutLiteralFirst: return fixed ? 24 : 36;
    case InflateStop::BadLiteral: return fixed ? 25 : 37;
    case InflateStop::EndLitSub: return fixed ? 26 : 38;
    case InflateStop::EndLitFinal: return fixed ? 27 : 39;
    case InflateStop::OutLiteralSub: return fixed ? 28 : 40;
    case InflateStop::EndLenExtra: return fixed ? 29 : 41;
    case InflateStop::BadDistance:
    case InflateStop::DistanceTooFar: return fixed ? 30 : 42;
    case InflateStop::EndDistSub: return fixed ? 31 : 43;
    case InflateStop::EndDistFirst:
    case InflateStop::EndDistFinal: return fixed ? 32 : 44;
    case InflateStop::EndDistExtra: return fixed ? 33 : 45;
    case InflateStop::OutCopy: return 34;
    case InflateStop::BadState: return 46;
    case InflateStop::OutFinal: return 47;
    case InflateStop::Aborted: return 67812;
    case InflateStop::TableInternal: return 0;
    case InflateStop::EndOfBlock: return 46;
    }
    return 46;
}

// The numbering used by inflateIncrementalTo. It differs from sourceLocation, for instance 6
// instead of 5 for a length that does not match its complement, so the two must not be mixed. In
// dynamic blocks it also tells a cut-off literal (38) from another cut-off first-level code (49),
// which is why slowSymbol keeps them apart.
int InflateState2::incrementalCode(InflateStop stop, bool fixed)
{
    switch (stop) {
    case InflateStop::None:
    case InflateStop::Done: return 2000;
    case InflateStop::StoredWait: return 1002;
    case InflateStop::EndBfinal: return 1;
    case InflateStop::EndBtype: return 2;
    case InflateStop::BadBlockType: return 3;
    case InflateStop::EndAlign: return 4;
    case InflateStop::EndLen: return 5;
    case InflateStop::NlenMismatch: return 6;
    case InflateStop::EndNlen: return 7;
    case InflateStop::EndHlit: return 8;
    case InflateStop::EndHdist: return 9;
    case InflateStop::EndHclen: return 10;
    case InflateStop::TooManyCodes: return 11;
    case InflateStop::EndCodeLengthLens: return 12;
    case InflateStop::CodeLengthCodeBad: return 13;
    case InflateStop::TableInternal: return 14;
    case InflateStop::EndCodeLengthSym: return 15;
    case InflateStop::EndRep16: return 16;
    case InflateStop::Run16: return 17;
    case InflateStop::EndRep17: return 18;
    case InflateStop::Run17: return 19;
    case InflateStop::EndRep18: return 20;
    case InflateStop::Run18: return 21;
    case InflateStop::CodesBad: return 22;
    case InflateStop::EndStored: return 23;
    case InflateStop::OutStored: return 24;
    case InflateStop::EndLitFirstLiteral: return fixed ? 25 : 38;
    case InflateStop::EndLitFirstOther: return fixed ? 25 : 49;
    case InflateStop::OutLiteralFirst: return fixed ? 26 : 39;
    case InflateStop::BadLiteral: return fixed ? 27 : 40;
    case InflateStop::EndLitSub: return fixed ? 28 : 41;
    case InflateStop::EndLitFinal: return fixed ? 29 : 49;
    case InflateStop::OutLiteralSub: return fixed ? 30 : 42;
    case InflateStop::EndLenExtra: return fixed ? 31 : 48;
    case InflateStop::BadDistance:
    case InflateStop::DistanceTooFar: return fixed ? 32 : 43;
    case InflateStop::EndDistFirst:
    case InflateStop::EndDistFinal: return fixed ? 33 : 46;
    case InflateStop::EndDistExtra: return fixed ? 34 : 47;
    case InflateStop::OutCopy: return fixed ? 35 : 45;
    case InflateStop::EndDistSub: return fixed ? 37 : 44;
    case InflateStop::BadState:
    case InflateStop::EndOfBlock: return 50;
    case InflateStop::OutFinal: return 52;
    case InflateStop::Aborted: return 52;
    }
    return 50;
}

// Counts the bytes taken between start and in, including whole bytes that only sit in the bit
// buffer. end must be the true end of the available input and not the point where decoding was
// told to stop; otherwise bytes that follow the stream would be missed.
void InflateState2::noteInput(const unsigned char *start, const unsigned char *in, const unsigned char *end)
{
    m_consumed += uint64_t(in - start);
    if (isFinished()) {
        // The rest of the current byte is padding; whole bytes still held
        // belong to whatever follows the deflate data, then the unread input.
        const uint32_t pad = m_bits & 7;
        // With 19 bits held, 3 are padding and the other 16 are two whole bytes; they came before
        // the unread input and so go first into m_trailBytes.
        uint64_t h = m_hold >> pad;
        // All of them are kept: a reader of what follows (a trailer, a
        // next member) needs every byte the inflater took from its source.
        m_trailBytes.clear();
        for (uint32_t i = 0; i < m_bits / 8; ++i, h >>= 8)
            m_trailBytes.push_back(static_cast<unsigned char>(h));
        m_trailBytes.insert(m_trailBytes.end(), in, end);
        m_trailing = m_bits / 8 + uint64_t(end - in);
    }
}

// Decodes data that is there in one block. It continues from the current state, so a new stream
// needs beginStream, setSink or reset before it. After Done the rest of the window goes out; for
// any other stop, decoded bytes still waiting there are not passed on.
InflateStop InflateState2::inflateWholeTo(const unsigned char *data, uint32_t size, InflateWindowOut &out)
{
    m_tableError = false;
    m_storedWaits = false;
    const unsigned char *in = data;
    const unsigned char *end = data + size;
    InflateStop r = decode(in, end, out);
    noteInput(data, in, end);
    m_lastStop = r;
    // The end of the deflate data is not yet success: the last bytes may still be in the window,
    // and an output that refuses them turns the result into OutFinal.
    if (r == InflateStop::Done && !flushPending(out))
        return m_lastStop = InflateStop::OutFinal;
    return r;
}

// Takes input piece by piece and queues what cannot be decoded yet. A true answer means no error,
// with *code telling why it stopped: 2000 at the end of the stream, 1000 to 1003 and 2008 when it
// waits for input. A false answer comes with the number of the failure. final says that no more
// input follows.
bool InflateState2::inflateIncrementalTo(const unsigned char *data, uint32_t size, bool final, InflateWindowOut &out,
                                         bool *finished, int *code, uint32_t minimum)
{
    *code = 0;
    *finished = false;
    if (!final && (!data || size == 0)) {
        *code = 1000;
        return true;
    }
    if (data && size) {
        // What earlier calls consumed is removed before new bytes are added, so the queue holds no
        // more than the undecoded rest plus the new piece.
        if (m_queueRead) {
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_queueRead));
            m_queueRead = 0;
        }
        m_queue.insert(m_queue.end(), data, data + size);
        m_everInput = true;
    }
    m_tableError = false;
    m_storedWaits = true;
    for (;;) {
        // Reached in the round after decode answered Done, and also when a call comes after the
        // stream has ended; the answer is then the same again.
        if (isFinished()) {
            *finished = true;
            if (!flushPending(out)) {
                *code = 52;
                return false;
            }
            *code = 2000;
            return true;
        }
        const size_t avail = m_queue.size() - m_queueRead;
        const bool limited = !final && minimum > 0;
        // Bytes held in the bit buffer count as buffered too, since they have left the queue but
        // are not decoded yet.
        if (limited && avail + m_bits / 8 < minimum) {
            *code = 1001;
            return true;
        }
        if (m_state == -1 && !m_everInput) {
            *code = 5036;
            return true;
        }
        const unsigned char *start = m_queue.data() + m_queueRead;
        const unsigned char *end = start + avail;
        // With a minimum, decode only while that many bytes stay buffered.
        const unsigned char *stopAt = limited ? (avail >= minimum ? end - (minimum - 1) : start) : end;
        const unsigned char *in = start;
        // With a minimum of 8 and 20 bytes queued, decode sees only the first 13 and the other 7
        // stay in the queue. When final is set the whole queue is offered.
        InflateStop r = decode(in, stopAt, out);
        noteInput(start, in, end);
        m_queueRead += static_cast<size_t>(in - start);
        m_lastStop = r;
        // The check at the top of the loop then flushes the window and reports the end in one
        // place.
        if (r == InflateStop::Done)
            continue;
        if (r == InflateStop::StoredWait) {
            *code = 1002;
            return true;
        }
        if (isEndOfInput(r)) {
            if (limited) {
                *code = 1001;
                return true;
            }
            // The input ended exactly between two blocks and no final block has been seen. Without
            // a minimum this is reported with its own code and not as a failure, even when final
            // is set.
            if (r == InflateStop::EndBfinal && minimum == 0) {
                if (!flushPending(out)) {
                    *code = 52;
                    return false;
                }
                *code = 2008;
                return true;
            }
            // With final set, input that ends inside a block falls through to the failure below,
            // because nothing can complete it any more.
            if (!final && r != InflateStop::EndBfinal) {
                // More input may come: the symbol in progress waits for it, and
                // what is decoded so far goes out now.
                if (!flushPending(out)) {
                    *code = 52;
                    return false;
                }
                *code = 1003;
                return true;
            }
        }
        *code = incrementalCode(r, m_lastFixed);
        return false;
    }
}
