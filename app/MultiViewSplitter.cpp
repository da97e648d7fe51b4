/*
 * Divides a widget into a grid of panes separated by draggable bars, and lets one pane hold
 * several views of which one is shown. CreateStatic must come first, since the other calls check
 * positions against the rows and columns it sets up. A pane is found through a number stored as a
 * property on the child widget, so swapping views means moving that number from one child to
 * another. Ideal sizes and minimums go in through the setters, view creation and bar drags;
 * RecalcLayout turns them into current sizes and starts, which painting and hit testing then read.
 */
#include "app/MultiViewSplitter.h"

#include "app/Artwork.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariant>
#include <climits>

namespace {
// A child with 0 here, or without the property, occupies no pane; PaneIdOf also gives 0 for null.
const char kPaneIdProperty[] = "qbPaneId";
const QColor kBarColour(233, 233, 233);
} // namespace

AW_CMultiViewSplitter::AW_CMultiViewSplitter(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(false);
}

int AW_CMultiViewSplitter::PaneIdOf(const QWidget *w)
{
    return w ? w->property(kPaneIdProperty).toInt() : 0;
}

void AW_CMultiViewSplitter::SetPaneId(QWidget *w, int id) { w->setProperty(kPaneIdProperty, id); }

bool AW_CMultiViewSplitter::CreateStatic(QWidget *parent, int rows, int columns, int id)
{
    // The grid is set up once: a second call fails on the non-empty rows and changes nothing.
    if (rows < 1 || columns < 1 || rows > 16 || columns > 16 || !m_rows.empty())
        return false;
    if (parent && parent != parentWidget())
        setParent(parent);
    // The splitter carries an id of its own, so an enclosing splitter can find it as one of its
    // panes.
    SetPaneId(this, id);
    m_rows.assign(size_t(rows), RowColInfo{});
    m_columns.assign(size_t(columns), RowColInfo{});
    // setParent hides a widget, so it has to be shown again here.
    show();
    return true;
}

bool AW_CMultiViewSplitter::ValidPane(int row, int column) const
{
    return row >= 0 && column >= 0 && row < GetRowCount() && column < GetColumnCount();
}

bool AW_CMultiViewSplitter::CreateView(int row, int column, const ViewFactory &make, QSize size)
{
    // An occupied pane is refused, because GetPane returns the first child with a matching id and
    // two would be ambiguous.
    if (!ValidPane(row, column) || GetPane(row, column))
        return false;
    QWidget *w = make ? make(this) : nullptr;
    if (!w)
        return false;
    if (w->parentWidget() != this)
        w->setParent(this);
    w->resize(size);
    SetPaneId(w, IdFromRowCol(row, column));
    // The size asked for at creation is the first ideal size of its row and column.
    if (m_rows[size_t(row)].ideal == 0)
        m_rows[size_t(row)].ideal = size.height();
    // Only the first view in a column sets its ideal width; a value given earlier through
    // SetColumnInfo stays unless it was 0.
    if (m_columns[size_t(column)].ideal == 0)
        m_columns[size_t(column)].ideal = size.width();
    w->show();
    return true;
}

QWidget *AW_CMultiViewSplitter::GetPane(int row, int column) const
{
    if (!ValidPane(row, column))
        return nullptr;
    const int id = IdFromRowCol(row, column);
    for (QObject *o : children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && PaneIdOf(w) == id)
            return w;
    }
    return nullptr;
}

// Stores the wishes only; they take effect at the next RecalcLayout. A position outside the grid
// is ignored.
void AW_CMultiViewSplitter::SetRowInfo(int row, int ideal, int minimum)
{
    if (row < 0 || row >= GetRowCount())
        return;
    m_rows[size_t(row)].ideal = ideal;
    m_rows[size_t(row)].minimum = minimum;
}

void AW_CMultiViewSplitter::SetColumnInfo(int column, int ideal, int minimum)
{
    if (column < 0 || column >= GetColumnCount())
        return;
    m_columns[size_t(column)].ideal = ideal;
    m_columns[size_t(column)].minimum = minimum;
}

void AW_CMultiViewSplitter::GetRowInfo(int row, int &current, int &minimum) const
{
    current = minimum = 0;
    if (row >= 0 && row < GetRowCount()) {
        current = m_rows[size_t(row)].current;
        minimum = m_rows[size_t(row)].minimum;
    }
}

void AW_CMultiViewSplitter::GetColumnInfo(int column, int &current, int &minimum) const
{
    current = minimum = 0;
    if (column >= 0 && column < GetColumnCount()) {
        current = m_columns[size_t(column)].current;
        minimum = m_columns[size_t(column)].minimum;
    }
}

