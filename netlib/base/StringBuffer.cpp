/*
 * Keeps a growing text in one heap block, with its length held apart from the terminating NUL.
 * Appends run through appendRaw or growBy, which moves the text to a larger block when length plus
 * new bytes would leave no room for the NUL. When no memory is found at construction, the buffer
 * falls back to the static g_emptyBlock with capacity 1 and length 0, so reads still work and the
 * next append tries a real block. Replacements build the new text in a second buffer before they
 * touch the old one. Many mutating methods first call requireValid, which aborts on a damaged
 * object.
 */
#include "netlib/base/StringBuffer.h"
#include "netlib/base/AsciiCase.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {
// Blocks are addressed by signed 32-bit lengths.
constexpr int64_t kMaxBlock = 0x7FFFFFFF;
// Caps the step growBy derives from the capacity, so that large texts do not reserve half their
// size again at each growth.
constexpr int kMaxGrowStep = 500000;
constexpr int kDefaultBlock = 202;
constexpr int kTextStep = 200;

// One zero byte shared by every StringBuffer that found no memory. Only read.
char g_emptyBlock[1] = {0};

// Asked before a block is written or freed: the shared byte is static, so freeing it would corrupt
// the heap.
bool isShared(const char *p) { return p == g_emptyBlock; }

char *allocBlock(int64_t n)
{
    // Refusing 0 lets a caller ask for the shared empty block on purpose, as the text constructor
    // does with initBlock(0).
    if (n <= 0 || n > kMaxBlock)
        return nullptr;
    return static_cast<char *>(allocNoThrow(static_cast<size_t>(n)));
}

// A destroyed or overwritten buffer is a programming error; stop before its
// memory is touched.
inline void requireValid(const StringBuffer *sb)
{
    if (!sb->isValidObject())
        std::abort();
}
} // namespace

// Does not release the block m_data pointed to; callers have none yet or have already handed it
// out.
void StringBuffer::initBlock(int64_t size)
{
    m_data = allocBlock(size);
    if (m_data) {
        m_capacity = static_cast<int>(size);
    } else {
        m_data = g_emptyBlock;
        m_capacity = 1;
    }
    m_length = 0;
    writeTerminator();
}

void StringBuffer::writeTerminator()
{
    if (!isShared(m_data))
        m_data[m_length] = 0;
}

StringBuffer::StringBuffer() : m_step(kDefaultBlock)
{
    initBlock(kDefaultBlock);
    // When the usual size cannot be had, a block of 4 bytes may still be found, which keeps the
    // buffer off the shared one.
    if (isShared(m_data))
        initBlock(4);
}

StringBuffer::StringBuffer(const char *text) : m_step(kTextStep)
{
    if (!text) {
        initBlock(4);
        return;
    }
    size_t n = std::strlen(text);
    // Text whose length plus NUL passes the limit gives an empty buffer; setString recognizes this
    // by a length of 0 for a text that is not empty.
    if (static_cast<int64_t>(n) + 1 > kMaxBlock) {
        initBlock(0);
        return;
    }
    initBlock(static_cast<int64_t>(n) + 1);
    if (!isShared(m_data)) {
        std::memcpy(m_data, text, n + 1);
        m_length = static_cast<int>(n);
    }
}

// The block fits the text exactly, so the first append to a copy grows it. The spare capacity and
// step of the other buffer are not taken over.
StringBuffer::StringBuffer(const StringBuffer &other) : TesvarnObject(other), m_hint(other.m_hint), m_step(kTextStep)
{
    initBlock(static_cast<int64_t>(other.m_length) + 1);
    if (!isShared(m_data)) {
        std::memcpy(m_data, other.m_data, static_cast<size_t>(other.m_length) + 1);
        m_length = other.m_length;
    }
}

// Takes n bytes as they are, NULs included, where appendN drops those at the end. Null bytes or a
// negative n give an empty text.
StringBuffer::StringBuffer(const char *bytes, int n, int growStep) : m_step(growStep > 0 ? growStep : kTextStep)
{
    if (!bytes || n < 0)
        n = 0;
    initBlock(static_cast<int64_t>(n) + 1);
    if (!isShared(m_data) && n > 0) {
        std::memcpy(m_data, bytes, static_cast<size_t>(n));
        m_length = n;
        writeTerminator();
    }
}

