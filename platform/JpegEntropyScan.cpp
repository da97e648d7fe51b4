#include "platform/JpegEntropyScan.h"
#include "platform/PictureCost.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace qb::picdata {
namespace {

// A code and its value bits are looked up on the next bits at once (a DC
// code on 11 of them, an AC code, with a second one where it fits, on 13:
// what read camera pictures fastest here, the lookups still in the nearer
// caches); longer ones go the long way, code length by code length.

// One entry of the lookup:
//   bits 0-4    bits taken: the code, and its value bits unless `kPartSymbol`
//   bits 5-12   positions of the block passed: an AC code's run + 1 (16 for a
//               run of sixteen zeros), kEndOfBlock for the end of the block
//   bit 13      not a whole symbol: its value bits are still to be taken
//               (bits 16-19), or (bits taken 0) the long way
//   bit 14      a symbol no baseline encoder writes
//   bit 15      two AC symbols whole: bits taken and positions passed are
//               both's; the first's alone are in bits 16-19 and 20-27, for a
//               block the first ends (the second is then the next block's)
using HuffEntry = uint32_t;
constexpr uint32_t kEndOfBlock = 128; // passes every position of the block at once
constexpr HuffEntry kPartSymbol = 1u << 13, kRefusedSymbol = 1u << 14, kTwoSymbols = 1u << 15;

constexpr HuffEntry lookupEntry(uint32_t bits, uint32_t advance, HuffEntry flags = 0, uint32_t valueBits = 0)
{
    return bits | advance << 5 | flags | valueBits << 16;
}

// What a symbol means in a block: the value bits that follow its code, how
// far it moves through the block; refused for a symbol no baseline encoder
// writes (the data is then left to libjpeg).
struct SymbolMeaning {
    uint32_t valueBits = 0, advance = 0;
    bool refused = false;
};

SymbolMeaning symbolMeaning(uint8_t symbol, bool dc)
{
    SymbolMeaning m;
    if (dc) {
        m.valueBits = symbol;
        m.refused = symbol > 11;
        return m;
    }
    const uint32_t run = symbol >> 4, size = symbol & 15;
    if (size == 0) {
        m.advance = run == 0 ? kEndOfBlock : 16;
        m.refused = run != 0 && run != 15;
    } else {
        m.valueBits = size;
        m.advance = run + 1;
        m.refused = size > 10;
    }
    return m;
}

template <int Look>
struct HuffLookup {
    static constexpr int kLook = Look;
    std::array<HuffEntry, 1 << Look> quick{};
    int32_t maxcode[17] = {}; // the largest code of each length, -1 for none
    int32_t valoffset[17] = {};
    int count = 0;
    uint8_t huffval[256] = {};
};

// A table's codes as libjpeg makes them, in the order of its values, with
// the largest code of each length and where that length's values begin;
// false for a table libjpeg refuses (more than 256 codes, codes that do not
// fit their lengths).
struct CanonicalCodes {
    uint32_t codes[256];
    uint8_t lengths[256];
    int count = 0;
    int32_t maxcode[17] = {};
    int32_t valoffset[17] = {};
};

bool canonicalCodes(const JHUFF_TBL *t, CanonicalCodes &out)
{
    if (!t)
        return false;
    int count = 0;
    for (int l = 1; l <= 16; ++l)
        count += t->bits[l];
    if (count > 256)
        return false;
    out.count = count;
    uint32_t code = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < t->bits[l]; ++i) {
            out.codes[k] = code++;
            out.lengths[k++] = uint8_t(l);
        }
        // As libjpeg: the codes of a length must leave the all-ones code free.
        if (code >= (1u << l))
            return false;
        code <<= 1;
    }
    k = 0;
    for (int l = 1; l <= 16; ++l) {
        if (t->bits[l] == 0) {
            out.maxcode[l] = -1;
            continue;
        }
        out.valoffset[l] = k - int32_t(out.codes[k]);
        k += t->bits[l];
        out.maxcode[l] = int32_t(out.codes[k - 1]);
    }
    return true;
}

template <typename T>
bool buildLookup(const JHUFF_TBL *t, bool dc, T &out)
{
    constexpr int kLook = T::kLook;
    CanonicalCodes canon;
    if (!canonicalCodes(t, canon))
        return false;
    const int count = canon.count;
    const uint32_t *codes = canon.codes;
    const uint8_t *lengths = canon.lengths;
    out.count = count;
    std::memcpy(out.huffval, t->huffval, size_t(count));
    std::memcpy(out.maxcode, canon.maxcode, sizeof out.maxcode);
    std::memcpy(out.valoffset, canon.valoffset, sizeof out.valoffset);
    out.quick.fill(lookupEntry(0, 0, kPartSymbol));
    for (int i = 0; i < count; ++i) {
        const uint32_t l = lengths[i];
        if (l > uint32_t(kLook))
            continue;
        const SymbolMeaning m = symbolMeaning(out.huffval[i], dc);
        HuffEntry e;
        if (m.refused)
            e = lookupEntry(0, 0, kRefusedSymbol);
        else if (l + m.valueBits <= uint32_t(kLook))
            e = lookupEntry(l + m.valueBits, m.advance);
        else
            e = lookupEntry(l, m.advance, kPartSymbol, m.valueBits);
        const uint32_t first = codes[i] << (kLook - l), span = 1u << (kLook - l);
        for (uint32_t j = 0; j < span; ++j)
            out.quick[first + j] = e;
    }
    if (dc)
        return true;
    // Noisy pictures spend a few bits on most values: two symbols often fit
    // in the bits looked up, and are taken in one step.
    const std::vector<HuffEntry> single(out.quick.begin(), out.quick.end());
    for (uint32_t at = 0; at < single.size(); ++at) {
        const HuffEntry e = single[at];
        const uint32_t taken = e & 31, advance = e >> 5 & 255;
        if ((e & (kPartSymbol | kRefusedSymbol)) || advance == kEndOfBlock || taken >= uint32_t(kLook))
            continue;
        const HuffEntry second = single[(at << taken) & ((1u << kLook) - 1)];
        const uint32_t taken2 = second & 31;
        if ((second & (kPartSymbol | kRefusedSymbol)) || taken2 == 0 || taken + taken2 > uint32_t(kLook))
            continue;
        out.quick[at] = lookupEntry(taken + taken2, advance + (second >> 5 & 255), kTwoSymbols) | taken << 16 | advance << 20;
    }
    return true;
}

// The quick way of filling: when none of the next eight bytes is 0xFF (no
// stuffed zero, no marker), as many of them as fit behind the `n` bits held
// (at most 56) are taken at once; false leaves it to the byte by byte way.
[[gnu::always_inline]] inline bool takeWholeBytes(const uint8_t *&p, const uint8_t *end, uint64_t &bits, int &n)
{
    if (end - p < 8)
        return false;
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint64_t inverted = ~word;
    if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0)
        return false;
    const int take = (64 - n) >> 3;
    const uint64_t next = __builtin_bswap64(word);
    bits |= (take == 8 ? next : next & ~(~0ull >> (8 * take))) >> n;
    p += take;
    n += 8 * take;
    return true;
}

