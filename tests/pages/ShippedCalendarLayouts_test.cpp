// The shipped calendar layouts as the user puts them on a page: whatever the
// layout's frames and calendar boxes say, the page prints on its paper and
// below the binding. The layouts were drawn for the page without its holes,
// and some (the desk calendar's upright month name in a flat box, the year
// planners' row of month names, the register calendar's table) run off it.
#include "pages/CalendarPrintCheck.h"
#include "pages/DocFixture.h"

#include "document/PictureObjList.h"

using qbtest::DocTest;

namespace {

class ShippedCalendarLayouts : public DocTest {};

// Every shipped calendar format, every layout the layout pane offers for it,
// put on every month, week or year page of the calendar as the layout pane
// puts it on the whole page; then the page's grid is built, as the pane has
// it built. Each page is checked on its own: each month has its own name.
TEST_F(ShippedCalendarLayouts, EveryMonthOfEveryOfferedLayoutPrintsOnItsPageAndClearOfTheBinding)
{
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers (some ten times slower) the table would run for
    // half an hour and find no memory fault that the other cases, which fit
    // pages of every kind too, do not: it measures where the fit puts
    // things, and runs in the normal build.
    GTEST_SKIP() << "the normal build runs this table";
#endif
    auto doc = makeDoc({QStringLiteral("/kalender")});
    doc->OnNewDocument();
    doc->CompleteStartUp();
    doc->m_bWarnings = false;
    int formats = 0, layouts = 0, pages = 0, bound = 0;
    for (int f = 0; f < CDrelmoDoc::kFormats; ++f) {
        const FormatRecord &format = doc->m_formats[f];
        if (format.m_strCode.isEmpty() || format.m_nPageWidth <= 0)
            continue;
        SCOPED_TRACE(qPrintable(format.m_strCode));
        const int was = doc->m_nFormat;
        doc->m_nFormat = f;
        doc->ChangeCalendarFormat(was);
        ++formats;
        bound += format.BindingDepth() > 0;
        for (int position = 0; position < CDrelmoDoc::kLayoutIndexLarge; ++position) {
            const int layout = doc->m_layoutIndex1[position];
            if (layout < 0)
                break;
            SCOPED_TRACE(qPrintable(doc->m_layouts[layout].m_strFile));
            ++layouts;
            const int last = std::min<int>(doc->m_nPageCount, CDrelmoDoc::kCalendarSlots - 1);
            std::string first; // the first page out of place, with what lies wrong on it
            int wrongPages = 0;
            // A year planner's one page is its first; a title page carries no calendar.
            for (int i = 0; i <= last; ++i) {
                CPictureObjList &page = *doc->m_pages[size_t(i)];
                if (page.m_nMonthCode <= 0)
                    continue;
                doc->m_nCurrentPage = i;
                doc->SetPageSize();
                const QSize size(doc->m_nPageWidth, doc->m_nPageHeight);
                page.ApplyLayout(*doc, layout, PageRect(0, 0, size.width(), size.height()), false);
                page.BuildCalendarGrid(&doc->m_holidayDates);
                ++pages;
                const std::string wrong = qbtest::misprinted(page, QSizeF(size), format);
                if (!wrong.empty() && wrongPages++ == 0)
                    first = "page " + std::to_string(i) + " (month code " + std::to_string(page.m_nMonthCode) +
                            "):\n" + wrong;
            }
            EXPECT_EQ(wrongPages, 0) << first;
        }
    }
    doc->m_nCurrentPage = 0;
    doc->SetPageSize();
    EXPECT_GE(formats, 30);
    EXPECT_GE(layouts, 2 * formats) << "most formats offer several layouts";
    EXPECT_GT(bound, formats / 2) << "most calendars are wire-bound";
    EXPECT_GT(pages, 10 * layouts);
}

} // namespace
