// PwdProtect: the traditional password encryption of zip entry data (three
// 32-bit keys driven by the password and the plain bytes). It makes and checks
// the 12-byte encryption header in front of an entry's data and encrypts or
// decrypts data bytes in place. The keys change with every byte, so one object
// serves one entry in one direction, from initKeys (or makeHeader) on.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class LogBase;

class PwdProtect : public TesvarnObject {
public:
    PwdProtect() = default;
    ~PwdProtect() override = default;

    void setPassword(const char *text) { m_password.setString(text ? text : ""); }
    void initKeys(LogBase &log);
    void updateKeys(unsigned char b);
    unsigned char streamByte() const;
    void encryptByte(unsigned char &b);
    void decryptByte(unsigned char &b);
    void encryptBytes(unsigned char *data, uint32_t count);
    void decryptBytes(unsigned char *data, uint32_t count);

    // Keys from the password, then the 12 encrypted header bytes for an entry
    // with the given CRC-32.
    void makeHeader(uint32_t crc, unsigned char header[12], LogBase &log);
    // Decrypts a copy of the header (keys set up by initKeys) and compares its
    // last byte with the check byte: the high byte of the DOS time when the
    // entry has a data descriptor, else the high byte of the CRC-32.
    bool checkHeader(const unsigned char header[12], uint32_t dosTime, uint32_t crc, bool hasDataDescriptor,
                     LogBase &log);

private:
    uint32_t m_key0 = 0, m_key1 = 0, m_key2 = 0;
    StringBuffer m_password;
};
