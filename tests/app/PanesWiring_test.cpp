// The tool panes in the main window: selecting a text object on the page view
// brings the text pane forward bound to it, and its changes reach the object;
// a calendar's page change reaches the calendar and colour panes.
#include "pages/DocFixture.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "panels/DlgColor.h"
#include "panels/DlgKal.h"
#include "panels/DlgText.h"
#include "panels/SeitenVorschau.h"
#include "platform/Profile.h"
#include "view/Buttons.h"
#include "view/DrelmoView.h"

#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using qbtest::DocTest;

namespace {

class PanesWiringTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
    }
};

TEST_F(PanesWiringTest, ASelectedTextBindsTheTextPane)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("/buch")}, false));
    auto *frame = static_cast<CMainFrame *>(app.MainWindow());
    frame->resize(1400, 900);
    auto *view = qobject_cast<CDrelmoView *>(frame->InnerSplitter().GetPane(0, 0));
    auto *text = frame->findChild<CDlgText *>();
    ASSERT_TRUE(view && text);
    CDrelmoDoc *doc = app.Document();
    doc->m_nPageCount = 4;
    view->GoToPage(2);

    text->TextBox()->setPlainText(QStringLiteral("Urlaub am Meer"));
    text->OnKillFocusText();
    text->InsertButton()->click();
    CPictureObj *obj = view->Selected();
    ASSERT_TRUE(obj && obj->m_bText);
    view->Select(nullptr);
    frame->ShowToolPane(1);

    const PageRect r = obj->GetBoundsRect();
    const QPointF centre((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
    QTest::mouseClick(view, Qt::LeftButton, {}, view->Mapping().ToDeviceF(centre).toPoint());
    EXPECT_EQ(frame->CurrentToolPane(), 2);
    EXPECT_TRUE(doc->m_bTextSelected);
    EXPECT_EQ(text->TextBox()->toPlainText(), QStringLiteral("Urlaub am Meer"));
    EXPECT_FALSE(text->InsertButton()->isEnabled());
    // The strip's thumbnail of the page follows the view's drawing.
    auto *strip = frame->findChild<CSeitenVorschau *>();
    ASSERT_TRUE(strip);
    // The strip's full render starts once the start returns to the event loop.
    QCoreApplication::processEvents();
    strip->WaitForThumbnails();
    const QImage before = strip->Thumbnail(2);
    ASSERT_EQ(before.size(), QSize(100, 70));
    text->OnBold();
    EXPECT_EQ(obj->m_nTextStyle & 1, 1);
    view->grab();
    // The strip draws the edited page once the edit has settled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->Thumbnail(2) != before; }, 5000));
    EXPECT_EQ(strip->Thumbnail(2).size(), QSize(100, 70));
    view->Undo();
    EXPECT_EQ(doc->m_pages[2]->Objects().front()->m_nTextStyle & 1, 0);

    // A window picture with the pane bound, when asked for (the developer's screenshot).
    const QByteArray shot = qgetenv("QB_PANES_SCREENSHOT");
    if (!shot.isEmpty()) {
        view->OnLButtonDown(0, view->Mapping().ToDeviceF(centre).toPoint());
        frame->grab().save(QString::fromLocal8Bit(shot));
    }
}

TEST_F(PanesWiringTest, ACalendarPageLoadsTheCalendarPanes)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("/kalender")}, false));
    auto *frame = static_cast<CMainFrame *>(app.MainWindow());
    auto *view = qobject_cast<CDrelmoView *>(frame->InnerSplitter().GetPane(0, 0));
    auto *calendar = frame->findChild<CDlgKal *>();
    auto *colours = frame->findChild<CDlgColor *>();
    ASSERT_TRUE(view && calendar && colours);
    app.Document()->m_nPageCount = 12;
    view->GoToPage(3);
    EXPECT_TRUE(calendar->Control(1015)->isEnabled());
    EXPECT_TRUE(colours->Combo(CDlgColor::Days)->isEnabled());
    view->GoToPage(0);
    EXPECT_FALSE(calendar->Control(1015)->isEnabled()) << "the title page of a monthly calendar";
    EXPECT_FALSE(colours->Combo(CDlgColor::Days)->isEnabled());
}

} // namespace
