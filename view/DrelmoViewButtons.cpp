// The view's own controls: the choice buttons' entries, the page, workspace and
// pipette buttons, the page colour, the two context menus with their texts,
// the button tooltips and the hover text of a picture.
#include "view/DrelmoView.h"

#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

namespace {

struct MenuItem {
    int id;           // 0: separator; -1: a popup of the items that follow up to its end
    const char16_t *text;
};

// The command id travels in the action's data: the menus' shared triggered handler reads it back
// for RunObjectCommand, and findCommand looks entries up by it. An entry added without it would
// read as id 0.
QAction *addCommand(QMenu *menu, int id, const QString &text)
{
    QAction *a = menu->addAction(text);
    a->setData(id);
    return a;
}

// Every action of a menu and its popups, by command id.
QAction *findCommand(QMenu *menu, int id)
{
    // The search goes depth first and returns the first match. An action that opens a popup is
    // itself never compared, only the entries inside it, so popup captions have to be reached
    // another way. A null menu yields null, which lets callers ask before the menus exist.
    if (!menu)
        return nullptr;
    for (QAction *a : menu->actions()) {
        if (a->menu()) {
            if (QAction *found = findCommand(a->menu(), id))
                return found;
        } else if (a->data().toInt() == id) {
            return a;
        }
    }
    return nullptr;
}

} // namespace

const QCursor &CDrelmoView::PipetteCursor()
{
    // Built on the first call and shared from then on. A pixmap needs the running application
    // object, so the cursor cannot be a plain global initialised before main.
    static const QCursor cursor = [] {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The white line, 4 wide, lies under the black one, 2 wide, and leaves a rim of one pixel
        // on either side, so the pipette shows on dark and light pages alike.
        p.setPen(QPen(Qt::white, 4));
        p.drawLine(QPointF(2, 29), QPointF(18, 13));
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(2, 29), QPointF(18, 13));
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(16, 4, 11, 11));
        // Painting must be finished before the pixmap is handed to the cursor.
        p.end();
        return QCursor(pm, 2, 29); // the tip picks the colour
    }();
    return cursor;
}

