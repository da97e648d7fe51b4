/*
 * Keeps a growable run of bytes in one block, with its size, its capacity and a flag for a block
 * that is only borrowed. Most additions pass through appendBytes, which gets room from growFor or,
 * for an exact fit, straight from reallocate. New room comes from reallocate, which copies the
 * content, frees an owned old block and leaves the buffer owning the new one. Owned blocks are
 * released with std::free, so a block handed in must come from malloc or its relatives. When
 * growth fails, the content stays as it was and the call reports it.
 */
#include "netlib/base/DataBuffer.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/UnicodeForms.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr uint64_t kMaxSize = 0xFFFFFFFFu;

// Stops the program when the object fails its own validity check, before a damaged pointer or size
// can be used to write or free memory.
inline void requireValid(const DataBuffer *db)
{
    if (!db->isValidObject())
        std::abort();
}

// True when p lies inside [block, block + n).
bool pointsInto(const void *p, const unsigned char *block, uint32_t n)
{
    // Compared as integers because ordering pointers to unrelated blocks with < has no defined
    // meaning in C++.
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(block);
    return block && a >= b && a < b + n;
}
} // namespace

DataBuffer::DataBuffer() = default;

DataBuffer::DataBuffer(unsigned char *block, uint32_t n) : m_data(block), m_size(block ? n : 0), m_capacity(block ? n : 0) {}

// Copies the bytes, so a copy of a borrowing buffer owns its own block. A constructor returns no
// result: if memory runs out, the copy is simply empty.
DataBuffer::DataBuffer(const DataBuffer &other) : TesvarnObject(other)
{
    append(other.m_data, other.m_size);
}

DataBuffer &DataBuffer::operator=(const DataBuffer &other)
{
    if (this != &other) {
        clear();
        append(other.m_data, other.m_size);
    }
    return *this;
}

DataBuffer::~DataBuffer()
{
    m_marker = 0;
    freeOwn();
    m_data = nullptr;
    m_size = m_capacity = 0;
}

DataBuffer *DataBuffer::createNewDb()
{
    return new (std::nothrow) DataBuffer();
}

void DataBuffer::freeOwn()
{
    if (!m_borrowed)
        std::free(m_data);
}

// The block must outlive its use here. Capacity equals size, so an append made right afterwards
// finds no room and moves the content to an owned block.
void DataBuffer::borrowData(const unsigned char *block, uint32_t n)
{
    requireValid(this);
    freeOwn();
    m_data = const_cast<unsigned char *>(block);
    m_size = m_capacity = block ? n : 0;
    m_borrowed = true;
}

void DataBuffer::takeOwnership(unsigned char *block, uint32_t n)
{
    requireValid(this);
    // Freeing the old block would release the very block being handed over.
    if (block == m_data)
        return;
    freeOwn();
    m_data = block;
    m_size = m_capacity = block ? n : 0;
    m_borrowed = false;
}

// Moves the block without copying, together with its borrowed flag. The other buffer is then
// emptied without a free, which leaves a single owner.
void DataBuffer::takeFrom(DataBuffer &other)
{
    requireValid(this);
    if (&other == this)
        return;
    freeOwn();
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_borrowed = other.m_borrowed;
    other.forgetData();
}

void DataBuffer::takeDataOrClear(DataBuffer *other)
{
    if (other)
        takeFrom(*other);
    else
        clear();
}

// Hands the block out without freeing it; an owned one must then be released by the caller with
// std::free. The size is reset as well, so read it before the call.
unsigned char *DataBuffer::releaseData()
{
    requireValid(this);
    unsigned char *p = m_data;
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_borrowed = false;
    return p;
}

unsigned char *DataBuffer::forgetData()
{
    unsigned char *p = m_data;
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_borrowed = false;
    return p;
}

// Gives an empty buffer a small zeroed block, so the result is null only when that allocation
// fails. The size stays 0.
unsigned char *DataBuffer::getDataEnsured()
{
    requireValid(this);
    if (!m_data) {
        m_data = static_cast<unsigned char *>(std::calloc(4, 1));
        if (!m_data)
            return nullptr;
        m_capacity = 4;
        m_size = 0;
        m_borrowed = false;
    }
    return m_data;
}

void DataBuffer::secureClear()
{
    requireValid(this);
    // A borrowed block belongs to someone else and is not overwritten. An owned block and its
    // capacity are kept for reuse.
    if (m_size && !m_borrowed)
        secureZero(m_data, m_size);
    m_size = 0;
}

