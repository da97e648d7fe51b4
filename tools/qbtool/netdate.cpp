// qbtool date PARSE TEXT: the epoch seconds of an RFC 822 or ISO 8601 date as
// the component library reads it.
#include "Command.h"

#include "netlib/base/DateParser.h"
#include "netlib/base/SysTime.h"

#include <cinttypes>
#include <cstdio>

static QbCommand cmdDate("date", "date PARSE TEXT", [](const QbArgs &args) {
    if (args.size() != 2 || args[0] != "PARSE")
        return qbUsage("date");
    SysTime t;
    if (!DateParser::parseRfc822Date(args[1].c_str(), t)) {
        return qbFail("date", "cannot read the date \"%s\"", args[1].c_str());
    }
    std::printf("%" PRId64 "\n", t.toUnixTime64());
    return 0;
});
