/*
 * Turns stored code-page texts into lookup tables and keeps them for later conversions. Decoding
 * runs from base64, through bzip2 where the marker calls for it, to a builder that fills a
 * HashConvert from a complete list or patches one already filled. A registry made on first use
 * holds the description of a code page and its cache slot at the same index. The ensure functions
 * build one direction under a once flag and publish the pointer; the getters only read it, so they
 * return null until the matching ensure call has run. Toward Unicode, single-byte pages become a
 * flat array and the others a hash table.
 */
#include "netlib/base/HashConvert.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/CodePageData.h"
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"

#include <atomic>
#include <bzlib.h>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// ---- HashConvert ----------------------------------------------------------

HashConvert::~HashConvert() { freeBuckets(); }

HashConvert *HashConvert::createNew() { return new (std::nothrow) HashConvert; }

UnicodeLookup *UnicodeLookup::createNew() { return new (std::nothrow) UnicodeLookup; }

// Drops the present entries first, so a call always starts from an empty table. calloc leaves the
// run pointers null, which the other methods read as an empty bucket. A count of 0 succeeds but
// leaves no buckets: adds then fail and lookups find nothing.
bool HashConvert::allocBuckets(uint32_t count)
{
    freeBuckets();
    if (count == 0)
        return true;
    m_buckets = static_cast<unsigned char **>(std::calloc(count, sizeof(unsigned char *)));
    if (!m_buckets)
        return false;
    m_count = count;
    return true;
}

// Resets the pointer and the count too, so a repeated call, such as the destructor's after an
// explicit one, does nothing.
void HashConvert::freeBuckets()
{
    for (uint32_t i = 0; i < m_count; ++i)
        std::free(m_buckets[i]);
    std::free(m_buckets);
    m_buckets = nullptr;
    m_count = 0;
}

// Reads up to four leading key bytes as a little-endian number and takes it modulo the bucket
// count. The key {0x41, 0x30} gives 0x3041 = 12353, which lands in bucket 248 of 269. Callers
// check first that m_count is not 0.
uint32_t HashConvert::bucketOf(const unsigned char *key, int keyLen) const
{
    uint32_t v = 0;
    for (int i = (keyLen < 4 ? keyLen : 4) - 1; i >= 0; --i)
        v = (v << 8) | key[i];
    return v % m_count;
}

namespace {

// Length of a bucket run including its closing zero byte.
size_t runLength(const unsigned char *run)
{
    const unsigned char *p = run;
    // A run is a chain of key length, key, value length, value, closed by a zero where the next
    // key length would stand. Keys have at least one byte, so that zero is unambiguous, while a
    // value length of 0 is allowed.
    while (*p) {
        p += 1 + *p;
        p += 1 + *p;
    }
    return static_cast<size_t>(p - run) + 1;
}

} // namespace

bool HashConvert::addEntry(const unsigned char *key, int keyLen, const unsigned char *value, int valueLen)
{
    // One length byte per part limits both to 255, and a key length of 0 would read as the end of
    // the run.
    if (m_count == 0 || keyLen < 1 || keyLen > 255 || valueLen < 0 || valueLen > 255)
        return false;
    unsigned char *&run = m_buckets[bucketOf(key, keyLen)];
    // old leaves out the closing zero, so the new entry overwrites it. The 3 extra bytes are the
    // two lengths and a new closing zero: a first entry with a 2-byte key and a 1-byte value takes
    // 6 bytes, a second like it brings the run to 11.
    const size_t old = run ? runLength(run) - 1 : 0;
    auto *grown = static_cast<unsigned char *>(std::realloc(run, old + size_t(keyLen) + size_t(valueLen) + 3));
    // run still points at the old block, which a failed realloc leaves intact, so the bucket keeps
    // its entries.
    if (!grown)
        return false;
    unsigned char *p = grown + old;
    *p++ = static_cast<unsigned char>(keyLen);
    std::memcpy(p, key, size_t(keyLen));
    p += keyLen;
    *p++ = static_cast<unsigned char>(valueLen);
    if (valueLen)
        std::memcpy(p, value, size_t(valueLen));
    p[valueLen] = 0;
    run = grown;
    return true;
}

