// Moving between pages with the panels kept in step, the calendar attributes of
// the calendar and colour panels, the captions of the current page and the
// carrying of a new language into the view.
#include "view/DrelmoView.h"
#include "view/Buttons.h"
#include "document/PageCaptions.h"
#include "pages/BookPages.h"

#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

// Adds the offset to the key's numeric value, so it only works where the keys wanted stand one
// after another in TextKey. Callers must keep the offset inside such a run, as nothing here checks
// it.
TextKey keyAt(TextKey first, int offset) { return static_cast<TextKey>(static_cast<int>(first) + offset); }

// The register captions of a "KPH" calendar's pages 13 and on (left, right).
std::pair<QString, QString> registerCaptions(const CLanguageTexts &t, int page)
{
    // Each page takes two neighbouring keys: page 13 gives i = 0 and uses offsets 0 and 1, page 18
    // gives i = 10 and uses offsets 10 and 11.
    if (page >= 13 && page <= 18) {
        const int i = 2 * (page - 13);
        return {t.Text(keyAt(TextKey::MainTextKal2, i)), t.Text(keyAt(TextKey::MainTextKal2, i + 1))};
    }
    // These three pages carry the same caption on both sides.
    if (page >= 19 && page <= 21)
        return {t.Text(TextKey::MainTextKal1), t.Text(TextKey::MainTextKal1)};
    // Pages outside 13 to 21 get a pair of empty strings, which callers pass on as blank captions.
    return {};
}

} // namespace

// Gets the width from the current format for the present page count, so it can change with either
// of them; without a document it is 0.
int CDrelmoView::SpineWidth() const
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return 0;
    return doc->m_formats[doc->m_nFormat].SpineWidth(doc->m_nPageCount);
}

// Leaves the current page and makes page n current. Valid numbers run from 0 to m_nPageCount
// inclusive, and the page must also exist in m_pages; any other n returns before anything is
// touched, so the undo state and the selection survive a refused call.
void CDrelmoView::GoToPage(int n)
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc || n < 0 || n > doc->m_nPageCount || size_t(n) >= doc->m_pages.size())
        return;
    // An edit not drawn yet belongs to the page being left.
    NoteEdits();
    // Snapshots never carry over from one page to another.
    doc->m_nUndoCount = -1;
    // With the undo count below zero, MoveSelectionByKey cannot take an arrow press as part of an
    // earlier run, so the first press after a page change asks for its own snapshot.
    doc->m_nRedoCount = -1;
    doc->m_nUndoPos = 0;
    m_pRedoTop.reset();
    doc->m_nCurrentPage = n;
    m_Tracker.Hide();
    EnableObjectButtons(false);
    // The selected object belongs to the page being left, so the pointer must not stay in use once
    // another page is shown.
    m_pSelected = nullptr;
    if (doc->m_bTextSelected) {
        Host().ResetTextPanel();
        doc->m_bTextSelected = false;
    }
    // From here on the calls work on the new page, so m_nCurrentPage has to be set before them.
    doc->SetPageSize();
    CPictureObjList *page = CurrentPage();
    Host().SetPanelPageColour(page->m_clrBackground);
    SetPageColourPickerColour(page->m_clrBackground);
    BuildHintTextPaths();
    update();
    SyncPanels();
}