StringBuffer::StringBuffer(unsigned initialCapacity)
{
    // The capacity also becomes the growth step: a buffer made for 1000 bytes reserves about 1000
    // spare bytes when it first grows. 0 or a value past the limit counts as 200.
    int64_t c = initialCapacity == 0 || initialCapacity > kMaxBlock ? kTextStep : initialCapacity;
    m_step = static_cast<int>(c);
    initBlock(c);
    if (isShared(m_data))
        initBlock(kTextStep);
}

StringBuffer::~StringBuffer()
{
    m_marker = 0;
    if (!isShared(m_data))
        std::free(m_data);
    // Poison so that use after destruction fails loudly.
    m_data = reinterpret_cast<char *>(static_cast<uintptr_t>(0xDDDDDDDDu));
    m_capacity = m_length = m_step = static_cast<int>(0xDDDDDDDDu);
}

StringBuffer &StringBuffer::operator=(const StringBuffer &other)
{
    if (this != &other)
        setSb(other);
    return *this;
}

template <class... A> static StringBuffer *makeOrNull(A... args)
{
    StringBuffer *sb = new (std::nothrow) StringBuffer(args...);
    // The object and its text block are allocated separately, and either can fail. Both failures
    // become null here, so a caller gets a buffer with a block of its own or nothing.
    if (sb && isShared(sb->getString())) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer *StringBuffer::createNewSB() { return makeOrNull(); }
StringBuffer *StringBuffer::createNewSB(const char *text) { return makeOrNull(text); }
StringBuffer *StringBuffer::createNewSB(unsigned initialCapacity) { return makeOrNull(initialCapacity); }

void StringBuffer::freeBlock(char *block)
{
    if (block && !isShared(block))
        std::free(block);
}

// The caller becomes the owner of the block and must release it with freeBlock, not free, because
// it may be the shared one. The buffer goes on with a new, empty block of m_step bytes.
char *StringBuffer::takeBuffer(int *lengthOut)
{
    requireValid(this);
    char *block = m_data;
    if (lengthOut)
        *lengthOut = m_length;
    initBlock(m_step);
    return block;
}

// Hands the block over as takeBuffer does, but also returns the step to the default, so a buffer
// that once held a large text starts small again.
void StringBuffer::detachAndReset(DetachedBlock &out)
{
    requireValid(this);
    out.data = m_data;
    out.length = m_length;
    m_step = kDefaultBlock;
    initBlock(kDefaultBlock);
    if (isShared(m_data))
        initBlock(4);
}

void StringBuffer::takeFromDb(DataBuffer &db)
{
    requireValid(this);
    clear();
    uint32_t size = db.getSize();
    if (size < 2)
        return;
    const unsigned char *bytes = db.getData();
    // Adopt the block only when it really is a NUL-terminated text that the
    // DataBuffer owns and that fits our lengths; otherwise copy the text.
    if (db.isBorrowed() || bytes[size - 1] != 0 || db.getCapacity() > kMaxBlock) {
        // The closing NUL is not part of the text: 6 bytes ending in NUL give a length of 5.
        uint32_t n = bytes[size - 1] == 0 ? size - 1 : size;
        if (n < kMaxBlock)
            appendN(reinterpret_cast<const char *>(bytes), static_cast<int>(n));
        return;
    }
    if (!isShared(m_data))
        std::free(m_data);
    // From here on the block belongs to this buffer and is released with std::free like one of its
    // own.
    m_data = reinterpret_cast<char *>(db.forgetData());
    m_capacity = static_cast<int>(size > db.getCapacity() ? size : db.getCapacity());
    m_length = static_cast<int>(size - 1);
    m_step = 1024;
}

void StringBuffer::shrinkToFit()
{
    requireValid(this);
    // Up to 4 spare bytes are not worth a copy: length 10 with capacity 14 stays, capacity 15
    // shrinks to 11. The shared block, with capacity 1, always leaves here.
    if (static_cast<int64_t>(m_length) + 4 >= m_capacity)
        return;
    char *block = allocBlock(static_cast<int64_t>(m_length) + 1);
    // Failing to find a smaller block is harmless; the text stays where it is.
    if (!block)
        return;
    std::memcpy(block, m_data, static_cast<size_t>(m_length) + 1);
    if (!isShared(m_data))
        std::free(m_data);
    m_data = block;
    m_capacity = m_length + 1;
}

// Keeps the block and its capacity, so refilling the buffer needs no allocation while the text
// fits.
void StringBuffer::clear()
{
    requireValid(this);
    m_length = 0;
    writeTerminator();
}

void StringBuffer::secureClear()
{
    requireValid(this);
    // clear only resets the length and writes one NUL, so the characters are blanked first, while
    // m_length still tells how many there are.
    if (m_length > 0)
        std::memset(m_data, ' ', static_cast<size_t>(m_length));
    clear();
}

// Exchanges blocks without copying text. The step stays with each object; the former block is
// released by whichever buffer now holds it.
void StringBuffer::swapContents(StringBuffer &other)
{
    std::swap(m_data, other.m_data);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_length, other.m_length);
}

