// The calendar wizard's layout page driven through the sheet with the mouse
// and keys on the offscreen platform: every format's recommended layout, and
// "Empfehlung" bringing it back after the user changed sizes and switches.
#include "app/QtTestApp.h"
#include "ProductFixture.h"

#include "document/PictureObjList.h"
#include "wizards/CalendarWizard.h"
#include "view/ColourPicker.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb::wizard;

namespace {

class CalendarLayoutPageTest : public qbtest::ProductTest {
protected:
    CalendarLayoutPageTest() : ProductTest("/kalender") {}
};

using qbtest::click;

// Chooses a format by clicking its row in the format page's lists.
bool clickFormat(CAssistent_Kal1 *page, int format)
{
    for (QListWidget *list : {page->m_pNormal, page->m_pPhoto}) {
        for (int r = 0; r < list->count(); ++r) {
            QListWidgetItem *item = list->item(r);
            if (item->data(Qt::UserRole).toInt() != format)
                continue;
            if (list == page->m_pPhoto)
                click(page->m_pTabPhoto);
            list->scrollToItem(item);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
            return true;
        }
    }
    return false;
}

// The recommendation per format code, as the layout page documents it: the
// layout file, the month code's offset, the weekday, day and title sizes in
// points (0 keeps the layout's) and the switches it turns off.
struct Row {
    const char *code;
    const char *file;
    int offset;
    int weekday = 0, day = 0, title = 0;
    bool weekNumbersOff = false, tableOff = false;
};
const Row kRows[] = {
    {"K5", "1p001.lpk", 0, 0, 0, 0, true},
    {"K6", "1p001.lpk", 0, 16, 20},
    {"K7", "1p001.lpk", 0},
    {"K8", "1p001.lpk", 0, 28},
    {"K1", "1p001.lpk", 0, 0, 14},
    {"K2", "1p001.lpk", 0, 10},
    {"K9", "1pt012.lpk", 0, 0, 20},
    {"KW1", "2p002.lpk", 100},
    {"KW2", "2p002.lpk", 100, 8},
    {"KW3", "2p006.lpk", 100, 0, 16},
    {"KW4", "2p002.lpk", 100, 0, 10},
    {"KT1", "1p11.lpk", 0, 14, 18, 0, true},
    {"KT2", "1p001.lpk", 0, 10},
    {"KT3", "1p05.lpk", 0, 10, 14, 0, true, true},
    {"KT4", "2p006.lpk", 100},
    {"KT5", "2p002.lpk", 100, 8},
    {"KT6", "2p0026.lpk", 100, 14, 22, 22},
    {"KP1", "3p011.lpk", 1000, 0, 0, 16},
    {"KP2", "3p001.lpk", 1000},
    {"KP3", "3p011.lpk", 1000},
    {"KP4", "3p001.lpk", 1000},
    {"KP5", "3p011.lpk", 1000, 0, 0, 28},
    {"KP6", "3p001.lpk", 1000},
    {"KPH", "KP_4.lpk", 0},
    {"KXF1", "1p001.lpk", 0, 0, 0, 0, true},
    {"KXF2", "1p001.lpk", 0, 16, 20},
    {"KGF1", "1p001.lpk", 0},
    {"KGF2", "1p001.lpk", 0, 28},
    {"KXL1", "1p001.lpk", 0},
    {"KXL2", "1p001.lpk", 0, 28},
};

struct Seen {
    int weekday, day, title, month;
    bool weekdays, table, weekNumbers;
    COLORREF colours[4];
    QString layout;
};

Seen seen(CDrelmoDoc &doc, const CAssistent_Kal25 *page)
{
    const CPictureObjList &p = *doc.m_pages[1];
    const int k = CalendarLayoutAt(doc, page->m_choices.m_nPosition);
    return {p.m_nWeekdayFontSize, p.m_nDayFontSize, p.m_nTitleFontSize, p.m_nMonthCode, p.m_bShowWeekdays,
            p.m_bShowTable, p.m_bShowWeekNumbers,
            {p.m_clrTitle, p.m_clrWeekdays, p.m_clrDays, p.m_clrWeekNumbers},
            k >= 0 ? doc.m_layouts[k].m_strFile : QString()};
}

bool operator==(const Seen &a, const Seen &b)
{
    return a.weekday == b.weekday && a.day == b.day && a.title == b.title && a.month == b.month &&
           a.weekdays == b.weekdays && a.table == b.table && a.weekNumbers == b.weekNumbers &&
           std::equal(a.colours, a.colours + 4, b.colours) && a.layout == b.layout;
}

// Every row of the recommendation table, reached through the wizard's
// buttons; a code the shipped data lacks borrows a calendar format's record.
TEST_F(CalendarLayoutPageTest, EveryFormatGetsItsRecommendation)
{
    const int spare = qbtest::formatWithCode(doc(), "K7");
    ASSERT_GE(spare, 0);
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.code);
        int f = qbtest::formatWithCode(doc(), row.code);
        const QString spareCode = doc().m_formats[spare].m_strCode;
        if (f < 0) {
            f = spare;
            doc().m_formats[spare].m_strCode = QLatin1String(row.code);
        }
        {
            CAssisten_Kal sheet(QString(), &doc());
            sheet.show();
            sheet.Start();
            ASSERT_TRUE(clickFormat(sheet.FormatPage(), f));
            ASSERT_EQ(doc().m_nFormat, f);
            click(sheet.FormatPage()->m_pWizard);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kStartPage);
            click(sheet.Button(CWizardSheet::kIdNext));
            if (sheet.GetActiveIndex() == CAssisten_Kal::kCoverPage)
                click(sheet.Button(CWizardSheet::kIdNext));
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLayoutPage);
            CAssistent_Kal25 *page = sheet.LayoutPage();
            const CPictureObjList &p = *doc().m_pages[1];

            // The row's layout when the format offers it, else the first offered.
            QString expected = doc().m_layouts[CalendarLayoutAt(doc(), 0)].m_strFile;
            for (int i = 0; CalendarLayoutAt(doc(), i) >= 0; ++i)
                if (doc().m_layouts[CalendarLayoutAt(doc(), i)].m_strFile == QLatin1String(row.file)) {
                    expected = QLatin1String(row.file);
                    break;
                }
            const Seen first = seen(doc(), page);
            EXPECT_EQ(first.layout, expected);
            EXPECT_EQ(p.m_nMonthCode, doc().m_nStartMonth + row.offset);
            // The grid may hold a size above the element's maximum to what the
            // area takes; the size box shows the size page 1 keeps.
            auto expectSize = [](int stored, int maximum, int wanted, const QString &box) {
                EXPECT_LE(stored, 4 * wanted);
                if (wanted <= maximum) {
                    EXPECT_EQ(stored, 4 * wanted);
                }
                if (!box.isNull()) {
                    EXPECT_EQ(box, QString::number(stored / 4));
                }
            };
            if (row.weekday)
                expectSize(p.m_nWeekdayFontSize, p.m_nWeekdayFontPoints, row.weekday, page->m_sizes[1]->currentText());
            if (row.day)
                expectSize(p.m_nDayFontSize, p.m_nDayFontPoints, row.day, page->m_sizes[2]->currentText());
            if (row.title) {
                // The year planners' title box shows the size the page takes
                // (it stayed empty on the page's first showing).
                expectSize(p.m_nTitleFontSize, p.m_nTitleFontPoints, row.title, page->m_sizes[0]->currentText());
            }
            EXPECT_EQ(p.m_bShowTable, !row.tableOff);
            EXPECT_EQ(page->m_radios[row.tableOff ? 3 : 2]->isChecked(), true);
            if (row.weekNumbersOff) {
                EXPECT_FALSE(p.m_bShowWeekNumbers);
                EXPECT_TRUE(page->m_radios[5]->isChecked());
            }
            EXPECT_EQ(first.colours[0], 0u);
            EXPECT_EQ(first.colours[1], 0x7C7C7Cu);
            EXPECT_EQ(first.colours[2], 0u);
            EXPECT_EQ(first.colours[3], 0u);

            // The user changes the layout, a size and the table lines; the
            // recommendation button brings the row back.
            if (page->m_pNext->isVisible())
                click(page->m_pNext);
            if (page->m_sizes[2]->count() > 1) {
                page->m_sizes[2]->setFocus();
                QTest::keyClick(page->m_sizes[2], page->m_sizes[2]->currentIndex() > 0 ? Qt::Key_Up : Qt::Key_Down);
            }
            click(page->m_radios[row.tableOff ? 2 : 3]);
            EXPECT_EQ(p.m_bShowTable, row.tableOff);
            EXPECT_FALSE(seen(doc(), page) == first);
            click(page->m_pDefault);
            EXPECT_TRUE(seen(doc(), page) == first);
            sheet.hide();
        }
        doc().m_formats[spare].m_strCode = spareCode;
    }
}

} // namespace

