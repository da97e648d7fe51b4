// Page navigation with the strip, the panels and the captions in step, the
// calendar attributes, and a change of language carried into every page.
#include "ViewFixture.h"

#include "platform/LanguageTexts.h"
#include "platform/Archive.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace qbtest {
namespace {

// Checks what a page change does to the document, the view and the host around it, and how page
// settings, texts and hints follow the page shown. The host records its calls as strings in
// m_host.calls; a case clears the list, acts on the view and compares what was added, so the order
// of the calls counts too. Later fixtures cover the background area of a page colour, the warning
// for texts near an edge and the position of the hint texts. Several cases change the current
// format's record after start(), and the view has to work from those values.
class NavigationTest : public ViewTest {
protected:
    // Formats are looked up by their code, so the tests do not depend on the position in the
    // table. The result is -1 if no format has the code, and a caller must check that before using
    // it as an index.
    int formatWithCode(const char *code)
    {
        for (int i = 0; i < CDrelmoDoc::kFormats; ++i)
            if (m_doc->m_formats[i].m_strCode == QLatin1String(code))
                return i;
        return -1;
    }
};

TEST_F(NavigationTest, BookButtonsWalkTheSpreadsWithStripPanelsAndCaptionsInStep)
{
    start("/buch");
    const CLanguageTexts &t = *m_doc->m_pTexts;
    const int last = m_doc->m_nPageCount;
    // The steps below visit pages 0 to 2, and the last spread has to be a different one with rules
    // of its own.
    ASSERT_GT(last, 3);
    CPictureObj *a = place(pictureFile("a.png", Qt::red), PageRect(300, 300, 900, 800));
    m_view->Select(a);
    // The move leaves a selection and one undo step on the cover, so the steps have something to
    // clear when the page really changes.
    m_view->MoveSelection(10, 0);
    ASSERT_EQ(m_doc->m_nUndoCount, 0);

    struct Step {
        int button; // 117 "+", 118 "-"
        int page;
        QString caption;
        const char *backgrounds;
    };
    const QString pageWord = t.Text(TextKey::MainText3), spread = t.Text(TextKey::MainText4);
    const std::vector<Step> steps = {
        {118, 0, t.Text(TextKey::MainText2), nullptr}, // "-" on the cover does nothing
        {117, 1, pageWord + QStringLiteral(" 1"), "backgrounds 1"},
        {117, 2, QStringLiteral("%1 2+3").arg(spread), "backgrounds 2"},
        {118, 1, pageWord + QStringLiteral(" 1"), "backgrounds 1"},
        {118, 0, t.Text(TextKey::MainText2), "backgrounds 0"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.page);
        m_host.calls.clear();
        m_view->Button(s.button)->click();
        EXPECT_EQ(m_doc->m_nCurrentPage, s.page);
        EXPECT_EQ(m_view->PageCaption(), s.caption);
        // Without an expected call the page did not change. The host must then have heard nothing,
        // and the checks for a cleared history and selection do not apply.
        if (!s.backgrounds) {
            EXPECT_TRUE(m_host.calls.isEmpty());
            continue;
        }
        // The whole list is compared, so the backgrounds must come before the strip and no further
        // call may slip in. The cover, the first spread and an inner spread ask for backgrounds 0,
        // 1 and 2.
        EXPECT_EQ(m_host.calls, QStringList({QLatin1String(s.backgrounds), QStringLiteral("strip %1").arg(s.page)}));
        EXPECT_EQ(m_doc->m_nUndoCount, -1) << "no snapshot crosses pages";
        EXPECT_EQ(m_view->Selected(), nullptr);
        EXPECT_FALSE(m_view->Tracker().IsVisible());
        EXPECT_FALSE(m_view->Button(105)->isEnabled());
    }
    // The last spread: its own caption and list; "+" there and an index past it do nothing.
    m_view->GoToPage(last);
    // Spread n begins with page 2n - 2, as spread 2 shows "2+3". The last spread has just its left
    // page, hence one number and the word for a single page: with last = 10 the caption ends in
    // 18.
    EXPECT_EQ(m_view->PageCaption(), QStringLiteral("%1 %2").arg(pageWord).arg(2 * last - 2));
    m_host.calls.clear();
    m_view->Button(117)->click();
    m_view->GoToPage(last + 1);
    EXPECT_EQ(m_doc->m_nCurrentPage, last);
    EXPECT_TRUE(m_host.calls.isEmpty());
    // Going to the same page again clears the selection and the undo history.
    m_view->Select(page().GetHead() ? page().GetHead() : nullptr);
    // The snapshot makes sure there is a history to clear; without it the count of -1 below would
    // prove nothing.
    m_view->TakeUndoSnapshot();
    m_view->GoToPage(last);
    EXPECT_EQ(m_doc->m_nUndoCount, -1);
    EXPECT_EQ(m_view->Selected(), nullptr);
}

TEST_F(NavigationTest, CalendarPagesLoadOrEmptyTheCalendarPanels)
{
    start("/kalender");
    m_doc->m_nPageCount = 14; // twelve months and two note pages
    // Month names are indexed from 1 and wrap after December. Starting in month 3, page 1 shows
    // month 3, page 10 month 12 and page 11 month 1 again.
    m_doc->m_nStartMonth = 3;
    struct Case {
        int page;
        const char *calls;
        QString caption;
    } cases[] = {
        {1, "backgrounds 2|calendar page 1|text panel 1", m_doc->m_strMonthNames[3]},
        {11, "backgrounds 2|calendar page 1|text panel 1", m_doc->m_strMonthNames[1]},
        {13, "backgrounds 2|calendar empty 0|text panel 1", m_doc->m_pTexts->Text(TextKey::MainTextKal1)},
        {0, "backgrounds 0|calendar empty 0|text panel 1", m_doc->m_pTexts->Text(TextKey::MainTextKal0)},
    };
    // Clearing the list for each page and joining it with bars compares content, order and number
    // of the calls in one string. Pages 13 and 0 have no month, so their calendar panel must be
    // emptied rather than left with the previous month.
    for (const Case &c : cases) {
        m_host.calls.clear();
        m_view->GoToPage(c.page);
        EXPECT_EQ(m_host.calls.join(QLatin1Char('|')), QLatin1String(c.calls)) << c.page;
        EXPECT_EQ(m_view->PageCaption(), c.caption) << c.page;
    }

    // A "KPH" calendar's register pages: no text panel, no page colour, captions laid anew.
    const int kph = formatWithCode("KPH");
    ASSERT_GE(kph, 0);
    m_doc->m_nFormat = kph;
    m_doc->m_nPageCount = 21;
    // The path is emptied first, so that captions found afterwards must have been laid by GoToPage
    // for this format.
    m_doc->m_pages[13]->m_pathTable.reset();
    m_host.calls.clear();
    m_view->GoToPage(13);
    EXPECT_EQ(m_host.calls.join(QLatin1Char('|')), QStringLiteral("backgrounds 2|calendar empty 0|text panel 0"));
    EXPECT_FALSE(m_view->PageColourPicker()->isEnabled());
    // The expected captions are built in a separate list with the same page size and texts, which
    // allows the paths to be compared without writing coordinates down.
    CPictureObjList expected;
    expected.SetPageCaptions(m_doc->m_nPageWidth, m_doc->m_nPageHeight, m_doc->m_pTexts->Text(TextKey::MainTextKal2),
                             m_doc->m_pTexts->Text(TextKey::MainTextKal3));
    EXPECT_FALSE(m_doc->m_pages[13]->m_pathTable.isEmpty());
    EXPECT_TRUE(m_doc->m_pages[13]->m_pathTable == expected.m_pathTable);
    // Equal paths would also result if both sides used the same wrong text, so the text itself is
    // checked as well.
    EXPECT_EQ(m_doc->m_pTexts->Text(TextKey::MainTextKal2), QStringLiteral("ABC"));
}

TEST_F(NavigationTest, CalendarColoursRepaintWhileFontsRebuildTheGrid)
{
    start("/kalender");
    m_view->GoToPage(1);
    CPictureObjList &p = page();
    ASSERT_TRUE(p.BuildCalendarGrid());
    // This is a copy of the days' outlines, not a reference, so it still shows the old font after
    // the grid has been rebuilt.
    const qb::GraphicsPath days = p.m_pathDays;
    m_host.calls.clear();
    // The first field says which attribute is meant, and the others carry a string, a number and a
    // colour, of which the attribute uses the one it needs: 6 takes the colour, 2 the string, and
    // 22 the number, where 5 counts as on.
    m_view->SetCalendarAttribute({6, {}, 0, RGBref(200, 0, 0)});
    EXPECT_EQ(p.m_clrDays, RGBref(200, 0, 0));
    EXPECT_TRUE(m_host.calls.isEmpty()) << "a colour does not rebuild the grid";
    m_view->SetCalendarAttribute({22, {}, 5, 0});
    EXPECT_TRUE(p.m_bFillDayCells);
    m_view->SetCalendarAttribute({2, QStringLiteral("DejaVu Serif"), 0, 0});
    EXPECT_EQ(p.m_strDayFont, QStringLiteral("DejaVu Serif"));
    // The list was not cleared after the colour and the cell filling, so a single entry shows that
    // the font alone made the host update its sizes.
    ASSERT_EQ(m_host.calls.size(), 1);
    EXPECT_EQ(m_host.calls.front(), QStringLiteral("sizes %1 %2 %3 %4")
                                        .arg(p.m_nTitleFontPoints)
                                        .arg(p.m_nWeekdayFontPoints)
                                        .arg(p.m_nDayFontPoints)
                                        .arg(p.m_nWeekNumberFontPoints));
    EXPECT_FALSE(p.m_pathDays == days) << "the days are laid out in the new font";
    m_view->SetCalendarAttribute({10, {}, 0, 0});
    EXPECT_FALSE(p.m_bShowWeekdays);
}

TEST_F(NavigationTest, ALanguageSwitchRenamesEveryPageOfAWeekCalendar)
{
    start("/kalender");
    // A week calendar uses every slot.
    m_doc->m_nPageCount = CDrelmoDoc::kCalendarSlots - 1;
    int english = -1;
    for (int i = 0; i < m_doc->m_pTexts->GetLanguageCount(); ++i)
        if (m_doc->m_pTexts->LanguageFolder(i) == QLatin1String("English"))
            english = i;
    ASSERT_GE(english, 0);
    m_doc->m_nLanguage = english;
    // The texts are loaded before the view is told, because OnSettingsChanged passes on what
    // m_pTexts holds at that moment.
    m_doc->m_pTexts->Load(english);
    m_view->OnSettingsChanged();
    EXPECT_EQ(m_doc->m_strMonthNames[1], QStringLiteral("January"));
    // The samples run from the cover to the last slot, most of them far beyond the twelve months,
    // so a loop that stops at a month calendar's pages would leave an old name behind.
    for (int i : {0, 24, 25, 40, CDrelmoDoc::kCalendarSlots - 1}) {
        EXPECT_EQ(m_doc->m_pages[size_t(i)]->m_astrMonthNames[1], QStringLiteral("January")) << "page " << i;
        EXPECT_EQ(m_doc->m_pages[size_t(i)]->m_astrWeekdayNames[1], m_doc->m_pTexts->Text(TextKey::MainDaysOfWeek1));
    }
    EXPECT_TRUE(m_doc->m_strResFolder.endsWith(QLatin1String("English/")));
    EXPECT_TRUE(m_host.calls.contains(QStringLiteral("relabel")));
    EXPECT_EQ(m_doc->m_strDefaultName, m_doc->m_pTexts->Text(TextKey::MainText29)) << "an unsaved project is renamed";
    EXPECT_EQ(m_view->ChoiceMenu(116)->actions().at(0)->text(), QStringLiteral("Centre on the left"));
}

TEST_F(NavigationTest, APageNumberPositionOutOfRangeIsClampedWhenLoading)
{
    start("/buch");
    m_doc->m_bPageNumbers = true;
    const std::pair<int, int> cases[] = {{7, 2}, {-3, 0}, {1, 1}};
    for (auto [stored, loaded] : cases) {
        m_doc->m_nPageNumberPosition = stored;
        const QString file = qpath("numbers.qgb");
        ASSERT_TRUE(m_doc->OnSaveDocument(file));
        // The field is overwritten between saving and loading, so the value checked must come from
        // the file. Valid positions are 0 to 2: a stored 7 becomes 2, -3 becomes 0, and 1 passes
        // unchanged.
        m_doc->m_nPageNumberPosition = 99;
        ASSERT_TRUE(m_doc->OnOpenDocument(file));
        EXPECT_EQ(m_doc->m_nPageNumberPosition, loaded) << stored;
    }
}

} // namespace
} // namespace qbtest

