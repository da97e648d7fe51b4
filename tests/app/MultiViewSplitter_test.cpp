// The multi-view splitter: view ids, switching views in a pane, and the sizing
// of rows and columns from their ideal and minimum sizes.
#include "QtTestApp.h"

#include "app/MultiViewSplitter.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

namespace {

// Drives AW_CMultiViewSplitter with plain labels as views, so that the text of the widget in a
// pane tells which view it holds: label() makes the factory that the splitter calls with a parent,
// and nameOf() reads the text back. A test first creates the grid, then fills panes through
// AddView(), which hands out ids, or CreateView(), which does not. The sizing tests then set ideal
// and minimum sizes, resize the splitter and call RecalcLayout() before they read back what each
// row or column got. The drag test goes on from such a layout with mouse events sent to the
// splitter itself.
AW_CMultiViewSplitter::ViewFactory label(const QString &name)
{
    return [name](QWidget *parent) { return new QLabel(name, parent); };
}

// A null widget or one that is no label gives an empty string, since qobject_cast accepts null; a
// comparison with an expected name then fails instead of crashing.
QString nameOf(QWidget *w)
{
    auto *l = qobject_cast<QLabel *>(w);
    return l ? l->text() : QString();
}

} // namespace

TEST(MultiViewSplitter, ViewsOfOnePaneShowOneAtATime)
{
    AW_CMultiViewSplitter split;
    ASSERT_TRUE(split.CreateStatic(nullptr, 1, 3));
    split.SetColumnInfo(0, 200, 10);
    split.SetColumnInfo(1, 400, 10);
    split.resize(900, 600);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(split.AddView(0, 0, label(QString::number(i))), i);

    // The last view added is shown; the others keep their windows, hidden, with id 0.
    EXPECT_EQ(nameOf(split.GetPane(0, 0)), "6");
    // Starts at a value that is no view's id, so the check for 6 proves that GetCurrentView()
    // wrote it.
    int id = -5;
    EXPECT_EQ(split.GetCurrentView(0, 0, id), split.GetView(6));
    EXPECT_EQ(id, 6);
    for (int i = 1; i <= 5; ++i) {
        // The splitter is not shown in this test, so isVisible() would be false for every view.
        // isVisibleTo() tells whether the view would show if the splitter did.
        EXPECT_FALSE(split.GetView(i)->isVisibleTo(&split)) << i;
        EXPECT_EQ(AW_CMultiViewSplitter::PaneIdOf(split.GetView(i)), 0) << i;
    }

    EXPECT_TRUE(split.ShowView(1));
    EXPECT_EQ(nameOf(split.GetPane(0, 0)), "1");
    EXPECT_FALSE(split.GetView(6)->isVisibleTo(&split));
    EXPECT_TRUE(split.GetView(1)->isVisibleTo(&split));

    // Showing the view already shown keeps it shown.
    EXPECT_TRUE(split.ShowView(1));
    EXPECT_EQ(split.GetPane(0, 0), split.GetView(1));
    EXPECT_TRUE(split.GetView(1)->isVisibleTo(&split));

    // Ids count on across panes.
    EXPECT_EQ(split.AddView(0, 2, label("list")), 7);
    EXPECT_EQ(nameOf(split.GetPane(0, 2)), "list");
    EXPECT_EQ(nameOf(split.GetPane(0, 0)), "1");

    // Ids 1 to 7 are in use here, so 99 is unknown; 0 is the pane id of a hidden view and finds no
    // view either.
    EXPECT_FALSE(split.ShowView(99));
    EXPECT_EQ(split.GetView(99), nullptr);
    EXPECT_EQ(split.GetView(0), nullptr);
}

TEST(MultiViewSplitter, FailedViewLeavesThePaneAsItWas)
{
    AW_CMultiViewSplitter split;
    ASSERT_TRUE(split.CreateStatic(nullptr, 1, 2));
    EXPECT_EQ(split.AddView(0, 0, label("a")), 1);
    // A factory that returns null makes AddView() fail with -1. View 1 must stay in the pane and
    // visible, so the old view may be hidden only once the new one exists.
    EXPECT_EQ(split.AddView(0, 0, [](QWidget *) { return nullptr; }), -1);
    EXPECT_EQ(nameOf(split.GetPane(0, 0)), "a");
    EXPECT_TRUE(split.GetView(1)->isVisibleTo(&split));
    EXPECT_EQ(split.AddView(0, 0, label("b")), 2); // the failed call used no id
    EXPECT_EQ(split.AddView(3, 0, label("c")), -1); // no such pane
}

TEST(MultiViewSplitter, PaneMadeDirectlyIsNoRegisteredView)
{
    AW_CMultiViewSplitter split;
    ASSERT_TRUE(split.CreateStatic(nullptr, 2, 1));
    ASSERT_TRUE(split.CreateView(1, 0, label("strip"), QSize(500, 100)));
    EXPECT_EQ(nameOf(split.GetPane(1, 0)), "strip");
    // A marker value: for a pane without a registered view GetCurrentView() returns null and
    // leaves the caller's id untouched.
    int id = 42;
    EXPECT_EQ(split.GetCurrentView(1, 0, id), nullptr);
    EXPECT_EQ(id, 42);
    EXPECT_FALSE(split.CreateView(1, 0, label("again"), QSize(1, 1))); // pane taken
}

