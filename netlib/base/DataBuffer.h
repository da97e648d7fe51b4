// DataBuffer: the library's growable byte buffer.
//
// What callers must know:
// - A new buffer has no block; there is no terminator.
// - The block is owned, adopted (takeOwnership: a block from malloc/allocNoThrow)
//   or borrowed (borrowData: never freed here; growth copies it into a block
//   of its own). A borrowed block must outlive the buffer.
// - Memory shortage never throws: operations answer false and the content
//   stays as it was. Sizes are unsigned 32-bit; an operation that would pass
//   that limit fails.
// - A DataBuffer belongs to one thread at a time.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class LogBase;
class StringBuffer;
class TesvarnHandle;
class XString;

class DataBuffer : public TesvarnObject {
public:
    static constexpr uint8_t kValidMarker = 0xDB;

    DataBuffer();
    // Adopts a block from malloc/allocNoThrow of n bytes (size = capacity = n).
    DataBuffer(unsigned char *block, uint32_t n);
    DataBuffer(const DataBuffer &other);
    DataBuffer &operator=(const DataBuffer &other);
    ~DataBuffer() override;

    static DataBuffer *createNewDb();

    bool isValidObject() const { return m_marker == kValidMarker; }
    const unsigned char *getData() const { return m_data; }
    unsigned char *getData() { return m_data; }
    const unsigned char *getDataPtr() const { return m_data; }
    uint32_t getSize() const { return m_size; }
    uint32_t getCapacity() const { return m_capacity; }
    bool isBorrowed() const { return m_borrowed; }

    // Ownership.
    void borrowData(const unsigned char *block, uint32_t n);
    void takeOwnership(unsigned char *block, uint32_t n);
    void takeOwnershipWrap(unsigned char *block, uint32_t n) { takeOwnership(block, n); }
    void takeFrom(DataBuffer &other);
    void takeDataOrClear(DataBuffer *other);
    unsigned char *releaseData();
    unsigned char *forgetData();
    unsigned char *getDataEnsured();

    // Size and capacity.
    void clear() { m_size = 0; }
    void secureClear();
    void setSize(uint32_t n) { m_size = n <= m_capacity ? n : m_capacity; }
    void shorten(uint32_t n) { m_size = n >= m_size ? 0 : m_size - n; }
    bool ensureCapacity(uint32_t n);
    void shrinkToFit();
    bool reallocate(uint32_t n);
    bool growFor(uint32_t n);

    // Appending and inserting.
    bool append(const void *bytes, uint32_t n);
    bool appendExact(const void *bytes, uint32_t n);
    bool appendChar(unsigned char c);
    bool appendCharN(unsigned char c, uint32_t n);
    int appendUtf8Char(uint16_t codePoint);
    bool appendStr(const char *text);
    bool appendSb(const StringBuffer &sb);
    bool appendDb(const DataBuffer &other);
    bool appendRange(const DataBuffer &other, uint32_t offset, uint32_t n);
    bool appendWithByteOrder(bool sameOrder, const void *bytes, uint32_t n);
    bool prepend(const void *bytes, uint32_t n);

    // Removing.
    void removeChunk(int index, int count);
    void removeFront(uint32_t n);

    // Comparing and searching.
    bool equals(const DataBuffer &other) const;
    bool equalsBytes(const void *bytes, uint32_t n) const;
    const unsigned char *findBytes(const void *pattern, uint32_t n) const;
    uint32_t indexOf(const void *pattern, uint32_t n, bool &found) const;
    const unsigned char *getDataAt(uint32_t index) const;
    unsigned char firstByte() const { return m_size ? m_data[0] : 0; }
    unsigned char lastByte() const { return m_size ? m_data[m_size - 1] : 0; }
    uint32_t sizeWithoutTrailingNuls() const;
    bool is7bit() const;

    // Other byte operations.
    bool setXor(const DataBuffer &a, const DataBuffer &b);
    void replaceByte(unsigned char from, unsigned char to);
    void reverseBytes();
    void swapBytes32();
    bool getBytesWithByteOrder(bool sameOrder, uint32_t offset, uint32_t n, unsigned char *out) const;

