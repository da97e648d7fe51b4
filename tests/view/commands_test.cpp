// The object commands of the buttons and context menus as one table, the
// button rules of the two mouse buttons, the context menus and the hover text.
#include "ViewFixture.h"

#include "platform/LanguageTexts.h"
#include "platform/Profile.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTest>
#include <cmath>
#include <optional>

namespace qbtest {
namespace {

// Runs the object commands and the mouse on real views and checks the page, the undo steps, the
// enabled buttons and what the host was told. Tests that need exact geometry set the page size by
// hand; those that click first wait for the window, then turn page coordinates into pixels with
// the view's mapping. m_nUndoCount is the index of the last undo step, so the number of steps is
// one more and an empty history gives -1.
class CommandsTest : public ViewTest {
protected:
    // A book spread (page 2) resized to the case's page, as the commands read it.
    void startSpread(int W, int H)
    {
        // The order counts: first the page's own size for page 2, then the case's size over it.
        start("/buch");
        m_doc->m_nCurrentPage = 2;
        m_doc->SetPageSize();
        m_doc->m_nPageWidth = W;
        m_doc->m_nPageHeight = H;
    }
    bool enabled(int id) { return m_view->Button(id)->isEnabled(); }
};

// Each case builds a fresh spread with two pictures, selects the front one, runs its commands in
// order and compares just the results the case names. Afterwards all steps are undone, which must
// bring back the page as it was placed.
TEST_F(CommandsTest, CommandTable)
{
    struct Case {
        const char *what;
        // The grid step is the longer side divided by 50. For 2000x1400 it is 40, so an edge at
        // 130 goes to 120, and 120 and 160 already lie on lines.
        int W, H;
        // The pixels decide the proportions when maximising and the size when the optimal size is
        // set. There, width and height have the minimum of 200 each on its own: 150x900 becomes
        // 200x1000 - 100 = 900 high, starting at 0 because the old left edge of -40 lies off the
        // page.
        QSize pixels;
        PageRect bounds;
        std::vector<int> commands;
        std::optional<QPointF> p0, p2; // outline corners 0 and 2 after the commands
        int maximised = -1;            // -1: not checked
        // 1 is top to bottom, 2 left to right; setting the optimal size leaves 3.
        int flip = -1;
        // The head is the front-most object. With two objects on the page, one step backward gives
        // 1.
        int index = -2;                // place from the head; -1 deleted; -2 not checked
        // Not the number of commands: maximising records two steps, switching off by
        // CmdMaximizeOff one, and switching off by a second maximise command none.
        int undoSteps = 0;
    };
    using V = CDrelmoView;
    // The centring cases halve it as an integer, 35 / 2 = 17. The left page's centre thus moves to
    // 1017, and a picture 1000 wide starts at 517; on the right it starts at 2483.
    const int bleed = 35; // the sample book format's page bleed
    // The left half of a 4000x2000 spread is 2000x2000. A 3:2 picture filling it is 2000 high and
    // 3000 wide, centred on x = 1000, hence -500 to 2500. Fitted into it, it is 2000 wide and 1333
    // high, from y = 333 to 1667. A square fitted into the whole spread is 2000 wide and runs from
    // 1000 to 3000.
    const Case cases[] = {
        {"maximise left, fill: the picture covers the half", 4000, 2000, {3000, 2000}, {100, 100, 1100, 700},
         {V::CmdMaximizeLeftFill}, QPointF(-500, 0), QPointF(2500, 2000), 1, -1, -2, 2},
        {"maximise left, fit: the picture lies inside the half", 4000, 2000, {3000, 2000}, {100, 100, 1100, 700},
         {V::CmdMaximizeLeftFit}, QPointF(0, 1000 - 2000.0 * 2 / 3 / 2), QPointF(2000, 1000 + 2000.0 * 2 / 3 / 2), 1, -1, -2, 2},
        {"maximise the whole page, fit, through the choice entries", 4000, 2000, {1000, 1000}, {100, 100, 600, 600},
         {V::CmdMaximizeMiddleFitReset}, QPointF(1000, 0), QPointF(3000, 2000), 1, -1, -2, 2},
        {"the middle entry without switching off first toggles a maximised picture", 4000, 2000, {3000, 2000},
         {100, 100, 1100, 700}, {V::CmdMaximizeLeftFill, V::CmdMaximizeMiddleFill}, QPointF(-500, 0), QPointF(2500, 2000), 0, -1, -2, 2},
        {"switching off sets the optimal size", 4000, 2000, {300, 150}, {500, 400, 1100, 700},
         {V::CmdMaximizeLeftFill, V::CmdMaximizeOff}, QPointF(0, 0), QPointF(300, 200), 0, 3, -2, 3},
        {"centre in the middle", 4000, 2000, {800, 600}, {100, 100, 1100, 700}, {V::CmdCenterMiddle},
         QPointF(1500, 700), QPointF(2500, 1300), -1, -1, -2, 1},
        {"centre on the left page, bleed taken into account", 4000, 2000, {800, 600}, {100, 100, 1100, 700},
         {V::CmdCenterLeft}, QPointF(1000 + bleed / 2 - 500, 700), std::nullopt, -1, -1, -2, 1},
        {"centre on the right page", 4000, 2000, {800, 600}, {100, 100, 1100, 700}, {V::CmdCenterRight},
         QPointF(3000 - bleed / 2 - 500, 700), std::nullopt, -1, -1, -2, 1},
        {"align to grid: between two lines to the line before", 2000, 1400, {800, 600}, {130, 130, 630, 530},
         {V::CmdAlignToGrid}, QPointF(120, 120), QPointF(620, 520), -1, -1, -2, 1},
        {"align to grid: an edge on a line stays there, however often", 2000, 1400, {800, 600}, {120, 160, 620, 560},
         {V::CmdAlignToGrid, V::CmdAlignToGridButton, V::CmdAlignToGrid}, QPointF(120, 160), QPointF(620, 560), -1, -1, -2, 3},
        {"align to grid: within one step of the start to 0", 2000, 1400, {800, 600}, {35, 40, 535, 440},
         {V::CmdAlignToGrid}, QPointF(0, 0), QPointF(500, 400), -1, -1, -2, 1},
        {"optimal size: one pixel a unit, at least 200", 4000, 2000, {150, 900}, {-40, 100, 1000, 700},
         {V::CmdOptimalSizeButton}, QPointF(0, 100), QPointF(200, 1000), 0, 3, -2, 1},
        {"layer forward of the front-most object records a step and changes nothing", 4000, 2000, {800, 600},
         {100, 100, 1100, 700}, {V::CmdLayerForward}, std::nullopt, std::nullopt, -1, -1, 0, 1},
        {"layer backward", 4000, 2000, {800, 600}, {100, 100, 1100, 700}, {V::CmdLayerBackwardButton},
         std::nullopt, std::nullopt, -1, -1, 1, 1},
        {"backward and forward again", 4000, 2000, {800, 600}, {100, 100, 1100, 700},
         {V::CmdLayerBackward, V::CmdLayerForwardButton}, std::nullopt, std::nullopt, -1, -1, 0, 2},
        {"mirror top to bottom (the vertical menu item)", 4000, 2000, {800, 600}, {100, 100, 1100, 700},
         {V::CmdFlipVertical}, QPointF(100, 100), std::nullopt, -1, 1, -2, 1},
        {"mirror left to right (button)", 4000, 2000, {800, 600}, {100, 100, 1100, 700},
         {V::CmdFlipHorizontalButton}, QPointF(100, 100), std::nullopt, -1, 2, -2, 1},
        {"15 degrees on and back", 4000, 2000, {800, 600}, {100, 100, 1100, 700},
         {V::CmdRotatePlusButton, V::CmdRotateMinusButton}, QPointF(100, 100), QPointF(1100, 700), -1, -1, -2, 2},
        {"delete", 4000, 2000, {800, 600}, {100, 100, 1100, 700}, {V::CmdDelete}, std::nullopt, std::nullopt, -1, -1,
         -1, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        startSpread(c.W, c.H);
        // A file name of its own for each case, as the pictures differ in size.
        const QString file = pictureFile(("p" + std::to_string(n++) + ".png").c_str(), Qt::red, c.pixels);
        // Placed first and so behind the tested picture: without it the layer commands would have
        // nothing to change places with.
        place(pictureFile("behind.png", Qt::blue), PageRect(3000, 1000, 3500, 1500));
        CPictureObj *obj = place(file, c.bounds);
        const int count = page().GetCount();
        m_view->Select(obj);
        for (int id : c.commands)
            ASSERT_TRUE(m_view->RunObjectCommand(id)) << id;
        EXPECT_EQ(m_doc->m_nUndoCount + 1, c.undoSteps);
        if (c.index != -2) {
            EXPECT_EQ(page().IndexOf(obj), c.index);
        }
        // After a deletion obj may no longer be read, so the outline checks below are skipped.
        if (c.index == -1) {
            EXPECT_EQ(page().GetCount(), count - 1);
            EXPECT_EQ(m_view->Selected(), nullptr);
            continue;
        }
        // One unit of play for rounding, for example where a fitted edge falls on 333.3.
        auto near = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1; };
        if (c.p0) {
            EXPECT_TRUE(near(obj->m_path.point(0), *c.p0)) << obj->m_path.point(0).x() << "," << obj->m_path.point(0).y();
        }
        if (c.p2) {
            EXPECT_TRUE(near(obj->m_path.point(2), *c.p2)) << obj->m_path.point(2).x() << "," << obj->m_path.point(2).y();
        }
        if (c.maximised >= 0) {
            EXPECT_EQ(obj->m_bBackground, c.maximised != 0);
        }
        if (c.flip >= 0) {
            EXPECT_EQ(obj->m_nFlip, c.flip);
        }
        // Every step comes back with Undo, the first to the page as placed.
        const int steps = m_doc->m_nUndoCount + 1;
        for (int i = 0; i < steps; ++i)
            m_view->Undo();
        ASSERT_EQ(page().GetCount(), count);
        // Asks the page for its head instead of using obj, which need not be the object there once
        // Undo has rebuilt the page.
        EXPECT_EQ(page().GetHead()->m_rcBounds, c.bounds);
        // The view goes before the document it works on; the next case starts both anew.
        m_view.reset();
        m_doc.reset();
    }
}

TEST_F(CommandsTest, ThreeRulesAroundMaximisedAndTurnedPictures)
{
    startSpread(4000, 2000);
    CPictureObj *a = place(pictureFile("a.png", Qt::red, {600, 400}), PageRect(100, 100, 700, 500));
    CPictureObj *b = place(pictureFile("b.png", Qt::blue, {600, 400}), PageRect(800, 100, 1400, 500));
    CPictureObj *c = place(pictureFile("c.png", Qt::green, {600, 400}), PageRect(1500, 100, 2100, 500));
    // At most two maximised pictures on a page: the third gets the warning and no step.
    m_view->Select(a);
    m_view->MaximizeSelection(1, true);
    m_view->Select(b);
    m_view->MaximizeSelection(3, true);
    EXPECT_TRUE(a->m_bBackground && b->m_bBackground);
    // Remembered after the two allowed pictures, so that the refused third can be shown to leave
    // no step behind.
    const int steps = m_doc->m_nUndoCount;
    qb::clearShownWarnings();
    m_view->Select(c);
    m_view->MaximizeSelection(2, true);
    EXPECT_FALSE(c->m_bBackground);
    EXPECT_EQ(m_doc->m_nUndoCount, steps);
    ASSERT_EQ(qb::shownWarnings().size(), 1);
    EXPECT_EQ(qb::shownWarnings().front().message, m_doc->m_pTexts->Text(TextKey::WarnungenText6));
    // A maximised picture ignores rotation, grid and centring; only 109, 115 and 114 stay.
    m_view->Select(a);
    // A copy, not a reference, or the comparison below would compare the outline with itself.
    const qb::GraphicsPath outline = a->m_path;
    for (int id : {CDrelmoView::CmdRotatePlusButton, CDrelmoView::CmdAlignToGrid, CDrelmoView::CmdCenterMiddle})
        m_view->RunObjectCommand(id);
    // Exact equality without any play: the commands must not even recalculate the outline.
    EXPECT_TRUE(a->m_path == outline);
    // 24 turns of 15 degrees make 360 (no wrap).
    m_view->Select(c);
    for (int i = 0; i < 24; ++i)
        m_view->RotateSelection(15, false);
    EXPECT_EQ(c->m_nAngle, 360);
}

TEST_F(CommandsTest, FoldedCardsCentreAndMaximiseOnTheUpperAndLowerHalf)
{
    start("/karte");
    // A reference, so that the two changes below reach the document's own format.
    FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
    f.m_nFolding = 2;
    f.m_bDoublePage = 0;
    const int W = m_doc->m_nPageWidth, H = m_doc->m_nPageHeight, b = f.m_nPageBleed;
    CPictureObj *a = place(pictureFile("a.png", Qt::red, {400, 200}), PageRect(100, 100, 500, 300));
    m_view->Select(a);
    // The picture is 400x200, so half of it, 200 and 100, is taken off the centre. That centre
    // lies in the upper half at H/4, moved down by half the bleed.
    m_view->CenterSelection(0);
    EXPECT_EQ(a->m_rcBounds.left, W / 2 - 200);
    EXPECT_EQ(a->m_rcBounds.top, H / 4 + b / 2 - 100);
    m_view->MaximizeSelection(3, true);
    // The bounds are exactly the half; how far a filling picture sticks out is a matter of the
    // outline, which the command table checks.
    EXPECT_EQ(a->m_rcBounds, PageRect(0, H / 2, W, H)) << "right becomes the lower half";
}

TEST_F(CommandsTest, LeftAndRightClicksSetTheButtonsByTheirRules)
{
    start("/poster", QSize(900, 700));
    m_view->show();
    // The mapping and the clicks need a window that is really shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    CPictureObj *pic = place(pictureFile("a.png", Qt::red), PageRect(200, 200, 900, 700));
    CPictureObj *bg = place(pictureFile("b.png", Qt::blue), PageRect(200, 1500, 1800, 2300));
    bg->m_bBackground = true;
    m_doc->m_strTextContent = QStringLiteral("Hallo");
    m_view->InsertTextObject();
    // Inserting a text selects it, which is how the test gets hold of it.
    CPictureObj *text = m_view->Selected();
    // Moved to a known place clear of the two pictures, so that the click on its centre cannot hit
    // one of them.
    text->m_rcBounds = PageRect(1000, 200, 1800, 600);
    const PageMapping map = m_view->Mapping();
    auto at = [&](CPictureObj *o) { return map.ToDeviceF(o->m_rcBounds.toRectF().center()).toPoint(); };
    // The order of the digits in the table: 116 comes before 115, and both come before 111.
    const int all[] = {105, 106, 107, 108, 109, 110, 116, 115, 111, 112, 113, 114};
    auto state = [&] {
        QString s;
        for (int id : all)
            s += enabled(id) ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    };
    struct Click {
        const char *what;
        Qt::MouseButton button;
        CPictureObj *on;
        bool scrapbook;
        // One digit a button, 1 for enabled. "110011101101" thus switches off 107, 108, 115 and
        // 113 for a text; a right click differs only in 113. For a maximised picture 109, 115 and
        // 114 remain.
        const char *buttons; // 105 106 107 108 109 110 116 115 111 112 113 114
    } clicks[] = {
        {"left on a picture", Qt::LeftButton, pic, false, "111111111111"},
        {"left on a text", Qt::LeftButton, text, false, "110011101101"},
        {"left on the maximised picture", Qt::LeftButton, bg, false, "000010010001"},
        {"right on a text", Qt::RightButton, text, false, "110011101111"},
        {"right on the maximised picture", Qt::RightButton, bg, false, "000010010001"},
        {"left on a scrapbook picture", Qt::LeftButton, pic, true, "001100000011"},
        {"right on a scrapbook picture", Qt::RightButton, pic, true, "001100000001"},
    };
    for (const Click &c : clicks) {
        SCOPED_TRACE(c.what);
        // Set before the click, since the click handler picks the button rule.
        m_doc->m_bScrapbook = c.scrapbook;
        QTest::mouseClick(m_view.get(), c.button, {}, at(c.on));
        EXPECT_EQ(m_view->Selected(), c.on);
        EXPECT_EQ(state(), QLatin1String(c.buttons));
    }
    // A scrapbook picture is selected by the left button but not tracked.
    EXPECT_FALSE(m_view->Tracker().IsTracking());

    // With a pipette on, a click applies the colour instead: the page pipette first, once.
    m_doc->m_bScrapbook = false;
    m_view->Button(120)->click();
    EXPECT_TRUE(m_view->m_bPipettePageColour);
    m_view->m_bPipetteTextColour = true;
    // Drops what the earlier clicks reported, so that the list starts with the pipettes.
    m_host.calls.clear();
    // Both pipettes are on and each is used up by one click: the first goes to the page colour,
    // the second to the text colour, and the third selects as usual.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, at(text));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, at(text));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, at(pic));
    EXPECT_EQ(m_host.calls.mid(0, 2), QStringList({QStringLiteral("page pipette"), QStringLiteral("text pipette")}));
    EXPECT_EQ(m_view->Selected(), pic);
    // A scrapbook cannot switch the page pipette on.
    m_doc->m_bScrapbook = true;
    m_view->Button(120)->click();
    EXPECT_FALSE(m_view->m_bPipettePageColour);
}

// Compares the whole page by its fingerprint, so that Undo has to restore everything and not just
// the position. The second part drags the same picture into the bleed to raise the warning.
TEST_F(CommandsTest, ADragMovesAPictureAndCtrlZBringsItBackExactly)
{
    start("/poster", QSize(900, 700));
    // Switched on, otherwise the absence of a warning after the first drag would prove nothing.
    m_doc->m_bWarnings = true;
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    place(pictureFile("under.png", Qt::blue), PageRect(300, 300, 900, 800));
    CPictureObj *a = place(pictureFile("a.png", Qt::red), PageRect(700, 700, 1700, 1500), 10);
    const QString before = fingerprint(page());
    const PageMapping map = m_view->Mapping();
    // The centre of the picture, (700 + 1700) / 2 and (700 + 1500) / 2.
    const QPoint from = map.ToDeviceF(QPointF(1200, 1100)).toPoint();
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, from);
    ASSERT_EQ(m_view->Selected(), a) << "the front-most object is hit";
    // Two moves, because a tracker that added each distance from the start would end at 15 + 30 =
    // 45 pixels instead of 30.
    QTest::mouseMove(m_view.get(), from + QPoint(15, 10));
    QTest::mouseMove(m_view.get(), from + QPoint(30, 20));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, from + QPoint(30, 20));
    EXPECT_NE(fingerprint(page()), before);
    // 30 pixels turned into page units, with two pixels of play for rounding.
    EXPECT_NEAR(a->m_path.bounds().center().x() - 1200, 30 / map.scale, 2 / map.scale);
    EXPECT_TRUE(qb::shownWarnings().isEmpty()) << "far from the cut";

