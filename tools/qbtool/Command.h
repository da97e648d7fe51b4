// qbtool's command registry. Each command file registers its subcommands with a
// static QbCommand object; main() dispatches on the first argument.
//
// The rules every command keeps:
// - exit code 0 when done, 1 when the operation failed, 2 for a usage error or
//   an unknown name or value;
// - errors go to stderr as "qbtool CMD: TEXT";
// - "qbtool CMD --help" prints the usage line on stdout;
// - output files are written through qbWriteFile (or FileReplacer): a regular
//   file is replaced atomically, a link's target is written, a FIFO or device
//   is written directly, and nothing else of the user's is touched.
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
// The fields of one line of a batch list, which separates them by tabs (an
// empty line is one empty field).
std::vector<std::string> qbSplitTabs(const std::string &line);
// Writes data as the whole content of path; the reason in *error on failure.
bool qbWriteFile(const std::string &path, const std::string &data, std::string *error = nullptr);
int qbUsage(const char *name); // prints the command's usage line to stderr, returns 2
// "qbtool CMD: TEXT" on stderr; qbFail returns 1 (the operation failed),
// qbRefuse 2 (an unknown name or value).
void qbError(const char *cmd, const char *format, ...) __attribute__((format(printf, 2, 3)));
int qbFail(const char *cmd, const char *format, ...) __attribute__((format(printf, 2, 3)));
int qbRefuse(const char *cmd, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Runs a registered command inside this process (args[0] is its name); 2 for an unknown name.
int qbRunCommand(const QbArgs &args);
// Ends the process with code at once, for a command whose every output is on
// disk and synced: its streams are flushed and, in a sanitized build, the leak
// check runs as at any exit, but the objects still alive are not taken apart
// one by one, nor the libraries' start-up undone (the designer's Qt plug-ins
// unloaded, its caches freed): work nobody waits for. A command that calls it
// must not be run through qbRunCommand.
[[noreturn]] void qbEndProcess(int code);
