/*
 * Fills printf-style texts from a list of variants, so a format that doesn't fit its arguments
 * can't read stray memory as printf could.
 */
#include "transfer/TransferText.h"

QString FormatTransferText(const QString &format, const QVariantList &args)
{
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int precision = -1;
        if (format[j] == QLatin1Char('.')) {
            qsizetype k = j + 1;
            while (k < format.size() && format[k].isDigit())
                ++k;
            // "%.2f" gives 2; "%.f" has no digits and gives 0, while no dot leaves -1, which means
            // six decimals.
            precision = format.mid(j + 1, k - j - 1).toInt();
            j = k;
        }
        if (j < format.size() && format[j] == QLatin1Char('l'))
            ++j;
        // An unknown or unfilled place stays readable: only the '%' is written and the scan goes
        // on behind it, so "%d %d" with the single argument 5 gives "5 %d".
        if (j >= format.size() || !QStringLiteral("sdiuf").contains(format[j]) || next >= args.size()) {
            out += c;
            continue;
        }
        const QVariant &v = args[next++];
        switch (format[j].toLatin1()) {
        case 's': out += v.toString(); break;
        case 'f': out += QString::number(v.toDouble(), 'f', precision < 0 ? 6 : precision); break;
        default: out += QString::number(v.toLongLong()); break;
        }
        i = j;
    }
    return out;
}

QString WithLineBreaks(QString text)
{
    return text.replace(QLatin1String("/n"), QLatin1String("\n"));
}
