#include "Command.h"

#include <cstdio>

static QbCommand cmdVersion("version", "version", [](const QbArgs &) {
    std::printf("qbtool 0.1.0\n");
    return 0;
});