// Makes room for n more bytes. The new block holds length + n + step + extra
// bytes. src, when it points into the current block, is copied to the new
// block's end before the old one is released, so appending a buffer's own
// text to itself is safe.
bool StringBuffer::growBy(int64_t n, int64_t extra, const char *src)
{
    int64_t need = static_cast<int64_t>(m_length) + n;
    // The comparison is strict because one byte must remain for the NUL: 201 bytes fit a capacity
    // of 202, 202 do not.
    if (need < m_capacity)
        return true;
    if (need + 1 > kMaxBlock)
        return false;
    // A default buffer (capacity 202, step 202) that gets 300 bytes through append needs 300 + 202
    // + 1 = 503 bytes; the step then becomes 251.
    int64_t size = need + m_step + extra;
    // Only the spare part is cut here, since the test above has made sure that text and NUL fit
    // the limit.
    if (size > kMaxBlock)
        size = kMaxBlock;
    char *block = allocBlock(size);
    if (!block)
        return false;
    std::memcpy(block, m_data, static_cast<size_t>(m_length));
    if (src)
        std::memcpy(block + m_length, src, static_cast<size_t>(n));
    if (!isShared(m_data))
        std::free(m_data);
    m_data = block;
    m_capacity = static_cast<int>(size);
    // The step follows half the capacity, so many small appends cause few moves. A step already at
    // the cap or above, as a large initial capacity sets it, is left alone.
    if (m_step < kMaxGrowStep && m_step < m_capacity) {
        int half = m_capacity / 2;
        m_step = half < kMaxGrowStep ? half : kMaxGrowStep;
    }
    return true;
}

// Unlike appendN it counts NUL bytes at the end of the input, which replaceAllOccurrences needs to
// carry pieces of text over unchanged.
bool StringBuffer::appendRaw(const char *bytes, int n, int extra)
{
    int64_t need = static_cast<int64_t>(m_length) + n;
    if (need >= m_capacity) {
        if (!growBy(n, extra, bytes))
            return false;
    } else {
        // memmove, because the bytes may be part of this very buffer; growBy covers the same case
        // when the block changes.
        std::memmove(m_data + m_length, bytes, static_cast<size_t>(n));
    }
    m_length += n;
    writeTerminator();
    return true;
}

// Text that must be measured first: append and prepend share this.
static bool measure(const char *text, size_t &n)
{
    n = std::strlen(text);
    // Strictly below the limit, so that the NUL still fits and the length can be cast to int.
    return static_cast<int64_t>(n) < kMaxBlock;
}

bool StringBuffer::append(const char *text)
{
    requireValid(this);
    if (!text)
        return true;
    size_t n;
    if (!measure(text, n))
        return false;
    if (n == 0) {
        writeTerminator();
        return true;
    }
    return appendRaw(text, static_cast<int>(n), 1);
}

