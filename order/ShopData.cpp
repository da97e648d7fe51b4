#include "order/ShopData.h"

#include "document/DrelmoDoc.h"
#include "order/OrderPricing.h"
#include "platform/LanguageTexts.h"

#include <QFile>

QString ShopData::FileForCountryCode(const CDrelmoDoc &doc, int code)
{
    const int languages = doc.m_pTexts ? doc.m_pTexts->GetLanguageCount() : 0;
    if (languages <= 0)
        return QString();
    int language = 0;
    for (int i = 0; i < languages; ++i) {
        bool ok = false;
        const int id = doc.m_pTexts->LanguageID(i).trimmed().toInt(&ok);
        if (ok && id == code)
            language = i; // the last match wins
    }
    const QString folder = doc.m_pTexts->LanguageFolder(language);
    if (folder.isEmpty())
        return QString();
    return CDrelmoDoc::GetProgramFile(QStringLiteral("res/") + folder, QStringLiteral("dqgp.db"), QString());
}

QString ShopData::FileForCustomer(const CDrelmoDoc &doc)
{
    const int index = OrderPricing::CustomerCountryIndex();
    const int code = index >= 0 && index < CDrelmoDoc::kCountries ? doc.m_nCountryCodes[index] : 0;
    return FileForCountryCode(doc, code);
}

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
    d.Read(resFolder + QStringLiteral("dqgp.db"));
    return d.partner;
}
