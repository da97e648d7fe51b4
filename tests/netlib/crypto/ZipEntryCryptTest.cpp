// Encrypted zip entry data: WinZip AES against 7z in both directions (7z's
// AES entries decrypt through our converter, ours pass `7z t`), its failure
// flags and limits, and the library's password block-cipher entries, whose
// file form is judged by openssl.
#include "CipherTestUtil.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/compress/WinZipAes.h"
#include "netlib/compress/ZipCipher.h"
#include "netlib/compress/ZipPipeline.h"
#include "netlib/crypto/BlockCipher.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace cipher_test;

namespace {

// Gathers error texts so that a test can check the reason for a failure and not just the false
// result. It starts empty, and since nothing clears it, a new object is used where earlier
// messages must not count.
class ErrLog : public LogBase {
public:
    std::string text;
    bool logError(const char *t) override
    {
        text += std::string(t) + "\n";
        return true;
    }
    // Searches all the text logged so far, so a match may come from any call that was given this
    // log.
    bool has(const std::string &s) const { return text.find(s) != std::string::npos; }
};

// Builds n bytes of repetitive text that compresses well and is the same on each call, because the
// generator starts from a fixed value. A shorter text is a prefix of a longer one.
std::string sampleText(size_t n)
{
    static const char *words[] = {"Fotobuch ", "Kalender ", "Seite ", "Rahmen ", "Hintergrund ", "Bild ", "Poster "};
    std::string s;
    uint32_t x = 12345;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        // The word is picked from the upper 16 bits, since the low bits of such a generator repeat
        // after short cycles. The 7 is the length of the word list and must change with it.
        s += words[(x >> 16) % 7];
    }
    // The loop stops at or past n, by up to 11 bytes when the 12-byte "Hintergrund " comes last,
    // so the text is cut to the exact length.
    s.resize(n);
    return s;
}

// The first entry of a zip: its raw data, AES strength and actual method (from the 0x9901 extra field).
struct RawEntry {
    std::string data;
    // The -1 values mean that nothing was read, and callers that check the method stop there.
    int method = -1, strength = 0, actual = -1;
};

// Reads the local header at the start of the zip, so the compressed size has to stand there and
// not only in the central directory. The data follows the 30 fixed bytes, the name and the extra
// field, and for AES entries it includes salt, verifier and authentication code. In the 0x9901
// field, 4 bytes of id and length, 2 of version and 2 of vendor come first, which puts the
// strength at offset 8 and the actual method at 9.
RawEntry readFirstEntry(qbtest::TempDir &dir, const std::string &zip)
{
    qbtest::writeFile(dir / "raw.py",
                      "import sys,struct\nb=open(sys.argv[1],'rb').read()\n"
                      "sig,ver,fl,m,t,d,crc,cs,us,nl,el=struct.unpack('<IHHHHHIIIHH',b[:30])\n"
                      "ex=b[30+nl:30+nl+el];st=0;am=m\ni=0\n"
                      "while i+4<=len(ex):\n h,s=struct.unpack('<HH',ex[i:i+4])\n"
                      " if h==0x9901: st=ex[i+8]; am=struct.unpack('<H',ex[i+9:i+11])[0]\n i+=4+s\n"
                      "open(sys.argv[2],'wb').write(b[30+nl+el:30+nl+el+cs])\nprint(m,st,am)\n");
    // The slash binds tighter than the plus, so each path is joined with the directory before the
    // command line is put together.
    const auto r = qbtest::run("python3 " + dir / "raw.py" + " " + zip + " " + dir / "raw.bin");
    RawEntry e;
    // The script prints its three numbers after writing raw.bin, so the data is read back only
    // once it is complete. Without the 0x9901 field the actual method equals the header's method
    // and the strength is 0.
    if (r.exitCode == 0 && sscanf(r.out.c_str(), "%d %d %d", &e.method, &e.strength, &e.actual) == 3)
        e.data = qbtest::readFile(dir / "raw.bin");
    return e;
}