// Builds the three menus once, as children of the view, which therefore deletes them. The order
// and nesting of the entries matter: RelabelContextMenus finds the popups by their shape and
// position, not by an id.
void CDrelmoView::CreateMenus()
{
    // The resource texts; the language texts replace them (RelabelContextMenus).
    m_ObjectMenu = new QMenu(this);
    m_ObjectMenu->setObjectName(QStringLiteral("ObjectMenu"));
    addCommand(m_ObjectMenu, CmdRotate15Plus, QStringLiteral("15°+"));
    addCommand(m_ObjectMenu, CmdRotate15Minus, QStringLiteral("15°-"));
    m_ObjectMenu->addSeparator();
    addCommand(m_ObjectMenu, CmdRotate90Plus, QStringLiteral("90°+"));
    addCommand(m_ObjectMenu, CmdRotate90Minus, QStringLiteral("90°-"));
    m_ObjectMenu->addSeparator();
    addCommand(m_ObjectMenu, CmdFlipVertical, QStringLiteral("Bild &vertikal spiegeln"));
    addCommand(m_ObjectMenu, CmdFlipHorizontal, QStringLiteral("Bild &horizontal spiegeln"));
    m_ObjectMenu->addSeparator();
    addCommand(m_ObjectMenu, CmdOptimalSize, QStringLiteral("&auf optimale Größe setzen"));
    addCommand(m_ObjectMenu, CmdAlignToGrid, QStringLiteral("am Raster anordnen"));
    QMenu *centre = m_ObjectMenu->addMenu(QStringLiteral("&Bild auf Seite zentrieren"));
    addCommand(centre, CmdCenterLeft, QStringLiteral("&links"));
    addCommand(centre, CmdCenterMiddle, QStringLiteral("&mitte"));
    addCommand(centre, CmdCenterRight, QStringLiteral("&rechts"));
    QMenu *maximise = m_ObjectMenu->addMenu(QStringLiteral("Bild auf Seite maximieren"));
    // One row per side, left, middle, right; the first column fills and the second fits. The rows
    // must stay in step with the captions in sides.
    const int pairs[3][2] = {{CmdMaximizeLeftFill, CmdMaximizeLeftFit},
                             {CmdMaximizeMiddleFill, CmdMaximizeMiddleFit},
                             {CmdMaximizeRightFill, CmdMaximizeRightFit}};
    const char16_t *sides[3] = {u"&links", u"&mitte", u"&rechts"};
    for (int i = 0; i < 3; ++i) {
        QMenu *sub = maximise->addMenu(QString::fromUtf16(sides[i]));
        addCommand(sub, pairs[i][0], QStringLiteral("&Füllen"));
        addCommand(sub, pairs[i][1], QStringLiteral("&Anpassen"));
    }
    m_ObjectMenu->addSeparator();
    addCommand(m_ObjectMenu, CmdLayerForward, QStringLiteral("Ebene nach &vorn"));
    addCommand(m_ObjectMenu, CmdLayerBackward, QStringLiteral("Ebene nach &hinten"));
    m_ObjectMenu->addSeparator();
    addCommand(m_ObjectMenu, CmdEditObject, QStringLiteral("Bild bearbeiten"));
    addCommand(m_ObjectMenu, CmdEditWithProgram, QStringLiteral("Bild mit Programm bearbeiten"));
    m_ObjectMenu->addSeparator();
    addCommand(m_ObjectMenu, CmdDelete, QStringLiteral("&löschen"));

    m_MaximizeMenu = new QMenu(this);
    m_MaximizeMenu->setObjectName(QStringLiteral("MaximizeMenu"));
    addCommand(m_MaximizeMenu, CmdMaximizeOff, QStringLiteral("Maximierung &ausschalten"));
    m_MaximizeMenu->addSeparator();
    // Left and right share their ids with the object menu. Only the middle row differs: here it
    // sends the two Reset ids, so RunObjectCommand can tell which menu the choice came from.
    const int pairs2[3][2] = {{CmdMaximizeLeftFill, CmdMaximizeLeftFit},
                              {CmdMaximizeMiddleFillReset, CmdMaximizeMiddleFitReset},
                              {CmdMaximizeRightFill, CmdMaximizeRightFit}};
    for (int i = 0; i < 3; ++i) {
        QMenu *sub = m_MaximizeMenu->addMenu(QString::fromUtf16(sides[i]));
        addCommand(sub, pairs2[i][0], QStringLiteral("&Füllen"));
        addCommand(sub, pairs2[i][1], i == 1 ? QStringLiteral("A&npassen") : QStringLiteral("&Anpassen"));
    }

    m_FillFitMenu = new QMenu(this);
    addCommand(m_FillFitMenu, CmdFill, QStringLiteral("&Füllen"));
    addCommand(m_FillFitMenu, CmdFit, QStringLiteral("&Anpassen"));

    // A menu also reports actions picked in the popups opened from it, so one connection per
    // top-level menu covers the nested entries as well.
    for (QMenu *m : {m_ObjectMenu, m_MaximizeMenu, m_FillFitMenu})
        connect(m, &QMenu::triggered, this, [this](QAction *a) { RunObjectCommand(a->data().toInt()); });
    // Has to follow the building of the menus, since it looks up entries that must already exist.
    RelabelContextMenus();
    for (size_t i = 0; i < 15; ++i)
        if (m_ViewButtons[i])
            m_ViewButtons[i]->setToolTip(ButtonToolTip(kButtonIds[i]));
    // The two choice buttons are not in kButtonIds, so the loop above does not reach them.
    for (int id : {115, 116})
        if (QAbstractButton *b = Button(id))
            b->setToolTip(ButtonToolTip(id));
}

