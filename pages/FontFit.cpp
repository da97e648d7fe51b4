#include "pages/FontFit.h"

#include <QFont>
#include <QHash>
#include <QPainterPath>
#include <algorithm>

namespace qb {

namespace {

constexpr int kLargest = 499;

QRectF outlineBounds(int size, const QString &family, const QString &text)
{
    // Regular first; a family that has no regular face gets bold, then italic.
    for (int style = 0; style < 3; ++style) {
        QFont font(family);
        font.setPixelSize(size);
        font.setBold(style == 1);
        font.setItalic(style == 2);
        QPainterPath path;
        path.addText(0, 0, font, text);
        if (!path.isEmpty() || text.trimmed().isEmpty())
            return path.boundingRect();
    }
    return QRectF();
}

bool fits(int size, int maxW, int maxH, const QString &family, const QString &text)
{
    const QRectF r = outlineBounds(size, family, text);
    return r.width() <= maxW && r.height() <= maxH;
}

} // namespace

int fittingFontSize(int width, int height, const QString &family, const QString &text)
{
    // New calendars ask for the same box and year on every page: remember answers.
    static QHash<QString, int> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(width).arg(height).arg(family, text);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();

    const int maxW = width / 3 * 2;
    const int maxH = height / 3 * 2;
    int result = 0;
    // Outline size grows with the em size: start just above the proportional
    // estimate, and only when that start does not fit search from the top.
    const QRectF big = outlineBounds(kLargest, family, text);
    int start = kLargest;
    if (big.width() > 0 && big.height() > 0) {
        const double scale = std::min(maxW / big.width(), maxH / big.height());
        start = std::clamp(static_cast<int>(kLargest * scale) + 3, 1, kLargest);
        if (start < kLargest && fits(start, maxW, maxH, family, text))
            start = kLargest;
    }
    for (int size = start; size >= 1; --size) {
        if (fits(size, maxW, maxH, family, text)) {
            result = size;
            break;
        }
    }
    cache.insert(key, result);
    return result;
}

} // namespace qb