// Sizes along one axis. Every entry but the last gets its ideal size (none when
// that is below its minimum); the last takes the rest. An entry that finds less
// room than its minimum is hidden and its room, with the bar before it, goes to
// the entry before it.
void AW_CMultiViewSplitter::LayoutLine(std::vector<RowColInfo> &line, int total)
{
    // Example with total 1000, ideals 200 and 600, and a last entry with minimum 300: after two
    // bars 200 - 2*kBar is left, which is under 300. The last entry is hidden and the second grows
    // to 800 - kBar, so it ends exactly at 1000.
    const size_t n = line.size();
    for (size_t i = 0; i < n; ++i) {
        RowColInfo &e = line[i];
        // INT_MAX exceeds what is left, so the last entry falls into the branch that cuts it to
        // the remaining room.
        e.current = (i + 1 == n) ? INT_MAX : (e.ideal < e.minimum ? 0 : qMax(0, e.ideal));
    }
    int avail = qMax(0, total);
    int pos = 0;
    int lastShown = -1;
    for (size_t i = 0; i < n; ++i) {
        RowColInfo &e = line[i];
        e.start = pos;
        if (avail <= 0) {
            // The first entry is exempt from the minimum test below, as no entry before it could
            // take over its room.
            e.current = 0;
        } else if (i > 0 && avail < e.minimum) {
            e.current = 0;
            if (lastShown >= 0)
                line[size_t(lastShown)].current += avail + kBar;
            avail = 0;
        } else if (e.current > avail) {
            e.current = avail;
            avail = 0;
        } else {
            avail -= e.current;
        }
        if (e.current > 0)
            lastShown = int(i);
        pos = e.start + e.current;
        if (i + 1 < n) {
            // A bar is placed only if room remains beyond it; otherwise the leftover pixels go to
            // this entry and the following ones get nothing.
            if (avail > kBar) {
                avail -= kBar;
                pos += kBar;
            } else {
                e.current += avail;
                pos += avail;
                avail = 0;
            }
        }
    }
    // Entries hidden behind a grown neighbour start where their room ends.
    for (size_t i = 1; i < n; ++i)
        if (line[i].current == 0)
            line[i].start = qMax(line[i].start, line[i - 1].start + line[i - 1].current);
}

void AW_CMultiViewSplitter::RecalcLayout()
{
    // A resize can arrive before CreateStatic, when there is no grid to lay out.
    if (m_rows.empty())
        return;
    LayoutLine(m_columns, width());
    LayoutLine(m_rows, height());
    for (int r = 0; r < GetRowCount(); ++r) {
        for (int c = 0; c < GetColumnCount(); ++c) {
            QWidget *pane = GetPane(r, c);
            if (!pane)
                continue;
            const RowColInfo &row = m_rows[size_t(r)];
            const RowColInfo &col = m_columns[size_t(c)];
            if (row.current <= 0 || col.current <= 0) {
                pane->hide();
                continue;
            }
            QRect cell(col.start, row.start, col.current, row.current);
            // The inset leaves the border free around the pane; a cell too small for it is used
            // whole, so the size stays positive.
            if (cell.width() > 2 * kBorder && cell.height() > 2 * kBorder)
                cell.adjust(kBorder, kBorder, -kBorder, -kBorder);
            pane->setGeometry(cell);
            pane->show();
        }
    }
    update();
}

void AW_CMultiViewSplitter::resizeEvent(QResizeEvent *) { RecalcLayout(); }

int AW_CMultiViewSplitter::AddView(int row, int column, const ViewFactory &make)
{
    if (!ValidPane(row, column))
        return -1;
    // The old view must give up its pane id before the new one takes it. Its view id is kept so
    // that it can be put back if the factory yields nothing.
    const int hidden = HideCurrentView(row, column);
    QWidget *w = make ? make(this) : nullptr;
    if (!w) {
        if (hidden != -1)
            ShowViewInPane(row, column, hidden);
        return -1;
    }
    if (w->parentWidget() != this)
        w->setParent(this);
    w->resize(10, 10);
    const int id = m_nNextViewId;
    m_paneOfView[id] = PanePos(row, column);
    m_windowOfView[id] = w;
    ShowViewInPane(row, column, id);
    RecalcLayout();
    repaint();
    // The counter advances only on success, so a failed call uses up no id.
    ++m_nNextViewId;
    return id;
}

// Records the view as current and gives it the pane's id, without sizing it; AddView and ShowView
// call RecalcLayout afterwards.
void AW_CMultiViewSplitter::ShowViewInPane(int row, int column, int viewId)
{
    m_viewInPane[PanePos(row, column)] = viewId;
    QWidget *w = GetView(viewId);
    if (!w)
        return;
    SetPaneId(w, IdFromRowCol(row, column));
    w->show();
}

int AW_CMultiViewSplitter::HideCurrentView(int row, int column)
{
    auto it = m_viewInPane.find(PanePos(row, column));
    if (it == m_viewInPane.end())
        return -1;
    if (QWidget *w = GetView(it->second)) {
        // Without clearing the id, RecalcLayout would find the hidden view through GetPane and
        // show it again.
        SetPaneId(w, 0);
        w->hide();
    }
    // The record of the pane's current view stays in place, so the returned id can be shown again;
    // -1 means none was recorded.
    return it->second;
}

bool AW_CMultiViewSplitter::GetViewPane(int viewId, int &row, int &column) const
{
    auto it = m_paneOfView.find(viewId);
    if (it == m_paneOfView.end())
        return false;
    // The packed position has the row in the low 16 bits and the column above: 0x10002 is row 2,
    // column 1.
    row = int(it->second & 0xFFFF);
    column = int(it->second >> 16);
    return true;
}

