// The calendar's cover page driven with the mouse in both shipped languages:
// a click on a text frame opens the wizards' text dialog, whose OK takes the
// text, and a frame's context menu empties it.
#include "app/QtTestApp.h"
#include "ProductFixture.h"

#include "platform/LanguageTexts.h"
#include "wizards/CalendarWizard.h"
#include "wizards/WizardTextDialog.h"

#include <QAction>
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
    bool loadLanguage(const char *folder)
    {
        for (int i = 0; i < doc().m_pTexts->GetLanguageCount(); ++i)
            if (doc().m_pTexts->LanguageFolder(i) == QLatin1String(folder))
                return doc().m_pTexts->Load(i);
        return false;
    }
};

struct Language {
    const char *folder, *ok, *remove;
};
const Language kLanguages[] = {{"Deutsch", "OK", "Löschen"}, {"English", "OK", "Delete"}};

TEST_F(CalendarCoverPageTest, TextFramesUseTheTextDialogAndTheMenu)
{
    for (const Language &l : kLanguages) {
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

} // namespace
