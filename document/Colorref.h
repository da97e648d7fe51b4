// Colours as the project stores them: 0x00BBGGRR.
#pragma once
#include <cstdint>

using COLORREF = std::uint32_t;

constexpr COLORREF RGBref(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
