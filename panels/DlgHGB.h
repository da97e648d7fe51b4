// The backgrounds and designs panel: tool pane 4 of the left column. It gives
// the current page a background colour (picker or pipette, with an undo
// snapshot), a picture of the user's ("Eigener Hintergrund"), or a design's
// background from the list: dragged onto the page view, which performs the
// drop, or applied with "für alle", which then copies the page's background
// picture to all pages. The page view chooses which kind of thumbnails fits the
// current page (ShowList). A design drag that ends anywhere but on the view
// clears the document's design-drag flag, so no later drop applies a stale
// design. In a scrapbook project colours are refused.
// User-interface thread only.
#pragma once
#include "panels/PaneFrame.h"
#include "document/Colorref.h"

#include <QWidget>

#include <functional>
#include <memory>

class CColourPicker;
class CDrelmoDoc;
class CDrelmoView;
class CPaneSwitches;
class QListWidget;
class QPushButton;

class CDlgHGB : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kDesignMimeType = "application/x-quenbrook-design";

    CDlgHGB(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<CDrelmoView *()> view,
            std::function<void(int)> showPane);
    ~CDlgHGB() override;

    void OnInitialUpdate();
    // Kind 0 cover, 1 first page, 2 spreads, 3 last page; other values change nothing.
    void ShowList(int kind);
    // Every design with its cover thumbnail (the view's start-up).
    void FillDesignList();
    // designOnly: only the list (a scrapbook poster); else the colour controls too.
    void SetDesignMode(bool designOnly);
    void SetTexts();
    // The picker's colour was accepted (or the page pipette clicked on the page).
    void OnColourSelEndOK();
    void SetPickerColour(COLORREF colour);
    void ShowPipetteOff();

    // Sets the document's design-drag fields for entry `row` of the list.
    void ArmDrag(int row);
    // ArmDrag, then the drag itself.
    void OnBeginDrag(int row);
    // A drag ended without a taker.
    void OnDragEndedOutside();
    void OnItemActivate();
    void OnApplyToAll();
    void OnOwnBackground();
    void OnPipette();

    int ListKind() const { return m_nListKind; }
    bool WideThumbs() const { return m_bWideThumbs; }
    QListWidget *List() const { return m_pList; }
    CColourPicker *Picker() const { return m_pPicker; }
    QPushButton *ApplyToAllButton() const { return m_pApplyToAll; }
    QPushButton *OwnBackgroundButton() const { return m_pOwnBackground; }
    QPushButton *PipetteButton() const { return m_pPipette; }
    CPaneSwitches &Switches() const { return *m_pSwitches; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    CPaneFrame m_frame;
    CDrelmoDoc *Doc() const { return m_doc ? m_doc() : nullptr; }
    CDrelmoView *View() const { return m_view ? m_view() : nullptr; }
    void AddEntry(int design, const QImage &thumb);
    void PlaceControls();

    std::function<CDrelmoDoc *()> m_doc;
    std::function<CDrelmoView *()> m_view;
    std::unique_ptr<CPaneSwitches> m_pSwitches;
    QListWidget *m_pList = nullptr;
    QPushButton *m_pApplyToAll = nullptr;
    QPushButton *m_pOwnBackground = nullptr;
    CColourPicker *m_pPicker = nullptr;
    QPushButton *m_pPipette = nullptr;
    int m_nListKind = 0;
    bool m_bWideThumbs = true;
    bool m_bFirstUpdate = true;
};