// The picture data's bits, stuffed zero bytes taken out, up to the first
// marker (or the end of the memory): `stopped` then, with `p` on its 0xFF.
struct ScanBits {
    const uint8_t *p, *end;
    uint64_t bits = 0; // the next bits, from the top
    int n = 0;         // how many of them are data
    bool stopped = false;

    void fill()
    {
        while (n <= 56 && !stopped) {
            if (takeWholeBytes(p, end, bits, n))
                return;
            if (p >= end) {
                stopped = true;
                break;
            }
            const uint8_t b = *p;
            if (b == 0xFF) {
                if (end - p >= 2 && p[1] == 0) {
                    p += 2;
                } else {
                    stopped = true;
                    break;
                }
            } else {
                ++p;
            }
            bits |= uint64_t(b) << (56 - n);
            n += 8;
        }
    }
    // After a scan's or an interval's last block: only the bits that fill its
    // last byte are left, and a marker follows at once. Fill bytes (0xFF)
    // before the marker's code are skipped; the code is returned, or -1.
    int markerAfterData()
    {
        if (!stopped && n < 8)
            fill();
        if (!stopped || n < 0 || n >= 8)
            return -1;
        while (p < end && *p == 0xFF)
            ++p;
        return p < end ? *p : -1;
    }
};

// libjpeg takes a seventeenth bit before it calls the sixteen before it no
// code: with no more data it tells the end of the data first. It fills its
// bits ahead (up to 64), so where the file ends without a marker soon after
// the code (`p`: the next byte not yet taken here), it may meet the end of
// the file first and tell that.
constexpr int kBitsOfABadCode = 17;

bool badCodeTold(int n, const uint8_t *p, const uint8_t *end)
{
    if (n < kBitsOfABadCode)
        return false;
    // Counted in bytes of data: fill bytes (0xFF) are passed over, however
    // many there are, to the byte that ends them.
    int data = 0;
    for (const uint8_t *q = p; q < end && data < 16; ++q) {
        if (q[0] != 0xFF) {
            ++data;
            continue;
        }
        while (q + 1 < end && q[1] == 0xFF)
            ++q;
        if (q + 1 >= end)
            return false; // libjpeg meets the file's end first
        if (q[1] != 0)
            return true; // a marker: libjpeg stops there, and reads no further
        ++q; // a stuffed zero: the 0xFF is a byte of data
        ++data;
    }
    return data >= 16;
}

// A symbol the long way, as libjpeg finds it: -1 for bits no code has.
template <typename T>
[[gnu::always_inline]] inline int longWay(uint64_t &bits, int &n, const T &t)
{
    for (int l = T::kLook + 1; l <= 16; ++l) {
        const int32_t code = int32_t(bits >> (64 - l));
        if (code <= t.maxcode[l]) {
            const int32_t at = t.valoffset[l] + code;
            if (at < 0 || at >= t.count)
                return -1;
            bits <<= l;
            n -= l;
            return t.huffval[at];
        }
    }
    return -1;
}

// How a run of blocks was read.
enum class McuRead { Whole, Odd, BadCode };

// The rest of a symbol the lookup did not take whole: Odd when no baseline
// encoder writes it, BadCode for sixteen bits of data that begin no code of
// the table. `advance` gets how far it moves through the block.
template <typename T>
[[gnu::always_inline]] inline McuRead partSymbol(HuffEntry e, uint64_t &bits, int &n, const T &t, bool dc,
                                                 uint32_t &advance)
{
    if (e & kRefusedSymbol)
        return McuRead::Odd;
    uint32_t taken = e & 31, valueBits = e >> 16 & 15;
    advance = e >> 5 & 255;
    if (taken == 0) {
        const int symbol = longWay(bits, n, t);
        // Bits past the data's end are no code of the encoder's: libjpeg
        // tells the end first.
        if (symbol < 0)
            return n >= kBitsOfABadCode ? McuRead::BadCode : McuRead::Odd;
        const SymbolMeaning m = symbolMeaning(uint8_t(symbol), dc);
        if (m.refused)
            return McuRead::Odd;
        valueBits = m.valueBits;
        advance = m.advance;
    }
    bits <<= taken + valueBits;
    n -= int(taken + valueBits);
    return McuRead::Whole;
}

// The byte by byte way of filling (a 0xFF among the next bytes, or the end
// near), apart from the loop below so that its state stays in registers.
[[gnu::noinline]] ScanBits filledBytewise(ScanBits r)
{
    r.fill();
    return r;
}

// The bits filled again, for the loops below that keep a reader's state in
// their own variables (in registers).
[[gnu::always_inline]] inline void refillBits(const uint8_t *&p, const uint8_t *end, uint64_t &bits, int &n,
                                              bool &stopped)
{
    if (!stopped && takeWholeBytes(p, end, bits, n))
        return;
    const ScanBits r = filledBytewise(ScanBits{p, end, bits, n, stopped});
    p = r.p;
    bits = r.bits;
    n = r.n;
    stopped = r.stopped;
}

// `mcus` MCUs of `blocks` blocks each, read on from `reader`.
using DcTable = HuffLookup<11>;
using AcTable = HuffLookup<13>;

McuRead readMcus(ScanBits &reader, uint64_t mcus, const DcTable *const *dcOf, const AcTable *const *acOf, int blocks)
{
    const uint8_t *p = reader.p;
    const uint8_t *const end = reader.end;
    uint64_t bits = reader.bits;
    int n = reader.n;
    bool stopped = reader.stopped;
    auto refill = [&] { refillBits(p, end, bits, n, stopped); };
    for (uint64_t m = 0; m < mcus; ++m) {
        for (int b = 0; b < blocks; ++b) {
            if (n < 32)
                refill();
            const DcTable &dc = *dcOf[b];
            const AcTable &ac = *acOf[b];
            HuffEntry e = dc.quick[bits >> (64 - DcTable::kLook)];
            uint32_t advance = 0;
            if (e & (kPartSymbol | kRefusedSymbol)) {
                if (const McuRead r = partSymbol(e, bits, n, dc, true, advance); r != McuRead::Whole)
                    return r == McuRead::BadCode && !badCodeTold(kBitsOfABadCode, p, end) ? McuRead::Odd : r;
            } else {
                bits <<= e & 31;
                n -= int(e & 31);
            }
            uint32_t k = 1;
            do {
                if (n < 32)
                    refill();
                e = ac.quick[bits >> (64 - AcTable::kLook)];
                if (e & (kPartSymbol | kRefusedSymbol)) {
                    if (const McuRead r = partSymbol(e, bits, n, ac, false, advance); r != McuRead::Whole)
                        return r == McuRead::BadCode && !badCodeTold(kBitsOfABadCode, p, end) ? McuRead::Odd
                                                                                                     : r;
                } else {
                    uint32_t taken = e & 31;
                    advance = e >> 5 & 255;
                    if ((e & kTwoSymbols) && k + (e >> 20 & 255) >= 64) {
                        taken = e >> 16 & 15;
                        advance = e >> 20 & 255;
                    }
                    bits <<= taken;
                    n -= int(taken);
                }
                k += advance;
            } while (k < 64);
            // A run past the block's last value (the end of the block passes
            // it on purpose): no encoder writes it.
            if (k > 64 && k < kEndOfBlock)
                return McuRead::Odd;
            if (n < 0)
                return McuRead::Odd; // the data ended within the block
        }
    }
    reader = ScanBits{p, end, bits, n, stopped};
    return McuRead::Whole;
}

