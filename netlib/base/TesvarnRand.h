// TesvarnRand: the library's process-wide R250 generator for its non-secret
// random choices (multipart boundaries, random picks, padding filler). The
// table is filled from the system random source, with rand() as fallback.
// Keys, nonces, challenges and salts never come from here: they are drawn
// with systemRandomBytes() (SystemServices.h).
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class DataBuffer;

class TesvarnRand : public TesvarnObject {
public:
    ~TesvarnRand() override = default;

    static uint32_t randomUInt32();
    // In [low, high], both inclusive; equal bounds answer low without drawing.
    static uint32_t randomInt(uint32_t low, uint32_t high);
    static bool appendRandomBytes(int count, DataBuffer &out);
    static bool appendNonZeroRandomBytes(int count, DataBuffer &out);
    static void seed(uint32_t value);
    static void reseedFromTickCount();

    // For tests: the table word at index k (0-249).
    static uint32_t tableWordForTest(int k);
    // For tests: refills the table from rand() as when the system source fails.
    static void fillTableFromCrtForTest(uint32_t seedValue);
};
