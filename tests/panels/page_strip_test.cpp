// The page strip: thumbnails reduced into 100 x 70 with outline and fold line,
// captions by product, the enabling table, the full render drawn on a worker
// from copies, and the book's page commands (inserting grows by a page step).
#include "PanelFixture.h"

#include "panels/SeitenVorschau.h"
#include "view/PreviewDlg.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Warning.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QMenu>
#include <QPushButton>
#include <sstream>

namespace qbtest {
namespace {

const QRgb kOutline = qRgb(214, 214, 214);

TEST(PageStripThumbnail, PageReducedByItsProportionWithFoldLine)
{
    QImage drawn(200, 140, QImage::Format_RGB32);
    drawn.fill(Qt::red);
    struct Case {
        int W, H, fold;
        QRect area; // where the page lies in the box
    } cases[] = {
        {2000, 1000, 1, QRect(0, 10, 100, 50)}, // a spread: white bands above and below
        {1000, 2000, 0, QRect(32, 0, 35, 70)},  // a tall page: bands left and right
        {1000, 700, 2, QRect(0, 0, 100, 70)},   // exactly 100:70 fills the box
        {3000, 2100, 0, QRect(0, 0, 100, 70)},
    };
    for (const Case &c : cases) {
        const QImage t = CSeitenVorschau::MakeThumbnailBitmap(drawn, c.W, c.H, c.fold);
        ASSERT_EQ(t.size(), QSize(100, 70));
        const QRect a = c.area;
        EXPECT_EQ(t.pixel(a.left(), a.top()), kOutline) << c.W << "x" << c.H;
        EXPECT_EQ(t.pixel(a.right(), a.bottom()), kOutline) << c.W << "x" << c.H;
        if (a.top() > 0) {
            EXPECT_EQ(t.pixel(50, a.top() - 1), qRgb(255, 255, 255));
        }
        if (a.left() > 0) {
            EXPECT_EQ(t.pixel(a.left() - 1, 35), qRgb(255, 255, 255));
        }
        const QPoint mid(a.left() + a.width() / 2, a.top() + a.height() / 2);
        const QPoint offMid(a.left() + a.width() / 4, a.top() + a.height() / 4);
        EXPECT_EQ(t.pixel(offMid) == kOutline, false) << "inside the page is the page";
        // The fold line runs through the middle: vertical (1), horizontal (2), none (0).
        EXPECT_EQ(t.pixel(mid.x(), offMid.y()) == kOutline, c.fold == 1) << c.W << "x" << c.H;
        EXPECT_EQ(t.pixel(offMid.x(), mid.y()) == kOutline, c.fold == 2) << c.W << "x" << c.H;
    }
}

TEST(PageStripCommands, EnablingTable)
{
    using A = std::array<bool, 5>;
    const struct {
        int item, N;
        A on;
    } cases[] = {
        {0, 12, A{false, false, false, false, false}}, {1, 12, A{true, false, false, false, false}},
        {2, 12, A{true, true, true, false, true}},     {11, 12, A{false, true, false, true, true}},
        {12, 12, A{false, false, false, false, false}}, {5, 12, A{true, true, true, true, true}},
        {-1, 12, A{false, false, false, false, false}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSeitenVorschau::EnabledCommands(c.item, c.N), c.on) << c.item;
}

class PageStripTest : public PanelTest {
protected:
    void startStrip(const char *product)
    {
        startWithPanels(product);
        m_strip = std::make_unique<CSeitenVorschau>(nullptr, [this] { return m_doc.get(); },
                                                    [this] { return m_view.get(); });
        m_strip->resize(800, 130);
    }
    void TearDown() override
    {
        m_strip.reset();
        PanelTest::TearDown();
    }
    QString t(TextKey k) const { return m_doc->m_pTexts->Text(k); }
    std::unique_ptr<CSeitenVorschau> m_strip;
};

TEST_F(PageStripTest, CaptionsByProduct)
{
    startStrip("/buch");
    m_doc->m_nPageCount = 4;
    EXPECT_EQ(CSeitenVorschau::ItemCaptions(*m_doc),
              (QStringList{t(TextKey::MainText2), t(TextKey::MainText3) + QStringLiteral(" 1"),
                           t(TextKey::MainText4) + QStringLiteral(" 2+3"), t(TextKey::MainText4) + QStringLiteral(" 4+5"),
                           t(TextKey::MainText3) + QStringLiteral(" 6")}));
    closeProject();

    startStrip("/kalender");
    m_doc->m_nPageCount = 0;
    EXPECT_EQ(CSeitenVorschau::ItemCaptions(*m_doc), QStringList{QStringLiteral("Jahreskalender")});
    m_doc->m_nPageCount = 14;
    m_doc->m_nStartMonth = 11;
    const QStringList months = CSeitenVorschau::ItemCaptions(*m_doc);
    ASSERT_EQ(months.size(), 15);
    EXPECT_EQ(months[0], t(TextKey::MainTextKal0));
    EXPECT_EQ(months[1], m_doc->m_strMonthNames[11]);
    EXPECT_EQ(months[3], m_doc->m_strMonthNames[1]) << "January follows December";
    EXPECT_EQ(months[13], t(TextKey::MainTextKal1));
    closeProject();

    startStrip("/karte");
    m_doc->m_nPageCount = 4;
    const QStringList cards = CSeitenVorschau::ItemCaptions(*m_doc);
    ASSERT_EQ(cards.size(), 4);
    const QString card = t(TextKey::MainText36);
    if (m_doc->m_formats[m_doc->m_nFormat].m_bDoublePage) {
        EXPECT_EQ(cards[1], QStringLiteral("1. %1 %2").arg(card, t(TextKey::MainText38)));
        EXPECT_EQ(cards[2], QStringLiteral("2. %1 %2").arg(card, t(TextKey::MainText37)));
    } else {
        EXPECT_EQ(cards[1], QStringLiteral("2. %1 %2").arg(card, t(TextKey::MainText37)));
    }
}

// The program's own strip follows an edit once the edit has settled: a run of
// arrow-key moves draws the page's thumbnail once, from the page itself (the
// moved picture, no handles), and a selection alone draws nothing.
TEST_F(PageStripTest, AnEditedPageIsDrawnOnceAfterTheEditsSettle)
{
    startWithPanels("/buch");
    CSeitenVorschau *strip = frame()->findChild<CSeitenVorschau *>();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame()));
    m_doc->m_bGrid = false;
    m_view->GoToPage(2);
    const int W = m_doc->m_nPageWidth, H = m_doc->m_nPageHeight;
    // The spread's width in the 100 x 70 thumbnail.
    const double r = double(H) / W;
    const int thumbWidth = r > 0.7 ? int(70 / r) : 100;
    CPictureObj *obj = place(pictureFile("blue.png", QColor(0, 0, 255)), PageRect{1000, 800, 2600, 2000});
    strip->StartThumbnailThread();
    strip->WaitForThumbnails();
    // The leftmost thumbnail column that is mostly the picture's blue, and
    // pixels of the handles' orange.
    auto blueLeft = [](const QImage &t) {
        for (int x = 0; x < t.width(); ++x) {
            int blue = 0;
            for (int y = 0; y < t.height(); ++y)
                blue += qBlue(t.pixel(x, y)) > 200 && qRed(t.pixel(x, y)) < 100;
            if (blue >= 5)
                return x;
        }
        return -1;
    };
    auto orange = [](const QImage &t) {
        int n = 0;
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < t.width(); ++x) {
                const QRgb c = t.pixel(x, y);
                n += qRed(c) > 200 && qGreen(c) > 70 && qGreen(c) < 190 && qBlue(c) < 80;
            }
        return n;
    };
    const QImage before = strip->Thumbnail(2).convertToFormat(QImage::Format_RGB32);
    const int left = blueLeft(before);
    ASSERT_GT(left, 0);
    // A settle time no run of key presses here can outlast, however slow the machine.
    strip->SetSettleDelay(1000);
    QSignalSpy drawn(strip, &CSeitenVorschau::thumbnailDrawn);

