// A calendar moved to another format through Bearbeiten > product properties,
// as a user does it in the running designer (menu, drop-down list and OK
// clicked, keys typed): the cover's title stays on the page, scaled with the
// page, and the months keep showing no week numbers when the user said "no".
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "app/MainFrame.h"
#include "panels/BuchProterity.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "wizards/CalendarWizard.h"

#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {

class CalendarFormatChange : public qbtest::DesignerWindow {
protected:
    qbtest::ModalDriver m_driver;
};

TEST_F(CalendarFormatChange, TheTitleStaysOnThePageAndNoWeekNumbersStayNo)
{
    ASSERT_NO_FATAL_FAILURE(start("/kalender"));
    const QString wanted = QStringLiteral("Wandkalender A4 Querformat");
    const int from = qbtest::formatWithCode(doc(), "K5"), to = qbtest::formatWithCode(doc(), "K7");
    ASSERT_EQ(doc().m_formats[to].m_strName, wanted);
    ASSERT_EQ(doc().m_nFormat, from) << "the designer starts in Wandkalender A4 Hochformat";

    // The reporter's calendar, laid out as the wizard lays out a new one:
    // "Unser Jahr" low on the upright cover, and "Kalenderwoche: Nein" on every month.
    qb::wizard::PrepareFreeCalendar(doc());
    CPictureObjList &cover = *doc().m_pages[0];
    auto text = std::make_unique<CPictureObj>();
    text->SetTextFlag(1);
    text->SetText({QStringLiteral("Arial"), QStringLiteral("Unser Jahr"), 4 * 60, TextAlignCenter, 0});
    text->SetBoundsRect(PageRect(248, 2525, 2232, 2945));
    text->SetAreaRect(PageRect(248, 2525, 2232, 2945));
    text->BuildTextPath();
    const CPictureObj *title = cover.AddHead(std::move(text));
    doc().m_pages[1]->m_bShowWeekNumbers = false;
    doc().ApplyCalendarFontsToAllPages(1, false);
    ASSERT_NE(doc().m_pages[1]->m_nWeekNumberPos, 0) << "the months have room for week numbers";

    bool chosen = false;
    m_driver.then("CBuchProterity", [&](QWidget *w) {
        auto *dialog = static_cast<CBuchProterity *>(w);
        QComboBox *combo = dialog->FormatCombo();
        const int row = combo->findText(wanted);
        ASSERT_GE(row, 0);
        choose(combo, row);
        chosen = combo->currentText() == wanted;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == doc().m_pTexts->Text(TextKey::ButtonOK))
                QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  b->mapTo(dialog, b->rect().center()));
    });
    ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_BOOK_PROPERTIES));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.steps.empty(); }, 20000));
    EXPECT_TRUE(chosen);
    ASSERT_EQ(doc().m_nFormat, to) << m_driver.seen.join(',').toStdString();

    const int W = doc().m_formats[to].m_nPageWidth, H = doc().m_formats[to].m_nPageHeight;
    ASSERT_EQ(cover.IndexOf(title), 0);
    const PageRect b = title->GetBoundsRect();
    const QRectF letters = title->m_path.bounds();
    EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= W && b.bottom <= H)
        << "title box " << b.left << "," << b.top << "-" << b.right << "," << b.bottom << " off the " << W << " x " << H
        << " page";
    EXPECT_TRUE(QRectF(0, 0, W, H).contains(letters)) << "the title's letters lie off the page";
    EXPECT_LT(title->GetFontSize(), 4 * 60) << "scaled with the page";
    EXPECT_EQ(title->GetText(), QStringLiteral("Unser Jahr"));
    for (int m = 1; m <= 12; ++m) {
        SCOPED_TRACE(m);
        EXPECT_FALSE(doc().m_pages[size_t(m)]->m_bShowWeekNumbers);
        EXPECT_TRUE(doc().m_pages[size_t(m)]->m_pathWeekNumbers.isEmpty()) << "a week-number column is drawn";
    }
}

} // namespace
