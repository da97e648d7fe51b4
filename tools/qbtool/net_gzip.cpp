// qbtool gzip IN OUT, qbtool gunzip IN OUT. gunzip with OUT equal to IN
// decompresses the file in place (the original is replaced only on success).
#include "Command.h"
#include "NetCompress.h"

#include "netlib/base/FileDataSource.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/TesvarnHandle.h"
#include "netlib/compress/Gzip.h"

static QbCommand cmdGzip("gzip", "gzip IN OUT  (one gzip member)", [](const QbArgs &args) {
    if (args.size() != 2)
        return qbUsage("gzip");
    NetErrorLog log("gzip");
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
    NetErrorLog log("gunzip");
    Gzip gz;
    TesvarnHandle h;
    if (!FileSys::openHandleForRead(args[0].c_str(), h, log))
        return log.fail("Cannot read input");
    FileDataSource src;
    src.setHandleNotOwned(&h);
    // The output goes to a temporary beside OUT and replaces it only when
    // complete, so OUT may be IN: the original stays until the end.
    FileReplacer file;
    if (!file.open(args[1])) {
        log.logError(file.error().c_str());
        return log.fail("Cannot write output");
    }
    ReplacerOutput out(file);
    if (!gz.unGzipSource(&src, &out, log) || out.hasFailed())
        return log.fail("Gunzip failed.");
    if (!file.commit()) {
        log.logError(file.error().c_str());
        return log.fail("Cannot write output");
    }
    return 0;
});
