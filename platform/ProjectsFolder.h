// The folder the user's projects go to. The designer makes it on its first
// start and keeps its path in the settings; the launcher's "open project"
// starts in it as the designer's open does. User-interface thread only.
#pragma once
#include <QString>

namespace qb {

// The stored projects folder; empty when none is stored or it is gone.
QString storedProjectsFolder();
void storeProjectsFolder(const QString &folder);

} // namespace qb
