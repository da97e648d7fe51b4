/*
 * Keeps an element's attributes as length-prefixed entries in one block and finds them by walking
 * the entries from the front. Readers go through usedBytes and entryAt, which hide whether the
 * block is borrowed or owned; the two differ in header size, 4 bytes against 8. Methods that add
 * or remove call own() first, so text lent by the reader is never edited in place. Offsets are
 * counted from the first entry, not from the block, and so stay true when own() changes the
 * header.
 */
#include "netlib/xml/AttributeSet.h"

#include "netlib/base/BaseFunctions.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr uint32_t kBorrowedBit = 0x80000000u;
constexpr uint32_t kOwnedHeader = 8; // used bytes, reserved bytes

// Copies bytewise because a number may stand at any address: lengths follow entries of arbitrary
// size, and a borrowed block starts wherever its region does.
uint32_t get32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void put32(unsigned char *p, uint32_t v) { std::memcpy(p, &v, 4); }

// A length: one byte below 255, else 255 and four bytes.
uint32_t lengthSize(uint32_t n) { return n < 255 ? 1 : 5; }

unsigned char *putLength(unsigned char *p, uint32_t n)
{
    // 255 itself marks the long form, so 254 is the largest one-byte length. A length of 300 is
    // written as the byte 255 and then 300 in four bytes, five bytes in all.
    if (n < 255) {
        *p = static_cast<unsigned char>(n);
        return p + 1;
    }
    *p = 255;
    put32(p + 1, n);
    return p + 5;
}

const unsigned char *getLength(const unsigned char *p, int &n)
{
    if (*p < 255) {
        n = *p;
        return p + 1;
    }
    n = static_cast<int>(get32(p + 1));
    return p + 5;
}
} // namespace

AttributeSet::~AttributeSet()
{
    // A borrowed block lies inside memory that belongs to someone else and must not go to free.
    if (!borrowed())
        std::free(m_block);
}

bool AttributeSet::borrowed() const { return m_block && (get32(m_block) & kBorrowedBit); }

uint32_t AttributeSet::usedBytes() const { return m_block ? get32(m_block) & ~kBorrowedBit : 0; }

bool AttributeSet::own()
{
    if (!borrowed())
        return true;
    // The reserve equals the used bytes, so the next addition has to enlarge the block. The
    // borrowed block is left as it is, not freed, and m_block changes only once the copy is
    // complete.
    const uint32_t used = usedBytes();
    auto *block = static_cast<unsigned char *>(std::malloc(kOwnedHeader + used));
    if (!block)
        return false;
    std::memcpy(block + kOwnedHeader, m_block + 4, used);
    put32(block, used);
    put32(block + 4, used);
    m_block = block;
    return true;
}

void AttributeSet::compact()
{
    if (!m_block || borrowed() || get32(m_block + 4) == usedBytes())
        return;
    // If realloc fails, the old block and its recorded reserve are still right, so nothing needs
    // undoing.
    if (auto *block = static_cast<unsigned char *>(std::realloc(m_block, kOwnedHeader + usedBytes()))) {
        m_block = block;
        put32(m_block + 4, usedBytes());
    }
}

int AttributeSet::getNumAttributes() const
{
    const uint32_t used = usedBytes();
    int n = 0;
    // There is no stored count; each call steps through the entries by their sizes until the used
    // bytes are consumed.
    for (uint32_t off = 0; off < used; ++n)
        off += uint32_t(entryAt(off).size);
    return n;
}

AttributeSet::Entry AttributeSet::entryAt(uint32_t at) const
{
    Entry e{};
    // Both lengths come before both texts. For the name "id" and the value "7" the bytes are 2, 1,
    // 'i', 'd', '7': name starts at offset 2, value at offset 4, and size is 5.
    const unsigned char *start = entries() + at;
    const unsigned char *p = getLength(start, e.nameLen);
    p = getLength(p, e.valueLen);
    e.name = reinterpret_cast<const char *>(p);
    e.value = e.name + e.nameLen;
    e.size = static_cast<int>(p - start) + e.nameLen + e.valueLen;
    return e;
}

uint32_t AttributeSet::packedSize(uint32_t nameLen, uint32_t valueLen)
{
    return lengthSize(nameLen) + lengthSize(valueLen) + nameLen + valueLen;
}

unsigned char *AttributeSet::packEntry(unsigned char *at, const char *name, uint32_t nameLen, const char *value,
                                       uint32_t valueLen)
{
    unsigned char *p = putLength(at, nameLen);
    p = putLength(p, valueLen);
    std::memcpy(p, name, nameLen);
    // The test lets a caller pass a null value with length 0, since memcpy must not be given a
    // null pointer.
    if (valueLen)
        std::memcpy(p + nameLen, value, valueLen);
    return p + nameLen + valueLen;
}

