/*
 * Finds the data file of the shop that serves a customer and reads the shop's postal address from
 * it. The customer's country index comes from the order settings, the document turns it into a
 * country code, and the language whose id equals that code names the folder of the file. The
 * address is then gathered line by line from tagged entries.
 */
#include "document/ShopDataFile.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"

#include <QFile>

namespace qb {

int customerCountryIndex()
{
    // A missing setting reads as 0, so without stored order data the result is index 0. The index
    // is not range checked here; shopDataFileForCustomer does that.
    const QString s = QStringLiteral("Bestellung");
    return Profile::getInt(s, QStringLiteral("Rechnung"), 0) != 0 ? Profile::getInt(s, QStringLiteral("RechnungLand"), 0)
                                                                  : Profile::getInt(s, QStringLiteral("Land"), 0);
}

QString shopDataFileForCountryCode(const CDrelmoDoc &doc, int code)
{
    const int languages = doc.m_pTexts ? doc.m_pTexts->GetLanguageCount() : 0;
    if (languages <= 0)
        return QString();
    int language = 0;
    // No break on a match: with ids 7, 9, 7 and code 7 the result is index 2. Without a match,
    // language keeps its 0.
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

QString shopDataFileForCustomer(const CDrelmoDoc &doc)
{
    const int index = customerCountryIndex();
    const int code = index >= 0 && index < CDrelmoDoc::kCountries ? doc.m_nCountryCodes[index] : 0;
    return shopDataFileForCountryCode(doc, code);
}

QString shopAddressFromDataFile(const CDrelmoDoc &doc, bool *ok)
{
    const QString file = shopDataFileForCustomer(doc);
    QFile f(file);
    *ok = !file.isEmpty() && f.open(QIODevice::ReadOnly);
    if (!*ok)
        return QString();
    QString address;
    while (!f.atEnd()) {
        // A tag takes three bytes and one separator byte follows, so the value starts at offset 4.
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        const QByteArray tag = line.left(3);
        // One byte, one character: the file is ISO 8859-1.
        const QString value = QString::fromLatin1(line.mid(4));
        // FFI assigns while the other tags append, so it starts the address afresh and drops lines
        // gathered before it.
        if (tag == "FFI")
            address = value;
        else if (tag == "FST" || tag == "FPL" || tag == "FOR" || tag == "FLA")
            address += QStringLiteral("\r\n") + value;
    }
    return address;
}

} // namespace qb
