#include "wizards/WizardText.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"

namespace qb::wizard {

QString FormatText(const QString &format, const QVariantList &args)
{
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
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
        int j = i + 1;
        bool leftAlign = false, zeroPad = false;
        while (j < format.size() && QStringLiteral("-+ #0").contains(format[j])) {
            leftAlign |= format[j] == QLatin1Char('-');
            zeroPad |= format[j] == QLatin1Char('0');
            ++j;
        }
        int width = 0, precision = -1;
        while (j < format.size() && format[j].isDigit() && width < 1000)
            width = width * 10 + format[j++].digitValue();
        if (j < format.size() && format[j] == QLatin1Char('.')) {
            precision = 0;
            ++j;
            while (j < format.size() && format[j].isDigit() && precision < 100)
                precision = precision * 10 + format[j++].digitValue();
        }
        while (j < format.size() && QStringLiteral("hlLqjzt").contains(format[j]))
            ++j;
        if (j >= format.size() || next >= args.size()) {
            out += c;
            continue;
        }
        const QChar conv = format[j];
        QString piece;
        const QVariant &v = args[next];
        switch (conv.toLatin1()) {
        case 'd': case 'i': case 'u': piece = QString::number(v.toLongLong()); break;
        case 's': piece = v.toString(); break;
        case 'f': case 'F': piece = QString::number(v.toDouble(), 'f', precision < 0 ? 6 : precision); break;
        case 'g': case 'G': piece = QString::number(v.toDouble(), 'g', precision < 0 ? 6 : qMax(precision, 1)); break;
        default:
            out += c;
            continue;
        }
        ++next;
        if (piece.size() < width)
            piece = leftAlign ? piece.leftJustified(width)
                              : piece.rightJustified(width, zeroPad && conv != QLatin1Char('s') ? QLatin1Char('0') : QLatin1Char(' '));
        out += piece;
        i = j;
    }
    return out;
}

QString LineBreaks(QString text)
{
    text.replace(QLatin1String("/r/n"), QLatin1String("\n"));
    text.replace(QLatin1String("/n"), QLatin1String("\n"));
    return text;
}

QString Text(const CDrelmoDoc &doc, TextKey key)
{
    return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString();
}

QString ArticleInfo(const CDrelmoDoc &doc, int article)
{
    QString info = doc.m_articles[qBound(0, article, CDrelmoDoc::kArticles - 1)].m_strInfo;
    info.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return info;
}

} // namespace qb::wizard
