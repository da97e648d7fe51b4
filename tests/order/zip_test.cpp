// The ZIP writer, judged by outside readers (unzip, python's zipfile, 7z,
// zipinfo) and by the bytes of its headers.
#include "order/ZipArchiveWriter.h"

#include "TestUtil.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace qbtest;

namespace {

uint32_t le16(const std::string &s, size_t at) { return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8; }
uint32_t le32(const std::string &s, size_t at) { return le16(s, at) | le16(s, at + 2) << 16; }

struct Member {
    std::string name; // as given to the writer, UTF-8
    std::string content;
};

std::vector<Member> sampleMembers(const TempDir &tmp)
{
    std::mt19937 rng(7);
    std::string random(200000, '\0');
    for (char &c : random)
        c = char(rng());
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "Seite " + std::to_string(i) + ": Fotobuch mit Bildern\n";
    QImage img(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const std::string jpgPath = tmp / "src.jpg";
    img.save(QString::fromStdString(jpgPath), "JPEG", 90);
    return {
        {"random.bin", random},
        {"text.txt", text},
        {"Pix1.jpg", readFile(jpgPath)},
        {"empty.dat", ""},
        {"Bücher Übersicht.txt", "Grüße\n"},
        {"pages\\p1.jpg", "stored below a folder"},
        {"old.ZIP", "already packed"},
        {"a.tar.gz", "already packed too"},
        {"noextension", "deflated"},
    };
}

std::string buildArchive(const TempDir &tmp, const std::vector<Member> &members, const std::string &name = "out.zip")
{
    const std::string zip = tmp / name;
    ZipArchiveHandle *h = ZipArchiveWriter::Create(zip);
    EXPECT_NE(h, nullptr);
    int i = 0;
    for (const Member &m : members) {
        const std::string src = tmp / ("src" + std::to_string(i++));
        writeFile(src, m.content);
        EXPECT_EQ(ZipArchiveWriter::AddFile(h, m.name, src), ZipArchiveWriter::Ok) << m.name;
    }
    EXPECT_EQ(ZipArchiveWriter::Close(h), ZipArchiveWriter::Ok);
    return zip;
}

TEST(ZipArchiveWriter, OutsideReadersAcceptAndExtractEveryMember)
{
    TempDir tmp;
    const auto members = sampleMembers(tmp);
    const std::string zip = buildArchive(tmp, members);

    EXPECT_EQ(run("unzip -tq '" + zip + "' >/dev/null 2>&1").exitCode, 0);
    EXPECT_EQ(run("python3 -m zipfile -t '" + zip + "' >/dev/null 2>&1").exitCode, 0);
    EXPECT_EQ(run("7z t '" + zip + "' >/dev/null 2>&1").exitCode, 0);

    // python reads names without the UTF-8 flag as cp437; re-read them as cp1252.
    const std::string script =
        "import sys,zipfile,hashlib\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "  n=i.filename.encode('cp437').decode('cp1252')\n"
        "  print(n+'|'+hashlib.sha1(z.read(i)).hexdigest()+'|'+str(i.compress_type)+'|'+str(i.flag_bits))\n";
    writeFile(tmp / "list.py", script);
    const RunResult r = run("python3 '" + (tmp / "list.py") + "' '" + zip + "'");
    ASSERT_EQ(r.exitCode, 0);
    std::string expected;
    for (const Member &m : members) {
        std::string name = m.name;
        for (char &c : name)
            if (c == '\\')
                c = '/';
        const std::string src = tmp / "one";
        writeFile(src, m.content);
        const std::string sha = run("sha1sum '" + src + "' | cut -c1-40").out;
        const bool stored = name == "old.ZIP" || name == "a.tar.gz";
        expected += name + "|" + sha.substr(0, 40) + "|" + (stored ? "0|0" : "8|2") + "\n";
    }
    EXPECT_EQ(r.out, expected);
}

TEST(ZipArchiveWriter, ZipinfoShowsMethodsFlagsAndTimestampFields)
{
    TempDir tmp;
    const std::string zip = buildArchive(tmp, {{"text.txt", std::string(5000, 'a')}, {"x.zip", "zz"}});
    const std::string v = run("zipinfo -v '" + zip + "' 2>&1").out;
    EXPECT_NE(v.find("compression method:                             deflated"), std::string::npos) << v;
    EXPECT_NE(v.find("compression sub-type (deflation):               maximum"), std::string::npos) << v;
    EXPECT_NE(v.find("compression method:                             none (stored)"), std::string::npos) << v;
    EXPECT_NE(v.find("extended local header:                          no"), std::string::npos) << v;
    EXPECT_EQ(v.find("extended local header:                          yes"), std::string::npos) << v;
    EXPECT_NE(v.find("length of extra field:                          9 bytes"), std::string::npos) << v;
    EXPECT_NE(v.find("A subfield with ID 0x5455 (universal time) and 5 data bytes"), std::string::npos) << v;
    EXPECT_NE(v.find("The local extra field has UTC/GMT modification/access/creation times"), std::string::npos) << v;
    EXPECT_NE(v.find("file system or operating system of origin:      NTFS"), std::string::npos) << v;
    EXPECT_NE(v.find("version of encoding software:                   2.3"), std::string::npos) << v;
    EXPECT_NE(v.find("non-MSDOS external file attributes:             818000 hex"), std::string::npos) << v;
    EXPECT_NE(v.find("MS-DOS file attributes (20 hex):                arc"), std::string::npos) << v;
}

TEST(ZipArchiveWriter, HeaderBytesFollowTheFormat)
{
    TempDir tmp;
    const std::string zip = buildArchive(tmp, {{"ü.txt", ""}, {"b.gz", "12345"}});
    const std::string z = readFile(zip);
    // Entry 1: empty file, deflated to 03 00, name in Windows-1252, no UTF-8 flag.
    ASSERT_EQ(le32(z, 0), 0x04034B50u);
    EXPECT_EQ(le16(z, 4), 20u);
    EXPECT_EQ(le16(z, 6), 0x0002u);
    EXPECT_EQ(le16(z, 8), 8u);
    EXPECT_EQ(le32(z, 14), 0u);
    EXPECT_EQ(le32(z, 18), 2u);
    EXPECT_EQ(le32(z, 22), 0u);
    ASSERT_EQ(le16(z, 26), 5u);
    EXPECT_EQ(le16(z, 28), 17u);
    EXPECT_EQ(z.substr(30, 5), "\xFC.txt");
    EXPECT_EQ(z.substr(35, 5), std::string("UT\x0D\x00\x07", 5));
    EXPECT_EQ(z.substr(52, 2), std::string("\x03\x00", 2));
    // Entry 2 stored, flags 0, straight after the first entry's data.
    ASSERT_EQ(le32(z, 54), 0x04034B50u);
    EXPECT_EQ(le16(z, 54 + 6), 0u);
    EXPECT_EQ(le16(z, 54 + 8), 0u);
    EXPECT_EQ(le32(z, 54 + 18), 5u);
    EXPECT_EQ(le32(z, 54 + 14), 0xCBF53A1Cu); // CRC-32 of "12345"
    // The end record names two entries and where the directory starts.
    const size_t end = z.size() - 22;
    ASSERT_EQ(le32(z, end), 0x06054B50u);
    EXPECT_EQ(le16(z, end + 10), 2u);
    const uint32_t cdStart = le32(z, end + 16);
    EXPECT_EQ(cdStart + le32(z, end + 12), end);
    ASSERT_EQ(le32(z, cdStart), 0x02014B50u);
    EXPECT_EQ(le16(z, cdStart + 4), 0x0B17u);
    EXPECT_EQ(le16(z, cdStart + 8), 0x0002u);
    EXPECT_EQ(le16(z, cdStart + 30), 9u);
    EXPECT_EQ(le32(z, cdStart + 38) >> 16, 0x8180u); // a writable file
    EXPECT_EQ(le32(z, cdStart + 38) & 0xFFu, 0x20u);
    EXPECT_EQ(z.substr(cdStart + 46, 1), "\xFC");
}

TEST(ZipArchiveWriter, EmptyArchiveIsTheEndRecordOnly)
{
    TempDir tmp;
    const std::string zip = buildArchive(tmp, {});
    const std::string z = readFile(zip);
    ASSERT_EQ(z.size(), 22u);
    EXPECT_EQ(le32(z, 0), 0x06054B50u);
    EXPECT_EQ(z.substr(4), std::string(18, '\0'));
}

TEST(ZipArchiveWriter, DosTimeIsLocalAndTimestampFieldIsUtc)
{
    TempDir tmp;
    const char *oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    struct Case {
        time_t when;
        uint32_t expectedUt; // seconds since 1970 in the UT field
        int dosYear, dosHour;
    };
    const Case cases[] = {
        {1720000000, 1720000000, 2024, 11}, // 2024-07-03 09:46:40 UTC, 11:46 in summer time
        {-157766400 + 3600 * 5, 3600 * 5, 1980, 0}, // 1965: UT moves to 1970 keeping 05:00; DOS to 1980
        {2524608000 + 3600 * 2, 2145830400 + 3600 * 2, 2050, 3}, // 2050-01-01 02:00 UTC; UT 2037-12-31 02:00
    };
    for (const Case &c : cases) {
        const std::string src = tmp / "t.txt";
        writeFile(src, "x");
        struct timespec ts[2] = {{c.when, 0}, {c.when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), ts, 0), 0);
        const std::string zip = tmp / "t.zip";
        ZipArchiveHandle *h = ZipArchiveWriter::Create(zip);
        ASSERT_EQ(ZipArchiveWriter::AddFile(h, "t.txt", src), ZipArchiveWriter::Ok);
        ASSERT_EQ(ZipArchiveWriter::Close(h), ZipArchiveWriter::Ok);
        const std::string z = readFile(zip);
        EXPECT_EQ(le32(z, 30 + 5 + 5), c.expectedUt) << c.when;
        const uint32_t time = le16(z, 10), date = le16(z, 12);
        EXPECT_EQ(int(date >> 9) + 1980, c.dosYear) << c.when;
        if (c.dosYear != 1980) {
            EXPECT_EQ(int(time >> 11), c.dosHour) << c.when;
        }
    }
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(ZipArchiveWriter, RefusedEntriesLeaveTheArchiveIntact)
{
    TempDir tmp;
    const std::string zip = tmp / "r.zip";
    writeFile(tmp / "a.txt", "first");
    writeFile(tmp / "b.txt", "second");
    // A sparse file just past 4 GiB: refused from its size, never read.
    const std::string big = tmp / "big.bin";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 0x100000001LL), 0);
        ::close(fd);
    }
    ZipArchiveHandle *h = ZipArchiveWriter::Create(zip);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZipArchiveWriter::AddFile(h, "a.txt", tmp / "a.txt"), ZipArchiveWriter::Ok);
    struct Bad {
        const char *name;
        std::string source;
        uint32_t code;
    };
    const Bad bad[] = {
        {"big.bin", big, ZipArchiveWriter::TooLarge},
        {"missing.txt", tmp / "missing.txt", ZipArchiveWriter::OpenFailed},
        {"", tmp / "b.txt", ZipArchiveWriter::BadArgument},
        {"../escape.txt", tmp / "b.txt", ZipArchiveWriter::BadArgument},
        {"/etc/x", tmp / "b.txt", ZipArchiveWriter::BadArgument},
        {"C:\\x.txt", tmp / "b.txt", ZipArchiveWriter::BadArgument},
        {"日本.txt", tmp / "b.txt", ZipArchiveWriter::BadArgument},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(ZipArchiveWriter::AddFile(h, b.name, b.source), b.code) << b.name;
        EXPECT_FALSE(ZipArchiveWriter::LastError(h).empty()) << b.name;
    }
    EXPECT_NE(ZipArchiveWriter::LastError(h).find("ANSI"), std::string::npos);
    EXPECT_EQ(ZipArchiveWriter::AddFile(h, "big.bin", big), ZipArchiveWriter::TooLarge);
    EXPECT_NE(ZipArchiveWriter::LastError(h).find("4 GiB"), std::string::npos);
    EXPECT_EQ(ZipArchiveWriter::AddFile(h, "b.txt", tmp / "b.txt"), ZipArchiveWriter::Ok);
    EXPECT_EQ(ZipArchiveWriter::Close(h), ZipArchiveWriter::Ok);
    EXPECT_EQ(run("unzip -tq '" + zip + "' >/dev/null 2>&1").exitCode, 0);
    EXPECT_EQ(run("unzip -Z1 '" + zip + "'").out, "a.txt\nb.txt\n");
}

