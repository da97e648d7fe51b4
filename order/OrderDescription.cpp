/*
 * Builds the description's lines with bare "\n" ends and turns the joined text into bytes; only
 * Encode writes CR LF, so it comes last.
 */
#include "order/OrderDescription.h"

#include "pages/BookPages.h"
#include "pages/ProductType.h"

namespace OrderDescription {

QString PageFigureLine(int productType, const QString &code, int n, bool twoUp)
{
    switch (productType) {
    case ProductBook:
        return QStringLiteral("PAG %1\n").arg(qb::bookShownPages(code, n));
    case ProductCalendar:
        if (code == QLatin1String("KPH"))
            return QStringLiteral("PAG 40\n");
        return QStringLiteral("PAG %1\n").arg(n + 1);
    case ProductPoster:
        return QStringLiteral("PAG ") + code + QLatin1Char('\n');
    case ProductCards:
        // Whole-number halving: with twoUp, an n of 25 gives "PAG 12".
        return QStringLiteral("PAG %1\n").arg(twoUp ? n / 2 : n);
    default:
        return QString();
    }
}

QString Line(const char *key, const QString &value)
{
    return QLatin1String(key) + QLatin1Char(' ') + value + QLatin1Char('\n');
}

QByteArray Encode(const QString &lines)
{
    QByteArray out;
    out.reserve(lines.size() + 16);
    for (const QChar c : lines) {
        if (c == QLatin1Char('\n'))
            out.append("\r\n");
        else
            out.append(c.unicode() <= 0xFF ? char(c.unicode()) : '?');
    }
    return out;
}

} // namespace OrderDescription
