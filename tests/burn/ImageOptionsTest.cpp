// The image engine's options, one row each, built through the library's
// interface and judged by outside readers wherever one can judge them:
// isoinfo for the descriptors and the records, osirrox (xorriso) for the
// extracted tree and bytes, 7-Zip for the UDF tree.
#include "TestUtil.h"

#include "burn/BurnProject.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using burn::BurnProject;
using qbtest::run;
using qbtest::shellQuote;
using qbtest::TempDir;

namespace {

using qbtest::have;

struct Ctx {
    TempDir &dir;
    std::string src, img;
    std::string file(const std::string &rel, const std::string &data)
    {
        qbtest::writeFile(src + "/" + rel, data);
        return src + "/" + rel;
    }
    std::string isoinfo(const std::string &args) { return run("isoinfo " + args + " -i " + shellQuote(img) + " 2>&1").out; }
    // Extracts the image with osirrox into a fresh folder and returns it.
    std::string extract(const std::string &extra = "")
    {
        std::string out = dir / ("x" + std::to_string(++extracts));
        auto r = run("timeout 120 osirrox " + extra + " -indev " + shellQuote(img) + " -extract / " + shellQuote(out) +
                     " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return out;
    }
    std::string sectorBytes(uint32_t sector, size_t n)
    {
        std::ifstream in(img, std::ios::binary);
        in.seekg(std::streamoff(sector) * 2048);
        std::string s(n, '\0');
        in.read(s.data(), std::streamsize(n));
        return s;
    }
    int extracts = 0;
};

struct OptionRow {
    const char *name;
    std::function<void(BurnProject &, Ctx &)> build;
    std::function<void(BurnProject &, Ctx &)> judge;
};

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

bool generated(burn::FileEntry *, uint64_t offset, void *buffer, uint32_t *length, void *context)
{
    auto *calls = static_cast<int *>(context);
    ++*calls;
    auto *b = static_cast<uint8_t *>(buffer);
    for (uint32_t i = 0; i < *length; ++i) b[i] = uint8_t((offset + i) * 7 / 3);
    return true;
}

std::string generatedBytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(uint8_t(i * 7 / 3));
    return s;
}

int g_calls = 0;

const OptionRow kRows[] = {
    {"LongNamesWithEnhancedDescriptor",
     [](BurnProject &p, Ctx &c) {
         p.resetFileTree(1);
         p.setJoliet(false);
         c.file("Long Mixed Name of a Picture.jpeg", "long");
         c.file("Sub Folder/abc.tar.gz", "tgz");
         ASSERT_NE(p.addDirectoryTree(c.src, "/"), nullptr);
     },
     [](BurnProject &, Ctx &c) {
         std::string d = c.isoinfo("-d");
         EXPECT_TRUE(has(d, "ISO 9660:1999")) << d;
         EXPECT_TRUE(has(d, "NO Joliet present")) << d;
         std::string l = c.isoinfo("-l");
         EXPECT_TRUE(has(l, "Long Mixed Name of a Picture.jpeg")) << l;
         EXPECT_TRUE(has(l, "/Sub Folder/")) << l;
         auto r = run("diff -r " + shellQuote(c.src) + " " + shellQuote(c.extract()) + " 2>&1");
         EXPECT_EQ(r.exitCode, 0) << r.out;
     }},
    {"VersionSuffix",
     [](BurnProject &p, Ctx &c) {
         p.setVersionSuffix(true);
         c.file("report.pdf", "%PDF");
         c.file("Bilder/Bild vom Sommer.jpg", "jpg");
         ASSERT_NE(p.addDirectoryTree(c.src, "/"), nullptr);
     },
     [](BurnProject &, Ctx &c) {
         std::string l = c.isoinfo("-l");
         EXPECT_TRUE(has(l, "REPORT.PDF;1")) << l;
         EXPECT_TRUE(has(l, "BILDER ")) << "folders get no suffix\n" << l;
         std::string j = c.isoinfo("-l -J");
         EXPECT_TRUE(has(j, "Bild vom Sommer.jpg;1")) << j;
         auto r = run("diff -r " + shellQuote(c.src) + " " + shellQuote(c.extract()) + " 2>&1");
         EXPECT_EQ(r.exitCode, 0) << "readers take the suffix off\n" << r.out;
     }},
    {"ReplaceModeTakesTheLaterSource",
     [](BurnProject &p, Ctx &c) {
         p.setReplaceMode(1);
         ASSERT_NE(p.addFile(c.file("a/x.txt", "first"), "/"), nullptr);
         ASSERT_NE(p.addFile(c.file("b/x.txt", "the second one"), "/"), nullptr);
     },
     [](BurnProject &p, Ctx &c) {
         EXPECT_EQ(p.files().size(), 1u);
         EXPECT_EQ(qbtest::readFile(c.extract() + "/x.txt"), "the second one");
     }},
    {"ReplaceModeZeroKeepsTheFirst",
     [](BurnProject &p, Ctx &c) {
         ASSERT_NE(p.addFile(c.file("a/x.txt", "first"), "/"), nullptr);
         ASSERT_NE(p.addFile(c.file("b/x.txt", "the second one"), "/"), nullptr);
     },
     [](BurnProject &, Ctx &c) { EXPECT_EQ(qbtest::readFile(c.extract() + "/x.txt"), "first"); }},
    {"SortAfterTree",
     [](BurnProject &p, Ctx &c) {
         p.setSortAfterTree(true);
         p.setUdf(true);
         c.file("b.txt", "b");
         c.file("A.txt", "a");
         c.file("Z/z.txt", "z");
         ASSERT_NE(p.addDirectoryTree(c.src, "/"), nullptr);
     },
     [](BurnProject &p, Ctx &c) {
         // Folders were added before files; the sort mixes them by name.
         std::vector<std::u16string> names;
         for (const burn::FileEntry *e : p.root()->entries) names.push_back(e->longName);
         EXPECT_EQ(names, (std::vector<std::u16string>{u"A.txt", u"Z", u"b.txt"}));
         if (have("7z")) {
             auto r = run("7z l -tudf " + shellQuote(c.img) + " 2>&1");
             EXPECT_EQ(r.exitCode, 0) << r.out;
             EXPECT_LT(r.out.find("A.txt"), r.out.find("b.txt")) << r.out;
         }
         auto r = run("diff -r " + shellQuote(c.src) + " " + shellQuote(c.extract()) + " 2>&1");
         EXPECT_EQ(r.exitCode, 0) << r.out;
     }},
    {"FixedExtentPointsAtDataOnTheDisc",
     [](BurnProject &p, Ctx &c) {
         ASSERT_NE(p.addFile(c.file("a.bin", std::string(5000, 'a')), "/"), nullptr);
         // The primary volume descriptor, already on the disc at sector 16.
         burn::FileEntry *e = p.addFixedFile("/", "pvd.bin", 2048, 16, 1500000000);
         ASSERT_NE(e, nullptr);
         EXPECT_TRUE(e->extentFixed);
     },
     [](BurnProject &p, Ctx &c) {
         EXPECT_EQ(p.getVolumeSpaceSize(), 160u) << "nothing is streamed for the fixed entry";
         std::string l = c.isoinfo("-l");
         EXPECT_TRUE(has(l, "[     16 00]  PVD.BIN")) << l;
         std::string out = c.extract();
         EXPECT_EQ(qbtest::readFile(out + "/pvd.bin"), c.sectorBytes(16, 2048));
         EXPECT_EQ(qbtest::readFile(out + "/a.bin"), std::string(5000, 'a'));
     }},
    {"SharedExtentNamesOneCopy",
     [](BurnProject &p, Ctx &c) {
         burn::FileEntry *a = p.addFile(c.file("a.bin", std::string(300000, 'q')), "/");
         ASSERT_NE(a, nullptr);
         ASSERT_NE(p.createDirectory("/", "Copy"), nullptr);
         ASSERT_NE(p.addSharedFile("/Copy", "same.bin", a), nullptr);
     },
     [](BurnProject &p, Ctx &c) {
         EXPECT_EQ(p.getVolumeSpaceSize(), 320u) << "one copy of the data: 150 + 147 sectors, rounded";
         std::string l = c.isoinfo("-l");
         size_t first = l.find("A.BIN"), second = l.find("SAME.BIN");
         ASSERT_NE(first, std::string::npos) << l;
         ASSERT_NE(second, std::string::npos) << l;
         EXPECT_EQ(l.substr(l.rfind('[', first), 12), l.substr(l.rfind('[', second), 12)) << l;
         std::string out = c.extract();
         EXPECT_EQ(qbtest::readFile(out + "/Copy/same.bin"), std::string(300000, 'q'));
     }},
    {"XaForm2SizingAndSystemUseField",
     [](BurnProject &p, Ctx &c) {
         p.setXaLength(14);
         burn::FileEntry *e = p.addFile(c.file("video.dat", std::string(2324 * 2 + 5, 'v')), "/");
         ASSERT_NE(e, nullptr);
         e->xaForm2 = true;
         ASSERT_NE(p.addFile(c.file("plain.txt", "plain"), "/"), nullptr);
     },
     [](BurnProject &p, Ctx &c) {
         const burn::FileEntry *e = p.files()[0];
         EXPECT_EQ(e->size, 3u * 2048) << "3 form-2 sectors, counted at 2,048 bytes";
         EXPECT_EQ(e->paddedSize, 150u * 2048);
         std::string l = c.isoinfo("-l");
         EXPECT_TRUE(has(l, "6144")) << l;
         EXPECT_TRUE(has(l, "PLAIN.TXT")) << l;
         // The root's records, read from the image: every one ends with the field.
         uint32_t root = uint8_t(c.sectorBytes(16, 2048)[158]) | uint8_t(c.sectorBytes(16, 2048)[159]) << 8;
         std::string dirBytes = c.sectorBytes(root, 2048);
         ASSERT_EQ(uint8_t(dirBytes[0]), 48u) << "the dot record grows by 14";
         EXPECT_EQ(dirBytes.substr(34 + 4, 4), std::string("\x8D\x55XA", 4));
         size_t pos = 96; // ".", ".." then PLAIN.TXT, then VIDEO.DAT
         pos += uint8_t(dirBytes[pos]);
         uint8_t len = uint8_t(dirBytes[pos]);
         EXPECT_EQ(dirBytes.substr(pos + len - 14 + 4, 5), std::string("\x15\x55XA\x01", 5));
         auto r = run("timeout 60 osirrox -indev " + shellQuote(c.img) + " -find / 2>&1");
         EXPECT_EQ(r.exitCode, 0) << r.out;
         EXPECT_TRUE(has(r.out, "'/plain.txt'")) << r.out;
     }},
    {"DataCallbackSuppliesTheBytes",
     [](BurnProject &p, Ctx &c) {
         g_calls = 0;
         ASSERT_NE(p.addCallbackFile("/", "generated.bin", 5000000, &generated, &g_calls, 1500000000), nullptr);
         ASSERT_NE(p.addFile(c.file("after.txt", "after"), "/"), nullptr);
     },
     [](BurnProject &, Ctx &c) {
         EXPECT_GE(g_calls, 2);
         std::string out = c.extract();
         EXPECT_TRUE(qbtest::readFile(out + "/generated.bin") == generatedBytes(5000000));
         EXPECT_EQ(qbtest::readFile(out + "/after.txt"), "after");
     }},
    {"StateElevenLeavesTheRecordsOut",
     [](BurnProject &p, Ctx &c) {
         ASSERT_NE(p.addFile(c.file("shown.txt", "shown"), "/"), nullptr);
         burn::FileEntry *e = p.addFile(c.file("hidden away.txt", "away"), "/");
         ASSERT_NE(e, nullptr);
         e->state = burn::kStateExcluded;
         for (int i = 0; i < 60; ++i)
             ASSERT_NE(p.addFile(c.file("a name long enough to fill sectors " + std::to_string(i), "n"), "/"), nullptr);
     },
     [](BurnProject &, Ctx &c) {
         EXPECT_FALSE(has(c.isoinfo("-l -J"), "hidden away")) << c.isoinfo("-l -J");
         std::string out = c.extract();
         EXPECT_FALSE(std::filesystem::exists(out + "/hidden away.txt"));
         EXPECT_EQ(qbtest::readFile(out + "/shown.txt"), "shown");
         EXPECT_EQ(qbtest::readFile(out + "/a name long enough to fill sectors 59"), "n");
     }},
    {"TreeWithMaskWithoutRecursion",
     [](BurnProject &p, Ctx &c) {
         c.file("a.jpg", "a");
         c.file("b.JPG", "b");
         c.file("c.xml", "c");
         c.file("Sub/d.jpg", "d");
         ASSERT_EQ(p.addDirectoryTree(c.src, "/", "*.jpg", false), p.root());
     },
     [](BurnProject &, Ctx &c) {
         auto r = run("osirrox -indev " + shellQuote(c.img) + " -find / 2>/dev/null");
         EXPECT_EQ(r.out, "'/'\n'/a.jpg'\n'/b.JPG'\n") << "the mask picks files in any case, and no folders";
     }},
    {"TreeKeepsItsSourcePath",
     [](BurnProject &p, Ctx &c) {
         c.file("Sub/d.jpg", "d");
         ASSERT_NE(p.createDirectory("/", "Backup"), nullptr);
         burn::DirectoryNode *n = p.addDirectoryTree(c.src, "/Backup", "*.*", true, true);
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(n, p.findDirectory("/Backup" + c.src));
     },
     [](BurnProject &, Ctx &c) {
         std::string out = c.extract();
         EXPECT_EQ(qbtest::readFile(out + "/Backup" + c.src + "/Sub/d.jpg"), "d");
     }},
    {"MakeDirectoryPath",
     [](BurnProject &p, Ctx &c) {
         burn::DirectoryNode *a = p.createDirectory("/", "Orders");
         burn::DirectoryNode *n = p.makeDirectoryPath(a, "2016/Mai\\Bilder");
         ASSERT_NE(n, nullptr);
         EXPECT_EQ(p.makeDirectoryPath(a, "/2016/Mai/Bilder/"), n) << "existing folders are reused";
         EXPECT_EQ(p.makeDirectoryPath(a, ""), p.root());
         ASSERT_NE(p.addFile(c.file("x.jpg", "x"), "/Orders/2016/Mai/Bilder"), nullptr);
     },
     [](BurnProject &, Ctx &c) {
         EXPECT_EQ(qbtest::readFile(c.extract() + "/Orders/2016/Mai/Bilder/x.jpg"), "x");
     }},
};

class ImageOptionsTest : public ::testing::TestWithParam<OptionRow> {};

} // namespace

TEST_P(ImageOptionsTest, OutsideReaderAgrees)
{
    if (!have("isoinfo") || !have("osirrox"))
        GTEST_SKIP() << "isoinfo (genisoimage) and osirrox (xorriso) are the judges";
    TempDir dir;
    Ctx c{dir, dir / "src", dir / "out.iso"};
    std::filesystem::create_directories(c.src);
    BurnProject p;
    p.setVolumeLabel("OPTIONS");
    GetParam().build(p, c);
    if (HasFatalFailure()) return;
    ASSERT_GT(p.computeLayout(), 0u) << p.lastErrorText();
    {
        std::ofstream out(c.img, std::ios::binary);
        ASSERT_TRUE(p.writeImage([&](const void *d, size_t n) {
            out.write(static_cast<const char *>(d), std::streamsize(n));
            return bool(out);
        })) << p.lastErrorText();
    }
    GetParam().judge(p, c);
}

INSTANTIATE_TEST_SUITE_P(Options, ImageOptionsTest, ::testing::ValuesIn(kRows),
                         [](const auto &info) { return std::string(info.param.name); });
