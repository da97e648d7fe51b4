// ZipCRC: the CRC-32 of zip, gzip and PNG (reflected polynomial 0x04C11DB7,
// initial value all ones, final inversion). Running form: beginStream,
// moreData any number of times, endStream (which may be asked again and
// leaves the register as it is). One-shot form: getCRC.
//
// The lookup tables are built once for the process, under a once-guard, and
// then only read; a ZipCRC object belongs to the one stream that owns it.
#pragma once
#include <cstdint>

class ZipCRC {
public:
    ZipCRC();
    virtual ~ZipCRC() = default;

    void beginStream() { m_reg = 0xFFFFFFFFu; }
    void moreData(const unsigned char *data, uint32_t length);
    uint32_t endStream() const { return ~m_reg; }

    // CRC-32 of length bytes; 0 for length 0. When isBinary is given it is set
    // to 1 when the bytes look binary (fewer than four text bytes, values
    // 7..127, per other byte), else 0; it is left alone for length 0.
    static uint32_t getCRC(const unsigned char *data, uint32_t length, uint16_t *isBinary);
    static void buildTable();
    // The lowest n bits of value in reverse order (bit 0 becomes bit n - 1);
    // 0 for n of 0 or less. Over more than 32 bits only the reflected bits
    // that land in the 32-bit result are kept.
    static uint32_t reflectBits(uint32_t value, int n);

private:
    uint32_t m_reg = 0xFFFFFFFFu;
};
