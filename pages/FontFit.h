// The largest em size (in page units, at most 499) at which a text laid out as
// an outline fits two thirds of a box's width and height; 0 when none does.
// The calendar pages size their titles with it. Needs a QGuiApplication (fonts).
#pragma once
#include <QString>

namespace qb {

int fittingFontSize(int width, int height, const QString &family, const QString &text);

} // namespace qb
