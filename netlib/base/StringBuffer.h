// StringBuffer: the library's growable 8-bit string (ANSI or UTF-8 text, or
// bytes) in one heap block that always ends in a NUL byte.
//
// What callers must know:
// - Memory shortage never throws: operations answer false (or do nothing) and
//   leave the text unchanged. An object whose construction found no memory
//   points at a shared one-byte empty block and still grows on first append.
// - Lengths are signed 32-bit; an operation that would pass that limit fails.
// - The text may hold NUL bytes; operations that name a length work on all
//   bytes, the C-string ones stop at the first NUL.
// - A StringBuffer belongs to one thread at a time.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class DataBuffer;
class ExtPtrArray;
class LogBase;

class StringBuffer : public TesvarnObject {
public:
    static constexpr uint8_t kValidMarker = 0xAA;

    StringBuffer();
    explicit StringBuffer(const char *text);
    StringBuffer(const StringBuffer &other);
    StringBuffer(const char *bytes, int n, int growStep);
    explicit StringBuffer(unsigned initialCapacity);
    ~StringBuffer() override;
    StringBuffer &operator=(const StringBuffer &other);

    // Null when the object cannot be allocated or found no memory for its text.
    static StringBuffer *createNewSB();
    static StringBuffer *createNewSB(const char *text);
    static StringBuffer *createNewSB(unsigned initialCapacity);

    bool isValidObject() const { return m_marker == kValidMarker; }
    void setCharsetHint(int hint) { m_hint = (hint >= 0 && hint <= 2) ? static_cast<uint8_t>(hint) : 0; }
    int getCharsetHint() const { return m_hint; }

    const char *getString() const { return m_data; }
    const char *getDataPtr() const { return m_data; }
    char *getWritable() { return m_data; }
    int getLength() const { return m_length; }
    int getCapacity() const { return m_capacity; }
    int getGrowStep() const { return m_step; }
    bool isEmpty() const { return m_length == 0; }

    // Storage handover. A block handed out is freed with freeBlock().
    char *takeBuffer(int *lengthOut);
    struct DetachedBlock {
        char *data = nullptr;
        int length = 0;
    };
    void detachAndReset(DetachedBlock &out);
    static void freeBlock(char *block);
    void takeFromDb(DataBuffer &db);
    void shrinkToFit();
    void clear();
    void secureClear();

    // Appending and setting: false when memory is short (text unchanged).
    bool append(const char *text);
    bool appendN(const char *bytes, int n);
    bool appendChar(char c);
    bool appendCharN(char c, int n);
    bool appendSb(const StringBuffer &other);
    bool appendDb(const DataBuffer &db);
    bool prepend(const char *text);
    bool ensureSpaceFor(int n);
    bool setString(const char *text);
    bool setSb(const StringBuffer &other);

    // Replacing.
    bool replaceFirstOccurrence(const char *find, const char *replacement);
    bool replaceLastOccurrence(const char *find, const char *replacement);
    int replaceAllOccurrences(const char *find, const char *replacement);
    int replaceChar(char from, char to);
    bool replaceCharUtf8(char from, char to);
    void replaceCharsInSet(const char set[5], char replacement);

    // Comparing and searching (up to the first NUL unless the length is named).
    bool equals(const char *text) const;
    bool equalsSb(const StringBuffer &other) const;
    bool equalsIgnoreCase(const char *text) const;
    bool equalsIgnoreCaseSb(const StringBuffer &other) const;
    int compare(const char *text) const;
    bool beginsWith(const char *text) const;
    bool beginsWithNoCase(const char *text) const;
    bool endsWith(const char *text) const;
    bool containsChar(char c) const;
    bool containsSubstring(const char *text) const;
    bool containsSubstringNoCase(const char *text) const;
    bool getBeforeSubstr(const char *find, int start, int &offsetOut, StringBuffer &out) const;
    char charAt(int index) const;
    char lastChar() const;
    int countChar(char c) const;
    const char *pCharAt(int index) const { return m_data + index; }

    // Text operations: cutting and removing.
    void trimWhitespace();
    void trimSpacesTabs();
    void collapseWhitespace();
    void chopAtSubstr(const char *text, bool keep);
    int chopAtFirstChar(char c);
    int chopAtLastChar(char c);
    void shorten(int n);
    void removeChunk(int index, int count);
    void removeChar(char c);
    void removeCharFrom(char c, int start);
    void removeInvalidNameChars();
    void stripDirectory();

    // Case (stops at the first NUL byte).
    void toLowerCase();
    void toUpperCase();

    // Numbers.
    bool appendInt(int value);
    bool appendUInt(unsigned value);
    bool appendInt64(int64_t value);
    int intValue() const;

    // Hexadecimal.
    bool appendHexUpper(const unsigned char *bytes, int n);
    bool appendHexSpaced(const unsigned char *bytes, int n);
    bool appendHexDump(const unsigned char *bytes, int n);
    bool padToEvenLength();
    // Appends the bytes of the hex text; false when it is not an even number
    // of hex digits and nothing else (the lenient reading is appended all the same).
    bool hexDecodeInto(DataBuffer &out) const;

    // Splitting into new StringBuffers appended to an array.
    bool split(ExtPtrArray &out, char delimiter, bool quoteAware, bool escapeAware) const;
    bool splitOnAnyOf(ExtPtrArray &out, const char *delimiters, bool quoteAware, bool escapeAware) const;
    bool splitIntoLines(ExtPtrArray &out) const;

    // Name and value.
    void splitNameValue(StringBuffer &name, StringBuffer &value, bool stripQuotes) const;
    bool getParamValue(const char *name, StringBuffer &value) const;

    // Conversions and texts.
    void encodeXmlEntities();
    void toCRLF();
    void toLF();
    // Code-page conversion in place with the library's converter. The text
    // becomes whatever the converter produced, also when it dropped
    // characters it could not convert (the result then is false).
    // convertEncoding leaves the text alone when it is empty or a code page
    // is 0, and 7-bit text from 437 to 1252, 28591 or 65001.
    bool convertEncoding(int fromCodePage, int toCodePage);
    bool convertUtf8ToAnsi();
    bool convertToAnsi(int fromCodePage);
    bool convertFromAnsi(int toCodePage);
    bool is7bit(int n) const;
    bool appendWindowsErrorText(int code);
    bool appendLastWindowsError();
    void scramble();
    void unscramble();

private:
    bool growBy(int64_t n, int64_t extra, const char *src);
    bool appendRaw(const char *bytes, int n, int extra);
    void initBlock(int64_t size);
    void swapContents(StringBuffer &other);
    void writeTerminator();
    void shuffle(bool forward);
    bool replaceByConversion(int from, int to);
    bool splitImpl(ExtPtrArray &out, const char *delims, int ndelims, bool quoteAware, bool escapeAware) const;

    uint8_t m_marker = kValidMarker;
    uint8_t m_hint = 0;
    char *m_data;
    int m_capacity = 0;
    int m_length = 0;
    int m_step = 200;
};

// Free text helpers of the StringBuffer family.
int intToDecimal(int value, char *out);
void int64ToDecimal(int64_t value, char *out);
void reverseChars(char *chars, int n);
void hexToBytes(const char *text, int count, DataBuffer &out);
