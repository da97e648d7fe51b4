// Hostile source folders for `qbtool iso`: links that lead back into their
// own path or out of the chosen folder, folders that cannot be listed, files
// that cannot be read, and things that are neither file nor folder. Each is
// refused with a message that names it; nothing becomes a silent gap on the
// disc. Links inside the folder are followed. Names the Joliet tree cannot
// hold unchanged are refused by name, shown with their odd bytes escaped.
#include "SourceRefusal.h"
#include "TestUtil.h"

#include "burn/BurnProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using qbtest::run;
using qbtest::shellQuote;
using qbtest::TempDir;

namespace {

struct Hostile {
    const char *name;
    // Shell commands run inside the source folder to set the case up.
    const char *setup;
    bool asNobody;        // run qbtool without root's right to read anything
    int exitCode;
    const char *mustName; // text the message names ("" for success)
};

const Hostile kCases[] = {
    {"LinkToParent", "mkdir -p a/b && ln -s .. a/b/up", false, 1, "a/b/up"},
    {"TwoLinksToParent", "mkdir -p a && ln -s .. a/x && ln -s .. a/y", false, 1, "a/x"},
    {"LinkToItself", "mkdir -p a && ln -s . a/self", false, 1, "a/self"},
    {"LinkToFileOutside", "ln -s /etc/hostname host", false, 1, "host"},
    {"LinkToFolderOutside", "ln -s /usr/share/doc docs", false, 1, "docs"},
    {"LinkLeadingNowhere", "ln -s missing.jpg broken.jpg", false, 1, "broken.jpg"},
    {"Fifo", "mkfifo pipe", false, 1, "pipe"},
    {"UnlistableFolder", "mkdir -p secret && echo x > secret/f && chmod 000 secret", true, 1, "secret"},
    {"UnreadableFile", "echo x > locked.jpg && chmod 000 locked.jpg", true, 1, "locked.jpg"},
    {"LinksInsideAreFollowed", "mkdir -p a && echo inner > a/f.txt && ln -s a/f.txt copy.txt && ln -s a b", false, 0, ""},
    {"PlainFolderAsNobody", "mkdir -p a && echo x > a/f.txt", true, 0, ""},
    // Names the Joliet tree cannot hold as they are: refused, not changed.
    {"NameNotUtf8", "echo x > \"$(printf 'bad\\377.txt')\"", false, 1, "bad\\xFF.txt cannot stand"},
    {"NameCutUtf8", "echo x > \"$(printf 'cut\\303')\"", false, 1, "cut\\xC3 cannot stand"},
    {"NameOverlongUtf8", "echo x > \"$(printf 'long\\300\\257')\"", false, 1, "long\\xC0\\xAF cannot stand"},
    {"NameWithVersion", "echo x > 'semi;1'", false, 1, "semi;1 cannot stand"},
    {"NameWithColonStarQuestion", "echo x > 'a:b*c?.txt'", false, 1, "a:b*c?.txt cannot stand"},
    {"NameWithBackslash", "echo x > 'back\\slash'", false, 1, "back\\\\slash cannot stand"},
    {"NameWithEscape", "echo x > \"$(printf 'c\\033[31m.txt')\"", false, 1, "c\\x1B[31m.txt cannot stand"},
    {"FolderWithColon", "mkdir 'd:x' && echo x > 'd:x/f'", false, 1, "d:x cannot stand"},
    // Every refusal quotes the listing's names escaped, not only the Joliet one.
    {"FifoWithEscape", "mkfifo \"$(printf 'p\\033]0;owned\\007')\"", false, 1,
     "/src/p\\x1B]0;owned\\x07"},
    {"BrokenLinkWithC1", "ln -s missing \"$(printf 'l\\302\\2332J')\"", false, 1, "l\\xC2\\x9B2J leads nowhere"},
    {"UnicodeNamesKept", "mkdir -p '\xc3\xa9t\xc3\xa9' && echo x > '\xc3\xa9t\xc3\xa9/\xe2\x82\xac \xf0\x9f\x98\x80.txt'", false, 0, ""},
};

class ImageSourceTest : public ::testing::TestWithParam<Hostile> {};

} // namespace

