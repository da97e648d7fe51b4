// The layout panel: tool pane 3 of the left column. The layouts of the current
// product as thumbnails in eight categories; a layout dragged onto the page
// view arranges that page or spread, "für alle" gives every page the current
// page's arrangement. A drag that ends anywhere but on the view clears the
// document's layout-drag flag, so no later drop applies a stale layout. For
// calendars the category list is hidden, and refreshing the panels also puts
// the calendar-related controls of the backgrounds, calendar and colour panes
// in step with the project.
#pragma once
#include "panels/PaneFrame.h"
#include <QWidget>

#include <functional>
#include <memory>

class CDlgColor;
class CDlgHGB;
class CDlgKal;
class CDrelmoDoc;
class CPaneSwitches;
class QComboBox;
class QListWidget;
class QPushButton;

class CDlgLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kLayoutMimeType = "application/x-quenbrook-layout";

    CDlgLayout(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<void(int)> showPane);
    ~CDlgLayout() override;

    // The panes RefreshPanels reaches for a calendar (tool panes 4, 5 and 6).
    void SetCalendarPanes(std::function<CDlgHGB *()> backgrounds, std::function<CDlgKal *()> calendar,
                          std::function<CDlgColor *()> colours);

    // For every new or opened project; the one-time set-up runs the first time.
    void OnInitialUpdate();
    // The chosen category's layouts from the document's thumbnail lists.
    void FillLayoutList();
    void OnSelChangeCategory(int category);
    void SetTexts();
    // Category 0 again from rebuilt thumbnails; for calendars the other panes follow.
    void RefreshPanels();
    // Sets the document's layout-drag fields for item `row` of the shown category.
    void ArmDrag(int row);
    // ArmDrag, then the drag itself.
    void OnBeginDrag(int row);
    // A drag ended without a taker.
    void OnDragEndedOutside();
    // The drag picture of the armed layout: a spread's is twice as wide.
    QSize DragImageSize() const;

    QListWidget *List() const { return m_List; }
    QComboBox *Category() const { return m_Category; }
    QPushButton *ApplyToAllButton() const { return m_btnApplyToAll; }
    CPaneSwitches &Switches() const { return *m_pSwitches; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    CPaneFrame m_frame;
    CDrelmoDoc *Doc() const { return m_doc ? m_doc() : nullptr; }
    void PlaceControls();

    std::function<CDrelmoDoc *()> m_doc;
    std::function<CDlgHGB *()> m_backgrounds;
    std::function<CDlgKal *()> m_calendar;
    std::function<CDlgColor *()> m_colours;
    std::unique_ptr<CPaneSwitches> m_pSwitches;
    QListWidget *m_List = nullptr;
    QComboBox *m_Category = nullptr;
    QPushButton *m_btnApplyToAll = nullptr;
    bool m_bFirstUpdate = true;
    bool m_bControlsReady = false;
};
