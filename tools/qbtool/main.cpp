#include "Command.h"

#include "netlib/base/FileReplacer.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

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

int main(int argc, char **argv)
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
