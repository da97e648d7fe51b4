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
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {

class CalendarFormatChange : public qbtest::DesignerWindow {
protected:
    // The product properties opened from the menu: the format `wanted` picked
    // in its list and OK clicked; `chosen` tells whether the list showed it.
    void chooseFormatInProperties(const QString &wanted, bool &chosen)
    {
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
    }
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
    ASSERT_NO_FATAL_FAILURE(chooseFormatInProperties(wanted, chosen));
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

namespace {

// The reporter's desk calendar: "Tischkalender Woche schmal 21x10" with a
// title picture along the top of its title page, moved to "Tischkalender
// Woche A5 Querformat" through the product properties by clicks: the title
// picture and every week's month name lie on the page below the wire
// binding's holes.
TEST_F(CalendarFormatChange, TheTitlePictureAndMonthNamesClearTheBindingHoles)
{
    ASSERT_NO_FATAL_FAILURE(start("/kalender"));
    const int from = qbtest::formatWithCode(doc(), "KT6"), to = qbtest::formatWithCode(doc(), "KT4");
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    const QString wanted = doc().m_formats[to].m_strName;
    ASSERT_EQ(wanted, QStringLiteral("Tischkalender Woche A5 Querformat"));
    {
        const int first = doc().m_nFormat;
        doc().m_nFormat = from;
        doc().ChangeFormat(first);
        doc().SetPageSize();
    }
    const FormatRecord &kt6 = doc().m_formats[from];
    CPictureObjList &title = *doc().m_pages[0];
    QImage photo(900, 400, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 200));
    const QString photoFile = qpath("titelbild.jpg");
    ASSERT_TRUE(photo.save(photoFile));
    auto picture = std::make_unique<CPictureObj>();
    ASSERT_EQ(picture->LoadPicture(photoFile), 1);
    // Where the design's title frame lies: 5 % from the left, 4 % from the top.
    const QRectF box(kt6.m_nPageWidth * 0.05, kt6.m_nPageHeight * 0.04, kt6.m_nPageWidth * 0.9, kt6.m_nPageHeight * 0.45);
    picture->SetCorners(box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft());
    picture->SetBoundsRect(PageRect(int(box.left()), int(box.top()), int(box.right()), int(box.bottom())));
    picture->SetAreaRect(picture->GetBoundsRect());
    const CPictureObj *titlePicture = title.AddHead(std::move(picture));

    bool chosen = false;
    ASSERT_NO_FATAL_FAILURE(chooseFormatInProperties(wanted, chosen));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.steps.empty() && doc().m_nFormat == to; }, 20000)) << m_driver.seen.join(',').toStdString();
    EXPECT_TRUE(chosen);

    const FormatRecord &kt4 = doc().m_formats[to];
    const int depth = kt4.BindingDepth();
    ASSERT_GT(depth, 0) << "a desk calendar has its wire holes along the top";
    const QRectF page(0, 0, kt4.m_nPageWidth, kt4.m_nPageHeight);
    auto clear = [&](const QRectF &r) { return page.contains(r) && r.top() >= depth; };
    auto text = [](const QRectF &r) {
        return testing::Message() << r.left() << ".." << r.right() << " x " << r.top() << ".." << r.bottom();
    };
    ASSERT_GE(title.IndexOf(titlePicture), 0);
    EXPECT_TRUE(clear(titlePicture->m_path.bounds())) << "title picture " << text(titlePicture->m_path.bounds())
                                                      << " under the holes ending at " << depth;
    ASSERT_GE(doc().m_nPageCount, 52);
    for (int w = 1; w <= doc().m_nPageCount && w < CDrelmoDoc::kCalendarSlots; ++w) {
        SCOPED_TRACE(w);
        const CPictureObjList &p = *doc().m_pages[size_t(w)];
        ASSERT_FALSE(p.m_pathTitle.isEmpty()) << "the month's name is drawn";
        EXPECT_TRUE(clear(p.m_pathTitle.bounds())) << "month name " << text(p.m_pathTitle.bounds());
        for (const CPictureObj *o : p.Objects())
            if (!o->m_bBackground) {
                EXPECT_TRUE(clear(o->m_path.bounds())) << "picture " << text(o->m_path.bounds());
            }
        if (HasFailure())
            break;
    }
}

} // namespace