TEST(ZipArchiveWriter, ArchivePastTheOffsetLimitIsRefusedNotWrapped)
{
    // The seam stands in for the 32-bit limit: the same checks, without 4 GiB of data.
    TempDir tmp;
    std::mt19937 rng(3);
    std::string random(60000, '\0');
    for (char &c : random)
        c = char(rng());
    writeFile(tmp / "r1.bin", random);
    writeFile(tmp / "r2.bin", random);
    const std::string zip = tmp / "l.zip";
    ZipArchiveHandle *h = ZipArchiveWriter::Create(zip);
    ZipArchiveWriter::SetOffsetLimit(h, 100000);
    EXPECT_EQ(ZipArchiveWriter::AddFile(h, "r1.bin", tmp / "r1.bin"), ZipArchiveWriter::Ok);
    EXPECT_EQ(ZipArchiveWriter::AddFile(h, "r2.bin", tmp / "r2.bin"), ZipArchiveWriter::TooLarge);
    EXPECT_NE(ZipArchiveWriter::LastError(h).find("4 GiB"), std::string::npos);
    EXPECT_EQ(ZipArchiveWriter::AddFile(h, "r3.zip", tmp / "r2.bin"), ZipArchiveWriter::TooLarge);
    EXPECT_EQ(ZipArchiveWriter::Close(h), ZipArchiveWriter::Ok);
    EXPECT_EQ(run("unzip -tq '" + zip + "' >/dev/null 2>&1").exitCode, 0);
    EXPECT_EQ(run("unzip -Z1 '" + zip + "'").out, "r1.bin\n");
}

