// Gzip members against gzip(1) and Python, zip entry data against zip(1) and
// unzip(1), and the qbtool compression commands.
#include "CompressTestUtil.h"
#include "netlib/NetTestUtil.h"
#include "TestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/compress/Gzip.h"
#include "netlib/compress/ZipPipeline.h"
#include "netlib/compress/WinZipAes.h"
#include "netlib/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qbtest;

namespace {

const std::vector<const char *> kGermanWords = {"Kalender ", "Fotobuch ", "Seite ", "Rahmen ", "\n", "Poster ", "42 "};

// The exit status of a command line run with its output discarded.
int quietExit(const std::string &cmd) { return run("(" + cmd + ") >/dev/null 2>&1").exitCode; }

// Decodes gzip data by every way in: memory, source, file in place, a whole
// body, and a body arriving in pieces of one byte and of an odd size. True
// only when all succeed with the expected data, false only when all fail.
enum class Verdict { AllDecode, AllFail, Mixed };
Verdict gunzipAllWays(const TempDir &dir, const std::string &gz, const std::string &plain)
{
    int ok = 0, ways = 0;
    auto count = [&](bool decoded, const std::string &out) {
        ++ways;
        if (decoded && out == plain)
            ++ok;
    };
    {
        Gzip g;
        CaptureLog log;
        DataBuffer out;
        const bool r = g.unGzipMemory(db(gz), out, log);
        if (!r) {
            EXPECT_EQ(out.getSize(), 0u) << "a failed decode leaves no part of a result";
        }
        count(r, str(out));
    }
    {
        Gzip g;
        CaptureLog log;
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(gz.data()), gz.size(), false);
        DataBuffer out;
        OutputDataBuffer o(&out);
        const bool r = g.unGzipSource(&src, &o, log);
        count(r, str(out));
    }
    {
        const std::string path = dir / "inplace.gz";
        writeFile(path, gz);
        Gzip g;
        CaptureLog log;
        const bool r = g.unGzipFile(path.c_str(), 0, log);
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
        const std::string result = readFile(path);
        count(r, result);
        if (!r) {
            EXPECT_TRUE(readFile(path) == gz) << "a failed in-place gunzip must leave the file as it was";
        }
    }
    {
        CaptureLog log;
        DataBuffer out;
        const bool r = Gzip::decodeBody(db(gz), true, 0, out, log);
        count(r, str(out));
    }
    for (size_t piece : {size_t(1), size_t(4093)}) {
        CaptureLog log;
        DataBuffer out;
        OutputDataBuffer sink(&out);
        GzipStreamDecoder dec(sink, true, 0, nullptr, log);
        bool r = true;
        for (size_t at = 0; r && at < gz.size(); at += piece) {
            const size_t n = std::min(piece, gz.size() - at);
            r = dec.writeUsingPM(gz.data() + at, 1, static_cast<uint32_t>(n), nullptr, log) == n;
        }
        r = r && dec.finish();
        count(r, str(out));
    }
    return ok == ways ? Verdict::AllDecode : ok == 0 ? Verdict::AllFail : Verdict::Mixed;
}

} // namespace

