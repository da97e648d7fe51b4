/*
 * Builds an order number from two names and the time of day, then moves its last four digits on
 * while the order folder already holds that name. Make touches no disk; MakeUnique takes its
 * result and looks for existing files and folders.
 */
#include "order/OrderNumber.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace OrderNumber {

// Letters outside a to z, such as "ä", stay as typed.
QString Initial(const QString &name)
{
    const QString t = name.trimmed();
    if (t.isEmpty())
        return QString();
    QChar c = t.at(0);
    if (c >= u'a' && c <= u'z')
        c = QChar(c.unicode() - 'a' + 'A');
    return QString(c);
}

QString Make(const QTime &time, const QString &firstName, const QString &surname)
{
    int s = time.hour() * 3600 + time.minute() * 60 + time.second();
    LegacyRand rand(unsigned(s) * 999u);
    // Ranges from 999 to 9999, so four digits always suffice. At midnight the seed is 0, the draw
    // 38, and 38 * 9000 / 32767 + 999 gives 1009.
    const int n = rand.next() * 9000 / 32767 + 999;
    // Done after seeding, so the draw depends on the real second.
    if (s < 10000)
        s += 10000;
    return Initial(firstName) + Initial(surname) + QString::asprintf("-%05d-%04d", s, n);
}

namespace {

bool taken(const QString &folder, const QString &number, const QStringList &extensions)
{
    const QString base = folder + QLatin1Char('/') + number;
    if (QFileInfo::exists(base))
        return true;
    for (const QString &ext : extensions)
        if (QFileInfo::exists(base + ext))
            return true;
    return false;
}

} // namespace

QString MakeUnique(const QString &number, const QString &orderFolder, const QStringList &extensions)
{
    static const QRegularExpression format(QStringLiteral("^(.*-\\d{5}-)(\\d{4})$"));
    const QRegularExpressionMatch m = format.match(number);
    if (!m.hasMatch() || !taken(orderFolder, number, extensions))
        return number;
    const QString head = m.captured(1);
    int digits = m.captured(2).toInt();
    // Ten thousand steps try each ending once, the original last.
    for (int k = 0; k < 10000; ++k) {
        digits = (digits + 1) % 10000;
        const QString candidate = head + QStringLiteral("%1").arg(digits, 4, 10, QLatin1Char('0'));
        if (!taken(orderFolder, candidate, extensions))
            return candidate;
    }
    return number;
}

} // namespace OrderNumber
