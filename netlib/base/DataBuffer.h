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
    bool appendHexTo(StringBuffer &out) const;

    // Block padding of the block ciphers: schemes 0 count bytes, 1 random
    // bytes then the count, 2 random bytes, 3 zeros, 4 spaces.
    bool appendPadding(int scheme, int blockSize);
    bool unpad(int scheme, int blockSize, LogBase &log);

private:
    void freeOwn();
    bool appendBytes(const void *bytes, uint32_t n, bool exact);
    bool growTo(uint64_t newCapacity);

    uint8_t m_marker = kValidMarker;
    bool m_borrowed = false;
    unsigned char *m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

// The first occurrence of pattern in block, null when absent.
const unsigned char *findBytes(const unsigned char *block, uint32_t blockLen, const unsigned char *pattern,
                               uint32_t patternLen);
