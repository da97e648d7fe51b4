// AES-CBC of a byte string under a key made from a text password (the
// ciphers' password-to-key rule), with a zero IV and two layers of count-byte
// padding: one added here, one by the cipher. The form has no salt, header
// or check value; a wrong password is caught only when the padding it
// leaves is not valid. Key length in bits: up to 128 AES-128, up to 192
// AES-192, above AES-256.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

// An empty input gives an empty output and true; no password: false.
bool passwordAesEncrypt(int keyBits, const char *password, const unsigned char *in, uint32_t n, DataBuffer &out);
// False when the cipher refuses the data or the inner padding is not valid.
bool passwordAesDecrypt(int keyBits, const char *password, const unsigned char *in, uint32_t n, DataBuffer &out,
                        LogBase &log);
