// The widget side of the platform layer's message boxes and file dialog for
// the launcher, installed once at start-up (the designer has its own).
#pragma once

namespace launcher {

void installWidgetDialogs();

} // namespace launcher