// The MCUs of a scan, `interval` of them between restart markers (0: no
// markers), each run read by `readRun(r, first, count)`: each restart
// marker must come where libjpeg looks for it, in turn, nothing before it.
// `r` is left after the last run, its marker still to be judged.
template <typename ReadRun>
McuRead readIntervals(ScanBits &r, uint64_t mcus, unsigned interval, ReadRun &&readRun)
{
    for (uint64_t done = 0, restarts = 0; done < mcus; ++restarts) {
        if (done > 0) {
            if (r.markerAfterData() != int(JPEG_RST0 + (restarts - 1) % 8))
                return McuRead::Odd;
            r = ScanBits{r.p + 1, r.end};
        }
        const uint64_t count = interval > 0 ? std::min<uint64_t>(interval, mcus - done) : mcus;
        if (const McuRead read = readRun(r, done, count); read != McuRead::Whole)
            return read;
        done += count;
    }
    return McuRead::Whole;
}

ScanReading answer(McuRead read)
{
    return read == McuRead::BadCode ? ScanReading::BadCode : ScanReading::LeftToLibjpeg;
}

// The colour spaces libjpeg's verdict turns to grey, so nothing else of the
// decode can refuse them; 8-bit Huffman data.
bool readableFrame(const jpeg_decompress_struct &c)
{
    if (c.arith_code || c.data_precision != 8)
        return false;
    if (!((c.jpeg_color_space == JCS_YCbCr && c.num_components == 3) ||
          (c.jpeg_color_space == JCS_GRAYSCALE && c.num_components == 1)))
        return false;
    return c.image_width > 0 && c.image_height > 0 && c.src;
}

// ---- Pictures of several scans ----
//
// libjpeg reads such a picture whole as its decompression starts, every scan
// into its coefficients. Here only what decides how the next scans are read
// is kept: for each block, which of its coefficients are not zero (a bit
// each), since a refining scan gives those a correction bit and skips the
// others. The markers between the scans (tables, restart intervals, the next
// scan's header) are read here as libjpeg reads them; anything else between
// them is left to libjpeg.

// A table of a progressive scan, whose symbols mean more than a sequential
// block's (runs of empty bands, correction bits): a code's symbol and length
// are looked up, the scan reads the rest.
struct SymbolTable {
    static constexpr int kLook = 10;
    std::array<uint16_t, 1 << kLook> quick{}; // length << 8 | symbol; 0: the long way
    int32_t maxcode[17] = {};
    int32_t valoffset[17] = {};
    int count = 0;
    uint8_t huffval[256] = {};
};

bool buildSymbols(const JHUFF_TBL *t, SymbolTable &out)
{
    CanonicalCodes canon;
    if (!canonicalCodes(t, canon))
        return false;
    out.count = canon.count;
    std::memcpy(out.huffval, t->huffval, size_t(canon.count));
    std::memcpy(out.maxcode, canon.maxcode, sizeof out.maxcode);
    std::memcpy(out.valoffset, canon.valoffset, sizeof out.valoffset);
    out.quick.fill(0);
    for (int i = 0; i < canon.count; ++i) {
        const int l = canon.lengths[i];
        if (l > SymbolTable::kLook)
            continue;
        const uint32_t first = canon.codes[i] << (SymbolTable::kLook - l), span = 1u << (SymbolTable::kLook - l);
        for (uint32_t j = 0; j < span; ++j)
            out.quick[first + j] = uint16_t(l << 8 | out.huffval[i]);
    }
    return true;
}

// libjpeg refuses a DC table with a symbol above 15 as it sets a scan up.
bool dcSymbolsSound(const JHUFF_TBL &t)
{
    int count = 0;
    for (int l = 1; l <= 16; ++l)
        count += t.bits[l];
    for (int i = 0; i < count && i < 256; ++i)
        if (t.huffval[i] > 15)
            return false;
    return true;
}

// The bits of a progressive scan, read symbol by symbol.
struct SymbolBits {
    ScanBits r;

    void need()
    {
        if (r.n < 32 && (r.stopped || !takeWholeBytes(r.p, r.end, r.bits, r.n)))
            r.fill();
    }
    // After need(): k (1 to 16) bits.
    uint32_t take(int k)
    {
        const uint32_t v = uint32_t(r.bits >> (64 - k));
        r.bits <<= k;
        r.n -= k;
        return v;
    }
    void skip(uint64_t k)
    {
        if (k <= 32) {
            need();
            r.bits <<= k;
            r.n -= int(k);
            return;
        }
        while (k > 0) {
            need();
            const uint32_t step = uint32_t(std::min<uint64_t>(k, 32));
            r.bits <<= step;
            r.n -= int(step);
            k -= step;
        }
    }
    // A symbol, or -1 (no encoder's) / -2 (bits of data that begin no code).
    int symbol(const SymbolTable &t)
    {
        need();
        if (const uint16_t e = t.quick[r.bits >> (64 - SymbolTable::kLook)]) {
            r.bits <<= e >> 8;
            r.n -= e >> 8;
            return e & 255;
        }
        const int s = longWay(r.bits, r.n, t);
        return s >= 0 ? s : badCodeTold(r.n, r.p, r.end) ? -2 : -1;
    }
    bool overrun() const { return r.n < 0; }
};

McuRead symbolFault(int symbol) { return symbol == -2 ? McuRead::BadCode : McuRead::Odd; }

// Without a processor's instruction for it (not assumed here) the compiler
// calls a library function for a count of bits; this is cheaper.
inline int ones(uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((x * 0x0101010101010101ull) >> 56);
}

