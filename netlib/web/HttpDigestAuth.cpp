/*
 * Answers an HTTP Digest challenge by hashing the credentials and request data with MD5 and
 * writing the result as one header line. HttpDigestAuth drives the work: parseDigestChallenge
 * splits the server's text into parameters, the algorithm and qop are checked, and digestCompute
 * makes the client nonce and the response. digestCompute in turn chains digestHa1, which hashes
 * the credentials, and digestResponse, which hashes that with the request. The functions share no
 * state, so what the header line states must be the same values that went into the hash.
 */
#include "netlib/web/HttpDigestAuth.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/Md5.h"

#include <cstring>
#include <map>

namespace {

// Hashes the text by its stored size and returns 32 lower-case hex digits; the 33rd place in hex
// is the terminator.
std::string md5Hex(const std::string &text)
{
    Md5 md5;
    unsigned char d[16];
    md5.digestBytes(reinterpret_cast<const unsigned char *>(text.data()), static_cast<uint32_t>(text.size()), d);
    char hex[33];
    digestHex(d, hex);
    return hex;
}

bool equalsNoCase(const std::string &a, const char *b)
{
    // The lengths are compared first, so the loop can index b by a's size; b must not be null.
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    // Text of blanks only has no first character to keep; without this exit, substr would throw on
    // npos.
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A value as a quoted-string: '"' and '\' escaped, CR and LF dropped.
std::string quoted(const std::string &v)
{
    std::string out = "\"";
    for (char c : v) {
        if (c == '\r' || c == '\n')
            continue;
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

// The high half of a byte comes first: 0xAF becomes 'a', 'f'. The caller's array needs 33 places,
// because a terminating zero follows the 32 digits.
void digestHex(const unsigned char bytes[16], char out[33])
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 15];
    }
    out[32] = 0;
}

// Hashes login:realm:password. For md5-sess that digest is hashed again together with both nonces;
// for another algorithm name, or null, the first digest is the result. Null texts count as empty.
void digestHa1(const char *algorithm, const char *login, const char *realm, const char *password, const char *nonce,
               const char *cnonce, std::string &hexOut)
{
    std::string a = std::string(login ? login : "") + ":" + (realm ? realm : "") + ":" + (password ? password : "");
    Md5 md5;
    unsigned char d[16];
    md5.digestBytes(reinterpret_cast<const unsigned char *>(a.data()), static_cast<uint32_t>(a.size()), d);
    if (algorithm && equalsNoCase(algorithm, "md5-sess")) {
        // The 16 raw digest bytes go into the second hash, not their hex form. The explicit length
        // matters, because a digest may contain zero bytes.
        std::string s(reinterpret_cast<const char *>(d), 16);
        s += std::string(":") + (nonce ? nonce : "") + ":" + (cnonce ? cnonce : "");
        md5.digestBytes(reinterpret_cast<const unsigned char *>(s.data()), static_cast<uint32_t>(s.size()), d);
    }
    char hex[33];
    digestHex(d, hex);
    hexOut = hex;
}

// Builds the final hash from ha1Hex, the nonce and the hash of method:uri. With an empty or null
// qop the text is ha1:nonce:ha2; otherwise it is ha1:nonce:nc:cnonce:qop:ha2. HttpDigestAuth omits
// qop, nc and cnonce from its line in the same case.
void digestResponse(const char *ha1Hex, const char *nonce, const char *nonceCount, const char *cnonce,
                    const char *qop, const char *method, const char *uri, const char *entityHex, std::string &hexOut)
{
    std::string q = qop ? qop : "";
    std::string a2 = std::string(method ? method : "") + ":" + (uri ? uri : "");
    // auth-int also covers the message body, through at most the first 32 characters of entityHex.
    if (equalsNoCase(q, "auth-int"))
        a2 += ":" + std::string(entityHex ? entityHex : "").substr(0, 32);
    std::string ha2 = md5Hex(a2);
    std::string h = std::string(ha1Hex ? ha1Hex : "") + ":" + (nonce ? nonce : "") + ":";
    if (!q.empty())
        h += std::string(nonceCount ? nonceCount : "") + ":" + (cnonce ? cnonce : "") + ":" + q + ":";
    hexOut = md5Hex(h + ha2);
}

void digestCompute(const char *algorithm, const char *nonce, const char *login, const char *realm,
                   const char *password, const char *method, const char *qop, const char *uri,
                   std::string &cnonceOut, std::string &responseOut)
{
    // Only 8 bytes are requested but digestHex reads 16, so the rest is zeroed. The first 16 hex
    // digits, which stand for those 8 bytes, become the client nonce.
    unsigned char rnd[16] = {0};
    systemRandomBytes(8, rnd);
    char hex[33];
    digestHex(rnd, hex);
    cnonceOut.assign(hex, 16);
    std::string ha1;
    // The client nonce must exist before this call, since md5-sess mixes it into the first hash.
    digestHa1(algorithm, login, realm, password, nonce, cnonceOut.c_str(), ha1);
    // HttpDigestAuth writes the same count, 00000001, into its nc field; the two must stay equal,
    // because the server repeats the hash from the fields it receives.
    digestResponse(ha1.c_str(), nonce, "00000001", cnonceOut.c_str(), qop, method, uri, "", responseOut);
}

bool parseDigestChallenge(const char *challenge, std::string &realm, std::string &nonce, std::string &algorithm,
                          std::string &qop, std::string &opaque)
{
    // The outputs are emptied first, so a false return leaves no values from an earlier challenge.
    realm.clear();
    nonce.clear();
    algorithm.clear();
    qop.clear();
    opaque.clear();
    std::string s = trim(challenge ? challenge : "");
    // The field name is optional; 17 is the length of "WWW-Authenticate:" with its colon.
    if (s.size() >= 17 && equalsNoCase(s.substr(0, 17), "WWW-Authenticate:"))
        s = trim(s.substr(17));
    if (s.size() < 6 || !equalsNoCase(s.substr(0, 6), "Digest"))
        return false;
    // The scheme must be a whole word: "Digestive" is refused, while "Digest" alone passes and
    // yields empty parameters.
    if (s.size() > 6 && !asciiIsSpace(s[6]))
        return false;
    std::map<std::string, std::string> params;
    size_t i = 6;
    while (i < s.size()) {
        while (i < s.size() && (asciiIsSpace(s[i]) || s[i] == ',' || s[i] == ';'))
            ++i;
        size_t nameStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ',' && !asciiIsSpace(s[i]))
            ++i;
        std::string name = s.substr(nameStart, i - nameStart);
        for (char &c : name)
            c = asciiLower(c);
        while (i < s.size() && asciiIsSpace(s[i]))
            ++i;
        // A name without '=' is kept with an empty value, and the scan resumes at the current
        // character. In "stale, realm=x" the comma is then skipped as a separator.
        if (i >= s.size() || s[i] != '=') {
            if (!name.empty() && params.find(name) == params.end())
                params[name] = "";
            continue;
        }
        ++i;
        while (i < s.size() && asciiIsSpace(s[i]))
            ++i;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') {
                // The backslash is stepped over and the next character taken literally, so an
                // escaped quote does not end the value.
                if (s[i] == '\\' && i + 1 < s.size())
                    ++i;
                value += s[i++];
            }
            // Steps past the closing quote. If that quote is missing, i ends beyond the size,
            // which the loop conditions tolerate.
            ++i;
        } else {
            size_t vs = i;
            // An unquoted value ends only at a comma, so inner blanks and semicolons stay in it.
            while (i < s.size() && s[i] != ',')
                ++i;
            value = trim(s.substr(vs, i - vs));
        }
        // The first of several parameters with the same name wins.
        if (!name.empty() && params.find(name) == params.end())
            params[name] = value;
    }
    // Indexing the map creates an empty string for an absent parameter, so a missing one and an
    // empty one look alike to the caller.
    realm = params["realm"];
    nonce = params["nonce"];
    algorithm = trim(params["algorithm"]);
    qop = params["qop"];
    opaque = params["opaque"];
    return true;
}

