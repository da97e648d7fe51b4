// The conversion tables of the code-page converter: HashConvert maps byte
// sequences (1-255 bytes) to byte sequences, UnicodeLookup maps the 256 bytes
// of a single-byte code page to UTF-16 units. Tables are built from the
// stored texts of CodePageData.cpp on first use, one code page and direction
// at a time, and kept, unchanged, for the life of the process.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class LogBase;

class HashConvert : public TesvarnObject {
public:
    HashConvert() = default;
    ~HashConvert() override;
    HashConvert(const HashConvert &) = delete;
    HashConvert &operator=(const HashConvert &) = delete;

    static HashConvert *createNew();

    bool allocBuckets(uint32_t count);
    void freeBuckets();
    bool getFlag() const { return m_asciiCompatible; }
    void setFlag(bool asciiCompatible) { m_asciiCompatible = asciiCompatible; }
    uint32_t bucketCount() const { return m_count; }

    // Appends the entry to its bucket (no duplicate check); the first equal key wins on lookup.
    bool addEntry(const unsigned char *key, int keyLen, const unsigned char *value, int valueLen);
    // Removes every entry with that key.
    void removeEntry(const unsigned char *key, int keyLen);
    // Copies the value of the first equal key; valueLen 0 when absent.
    void lookup(const unsigned char *key, int keyLen, unsigned char *valueOut, int &valueLen) const;
    // Adds every entry of this table to other with key and value swapped,
    // bucket by bucket in run order.
    void buildReverse(HashConvert &other) const;

private:
    uint32_t bucketOf(const unsigned char *key, int keyLen) const;

    bool m_asciiCompatible = false;
    uint32_t m_count = 0;
    unsigned char **m_buckets = nullptr;
};

class UnicodeLookup : public TesvarnObject {
public:
    UnicodeLookup() = default;
    ~UnicodeLookup() override = default;
    static UnicodeLookup *createNew();
    // The unit of a byte, 0 when the byte is not in the code page (and for byte 0).
    uint16_t entries[256] = {};
};

// Decodes a stored text (marker, base64, optionally bzip2) and fills the table.
bool loadHashConvertTable(const char *storedText, HashConvert &table, bool keyIsUnicode, LogBase &log);
bool buildFromComplete(const unsigned char *body, uint32_t n, HashConvert &table, bool keyIsUnicode, LogBase &log);
bool buildFromDiffs(const unsigned char *body, uint32_t n, HashConvert &table, LogBase &log);
void fillSingleByteTable(const HashConvert &byByte, UnicodeLookup &out);

// Whether the converter has a table for the code page, and whether it is single-byte.
bool isTableCodePage(int codePage);
bool isSingleByteTableCodePage(int codePage);
// A code page the converter knows but has no mapping for (no source gave its
// table): it is refused, never converted some other way.
bool isUnavailableCodePage(int codePage);
// Make the tables exist; false when the code page has none or memory ran out.
bool ensureHashFromUnicode(int codePage, LogBase &log);
bool ensureHashToUnicode(int codePage, LogBase &log);
// The built tables, or null when they do not exist (yet).
const HashConvert *fromUnicodeTable(int codePage);
const HashConvert *toUnicodeHash(int codePage);
const UnicodeLookup *toUnicodeLookup(int codePage);

// The ISO-2022-JP IBM-extension table: 376 Shift_JIS codes, lead byte first.
const unsigned char *getJapaneseTable();