TEST(Gzip, MembersMadeByGzipAndWithEveryHeaderField)
{
    TempDir dir;
    const std::string plain = sampleText(250000, 3, kGermanWords);
    writeFile(dir / "data.txt", plain);
    ASSERT_EQ(quietExit("cd " + shellQuote(dir.path()) + " && gzip -9 -c data.txt > named.gz && gzip -9 -n -c data.txt > bare.gz"),
              0);
    // FEXTRA, FNAME, FCOMMENT and FHCRC around gzip's own deflate data and trailer.
    writeFile(dir / "mk.py",
              "import sys,struct,zlib\nd=sys.argv[1]\nb=open(d+'/bare.gz','rb').read()\nbody=b[10:]\n"
              "h=b'\\x1f\\x8b\\x08'+bytes([2|4|8|16])+b'\\0\\0\\0\\0\\x02\\x03'\n"
              "h+=struct.pack('<H',6)+b'AB\\x02\\x00xy'+b'name.txt\\0'+b'a comment\\0'\n"
              "open(d+'/full.gz','wb').write(h+struct.pack('<H',zlib.crc32(h)&0xffff)+body)\n"
              "open(d+'/badhcrc.gz','wb').write(h+b'\\0\\0'+body)\n");
    ASSERT_EQ(quietExit("python3 " + shellQuote(dir / "mk.py") + " " + shellQuote(dir.path())), 0);
    RunResult gt = run("gzip -t " + shellQuote(dir / "full.gz") + " 2>&1");
    ASSERT_EQ(gt.exitCode, 0) << gt.out;
    for (const char *name : {"named.gz", "bare.gz", "full.gz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(gunzipAllWays(dir, readFile(dir / name), plain), Verdict::AllDecode);
    }
    // A header CRC that does not match is damage, as gzip -t says too.
    EXPECT_NE(quietExit("gzip -t " + shellQuote(dir / "badhcrc.gz")), 0);
    EXPECT_EQ(gunzipAllWays(dir, readFile(dir / "badhcrc.gz"), plain), Verdict::AllFail);
}

// Concatenated members and what follows a member, as a table judged by
// gzip -dc and Python's gzip module: every member is decoded (each with its
// own header, CRC-32 and length), zero padding ends the data, and anything
// else after a member is damage. gzip -dc writes the members before such
// bytes and exits 2 with a warning; Python refuses the data; we refuse it
// too, so that no damaged file passes for whole. Every way in (memory,
// source, file in place, body, body in pieces, qbtool gunzip) agrees.
TEST(Gzip, ConcatenatedMembersAndWhatFollowsThem)
{
    TempDir dir;
    const std::string plain = sampleText(60000, 3, kGermanWords), small = "Kalender 2016\n";
    writeFile(dir / "p", plain);
    writeFile(dir / "s", small);
    writeFile(dir / "e", "");
    ASSERT_EQ(quietExit("cd " + shellQuote(dir.path()) +
                        " && gzip -9 -n -c p > p.gz && gzip -n -c s > s.gz && gzip -c e > e.gz"),
              0);
    // The small member again with every optional header field (FEXTRA,
    // FNAME, FCOMMENT and a matching FHCRC) around gzip's own deflate data.
    writeFile(dir / "mk.py",
              "import sys,struct,zlib\nd=sys.argv[1]\nb=open(d+'/s.gz','rb').read()\n"
              "h=b'\\x1f\\x8b\\x08'+bytes([2|4|8|16])+b'\\0\\0\\0\\0\\x00\\x03'\n"
              "h+=struct.pack('<H',4)+b'QB\\x00\\x00'+b'kalender.txt\\0'+b'Jahr 2016\\0'\n"
              "open(d+'/full.gz','wb').write(h+struct.pack('<H',zlib.crc32(h)&0xffff)+b[10:])\n");
    ASSERT_EQ(quietExit("python3 " + shellQuote(dir / "mk.py") + " " + shellQuote(dir.path())), 0);
    const std::string big = readFile(dir / "p.gz"), one = readFile(dir / "s.gz"), empty = readFile(dir / "e.gz"),
                      full = readFile(dir / "full.gz");
    std::string wrongCrc = one;
    wrongCrc[wrongCrc.size() - 8] ^= 0x01;
    const std::string noise = qbtest::randomBytes(100000, 9);
    enum Kind { Decodes, Damaged, Garbage }; // Garbage: named as bytes after the last member
    struct Case {
        const char *name;
        std::string data;
        Kind kind;
        std::string plain;
    } cases[] = {
        {"one member", big, Decodes, plain},
        {"two members", big + one, Decodes, plain + small},
        {"three members, small first", one + big + one, Decodes, small + plain + small},
        {"an empty member between two", one + empty + one, Decodes, small + small},
        {"only an empty member", empty, Decodes, ""},
        {"every header field, first and second", full + big + full, Decodes, small + plain + small},
        {"zero padding", one + std::string(512, '\0'), Decodes, small},
        {"zero padding after two members", big + one + std::string(70000, '\0'), Decodes, plain + small},
        {"second member cut inside its deflate data", big + big.substr(0, big.size() / 2), Damaged, ""},
        {"second member cut inside its trailer", one + one.substr(0, one.size() - 3), Damaged, ""},
        {"second member cut inside its header", one + full.substr(0, 20), Damaged, ""},
        {"wrong CRC-32 in the second member", big + wrongCrc, Damaged, ""},
        {"an ID and no header", big + "\x1f\x8b", Damaged, ""},
        {"text after the member", one + "junk", Garbage, ""},
        {"one byte of an ID", one + "\x1f", Damaged, ""}, // gzip: a member cut short
        {"zeros, then text", one + std::string(40, '\0') + "x", Garbage, ""},
        {"100 KB of noise after a large member", big + "\x01" + noise, Garbage, ""},
    };
    // Python's verdicts in one run: "=" where its result is the expected
    // data, "-" where it refuses the data, "?" for other data.
    std::string files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        writeFile(dir / ("c" + n + ".gz"), cases[i].data);
        writeFile(dir / ("c" + n + ".want"), cases[i].plain);
        files += " " + shellQuote(dir / ("c" + n + ".gz")) + " " + shellQuote(dir / ("c" + n + ".want"));
    }
    const RunResult python = run("python3 -c 'import gzip,sys\na=sys.argv[1:]\nfor f,w in zip(a[::2],a[1::2]):\n"
                                 " try: d=gzip.decompress(open(f,\"rb\").read())\n"
                                 " except Exception: print(\"-\"); continue\n"
                                 " print(\"=\" if d==open(w,\"rb\").read() else \"?\")'" + files);
    const std::string pyOut = python.out;
    ASSERT_EQ(pyOut.size(), 2 * std::size(cases)) << python.out;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const bool decodes = c.kind == Decodes;
        const std::string file = dir / ("c" + std::to_string(i) + ".gz");
        const RunResult judge = run("gzip -dc " + shellQuote(file) + " 2>/dev/null");
        if (decodes) {
            EXPECT_EQ(judge.exitCode, 0);
            EXPECT_TRUE(judge.out == c.plain) << "gzip -dc gives other data";
            EXPECT_EQ(pyOut[2 * i], '=') << "Python's gzip module";
        } else {
            // 1: an error; 2: trailing garbage, ignored with a warning.
            EXPECT_EQ(judge.exitCode, c.kind == Garbage ? 2 : 1);
            EXPECT_EQ(pyOut[2 * i], '-') << "Python's gzip module";
        }
        EXPECT_EQ(gunzipAllWays(dir, c.data, c.plain), decodes ? Verdict::AllDecode : Verdict::AllFail);
        // The command keeps an existing output when it fails.
        writeFile(dir / "out", "kept");
        const RunResult r = run(qbtool() + " gunzip " + shellQuote(file) + " " + shellQuote(dir / "out") + " 2>&1");
        EXPECT_EQ(r.exitCode, decodes ? 0 : 1) << r.out;
        EXPECT_TRUE(readFile(dir / "out") == (decodes ? c.plain : std::string("kept")));
        if (c.kind == Garbage) {
            EXPECT_NE(r.out.find("goes on after the last member"), std::string::npos) << r.out;
        }
    }
}

