#include "document/QualityIcons.h"

#include <QColor>

namespace {

// A filled disc with a dark rim on white, in the level's traffic-light colour.
QImage makeIcon(QColor fill)
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const double dx = x + 0.5 - 8.0;
            const double dy = y + 0.5 - 8.0;
            const double d2 = dx * dx + dy * dy;
            if (d2 <= 7.5 * 7.5)
                img.setPixelColor(x, y, d2 >= 6.3 * 6.3 ? fill.darker(170) : fill);
        }
    return img;
}

} // namespace

const QImage &QualityIcon(int resourceId)
{
    static const QImage good = makeIcon(QColor(40, 170, 60));
    static const QImage poor = makeIcon(QColor(215, 40, 40));
    static const QImage medium = makeIcon(QColor(240, 190, 30));
    static const QImage none;
    switch (resourceId) {
    case IconQualityGood:
        return good;
    case IconQualityPoor:
        return poor;
    case IconQualityMedium:
        return medium;
    default:
        return none;
    }
}

int QualityIconForLevel(int level)
{
    switch (level) {
    case 0:
        return IconQualityGood;
    case 1:
        return IconQualityMedium;
    case 2:
        return IconQualityPoor;
    default:
        return 0;
    }
}
