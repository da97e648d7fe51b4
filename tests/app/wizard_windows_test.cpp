// The product wizards as a user goes through them in the running designer (the
// program's own start path and shipped data): the wizard opened from the menu
// command, its buttons and lists clicked at points of the wizard's window,
// and what the window then shows: its title, its buttons' texts, the format
// names, the picture counter and the notes about the number of pictures.
#include "WizardWindows.h"
#include "QtTestApp.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "panels/SeitenVorschau.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "wizards/BookWizard.h"
#include "wizards/CalendarWizard.h"
#include "wizards/CardWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardSheet.h"
#include "wizards/WizardText.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWindow>

#include <functional>
#include <optional>
#include <set>

namespace {

using qbtest::kLanguages;
using qbtest::Language;
using qbtest::WizardWindows;

// ">>" takes every picture of the folder: the counter shows the pictures taken
// against the calendar's pages, also while the note on a surplus is up. Next
// with fewer pictures than pages says so, and that the wizard goes on, and goes
// on to the last page; with enough pictures it says nothing.
TEST_F(WizardWindows, CalendarPictureCounterAndNotes)
{
    const struct {
        const char *code;
        int pictures;
        const char *counter;
        bool surplus; // the note that the calendar cannot take them all
        bool tooFew;
    } cases[] = {
        {"K5", 46, "46 / 12", true, false},
        {"KW1", 46, "46 / 53", false, true},
        {"KW1", 53, "53 / 53", false, false},
        {"K7", 11, "11 / 12", false, true},
        {"K7", 12, "12 / 12", false, false},
    };
    for (const Language &language : kLanguages) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(language.folder) + " " + c.code + " " + std::to_string(c.pictures));
            qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"),
                                     qbtest::makePictures(qpath("fotos"), c.pictures));
            ASSERT_NO_FATAL_FAILURE(start("/kalender", language));
            runWizard([&](CWizardSheet &s) {
                auto &sheet = static_cast<CAssisten_Kal &>(s);
                ASSERT_NO_FATAL_FAILURE(toPicturePage(sheet, c.code));
                CAssistent_Kal3 &page = *sheet.PicturePage();
                ASSERT_EQ(page.m_pFolderList->count(), c.pictures);
                m_messages.clear();
                m_counterAtMessage.clear();
                click(sheet, page.m_pPane->m_pAddAll);
                EXPECT_EQ(page.m_pCount->text(), QLatin1String(c.counter));
                EXPECT_EQ(page.m_pChosenList->count(), c.pictures);
                const QString surplus = qb::wizard::LineBreaks(doc().m_pTexts->Text(TextKey::Ass_Kal3Text5));
                EXPECT_EQ(m_messages.contains(surplus), c.surplus) << m_messages.join('|').toStdString();
                for (int i = 0; i < m_messages.size(); ++i)
                    EXPECT_EQ(m_counterAtMessage[i], QLatin1String(c.counter)) << "while a note was up";

                m_messages.clear();
                next(sheet);
                EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
                ASSERT_EQ(m_messages.size(), c.tooFew ? 1 : 0) << m_messages.join('|').toStdString();
                if (c.tooFew) {
                    const QStringList lines = m_messages[0].split(QLatin1Char('\n'));
                    EXPECT_EQ(lines[0], QString::fromUtf8(language.tooFew));
                    // The note tells that the wizard goes on: more than the complaint.
                    ASSERT_EQ(lines.size(), 2);
                    EXPECT_GT(lines[1].size(), 30);
                }
            });
            frame()->close();
            m_app.reset();
        }
    }
}

// The sheet's title names the page shown, after Next and after Back, each page
// its own, in both languages.
TEST_F(WizardWindows, CalendarTitleFollowsThePageShown)
{
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 3));
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.folder);
        ASSERT_NO_FATAL_FAILURE(start("/kalender", language));
        const CLanguageTexts &t = *doc().m_pTexts;
        const TextKey titles[] = {TextKey::Ass_Kal1Caption, TextKey::Ass_Kal15Caption, TextKey::Ass_Kal2Caption,
                                  TextKey::Ass_Kal25Caption, TextKey::Ass_Kal3Caption, TextKey::Ass_Kal4Caption};
        std::set<QString> distinct;
        for (TextKey k : titles) {
            EXPECT_FALSE(t.Text(k).startsWith(QLatin1String("Ass_"))) << "a key shown as its own name";
            distinct.insert(t.Text(k));
        }
        EXPECT_EQ(distinct.size(), std::size(titles));
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Kal &>(s);
            EXPECT_EQ(sheet.windowTitle(), t.Text(titles[0]));
            click(sheet, sheet.FormatPage()->m_pWizard);
            EXPECT_EQ(sheet.windowTitle(), t.Text(titles[1]));
            for (int page = CAssisten_Kal::kCoverPage; page <= CAssisten_Kal::kLastPage; ++page) {
                next(sheet);
                ASSERT_EQ(sheet.GetActiveIndex(), page);
                EXPECT_EQ(sheet.windowTitle(), t.Text(titles[page])) << "after Next to page " << page;
            }
            for (int page = CAssisten_Kal::kPicturePage; page >= CAssisten_Kal::kStartPage; --page) {
                back(sheet);
                ASSERT_EQ(sheet.GetActiveIndex(), page);
                EXPECT_EQ(sheet.windowTitle(), t.Text(titles[page])) << "after Back to page " << page;
            }
        });
        frame()->close();
        m_app.reset();
    }
}

