// The page figures of a book's order: the pages the user is shown and the
// order names, and the catalogue row that prices them. The book wizard's
// price, the order wizard's price page and the order file take them from here,
// so a book is priced at the pages it is ordered with.
#pragma once
#include <QString>

namespace qb {

// A ring-bound book, made of single leaves: "CC" and "CCG" (compared exactly).
inline bool isRingBoundBook(const QString &code)
{
    return code == QLatin1String("CC") || code == QLatin1String("CCG");
}

// The pages of a book of `pageCount` page slots as the user is shown them: the
// leaves of a ring-bound book (one more than its last slot), else the inner
// pages of the spreads (two a slot, less the cover's two).
inline int bookShownPages(const QString &code, int pageCount)
{
    return isRingBoundBook(code) ? pageCount + 1 : 2 * pageCount - 2;
}

// The page count of the catalogue row that prices a book shown with
// `shownPages`: the large ring-bound book's rows count the printed sides of
// its leaves without the two covers; every other book's its shown pages.
inline int bookPriceRowPages(const QString &code, int shownPages)
{
    return code == QLatin1String("CCG") ? 2 * shownPages - 4 : shownPages;
}

} // namespace qb