// A one-entry zip around WinZip AES entry data (AE-1: the CRC is kept).
void wrapAesEntry(qbtest::TempDir &dir, const std::string &entryData, uint32_t crc, int strength, int actual,
                  size_t plainSize, const std::string &zip)
{
    qbtest::writeFile(dir / "entry.bin", entryData);
    // Local header and central directory must agree, so both carry method 99, the same sizes and
    // the same extra field. The real method, 0 for stored or 8 for deflated, stands only in the
    // extra field. The compressed size is the length of the whole entry data, while plainSize is
    // the length before compression and encryption.
    qbtest::writeFile(dir / "wrap.py",
                      "import sys,struct\nd=open(sys.argv[1],'rb').read();crc=int(sys.argv[2]);st=int(sys.argv[3])\n"
                      "am=int(sys.argv[4]);u=int(sys.argv[5]);name=b'bild.txt'\n"
                      "ex=struct.pack('<HHH2sBH',0x9901,7,1,b'AE',st,am)\n"
                      "lh=struct.pack('<IHHHHHIIIHH',0x04034b50,51,1,99,0,0x21,crc,len(d),u,len(name),len(ex))+name+ex\n"
                      "cd=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,51,51,1,99,0,0x21,crc,len(d),u,len(name),len(ex),0,0,0,0,0)+name+ex\n"
                      "eo=struct.pack('<IHHHHIIH',0x06054b50,0,0,1,1,len(cd),len(lh)+len(d),0)\n"
                      "open(sys.argv[6],'wb').write(lh+d+cd+eo)\n");
    // A failed ASSERT leaves only this function, which is why it returns void. The calling test
    // runs on and then fails on the zip that was not written.
    ASSERT_EQ(qbtest::run("python3 " + dir / "wrap.py" + " " + dir / "entry.bin" + " " + std::to_string(crc) + " " +
                          std::to_string(strength) + " " + std::to_string(actual) + " " + std::to_string(plainSize) +
                          " " + zip)
                  .exitCode,
              0);
}

// Decrypts an entry, and inflates it if needed, through ZipPipeline, either from memory or from a
// stream. The buffers belong to this function and to e, and outlive the convert call that uses
// them.
bool decodeAesEntry(const RawEntry &e, const char *password, int keyBits, bool fromSource, std::string &out,
                    ErrLog &log)
{
    ZipPipeline pipe;
    DataBuffer result;
    OutputDataBuffer o(&result);
    MemoryDataSource src;
    if (fromSource) {
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(e.data.data()), e.data.size(), false);
        pipe.setSourceStream(&src);
    } else {
        pipe.setSourceMemory(reinterpret_cast<const unsigned char *>(e.data.data()), uint32_t(e.data.size()));
    }
    pipe.setDestOutput(&o);
    // Kind 4 selects WinZip AES here, while the block-cipher tests below pass 1 to 3 in the same
    // place. The key size is given in bits, not as the strength code 1 to 3 of the extra field.
    pipe.setSourceAes(4, keyBits, password);
    // Method 8 is deflate, so the decrypted bytes still have to be inflated. With method 0 they
    // already are the plain text.
    pipe.setSrcIsCompressed(e.actual == 8);
    pipe.setActualCompressionMethod(e.actual);
    pipe.setDestIsCompressed(false);
    uint32_t crc = 0;
    const bool ok = pipe.convert(&crc, log, 7, false);
    // Copied on failure too, so out then holds whatever reached the output and only the return
    // value tells whether it counts.
    out = str(result);
    return ok;
}