bool DataBuffer::reallocate(uint32_t n)
{
    requireValid(this);
    auto *block = static_cast<unsigned char *>(allocNoThrow(n));
    // On failure the content stays where it is: losing it would turn a
    // passing memory shortage into lost data.
    if (!block)
        return false;
    // A smaller n cuts the content: 10 bytes moved into a block of 6 keep the first 6. Bytes
    // beyond the kept part are not initialised.
    uint32_t keep = m_size < n ? m_size : n;
    if (keep)
        std::memcpy(block, m_data, keep);
    freeOwn();
    m_data = block;
    m_size = keep;
    m_capacity = n;
    m_borrowed = false;
    return true;
}

bool DataBuffer::growTo(uint64_t newCapacity)
{
    // Cutting the request to the limit still leaves enough room, because the callers first check
    // that the new content itself fits.
    if (newCapacity > kMaxSize)
        newCapacity = kMaxSize;
    return reallocate(static_cast<uint32_t>(newCapacity));
}

// Allocates exactly n bytes with no reserve. A request for 0 succeeds without allocating, so
// m_data may still be null afterwards.
bool DataBuffer::ensureCapacity(uint32_t n)
{
    requireValid(this);
    if (n == 0)
        return true;
    if (m_capacity < n || !m_data)
        return reallocate(n);
    return true;
}

void DataBuffer::shrinkToFit()
{
    requireValid(this);
    // Four spare bytes are left: with size 100, a capacity of 104 stays and one of 105 is reduced.
    // A failed allocation does no harm, as the larger block is kept.
    if (static_cast<uint64_t>(m_size) + 4 < m_capacity)
        reallocate(m_size + 4);
}

bool DataBuffer::growFor(uint32_t n)
{
    static const uint32_t kTiers[] = {12000000, 8000000, 4000000, 3000000, 2000000, 1000000, 100000, 50000};
    uint64_t s = m_size;
    if (s + n > kMaxSize)
        return false;
    // Beyond the tiers a buffer grows by half its size, so that filling it
    // copies each byte a bounded number of times however large it gets.
    for (uint32_t t : kTiers)
        if (n < t && s >= t)
            return growTo(s + (s / 2 > t ? s / 2 : t));
    return growTo(s + (n > 20000 ? n : 20000));
}

// Null or empty input succeeds and changes nothing. With exact set, the block grows to just the
// needed size, which saves memory but makes a series of appends copy the content each time.
bool DataBuffer::appendBytes(const void *bytes, uint32_t n, bool exact)
{
    requireValid(this);
    if (!bytes || n == 0)
        return true;
    if (static_cast<uint64_t>(m_size) + n > kMaxSize)
        return false;
    if (static_cast<uint64_t>(m_size) + n > m_capacity) {
        // The bytes may come from this very buffer; find them again after growth.
        bool inside = pointsInto(bytes, m_data, m_capacity);
        size_t offset = inside ? static_cast<size_t>(static_cast<const unsigned char *>(bytes) - m_data) : 0;
        if (!(exact ? reallocate(m_size + n) : growFor(n)))
            return false;
        if (inside)
            bytes = m_data + offset;
    }
    // The source may lie in this buffer and overlap the target, which memcpy does not allow.
    std::memmove(m_data + m_size, bytes, n);
    m_size += n;
    return true;
}

bool DataBuffer::append(const void *bytes, uint32_t n)
{
    return appendBytes(bytes, n, false);
}

bool DataBuffer::appendExact(const void *bytes, uint32_t n)
{
    return appendBytes(bytes, n, true);
}

// Growing by half the size, or at least 10000 bytes, keeps filling a buffer byte by byte from
// reallocating at each call.
bool DataBuffer::appendChar(unsigned char c)
{
    requireValid(this);
    if (m_size == kMaxSize)
        return false;
    if (m_size >= m_capacity && !growTo(static_cast<uint64_t>(m_size) + (m_size / 2 > 10000 ? m_size / 2 : 10000)))
        return false;
    m_data[m_size++] = c;
    return true;
}

bool DataBuffer::appendCharN(unsigned char c, uint32_t n)
{
    requireValid(this);
    if (n == 0)
        return true;
    if (static_cast<uint64_t>(m_size) + n > kMaxSize)
        return false;
    if (static_cast<uint64_t>(m_size) + n > m_capacity && !growTo(static_cast<uint64_t>(m_size) + n + 10000))
        return false;
    std::memset(m_data + m_size, c, n);
    m_size += n;
    return true;
}

// Returns the number of bytes added, 0 when nothing was. A 16-bit value needs at most three:
// 0x20AC adds E2 82 AC and returns 3.
int DataBuffer::appendUtf8Char(uint16_t cp)
{
    requireValid(this);
    // Half a surrogate pair is no character and never becomes UTF-8.
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    unsigned char b[4];
    const int n = utf8Encode(cp, b);
    if (static_cast<uint64_t>(m_size) + n > kMaxSize)
        return 0;
    if (static_cast<uint64_t>(m_size) + n > m_capacity && !growTo(static_cast<uint64_t>(m_size) + 20000))
        return 0;
    std::memcpy(m_data + m_size, b, static_cast<size_t>(n));
    m_size += static_cast<uint32_t>(n);
    return n;
}

