// The colour picker: a push button that shows a colour and drops down a grid
// of 40 named colours, with an optional automatic entry above the grid and an
// optional more-colours entry below it (the system colour dialog). The popup
// talks only to its picker; the picker tells its owner through signals that
// stand for the drop-down, close-up, accept, cancel and preview messages.
// The grid's navigation rules live in CColourGrid so they hold without a window.
// User-interface thread only.
#pragma once
#include "document/Colorref.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

// Cells 0..39 in row-major order, eight to a row, and the two entries.
class CColourGrid {
public:
    static constexpr int NO_CELL = -1;
    static constexpr int MORE_ENTRY = -2;
    static constexpr int AUTO_ENTRY = -3;
    static constexpr int kColumns = 8;

    CColourGrid(bool hasAuto, bool hasMore) : m_bAuto(hasAuto), m_bMore(hasMore) {}

    static int ColourCount();
    static COLORREF TableColour(int i);
    static QString TableColourName(int i);

    int RowOf(int i) const;
    int ColumnOf(int i) const;
    int CellAt(int row, int column) const;
    // The cell or entry of the colour the popup opens with.
    int MarkChosenCell(COLORREF colour) const;
    // Where an arrow key (Qt::Key_Up/Down/Left/Right) moves the highlight from
    // `highlight`; the highlight itself for any other key.
    int NextHighlight(int highlight, int key) const;

    bool HasAuto() const { return m_bAuto; }
    bool HasMore() const { return m_bMore; }

private:
    int Fallback() const;
    int LastCell() const { return ColourCount() - 1; }
    bool m_bAuto;
    bool m_bMore;
};

class CColourPopup : public QWidget {
    Q_OBJECT
public:
    CColourPopup(const QPoint &topLeft, COLORREF colour, QWidget *owner, const QString &autoText,
                 const QString &moreText);

    int Highlight() const { return m_nHighlight; }
    int Chosen() const { return m_nChosen; }
    COLORREF CurrentColour() const { return m_crCurrent; }
    QRect CellRect(int i) const;

signals:
    void preview(COLORREF colour);
    void accepted(COLORREF colour);
    void cancelled(COLORREF colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Qt closes a popup by itself on a click outside it: that is a cancel.
    void closeEvent(QCloseEvent *event) override;

private:
    void LayoutWindow();
    void MoveHighlight(int i);
    void FinishPick(bool accept);
    // Reports the end of the selection once, without closing the window.
    void Report(bool accept);
    int HitTest(const QPoint &p) const;

    CColourGrid m_grid;
    QString m_strAutoText;
    QString m_strMoreText;
    int m_nCellSize = 18;
    int m_nMargin = 2;
    int m_nHighlight = CColourGrid::NO_CELL;
    int m_nChosen = CColourGrid::NO_CELL;
    COLORREF m_crInitial = 0;
    COLORREF m_crCurrent = 0;
    QRect m_rcAuto;
    QRect m_rcMore;
    bool m_bFinished = false;
};

class CColourPicker : public QPushButton {
    Q_OBJECT
public:
    explicit CColourPicker(const QString &text = QString(), QWidget *parent = nullptr);
    ~CColourPicker() override;

    COLORREF GetColour() const { return m_nColourTarget == 1 ? m_crText : m_crBackground; }
    void SetColour(COLORREF colour) { m_nColourTarget == 1 ? SetTextColour(colour) : SetBkColour(colour); }
    COLORREF GetBkColour() const { return m_crBackground; }
    void SetBkColour(COLORREF colour);
    COLORREF GetTextColour() const { return m_crText; }
    void SetTextColour(COLORREF colour);
    void SetDefaultText(const QString &text) { m_strAutoText = text; }
    QString DefaultText() const { return m_strAutoText; }
    void SetCustomText(const QString &text) { m_strMoreText = text; }
    void SetTrackSelection(bool follow) { m_bFollowPreview = follow; }
    bool IsPopupOpen() const { return m_bPopupOpen; }
    // Sizes the button to hold at least the arrow square and places the
    // arrow on its right; `extra` lets the arrow area reach that far below the
    // button's bottom. Called with 0 on creation; a parent may call it again.
    void SetWindowSize(int extra);
    // Where the arrow lies at the button's present size, also before a hidden
    // button has had its resize event.
    QRect ArrowRect() const;
    CColourPopup *Popup() const { return m_pPopup; }
    // Where the text is drawn, centred: between the edges and the arrow.
    QRect TextArea() const;
    // Wide enough for the text beside the arrow.
    QSize sizeHint() const override;

signals:
    void dropDown(COLORREF colour);
    void closeUp(COLORREF colour);
    void colourAccepted(COLORREF colour);
    void colourCancelled(COLORREF colour);
    void colourPreview(COLORREF colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void PlaceArrow();
    void OnClicked();
    void OnPopupEnd(COLORREF colour, bool accepted);

    bool m_bPopupOpen = false;
    bool m_bFollowPreview = false;
    COLORREF m_crBackground;
    COLORREF m_crText;
    int m_nColourTarget = 2;
    QString m_strAutoText = QStringLiteral("Automatisch");
    QString m_strMoreText = QStringLiteral("Weitere Farben...");
    CColourPopup *m_pPopup = nullptr;
    QRect m_rcArrow;
    int m_nArrowExtra = 0;
};

// Dialog data exchange of a picker: saving stores the picker's colour in
// `colour`, loading shows `colour` in the picker.
void DDX_PickerColour(bool saveAndValidate, CColourPicker *picker, COLORREF &colour);
