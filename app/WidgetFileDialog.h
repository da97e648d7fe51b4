// The widget side of the platform layer's open-file dialog, installed once at
// start-up by the designer.
#pragma once
#include <QString>

namespace qb {

void installWidgetFileDialog();

} // namespace qb