    QTest::keyClick(m_view.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(fingerprint(page()), before);
    // Redo and a second Undo show that going back and forth does not wear the state down.
    QTest::keyClick(m_view.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_NE(fingerprint(page()), before);
    QTest::keyClick(m_view.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(fingerprint(page()), before);

    // Dragged up into the bleed: the warning once per drag; its box switches warnings off.
    CPictureObj *b = page().GetHead();
    const QPoint grab = map.ToDeviceF(b->m_path.bounds().center()).toPoint();
    // In pixels, the way that brings the top edge to 10 units below the page's edge.
    const int up = int((b->m_path.bounds().top() - 10) * map.scale);
    // Queued beforehand, because the warning asks for its answer while the mouse events are still
    // being handled.
    qb::queueWarningAnswer({1, 1});
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(m_view.get(), grab - QPoint(0, up / 2));
    QTest::mouseMove(m_view.get(), grab - QPoint(0, up));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, grab - QPoint(0, up));
    ASSERT_EQ(qb::shownWarnings().size(), 1);
    EXPECT_TRUE(qb::shownWarnings().front().message.startsWith(QStringLiteral("Achtung:")));
    EXPECT_FALSE(m_doc->m_bWarnings);
    // The choice is stored in the settings as well as in the document, so it outlasts this
    // document.
    EXPECT_EQ(qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("Warnungen")), QStringLiteral("0"));
}

// A text has a layout box, m_rcArea, beside its bounds, and the three gestures treat them
// differently. Each one starts from the bounds the last one left, so they are read again in
// between.
TEST_F(CommandsTest, ATextIsMovedWidenedAndTurnedWithTheMouse)
{
    start("/poster", QSize(900, 700));
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    m_doc->m_strTextContent = QStringLiteral("Sommerfest");
    m_doc->m_nTextSize = 120;
    m_view->InsertTextObject();
    CPictureObj *t = m_view->Selected();
    const PageMapping map = m_view->Mapping();
    const PageRect b0 = t->m_rcBounds;
    const int boxW = t->m_rcArea.Width(), boxH = t->m_rcArea.Height();
    // Presses, moves in two steps and releases. The start is in page units, the distance in
    // pixels.
    auto drag = [&](QPointF from, QPoint by, Qt::KeyboardModifiers mods = {}) {
        const QPoint p = map.ToDeviceF(from).toPoint();
        QTest::mousePress(m_view.get(), Qt::LeftButton, mods, p);
        QTest::mouseMove(m_view.get(), p + by / 2);
        QTest::mouseMove(m_view.get(), p + by);
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, mods, p + by);
    };
    // A move keeps the box and shifts the bounds.
    drag(b0.toRectF().center() + QPointF(0, 60), QPoint(40, 0));
    EXPECT_NEAR(t->m_rcBounds.left - b0.left, 40 / map.scale, 2 / map.scale);
    EXPECT_EQ(t->m_rcArea.Width(), boxW);
    EXPECT_EQ(t->m_rcArea.Height(), boxH);
    EXPECT_FALSE(t->m_path.isEmpty()) << "the text is laid out again";
    // The right edge widens the box only.
    const PageRect b1 = t->m_rcBounds;
    drag(QPointF(b1.right, (b1.top + b1.bottom) / 2.0), QPoint(50, 0));
    // Pixels become page units through the scale; three pixels of play, as pressing on the edge
    // need not hit it exactly.
    EXPECT_NEAR(t->m_rcArea.Width() - boxW, 50 / map.scale, 3 / map.scale);
    EXPECT_EQ(t->m_rcArea.Height(), boxH);
    // The rotation handle turns it in steps of 5 degrees; the box keeps its size.
    const PageRect b2 = t->m_rcBounds;
    const int width = t->m_rcArea.Width();
    // The rotation handle is reached 120 units below the top edge, in the middle.
    drag(QPointF((b2.left + b2.right) / 2.0, b2.top + 120), QPoint(60, 40));
    EXPECT_NE(t->m_nAngle, 0);
    // The check for an angle other than 0 comes first, since 0 would also divide by 5.
    EXPECT_EQ(t->m_nAngle % 5, 0) << t->m_nAngle;
    EXPECT_EQ(t->m_rcArea.Width(), width);
    // An index counted from 0, so 3 stands for four steps.
    EXPECT_EQ(m_doc->m_nUndoCount, 3) << "the insertion and three gestures";
}

