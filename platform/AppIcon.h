// The icon both programs show in their title bars and task switchers. Drawn
// once per size (tools/gen_app_icon.py) so small sizes stay sharp.
#pragma once
#include <QIcon>

namespace qb {

// Every size found in the data folder's desktop/ folder; an empty icon when
// none is there (the window manager's default then stands in).
QIcon applicationIcon();

} // namespace qb