bool AttributeSet::adoptPacked(unsigned char *region, size_t regionSize, const unsigned char *packed, uint32_t used)
{
    // No entries for an empty set counts as success; a set that already has a block refuses,
    // whatever is offered.
    if (m_block || used == 0)
        return !m_block;
    if (used >= kBorrowedBit)
        return false;
    // A borrowed block needs 4 bytes beyond the entries: 10 used bytes fit a region of 14.
    if (region && regionSize >= 4 + size_t(used)) {
        // The packed entries may overlap the region, hence memmove. The header is written
        // afterwards, since writing it first could destroy entry bytes not yet moved.
        std::memmove(region + 4, packed, used);
        put32(region, used | kBorrowedBit);
        m_block = region;
        return true;
    }
    auto *block = static_cast<unsigned char *>(std::malloc(kOwnedHeader + used));
    if (!block)
        return false;
    std::memcpy(block + kOwnedHeader, packed, used);
    put32(block, used);
    put32(block + 4, used);
    m_block = block;
    return true;
}

bool AttributeSet::addAttribute(const char *name, const char *value)
{
    if (!name || !*name)
        return true;
    if (!value)
        value = "";
    const size_t nameLen = std::strlen(name);
    const size_t valueLen = std::strlen(value);
    if (nameLen > 0x7fffffffu || valueLen > 0x7fffffffu || !own())
        return false;
    const uint32_t used = usedBytes();
    // Added up in 64 bits so that the sum cannot wrap before it is checked. The limit below keeps
    // the top bit of the used count free for the borrowed mark and lets entry sizes fit an int.
    const uint64_t grown = uint64_t(used) + packedSize(uint32_t(nameLen), uint32_t(valueLen));
    if (grown > 0x7fffffffu)
        return false;
    if (!m_block || grown > get32(m_block + 4)) {
        // Exact sizes for the few attributes of an ordinary element; a growing
        // reserve once there are many, so that adding stays linear.
        uint64_t cap = grown < 256 ? grown : grown + grown / 2;
        // The extra half is dropped when it would pass the limit. Normally 200 needed bytes
        // reserve 200, while 300 reserve 450.
        if (cap > 0x7fffffffu)
            cap = grown;
        auto *block = static_cast<unsigned char *>(std::realloc(m_block, kOwnedHeader + cap));
        if (!block)
            return false; // realloc leaves the old block as it was
        // A first block comes from realloc uninitialised, so its used count is set to zero before
        // the block becomes the set's.
        if (!m_block)
            put32(block, 0);
        m_block = block;
        put32(m_block + 4, uint32_t(cap));
    }
    packEntry(m_block + kOwnedHeader + used, name, uint32_t(nameLen), value, uint32_t(valueLen));
    put32(m_block, uint32_t(grown));
    return true;
}

int AttributeSet::find(const char *name, int nameLen, int startIndex, Entry &e, uint32_t &at) const
{
    const uint32_t used = usedBytes();
    uint32_t off = 0;
    // Entries vary in size, so even a search with a startIndex walks from the front and just
    // ignores matches before it. To go on to the next match, callers pass the returned index plus
    // one.
    for (int i = 0; off < used; ++i) {
        e = entryAt(off);
        if (i >= startIndex && e.nameLen == nameLen && std::memcmp(e.name, name, size_t(nameLen)) == 0) {
            at = off;
            return i;
        }
        off += uint32_t(e.size);
    }
    return -1;
}

bool AttributeSet::getAt(int i, const char *&name, int &nameLen, const char *&value, int &valueLen) const
{
    const uint32_t used = usedBytes();
    // With no used bytes there is no entry at offset 0 to decode, even if a block remains after
    // removals. On false the output arguments are untouched.
    if (i < 0 || used == 0)
        return false;
    uint32_t off = 0;
    Entry e = entryAt(0);
    for (int k = 0; k < i; ++k) {
        off += uint32_t(e.size);
        if (off >= used)
            return false;
        e = entryAt(off);
    }
    name = e.name;
    nameLen = e.nameLen;
    value = e.value;
    valueLen = e.valueLen;
    return true;
}

bool AttributeSet::getAttribute(const char *name, StringBuffer &out) const
{
    out.clear();
    if (!name || !*name)
        return false;
    Entry e{};
    uint32_t at = 0;
    if (find(name, static_cast<int>(std::strlen(name)), 0, e, at) < 0)
        return false;
    if (e.valueLen)
        out.appendN(e.value, e.valueLen);
    return true;
}

