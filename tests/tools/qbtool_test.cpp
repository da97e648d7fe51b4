#include "TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using qbtest::readFile;
using qbtest::run;
using qbtest::shellQuote;
using qbtest::TempDir;
using qbtest::writeFile;

namespace {

// The tool's commands, as its help lists them.
std::vector<std::string> commands()
{
    const auto r = run(qbtest::qbtool() + " help");
    std::vector<std::string> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("  qbtool ", 0) == 0)
            out.push_back(line.substr(9, line.find(' ', 9) - 9));
    return out;
}

// The folder's entries other than those named.
std::vector<std::string> otherEntries(const std::filesystem::path &dir, std::initializer_list<std::string> known)
{
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            out.push_back(name);
    }
    return out;
}

} // namespace

TEST(Qbtool, UnknownCommandFailsWithUsage)
{
    auto r = qbtest::run(qbtest::qbtool() + " no-such-command 2>/dev/null");
    EXPECT_EQ(r.exitCode, 2);
    auto v = qbtest::run(qbtest::qbtool() + " version");
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "qbtool 0.1.0\n");
}

// The version is the project's, as the build file states it.
TEST(Qbtool, VersionIsTheProjectsVersion)
{
    std::smatch m;
    const std::string cmake = readFile(QB_SOURCE_DIR "/CMakeLists.txt");
    ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(quenbrook VERSION ([0-9.]+))")));
    EXPECT_EQ(run(qbtest::qbtool() + " version").out, "qbtool " + m[1].str() + "\n");
}

// The commands whose code needs no Qt are answered by qbtool itself: the
// designer's program and its eighty libraries cost several times their work.
// The archive must still be one unzip accepts.
TEST(Qbtool, CommandsWithoutQtLoadNoQt)
{
    TempDir dir;
    writeFile(dir / "a.txt", "first member\n");
    const std::string zip = dir / "out.zip";
    const struct {
        std::string args, out;
    } cases[] = {
        {"version", "qbtool 0.1.0\n"},
        {"zip " + shellQuote(zip) + " " + shellQuote(dir / "a.txt"), ""},
    };
    for (const auto &c : cases) {
        const auto r = run("LD_DEBUG=files " + qbtest::qbtool() + " " + c.args + " 2>" + shellQuote(dir / "trace"));
        const std::string trace = readFile(dir / "trace");
        EXPECT_EQ(r.exitCode, 0) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_NE(trace.find("libc.so"), std::string::npos) << "no loader trace: " << trace.substr(0, 2000);
        for (const char *heavy : {"libQt6", "qbtool-designer"})
            EXPECT_EQ(trace.find(heavy), std::string::npos) << c.args << " loads " << heavy;
    }
    const auto listed = run("unzip -p " + shellQuote(zip) + " a.txt");
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, "first member\n");
}

// Every command answers --help with its usage line on stdout and exit code 0.
TEST(Qbtool, EveryCommandHelpsOnStdout)
{
    const auto names = commands();
    ASSERT_GT(names.size(), 15u);
    // One run a command: stdout captured, stderr kept in a file.
    TempDir dir;
    const std::string err = dir / "err";
    for (const std::string &name : names) {
        const auto o = run(qbtest::qbtool() + " " + name + " --help 2>" + shellQuote(err));
        EXPECT_EQ(o.exitCode, 0) << name;
        EXPECT_EQ(readFile(err), "") << name << ": help went to stderr";
        EXPECT_EQ(o.out.rfind("usage: qbtool " + name, 0), 0u) << name << ": " << o.out;
    }
    EXPECT_EQ(run(qbtest::qbtool() + " --help >/dev/null").exitCode, 0);
    EXPECT_EQ(run(qbtest::qbtool() + " 2>/dev/null").exitCode, 2);
}

