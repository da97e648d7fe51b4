// The widget side of the platform layer's open-file dialog, installed once at
// start-up by the designer.
#pragma once
#include <QString>

namespace qb {

void installWidgetFileDialog();
// A filter of the Windows form "Label|*.a;*.b|Label|*.*|" in Qt's form
// "Label (*.a *.b);;Label (*.*)".
QString qtFileFilter(const QString &windowsFilter);

} // namespace qb