TEST(MultiViewSplitter, RowsAndColumnsFollowIdealAndMinimumSizes)
{
    // Sizes run along the split direction. With n entries the n - 1 bars are taken off first:
    // three columns in 1000 leave 1000 - 30 = 970, and 970 - 200 - 600 = 170 for the last. A first
    // column hidden by its minimum still keeps its bar, hence 970 - 600 = 370. A hidden last row
    // gives its bar up: 700 - 15 - 619 = 66 is below 700, so the first row gets the full 700.
    struct Entry {
        int ideal, minimum;
    };
    struct Case {
        const char *what;
        int total;
        std::vector<Entry> entries;
        std::vector<int> sizes;
    } cases[] = {
        // Two bars of 15: the last column takes what is left.
        {"three columns", 1000, {{200, 190}, {600, 0}, {200, 0}}, {200, 600, 170}},
        {"ideal below minimum hides", 1000, {{100, 190}, {600, 0}, {200, 0}}, {0, 600, 370}},
        {"page view over strip", 700, {{452, 150}, {167, 90}}, {452, 233}},
        // The strip would get less than its minimum: hidden, its room and bar go up.
        {"strip hidden", 700, {{619, 150}, {0, 700}}, {700, 0}},
        {"maximised", 700, {{700, 150}, {0, 90}}, {700, 0}},
        {"too small for the ideal", 300, {{500, 150}, {100, 90}}, {300, 0}},
    };
    for (const Case &c : cases) {
        // Only these two names are laid out as columns; any other case runs as rows, so a new
        // column case has to be named here too. The std::string makes this a comparison of text,
        // not of pointers.
        const bool columns = c.what == std::string("three columns") || c.what == std::string("ideal below minimum hides");
        AW_CMultiViewSplitter split;
        const int n = int(c.entries.size());
        ASSERT_TRUE(columns ? split.CreateStatic(nullptr, 1, n) : split.CreateStatic(nullptr, n, 1));
        for (int i = 0; i < n; ++i) {
            if (columns) {
                split.CreateView(0, i, label(QString::number(i)), QSize(10, 10));
                split.SetColumnInfo(i, c.entries[size_t(i)].ideal, c.entries[size_t(i)].minimum);
            } else {
                split.CreateView(i, 0, label(QString::number(i)), QSize(10, 10));
                split.SetRowInfo(i, c.entries[size_t(i)].ideal, c.entries[size_t(i)].minimum);
            }
        }
        // The 400 is the size across the split, which the expected sizes do not depend on.
        split.resize(columns ? c.total : 400, columns ? 400 : c.total);
        split.RecalcLayout();
        for (int i = 0; i < n; ++i) {
            // No expected size is -1, so a getter that wrote nothing would fail the check.
            int cur = -1, min = -1;
            if (columns)
                split.GetColumnInfo(i, cur, min);
            else
                split.GetRowInfo(i, cur, min);
            EXPECT_EQ(cur, c.sizes[size_t(i)]) << c.what << " entry " << i;
            QWidget *pane = columns ? split.GetPane(0, i) : split.GetPane(i, 0);
            EXPECT_EQ(pane->isVisibleTo(&split), cur > 0) << c.what << " entry " << i;
        }
    }
}

TEST(MultiViewSplitter, DraggingABarResizesThePanesBesideIt)
{
    AW_CMultiViewSplitter split;
    ASSERT_TRUE(split.CreateStatic(nullptr, 1, 3));
    for (int c = 0; c < 3; ++c)
        split.CreateView(0, c, label(QString::number(c)), QSize(10, 10));
    split.SetColumnInfo(0, 200, 100);
    split.SetColumnInfo(1, 400, 0);
    split.resize(1000, 300);
    // The last check of this test uses isVisible(), which says something about the pane only while
    // the splitter itself is shown.
    split.show();
    split.RecalcLayout();
    auto col = [&](int c) {
        int cur = 0, min = 0;
        split.GetColumnInfo(c, cur, min);
        return cur;
    };
    // The bar right of column 0 runs from x 200 to 214.
    QTest::mousePress(&split, Qt::LeftButton, {}, QPoint(205, 150));
    // Built by hand so that the event carries the held left button among its buttons, which is
    // what marks it as a drag; the button that caused a move event is NoButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(255, 150), split.mapToGlobal(QPointF(255, 150)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&split, &move);
    QTest::mouseRelease(&split, Qt::LeftButton, {}, QPoint(255, 150));
    // The press was 5 pixels into the bar and the move goes from 205 to 255, so the bar shifts by
    // 50: column 0 grows from 200 to 250, column 1 shrinks from 400 to 350, and column 2 keeps its
    // 370.
    EXPECT_EQ(col(0), 250);
    EXPECT_EQ(col(1), 350); // the far edge of column 1 stays
    EXPECT_EQ(col(2), 1000 - 250 - 350 - 30);

    // Dragged below its minimum, the column is no longer shown.
    QTest::mousePress(&split, Qt::LeftButton, {}, QPoint(255, 150));
    // The bar now starts at 250 and is again held 5 pixels in, so x 60 asks for a width of 55,
    // below the minimum of 100.
    QMouseEvent left(QEvent::MouseMove, QPointF(60, 150), split.mapToGlobal(QPointF(60, 150)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&split, &left);
    QTest::mouseRelease(&split, Qt::LeftButton, {}, QPoint(60, 150));
    EXPECT_EQ(col(0), 0);
    EXPECT_FALSE(split.GetPane(0, 0)->isVisible());
}
