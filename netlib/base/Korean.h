// ISO-2022-KR to and from EUC-KR (code pages 50225 and 949): the byte
// translation only. Nothing here fails.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class DataBuffer;

class Korean : public TesvarnObject {
public:
    Korean() = default;
    ~Korean() override = default;

    static void eucKrToIso2022Kr(const unsigned char *bytes, uint32_t n, DataBuffer &out);
    static void iso2022KrToEucKr(const unsigned char *bytes, uint32_t n, DataBuffer &out);
};
