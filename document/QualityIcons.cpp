#include "document/QualityIcons.h"

#include <QColor>

namespace {

// A square badge in the level's traffic-light colour with a dark rim: the
// icons are opaque, so they fill their square completely.
QImage makeIcon(QColor fill)
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(fill.darker(170));
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 15; ++x)
            img.setPixelColor(x, y, fill);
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