TEST(WinZipAesEntries, SevenZipEntriesDecrypt)
{
    qbtest::TempDir dir;
    const std::string plain = sampleText(70000);
    qbtest::writeFile(dir / "bild.txt", plain);
    for (const std::pair<const char *, int> &strength : {std::pair<const char *, int>{"AES256", 256}, {"AES128", 128}}) {
        // Level 5 gives a deflated entry and level 0 a stored one, so decryption is tried both
        // with and without inflating behind it.
        for (const char *level : {"-mx=5", "-mx=0"}) {
            const std::string zip = dir / (std::string(strength.first) + level + ".zip");
            // 7z runs inside the directory so that the entry is named plainly bild.txt.
            const auto r = qbtest::run("cd " + qbtest::shellQuote(dir.path()) + " && 7z a -tzip -mem=" +
                                       strength.first + " " + level + " -pGeheim7 " + zip + " bild.txt");
            ASSERT_EQ(r.exitCode, 0) << r.out;
            const RawEntry e = readFirstEntry(dir, zip);
            // Method 99 marks a WinZip AES entry. The check is fatal because a zip that could not
            // be read leaves -1 here and no data to decrypt.
            ASSERT_EQ(e.method, 99) << zip;
            EXPECT_EQ(e.strength, strength.second == 256 ? 3 : 1);
            for (bool fromSource : {false, true}) {
                std::string out;
                ErrLog log;
                EXPECT_TRUE(decodeAesEntry(e, "Geheim7", strength.second, fromSource, out, log)) << log.text;
                EXPECT_TRUE(out == plain) << zip << " source " << fromSource;
                ErrLog bad;
                // The password differs only in the case of its first letter. Two messages are
                // expected: the cause, and the general one that the block-cipher route logs as
                // well.
                EXPECT_FALSE(decodeAesEntry(e, "geheim7", strength.second, fromSource, out, bad));
                EXPECT_TRUE(bad.has("Invalid password")) << bad.text;
                EXPECT_TRUE(bad.has("AES decryption failed.")) << bad.text;
            }
        }
    }
}

TEST(WinZipAesEntries, OurEntriesPassSevenZip)
{
    qbtest::TempDir dir;
    const std::string plain = sampleText(90000);
    qbtest::writeFile(dir / "plain.txt", plain);
    // The numeric value also goes into the zip's name below, which keeps the names of the cases
    // apart.
    enum Source { kMemory, kFile, kStream };
    struct Case {
        int keyBits;
        bool compress;
        Source source;
    };
    // Each source is used twice, once compressed and once stored, and each of the three key sizes
    // appears at least once.
    for (const Case &k : {Case{256, true, kMemory}, Case{128, true, kFile}, Case{192, false, kFile},
                          Case{256, false, kMemory}, Case{256, true, kStream}, Case{128, false, kStream}}) {
        ZipPipeline pipe;
        DataBuffer out;
        OutputDataBuffer o(&out);
        pipe.setDestOutput(&o);
        MemoryDataSource stream;
        // Set up for each case but read only for kStream. It is declared outside the branch
        // because it has to live until convert is done.
        stream.initializeMemSource(reinterpret_cast<const unsigned char *>(plain.data()), plain.size(), false);
        if (k.source == kFile)
            pipe.setSourceFile((dir / "plain.txt").c_str());
        else if (k.source == kStream)
            pipe.setSourceStream(&stream);
        else
            pipe.setSourceMemory(reinterpret_cast<const unsigned char *>(plain.data()), uint32_t(plain.size()));
        pipe.setSrcIsCompressed(false);
        pipe.setDestIsCompressed(k.compress);
        // These members describe the encryption of the output. The source's encryption is set
        // apart from them through setSourceAes, so one pipeline can hold two passwords, as the
        // re-encryption test below needs.
        pipe.m_cryptKind = 4;
        pipe.m_cryptValue2 = k.keyBits;
        pipe.m_password.setString("pw 123");
        uint32_t crc = 0;
        ErrLog log;
        ASSERT_TRUE(pipe.convert(&crc, log, 3, false)) << log.text;
        const int strength = k.keyBits == 256 ? 3 : k.keyBits == 192 ? 2 : 1;
        // Only a stored entry has a size known beforehand: the plain size plus salt, 2 bytes of
        // verifier and 10 of authentication code. For 256 bits that is 16 + 2 + 10 = 28 bytes, for
        // 192 bits 24 and for 128 bits 20.
        if (!k.compress) {
            EXPECT_EQ(out.getSize(), plain.size() + size_t(WinZipAes::overheadSize(strength)));
        }
        const std::string zip =
            dir / ("ours" + std::to_string(k.keyBits) + (k.compress ? "c" : "s") + std::to_string(k.source) + ".zip");
        wrapAesEntry(dir, str(out), crc, strength, k.compress ? 8 : 0, plain.size(), zip);
        const auto t = qbtest::run("7z t -p'pw 123' " + zip + " 2>&1");
        EXPECT_EQ(t.exitCode, 0) << t.out;
        // The entry goes to standard output and 7z's messages are dropped, because the captured
        // bytes are compared exactly.
        const auto x = qbtest::run("7z x -so -p'pw 123' " + zip + " bild.txt 2>/dev/null");
        EXPECT_TRUE(x.out == plain) << zip;
        const auto wrong = qbtest::run("7z t -pfalsch " + zip + " 2>&1");
        EXPECT_NE(wrong.exitCode, 0) << wrong.out;
        // And back through our own converter.
        RawEntry e{str(out), 99, strength, k.compress ? 8 : 0};
        std::string back;
        ErrLog log2;
        EXPECT_TRUE(decodeAesEntry(e, "pw 123", k.keyBits, false, back, log2)) << log2.text;
        EXPECT_TRUE(back == plain);
    }
}