TEST(Gzip, DamagedOrCutShortDataFails)
{
    TempDir dir;
    const std::string plain = sampleText(100000, 4, kGermanWords);
    writeFile(dir / "d", plain);
    ASSERT_EQ(quietExit("gzip -9 -n -c " + shellQuote(dir / "d") + " > " + shellQuote(dir / "d.gz")), 0);
    const std::string gz = readFile(dir / "d.gz");
    // One flipped byte in the deflate data, in the CRC-32, in the length.
    for (size_t at : {size_t(10), gz.size() / 2, gz.size() - 8, gz.size() - 5, gz.size() - 1}) {
        std::string bad = gz;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        EXPECT_EQ(gunzipAllWays(dir, bad, plain), Verdict::AllFail) << "flipped at " << at;
    }
    for (size_t len : {size_t(11), gz.size() / 2, gz.size() - 8, gz.size() - 3, gz.size() - 1}) {
        EXPECT_EQ(gunzipAllWays(dir, gz.substr(0, len), plain), Verdict::AllFail) << "cut to " << len;
    }
    Gzip g;
    DataBuffer out;
    CaptureLog l1;
    std::string flipped = gz;
    flipped[gz.size() - 8] ^= 1;
    EXPECT_FALSE(g.unGzipMemory(db(flipped), out, l1));
    EXPECT_TRUE(l1.has("Gzip CRC-32 does not match the decompressed data")) << l1.text;
    CaptureLog l2;
    EXPECT_FALSE(g.unGzipMemory(db(gz.substr(0, gz.size() - 4)), out, l2));
    EXPECT_TRUE(l2.has("trailer is missing")) << l2.text;
}

// Headers that are wrong or end too early: the memory reader names its
// buffer, the source reader (and so the file in place) the field it could
// not read, a body the body; a wrong ID or method is named alike by all.
TEST(Gzip, HeaderErrors)
{
    struct Case {
        std::string data;
        const char *memory, *source, *body;
    } cases[] = {
        {"", "Gzip data too small", "Failed to read 1st 10 bytes.", "empty or truncated"},
        {std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00", 9), "Gzip data too small",
         "Failed to read 1st 10 bytes.", "empty or truncated"},
        {std::string("\x1f\x8c\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00", 12), "Invalid GZip ID",
         "Invalid GZip ID", "Invalid GZip ID"},
        {std::string("\x1f\x8b\x09\x00\x00\x00\x00\x00\x00\x03\x03\x00", 12),
         "Invalid GZip compression method", "Invalid GZip compression method", "Invalid GZip compression method"},
        {std::string("\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\x03\x20", 11), "Buffer would have been overrun",
         "Failed to read XLEN", "empty or truncated"},
        {std::string("\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\x03\x20\x00xx", 14),
         "Buffer would have been overrun", "Failed to read extra field", "empty or truncated"},
        {std::string("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03name", 14), "Buffer would have been overrun",
         "Failed to read original filename", "empty or truncated"},
        // The name's NUL is the last byte: no deflate data follows.
        {std::string("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03name\x00", 15), "Buffer would have been overrun",
         "cut short inside the compressed data", "truncated or corrupt"},
        {std::string("\x1f\x8b\x08\x10\x00\x00\x00\x00\x00\x03note", 14), "Buffer would have been overrun",
         "Failed to read comment", "empty or truncated"},
        {std::string("\x1f\x8b\x08\x02\x00\x00\x00\x00\x00\x03\x01", 11), "Buffer would have been overrun",
         "Failed to read CRC", "empty or truncated"},
        {std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), "trailer is missing",
         "cut short inside the compressed data", "truncated or corrupt"},
        {std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00", 14), "trailer is missing",
         "trailer is missing", "trailer is missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        Gzip g;
        DataBuffer out;
        CaptureLog memoryLog, sourceLog, bodyLog;
        EXPECT_FALSE(g.unGzipMemory(db(c.data), out, memoryLog));
        EXPECT_TRUE(memoryLog.has(c.memory)) << memoryLog.text;
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(c.data.data()), c.data.size(), false);
        OutputDataBuffer o(&out);
        EXPECT_FALSE(g.unGzipSource(&src, &o, sourceLog));
        EXPECT_TRUE(sourceLog.has(c.source)) << sourceLog.text;
        EXPECT_FALSE(Gzip::decodeBody(db(c.data), true, 0, out, bodyLog));
        EXPECT_TRUE(bodyLog.has(c.body)) << bodyLog.text;
    }
}

