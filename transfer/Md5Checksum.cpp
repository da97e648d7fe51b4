#include "transfer/Md5Checksum.h"

#include <QFile>
#include <cstdio>

void CMD5Checksum::Init()
{
    m_md5.initialize();
}

void CMD5Checksum::Update(const unsigned char *bytes, uint32_t length)
{
    m_md5.update(bytes, length);
}

QByteArray CMD5Checksum::Final()
{
    unsigned char digest[Md5::kDigestLength];
    m_md5.final(digest);
    return QByteArray(reinterpret_cast<const char *>(digest), Md5::kDigestLength).toHex();
}

QByteArray CMD5Checksum::GetMD5OfBuffer(const unsigned char *bytes, uint32_t length)
{
    Init();
    Update(bytes, length);
    return Final();
}

QByteArray CMD5Checksum::GetMD5OfFile(const QString &path)
{
    // The C library's buffered reading, as the check was specified; a folder
    // opens on Linux but its first read fails, which gives the empty text too.
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return QByteArray();
    Init();
    unsigned char piece[1024];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
        Update(piece, uint32_t(n));
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return QByteArray();
    return Final();
}
