// XString: the library's Unicode string. It keeps the same text in up to three
// forms, UTF-16LE (with a 2-byte terminator), ANSI (Windows-1252 here) and
// UTF-8, converts between them only when a form is asked for, and caches the
// answer whether the text fits the ANSI code page.
//
// What callers must know:
// - Null text means the empty text for setters and equality, nothing to do
//   for appends and searches.
// - A UTF-8 byte-order mark at the start of UTF-8 input is dropped.
// - Appending or editing UTF-8 or UTF-16 text forgets whether the text fits
//   the ANSI code page, so the next question converts again.
// - Conversions never fail the operation that asked for them; a lossy ANSI
//   form is kept only as long as the question that produced it needs it.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class _vqCharset;

class XString : public TesvarnObject {
public:
    XString();
    ~XString() override = default;
    XString(const XString &other);
    XString &operator=(const XString &other);

    // Setting.
    void setFromUtf8(const char *utf8);
    void setFromUtf8N(const char *utf8, int n);
    void setFromAnsi(const char *ansi);
    void setString(const char *text, bool isUtf8);
    void setFromUtf16(const uint16_t *utf16);
    void setFromUtf16Ptr(const uint16_t *utf16) { setFromUtf16(utf16); }
    void setFromUtf16N(const uint16_t *utf16, int count);
    void copyFrom(const XString &other);
    void clear();
    void secureClear();

    // Reading (converting on demand).
    const char *getUtf8();
    StringBuffer &getUtf8Sb();
    const uint16_t *getUtf16();
    const uint16_t *getUtf16Ptr() { return getUtf16(); }
    const char *getAnsi();
    bool isAnsiCompatible();
    int getNumChars();
    int getSizeAnsi();
    int getSizeUtf8();
    int getSizeUtf16();
    bool isEmpty() const;
    int intValue();
    StringBuffer &getUtf8SbRaw() { return m_utf8; }
    DataBuffer &getUtf16Db() { return m_utf16; }
    bool getConverted(const _vqCharset &charset, DataBuffer &out);
    bool getConvertedWithPreamble(const _vqCharset &charset, DataBuffer &out);
    bool getConvertedByName(const char *charsetName, DataBuffer &out);

    // Appending.
    bool appendUtf8(const char *utf8);
    bool appendUtf8N(const char *utf8, int n);
    bool prependUtf8(const char *utf8);
    bool appendAnsi(const char *ansi);
    bool appendAnsiN(const char *ansi, int n);
    bool appendUtf16(const uint16_t *utf16);
    bool appendUtf16N(const uint16_t *utf16, int count);
    bool appendX(XString &other);
    bool appendInt(int value);
    bool appendFromCharset(const char *text, const char *charsetName);

    // Comparing and searching.
    bool equalsX(XString &other);
    bool equalsUtf8(const char *utf8);
    bool equalsIgnoreCaseUtf8(const char *utf8);
    bool equalsIgnoreCaseAnsi(const char *ansi);
    bool beginsWithUtf8(const char *utf8);
    bool beginsWithAnsi(const char *ansi);
    bool containsSubstringUtf8(const char *utf8);
    bool containsSubstringNoCaseAnsi(const char *ansi);
    bool containsSubstringNoCaseUtf8(const char *utf8);
    int indexOfUtf8(const char *utf8);

    // Editing.
    void trim();
    void chopAtSubstr(const char *utf8, bool keep);
    bool replaceLastOccurrenceUtf8(const char *find, const char *replacement);
    bool replaceFirstOccurrenceAnsi(const char *find, const char *replacement);
    void toLowerCase();
    void toUpperCase();
    void replaceCharUtf16(char from, char to);
    void chopAtFirstChar(char c);
    void padToEvenLength();

    int ansiState() const { return m_ansiState; }

private:
    enum : uint8_t { kUtf16 = 1, kAnsi = 2, kUtf8 = 4 };
    void onlyCurrent(uint8_t form);
    void dropLossyAnsi();
    void setUtf16Units(const uint16_t *units, uint32_t count);
    uint16_t ansiCharToUnit(char c);

    int m_ansiState = 0;
    bool m_utf16Current = true;
    bool m_ansiCurrent = true;
    bool m_utf8Current = true;
    DataBuffer m_utf16;
    StringBuffer m_ansi;
    StringBuffer m_utf8;
};
