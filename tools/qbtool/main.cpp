#include "Command.h"

#include "netlib/base/FileReplacer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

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

int main(int argc, char **argv)
{
#ifdef QB_DESIGNER_TOOL
    if (argc < 2 || !registry().count(argv[1]))
        return handOff(argv, argc < 2 ? QB_DESIGNER_TOOL : programFor(argv[1]));
#endif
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
