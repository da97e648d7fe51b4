// qbtool gzip IN OUT, qbtool gunzip IN OUT. gunzip with OUT equal to IN
// decompresses the file in place (the original is replaced only on success).
#include "Command.h"
#include "NetCompress.h"

#include "netlib/base/FileDataSource.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/OutputFile.h"
#include "netlib/base/TesvarnHandle.h"
#include "netlib/compress/Gzip.h"

#include <cstdio>
#include <filesystem>

static QbCommand cmdGzip("gzip", "gzip IN OUT  (one gzip member)", [](const QbArgs &args) {
    if (args.size() != 2)
        return qbUsage("gzip");
    NetErrorLog log;
    DataBuffer in, out;
    if (!netLoad(args[0], in, log))
        return log.fail("Cannot read input");
    Gzip gz;
    if (!gz.compressMemory(in, out))
        return log.fail("Gzip compression failed.");
    return netSave(args[1], out, log) ? 0 : log.fail("Cannot write output");
});

static QbCommand cmdGunzip("gunzip", "gunzip IN OUT  (OUT may be IN: decompressed in place)", [](const QbArgs &args) {
    if (args.size() != 2)
        return qbUsage("gunzip");
    NetErrorLog log;
    Gzip gz;
    std::error_code ec;
    if (std::filesystem::equivalent(args[0], args[1], ec) || args[0] == args[1])
        return gz.unGzipFile(args[0].c_str(), 0, log) ? 0 : log.fail("Gunzip failed.");
    TesvarnHandle h;
    if (!FileSys::openHandleForRead(args[0].c_str(), h, log))
        return log.fail("Cannot read input");
    FileDataSource src;
    src.setHandleNotOwned(&h);
    const std::string tmp = args[1] + ".tmp";
    bool ok = false;
    {
        bool opened = false;
        OutputFile out(tmp.c_str(), 1, opened, log);
        if (!opened)
            return log.fail("Cannot write output");
        ok = gz.unGzipSource(&src, &out, log);
        out.closeFile();
    }
    if (ok && std::rename(tmp.c_str(), args[1].c_str()) != 0) {
        log.logError(("Cannot write " + args[1]).c_str());
        ok = false;
    }
    if (!ok) {
        FileSys::deleteFile(tmp.c_str(), log);
        return log.fail("Gunzip failed.");
    }
    return 0;
});
