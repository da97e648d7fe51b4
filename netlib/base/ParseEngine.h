// ParseEngine: a cursor over an 8-bit, NUL-terminated text for the library's
// hand-written parsers. Seek and skip operations move the position; capture
// operations also append the characters passed over to an output. No scan
// passes the terminating NUL.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

class DataBuffer;

class ParseEngine : public TesvarnObject {
public:
    ParseEngine() = default;
    // The text ends at the buffer's first NUL byte.
    explicit ParseEngine(const DataBuffer &db);
    ~ParseEngine() override = default;

    void setString(const char *text);
    void appendText(const char *text);
    const char *text() const { return m_text.getString(); }
    int position() const { return m_pos; }
    void setPosition(int pos) { m_pos = pos < 0 ? 0 : (pos > m_text.getLength() ? m_text.getLength() : pos); }
    char current() const { return cur()[0]; }
    const char *currentPtr() const { return cur(); }
    bool atEnd() const { return *cur() == '\0'; }

    void skipChars(char c1, char c2, char c3, char c4);
    void seekChar(char c);
    bool seekCharStopAt(char c, char stop);
    bool seekNoCase(const char *text);
    bool seekPast(const char *text);

    int captureUntilAnyOf(const char *set, StringBuffer &out);
    int captureUntilAnyOfUnescaped(const char *set, StringBuffer &out);
    int captureToAnyOf7(const char *chars7, StringBuffer &out) { return captureToAnyOfN(chars7, 7, out); }
    int captureToAnyOf5(const char *chars5, StringBuffer &out) { return captureToAnyOfN(chars5, 5, out); }
    int captureToAnyOf2(const char *chars2, StringBuffer &out) { return captureToAnyOfN(chars2, 2, out); }
    int captureToChar(char c, StringBuffer &out);
    int captureToCharOutsideQuotes(char c, StringBuffer &out);
    bool captureThroughNoCase(const char *text, StringBuffer &out);
    bool captureNested(char open, char close, int depth, StringBuffer &out);

private:
    const char *cur() const { return m_text.getString() + m_pos; }
    int captureToAnyOfN(const char *chars, int n, StringBuffer &out);
    int captureRun(int end, StringBuffer &out);

    StringBuffer m_text;
    int m_pos = 0;
};
