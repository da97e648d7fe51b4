/*
 * Tests the file layer against the real file system: path repair, temporary files, openers and
 * locks, moves, whole-file loading, file information, ranged reads and file replacement. Each test
 * that writes files works in a temporary directory of its own, and most effects are checked by a
 * second route such as stat(), a separate read or Python, not by the call under test alone. Inside
 * a test the steps build on each other: files, buffers and handles left by one step are the
 * starting state of the next. A Logger is often shared by a whole test, so finding a message shows
 * only that it was logged at some point before the check.
 */
#include "netlib/NetTestUtil.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileAccess.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/Logger.h"
#include "netlib/base/MemoryData.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/TesvarnHandle.h"
#include "netlib/base/vqFileInfo.h"
#include "netlib/base/XString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <utime.h>

using qbtest::logText;

namespace {

// The repair edits the buffer in place; the return value is copied into a std::string before the
// local buffer is destroyed.
std::string repaired(const char *in)
{
    StringBuffer sb(in);
    FileSys::makeValidWindowsFilename(sb);
    return sb.getString();
}

} // namespace

TEST(FileSys, NameRepairAndPaths)
{
    // A colon in the drive position (index 1) stays while a later one becomes an underscore, yet
    // the short ":x:y" passes unchanged. Device names get a leading underscore in either letter
    // case, but only with an extension: "con.txt" changes, plain "con" does not, and "comx" is no
    // device. In the last row the colon follows six two-byte characters, which must come through
    // intact.
    const std::pair<const char *, const char *> cases[] = {
        {"C:/dir/a:b.txt", "C:/dir/a_b.txt"},
        {"abcdefgh:x", "abcdefgh_x"},
        {":x:y", ":x:y"},
        {"/data/con.txt", "/data/_con.txt"},
        {"/data/COM1.log", "/data/_COM1.log"},
        {"/data/con", "/data/con"},
        {"clock$.txt", "_clock$.txt"},
        {"/data/lpt9.x", "/data/_lpt9.x"},
        {"/data/comx.txt", "/data/comx.txt"},
        {"/d/a|b*c<d>e\"f.txt", "/d/a_b_c_d_e_f.txt"},
        {"/d/\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC:x", "/d/\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC_x"},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(repaired(in), want) << in;

    StringBuffer out;
    // Only the last component of the file argument is used, so "other/place/" vanishes. Blanks
    // around the directory are trimmed, backslashes count as separators, and an empty directory
    // yields the bare name without a leading slash. Each call replaces what the buffer held.
    FileSys::combineDirAndFile("  /tmp/dir ", "other/place/name.txt", out);
    EXPECT_STREQ(out.getString(), "/tmp/dir/name.txt");
    FileSys::combineDirAndFile("", "a\\b\\c.txt", out);
    EXPECT_STREQ(out.getString(), "c.txt");
    FileSys::combineDirAndFile("C:\\x\\", "f", out);
    EXPECT_STREQ(out.getString(), "C:/x/f");

    // "." is dropped, "b/.." cancels out and the double slash collapses, while the trailing slash
    // survives. Climbing above the root stays at the root.
    EXPECT_TRUE(FileSys::getFullPath("/a/./b/../c//d/", out));
    EXPECT_STREQ(out.getString(), "/a/c/d/");
    EXPECT_TRUE(FileSys::getFullPath("/..", out));
    EXPECT_STREQ(out.getString(), "/");
    StringBuffer cwd;
    FileSys::getCurrentDir(cwd);
    // A relative path is resolved against the current directory, which is asked for at run time so
    // that the expectation does not depend on where the tests are started.
    FileSys::toLongPath("x\\y", out);
    EXPECT_EQ(std::string(out.getString()), std::string(cwd.getString()) + "/x/y");
    FileSys::getFilenamePart("/a/b/c.txt", out);
    EXPECT_STREQ(out.getString(), "c.txt");
    FileSys::getTempDir(out);
    // The trailing slash lets a caller append a file name directly.
    EXPECT_EQ(out.lastChar(), '/');
}

TEST(FileSys, TemporaryFilesAreCreatedExclusively)
{
    qbtest::TempDir dir;
    LogNull log;
    std::set<std::string> seen;
    // Four characters from A-Z and 0-9 go between the stem and the extension, so "report.pdf"
    // becomes something like report_7K2Q.pdf.
    const std::regex form(".*/report_[A-Z0-9]{4}\\.pdf");
    // The files are left in place, so every round has to find a name not used by the earlier ones;
    // insert().second is false on a repeat. The name comes back with an empty file already made
    // for it, readable and writable by the owner alone, which is what reserves it.
    for (int i = 0; i < 50; ++i) {
        StringBuffer name;
        ASSERT_TRUE(FileSys::getTempFilename("report.pdf", dir.path().c_str(), name, log));
        EXPECT_TRUE(std::regex_match(std::string(name.getString()), form)) << name.getString();
        EXPECT_TRUE(seen.insert(name.getString()).second);
        struct stat st {};
        ASSERT_EQ(stat(name.getString(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // This variant appends to the caller's buffer, so the prefix must survive. An empty name falls
    // back to the stem "x" and the extension "tmp", and the directory is given with its trailing
    // slash this time.
    StringBuffer appended("prefix:");
    ASSERT_TRUE(FileSys::getTempFilenameUtf8("", (dir.path().string() + "/").c_str(), appended, log));
    EXPECT_TRUE(std::regex_match(std::string(appended.getString()), std::regex("prefix:.*/x_[A-Z0-9]{4}\\.tmp")));

    StringBuffer path;
    // The caller owns the returned handle. It is deleted before the file is read back through a
    // separate open.
    TesvarnHandle *h = FileSys::createTempFile("data", dir.path().c_str(), path, log);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->writeFile64("abc", 3, nullptr, log));
    delete h;
    EXPECT_EQ(qbtest::readFile(path.getString()), "abc");

    // The directory does not exist, so no file can be created; the name buffer must then stay
    // empty rather than hold a path that was never made.
    Logger err;
    StringBuffer none;
    EXPECT_FALSE(FileSys::getTempFilename("a.b", (dir / "missing").c_str(), none, err));
    EXPECT_EQ(none.getLength(), 0);
    EXPECT_NE(logText(err).find("Failed to create temporary file"), std::string::npos);
}

TEST(FileSys, OpenersAndHandles)
{
    qbtest::TempDir dir;
    Logger log;
    const std::string f = dir / "f.bin";
    ASSERT_TRUE(FileSys::writeFileUtf8(f.c_str(), "hello world", 11, log));
    ASSERT_TRUE(FileSys::appendToFile(f.c_str(), "!!", 2, log));
    // Null data is accepted as nothing to append, even with a length of 5: the file stays at 11 +
    // 2 = 13 bytes.
    EXPECT_TRUE(FileSys::appendToFile(f.c_str(), nullptr, 5, log));
    EXPECT_EQ(qbtest::readFile(f), "hello world!!");
    bool exists = false;
    EXPECT_EQ(FileSys::getFileSize64(f.c_str(), log, exists), 13);
    EXPECT_TRUE(exists);
    // A missing file reports size 0 just as an empty one would; only the exists flag tells them
    // apart.
    EXPECT_EQ(FileSys::getFileSize32((dir / "missing").c_str(), log, exists), 0);
    EXPECT_FALSE(exists);

    TesvarnHandle h;
    ASSERT_TRUE(FileSys::openHandleForRead(f.c_str(), h, log));
    char buf[32];
    uint32_t n = 0;
    bool eof = false;
    // Reading 5 bytes and skipping 1 puts the position at 6. The request for 32 bytes then gets
    // the remaining 13 - 6 = 7, which counts as success with eof set.
    ASSERT_TRUE(h.readBytesToBuf(buf, 5, n, eof, log));
    EXPECT_EQ(std::string(buf, n), "hello");
    EXPECT_TRUE(h.setFilePointerRelative(1, log));
    EXPECT_EQ(h.getFilePointer(log), 6);
    ASSERT_TRUE(h.readBytesToBuf(buf, 32, n, eof, log));
    EXPECT_EQ(std::string(buf, n), "world!!");
    EXPECT_TRUE(eof);
    // Rewinding puts data ahead of the position again, so the refusal below is due to the null
    // buffer and not to the end of the file.
    EXPECT_TRUE(h.setFilePointerAbsolute(0, log));
    EXPECT_EQ(h.fileSize64(log), 13);
    EXPECT_FALSE(h.readBytes(nullptr, 4, n, eof, log));
    h.closeHandle();
    EXPECT_FALSE(h.readBytes(buf, 4, n, eof, log));
    EXPECT_NE(logText(log).find("No file is open."), std::string::npos);
    // -1 marks a closed handle, since 0 is a valid position.
    EXPECT_EQ(h.getFilePointer(log), -1);

    // Status of failed opens; a directory is not a file.
    int status = -1;
    EXPECT_EQ(FileSys::openForReadWin32((dir / "no/such").c_str(), &status, log), nullptr);
    EXPECT_EQ(status, FileSys::kPathNotFound);
    // On Linux a plain read-only open() accepts a directory, so the refusal pinned here cannot be
    // left to that call. openHandleDirectory is the opener that takes one.
    EXPECT_EQ(FileSys::openForReadWin32(dir.path().c_str(), &status, log), nullptr);
    EXPECT_EQ(status, FileSys::kAccessDenied);
    TesvarnHandle d;
    EXPECT_TRUE(FileSys::openHandleDirectory(dir.path().c_str(), d, log));

    // A repaired name is what gets created.
    ASSERT_TRUE(FileSys::writeFile((dir / "con.txt").c_str(), "x", 1, log));
    EXPECT_EQ(qbtest::readFile(dir / "_con.txt"), "x");

    // A read-only file keeps its permissions whatever an open does.
    const std::string ro = dir / "ro.txt";
    qbtest::writeFile(ro, "keep");
    chmod(ro.c_str(), 0444);
    TesvarnHandle w;
    // The result is ignored on purpose: whether the open succeeds depends on the user, since root
    // may write to a 0444 file. Only the unchanged permissions matter.
    FileSys::openHandleReadWrite(ro.c_str(), false, w, log);
    struct stat st {};
    stat(ro.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    uint32_t attrs = 0;
    int err = 0;
    ASSERT_TRUE(FileSys::GetAttributes(ro.c_str(), attrs, err, log));
    EXPECT_TRUE(attrs & FileSys::kAttrReadOnly);
    EXPECT_TRUE(FileSys::setFileAttributes(ro.c_str(), 0));
    ASSERT_TRUE(FileSys::GetAttributes(ro.c_str(), attrs, err, log));
    EXPECT_FALSE(attrs & FileSys::kAttrReadOnly);
    // A failed query overwrites attrs with the invalid marker, so the value from the previous call
    // cannot be mistaken for an answer.
    EXPECT_FALSE(FileSys::GetAttributes("", attrs, err, log));
    EXPECT_EQ(attrs, FileSys::kInvalidAttributes);
}

// Both opens happen in one process, so a lock held per process, such as a classic fcntl record
// lock, would not by itself produce the conflict expected here.
TEST(FileSys, ExclusiveOpenWaitsThenFails)
{
    qbtest::TempDir dir;
    LogNull log;
    const std::string f = dir / "x";
    TesvarnHandle *first = FileSys::openForReadWriteWin32(f.c_str(), true, nullptr, log);
    ASSERT_NE(first, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    EXPECT_EQ(FileSys::openForWriteWin32(f.c_str(), &status, log), nullptr);
    const auto waited = std::chrono::steady_clock::now() - t0;
    // Only a lower bound is checked, as a loaded machine can stretch the wait without limit. It
    // shows that the opener kept trying instead of failing at once.
    EXPECT_GE(waited, std::chrono::milliseconds(140));
    EXPECT_EQ(status, FileSys::kOtherError);
    // Readers share the file.
    TesvarnHandle r;
    // This reader stays open until the end of the test, so the write opens below also have to
    // succeed beside it.
    EXPECT_TRUE(FileSys::openHandleForRead(f.c_str(), r, log));
    // Released while the opener waits: it gets the file. On a loaded machine
    // the releasing thread may wake only after the opener has given up; such a
    // round shows nothing and is tried again. A release that came a whole
    // retry before the opener gave up, and still a refusal, is the fault.
    using Clock = std::chrono::steady_clock;
    TesvarnHandle *holder = first;
    bool taken = false;
    for (int round = 0; round < 10 && !taken; ++round) {
        // The first round uses the handle opened at the top; a later round has to take the file
        // again because the thread deleted the previous one.
        if (!holder)
            holder = FileSys::openForReadWriteWin32(f.c_str(), true, nullptr, log);
        ASSERT_NE(holder, nullptr);
        // The thread stores the time after deleting the handle, so the stamp is never earlier than
        // the real release. The start value is never compared, because join() comes before the
        // load.
        std::atomic<Clock::time_point> released{Clock::time_point::max()};
        std::thread release([holder, &released] {
            // 60 ms lies well inside the wait of at least 140 ms measured above, so the opener is
            // normally still retrying when the file comes free.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            delete holder;
            released = Clock::now();
        });
        TesvarnHandle *second = FileSys::openForWriteWin32(f.c_str(), &status, log);
        const Clock::time_point gaveUp = Clock::now();
        // Joining comes before anything that can leave the round: the thread refers to the local
        // released, and destroying a joinable std::thread would terminate the program.
        release.join();
        holder = nullptr;
        if (second) {
            taken = true;
            delete second;
        } else {
            // Say the opener gave up at 150 ms. A release at 100 ms is later than 150 - 60 = 90,
            // so the round is inconclusive and repeated; a release at 60 ms left time for another
            // retry, so the refusal fails the test.
            ASSERT_GT(released.load(), gaveUp - std::chrono::milliseconds(60))
                << "released while the opener waited, yet refused";
        }
    }
    // Ten inconclusive rounds fail as well, so the hand-over has to be seen at least once.
    EXPECT_TRUE(taken);
}

TEST(FileSys, DirectoriesMovesAndDeletes)
{
    qbtest::TempDir dir;
    Logger log;
    const std::string tree = dir / "a/b/c";
    ASSERT_TRUE(FileSys::ensureDirectoryTree(tree.c_str(), log));
    struct stat st {};
    EXPECT_EQ(stat(tree.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A tree that already exists is a success, and so is a blank path, which names nothing to
    // create.
    EXPECT_TRUE(FileSys::ensureDirectoryTree(tree.c_str(), log));
    EXPECT_TRUE(FileSys::ensureDirectoryTree("   ", log));
    StringBuffer scratch;
    // Backslashes separate directories here too, so p/q is created as the parent of file.txt.
    ASSERT_TRUE(FileSys::ensureParentDirectory((dir / "p\\q\\file.txt").c_str(), scratch, log));
    EXPECT_EQ(stat((dir / "p/q").c_str(), &st), 0);
    EXPECT_FALSE(FileSys::ensureParentDirectory(nullptr, scratch, log));
    // Starts as true so that the call has to clear it for a directory that already exists.
    bool created = true;
    EXPECT_TRUE(FileSys::createDirectoryIfMissing(".", created, log));
    EXPECT_FALSE(created);
    qbtest::writeFile(dir / "plain", "x");
    // "plain" is a regular file and cannot have children, so the tree cannot be made.
    EXPECT_FALSE(FileSys::ensureDirectoryTree((dir / "plain/sub").c_str(), log));
    EXPECT_NE(logText(log).find("Cannot ensure directory existence"), std::string::npos);

    // Deleting a file that is not there counts as success: the wanted state already holds.
    EXPECT_TRUE(FileSys::deleteFile((dir / "never-there").c_str(), log));
    EXPECT_TRUE(FileSys::fileExists((dir / "plain").c_str(), log));
    EXPECT_FALSE(FileSys::fileExists((dir / "plain/sub").c_str(), log));
    EXPECT_FALSE(FileSys::fileExists("", log));

    // A move never replaces an existing file.
    qbtest::writeFile(dir / "m1", "one");
    qbtest::writeFile(dir / "m2", "two");
    // POSIX rename() silently replaces its target, so refusing has to be the move's own doing. The
    // source must survive the refusal, as the next move uses it.
    EXPECT_FALSE(FileSys::moveFile((dir / "m1").c_str(), (dir / "m2").c_str(), log));
    EXPECT_EQ(qbtest::readFile(dir / "m2"), "two");
    EXPECT_TRUE(FileSys::moveFile((dir / "m1").c_str(), (dir / "m3").c_str(), log));
    EXPECT_EQ(qbtest::readFile(dir / "m3"), "one");
    EXPECT_FALSE(FileSys::fileExists((dir / "m1").c_str(), log));

    // Across file systems the file is copied and the old one removed.
    struct stat shm {};
    // rename() cannot cross file systems, so the copying path runs only if /dev/shm is on another
    // device than the temporary directory; otherwise this part is skipped.
    if (stat("/dev/shm", &shm) == 0 && stat(dir.path().c_str(), &st) == 0 && shm.st_dev != st.st_dev) {
        // The process id keeps parallel test runs apart. The path is unlinked first because a
        // leftover file would make the move refuse.
        const std::string other = "/dev/shm/qbtest-move-" + std::to_string(getpid());
        ::unlink(other.c_str());
        std::string big(300000, 'z');
        qbtest::writeFile(dir / "big", big);
        EXPECT_TRUE(FileSys::moveFile((dir / "big").c_str(), other.c_str(), log));
        EXPECT_EQ(qbtest::readFile(other), big);
        EXPECT_FALSE(FileSys::fileExists((dir / "big").c_str(), log));
        ::unlink(other.c_str());
    }
}

TEST(FileSys, HeaderFilesAndWholeFileLoading)
{
    qbtest::TempDir dir;
    Logger log;
    const std::string f = dir / "h.bin";
    // The first four bytes are a little-endian length that counts itself: 9 = 4 + the 5 bytes of
    // "HEAD!". Only those 5 come back as the header.
    const unsigned char header[] = {9, 0, 0, 0, 'H', 'E', 'A', 'D', '!'};
    ASSERT_TRUE(FileSys::writeFileWithHeader(f.c_str(), header, 9, "payload", 7, log));
    DataBuffer content, hdr;
    ASSERT_TRUE(content.loadFileWithHeader(f.c_str(), hdr, 100, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(hdr.getData()), hdr.getSize()), "HEAD!");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(content.getData()), content.getSize()), "payload");
    // The loader leaves four spare bytes after the content: 7 + 4 = 11.
    EXPECT_EQ(content.getCapacity(), 11u);
    // The limit applies to the stored length, so 8 is one too few for this 9-byte header.
    EXPECT_FALSE(content.loadFileWithHeader(f.c_str(), hdr, 8, log));
    EXPECT_NE(logText(log).find("Invalid header size"), std::string::npos);

    qbtest::writeFile(dir / "small", "abc");
    // Three bytes cannot even hold the length field. That is a success with empty content, and the
    // caller's header buffer is left alone, which the four bytes put in here make visible.
    hdr.clear();
    hdr.append("keep", 4);
    EXPECT_TRUE(content.loadFileWithHeader((dir / "small").c_str(), hdr, 100, log));
    EXPECT_EQ(content.getSize(), 0u);
    EXPECT_EQ(hdr.getSize(), 4u);
    // A length of 4 covers only the field itself and leaves no header bytes, which is refused. The
    // explicit size of 7 is needed because the text contains zero bytes.
    qbtest::writeFile(dir / "h4", std::string("\x04\x00\x00\x00xyz", 7));
    EXPECT_FALSE(content.loadFileWithHeader((dir / "h4").c_str(), hdr, 100, log));

    qbtest::writeFile(dir / "empty", "");
    // Old bytes are put in so that loading an empty file has to clear them to pass.
    content.append("old", 3);
    EXPECT_TRUE(content.loadFile((dir / "empty").c_str(), log));
    EXPECT_EQ(content.getSize(), 0u);
    qbtest::writeFile(dir / "text", std::string("A\0B", 3));
    ASSERT_TRUE(content.loadFile((dir / "text").c_str(), log));
    ASSERT_EQ(content.getSize(), 3u);
    EXPECT_EQ(content.getCapacity(), 7u);
    // Index 3 is past the size but inside the capacity of 3 + 4 = 7: a zero follows the content,
    // so it can be read as a C string. The zero inside "A\0B" does not end the load.
    EXPECT_EQ(content.getData()[3], 0);
    EXPECT_FALSE(content.loadFile((dir / "nope").c_str(), log));
}

TEST(FileSys, FileInformationAndTimes)
{
    qbtest::TempDir dir;
    Logger log;
    vqFileInfo info;
    EXPECT_FALSE(info.loadFileInfo((dir / "missing").c_str(), log));
    EXPECT_TRUE(info.m_doesNotExist);
    EXPECT_NE(logText(log).find("File does not exist."), std::string::npos);

    ASSERT_TRUE(info.loadFileInfo(dir.path().c_str(), log));
    EXPECT_TRUE(info.m_isDirectory);
    // The size of a directory is reported as 0, whatever stat() would say about it.
    EXPECT_EQ(info.m_size64, 0);
    EXPECT_GT(info.m_lastWrite.m_seconds, 0);
    EXPECT_GT(info.m_creation.m_seconds, 0);
    EXPECT_GT(info.m_lastAccess.m_seconds, 0);

    // File times are UTC seconds whatever the local zone is.
    const std::string f = dir / "t.txt";
    qbtest::writeFile(f, "12345");
    // The order is access time, then modification time. Both exceed 2147483647, so seconds
    // squeezed into a signed 32-bit value would come out wrong.
    struct utimbuf times {2240631000, 4076001000};
    ASSERT_EQ(utime(f.c_str(), &times), 0);
    // In POSIX notation the minus sign means east of Greenwich, so this zone is 5:30 ahead of UTC
    // and a local-time mix-up would shift the result by 19800 seconds. The variable belongs to the
    // whole process, hence the switch to UTC right after the load.
    setenv("TZ", "IST-5:30", 1);
    tzset();
    ASSERT_TRUE(info.loadFileInfo(f.c_str(), log));
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_FALSE(info.m_isDirectory);
    EXPECT_EQ(info.m_size64, 5);
    EXPECT_EQ(info.m_size32, 5u);
    EXPECT_EQ(info.m_lastWrite.m_seconds, 4076001000LL);
    EXPECT_EQ(info.m_lastAccess.m_seconds, 2240631000LL);
    auto py = qbtest::run("python3 -c " + qbtest::shellQuote("import os,sys; print(int(os.stat(sys.argv[1]).st_mtime))") +
                          " " + qbtest::shellQuote(f));
    EXPECT_EQ(py.out, std::to_string(info.m_lastWrite.m_seconds) + "\n");
    SysTime st;
    ASSERT_TRUE(info.m_lastWrite.toSysTime(st));
    // 4076001000 is 22:30 UTC on 28 February 2099. Five and a half hours ahead it would be 04:00
    // on 1 March, so the hour check would catch a shift.
    EXPECT_EQ(st.m_year, 2099);
    EXPECT_EQ(st.m_hour, 22);
}

TEST(FileSys, FileInformationFromAnyTextForm)
{
    qbtest::TempDir dir;
    const std::string name = "K\xc3\xb6ln \xe2\x82\xac.jpg"; // UTF-8 on disk
    qbtest::writeFile(dir / name, std::string(70000, 'x'));
    const std::string folder = dir.path().string() + "/";
    // Each row stores the same path in another encoding. The setters are lambdas without captures,
    // which convert to plain function pointers; the folder therefore arrives as an argument.
    struct Case {
        const char *form;
        void (*set)(XString &, const std::string &);
    } cases[] = {
        {"utf-8", [](XString &x, const std::string &d) { x.setFromUtf8((d + "K\xc3\xb6ln \xe2\x82\xac.jpg").c_str()); }},
        {"windows-1252", [](XString &x, const std::string &d) { x.setFromAnsi((d + "K\xf6ln \x80.jpg").c_str()); }},
        {"utf-16", [](XString &x, const std::string &d) {
             std::u16string w(d.begin(), d.end()); // the temporary folder's name is ASCII
             w += u"K\u00f6ln \u20ac.jpg";
             x.setFromUtf16(reinterpret_cast<const uint16_t *>(w.c_str()));
         }},
    };
    for (const Case &c : cases) {
        Logger log;
        vqFileInfo info;
        // A record left from an earlier, failed load is cleared first.
        info.loadFileInfo((dir / "missing").c_str(), log);
        XString path;
        c.set(path, folder);
        ASSERT_TRUE(info.loadFileInfoX(path, log)) << c.form << ": " << logText(log);
        EXPECT_FALSE(info.m_doesNotExist) << c.form;
        EXPECT_FALSE(info.m_isDirectory);
        EXPECT_EQ(info.m_size64, 70000) << c.form;
        // Whichever form the path came in, the record holds it as UTF-8: the single bytes F6 and
        // 80 of the windows-1252 row become C3 B6 and E2 82 AC.
        EXPECT_EQ(std::string(info.m_path.getString()), dir / name);
    }
    Logger log;
    vqFileInfo info;
    XString missing;
    // This name lacks the euro sign and matches nothing on disk, so a non-ASCII path that is truly
    // absent must be reported as missing.
    missing.setFromAnsi((folder + "K\xf6ln.jpg").c_str());
    EXPECT_FALSE(info.loadFileInfoX(missing, log));
    EXPECT_TRUE(info.m_doesNotExist);
    EXPECT_NE(logText(log).find("File does not exist."), std::string::npos);
}

TEST(FileAccess, RangesAndWindows)
{
    qbtest::TempDir dir;
    Logger log;
    std::string data;
    // 7 shares no factor with 256, so the byte pattern repeats only every 256 positions and a read
    // that is off by less than that shows up.
    for (int i = 0; i < 1000; ++i)
        data += static_cast<char>(i * 7);
    const std::string f = dir / "r.bin";
    qbtest::writeFile(f, data);

    FileAccess fa;
    EXPECT_FALSE(fa.openFile("", log));
    ASSERT_TRUE(fa.openFile(f.c_str(), log));
    DataBuffer out;
    ASSERT_TRUE(fa.readAt(100, 50, out, log));
    ASSERT_TRUE(fa.readAt(150, 50, out, log));
    // The second read starts at 150, exactly where the first ended, so it needs no seek of its
    // own.
    EXPECT_EQ(fa.seekCount(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), data.substr(150, 50));
    // Only 10 of the 20 bytes exist from 990 on. A short read is a failure and leaves the output
    // empty instead of half filled.
    EXPECT_FALSE(fa.readAt(990, 20, out, log));
    EXPECT_NE(logText(log).find("did not read full requested amount"), std::string::npos);
    EXPECT_EQ(out.getSize(), 0u);
    // The remembered position follows the real one after a short read.
    ASSERT_TRUE(fa.readAt(0, 10, out, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), data.substr(0, 10));
    DataBuffer fresh;
    EXPECT_FALSE(fa.readAt(5, 0, fresh, log));
    EXPECT_NE(logText(log).find("File access error: no data available."), std::string::npos);

    MemoryData md;
    ASSERT_TRUE(md.setDataFromFile(f.c_str(), log));
    // The pointer refers to a window kept by md. The next request, 500 to 540, lies inside 500 to
    // 600 and must return the same address.
    const unsigned char *p = md.getMemData64(500, 100, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), 100), data.substr(500, 100));
    EXPECT_EQ(md.getMemData64(500, 40, log), p); // served from the window
    // 950 + 100 runs past the 1000 bytes of the file, so nothing is returned, not even the 50 that
    // exist.
    EXPECT_EQ(md.getMemData64(950, 100, log), nullptr);

    auto *block = static_cast<unsigned char *>(std::malloc(100));
    MemoryData mem;
    mem.setDataFromMemory(block, 100);
    // With data in memory the result points straight into the block. 90 + 10 = 100 ends exactly at
    // the limit and is still allowed. Only addresses are compared, so the block needs no contents.
    EXPECT_EQ(mem.getMemData32(90, 10, log), block + 90);
    Logger l2;
    // Two ways of going out of range have their own messages: starting inside but ending at 105,
    // and starting at 100, which is already past the last byte.
    EXPECT_EQ(mem.getMemData32(95, 10, l2), nullptr);
    EXPECT_NE(logText(l2).find("Not enough bytes remaining to fulfill memory-data request."), std::string::npos);
    EXPECT_EQ(mem.getMemData32(100, 1, l2), nullptr);
    EXPECT_NE(logText(l2).find("Address is beyond data length"), std::string::npos);
    EXPECT_NE(logText(l2).find("dataLen: 100"), std::string::npos);
}

// The one output helper: a regular file is replaced whole through a temporary
// of its own (permissions kept, nothing else in the folder touched), a chain
// of links is followed to its target (a dangling one names the file to make),
// a device is written directly, and a failed or abandoned write leaves the old
// content and no temporary.
TEST(FileReplacer, ReplacesFollowsLinksKeepsDevicesAndLeavesNothingBehind)
{
    qbtest::TempDir dir;
    const std::string file = dir / "out.bin";
    qbtest::writeFile(file, "old content");
    ::chmod(file.c_str(), 0640);
    // A neighbour with the most obvious temporary name must be neither used nor removed.
    qbtest::writeFile(file + ".tmp", "the user's own");
    std::string why;
    ASSERT_TRUE(replaceFileContent(file, "new", 3, &why)) << why;
    EXPECT_EQ(qbtest::readFile(file), "new");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(qbtest::readFile(file + ".tmp"), "the user's own");

    // link -> link2 -> out.bin (relative), and a dangling link.
    ASSERT_EQ(::symlink("out.bin", (dir / "link2").c_str()), 0);
    // This link is absolute while link2 holds the relative "out.bin", which has to be resolved
    // against the folder of link2 and not the current directory.
    ASSERT_EQ(::symlink((dir / "link2").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("made.bin", (dir / "dangling").c_str()), 0);
    ASSERT_TRUE(replaceFileContent(dir / "link", "via links", 9, &why)) << why;
    EXPECT_EQ(qbtest::readFile(file), "via links");
    // lstat() looks at the link itself. A rename onto the path as given would have put a regular
    // file in its place.
    ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_TRUE(replaceFileContent(dir / "dangling", "made", 4, &why)) << why;
    EXPECT_EQ(qbtest::readFile(dir / "made.bin"), "made");
    // Two links that point at each other never reach a file, so following them has to end in a
    // failure.
    ASSERT_EQ(::symlink("loop-b", (dir / "loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (dir / "loop-b").c_str()), 0);
    EXPECT_FALSE(replaceFileContent(dir / "loop-a", "x", 1, &why));

    ASSERT_TRUE(replaceFileContent("/dev/null", "gone", 4, &why)) << why;
    // A rename would have put a regular file where the device was.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    {
        // The inner scope destroys the replacer after a write that was never completed, so the
        // destructor has to discard the temporary.
        FileReplacer abandoned;
        ASSERT_TRUE(abandoned.open(file));
        ASSERT_TRUE(abandoned.write("half", 4));
    }
    EXPECT_EQ(qbtest::readFile(file), "via links");
    EXPECT_FALSE(replaceFileContent(dir.path().string(), "x", 1, &why));
    EXPECT_FALSE(replaceFileContent(dir / "no-such-folder/out", "x", 1, &why));
    EXPECT_NE(why.find("no-such-folder"), std::string::npos) << why;

    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, hence the sort. Comparing the complete list shows
    // that no temporary survived any of the writes above, failed and abandoned ones included.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dangling", "link", "link2", "loop-a", "loop-b", "made.bin", "out.bin",
                                               "out.bin.tmp"}));
}