    const QPointF centre(1800, 1400);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, m_view->Mapping().ToDeviceF(centre).toPoint());
    m_view->repaint();
    ASSERT_EQ(m_view->Selected(), obj);
    EXPECT_FALSE(strip->ThumbnailsSettling()) << "a selection is no edit";

    // Ten moves of 50 units to the right, each drawn in the view.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(m_view.get(), Qt::Key_Right, Qt::ShiftModifier);
        m_view->repaint();
    }
    ASSERT_EQ(obj->GetBoundsRect().left, 1500);
    EXPECT_TRUE(strip->ThumbnailsSettling());
    EXPECT_EQ(drawn.count(), 0) << "nothing is drawn while moves come";
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.count() > 0; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(strip->ThumbnailsSettling());
    ASSERT_EQ(drawn.count(), 1) << "one thumbnail for the run of moves";
    EXPECT_EQ(drawn.front().front().toInt(), 2);
    const QImage after = strip->Thumbnail(2).convertToFormat(QImage::Format_RGB32);
    const double shift = 500.0 * thumbWidth / W;
    EXPECT_NEAR(blueLeft(after) - left, shift, 1.5) << "the thumbnail shows the moved picture";
    EXPECT_EQ(orange(after), 0) << "no handles in the thumbnail";
    EXPECT_GT(orange(m_view->grab().toImage().convertToFormat(QImage::Format_RGB32)), 0) << "the view shows them";

    // Going to another page and back draws nothing either.
    m_view->GoToPage(3);
    m_view->repaint();
    m_view->GoToPage(2);
    m_view->repaint();
    EXPECT_FALSE(strip->ThumbnailsSettling());
    EXPECT_EQ(drawn.count(), 1);
}

