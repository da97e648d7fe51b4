/*
 * Turns a pulled byte source into one deflate stream, with one State holding the window, the
 * symbol buffers, the Huffman trees and the bit output. run() drives it: readBuf() and
 * fillWindow() load bytes, insertString() links positions into hash chains, longestMatch()
 * searches a chain, and tally() buffers the literal or match chosen. When tally() asks for it, or
 * the input ends, flushBlock() builds the trees, picks a block form and sends the symbols through
 * sendBits() and putByte() to the writer. The first failure sets a sticky flag that ends the main
 * loop.
 */
#include "order/DeflateCompressor.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr unsigned kWSize = 0x8000;               // the window
constexpr unsigned kWMask = kWSize - 1;
constexpr unsigned kWindowSize = 2 * kWSize;      // the buffer it slides in
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 258;
// 258 + 3 + 1 = 262. With this many bytes ahead, a match of full length can be compared and the
// string after it hashed without more input.
constexpr unsigned kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr unsigned kMaxDist = kWSize - kMinLookahead; // 32506
constexpr unsigned kHashBits = 15;
constexpr unsigned kHashSize = 1u << kHashBits;
constexpr unsigned kHashMask = kHashSize - 1;
// Three shifts of 5 push a byte out of the 15-bit mask, so the rolling hash depends on the last
// three bytes alone.
constexpr unsigned kHashShift = (kHashBits + kMinMatch - 1) / kMinMatch; // 5
constexpr unsigned kTooFar = 4096;
// Zero ends a chain. A string at window position 0 therefore looks like no string and is not
// offered as a match.
constexpr unsigned kNil = 0;

// Level 8.
constexpr unsigned kGoodLength = 32;
constexpr unsigned kMaxLazy = 128;
constexpr unsigned kNiceLength = 258;
constexpr unsigned kMaxChain = 1024;

constexpr unsigned kLitBufSize = 0x8000;
constexpr unsigned kDistBufSize = kLitBufSize;

constexpr int kMaxBits = 15;
constexpr int kMaxBlBits = 7;
constexpr int kLengthCodes = 29;
constexpr int kLiterals = 256;
constexpr int kEndBlock = 256;
constexpr int kLCodes = kLiterals + 1 + kLengthCodes; // 286
constexpr int kDCodes = 30;
constexpr int kBlCodes = 19;
constexpr int kHeapSize = 2 * kLCodes + 1;
constexpr int kRep3to6 = 16;
constexpr int kRepZ3to10 = 17;
constexpr int kRepZ11to138 = 18;