void HashConvert::removeEntry(const unsigned char *key, int keyLen)
{
    if (m_count == 0 || keyLen < 1)
        return;
    unsigned char *&run = m_buckets[bucketOf(key, keyLen)];
    if (!run)
        return;
    // Compacts the run in place, keeping the entries with other keys in order.
    unsigned char *src = run, *dst = run;
    while (*src) {
        const int kl = src[0];
        const int vl = src[1 + kl];
        const size_t entry = size_t(kl) + size_t(vl) + 2;
        const bool same = kl == keyLen && std::memcmp(src + 1, key, size_t(kl)) == 0;
        if (!same) {
            // memmove, because once an entry has been dropped dst lags behind src and the two
            // ranges can overlap.
            std::memmove(dst, src, entry);
            dst += entry;
        }
        src += entry;
    }
    *dst = 0;
    // Nothing was kept, so the bucket goes back to the null pointer that stands for empty.
    if (dst == run) {
        std::free(run);
        run = nullptr;
    }
}

// valueOut needs room for 255 bytes, the longest value an entry can hold, as no size is passed. It
// is left untouched when the key is absent.
void HashConvert::lookup(const unsigned char *key, int keyLen, unsigned char *valueOut, int &valueLen) const
{
    valueLen = 0;
    if (m_count == 0 || keyLen < 1)
        return;
    const unsigned char *p = m_buckets[bucketOf(key, keyLen)];
    if (!p)
        return;
    while (*p) {
        const int kl = p[0];
        const int vl = p[1 + kl];
        if (kl == keyLen && std::memcmp(p + 1, key, size_t(kl)) == 0) {
            std::memcpy(valueOut, p + 2 + kl, size_t(vl));
            valueLen = vl;
            return;
        }
        p += kl + vl + 2;
    }
}

void HashConvert::buildReverse(HashConvert &other) const
{
    for (uint32_t b = 0; b < m_count; ++b) {
        const unsigned char *p = m_buckets[b];
        if (!p)
            continue;
        while (*p) {
            const int kl = p[0];
            const int vl = p[1 + kl];
            // The value becomes a key in other, and keys cannot be empty. Where several keys share
            // a value, the first one visited answers lookups in an initially empty other.
            if (vl > 0)
                other.addEntry(p + 2 + kl, vl, p + 1, kl);
            p += kl + vl + 2;
        }
    }
}

// ---- Stored texts ---------------------------------------------------------

namespace {

// Succeeds only when the end of the bzip2 stream is reached; after a failure out may already hold
// part of the data.
bool bunzip(const unsigned char *in, uint32_t n, DataBuffer &out)
{
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return false;
    s.next_in = const_cast<char *>(reinterpret_cast<const char *>(in));
    s.avail_in = n;
    char block[16384];
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        s.next_out = block;
        s.avail_out = sizeof block;
        rc = BZ2_bzDecompress(&s);
        const uint32_t got = static_cast<uint32_t>(sizeof block - s.avail_out);
        if ((rc == BZ_OK || rc == BZ_STREAM_END) && got && !out.append(block, got))
            rc = BZ_MEM_ERROR;
        // With the input used up and no output produced, another call would make no progress, so a
        // cut-off stream would loop forever without this.
        if (rc == BZ_OK && s.avail_in == 0 && got == 0)
            rc = BZ_UNEXPECTED_EOF;
    }
    BZ2_bzDecompressEnd(&s);
    return rc == BZ_STREAM_END;
}

uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

bool loadHashConvertTable(const char *storedText, HashConvert &table, bool keyIsUnicode, LogBase &log)
{
    if (!storedText || !*storedText)
        return false;
    DataBuffer raw;
    if (!ContentCoding::decodeBase64ToDb(storedText + 1, static_cast<uint32_t>(std::strlen(storedText + 1)), raw))
        return false;
    DataBuffer expanded;
    const DataBuffer *data = &raw;
    // The marker x means the base64 holds the table data as it is; with another marker the data is
    // bzip2-compressed inside.
    if (storedText[0] != 'x') {
        if (!bunzip(raw.getData(), raw.getSize(), expanded))
            return false;
        data = &expanded;
    }
    if (data->getSize() < 2)
        return false;
    const unsigned char *d = data->getData();
    // Two header bytes precede the body: the flag and the kind. A diff text passes here too, so
    // its flag replaces the one set by the complete text.
    table.setFlag(d[0] == 'a');
    // Diffs describe only the from-Unicode direction, so a table keyed by code-page bytes takes no
    // entries from them, and that counts as success.
    if (d[1] == 'd')
        return keyIsUnicode ? buildFromDiffs(d + 2, data->getSize() - 2, table, log) : true;
    return buildFromComplete(d + 2, data->getSize() - 2, table, keyIsUnicode, log);
}