// Where the (r+1)th one of x is, -1 where x has no more than r.
inline int nthOne(uint64_t x, int r)
{
    // The ones of each byte, then of each byte and those before it.
    uint64_t c = x - ((x >> 1) & 0x5555555555555555ull);
    c = (c & 0x3333333333333333ull) + ((c >> 2) & 0x3333333333333333ull);
    c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    const uint64_t upTo = c * 0x0101010101010101ull;
    if (int(upTo >> 56) <= r)
        return -1;
    // The bytes whose ones and those before come to r at most come before
    // the one that holds it.
    constexpr uint64_t kEach = 0x0101010101010101ull, kTop = 0x8080808080808080ull;
    const uint64_t atMost = ((uint64_t(r) * kEach | kTop) - upTo) & kTop;
    const int byte = int(((atMost >> 7) * kEach) >> 56);
    const int before = byte == 0 ? 0 : int(upTo >> (8 * byte - 8) & 0xFF);
    uint32_t in = uint32_t(x >> (8 * byte)) & 0xFF;
    for (int k = r - before; k > 0; --k)
        in &= in - 1;
    return 8 * byte + __builtin_ctz(in);
}

// Bits lo..hi (inclusive) of a block's mask, in zigzag order.
constexpr uint64_t band(int lo, int hi) { return (~0ull >> (63 - hi)) & (~0ull << lo); }

// A refining scan's table: most of its symbols say at once how many bits
// they take (the code, and the sign of a value that becomes one) and how
// many zeros they pass.
struct RefineTable {
    // bits 0-4 taken, 5-8 the run, then:
    static constexpr uint16_t kValue = 1 << 9, kEndOfBands = 1 << 10, kLongWay = 0;
    std::array<uint16_t, 1 << SymbolTable::kLook> quick{};
    const SymbolTable &symbols;

    static uint16_t entry(int symbol, int length)
    {
        const int size = symbol & 15, run = symbol >> 4;
        if (size > 1)
            return kLongWay; // no encoder's: told the long way
        if (size == 1)
            return uint16_t((length + 1) | run << 5 | kValue);
        return uint16_t(length | run << 5 | (run == 15 ? 0 : kEndOfBands));
    }

    explicit RefineTable(const SymbolTable &t) : symbols(t)
    {
        for (size_t i = 0; i < quick.size(); ++i) {
            const uint16_t e = t.quick[i];
            if (e != 0)
                quick[i] = entry(e & 255, e >> 8);
        }
    }
};

// `count` blocks of a refining scan, from `reader`, their masks in `nonzero`.
McuRead refineBands(ScanBits &reader, uint64_t *nonzero, uint64_t count, const RefineTable &t, int Ss, int Se)
{
    const uint8_t *p = reader.p;
    const uint8_t *const end = reader.end;
    uint64_t bits = reader.bits;
    int n = reader.n;
    bool stopped = reader.stopped;
    auto refill = [&] { refillBits(p, end, bits, n, stopped); };
    // Bits passed over: at most 64 at once, as many as the data holds.
    auto pass = [&](int k) {
        while (k > 0) {
            if (n < 32)
                refill();
            const int step = std::min(k, 32);
            bits <<= step;
            n -= step;
            k -= step;
        }
    };
    uint32_t emptyBands = 0;
    for (uint64_t m = 0; m < count; ++m) {
        uint64_t mask = nonzero[m];
        int k = Ss;
        if (emptyBands == 0) {
            while (k <= Se) {
                if (n < 32)
                    refill();
                uint32_t e = t.quick[bits >> (64 - SymbolTable::kLook)];
                if (e == RefineTable::kLongWay) {
                    const int symbol = longWay(bits, n, t.symbols);
                    if (symbol < 0)
                        return badCodeTold(n, p, end) ? McuRead::BadCode : McuRead::Odd;
                    if ((symbol & 15) > 1) // libjpeg warns of it
                        return McuRead::Odd;
                    e = RefineTable::entry(symbol, 0);
                }
                const int taken = int(e & 31), run = int(e >> 5 & 15);
                bits <<= taken;
                n -= taken;
                if (e & RefineTable::kEndOfBands) {
                    emptyBands = 1u << run;
                    if (run > 0) {
                        if (n < 32)
                            refill();
                        emptyBands += uint32_t(bits >> (64 - run));
                        bits <<= run;
                        n -= run;
                    }
                    break;
                }
                // To the zero after `run` zeros, within the band: each
                // value not zero on the way has a correction bit.
                const uint64_t zeros = ~mask & band(k, Se);
                int at;
                if (run < 4) {
                    // Most runs are short: the zeros they pass are taken
                    // off without a branch on how many, in registers (a
                    // table of the four on the stack made each symbol wait
                    // for its store).
                    uint64_t rest = zeros;
                    rest = run >= 1 ? rest & (rest - 1) : rest;
                    rest = run >= 2 ? rest & (rest - 1) : rest;
                    rest = run >= 3 ? rest & (rest - 1) : rest;
                    if (!rest)
                        return McuRead::Odd;
                    at = __builtin_ctzll(rest);
                } else if ((at = nthOne(zeros, run)) < 0) {
                    return McuRead::Odd;
                }
                const int corrections = at - k - run;
                if (corrections <= n) {
                    bits = corrections == 64 ? 0 : bits << corrections;
                    n -= corrections;
                } else {
                    pass(corrections);
                }
                if (e & RefineTable::kValue)
                    mask |= 1ull << at;
                k = at + 1;
            }
        }
        if (emptyBands > 0) {
            if (k <= Se)
                pass(ones(mask & band(k, Se)));
            --emptyBands;
        }
        nonzero[m] = mask;
        if (n < 0)
            return McuRead::Odd;
    }
    reader = ScanBits{p, end, bits, n, stopped};
    // A run of empty bands past the interval: no encoder's.
    return emptyBands == 0 ? McuRead::Whole : McuRead::Odd;
}

struct FrameComponent {
    int id = 0, h = 1, v = 1, quant = 0;
    uint32_t widthBlocks = 0, heightBlocks = 0;
    bool latched = false;     // its quantization table taken (its first scan)
    bool scanned = false;     // a sequential scan had it
    int coefBits[64];         // as libjpeg: the last scan's Al of each coefficient, -1 before
    std::vector<uint64_t> nonzero; // a block's coefficients not zero so far
};

struct ScanHeader {
    int count = 0;
    int comp[MAX_COMPS_IN_SCAN] = {};
    int dcTable[MAX_COMPS_IN_SCAN] = {}, acTable[MAX_COMPS_IN_SCAN] = {};
    int Ss = 0, Se = 0, Ah = 0, Al = 0;
};

