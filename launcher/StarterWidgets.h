// The widget side of the platform layer's message boxes and file dialog for
// the launcher, installed once at start-up (the designer has its own).
#pragma once

namespace launcher {

// The program's name, as its window and its messages are titled.
inline constexpr const char *kProgramName = "quenbrookweb";

void installWidgetDialogs();

} // namespace launcher