// Reads two zero-ended lists of differences: 3-byte records for single bytes, then 4-byte records
// for pairs. Running sums give the real values, so 41 41 00 01 01 00 yields 0x41 for U+0041, then
// 0x42 for U+0042. A record cut off by the end of the body returns false, with the entries before
// it left in the table.
bool buildFromComplete(const unsigned char *body, uint32_t n, HashConvert &table, bool keyIsUnicode, LogBase &)
{
    uint32_t i = 0;
    unsigned byte = 0, code = 0;
    while (i < n && body[i] != 0) {
        if (i + 3 > n)
            return false;
        // The sums wrap, so a difference can also step backward: adding 0xFFFF to the code lowers
        // it by one.
        byte = (byte + body[i]) & 0xFF;
        code = (code + le16(body + i + 1)) & 0xFFFF;
        const unsigned char b = static_cast<unsigned char>(byte);
        const unsigned char u[2] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8)};
        if (keyIsUnicode)
            table.addEntry(u, 2, &b, 1);
        else
            table.addEntry(&b, 1, u, 2);
        i += 3;
    }
    // Skips the zero that closed the first list; the second list starts its own sums from 0.
    ++i;
    unsigned dbcs = 0;
    code = 0;
    while (i + 2 <= n && le16(body + i) != 0) {
        if (i + 4 > n)
            return false;
        dbcs = (dbcs + le16(body + i)) & 0xFFFF;
        code = (code + le16(body + i + 2)) & 0xFFFF;
        // Code-page pairs are stored lead byte first, Unicode units low byte first: 0x8140 becomes
        // {0x81, 0x40} and U+3000 becomes {0x00, 0x30}. Lookups must build their keys in the same
        // order.
        const unsigned char c[2] = {static_cast<unsigned char>(dbcs >> 8), static_cast<unsigned char>(dbcs)};
        const unsigned char u[2] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8)};
        if (keyIsUnicode)
            table.addEntry(u, 2, c, 2);
        else
            table.addEntry(c, 2, u, 2);
        i += 4;
    }
    return true;
}

// Patches a table keyed by Unicode, using absolute values instead of differences. Three zero-ended
// lists follow one another: units to drop, 3-byte records of a byte and its unit, 4-byte records
// of a pair and its unit. In the second list, 5C A5 00 makes U+00A5 convert to 0x5C.
bool buildFromDiffs(const unsigned char *body, uint32_t n, HashConvert &table, LogBase &)
{
    uint32_t i = 0;
    for (; i + 2 <= n && le16(body + i) != 0; i += 2)
        table.removeEntry(body + i, 2);
    i += 2;
    for (; i + 3 <= n && body[i] != 0; i += 3) {
        // The old mapping has to go first: addEntry appends, and lookup would go on returning the
        // earlier entry.
        table.removeEntry(body + i + 1, 2);
        table.addEntry(body + i + 1, 2, body + i, 1);
    }
    i += 1;
    for (; i + 4 <= n && le16(body + i) != 0; i += 4) {
        table.removeEntry(body + i + 2, 2);
        table.addEntry(body + i + 2, 2, body + i, 2);
    }
    return true;
}

// Flattens a byte-keyed table into an array indexed by the byte. With the flag set, bytes 0x01 to
// 0x7F stand for themselves whatever the table holds. A byte whose value is not exactly two bytes
// long gets 0.
void fillSingleByteTable(const HashConvert &byByte, UnicodeLookup &out)
{
    out.entries[0] = 0;
    for (int b = 1; b < 256; ++b) {
        out.entries[b] = 0;
        if (byByte.getFlag() && b < 0x80) {
            out.entries[b] = static_cast<uint16_t>(b);
            continue;
        }
        const unsigned char key = static_cast<unsigned char>(b);
        unsigned char value[256];
        int len = 0;
        byByte.lookup(&key, 1, value, len);
        if (len == 2)
            out.entries[b] = le16(value);
    }
}

