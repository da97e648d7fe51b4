/*
 * Builds the captions that name a page slot: cards by card and side, books by page or spread,
 * calendars by month or week. Slots count from 0, the card and page numbers shown from 1.
 * ObjectPageCaption picks the rule by product type and reuses the book and calendar captions, but
 * narrows a book spread to the one page an object lies on. Without a text table the words stay
 * empty.
 */
#include "document/PageCaptions.h"

#include "document/DrelmoDoc.h"
#include "document/PageRect.h"
#include "document/PictureObjList.h"
#include "pages/BookPages.h"
#include "platform/LanguageTexts.h"

QString CardPageCaption(const CDrelmoDoc &doc, int page)
{
    const bool doublePage =
        doc.m_nFormat >= 0 && doc.m_nFormat < CDrelmoDoc::kFormats && doc.m_formats[doc.m_nFormat].m_bDoublePage;
    // With double pages two slots share a card and the odd one is its inside: slot 3 is the inside
    // of card 2, but card 4 in other formats.
    const bool inside = doublePage && page % 2 == 1;
    const int card = doublePage ? page / 2 + 1 : page + 1;
    auto text = [&doc](TextKey k) { return doc.m_pTexts ? doc.m_pTexts->Text(k) : QString(); };
    return QStringLiteral("%1. %2 %3")
        .arg(card)
        .arg(text(TextKey::MainText36), text(inside ? TextKey::MainText38 : TextKey::MainText37));
}

namespace {

bool ringBound(const CDrelmoDoc &doc)
{
    const QString code =
        doc.m_nFormat >= 0 && doc.m_nFormat < CDrelmoDoc::kFormats ? doc.m_formats[doc.m_nFormat].m_strCode : QString();
    return qb::isRingBoundBook(code);
}

} // namespace

QString BookPageCaption(const CDrelmoDoc &doc, int page)
{
    auto text = [&doc](TextKey k) { return doc.m_pTexts ? doc.m_pTexts->Text(k) : QString(); };
    if (ringBound(doc))
        return QStringLiteral("%1 %2").arg(text(TextKey::MainText3)).arg(page + 1);
    const int n = doc.m_nPageCount;
    if (page == 0)
        return text(TextKey::MainText2);
    if (page == 1)
        return text(TextKey::MainText3) + QStringLiteral(" 1");
    // The last slot is a single page: with n = 14 it reads 26, after 24+25 for slot 13.
    if (page == n)
        return QStringLiteral("%1 %2").arg(text(TextKey::MainText3)).arg(2 * n - 2);
    return QStringLiteral("%1 %2+%3").arg(text(TextKey::MainText4)).arg(2 * page - 2).arg(2 * page - 1);
}

QString CalendarPageCaption(const CDrelmoDoc &doc, int page)
{
    auto text = [&doc](TextKey k) { return doc.m_pTexts ? doc.m_pTexts->Text(k) : QString(); };
    const int n = doc.m_nPageCount;
    if (n == 0)
        return text(TextKey::MainText40);
    if (page == 0)
        return text(TextKey::MainTextKal0);
    // Must precede the test for pages past 12, which would otherwise catch most weeks.
    if (n > 50) // a week calendar
        return size_t(page) < doc.m_pages.size() && doc.m_pages[size_t(page)]
                   ? doc.WeekCaption(doc.m_pages[size_t(page)]->WeekNumber())
                   : QString();
    if (page > 12)
        return text(TextKey::MainTextKal1);
    // Start month 9 and page 5 give 13, wrapped to 1; page 12 gives 20, wrapped to 8.
    int month = page + doc.m_nStartMonth - 1;
    if (month > 12)
        month -= 12;
    return month >= 1 && month <= 12 ? doc.m_strMonthNames[month] : QString();
}

QString ObjectPageCaption(const CDrelmoDoc &doc, int slot, const PageRect &b)
{
    auto text = [&doc](TextKey k) { return doc.m_pTexts ? doc.m_pTexts->Text(k) : QString(); };
    auto page = [&](int n) { return QStringLiteral("%1 %2").arg(text(TextKey::MainText3)).arg(n); };
    switch (doc.m_nProductType) {
    case ProductBook: {
        if (slot == 0 || ringBound(doc))
            return BookPageCaption(doc, slot);
        if (slot == 1)
            return page(1);
        // A spread's object belongs to the page under its centre; the last
        // slot is one page.
        const bool right = slot != doc.m_nPageCount && (b.left + b.right) / 2 >= doc.m_nPageWidth / 2;
        // Slot 3 gives 4 on the left and 5 on the right, matching BookPageCaption's 4+5.
        return page(2 * slot - (right ? 1 : 2));
    }
    case ProductCalendar:
        return CalendarPageCaption(doc, slot);
    case ProductPoster:
        return page(1);
    default:
        return page(slot + 1);
    }
}