// Can be called again whenever the language texts change. Without a document or its texts it
// leaves the captions as they are, so the German ones from CreateMenus stay.
void CDrelmoView::RelabelContextMenus()
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || !doc->m_pTexts)
        return;
    const CLanguageTexts &t = *doc->m_pTexts;
    // Text numbers count from 1: popup(1) is MainPopup1 itself and popup(14) the key 13 places
    // after it. This relies on the keys standing in unbroken order in the enum, up to number 25.
    auto popup = [&](int n) { return t.Text(static_cast<TextKey>(static_cast<int>(TextKey::MainPopup1) + n - 1)); };
    if (m_ObjectMenu) {
        // Pairs of command id and text number. The 90° entries are left out and keep their
        // captions, which hold only figures and signs.
        const std::pair<int, int> items[] = {{CmdRotate15Plus, 1},  {CmdRotate15Minus, 2}, {CmdFlipVertical, 3},
                                             {CmdFlipHorizontal, 4}, {CmdOptimalSize, 5},   {CmdAlignToGrid, 6},
                                             {CmdLayerForward, 14},  {CmdLayerBackward, 15}, {CmdEditObject, 16},
                                             {CmdEditWithProgram, 25}, {CmdDelete, 17}};
        for (const auto &[id, n] : items)
            if (QAction *a = findCommand(m_ObjectMenu, id))
                a->setText(popup(n));
        for (QAction *a : m_ObjectMenu->actions()) {
            QMenu *sub = a->menu();
            if (!sub || sub->actions().isEmpty())
                continue;
            // The two popups are told apart by their first entry: a plain command means centring,
            // a further popup means maximising. Putting a plain command first in the maximising
            // popup would give it the centring captions.
            if (!sub->actions().first()->menu()) {
                // The centring popup.
                a->setText(popup(7));
                // Texts 8, 9 and 10 are left, middle and right, and serve the centring and both
                // maximising popups.
                for (int i = 0; i < 3 && i < sub->actions().size(); ++i)
                    sub->actions()[i]->setText(popup(8 + i));
            } else {
                // The maximising popup: three popups of fill and fit.
                a->setText(popup(11));
                for (int i = 0; i < 3 && i < sub->actions().size(); ++i) {
                    QAction *side = sub->actions()[i];
                    side->setText(popup(8 + i));
                    // Fill must stay the first entry and fit the second, because texts 12 and 13
                    // are given by position.
                    if (side->menu() && side->menu()->actions().size() >= 2) {
                        side->menu()->actions()[0]->setText(popup(12));
                        side->menu()->actions()[1]->setText(popup(13));
                    }
                }
            }
        }
    }
    if (m_MaximizeMenu) {
        if (QAction *a = findCommand(m_MaximizeMenu, CmdMaximizeOff))
            a->setText(popup(18));
        const QList<QAction *> a = m_MaximizeMenu->actions();
        // Position 0 is the switch-off entry and 1 the separator, which counts as an action too.
        // The side popups are at 2 to 4, so position 3 gets text 9, the middle.
        for (int pos = 2; pos <= 4 && pos < a.size(); ++pos) {
            a[pos]->setText(popup(8 + pos - 2));
            if (QMenu *sub = a[pos]->menu(); sub && sub->actions().size() >= 2) {
                sub->actions()[0]->setText(popup(12));
                sub->actions()[1]->setText(popup(13));
            }
        }
    }
    for (size_t i = 0; i < 15; ++i)
        if (m_ViewButtons[i])
            m_ViewButtons[i]->setToolTip(ButtonToolTip(kButtonIds[i]));
    for (int id : {115, 116})
        if (QAbstractButton *b = Button(id))
            b->setToolTip(ButtonToolTip(id));
}