// A 7z AES entry re-encrypted under another password and strength (the
// compressed-to-compressed route) still opens in 7z.
TEST(WinZipAesEntries, ReencryptedSevenZipEntryOpensInSevenZip)
{
    qbtest::TempDir dir;
    const std::string plain = sampleText(40000);
    qbtest::writeFile(dir / "bild.txt", plain);
    const std::string zip = dir / "src.zip";
    ASSERT_EQ(qbtest::run("cd " + qbtest::shellQuote(dir.path()) + " && 7z a -tzip -mem=AES128 -palt " + zip +
                          " bild.txt")
                  .exitCode,
              0);
    const RawEntry e = readFirstEntry(dir, zip);
    // Makes sure 7z really deflated the entry. A stored one would contradict the compressed source
    // that is declared below.
    ASSERT_EQ(e.actual, 8);
    ZipPipeline pipe;
    DataBuffer out;
    OutputDataBuffer o(&out);
    pipe.setDestOutput(&o);
    pipe.setSourceMemory(reinterpret_cast<const unsigned char *>(e.data.data()), uint32_t(e.data.size()));
    // The old password and key size belong to the source, the ones set on the members further down
    // to the new entry.
    pipe.setSourceAes(4, 128, "alt");
    pipe.setSrcIsCompressed(true);
    pipe.setActualCompressionMethod(8);
    pipe.setDestIsCompressed(true);
    pipe.m_cryptKind = 4;
    pipe.m_cryptValue2 = 256;
    pipe.m_password.setString("neu");
    uint32_t crc = 0;
    ErrLog log;
    ASSERT_TRUE(pipe.convert(&crc, log, 6, false)) << log.text;
    const std::string ours = dir / "ours.zip";
    // Strength 3 stands for the 256 bits chosen above, no longer the 128 of the source zip. The
    // size given is that of the plain text, which the pipeline itself never puts out here.
    wrapAesEntry(dir, str(out), crc, 3, 8, plain.size(), ours);
    const auto x = qbtest::run("7z x -so -pneu " + ours + " bild.txt 2>/dev/null");
    EXPECT_TRUE(x.out == plain);
}

