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