bool StringBuffer::appendN(const char *bytes, int n)
{
    requireValid(this);
    if (!bytes || n <= 0)
        return true;
    if (!appendRaw(bytes, n, 0))
        return false;
    // NUL bytes at the end are not counted: "ab" followed by two NULs adds 2. The byte at the new
    // length is one of those NULs, so no terminator has to be written.
    while (m_length > 0 && m_data[m_length - 1] == 0)
        --m_length;
    return true;
}

bool StringBuffer::appendChar(char c)
{
    requireValid(this);
    // With capacity 4 a third character still fits and a fourth makes the block grow. A NUL given
    // here is counted in the length.
    if (static_cast<int64_t>(m_length) + 1 >= m_capacity && !growBy(1, 0, nullptr))
        return false;
    m_data[m_length++] = c;
    writeTerminator();
    return true;
}

bool StringBuffer::appendCharN(char c, int n)
{
    requireValid(this);
    if (n < 1)
        return true;
    if (!growBy(n, 0, nullptr))
        return false;
    std::memset(m_data + m_length, c, static_cast<size_t>(n));
    m_length += n;
    writeTerminator();
    // As for appendN: NUL bytes at the end are not counted.
    while (m_length > 0 && m_data[m_length - 1] == 0)
        --m_length;
    return true;
}

// Appending a buffer to itself works, since appendRaw copies from the old block before it is
// released.
bool StringBuffer::appendSb(const StringBuffer &other)
{
    return appendN(other.m_data, other.m_length);
}

bool StringBuffer::appendDb(const DataBuffer &db)
{
    // The size must fit an int before the cast below; a larger one would turn negative and appendN
    // would take it for nothing to do.
    if (db.getSize() > static_cast<uint32_t>(kMaxBlock))
        return false;
    return appendN(reinterpret_cast<const char *>(db.getData()), static_cast<int>(db.getSize()));
}

bool StringBuffer::prepend(const char *text)
{
    requireValid(this);
    if (!text)
        return true;
    size_t n;
    if (!measure(text, n))
        return false;
    if (n == 0) {
        writeTerminator();
        return true;
    }
    // Copy first: the text may lie inside this buffer.
    StringBuffer copy(text, static_cast<int>(n), 0);
    // A shorter copy means its block could not be had; the text is still untouched at this point.
    if (copy.m_length != static_cast<int>(n))
        return false;
    if (!growBy(static_cast<int64_t>(n), 1, nullptr))
        return false;
    // The old text moves first, to free the front: with "cd" and "ab" to prepend, "cd" goes to
    // offset 2 and "ab" to 0. The ranges may overlap, hence memmove.
    std::memmove(m_data + n, m_data, static_cast<size_t>(m_length));
    std::memcpy(m_data, copy.m_data, n);
    m_length += static_cast<int>(n);
    writeTerminator();
    return true;
}

bool StringBuffer::ensureSpaceFor(int n)
{
    requireValid(this);
    if (n <= 0)
        return true;
    return growBy(n, 1, nullptr);
}

bool StringBuffer::setString(const char *text)
{
    requireValid(this);
    if (!text) {
        clear();
        return true;
    }
    // text may point into this buffer, whose first byte clear overwrites, so it is copied
    // beforehand.
    StringBuffer copy(text);
    if (*text && copy.m_length == 0)
        return false;
    clear();
    return appendN(copy.m_data, copy.m_length);
}

bool StringBuffer::setSb(const StringBuffer &other)
{
    requireValid(this);
    // Clearing first would lose the text when a buffer is assigned to itself.
    if (&other == this)
        return true;
    // Clearing first lets the present block be reused when the text fits. If a larger one is
    // needed and cannot be had, the text stays empty and the answer is false.
    clear();
    return appendN(other.m_data, other.m_length);
}

// ---- replacing ----

namespace {
// Offsets of the occurrences of find in text, left to right without overlap.
int nextOccurrence(const char *data, int from, const char *find)
{
    // strstr stops at a NUL, so text behind an embedded NUL is not searched.
    const char *p = std::strstr(data + from, find);
    return p ? static_cast<int>(p - data) : -1;
}
} // namespace

