/*
 * Lets the user pick a colour from a fixed table, an automatic entry or Qt's colour dialog, by
 * mouse or keys. CColourGrid converts between cell numbers, rows and columns, CColourPopup draws
 * the cells and follows the highlight, and CColourPicker is the button that opens the popup and
 * shows the result. The popup sends preview while the highlight moves and ends with one accepted
 * or cancelled signal, from which the picker sets its colour and tells its own listeners. The
 * popup deletes itself after closing, so the picker clears its pointer when the popup's destroyed
 * signal comes.
 */
#include "view/ColourPicker.h"

#include <QApplication>
#include <QColorDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QToolTip>

#include <algorithm>

namespace {

// One cell of the grid. An entry's place in the table is its cell number, so a new entry in the
// middle moves the cells after it.
struct NamedColour {
    COLORREF colour;
    // UTF-8, as TableColourName decodes it.
    const char *name;
};

// The tooltip names are fixed texts, the same in every language.
const NamedColour kColours[] = {
    {RGBref(0, 0, 0), "Schwarz"},          {RGBref(165, 42, 0), "Braun"},
    {RGBref(0, 64, 64), "Dunkel Olive Grün"}, {RGBref(0, 85, 0), "Dunkel Grün"},
    {RGBref(0, 0, 94), "Dark Teal"},        {RGBref(0, 0, 139), "Dunkel Blau"},
    {RGBref(75, 0, 130), "Indigo"},         {RGBref(40, 40, 40), "Dunkel Grau"},
    {RGBref(139, 0, 0), "Dunkel Rot"},      {RGBref(255, 104, 32), "Orange"},
    {RGBref(139, 139, 0), "Dunkel Gelb"},   {RGBref(0, 147, 0), "Grün"},
    {RGBref(56, 142, 142), "Teal"},         {RGBref(0, 0, 255), "Blau"},
    {RGBref(123, 123, 192), "Blau-Grau"},   {RGBref(102, 102, 102), "Grau - 40"},
    {RGBref(255, 0, 0), "Rot"},             {RGBref(255, 173, 91), "Light orange"},
    {RGBref(50, 205, 50), "Lime"},          {RGBref(60, 179, 113), "Sea green"},
    {RGBref(127, 255, 212), "Aqua"},        {RGBref(125, 158, 192), "Light blue"},
    {RGBref(128, 0, 128), "Violet"},        {RGBref(127, 127, 127), "Grau - 50"},
    {RGBref(255, 192, 203), "Pink"},        {RGBref(255, 215, 0), "Gold"},
    {RGBref(255, 255, 0), "Gelb"},          {RGBref(0, 255, 0), "Bright green"},
    {RGBref(64, 224, 208), "Turquoise"},    {RGBref(192, 255, 255), "Skyblue"},
    {RGBref(72, 0, 72), "Plum"},            {RGBref(192, 192, 192), "Light grey"},
    {RGBref(255, 228, 225), "Rose"},        {RGBref(210, 180, 140), "Tan"},
    {RGBref(255, 255, 224), "Light yellow"}, {RGBref(152, 251, 152), "Pale green "},
    {RGBref(175, 238, 238), "Pale turquoise"}, {RGBref(104, 131, 139), "Pale blue"},
    {RGBref(230, 230, 250), "Lavender"},    {RGBref(255, 255, 255), "Weiss"},
};
constexpr int kCount = int(sizeof(kColours) / sizeof(kColours[0]));

// A COLORREF keeps red in the lowest byte, then green, then blue: 0x00FF0000 is blue, not red. The
// top byte is dropped here, so a special value such as CLR_DEFAULT must be tested for before
// converting.
QColor toQColor(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
COLORREF fromQColor(const QColor &c) { return RGBref(c.red(), c.green(), c.blue()); }

} // namespace

int CColourGrid::ColourCount() { return kCount < 100 ? kCount : 100; }
// A number outside the table gives 0, which is black and cannot be told from the black cell; check
// the range first where that matters.
COLORREF CColourGrid::TableColour(int i) { return i >= 0 && i < kCount ? kColours[i].colour : 0; }
QString CColourGrid::TableColourName(int i) { return i >= 0 && i < kCount ? QString::fromUtf8(kColours[i].name) : QString(); }

// In rows of eight, cell 10 is in row 1, column 2. The automatic and "more" entries give their own
// number as row and as column, so CellAt turns the pair back into the same entry. An entry the
// grid was built without gives -1.
int CColourGrid::RowOf(int i) const
{
    if (i >= 0 && i < ColourCount())
        return i / kColumns;
    if ((i == MORE_ENTRY && m_bMore) || (i == AUTO_ENTRY && m_bAuto))
        return i;
    return -1;
}

int CColourGrid::ColumnOf(int i) const
{
    if (i >= 0 && i < ColourCount())
        return i % kColumns;
    if ((i == MORE_ENTRY && m_bMore) || (i == AUTO_ENTRY && m_bAuto))
        return i;
    return -1;
}

// The inverse of RowOf and ColumnOf. The two special entries are tested first, because their
// numbers are no real rows or columns.
int CColourGrid::CellAt(int row, int column) const
{
    if ((row == MORE_ENTRY || column == MORE_ENTRY) && m_bMore)
        return MORE_ENTRY;
    if ((row == AUTO_ENTRY || column == AUTO_ENTRY) && m_bAuto)
        return AUTO_ENTRY;
    // Without the test for the right edge, a column too far would run on into the next row.
    if (row < 0 || column < 0 || column >= kColumns)
        return -1;
    const int i = row * kColumns + column;
    // The last row may be partly filled; its missing cells give -1 too.
    return i < ColourCount() ? i : -1;
}

// Finds the cell to mark for a colour; where a colour stands twice the first cell wins. A colour
// not in the table is taken as one from the colour dialog and marks the "more" entry, if there is
// one.
int CColourGrid::MarkChosenCell(COLORREF colour) const
{
    if (colour == CLR_DEFAULT && m_bAuto)
        return AUTO_ENTRY;
    for (int i = 0; i < ColourCount(); ++i)
        if (kColours[i].colour == colour)
            return i;
    return m_bMore ? MORE_ENTRY : NO_CELL;
}

// Where the highlight goes when a step down or right leaves the grid: the next entry in the ring
// of automatic, cells, "more". With neither special entry it is the first cell again.
int CColourGrid::Fallback() const
{
    if (m_bMore)
        return MORE_ENTRY;
    if (m_bAuto)
        return AUTO_ENTRY;
    return 0;
}

// Moves the highlight by one arrow key around a ring: automatic entry, cells, "more" entry and
// back. Entries the grid lacks are left out. Other keys return the highlight unchanged.
int CColourGrid::NextHighlight(int highlight, int key) const
{
    const int row = RowOf(highlight), column = ColumnOf(highlight);
    const int lastRow = RowOf(LastCell()), lastColumn = ColumnOf(LastCell());
    const bool onAuto = highlight == AUTO_ENTRY && m_bAuto;
    const bool onMore = highlight == MORE_ENTRY && m_bMore;
    // Going up or left from the top of the grid, or from nothing.
    const int aboveTop = m_bAuto ? AUTO_ENTRY : m_bMore ? MORE_ENTRY : CellAt(lastRow, lastColumn);
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Right:
        if (onAuto)
            return CellAt(0, 0);
        if (onMore)
            return m_bAuto ? AUTO_ENTRY : CellAt(0, 0);
        if (key == Qt::Key_Down) {
            // With 40 cells in rows of eight, down from cell 35 asks for row 5, column 3, which
            // would be cell 43; that gives -1, and Fallback takes over.
            const int next = CellAt(row + 1, column);
            return next < 0 ? Fallback() : next;
        } else {
            // Right from the last column goes to the start of the next row, as from cell 7 to cell
            // 8.
            const int next = column == kColumns - 1 ? CellAt(row + 1, 0) : CellAt(row, column + 1);
            return next == -1 ? Fallback() : next;
        }
    case Qt::Key_Up:
    case Qt::Key_Left:
        if (onAuto)
            return m_bMore ? MORE_ENTRY : CellAt(lastRow, lastColumn);
        if (onMore)
            return CellAt(lastRow, lastColumn);
        if (key == Qt::Key_Up)
            return row > 0 ? CellAt(row - 1, column) : aboveTop;
        if (column > 0)
            return CellAt(row, column - 1);
        // The mirror of the step right: left from cell 8 goes to cell 7.
        if (column == 0 && row > 0)
            return CellAt(row - 1, kColumns - 1);
        return aboveTop;
    default:
        return highlight;
    }
}

