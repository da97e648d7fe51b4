/*
 * Maps a byte, or a two-byte code, directly to its packed UTF-8 bytes through one table per code
 * page. forCodePage fills a table under a lock from the to-Unicode data and keeps it in a
 * process-wide store. Afterwards convert and independentPrefix only read the finished table, so
 * they take no lock. A page with a mapping that is not exactly one non-surrogate UTF-16 unit is
 * refused, and the caller gets null.
 */
#include "netlib/base/CodePageUtf8.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/HashConvert.h"
#include "netlib/base/LogBase.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Set even when the length is 0, which tells a mapped character that vanishes from a byte that is
// not in the page, whose whole entry is 0.
constexpr uint32_t kPresent = 0x80000000u;

// The entry of one UTF-16 unit; false for a surrogate, whose meaning depends
// on its neighbour and so cannot be decided byte by byte.
bool entryOfUnit(unsigned u, CodePageUtf8::Entry &e)
{
    if (u >= 0xD800 && u <= 0xDFFF)
        return false;
    uint32_t bytes = 0, len = 0;
    if (u == 0) {
        len = 0; // the UTF-8 road drops zero units
    } else if (u < 0x80) {
        bytes = u;
        len = 1;
    } else if (u < 0x800) {
        bytes = (0xC0 | (u >> 6)) | ((0x80 | (u & 0x3F)) << 8);
        len = 2;
    } else {
        // The first UTF-8 byte sits lowest: U+20AC is E2 82 AC, so bytes is 0xAC82E2 and the
        // finished entry 0x83AC82E2.
        bytes = (0xE0 | (u >> 12)) | ((0x80 | ((u >> 6) & 0x3F)) << 8) | ((0x80 | (u & 0x3F)) << 16);
        len = 3;
    }
    e.v = kPresent | (len << 24) | bytes;
    return true;
}

// A table lookup's value as one unit; false when it is not exactly one unit.
bool singleUnit(const unsigned char *value, int len, unsigned &u)
{
    if (len != 2)
        return false;
    u = value[0] | (value[1] << 8);
    return true;
}

// The lock guards all the other members. refused remembers pages that cannot be reproduced
// exactly, so they are not built again; pairTables owns the arrays that m_pairs points into.
struct Store {
    std::mutex lock;
    std::map<int, std::unique_ptr<CodePageUtf8>> tables;
    std::map<int, bool> refused;
    std::vector<std::unique_ptr<CodePageUtf8::Entry[]>> pairTables;
};

Store &store()
{
    static Store s;
    return s;
}

// Needs three writable bytes at w whatever the length is. An entry of length 0 leaves w where it
// was, so the next write covers its bytes.
inline unsigned char *put(unsigned char *w, uint32_t v)
{
    const uint32_t len = (v >> 24) & 3;
    // Writing all three bytes and advancing by the length keeps the loop
    // free of branches on the length.
    w[0] = static_cast<unsigned char>(v);
    w[1] = static_cast<unsigned char>(v >> 8);
    w[2] = static_cast<unsigned char>(v >> 16);
    return w + len;
}

} // namespace

