// The calendar's cover and last pages in both shipped languages: a click on a
// text frame opens the wizards' text dialog, whose OK takes the text, a
// frame's context menu empties it, and the last page's legend shows the
// three quality marks.
#include "app/QtTestApp.h"
#include "ProductFixture.h"

#include "platform/LanguageTexts.h"
#include "wizards/CalendarWizard.h"
#include "wizards/WizardText.h"
#include "wizards/WizardTextDialog.h"
#include "document/QualityIcons.h"
#include <QLabel>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class CalendarCoverPageTest : public qbtest::ProductTest {
protected:
    CalendarCoverPageTest() : ProductTest("/kalender") {}
};

struct CoverTexts {
    const char *folder, *ok, *remove;
};
const CoverTexts kCoverTexts[] = {{"Deutsch", "OK", "Löschen"}, {"English", "OK", "Delete"}};

TEST_F(CalendarCoverPageTest, TextFramesUseTheTextDialogAndTheMenu)
{
    for (const CoverTexts &l : kCoverTexts) {
        SCOPED_TRACE(l.folder);
        ASSERT_TRUE(loadLanguage(l.folder));
        CAssisten_Kal sheet(QString(), &doc());
        sheet.show();
        sheet.Start();
        QTest::mouseClick(sheet.Button(CWizardSheet::kIdNext), Qt::LeftButton);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kStartPage);
        QTreeWidget *themes = sheet.StartPage()->m_pTree;
        ASSERT_GT(themes->topLevelItemCount(), 0);
        themes->setCurrentItem(themes->topLevelItem(0));
        QTest::mouseClick(sheet.Button(CWizardSheet::kIdNext), Qt::LeftButton);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kCoverPage);
        CAssistent_Kal2 *cover = sheet.CoverPage();
        int slot = -1;
        for (int j = 0; j < qb::wizard::kCoverSlots && slot < 0; ++j)
            if (cover->TextSlotRect(j).width() > 0 && cover->TextSlotRect(j).height() > 0)
                slot = j;
        ASSERT_GE(slot, 0);
        const QPoint at = cover->TextSlotRect(slot).center();

        // The dialog, in the language loaded, takes the typed text on OK.
        QString okText;
        QTimer::singleShot(0, cover, [&] {
            auto *dlg = qobject_cast<CAssistentText *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            okText = dlg->m_pOk->text();
            dlg->m_pEdit->setFocus();
            dlg->m_pEdit->selectAll();
            QTest::keyClicks(dlg->m_pEdit, QStringLiteral("Familie 2027"));
            QTest::mouseClick(dlg->m_pOk, Qt::LeftButton);
        });
        QTest::mouseClick(cover, Qt::LeftButton, {}, at);
        EXPECT_EQ(okText, QString::fromUtf8(l.ok));
        EXPECT_EQ(cover->m_strText[size_t(slot)], QStringLiteral("Familie 2027"));
        EXPECT_FALSE(cover->m_strFont[size_t(slot)].isEmpty());

        // Cancel leaves the text as it was.
        QTimer::singleShot(0, cover, [&] {
            auto *dlg = qobject_cast<CAssistentText *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            QTest::keyClicks(dlg->m_pEdit, QStringLiteral("xyz"));
            QTest::mouseClick(dlg->m_pCancel, Qt::LeftButton);
        });
        QTest::mouseClick(cover, Qt::LeftButton, {}, at);
        EXPECT_EQ(cover->m_strText[size_t(slot)], QStringLiteral("Familie 2027"));

        // The right button alone changes nothing; the context menu's entry empties the frame.
        QTest::mouseClick(cover, Qt::RightButton, {}, at);
        EXPECT_EQ(cover->m_strText[size_t(slot)], QStringLiteral("Familie 2027"));
        QString entry;
        QTimer::singleShot(0, cover, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->actions().size(), 1);
            entry = menu->actions()[0]->text();
            menu->setActiveAction(menu->actions()[0]);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, cover->mapToGlobal(at));
        QApplication::sendEvent(cover, &menuEvent);
        EXPECT_EQ(entry, QString::fromUtf8(l.remove));
        EXPECT_TRUE(cover->m_strText[size_t(slot)].isEmpty());
        sheet.hide();
    }
}

// The last page's legend shows the three quality marks, good, medium and
// poor, each above its meaning in the language loaded.
TEST_F(CalendarCoverPageTest, LastPageShowsTheThreeQualityMarks)
{
    const int icons[3] = {IconQualityGood, IconQualityMedium, IconQualityPoor};
    const TextKey labels[3] = {TextKey::Ass_Kal4Text6, TextKey::Ass_Kal4Text7, TextKey::Ass_Kal4Text8};
    for (const char *folder : {"Deutsch", "English"}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(loadLanguage(folder));
        CAssisten_Kal sheet(QString(), &doc());
        sheet.show();
        sheet.Start();
        sheet.SetActivePage(CAssisten_Kal::kLastPage);
        CAssistent_Kal4 *page = sheet.LastPage();
        for (int i = 0; i < 3; ++i) {
            QLabel *mark = page->m_qualityMarks[size_t(i)];
            ASSERT_NE(mark, nullptr);
            EXPECT_TRUE(mark->isVisible());
            EXPECT_EQ(mark->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                      QualityIcon(icons[i]).convertToFormat(QImage::Format_ARGB32));
            // Its meaning right below it, a real text and not a key.
            const QString text = doc().m_pTexts->Text(labels[i]);
            EXPECT_FALSE(text.startsWith(QLatin1String("Ass_Kal4")));
            QLabel *below = nullptr;
            for (QLabel *c : page->findChildren<QLabel *>())
                if (c->text() == text)
                    below = c;
            ASSERT_NE(below, nullptr);
            EXPECT_TRUE(below->geometry().contains(QPoint(mark->geometry().center().x(), below->geometry().center().y())));
            EXPECT_GE(below->y(), mark->geometry().bottom());
        }
        sheet.hide();
    }
}