// ---------------------------------------------------------------------------

CColourPopup::CColourPopup(const QPoint &topLeft, COLORREF colour, QWidget *owner, const QString &autoText,
                           const QString &moreText)
    : QWidget(owner, Qt::Popup), m_grid(!autoText.isEmpty(), !moreText.isEmpty()), m_strAutoText(autoText),
      m_strMoreText(moreText), m_crInitial(colour), m_crCurrent(colour)
{
    // Closing also deletes the popup, so whoever holds a pointer to it must watch destroyed.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, moves would arrive only while a mouse button is held, and the highlight
    // would not follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent insets each swatch by the margin plus one on every side. A margin of 7 would
    // leave 18 - 14 - 2 = 2 pixels of it, so the cell grows to 21 and the swatch keeps 5.
    if (18 - 2 * m_nMargin - 2 < 5)
        m_nCellSize = 2 * m_nMargin + 7;
    // LayoutWindow starts from pos(), so the move has to come first.
    move(topLeft);
    LayoutWindow();
    m_nChosen = m_grid.MarkChosenCell(colour);
}

// Works downwards: automatic entry, cells, "more" entry, with h as the height used so far. It then
// sizes the window and shifts it to fit the screen.
void CColourPopup::LayoutWindow()
{
    const int m = m_nMargin, c = m_nCellSize;
    QSize t(0, 0);
    if (!m_strAutoText.isEmpty() || !m_strMoreText.isEmpty()) {
        const QFontMetrics fm(font());
        t = QSize(qMax(fm.horizontalAdvance(m_strAutoText), fm.horizontalAdvance(m_strMoreText)) + 2 * m,
                  fm.height() + 2 * m + 2 * m + 2);
    }
    // Rounded up, so that a partly filled row gets its space: 40 colours make 5 rows, 41 would
    // make 6.
    const int rows = (CColourGrid::ColourCount() + 7) / 8;
    int w = 8 * c + 2 * m, h = rows * c + 2 * m;
    if (m_grid.HasAuto()) {
        w = qMax(w, t.width());
        m_rcAuto = QRect(m, m, w - 2 * m, t.height() + m);
        h += m_rcAuto.height() + 2 * m;
    }
    if (m_grid.HasMore()) {
        w = qMax(w, t.width());
        // h already includes the cells and the automatic entry, so it is the top of this one.
        m_rcMore = QRect(m, h, w - 2 * m, m + t.height());
        h += m_rcMore.height() + 2 * m;
    }
    QRect window(pos(), QSize(w, h));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        if (window.right() > s.right())
            window.moveLeft(window.left() - (window.right() - s.right()));
        // Tested after the right edge, so a window wider than the screen keeps its left side in
        // view.
        if (window.left() < s.left())
            window.moveLeft(s.left());
        // Flips the popup above its owner, provided it was placed at the owner's lower edge. With
        // the owner at 1000, 20 high, and a popup 110 high at 1020, the new top is 1020 - 20 - 110
        // = 890, and the popup ends where the owner begins.
        if (window.bottom() > s.bottom() && parentWidget())
            window.moveTop(window.top() - parentWidget()->height() - h);
    }
    setGeometry(window);
}

