// A calendar made by the calendar wizard in the running designer, as a user
// makes it: the format chosen in the wizard's list, Next through the design,
// title and layout pages with what they offer, every picture of the folder
// chosen, "edit the calendar". Every page then prints inside the cut line and
// clear of the binding: the wizard's layouts and title page were drawn for a page
// without holes (the desk calendar's picture started at 4 % of the height,
// under the holes), and some run off the page (the desk calendar's month name,
// the year planner's row of months, the register calendar's table).
#include "WizardWindows.h"
#include "QtTestApp.h"

#include "pages/CalendarPrintCheck.h"

#include "document/PictureObjList.h"
#include "wizards/CalendarWizard.h"

namespace {

using qbtest::WizardWindows;

TEST_F(WizardWindows, ACalendarMadeByTheWizardPrintsOnItsPagesAndClearOfTheBinding)
{
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"),
                             qbtest::makePictures(qpath("fotos"), 13));
    // The wall calendar in landscape (its six-row months ran into the cut
    // margin); desk calendars, large and small; the year planner (no
    // binding); the register calendar (wire-bound, its cover larger than its
    // month pages).
    for (const char *code : {"K7", "KT4", "KT3", "KP5", "KPH"}) {
        SCOPED_TRACE(code);
        ASSERT_NO_FATAL_FAILURE(start("/kalender"));
        const int format = qbtest::formatWithCode(doc(), code);
        ASSERT_GE(format, 0);
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Kal &>(s);
            ASSERT_NO_FATAL_FAILURE(toPicturePage(sheet, code));
            ASSERT_NO_FATAL_FAILURE(chooseAllAndEdit(sheet));
        });
        ASSERT_EQ(doc().m_nFormat, format);
        int pictures = 0;
        const int last = std::min<int>(doc().m_nPageCount, CDrelmoDoc::kCalendarSlots - 1);
        for (int i = 0; i <= last; ++i) {
            const CPictureObjList &page = *doc().m_pages[size_t(i)];
            for (const CPictureObj *o : page.Objects())
                pictures += !o->m_bText && !o->m_bBackground && !o->m_bPlaceholder;
            const std::string wrong = qbtest::misprinted(page, QSizeF(doc().CalendarPageSize(i)), doc().m_formats[format]);
            EXPECT_TRUE(wrong.empty()) << "page " << i << " (month code " << page.m_nMonthCode << "):\n" << wrong;
        }
        EXPECT_GE(pictures, 1) << "the chosen pictures went onto the pages";
        frame()->close();
        m_app.reset();
    }
}

} // namespace