namespace qbtest {
namespace {

class PageEdgeTest : public ViewTest {};

TEST_F(PageEdgeTest, PageColourOfTheFirstSpreadColoursItsRightHalfOnly)
{
    start("/buch");
    m_view->GoToPage(1);
    const int W = m_doc->m_nPageWidth, H = m_doc->m_nPageHeight;
    m_view->OnColourSelEndOK(RGBref(10, 20, 30));
    EXPECT_EQ(page().m_clrBackground, RGBref(10, 20, 30));
    // QRect takes x, y, width and height, so this is the half from W / 2 to the right edge. The
    // left half of the first spread is not printed and must stay uncoloured.
    EXPECT_EQ(page().m_rcBackground, QRect(W / 2, 0, W / 2, H));
    // Index 0 means that setting the colour took one snapshot and can be undone in one step.
    EXPECT_EQ(m_doc->m_nUndoCount, 0);
    m_view->GoToPage(2);
    m_view->OnColourSelEndOK(RGBref(1, 2, 3));
    EXPECT_EQ(page().m_rcBackground, QRect(0, 0, W, H));
    // A scrapbook keeps its page colour; the picker returns to white.
    m_doc->m_bScrapbook = true;
    m_view->OnColourSelEndOK(RGBref(200, 0, 0));
    EXPECT_EQ(page().m_clrBackground, RGBref(1, 2, 3));
    EXPECT_EQ(m_view->PageColourPickerColour(), RGBref(255, 255, 255));
}

TEST_F(PageEdgeTest, TextsTooCloseToTheEdgeWarnByPageAndEdgeType)
{
    start("/buch");
    m_doc->m_bWarnings = true;
    // This is a reference into the document's own table, so the edge type set in the loop is the
    // one the view reads.
    FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
    const int b = f.m_nPageBleed, pw = f.m_nPageWidth, ph = f.m_nPageHeight;
    // The distance required is 35 units from the edge, plus the bleed where the edge has one. At
    // an outer edge, b + 35 is enough and b + 34 warns. In the middle of the first and last
    // spread, type 3 counts from pw / 2 without bleed, so pw / 2 + 35 passes, while type 4 adds it
    // and the same text warns.
    struct Case {
        int edges, page;
        PageRect text;
        bool warns;
    } cases[] = {
        {3, 2, {b + 35, b + 35, 1000, 1000}, false},
        {3, 2, {b + 34, b + 35, 1000, 1000}, true},
        {3, 1, {pw / 2 + 20, 500, pw / 2 + 900, 900}, true},
        {3, 1, {pw / 2 + 35, 500, pw / 2 + 900, 900}, false},
        {4, 1, {pw / 2 + 35, 500, pw / 2 + 900, 900}, true},
        {4, 1, {pw / 2 + b + 35, 500, pw / 2 + 900, 900}, false},
        {3, -1, {500, 500, pw / 2 - 30, 900}, true}, // the last spread
        {3, -1, {500, 500, pw / 2 - 35, ph - b - 35}, false},
        {0, 2, {0, 0, 100, 100}, false}, // no edge type, no warning
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "edges " << c.edges << " page " << c.page << " left " << c.text.left);
        f.m_nPageEdges = c.edges;
        m_doc->m_nCurrentPage = c.page < 0 ? m_doc->m_nPageCount : c.page;
        qb::clearShownWarnings();
        CPictureObj text;
        text.SetTextFlag(1);
        text.m_rcBounds = c.text;
        EXPECT_EQ(m_view->CheckTextEdgeWarning(text), c.warns);
        EXPECT_EQ(qb::shownWarnings().size(), c.warns ? 1 : 0);
        // The setting is switched on again for each case, so that showing a warning cannot
        // influence the next one.
        m_doc->m_bWarnings = true;
    }
}

} // namespace
} // namespace qbtest

