// A static splitter of rows and columns whose panes can each hold several views,
// one shown at a time, each known by a view id (1, 2, 3 ... in the order they are
// added, across all panes, never reused).
//
// A pane's window is found by the pane's id: the view shown carries it and is
// visible, every other view of that pane carries id 0 and is hidden. Views live
// as long as the splitter (they are its child widgets) and keep their state while
// hidden. Rows and columns have an ideal and a minimum size; one whose ideal size
// is below its minimum is not shown, and the last one takes what is left, or is
// hidden when that is below its minimum. The bars can be dragged.
// User-interface thread only.
#pragma once
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class AW_CMultiViewSplitter : public QWidget {
    Q_OBJECT
public:
    // Makes a view for a pane; null when it cannot be made.
    using ViewFactory = std::function<QWidget *(QWidget *parent)>;

    static constexpr int kFirstPaneId = 59648; // id of pane (0, 0); others count up
    static constexpr int kBar = 15;            // width of the bars between panes
    static constexpr int kBorder = 2;          // border around each pane

    explicit AW_CMultiViewSplitter(QWidget *parent = nullptr);

    // Sets up rows x columns; the splitter itself takes `id` as its pane id in its
    // parent (a splitter nested into another splitter's pane).
    bool CreateStatic(QWidget *parent, int rows, int columns, int id = kFirstPaneId);
    int GetRowCount() const { return int(m_rows.size()); }
    int GetColumnCount() const { return int(m_columns.size()); }
    static int IdFromRowCol(int row, int column) { return kFirstPaneId + row * 16 + column; }

    // A single view made by the splitter itself, not registered as a view id.
    bool CreateView(int row, int column, const ViewFactory &make, QSize size);
    QWidget *GetPane(int row, int column) const;

    void SetRowInfo(int row, int ideal, int minimum);
    void SetColumnInfo(int column, int ideal, int minimum);
    // Current size (0 when hidden) and minimum.
    void GetRowInfo(int row, int &current, int &minimum) const;
    void GetColumnInfo(int column, int &current, int &minimum) const;
    void RecalcLayout();

    int AddView(int row, int column, const ViewFactory &make);
    bool ShowView(int viewId);
    QWidget *GetView(int viewId) const;
    QWidget *GetCurrentView(int row, int column, int &viewId) const;

    static int PaneIdOf(const QWidget *w);
    static void SetPaneId(QWidget *w, int id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct RowColInfo {
        int ideal = 0;
        int minimum = 0;
        int current = 0;
        int start = 0; // position of the cell
    };
    static std::uint32_t PanePos(int row, int column) { return (std::uint32_t(column) << 16) | (row & 0xFFFF); }
    static void LayoutLine(std::vector<RowColInfo> &line, int total);
    bool ValidPane(int row, int column) const;
    void ShowViewInPane(int row, int column, int viewId);
    int HideCurrentView(int row, int column);
    bool GetViewPane(int viewId, int &row, int &column) const;
    // Bar under the point: index of the row/column before it, or -1.
    int HitBar(const QPoint &p, bool &vertical) const;

    std::map<int, std::uint32_t> m_paneOfView;
    std::map<std::uint32_t, int> m_viewInPane;
    std::map<int, QPointer<QWidget>> m_windowOfView;
    int m_nNextViewId = 1;

    std::vector<RowColInfo> m_rows;
    std::vector<RowColInfo> m_columns;
    int m_nDragBar = -1;
    bool m_bDragVertical = false;
    int m_nDragOffset = 0;
};