// The cover shows the design and a chosen photo from pictures decoded once,
// no larger than they are shown: repaints and coming back to the page decode
// nothing again, and the frame still shows the photo.
TEST_F(CalendarCoverPageTest, CoverDecodesEachPictureOnceAtTheSizeShown)
{
    ASSERT_TRUE(QDir().mkpath(qpath("fotos")));
    const QString photo = qpath("fotos/gross.jpg");
    QImage big(3000, 2000, QImage::Format_RGB32);
    big.fill(QColor(200, 30, 30));
    ASSERT_TRUE(big.save(photo, "JPG"));

    CAssisten_Kal sheet(QString(), &doc());
    sheet.show();
    sheet.Start();
    QTest::mouseClick(sheet.Button(CWizardSheet::kIdNext), Qt::LeftButton);
    QTreeWidget *themes = sheet.StartPage()->m_pTree;
    ASSERT_GT(themes->topLevelItemCount(), 0);
    themes->setCurrentItem(themes->topLevelItem(0));
    QTest::mouseClick(sheet.Button(CWizardSheet::kIdNext), Qt::LeftButton);
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kCoverPage);
    CAssistent_Kal2 *cover = sheet.CoverPage();
    ASSERT_FALSE(cover->m_coverImage.isNull());
    EXPECT_LE(cover->m_coverImage.width(), CAssistent_Kal2::kCoverBox.width());
    EXPECT_LE(cover->m_coverImage.height(), CAssistent_Kal2::kCoverBox.height());

    int slot = -1;
    for (int i = 0; i < qb::wizard::kCoverSlots && slot < 0; ++i)
        if (!cover->PictureSlotRect(i).isEmpty())
            slot = i;
    ASSERT_GE(slot, 0);
    const int before = cover->m_nDecodes;
    ASSERT_TRUE(cover->SetSlotPicture(slot, photo));
    EXPECT_EQ(cover->m_nDecodes, before + 1);
    QImage shown;
    for (int i = 0; i < 3; ++i)
        shown = cover->grab().toImage();
    EXPECT_EQ(cover->m_nDecodes, before + 1);
    const QColor centre = shown.pixelColor(cover->PictureSlotRect(slot).center());
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 90);

    // Away and back: the same design and photo are not decoded again.
    QTest::mouseClick(sheet.Button(CWizardSheet::kIdNext), Qt::LeftButton);
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLayoutPage);
    QTest::mouseClick(sheet.Button(CWizardSheet::kIdBack), Qt::LeftButton);
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kCoverPage);
    cover->grab();
    EXPECT_EQ(cover->m_nDecodes, before + 1);
    EXPECT_EQ(cover->m_strPicture[size_t(slot)], photo);
    sheet.hide();
}

// The last page's words of the language stand over the edit, preview and order
// buttons, whole, in both languages.
TEST_F(CalendarCoverPageTest, LastPageTellsEachWayOutOverItsButton)
{
    using qb::wizard::WayOut;
    for (const char *folder : {"Deutsch", "English"}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(loadLanguage(folder));
        CAssisten_Kal sheet(QString(), &doc());
        sheet.show();
        sheet.Start();
        sheet.SetActivePage(CAssisten_Kal::kLastPage);
        CAssistent_Kal4 *page = sheet.LastPage();
        const std::pair<WayOut, QPushButton *> ways[3] = {
            {WayOut::Edit, page->m_pEdit}, {WayOut::Preview, page->m_pPreviewButton}, {WayOut::Order, page->m_pOrder}};
        for (size_t i = 0; i < 3; ++i) {
            QLabel *caption = page->m_wayCaptions[i];
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->text(), qb::wizard::WayOutCaption(doc(), ways[i].first));
            EXPECT_TRUE(caption->isVisible());
            EXPECT_LE(caption->heightForWidth(caption->width()), caption->height()) << "clipped";
            QPushButton *button = ways[i].second;
            EXPECT_TRUE(button->isVisible());
            EXPECT_FALSE(button->text().startsWith(QLatin1String("Ass_")));
            EXPECT_LE(caption->geometry().bottom(), button->y());
            EXPECT_LT(std::abs(caption->geometry().center().x() - button->geometry().center().x()), 30);
        }
        sheet.hide();
    }
}

} // namespace
