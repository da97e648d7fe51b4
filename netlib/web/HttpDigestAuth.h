// HTTP Digest authentication (RFC 2617) with MD5 and MD5-sess: turns a 401
// reply's WWW-Authenticate challenge, the login, password, method and request
// target into an "Authorization: Digest ..." line (without line end).
//
// The challenge is read with a quote-aware splitter, so a comma or a
// semicolon inside a quoted realm stays part of it. Of a qop list
// ("auth,auth-int") "auth" is chosen; a challenge that offers only other
// protections is refused. Without qop in the challenge the line carries no
// qop, nc or cnonce, as RFC 2617 asks. Quotes and backslashes inside values
// are escaped and CR/LF dropped, so no value can end the header line.
#pragma once
#include <string>

class LogBase;
class StringBuffer;

bool HttpDigestAuth(const char *login, const char *password, const char *method, const char *uri,
                    const char *challenge, StringBuffer &field, LogBase &log);

// The pieces, for callers that bring their own client nonce (tests, replays).
// hex outputs are 32 lower-case hexadecimal characters.
void digestHa1(const char *algorithm, const char *login, const char *realm, const char *password, const char *nonce,
               const char *cnonce, std::string &hexOut);
void digestResponse(const char *ha1Hex, const char *nonce, const char *nonceCount, const char *cnonce,
                    const char *qop, const char *method, const char *uri, const char *entityHex,
                    std::string &hexOut);
// A fresh client nonce (8 random bytes from the system, in hexadecimal) and the response for it.
void digestCompute(const char *algorithm, const char *nonce, const char *login, const char *realm,
                   const char *password, const char *method, const char *qop, const char *uri,
                   std::string &cnonceOut, std::string &responseOut);
void digestHex(const unsigned char bytes[16], char out[33]);

// The parameters of a Digest challenge (names lower-cased, quotes and
// backslash escapes removed). False when the text is not a Digest challenge.
bool parseDigestChallenge(const char *challenge, std::string &realm, std::string &nonce, std::string &algorithm,
                          std::string &qop, std::string &opaque);