const CodePageUtf8 *CodePageUtf8::forCodePage(int codePage, LogBase &log)
{
    if (!isTableCodePage(codePage))
        return nullptr;
    Store &s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    if (auto it = s.tables.find(codePage); it != s.tables.end())
        return it->second.get();
    if (s.refused.count(codePage))
        return nullptr;
    // This failure is not recorded in refused, so a later call for the same page tries again.
    if (!ensureHashToUnicode(codePage, log))
        return nullptr;

    std::unique_ptr<CodePageUtf8> t(new CodePageUtf8);
    bool exact = true;
    if (isSingleByteTableCodePage(codePage)) {
        const UnicodeLookup *lookup = toUnicodeLookup(codePage);
        if (!lookup)
            return nullptr;
        entryOfUnit(0, t->m_single[0]);
        for (int b = 1; b < 256 && exact; ++b) {
            // A zero unit marks a byte without a mapping; its entry stays absent and convert
            // reports it. Byte 0 itself was entered above.
            const unsigned u = lookup->entries[b];
            if (u != 0)
                exact = entryOfUnit(u, t->m_single[b]);
        }
        for (bool &e : t->m_endsCharacter)
            e = true;
        t->m_asciiIdentity = true;
        for (unsigned b = 1; b < 0x80; ++b)
            t->m_asciiIdentity = t->m_asciiIdentity && lookup->entries[b] == b;
    } else {
        const HashConvert *hash = toUnicodeHash(codePage);
        if (!hash)
            return nullptr;
        t->m_doubleByte = true;
        std::unique_ptr<Entry[]> pairs(new Entry[65536]);
        bool inPair[256] = {};
        unsigned char value[256];
        for (unsigned k = 0; k < 65536 && exact; ++k) {
            const unsigned char key[2] = {static_cast<unsigned char>(k >> 8), static_cast<unsigned char>(k)};
            int len = 0;
            hash->lookup(key, 2, value, len);
            if (len == 0)
                continue;
            unsigned u;
            exact = singleUnit(value, len, u) && entryOfUnit(u, pairs[k]);
            // Both halves are marked, lead and trail, because a byte that occurs in either place
            // may not end a character.
            inPair[key[0]] = inPair[key[1]] = true;
        }
        // The single-byte rule of the two-step road, byte by byte.
        for (int b = 0; b < 256 && exact; ++b) {
            const unsigned char byte = static_cast<unsigned char>(b);
            // With the flag set, bytes below 0x80 stand for themselves and the hash is not asked.
            if (b == 0 || (b < 0x80 && hash->getFlag())) {
                entryOfUnit(static_cast<unsigned>(b), t->m_single[b]);
                continue;
            }
            int len = 0;
            hash->lookup(&byte, 1, value, len);
            unsigned u;
            if (len != 0)
                exact = singleUnit(value, len, u) && entryOfUnit(u, t->m_single[b]);
        }
        for (int b = 0; b < 256; ++b)
            t->m_endsCharacter[b] = !inPair[b];
        t->m_pairs = pairs.get();
        // Moving the unique_ptr does not move the array, so m_pairs stays valid.
        s.pairTables.push_back(std::move(pairs));
    }
    if (!exact) {
        s.refused[codePage] = true;
        return nullptr;
    }
    // Tables are never removed from the store, so the returned pointer stays good after the lock
    // is released.
    return (s.tables[codePage] = std::move(t)).get();
}

bool CodePageUtf8::convert(const unsigned char *bytes, uint32_t n, DataBuffer &out) const
{
    bool ok = true;
    // Slices keep the reserved worst case (3 bytes a byte) far from 4 GiB.
    constexpr uint32_t kSlice = 1u << 26;
    uint32_t p = 0;
    while (p < n) {
        // A pair that starts at a slice's last byte is read whole; the
        // reserve's spare bytes hold it.
        const uint32_t end = n - p > kSlice ? p + kSlice : n;
        const uint32_t size = out.getSize();
        // Three bytes for each input byte is the worst case. The data pointer is fetched after
        // this call because growing may move the block.
        if (!out.ensureCapacity(size + 3 * (end - p) + 4))
            return false;
        unsigned char *w = out.getData() + size;
        unsigned char *const start = w;
        if (!m_doubleByte) {
            for (; p < end; ++p) {
                const unsigned char b = bytes[p];
                // NUL is kept off this short cut: its entry has length 0, so it is dropped rather
                // than copied.
                if (b < 0x80 && b != 0 && m_asciiIdentity) {
                    *w++ = b;
                    continue;
                }
                const uint32_t v = m_single[b].v;
                ok &= (v & kPresent) != 0;
                w = put(w, v);
            }
        } else {
            while (p < end) {
                const unsigned char b = bytes[p];
                // The test is against n, not end, so a pair lying across two slices is still
                // recognised; p may then pass end by one. A byte that forms no pair with its
                // successor falls through to the single-byte table.
                if (p + 1 < n) {
                    const uint32_t v = m_pairs[(b << 8) | bytes[p + 1]].v;
                    if (v & kPresent) {
                        w = put(w, v);
                        p += 2;
                        continue;
                    }
                }
                const uint32_t v = m_single[b].v;
                ok &= (v & kPresent) != 0;
                w = put(w, v);
                ++p;
            }
        }
        out.setSize(size + static_cast<uint32_t>(w - start));
    }
    return ok;
}

// Scans back for the last byte that is in no two-byte code. If that is byte 4 of 6, the answer is
// 5 and two bytes remain. Single-byte pages mark every byte, so they answer n at once.
uint32_t CodePageUtf8::independentPrefix(const unsigned char *bytes, uint32_t n) const
{
    for (uint32_t i = n; i > 0; --i) {
        if (m_endsCharacter[bytes[i - 1]])
            return i;
    }
    return 0;
}
