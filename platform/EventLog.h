// The shop's event log as the lower layers see it: a request or its reply is
// announced with a kind ("Information S", "Information E") and an entry. The
// designer installs the real log request (the shop layer's) at start-up;
// without one nothing is logged. User-interface thread only: callers on a
// worker hand the entry to that thread first.
#pragma once
#include <QString>
#include <functional>

namespace qb {

using EventLogger = std::function<void(const QString &kind, const QString &entry)>;

void setEventLogger(EventLogger logger);
void logEvent(const QString &kind, const QString &entry);

} // namespace qb
