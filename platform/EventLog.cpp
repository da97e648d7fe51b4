/*
 * Holds one replaceable callback for the whole program and hands events to it, dropping them while
 * none is set.
 */
#include "platform/EventLog.h"

namespace qb {

namespace {
EventLogger &loggerSlot()
{
    static EventLogger logger;
    return logger;
}
} // namespace

void setEventLogger(EventLogger logger) { loggerSlot() = std::move(logger); }

void logEvent(const QString &kind, const QString &entry)
{
    if (const EventLogger &logger = loggerSlot())
        logger(kind, entry);
}

} // namespace qb
