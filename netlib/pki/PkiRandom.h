// Random bytes for keys, exponents and padding. They come from the kernel
// (systemRandomBytes), never from the library's R250 generator, whose state
// is not secret enough for key material.
#pragma once
#include <cstdint>

class DataBuffer;

// Appends count random bytes; false (nothing appended) when the source fails.
bool pkiRandomBytes(int count, DataBuffer &out);
// The same with no zero byte among them (PKCS#1 type-2 padding).
bool pkiNonZeroRandomBytes(int count, DataBuffer &out);