TEST(ZipArchiveWriter, QbtoolZipNamesMembersByFileName)
{
    TempDir tmp;
    writeFile(tmp / "dir/Grüße.txt", "Hallo\n");
    writeFile(tmp / "dir/empty", "");
    const std::string zip = tmp / "q.zip";
    EXPECT_EQ(run(qbtool() + " zip '" + zip + "' '" + (tmp / "dir/Grüße.txt") + "' '" + (tmp / "dir/empty") + "'").exitCode, 0);
    EXPECT_EQ(run("7z t '" + zip + "' >/dev/null 2>&1").exitCode, 0);
    const std::string z = readFile(zip);
    EXPECT_EQ(z.substr(30, 9), "Gr\xFC\xDF" "e.txt");
    // A missing source fails and leaves no archive behind.
    const std::string zip2 = tmp / "q2.zip";
    EXPECT_EQ(run(qbtool() + " zip '" + zip2 + "' '" + (tmp / "nope") + "' 2>/dev/null").exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(zip2));
    EXPECT_EQ(run(qbtool() + " zip 2>/dev/null").exitCode, 2);
    EXPECT_EQ(run(qbtool() + " zip --help").exitCode, 0);
}

// Sources that are no regular file: the writer neither waits on one (a FIFO
// with no writer would hold a plain open for ever) nor packs a device's
// endless or empty stream as if it were a file's bytes; each is refused with
// its name and no archive is left. The tool runs under a time limit, so a
// writer that waits fails here rather than hanging the test.
TEST(ZipArchiveWriter, OnlyRegularFilesAreTakenAndNothingWaits)
{
    TempDir tmp;
    writeFile(tmp / "plain.txt", "Hallo\n");
    std::filesystem::create_directories(tmp / "folder");
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", tmp / "device");
    struct Case {
        const char *source;
        bool taken;
        const char *said; // in the refusal
    } cases[] = {
        {"plain.txt", true, ""},
        {"fifo", false, "not a regular file"},
        {"device", false, "not a regular file"},
        {"folder", false, "folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const std::string zip = tmp / (std::string(c.source) + ".zip");
        const RunResult r = run("timeout 20 " + qbtool() + " zip " + shellQuote(zip) + " " +
                                shellQuote(tmp / c.source) + " 2>&1");
        if (c.taken) {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(run("unzip -tq " + shellQuote(zip) + " >/dev/null 2>&1").exitCode, 0);
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out; // 124: the tool waited until killed
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(tmp / c.source), std::string::npos) << r.out;
            EXPECT_FALSE(std::filesystem::exists(zip));
        }
    }
}

