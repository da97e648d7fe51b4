// The widget side of the program's message boxes: installs a QMessageBox
// handler into the platform layer. Called once at start-up by the designer.
#pragma once

class QWidget;

namespace qb {

void installWidgetMessageBox();

// The window a dialog the program opens on its own goes over: the active
// window, else the modal one, else the main window; none (a window of its
// own) when none of them shows. Never a splash: it hides and deletes itself
// on its own timer and would take a dialog it owned with it.
QWidget *dialogOwner();

} // namespace qb
