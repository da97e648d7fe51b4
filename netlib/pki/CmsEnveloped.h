// CMS/PKCS#7 enveloped data (RFC 5652) with RSA key transport: the content
// is encrypted under a fresh key and that key under each recipient's RSA key.
//
// What callers must know:
// - cmsEnvelope uses AES-256-CBC with key and IV from the system random
//   source and PKCS#1 v1.5 key transport to each recipient, named by issuer
//   and serial number; any failure (a recipient without an RSA key, the
//   cipher, the random source) fails the whole call.
// - cmsDecryptEnveloped reads definite-length DER, finds the recipient entry
//   that names certDer and unwraps its key with privateKeyDer (PKCS#1,
//   PKCS#8 or PEM forms). Content ciphers: AES-128/192/256-CBC, 3DES-CBC.
// - error gets a short reason on failure.
#pragma once
#include <string>
#include <vector>

bool cmsEnvelope(const std::vector<std::string> &recipientCertsDer, const std::string &content, std::string &out,
                 std::string &error);
bool cmsDecryptEnveloped(const std::string &der, const std::string &certDer, const std::string &privateKeyDer,
                         std::string &out, std::string &error);