// A member name with a line break or an escape would be printed as it stands
// by every listing (unzip -l, zipinfo) and written into the unpacking folder:
// qbtool zip refuses the file by its escaped name and writes no archive.
TEST(ZipArchiveWriter, QbtoolZipRefusesControlCharactersInNames)
{
    TempDir tmp;
    struct Case {
        const char *name;
        const char *shown; // in the error line
    } cases[] = {
        {"two\nlines.txt", "two\\x0Alines.txt"},
        {"tab\there.txt", "tab\\x09here.txt"},
        {"forged\rline.txt", "forged\\x0Dline.txt"},
        {"colour\x1b[31m.txt", "colour\\x1B[31m.txt"},
        {"del\x7f.txt", "del\\x7F.txt"},
        {"c1\xc2\x9b" "2J.txt", "c1\\xC2\\x9B2J.txt"},
    };
    writeFile(tmp / "good.txt", "g");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        writeFile(tmp / c.name, "x");
        const std::string zip = tmp / "bad.zip";
        const RunResult r = run(qbtool() + " zip " + shellQuote(zip) + " " + shellQuote(tmp / "good.txt") + " " +
                                shellQuote(tmp / c.name) + " 2>&1");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("qbtool zip: the name of "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.name), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(zip));
    }
    // A byte that begins no UTF-8 character (a C1 CSI on an 8-bit terminal)
    // has no form in the code page; the refusal shows it escaped too.
    writeFile(tmp / "csi\x9b" "2J.txt", "x");
    const RunResult csi = run(qbtool() + " zip " + shellQuote(tmp / "csi.zip") + " " +
                              shellQuote(tmp / "csi\x9b" "2J.txt") + " 2>&1");
    EXPECT_EQ(csi.exitCode, 1);
    EXPECT_NE(csi.out.find("csi\\x9B2J.txt"), std::string::npos) << csi.out;
    EXPECT_EQ(csi.out.find('\x9b'), std::string::npos) << csi.out;
    // A blank is no control character: python's zipfile reads the name back.
    writeFile(tmp / "Blatt 1.txt", "b");
    const std::string zip = tmp / "good.zip";
    ASSERT_EQ(run(qbtool() + " zip " + shellQuote(zip) + " " + shellQuote(tmp / "Blatt 1.txt")).exitCode, 0);
    const RunResult listed = run("python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())' " +
                                 shellQuote(zip));
    EXPECT_EQ(listed.out, "['Blatt 1.txt']\n");
}

} // namespace