namespace {
// The four grid colours: a colour picked in one picker's grid is written to
// page 1 together with the other three; the recommendation puts back black,
// grey, black, black and the pickers show it.
TEST_F(CalendarLayoutPageTest, GridColourPickersWritePageOne)
{
    const int k6 = qbtest::formatWithCode(doc(), "K6");
    ASSERT_GE(k6, 0);
    CAssisten_Kal sheet(QString(), &doc());
    sheet.show();
    sheet.Start();
    ASSERT_TRUE(clickFormat(sheet.FormatPage(), k6));
    click(sheet.FormatPage()->m_pWizard);
    click(sheet.Button(CWizardSheet::kIdNext));
    if (sheet.GetActiveIndex() == CAssisten_Kal::kCoverPage)
        click(sheet.Button(CWizardSheet::kIdNext));
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLayoutPage);
    CAssistent_Kal25 *page = sheet.LayoutPage();
    const CPictureObjList &one = *doc().m_pages[1];
    const COLORREF grey = 0x7C7C7C;
    EXPECT_EQ(page->m_colours[1]->GetColour(), grey);

    const struct {
        int picker, cell;
    } picks[] = {{2, 5}, {0, 12}, {1, 20}};
    COLORREF expected[4] = {0, grey, 0, 0};
    for (const auto &pick : picks) {
        CColourPicker *picker = page->m_colours[size_t(pick.picker)];
        ASSERT_TRUE(picker->isEnabled());
        click(picker);
        ASSERT_TRUE(picker->IsPopupOpen());
        CColourPopup *popup = picker->Popup();
        QTest::mouseRelease(popup, Qt::LeftButton, {}, popup->CellRect(pick.cell).center());
        EXPECT_FALSE(picker->IsPopupOpen());
        expected[pick.picker] = CColourGrid::TableColour(pick.cell);
        EXPECT_EQ(one.m_clrTitle, expected[0]);
        EXPECT_EQ(one.m_clrWeekdays, expected[1]);
        EXPECT_EQ(one.m_clrDays, expected[2]);
        EXPECT_EQ(one.m_clrWeekNumbers, expected[3]);
    }
    // No weekday row: its picker is off with its font and size.
    click(page->m_radios[1]);
    EXPECT_FALSE(page->m_colours[1]->isEnabled());
    click(page->m_radios[0]);
    EXPECT_TRUE(page->m_colours[1]->isEnabled());

    click(page->m_pDefault);
    EXPECT_EQ(one.m_clrTitle, 0u);
    EXPECT_EQ(one.m_clrWeekdays, grey);
    EXPECT_EQ(one.m_clrDays, 0u);
    EXPECT_EQ(page->m_colours[0]->GetColour(), 0u);
    EXPECT_EQ(page->m_colours[2]->GetColour(), 0u);
    sheet.hide();
}
} // namespace