// Narrows the window step by step and checks which buttons lose their place.
TEST_F(CommandsTest, ViewButtonsMakeRoomFromTheRight)
{
    start("/poster", QSize(900, 700));
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    // A button without room gets an empty rectangle, so the geometry is asked and not the
    // visibility flag.
    auto hidden = [&](int id) { return m_view->Button(id)->geometry().isEmpty(); };
    struct Width {
        int cx;
        std::vector<int> hiddenIds;
        // Whether button 121 shows; it does as soon as at least one button has had to give way.
        bool marker;
    } widths[] = {{900, {}, false}, {450, {113, 114}, true}, {410, {111, 112, 113, 114}, true}, {190, {105, 106, 107, 108, 109, 110, 116, 115, 111, 112, 113, 114}, true}};
    for (const Width &w : widths) {
        m_view->resize(w.cx, 700);
        for (int id : {105, 106, 107, 108, 109, 110, 116, 115, 111, 112, 113, 114}) {
            const bool expected = std::find(w.hiddenIds.begin(), w.hiddenIds.end(), id) != w.hiddenIds.end();
            EXPECT_EQ(hidden(id), expected) << w.cx << " button " << id;
        }
        EXPECT_EQ(!hidden(121), w.marker) << w.cx;
    }
    // Still at the last width of the loop, 190: half of it plus 58 puts the left edge at 153.
    EXPECT_EQ(m_view->Button(117)->geometry(), QRect(190 / 2 + 58, 11, 20, 20));
}