// The writer's own compressor against Info-ZIP's "zip -8 -X", which uses the
// same deflate and the same level-8 parameters: the entry data must be
// byte-identical wherever zip deflates. zip stores an entry whose deflated
// form would not be smaller (its "stored whole file" rule; the empty and the
// one-byte file): there our entry stays deflated, as the writer's format has
// it, and only the bytes it unpacks to are compared. Every archive passes
// unzip -t, python's zipfile and 7z t.
TEST(ZipCompressor, EntryDataMatchesZipMinus8)
{
    TempDir tmp;
    std::mt19937 rng(11);
    std::string text;
    for (int i = 0; text.size() < 1'200'000; ++i)
        text += "Seite " + std::to_string(i * 7919 % 100003) + ": Fotobuch \"Sommer\" mit " + std::to_string(i % 37) +
                " Bildern und Text\n";
    QImage img(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 3 + y) % 256, (y * 5) % 256, int(rng() % 48) + (x ^ y) % 200));
    img.save(QString::fromStdString(tmp / "photo.jpg"), "JPEG", 92);
    std::string packed(500000, '\0');
    for (char &c : packed)
        c = char(rng());
    // Photos and text mixed, so the window slides over every kind of block: the
    // compressor's buffers are 64 KiB at most, 12 MB cross them hundreds of times.
    std::string big;
    big.reserve(12'000'000);
    const std::string photo = readFile(tmp / "photo.jpg");
    while (big.size() < 12'000'000) {
        big += photo;
        big.append(text, (big.size() * 13) % 500'000, 700'000);
    }
    big.resize(12'000'000);
    struct Case {
        const char *name;
        std::string data;
        bool zipStores; // zip keeps it stored
    } cases[] = {
        {"text.txt", text, false},
        {"photo.jpg", photo, false},
        {"packed.bin", packed, false},
        {"empty.txt", "", true},
        {"one.txt", "x", true},
        {"same.bin", std::string(1'000'000, 'Q'), false},
        {"big.bin", big, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = tmp / (std::string("in-") + c.name);
        std::filesystem::create_directories(dir);
        const std::string src = dir + "/" + c.name;
        writeFile(src, c.data);
        const std::string ours = tmp / (std::string(c.name) + ".ours.zip");
        ZipArchiveHandle *h = ZipArchiveWriter::Create(ours);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(ZipArchiveWriter::AddFile(h, c.name, src), ZipArchiveWriter::Ok);
        ASSERT_EQ(ZipArchiveWriter::Close(h), ZipArchiveWriter::Ok);
        const std::string theirs = tmp / (std::string(c.name) + ".zip8.zip");
        ASSERT_EQ(run("cd '" + dir + "' && zip -8 -X -q '" + theirs + "' '" + c.name + "'").exitCode, 0);

        // The entry data of the first (only) member of each archive.
        auto entry = [](const std::string &zip, uint32_t &method) {
            const std::string b = readFile(zip);
            method = le16(b, 8);
            const size_t start = 30 + le16(b, 26) + le16(b, 28);
            return b.substr(start, le32(b, 18));
        };
        uint32_t ourMethod = 0, theirMethod = 0;
        const std::string ourData = entry(ours, ourMethod), theirData = entry(theirs, theirMethod);
        EXPECT_EQ(ourMethod, 8u);
        EXPECT_EQ(theirMethod, c.zipStores ? 0u : 8u);
        if (!c.zipStores) {
            EXPECT_EQ(ourData.size(), theirData.size());
            EXPECT_TRUE(ourData == theirData) << "the deflate streams differ";
        }
        // The four judges from one shell; each names itself when it refuses.
        EXPECT_EQ(run("z='" + ours + "'; unzip -tq \"$z\" >/dev/null 2>&1 || echo unzip; "
                      "python3 -m zipfile -t \"$z\" >/dev/null 2>&1 || echo python; "
                      "7z t \"$z\" >/dev/null 2>&1 || echo 7z; "
                      "unzip -p \"$z\" | cmp -s - '" + src + "' || echo content")
                      .out,
                  "");
        std::filesystem::remove(src);
    }
    // The empty file is the two bytes of one fixed-code block holding only its end.
    uint32_t method = 0;
    const std::string b = readFile(tmp / "empty.txt.ours.zip");
    method = le16(b, 8);
    EXPECT_EQ(method, 8u);
    EXPECT_EQ(b.substr(30 + le16(b, 26) + le16(b, 28), le32(b, 18)), std::string("\x03\x00", 2));
}

