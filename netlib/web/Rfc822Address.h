// One RFC 822 address (display name and address), the comma-separated
// address list, the unfolding of header text for that parser, and the
// multipart boundary of the request model.
//
// Parsing never reports: a text that does not parse yields no address.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

class ExtPtrArray;
class LogBase;

class Rfc822ParseHelp {
public:
    virtual ~Rfc822ParseHelp() = default;
};

class Rfc822Address : public Rfc822ParseHelp, public TesvarnObject {
public:
    Rfc822Address(const StringBuffer &text, LogBase &log);
    ~Rfc822Address() override = default;

    // Null when the text does not parse.
    static Rfc822Address *createFromText(const StringBuffer &text, LogBase &log);

    bool isValid() const { return m_valid; }
    // The display name, its encoded words decoded to UTF-8.
    void getNameDecoded(StringBuffer &out) const;
    void appendAddress(StringBuffer &out) const { out.appendSb(m_address); }
    const char *getAddressText() const { return m_address.getString(); }
    const StringBuffer &addressBuffer() const { return m_address; }
    const StringBuffer &displayName() const { return m_name; }

private:
    bool m_valid = false;
    StringBuffer m_work;
    StringBuffer m_name;
    StringBuffer m_address;
};

// Parses a list; answers the number of valid addresses. The out array gets
// Rfc822Address objects (wantObjects) or StringBuffers of the bare address,
// owned by the array's owner.
int parseAddressList(const char *text, bool wantObjects, ExtPtrArray &out, bool skipDuplicates, LogBase &log);
// Drops CR and LF; a tab right after a LF becomes a blank.
void unfoldHeaderText(const char *in, StringBuffer &out);
// Twelve hyphens and twelve pairs of '0' and a random decimal digit (36
// characters); the digits come from the system's random source.
bool makeMultipartBoundary(StringBuffer &out);
bool makeBoundaryText(StringBuffer &out);
