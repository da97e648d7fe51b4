#include "Command.h"

#include "netlib/base/FileReplacer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QB_LEAK_CHECK 1
#else
#define QB_LEAK_CHECK 0
#endif

namespace {
struct Entry {
    std::string usage;
    QbHandler handler;
};
std::map<std::string, Entry> &registry()
{
    static std::map<std::string, Entry> r;
    return r;
}

void vreport(const char *cmd, const char *format, va_list ap)
{
    std::fprintf(stderr, "qbtool %s: ", cmd);
    std::vfprintf(stderr, format, ap);
    std::fputc('\n', stderr);
}
} // namespace

QbCommand::QbCommand(const char *name, const char *usage, QbHandler handler)
{
    registry()[name] = Entry{usage, std::move(handler)};
}

std::vector<std::string> qbSplitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
        const size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

bool qbReadFile(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

bool qbWriteFile(const std::string &path, const std::string &data, std::string *error)
{
    return replaceFileContent(path, data.data(), data.size(), error);
}

int qbUsage(const char *name)
{
    auto it = registry().find(name);
    if (it != registry().end())
        std::fprintf(stderr, "usage: qbtool %s\n", it->second.usage.c_str());
    return 2;
}

void qbError(const char *cmd, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vreport(cmd, format, ap);
    va_end(ap);
}

int qbFail(const char *cmd, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vreport(cmd, format, ap);
    va_end(ap);
    return 1;
}

int qbRefuse(const char *cmd, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vreport(cmd, format, ap);
    va_end(ap);
    return 2;
}

int qbRunCommand(const QbArgs &args)
{
    auto it = args.empty() ? registry().end() : registry().find(args[0]);
    if (it == registry().end())
        return 2;
    return it->second.handler(QbArgs(args.begin() + 1, args.end()));
}

static void printHelp(FILE *to)
{
    std::fprintf(to, "usage: qbtool COMMAND [ARGS...]\n       qbtool COMMAND --help\n\ncommands:\n");
    for (const auto &[name, e] : registry())
        std::fprintf(to, "  qbtool %s\n", e.usage.c_str());
}

#ifdef QB_DESIGNER_TOOL
// The commands over the designer's layers live in a second program beside this
// one (it needs Qt, whose loading would cost every library command more than its
// work). It takes the same command line; its help lists every command. The file
// transfer commands, which need Qt's core alone, have a lighter program of
// their own, so that an upload does not load Qt's GUI libraries.
static int handOff(char **argv, const char *program)
{
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) {
        std::fprintf(stderr, "qbtool: cannot find where qbtool lies: %s\n", std::strerror(errno));
        return 2;
    }
    self.resize(size_t(n));
    const std::string path = self.substr(0, self.rfind('/') + 1) + program;
    std::fflush(nullptr);
    execv(path.c_str(), argv);
    std::fprintf(stderr, "qbtool: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
}

static const char *programFor(const char *command)
{
#ifdef QB_TRANSFER_TOOL
    std::istringstream names(QB_TRANSFER_COMMANDS);
    for (std::string name; std::getline(names, name, ',');)
        if (name == command)
            return QB_TRANSFER_TOOL;
#endif
    (void)command;
    return QB_DESIGNER_TOOL;
}
#endif

// One command line, as main() runs it once the right program has it.
static int runCommandLine(int argc, char **argv)
{
    if (argc < 2) {
        printHelp(stderr);
        return 2;
    }
    const std::string first = argv[1];
    if (first == "help" || first == "--help" || first == "-h") {
        printHelp(stdout);
        return 0;
    }
    auto it = registry().find(first);
    if (it == registry().end()) {
        std::fprintf(stderr, "qbtool: unknown command '%s'\n", argv[1]);
        printHelp(stderr);
        return 2;
    }
    QbArgs args(argv + 2, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("usage: qbtool %s\n", it->second.usage.c_str());
        return 0;
    }
    return it->second.handler(args);
}

namespace {
std::string readAll(FILE *f)
{
    std::string s;
    std::rewind(f);
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, n);
    return s;
}
} // namespace

// One line of a batch list: leading NAME=VALUE words set the line's
// environment, as on a shell line; the rest is the command line.
struct BatchLine {
    std::vector<std::string> env, args;
};