// Damaged headers, as small fixtures: every reader refuses what gzip -t
// refuses, with a message that says why, and reads what it accepts.
TEST(Gzip, DamagedHeadersAreRefusedAsGzipRefusesThem)
{
    TempDir dir;
    struct Fixture {
        const char *file;
        const char *message;  // nullptr: a sound member
    } fixtures[] = {
        {"gzip_reserved_flag_5.gz", "Reserved GZip header flags are set"},
        {"gzip_reserved_flag_7.gz", "Reserved GZip header flags are set"},
        {"gzip_wrong_header_crc.gz", "GZip header CRC does not match the header"},
        {"gzip_header_crc_matches.gz", nullptr},
    };
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.file);
        const std::string path = std::string(QB_SOURCE_DIR "/tests/data/") + f.file;
        const std::string gz = readFile(path);
        ASSERT_FALSE(gz.empty());
        const RunResult judge = run("gzip -dc " + shellQuote(path) + " 2>/dev/null");
        EXPECT_EQ(judge.exitCode == 0, f.message == nullptr);
        const std::string plain = f.message ? std::string() : judge.out;
        EXPECT_EQ(gunzipAllWays(dir, gz, plain), f.message ? Verdict::AllFail : Verdict::AllDecode);
        if (!f.message)
            continue;
        Gzip g;
        DataBuffer out;
        CaptureLog memoryLog, sourceLog;
        EXPECT_FALSE(g.unGzipMemory(db(gz), out, memoryLog));
        EXPECT_TRUE(memoryLog.has(f.message)) << memoryLog.text;
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(gz.data()), gz.size(), false);
        OutputDataBuffer o(&out);
        EXPECT_FALSE(g.unGzipSource(&src, &o, sourceLog));
        EXPECT_TRUE(sourceLog.has(f.message)) << sourceLog.text;
    }
}

TEST(Gzip, OurMembersPassGzipAndFilesDecodeInPlace)
{
    TempDir dir;
    for (const std::string &plain : {std::string(), sampleText(70000, 6, kGermanWords)}) {
        Gzip g;
        DataBuffer gz;
        ASSERT_TRUE(g.compressMemory(db(plain), gz));
        writeFile(dir / "ours.gz", str(gz));
        EXPECT_EQ(quietExit("gzip -t " + shellQuote(dir / "ours.gz")), 0);
        EXPECT_EQ(run("gzip -dc " + shellQuote(dir / "ours.gz")).out, plain);
        EXPECT_EQ(gunzipAllWays(dir, str(gz), plain), Verdict::AllDecode);
    }
    // A file whose first bytes are not gzip data, with the begin index after them.
    const std::string plain = sampleText(5000, 7, kGermanWords);
    Gzip g;
    DataBuffer gz;
    ASSERT_TRUE(g.compressMemory(db(plain), gz));
    const std::string path = dir / "resumed.bin";
    writeFile(path, "PREFIX" + str(gz));
    CaptureLog log;
    ASSERT_TRUE(g.unGzipFile(path.c_str(), 6, log)) << log.text;
    EXPECT_EQ(readFile(path), "PREFIX" + plain);
}