TEST_F(PageStripTest, FullRenderDrawsCopiesAndLeavesTheCurrentPage)
{
    startStrip("/buch");
    m_doc->m_nPageCount = 5;
    m_view->GoToPage(3);
    const int w = m_doc->m_nPageWidth, h = m_doc->m_nPageHeight;
    m_strip->StartThumbnailThread();
    // The user-interface thread edits a page while the worker draws: the worker
    // has its own copies.
    place(pictureFile("rot.png", Qt::red), PageRect(100, 100, 900, 700));
    m_doc->m_pages[2]->DeleteAll();
    m_strip->WaitForThumbnails();
    EXPECT_EQ(m_doc->m_nCurrentPage, 3);
    EXPECT_EQ(m_doc->m_nPageWidth, w);
    EXPECT_EQ(m_doc->m_nPageHeight, h);
    ASSERT_EQ(m_strip->List()->count(), 6);
    EXPECT_EQ(m_strip->List()->currentRow(), -1) << "no item selected after a full render";
    for (int i = 0; i <= 5; ++i) {
        const QImage th = m_strip->Thumbnail(i);
        ASSERT_EQ(th.size(), QSize(100, 70)) << i;
    }
    // Item 1 shows its missing left half grey, the last item its right half;
    // every spread its middle line.
    auto greyAt = [&](int item, double fx) {
        const QImage th = m_strip->Thumbnail(item);
        return th.pixel(int(fx * 100), 35) == CSeitenVorschau::kMissingHalf;
    };
    EXPECT_TRUE(greyAt(1, 0.25));
    EXPECT_FALSE(greyAt(1, 0.75));
    EXPECT_TRUE(greyAt(5, 0.75));
    EXPECT_FALSE(greyAt(5, 0.25));
    EXPECT_FALSE(greyAt(3, 0.25));
    const QImage spread = m_strip->Thumbnail(3);
    int x = 0;
    while (x < 100 && spread.pixel(x, 35) != kOutline)
        ++x; // the outline's left edge
    EXPECT_EQ(spread.pixel(50, 20), kOutline) << "the fold line of a book";

    // One item again on the user-interface thread, with the picture placed meanwhile.
    const QImage before = m_strip->Thumbnail(3);
    m_strip->UpdateThumbnail(3);
    EXPECT_NE(m_strip->Thumbnail(3), before);
}