bool AttributeSet::hasAttribute(const char *name) const
{
    Entry e{};
    uint32_t at = 0;
    return name && *name && find(name, static_cast<int>(std::strlen(name)), 0, e, at) >= 0;
}

bool AttributeSet::hasAttrWithValue(const char *name, const char *value) const
{
    if (!name || !*name)
        return false;
    if (!value)
        value = "";
    const int nameLen = static_cast<int>(std::strlen(name));
    const int valueLen = static_cast<int>(std::strlen(value));
    Entry e{};
    uint32_t at = 0;
    for (int i = find(name, nameLen, 0, e, at); i >= 0; i = find(name, nameLen, i + 1, e, at)) {
        // The first value of that name that the given value begins with decides.
        if (e.valueLen == 0 && valueLen == 0)
            return true;
        if (e.valueLen <= valueLen && std::memcmp(e.value, value, size_t(e.valueLen)) == 0)
            return e.valueLen == valueLen;
    }
    return false;
}

bool AttributeSet::attrMatches(const char *name, const char *pattern) const
{
    if (!name || !*name)
        return false;
    if (!pattern)
        pattern = "";
    const int nameLen = static_cast<int>(std::strlen(name));
    Entry e{};
    uint32_t at = 0;
    for (int i = find(name, nameLen, 0, e, at); i >= 0; i = find(name, nameLen, i + 1, e, at)) {
        const int vl = e.valueLen;
        if (vl == 0 && !*pattern)
            return true;
        char small[500];
        // wildcardMatch takes terminated text, which packed values are not. Values up to 499 bytes
        // are copied to the stack with their NUL; longer ones go through a StringBuffer.
        if (vl < static_cast<int>(sizeof small)) {
            std::memcpy(small, e.value, size_t(vl));
            small[vl] = '\0';
            if (wildcardMatch(small, pattern, true))
                return true;
        } else {
            StringBuffer copy(e.value, vl, 200);
            if (wildcardMatch(copy.getString(), pattern, true))
                return true;
        }
    }
    return false;
}

bool AttributeSet::removeFirstByName(const char *name)
{
    if (!name || !*name)
        return false;
    Entry e{};
    uint32_t at = 0;
    // The search comes first so that an absent name does not cost a copy of a borrowed block.
    // After own() the pointers in e still refer to the old block, so only at and e.size are used
    // from here on.
    if (find(name, static_cast<int>(std::strlen(name)), 0, e, at) < 0 || !own())
        return false;
    const uint32_t used = usedBytes();
    unsigned char *p = m_block + kOwnedHeader + at;
    // Closes the gap by moving the later entries down. With 12 used bytes and a 4-byte entry at
    // offset 5, the last 3 bytes move and 8 remain used. The reserve stays until compact().
    std::memmove(p, p + e.size, used - at - uint32_t(e.size));
    put32(m_block, used - uint32_t(e.size));
    return true;
}

void AttributeSet::removeAllByName(const char *name)
{
    for (int i = 0; i < 101 && removeFirstByName(name); ++i) {
    }
}

void AttributeSet::serialize(StringBuffer &out) const
{
    const uint32_t used = usedBytes();
    for (uint32_t off = 0; off < used;) {
        const Entry e = entryAt(off);
        out.appendChar(' ');
        out.appendN(e.name, e.nameLen);
        out.appendN("=\"", 2);
        escapeValue(out, e.value, e.valueLen);
        out.appendChar('"');
        off += uint32_t(e.size);
    }
}

void AttributeSet::escapeValue(StringBuffer &out, const char *value, int length)
{
    if (!value)
        return;
    int run = 0; // start of the stretch not yet appended
    int i = 0;
    // Plain characters are gathered into a run and appended together. For a<b the loop appends "a"
    // and "&lt;", and the append after the loop adds "b".
    for (; i < length && value[i] != '\0'; ++i) {
        const char *rep = nullptr;
        switch (value[i]) {
        case '"': rep = "&quot;"; break;
        case '\'': rep = "&apos;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '&':
            // An ampersand stays only before '#' and a digit or 'x' within the length. So "&#38;"
            // is kept, while an already escaped "&lt;" becomes "&amp;lt;".
            if (!(i + 2 < length && value[i + 1] == '#' &&
                  ((value[i + 2] >= '0' && value[i + 2] <= '9') || value[i + 2] == 'x')))
                rep = "&amp;";
            break;
        default: break;
        }
        if (rep) {
            out.appendN(value + run, i - run);
            out.append(rep);
            run = i + 1;
        }
    }
    out.appendN(value + run, i - run);
}
