// Names from outside (a server's file list, a folder being imaged) shown on
// a terminal or in a message: control characters there would move the
// cursor, change colours or retitle the window, and bytes that are no UTF-8
// would show as whatever the terminal makes of them.
#pragma once
#include <string>
#include <string_view>

// The text with every control character (C0, DEL and the C1 range), every
// byte that does not begin well-formed UTF-8 and the backslash written as
// \xHH (the backslash as \\); everything else as it stands.
std::string printableText(std::string_view text);
