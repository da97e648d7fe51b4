/*
 * Turns header text into name and address pairs, and draws multipart boundaries. parseAddressList
 * trims and unfolds the text, splits it at commas and passes each piece to createFromText, which
 * runs the constructor and keeps the object only if m_valid was set. The constructor cuts text
 * with X.400-like marks at the angle brackets and searches other text outwards from its last '@'.
 * A name with 8-bit bytes is stored as an encoded word; getNameDecoded decodes a copy of it.
 */
#include "netlib/web/Rfc822Address.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void trimSpacesTabs(std::string &s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        s.clear();
        return;
    }
    s = s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

void trimAll(std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) {
        s.clear();
        return;
    }
    s = s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

void removeChars(std::string &s, const char *set)
{
    std::string out;
    for (char c : s)
        if (!std::strchr(set, c))
            out += c;
    s = out;
}

bool has8bit(const std::string &s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return true;
    return false;
}

} // namespace

Rfc822Address::Rfc822Address(const StringBuffer &text, LogBase &log)
{
    // Returning early leaves m_valid false, which createFromText turns into null.
    if (!text.isValidObject() || text.isEmpty() || text.containsSubstringNoCase("undisclosed-recipient"))
        return;
    std::string w = text.getString();
    trimSpacesTabs(w);
    m_work.setString(w.c_str());
    if (w.empty())
        return;
    // One mark anywhere in the text is enough, and case counts: "/C=US/O=Acme" matches, "/c=us"
    // does not.
    auto hasX400 = [&] {
        return w.find("C=") != std::string::npos || w.find("O=") != std::string::npos ||
               w.find("CN=") != std::string::npos || w.find("P=") != std::string::npos;
    };
    const size_t lt = w.find('<');
    if (lt == std::string::npos && hasX400()) {
        m_address.setString(w.c_str());
        m_valid = true;
        return;
    }
    if (lt != std::string::npos && hasX400()) {
        std::string name = w.substr(0, lt);
        const size_t gt = w.find('>', lt);
        // The cut begins at the '<' itself, which removeChars drops below. Without a '>' the
        // address runs to the end of the text.
        std::string addr = w.substr(lt, gt == std::string::npos ? std::string::npos : gt - lt);
        removeChars(name, "<>\"");
        removeChars(addr, "<>");
        trimAll(name);
        trimAll(addr);
        m_name.setString(name.c_str());
        m_address.setString(addr.c_str());
        m_valid = true;
        return;
    }
    // The last '@' is taken because a display name may hold one too. Without any, the scan starts
    // one character before the end, so in "Bob <root>" it begins at the 't' inside the brackets
    // and still finds "root".
    size_t anchor = w.rfind('@');
    if (anchor == std::string::npos)
        anchor = w.size() >= 2 ? w.size() - 2 : 0;
    size_t start = anchor;
    while (start > 0 && w[start - 1] != ' ' && w[start - 1] != '<')
        --start;
    size_t end = anchor;
    while (end < w.size() && w[end] != ' ' && w[end] != '>')
        ++end;
    std::string addr = w.substr(start, end - start);
    m_valid = true;
    // A start of 0 means nothing precedes the address, so the name stays empty and start - 1 below
    // cannot wrap around.
    if (start > 0) {
        size_t p = 0;
        while (p < start && (w[p] == '"' || w[p] == '\''))
            ++p;
        size_t q = p;
        while (q < start - 1 && !(w[q] == '"' && (q == 0 || w[q - 1] != '\\')))
            ++q;
        std::string name = w.substr(p, q - p);
        while (!name.empty() && (name.back() == ' ' || name.back() == '<'))
            name.pop_back();
        if (!name.empty() && (name.back() == '"' || name.back() == '\''))
            name.pop_back();
        trimSpacesTabs(name);
        if (name == addr)
            name.clear();
        // These words become raw bytes first; if any of them is 8-bit, the next step encodes the
        // name afresh.
        if (name.find("?8bit?") != std::string::npos) {
            DataBuffer raw;
            ContentCoding::decodeEncodedWordsRaw(StringBuffer(name.c_str()), raw);
            name.assign(reinterpret_cast<const char *>(raw.getData()), raw.getSize());
        }
        if (has8bit(name)) {
            // One encoded word, commas included, so the list splits right.
            uint32_t n = 0;
            // The returned buffer belongs to this code and is released with free. On null the name
            // keeps its raw bytes.
            char *q64 = ContentCoding::encodeQEncodingNoComma(reinterpret_cast<const unsigned char *>(name.data()),
                                                              static_cast<uint32_t>(name.size()), n);
            if (q64) {
                name = std::string("=?utf-8?Q?") + std::string(q64, n) + "?=";
                std::free(q64);
            }
        }
        m_name.setString(name.c_str());
        removeChars(addr, " ");
    }
    removeChars(addr, "\"");
    m_address.setString(addr.c_str());
    (void)log;
}