namespace {

struct ZipEntry {
    std::string data;
    uint32_t crc = 0, dosTime = 0;
    int method = 0;
    bool descriptor = false;
};

ZipEntry readEntry(const TempDir &dir, const std::string &zipPath)
{
    writeFile(dir / "entry.py",
              "import sys,zipfile,struct\nz=zipfile.ZipFile(sys.argv[1])\ni=z.infolist()[0]\n"
              "f=open(sys.argv[1],'rb');f.seek(i.header_offset);h=f.read(30)\n"
              "n,x=struct.unpack('<HH',h[26:30]);f.seek(i.header_offset+30+n+x)\n"
              "open(sys.argv[2],'wb').write(f.read(i.compress_size))\n"
              "t=struct.unpack('<H',h[10:12])[0]\n"
              "print(i.CRC,t,i.compress_type,i.flag_bits&8)\n");
    RunResult r = run("python3 " + shellQuote(dir / "entry.py") + " " + shellQuote(zipPath) + " " +
                      shellQuote(dir / "entry.bin"));
    ZipEntry e;
    int desc = 0;
    std::sscanf(r.out.c_str(), "%u %u %d %d", &e.crc, &e.dosTime, &e.method, &desc);
    e.descriptor = desc != 0;
    e.data = readFile(dir / "entry.bin");
    return e;
}

bool decodeEntry(const ZipEntry &e, const char *password, bool fromSource, std::string &plain, CaptureLog &log)
{
    ZipPipeline pipe;
    DataBuffer out;
    OutputDataBuffer o(&out);
    pipe.setDestOutput(&o);
    MemoryDataSource src;
    if (fromSource) {
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(e.data.data()), e.data.size(), false);
        pipe.setSourceStream(&src);
    } else {
        pipe.setSourceMemory(reinterpret_cast<const unsigned char *>(e.data.data()), uint32_t(e.data.size()));
    }
    pipe.setSourcePassword(password);
    pipe.setEntryCheck(e.crc, e.dosTime, e.descriptor);
    pipe.setActualCompressionMethod(e.method);
    pipe.setSrcIsCompressed(e.method == 8);
    pipe.setDestIsCompressed(false);
    uint32_t crc = 0;
    const bool ok = pipe.convert(&crc, log, 1, false);
    plain = str(out);
    // A reader of the archive compares the entry's CRC after decoding, as we do.
    return ok && crc == e.crc;
}

} // namespace

TEST(ZipEntries, TraditionalEncryptionFromZipDecodes)
{
    TempDir dir;
    const std::string plain = sampleText(90000, 8, kGermanWords);
    writeFile(dir / "bild.txt", plain);
    for (const char *level : {"-6", "-0"}) {
        SCOPED_TRACE(level);
        const std::string zipPath = dir / (std::string("e") + level + ".zip");
        ASSERT_EQ(quietExit("cd " + shellQuote(dir.path()) + " && zip -q " + level + " -P geheim " + shellQuote(zipPath) +
                     " bild.txt"),
                  0);
        ZipEntry e = readEntry(dir, zipPath);
        ASSERT_EQ(e.method, std::string(level) == "-0" ? 0 : 8);
        for (bool fromSource : {false, true}) {
            std::string out;
            CaptureLog log;
            EXPECT_TRUE(decodeEntry(e, "geheim", fromSource, out, log)) << log.text;
            EXPECT_TRUE(out == plain);
            CaptureLog bad;
            EXPECT_FALSE(decodeEntry(e, "falsch", fromSource, out, bad));
            // The format checks a password with one byte of its random header, so
            // one archive in 256 lets a wrong password through to the CRC check.
            if (bad.has("Password incorrect for password-protected Zip")) {
                EXPECT_TRUE(bad.has("Password decode failed (Zip 2.0 legacy encryption)."));
            }
        }
    }
}

TEST(ZipEntries, OurTraditionalEncryptionOpensWithUnzip)
{
    TempDir dir;
    const std::string plain = sampleText(60000, 9, kGermanWords);
    for (bool compress : {true, false}) {
        ZipPipeline pipe;
        DataBuffer out;
        OutputDataBuffer o(&out);
        pipe.setDestOutput(&o);
        pipe.setSourceMemory(reinterpret_cast<const unsigned char *>(plain.data()), uint32_t(plain.size()));
        pipe.setSrcIsCompressed(false);
        pipe.setDestIsCompressed(compress);
        pipe.m_encrypt = 1;
        pipe.m_cryptKind = 0;
        pipe.m_password.setString("pw123");
        uint32_t crc = 0;
        CaptureLog log;
        ASSERT_TRUE(pipe.convert(&crc, log, 2, false)) << log.text;
        EXPECT_EQ(out.getSize(), compress ? out.getSize() : plain.size() + 12);
        writeFile(dir / "data.bin", str(out));
        // Wrap the entry data in a one-entry archive and let unzip judge it.
        writeFile(dir / "wrap.py",
                  "import sys,struct\nd=sys.argv[1];crc=int(sys.argv[2]);m=int(sys.argv[3]);u=int(sys.argv[4])\n"
                  "data=open(d+'/data.bin','rb').read();name=b'foto.txt'\n"
                  "lh=struct.pack('<IHHHHHIIIHH',0x04034b50,20,1,m,0,0x21,crc,len(data),u,len(name),0)+name\n"
                  "cd=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,20,20,1,m,0,0x21,crc,len(data),u,len(name),0,0,0,0,0,0)+name\n"
                  "eo=struct.pack('<IHHHHIIH',0x06054b50,0,0,1,1,len(cd),len(lh)+len(data),0)\n"
                  "open(d+'/t.zip','wb').write(lh+data+cd+eo)\n");
        ASSERT_EQ(quietExit("python3 " + shellQuote(dir / "wrap.py") + " " + shellQuote(dir.path()) + " " +
                     std::to_string(crc) + " " + (compress ? "8" : "0") + " " + std::to_string(plain.size())),
                  0);
        RunResult r = run("unzip -P pw123 -p " + shellQuote(dir / "t.zip") + " foto.txt");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out == plain) << "compress " << compress;
    }
}