// The natural place (row * 8 + column) of each coefficient in the data's order.
constexpr uint8_t kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Where each coefficient (in the data's order) is kept among a block's low
// values (JpegEighthValues), -1 where it is not.
constexpr std::array<int8_t, 64> lowSlots()
{
    // Rows and columns 0, 1, 3, 5, 7 as 0 to 4; 2, 4, 6 not taken.
    constexpr int8_t kOf[8] = {0, 1, -1, 2, -1, 3, -1, 4};
    std::array<int8_t, 64> table{};
    for (int k = 0; k < 64; ++k) {
        const int row = kOf[kNatural[k] / 8], column = kOf[kNatural[k] % 8];
        table[unsigned(k)] = int8_t(row < 0 || column < 0 || k == 0 ? -1 : row * 5 + column - 1);
    }
    return table;
}
constexpr std::array<int8_t, 64> kLowSlot = lowSlots();

// `count` blocks of a refining scan of a component whose low values are kept
// (JpegEighthValues): as refineBands, each correction bit read one by one,
// since those of the kept values change them as libjpeg does.
McuRead refineKeeping(ScanBits &reader, uint64_t *nonzero, int16_t *low, uint64_t count, const SymbolTable &t, int Ss,
                      int Se, int Al)
{
    SymbolBits in{reader};
    const int p1 = 1 << Al;
    const auto correct = [&](int16_t *block, int k) {
        in.need();
        const int slot = kLowSlot[size_t(k)];
        if (in.take(1) && slot >= 0 && (block[slot] & p1) == 0)
            block[slot] = int16_t(block[slot] >= 0 ? block[slot] + p1 : block[slot] - p1);
    };
    uint32_t emptyBands = 0;
    for (uint64_t m = 0; m < count; ++m) {
        uint64_t mask = nonzero[m];
        int16_t *block = low + m * JpegEighthValues::kLowCount;
        int k = Ss;
        if (emptyBands == 0) {
            for (; k <= Se; ++k) {
                const int symbol = in.symbol(t);
                if (symbol < 0)
                    return symbolFault(symbol);
                int run = symbol >> 4;
                const int size = symbol & 15;
                int value = 0;
                if (size > 1) // libjpeg warns of it
                    return McuRead::Odd;
                if (size == 1) {
                    in.need();
                    value = in.take(1) ? p1 : -p1;
                } else if (run != 15) {
                    emptyBands = 1u << run;
                    if (run > 0) {
                        in.need();
                        emptyBands += in.take(run);
                    }
                    break;
                }
                // To the zero after `run` zeros, correcting each value not
                // zero on the way.
                for (; k <= Se; ++k) {
                    if (mask >> k & 1)
                        correct(block, k);
                    else if (--run < 0)
                        break;
                }
                if (k > Se)
                    return McuRead::Odd;
                if (value != 0) {
                    mask |= 1ull << k;
                    if (const int slot = kLowSlot[size_t(k)]; slot >= 0)
                        block[slot] = int16_t(value);
                }
            }
        }
        if (emptyBands > 0) {
            for (; k <= Se; ++k)
                if (mask >> k & 1)
                    correct(block, k);
            --emptyBands;
        }
        nonzero[m] = mask;
        if (in.overrun())
            return McuRead::Odd;
    }
    reader = in.r;
    return emptyBands == 0 ? McuRead::Whole : McuRead::Odd;
}

struct Several {
    const jpeg_decompress_struct &c;
    JpegEighthValues *kept = nullptr; // where the values an eighth is drawn from go, when given
    FrameComponent comps[4];
    JHUFF_TBL dc[NUM_HUFF_TBLS] = {}, ac[NUM_HUFF_TBLS] = {};
    bool hasDc[NUM_HUFF_TBLS] = {}, hasAc[NUM_HUFF_TBLS] = {};
    unsigned interval = 0;

    // The scan's MCUs as libjpeg lays them out (per_scan_setup).
    uint64_t across = 0, down = 0;
    int blocks = 0;
    int member[D_MAX_BLOCKS_IN_MCU] = {}; // the scan's component of each block of an MCU

    bool layOut(const ScanHeader &s)
    {
        if (s.count == 1) {
            const FrameComponent &f = comps[s.comp[0]];
            across = f.widthBlocks;
            down = f.heightBlocks;
            blocks = 1;
            member[0] = 0;
            return true;
        }
        across = (uint64_t(c.image_width) + 8 * c.max_h_samp_factor - 1) / (8 * uint64_t(c.max_h_samp_factor));
        down = (uint64_t(c.image_height) + 8 * c.max_v_samp_factor - 1) / (8 * uint64_t(c.max_v_samp_factor));
        blocks = 0;
        for (int i = 0; i < s.count; ++i) {
            const FrameComponent &f = comps[s.comp[i]];
            if (blocks + f.h * f.v > D_MAX_BLOCKS_IN_MCU)
                return false;
            for (int k = 0; k < f.h * f.v; ++k)
                member[blocks++] = i;
        }
        return true;
    }

    // libjpeg takes a component's quantization table at its first scan.
    bool latch(const ScanHeader &s)
    {
        for (int i = 0; i < s.count; ++i) {
            FrameComponent &f = comps[s.comp[i]];
            if (f.latched)
                continue;
            if (f.quant < 0 || f.quant >= NUM_QUANT_TBLS || !c.quant_tbl_ptrs[f.quant])
                return false;
            f.latched = true;
        }
        return true;
    }

    // A DC difference adds up over a restart interval; libjpeg gives up
    // where the sum leaves an int. Left to it where that could happen.
    bool dcSumsBounded(const ScanHeader &s) const
    {
        const uint64_t mcus = interval > 0 ? std::min<uint64_t>(interval, across * down) : across * down;
        for (int i = 0; i < s.count; ++i) {
            const FrameComponent &f = comps[s.comp[i]];
            const uint64_t each = s.count == 1 ? 1 : uint64_t(f.h * f.v);
            if (mcus * each * 2047 > uint64_t(INT32_MAX))
                return false;
        }
        return true;
    }

    // Where block `b` of MCU `m` of the scan keeps its DC value.
    int16_t *dcAt(const ScanHeader &s, uint64_t m, int b)
    {
        const int i = s.comp[member[b]];
        JpegEighthValues::Component &out = kept->comps[size_t(i)];
        uint64_t x = m % across, y = m / across;
        if (s.count > 1) {
            // The component's blocks of an interleaved MCU, row by row.
            const FrameComponent &f = comps[i];
            int k = 0;
            for (int j = 0; j < b; ++j)
                k += member[j] == member[b];
            x = x * uint64_t(f.h) + uint64_t(k % f.h);
            y = y * uint64_t(f.v) + uint64_t(k / f.h);
        }
        return &out.values[size_t(y * out.stride + x)];
    }

    // Whether libjpeg draws the kept values as the scans left them. Where a
    // picture's DC value or first AC values are not refined to their last
    // bit (or never sent), libjpeg smooths the blocks (it guesses the values
    // from the neighbouring blocks, the DC value among them, the first ten
    // at most); every encoder's scans refine them all.
    bool valuesDrawnAsKept() const
    {
        for (int i = 0; i < c.num_components; ++i)
            for (int k = 0; k <= 9; ++k)
                if (comps[i].coefBits[k] != 0)
                    return false;
        return true;
    }

    McuRead progressiveScan(ScanBits &bits, const ScanHeader &s);
    McuRead sequentialScan(ScanBits &bits, const ScanHeader &s);
    ScanReading read(const uint8_t *start, const uint8_t *end);
};

McuRead Several::progressiveScan(ScanBits &bits, const ScanHeader &s)
{
    // What libjpeg refuses outright, then the order of the scans it warns of.
    bool bad = s.Ss == 0 ? s.Se != 0 : (s.Ss > s.Se || s.Se > 63 || s.count != 1);
    bad = bad || (s.Ah != 0 && s.Al != s.Ah - 1) || s.Al > 13;
    if (bad)
        return McuRead::Odd;
    for (int i = 0; i < s.count; ++i) {
        FrameComponent &f = comps[s.comp[i]];
        if (s.Ss > 0 && f.coefBits[0] < 0)
            return McuRead::Odd;
        for (int k = s.Ss; k <= s.Se; ++k) {
            if (s.Ah != std::max(f.coefBits[k], 0))
                return McuRead::Odd;
            f.coefBits[k] = s.Al;
        }
    }
    const uint64_t mcus = across * down;
    McuRead read = McuRead::Whole;
    if (s.Ss == 0 && s.Ah == 0) {
        // The first bits of each block's DC value.
        std::unique_ptr<SymbolTable> tables[NUM_HUFF_TBLS];
        const SymbolTable *of[D_MAX_BLOCKS_IN_MCU];
        for (int i = 0; i < s.count; ++i) {
            const int t = s.dcTable[i];
            if (t >= NUM_HUFF_TBLS || !hasDc[t] || !dcSymbolsSound(dc[t]))
                return McuRead::Odd;
            if (!tables[t]) {
                tables[t] = std::make_unique<SymbolTable>();
                if (!buildSymbols(&dc[t], *tables[t]))
                    return McuRead::Odd;
            }
        }
        for (int b = 0; b < blocks; ++b)
            of[b] = tables[s.dcTable[member[b]]].get();
        if (!dcSumsBounded(s))
            return McuRead::Odd;
        // Kept (with `kept`) as libjpeg keeps them: the sum of the differences
        // since the interval began, shifted to its place, in 16 bits.
        read = readIntervals(bits, mcus, interval, [&](ScanBits &at, uint64_t first, uint64_t count) {
            SymbolBits in{at};
            int32_t last[MAX_COMPS_IN_SCAN] = {};
            for (uint64_t m = first; m < first + count; ++m) {
                for (int b = 0; b < blocks; ++b) {
                    const int size = in.symbol(*of[b]);
                    if (size < 0)
                        return symbolFault(size);
                    if (size > 11)
                        return McuRead::Odd;
                    in.need();
                    if (!kept) {
                        in.skip(uint32_t(size));
                        continue;
                    }
                    int32_t diff = 0;
                    if (size > 0) {
                        diff = int32_t(in.take(size));
                        if (diff < (1 << (size - 1)))
                            diff -= (1 << size) - 1;
                    }
                    last[member[b]] += diff;
                    *dcAt(s, m, b) = int16_t(uint16_t(uint32_t(last[member[b]]) << s.Al));
                }
                if (in.overrun())
                    return McuRead::Odd;
            }
            at = in.r;
            return McuRead::Whole;
        });
    } else if (s.Ss == 0) {
        // A further bit of each block's DC value.
        read = readIntervals(bits, mcus, interval, [&](ScanBits &at, uint64_t first, uint64_t count) {
            SymbolBits in{at};
            if (kept) {
                const int16_t bit = int16_t(1 << s.Al);
                for (uint64_t m = first; m < first + count; ++m)
                    for (int b = 0; b < blocks; ++b) {
                        in.need();
                        if (in.take(1))
                            *dcAt(s, m, b) |= bit;
                    }
            } else {
                in.skip(count * uint64_t(blocks));
            }
            at = in.r;
            return in.overrun() ? McuRead::Odd : McuRead::Whole;
        });
    } else {
        const int t = s.acTable[0];
        if (t >= NUM_HUFF_TBLS || !hasAc[t])
            return McuRead::Odd;
        auto table = std::make_unique<SymbolTable>();
        if (!buildSymbols(&ac[t], *table))
            return McuRead::Odd;
        const SymbolTable &tbl = *table;
        std::vector<uint64_t> &nonzero = comps[s.comp[0]].nonzero;
        const int Ss = s.Ss, Se = s.Se, Al = s.Al;
        int16_t *const low = kept && !kept->comps[size_t(s.comp[0])].low.empty()
                                 ? kept->comps[size_t(s.comp[0])].low.data()
                                 : nullptr;
        if (s.Ah == 0) {
            // The first bits of a band of AC values: a value, a run of
            // zeros before it, or an end of band for this block and a run of
            // the blocks after it.
            read = readIntervals(bits, mcus, interval, [&](ScanBits &at, uint64_t first, uint64_t count) {
                SymbolBits in{at};
                uint32_t emptyBands = 0;
                for (uint64_t m = first; m < first + count; ++m) {
                    if (emptyBands > 0) {
                        --emptyBands;
                        continue;
                    }
                    uint64_t mask = nonzero[m];
                    for (int k = Ss; k <= Se; ++k) {
                        const int symbol = in.symbol(tbl);
                        if (symbol < 0)
                            return symbolFault(symbol);
                        const int run = symbol >> 4, size = symbol & 15;
                        if (size != 0) {
                            k += run;
                            // Past the band, or a value libjpeg would cut
                            // to 16 bits: no encoder writes it.
                            if (k > Se || size > 10 || size + Al > 15)
                                return McuRead::Odd;
                            in.need();
                            if (const int slot = low ? kLowSlot[size_t(k)] : -1; slot >= 0) {
                                int32_t value = int32_t(in.take(size));
                                if (value < (1 << (size - 1)))
                                    value -= (1 << size) - 1;
                                low[m * JpegEighthValues::kLowCount + uint64_t(slot)] =
                                    int16_t(uint16_t(uint32_t(value) << Al));
                            } else {
                                in.skip(uint32_t(size));
                            }
                            mask |= 1ull << k;
                        } else if (run == 15) {
                            k += 15;
                            if (k > Se)
                                return McuRead::Odd;
                        } else {
                            emptyBands = 1u << run;
                            if (run > 0) {
                                in.need();
                                emptyBands += in.take(run);
                            }
                            --emptyBands;
                            break;
                        }
                    }
                    nonzero[m] = mask;
                    if (in.overrun())
                        return McuRead::Odd;
                }
                // A run of empty bands past the interval: no encoder's.
                at = in.r;
                return emptyBands == 0 ? McuRead::Whole : McuRead::Odd;
            });
        } else {
            // A further bit of a band of AC values: a value that was zero
            // becomes one (its sign follows), each that was not gets a
            // correction bit as the run passes it.
            const RefineTable refine(tbl);
            read = readIntervals(bits, mcus, interval, [&](ScanBits &at, uint64_t first, uint64_t count) {
                if (low)
                    return refineKeeping(at, nonzero.data() + first, low + first * JpegEighthValues::kLowCount, count,
                                         tbl, Ss, Se, Al);
                return refineBands(at, nonzero.data() + first, count, refine, Ss, Se);
            });
        }
    }
    return read;
}

McuRead Several::sequentialScan(ScanBits &bits, const ScanHeader &s)
{
    // libjpeg warns of other values here; a component scanned twice is
    // overwritten without a word, but no encoder writes it.
    if (s.Ss != 0 || s.Se != 63 || s.Ah != 0 || s.Al != 0)
        return McuRead::Odd;
    for (int i = 0; i < s.count; ++i) {
        if (comps[s.comp[i]].scanned)
            return McuRead::Odd;
        comps[s.comp[i]].scanned = true;
    }
    std::unique_ptr<DcTable> dcTables[NUM_HUFF_TBLS];
    std::unique_ptr<AcTable> acTables[NUM_HUFF_TBLS];
    for (int i = 0; i < s.count; ++i) {
        const int d = s.dcTable[i], a = s.acTable[i];
        if (d >= NUM_HUFF_TBLS || a >= NUM_HUFF_TBLS || !hasDc[d] || !hasAc[a] || !dcSymbolsSound(dc[d]))
            return McuRead::Odd;
        if (!dcTables[d]) {
            dcTables[d] = std::make_unique<DcTable>();
            if (!buildLookup(&dc[d], true, *dcTables[d]))
                return McuRead::Odd;
        }
        if (!acTables[a]) {
            acTables[a] = std::make_unique<AcTable>();
            if (!buildLookup(&ac[a], false, *acTables[a]))
                return McuRead::Odd;
        }
    }
    const DcTable *dcOf[D_MAX_BLOCKS_IN_MCU];
    const AcTable *acOf[D_MAX_BLOCKS_IN_MCU];
    for (int b = 0; b < blocks; ++b) {
        dcOf[b] = dcTables[s.dcTable[member[b]]].get();
        acOf[b] = acTables[s.acTable[member[b]]].get();
    }
    return readIntervals(bits, across * down, interval,
                         [&](ScanBits &at, uint64_t, uint64_t count) { return readMcus(at, count, dcOf, acOf, blocks); });
}

// A marker segment's length and body: false where it does not fit the file.
bool segment(const uint8_t *&p, const uint8_t *end, const uint8_t *&body, size_t &length)
{
    if (end - p < 2)
        return false;
    length = size_t(p[0]) << 8 | p[1];
    if (length < 2 || size_t(end - p) < length)
        return false;
    body = p + 2;
    length -= 2;
    p += length + 2;
    return true;
}

ScanReading Several::read(const uint8_t *start, const uint8_t *end)
{
    constexpr ScanReading kOdd = ScanReading::LeftToLibjpeg;
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info &ci = c.comp_info[i];
        FrameComponent &f = comps[i];
        f.id = ci.component_id;
        f.h = ci.h_samp_factor;
        f.v = ci.v_samp_factor;
        f.quant = ci.quant_tbl_no;
        f.widthBlocks = ci.width_in_blocks;
        f.heightBlocks = ci.height_in_blocks;
        std::fill(std::begin(f.coefBits), std::end(f.coefBits), -1);
        // Upsampling libjpeg does by whole factors only: 1, 2 or 4 each way.
        const auto whole = [](int most, int one) {
            return one >= 1 && most % one == 0 && (most / one == 1 || most / one == 2 || most / one == 4);
        };
        if (!whole(c.max_h_samp_factor, f.h) || !whole(c.max_v_samp_factor, f.v))
            return kOdd;
        for (int j = 0; j < i; ++j)
            if (comps[j].id == f.id)
                return kOdd;
        if (c.progressive_mode)
            f.nonzero.assign(size_t(f.widthBlocks) * f.heightBlocks, 0);
    }
    if (kept) {
        // Room for the blocks an interleaved scan's MCUs pad each row and
        // column with, beyond the picture's own.
        const uint64_t mcuAcross = (uint64_t(c.image_width) + 8 * c.max_h_samp_factor - 1) / (8 * uint64_t(c.max_h_samp_factor));
        const uint64_t mcuDown = (uint64_t(c.image_height) + 8 * c.max_v_samp_factor - 1) / (8 * uint64_t(c.max_v_samp_factor));
        kept->comps.assign(size_t(c.num_components), {});
        for (int i = 0; i < c.num_components; ++i) {
            JpegEighthValues::Component &out = kept->comps[size_t(i)];
            out.stride = uint32_t(std::max<uint64_t>(mcuAcross * uint64_t(comps[i].h), comps[i].widthBlocks));
            out.rows = uint32_t(std::max<uint64_t>(mcuDown * uint64_t(comps[i].v), comps[i].heightBlocks));
            out.values.assign(size_t(out.stride) * out.rows, 0);
            if (kept->lowOf >> i & 1)
                out.low.assign(size_t(comps[i].widthBlocks) * comps[i].heightBlocks * JpegEighthValues::kLowCount, 0);
        }
    }
    for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
        if ((hasDc[t] = c.dc_huff_tbl_ptrs[t] != nullptr))
            dc[t] = *c.dc_huff_tbl_ptrs[t];
        if ((hasAc[t] = c.ac_huff_tbl_ptrs[t] != nullptr))
            ac[t] = *c.ac_huff_tbl_ptrs[t];
    }
    interval = c.restart_interval;

    // The first scan libjpeg has read the header of.
    ScanHeader s;
    s.count = c.comps_in_scan;
    if (s.count < 1 || s.count > MAX_COMPS_IN_SCAN)
        return kOdd;
    for (int i = 0; i < s.count; ++i) {
        const jpeg_component_info *ci = c.cur_comp_info[i];
        if (!ci || ci->component_index < 0 || ci->component_index >= c.num_components)
            return kOdd;
        s.comp[i] = ci->component_index;
        s.dcTable[i] = ci->dc_tbl_no;
        s.acTable[i] = ci->ac_tbl_no;
    }
    s.Ss = c.Ss;
    s.Se = c.Se;
    s.Ah = c.Ah;
    s.Al = c.Al;

    ScanBits bits{start, end};
    int scans = 1;
    for (;;) {
        for (int i = 0; i < s.count; ++i)
            if (s.dcTable[i] < 0 || s.acTable[i] < 0)
                return kOdd;
        if (!layOut(s) || !latch(s))
            return kOdd;
        if (const McuRead r = c.progressive_mode ? progressiveScan(bits, s) : sequentialScan(bits, s);
            r != McuRead::Whole)
            return answer(r);
        // The scan's data ends at a marker; then markers up to the next
        // scan or the end, each right after the one before.
        int code = bits.markerAfterData();
        const uint8_t *p = bits.p + 1;
        bool another = false;
        while (!another) {
            const uint8_t *body = nullptr;
            size_t length = 0;
            if (code == JPEG_EOI) {
                if (kept && !valuesDrawnAsKept())
                    kept = nullptr; // whole, but drawn by libjpeg
                return ScanReading::Whole;
            } else if (code == 0xC4) { // DHT
                if (!segment(p, end, body, length))
                    return kOdd;
                while (length > 16) {
                    const int index = body[0];
                    int count = 0;
                    JHUFF_TBL t{};
                    for (int l = 1; l <= 16; ++l)
                        count += t.bits[l] = body[l];
                    body += 17;
                    length -= 17;
                    if (count > 256 || size_t(count) > length)
                        return kOdd;
                    std::memcpy(t.huffval, body, size_t(count));
                    body += count;
                    length -= size_t(count);
                    const int slot = index & ~0x10;
                    if (slot >= NUM_HUFF_TBLS)
                        return kOdd;
                    (index & 0x10 ? ac : dc)[slot] = t;
                    (index & 0x10 ? hasAc : hasDc)[slot] = true;
                }
                if (length != 0)
                    return kOdd;
            } else if (code == 0xDD) { // DRI
                if (!segment(p, end, body, length) || length != 2)
                    return kOdd;
                interval = unsigned(body[0]) << 8 | body[1];
            } else if (code == JPEG_COM || (code >= JPEG_APP0 && code <= JPEG_APP0 + 15)) {
                if (!segment(p, end, body, length))
                    return kOdd;
            } else if (code == 0xDA) { // SOS
                // Past the most scans libjpeg is stopped at, and says so.
                if (++scans > kJpegMostScans || !segment(p, end, body, length) || length < 1)
                    return kOdd;
                s = ScanHeader{};
                s.count = body[0];
                if (s.count < 1 || s.count > MAX_COMPS_IN_SCAN || length != size_t(s.count) * 2 + 4)
                    return kOdd;
                for (int i = 0; i < s.count; ++i) {
                    const int id = body[1 + 2 * i], tables = body[2 + 2 * i];
                    int found = -1;
                    for (int j = 0; j < c.num_components && found < 0; ++j)
                        if (comps[j].id == id)
                            found = j;
                    for (int j = 0; j < i && found >= 0; ++j)
                        if (s.comp[j] == found)
                            found = -1;
                    if (found < 0)
                        return kOdd;
                    s.comp[i] = found;
                    s.dcTable[i] = tables >> 4;
                    s.acTable[i] = tables & 15;
                }
                const uint8_t *q = body + 1 + 2 * s.count;
                s.Ss = q[0];
                s.Se = q[1];
                s.Ah = q[2] >> 4;
                s.Al = q[2] & 15;
                bits = ScanBits{p, end};
                another = true;
                continue;
            } else {
                return kOdd;
            }
            // The next marker: fill bytes may come before its code, nothing else.
            if (p >= end || *p != 0xFF)
                return kOdd;
            while (p < end && *p == 0xFF)
                ++p;
            if (p >= end || *p == 0)
                return kOdd;
            code = *p++;
        }
    }
}

} // namespace