// ---- Caches ---------------------------------------------------------------

namespace {

// Fixed facts about a code page, filled in by Registry::add. complete is null for a page that is
// known but has no mapping; diff is applied on top of complete and only for the from-Unicode
// table.
struct PageInfo {
    int codePage;
    const char *complete;
    const char *diff;
    bool multi;
    int fromBuckets;
    int toBuckets;
    int buildFromOther;  // 10001: the to-Unicode table is the reverse of the from-Unicode table (when it has one)
};

// The two directions have separate once flags because building one can require the other, as for
// 10001. At most one of toHash and toLookup is set, depending on whether the page is multi-byte.
struct PageCache {
    std::once_flag fromOnce, toOnce;
    std::atomic<HashConvert *> from{nullptr};
    std::atomic<HashConvert *> toHash{nullptr};
    std::atomic<UnicodeLookup *> toLookup{nullptr};
};

void multiBuckets(int codePage, int &from, int &to)
{
    switch (codePage) {
    case 932: from = 7669; to = 4919; break;
    case 936: case 950: case 51936: from = to = 7649; break;
    case 51932: case 10001: from = to = 4919; break;
    default: from = to = 7669; break;
    }
}

const CodePageText *textOf(int codePage)
{
    // Swaps a page that shares another's text for that other page. The scan goes on with the new
    // number, so a later row can redirect it again.
    for (int k = 0; k < kSharedTextPageCount; ++k) {
        if (kSharedTextPages[k][0] == codePage)
            codePage = kSharedTextPages[k][1];
    }
    for (int k = 0; k < kCodePageTextCount; ++k) {
        if (kCodePageTexts[k].codePage == codePage)
            return &kCodePageTexts[k];
    }
    return nullptr;
}

// The code pages with tables, in a fixed order, each with its cache slot.
struct Registry {
    // Must cover the rows of both source tables together, since the constructor adds one slot per
    // row.
    static constexpr int kMax = 128;
    PageInfo info[kMax];
    int count = 0;
    PageCache caches[kMax];

    Registry()
    {
        for (int k = 0; k < kCodePageTextCount; ++k)
            add(kCodePageTexts[k].codePage);
        for (int k = 0; k < kSharedTextPageCount; ++k)
            add(kSharedTextPages[k][0]);
    }
    // indexOf returns the first match, so for a number added twice the earlier slot counts. Bucket
    // counts start at the single-byte sizes and are replaced for multi-byte pages.
    void add(int codePage)
    {
        const CodePageText *t = textOf(codePage);
        PageInfo &p = info[count++];
        p.codePage = codePage;
        p.complete = t ? t->complete : nullptr;
        p.diff = t ? t->fromUnicodeDiff : nullptr;
        p.multi = t && t->multiByte;
        p.fromBuckets = 269;
        p.toBuckets = 283;
        p.buildFromOther = codePage == 10001;
        if (p.multi)
            multiBuckets(codePage, p.fromBuckets, p.toBuckets);
    }
    int indexOf(int codePage) const
    {
        for (int k = 0; k < count; ++k) {
            if (info[k].codePage == codePage)
                return k;
        }
        return -1;
    }
};

// Built on the first call, which C++ guards against concurrent callers. count and info do not
// change after that, so reading them takes no lock.
Registry &registry()
{
    static Registry r;
    return r;
}

// Null only when the table or its buckets cannot be allocated. The diff goes in second because it
// removes and replaces mappings of the complete text.
HashConvert *buildFromUnicode(const PageInfo &p, LogBase &log)
{
    HashConvert *t = HashConvert::createNew();
    if (!t || !t->allocBuckets(static_cast<uint32_t>(p.fromBuckets))) {
        delete t;
        return nullptr;
    }
    if (p.complete && loadHashConvertTable(p.complete, *t, true, log) && p.diff)
        loadHashConvertTable(p.diff, *t, true, log);
    return t;
}

} // namespace

bool isTableCodePage(int codePage) { return registry().indexOf(codePage) >= 0; }