TEST(ZipEntries, ConverterRoutesWithoutEncryption)
{
    const std::string plain = sampleText(30000, 10, kGermanWords);
    DataBuffer z;
    {
        // u2c from a data source: raw deflate, the output size counts plain bytes.
        ZipPipeline pipe;
        OutputDataBuffer o(&z);
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const unsigned char *>(plain.data()), plain.size(), false);
        pipe.setSourceStream(&src);
        pipe.setDestOutput(&o);
        pipe.setSrcIsCompressed(false);
        pipe.setDestIsCompressed(true);
        uint32_t crc = 0;
        LogNull quiet;
        ASSERT_TRUE(pipe.convert(&crc, quiet, 3, false));
        EXPECT_EQ(pipe.getOutputSize(), int64_t(plain.size()));
    }
    struct Route {
        bool srcCompressed, destCompressed;
        int method;
        std::string input, expected;
    } routes[] = {
        {true, false, -1, str(z) + "after", plain},   // c2u: bytes after the deflate data are left alone
        {true, true, -1, str(z), str(z)},             // c2c: copied as they are
        {false, false, -1, plain, plain},             // u2u
        {true, false, 0, plain, plain},               // marked compressed, actually stored
        {true, false, -1, std::string(), std::string()},
    };
    for (const Route &r : routes) {
        ZipPipeline pipe;
        DataBuffer out;
        OutputDataBuffer o(&out);
        pipe.setDestOutput(&o);
        pipe.setSourceMemory(reinterpret_cast<const unsigned char *>(r.input.data()), uint32_t(r.input.size()));
        pipe.setSrcIsCompressed(r.srcCompressed);
        pipe.setDestIsCompressed(r.destCompressed);
        pipe.setActualCompressionMethod(r.method);
        uint32_t crc = 0;
        CaptureLog log;
        EXPECT_TRUE(pipe.convert(&crc, log, 4, true)) << log.text;
        EXPECT_TRUE(str(out) == r.expected);
    }
}

TEST(QbtoolCompress, CommandsAgainstOutsideTools)
{
    TempDir dir;
    const std::string q = qbtool();
    const std::string plain = sampleText(80000, 12, kGermanWords);
    writeFile(dir / "p.txt", plain);
    auto path = [&](const char *n) { return shellQuote(dir / n); };

    for (const char *level : {"0", "1", "9"}) {
        ASSERT_EQ(quietExit(q + " deflate " + path("p.txt") + " " + path("p.z") + " " + level), 0);
        EXPECT_EQ(run("python3 -c \"import zlib,sys;sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read(),-15))\" " +
                      path("p.z"))
                      .out,
                  plain);
    }
    EXPECT_EQ(quietExit(q + " deflate " + path("p.txt") + " " + path("x") + " 10"), 2);
    EXPECT_EQ(quietExit(q + " inflate " + path("p.z") + " " + path("back.txt")), 0);
    EXPECT_EQ(readFile(dir / "back.txt"), plain);
    RunResult bad = run(q + " inflate " + path("p.txt") + " " + path("never") + " 2>&1");
    EXPECT_EQ(bad.exitCode, 1);
    // The engine names its reason (the failing code) beside the summary line.
    EXPECT_NE(bad.out.find("InflateErrorCode"), std::string::npos) << bad.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "never"));

    ASSERT_EQ(quietExit(q + " gzip " + path("p.txt") + " " + path("p.gz")), 0);
    EXPECT_EQ(quietExit("gzip -t " + path("p.gz")), 0);
    EXPECT_EQ(run("gzip -dc " + path("p.gz")).out, plain);
    ASSERT_EQ(quietExit("gzip -9 -c " + path("p.txt") + " > " + path("g.gz")), 0);
    EXPECT_EQ(quietExit(q + " gunzip " + path("g.gz") + " " + path("g.txt")), 0);
    EXPECT_EQ(readFile(dir / "g.txt"), plain);
    // In place: the original is replaced only by the complete result.
    std::string broken = readFile(dir / "g.gz");
    broken[broken.size() - 6] ^= 0x40;
    writeFile(dir / "broken.gz", broken);
    RunResult r = run(q + " gunzip " + path("broken.gz") + " " + path("broken.gz") + " 2>&1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Gzip CRC-32 does not match the decompressed data"), std::string::npos) << r.out;
    EXPECT_TRUE(readFile(dir / "broken.gz") == broken);
    EXPECT_FALSE(std::filesystem::exists(dir / "broken.gz.tmp"));
    EXPECT_EQ(quietExit(q + " gunzip " + path("g.gz") + " " + path("g.gz")), 0);
    EXPECT_TRUE(readFile(dir / "g.gz") == plain);

    ASSERT_EQ(quietExit(q + " bz2 ENC " + path("p.txt") + " " + path("p.bz")), 0);
    EXPECT_EQ(run("python3 -c \"import bz2,sys;sys.stdout.buffer.write(bz2.decompress(open(sys.argv[1],'rb').read()[8:]))\" " +
                  path("p.bz"))
                  .out,
              plain);
    ASSERT_EQ(quietExit(q + " bz2 DEC " + path("p.bz") + " " + path("p2.txt")), 0);
    EXPECT_EQ(readFile(dir / "p2.txt"), plain);
    RunResult nb = run(q + " bz2 DEC " + path("p.txt") + " " + path("p3.txt") + " 2>&1");
    EXPECT_EQ(nb.exitCode, 1);
    EXPECT_NE(nb.out.find("Not a valid bzip2 buffer"), std::string::npos);
    EXPECT_EQ(quietExit(q + " bz2 ZIP " + path("p.txt") + " " + path("p3.txt")), 2);
}