TEST_F(PageStripTest, InsertingGrowsTheBookByAPageStepAndKeepsEveryPage)
{
    startStrip("/buch");
    const FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
    ASSERT_EQ(f.m_nPageStep, 4);
    const int N = m_doc->m_nPageCount;
    const size_t slotCount = m_doc->m_pages.size();
    std::vector<CPictureObjList *> before(m_doc->m_pages.begin(), m_doc->m_pages.begin() + N + 1);
    m_strip->StartThumbnailThread();
    m_strip->WaitForThumbnails();
    m_strip->List()->setCurrentRow(3);
    EXPECT_EQ(m_doc->m_nCurrentPage, 3) << "a click makes the page current";

    qb::queueWarningAnswer({2, 0}); // cancelled
    m_strip->RunCommand(CSeitenVorschau::InsertAfter);
    EXPECT_EQ(m_doc->m_nPageCount, N);

    qb::queueWarningAnswer({1, 0});
    m_strip->Button(CSeitenVorschau::InsertAfter)->click();
    m_strip->WaitForThumbnails();
    EXPECT_EQ(m_doc->m_nPageCount, N + 2) << "one page step of four pages, two spreads";
    EXPECT_EQ(m_doc->m_pages.size(), slotCount);
    EXPECT_EQ(m_doc->m_pages[3], before[3]);
    EXPECT_EQ(m_doc->m_pages[4]->GetCount(), 0) << "the new empty spread";
    for (int i = 4; i <= N; ++i)
        EXPECT_EQ(m_doc->m_pages[size_t(i + 1)], before[size_t(i)]) << "spread " << i << " moved on, still in the book";
    EXPECT_EQ(m_strip->List()->count(), N + 3);

    // At the format's maximum no step fits any more.
    m_doc->m_nPageCount = f.m_nMaxPages / 2 + 1;
    m_view->GoToPage(3);
    m_strip->UpdateButtons();
    EXPECT_FALSE(m_strip->Button(CSeitenVorschau::InsertAfter)->isEnabled());
    qb::queueWarningAnswer({1, 0});
    m_strip->List()->setCurrentRow(3);
    m_strip->RunCommand(CSeitenVorschau::InsertBefore);
    EXPECT_EQ(m_doc->m_nPageCount, f.m_nMaxPages / 2 + 1) << "refused at the maximum";
}

TEST_F(PageStripTest, MovingAndDeletingSpreads)
{
    startStrip("/buch");
    m_doc->m_nPageCount = 8;
    m_strip->StartThumbnailThread();
    m_strip->WaitForThumbnails();
    CPictureObjList *p3 = m_doc->m_pages[3], *p4 = m_doc->m_pages[4], *p5 = m_doc->m_pages[5];
    m_strip->List()->setCurrentRow(3);
    m_strip->RunCommand(CSeitenVorschau::MoveRight);
    m_strip->WaitForThumbnails();
    EXPECT_EQ(m_doc->m_pages[3], p4);
    EXPECT_EQ(m_doc->m_pages[4], p3);
    EXPECT_EQ(m_doc->m_nCurrentPage, 3);
    m_strip->List()->setCurrentRow(4);
    m_strip->RunCommand(CSeitenVorschau::MoveLeft);
    m_strip->WaitForThumbnails();
    EXPECT_EQ(m_doc->m_pages[3], p3);
    EXPECT_EQ(m_doc->m_pages[4], p4);

    const size_t slotCount = m_doc->m_pages.size();
    m_strip->List()->setCurrentRow(4);
    qb::queueWarningAnswer({1, 0});
    m_strip->RunCommand(CSeitenVorschau::Delete);
    m_strip->WaitForThumbnails();
    EXPECT_EQ(m_doc->m_pages[4], p5) << "the next spread moves up";
    EXPECT_EQ(m_doc->m_pages.size(), slotCount);
    EXPECT_EQ(m_strip->List()->count(), 9) << "the number of items stays";

    // Items 0, 1 and the last take no commands.
    CPictureObjList *p1 = m_doc->m_pages[1], *p2 = m_doc->m_pages[2];
    m_strip->List()->setCurrentRow(1);
    m_strip->RunCommand(CSeitenVorschau::MoveRight);
    EXPECT_EQ(m_doc->m_pages[1], p1);
    EXPECT_EQ(m_doc->m_pages[2], p2);
    QMenu *menu = m_strip->BuildContextMenu(0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 7) << "five commands, two separators";
    for (QAction *a : menu->actions())
        EXPECT_FALSE(a->isEnabled() && !a->isSeparator()) << "the cover takes no command";
}

