// The file digest that the shop's check script compares: RFC 1321's vectors,
// files of awkward lengths judged by md5sum, and the empty text for every file
// that cannot be read whole.
#include "transfer/Md5Checksum.h"

#include "TransferServers.h"

#include <gtest/gtest.h>

using namespace qbtest;

TEST(Md5Checksum, Rfc1321Vectors)
{
    struct Case { const char *input, *digest; } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    TempDir t;
    for (const Case &c : cases) {
        CMD5Checksum md5;
        EXPECT_EQ(md5.GetMD5OfBuffer(reinterpret_cast<const unsigned char *>(c.input), uint32_t(strlen(c.input))),
                  QByteArray(c.digest))
            << c.input;
        writeFile(t / "v", c.input);
        EXPECT_EQ(md5.GetMD5OfFile(QString::fromStdString(t / "v")), QByteArray(c.digest)) << c.input;
    }
}

TEST(Md5Checksum, FilesOfAwkwardLengthsAgreeWithMd5sum)
{
    TempDir t;
    // Around the 1024-byte reads and the 64-byte blocks, and a digest with small bytes.
    for (size_t len : {size_t(55), size_t(56), size_t(64), size_t(1023), size_t(1024), size_t(3072), size_t(100001)}) {
        std::string data;
        for (size_t i = 0; i < len; ++i)
            data += char((i * 131 + len) & 0xFF);
        const std::string path = t / ("f" + std::to_string(len));
        writeFile(path, data);
        CMD5Checksum md5;
        const QByteArray got = md5.GetMD5OfFile(QString::fromStdString(path));
        EXPECT_EQ(got.toStdString(), md5sum(path)) << len;
        EXPECT_EQ(got.size(), 32);
        EXPECT_EQ(got, got.toLower());
    }
}

TEST(Md5Checksum, UnreadableFilesGiveTheEmptyText)
{
    TempDir t;
    writeFile(t / "ok", "abc");
    CMD5Checksum md5;
    EXPECT_TRUE(md5.GetMD5OfFile(QString::fromStdString(t / "missing")).isEmpty());
    // A folder opens but its reads fail: no digest of "nothing read".
    EXPECT_TRUE(md5.GetMD5OfFile(QString::fromStdString(t.path().string())).isEmpty());
    // The object is usable again after a failure.
    EXPECT_EQ(md5.GetMD5OfFile(QString::fromStdString(t / "ok")), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
}
