// The folder scan and the path helpers of the FTP upload: separators and blanks
// the engine cannot trust, the wildcard matcher that picks remote files, the
// scan order a folder upload relies on, and the insertion orders.
#include "transfer/DirScanner.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace qbtest;

// Checks the upload's path helpers, wildcard matcher, folder scan and file digests on small tables
// and temporary files. The string tests need no disk. The scan tests build a real tree and compare
// whole lists, so a change in order fails as surely as a missing entry, and the digest test
// compares results with values worked out independently.
TEST(PathHelpers, SplitStripTrailingAndTrim)
{
    struct Split { const char *path, *folder, *name; } splits[] = {
        {"/orders/12345/*", "/orders/12345/", "*"},
        {"order.dqb", "", "order.dqb"},
        {"/orders/", "/orders/", ""},
        {"", "", ""},
    };
    for (const Split &c : splits) {
        // Both outputs start with junk, so a split that leaves one untouched, say for a path
        // without a separator, fails instead of passing on an empty default.
        QString folder = QStringLiteral("x"), name = QStringLiteral("y");
        SplitAtLastSeparator(QString::fromUtf8(c.path), folder, name, QLatin1Char('/'));
        EXPECT_EQ(folder, QString::fromUtf8(c.folder)) << c.path;
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.path;
    }
    struct Pair { const char *in, *out; };
    // One separator of either kind goes and no more: "//x" keeps its second slash.
    for (const Pair &c : {Pair{"/mervdata", "mervdata"}, Pair{"\\mervdata", "mervdata"}, Pair{"/", ""},
                          Pair{"mervdata", "mervdata"}, Pair{"//x", "/x"}})
        EXPECT_EQ(StripLeadingSeparator(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // A trailing backslash is replaced by the wanted separator, not followed by it, and an empty
    // path becomes "/".
    for (const Pair &c : {Pair{"mervdata", "mervdata/"}, Pair{"mervdata\\", "mervdata/"}, Pair{"mervdata/", "mervdata/"},
                          Pair{"", "/"}})
        EXPECT_EQ(EnsureTrailingSeparator(QString::fromUtf8(c.in), QLatin1Char('/')), QString::fromUtf8(c.out)) << c.in;
    for (const Pair &c : {Pair{"  \t/pub/", "/pub/"}, Pair{"/pub/ x ", "/pub/ x "}, Pair{" \r\n ", ""}, Pair{"", ""}})
        EXPECT_EQ(TrimLeadingWhitespace(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(PathHelpers, WildcardMatch)
{
    // The two flags are the results with and without regard to case; they differ only for "*.TMP".
    // A star also crosses slashes, so "*.tmp" matches a full remote path.
    struct Case { const char *mask, *text; bool match, noCase; } cases[] = {
        {"*.tmp", "order.dqb.tmp", true, true},
        {"*.tmp", "order.dqb", false, false},
        {"?rder*", "order.dqb", true, true},
        {"*", "", true, true},
        {"", "", true, true},
        {"order", "order.dqb", false, false}, // text left over: no match
        {"*.TMP", "a.tmp", false, true},
        {"a*b*c", "aXbYbZc", true, true},     // the star backtracks
        {"a*b*c", "aXbYbZ", false, false},
        {"*.tmp", "/mervdata/sub/x.tmp", true, true},
        {"**x", "abx", true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WildcardMatch(QString::fromUtf8(c.mask), QString::fromUtf8(c.text)), c.match) << c.mask << " " << c.text;
        EXPECT_EQ(WildcardMatchNoCase(QString::fromUtf8(c.mask), QString::fromUtf8(c.text)), c.noCase)
            << c.mask << " " << c.text;
    }
}

TEST(FileInfoArray, ScanOrderOfAFolderUpload)
{
    TempDir t;
    writeFile(t / "a/x", "x");
    writeFile(t / "a/b/z.dqb", "zz");
    writeFile(t / "y", "yyy");
    writeFile(t / "w.dqb", "w");
    const QString base = QString::fromStdString(t.path().string());
    // Cuts the base and the one slash after it. A doubled slash from a base that already ends in
    // one would stay visible as a leading "/".
    const auto rel = [&](const CFileInfoArray &a) {
        QStringList out;
        for (int i = 0; i < a.GetSize(); ++i)
            out << a.GetAt(i).GetFilePath().mid(base.size() + 1);
        return out;
    };
    CFileInfoArray all;
    // A folder is followed by what lies inside it; a folder's own files follow its sub-folders.
    EXPECT_EQ(all.AddDir(base, QStringLiteral("*"), true, 0, true), 6);
    // Six records: the folders a and a/b, and four files. In each folder the sub-folders come
    // first, then the files by name.
    EXPECT_EQ(rel(all), (QStringList{"a", "a/b", "a/b/z.dqb", "a/x", "w.dqb", "y"}));
    EXPECT_TRUE(all.GetAt(0).IsDirectory());
    EXPECT_EQ(all.GetAt(5).GetLength64(), 3u);

    // The mask picks files only; folders are descended into whatever it says.
    CFileInfoArray masked;
    // With the last argument false, a and a/b are searched but get no records, which leaves the
    // two .dqb files.
    EXPECT_EQ(masked.AddDir(base + QLatin1Char('/'), QStringLiteral("*.dqb"), true, 0, false), 2);
    EXPECT_EQ(rel(masked), (QStringList{"a/b/z.dqb", "w.dqb"}));

    CFileInfoArray flat;
    // Without recursion the folder a still gets its own record, beside w.dqb and y.
    EXPECT_EQ(flat.AddDir(base, QStringLiteral("*"), false, 0, true), 3);

    CFileInfoArray none;
    // A missing folder counts as nothing found; it does not throw. Reading past the end does, even
    // at index 0.
    EXPECT_EQ(none.AddDir(base + QStringLiteral("/missing"), QStringLiteral("*"), true, 0, true), 0);
    EXPECT_THROW(none.GetAt(0), std::out_of_range);
}

TEST(FileInfoArray, InsertionOrders)
{
    // Path and length are all the orders compare, so the records need no files on disk.
    const auto rec = [](const char *path, uint64_t len) {
        CFileInfo f;
        f.m_strFilePath = QString::fromUtf8(path);
        f.m_nLength = len;
        return f;
    };
    // Lengths 5, 3, 5 added in this order: equal keys put the newest first.
    struct Case { int order; QStringList expected; } cases[] = {
        {CFileInfoArray::kLengthAsc, {"c", "B", "a"}},
        {CFileInfoArray::kLengthDesc, {"B", "a", "c"}},
        {CFileInfoArray::kPathAsc, {"a", "B", "c"}},
        {CFileInfoArray::kPathDesc, {"c", "B", "a"}},
        {0, {"a", "c", "B"}},
        {1, {"a", "c", "B"}},
        {7, {"a", "c", "B"}},
    };
    for (const Case &c : cases) {
        CFileInfoArray a;
        EXPECT_EQ(a.AddFileInfo(rec("a", 5), c.order), 0);
        a.AddFileInfo(rec("c", 3), c.order);
        // B ties with a on length and is upper case. By ascending length the list grows a, then c
        // a, then c B a. By path, a case-sensitive comparison would wrongly put B before a.
        a.AddFileInfo(rec("B", 5), c.order);
        QStringList got;
        for (int i = 0; i < a.GetSize(); ++i)
            got << a.GetAt(i).GetFilePath();
        EXPECT_EQ(got, c.expected) << c.order;
    }
}

TEST(FileInfo, ChecksumAndCrcOfAFile)
{
    TempDir t;
    std::string data;
    for (int i = 0; i < 40000; ++i)
        data += char(i * 7 + 3);
    // Makes 40002 bytes: 10000 full words and two bytes over.
    data += "xy"; // a last partial word
    writeFile(t / "f.bin", data);
    CFileInfo f;
    ASSERT_TRUE(f.Create(QString::fromStdString(t / "f.bin"), 0));
    EXPECT_EQ(f.GetLength64(), data.size());
    // python3's zlib is the judge of the CRC-32.
    const RunResult crc = run("python3 -c \"import zlib,sys; print(zlib.crc32(open(sys.argv[1],'rb').read()))\" " +
                              shellQuote(t / "f.bin"));
    ASSERT_EQ(crc.exitCode, 0);
    EXPECT_EQ(f.GetCRC(0, true, nullptr, nullptr), uint32_t(std::stoul(crc.out)));
    // The expected checksum adds little-endian 32-bit words and wraps on overflow. Bytes 3, 10,
    // 17, 24 give 0x18110A03; the final "xy" is padded with zeros to 0x7978.
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t w = 0;
        for (size_t k = 0; k < 4 && i + k < data.size(); ++k)
            w |= uint32_t(uint8_t(data[i + k])) << (8 * k);
        sum += w;
    }
    std::atomic<uint64_t> counter{0};
    EXPECT_EQ(f.GetChecksum(0, true, nullptr, &counter), sum);
    EXPECT_EQ(counter.load(), data.size());
    // A second call without reset has nothing left to read.
    EXPECT_EQ(f.GetChecksum(0, false, nullptr, &counter), sum);
    // The counter adds up bytes read, so a second pass over the file would have doubled it.
    EXPECT_EQ(counter.load(), data.size());
}
