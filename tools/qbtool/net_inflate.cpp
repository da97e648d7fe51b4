// qbtool inflate IN OUT [--verbose], qbtool deflate IN OUT [LEVEL]: raw deflate
// data. --verbose prints the inflater's verbose log (its steps, refills and
// counts) to stderr as it runs.
#include "Command.h"
#include "NetCompress.h"

#include "netlib/base/FileDataSource.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/TesvarnHandle.h"
#include "netlib/compress/PipelineHelp.h"
#include "netlib/compress/TesvarnDeflate.h"

#include <cstdlib>

namespace {
// The error lines for the user at the end, and every line at once on stderr.
class VerboseLog : public NetErrorLog {
public:
    VerboseLog() : NetErrorLog("inflate") {}
    bool logInfo(const char *text) override
    {
        if (text)
            std::fprintf(stderr, "%s\n", text);
        return true;
    }
    // Prints the line at once and still passes it to NetErrorLog, as logData does; info and
    // context lines are printed and go no further.
    bool logError(const char *text) override
    {
        if (text)
            std::fprintf(stderr, "%s\n", text);
        return NetErrorLog::logError(text);
    }
    bool logData(const char *name, const char *value) override
    {
        if (name && value)
            std::fprintf(stderr, "%s: %s\n", name, value);
        return NetErrorLog::logData(name, value);
    }
    bool enterContext(const char *name, bool) override
    {
        if (name)
            std::fprintf(stderr, "<%s>\n", name);
        return true;
    }
    bool leaveContext() override
    {
        std::fprintf(stderr, "</>\n");
        return true;
    }
};
} // namespace

static QbCommand cmdInflate("inflate", "inflate IN OUT [--verbose]  (raw deflate data to plain bytes)",
                            [](const QbArgs &args) {
    // The third argument counts only when it is exactly --verbose: "inflate a b c" leaves verbose
    // false with size 3 and ends in the usage text.
    const bool verbose = args.size() == 3 && args[2] == "--verbose";
    if (args.size() != 2 && !verbose)
        return qbUsage("inflate");
    VerboseLog loud;
    NetErrorLog quiet("inflate");
    // A reference, so that calls still reach the overrides in VerboseLog; a copy of the base type
    // would slice them off.
    NetErrorLog &log = verbose ? loud : quiet;
    // Streamed from the file to the output: memory stays flat for any size.
    TesvarnHandle h;
    if (!FileSys::openHandleForRead(args[0].c_str(), h, log))
        return log.fail("Cannot read input");
    FileDataSource src;
    // h keeps ownership of the open file. It is declared before src and so destroyed after it,
    // which keeps the handle alive as long as its reader.
    src.setHandleNotOwned(&h);
    FileReplacer file;
    // Opened after the input, so an unreadable IN returns before OUT is touched.
    if (!file.open(args[1])) {
        log.logError(file.error().c_str());
        return log.fail("Cannot write output");
    }
    ReplacerOutput out(file);
    PipelineHelp help;
    uint32_t overrun = 0, crc = 0;
    // Both the inflater's result and the output's own failure flag must be good before commit is
    // reached. Raw deflate carries no checksum, so crc has nothing to be compared with.
    if (!help.inflateSourceToOutput(&src, &out, log, &overrun, &crc, verbose) || out.hasFailed())
        return log.fail("Inflate failed.");
    if (!file.commit()) {
        log.logError(file.error().c_str());
        return log.fail("Cannot write output");
    }
    return 0;
});

static QbCommand cmdDeflate("deflate", "deflate IN OUT [LEVEL]  (plain bytes to raw deflate data, level 0-9, default 6)",
                            [](const QbArgs &args) {
    if (args.size() != 2 && args.size() != 3)
        return qbUsage("deflate");
    int level = 6;
    if (args.size() == 3) {
        char *end = nullptr;
        level = static_cast<int>(std::strtol(args[2].c_str(), &end, 10));
        // The empty argument needs its own test: strtol stops at the terminating zero and yields
        // 0, a valid level. "5x" leaves end on the x and is refused.
        if (args[2].empty() || *end || level < 0 || level > 9) {
            return qbRefuse("deflate", "LEVEL must be 0 to 9");
        }
    }
    NetErrorLog log("deflate");
    DataBuffer in, out;
    // Unlike inflate, this holds the whole input and result in memory, so the need grows with the
    // file.
    if (!netLoad(args[0], in, log))
        return log.fail("Cannot read input");
    PipelineHelp help;
    uint32_t crc = 0;
    int64_t compressed = 0, plain = 0;
    if (!help.deflateMemoryToBuffer(in.getData(), in.getSize(), &out, level, false, &crc, &compressed, &plain, log))
        return log.fail("Deflate failed.");
    return netSave(args[1], out, log) ? 0 : log.fail("Cannot write output");
});
