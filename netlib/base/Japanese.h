// ISO-2022-JP to and from Shift_JIS (code pages 50220-50222 and 932). Only
// the byte translation; the character mapping is the converter's table work.
// Nothing here fails: bytes that fit no rule are written unchanged or
// dropped, and a double-byte character cut off by the end is dropped.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class DataBuffer;

class Japanese : public TesvarnObject {
public:
    Japanese() = default;
    ~Japanese() override = default;

    static void toIso2022Jp(const unsigned char *bytes, uint32_t n, DataBuffer &out);
    static void fromIso2022Jp(const unsigned char *bytes, uint32_t n, DataBuffer &out);
    // The full-width Shift_JIS code of the half-width katakana at bytes[0],
    // combined with a voicing mark at bytes[1] when one follows (markUsed 1).
    static uint16_t jisShiftCheck(const unsigned char *bytes, uint32_t n, int &markUsed);
};
