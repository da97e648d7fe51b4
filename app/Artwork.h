// The program's bitmap resources, drawn in code: toolbar buttons (normal, hot and
// disabled images), the splitter grips, the warning picture and the start
// window's two pictures. Each comes back
// as it would from a resource file, at its own size, with the toolbar images on
// the mask colour RGB(192,192,192) that the image lists make transparent.
#pragma once
#include <QColor>
#include <QImage>
#include <QPixmap>

namespace qb {

inline constexpr QRgb kMaskColour = 0xFFC0C0C0; // RGB(192,192,192)

// The bitmap of a resource id; a null image for an id the program has no picture for.
QImage resourceBitmap(int id);

// A bitmap with its mask colour turned transparent, as an image list adds it.
QPixmap maskedPixmap(const QImage &bitmap, QRgb maskColour = kMaskColour);

} // namespace qb