// Brings the background list, and for calendars also the calendar and text panels, in line with
// the current page. It runs at the end of each successful GoToPage; posters fall to the default
// case and change nothing.
void CDrelmoView::SyncPanels()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    if (!doc || !page)
        return;
    const int n = doc->m_nCurrentPage;
    const FormatRecord &f = doc->m_formats[doc->m_nFormat];
    switch (doc->m_nProductType) {
    case ProductBook:
        // The tests run in order, so in a book with a page count of 1, page 1 gets list 1 and not
        // the last page's list 3. With a count of 10, page 0 gets 0, page 1 gets 1, pages 2 to 9
        // get 2 and page 10 gets 3.
        Host().ShowBackgroundList(n == 0 ? 0 : n == 1 ? 1 : n == doc->m_nPageCount ? 3 : 2);
        break;
    case ProductCalendar: {
        Host().ShowBackgroundList(n != 0 ? 2 : 0);
        const int count = doc->m_nPageCount;
        // A count above 50 is treated as a weekly calendar with dated pages 1 to 53, a smaller one
        // as monthly with 1 to 12. With a count of 24, page 12 is dated and page 13 is not; with a
        // count of 0 the single page is dated itself.
        const bool datedPage = count == 0 || (n >= 1 && n <= 12 && count <= 50) || (n >= 1 && n <= 53 && count > 50);
        if (datedPage)
            Host().LoadCalendarPanels(page, count != 0);
        else
            Host().LoadCalendarPanels(nullptr, false);
        const bool registerPage = f.m_strCode == QLatin1String("KPH") && n > 12;
        if (registerPage) {
            Host().EnableTextPanel(false);
            if (m_pPageColourPicker)
                m_pPageColourPicker->setEnabled(false);
            Host().SetTextPanelColour(0);
            // Without loaded texts both captions are empty, and the page is still given them.
            const auto [left, right] = doc->m_pTexts ? registerCaptions(*doc->m_pTexts, n) : std::pair<QString, QString>();
            page->SetPageCaptions(doc->m_nPageWidth, doc->m_nPageHeight, left, right);
        } else {
            // Undoes the disabling above when the user turns from a register page back to another
            // one.
            Host().EnableTextPanel(true);
            if (m_pPageColourPicker)
                m_pPageColourPicker->setEnabled(true);
        }
        break;
    }
    case ProductCards:
        // Only formats with double pages tell odd pages from even ones; all other cards use list 0
        // throughout.
        Host().ShowBackgroundList(f.m_bDoublePage && n % 2 == 1 ? 2 : 0);
        break;
    default:
        break;
    }
}

void CDrelmoView::OnNextPage()
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || doc->m_nCurrentPage >= doc->m_nPageCount)
        return;
    GoToPage(doc->m_nCurrentPage + 1);
    // Reads the page number again after GoToPage, so the strip follows the page really shown even
    // if the move was refused.
    Host().UpdateStripButtons(doc->m_nCurrentPage);
}

void CDrelmoView::OnPrevPage()
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || doc->m_nCurrentPage <= 0)
        return;
    GoToPage(doc->m_nCurrentPage - 1);
    Host().UpdateStripButtons(doc->m_nCurrentPage);
}