ScanReading jpegScanReading(const jpeg_decompress_struct &c, const unsigned char *data, size_t size)
{
    constexpr ScanReading kOdd = ScanReading::LeftToLibjpeg;
    if (c.progressive_mode || !readableFrame(c))
        return kOdd;
    if (c.comps_in_scan != c.num_components || c.Ss != 0 || c.Se != 63 || c.Ah != 0 || c.Al != 0)
        return kOdd;
    // The source hands libjpeg pieces of this memory: the data begins where
    // libjpeg stopped reading the scan's header.
    const uint8_t *start = c.src->next_input_byte;
    if (start < data || start > data + size)
        return kOdd;

    // libjpeg has set the scan up (jpeg_start_decompress): its MCUs, the
    // blocks of each and their components, its tables found sound.
    if (c.blocks_in_MCU < 1 || c.blocks_in_MCU > D_MAX_BLOCKS_IN_MCU)
        return kOdd;
    // On the heap: the AC lookups are 32 KiB each, too much for a worker's stack.
    std::unique_ptr<DcTable> dcTables[NUM_HUFF_TBLS];
    std::unique_ptr<AcTable> acTables[NUM_HUFF_TBLS];
    const DcTable *dcOf[D_MAX_BLOCKS_IN_MCU];
    const AcTable *acOf[D_MAX_BLOCKS_IN_MCU];
    for (int b = 0; b < c.blocks_in_MCU; ++b) {
        const int component = c.MCU_membership[b];
        if (component < 0 || component >= c.comps_in_scan || !c.cur_comp_info[component])
            return kOdd;
        const jpeg_component_info *ci = c.cur_comp_info[component];
        if (ci->dc_tbl_no < 0 || ci->dc_tbl_no >= NUM_HUFF_TBLS || ci->ac_tbl_no < 0 || ci->ac_tbl_no >= NUM_HUFF_TBLS)
            return kOdd;
        std::unique_ptr<DcTable> &dc = dcTables[ci->dc_tbl_no];
        if (!dc) {
            dc = std::make_unique<DcTable>();
            if (!buildLookup(c.dc_huff_tbl_ptrs[ci->dc_tbl_no], true, *dc))
                return kOdd;
        }
        std::unique_ptr<AcTable> &ac = acTables[ci->ac_tbl_no];
        if (!ac) {
            ac = std::make_unique<AcTable>();
            if (!buildLookup(c.ac_huff_tbl_ptrs[ci->ac_tbl_no], false, *ac))
                return kOdd;
        }
        dcOf[b] = dc.get();
        acOf[b] = ac.get();
    }
    const uint64_t across = c.MCUs_per_row, down = c.MCU_rows_in_scan;
    const int blocks = c.blocks_in_MCU;

    ScanBits r{start, data + size};
    if (const McuRead read = readIntervals(
            r, across * down, c.restart_interval,
            [&](ScanBits &at, uint64_t, uint64_t count) { return readMcus(at, count, dcOf, acOf, blocks); });
        read != McuRead::Whole)
        return answer(read);
    return r.markerAfterData() == JPEG_EOI ? ScanReading::Whole : kOdd;
}

ScanReading jpegScansReading(const jpeg_decompress_struct &c, const unsigned char *data, size_t size,
                             JpegEighthValues *values)
{
    const auto none = [values] {
        const unsigned lowOf = values->lowOf;
        *values = JpegEighthValues{};
        values->lowOf = lowOf;
    };
    if (values)
        none();
    if (!readableFrame(c) || c.num_components > 4)
        return ScanReading::LeftToLibjpeg;
    const uint8_t *start = c.src->next_input_byte;
    if (start < data || start > data + size)
        return ScanReading::LeftToLibjpeg;
    auto several = std::unique_ptr<Several>(new Several{c, c.progressive_mode ? values : nullptr, {}, {}, {}, {}, {}, 0, 0, 0, 0, {}});
    const ScanReading read = several->read(start, data + size);
    if (values && several->kept && read == ScanReading::Whole)
        values->taken = true;
    else if (values)
        none();
    return read;
}

} // namespace qb::picdata
