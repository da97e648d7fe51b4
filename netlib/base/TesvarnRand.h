// TesvarnRand: a process-wide R250 generator for non-secret random choices.
// The table is filled from the system random source, with rand() as
// fallback. No part of the library draws from it any more: boundaries,
// picks, padding, keys, nonces, challenges and salts all come from the
// kernel through systemRandomBytes() (SystemServices.h), which is both
// unpredictable and free of this table's shared state. New code should do
// the same.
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
