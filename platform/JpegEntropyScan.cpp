#include "platform/JpegEntropyScan.h"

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

// The table's codes as libjpeg makes them; false for a table libjpeg refuses
// (more than 256 codes, codes that do not fit their lengths).
template <typename T>
bool buildLookup(const JHUFF_TBL *t, bool dc, T &out)
{
    constexpr int kLook = T::kLook;
    if (!t)
        return false;
    int count = 0;
    for (int l = 1; l <= 16; ++l)
        count += t->bits[l];
    if (count > 256)
        return false;
    out.count = count;
    std::memcpy(out.huffval, t->huffval, size_t(count));
    uint32_t codes[256];
    uint8_t lengths[256];
    uint32_t code = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < t->bits[l]; ++i) {
            codes[k] = code++;
            lengths[k++] = uint8_t(l);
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
        out.valoffset[l] = k - int32_t(codes[k]);
        k += t->bits[l];
        out.maxcode[l] = int32_t(codes[k - 1]);
    }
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
            return n >= 16 ? McuRead::BadCode : McuRead::Odd;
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
    auto refill = [&] {
        if (!stopped && takeWholeBytes(p, end, bits, n))
            return;
        const ScanBits r = filledBytewise(ScanBits{p, end, bits, n, stopped});
        p = r.p;
        bits = r.bits;
        n = r.n;
        stopped = r.stopped;
    };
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
                    return r;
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
                        return r;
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

} // namespace

ScanReading jpegScanReading(const jpeg_decompress_struct &c, const unsigned char *data, size_t size)
{
    constexpr ScanReading kOdd = ScanReading::LeftToLibjpeg;
    if (c.progressive_mode || c.arith_code || c.data_precision != 8)
        return kOdd;
    // The colour spaces libjpeg's verdict turns to grey, so nothing else of
    // the decode can refuse them.
    if (!((c.jpeg_color_space == JCS_YCbCr && c.num_components == 3) ||
          (c.jpeg_color_space == JCS_GRAYSCALE && c.num_components == 1)))
        return kOdd;
    if (c.comps_in_scan != c.num_components || c.Ss != 0 || c.Se != 63 || c.Ah != 0 || c.Al != 0)
        return kOdd;
    if (c.image_width == 0 || c.image_height == 0 || !c.src)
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
    const uint64_t mcus = across * down;
    const unsigned interval = c.restart_interval;
    for (uint64_t done = 0, restarts = 0; done < mcus; ++restarts) {
        if (done > 0) {
            if (r.markerAfterData() != int(JPEG_RST0 + (restarts - 1) % 8))
                return kOdd;
            r = ScanBits{r.p + 1, r.end};
        }
        const uint64_t count = interval > 0 ? std::min<uint64_t>(interval, mcus - done) : mcus;
        switch (readMcus(r, count, dcOf, acOf, blocks)) {
        case McuRead::Whole: break;
        case McuRead::Odd: return kOdd;
        case McuRead::BadCode: return ScanReading::BadCode;
        }
        done += count;
    }
    return r.markerAfterData() == JPEG_EOI ? ScanReading::Whole : kOdd;
}

} // namespace qb::picdata
