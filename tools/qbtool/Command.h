// qbtool's command registry. Each command file registers its subcommands with a
// static QbCommand object; main() dispatches on the first argument.
#pragma once
#include <functional>
#include <string>
#include <vector>

using QbArgs = std::vector<std::string>;
// Returns the process exit code. args[0] is the subcommand's first argument.
using QbHandler = std::function<int(const QbArgs &args)>;

struct QbCommand {
    // name: the first word ("lang", "crc32", "hash" ...); usage: one help line.
    QbCommand(const char *name, const char *usage, QbHandler handler);
};

// Helpers for command files.
bool qbReadFile(const std::string &path, std::string &out);
bool qbWriteFile(const std::string &path, const std::string &data);
int qbUsage(const char *name); // prints the command's usage line to stderr, returns 2