QRect CColourPopup::CellRect(int i) const
{
    if (i == CColourGrid::MORE_ENTRY)
        return m_rcMore;
    if (i == CColourGrid::AUTO_ENTRY)
        return m_rcAuto;
    // An empty rectangle for a number that is no cell.
    if (i < 0 || i >= CColourGrid::ColourCount())
        return QRect();
    const int m = m_nMargin, c = m_nCellSize;
    int top = (i / 8) * c + m;
    if (m_grid.HasAuto())
        top += m_rcAuto.height() + m;
    // With cells of 18, a margin of 2 and no automatic entry, cell 10 starts at x = 2 * 18 + 2 =
    // 38, y = 18 + 2 = 20.
    return QRect((i % 8) * c + m, top, c, c);
}

int CColourPopup::HitTest(const QPoint &point) const
{
    if (m_grid.HasMore() && m_rcMore.contains(point))
        return CColourGrid::MORE_ENTRY;
    if (m_grid.HasAuto() && m_rcAuto.contains(point))
        return CColourGrid::AUTO_ENTRY;
    QPoint p = point - QPoint(m_nMargin, m_nMargin);
    if (m_grid.HasAuto())
        p.ry() -= m_rcAuto.height();
    // Integer division rounds towards zero: a point one pixel left of the cells would otherwise
    // count as column 0.
    if (p.x() < 0 || p.y() < 0)
        return CColourGrid::NO_CELL;
    const int i = m_grid.CellAt(p.y() / m_nCellSize, p.x() / m_nCellSize);
    return i >= 0 && i < CColourGrid::ColourCount() ? i : CColourGrid::NO_CELL;
}

