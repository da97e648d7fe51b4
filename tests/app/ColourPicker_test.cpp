// The colour picker's grid: the arrow keys' table for each combination of
// the optional entries, the chosen-cell rule, and a real popup driven by keys.
#include "QtTestApp.h"

#include "view/ColourPicker.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int M = CColourGrid::MORE_ENTRY, A = CColourGrid::AUTO_ENTRY, N = CColourGrid::NO_CELL;

struct KeyCase {
    bool hasAuto, hasMore;
    int from, key, to;
};

const KeyCase kKeys[] = {
    // Both entries.
    {true, true, A, Qt::Key_Down, 0},   {true, true, A, Qt::Key_Right, 0},
    {true, true, A, Qt::Key_Up, M},     {true, true, A, Qt::Key_Left, M},
    {true, true, M, Qt::Key_Down, A},   {true, true, M, Qt::Key_Right, A},
    {true, true, M, Qt::Key_Up, 39},    {true, true, M, Qt::Key_Left, 39},
    {true, true, N, Qt::Key_Down, M},   {true, true, N, Qt::Key_Right, M},
    {true, true, N, Qt::Key_Up, A},     {true, true, N, Qt::Key_Left, A},
    {true, true, 3, Qt::Key_Up, A},     {true, true, 0, Qt::Key_Left, A},
    {true, true, 11, Qt::Key_Up, 3},    {true, true, 3, Qt::Key_Down, 11},
    {true, true, 35, Qt::Key_Down, M},  {true, true, 39, Qt::Key_Right, M},
    {true, true, 7, Qt::Key_Right, 8},  {true, true, 8, Qt::Key_Left, 7},
    {true, true, 12, Qt::Key_Right, 13}, {true, true, 12, Qt::Key_Left, 11},
    // Only the automatic entry.
    {true, false, A, Qt::Key_Up, 39},   {true, false, 35, Qt::Key_Down, A},
    {true, false, 39, Qt::Key_Right, A}, {true, false, N, Qt::Key_Down, A},
    // Only the more-colours entry.
    {false, true, M, Qt::Key_Down, 0},  {false, true, M, Qt::Key_Right, 0},
    {false, true, 2, Qt::Key_Up, M},    {false, true, 0, Qt::Key_Left, M},
    {false, true, N, Qt::Key_Up, M},
    // No entries: the grid wraps between first and last cell.
    {false, false, 35, Qt::Key_Down, 0}, {false, false, 39, Qt::Key_Right, 0},
    {false, false, 0, Qt::Key_Left, 39}, {false, false, 4, Qt::Key_Up, 39},
    {false, false, N, Qt::Key_Down, 0},  {false, false, N, Qt::Key_Left, 39},
    // Other keys leave the highlight alone.
    {true, true, 5, Qt::Key_Tab, 5},
};

TEST(ColourPicker, ArrowKeysFollowTheTable)
{
    for (const KeyCase &c : kKeys) {
        if (c.from == M && !c.hasMore)
            continue; // no such entry to stand on
        const CColourGrid grid(c.hasAuto, c.hasMore);
        EXPECT_EQ(grid.NextHighlight(c.from, c.key), c.to)
            << "auto " << c.hasAuto << " more " << c.hasMore << " from " << c.from << " key " << c.key;
    }
}

TEST(ColourPicker, ChosenCellRule)
{
    struct Case {
        bool hasAuto, hasMore;
        COLORREF colour;
        int chosen;
    } const cases[] = {
        {true, true, CLR_DEFAULT, A},   {false, true, CLR_DEFAULT, M}, {false, false, CLR_DEFAULT, N},
        {true, true, RGBref(255, 255, 255), 39}, {true, true, RGBref(0, 0, 0), 0},
        {true, true, RGBref(1, 2, 3), M},       {true, false, RGBref(1, 2, 3), N},
        {false, false, RGBref(255, 0, 0), 16},  // red is the first row with that colour
    };
    for (const Case &c : cases)
        EXPECT_EQ(CColourGrid(c.hasAuto, c.hasMore).MarkChosenCell(c.colour), c.chosen) << c.colour;
}

TEST(ColourPicker, KeysPickAColourAndEscapeRestoresTheOldOne)
{
    QWidget parent;
    auto *picker = new CColourPicker(QStringLiteral("Farbe"), &parent);
    picker->SetColour(RGBref(0, 0, 0));
    picker->SetTrackSelection(true);
    QSignalSpy accepted(picker, &CColourPicker::colourAccepted);
    QSignalSpy cancelled(picker, &CColourPicker::colourCancelled);

    picker->click();
    ASSERT_TRUE(picker->IsPopupOpen());
    CColourPopup *popup = picker->Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Chosen(), 0);
    QTest::keyClick(popup, Qt::Key_Down); // from nothing: the more-colours entry
    QTest::keyClick(popup, Qt::Key_Down); // the automatic entry
    QTest::keyClick(popup, Qt::Key_Right); // the first cell
    QTest::keyClick(popup, Qt::Key_Right);
    EXPECT_EQ(picker->GetColour(), RGBref(165, 42, 0)); // followed the preview
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(accepted.at(0).at(0).value<COLORREF>(), RGBref(165, 42, 0));
    EXPECT_FALSE(picker->IsPopupOpen());

    picker->click();
    popup = picker->Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Chosen(), 1);
    QTest::keyClick(popup, Qt::Key_Left);
    EXPECT_NE(picker->GetColour(), RGBref(165, 42, 0));
    QTest::keyClick(popup, Qt::Key_Escape);
    ASSERT_EQ(cancelled.count(), 1);
    EXPECT_EQ(picker->GetColour(), RGBref(165, 42, 0));
}

