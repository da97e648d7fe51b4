// Places of the calendar and colour panels' controls, given in the dialog units
// of an 8-point dialog font (a quarter of the average character width, an
// eighth of its height), as pixels.
#pragma once
#include <QRect>

namespace qb::panels {

inline QRect dialogRect(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }
// A drop-down list or colour button: its closed height whatever the template's list height.
inline QRect controlRect(int x, int y, int w) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, 21); }

} // namespace qb::panels
