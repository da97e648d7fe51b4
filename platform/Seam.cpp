#include "platform/Seam.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcSeam, "qb.seam")
}

namespace qb {

void reportMissingSeam(const char *name)
{
    qCCritical(lcSeam, "seam not installed: %s", name);
    // A developer who wants the fault at its place sets QB_SEAM_ABORT.
    if (!qEnvironmentVariableIsEmpty("QB_SEAM_ABORT"))
        qFatal("seam not installed: %s", name);
}

} // namespace qb
