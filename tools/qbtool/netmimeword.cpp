// qbtool mimeword DECODE TEXT: the UTF-8 reading of a header value holding
// RFC 2047 encoded words.
#include "Command.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/MimeWords.h"
#include "netlib/base/StringBuffer.h"

#include <cstdio>

static QbCommand cmdMimeWord("mimeword", "mimeword DECODE TEXT", [](const QbArgs &args) {
    if (args.size() != 2 || args[0] != "DECODE")
        return qbUsage("mimeword");
    StringBuffer sb;
    sb.appendN(args[1].data(), static_cast<int>(args[1].size()));
    LogNull log;
    MimeWords::decodeMimeHeaderToUtf8(sb, log);
    std::fwrite(sb.getString(), 1, static_cast<size_t>(sb.getLength()), stdout);
    std::fputc('\n', stdout);
    return 0;
});