// Stores one panel setting on the current page only. The code picks the field, and which member of
// the attribute counts depends on it: text for fonts, colour for colours, number for sizes and
// switches.
void CDrelmoView::SetCalendarAttribute(const CalendarAttribute &a)
{
    CPictureObjList *page = CurrentPage();
    if (!page)
        return;
    // Switches travel in the number member: 0 is off, anything else on.
    const bool on = a.number != 0;
    switch (a.code) {
    case 1: page->m_strTitleFont = a.text; break;
    case 2: page->m_strDayFont = a.text; break;
    case 3: page->m_strWeekNumberFont = a.text; break;
    case 4: page->m_strWeekdayFont = a.text; break;
    case 5: page->m_clrTitle = a.colour; break;
    case 6: page->m_clrDays = a.colour; break;
    case 7: page->m_clrWeekNumbers = a.colour; break;
    case 8: page->m_clrWeekdays = a.colour; break;
    case 9: page->m_clrTable = a.colour; break;
    case 10: page->m_bShowWeekdays = on; break;
    case 11: page->m_bShowTable = on; break;
    case 12: page->m_bShowWeekNumbers = on; break;
    case 13: page->m_nTitleFontSize = a.number; break;
    case 14: page->m_nWeekdayFontSize = a.number; break;
    case 15: page->m_nDayFontSize = a.number; break;
    case 16: page->m_nWeekNumberFontSize = a.number; break;
    case 17: page->m_clrNotes = a.colour; break;
    case 18: page->m_clrHolidayCells = a.colour; break;
    case 19: page->m_clrWeekdayCells = a.colour; break;
    case 20: page->m_clrWeekNumberCells = a.colour; break;
    case 21: page->m_clrDayCells = a.colour; break;
    case 22: page->m_bFillDayCells = on; break;
    case 23: page->m_bFillHolidayCells = on; break;
    case 24: page->m_bFillWeekdayCells = on; break;
    case 25: page->m_bFillWeekNumberCells = on; break;
    case 26: page->m_bFillNotes = on; break;
    case 27: page->m_bShowYear = on; break;
    default: break;
    }
    if (CDrelmoDoc *doc = GetDocument())
        doc->SetModifiedFlag(); // the panels change calendar pages without a snapshot
    // Codes 5 to 9 and 17 to 26 set colours and cell fills, which need only a repaint. Fonts,
    // sizes and the show switches, such as 12 or 27, go through a rebuild of the grid first.
    const bool paintOnly = (a.code >= 5 && a.code <= 9) || (a.code >= 17 && a.code <= 26);
    if (!paintOnly) {
        page->BuildCalendarGrid();
        // The point sizes are read after the rebuild, so the lists show the values that hold for
        // the new grid.
        Host().FillCalendarSizeLists(page->m_nTitleFontPoints, page->m_nWeekdayFontPoints, page->m_nDayFontPoints,
                                     page->m_nWeekNumberFontPoints);
    }
    update();
}

// Hands the work to the caption function of the product type; posters, and a document without
// texts, give an empty string.
QString CDrelmoView::PageCaption() const
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || !doc->m_pTexts)
        return {};
    const int cur = doc->m_nCurrentPage;
    switch (doc->m_nProductType) {
    case ProductBook:
        return BookPageCaption(*doc, cur);
    case ProductCalendar:
        return CalendarPageCaption(*doc, cur);
    case ProductCards:
        return CardPageCaption(*doc, cur);
    default:
        return {};
    }
}

QString CDrelmoView::SummaryText() const
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return {};
    const FormatRecord &f = doc->m_formats[doc->m_nFormat];
    // Named in the interface's language, as far as its catalogue names it.
    const QString name = doc->FormatName(doc->m_nFormat);
    const QString pages = doc->m_pTexts ? doc->m_pTexts->Text(TextKey::MainText39) : QString();
    switch (doc->m_nProductType) {
    case ProductBook:
        // The pages as the strip, the order and the catalogue count them: a
        // ring-bound book's leaves are not spreads.
        return QStringLiteral("%1, %2 %3").arg(name).arg(qb::bookShownPages(f.m_strCode, doc->m_nPageCount)).arg(pages);
    case ProductCalendar:
        if (doc->m_nPageCount == 0)
            return name;
        // Page 0 counts as well, so a page count of 12 is shown as 13.
        return QStringLiteral("%1, %2 %3").arg(name).arg(doc->m_nPageCount + 1).arg(pages);
    case ProductPoster:
        for (const ArticleRecord &a : doc->m_articles) {
            // The first article without a name ends the list; later entries are not looked at.
            if (a.m_strName.isEmpty())
                break;
            bool ok = false;
            // A failed conversion yields 0, so ok must be tested too, or an article with an
            // unreadable number would match a format whose number is 0.
            if (a.m_strId.trimmed().toInt(&ok) == f.m_nIdNr && ok) {
                // Both names in the interface's language; a format named after
                // its kind ("Canvas 30x40") says the kind once.
                const QString kind = doc->m_catalogueNames.value(a.m_strId.trimmed(), a.m_strName);
                // The space after the kind makes it match as a whole word only, so a name that
                // merely begins with the same letters still gets the kind put in front.
                if (name.startsWith(kind + QLatin1Char(' '), Qt::CaseInsensitive) || name == kind)
                    return name;
                return QStringLiteral("%1 %2").arg(kind, name);
            }
        }
        return {};
    case ProductCards:
        return name;
    default:
        return {};
    }
}