// qbtool wzaes: its entries open in 7z, 7z's entries open with it, and a
// wrong password or a missing one fails with the reason.
TEST(WinZipAesEntries, QbtoolMakesAndOpensEntries)
{
    qbtest::TempDir dir;
    const std::string plain = sampleText(30000);
    qbtest::writeFile(dir / "bild.txt", plain);
    // The tool takes the password from the environment, so this prefix goes before each call that
    // should have the right one.
    const std::string env = "QB_ZIP_PASSWORD='pw 7' ";
    // The redirection is part of the string joined to the directory. The shell still splits it
    // off, so the output file is named just entry.
    auto r = qbtest::run(env + qbtest::qbtool() + " wzaes enc 192 " + dir / "bild.txt" + " " + dir / "entry 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string entry = qbtest::readFile(dir / "entry");
    // The 24 bytes are 12 of salt, 2 of verifier and 10 of authentication code for 192 bits. The
    // rest equals the plain size, so the tool encrypts without compressing.
    EXPECT_EQ(entry.size(), plain.size() + 24);
    qbtest::writeFile(dir / "crc.py", "import sys,zlib\nprint(zlib.crc32(open(sys.argv[1],'rb').read()))\n");
    // The zip header needs the CRC of the plain text, which is computed here by Python's zlib and
    // so independently of the library.
    const uint32_t crc = uint32_t(std::stoul(qbtest::run("python3 " + dir / "crc.py" + " " + dir / "bild.txt").out));
    wrapAesEntry(dir, entry, crc, 2, 0, plain.size(), dir / "t.zip");
    EXPECT_TRUE(qbtest::run("7z x -so -p'pw 7' " + dir / "t.zip" + " bild.txt 2>/dev/null").out == plain);
    // Level 0 keeps the entry stored, so that decrypting it gives the plain file directly with
    // nothing left to inflate.
    ASSERT_EQ(qbtest::run("cd " + qbtest::shellQuote(dir.path()) + " && 7z a -tzip -mx=0 -mem=AES256 -p'pw 7' " +
                          dir / "s.zip bild.txt")
                  .exitCode,
              0);
    const RawEntry e = readFirstEntry(dir, dir / "s.zip");
    qbtest::writeFile(dir / "s.bin", e.data);
    r = qbtest::run(env + qbtest::qbtool() + " wzaes dec 256 " + dir / "s.bin" + " " + dir / "back 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(qbtest::readFile(dir / "back") == plain);
    r = qbtest::run("QB_ZIP_PASSWORD=falsch " + qbtest::qbtool() + " wzaes dec 256 " + dir / "s.bin" + " " +
                    dir / "bad 2>&1");
    // The tool's exit codes are told apart: 1 for a decryption that fails, 2 for a call that lacks
    // a password or names a key size such as 512.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("qbtool wzaes: Invalid password for WinZip AES decryption"), std::string::npos) << r.out;
    // Removes the variable explicitly, since the shell running the tests might have it set.
    r = qbtest::run("env -u QB_ZIP_PASSWORD " + qbtest::qbtool() + " wzaes dec 256 " + dir / "s.bin" + " " +
                    dir / "bad 2>&1");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(qbtest::run(env + qbtest::qbtool() + " wzaes dec 512 a b 2>&1").exitCode, 2);
}

TEST(WinZipAesEntries, FlagsAndLimits)
{
    StringBuffer pw("secret");
    // An empty plaintext: salt, verifier and the code of no data.
    DataBuffer entry;
    OutputDataBuffer o(&entry);
    LogNull quiet;
    ASSERT_TRUE(WinZipAesEncrypt3(nullptr, 0, pw, 1, o, nullptr, quiet, false));
    // 8 bytes of salt for mode 1, 2 of verifier and 10 of authentication code, with no ciphertext
    // between them.
    EXPECT_EQ(entry.getSize(), 20u);
    WinZipAes wz;
    DataBuffer out;
    // Both flags start as true so that the check below shows the call clearing them, not just
    // leaving them alone.
    bool badPw = true, badMac = true;
    // Encrypted as mode 1 and decrypted as 128, so the strength code and the bit count have to
    // mean the same.
    EXPECT_TRUE(wz.decryptDb(entry, pw, 128, out, quiet, false, badPw, badMac));
    EXPECT_FALSE(badPw || badMac);
    // Mode 192 is mode 2; mode 4 is refused.
    const std::string plain = sampleText(20000);
    DataBuffer e2;
    OutputDataBuffer o2(&e2);
    ASSERT_TRUE(WinZipAesEncrypt3(reinterpret_cast<const unsigned char *>(plain.data()), uint32_t(plain.size()), pw,
                                  192, o2, nullptr, quiet, false));
    EXPECT_EQ(e2.getSize(), plain.size() + 24);
    // The other way round from above: written with 192, read with 2.
    EXPECT_TRUE(wz.decryptDb(e2, pw, 2, out, quiet, false, badPw, badMac));
    EXPECT_TRUE(str(out) == plain);
    ErrLog bad;
    DataBuffer e3;
    OutputDataBuffer o3(&e3);
    // Refused although the input is empty, so the mode is checked even when there is nothing to
    // encrypt.
    EXPECT_FALSE(WinZipAesEncrypt3(nullptr, 0, pw, 4, o3, nullptr, bad, false));
    EXPECT_TRUE(bad.has("WinZip AES encrypt initialization failed")) << bad.text;
    // Passwords: 128 bytes are taken, 129 refused.
    StringBuffer p128(std::string(128, 'p').c_str()), p129(std::string(129, 'p').c_str());
    DataBuffer e4, e5;
    OutputDataBuffer o4(&e4), o5(&e5);
    EXPECT_TRUE(WinZipAesEncrypt3(nullptr, 0, p128, 3, o4, nullptr, quiet, false));
    EXPECT_FALSE(WinZipAesEncrypt3(nullptr, 0, p129, 3, o5, nullptr, quiet, false));
    // A flipped ciphertext bit: the authentication code fails, in memory and from a source.
    DataBuffer flipped;
    flipped.appendDb(e2);
    // Skips 12 bytes of salt and 2 of verifier and hits byte 100 of the ciphertext. The verifier
    // stays intact, so the password must still count as right and only the authentication code may
    // fail. The change is made on a copy because e2 is needed again below.
    flipped.getData()[12 + 2 + 100] ^= 0x04;
    ErrLog macLog;
    EXPECT_FALSE(wz.decryptDb(flipped, pw, 2, out, macLog, false, badPw, badMac));
    EXPECT_TRUE(badMac && !badPw);
    // The number at the end tells the routes apart: 2 for data in memory, 1 for data read from a
    // source.
    EXPECT_TRUE(macLog.has("WinZip AES authentication code mismatch-2"));
    MemoryDataSource src;
    src.initializeMemSource(flipped.getData(), flipped.getSize(), false);
    DataBuffer sink;
    OutputDataBuffer os(&sink);
    ErrLog srcLog;
    EXPECT_FALSE(wz.decryptSourceToOutput(src, pw, 2, os, srcLog, false, badPw, badMac));
    EXPECT_TRUE(badMac && srcLog.has("WinZip AES authentication code mismatch-1")) << srcLog.text;
    // Too short for the salt, verifier and code.
    ErrLog shortLog;
    // One byte short in both calls: mode 1 needs at least 8 + 2 + 10 = 20 bytes and mode 3 needs
    // 16 + 2 + 10 = 28. That e2 was made with mode 2 does not matter, as the length alone is
    // refused.
    EXPECT_FALSE(wz.decryptBytes(e2.getData(), 19, pw, 1, out, shortLog, false, badPw, badMac));
    EXPECT_FALSE(wz.decryptBytes(e2.getData(), 27, pw, 3, out, shortLog, false, badPw, badMac));
    EXPECT_TRUE(shortLog.has("Not enough data for a WinZip AES entry (2)"));
}

TEST(WinZipAesEntries, SourceDecryptionAroundThePieceSize)
{
    StringBuffer pw("stück");
    LogNull quiet;
    WinZipAes wz;
    // The lengths lie on and next to 8096 and at twice that, 16192. 8106 is 8096 plus the 10 bytes
    // of the authentication code, which a reader working in pieces must hold back from the plain
    // text even when a piece ends inside it.
    for (size_t n : {size_t(0), size_t(1), size_t(8095), size_t(8096), size_t(8097), size_t(8106), size_t(16192),
                     size_t(50001)}) {
        // The length is also the seed, so each size gets its own data and gets the same data on
        // each run.
        const std::string plain = qbtest::randomBytes(n, uint32_t(n));
        DataBuffer entry;
        OutputDataBuffer o(&entry);
        ASSERT_TRUE(WinZipAesEncrypt3(reinterpret_cast<const unsigned char *>(plain.data()), uint32_t(n), pw, 3, o,
                                      nullptr, quiet, false));
        MemoryDataSource src;
        src.initializeMemSource(entry.getData(), entry.getSize(), false);
        DataBuffer out;
        OutputDataBuffer os(&out);
        bool badPw = false, badMac = false;
        EXPECT_TRUE(wz.decryptSourceToOutput(src, pw, 3, os, quiet, false, badPw, badMac)) << n;
        EXPECT_TRUE(str(out) == plain) << n;
    }
}

// ---------------------------------------------------------------- block-cipher entries

TEST(BlockCipherEntries, FileFormIsOneShotCbcOfThePasswordKey)
{
    qbtest::TempDir dir;
    const std::string plain = qbtest::randomBytes(1000000, 42);
    qbtest::writeFile(dir / "in", plain);
    ErrLog log;
    ASSERT_TRUE(zipCipherEncryptFile(1, 256, "Passwort", (dir / "in").c_str(), (dir / "enc").c_str(), nullptr, log))
        << log.text;
    const std::string enc = qbtest::readFile(dir / "enc");
    // 1000000 is 62500 whole blocks of 16, and the padding then adds a full block, because
    // unpadding needs at least one padding byte.
    EXPECT_EQ(enc.size(), 1000016u);
    DataBuffer key;
    ASSERT_TRUE(passwordToKey("Passwort", key));
    // openssl gets the key derived from the password and an IV of 32 hex digits, which is 16
    // bytes. It pads by default, so its output can be compared byte for byte with the library's.
    ASSERT_EQ(qbtest::run("openssl enc -e -aes-256-cbc -K " + hex(str(key)) + " -iv " + std::string(32, '0') + " -in " +
                          dir / "in" + " -out " + dir / "judge")
                  .exitCode,
              0);
    EXPECT_TRUE(enc == qbtest::readFile(dir / "judge"));
    // Types 2 and 3 are checked only by the way back, not by openssl. The files enc and back are
    // written anew for each type.
    for (int type : {1, 2, 3}) {
        ASSERT_TRUE(zipCipherEncryptFile(type, 128, "Passwort", (dir / "in").c_str(), (dir / "enc").c_str(), nullptr, log));
        ASSERT_TRUE(zipCipherDecryptFile(type, 128, "Passwort", (dir / "enc").c_str(), (dir / "back").c_str(), nullptr, log))
            << type << log.text;
        EXPECT_TRUE(qbtest::readFile(dir / "back") == plain) << type;
    }
    // An empty file stays empty.
    qbtest::writeFile(dir / "empty", "");
    ASSERT_TRUE(zipCipherEncryptFile(1, 128, "pw", (dir / "empty").c_str(), (dir / "e2").c_str(), nullptr, log));
    // Unlike the whole-block file above, no padding block is added here, so the size stays 0 and
    // not 16.
    EXPECT_EQ(qbtest::readFile(dir / "e2").size(), 0u);
}

TEST(BlockCipherEntries, FileFormRefusesWhatIsNoReadableFile)
{
    qbtest::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        const char *input;
        const char *error;
    } cases[] = {{"missing", "File does not exist."}, {"folder", "The input is a directory, not a file."}};
    for (const Case &c : cases) {
        // Both directions have to refuse the same inputs with the same messages. The two functions
        // share a signature, so the conditional below can pick one to call.
        for (bool encrypt : {true, false}) {
            ErrLog log;
            const std::string out = dir / (std::string(c.input) + ".out");
            EXPECT_FALSE((encrypt ? zipCipherEncryptFile : zipCipherDecryptFile)(
                1, 128, "pw", (dir / c.input).c_str(), out.c_str(), nullptr, log));
            EXPECT_NE(log.text.find(c.error), std::string::npos) << c.input << ": " << log.text;
            // Nothing is left behind under the output's name.
            EXPECT_FALSE(std::filesystem::exists(out)) << c.input;
        }
    }
}

TEST(BlockCipherEntries, MemoryFormHasTwoLayers)
{
    // Exactly one block, so that each layer has to add a full block of padding and both show in
    // the size.
    const std::string sixteen(16, 'x');
    DataBuffer enc, back;
    LogNull log;
    for (int type : {1, 2, 3}) {
        ASSERT_TRUE(zipCipherEncryptBytes(type, 128, "pw", reinterpret_cast<const unsigned char *>(sixteen.data()), 16,
                                          enc, log));
        // The first layer pads to 16 bytes for every type; Blowfish's own adds 8.
        EXPECT_EQ(enc.getSize(), type == 3 ? 40u : 48u) << type;
        ASSERT_TRUE(zipCipherDecryptBytes(type, 128, "pw", enc.getData(), enc.getSize(), back, log));
        EXPECT_EQ(str(back), sixteen) << type;
    }
    // Three letters and 13 bytes of value 13 make one padded 16-byte block. With type 0 this
    // unencrypted input comes back as "abc", so only the padding layer is at work.
    const std::string padded = "abc" + std::string(13, '\x0d');
    ASSERT_TRUE(zipCipherDecryptBytes(0, 128, "pw", reinterpret_cast<const unsigned char *>(padded.data()), 16, back, log));
    EXPECT_EQ(str(back), "abc");
}

TEST(BlockCipherEntries, ConverterRoundTripsEveryTypeAndRefusesAWrongPassword)
{
    qbtest::TempDir dir;
    const std::string plain = sampleText(120000);
    qbtest::writeFile(dir / "plain.txt", plain);
    for (int type : {1, 2, 3}) {
        for (int form = 0; form < 4; ++form) {
            // The low bit picks the source and the upper half the method: forms 0 and 1 are
            // compressed from memory and file, 2 and 3 stored from memory and file.
            const bool fromFile = form & 1, compress = form < 2;
            ZipPipeline pipe;
            DataBuffer entry;
            OutputDataBuffer o(&entry);
            pipe.setDestOutput(&o);
            if (fromFile)
                pipe.setSourceFile((dir / "plain.txt").c_str());
            else
                pipe.setSourceMemory(reinterpret_cast<const unsigned char *>(plain.data()), uint32_t(plain.size()));
            pipe.setSrcIsCompressed(false);
            pipe.setDestIsCompressed(compress);
            pipe.m_cryptKind = type;
            pipe.m_cryptValue2 = 256;
            pipe.m_password.setString("Kennwort");
            uint32_t crc = 0;
            ErrLog log;
            ASSERT_TRUE(pipe.convert(&crc, log, 4, false)) << log.text;
            for (const char *pw : {"Kennwort", "kennwort"}) {
                ZipPipeline back;
                DataBuffer out;
                OutputDataBuffer ob(&out);
                back.setDestOutput(&ob);
                back.setSourceMemory(entry.getData(), entry.getSize());
                // The same setter serves the block ciphers, with kind 1 to 3 in place of the 4 for
                // WinZip AES. Kind, key size and the compressed flag must repeat what the entry
                // was made with.
                back.setSourceAes(type, 256, pw);
                back.setSrcIsCompressed(compress);
                back.setDestIsCompressed(false);
                ErrLog blog;
                // Overwrites the CRC of the way out. The result is judged by comparing the text
                // itself.
                const bool ok = back.convert(&crc, blog, 5, false);
                if (std::string(pw) == "Kennwort") {
                    EXPECT_TRUE(ok) << type << blog.text;
                    EXPECT_TRUE(str(out) == plain) << type << " file " << fromFile << " compressed " << compress;
                } else {
                    EXPECT_FALSE(ok) << type;
                    // Only the general message is expected, not the "Invalid password" that the
                    // WinZip AES entries give as well.
                    EXPECT_TRUE(blog.has("AES decryption failed.")) << blog.text;
                }
            }
        }
    }
}

} // namespace
