/*
 * Turns a shop's tagged text lines into the public fields of ShopData. Read opens the file and
 * hands all its bytes to Parse, PartnerNumber does the same for one folder and returns a single
 * field, and the two path lookups pass straight on to the document layer.
 */
#include "order/ShopData.h"

#include "document/ShopDataFile.h"

#include <QFile>

QString ShopData::FileForCountryCode(const CDrelmoDoc &doc, int code) { return qb::shopDataFileForCountryCode(doc, code); }

QString ShopData::FileForCustomer(const CDrelmoDoc &doc) { return qb::shopDataFileForCustomer(doc); }

// Fields whose tags are missing from bytes keep what they held, so an object used twice mixes both
// files.
void ShopData::Parse(const QByteArray &bytes)
{
    const QString text = QString::fromLatin1(bytes);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        QString line = text.mid(start, end - start);
        start = end + 1;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString tag = line.left(3);
        // "PNR 123" gives the tag "PNR" and the value "123"; a line of four characters or fewer
        // gives an empty value, which still replaces an earlier one.
        const QString value = line.size() > 4 ? line.mid(4) : QString();
        QString *field = nullptr;
        if (tag == QLatin1String("FFI"))
            field = &company;
        else if (tag == QLatin1String("FKO"))
            field = &account;
        else if (tag == QLatin1String("FBL"))
            field = &bankCode;
        else if (tag == QLatin1String("FBA"))
            field = &bankName;
        else if (tag == QLatin1String("FBI"))
            field = &bic;
        else if (tag == QLatin1String("FIB"))
            field = &iban;
        else if (tag == QLatin1String("FST"))
            field = &street;
        else if (tag == QLatin1String("FPL"))
            field = &postcode;
        else if (tag == QLatin1String("FOR"))
            field = &town;
        else if (tag == QLatin1String("FLA"))
            field = &country;
        else if (tag == QLatin1String("PNR"))
            field = &partner;
        if (field)
            *field = value;
    }
}

bool ShopData::Read(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Parse(f.readAll());
    return true;
}

QString ShopData::PartnerNumber(const QString &resFolder)
{
    ShopData d;
    // The result can be ignored: after a failed read partner is still empty.
    d.Read(resFolder + QStringLiteral("dqgp.db"));
    return d.partner;
}