Rfc822Address *Rfc822Address::createFromText(const StringBuffer &text, LogBase &log)
{
    if (!text.isValidObject())
        return nullptr;
    auto *a = new Rfc822Address(text, log);
    if (!a->isValid()) {
        delete a;
        return nullptr;
    }
    return a;
}

void Rfc822Address::getNameDecoded(StringBuffer &out) const
{
    StringBuffer n(m_name);
    // Decoding changes the local copy, so m_name stays encoded. The result is appended to out, not
    // put in its place.
    if (n.containsSubstringNoCase("?Q?") || n.containsSubstringNoCase("?B?")) {
        LogNull quiet;
        ContentCoding::decodeMimeHeaderToUtf8(n, quiet);
    }
    out.appendSb(n);
}

void unfoldHeaderText(const char *in, StringBuffer &out)
{
    out.clear();
    if (!in)
        return;
    char prev = 0;
    for (const char *p = in; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            prev = *p;
            continue;
        }
        // prev also remembers the dropped line-break characters, so "a\r\n\tb" becomes "a b" while
        // a tab elsewhere stays a tab.
        out.appendChar(*p == '\t' && prev == '\n' ? ' ' : *p);
        prev = *p;
    }
}

int parseAddressList(const char *text, bool wantObjects, ExtPtrArray &out, bool skipDuplicates, LogBase &log)
{
    if (!text)
        return 0;
    StringBuffer trimmed(text);
    trimmed.trimSpacesTabs();
    StringBuffer unfolded;
    unfoldHeaderText(trimmed.getString(), unfolded);
    ExtPtrArray pieces;
    pieces.setOwnsObjects(true);
    unfolded.split(pieces, ',', true, true);
    int count = 0;
    for (int i = 0; i < pieces.getCount(); ++i) {
        auto *piece = static_cast<StringBuffer *>(pieces.elementAt(i));
        if (!piece)
            continue;
        Rfc822Address *a = Rfc822Address::createFromText(*piece, log);
        if (!a)
            continue;
        ++count;
        bool duplicate = false;
        if (skipDuplicates) {
            // The search covers entries that were in out before the call as well. The casts are
            // unchecked, so those entries must be of the kind wantObjects names.
            for (int j = 0; j < out.getCount() && !duplicate; ++j) {
                TesvarnObject *o = out.elementAt(j);
                const char *have = wantObjects ? static_cast<Rfc822Address *>(o)->getAddressText()
                                               : static_cast<StringBuffer *>(o)->getString();
                duplicate = asciiCaseCompare(have, a->getAddressText()) == 0;
            }
        }
        if (duplicate) {
            delete a;
        } else if (wantObjects) {
            out.appendPtr(a);
        } else {
            out.appendPtr(StringBuffer::createNewSB(a->getAddressText()));
            delete a;
        }
    }
    return count;
}

bool makeBoundaryText(StringBuffer &out)
{
    out.clear();
    out.append("------------");
    int made = 0;
    while (made < 12) {
        unsigned char r[16];
        // On failure out still holds the hyphens and any digits drawn so far, so callers must go
        // by the result.
        if (!systemRandomBytes(sizeof r, r))
            return false;
        for (unsigned char b : r) {
            // The values 0 to 249 hold each last digit 25 times, while 250 to 255 would favour 0
            // to 5. Bytes left over after the twelfth digit are skipped.
            if (b >= 250 || made == 12)
                continue; // rejection keeps the digits uniform
            out.appendChar('0');
            out.appendChar(static_cast<char>('0' + b % 10));
            ++made;
        }
    }
    return true;
}

bool makeMultipartBoundary(StringBuffer &out) { return makeBoundaryText(out); }
