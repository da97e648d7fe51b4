/*
 * Moves a position through a text held in m_text. Seeks change m_pos directly; captures first scan
 * ahead for their end and then hand it to captureRun, which appends the characters and moves the
 * position in one step. A delimiter that ends a capture stays current, so the caller has to step
 * over it, except where the capture takes its closing text along.
 */
#include "netlib/base/ParseEngine.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"

#include <cstring>

// The text start is read from the StringBuffer at every step, so a text that
// moves when it grows is never read through a stale pointer.

ParseEngine::ParseEngine(const DataBuffer &db)
{
    const char *bytes = reinterpret_cast<const char *>(db.getData());
    uint32_t n = 0;
    // The size is tested before the byte is read, because the buffer need not contain a NUL.
    while (n < db.getSize() && bytes[n] != '\0')
        ++n;
    if (n)
        m_text.appendN(bytes, static_cast<int>(n));
}

void ParseEngine::setString(const char *text)
{
    m_text.clear();
    if (text)
        m_text.append(text);
    // An offset into the old text could lie beyond the end of the new one.
    m_pos = 0;
}

void ParseEngine::appendText(const char *text)
{
    // The position stays, so a parser that has reached the end can go on with the added text.
    if (text)
        m_text.append(text);
}

// Appends to out without clearing it, so several captures can build one value. The result is the
// number of characters passed over.
int ParseEngine::captureRun(int end, StringBuffer &out)
{
    const int n = end - m_pos;
    if (n > 0)
        out.appendN(cur(), n);
    m_pos = end;
    return n;
}

void ParseEngine::skipChars(char c1, char c2, char c3, char c4)
{
    // The NUL test comes first, so a caller with fewer than four characters can pass '\0' for the
    // rest without running past the end.
    for (char c = current(); c != '\0' && (c == c1 || c == c2 || c == c3 || c == c4); c = current())
        ++m_pos;
}

void ParseEngine::seekChar(char c)
{
    while (current() != '\0' && current() != c)
        ++m_pos;
}

// True also when the text ends before either character is found; only meeting stop gives false. If
// c and stop are equal, stop wins.
bool ParseEngine::seekCharStopAt(char c, char stop)
{
    for (char x = current(); x != '\0'; x = current()) {
        if (x == stop)
            return false;
        if (x == c)
            return true;
        ++m_pos;
    }
    return true;
}

bool ParseEngine::seekNoCase(const char *text)
{
    const char *found = findSubstringNoCase(cur(), text);
    if (!found)
        return false;
    m_pos = static_cast<int>(found - m_text.getString());
    return true;
}

bool ParseEngine::seekPast(const char *text)
{
    if (!text || !*text)
        return false;
    const char *found = std::strstr(cur(), text);
    if (!found)
        return false;
    // The position lands behind the match: from the start of "a=1", seeking past "=" gives 2.
    // Without a match it does not move.
    m_pos = static_cast<int>(found - m_text.getString() + std::strlen(text));
    return true;
}

int ParseEngine::captureUntilAnyOf(const char *set, StringBuffer &out)
{
    if (!set || !*set)
        return 0;
    const int start = m_pos;
    const int n = static_cast<int>(std::strcspn(cur(), set));
    return captureRun(start + n, out);
}

int ParseEngine::captureUntilAnyOfUnescaped(const char *set, StringBuffer &out)
{
    if (!set || !*set)
        return 0;
    const char *base = m_text.getString();
    int end = m_pos;
    for (; base[end] != '\0'; ++end) {
        // A character of the set does not end the run when a backslash stands before it, and the
        // backslash is captured too. At the start position the character before belongs to an
        // earlier step and is not looked at. With a double quote as the set, a\"b"c yields a\"b.
        if (std::strchr(set, base[end]) && (end == m_pos || base[end - 1] != '\\'))
            break;
    }
    return captureRun(end, out);
}

int ParseEngine::captureToAnyOfN(const char *chars, int n, StringBuffer &out)
{
    const char *base = m_text.getString();
    int end = m_pos;
    for (; base[end] != '\0'; ++end) {
        // The set is given by its length, so chars needs n readable bytes but no terminator.
        if (std::memchr(chars, base[end], static_cast<size_t>(n)))
            break;
    }
    return captureRun(end, out);
}

int ParseEngine::captureToChar(char c, StringBuffer &out)
{
    const char *base = m_text.getString();
    int end = m_pos;
    while (base[end] != '\0' && base[end] != c)
        ++end;
    return captureRun(end, out);
}

int ParseEngine::captureToCharOutsideQuotes(char c, StringBuffer &out)
{
    const char *base = m_text.getString();
    char quote = 0;
    for (int end = m_pos; base[end] != '\0'; ++end) {
        const char x = base[end];
        // Inside quotes only the same kind of quote ends them. Looking for ';' in a="x;y";b
        // captures a="x;y", 7 characters.
        if (quote) {
            if (x == quote)
                quote = 0;
        } else if (x == c) {
            return captureRun(end, out);
        } else if (x == '"' || x == '\'') {
            quote = x;
        }
    }
    // No c was found outside quotes, perhaps because an apostrophe opened a quote that never
    // closes. The search starts over ignoring quotes, so it's;b still gives it's.
    return captureToChar(c, out);
}

bool ParseEngine::captureThroughNoCase(const char *text, StringBuffer &out)
{
    const char *found = findSubstringNoCase(cur(), text);
    if (!found)
        return false;
    captureRun(static_cast<int>(found - m_text.getString() + std::strlen(text)), out);
    return true;
}

// The depth passed in counts the brackets already open before the position. With depth 1, b(c))d
// captures b(c)) including the last bracket. If the text ends first, the rest is captured all the
// same and the result is false.
bool ParseEngine::captureNested(char open, char close, int depth, StringBuffer &out)
{
    const char *base = m_text.getString();
    int end = m_pos;
    while (depth != 0 && base[end] != '\0') {
        const char x = base[end++];
        if (x == close)
            --depth;
        else if (x == open)
            ++depth;
    }
    captureRun(end, out);
    return depth == 0;
}
