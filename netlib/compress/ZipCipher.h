// The library's own password block-cipher encryption of zip entry data:
// type 1 AES, 2 Twofish (both CBC), 3 the older Blowfish (block by block),
// the key from the password by each cipher's password-to-key rule, no IV
// (the ciphers' default), count-byte padding. No header, salt or check
// value: a wrong password shows only as padding that is not valid.
//
// Files are streamed in chunks of up to 800,000 bytes and carry one layer of
// padding; the memory forms carry two (one added here, one by the cipher)
// and each form is read only by its own decryption.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;

bool zipCipherEncryptFile(int type, int keyBits, const char *password, const char *inPath, const char *outPath,
                          ProgressMonitor *pm, LogBase &log);
bool zipCipherDecryptFile(int type, int keyBits, const char *password, const char *inPath, const char *outPath,
                          ProgressMonitor *pm, LogBase &log);
bool zipCipherEncryptFileA(int type, int keyBits, const char *password, const char *inPath, const char *outPath,
                           ProgressMonitor *pm, LogBase &log);
bool zipCipherDecryptFileA(int type, int keyBits, const char *password, const char *inPath, const char *outPath,
                           ProgressMonitor *pm, LogBase &log);
// One-shot of the file form (one padding layer) on a fresh cipher; the result
// replaces out. Decryption refuses padding that is not valid.
bool zipCipherEncryptWhole(int type, int keyBits, const char *password, const unsigned char *in, uint32_t n,
                           DataBuffer &out, LogBase &log);
bool zipCipherDecryptWhole(int type, int keyBits, const char *password, const unsigned char *in, uint32_t n,
                           DataBuffer &out, LogBase &log);
bool zipCipherEncryptBytes(int type, int keyBits, const char *password, const unsigned char *in, uint32_t n,
                           DataBuffer &out, LogBase &log);
bool zipCipherDecryptBytes(int type, int keyBits, const char *password, const unsigned char *in, uint32_t n,
                           DataBuffer &out, LogBase &log);