// Names that would leave the folder the archive is unpacked into are refused:
// absolute names, drive letters and ".." parts (after '\' became '/').
TEST(ZipArchiveWriter, NamesLeavingTheTargetFolderAreRefused)
{
    TempDir tmp;
    writeFile(tmp / "src", "data");
    const std::string zip = tmp / "names.zip";
    ZipArchiveHandle *h = ZipArchiveWriter::Create(zip);
    ASSERT_NE(h, nullptr);
    for (const char *bad : {"/etc/passwd", "\\abs.txt", "C:evil.txt", "c:\\x.txt", "../up.txt", "a/../../up.txt",
                            "a\\..\\b\\..\\..\\up.txt", ".."})
        EXPECT_EQ(ZipArchiveWriter::AddFile(h, bad, tmp / "src"), ZipArchiveWriter::BadArgument) << bad;
    for (const char *good : {"a..b.txt", "..hidden", "dir/..x/y.txt"})
        EXPECT_EQ(ZipArchiveWriter::AddFile(h, good, tmp / "src"), ZipArchiveWriter::Ok) << good;
    ASSERT_EQ(ZipArchiveWriter::Close(h), ZipArchiveWriter::Ok);
    EXPECT_EQ(run("unzip -Z1 '" + zip + "'").out, "a..b.txt\n..hidden\ndir/..x/y.txt\n");
}
