// The PKCS#12 key derivation (RFC 7292 appendix B.2): keys (id 1), IVs (2)
// and MAC keys (3) from a password.
//
// What callers must know:
// - password is the already-formatted octet string (for PKCS#12 the
//   BMPString with its two terminating zero octets; see pkcs12Password); it
//   is used whole, whatever its length.
// - hashId is one of HashId.h's; false for a hash without a known block size,
//   iterations < 1 or n = 0.
#pragma once
#include "netlib/base/DataBuffer.h"

#include <string>

bool pkcs12Kdf(const std::string &password, const std::string &salt, int id, int iterations, int hashId, unsigned n,
               DataBuffer &out);
// UTF-8 text as the big-endian UTF-16 string with a two-octet terminator;
// false for text that is not UTF-8.
bool pkcs12Password(const std::string &utf8, std::string &out);
