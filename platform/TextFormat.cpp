#include "platform/TextFormat.h"

namespace qb {

namespace {

// Bounds on what a placeholder may ask for, so a text cannot make one value
// fill megabytes.
constexpr int kMaxWidth = 999;
constexpr int kMaxPrecision = 99;

QString pad(QString piece, int width, bool left)
{
    if (piece.size() >= width)
        return piece;
    return left ? piece.leftJustified(width) : piece.rightJustified(width);
}

} // namespace

QChar DecimalSeparator(const QString &languageText)
{
    return languageText.size() == 1 ? languageText[0] : QChar(u'.');
}

QString FormatText(const QString &format, const QVariantList &args, SlashN slashN, QChar decimalSeparator)
{
    QString out;
    qsizetype next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (slashN == SlashN::LineBreak && c == u'/' && i + 1 < n && format[i + 1] == u'n') {
            out += u'\n';
            ++i;
            continue;
        }
        if (c != u'%' || i + 1 >= n) {
            out += c;
            continue;
        }
        if (format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // %[flags][width][.precision][length]conversion
        qsizetype j = i + 1;
        QString flags;
        while (j < n && QStringLiteral("-+ #0").contains(format[j])) {
            if (!flags.contains(format[j]))
                flags += format[j];
            ++j;
        }
        int width = 0;
        while (j < n && format[j].isDigit()) {
            width = qMin(width * 10 + format[j].digitValue(), kMaxWidth);
            ++j;
        }
        int precision = -1;
        if (j < n && format[j] == u'.') {
            precision = 0;
            ++j;
            while (j < n && format[j].isDigit()) {
                precision = qMin(precision * 10 + format[j].digitValue(), kMaxPrecision);
                ++j;
            }
        }
        while (j < n && QStringLiteral("hlLqjzt").contains(format[j]))
            ++j;
        const char conv = j < n ? format[j].toLatin1() : 0;
        if (next >= args.size() || !conv || !QByteArrayLiteral("diusfFeEgG").contains(conv)) {
            out += c; // not ours to fill: the rest of it follows as plain text
            continue;
        }
        const QVariant &v = args[next++];
        const bool left = flags.contains(u'-');
        if (conv == 's') {
            out += pad(v.toString(), width, left);
        } else {
            // Only checked parts reach the formatter: flags from the set above,
            // bounded numbers, one known conversion, one number.
            QString conversion = QLatin1Char('%') + flags;
            if (conv == 'd' || conv == 'i' || conv == 'u')
                conversion.remove(u'#'); // the alternate form is not defined for whole numbers
            if (width > 0)
                conversion += QString::number(width);
            if (precision >= 0)
                conversion += QLatin1Char('.') + QString::number(precision);
            const QByteArray f = conversion.toLatin1();
            if (conv == 'd' || conv == 'i')
                out += QString::asprintf((f + "lld").constData(), v.toLongLong());
            else if (conv == 'u' && v.toLongLong() < 0)
                out += QString::asprintf((f + "lld").constData(), v.toLongLong()); // a negative value keeps its sign
            else if (conv == 'u')
                out += QString::asprintf((f + "llu").constData(), v.toULongLong());
            else
                out += QString::asprintf((f + conv).constData(), v.toDouble()).replace(u'.', decimalSeparator);
        }
        i = j;
    }
    return out;
}

} // namespace qb