TEST_F(CommandsTest, AnEmptyTextFrameLoadsTheTextPanelWithAFittingSize)
{
    // The size grows faster than the height: 2.5 times the height, from 100 to 250, gives 50
    // points instead of 12.
    const std::pair<int, int> sizes[] = {{100, 12}, {250, 50}, {150, 24}, {113, 14}};
    for (auto [height, points] : sizes)
        EXPECT_EQ(CDrelmoView::EmptyFrameFontSize(height), points) << height;

    start("/poster", QSize(900, 700));
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    auto frame = std::make_unique<CPictureObj>();
    frame->SetTextFlag(1);
    frame->m_bPlaceholder = true;
    frame->m_rcBounds = frame->m_rcArea = PageRect(1000, 1000, 2000, 1250);
    page().AddHead(std::move(frame));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, m_view->Mapping().ToDeviceF(QPointF(1500, 1100)).toPoint());
    EXPECT_TRUE(m_doc->m_bTextSelected);
    EXPECT_TRUE(m_host.calls.contains(QStringLiteral("text load  200"))) << m_host.calls.join(QLatin1Char('|')).toStdString();
    // The click loads the panel but starts no drag.
    EXPECT_FALSE(m_view->Tracker().IsTracking());
}

// Walks one picture through its states and builds the menu anew for each, because the entries are
// enabled or greyed when the menu is built.
TEST_F(CommandsTest, ContextMenusGreyByObjectAndCarryTheLanguageTexts)
{
    start("/buch");
    m_doc->m_nCurrentPage = 2;
    m_doc->SetPageSize();
    CPictureObj *pic = place(pictureFile("a.png", Qt::red), PageRect(500, 500, 1500, 1200));
    // Searches the submenus too, depth first, and returns the first entry with this id. An entry
    // that opens a submenu is searched but never returned itself.
    auto action = [&](QMenu *menu, int id) -> QAction * {
        // A std::function, because the lambda has to call itself by name.
        std::function<QAction *(QMenu *)> find = [&](QMenu *m) -> QAction * {
            for (QAction *a : m->actions())
                if (a->menu()) {
                    if (QAction *f = find(a->menu()))
                        return f;
                } else if (a->data().toInt() == id)
                    return a;
            return nullptr;
        };
        return find(menu);
    };
    EXPECT_EQ(m_view->BuildContextMenu(), nullptr) << "no selection, no menu";
    m_view->Select(pic);
    QMenu *menu = m_view->BuildContextMenu();
    ASSERT_EQ(menu, m_view->ObjectMenu());
    EXPECT_TRUE(action(menu, CDrelmoView::CmdFlipVertical)->isEnabled());
    m_doc->m_strTextContent = QStringLiteral("Hallo");
    m_view->InsertTextObject();
    // Inserting has selected the text, so the same menu is now built for a text.
    menu = m_view->BuildContextMenu();
    for (int id : {CDrelmoView::CmdFlipVertical, CDrelmoView::CmdMaximizeMiddleFit, CDrelmoView::CmdEditWithProgram})
        EXPECT_FALSE(action(menu, id)->isEnabled()) << id;
    EXPECT_TRUE(action(menu, CDrelmoView::CmdDelete)->isEnabled());
    pic->m_bBackground = true;
    m_view->Select(pic);
    EXPECT_EQ(m_view->BuildContextMenu(), m_view->MaximizeMenu());
    pic->m_bBackground = false;
    pic->m_bPlaceholder = true;
    // The picture is still selected; changing the flag is enough, as the object is looked at on
    // each build.
    EXPECT_EQ(m_view->BuildContextMenu(), nullptr) << "an empty frame gets no menu";

    // Texts: the language's, also in all three fill and fit popups of the maximised-picture menu.
    const CLanguageTexts &t = *m_doc->m_pTexts;
    EXPECT_EQ(action(m_view->ObjectMenu(), CDrelmoView::CmdDelete)->text(), t.Text(TextKey::MainPopup17));
    for (int id : {CDrelmoView::CmdMaximizeLeftFill, CDrelmoView::CmdMaximizeMiddleFillReset, CDrelmoView::CmdMaximizeRightFill})
        EXPECT_EQ(action(m_view->MaximizeMenu(), id)->text(), t.Text(TextKey::MainPopup12));
    for (int id : {CDrelmoView::CmdMaximizeLeftFit, CDrelmoView::CmdMaximizeMiddleFitReset, CDrelmoView::CmdMaximizeRightFit})
        EXPECT_EQ(action(m_view->MaximizeMenu(), id)->text(), t.Text(TextKey::MainPopup13));
    EXPECT_EQ(m_view->Button(105)->toolTip(), t.Text(TextKey::TooltipsText18));
}

