// Small helpers shared by the tests: temporary folders, running qbtool, files.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>

#if __has_include(<QString>)
#include <QString>
#include <ostream>
// Readable QString values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
#endif

namespace qbtest {

// A fresh folder below the system's temporary folder (or below base), removed
// with the object.
class TempDir {
public:
    TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
    explicit TempDir(const std::filesystem::path &base)
    {
        std::string tmpl = (base / "qbtest-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            std::abort();
        m_path = buf.data();
    }
    ~TempDir() { std::error_code ec; std::filesystem::remove_all(m_path, ec); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return m_path; }
    std::string operator/(const std::string &rel) const { return (m_path / rel).string(); }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::string &path, const std::string &data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// In one read where the size is known: some tests read files of hundreds of
// megabytes. Whatever lies beyond that size (a file that grew, a pipe, a file
// under /proc) is read on.
inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    std::string s(static_cast<size_t>(std::max<std::streamoff>(size, 0)), '\0');
    in.seekg(0);
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    s.resize(static_cast<size_t>(in.gcount()));
    if (in) {
        std::ostringstream rest;
        rest << in.rdbuf();
        s += rest.str();
    }
    return s;
}

struct RunResult {
    int exitCode = -1;
    std::string out;
};

// Runs a shell command line (tests build it from fixed parts and temp paths) and captures stdout.
inline RunResult run(const std::string &cmd)
{
    RunResult r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string qbtool() { return QB_QBTOOL; }


inline std::string shellQuote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs a Python script that reads a packed project through the one reader of
// tests/support/packed_project.py; `args` is quoted by the caller.
inline RunResult runPackedReader(const char *script, const std::string &args)
{
    return run("PYTHONPATH=" + shellQuote(QB_SOURCE_DIR "/tests/support") + " python3 -c " + shellQuote(script) + " " +
               args);
}

// Whether a program is on the PATH (an outside judge a test may skip without).
inline bool have(const std::string &program)
{
    return run("command -v " + shellQuote(program) + " >/dev/null 2>&1").exitCode == 0;
}

// A grey PNG of w x h pixels, every sample `level` at `bits` (8 or 16) bits,
// written row by row by Python's zlib: a few hundred kilobytes for hundreds
// of megapixels, small on disc and large in memory. False when Python fails.
inline bool writeGreyPng(const std::string &path, int w, int h, int bits, int level)
{
    const std::string script = R"(
import struct, sys, zlib
w, h, bits, level = (int(a) for a in sys.argv[1:5])
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
z = zlib.compressobj(9)
row = b'\x00' + (level.to_bytes(bits // 8, 'big')) * w
data = b''.join(z.compress(row) for _ in range(h)) + z.flush()
sys.stdout.buffer.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, bits, 0, 0, 0, 0)) + chunk(b'IDAT', data) + chunk(b'IEND', b''))
)";
    return run("python3 -c " + shellQuote(script) + " " + std::to_string(w) + " " + std::to_string(h) + " " +
               std::to_string(bits) + " " + std::to_string(level) + " > " + shellQuote(path))
               .exitCode == 0;
}

// Files that take seconds of outside tools to make (keys, certificates) and
// that tests only read: made once a day by the first test process that asks,
// kept in a folder of this user's below the temporary folder, and copied into
// the caller's folder. Every test case is a process of its own, so a fixture
// made "once per process" is made again for each case. The folder's name comes
// from the recipe (files to write, then shell commands run inside the folder),
// so a changed recipe never meets the files of an old one; the date in it
// keeps certificates valid for days from going stale in a kept build tree.
struct FixtureRecipe {
    std::vector<std::pair<std::string, std::string>> files; // name, contents
    std::vector<std::string> commands;
};

inline bool makeFixture(const FixtureRecipe &recipe, const std::filesystem::path &dir)
{
    for (const auto &[name, text] : recipe.files)
        writeFile((dir / name).string(), text);
    for (const std::string &cmd : recipe.commands)
        if (run("cd " + shellQuote(dir.string()) + " && " + cmd + " >/dev/null 2>&1").exitCode != 0)
            return false;
    return true;
}

inline bool sharedFixture(const std::string &name, const FixtureRecipe &recipe, const std::filesystem::path &into)
{
    namespace fs = std::filesystem;
    std::string key;
    for (const auto &[file, text] : recipe.files)
        key += file + '\0' + text + '\0';
    for (const std::string &cmd : recipe.commands)
        key += cmd + '\0';
    const std::time_t now = std::time(nullptr);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", std::gmtime(&now));
    char id[17];
    std::snprintf(id, sizeof id, "%016zx", std::hash<std::string>{}(key));
    const fs::path root = fs::temp_directory_path() / ("qbtest-fixtures-" + std::to_string(::getuid()));
    const fs::path dir = root / (name + "-" + day + "-" + id);
    // Another user's folder of that name is never trusted: the fixture is then
    // made for this process alone.
    ::mkdir(root.c_str(), 0700);
    struct stat st {};
    const bool rootOk = ::lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                        (st.st_mode & 077) == 0;
    if (!rootOk)
        return makeFixture(recipe, into);
    std::error_code ec;
    if (!fs::exists(dir / ".done", ec)) {
        // One maker at a time; the others wait here and then find it made.
        const int lock = ::open((root / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
            if (lock >= 0)
                ::close(lock);
            return makeFixture(recipe, into);
        }
        bool made = fs::exists(dir / ".done", ec);
        if (!made) {
            const fs::path work = root / (name + ".making-" + std::to_string(::getpid()));
            fs::remove_all(work, ec);
            fs::create_directories(work, ec);
            made = makeFixture(recipe, work);
            if (made) {
                writeFile((work / ".done").string(), "");
                fs::remove_all(dir, ec);
                fs::rename(work, dir, ec);
                made = !ec;
            }
            fs::remove_all(work, ec);
            // Fixtures of other days go when today's are made.
            const std::string prefix = name + "-", today = prefix + day + "-";
            for (const auto &old : fs::directory_iterator(root, ec)) {
                const std::string n = old.path().filename().string();
                if (n.rfind(prefix, 0) == 0 && n.rfind(today, 0) != 0)
                    fs::remove_all(old.path(), ec);
            }
        }
        ::close(lock);
        if (!made)
            return makeFixture(recipe, into);
    }
    fs::create_directories(into, ec);
    bool copied = !ec;
    for (const auto &f : fs::directory_iterator(dir, ec))
        if (f.path().filename() != ".done")
            copied = fs::copy_file(f.path(), into / f.path().filename(), fs::copy_options::overwrite_existing, ec) &&
                     copied;
    return copied && !ec;
}

// The little-endian 32-bit number at a byte offset (of an image read as
// std::string or as bytes).
template <class Bytes>
uint32_t le32At(const Bytes &b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// A command line of plain words (no quotes) as its arguments.
inline std::vector<std::string> words(const std::string &commandLine)
{
    std::vector<std::string> out;
    std::istringstream in(commandLine);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// What one command line of `qbtool batch-fork` did.
struct BatchResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs the command lines (each a list of arguments without tabs or line ends)
// through one `qbtool batch-fork`, each in a process of its own; env is put before
// the tool on the shell line ("NAME=value "). One result a line, in order;
// fewer when the batch itself failed.
inline std::vector<BatchResult> runBatch(const std::vector<std::vector<std::string>> &lines, const std::string &env = {})
{
    const TempDir dir;
    const std::string list = dir / "list";
    std::string text;
    for (const auto &words : lines) {
        for (size_t i = 0; i < words.size(); ++i)
            text += (i ? "\t" : "") + words[i];
        text += '\n';
    }
    writeFile(list, text);
    const RunResult r = run(env + qbtool() + " batch-fork " + shellQuote(list));
    std::vector<BatchResult> results;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        int code = 0;
        size_t outBytes = 0, errBytes = 0;
        if (end == std::string::npos ||
            std::sscanf(r.out.substr(at, end - at).c_str(), "exit=%d out=%zu err=%zu", &code, &outBytes, &errBytes) != 3 ||
            end + 1 + outBytes + errBytes > r.out.size())
            break;
        results.push_back({code, r.out.substr(end + 1, outBytes), r.out.substr(end + 1 + outBytes, errBytes)});
        at = end + 1 + outBytes + errBytes;
    }
    return results;
}

} // namespace qbtest

#if __has_include(<QImage>)
#include <QImage>
namespace qbtest {
// A smooth picture: decoded small and shrunk while drawn, it comes out alike,
// so that tests can compare the two ways of making output.
inline QImage smoothGradient(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, seed + (x + y) * 100 / (w + h)));
    return img;
}
} // namespace qbtest
#endif

#if __has_include(<QDirIterator>)
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStringList>
namespace qbtest {
// Every file below a folder, hidden ones too, by its path relative to the
// folder, with its bytes: all that a user finds there.
inline QMap<QString, QByteArray> filesWithBytesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        files.insert(QDir(folder).relativeFilePath(f.fileName()), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return files;
}
// The files that differ between two such listings: other bytes, or in one only.
inline QStringList changedFiles(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after)
{
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()) || after.value(it.key()) != it.value())
            changed << it.key();
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            changed << it.key();
    return changed;
}
} // namespace qbtest
#endif
