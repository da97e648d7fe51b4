// What the wizards' picture pages count, as a user reads it in the running
// designer (German and English): the calendar's counter against the picture
// frames the calendar is made with, and the scrapbook's line that names its
// design's picture places as places, not as the book's pages.
#include "WizardWindows.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "wizards/BookWizard.h"
#include "wizards/CalendarChoices.h"

#include <QLineEdit>

namespace {

using qbtest::kLanguages;
using qbtest::Language;
using qbtest::WizardWindows;

class WizardCounts : public WizardWindows {
protected:
    // Picture frames of the calendar's pages: those left empty, those filled.
    std::pair<int, int> calendarFrames() const
    {
        std::pair<int, int> emptyAndFilled;
        for (int i = 1; i <= doc().m_nPageCount && i < int(doc().m_pages.size()); ++i)
            for (const CPictureObj *o : doc().m_pages[size_t(i)]->Objects())
                if (!o->m_bText && !o->m_bBackground)
                    ++(o->m_bPlaceholder ? emptyAndFilled.first : emptyAndFilled.second);
        return emptyAndFilled;
    }
};

// The large photo calendar (KPH) with its layout of four pictures a month
// (found by the layout page's arrows): its twelve months hold 48 frames, and
// the picture page counts them before a picture is chosen and after ">>".
// The calendar made ("edit") holds the chosen pictures in as many frames and
// leaves the rest empty, as the counter showed.
TEST_F(WizardCounts, CalendarCounterCountsTheFramesOfTheChosenLayout)
{
    const struct {
        int pictures;
        const char *chosen; // the counter after ">>"
    } cases[] = {{21, "21 / 48"}, {48, "48 / 48"}};
    for (const Language &language : kLanguages) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(language.folder) + ", " + std::to_string(c.pictures) + " pictures");
            qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"),
                                     qbtest::makePictures(qpath("fotos"), c.pictures));
            ASSERT_NO_FATAL_FAILURE(start("/kalender", language));
            QString before, after;
            bool made = false;
            runWizard([&](CWizardSheet &s) {
                auto &sheet = static_cast<CAssisten_Kal &>(s);
                ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, "KPH"));
                click(sheet, sheet.FormatPage()->m_pWizard);
                for (int page : {CAssisten_Kal::kCoverPage, CAssisten_Kal::kLayoutPage}) {
                    next(sheet);
                    ASSERT_EQ(sheet.GetActiveIndex(), page);
                }
                int four = -1;
                for (int p = 0; qb::wizard::CalendarLayoutAt(doc(), p) >= 0 && four < 0; ++p)
                    if (qb::wizard::CalendarPicturesPerPage(doc(), p) == 4)
                        four = p;
                ASSERT_GE(four, 0) << "KPH has a layout of four pictures";
                CAssistent_Kal25 &layouts = *sheet.LayoutPage();
                for (int i = 0; i < 20 && layouts.m_choices.m_nPosition != four; ++i) {
                    QPushButton *arrow = layouts.m_choices.m_nPosition < four ? layouts.m_pNext : layouts.m_pPrevious;
                    ASSERT_TRUE(arrow->isVisible()) << "at layout " << layouts.m_choices.m_nPosition;
                    click(sheet, arrow);
                }
                ASSERT_EQ(layouts.m_choices.m_nPosition, four);
                next(sheet);
                ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kPicturePage);
                CAssistent_Kal3 &pictures = *sheet.PicturePage();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 60000));
                before = pictures.m_pCount->text();
                click(sheet, pictures.m_pPane->m_pAddAll);
                ASSERT_EQ(pictures.m_pChosenList->count(), c.pictures);
                after = pictures.m_pCount->text();
                next(sheet);
                ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
                click(sheet, sheet.LastPage()->m_pEdit);
                made = sheet.IsEnded();
            });
            ASSERT_TRUE(made) << m_messages.join('|').toStdString();
            EXPECT_EQ(before, QStringLiteral("0 / 48"));
            EXPECT_EQ(after, QLatin1String(c.chosen));
            EXPECT_EQ(calendarFrames(), std::make_pair(48 - c.pictures, c.pictures))
                << "empty and filled frames of the calendar made";
            doc().SetModifiedFlag(false);
            frame()->close();
            m_app.reset();
        }
    }
}

// The scrapbook (Sb) with the design its wizard offers first and three
// pictures: the picture page's line gives the pages of pictures and the
// design's picture places, said as places, while the price line beneath it
// names the book's own pages.
TEST_F(WizardCounts, ScrapbookLineNamesTheDesignsPicturePlaces)
{
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 3));
    const struct {
        const Language &language;
        const char *line;  // with the places for %1
        const char *pages; // in the price line, with the book's pages for %1
    } cases[] = {{kLanguages[0], "3 Seiten mit Bildern, %1 Bildplätze im Design", "%1 Seiten: "},
                 {kLanguages[1], "3 pages of pictures, %1 picture places in the design", "%1 pages: "}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language.folder);
        ASSERT_NO_FATAL_FAILURE(start("/buch", c.language));
        QString line, price;
        int places = -1, bookPages = -1;
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Buch &>(s);
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, "Sb"));
            ASSERT_TRUE(doc().m_bScrapbook);
            for (int i = 0; i < 4 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
                next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage) << m_messages.join('|').toStdString();
            CAssistent_Buch3 &pictures = *sheet.PicturePage();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 60000));
            click(sheet, pictures.m_pPane->m_pAddAll);
            ASSERT_EQ(pictures.m_pChosenList->count(), 3);
            line = pictures.m_pPageInfo->text();
            price = pictures.m_pPrice->text();
            places = pictures.m_choices.m_nShownTotal;
            bookPages = pictures.m_choices.m_nPageCount;
        });
        EXPECT_GT(places, 0);
        EXPECT_EQ(line, QString::fromUtf8(c.line).arg(places));
        EXPECT_TRUE(price.contains(QString::fromUtf8(c.pages).arg(bookPages))) << price.toStdString();
        frame()->close();
        m_app.reset();
    }
}

} // namespace
