// The program installs its windows into the layers below through seams
// (hooks, openers, factories). A seam found empty when a user's action needs
// it is a wiring fault: it is reported here as a critical log message of the
// category "qb.seam", which the start-path test turns into a failure (and
// with QB_SEAM_ABORT set in the environment it stops the program there).
// Callers then go on with a fallback that tells the user, never silently.
#pragma once

namespace qb {

// name: the seam, as "OrderWizardHooks::burnCd".
void reportMissingSeam(const char *name);

} // namespace qb