// Carries the chosen language through the document first and the controls after it. The early
// return comes before the wait cursor is set, and no return follows until it is restored; a new
// exit in between would have to restore it as well.
void CDrelmoView::OnSettingsChanged()
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc || !doc->m_pTexts)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const CLanguageTexts &t = *doc->m_pTexts;
    if (t.GetLanguageCount() > 0)
        doc->SetResFolder(t.LanguageFolder(doc->m_nLanguage));
    const int type = doc->m_nProductType;
    if (type >= ProductBook && type <= ProductCards) {
        doc->LoadPriceCatalogue(0, CDrelmoDoc::ProductWord(type));
        if (type != ProductPoster)
            doc->LoadThemeIndex();
        Host().FillDesignList();
    }
    // The default name follows the language only until the document has been saved once.
    if (!doc->m_bSavedOnce) {
        switch (type) {
        case ProductBook: doc->m_strDefaultName = t.Text(TextKey::MainText1); break;
        case ProductCalendar: doc->m_strDefaultName = t.Text(TextKey::MainText29); break;
        case ProductPoster:
            doc->m_strDefaultName =
                t.Text(CDrelmoDoc::IsLargePoster(doc->m_formats[doc->m_nFormat]) ? TextKey::MainText31 : TextKey::MainText30);
            break;
        case ProductCards: doc->m_strDefaultName = t.Text(TextKey::MainText32); break;
        default: break;
        }
    }
    if (type == ProductCalendar) {
        doc->ReadCalendarWords();
        // Every page in use, a week calendar's too, gets the new names.
        const size_t last = std::min(doc->m_pages.size(), size_t(std::max(doc->m_nPageCount, 0)) + 1);
        for (size_t i = 0; i < last; ++i) {
            doc->m_pages[i]->SetMonthAndDayNames(doc->m_strMonthNames, doc->m_strWeekdayNames, doc->m_strWeekNumberForm);
            // The grid is rebuilt after the names are set, page by page, since the new names have
            // to be in place for it.
            doc->m_pages[i]->BuildCalendarGrid();
        }
        const FormatRecord &f = doc->m_formats[doc->m_nFormat];
        if (f.m_strCode == QLatin1String("KPH"))
            for (size_t i = 13; i <= 24 && i < doc->m_pages.size(); ++i) {
                // Pages 22 to 24 have no register texts, so they are given empty captions here.
                const auto [left, right] = registerCaptions(t, int(i));
                doc->m_pages[i]->SetPageCaptions(f.m_nPageWidth, f.m_nPageHeight, left, right);
            }
    }
    Host().RelabelMainMenus();
    RelabelContextMenus();
    if (m_pPageColourPicker) {
        m_pPageColourPicker->setText(t.Text(TextKey::MainText11));
        m_pPageColourPicker->SetDefaultText(t.Text(TextKey::MainText16));
        m_pPageColourPicker->SetCustomText(t.Text(TextKey::MainText17));
        if (m_bButtonsCreated)
            PlaceButtons(); // the text of another language may need other room
    }
    if (m_CenterButton)
        for (int i = 0; i < 3; ++i)
            m_CenterButton->SetItemText(i, t.Text(keyAt(TextKey::MainchoiceButtons1, i)));
    if (m_MaximizeButton) {
        // The texts are consecutive but their places in the menu are not: indexes 1, 4 and 7 are
        // skipped. The fourth text, for example, goes to item 5. Both lists must keep the same
        // length and order.
        const int positions[] = {0, 2, 3, 5, 6, 8, 9};
        for (int i = 0; i < 7; ++i)
            m_MaximizeButton->SetItemText(positions[i], t.Text(keyAt(TextKey::MainchoiceButtons4, i)));
    }
    BuildHintTextPaths();
    Host().RelabelPanels();
    update();
    QApplication::restoreOverrideCursor();
}
