// Hostile source folders for `qbtool iso`: links that lead back into their
// own path or out of the chosen folder, folders that cannot be listed, files
// that cannot be read, and things that are neither file nor folder. Each is
// refused with a message that names it; nothing becomes a silent gap on the
// disc. Links inside the folder are followed.
#include "TestUtil.h"

#include <gtest/gtest.h>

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
