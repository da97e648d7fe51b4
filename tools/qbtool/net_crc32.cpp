// qbtool crc32 FILE: the file's CRC-32 as 8 lower-case hex digits.
#include "Command.h"
#include "NetStream.h"

#include "netlib/base/ZipCRC.h"

#include <cstdio>

static QbCommand cmdCrc32("crc32", "crc32 FILE", [](const QbArgs &args) {
    if (args.size() != 1)
        return qbUsage("crc32");
    ZipCRC crc;
    crc.beginStream();
    if (!netFeedFile("crc32", args[0], [&](const unsigned char *p, unsigned n) { crc.moreData(p, n); }))
        return 1;
    std::printf("%08x\n", crc.endStream());
    return 0;
});
