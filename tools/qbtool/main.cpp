#include "Command.h"

#include <cstdio>
#include <fstream>
#include <iostream>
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

bool qbWriteFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out.flush());
}

int qbUsage(const char *name)
{
    auto it = registry().find(name);
    if (it != registry().end())
        std::fprintf(stderr, "usage: qbtool %s\n", it->second.usage.c_str());
    return 2;
}

static void printHelp()
{
    std::fprintf(stderr, "usage: qbtool COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto &[name, e] : registry())
        std::fprintf(stderr, "  qbtool %s\n", e.usage.c_str());
}

int main(int argc, char **argv)
{
    if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help") {
        printHelp();
        return argc < 2 ? 2 : 0;
    }
    auto it = registry().find(argv[1]);
    if (it == registry().end()) {
        std::fprintf(stderr, "qbtool: unknown command '%s'\n", argv[1]);
        printHelp();
        return 2;
    }
    QbArgs args(argv + 2, argv + argc);
    return it->second.handler(args);
}