namespace qbtest {
namespace {

class HintTextTest : public ViewTest {};

TEST_F(HintTextTest, HintTextsLieWhereEachProductPutsThem)
{
    // Positions are relative to the page, so negative values lie outside it, above or to the left.
    // The conditions give ranges instead of exact coordinates, because the extent of the texts
    // depends on the font and the language.
    struct Case {
        const char *what, *productSwitch;
        int page;
        int folding; // -1: as the format says
        // Where the hint path's bounds must lie, in page units of that page.
        std::function<bool(const QRectF &, int w, int h)> hint;
        bool spine;
    } cases[] = {
        {"book cover: both labels above the page", "/buch", 0, -1,
         [](const QRectF &b, int w, int) { return b.bottom() < 0 && b.left() < w / 4 && b.right() > 3 * w / 4; }, true},
        {"first spread: the note on the unprinted left page", "/buch", 1, -1,
         [](const QRectF &b, int w, int h) { return b.right() < w / 2 && b.top() > 0 && b.bottom() < h; }, false},
        {"last spread: the note on the unprinted right page", "/buch", -1, -1,
         [](const QRectF &b, int w, int h) { return b.left() > w / 2 && b.top() > 0 && b.bottom() < h; }, false},
        {"horizontally folded card: labels upright beside the left edge", "/karte", 0, 2,
         [](const QRectF &b, int, int h) { return b.right() <= 0 && b.height() > h / 3; }, false},
        {"vertically folded card: labels above the page", "/karte", 0, 1,
         [](const QRectF &b, int, int) { return b.bottom() < 0; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.productSwitch);
        if (c.folding >= 0) {
            // The format is changed after start() and before GoToPage, so that the page change
            // lays the hints for the new folding.
            m_doc->m_formats[m_doc->m_nFormat].m_nFolding = c.folding;
            m_doc->m_formats[m_doc->m_nFormat].m_bDoublePage = 0;
        }
        m_view->GoToPage(c.page < 0 ? m_doc->m_nPageCount : c.page);
        ASSERT_FALSE(m_view->m_HintPath.isEmpty());
        EXPECT_TRUE(c.hint(m_view->m_HintPath.bounds(), m_doc->m_nPageWidth, m_doc->m_nPageHeight))
            << m_view->m_HintPath.bounds().left() << " " << m_view->m_HintPath.bounds().top() << " "
            << m_view->m_HintPath.bounds().right() << " " << m_view->m_HintPath.bounds().bottom();
        if (c.spine) {
            const QRectF s = m_view->m_SpineHintPath.bounds();
            // The spine text belongs in the middle of the cover; five units are allowed for
            // halving a whole number and for the outline of the letters.
            EXPECT_NEAR(s.center().x(), m_doc->m_nPageWidth / 2, 5);
        }
    }
}

} // namespace
} // namespace qbtest