QString CDrelmoView::ButtonToolTip(int id) const
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || !doc->m_pTexts)
        return {};
    // The text numbers do not follow the button ids (114 has text 30, 113 has text 53), hence a
    // table. Buttons 117, 118 and 120 have no entry and get an empty tooltip, which shows nothing.
    static const std::pair<int, TextKey> tips[] = {
        {105, TextKey::TooltipsText18}, {106, TextKey::TooltipsText19}, {107, TextKey::TooltipsText20},
        {108, TextKey::TooltipsText21}, {109, TextKey::TooltipsText22}, {110, TextKey::TooltipsText23},
        {116, TextKey::TooltipsText27}, {111, TextKey::TooltipsText28}, {112, TextKey::TooltipsText29},
        {114, TextKey::TooltipsText30}, {121, TextKey::TooltipsText31}, {113, TextKey::TooltipsText53},
        {119, TextKey::TooltipsText52}, {115, TextKey::TooltipsText32},
    };
    for (const auto &[button, key] : tips)
        if (button == id)
            return doc->m_pTexts->Text(key);
    return {};
}

void CDrelmoView::OnChoice(int buttonId, int position)
{
    // The three centre entries match CenterSelection's argument directly; other positions are
    // ignored.
    if (buttonId == CmdCenterButton) {
        if (position >= 0 && position <= 2)
            CenterSelection(position);
        return;
    }
    if (buttonId != CmdMaximizeButton || !m_pSelected)
        return;
    // Positions count the separators, so 1, 4 and 7 do nothing. In each group fill comes before
    // fit: position 6 is the middle group's second entry and calls MaximizeSelection(2, false).
    // OnMaximizeOff runs before each new maximising.
    switch (position) {
    case 0: OnMaximizeOff(); break;
    case 2: OnMaximizeOff(); MaximizeSelection(1, true); break;
    case 3: OnMaximizeOff(); MaximizeSelection(1, false); break;
    case 5: OnMaximizeOff(); MaximizeSelection(2, true); break;
    case 6: OnMaximizeOff(); MaximizeSelection(2, false); break;
    case 8: OnMaximizeOff(); MaximizeSelection(3, true); break;
    case 9: OnMaximizeOff(); MaximizeSelection(3, false); break;
    default: break;
    }
}

void CDrelmoView::OnToggleWorkspace()
{
    // The flag is flipped first because the host is passed the new state.
    m_bWorkspaceMaximized = !m_bWorkspaceMaximized;
    ShowWorkspaceTab();
    Host().MaximizeWorkspace(m_bWorkspaceMaximized);
}

void CDrelmoView::OnToggleCursorMode()
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || doc->m_bScrapbook)
        return;
    m_bPipettePageColour = !m_bPipettePageColour;
    // The pipette cursor follows with the next mouse move.
    if (m_bPipettePageColour)
        setCursor(Qt::WaitCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void CDrelmoView::SetPageColourPickerColour(COLORREF colour)
{
    // The colour is kept even while there is no picker yet, so PageColourPickerColour answers
    // correctly at any time.
    m_crPickerColour = colour;
    if (m_pPageColourPicker)
        m_pPageColourPicker->SetColour(colour);
}

void CDrelmoView::OnColourSelEndOK(COLORREF colour)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    if (!doc || !page)
        return;
    // A scrapbook page takes no colour: the choice is dropped, the picker goes back to white and
    // no undo step is taken.
    if (doc->m_bScrapbook) {
        SetPageColourPickerColour(0xFFFFFF);
        return;
    }
    // The snapshot must come before the change, or Undo would return to the new colour.
    TakeUndoSnapshot();
    // The picker shows the colour the document returns, which need not be the one asked for.
    SetPageColourPickerColour(doc->SetCurrentPageColour(colour));
    update();
}