static bool replaceAt(StringBuffer &sb, int pos, int findLen, const char *replacement)
{
    // sb changes only in the last step, so the replacement may itself lie inside sb's text.
    StringBuffer rebuilt(static_cast<unsigned>(sb.getLength() + 1));
    if (!rebuilt.appendN(sb.getString(), pos) || !rebuilt.append(replacement))
        return false;
    const char *tail = sb.getString() + pos + findLen;
    int tailLen = sb.getLength() - pos - findLen;
    if (tailLen > 0 && !rebuilt.appendN(tail, tailLen))
        return false;
    return sb.setSb(rebuilt);
}

bool StringBuffer::replaceFirstOccurrence(const char *find, const char *replacement)
{
    requireValid(this);
    if (!find || !*find)
        return false;
    int pos = nextOccurrence(m_data, 0, find);
    if (pos < 0)
        return false;
    // A null replacement makes this a mere test: true when find occurs, with the text unchanged.
    if (!replacement)
        return true;
    return replaceAt(*this, pos, static_cast<int>(std::strlen(find)), replacement);
}

bool StringBuffer::replaceLastOccurrence(const char *find, const char *replacement)
{
    requireValid(this);
    if (!find || !*find)
        return false;
    int flen = static_cast<int>(std::strlen(find));
    int last = -1;
    // Scans from the left and skips whole matches, so the last one found need not be the rightmost
    // possible: "aa" in "aaa" is found at 0, not at 1.
    for (int pos = nextOccurrence(m_data, 0, find); pos >= 0; pos = nextOccurrence(m_data, pos + flen, find))
        last = pos;
    if (last < 0)
        return false;
    if (!replacement)
        return true;
    return replaceAt(*this, last, flen, replacement);
}

// A null replacement deletes the occurrences, unlike in the two methods above. The answer 0 means
// no occurrence or no memory; the text is unchanged in both cases.
int StringBuffer::replaceAllOccurrences(const char *find, const char *replacement)
{
    requireValid(this);
    if (!find || !*find)
        return 0;
    int pos = nextOccurrence(m_data, 0, find);
    if (pos < 0)
        return 0;
    int flen = static_cast<int>(std::strlen(find));
    // Rebuilt beside the old text and swapped in at the end, so that a memory
    // shortage midway leaves the text as it was instead of half rebuilt.
    StringBuffer rebuilt(static_cast<unsigned>(m_length + 1));
    int count = 0;
    int from = 0;
    // Each round copies the piece before a match, then the replacement. For "a-b-c" with "-"
    // replaced by "+", the rounds add "a+" and "b+", from ends at 4, and the tail "c" is added
    // after the loop.
    while (pos >= 0) {
        if (!rebuilt.appendRaw(m_data + from, pos - from, 0) || (replacement && !rebuilt.append(replacement)))
            return 0;
        ++count;
        from = pos + flen;
        if (from >= m_length)
            break;
        pos = nextOccurrence(m_data, from, find);
    }
    if (from < m_length && !rebuilt.appendRaw(m_data + from, m_length - from, 0))
        return 0;
    // The old block goes to rebuilt, whose destructor releases it.
    swapContents(rebuilt);
    return count;
}

// Answers the length of the text, not the number of bytes changed.
int StringBuffer::replaceChar(char from, char to)
{
    requireValid(this);
    for (int i = 0; i < m_length; ++i)
        if (m_data[i] == from)
            m_data[i] = to;
    return m_length;
}

bool StringBuffer::replaceCharUtf8(char from, char to)
{
    requireValid(this);
    // A 7-bit byte never occurs inside a UTF-8 multi-byte sequence, so the
    // byte-wise replacement is the character-wise one for any UTF-8 text.
    if (static_cast<unsigned char>(from) >= 0x80 || static_cast<unsigned char>(to) >= 0x80)
        return false;
    replaceChar(from, to);
    return true;
}