// Asks for the text at three points: in the middle, in the corner that holds the quality sign, and
// beside the picture.
TEST_F(CommandsTest, HoverTextDescribesThePictureAndItsQualityCorner)
{
    start("/poster", QSize(900, 700));
    CPictureObj *pic = place(pictureFile("a.png", Qt::red, {800, 600}), PageRect(500, 500, 2100, 1700));
    pic->m_nQuality = 2;
    const PageMapping map = m_view->Mapping();
    const CLanguageTexts &t = *m_doc->m_pTexts;
    const QString middle = m_view->GetHoverInfoText(map.ToDeviceF(QPointF(1300, 1100)).toPoint());
    // 800x600 are the picture's pixels, 1600x1200 its size on the page, 2100 - 500 by 1700 - 500.
    // All the texts go in through one arg call, so a percent sign in the path is not taken for a
    // placeholder.
    EXPECT_EQ(middle, QStringLiteral("%1:%2\n%3:800x600 %4\n%5:1600x1200 %4")
                          .arg(t.Text(TextKey::TooltipsText1), pic->m_strLoadedPath, t.Text(TextKey::TooltipsText2),
                               t.Text(TextKey::TooltipsText4), t.Text(TextKey::TooltipsText3)));
    // The top right corner, then 5 pixels inwards. The offset is in pixels, so it does not depend
    // on the scale.
    const QPoint corner = map.ToDeviceF(QPointF(2100, 500)).toPoint() + QPoint(-5, 5);
    // The language texts write a line break as "/n"; the view must show a real one.
    EXPECT_EQ(m_view->GetHoverInfoText(corner), t.Text(TextKey::Tooltipswarning1).replace(QLatin1String("/n"), QLatin1String("\n")));
    EXPECT_EQ(m_view->GetHoverInfoText(map.ToDeviceF(QPointF(2300, 300)).toPoint()), QString());
}

} // namespace
} // namespace qbtest

