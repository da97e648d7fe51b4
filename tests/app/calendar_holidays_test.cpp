// The calendar as the wizard shows it and the designer marks it: the design
// preview and the title page drawn in the shape of the chosen format; and the
// holidays of its user's country: the English user (en-GB) gets the bank
// holidays of England and Wales, the German user the German holidays, each
// from the holiday file of the interface language (checked on the calendar
// the running designer starts, through the calendar grid's own holiday test,
// in the calendar's first year).
#include "WizardWindows.h"
#include "QtTestApp.h"

#include "document/PictureObjList.h"
#include "wizards/CalendarWizard.h"

#include <QLabel>

#include <QDate>

namespace {

using qbtest::kLanguages;
using qbtest::WizardWindows;

// The first `weekday` (Qt: Monday 1) on or after a date.
QDate onOrAfter(QDate d, int weekday) { return d.addDays((weekday - d.dayOfWeek() + 7) % 7); }

TEST_F(WizardWindows, ACalendarMarksTheHolidaysOfItsUsersCountry)
{
    for (size_t l = 0; l < std::size(kLanguages); ++l) {
        SCOPED_TRACE(kLanguages[l].folder);
        const bool english = l == 1;
        ASSERT_NO_FATAL_FAILURE(start("/kalender", kLanguages[l]));
        const CPictureObjList &page = *doc().m_pages[1];
        for (int year = doc().m_nStartYear; year == doc().m_nStartYear; ++year) {
            SCOPED_TRACE(year);
            const struct {
                QDate date;
                bool german, british;
            } days[] = {
                {QDate(year, 10, 3), true, false},                       // German Unity Day
                {QDate(year, 5, 1), true, false},                        // Labour Day
                {onOrAfter(QDate(year, 5, 1), 1), false, true},          // Early May bank holiday
                {onOrAfter(QDate(year, 5, 25), 1), false, true},         // Spring bank holiday
                {onOrAfter(QDate(year, 8, 25), 1), false, true},         // Summer bank holiday
                {QDate(year, 12, 26), true, true},                       // Boxing Day
            };
            for (const auto &d : days) {
                // Where a country's rules meet on one day (1 May a Monday, Whit
                // Monday on the last Monday of May) the other's answer says nothing.
                if (english ? (!d.british && d.date.dayOfWeek() == 1) : (!d.german && d.date.month() == 5))
                    continue;
                EXPECT_EQ(page.IsHoliday(d.date.day(), d.date.month(), d.date.year()), english ? d.british : d.german)
                    << d.date.toString(Qt::ISODate).toStdString();
            }
        }
        frame()->close();
        m_app.reset();
    }
}

// The slim weekly desk calendar is landscape (2480 x 1181): the start page's
// design preview and the title page show it across, in its proportions,
// whatever shape the design's picture has; an upright format stays upright.
TEST_F(WizardWindows, TheCalendarWizardShowsTheChosenFormatsShape)
{
    ASSERT_NO_FATAL_FAILURE(start("/kalender"));
    for (const char *code : {"KT6", "K5"}) {
        SCOPED_TRACE(code);
        const FormatRecord &f = doc().m_formats[qbtest::formatWithCode(doc(), code)];
        const double shape = double(f.m_nPageWidth) / f.m_nPageHeight;
        double preview = 0, cover = 0;
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Kal &>(s);
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, code));
            click(sheet, sheet.FormatPage()->m_pWizard);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kStartPage);
            const QPixmap shown = sheet.StartPage()->m_pPreview->pixmap();
            ASSERT_FALSE(shown.isNull()) << "a design is previewed";
            preview = double(shown.width()) / shown.height();
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kCoverPage);
            const QImage &title = sheet.CoverPage()->m_coverImage;
            ASSERT_FALSE(title.isNull());
            cover = double(title.width()) / title.height();
        });
        EXPECT_NEAR(preview, shape, 0.1 * shape) << "the design preview";
        EXPECT_NEAR(cover, shape, 0.05 * shape) << "the title page";
    }
}

} // namespace
