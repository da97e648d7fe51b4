// The calendar and colour panels: the size lists, loading a page's settings,
// the attribute each control writes into the page, and "Für alle Monate",
// which returns to page 0 through the view's page change.
#include "PanelFixture.h"
#include "panels/SeitenVorschau.h"

#include "platform/LanguageTexts.h"
#include "platform/Warning.h"
#include "view/ColourPicker.h"
#include "view/FontPreviewCombo.h"

#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

namespace qbtest {
namespace {

// Tests that work the panels in both directions. For writing, a test sets combo boxes or colour
// pickers, calls the panel's handler itself and then reads the page. For loading, LoadFromPage,
// SetColours or RefreshPanels fills the controls and the test checks which values they show and
// which are enabled. Apart from the size box and layout refresh tests, each starts with
// startMonthly, which makes month page 3 current; page() is then the page the handlers write to,
// and m_pages[5] shows whether a change also reached another month.
QStringList entries(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

class CalendarPanelsTest : public PanelTest {
protected:
    // A monthly calendar of twelve months and two note pages, on a month page.
    void startMonthly(int page = 3)
    {
        // The page count is set after the project has started and before GoToPage, because the
        // panels decide by count and page index together whether a page has calendar settings. The
        // page change then loads them for a month page.
        startWithPanels("/kalender");
        m_doc->m_nPageCount = 14;
        m_view->GoToPage(page);
    }
};

TEST(CalendarSizes, TheSizeBoxOffersSizesUpToTheMaximum)
{
    QComboBox box;
    // The expected counts fix both ends of the list: it starts at 6, so a maximum of 5 leaves it
    // empty, and it stops at 300, so 450 gives the same 30 entries as 300.
    const struct {
        int maximum;
        int count;
        const char *last;
    } cases[] = {{450, 30, "300"}, {300, 30, "300"}, {20, 8, "20"}, {6, 1, "6"}, {5, 0, ""}};
    for (const auto &c : cases) {
        // The same box is filled for every case, so a fill has to drop the earlier entries: after
        // the 30 of the second case, a maximum of 20 must leave exactly 8.
        CDlgKal::FillSizeCombo(&box, c.maximum);
        EXPECT_EQ(box.count(), c.count) << c.maximum;
        EXPECT_EQ(box.count() ? box.itemText(box.count() - 1) : QString(), QLatin1String(c.last)) << c.maximum;
    }
}

TEST_F(CalendarPanelsTest, SizeListsKeepTheirChoiceWhereTheyCan)
{
    startMonthly();
    QComboBox *title = m_calendar->Combo(1016), *days = m_calendar->Combo(1251);
    title->setCurrentIndex(10);
    days->setCurrentIndex(2);
    // Refilling keeps the index, not the text. The title list shrinks to 8 entries, so index 10
    // falls back to index 7, which is "20"; the day list still has an index 2 and keeps it.
    m_calendar->FillSizeLists(20, 300, 40, 300);
    EXPECT_EQ(title->count(), 8);
    EXPECT_EQ(title->currentText(), QStringLiteral("20")) << "index 10 no longer exists: the last entry";
    EXPECT_EQ(days->currentText(), QStringLiteral("10")) << "index 2 is kept";
}

TEST_F(CalendarPanelsTest, LoadingAPageEnablesWhatItsLayoutHas)
{
    startMonthly();
    // Starting from the page's own settings keeps the title font filled in. Without one,
    // LoadFromPage would disable the panel and the checks below would say nothing about the
    // layout.
    CDlgKal::PageSettings s = CDlgKal::SettingsOf(page());
    s.titleSize = 96;
    s.daySize = 90;
    s.showTable = false;
    s.showWeekdays = true;
    s.weekdayPosition = 0; // the layout has no weekday row
    s.weekNumberPosition = 2;
    s.showWeekNumbers = false;
    s.yearFlag = true;
    m_calendar->LoadFromPage(s);
    EXPECT_TRUE(m_calendar->Control(1015)->isEnabled());
    // Sizes are held in quarter points and shown in whole points: 96 / 4 is 24, and 90 / 4 is
    // 22.5, which appears as 22.
    EXPECT_EQ(m_calendar->Combo(1016)->currentText(), QStringLiteral("24"));
    EXPECT_EQ(m_calendar->Combo(1251)->currentText(), QStringLiteral("22"));
    EXPECT_EQ(m_calendar->Combo(1257)->currentIndex(), 1);
    EXPECT_FALSE(m_calendar->Picker(1260)->isEnabled());
    for (int id : {1258, 1249, 1049, 1012})
        EXPECT_FALSE(m_calendar->Control(id)->isEnabled()) << id << ": no weekday row, whatever its switch";
    // The week number switch depends on the position, not on the flag: position 2 keeps it usable
    // while showWeekNumbers is false, so it stands at entry 1 and can be switched on again.
    // Control 1252, in contrast, is disabled while they are off.
    EXPECT_TRUE(m_calendar->Control(1259)->isEnabled());
    EXPECT_EQ(m_calendar->Combo(1259)->currentIndex(), 1);
    EXPECT_FALSE(m_calendar->Control(1252)->isEnabled());
    EXPECT_EQ(m_calendar->Combo(1310)->currentIndex(), 0);

    // No title font: the page has no calendar, the panel is disabled (the year choice stays).
    m_calendar->LoadFromPage(CDlgKal::PageSettings{});
    for (int id : {1015, 1016, 1249, 1049, 1250, 1251, 1252, 1253, 1257, 1258, 1259, 1261, 1011, 1012, 1013, 1254, 1260})
        EXPECT_FALSE(m_calendar->Control(id)->isEnabled()) << id;
    EXPECT_TRUE(m_calendar->Control(1310)->isEnabled());
}

TEST_F(CalendarPanelsTest, ControlsWriteTheirAttributeIntoThePage)
{
    startMonthly();
    ASSERT_TRUE(m_calendar->Control(1015)->isEnabled()) << "a month page loads the panel";
    CPictureObjList &p = page();
    // Fonts: the box's text is the page's font.
    CFontPreviewCombo *dayFont = m_calendar->FontBox(1250);
    // A second font is needed, since index 1 is chosen when the box stands at 0.
    ASSERT_GT(dayFont->count(), 1);
    // Picks an entry that is not the current one, so that the page's font really has to change for
    // the check to pass.
    const int other = dayFont->currentIndex() == 0 ? 1 : 0;
    dayFont->setCurrentIndex(other);
    m_calendar->OnSelChangeFont(2);
    EXPECT_EQ(p.m_strDayFont, dayFont->itemText(other));
    // Sizes in quarter points.
    m_calendar->Combo(1016)->setCurrentText(QStringLiteral("36"));
    // The number passed to the handler selects the attribute: 13 goes with box 1016 and the title
    // size, as 2 goes with box 1250 and the day font above. 36 points are stored as 36 * 4 = 144.
    m_calendar->OnSelChangeSize(13);
    EXPECT_EQ(p.m_nTitleFontSize, 144);
    // Any colour sends all five.
    m_calendar->Picker(1011)->SetColour(RGBref(1, 1, 1));
    m_calendar->Picker(1012)->SetColour(RGBref(2, 2, 2));
    m_calendar->Picker(1013)->SetColour(RGBref(3, 3, 3));
    m_calendar->Picker(1254)->SetColour(RGBref(4, 4, 4));
    m_calendar->Picker(1260)->SetColour(RGBref(5, 5, 5));
    // One call writes all the pickers. Each has a different colour, so two attributes mixed up in
    // the handler would show.
    m_calendar->OnColourSelEndOK();
    EXPECT_EQ(p.m_clrTitle, RGBref(1, 1, 1));
    EXPECT_EQ(p.m_clrWeekdays, RGBref(2, 2, 2));
    EXPECT_EQ(p.m_clrDays, RGBref(3, 3, 3));
    EXPECT_EQ(p.m_clrWeekNumbers, RGBref(4, 4, 4));
    EXPECT_EQ(p.m_clrTable, RGBref(5, 5, 5));
    // On/off: entry 0 is on.
    m_calendar->Combo(1257)->setCurrentIndex(0);
    m_calendar->OnSelChangeTable();
    EXPECT_TRUE(p.m_bShowTable);
    // The table's colour picker follows its switch, so it has to be enabled and disabled by the
    // same handler that writes the flag.
    EXPECT_TRUE(m_calendar->Picker(1260)->isEnabled());
    m_calendar->Combo(1257)->setCurrentIndex(1);
    m_calendar->OnSelChangeTable();
    EXPECT_FALSE(p.m_bShowTable);
    EXPECT_FALSE(m_calendar->Picker(1260)->isEnabled());
    EXPECT_TRUE(m_doc->IsModified());
}

TEST_F(CalendarPanelsTest, TheYearChoiceSwitchesRowAndWeekNumbersTogether)
{
    startMonthly();
    CPictureObjList &p = page();
    p.m_nWeekdayPos = 1; // a layout with a weekday row and week numbers
    p.m_nWeekNumberPos = 2;
    p.m_bShowWeekNumbers = true;
    m_calendar->Combo(1259)->setCurrentIndex(-1); // no choice made for the week numbers
    m_calendar->Combo(1310)->setCurrentIndex(1);
    // Entry 1 of the year choice turns the weekday row off along with the year, and the handler
    // also moves box 1258 to entry 1 so that the panel matches the page.
    m_calendar->OnSelChangeYearStyle();
    EXPECT_FALSE(p.m_bShowWeekdays);
    EXPECT_FALSE(p.m_bShowYear);
    EXPECT_TRUE(p.m_bShowWeekNumbers) << "without a choice the week numbers stay";
    EXPECT_EQ(m_calendar->Combo(1258)->currentIndex(), 1);
    EXPECT_FALSE(m_calendar->Control(1249)->isEnabled());
    EXPECT_FALSE(m_doc->m_pages[5]->m_bShowYear) << "the layout went to every calendar page";
    EXPECT_FALSE(m_doc->m_pages[5]->m_bShowWeekdays);

    // This time the week numbers do have a choice, "off". The year choice overrides it: the
    // handler turns them on and moves box 1259 back to entry 0.
    m_calendar->Combo(1259)->setCurrentIndex(1);
    m_calendar->Combo(1310)->setCurrentIndex(0);
    m_calendar->OnSelChangeYearStyle();
    EXPECT_TRUE(p.m_bShowWeekdays);
    EXPECT_TRUE(p.m_bShowWeekNumbers);
    EXPECT_TRUE(p.m_bShowYear);
    EXPECT_EQ(m_calendar->Combo(1259)->currentIndex(), 0);
    EXPECT_TRUE(m_doc->m_pages[5]->m_bShowYear);
    EXPECT_TRUE(m_doc->m_pages[5]->m_bShowWeekdays);
}

// "Für alle Monate" of either panel: the current page becomes 0 through the
// view's page change, so no selection and no snapshot of the month page remain,
// whether the copy was confirmed or declined.
TEST_F(CalendarPanelsTest, ForAllMonthsReturnsToPageZeroThroughThePageChange)
{
    for (bool fromColourPanel : {false, true}) {
        for (bool confirm : {true, false}) {
            startMonthly(3);
            m_doc->m_bWarnings = true;
            CPictureObjList &month = page();
            month.m_clrDays = RGBref(200, 10, 10);
            const QString otherFont = month.m_strDayFont + QStringLiteral("X");
            month.m_strDayFont = otherFont;
            // Read before the button is used, because a confirmed copy overwrites page 5; the
            // declined case must still find this font.
            const QString fifthBefore = m_doc->m_pages[5]->m_strDayFont;
            auto *strip = frame()->findChild<CSeitenVorschau *>();
            ASSERT_TRUE(strip);
            // A snapshot, a selection and strip row 3 are set up first, so that the checks for
            // none, nullptr and row 0 prove a change and not just a starting state. On a page
            // without objects the selection is null from the start.
            m_view->TakeUndoSnapshot();
            m_view->Select(month.GetCount() ? month.Objects().front() : nullptr);
            strip->List()->setCurrentRow(3);
            // Answer 1 confirms and 2 declines. It must be queued before the button is triggered,
            // as the question is put and acted on within that call.
            qb::queueWarningAnswer({confirm ? 1 : 2, 0});
            if (fromColourPanel)
                m_colours->OnApplyToAllMonths();
            else
                m_calendar->ApplyToAllButton()->click();
            const QString what = QStringLiteral("%1 %2").arg(fromColourPanel ? "colours" : "calendar").arg(confirm);
            EXPECT_EQ(m_doc->m_nCurrentPage, 0) << what.toStdString();
            EXPECT_EQ(m_view->Selected(), nullptr) << what.toStdString();
            EXPECT_EQ(m_doc->m_nUndoCount, -1) << "the month page's snapshot is gone: " << what.toStdString();
            EXPECT_EQ(strip->List()->currentRow(), 0) << "the strip follows to the title page: " << what.toStdString();
            // The day font is expected on page 5 for either panel, so the colour panel's button
            // copies calendar settings as well.
            EXPECT_EQ(m_doc->m_pages[5]->m_strDayFont, confirm ? otherFont : fifthBefore) << what.toStdString();
            EXPECT_FALSE(m_calendar->Control(1015)->isEnabled()) << what.toStdString();
            EXPECT_FALSE(m_colours->Combo(CDlgColor::Days)->isEnabled())
                << "the title page of a monthly calendar: " << what.toStdString();
            // Each of the four combinations starts its own project, so this one is closed before
            // startMonthly runs again.
            closeProject();
        }
    }
}

TEST_F(CalendarPanelsTest, ColourPanelAreasAndTheTitlePage)
{
    startMonthly();
    CPictureObjList &p = page();
    CDlgColor::AreaColours c;
    c.on = {true, false, true, false, true};
    c.colour = {RGBref(1, 0, 0), RGBref(2, 0, 0), RGBref(3, 0, 0), RGBref(4, 0, 0), RGBref(5, 0, 0)};
    // Page index 0 is locked with 13 or 39 pages but open with 53 or 0, and index 4 is open with
    // 13. Neither the count nor the index decides alone.
    const struct {
        int pagesInUse, pageIndex;
        bool enabled;
    } cases[] = {{13, 0, false}, {39, 0, false}, {53, 0, true}, {0, 0, true}, {13, 4, true}};
    for (const auto &k : cases) {
        m_doc->m_nPageCount = k.pagesInUse;
        // Without this reset a case could pass on what the one before left behind: 39 expects a
        // disabled panel straight after 13 has disabled it.
        m_colours->SetColours(CDlgColor::AreaColours{}, 1); // enabled, all off
        m_colours->SetColours(c, k.pageIndex);
        EXPECT_EQ(m_colours->Combo(CDlgColor::Days)->isEnabled(), k.enabled) << k.pagesInUse << " " << k.pageIndex;
        EXPECT_EQ(m_colours->ApplyToAllButton()->isEnabled(), k.enabled);
        if (k.enabled) {
            // Holidays is the second area, whose entry in c.on is false: its box goes to entry 1
            // and its picker is disabled.
            EXPECT_EQ(m_colours->Combo(CDlgColor::Holidays)->currentIndex(), 1);
            EXPECT_FALSE(m_colours->Picker(CDlgColor::Holidays)->isEnabled());
            EXPECT_EQ(m_colours->Picker(CDlgColor::Notes)->GetColour(), RGBref(5, 0, 0));
        }
    }
    m_doc->m_nPageCount = 14;

    // Switching "Tag" off: the page's switch goes, its colour stays.
    p.m_bFillDayCells = true;
    p.m_clrDayCells = RGBref(9, 9, 9);
    m_colours->Combo(CDlgColor::Days)->setCurrentIndex(1);
    // The picker still holds RGBref(1, 0, 0) from the last case above, so the page keeping
    // RGBref(9, 9, 9) shows that this handler writes the switch and not the colour.
    m_colours->OnSelChangeArea(CDlgColor::Days);
    EXPECT_FALSE(p.m_bFillDayCells);
    EXPECT_EQ(p.m_clrDayCells, RGBref(9, 9, 9));
    EXPECT_FALSE(m_colours->Picker(CDlgColor::Days)->isEnabled());

    // One colour chosen: all five are written.
    const CDlgColor::Area areas[] = {CDlgColor::Days, CDlgColor::Holidays, CDlgColor::Weekdays, CDlgColor::WeekNumbers,
                                     CDlgColor::Notes};
    for (int i = 0; i < 5; ++i)
        m_colours->Picker(areas[i])->SetColour(RGBref(0, 0, 10 * (i + 1)));
    // Days and Holidays are switched off at this point, yet their colours are written too: a
    // disabled picker's colour still reaches the page.
    m_colours->OnColourSelEndOK();
    EXPECT_EQ(p.m_clrDayCells, RGBref(0, 0, 10));
    EXPECT_EQ(p.m_clrHolidayCells, RGBref(0, 0, 20));
    EXPECT_EQ(p.m_clrWeekdayCells, RGBref(0, 0, 30));
    EXPECT_EQ(p.m_clrWeekNumberCells, RGBref(0, 0, 40));
    EXPECT_EQ(p.m_clrNotes, RGBref(0, 0, 50));
}

TEST_F(CalendarPanelsTest, LayoutRefreshPutsTheCalendarPanesInStep)
{
    // A one-page calendar: no "für alle" anywhere, its page's settings shown.
    startWithPanels("/kalender");
    m_doc->m_nPageCount = 0;
    // Qt reports a child as visible only when its parents are shown too. Without this step the
    // checks for hidden buttons would pass for the wrong reason and the later ones for visible
    // buttons would fail.
    for (QWidget *w : {(QWidget *)m_layout.get(), (QWidget *)m_backgrounds.get(), (QWidget *)m_calendar.get(),
                       (QWidget *)m_colours.get()})
        w->show();
    // The layout panel's refresh is the single entry point: it also updates the background,
    // calendar and colour panes, which the test never calls directly.
    m_layout->RefreshPanels();
    EXPECT_FALSE(m_layout->Category()->isVisible());
    EXPECT_FALSE(m_layout->ApplyToAllButton()->isVisible());
    EXPECT_FALSE(m_backgrounds->ApplyToAllButton()->isVisible());
    EXPECT_FALSE(m_calendar->ApplyToAllButton()->isVisible());
    EXPECT_FALSE(m_colours->ApplyToAllButton()->isVisible());
    EXPECT_EQ(m_colours->NotesGroup()->title(), m_doc->m_pTexts->Text(TextKey::BookPropertiesText12));
    EXPECT_TRUE(m_calendar->Control(1015)->isEnabled()) << "page 0's settings";
    EXPECT_TRUE(m_colours->Combo(CDlgColor::Days)->isEnabled());

    // Twelve months: the buttons return, the panes show neutral values.
    m_doc->m_nPageCount = 12;
    m_layout->RefreshPanels();
    EXPECT_TRUE(m_layout->ApplyToAllButton()->isVisible());
    EXPECT_TRUE(m_calendar->ApplyToAllButton()->isVisible());
    EXPECT_TRUE(m_colours->ApplyToAllButton()->isVisible());
    EXPECT_EQ(m_colours->NotesGroup()->title(), m_doc->m_pTexts->Text(TextKey::MainDlgColor6));
    EXPECT_FALSE(m_calendar->Control(1015)->isEnabled()) << "neutral values leave the calendar pane disabled";
    EXPECT_EQ(m_layout->Category()->currentIndex(), 0);
}

TEST_F(CalendarPanelsTest, EveryCaptionIsALanguageText)
{
    startMonthly();
    QStringList captions;
    for (int id : {1034, 1037, 1039, 1042, 1046})
        captions << m_calendar->Group(id)->title();
    captions << m_calendar->ApplyToAllButton()->text() << m_colours->NotesGroup()->title()
             << m_colours->ApplyToAllButton()->text() << m_calendar->Combo(1257)->itemText(0);
    for (const QString &c : captions) {
        EXPECT_FALSE(c.isEmpty());
        // A caption starting with "MainDlg" means the key's name was shown in place of its text.
        EXPECT_FALSE(c.startsWith(QLatin1String("MainDlg"))) << c.toStdString() << " is a key's name";
    }
    // The order matters as well as the words: the handlers take entry 0 as on, so "yes" must come
    // first.
    EXPECT_EQ(entries(m_calendar->Combo(1258)), (QStringList{m_doc->m_pTexts->Text(TextKey::ButtonYes),
                                                            m_doc->m_pTexts->Text(TextKey::ButtonNo)}));
}

} // namespace
} // namespace qbtest
