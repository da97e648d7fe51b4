/*
 * Hands out pseudo-random words, ranges and bytes from one R250 generator that the whole process
 * shares. The first use builds it and fills its table; after that each draw XORs two table words
 * and stores the result back, so the table itself is the state. The static methods take the
 * generator's lock before they draw or refill, because R250's own methods do not lock.
 */
#include "netlib/base/TesvarnRand.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"

#include <cstdlib>
#include <cstring>

namespace {

struct R250 {
    uint32_t table[250];
    int i = 0;
    int j = 103;
    TesvarnCritSec lock;

    void fillFromCrt(uint32_t seedValue)
    {
        std::srand(seedValue);
        for (int k = 249; k >= 0; --k) {
            // rand() promises only 15 bits, so three calls make one word: 15 + 15 bits on top and
            // 2 from the third call below.
            const uint32_t r1 = static_cast<uint32_t>(std::rand()) & 0x7FFF;
            const uint32_t r2 = static_cast<uint32_t>(std::rand()) & 0x7FFF;
            const uint32_t r3 = static_cast<uint32_t>(std::rand()) & 0x7FFF;
            table[k] = ((r1 | (r2 << 15)) << 2) | (r3 & 3);
        }
    }

    void makeIndependent()
    {
        for (int k = 0; k < 32; ++k) {
            // Words 3, 10, 17 and so on up to 220 each get a different highest bit: for k = 2,
            // word 17 loses bits 31 and 30 and gains bit 29. No XOR of these 32 words can then be
            // zero, so the bit columns stay independent whatever the fill gave.
            uint32_t &w = table[3 + 7 * k];
            w = (w & (0xFFFFFFFFu >> k)) | (0x80000000u >> k);
        }
    }

    void fillTable()
    {
        i = 0;
        j = 103;
        if (!systemRandomBytes(sizeof table, table))
            fillFromCrt(LogBase::tickCountMs() ^ currentThreadId());
        makeIndependent();
    }

    uint32_t next()
    {
        // j runs 103 ahead of i, so the new word is the one from 250 draws ago XOR the one from
        // 147 draws ago.
        const uint32_t v = table[i] ^ table[j];
        table[i] = v;
        i = (i + 1) % 250;
        j = (j + 1) % 250;
        return v;
    }
};

// Built once, also when several threads arrive at the first use together.
R250 &generator()
{
    static R250 *g = [] {
        auto *r = new R250;
        CritSecExitor hold(r->lock);
        r->fillTable();
        std::srand(r->next());
        return r;
    }();
    return *g;
}

void appendWords(R250 &g, int count, DataBuffer &out, bool nonZero)
{
    const uint32_t before = out.getSize();
    uint32_t added = 0;
    int rejected = 0;
    while (added < static_cast<uint32_t>(count)) {
        const uint32_t v = g.next();
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        if (nonZero && (!b[0] || !b[1] || !b[2] || !b[3])) {
            if (++rejected > 100) {
                std::srand(LogBase::tickCountMs());
                g.fillTable();
                rejected = 0;
            }
            continue;
        }
        rejected = 0;
        if (!out.append(b, 4)) {
            out.setSize(before);
            return;
        }
        added += 4;
    }
    // Whole words are appended, so a count of 5 adds 8 bytes and the last 3 are cut off here.
    out.setSize(before + static_cast<uint32_t>(count));
}

} // namespace

uint32_t TesvarnRand::randomUInt32()
{
    R250 &g = generator();
    CritSecExitor hold(g.lock);
    return g.next();
}

uint32_t TesvarnRand::randomInt(uint32_t low, uint32_t high)
{
    R250 &g = generator();
    if (low == high)
        return low;
    CritSecExitor hold(g.lock);
    const uint32_t x = g.next() & 0xFFFFFF;
    const double span = static_cast<double>(high) - static_cast<double>(low) + 1.0;
    // Scales 24 random bits onto the range: for 10 to 12 the span is 3 and the largest x gives
    // just under 13, which the first clamp brings to 12. With low above high, the two clamps in
    // this order answer low.
    double v = static_cast<double>(low) + static_cast<double>(x) * span / 16777216.0;
    if (v > static_cast<double>(high))
        v = high;
    if (v < static_cast<double>(low))
        v = low;
    return static_cast<uint32_t>(v);
}

namespace {
bool appendGeneratorBytes(int count, DataBuffer &out, bool nonZero)
{
    if (count <= 0)
        return true;
    R250 &g = generator();
    CritSecExitor hold(g.lock);
    if (!out.ensureCapacity(out.getSize() + static_cast<uint32_t>(count) + 4))
        return false;
    const uint32_t before = out.getSize();
    appendWords(g, count, out, nonZero);
    return out.getSize() == before + static_cast<uint32_t>(count);
}
} // namespace

bool TesvarnRand::appendRandomBytes(int count, DataBuffer &out) { return appendGeneratorBytes(count, out, false); }

bool TesvarnRand::appendNonZeroRandomBytes(int count, DataBuffer &out)
{
    return appendGeneratorBytes(count, out, true);
}

void TesvarnRand::seed(uint32_t value)
{
    R250 &g = generator();
    CritSecExitor hold(g.lock);
    std::srand(value);
    g.fillTable();
}

void TesvarnRand::reseedFromTickCount()
{
    R250 &g = generator();
    CritSecExitor hold(g.lock);
    std::srand(LogBase::tickCountMs());
    g.fillTable();
}

uint32_t TesvarnRand::tableWordForTest(int k)
{
    R250 &g = generator();
    CritSecExitor hold(g.lock);
    // Adding 250 lets negative indexes wrap: -1 % 250 is -1, which becomes 249.
    return g.table[((k % 250) + 250) % 250];
}

void TesvarnRand::fillTableFromCrtForTest(uint32_t seedValue)
{
    R250 &g = generator();
    CritSecExitor hold(g.lock);
    g.i = 0;
    g.j = 103;
    g.fillFromCrt(seedValue);
    g.makeIndependent();
}
