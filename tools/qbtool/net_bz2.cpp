// qbtool bz2 ENC|DEC IN OUT: the library's framed bzip2 buffer format.
#include "Command.h"
#include "NetCompress.h"

#include "netlib/compress/TesvarnBzip2.h"

// Converts from one memory buffer to another and saves only after that succeeded, so damaged input
// never reaches the write to OUT.
static QbCommand cmdBz2("bz2", "bz2 ENC|DEC IN OUT  (the library's bzip2 buffer format)", [](const QbArgs &args) {
    // The direction must match in capitals. With other words refused here, the else branch below
    // can take anything but ENC as DEC.
    if (args.size() != 3 || (args[0] != "ENC" && args[0] != "DEC"))
        return qbUsage("bz2");
    NetErrorLog log("bz2");
    DataBuffer in, out;
    if (!netLoad(args[1], in, log))
        return log.fail("Cannot read input");
    TesvarnBzip2 bz;
    if (args[0] == "ENC") {
        if (!bz.compressBuffer(in, out))
            return log.fail("Bzip2 compression failed.");
    } else if (!bz.uncompressBuffer(in, out)) {
        return log.fail("Not a valid bzip2 buffer, or its data is damaged.");
    }
    return netSave(args[2], out, log) ? 0 : log.fail("Cannot write output");
});
