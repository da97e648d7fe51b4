#include "transfer/TransferText.h"

namespace qb::transfer {

QString FormatText(const QString &format, const QVariantList &args)
{
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        QChar c = format[i];
        if (c == QLatin1Char('/') && i + 1 < format.size() && format[i + 1] == QLatin1Char('n')) {
            out += QLatin1Char('\n');
            ++i;
            continue;
        }
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // %[flags][width][.precision][l|h]conversion
        int j = i + 1;
        QString conversion = QStringLiteral("%");
        while (j < format.size() && QStringLiteral("-+ #0").contains(format[j]))
            conversion += format[j++];
        int digits = 0;
        while (j < format.size() && format[j].isDigit() && digits < 3) {
            conversion += format[j++];
            ++digits;
        }
        if (j < format.size() && format[j] == QLatin1Char('.')) {
            conversion += format[j++];
            digits = 0;
            while (j < format.size() && format[j].isDigit() && digits < 2) {
                conversion += format[j++];
                ++digits;
            }
        }
        while (j < format.size() && (format[j] == QLatin1Char('l') || format[j] == QLatin1Char('h')))
            ++j;
        if (j >= format.size() || next >= args.size()) {
            out += format.mid(i, j - i + (j < format.size() ? 1 : 0));
            i = j;
            continue;
        }
        char conv = format[j].toLatin1();
        const QVariant &v = args[next];
        switch (conv) {
        case 'd':
        case 'i':
            out += QString::asprintf(qPrintable(conversion + QStringLiteral("lld")), v.toLongLong());
            break;
        case 'u':
            out += QString::asprintf(qPrintable(conversion + QStringLiteral("llu")), v.toULongLong());
            break;
        case 'f':
        case 'g':
        case 'e':
            out += QString::asprintf(qPrintable(conversion + QLatin1Char(conv)), v.toDouble());
            break;
        case 's':
            out += v.toString();
            break;
        default:
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        ++next;
        i = j;
    }
    return out;
}

} // namespace qb::transfer