namespace qbtest {
namespace {

class MenuTextsTest : public ViewTest {};

// Collects all labels in plain wording, in folded wording and in plain wording again. The lists
// keep the menu order, so the last comparison catches a single entry that does not change back.
TEST_F(MenuTextsTest, FoldedCardWordingComesAndGoesInEveryPlacementEntry)
{
    start("/karte");
    auto labels = [&] {
        QStringList all;
        std::function<void(QMenu *)> walk = [&](QMenu *m) {
            for (QAction *a : m->actions()) {
                // The heading of a submenu is taken as well, before its entries.
                all << a->text();
                if (a->menu())
                    walk(a->menu());
            }
        };
        for (QMenu *m : {m_view->ObjectMenu(), m_view->MaximizeMenu(), m_view->ChoiceMenu(115), m_view->ChoiceMenu(116)})
            walk(m);
        return all;
    };
    const QStringList plain = labels();
    m_view->UpdateMenuTexts(true);
    const QStringList folded = labels();
    EXPECT_NE(folded, plain);
    EXPECT_TRUE(folded.contains(m_doc->m_pTexts->Text(TextKey::MainPopup26)));
    EXPECT_TRUE(folded.contains(m_doc->m_pTexts->Text(TextKey::MainchoiceButtons13)));
    // The plain wording must be gone from all four menus, so an entry left out of the update shows
    // here.
    EXPECT_FALSE(folded.contains(m_doc->m_pTexts->Text(TextKey::MainPopup8)));
    m_view->UpdateMenuTexts(false);
    EXPECT_EQ(labels(), plain);
}

// Finds the exact border at which the spine warning starts. A picture on the border must pass and
// one a single unit further left must warn.
TEST_F(MenuTextsTest, ScrapbookCoversKeepAPictureClearOfTheSpine)
{
    start("/buch");
    m_doc->m_bWarnings = true;
    FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
    f.m_strCode = QStringLiteral("Sb");
    const int m = f.m_nCoverBleed + 20;
    struct Case {
        std::vector<std::pair<int, int>> steps;
        // Starts at 62 and loses half the second number of the last step reached. With 24 inner
        // pages the step at 24 counts as reached: 62 - 60 / 2 = 32. With steps at 10 and 20 the
        // second alone counts: 62 - 100 / 2 = 12.
        int allowance;
    } cases[] = {
        {{}, 62},                                   // no step reached: the whole allowance
        {{{24, 60}, {40, 100}, {90, 200}}, 32},     // 24 inner pages reach only the first step: 62 - 30
        {{{10, 60}, {20, 100}}, 12},                // the last of the reached steps wins: 62 - 50
    };
    for (const Case &c : cases) {
        for (int i = 0; i < FormatRecord::kBackTexts; ++i) {
            // Unused places get 1000, a page count that 24 inner pages do not reach.
            f.m_backTextX[i] = i < int(c.steps.size()) ? c.steps[size_t(i)].first : 1000;
            f.m_backTextY[i] = i < int(c.steps.size()) ? c.steps[size_t(i)].second : 1000;
        }
        CPictureObj pic;
        const int left = m + c.allowance;
        SetTurnedCorners(pic, PageRect(left, 500, left + 500, 900), 0);
        m_doc->m_bWarnings = true;
        EXPECT_FALSE(m_view->CheckBleedWarning(pic)) << c.allowance;
        SetTurnedCorners(pic, PageRect(left - 1, 500, left + 499, 900), 0);
        // Set again before each check, because the warning's own box can switch the flag off.
        m_doc->m_bWarnings = true;
        EXPECT_TRUE(m_view->CheckBleedWarning(pic)) << c.allowance;
    }
}

} // namespace
} // namespace qbtest