// The terminating NUL is not added.
bool DataBuffer::appendStr(const char *text)
{
    if (!text)
        return true;
    size_t n = std::strlen(text);
    if (n > kMaxSize)
        return false;
    return append(text, static_cast<uint32_t>(n));
}

bool DataBuffer::appendSb(const StringBuffer &sb)
{
    return append(sb.getString(), static_cast<uint32_t>(sb.getLength()));
}

bool DataBuffer::appendDb(const DataBuffer &other)
{
    return append(other.m_data, other.m_size);
}

// The range is cut to what other holds: offset 8 and n 5 on 10 bytes add 2. An offset at or past
// the end adds nothing and still succeeds.
bool DataBuffer::appendRange(const DataBuffer &other, uint32_t offset, uint32_t n)
{
    if (offset >= other.m_size)
        return true;
    uint32_t avail = other.m_size - offset;
    return append(other.m_data + offset, n < avail ? n : avail);
}

// With sameOrder false the bytes are added last to first, 01 02 03 becoming 03 02 01, and at most
// 40 are accepted because they are turned round in a fixed array. The plain order has no such
// limit.
bool DataBuffer::appendWithByteOrder(bool sameOrder, const void *bytes, uint32_t n)
{
    if (sameOrder)
        return append(bytes, n);
    if (n > 40)
        return false;
    if (!bytes || n == 0)
        return true;
    unsigned char rev[40];
    const auto *src = static_cast<const unsigned char *>(bytes);
    for (uint32_t i = 0; i < n; ++i)
        rev[i] = src[n - 1 - i];
    return append(rev, n);
}

bool DataBuffer::prepend(const void *bytes, uint32_t n)
{
    requireValid(this);
    if (!bytes || n == 0)
        return true;
    if (static_cast<uint64_t>(m_size) + n > kMaxSize)
        return false;
    DataBuffer copy;
    // Bytes from this buffer are copied aside first, since both the reallocation and the shift to
    // the right would move or overwrite them.
    if (pointsInto(bytes, m_data, m_capacity)) {
        if (!copy.append(bytes, n))
            return false;
        bytes = copy.m_data;
    }
    if (!ensureCapacity(m_size + n))
        return false;
    std::memmove(m_data + n, m_data, m_size);
    std::memcpy(m_data, bytes, n);
    m_size += n;
    return true;
}

void DataBuffer::removeChunk(int index, int count)
{
    requireValid(this);
    if (index < 0 || count <= 0 || static_cast<uint32_t>(index) >= m_size)
        return;
    // Added in 64 bits so that a large count cannot wrap. With size 10, index 8 and count 5 the
    // end is 13, past the content, so the buffer is cut to 8 bytes.
    uint64_t end = static_cast<uint64_t>(index) + static_cast<uint32_t>(count);
    if (end > m_size) {
        m_size = static_cast<uint32_t>(index);
        return;
    }
    std::memmove(m_data + index, m_data + end, static_cast<size_t>(m_size - end));
    m_size -= static_cast<uint32_t>(count);
}

void DataBuffer::removeFront(uint32_t n)
{
    requireValid(this);
    if (n >= m_size) {
        m_size = 0;
        return;
    }
    std::memmove(m_data, m_data + n, m_size - n);
    m_size -= n;
}

bool DataBuffer::equals(const DataBuffer &other) const
{
    return m_size == other.m_size && (m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0);
}

bool DataBuffer::equalsBytes(const void *bytes, uint32_t n) const
{
    if (n != m_size)
        return false;
    // Two empty contents are equal even when bytes is null.
    if (n == 0)
        return true;
    return bytes && std::memcmp(m_data, bytes, n) == 0;
}

const unsigned char *findBytes(const unsigned char *block, uint32_t blockLen, const unsigned char *pattern,
                               uint32_t patternLen)
{
    // An empty pattern is reported as not found, whereas memmem alone would match it at the start.
    if (!block || !pattern || patternLen == 0 || patternLen > blockLen)
        return nullptr;
    const void *p = memmem(block, blockLen, pattern, patternLen);
    return static_cast<const unsigned char *>(p);
}

const unsigned char *DataBuffer::findBytes(const void *pattern, uint32_t n) const
{
    return ::findBytes(m_data, m_size, static_cast<const unsigned char *>(pattern), n);
}

// The result is 0 both for a match at the start and for no match, so found has to be checked.
uint32_t DataBuffer::indexOf(const void *pattern, uint32_t n, bool &found) const
{
    const unsigned char *p = findBytes(pattern, n);
    found = p != nullptr;
    return p ? static_cast<uint32_t>(p - m_data) : 0;
}