    // Hexadecimal and encodings chosen by name (trimmed, any case): "base64" /
    // "base-64", "qp" / "quoted-printable", "hex" / "hexidecimal", "asc" /
    // "ansi" and "url". appendEncoded decodes and appends (an unknown name
    // appends nothing and succeeds; hex or URL text that does not read
    // cleanly appends nothing and fails); encodeDb encodes the whole content and
    // appends, an unknown name empties out.
    bool appendHexTo(StringBuffer &out) const;
    bool appendEncoded(const char *text, const char *encoding);
    void encodeDb(const char *encoding, StringBuffer &out) const;

    // The content read in the named charset; false, with out empty, for an
    // unknown charset, and false when characters could not be converted.
    bool toXString(const char *charset, XString &out) const;

    // UTF-16LE content.
    // Appends the units and a 2-byte terminator (only the terminator for null).
    bool appendUtf16Str(const uint16_t *text);
    // Cuts just after the first such unit (which becomes 0); when absent the
    // size is rounded down to whole units.
    void chopAtUtf16Char(uint16_t unit);
    void replaceUtf16Char(uint16_t from, uint16_t to);
    void toUpperUtf16();
    void toLowerUtf16();

    // Whole files. Each replaces the content and answers false with the
    // reason in the log; after a read failure the bytes read so far stay. A
    // loaded file is followed by 4 zero bytes within the capacity, so text
    // files can be used as NUL-terminated (also as UTF-16) without copying.
    bool loadFile(const char *utf8Path, LogBase &log);
    bool loadFile(XString &path, LogBase &log);
    bool loadFileAnsi(const char *ansiPath, LogBase &log);
    bool loadFileUnicode(const uint16_t *utf16Path, LogBase &log);
    // The layout FileSys::writeFileWithHeader writes: a 32-bit little-endian
    // length H counting itself, H - 4 header bytes, then the data. H must be
    // at least 5 and at most maxHeader. A file of fewer than 4 bytes loads
    // as empty (true) and leaves header untouched.
    bool loadFileWithHeader(const char *utf8Path, DataBuffer &header, uint32_t maxHeader, LogBase &log);

    // Block padding of the block ciphers: schemes 0 count bytes, 1 random
    // bytes then the count, 2 random bytes, 3 zeros, 4 spaces.
    bool appendPadding(int scheme, int blockSize);
    bool unpad(int scheme, int blockSize, LogBase &log);

private:
    void freeOwn();
    bool appendBytes(const void *bytes, uint32_t n, bool exact);
    bool growTo(uint64_t newCapacity);
    // Replaces the content by a zeroed block of size + 4 bytes, size in use.
    bool takeZeroedBlock(uint64_t size, LogBase &log, const char *oomText);
    int64_t openForLoading(const char *utf8Path, TesvarnHandle &h, LogBase &log);
    // loadFileAnsi and loadFileUnicode once the path is UTF-8.
    bool loadWholeFile(const char *utf8Path, bool unicodeForm, LogBase &log);

    uint8_t m_marker = kValidMarker;
    bool m_borrowed = false;
    unsigned char *m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

// The first occurrence of pattern in block, null when absent.
const unsigned char *findBytes(const unsigned char *block, uint32_t blockLen, const unsigned char *pattern,
                               uint32_t patternLen);

// Upper-case hexadecimal appended; nothing for null bytes or n = 0. False
// when the text would pass its length limit (what fitted stays).
bool bytesToHexUpper(const unsigned char *bytes, uint32_t n, StringBuffer &out);
// Encodes in the named encoding (see DataBuffer::encodeDb) and appends.
void encodeBytes(const char *encoding, const unsigned char *bytes, uint32_t n, StringBuffer &out);
// The value of encoding="..." (or '...') in text; false when absent or unquoted.
bool getXmlDeclEncoding(const char *text, StringBuffer &out);
