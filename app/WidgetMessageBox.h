// The widget side of the program's message boxes: installs a QMessageBox
// handler into the platform layer. Called once at start-up by the designer.
#pragma once

namespace qb {

void installWidgetMessageBox();

} // namespace qb
