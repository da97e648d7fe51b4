/*
 * Both functions read the time through now(), so one pinned value governs them.
 */
#include "platform/Clock.h"

namespace qb {

static QDateTime s_fixed;

QDate today() { return now().date(); }

QDateTime now() { return s_fixed.isValid() ? s_fixed : QDateTime::currentDateTime(); }

void setFixedNow(const QDateTime &when) { s_fixed = when; }

} // namespace qb
