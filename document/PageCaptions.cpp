#include "document/PageCaptions.h"

#include "document/DrelmoDoc.h"
#include "platform/LanguageTexts.h"

QString CardPageCaption(const CDrelmoDoc &doc, int page)
{
    const bool doublePage =
        doc.m_nFormat >= 0 && doc.m_nFormat < CDrelmoDoc::kFormats && doc.m_formats[doc.m_nFormat].m_bDoublePage;
    const bool inside = doublePage && page % 2 == 1;
    const int card = doublePage ? page / 2 + 1 : page + 1;
    auto text = [&doc](TextKey k) { return doc.m_pTexts ? doc.m_pTexts->Text(k) : QString(); };
    return QStringLiteral("%1. %2 %3")
        .arg(card)
        .arg(text(TextKey::MainText36), text(inside ? TextKey::MainText38 : TextKey::MainText37));
}

QString BookPageCaption(const CDrelmoDoc &doc, int page)
{
    auto text = [&doc](TextKey k) { return doc.m_pTexts ? doc.m_pTexts->Text(k) : QString(); };
    const QString code =
        doc.m_nFormat >= 0 && doc.m_nFormat < CDrelmoDoc::kFormats ? doc.m_formats[doc.m_nFormat].m_strCode : QString();
    if (code == QLatin1String("CC") || code == QLatin1String("CCG"))
        return QStringLiteral("%1 %2").arg(text(TextKey::MainText3)).arg(page + 1);
    const int n = doc.m_nPageCount;
    if (page == 0)
        return text(TextKey::MainText2);
    if (page == 1)
        return text(TextKey::MainText3) + QStringLiteral(" 1");
    if (page == n)
        return QStringLiteral("%1 %2").arg(text(TextKey::MainText3)).arg(2 * n - 2);
    return QStringLiteral("%1 %2+%3").arg(text(TextKey::MainText4)).arg(2 * page - 2).arg(2 * page - 1);
}
