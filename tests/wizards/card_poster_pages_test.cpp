// The card and poster wizards' last pages driven with the mouse and keys on
// the offscreen platform.
#include "app/QtTestApp.h"
#include "ProductFixture.h"

#include "document/PictureObjList.h"
#include "platform/MessageBox.h"
#include "platform/Warning.h"
#include "wizards/CardWizard.h"
#include "wizards/PosterWizard.h"
#include "wizards/WizardStarter.h"

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb::wizard;

namespace {

using qbtest::click;

class CardLastPageTest : public qbtest::ProductTest {
protected:
    CardLastPageTest() : ProductTest("/karte") {}
};

// Cancel on the last page ends the wizard at once, by the button and by the
// Escape key; on an earlier page the same button asks first.
TEST_F(CardLastPageTest, CancelLeavesWithoutTheQuestion)
{
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Escape" : "Cancel button");
        qb::clearShownMessages();
        qb::clearShownWarnings();
        CAssisten_Kart sheet(QStringLiteral("Karten-Assistent"), &doc());
        sheet.show();
        sheet.Start();
        sheet.SetActivePage(CAssisten_Kart::kLastPage);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLastPage);
        QPushButton *cancel = sheet.Button(CWizardSheet::kIdCancel);
        ASSERT_TRUE(cancel->isVisible());
        ASSERT_TRUE(cancel->isEnabled());
        if (byKey)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            click(cancel);
        EXPECT_TRUE(sheet.IsEnded());
        EXPECT_EQ(sheet.Result(), CWizardSheet::kResultCancel);
        EXPECT_TRUE(qb::shownMessages().isEmpty());
        EXPECT_TRUE(qb::shownWarnings().isEmpty());
    }
    // The pages before it ask whether to leave; No keeps the wizard open.
    CAssisten_Kart sheet(QStringLiteral("Karten-Assistent"), &doc());
    sheet.show();
    sheet.Start();
    sheet.SetActivePage(CAssisten_Kart::kLastPage - 1);
    qb::clearShownWarnings();
    qb::queueWarningAnswer({2, 0});
    click(sheet.Button(CWizardSheet::kIdCancel));
    EXPECT_FALSE(sheet.IsEnded());
    EXPECT_EQ(qb::shownWarnings().size(), 1);
}

class PosterLastPageTest : public qbtest::ProductTest {
protected:
    PosterLastPageTest() : ProductTest("/poster") {}
};

// "Poster weiter bearbeiten" builds the poster, lets the page view run its
// first update once, with the poster already on the page, and ends the wizard.
TEST_F(PosterLastPageTest, EditRunsTheViewsFirstUpdate)
{
    const QString photo = qpath("poster.png");
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    ASSERT_TRUE(img.save(photo, "PNG"));

    int updates = 0, objectsSeen = -1;
    StarterHooks hooks;
    hooks.firstStart = true;
    hooks.viewFirstUpdate = [&] {
        ++updates;
        objectsSeen = doc().m_pages[0]->GetCount();
    };
    hooks.runPosterSheet = [&](CAssisten_Pos &sheet) {
        sheet.show();
        sheet.Start();
        sheet.SetActivePage(CAssisten_Pos::kPhotoPage);
        EXPECT_TRUE(sheet.PhotoPage()->SetPhoto(photo));
        click(sheet.Button(CWizardSheet::kIdNext));
        click(sheet.Button(CWizardSheet::kIdNext));
        sheet.SetActivePage(CAssisten_Pos::kLastPage);
        EXPECT_EQ(updates, 0);
        click(sheet.LastPage()->m_pEdit);
        EXPECT_TRUE(sheet.IsEnded());
        return sheet.Result();
    };
    RunPosterWizard(doc(), hooks);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(objectsSeen, 1);
    ASSERT_EQ(doc().m_pages[0]->GetCount(), 1);
    EXPECT_EQ(doc().m_pages[0]->GetHead()->m_strPicturePath, photo);
}

} // namespace