static BatchLine parseBatchLine(const std::string &line)
{
    BatchLine parsed;
    for (std::string &field : qbSplitTabs(line)) {
        const size_t eq = field.find('=');
        const bool setting = parsed.args.empty() && eq != 0 && eq != std::string::npos &&
                             field.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") >= eq;
        (setting ? parsed.env : parsed.args).push_back(std::move(field));
    }
    return parsed;
}

// Also how a forked line ends: the exit handlers would undo the start-up of
// every library loaded (in a sanitized build, the registration of each one's
// globals), writing to pages the fork shares with the batch, so that each page
// is copied first: that made a forked line cost more than a program start of
// its own.
void qbEndProcess(int code)
{
    std::fflush(nullptr);
#if QB_LEAK_CHECK
    __lsan_do_leak_check(); // ends the process as at its exit when something leaked
#endif
    _exit(code);
}

// Many command lines for the price of one program start (loading the designer's
// libraries costs more than most commands' work): each line runs in a process
// of its own, forked from this one before it has done anything, and ends as a
// process of its own would (exit code, streams, leak check).
static QbCommand cmdBatchFork(
    "batch-fork", "batch-fork LIST  (LIST: one command line a line, its arguments separated by tabs, after any NAME=VALUE "
             "words for its environment; prints for each "
             "\"exit=CODE out=BYTES err=BYTES\" and then what the command wrote to stdout and to stderr)",
    [](const QbArgs &a) {
        if (a.size() != 1)
            return qbUsage("batch-fork");
        std::string list;
        if (!qbReadFile(a[0], list))
            return qbFail("batch-fork", "cannot read %s", a[0].c_str());
        std::istringstream lines(list);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty())
                continue;
            BatchLine parsed = parseBatchLine(line);
            std::vector<std::string> words{"qbtool"};
            for (std::string &w : parsed.args)
                words.push_back(std::move(w));
            std::vector<char *> argv;
            for (std::string &w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            FILE *out = std::tmpfile(), *err = std::tmpfile();
            if (!out || !err)
                return qbFail("batch-fork", "cannot make a temporary file: %s", std::strerror(errno));
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid < 0)
                return qbFail("batch-fork", "cannot start a process: %s", std::strerror(errno));
            if (pid == 0) {
                dup2(fileno(out), 1);
                dup2(fileno(err), 2);
                for (const std::string &w : parsed.env) {
                    const size_t eq = w.find('=');
                    setenv(w.substr(0, eq).c_str(), w.c_str() + eq + 1, 1);
                }
                qbEndProcess(runCommandLine(int(argv.size()) - 1, argv.data()));
            }
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            const std::string o = readAll(out), e = readAll(err);
            std::fclose(out);
            std::fclose(err);
            std::printf("exit=%d out=%zu err=%zu\n", code, o.size(), e.size());
            std::fwrite(o.data(), 1, o.size(), stdout);
            std::fwrite(e.data(), 1, e.size(), stdout);
        }
        return 0;
    });

#ifdef QB_DESIGNER_TOOL
// Whether every line of the batch list names a command of this program. Such a
// batch runs here: each fork then carries this program's few libraries, not
// the designer's, which in a sanitized build makes its leak check several
// times quicker.
static bool batchRunsHere(const char *listPath)
{
    std::string list;
    if (!qbReadFile(listPath, list))
        return false;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        const BatchLine parsed = parseBatchLine(line);
        if (parsed.args.empty() || parsed.args[0] == "batch-fork" || !registry().count(parsed.args[0]))
            return false;
    }
    return true;
}
#endif

int main(int argc, char **argv)
{
#ifdef QB_DESIGNER_TOOL
    // Any other forked batch may name any command: the designer's program has them all.
    const bool batch = argc >= 2 && std::string(argv[1]) == "batch-fork";
    if (batch ? !(argc == 3 && batchRunsHere(argv[2])) : argc < 2 || !registry().count(argv[1]))
        return handOff(argv, argc < 2 || batch ? QB_DESIGNER_TOOL : programFor(argv[1]));
#endif
    return runCommandLine(argc, argv);
}