// WinZip AES entry data is never empty (salt, verifier and code come even
// with no plaintext): empty or short input is refused, in the library and by
// qbtool wzaes, and an existing output stays as it was.
TEST(QbtoolCompress, WinZipAesRefusesEmptyAndShortEntries)
{
    TempDir dir;
    const std::string env = "QB_ZIP_PASSWORD=geheim ";
    writeFile(dir / "empty.txt", "");
    ASSERT_EQ(quietExit(env + qbtool() + " wzaes enc 128 " + shellQuote(dir / "empty.txt") + " " + shellQuote(dir / "e.bin")),
              0);
    const std::string entry = readFile(dir / "e.bin");
    ASSERT_EQ(entry.size(), 20u);
    struct Case {
        const char *name;
        std::string data;
        bool opens;
    } cases[] = {{"entry of no plaintext", entry, true},
                 {"no bytes", "", false},
                 {"salt only", entry.substr(0, 8), false},
                 {"one byte short", entry.substr(0, 19), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WinZipAes wz;
        DataBuffer out;
        CaptureLog log;
        bool badPw = true, badMac = true;
        EXPECT_EQ(wz.decryptDb(db(c.data), StringBuffer("geheim"), 128, out, log, false, badPw, badMac), c.opens);
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_FALSE(badPw || badMac);
        if (!c.opens) {
            EXPECT_TRUE(log.has("Not enough data for a WinZip AES entry (2)")) << log.text;
        }
        writeFile(dir / "in.bin", c.data);
        writeFile(dir / "out.txt", "kept");
        const RunResult r = run(env + qbtool() + " wzaes dec 128 " + shellQuote(dir / "in.bin") + " " +
                                shellQuote(dir / "out.txt") + " 2>&1");
        EXPECT_EQ(r.exitCode, c.opens ? 0 : 1) << r.out;
        EXPECT_EQ(readFile(dir / "out.txt"), c.opens ? std::string() : std::string("kept"));
    }
}

// The inflater's verbose log from a data source names every step and the
// buffer counts: qbtool inflate --verbose shows it, for stored, fixed and
// dynamic blocks, with the input read in more than one piece.
TEST(QbtoolCompress, VerboseInflateNamesItsSteps)
{
    TempDir dir;
    // Over 4 MB of deflate data (random letters, which compress to about 60 %)
    // ends the inflater's first input piece inside a block: the refill there
    // is the emergency one. The fixed-code case is small text.
    writeFile(dir / "small.txt", sampleText(200000, 21, kGermanWords));
    const std::string mk = "import zlib,sys,random\nr=random.Random(5)\n"
                           "a=b'abcdefghijklmnopqrstuvwxyz .,;!?'\nbig=r.randbytes(7000000).translate(bytes(a[i&31] for i in range(256)))\n"
                           "small=open(sys.argv[1]+'/small.txt','rb').read()\nopen(sys.argv[1]+'/big.txt','wb').write(big)\n"
                           "def raw(d,level,strategy=zlib.Z_DEFAULT_STRATEGY):\n"
                           "    c=zlib.compressobj(level,zlib.DEFLATED,-15,9,strategy);return c.compress(d)+c.flush()\n"
                           "open(sys.argv[1]+'/stored.z','wb').write(raw(big,0))\n"
                           "open(sys.argv[1]+'/fixed.z','wb').write(raw(small,9,zlib.Z_FIXED))\n"
                           "open(sys.argv[1]+'/dynamic.z','wb').write(raw(big,6))\n";
    writeFile(dir / "mk.py", mk);
    ASSERT_EQ(quietExit("python3 " + shellQuote(dir / "mk.py") + " " + shellQuote(dir.path())), 0);
    ASSERT_GT(std::filesystem::file_size(dir / "dynamic.z"), 4000000u);
    struct Case {
        const char *file, *plain, *dataStep;
        bool emergency;
    } cases[] = {{"stored.z", "big.txt", "State: 10, need stored data", false},
                 {"fixed.z", "small.txt", "State: 11, need fixed data", false},
                 {"dynamic.z", "big.txt", "State: 12, need dynamic data", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult r = run(qbtool() + " inflate " + shellQuote(dir / c.file) + " " + shellQuote(dir / "back") +
                                " --verbose 2>&1 >/dev/null");
        ASSERT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
        EXPECT_TRUE(readFile(dir / "back") == readFile(dir / c.plain));
        for (const char *line : {"inflateDataC", "Refilling source buffer...", "State: -1, Need block type.",
                                 c.dataStep, "Finished because state = -1 and lastBlock bit is set.", "nSrcBuf: ",
                                 "numConsumed: ", "dsOverrun: 0", "returnedFromLoc: 50"}) {
            EXPECT_NE(r.out.find(line), std::string::npos) << line;
        }
        EXPECT_EQ(r.out.find("Emergency refill...") != std::string::npos, c.emergency);
    }
    // Without --verbose nothing but errors is printed.
    const RunResult quiet = run(qbtool() + " inflate " + shellQuote(dir / "fixed.z") + " " + shellQuote(dir / "back") +
                                " 2>&1");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
}

// The decoder that takes a body as it arrives (the HTTP client's and the
// upload's): gzip's own members fed in pieces of any size decode; damaged
// headers, a damaged or cut-short body and a result beyond the bound fail
// with their reason, and a failure is never a success.
TEST(Gzip, StreamDecoderTakesBytesAsTheyComeWithinTheBound)
{
    TempDir dir;
    const std::string plain = sampleText(200000, 5, kGermanWords);
    writeFile(dir / "d", plain);
    ASSERT_EQ(quietExit("cd " + shellQuote(dir.path()) + " && gzip -9 -c d > d.gz && python3 -c 'import zlib,sys;"
                        "sys.stdout.buffer.write(zlib.compress(open(\"d\",\"rb\").read()))' > d.zz"),
              0);
    const std::string gz = readFile(dir / "d.gz"), zz = readFile(dir / "d.zz");
    auto decode = [&plain](const std::string &in, bool gzip, size_t piece, int64_t bound, std::string &out, CaptureLog &log) {
        DataBuffer buf;
        OutputDataBuffer sink(&buf);
        GzipStreamDecoder dec(sink, gzip, bound, nullptr, log);
        bool ok = true;
        for (size_t at = 0; ok && at < in.size(); at += piece) {
            const std::string part = in.substr(at, piece);
            ok = dec.writeUsingPM(part.data(), 1, static_cast<uint32_t>(part.size()), nullptr, log) == part.size();
        }
        ok = ok && dec.finish();
        out = str(buf);
        EXPECT_EQ(dec.exceeded(), bound > 0 && plain.size() > static_cast<size_t>(bound));
        return ok;
    };
    for (size_t piece : {size_t(1), size_t(7), size_t(4096), gz.size()}) {
        SCOPED_TRACE(piece);
        std::string out;
        CaptureLog log;
        EXPECT_TRUE(decode(gz, true, piece, 0, out, log)) << log.text;
        EXPECT_TRUE(out == plain);
        EXPECT_TRUE(decode(zz, false, piece, static_cast<int64_t>(plain.size()), out, log)) << log.text;
        EXPECT_TRUE(out == plain);
    }
    const struct {
        const char *name;
        std::string data;
        int64_t bound;
        const char *reason;
    } bad[] = {
        {"over the bound", gz, 100000, nullptr},
        {"cut short", gz.substr(0, gz.size() / 2), 0, "truncated or corrupt"},
        {"trailer cut off", gz.substr(0, gz.size() - 4), 0, "trailer is missing"},
        {"wrong CRC", gz.substr(0, gz.size() - 8) + std::string(4, '\x55') + gz.substr(gz.size() - 4), 0,
         "Gzip CRC-32 does not match the decompressed data"},
        {"reserved flag",
         readFile(std::string(QB_SOURCE_DIR "/tests/data/gzip_reserved_flag_5.gz")), 0,
         "Reserved GZip header flags are set"},
        {"wrong header CRC", readFile(std::string(QB_SOURCE_DIR "/tests/data/gzip_wrong_header_crc.gz")), 0,
         "GZip header CRC does not match the header"},
        {"not gzip", "plain text that claims to be gzip", 0, "not in the gzip format"},
        {"empty", "", 0, "empty or truncated"},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.name);
        std::string out;
        CaptureLog log;
        EXPECT_FALSE(decode(b.data, true, 1000, b.bound, out, log));
        if (b.reason) {
            EXPECT_TRUE(log.has(b.reason)) << log.text;
        }
        // The same through the whole-buffer form, whose result is empty on failure.
        DataBuffer whole;
        CaptureLog wholeLog;
        EXPECT_FALSE(Gzip::decodeBody(db(b.data), true, b.bound, whole, wholeLog));
        EXPECT_EQ(whole.getSize(), 0u);
        if (!b.reason) {
            EXPECT_TRUE(wholeLog.has("larger than the maximum allowed")) << wholeLog.text;
        }
    }
    // A header CRC that matches is read.
    const std::string path = std::string(QB_SOURCE_DIR "/tests/data/gzip_header_crc_matches.gz");
    const RunResult judge = run("gzip -dc " + shellQuote(path));
    ASSERT_EQ(judge.exitCode, 0);
    std::string out;
    CaptureLog log;
    DataBuffer whole;
    EXPECT_TRUE(Gzip::decodeBody(db(readFile(path)), true, 0, whole, log)) << log.text;
    EXPECT_EQ(str(whole), judge.out);
}
