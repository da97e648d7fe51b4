// CMS/PKCS#7 signed data (RFC 5652) verification with RSA signers.
//
// What callers must know:
// - Every signer must verify. With signed attributes the message digest
//   attribute must be present, not empty and equal to the content's digest,
//   and the signature covers the attributes; without them the signature
//   covers the content itself.
// - Each signer's certificate (from the message, by issuer and serial) must
//   chain to a certificate the verifier trusts; the message's other
//   certificates serve as intermediates.
// - detached: the content when the message carries none.
// - error gets a short reason on failure; body receives the signed content.
#pragma once
#include <cstdint>
#include <string>

class ChainVerifier;

bool cmsVerifySigned(const std::string &der, const std::string *detached, ChainVerifier &store, std::string &body,
                     std::string &error, int64_t now = 0);