// Each move is told by preview. On the "more" entry no colour is known yet, so the opening colour
// is shown again and m_crCurrent waits for the dialog in Report.
void CColourPopup::MoveHighlight(int i)
{
    if (i >= CColourGrid::ColourCount())
        i = CColourGrid::MORE_ENTRY;
    m_nHighlight = i;
    update();
    if (i == CColourGrid::MORE_ENTRY) {
        emit preview(m_crInitial);
        return;
    }
    // The automatic entry has no colour of its own; CLR_DEFAULT stands for it.
    m_crCurrent = i == CColourGrid::AUTO_ENTRY ? CLR_DEFAULT : CColourGrid::TableColour(i);
    emit preview(m_crCurrent);
}

// The signal goes out before close(), so the popup still exists while the listeners run. A second
// call does nothing.
void CColourPopup::FinishPick(bool accept)
{
    if (m_bFinished)
        return;
    Report(accept);
    close();
}

void CColourPopup::closeEvent(QCloseEvent *event)
{
    // A close that did not come through FinishPick counts as a cancel, so the owner hears of every
    // ending by close.
    if (!m_bFinished)
        Report(false);
    QWidget::closeEvent(event);
}

void CColourPopup::Report(bool accept)
{
    // Set before the colour dialog runs its own event loop: a close or key arriving meanwhile then
    // sends no second signal.
    m_bFinished = true;
    if (accept && m_nHighlight == CColourGrid::MORE_ENTRY) {
        const QColor c = QColorDialog::getColor(toQColor(m_crInitial), this);
        if (c.isValid())
            m_crCurrent = fromQColor(c);
        else
            accept = false;
    }
    // A cancel carries the opening colour, so the receiver can simply set what it gets.
    if (!accept)
        m_crCurrent = m_crInitial;
    accept ? emit accepted(m_crCurrent) : emit cancelled(m_crCurrent);
}