const unsigned char *DataBuffer::getDataAt(uint32_t index) const
{
    return m_data && index < m_size ? m_data + index : nullptr;
}

// Counts without changing the buffer. NULs followed by other bytes stay in: 41 00 42 00 00 gives
// 3.
uint32_t DataBuffer::sizeWithoutTrailingNuls() const
{
    uint32_t n = m_size;
    while (n > 0 && m_data[n - 1] == 0)
        --n;
    return n;
}

bool DataBuffer::is7bit() const
{
    for (uint32_t i = 0; i < m_size; ++i)
        if (m_data[i] >= 0x80)
            return false;
    return true;
}

// Buffers of different size are refused and this one is left as it was; two empty ones leave it
// empty.
bool DataBuffer::setXor(const DataBuffer &a, const DataBuffer &b)
{
    requireValid(this);
    if (a.m_size != b.m_size)
        return false;
    // Built aside: a or b may be this buffer.
    DataBuffer out;
    if (a.m_size && !out.reallocate(a.m_size))
        return false;
    for (uint32_t i = 0; i < a.m_size; ++i)
        out.m_data[i] = a.m_data[i] ^ b.m_data[i];
    // reallocate kept no content and so left the size at 0; it is set by hand once the bytes are
    // written.
    out.m_size = a.m_size;
    clear();
    if (out.m_size)
        takeFrom(out);
    return true;
}

void DataBuffer::replaceByte(unsigned char from, unsigned char to)
{
    for (uint32_t i = 0; i < m_size; ++i)
        if (m_data[i] == from)
            m_data[i] = to;
}

void DataBuffer::reverseBytes()
{
    // j is one past the right-hand byte, so an empty buffer needs no size minus one, which would
    // wrap. A middle byte stays in place.
    for (uint32_t i = 0, j = m_size; i + 1 < j; ++i, --j)
        std::swap(m_data[i], m_data[j - 1]);
}

void DataBuffer::swapBytes32()
{
    uint32_t i = 0;
    for (; i + 4 <= m_size; i += 4) {
        std::swap(m_data[i], m_data[i + 3]);
        std::swap(m_data[i + 1], m_data[i + 2]);
    }
    // One to three bytes left over are reversed among themselves: 01 02 03 04 05 06 becomes 04 03
    // 02 01 06 05.
    uint32_t rest = m_size - i;
    if (rest >= 2)
        std::swap(m_data[i], m_data[i + rest - 1]);
}

// Copies at most 40 bytes, reversed when sameOrder is false. If the range does not lie wholly in
// the content, out is not touched.
bool DataBuffer::getBytesWithByteOrder(bool sameOrder, uint32_t offset, uint32_t n, unsigned char *out) const
{
    if (!out || n >= 41 || static_cast<uint64_t>(offset) + n > m_size)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = sameOrder ? m_data[offset + i] : m_data[offset + n - 1 - i];
    return true;
}

bool DataBuffer::appendPadding(int scheme, int blockSize)
{
    // A block size other than 8 is taken as 16, so n is at most 16 and fits pad. With 21 bytes and
    // blocks of 16, r is 5 and n is 11.
    const uint32_t block = blockSize == 8 ? 8 : 16;
    const uint32_t r = m_size % block;
    const uint32_t n = block - r; // a whole block when aligned
    unsigned char pad[16];
    switch (scheme) {
    case 0:
        // Each padding byte holds the count, eleven bytes of 0B in the case above. Aligned content
        // gets a whole extra block so that the last byte is a count there too.
        std::memset(pad, static_cast<int>(n), n);
        return appendExact(pad, n);
    case 1:
        // Padding filler, not key material: the C library's generator serves.
        for (uint32_t i = 0; i + 1 < n; ++i)
            pad[i] = static_cast<unsigned char>(std::rand());
        // Only the last byte carries the count; the bytes before it are filler.
        pad[n - 1] = static_cast<unsigned char>(n);
        return appendExact(pad, n);
    case 2:
        // Without a count byte, the added length cannot be told from the content later, so aligned
        // content is left alone here and in schemes 3 and 4.
        if (r == 0)
            return true;
        for (uint32_t i = 0; i < n; ++i)
            pad[i] = static_cast<unsigned char>(std::rand());
        return appendExact(pad, n);
    case 3:
    case 4:
        if (r == 0)
            return true;
        std::memset(pad, scheme == 3 ? 0 : 0x20, n);
        return appendExact(pad, n);
    default:
        return true;
    }
}

bool DataBuffer::unpad(int scheme, int, LogBase &)
{
    // Only schemes 0 and 1 end in a count byte; content under another scheme keeps its padding,
    // and the call still succeeds.
    if ((scheme != 0 && scheme != 1) || m_size == 0)
        return true;
    shorten(lastByte());
    return true;
}