// Reads exactly five bytes of set and does not stop at a NUL. A four-character literal brings its
// NUL as the fifth, so NUL bytes within the text are then replaced too.
void StringBuffer::replaceCharsInSet(const char set[5], char replacement)
{
    requireValid(this);
    if (!set)
        return;
    for (int i = 0; i < m_length; ++i)
        for (int k = 0; k < 5; ++k)
            if (m_data[i] == set[k]) {
                m_data[i] = replacement;
                // Stops at the first hit, so the replacement just written is not compared with the
                // rest of the set.
                break;
            }
}

// ---- comparing and searching ----

bool StringBuffer::equals(const char *text) const
{
    return std::strcmp(m_data, text ? text : "") == 0;
}

// Compares the whole counted length, embedded NULs included, where equals stops at the first NUL.
bool StringBuffer::equalsSb(const StringBuffer &other) const
{
    return m_length == other.m_length && std::memcmp(m_data, other.m_data, static_cast<size_t>(m_length)) == 0;
}

bool StringBuffer::equalsIgnoreCase(const char *text) const
{
    return asciiCaseCompare(m_data, text ? text : "") == 0;
}

bool StringBuffer::equalsIgnoreCaseSb(const StringBuffer &other) const
{
    if (m_length != other.m_length)
        return false;
    for (int i = 0; i < m_length; ++i) {
        unsigned char a = static_cast<unsigned char>(m_data[i]);
        unsigned char b = static_cast<unsigned char>(other.m_data[i]);
        if (a != b && asciiLower(static_cast<char>(a)) != asciiLower(static_cast<char>(b)))
            return false;
    }
    return true;
}

int StringBuffer::compare(const char *text) const
{
    int r = std::strcmp(m_data, text ? text : "");
    // strcmp promises only a sign, so the result is brought to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// An empty text matches any buffer; null matches none.
bool StringBuffer::beginsWith(const char *text) const
{
    return text && std::strncmp(m_data, text, std::strlen(text)) == 0;
}

bool StringBuffer::beginsWithNoCase(const char *text) const
{
    return text && asciiCaseCompareN(m_data, text, std::strlen(text)) == 0;
}

bool StringBuffer::endsWith(const char *text) const
{
    if (!text)
        return false;
    size_t n = std::strlen(text);
    // Without this test a text longer than the buffer would be compared from before the block's
    // start.
    if (n > static_cast<size_t>(m_length))
        return false;
    return std::memcmp(m_data + m_length - n, text, n) == 0;
}

bool StringBuffer::containsChar(char c) const
{
    // strchr also finds the terminator, so asking for a NUL answers true.
    return std::strchr(m_data, c) != nullptr;
}

bool StringBuffer::containsSubstring(const char *text) const
{
    return text && std::strstr(m_data, text) != nullptr;
}

bool StringBuffer::containsSubstringNoCase(const char *text) const
{
    return findSubstringNoCase(m_data, text) != nullptr;
}

// The offset counts from start, not from the front, and the piece is appended to what out already
// holds. In "key=val;x" with find ";" and start 4, the offset is 3 and "val" is appended.
bool StringBuffer::getBeforeSubstr(const char *find, int start, int &offsetOut, StringBuffer &out) const
{
    offsetOut = 0;
    if (!find || start < 0 || start >= m_length)
        return false;
    const char *p = std::strstr(m_data + start, find);
    if (!p)
        return false;
    offsetOut = static_cast<int>(p - (m_data + start));
    out.appendN(m_data + start, offsetOut);
    return true;
}

// An index outside the text gives 0, the same answer as a NUL stored in it.
char StringBuffer::charAt(int index) const
{
    return index >= 0 && index < m_length ? m_data[index] : 0;
}

char StringBuffer::lastChar() const
{
    return m_length > 0 ? m_data[m_length - 1] : 0;
}

// Goes by the length, so it also counts characters behind an embedded NUL; the terminator is not
// counted.
int StringBuffer::countChar(char c) const
{
    int n = 0;
    for (int i = 0; i < m_length; ++i)
        if (m_data[i] == c)
            ++n;
    return n;
}
