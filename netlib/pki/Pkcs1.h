// PKCS#1 block encodings (RFC 8017): v1.5 block types 1 and 2, and OAEP with
// MGF1. Lengths follow from the modulus size in bits; k = ceil(bits / 8).
// Random octets come from the kernel (PkiRandom.h).
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

bool pkcs1v15Pad(const unsigned char *msg, uint32_t msgLen, int blockType, int modulusBits, DataBuffer &out,
                 LogBase &log);
// The block may lack its leading 0x00. The message is appended to out.
bool Pkcs1_5_decode(const unsigned char *block, uint32_t blockLen, int blockType, int modulusBits, DataBuffer &out,
                    bool &valid, LogBase &log);
bool mgf1(int callSite, int hashId, const unsigned char *seed, uint32_t seedLen, uint32_t maskLen, DataBuffer &out,
          LogBase &log);
bool oaepEncode(const unsigned char *msg, uint32_t msgLen, const unsigned char *label, uint32_t labelLen,
                int modulusBits, int hashId, DataBuffer &out, LogBase &log);
bool oaepDecode(const unsigned char *block, uint32_t blockLen, const unsigned char *label, uint32_t labelLen,
                int modulusBits, int hashId, DataBuffer &out, LogBase &log);
// The DER DigestInfo { AlgorithmIdentifier(hash, NULL), OCTET STRING digest }
// that a PKCS#1 v1.5 signature carries; false for a hash without an OID here
// or a digest of the wrong length.
bool pkcs1DigestInfo(int hashId, const unsigned char *digest, uint32_t digestLen, DataBuffer &out);