bool HttpDigestAuth(const char *login, const char *password, const char *method, const char *uri,
                    const char *challenge, StringBuffer &field, LogBase &log)
{
    log.enterContext("HttpDigestAuth", true);
    log.enterContext("params", true);
    log.logData("login", login ? login : "");
    log.logData("httpMethod", method ? method : "");
    log.logData("httpUri", uri ? uri : "");
    log.leaveContext();
    // Emptied before any check, so field holds no old line after a failure. Each return below also
    // closes the log context opened at the top.
    field.clear();
    log.logData("WwwAuthenticate", challenge ? challenge : "");

    std::string realm, nonce, algorithm, qopList, opaque;
    if (!parseDigestChallenge(challenge, realm, nonce, algorithm, qopList, opaque)) {
        log.logError("Not a Digest challenge.");
        log.leaveContext();
        return false;
    }
    log.logData("realm", realm.c_str());
    log.logData("nonce", nonce.c_str());
    log.logData("algorithm", algorithm.c_str());
    log.logData("qop", qopList.c_str());
    // A challenge may omit the algorithm, which then means MD5; the default is also written into
    // the header line.
    if (algorithm.empty())
        algorithm = "MD5";
    if (!equalsNoCase(algorithm, "md5") && !equalsNoCase(algorithm, "md5-sess")) {
        log.logError("Unsupported algorithm for HTTP digest authentication.");
        log.leaveContext();
        return false;
    }
    std::string qop;
    if (!trim(qopList).empty()) {
        size_t start = 0;
        // The <= lets a trailing comma produce one last empty option, which matches nothing. For
        // "auth-int, auth" the pieces are "auth-int" and "auth", and qop becomes "auth".
        while (start <= qopList.size()) {
            size_t comma = qopList.find(',', start);
            std::string opt = trim(qopList.substr(start, comma == std::string::npos ? std::string::npos
                                                                                    : comma - start));
            if (equalsNoCase(opt, "auth"))
                qop = "auth";
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        if (qop.empty()) {
            log.logError("Unsupported qop for HTTP digest authentication.");
            log.leaveContext();
            return false;
        }
    }

    std::string cnonce, response;
    // The hash takes realm and nonce as parsed; quoted() is applied only when they are written
    // into the line.
    digestCompute(algorithm.c_str(), nonce.c_str(), login, realm.c_str(), password, method, qop.c_str(), uri,
                  cnonce, response);
    std::string f = "Authorization: Digest username=" + quoted(login ? login : "");
    f += ", realm=" + quoted(realm);
    f += ", nonce=" + quoted(nonce);
    f += ", uri=" + quoted(uri ? uri : "");
    f += ", algorithm=" + algorithm;
    f += ", response=" + quoted(response);
    if (!qop.empty())
        f += ", qop=" + qop + ", nc=00000001, cnonce=" + quoted(cnonce);
    if (!opaque.empty())
        f += ", opaque=" + quoted(opaque);
    field.append(f.c_str());
    log.logData("AuthorizationHdr", f.c_str());
    log.leaveContext();
    return true;
}