bool AW_CMultiViewSplitter::ShowView(int viewId)
{
    // Checked before anything is hidden, so an unknown id leaves the pane as it was.
    if (!GetView(viewId))
        return false;
    int row = 0, column = 0;
    GetViewPane(viewId, row, column);
    HideCurrentView(row, column);
    ShowViewInPane(row, column, viewId);
    RecalcLayout();
    return true;
}

QWidget *AW_CMultiViewSplitter::GetView(int viewId) const
{
    auto it = m_windowOfView.find(viewId);
    return it == m_windowOfView.end() ? nullptr : it->second.data();
}

QWidget *AW_CMultiViewSplitter::GetCurrentView(int row, int column, int &viewId) const
{
    auto it = m_viewInPane.find(PanePos(row, column));
    if (it == m_viewInPane.end())
        return nullptr;
    QWidget *w = GetView(it->second);
    // The recorded view counts only while it also carries the pane's id. On failure viewId is left
    // untouched.
    if (!w || w != GetPane(row, column))
        return nullptr;
    viewId = it->second;
    return w;
}

void AW_CMultiViewSplitter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Bars, boxes and intersections in the program's light grey.
    p.fillRect(rect(), kBarColour);
    static const QImage gripV = qb::resourceBitmap(164);
    static const QImage gripH = qb::resourceBitmap(165);
    for (int r = 0; r < GetRowCount(); ++r) {
        for (int c = 0; c < GetColumnCount(); ++c) {
            const RowColInfo &row = m_rows[size_t(r)];
            const RowColInfo &col = m_columns[size_t(c)];
            if (row.current <= 0 || col.current <= 0)
                continue;
            // The pane's border; the grips land in the bar left of it and below it.
            const QRect border(col.start, row.start, col.current, row.current);
            // QRect::right() and bottom() lie one pixel inside, so the edges are computed from the
            // width and height.
            const int right = border.left() + border.width();
            const int bottom = border.top() + border.height();
            p.drawImage(QPoint(border.left() - 14, (bottom - 100) / 2), gripV);
            p.drawImage(QPoint((right - 70) / 2, bottom), gripH);
        }
    }
}

// Columns are tested first, so where two bars cross the column bar wins. An entry collapsed to 0
// still has its bar at its start and can be dragged open again. On a miss the result is -1 and
// vertical is unchanged.
int AW_CMultiViewSplitter::HitBar(const QPoint &pt, bool &vertical) const
{
    for (size_t i = 0; i + 1 < m_columns.size(); ++i) {
        const int a = m_columns[i].start + m_columns[i].current;
        if (pt.x() >= a && pt.x() < a + kBar) {
            vertical = true;
            return int(i);
        }
    }
    for (size_t i = 0; i + 1 < m_rows.size(); ++i) {
        const int a = m_rows[i].start + m_rows[i].current;
        if (pt.y() >= a && pt.y() < a + kBar) {
            vertical = false;
            return int(i);
        }
    }
    return -1;
}

void AW_CMultiViewSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_nDragBar = HitBar(event->position().toPoint(), m_bDragVertical);
    if (m_nDragBar < 0)
        return;
    const RowColInfo &e = m_bDragVertical ? m_columns[size_t(m_nDragBar)] : m_rows[size_t(m_nDragBar)];
    const int at = m_bDragVertical ? event->position().toPoint().x() : event->position().toPoint().y();
    // Keeps the distance between pointer and bar edge so the bar doesn't jump: an edge at 200
    // pressed at 204 gives 4.
    m_nDragOffset = at - (e.start + e.current);
}

void AW_CMultiViewSplitter::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pt = event->position().toPoint();
    // With no drag in progress the move only chooses the pointer shape.
    if (m_nDragBar < 0) {
        bool vertical = false;
        const int bar = HitBar(pt, vertical);
        if (bar < 0)
            unsetCursor();
        else
            setCursor(vertical ? Qt::SplitHCursor : Qt::SplitVCursor);
        return;
    }
    std::vector<RowColInfo> &line = m_bDragVertical ? m_columns : m_rows;
    RowColInfo &e = line[size_t(m_nDragBar)];
    RowColInfo &next = line[size_t(m_nDragBar) + 1];
    const int at = (m_bDragVertical ? pt.x() : pt.y()) - m_nDragOffset;
    // With start 0 and offset 4, a pointer at 254 gives size 250. If the sizes were 200 and 600,
    // the next entry's ideal becomes 550 and their sum stays 800.
    const int newSize = qMax(0, at - e.start);
    // The pane after the bar keeps the far edge where it was.
    if (size_t(m_nDragBar) + 2 < line.size())
        next.ideal = qMax(0, next.current + e.current - newSize);
    // An ideal below the minimum makes LayoutLine give the entry size 0, so dragging far enough
    // closes the pane.
    e.ideal = newSize;
    RecalcLayout();
}

void AW_CMultiViewSplitter::mouseReleaseEvent(QMouseEvent *) { m_nDragBar = -1; }