// Returns one of the view's own long-lived menus, so the caller must not delete it. Null means
// that no menu belongs to the selection.
QMenu *CDrelmoView::BuildContextMenu()
{
    const CDrelmoDoc *doc = GetDocument();
    CPictureObj *sel = m_pSelected;
    if (!doc || !sel || !m_ObjectMenu)
        return nullptr;
    // Tested before the placeholder, so a background that is also an empty frame still gets the
    // maximising menu.
    if (sel->m_bBackground)
        return m_MaximizeMenu;
    if (sel->m_bPlaceholder)
        return nullptr;
    // Ids without an entry in the object menu are skipped; CreateMenus adds none for
    // CmdToggleFullPagePicture, for one.
    auto enable = [&](std::initializer_list<int> ids, bool on) {
        for (int id : ids)
            if (QAction *a = findCommand(m_ObjectMenu, id))
                a->setEnabled(on);
    };
    const std::initializer_list<int> pictureOnly = {CmdFlipVertical,     CmdFlipHorizontal,   CmdToggleFullPagePicture,
                                                    CmdMaximizeLeftFill, CmdMaximizeLeftFit,  CmdMaximizeMiddleFill,
                                                    CmdMaximizeMiddleFit, CmdMaximizeRightFill, CmdMaximizeRightFit,
                                                    CmdEditObject,       CmdEditWithProgram};
    if (sel->m_bText) {
        enable(pictureOnly, false);
    } else if (doc->m_bScrapbook) {
        enable({CmdFlipVertical, CmdFlipHorizontal, CmdEditObject, CmdEditWithProgram}, true);
        enable({CmdToggleFullPagePicture, CmdMaximizeLeftFill, CmdMaximizeLeftFit, CmdMaximizeMiddleFill,
                CmdMaximizeMiddleFit, CmdMaximizeRightFill, CmdMaximizeRightFit, CmdRotate15Plus, CmdRotate15Minus,
                CmdOptimalSize, CmdAlignToGrid, CmdCenterLeft, CmdCenterMiddle, CmdCenterRight, CmdLayerForward,
                CmdLayerBackward},
               false);
    } else {
        enable(pictureOnly, true);
    }
    return m_ObjectMenu;
}

void CDrelmoView::OnContextMenu(QPoint globalPos)
{
    // A menu opened from the keyboard has no pointer position and appears 5 pixels inside the
    // view's top-left corner.
    if (globalPos == QPoint(-1, -1))
        globalPos = mapToGlobal(QPoint(5, 5));
    if (!m_pSelected)
        return;
    activateWindow();
    // exec returns only when the menu has closed; the chosen command has by then gone through the
    // triggered handler.
    if (QMenu *menu = BuildContextMenu())
        menu->exec(globalPos);
}

void CDrelmoView::contextMenuEvent(QContextMenuEvent *event)
{
    // No menu during a gesture, since its commands would act on the object being dragged.
    if (m_Tracker.IsTracking())
        return;
    OnContextMenu(event->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : event->globalPos());
}