// A batch runs every line as the tool runs one command line: the same exit
// code, stdout and stderr, for the library's and the designer's commands alike,
// and for a batch of the library's commands alone (which the library's own
// program runs).
TEST(Qbtool, BatchRunsEveryLineAsItsOwnCommand)
{
    TempDir dir;
    writeFile(dir / "in.txt", "abc");
    const std::vector<std::vector<std::string>> lines = {
        {"crc32", dir / "in.txt"}, {"easter", "2016"}, {"easter", "1582"}, {"crc32", dir / "missing"},
        {"no-such-command"},       {"version"},        {"crc32", "--help"}, {"easter", "2016", "--julian"},
    };
    const std::vector<std::vector<std::string>> libraryLines = {
        {"crc32", dir / "in.txt"}, {"crc32", dir / "missing"}, {"crc32", "--help"}, {"crc32"}};
    const auto results = qbtest::runBatch(lines);
    ASSERT_EQ(results.size(), lines.size());
    for (const auto *list : {&lines, &libraryLines}) {
        const auto &batch = *list;
        const auto got = list == &lines ? results : qbtest::runBatch(batch);
        ASSERT_EQ(got.size(), batch.size());
        for (size_t i = 0; i < batch.size(); ++i) {
            std::string line = qbtest::qbtool();
            for (const std::string &w : batch[i])
                line += " " + shellQuote(w);
            const auto out = run(line + " 2>/dev/null");
            const auto err = run(line + " 2>&1 >/dev/null");
            EXPECT_EQ(got[i].exitCode, out.exitCode) << line;
            EXPECT_EQ(got[i].out, out.out) << line;
            EXPECT_EQ(got[i].err, err.out) << line;
        }
    }
    EXPECT_EQ(results[1].out, "27.03.2016\n");
    EXPECT_EQ(results[2].exitCode, 1);
    EXPECT_EQ(results[4].exitCode, 2);
    EXPECT_EQ(results[7].out, "01.05.2016\n");
    // Leading NAME=VALUE words are the line's environment: no data folder, no project.
    const std::string nowhere = dir / "nowhere";
    const auto env = qbtest::runBatch({{"QUENBROOK_HOME=" + nowhere, "project", "new", "book", dir / "a.qgb"},
                                       {"project", "new", "book", dir / "b.qgb"}});
    ASSERT_EQ(env.size(), 2u);
    const std::string direct = "QUENBROOK_HOME=" + shellQuote(nowhere) + " " + qbtest::qbtool() + " project new book " +
                               shellQuote(dir / "c.qgb");
    EXPECT_EQ(env[0].exitCode, run(direct + " 2>/dev/null").exitCode);
    EXPECT_NE(env[0].exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.qgb"));
    EXPECT_EQ(env[1].exitCode, 0) << env[1].err; // the next line has the batch's own environment
    EXPECT_TRUE(std::filesystem::exists(dir / "b.qgb"));
    EXPECT_EQ(run(qbtest::qbtool() + " batch-fork 2>/dev/null").exitCode, 2);
    EXPECT_EQ(run(qbtest::qbtool() + " batch-fork " + shellQuote(dir / "missing") + " 2>/dev/null").exitCode, 1);
}

// Exit codes: 1 when the operation failed, 2 for usage and unknown names or
// values; each error line starts "qbtool CMD:".
TEST(Qbtool, ExitCodesAndErrorPrefix)
{
    TempDir dir;
    const std::string in = dir / "in.txt";
    writeFile(in, "abc");
    const std::string missing = shellQuote(dir / "missing");
    const std::string out = shellQuote(dir / "out");
    const struct {
        std::string cmd, args;
        int code;
    } cases[] = {
        {"crc32", missing, 1},
        {"hash", "md5 " + missing, 1},
        {"hash", "nosuch " + shellQuote(in), 2},
        {"hmac", "md5 zz " + shellQuote(in), 2},
        {"inflate", missing + " " + out, 1},
        {"inflate", shellQuote(in) + " " + out, 1},
        {"deflate", shellQuote(in) + " " + out + " 12", 2},
        {"gzip", missing + " " + out, 1},
        {"gunzip", shellQuote(in) + " " + out, 1},
        {"bz2", "DEC " + shellQuote(in) + " " + out, 1},
        {"codec", "ENC nosuch " + shellQuote(in) + " " + out, 2},
        {"codec", "DEC base64 " + missing + " " + out, 1},
        {"conv", "65001 nosuch " + shellQuote(in) + " " + out, 2},
        {"conv", "65001 1200 " + missing + " " + out, 1},
        {"date", "PARSE not-a-date", 1},
        {"easter", "1582", 1},
        {"easter", "year", 2},
        {"lang", "text data/res 0 NoSuchKey", 2},
        {"preview", missing + " " + out, 1},
        {"project", "dump " + missing, 1},
        {"project", "new nosuch " + out, 2},
        {"grid", "--month 1 --year 2026 --out " + out + " --holidays " + missing, 1},
        {"layouts", "nosuch", 2},
    };
    // Qt would otherwise note on stderr that the session has no runtime folder.
    const std::string runtime = dir / "runtime";
    ::mkdir(runtime.c_str(), 0700);
    for (const auto &c : cases) {
        const auto r = run("XDG_RUNTIME_DIR=" + shellQuote(runtime) + " " + qbtest::qbtool() + " " + c.cmd + " " +
                           c.args + " 2>&1 >/dev/null");
        EXPECT_EQ(r.exitCode, c.code) << c.cmd << " " << c.args << ": " << r.out;
        // Error lines carry the prefix; a usage error shows the usage line, and
        // the document's message boxes are printed as they come.
        std::istringstream lines(r.out);
        std::string line;
        int errors = 0;
        while (std::getline(lines, line)) {
            const bool error = line.rfind("qbtool " + c.cmd + ": ", 0) == 0;
            const bool usage = c.code == 2 && line.rfind("usage: qbtool " + c.cmd, 0) == 0;
            errors += error || usage;
            EXPECT_TRUE(error || usage || line.rfind("message: ", 0) == 0) << c.cmd << " " << c.args << ": " << line;
        }
        EXPECT_GT(errors, 0) << c.cmd << " " << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    EXPECT_EQ(otherEntries(dir.path(), {"in.txt", "runtime"}), std::vector<std::string>{});
}

// Every output file is written by one rule: a link's target is written and the
// link stays; a device stays a device; a regular file is replaced through a
// temporary of its own, and nothing else in the folder (an OUT.tmp of the
// user's) is touched or left behind.
TEST(Qbtool, OutputFilesFollowLinksKeepDevicesAndTouchNothingElse)
{
    TempDir dir;
    const std::string plain = dir / "plain.txt";
    writeFile(plain, "Grüße aus Köln, Seite für Seite.\n");
    const std::string q = qbtest::qbtool();
    ASSERT_EQ(run(q + " gzip " + shellQuote(plain) + " " + shellQuote(dir / "plain.gz")).exitCode, 0);
    ASSERT_EQ(run(q + " deflate " + shellQuote(plain) + " " + shellQuote(dir / "plain.z")).exitCode, 0);
    ASSERT_EQ(run(q + " bz2 ENC " + shellQuote(plain) + " " + shellQuote(dir / "plain.bz")).exitCode, 0);
    const std::string png = dir / "pic.png";
    ASSERT_EQ(run("python3 -c \"import zlib,struct,sys\n"
                  "def c(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
                  "raw=b''.join(b'\\x00'+b'\\xff\\x00\\x00'*40 for _ in range(30))\n"
                  "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',40,30,8,2,0,0,0))"
                  "+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))\" " +
                  shellQuote(png))
                  .exitCode,
              0);
    const struct {
        std::string args; // OUT is appended
    } writers[] = {
        {"gzip " + shellQuote(plain)},
        {"gunzip " + shellQuote(dir / "plain.gz")},
        {"deflate " + shellQuote(plain)},
        {"inflate " + shellQuote(dir / "plain.z")},
        {"bz2 DEC " + shellQuote(dir / "plain.bz")},
        {"codec ENC base64 " + shellQuote(plain)},
        {"conv 65001 1200 " + shellQuote(plain)},
        {"preview " + shellQuote(png)},
        {"grid --month 3 --year 2026 --scale 0.05 --out"},
        {"objdraw"},
        {"project new book"},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.args);
        const bool outFirst = w.args == "objdraw";
        auto cmd = [&](const std::string &out) {
            return q + " " + (outFirst ? w.args + " " + shellQuote(out) + " --picture " + shellQuote(png)
                                       : w.args + " " + shellQuote(out)) +
                   " >/dev/null";
        };
        TempDir work;
        // Onto a link: the target gets the content, the link stays a link.
        const std::string target = work / "target.out";
        const std::string link = work / (w.args.rfind("project", 0) == 0 ? "link.qgb" : "link.out");
        const std::string linkTarget = work / (w.args.rfind("project", 0) == 0 ? "target.qgb" : "target.out");
        writeFile(linkTarget, "old");
        ASSERT_EQ(::symlink(linkTarget.c_str(), link.c_str()), 0);
        ASSERT_EQ(run(cmd(link)).exitCode, 0);
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_NE(readFile(linkTarget), "old");
        EXPECT_FALSE(readFile(linkTarget).empty());

        // Onto a regular file next to a user's OUT.tmp: replaced, the other untouched, nothing left over.
        const std::string regular = work / (w.args.rfind("project", 0) == 0 ? "r.qgb" : "r.out");
        writeFile(regular, "old");
        writeFile(regular + ".tmp", "the user's own");
        ASSERT_EQ(run(cmd(regular)).exitCode, 0);
        EXPECT_EQ(readFile(linkTarget), readFile(regular));
        EXPECT_EQ(readFile(regular + ".tmp"), "the user's own");
        const auto stray = otherEntries(work.path(), {"link.out", "link.qgb", "target.out", "target.qgb", "r.out",
                                                      "r.qgb", "r.out.tmp", "r.qgb.tmp"});
        EXPECT_TRUE(stray.empty()) << stray.front();
        (void)target;

        // Onto a device: written directly, it stays the device.
        if (w.args.rfind("project", 0) != 0) {
            EXPECT_EQ(run(cmd("/dev/null")).exitCode, 0);
            ASSERT_EQ(::stat("/dev/null", &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
        }
    }
}
