// Installs the warning dialogs and the floating progress window as the
// platform layer's warnings and progress windows. The application calls it once
// at start-up, after the QApplication exists.
#pragma once

namespace qb {

void installWidgetWarningsAndProgress();

} // namespace qb