// Every way of closing the popup, driven by real mouse and key events with a
// followed preview on screen: the picker must end closed, with the colour the
// ending stands for, after exactly one close-up and one accept or cancel.
TEST(ColourPicker, EveryDismissalReportsOnceAndLeavesTheRightColour)
{
    const COLORREF before = RGBref(0, 0, 0);
    const COLORREF previewed = RGBref(165, 42, 0); // cell 1, under the mouse before the ending
    const COLORREF cell2 = RGBref(0, 64, 64);
    enum class How { OutsideClick, Escape, ReleaseBetweenCells, ReleaseOnCell, ReleaseOutside };
    struct Case {
        const char *name;
        How how;
        bool accepted;
        COLORREF colour;
    } const cases[] = {
        {"click outside the popup", How::OutsideClick, false, before},
        {"Escape", How::Escape, false, before},
        {"release inside the popup off a cell", How::ReleaseBetweenCells, true, previewed},
        {"release on a cell", How::ReleaseOnCell, true, cell2},
        {"release dragged outside the popup", How::ReleaseOutside, false, before},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.resize(400, 300);
        auto *picker = new CColourPicker(QStringLiteral("Farbe"), &parent);
        picker->move(10, 10);
        picker->SetColour(before);
        picker->SetTrackSelection(true);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        QSignalSpy accepted(picker, &CColourPicker::colourAccepted);
        QSignalSpy cancelled(picker, &CColourPicker::colourCancelled);
        QSignalSpy closed(picker, &CColourPicker::closeUp);

        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->rect().center());
        ASSERT_TRUE(picker->IsPopupOpen());
        QPointer<CColourPopup> popup = picker->Popup();
        ASSERT_TRUE(popup);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.data()));
        // Over cell 0 first: the pointer may still rest on cell 1 from the last case.
        QTest::mouseMove(popup, popup->CellRect(0).center());
        QTest::mouseMove(popup, popup->CellRect(1).center());
        ASSERT_EQ(popup->Highlight(), 1);
        ASSERT_EQ(picker->GetColour(), previewed); // the preview is on screen

        switch (c.how) {
        case How::OutsideClick:
            // Pressed on the parent window far from the popup, as a user clicks
            // away: through the window system, which hands it to the open popup.
            QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(390, 290));
            break;
        case How::Escape:
            QTest::keyClick(popup, Qt::Key_Escape);
            break;
        case How::ReleaseBetweenCells: {
            // The popup's margin left of the first cell is inside it but on no cell.
            const QPoint margin(popup->CellRect(0).left() - 1, popup->CellRect(0).center().y());
            ASSERT_TRUE(popup->rect().contains(margin));
            QTest::mouseRelease(popup, Qt::LeftButton, {}, margin);
            break;
        }
        case How::ReleaseOnCell:
            QTest::mouseRelease(popup, Qt::LeftButton, {}, popup->CellRect(2).center());
            break;
        case How::ReleaseOutside:
            QTest::mouseRelease(popup, Qt::LeftButton, {}, QPoint(-5, popup->height() + 5));
            break;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_FALSE(picker->IsPopupOpen());
        EXPECT_TRUE(!popup || !popup->isVisible());
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(accepted.count(), c.accepted ? 1 : 0);
        EXPECT_EQ(cancelled.count(), c.accepted ? 0 : 1);
        QSignalSpy &ended = c.accepted ? accepted : cancelled;
        if (ended.count() == 1) {
            EXPECT_EQ(ended.at(0).at(0).value<COLORREF>(), c.colour);
        }
        EXPECT_EQ(picker->GetColour(), c.colour);
    }
}

TEST(ColourPicker, WindowSizeAndDataExchange)
{
    QWidget parent;
    auto *picker = new CColourPicker(QStringLiteral("Farbe"), &parent);
    picker->setGeometry(20, 30, 10, 50);
    picker->SetWindowSize(0);
    // Never narrower than two arrow squares and the edges; exactly one square high.
    EXPECT_EQ(picker->geometry(), QRect(20, 30, 36, 20));
    EXPECT_EQ(picker->ArrowRect(), QRect(18, 2, 16, 16));
    picker->resize(120, 20);
    picker->SetWindowSize(3);
    EXPECT_EQ(picker->size(), QSize(120, 20));
    EXPECT_EQ(picker->ArrowRect(), QRect(102, 2, 16, 19)); // grown downwards by 3

    COLORREF colour = RGBref(12, 34, 56);
    DDX_PickerColour(false, picker, colour);
    EXPECT_EQ(picker->GetColour(), RGBref(12, 34, 56));
    picker->SetColour(RGBref(1, 2, 3));
    DDX_PickerColour(true, picker, colour);
    EXPECT_EQ(colour, RGBref(1, 2, 3));
}

} // namespace