TEST_F(PageStripTest, DroppingAThumbnailOnAnotherSwapsThePages)
{
    struct Case {
        const char *product;
        int N, S, T;
        bool swapped, refused;
    } cases[] = {
        {"/buch", 8, 3, 5, true, false},     {"/buch", 8, 3, 0, false, true},  {"/buch", 8, 1, 4, false, true},
        {"/buch", 8, 3, 8, false, true},     {"/buch", 8, 3, 3, false, false}, {"/buch", 8, 3, -1, false, false},
        {"/kalender", 14, 3, 13, false, true}, {"/kalender", 14, 13, 14, false, true},
        {"/kalender", 14, 2, 7, true, false}, {"/karte", 4, 0, 1, true, false},
        {"/poster", 0, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        startStrip(c.product);
        m_doc->m_nPageCount = c.N;
        m_strip->StartThumbnailThread();
        m_strip->WaitForThumbnails();
        qb::clearShownMessages();
        CPictureObjList *from = m_doc->m_pages[size_t(std::max(0, c.S))];
        CPictureObjList *onto = m_doc->m_pages[size_t(std::max(0, c.T))];
        m_strip->DropPage(c.S, c.T);
        const std::string what = std::string(c.product) + " " + std::to_string(c.S) + "->" + std::to_string(c.T);
        EXPECT_EQ(m_doc->m_pages[size_t(std::max(0, c.T))] == from && from != onto, c.swapped) << what;
        EXPECT_EQ(!qb::shownMessages().isEmpty(), c.refused) << what;
        if (c.refused) {
            EXPECT_EQ(qb::shownMessages().front().text, t(TextKey::MessagesStrings14));
        }
        if (c.swapped) {
            EXPECT_EQ(m_doc->m_nCurrentPage, c.T) << "the page dropped on is current";
        }
        closeProject();
        m_strip.reset();
    }
}

// Week calendars label a page with the ISO week it shows, in the strip, in the
// preview's page list and in the page view's header alike, whatever the start
// week; Python's isocalendar() judges. Years of 53 weeks (2015, 2020, 2026) and
// starts whose first of January lies in the last year's last week are covered.
TEST_F(PageStripTest, WeekLabelsFollowTheIsoWeekOfEveryPage)
{
    const auto py = qbtest::run("python3 -c " + qbtest::shellQuote(R"(
import datetime as dt
for y in (2015, 2016, 2020, 2021, 2026, 2027):
    weeks = dt.date(y, 12, 28).isocalendar()[1]
    for m in range(1, weeks + 1):
        d = dt.date(y, 1, 1) if m == 1 else dt.date.fromisocalendar(y, m, 1)
        print(y, m, ' '.join(str((d + dt.timedelta(7 * (s - 1))).isocalendar()[1]) for s in range(1, 54)))
)"));
    ASSERT_EQ(py.exitCode, 0);
    startStrip("/kalender");
    m_doc->m_nPageCount = 53;
    std::istringstream in(py.out);
    std::string line;
    int starts = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        int y = 0, m = 0;
        l >> y >> m;
        QStringList want{t(TextKey::MainTextKal0)};
        for (int w; l >> w;)
            want << QStringLiteral("%1.KW").arg(w);
        ASSERT_EQ(want.size(), 54);
        m_doc->m_nStartYear = y;
        m_doc->m_nStartMonth = m;
        m_doc->AssignCalendarDates(0, false);
        const std::string what = std::to_string(y) + " W" + std::to_string(m);
        EXPECT_EQ(CSeitenVorschau::ItemCaptions(*m_doc), want) << what;
        EXPECT_EQ(CVorschau::PageEntries(*m_doc), want) << what;
        QStringList header;
        for (int i = 0; i <= 53; ++i) {
            m_doc->m_nCurrentPage = i;
            header << m_view->PageCaption();
        }
        m_doc->m_nCurrentPage = 0;
        EXPECT_EQ(header, want) << what;
        ++starts;
    }
    EXPECT_EQ(starts, 53 + 52 + 53 + 52 + 53 + 52);
}

// The strip under the mouse: a click anywhere on an item, the half-empty first
// page's too, goes to that page even when the list still marks it current
// while the view shows another; pressing a thumbnail and moving starts a drag
// of that page (and moves to no other page), and its drop swaps the pages.
TEST_F(PageStripTest, MouseClicksAndDragsOnTheStrip)
{
    startStrip("/buch");
    m_doc->m_nPageCount = 8;
    m_strip->StartThumbnailThread();
    m_strip->WaitForThumbnails();
    m_strip->show();
    QListWidget *list = m_strip->List();
    QWidget *viewport = list->viewport();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_strip.get()));
    EXPECT_TRUE(list->dragEnabled());
    EXPECT_TRUE(viewport->acceptDrops());

    const QRect first = list->visualItemRect(list->item(1));
    ASSERT_TRUE(first.isValid());
    int clicks = 0;
    for (int k = 0; k < 8; ++k) {
        // Somewhere else first, through the view, as its own buttons would.
        m_view->GoToPage(k % 2 ? 4 : 3);
        ASSERT_NE(m_doc->m_nCurrentPage, 1);
        const QPoint at(first.left() + 2 + (first.width() - 4) * k / 7, first.top() + 2 + (first.height() - 4) * (k % 3) / 2);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        clicks += m_doc->m_nCurrentPage == 1;
        EXPECT_EQ(m_doc->m_nCurrentPage, 1) << "click " << k << " at " << at.x() << "," << at.y();
    }
    EXPECT_EQ(clicks, 8);

    // A drag of spread 3 onto spread 5.
    CPictureObjList *three = m_doc->m_pages[3], *five = m_doc->m_pages[5];
    m_view->GoToPage(2);
    const QPoint from = list->visualItemRect(list->item(3)).center();
    const QPoint to = list->visualItemRect(list->item(5)).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    const int pageAfterPress = m_doc->m_nCurrentPage;
    // Moved with the button down until the drag starts; from then on the
    // platform's drag owns the mouse (the offscreen platform's ends at once).
    for (int step = 1; step <= 8 && list->findChildren<QDrag *>().isEmpty(); ++step)
        QTest::mouseMove(viewport, from + (to - from) * step / 8);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    const QList<QDrag *> drags = list->findChildren<QDrag *>();
    ASSERT_EQ(drags.size(), 1) << "moving with the button down starts a drag";
    EXPECT_EQ(drags[0]->mimeData()->data(QLatin1String(CSeitenVorschau::kPageMimeType)), QByteArray("3"));
    EXPECT_EQ(m_doc->m_nCurrentPage, pageAfterPress) << "the drag selects no other page on its way";
    EXPECT_EQ(m_doc->m_pages[3], three);
    // Its drop where the mouse let go.
    QDragEnterEvent enter(to, Qt::MoveAction, drags[0]->mimeData(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(to, Qt::MoveAction, drags[0]->mimeData(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(to), Qt::MoveAction, drags[0]->mimeData(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(m_doc->m_pages[5], three);
    EXPECT_EQ(m_doc->m_pages[3], five);
    EXPECT_EQ(m_doc->m_nCurrentPage, 5);
}

TEST_F(PageStripTest, OtherProductsHaveNoPageCommands)
{
    startStrip("/kalender");
    m_strip->show();
    for (int c = 0; c < 5; ++c)
        EXPECT_FALSE(m_strip->Button(CSeitenVorschau::Command(c))->isVisible());
    EXPECT_EQ(m_strip->BuildContextMenu(1), nullptr);
    m_strip->StartThumbnailThread();
    m_strip->WaitForThumbnails();
    EXPECT_EQ(m_strip->List()->count(), m_doc->m_nPageCount + 1);
}

} // namespace
} // namespace qbtest