bool isUnavailableCodePage(int codePage)
{
    Registry &r = registry();
    const int k = r.indexOf(codePage);
    return k >= 0 && !r.info[k].complete;
}

// False for an unknown page as well, so a false result alone does not mean multi-byte.
bool isSingleByteTableCodePage(int codePage)
{
    Registry &r = registry();
    const int k = r.indexOf(codePage);
    return k >= 0 && !r.info[k].multi;
}

// Concurrent callers wait in call_once until the first has stored its result. A failed allocation
// leaves null in place and is not retried, so later calls return false too.
bool ensureHashFromUnicode(int codePage, LogBase &log)
{
    Registry &r = registry();
    const int k = r.indexOf(codePage);
    if (k < 0 || !r.info[k].complete)
        return false;
    PageCache &c = r.caches[k];
    std::call_once(c.fromOnce, [&] { c.from.store(buildFromUnicode(r.info[k], log), std::memory_order_release); });
    return c.from.load(std::memory_order_acquire) != nullptr;
}

bool ensureHashToUnicode(int codePage, LogBase &log)
{
    Registry &r = registry();
    const int k = r.indexOf(codePage);
    if (k < 0 || !r.info[k].complete)
        return false;
    PageCache &c = r.caches[k];
    const PageInfo &p = r.info[k];
    std::call_once(c.toOnce, [&] {
        if (!p.multi) {
            UnicodeLookup *lookup = UnicodeLookup::createNew();
            // Needed only while the array is filled; afterwards the 256 entries answer on their
            // own.
            HashConvert temp;
            if (lookup && temp.allocBuckets(static_cast<uint32_t>(p.toBuckets))) {
                if (p.complete)
                    loadHashConvertTable(p.complete, temp, false, log);
                fillSingleByteTable(temp, *lookup);
                c.toLookup.store(lookup, std::memory_order_release);
            } else {
                delete lookup;
            }
            return;
        }
        HashConvert *t = HashConvert::createNew();
        if (!t || !t->allocBuckets(static_cast<uint32_t>(p.toBuckets))) {
            delete t;
            return;
        }
        if (p.buildFromOther) {
            // Runs under fromOnce while toOnce is still in progress, which works because the flags
            // differ. A diff is already applied to the from-Unicode table, so the reverse reflects
            // it as well.
            if (ensureHashFromUnicode(codePage, log)) {
                const HashConvert *from = c.from.load(std::memory_order_acquire);
                t->setFlag(from->getFlag());
                from->buildReverse(*t);
            }
        } else if (p.complete) {
            loadHashConvertTable(p.complete, *t, false, log);
        }
        // Published only after filling; the release store pairs with the acquire loads, so a
        // reader that sees the pointer also sees the contents.
        c.toHash.store(t, std::memory_order_release);
    });
    return c.toLookup.load(std::memory_order_acquire) || c.toHash.load(std::memory_order_acquire);
}

const HashConvert *fromUnicodeTable(int codePage)
{
    Registry &r = registry();
    const int k = r.indexOf(codePage);
    return k < 0 ? nullptr : r.caches[k].from.load(std::memory_order_acquire);
}

// Stays null for a single-byte page even after building, since that result is in toUnicodeLookup.
const HashConvert *toUnicodeHash(int codePage)
{
    Registry &r = registry();
    const int k = r.indexOf(codePage);
    return k < 0 ? nullptr : r.caches[k].toHash.load(std::memory_order_acquire);
}

const UnicodeLookup *toUnicodeLookup(int codePage)
{
    Registry &r = registry();
    const int k = r.indexOf(codePage);
    return k < 0 ? nullptr : r.caches[k].toLookup.load(std::memory_order_acquire);
}

const unsigned char *getJapaneseTable()
{
    static const DataBuffer *table = [] {
        auto *db = new DataBuffer;
        const char *text = kJapaneseIbmTableText;
        ContentCoding::decodeBase64ToDb(text + 1, static_cast<uint32_t>(std::strlen(text + 1)), *db);
        // 752 bytes are 4 rows of 94 two-byte codes. Zero padding keeps a shorter result readable
        // to the end, and fromIso2022Jp takes a zero lead byte as an empty cell.
        if (db->getSize() < 752)
            db->appendCharN(0, 752 - db->getSize());
        return db;
    }();
    return table->getData();
}
