/*
 * Prints the tool's version on one line and refuses any argument.
 */
#include "Command.h"

#include <cstdio>

static QbCommand cmdVersion("version", "version", [](const QbArgs &a) {
    if (!a.empty())
        return qbUsage("version");
    std::printf("qbtool %s\n", QB_VERSION);
    return 0;
});