void CColourPopup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.button());
    auto paintEntry = [&](int i, const QString &text) {
        const QRect r = CellRect(i);
        const bool chosen = i == m_nChosen && i != m_nHighlight;
        p.fillRect(r.adjusted(1, 1, -1, -1), chosen ? pal.light() : pal.button());
        // The highlight wins over the mark of the chosen entry when both fall on one entry.
        if (i == m_nHighlight || i == m_nChosen) {
            p.setPen(i == m_nHighlight ? pal.light().color() : pal.dark().color());
            // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
            // height, hence the -1.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        p.setPen(pal.buttonText().color());
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
    };
    if (m_grid.HasAuto())
        paintEntry(CColourGrid::AUTO_ENTRY, m_strAutoText);
    for (int i = 0; i < CColourGrid::ColourCount(); ++i) {
        const QRect r = CellRect(i);
        const bool chosen = i == m_nChosen && i != m_nHighlight;
        p.fillRect(r, chosen ? pal.light() : pal.button());
        if (i == m_nHighlight || i == m_nChosen) {
            p.setPen(i == m_nHighlight ? pal.light().color() : pal.dark().color());
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        const QRect inner = r.adjusted(m_nMargin + 1, m_nMargin + 1, -m_nMargin - 1, -m_nMargin - 1);
        p.setPen(pal.dark().color());
        p.setBrush(toQColor(CColourGrid::TableColour(i)));
        p.drawRect(inner.adjusted(0, 0, -1, -1));
        // Otherwise the next cell's frame would be filled with this swatch's colour.
        p.setBrush(Qt::NoBrush);
    }
    if (m_grid.HasMore())
        paintEntry(CColourGrid::MORE_ENTRY, m_strMoreText);
    p.setPen(pal.light().color());
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CColourPopup::mouseMoveEvent(QMouseEvent *event)
{
    const int target = HitTest(event->position().toPoint());
    // Between the cells the last highlight stays, and a move within one cell sends no further
    // preview.
    if (target != CColourGrid::NO_CELL && target != m_nHighlight)
        MoveHighlight(target);
    if (target >= 0)
        QToolTip::showText(event->globalPosition().toPoint(), CColourGrid::TableColourName(target), this);
    QWidget::mouseMoveEvent(event);
}

void CColourPopup::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the popup cancels; inside it but between the cells
    // it accepts what is highlighted (the opening colour when nothing is).
    const QPoint at = event->position().toPoint();
    if (!rect().contains(at)) {
        FinishPick(false);
        return;
    }
    const int target = HitTest(at);
    // A release may come without a move before it; Report reads the highlight and m_crCurrent, so
    // both must be brought up to date first.
    if (target != CColourGrid::NO_CELL && target != m_nHighlight)
        MoveHighlight(target);
    FinishPick(true);
}

void CColourPopup::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Moving by key sends preview just as the mouse does.
        MoveHighlight(m_grid.NextHighlight(m_nHighlight, event->key()));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        FinishPick(true);
        return;
    case Qt::Key_Escape:
        m_crCurrent = m_crInitial;
        FinishPick(false);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------------------

CColourPicker::CColourPicker(const QString &text, QWidget *parent)
    : QPushButton(text, parent), m_crBackground(fromQColor(palette().button().color())),
      m_crText(fromQColor(palette().buttonText().color()))
{
    connect(this, &QPushButton::clicked, this, &CColourPicker::OnClicked);
    SetWindowSize(0);
}

namespace {
constexpr int kEdge = 2;       // the system edge width
constexpr int kArrowSide = 16; // the larger of the scroll thumb and five edges
} // namespace

// The width is at least 2 * 2 + 2 * 16 = 36 and a greater one is kept; the height becomes 16 + 4 =
// 20. The extra is kept for ArrowRect.
void CColourPicker::SetWindowSize(int extra)
{
    m_nArrowExtra = extra;
    resize(qMax(width(), 2 * kEdge + 2 * kArrowSide), kArrowSide + 2 * kEdge);
    PlaceArrow();
}

QRect CColourPicker::ArrowRect() const
{
    const QRect r = rect().adjusted(0, 0, 0, m_nArrowExtra);
    // On a button of 100 x 20 without extra this spans x 82 to 97 and y 2 to 17, a square of 16.
    // The extra moves the lower edge alone.
    return QRect(QPoint(r.right() + 1 - kArrowSide - kEdge, r.top() + kEdge), QPoint(r.right() - kEdge, r.bottom() - kEdge));
}

void CColourPicker::PlaceArrow() { m_rcArrow = ArrowRect(); }

void CColourPicker::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // A layout may size the button after SetWindowSize: the arrow stays at the right.
    PlaceArrow();
}

// Copies the colour one way: from the picker when saveAndValidate is true, into it otherwise.
// Without a picker the variable stays as it was.
void DDX_PickerColour(bool saveAndValidate, CColourPicker *picker, COLORREF &colour)
{
    if (!picker)
        return;
    if (saveAndValidate)
        colour = picker->GetColour();
    else
        picker->SetColour(colour);
}

// CLR_DEFAULT is stored as it is; paintEvent then takes the palette's button colour.
void CColourPicker::SetBkColour(COLORREF colour)
{
    m_crBackground = colour;
    update();
}

// CLR_DEFAULT is drawn as black.
void CColourPicker::SetTextColour(COLORREF colour)
{
    m_crText = colour;
    update();
}