TEST_P(ImageSourceTest, RefusedWithTheNameOrImagedWhole)
{
    const Hostile &c = GetParam();
    TempDir dir;
    std::string src = dir / "src";
    std::filesystem::create_directories(src);
    qbtest::writeFile(src + "/order.xml", "<order/>");
    chmod(dir.path().c_str(), 0755);
    chmod(src.c_str(), 0755);
    auto s = run("cd " + shellQuote(src) + " && (" + c.setup + ") 2>&1");
    ASSERT_EQ(s.exitCode, 0) << s.out;
    std::string iso = c.asNobody ? std::string("/dev/null") : dir / "out.iso";
    std::string prefix;
    if (c.asNobody) {
        if (geteuid() != 0 && c.exitCode != 0 && access((src + "/secret").c_str(), R_OK) == 0)
            GTEST_SKIP() << "cannot take away the right to read";
        if (geteuid() == 0)
            prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    auto r = run("timeout 60 " + prefix + qbtest::qbtool() + " iso " + shellQuote(iso) + " " + shellQuote(src) +
                 " 2>&1");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    if (c.exitCode != 0) {
        EXPECT_NE(r.out.find("qbtool iso: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.mustName), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.iso"));
    } else if (!c.asNobody && qbtest::have("osirrox")) {
        std::string out = dir / "x";
        auto x = run("osirrox -indev " + shellQuote(iso) + " -extract / " + shellQuote(out) + " 2>&1");
        ASSERT_EQ(x.exitCode, 0) << x.out;
        // diff follows the links of the source, so the copies must be real files.
        auto d = run("diff -r " + shellQuote(src) + " " + shellQuote(out) + " 2>&1");
        EXPECT_EQ(d.exitCode, 0) << d.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, ImageSourceTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A file that changes between the folder's scan and the copy of its data, or
// while it is copied, fails the image with the file's name: the disc would
// otherwise hold a cut or padded copy under a complete-looking image.
TEST(ImageSourceChange, AFileChangedAfterTheScanFailsTheImage)
{
    struct Case {
        const char *name;
        size_t size;
        bool whileCopying; // change it once its first 4 MiB reached the image
        std::function<void(const std::string &)> change;
        const char *mustSay; // "" for an image written whole
    };
    auto resize = [](size_t n) {
        return [n](const std::string &p) { std::filesystem::resize_file(p, n); };
    };
    auto retime = [](const std::string &p) {
        std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) - std::chrono::seconds(5));
    };
    // The same size and modification time as listed, other bytes: only the
    // change time tells it.
    auto rewrite = [](const std::string &p) {
        const auto listed = std::filesystem::last_write_time(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a new change time on a coarse clock
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(1234);
        f.put('q');
        f.close();
        std::filesystem::last_write_time(p, listed);
    };
    const Case cases[] = {
        {"Grew", 1000000, false, resize(1500000), "its size went from 1000000 to 1500000 bytes"},
        {"RewrittenTimeSetBack", 1000000, false, rewrite, "its change time moved"},
        {"Shrank", 1000000, false, resize(500000), "its size went from 1000000 to 500000 bytes"},
        {"Emptied", 1000000, false, resize(0), "to 0 bytes"},
        {"NewTimeSameSize", 1000000, false, retime, "its modification time changed"},
        {"GrewWhileCopied", 10000000, true, resize(12000000), "grew past 10000000 bytes"},
        {"ShrankWhileCopied", 10000000, true, resize(6000000), "it ended after"},
        {"NewTimeWhileCopied", 10000000, true, retime, "its modification time changed"},
        {"Unchanged", 1000000, false, [](const std::string &) {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string src = dir / "src";
        const std::string file = src + "/photo.jpg";
        qbtest::writeFile(src + "/a.txt", "a");
        qbtest::writeFile(file, std::string(c.size, 'p'));
        burn::BurnProject p;
        ASSERT_TRUE(p.addDirectoryTree(src, "/")) << p.lastErrorText();
        ASSERT_NE(p.computeLayout(), 0u) << p.lastErrorText();
        if (!c.whileCopying)
            c.change(file);
        std::string image;
        bool changed = false;
        const bool ok = p.writeImage([&](const void *d, size_t n) {
            if (c.whileCopying && !changed && n == (4u << 20)) {
                c.change(file);
                changed = true;
            }
            image.append(static_cast<const char *>(d), n);
            return true;
        });
        expectWrittenOrRefused(p, ok, file, c.mustSay);
    }
}