// An empty result means there is nothing to show. The checks run from the special cases to the
// general one: missing picture, empty frame, text, quality icon, and last the file and size
// details.
QString CDrelmoView::GetHoverInfoText(QPoint client) const
{
    const CDrelmoDoc *doc = GetDocument();
    const CPictureObjList *page = CurrentPage();
    const PageMapping map = Mapping();
    // The mapping must be valid before the point is converted and before the divisions by its
    // scale below.
    if (!doc || !page || !map.IsValid() || !doc->m_pTexts)
        return {};
    const QPoint pt = map.ToPage(client);
    int handle = 0, margin = 0, offset = 0;
    m_Tracker.GetHandleStyle(handle, margin, offset);
    const CPictureObj *o = page->HitTest(pt, handle / 2, false);
    // Comes before the placeholder test, so a missing picture is reported even if its object
    // counts as an empty frame.
    if (o && o->m_bMissing && !o->m_bText)
        return doc->MissingPictureTip(*o);
    if (!o || o->m_bPlaceholder)
        return {};
    const CLanguageTexts &t = *doc->m_pTexts;
    if (o->m_bText) {
        // The red mark of a text that does not fit sits unturned in the top-right
        // corner of its box, 16 screen pixels square.
        const double side = 16.0 / map.scale;
        const PageRect b = o->GetBoundsRect();
        // At a scale of 0.25 the mark's 16 pixels are 64 page units. For a box with its right edge
        // at 1000 and its top at 200, x from 936 to 1000 and y from 200 to 264 lie on the mark,
        // borders included.
        const bool onMark = pt.x() >= b.right - side && pt.x() <= b.right && pt.y() >= b.top && pt.y() <= b.top + side;
        if (!o->TextLeftOut() || !onMark)
            return {};
        // The language texts write a line break as the two characters /n.
        return t.Text(TextKey::TooltipsTextNotFit).replace(QLatin1String("/n"), QLatin1String("\n"));
    }
    // The corners are read as points 0, 1 and 3 below, so a shorter path cannot be measured.
    if (o->m_path.pointCount() < 4)
        return {};
    const double pi = 4 * std::atan(1.0);
    const QPointF tl = o->m_path.point(0), tr = o->m_path.point(1), bl = o->m_path.point(3);
    // The turn is taken from the top edge. With the top-left corner at (100, 100) and the
    // top-right at (400, 500), the differences 300 and 400 give about 53.13 degrees.
    const double angle = std::atan2(tr.y() - tl.y(), tr.x() - tl.x()) * 180 / pi;
    const double rad = angle * pi / 180;
    // A level top edge has a sine of 0, so its length comes from x instead of a division. In the
    // example above, 400 / 0.8 gives a width of 500.
    const double width = tr.y() == tl.y() ? std::abs(tr.x() - tl.x()) : (tr.y() - tl.y()) / std::sin(rad);
    // After a quarter turn the left edge is level and the cosine is 0, so x is used here too. With
    // the bottom-left corner at (-60, 220), 120 / 0.6 gives a height of 200.
    const double height = bl.y() == tl.y() ? std::abs(bl.x() - tl.x()) : (bl.y() - tl.y()) / std::cos(rad);
    // The quality icon's square of 16 pixels below and left of the top-right corner.
    const double side = 16.0 / map.scale;
    // The transform leads from the picture's own axes, with the origin at its top-right corner, to
    // the page. Its inverse turns the pointer back, so the icon test stays a plain range check at
    // any angle. In the example, the page point (386, 498) becomes about (-10, 10), inside the
    // icon.
    QTransform toSquare;
    toSquare.translate(tr.x(), tr.y());
    toSquare.rotate(angle);
    const QPointF local = toSquare.inverted().map(QPointF(pt));
    if (local.x() >= -side && local.x() <= 0 && local.y() >= 0 && local.y() <= side) {
        TextKey key;
        // The key numbers run against the rating: 2 gives the first warning, 0 the third. With any
        // other rating the icon's square shows nothing, not even the file details.
        switch (o->m_nQuality) {
        case 2: key = TextKey::Tooltipswarning1; break;
        case 1: key = TextKey::Tooltipswarning2; break;
        case 0: key = TextKey::Tooltipswarning3; break;
        default: return {};
        }
        return t.Text(key).replace(QLatin1String("/n"), QLatin1String("\n"));
    }
    const QString file = o->m_strLoadedPath.isEmpty() ? o->m_strPicturePath : o->m_strLoadedPath;
    // Each arg call fills the lowest markers still open, so the calls must keep this order. The
    // second line has the size in pixels, the third the measured edges in page units with the
    // fraction cut off: 500.7 shows as 500.
    return QStringLiteral("%1:%2\n%3:%4x%5 %6\n%7:%8x%9 %10")
        .arg(t.Text(TextKey::TooltipsText1), file, t.Text(TextKey::TooltipsText2))
        .arg(o->m_nPixelWidth)
        .arg(o->m_nPixelHeight)
        .arg(t.Text(TextKey::TooltipsText4), t.Text(TextKey::TooltipsText3))
        .arg(int(width))
        .arg(int(height))
        .arg(t.Text(TextKey::TooltipsText4));
}
