/*
 * Dispatches "generate KIND ..." to a handler found by name. Constructing a QbGenerateKind, as
 * static objects do before main, enters its usage and handler in one shared table; the command
 * later looks up its first argument there and passes on the rest.
 */
#include "Generate.h"

#include <cstdio>
#include <map>
#include <string>

namespace {
struct Kind {
    std::string usage;
    QbHandler handler;
};
std::map<std::string, Kind> &kinds()
{
    // Built on first use, so a kind registered from another source file finds the table ready,
    // whatever order static objects are constructed in.
    static std::map<std::string, Kind> k;
    return k;
}

void printKinds(FILE *to)
{
    if (kinds().empty())
        std::fprintf(to, "usage: qbtool generate KIND ...   (no product generator is built in)\n");
    for (const auto &[name, kind] : kinds())
        std::fprintf(to, "usage: qbtool %s\n", kind.usage.c_str());
}
} // namespace

QbGenerateKind::QbGenerateKind(const char *kind, const char *usage, QbHandler handler)
{
    kinds()[kind] = Kind{usage, std::move(handler)};
}

static QbCommand generateCommand(
    "generate", "generate KIND ...   (a product generated from pictures; KIND --help for its usage)",
    [](const QbArgs &args) -> int {
        if (args.empty()) {
            printKinds(stderr);
            return 2;
        }
        if (args[0] == "--help") {
            printKinds(stdout);
            return 0;
        }
        auto it = kinds().find(args[0]);
        if (it == kinds().end())
            return qbRefuse("generate", "unknown product '%s'", args[0].c_str());
        // The handler never sees its own kind name: "book A B" reaches it as A, B.
        QbArgs rest(args.begin() + 1, args.end());
        if (!rest.empty() && rest[0] == "--help") {
            std::printf("usage: qbtool %s\n", it->second.usage.c_str());
            return 0;
        }
        return it->second.handler(rest);
    });
