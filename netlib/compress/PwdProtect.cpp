/*
 * Runs the traditional zip cipher: three 32-bit keys, stirred by the password and then by each
 * plain byte, yield one keystream byte at a time. Both directions feed the plain byte back into
 * the keys, so they stay in step only if every byte is handled once and in order. The 12 header
 * bytes go through the same keys first, and the entry data carries on from there.
 */
#include "netlib/compress/PwdProtect.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"

#include <array>
#include <cstdlib>

namespace {

// Works out the reflected CRC-32 table at compile time. For i = 128, seven shifts bring the bit
// down to 1 and the eighth step gives 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

inline uint32_t crcStep(uint32_t c, unsigned char b) { return (c >> 8) ^ kCrcTable[(c ^ b) & 0xFF]; }

} // namespace

void PwdProtect::initKeys(LogBase &)
{
    m_key0 = 0x12345678u;
    m_key1 = 0x23456789u;
    m_key2 = 0x34567890u;
    const char *p = m_password.getString();
    const int n = m_password.getLength();
    for (int i = 0; i < n; ++i)
        updateKeys(static_cast<unsigned char>(p[i]));
}

void PwdProtect::updateKeys(unsigned char b)
{
    m_key0 = crcStep(m_key0, b);
    // Order matters: this takes the new m_key0, and m_key2 takes the new m_key1. Unsigned
    // wrap-around modulo 2^32 is part of the cipher.
    m_key1 = (m_key1 + (m_key0 & 0xFF)) * 134775813u + 1;
    m_key2 = crcStep(m_key2, static_cast<unsigned char>(m_key1 >> 24));
}

unsigned char PwdProtect::streamByte() const
{
    // Sixteen bits at most, so the product below fits in 32 bits.
    const uint32_t t = (m_key2 & 0xFFFD) | 2;
    return static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xFF);
}

void PwdProtect::encryptByte(unsigned char &b)
{
    const unsigned char k = streamByte();
    // The keys take the plain byte, so this comes before the XOR overwrites it; decryptByte has to
    // XOR first.
    updateKeys(b);
    b ^= k;
}

void PwdProtect::decryptByte(unsigned char &b)
{
    b ^= streamByte();
    updateKeys(b);
}

void PwdProtect::encryptBytes(unsigned char *data, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        encryptByte(data[i]);
}

void PwdProtect::decryptBytes(unsigned char *data, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        decryptByte(data[i]);
}

void PwdProtect::makeHeader(uint32_t crc, unsigned char header[12], LogBase &log)
{
    initKeys(log);
    // The ten leading bytes only need to be unpredictable; the system's
    // random source serves better than the C library's generator.
    if (!systemRandomBytes(10, header)) {
        for (int i = 0; i < 10; ++i) {
            const int r = std::rand();
            const int mid = (r >> 6) & 0xFF;
            header[i] = static_cast<unsigned char>(mid ? mid : r & 0xFF);
        }
    }
    header[10] = static_cast<unsigned char>(crc >> 16);
    header[11] = static_cast<unsigned char>(crc >> 24);
    encryptBytes(header, 12);
}

bool PwdProtect::checkHeader(const unsigned char header[12], uint32_t dosTime, uint32_t crc, bool hasDataDescriptor,
                             LogBase &log)
{
    unsigned char plain[12];
    // Works on a copy, yet the keys advance by twelve bytes and are then ready for the entry data.
    for (int i = 0; i < 12; ++i) {
        plain[i] = header[i];
        decryptByte(plain[i]);
    }
    const unsigned char expected =
        hasDataDescriptor ? static_cast<unsigned char>(dosTime >> 8) : static_cast<unsigned char>(crc >> 24);
    if (plain[11] == expected)
        return true;
    log.logDataLong("isDataDescriptor", hasDataDescriptor ? 1 : 0);
    log.logDataHex("crc32", crc);
    log.logDataHexDump("PwdProtectData", header, 12);
    return false;
}