CColourPicker::~CColourPicker()
{
    // Popups are our children, and a closed one waits for its deferred delete:
    // end them while this object is still whole, so that their signals never
    // reach a half-destroyed picker.
    for (CColourPopup *popup : findChildren<CColourPopup *>()) {
        // Deleting the popup emits destroyed, whose handler writes to this picker, so the
        // connections go first.
        disconnect(popup, nullptr, this, nullptr);
        delete popup;
    }
}

void CColourPicker::OnClicked()
{
    m_bPopupOpen = true;
    // Placed at the button's lower edge, as the flip in LayoutWindow expects, and made a child, so
    // that the destructor finds it.
    m_pPopup = new CColourPopup(mapToGlobal(QPoint(0, height())), GetColour(), this, m_strAutoText, m_strMoreText);
    connect(m_pPopup, &CColourPopup::preview, this, [this](COLORREF c) {
        // When following, the button itself shows each colour under the highlight; the end of the
        // popup sets the final one.
        if (m_bFollowPreview)
            SetColour(c);
        emit colourPreview(c);
    });
    connect(m_pPopup, &CColourPopup::accepted, this, [this](COLORREF c) { OnPopupEnd(c, true); });
    connect(m_pPopup, &CColourPopup::cancelled, this, [this](COLORREF c) { OnPopupEnd(c, false); });
    connect(m_pPopup, &QObject::destroyed, this, [this] { m_pPopup = nullptr; });
    // Listeners hear of the opening before the popup is visible.
    emit dropDown(GetColour());
    m_pPopup->show();
    m_pPopup->setFocus();
    update();
}

// Both endings come here. The colour is set before the signals, so listeners find the picker up to
// date; closeUp comes first, then the signal that tells how it ended.
void CColourPicker::OnPopupEnd(COLORREF colour, bool accepted)
{
    m_bPopupOpen = false;
    // For a cancel this is the initial colour, which also undoes a followed preview.
    SetColour(colour);
    emit closeUp(colour);
    accepted ? emit colourAccepted(colour) : emit colourCancelled(colour);
}

QRect CColourPicker::TextArea() const
{
    // On a button 100 wide the right edge is 99 - 2 - 16 = 81, just beside the arrow's 82. It
    // reads m_rcArrow, so PlaceArrow must have run for the present size.
    return rect().adjusted(kEdge + 2, kEdge + 2, -kEdge - m_rcArrow.width(), -kEdge - 2);
}

QSize CColourPicker::sizeHint() const
{
    // The text between the edges and the arrow, with the room a push button
    // leaves beside its text.
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
    const int need = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + margin;
    // A text of 50 with a margin of 6 needs 56 + 8 + 16 = 80; without text the least width of 36
    // from SetWindowSize remains.
    return QSize(std::max(2 * kEdge + 2 * kArrowSide, need + 2 * (kEdge + 2) + kArrowSide),
                 QPushButton::sizeHint().height());
}

void CColourPicker::paintEvent(QPaintEvent *)
{
    // The button's face without its text: the text stands in the colour area
    // only, never under the arrow.
    QPainter p(this);
    QStyleOptionButton face;
    initStyleOption(&face);
    face.text.clear();
    face.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButton, &face, &p, this);
    const QRect area = TextArea();
    const bool automatic = m_crBackground == CLR_DEFAULT;
    // A disabled button hides its colour, and CLR_DEFAULT is sorted out before toQColor, which
    // could not represent it.
    p.fillRect(area, !isEnabled() || automatic ? palette().button().color() : toQColor(m_crBackground));
    p.setPen(!isEnabled() ? palette().color(QPalette::Disabled, QPalette::ButtonText)
                          : (m_crText == CLR_DEFAULT ? QColor(Qt::black) : toQColor(m_crText)));
    p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
    // The drop-down arrow on the right.
    const QRect a = m_rcArrow;
    QStyleOption opt;
    opt.initFrom(this);
    opt.rect = a.adjusted(3, 3, -3, -3);
    // The arrow looks pressed for as long as the popup is open.
    if (m_bPopupOpen)
        opt.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &opt, &p, this);
}
