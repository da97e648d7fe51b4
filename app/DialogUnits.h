// Dialog layouts are given in dialog units of the dialog's font; this turns them
// into pixels with the font's average character width / 4 and height / 8.
#pragma once
#include <QRect>
#include <QSize>
#include <cmath>

namespace qb {

struct DialogUnits {
    double sx; // pixels per horizontal dialog unit
    double sy; // pixels per vertical dialog unit

    int x(int du) const { return int(std::lround(du * sx)); }
    int y(int du) const { return int(std::lround(du * sy)); }
    QRect rect(int left, int top, int w, int h) const
    {
        return QRect(x(left), y(top), x(left + w) - x(left), y(top + h) - y(top));
    }
    QSize size(int w, int h) const { return QSize(x(w), y(h)); }
};

// The dialogs' usual font, "MS Shell Dlg" 8.
inline constexpr DialogUnits kShellDlgUnits{1.5, 1.625};

} // namespace qb
