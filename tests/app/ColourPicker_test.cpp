// The colour picker's grid: the arrow keys' table for each combination of
// the optional entries, the chosen-cell rule, and a real popup driven by keys.
#include "QtTestApp.h"

#include "view/ColourPicker.h"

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

} // namespace