constexpr int kExtraLBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kExtraDBits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kExtraBlBits[kBlCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which the bit-length tree's own code lengths are sent. buildBlTree() cuts the
// unused ones off the end of this order.
constexpr uint8_t kBlOrder[kBlCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Lookup tables shared by all compressors and read-only once tables() has filled them. Lengths are
// stored minus 3 and distances minus 1, so both count from zero.
struct Tables {
    uint8_t lengthCode[256];
    uint8_t distCode[512];
    int baseLength[kLengthCodes];
    int baseDist[kDCodes];
    uint16_t staticLCode[kLCodes + 2];
    uint8_t staticLLen[kLCodes + 2];
    uint16_t staticDCode[kDCodes];
    uint8_t staticDLen[kDCodes];
};

// Codes are built with their first bit on top, but sendBits() sends the lowest bit first. Code 110
// of length 3 comes back as 011. The loop runs at least once, so len must be 1 or more.
unsigned reverseBits(unsigned code, int len)
{
    unsigned res = 0;
    do {
        res |= code & 1;
        code >>= 1;
        res <<= 1;
    } while (--len > 0);
    return res >> 1;
}

// Canonical codes for the lengths given (bit-reversed for the LSB-first stream).
void makeCodes(const uint8_t *len, uint16_t *code, int maxCode, const int *blCount)
{
    unsigned next[kMaxBits + 1];
    unsigned c = 0;
    // Finds the first code of each length; symbols of equal length then count upwards. Lengths 2,
    // 1, 3, 3 give first codes 0, 2 and 6, hence the codes 10, 0, 110 and 111. blCount[0] must be
    // 0, or all codes shift.
    for (int bits = 1; bits <= kMaxBits; ++bits) {
        c = (c + unsigned(blCount[bits - 1])) << 1;
        next[bits] = c;
    }
    for (int n = 0; n <= maxCode; ++n)
        if (len[n])
            code[n] = uint16_t(reverseBits(next[len[n]]++, len[n]));
}

const Tables &tables()
{
    static Tables t;
    static std::once_flag once;
    // Compressors may be created on several threads; one fills the table while the others wait for
    // it.
    std::call_once(once, [] {
        int length = 0, code = 0;
        for (code = 0; code < kLengthCodes - 1; ++code) {
            t.baseLength[code] = length;
            for (int n = 0; n < (1 << kExtraLBits[code]); ++n)
                t.lengthCode[length++] = uint8_t(code);
        }
        // Length 258 has two forms; the shorter one, code 285, wins.
        t.lengthCode[length - 1] = uint8_t(code);
        // This code has no extra bits, so compressBlock() does not read its base.
        t.baseLength[kLengthCodes - 1] = 0;
        int dist = 0;
        for (code = 0; code < 16; ++code) {
            t.baseDist[code] = dist;
            for (int n = 0; n < (1 << kExtraDBits[code]); ++n)
                t.distCode[dist++] = uint8_t(code);
        }
        // The first 16 codes cover distances 0 to 255. From here dist counts in steps of 128,
        // starting at 256 >> 7 = 2, and fills the upper half of distCode.
        dist >>= 7;
        for (; code < kDCodes; ++code) {
            t.baseDist[code] = dist << 7;
            for (int n = 0; n < (1 << (kExtraDBits[code] - 7)); ++n)
                t.distCode[256 + dist++] = uint8_t(code);
        }
        int blCount[kMaxBits + 1] = {};
        // Codes 286 and 287 are never sent but must be counted: they are part of the 8-bit group,
        // whose size decides where the 9-bit codes begin.
        for (int n = 0; n < kLCodes + 2; ++n) {
            const int l = n <= 143 ? 8 : n <= 255 ? 9 : n <= 279 ? 7 : 8;
            t.staticLLen[n] = uint8_t(l);
            ++blCount[l];
        }
        makeCodes(t.staticLLen, t.staticLCode, kLCodes + 1, blCount);
        for (int n = 0; n < kDCodes; ++n) {
            t.staticDLen[n] = 5;
            t.staticDCode[n] = uint16_t(reverseBits(unsigned(n), 5));
        }
    });
    return t;
}

// Takes the distance minus 1. For 300 the slot is 256 + (300 >> 7) = 258, which holds code 16, the
// code for 256 to 383.
inline int dCode(unsigned dist, const Tables &t) { return dist < 256 ? t.distCode[dist] : t.distCode[256 + (dist >> 7)]; }

} // namespace

struct DeflateCompressor::State {
    // One Huffman tree in the making: leaves, then the inner nodes.
    struct Tree {
        uint32_t freq[kHeapSize];
        uint16_t code[kHeapSize];
        // One slot longer than the other arrays, for the guard that scanTree() writes behind the
        // last code.
        uint16_t len[kHeapSize + 1];
        uint16_t dad[kHeapSize];
        int maxCode = 0;
    };
    // Ties a tree to its fixed-code lengths, extra bits and length limit. flushBlock() fills in
    // staticLen for the literal and distance trees before it builds them.
    struct Desc {
        Tree *tree;
        const uint8_t *staticLen; // null for the bit-length tree
        const int *extra;
        int extraBase;
        int elems;
        int maxLength;
    };

    // Window and hash chains.
    uint8_t window[kWindowSize + kMaxMatch]; // room for the compare past the data's end
    // Links each position to the previous one with the same hash. The index is the position modulo
    // 32768, so a newer position overwrites the link of the one a window earlier.
    uint16_t prev[kWSize];
    uint16_t head[kHashSize];
    unsigned insH = 0;
    unsigned strStart = 0;
    // Signed, because a slide can carry the start of a long block out of the buffer and below
    // zero.
    long blockStart = 0;
    unsigned lookahead = 0;
    unsigned matchStart = 0;
    unsigned prevLength = 0;
    bool eofile = false;

    // Buffered symbols of the block.
    uint8_t litBuf[kLitBufSize];
    // Holds matches only, while litBuf has an entry for every symbol. A reader needs a second
    // index that moves on at each match.
    uint16_t distBuf[kDistBufSize];
    bool isMatch[kLitBufSize];
    unsigned lastLit = 0, lastDist = 0;

    Tree lTree, dTree, blTree;
    Desc lDesc{&lTree, nullptr, kExtraLBits, kLiterals + 1, kLCodes, kMaxBits};
    Desc dDesc{&dTree, nullptr, kExtraDBits, 0, kDCodes, kMaxBits};
    Desc blDesc{&blTree, nullptr, kExtraBlBits, 0, kBlCodes, kMaxBlBits};
    // Serves two ends: heap[1] to heap[heapLen] is the queue of nodes still to be joined, and from
    // heapMax upwards lie the joined ones, the root lowest.
    int heap[2 * kLCodes + 1];
    int heapLen = 0, heapMax = 0;
    uint8_t depth[2 * kLCodes + 1];
    int blCount[kMaxBits + 1];
    // Size of the block in bits with its own codes and with the fixed ones, both without the 3-bit
    // block header.
    uint64_t optLen = 0, staticLen = 0;
    uint64_t compressedBits = 0;

    // Output.
    uint32_t biBuf = 0;
    int biValid = 0;
    uint64_t bitsSent = 0;
    std::vector<unsigned char> out;
    const WriteFn *write = nullptr;
    const ReadFn *read = nullptr;
    bool failed = false;
    std::string why;
    uint64_t bytesIn = 0, bytesOut = 0;

    const Tables &t = tables();

    // Keeps the first reason only, since later failures are often just consequences of it.
    void fail(const char *text)
    {
        if (!failed) {
            failed = true;
            why = text;
        }
    }

    // ---- output ----
    void flushOut()
    {
        if (out.empty() || failed)
            return;
        if (!(*write)(out.data(), out.size()))
            fail("the compressed data could not be written");
        bytesOut += out.size();
        out.clear();
    }
    void putByte(unsigned c)
    {
        out.push_back(static_cast<unsigned char>(c));
        if (out.size() == kOutputBuffer)
            flushOut();
    }
    void sendBits(unsigned value, int length)
    {
        // The value must fit its length, or its upper bits would be mixed into the code that
        // follows.
        if (length > 16 || (length < 16 && (value >> length) != 0))
            fail("a code wider than its length");
        bitsSent += unsigned(length);
        biBuf |= value << biValid;
        biValid += length;
        // Fewer than 16 bits wait between calls, so up to 16 more fit into the 32-bit buffer. With
        // 14 waiting, 5 more make 19: two bytes leave and 3 bits stay.
        while (biValid >= 16) {
            putByte(biBuf & 0xFF);
            putByte((biBuf >> 8) & 0xFF);
            biBuf >>= 16;
            biValid -= 16;
        }
    }
    void windup()
    {
        if (biValid > 8) {
            putByte(biBuf & 0xFF);
            putByte((biBuf >> 8) & 0xFF);
        } else if (biValid > 0) {
            putByte(biBuf & 0xFF);
        }
        // The padding counts as sent: 13 bits become 16. Size checks and stored blocks rely on
        // this.
        bitsSent = (bitsSent + 7) & ~uint64_t(7);
        biBuf = 0;
        biValid = 0;
    }
    void copyBlock(const uint8_t *buf, unsigned len)
    {
        // Stored data starts on a byte boundary, so the bits of the block header are padded out
        // first. The length and its complement follow, each low byte first.
        windup();
        putByte(len & 0xFF);
        putByte((len >> 8) & 0xFF);
        putByte(~len & 0xFF);
        putByte((~len >> 8) & 0xFF);
        bitsSent += 32;
        for (unsigned i = 0; i < len; ++i)
            putByte(buf[i]);
        bitsSent += uint64_t(len) << 3;
    }

    // ---- input ----
    unsigned readBuf(uint8_t *buf, unsigned size)
    {
        // A piece is read whole (up to the end of the source), as one read of a file gives it.
        unsigned got = 0;
        while (got < size && !failed) {
            const long n = (*read)(buf + got, size - got);
            if (n < 0) {
                fail("the source could not be read");
                return 0;
            }
            // Zero ends the piece. Only a piece that stays empty is taken as the end of the source
            // by fillWindow() and run().
            if (n == 0)
                break;
            got += unsigned(n);
        }
        bytesIn += got;
        return got;
    }

    void updateHash(unsigned c) { insH = ((insH << kHashShift) ^ c) & kHashMask; }
    unsigned insertString(unsigned s)
    {
        // Adds just the third byte of the string at s, as the first two are already in insH.
        // Positions must therefore be inserted one after another without a gap.
        updateHash(window[s + kMinMatch - 1]);
        const unsigned matchHead = head[insH];
        prev[s & kWMask] = uint16_t(matchHead);
        head[insH] = uint16_t(s);
        return matchHead;
    }

    void fillWindow()
    {
        do {
            // Called with fewer than 262 bytes ahead. Without a slide strStart is at most 65273,
            // so at least 65536 - 261 - 65273 = 2 bytes are free, and an empty read can't be
            // mistaken for a full buffer.
            unsigned more = kWindowSize - lookahead - strStart;
            // At 32768 + 32506 = 65274 every byte of the lower half is more than 32506 back and
            // can no longer be matched. The upper half moves down, and the stored positions must
            // move with it.
            if (strStart >= kWSize + kMaxDist) {
                std::memcpy(window, window + kWSize, kWSize);
                matchStart -= kWSize;
                strStart -= kWSize;
                blockStart -= long(kWSize);
                // Position 40000 becomes 7232, while 20000 has left the window and turns into the
                // end of its chain.
                for (unsigned n = 0; n < kHashSize; ++n)
                    head[n] = uint16_t(head[n] >= kWSize ? head[n] - kWSize : kNil);
                for (unsigned n = 0; n < kWSize; ++n)
                    prev[n] = uint16_t(prev[n] >= kWSize ? prev[n] - kWSize : kNil);
                more += kWSize;
            }
            if (eofile)
                return;
            const unsigned n = readBuf(window + strStart + lookahead, more);
            if (n == 0) {
                eofile = true;
                // Old bytes past the end must not reach the hash chains.
                std::memset(window + strStart + lookahead, 0, kMinMatch - 1);
            } else {
                lookahead += n;
            }
        } while (lookahead < kMinLookahead && !eofile && !failed);
    }

    unsigned longestMatch(unsigned curMatch)
    {
        unsigned chainLength = kMaxChain;
        const uint8_t *scan = window + strStart;
        // Starting from the previous match's length means only a longer one is accepted. If none
        // is found, matchStart stays as it was and the old length is returned.
        int bestLen = int(prevLength);
        // Chain entries at or below this are too far back, or are the end mark. The first
        // candidate isn't tested here, so the caller must have checked it.
        const unsigned limit = strStart > kMaxDist ? strStart - kMaxDist : kNil;
        const uint8_t *strend = window + strStart + kMaxMatch;
        uint8_t scanEnd1 = scan[bestLen - 1];
        uint8_t scanEnd = scan[bestLen];
        if (prevLength >= kGoodLength)
            chainLength >>= 2;
        do {
            const uint8_t *match = window + curMatch;
            // A candidate that differs at bestLen can't beat the best match, so its end is
            // compared first. The continue jumps to the loop condition, which steps to the next
            // chain entry.
            if (match[bestLen] != scanEnd || match[bestLen - 1] != scanEnd1 || match[0] != scan[0] ||
                match[1] != scan[1])
                continue;
            // The third byte is equal: the hash and the first two bytes are.
            const uint8_t *s = scan + 2;
            const uint8_t *m = match + 2;
            // The bound is tested once in eight bytes. From offset 2, 32 rounds end exactly at
            // 258, so s does not pass strend. The compare may run past the input, which is why
            // run() cuts the length to lookahead.
            do {
            } while (*++s == *++m && *++s == *++m && *++s == *++m && *++s == *++m && *++s == *++m &&
                     *++s == *++m && *++s == *++m && *++s == *++m && s < strend);
            const int len = int(kMaxMatch) - int(strend - s);
            if (len > bestLen) {
                matchStart = curMatch;
                bestLen = len;
                if (unsigned(len) >= kNiceLength)
                    break;
                scanEnd1 = scan[bestLen - 1];
                scanEnd = scan[bestLen];
            }
        } while ((curMatch = prev[curMatch & kWMask]) > limit && --chainLength != 0);
        return unsigned(bestLen);
    }

    // ---- blocks ----
    void initBlock()
    {
        for (int n = 0; n < kLCodes; ++n)
            lTree.freq[n] = 0;
        for (int n = 0; n < kDCodes; ++n)
            dTree.freq[n] = 0;
        for (int n = 0; n < kBlCodes; ++n)
            blTree.freq[n] = 0;
        // Each block sends one end code, so it is counted in advance.
        lTree.freq[kEndBlock] = 1;
        optLen = staticLen = 0;
        lastLit = lastDist = 0;
    }

    // True when the block should end here.
    bool tally(unsigned dist, unsigned lc)
    {
        // With dist 0, lc is a literal byte; otherwise it is the match length minus 3. Length 10
        // at distance 301 is kept as 7 and 300, and counts for length symbol 264 and distance code
        // 16.
        litBuf[lastLit] = uint8_t(lc);
        isMatch[lastLit] = dist != 0;
        ++lastLit;
        if (dist == 0) {
            ++lTree.freq[lc];
        } else {
            --dist;
            if (dist >= kMaxDist || lc > kMaxMatch - kMinMatch)
                fail("a match out of bounds");
            ++lTree.freq[t.lengthCode[lc] + kLiterals + 1];
            ++dTree.freq[dCode(dist, t)];
            distBuf[lastDist++] = uint16_t(dist);
        }
        // Every 4096 symbols the size is estimated at 8 bits a symbol plus 5 and the extra bits
        // per match. 4096 symbols with 1000 matches without extra bits give 37768 bits, or 4721
        // bytes; the block ends if it covers at least 9444 source bytes.
        if ((lastLit & 0xfff) == 0) {
            // A poorly compressing stretch ends the block early.
            uint64_t outLength = uint64_t(lastLit) * 8;
            const uint64_t inLength = uint64_t(long(strStart) - blockStart);
            for (int d = 0; d < kDCodes; ++d)
                outLength += uint64_t(dTree.freq[d]) * uint64_t(5 + kExtraDBits[d]);
            outLength >>= 3;
            if (lastDist < lastLit / 2 && outLength < inLength / 2)
                return true;
        }
        return lastLit == kLitBufSize - 1 || lastDist == kDistBufSize;
    }

    // On equal frequency the shallower node goes first, which keeps the tree flat and its codes
    // short.
    bool smaller(const Tree &tr, int n, int m) const
    {
        return tr.freq[n] < tr.freq[m] || (tr.freq[n] == tr.freq[m] && depth[n] <= depth[m]);
    }
    void downHeap(const Tree &tr, int k)
    {
        const int v = heap[k];
        int j = k << 1;
        while (j <= heapLen) {
            if (j < heapLen && smaller(tr, heap[j + 1], heap[j]))
                ++j;
            if (smaller(tr, v, heap[j]))
                break;
            heap[k] = heap[j];
            k = j;
            j <<= 1;
        }
        heap[k] = v;
    }

    void genBitLen(Desc &desc)
    {
        Tree &tr = *desc.tree;
        for (int bits = 0; bits <= kMaxBits; ++bits)
            blCount[bits] = 0;
        tr.len[heap[heapMax]] = 0;
        int overflow = 0;
        int h;
        // Walks from the root down, so a parent's length is known before its children need it.
        // Lengths above the limit are cut to it and counted in overflow.
        for (h = heapMax + 1; h < kHeapSize; ++h) {
            const int n = heap[h];
            int bits = tr.len[tr.dad[n]] + 1;
            if (bits > desc.maxLength) {
                bits = desc.maxLength;
                ++overflow;
            }
            tr.len[n] = uint16_t(bits);
            if (n > tr.maxCode)
                continue;
            ++blCount[bits];
            const int xbits = n >= desc.extraBase ? desc.extra[n - desc.extraBase] : 0;
            const uint64_t f = tr.freq[n];
            optLen += f * uint64_t(bits + xbits);
            if (desc.staticLen)
                staticLen += f * uint64_t(desc.staticLen[n] + xbits);
        }
        if (overflow == 0)
            return;
        do {
            // Makes room for the cut codes: a leaf from a shorter level moves one level down and
            // takes an overflowing leaf as its brother. Each round settles two of them.
            int bits = desc.maxLength - 1;
            while (blCount[bits] == 0)
                --bits;
            --blCount[bits];
            blCount[bits + 1] += 2;
            --blCount[desc.maxLength];
            overflow -= 2;
        } while (overflow > 0);
        // Hands the corrected counts out again from the least frequent leaf upwards, so the rarest
        // symbols get the longest codes. optLen is adjusted by each change in length times the
        // frequency.
        for (int bits = desc.maxLength; bits != 0; --bits) {
            int n = blCount[bits];
            while (n != 0) {
                const int m = heap[--h];
                if (m > tr.maxCode)
                    continue;
                if (tr.len[m] != bits) {
                    optLen += uint64_t((int64_t(bits) - int64_t(tr.len[m])) * int64_t(tr.freq[m]));
                    tr.len[m] = uint16_t(bits);
                }
                --n;
            }
        }
    }

    void buildTree(Desc &desc)
    {
        Tree &tr = *desc.tree;
        const int elems = desc.elems;
        int maxCode = -1;
        int node = elems;
        heapLen = 0;
        heapMax = kHeapSize;
        for (int n = 0; n < elems; ++n) {
            if (tr.freq[n] != 0) {
                heap[++heapLen] = maxCode = n;
                depth[n] = 0;
            } else {
                tr.len[n] = 0;
            }
        }
        // At least two codes of non-zero frequency, so that a tree exists.
        while (heapLen < 2) {
            const int fresh = heap[++heapLen] = maxCode < 2 ? ++maxCode : 0;
            tr.freq[fresh] = 1;
            depth[fresh] = 0;
            // The added code will not appear in the block's data. Taking its one bit off in
            // advance cancels what genBitLen() adds, so the estimate still matches the bits sent.
            --optLen;
            if (desc.staticLen)
                staticLen -= desc.staticLen[fresh];
        }
        tr.maxCode = maxCode;
        for (int n = heapLen / 2; n >= 1; --n)
            downHeap(tr, n);
        // Joins the two rarest nodes until one is left. Frequencies 5, 2 and 1 join as 1 + 2 = 3,
        // then 3 + 5 = 8, giving lengths 1, 2 and 2.
        do {
            const int n = heap[1];
            heap[1] = heap[heapLen--];
            downHeap(tr, 1);
            const int m = heap[1];
            heap[--heapMax] = n;
            heap[--heapMax] = m;
            tr.freq[node] = tr.freq[n] + tr.freq[m];
            depth[node] = uint8_t(std::max(depth[n], depth[m]) + 1);
            tr.dad[n] = tr.dad[m] = uint16_t(node);
            heap[1] = node++;
            downHeap(tr, 1);
        } while (heapLen >= 2);
        heap[--heapMax] = heap[1];
        genBitLen(desc);
        uint8_t lens[kHeapSize];
        for (int n = 0; n <= maxCode; ++n) {
            lens[n] = uint8_t(tr.len[n]);
            if (tr.len[n] > desc.maxLength)
                fail("a code longer than allowed");
        }
        makeCodes(lens, tr.code, maxCode, blCount);
    }

    void scanTree(Tree &tr, int maxCode)
    {
        // Counts the symbols sendTree() will send, so both must split runs alike. A new length is
        // sent once and repeated 3 to 6 times, hence 4 and 7; nine equal lengths become one plain,
        // a repeat of 6 and two plain.
        int prevlen = -1, nextlen = tr.len[0], count = 0, maxCount = 7, minCount = 4;
        if (nextlen == 0)
            maxCount = 138, minCount = 3;
        // Equals no real length, so the last run ends here. sendTree() reads the same slot and
        // needs it still in place.
        tr.len[maxCode + 1] = 0xffff; // guard
        for (int n = 0; n <= maxCode; ++n) {
            const int curlen = nextlen;
            nextlen = tr.len[n + 1];
            if (++count < maxCount && curlen == nextlen)
                continue;
            if (count < minCount)
                blTree.freq[curlen] += uint32_t(count);
            else if (curlen != 0) {
                if (curlen != prevlen)
                    ++blTree.freq[curlen];
                ++blTree.freq[kRep3to6];
            } else if (count <= 10)
                ++blTree.freq[kRepZ3to10];
            else
                ++blTree.freq[kRepZ11to138];
            count = 0;
            prevlen = curlen;
            if (nextlen == 0)
                maxCount = 138, minCount = 3;
            else if (curlen == nextlen)
                maxCount = 6, minCount = 3;
            else
                maxCount = 7, minCount = 4;
        }
    }

    void sendCode(int c, const Tree &tr) { sendBits(tr.code[c], tr.len[c]); }

    void sendTree(const Tree &tr, int maxCode)
    {
        int prevlen = -1, nextlen = tr.len[0], count = 0, maxCount = 7, minCount = 4;
        if (nextlen == 0)
            maxCount = 138, minCount = 3;
        for (int n = 0; n <= maxCode; ++n) {
            const int curlen = nextlen;
            nextlen = tr.len[n + 1];
            if (++count < maxCount && curlen == nextlen)
                continue;
            if (count < minCount) {
                do
                    sendCode(curlen, blTree);
                while (--count != 0);
            } else if (curlen != 0) {
                if (curlen != prevlen) {
                    sendCode(curlen, blTree);
                    --count;
                }
                sendCode(kRep3to6, blTree);
                sendBits(unsigned(count - 3), 2);
            } else if (count <= 10) {
                sendCode(kRepZ3to10, blTree);
                sendBits(unsigned(count - 3), 3);
            } else {
                // Twenty zero lengths go out as this one code, followed by 20 - 11 = 9 in 7 bits.
                sendCode(kRepZ11to138, blTree);
                sendBits(unsigned(count - 11), 7);
            }
            count = 0;
            prevlen = curlen;
            if (nextlen == 0)
                maxCount = 138, minCount = 3;
            else if (curlen == nextlen)
                maxCount = 6, minCount = 3;
            else
                maxCount = 7, minCount = 4;
        }
    }

    int buildBlTree()
    {
        // Needs both other trees finished, because it encodes their code lengths.
        scanTree(lTree, lTree.maxCode);
        scanTree(dTree, dTree.maxCode);
        buildTree(blDesc);
        int maxBlIndex;
        // Never falls below 3: the end code has a non-zero length, and at least one such length is
        // sent plain.
        for (maxBlIndex = kBlCodes - 1; maxBlIndex >= 3; --maxBlIndex)
            if (blTree.len[kBlOrder[maxBlIndex]] != 0)
                break;
        // Adds 3 bits for each length sent and 14 for the three counts. An index of 17 costs 3 *
        // 18 + 14 = 68 bits.
        optLen += 3 * uint64_t(maxBlIndex + 1) + 5 + 5 + 4;
        return maxBlIndex;
    }

    template <typename LCode, typename DCode>
    void compressBlock(const LCode &lcode, const DCode &dcode)
    {
        unsigned dx = 0;
        for (unsigned lx = 0; lx < lastLit; ++lx) {
            unsigned lc = litBuf[lx];
            if (!isMatch[lx]) {
                lcode(lc);
                continue;
            }
            // A stored length of 22 has code 13, whose base is 20, so symbol 270 is followed by
            // the value 2 in 2 extra bits. Distances work the same way.
            int code = t.lengthCode[lc];
            lcode(unsigned(code + kLiterals + 1));
            int extra = kExtraLBits[code];
            if (extra)
                sendBits(lc - unsigned(t.baseLength[code]), extra);
            unsigned dist = distBuf[dx++];
            code = dCode(dist, t);
            dcode(unsigned(code));
            extra = kExtraDBits[code];
            if (extra)
                sendBits(dist - unsigned(t.baseDist[code]), extra);
        }
        lcode(kEndBlock);
    }

    void flushBlock(const uint8_t *buf, uint64_t storedLen, bool eof)
    {
        lDesc.staticLen = t.staticLLen;
        dDesc.staticLen = t.staticDLen;
        buildTree(lDesc);
        buildTree(dDesc);
        const int maxBlIndex = buildBlTree();
        // Adds the 3 header bits and rounds up to bytes: 100 bits give 110 >> 3 = 13.
        uint64_t optLenB = (optLen + 3 + 7) >> 3;
        const uint64_t staticLenB = (staticLen + 3 + 7) >> 3;
        if (staticLenB <= optLenB)
            optLenB = staticLenB;
        const uint64_t before = bitsSent;
        // The 4 bytes are the length and its complement. Storing also needs the source bytes to be
        // in the window still, so buf must not be null.
        if (storedLen + 4 <= optLenB && buf) {
            // The lowest bit marks the last block and the two above it give the form: 0 stored, 1
            // fixed codes, 2 own codes.
            sendBits((0u << 1) + (eof ? 1 : 0), 3);
            compressedBits = (compressedBits + 3 + 7) & ~uint64_t(7);
            compressedBits += (storedLen + 4) << 3;
            copyBlock(buf, unsigned(storedLen));
        } else if (staticLenB == optLenB) {
            sendBits((1u << 1) + (eof ? 1 : 0), 3);
            compressBlock([&](unsigned c) { sendBits(t.staticLCode[c], t.staticLLen[c]); },
                          [&](unsigned c) { sendBits(t.staticDCode[c], t.staticDLen[c]); });
            compressedBits += 3 + staticLen;
            if (bitsSent - before != 3 + staticLen)
                fail("the fixed-code block differs from its estimate");
        } else {
            sendBits((2u << 1) + (eof ? 1 : 0), 3);
            const int lcodes = lTree.maxCode + 1, dcodes = dTree.maxCode + 1, blcodes = maxBlIndex + 1;
            // Can't be negative: the end code 256 is always in use, so lcodes is at least 257.
            // buildTree() likewise forces two distance codes.
            sendBits(unsigned(lcodes - 257), 5);
            sendBits(unsigned(dcodes - 1), 5);
            sendBits(unsigned(blcodes - 4), 4);
            for (int rank = 0; rank < blcodes; ++rank)
                sendBits(blTree.len[kBlOrder[rank]], 3);
            sendTree(lTree, lcodes - 1);
            sendTree(dTree, dcodes - 1);
            compressBlock([&](unsigned c) { sendCode(int(c), lTree); }, [&](unsigned c) { sendCode(int(c), dTree); });
            compressedBits += 3 + optLen;
            if (bitsSent - before != 3 + optLen)
                fail("the block's codes differ from their estimate");
        }
        initBlock();
        if (eof) {
            windup();
            // Rounds the estimate up to bytes, as windup() has done with bitsSent: 13 bits give 20
            // >> 3 = 2, the same as 16 >> 3.
            compressedBits += 7;
            if ((compressedBits >> 3) != (bitsSent >> 3))
                fail("the compressed size differs from the bits sent");
        }
    }

    void flushAt(bool eof)
    {
        // A start below zero has slid out of the buffer, so there is nothing to store from. The
        // length is still right, as both positions moved together.
        flushBlock(blockStart >= 0 ? window + blockStart : nullptr, uint64_t(long(strStart) - blockStart), eof);
    }

    void run()
    {
        std::memset(window, 0, sizeof window);
        // Clearing head is enough to forget the last stream. A slot of prev is written by
        // insertString() before a chain can lead to it.
        std::memset(head, 0, sizeof head);
        insH = 0;
        strStart = 0;
        blockStart = 0;
        matchStart = 0;
        compressedBits = 0;
        initBlock();
        lookahead = readBuf(window, kWindowSize);
        eofile = lookahead == 0;
        if (!eofile) {
            if (lookahead < kMinLookahead)
                fillWindow();
            // Puts the first two bytes into the hash, so the first insertString() completes a
            // three-byte string.
            for (unsigned j = 0; j < kMinMatch - 1; ++j)
                updateHash(window[j]);
        }
        unsigned matchLength = kMinMatch - 1;
        bool matchAvailable = false;
        // Each match is held back for one position. It is sent only if the next position finds
        // nothing longer; otherwise its first byte goes out as a literal and the longer match is
        // held instead.
        while (lookahead != 0 && !failed) {
            const unsigned hashHead = insertString(strStart);
            prevLength = matchLength;
            const unsigned prevMatch = matchStart;
            matchLength = kMinMatch - 1;
            if (hashHead != kNil && prevLength < kMaxLazy && strStart - hashHead <= kMaxDist) {
                matchLength = longestMatch(hashHead);
                if (matchLength > lookahead)
                    matchLength = lookahead;
                // A short match far back costs more than its literals.
                if (matchLength == kMinMatch && strStart - matchStart > kTooFar)
                    --matchLength;
            }
            if (prevLength >= kMinMatch && matchLength <= prevLength) {
                if (std::memcmp(window + strStart - 1, window + prevMatch, prevLength) != 0)
                    fail("a match that does not match");
                const bool flush = tally(strStart - 1 - prevMatch, prevLength - kMinMatch);
                lookahead -= prevLength - 1;
                // The match began at strStart - 1, and two of its positions are already in the
                // chains. For length 5 found at 100, strStart is 101: positions 102 to 104 are
                // inserted and strStart ends at 105.
                unsigned n = prevLength - 2;
                do {
                    ++strStart;
                    insertString(strStart);
                } while (--n != 0);
                matchAvailable = false;
                matchLength = kMinMatch - 1;
                ++strStart;
                // Waits until strStart is past the match, because flushAt() counts the source
                // bytes up to strStart as the block's.
                if (flush) {
                    flushAt(false);
                    blockStart = long(strStart);
                }
            } else if (matchAvailable) {
                // Sends the byte before strStart. The byte at strStart is still undecided, so a
                // flush comes before the step and leaves it to the next block.
                if (tally(0, window[strStart - 1])) {
                    flushAt(false);
                    blockStart = long(strStart);
                }
                ++strStart;
                --lookahead;
            } else {
                matchAvailable = true;
                ++strStart;
                --lookahead;
            }
            while (lookahead < kMinLookahead && !eofile && !failed)
                fillWindow();
        }
        if (failed)
            return;
        if (matchAvailable)
            tally(0, window[strStart - 1]);
        // Runs for empty input too, which gives a last fixed-code block of 3 + 7 = 10 bits, two
        // bytes after padding.
        flushAt(true);
        flushOut();
    }
};

DeflateCompressor::DeflateCompressor() : m_state(std::make_unique<State>()) {}

DeflateCompressor::~DeflateCompressor() = default;

bool DeflateCompressor::Compress(const ReadFn &read, const WriteFn &write)
{
    State &s = *m_state;
    // The callbacks are borrowed for this call only and dropped at its end. Counts and error text
    // are copied out on failure as well.
    s.read = &read;
    s.write = &write;
    s.failed = false;
    s.why.clear();
    s.out.clear();
    s.out.reserve(kOutputBuffer);
    s.biBuf = 0;
    s.biValid = 0;
    s.bitsSent = 0;
    s.bytesIn = s.bytesOut = 0;
    s.run();
    m_in = s.bytesIn;
    m_out = s.bytesOut;
    m_error = s.why;
    s.read = nullptr;
    s.write = nullptr;
    return !s.failed;
}
