// The MD5 digest of a local file as 32 lower-case hexadecimal digits, the form
// the shop's check script compares with its own digest of the uploaded copy.
// One instance per thread; every digest starts with Init.
#pragma once
#include "netlib/base/Md5.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class CMD5Checksum {
public:
    void Init();
    void Update(const unsigned char *bytes, uint32_t length);
    // Closes the digest and returns its text; Init before the next one.
    QByteArray Final();

    QByteArray GetMD5OfBuffer(const unsigned char *bytes, uint32_t length);
    // The digest of the whole file, or the empty text when the file cannot be
    // opened or a read fails part-way (never the digest of a part of it).
    QByteArray GetMD5OfFile(const QString &path);

private:
    Md5 m_md5;
};