// Every button of the wizards' windows is wide enough for its text, on every
// page the walk reaches, in both languages.
TEST_F(WizardWindows, ButtonsFitTheirTexts)
{
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 3));
    const struct {
        const char *product;
        int pages; // pages walked by Next from the first
    } wizards[] = {{"/kalender", 6}, {"/buch", 2}, {"/karte", 2}};
    for (const Language &language : kLanguages) {
        for (const auto &w : wizards) {
            SCOPED_TRACE(std::string(language.folder) + " " + w.product);
            ASSERT_NO_FATAL_FAILURE(start(w.product, language));
            runWizard([&](CWizardSheet &sheet) {
                for (int i = 0; i < w.pages; ++i) {
                    EXPECT_EQ(cutButtons(sheet), QStringList()) << "page " << sheet.GetActiveIndex();
                    if (i + 1 == w.pages)
                        break;
                    if (auto *kal = qobject_cast<CAssisten_Kal *>(&sheet); kal && i == 0)
                        click(sheet, kal->FormatPage()->m_pWizard);
                    else
                        next(sheet);
                }
            });
            frame()->close();
            m_app.reset();
        }
    }
}

// The calendar formats' rows show what tells them apart: every name whole,
// beside its thumbnail, and no two rows alike.
TEST_F(WizardWindows, CalendarFormatRowsShowWholeNames)
{
    ASSERT_NO_FATAL_FAILURE(start("/kalender"));
    runWizard([&](CWizardSheet &s) {
        QListWidget *list = static_cast<CAssisten_Kal &>(s).FormatPage()->m_pNormal;
        ASSERT_GT(list->count(), 10);
        std::set<QString> names;
        const QFontMetrics fm(list->font());
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem *item = list->item(row);
            names.insert(item->text());
            list->scrollToItem(item);
            const QRect r = list->visualItemRect(item);
            EXPECT_GE(r.width(), list->iconSize().width() + fm.horizontalAdvance(item->text()))
                << qPrintable(item->text()) << " is cut";
            EXPECT_TRUE(list->viewport()->rect().contains(r)) << qPrintable(item->text());
        }
        EXPECT_EQ(int(names.size()), list->count());
        EXPECT_TRUE(names.count(QStringLiteral("Wandkalender A4 Hochformat")));
        EXPECT_TRUE(names.count(QStringLiteral("Wandkalender A4 Querformat")));
    });
}

// A week calendar made by the wizard has the cover and the 53 weeks its format
// sells (54 sheets), each week page dated by the ISO weeks that follow the
// start, as Qt's calendar counts them.
TEST_F(WizardWindows, WeekCalendarHasTheWeeksItsFormatSells)
{
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 53));
    ASSERT_NO_FATAL_FAILURE(start("/kalender"));
    const int kw1 = qbtest::formatWithCode(doc(), "KW1");
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Kal &>(s);
        ASSERT_NO_FATAL_FAILURE(toPicturePage(sheet, "KW1"));
        ASSERT_NO_FATAL_FAILURE(chooseAllAndEdit(sheet));
    });
    ASSERT_EQ(doc().m_nFormat, kw1);
    // The format's own words: "54 Blätter: Deckblatt und 53 Wochen".
    QString sold;
    for (const ArticleRecord &a : doc().m_articles)
        if (a.m_strId == QLatin1String("KW1"))
            sold = a.m_strInfo;
    ASSERT_TRUE(sold.contains(QString::fromUtf8("54 Blätter: Deckblatt und 53 Wochen"))) << qPrintable(sold);
    EXPECT_EQ(doc().m_nPageCount, 53);
    const QStringList strip = CSeitenVorschau::ItemCaptions(doc());
    EXPECT_EQ(strip.size(), 54) << qPrintable(strip.join(','));
    QDate monday = QDate(doc().m_nStartYear, 1, 4); // always in ISO week 1
    monday = monday.addDays(1 - monday.dayOfWeek()).addDays(7 * (doc().m_nStartMonth - 1));
    for (int page = 1; page <= 53; ++page) {
        int isoYear = 0;
        const int week = monday.addDays(7 * (page - 1)).weekNumber(&isoYear);
        EXPECT_EQ(doc().m_pages[size_t(page)]->m_nMonthCode, 100 + week) << "page " << page;
        EXPECT_EQ(doc().m_pages[size_t(page)]->m_nYear, isoYear) << "page " << page;
        EXPECT_EQ(strip[page], QStringLiteral("%1.KW").arg(week)) << "page " << page;
    }
}

} // namespace
