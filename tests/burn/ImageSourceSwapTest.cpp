// A listed file whose name another thing takes before its data is copied,
// after the scan or while the image is being written: a pipe (which would
// block the copy for ever), a link to a file outside the tree or another
// file of the same size and time. The image fails naming the file; nothing
// else goes on the disc under its name. A link inside the tree still works.
#include "SourceRefusal.h"
#include "TestUtil.h"

#include "burn/BurnProject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using qbtest::TempDir;

namespace {
namespace fs = std::filesystem;

// Another file at path with the size and modification time of the one there.
void sameSizeAndTime(const std::string &path, const std::string &other, char fill)
{
    const auto size = fs::file_size(path);
    const auto when = fs::last_write_time(path);
    qbtest::writeFile(other, std::string(size, fill));
    fs::last_write_time(other, when);
}
} // namespace

TEST(ImageSourceSwap, AnotherThingUnderAListedNameFailsTheImage)
{
    struct Case {
        const char *name;
        bool duringWrite; // swapped once the first 4 MiB of the image are out
        // Puts something else at file (outside: a folder outside the tree).
        std::function<void(const std::string &file, const std::string &outside)> swap;
        const char *mustSay; // "" for an image written whole
    };
    auto toFifo = [](const std::string &file, const std::string &) {
        fs::remove(file);
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    };
    auto toOutsideLink = [](const std::string &file, const std::string &outside) {
        sameSizeAndTime(file, outside + "/secret.jpg", 's');
        fs::remove(file);
        fs::create_symlink(outside + "/secret.jpg", file);
    };
    const Case cases[] = {
        {"Fifo", false, toFifo, "it is no longer a regular file"},
        {"FifoDuringWrite", true, toFifo, "it is no longer a regular file"},
        {"LinkOutsideSameSizeAndTime", false, toOutsideLink, "another file took its place"},
        {"LinkOutsideDuringWrite", true, toOutsideLink, "another file took its place"},
        {"OtherFileSameSizeAndTime", true,
         [](const std::string &file, const std::string &outside) {
             sameSizeAndTime(file, outside + "/other.jpg", 'o');
             fs::rename(outside + "/other.jpg", file);
         },
         "another file took its place"},
        {"Unchanged", true, [](const std::string &, const std::string &) {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string src = dir / "src", outside = dir / "outside";
        fs::create_directories(outside);
        // The big file goes first on the disc, so the swap during writing
        // comes before the second one is opened.
        qbtest::writeFile(src + "/a_big.bin", std::string(5u << 20, 'b'));
        const std::string file = src + "/photo.jpg";
        qbtest::writeFile(file, std::string(300000, 'p'));
        burn::BurnProject p;
        ASSERT_TRUE(p.addDirectoryTree(src, "/")) << p.lastErrorText();
        ASSERT_NE(p.computeLayout(), 0u) << p.lastErrorText();
        if (!c.duringWrite)
            c.swap(file, outside);
        // A copy blocked on the pipe is let go after a while, and that counts
        // as the fault.
        std::atomic<bool> done{false}, unblocked{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 200 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (done)
                return;
            int w = open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) {
                unblocked = true;
                close(w);
            }
        });
        std::string image;
        bool swapped = false;
        const bool ok = p.writeImage([&](const void *d, size_t n) {
            image.append(static_cast<const char *>(d), n);
            if (c.duringWrite && !swapped && image.size() >= (4u << 20)) {
                c.swap(file, outside);
                swapped = true;
            }
            return true;
        });
        done = true;
        watchdog.join();
        EXPECT_FALSE(unblocked) << "the copy waited on the pipe";
        EXPECT_TRUE(!c.duringWrite || swapped);
        expectWrittenOrRefused(p, ok, file, c.mustSay);
        EXPECT_EQ(image.find(std::string(4096, 's')), std::string::npos) << "the outside file's bytes are in the image";
    }
}

// A link inside the chosen folder is followed at the scan and copied through.
TEST(ImageSourceSwap, ALinkInsideTheTreeIsCopiedThrough)
{
    TempDir dir;
    const std::string src = dir / "src";
    qbtest::writeFile(src + "/real.jpg", std::string(100000, 'r'));
    fs::create_symlink("real.jpg", src + "/alias.jpg");
    burn::BurnProject p;
    ASSERT_TRUE(p.addDirectoryTree(src, "/")) << p.lastErrorText();
    ASSERT_NE(p.computeLayout(), 0u) << p.lastErrorText();
    std::string image;
    ASSERT_TRUE(p.writeImage([&](const void *d, size_t n) {
        image.append(static_cast<const char *>(d), n);
        return true;
    })) << p.lastErrorText();
    const std::string r(100000, 'r');
    const size_t first = image.find(r);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(image.find(r, first + r.size()), std::string::npos) << "the link's data is missing";
}
