// The object commands of the view buttons, the choice buttons and the context
// menus: layer order, rotation, mirroring, optimal size, grid alignment,
// centring, maximising, placeholder fill and fit, delete. Each command that
// changes an object takes an undo snapshot of the page first.
#include "view/DrelmoView.h"

#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/Warning.h"

#include <QAbstractButton>
#include <QTransform>
#include <cmath>

namespace {

// Left and top are rounded first, then the width and height by themselves, so the size does not
// depend on where the path lies. Left 10.4 with width 20.4 gives 10 to 30, although the right edge
// at 30.8 would round to 31.
PageRect boundsOf(const qb::GraphicsPath &path)
{
    const QRectF b = path.bounds();
    const int l = qRound(b.left()), t = qRound(b.top());
    return PageRect(l, t, l + qRound(b.width()), t + qRound(b.height()));
}

// setCoords makes right() and bottom() equal the page edges. By Qt's convention width() is then
// one more than right minus left, so take sizes from the PageRect.
QRect coords(const PageRect &r)
{
    QRect q;
    q.setCoords(r.left, r.top, r.right, r.bottom);
    return q;
}

// A text object's unrotated box at its bounds' top-left, turned by its angle and
// centred in its bounds: the outline the tracker and the commands work on.
qb::GraphicsPath turnedTextBox(const CPictureObj &o)
{
    // Only the size of m_rcArea is used; the place comes from m_rcBounds. That lets the commands
    // move a text by changing its bounds alone.
    const PageRect b = o.m_rcBounds, a = o.m_rcArea;
    qb::GraphicsPath p;
    const QPointF tl(b.left, b.top);
    p.addLine(tl, tl + QPointF(a.Width(), 0));
    p.addLine(tl + QPointF(a.Width(), 0), tl + QPointF(a.Width(), a.Height()));
    p.addLine(tl + QPointF(a.Width(), a.Height()), tl + QPointF(0, a.Height()));
    p.closeFigure();
    const QPointF c(a.Width() / 2 + b.left, a.Height() / 2 + b.top);
    // QTransform applies the last call first: the box turns about its own centre, then moves to
    // the middle of the bounds. An area of 200 x 100 at 90 degrees in bounds 0,0 to 100,200 turns
    // into x 50 to 150, y -50 to 150; the shift of -50, +50 then fits it exactly into the bounds.
    QTransform m;
    m.translate(b.Width() / 2 - a.Width() / 2, b.Height() / 2 - a.Height() / 2);
    m.translate(c.x(), c.y());
    m.rotate(o.m_nAngle);
    m.translate(-c.x(), -c.y());
    p.transform(m);
    return p;
}

} // namespace

void CDrelmoView::SetButtonsEnabled(std::initializer_list<int> ids, bool on)
{
    for (int id : ids)
        if (QAbstractButton *b = Button(id))
            b->setEnabled(on);
}

void CDrelmoView::ShowWarningText(TextKey key)
{
    const CDrelmoDoc *doc = GetDocument();
    // Without a document or its texts the warning still appears, with an empty text.
    QString text = doc && doc->m_pTexts ? doc->m_pTexts->Text(key) : QString();
    // The language texts spell line breaks as a slash and a letter; they become real control
    // characters here.
    text.replace(QLatin1String("/n"), QLatin1String("\n")).replace(QLatin1String("/r"), QLatin1String("\r"));
    qb::showWarning(text, qb::WarningKind::Notice);
}

// --- layer order ---

void CDrelmoView::MoveSelectionForward()
{
    // Index 0 is the front of the page, so forward means a smaller index. In A, B, C with C
    // selected, C goes from index 2 to 1 and the order becomes A, C, B.
    CPictureObjList *page = CurrentPage();
    CPictureObj *sel = m_pSelected;
    if (!page || !sel || sel->m_bPlaceholder)
        return;
    TakeUndoSnapshot();
    const int i = page->IndexOf(sel);
    if (i <= 0)
        return;
    // The page owns its objects. This relies on RemoveObject giving the object up without deleting
    // it: the same pointer is wrapped again on the next line and handed back, so nothing may
    // return in between.
    page->RemoveObject(sel);
    page->InsertAt(i - 1, std::unique_ptr<CPictureObj>(sel));
    InvalidateObject(sel);
}

void CDrelmoView::MoveSelectionBackward()
{
    CPictureObjList *page = CurrentPage();
    CPictureObj *sel = m_pSelected;
    if (!page || !sel || sel->m_bPlaceholder)
        return;
    TakeUndoSnapshot();
    const int i = page->IndexOf(sel);
    if (i < 0 || i >= page->GetCount() - 1)
        return;
    page->RemoveObject(sel);
    // The index counts in the list that is already one shorter. With A selected in A, B, C the
    // rest is B, C, and inserting at 1 gives B, A, C. The check above keeps i + 1 within the
    // shortened list or right at its end.
    page->InsertAt(i + 1, std::unique_ptr<CPictureObj>(sel));
    InvalidateObject(sel);
}

void CDrelmoView::BringSelectionToFront()
{
    CPictureObjList *page = CurrentPage();
    CPictureObj *sel = m_pSelected;
    // RemoveObject must succeed before the pointer is wrapped; otherwise an object that is not on
    // this page would get a second owner.
    if (!page || !sel || !page->RemoveObject(sel))
        return;
    page->AddHead(std::unique_ptr<CPictureObj>(sel));
    InvalidateObject(sel);
}

// Takes no undo snapshot itself: MaximizeSelection and OnToggleFullPagePicture take theirs just
// before they call it.
void CDrelmoView::SendSelectionToBack()
{
    CPictureObjList *page = CurrentPage();
    CPictureObj *sel = m_pSelected;
    if (!page || !sel || !page->RemoveObject(sel))
        return;
    page->AddTail(std::unique_ptr<CPictureObj>(sel));
    InvalidateObject(sel);
}

// --- rotation and mirroring ---

void CDrelmoView::RotateSelection(int degrees, bool snapshot)
{
    CPictureObj *sel = m_pSelected;
    if (!sel || sel->m_bPlaceholder || sel->m_bBackground)
        return;
    // Invalidated here with the old outline and at the end with the new one, so that both places
    // are covered.
    InvalidateObject(sel);
    if (snapshot)
        TakeUndoSnapshot();
    if (!sel->m_bText) {
        const PageRect b = sel->m_rcBounds;
        // The turn is about the centre of the bounds, and nothing holds the result on the page: a
        // 400 x 200 picture at 0,0 turned by 90 degrees reaches from 100,-100 to 300,300.
        const QPointF c(b.left + b.Width() / 2, b.top + b.Height() / 2);
        QTransform m;
        m.translate(c.x(), c.y());
        m.rotate(degrees);
        m.translate(-c.x(), -c.y());
        sel->m_path.transform(m);
        sel->m_rcBounds = boundsOf(sel->m_path);
        CheckPrintQuality(sel);
        m_Tracker.SetPath(sel->m_path, true);
        sel->m_nAngle += degrees;
    } else {
        // Must be built before m_nAngle changes, since it uses the old angle; the new degrees are
        // added to the outline below. m_rcArea keeps the unrotated size, so repeated turns do not
        // make the box grow.
        qb::GraphicsPath p = turnedTextBox(*sel);
        const QRectF b = p.bounds();
        const QPointF c(b.x() + b.width() / 2, b.y() + b.height() / 2);
        QTransform m;
        m.translate(c.x(), c.y());
        m.rotate(degrees);
        m.translate(-c.x(), -c.y());
        p.transform(m);
        sel->m_rcBounds = boundsOf(p);
        sel->m_nAngle += degrees;
        sel->m_path.clearPoints();
        // Comes after the bounds and the angle are set, because the text outline is built anew for
        // them.
        sel->BuildTextPath();
        const PageRect r = sel->m_rcBounds;
        m_Tracker.SetBounds(r.left, r.top, r.Width(), r.Height(), false);
    }
    InvalidateObject(sel);
}

void CDrelmoView::FlipSelection(int request)
{
    CPictureObj *sel = m_pSelected;
    if (!sel || sel->m_bPlaceholder)
        return;
    TakeUndoSnapshot();
    // The request is stored as it is: 2 from the horizontal commands, 1 from the vertical ones.
    // OnOptimalSize puts 3 into the same field. Path and bounds do not change.
    sel->m_nFlip = request;
    InvalidateObject(sel);
}

// --- size and place ---

void CDrelmoView::OnOptimalSize()
{
    CPictureObj *sel = m_pSelected;
    if (!sel || sel->m_bPlaceholder)
        return;
    InvalidateObject(sel);
    TakeUndoSnapshot();
    if (!sel->m_bText) {
        PageRect r = sel->m_rcBounds;
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        // Each side has its own minimum of 200 units: a picture of 900 x 150 pixels becomes 900 x
        // 200.
        r.bottom = r.top + std::max(sel->m_nPixelHeight, 200);
        r.right = r.left + std::max(sel->m_nPixelWidth, 200);
        sel->m_rcBounds = r;
        sel->m_rcArea = r;
        sel->m_rcCrop = QRect(0, 0, sel->m_nPixelWidth, sel->m_nPixelHeight);
        sel->SetCorners(QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom),
                        QPointF(r.left, r.bottom));
        sel->m_nFlip = 3;
        sel->m_bBackground = false;
        CheckPrintQuality(sel);
        m_Tracker.SetPath(sel->m_path, true);
    }
    InvalidateObject(sel);
}

int CDrelmoView::GridLine(int edge, int extent, int step)
{
    // The grid line at or before the edge; an edge on a line stays there. (Taken
    // literally, an edge on a line would go one line on, and each repeat of the
    // command would walk the object across the page.)
    if (step <= 0 || edge <= step)
        return 0;
    int line = 0;
    for (int k = 100; k >= 1; --k) {
        const int v = k * step;
        // At most one k fits, as the distance must be from 0 to below one step: with step 60, edge
        // 130 gives 120. If no line below extent fits, the result stays 0.
        if (v < extent && v <= edge && edge - v < step)
            line = v;
    }
    return line;
}

void CDrelmoView::OnAlignToGrid()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObj *sel = m_pSelected;
    if (!doc || !sel || sel->m_bPlaceholder || sel->m_bBackground)
        return;
    InvalidateObject(sel);
    TakeUndoSnapshot();
    const int W = doc->m_nPageWidth, H = doc->m_nPageHeight;
    // One step for both directions, taken from the longer side, keeps the grid square: a page of
    // 3000 x 2000 has steps of 60.
    const int s = std::max(W, H) / 50;
    const PageRect old = sel->m_rcBounds;
    const int x = GridLine(old.left, W, s), y = GridLine(old.top, H, s);
    if (sel->m_bText) {
        sel->m_path.translate(x - old.left, y - old.top);
        // A text's bounds are moved with their size kept, since its path is the outline of the
        // letters and not of the box. A picture's bounds are taken from its path.
        sel->m_rcBounds = PageRect(x, y, x + old.Width(), y + old.Height());
        m_Tracker.SetRect(coords(sel->m_rcBounds), false);
    } else {
        sel->m_path.translate(x - old.left, y - old.top);
        sel->m_rcBounds = boundsOf(sel->m_path);
        m_Tracker.SetPath(sel->m_path, true);
    }
    InvalidateObject(sel);
}

// 1 is the middle of the whole page; 0 and 2 are the middles of its halves, left and right, or
// upper and lower for cards with folding 2.
void CDrelmoView::CenterSelection(int where)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObj *sel = m_pSelected;
    if (!doc || !sel || sel->m_bPlaceholder || sel->m_bBackground)
        return;
    InvalidateObject(sel);
    TakeUndoSnapshot();
    const FormatRecord &f = doc->m_formats[doc->m_nFormat];
    const int W = doc->m_nPageWidth, H = doc->m_nPageHeight;
    const bool cards = doc->m_nProductType == ProductCards;
    const int b = (!cards && doc->m_nCurrentPage == 0) ? f.m_nCoverBleed : f.m_nPageBleed;
    const PageRect r = sel->m_rcBounds;
    const int L = r.left, T = r.top, w = r.Width(), h = r.Height();
    int dx = 0, dy = 0;
    if (where == 1) {
        dx = W / 2 - w / 2 - L;
        dy = H / 2 - h / 2 - T;
    } else if (cards && f.m_nFolding == 2) {
        dx = W / 2 - (w / 2 + L);
        dy = where == 0 ? (H / 4 + b / 2) - (h / 2 + T) : ((3 * H) / 4 - b / 2) - (h / 2 + T);
    } else {
        // The bleed lies at the outer edge only, so the middle of a half moves inwards by half of
        // it. With W 3000 and bleed 30 the left middle is 750 + 15 = 765 and the right one 2250 -
        // 15 = 2235.
        dx = where == 0 ? (W / 4 + b / 2) - (w / 2 + L) : ((3 * W) / 4 - b / 2) - (w / 2 + L);
        dy = H / 2 - (h / 2 + T);
    }
    sel->m_path.translate(dx, dy);
    if (sel->m_bText) {
        sel->m_rcBounds = PageRect(L + dx, T + dy, L + dx + w, T + dy + h);
        m_Tracker.SetRect(coords(sel->m_rcBounds), false);
    } else {
        sel->m_rcBounds = boundsOf(sel->m_path);
        m_Tracker.SetPath(sel->m_path, true);
    }
    InvalidateObject(sel);
}

// --- maximising ---

void CDrelmoView::SetMaximisedButtons()
{
    SetButtonsEnabled({109, 115, 114}, true);
    SetButtonsEnabled({105, 106, 107, 108, 110, 111, 112, 113, 116}, false);
}

// Lays the picture over the page or a half of it, behind the other objects. With fill it covers
// the area and may stick out; without, it lies wholly inside and may leave margins. On a picture
// that is already maximised the call only switches that off, so commands that change the area run
// OnMaximizeOff first.
void CDrelmoView::MaximizeSelection(int area, bool fill)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    CPictureObj *sel = m_pSelected;
    if (!doc || !page || !sel || sel->m_bPlaceholder || sel->m_bText)
        return;
    InvalidateObject(sel);
    if (sel->m_bBackground) {
        sel->m_bBackground = false;
        return;
    }
    // Two maximised pictures may share a page, one for each half. The selected one is not counted,
    // as its flag is off here. The check precedes the snapshot, so a refusal leaves the undo state
    // alone.
    int maximised = 0;
    for (const CPictureObj *o : page->Objects())
        if (o->m_bBackground && ++maximised >= 2) {
            ShowWarningText(TextKey::WarnungenText6);
            return;
        }
    TakeUndoSnapshot();
    if (area == 0) {
        OnMaximizeOff();
        InvalidateObject(sel);
        return;
    }
    const FormatRecord &f = doc->m_formats[doc->m_nFormat];
    const bool cards = doc->m_nProductType == ProductCards;
    // With this folding the halves lie one above the other: left becomes upper, right becomes
    // lower, and 2 stays the whole page.
    if (cards && f.m_nFolding == 2)
        area = area == 1 ? 4 : (area == 3 ? 5 : area);
    SendSelectionToBack();
    sel->m_bBackground = true;
    const int W = doc->m_nPageWidth, H = doc->m_nPageHeight;
    PageRect A(0, 0, W, H);
    switch (area) {
    case 1: A.right = W / 2; break;
    case 3: A.left = W / 2; break;
    case 4: A.bottom = H / 2; break;
    case 5: A.top = H / 2; break;
    default: break;
    }
    // The bounds hold the area, not the picture's own extent; that is in the corners.
    sel->m_rcBounds = A;
    sel->m_bFit = !fill;
    const double a = double(A.Height()) / A.Width();
    const double p = sel->m_nPixelWidth > 0 ? double(sel->m_nPixelHeight) / sel->m_nPixelWidth : a;
    QPointF tl, tr, br, bl;
    // a and p are height by width of area and picture. For an area of 3000 x 2000 and a picture of
    // 4000 x 3000, fill takes the full width: height 2250, from y -125 to 2125. Fit takes the full
    // height: width about 2667, with about 167 free on each side.
    if (fill ? p > a : a > p) {
        const double hh = A.Width() * p;
        const double y0 = A.top - (hh - A.Height()) / 2;
        tl = QPointF(A.left, y0), tr = QPointF(A.right, y0), br = QPointF(A.right, y0 + hh), bl = QPointF(A.left, y0 + hh);
    } else {
        const double ww = A.Height() / p;
        const double x0 = A.left - (ww - A.Width()) / 2;
        tl = QPointF(x0, A.top), tr = QPointF(x0 + ww, A.top), br = QPointF(x0 + ww, A.bottom), bl = QPointF(x0, A.bottom);
    }
    // The upper half of a folded double card is seen upside down.
    if (cards && area == 4 && f.m_bDoublePage && doc->m_nCurrentPage % 2 == 0)
        sel->SetCorners(br, bl, tl, tr);
    else
        sel->SetCorners(tl, tr, br, bl);
    CheckPrintQuality(sel);
    m_Tracker.Hide();
    SetMaximisedButtons();
    InvalidateObject(sel);
}

// Also runs for a picture that is not maximised, and then just sets the optimal size. The reset
// commands use this to start from a full crop and upright corners.
void CDrelmoView::OnMaximizeOff()
{
    CPictureObj *sel = m_pSelected;
    if (sel && !sel->m_bText && sel->m_bBackground) {
        sel->m_bBackground = false;
        CheckPrintQuality(sel);
        EnableObjectButtons(true);
    }
    OnOptimalSize();
}

void CDrelmoView::OnToggleFullPagePicture()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    CPictureObj *sel = m_pSelected;
    if (!doc || !page || !sel || sel->m_bPlaceholder || sel->m_bText)
        return;
    InvalidateObject(sel);
    if (sel->m_bBackground) {
        sel->m_bBackground = false;
    } else {
        // Stricter than MaximizeSelection: one maximised picture is enough to refuse, because this
        // one takes the whole page.
        for (const CPictureObj *o : page->Objects())
            if (o->m_bBackground) {
                ShowWarningText(TextKey::WarnungenText6);
                return;
            }
        TakeUndoSnapshot();
        SendSelectionToBack();
        sel->m_bBackground = true;
        sel->m_rcBounds = PageRect(0, 0, doc->m_nPageWidth, doc->m_nPageHeight);
        CheckPrintQuality(sel);
        m_Tracker.Hide();
        SetMaximisedButtons();
    }
    InvalidateObject(sel);
}

void CDrelmoView::SetPlaceholderFit(bool fit)
{
    CPictureObj *sel = m_pSelected;
    // The reverse of the other commands' check: only placeholders pass, and their fit is kept
    // apart from the m_bFit of pictures.
    if (!sel || !sel->m_bPlaceholder)
        return;
    TakeUndoSnapshot();
    sel->m_bPlaceholderFit = fit;
    InvalidateObject(sel);
}

void CDrelmoView::OnDeleteObject()
{
    CPictureObj *sel = m_pSelected;
    if (!sel || sel->IsEmptyFrame())
        return;
    TakeUndoSnapshot();
    // Do not use sel after this call.
    DeleteSelection();
}

// --- dispatch ---

bool CDrelmoView::RunObjectCommand(int id)
{
    switch (id) {
    case CmdRotatePlusButton: RotateSelection(+15, true); return true;
    case CmdRotateMinusButton: RotateSelection(-15, true); return true;
    case CmdFlipHorizontalButton:
    case CmdFlipHorizontal: FlipSelection(2); return true;
    case CmdFlipVerticalButton:
    case CmdFlipVertical: FlipSelection(1); return true;
    case CmdOptimalSizeButton:
    case CmdOptimalSize: OnOptimalSize(); return true;
    case CmdAlignToGridButton:
    case CmdAlignToGrid: OnAlignToGrid(); return true;
    case CmdLayerBackwardButton:
    case CmdLayerBackward: MoveSelectionBackward(); return true;
    case CmdLayerForwardButton:
    case CmdLayerForward: MoveSelectionForward(); return true;
    case CmdEditObjectButton:
    // The flag value 100 tells OnLButtonDblClk to skip the hit test and edit the current
    // selection, so the point is not used.
    case CmdEditObject: OnLButtonDblClk(100, QPoint()); return true;
    case CmdDeleteButton:
    case CmdDelete: OnDeleteObject(); return true;
    case CmdFill: SetPlaceholderFit(false); return true;
    case CmdFit: SetPlaceholderFit(true); return true;
    case CmdMaximizeOff: OnMaximizeOff(); return true;
    // Without OnMaximizeOff first, a picture maximised elsewhere would only be switched off
    // instead of moving to this half.
    case CmdMaximizeLeftFill: OnMaximizeOff(); MaximizeSelection(1, true); return true;
    case CmdMaximizeLeftFit: OnMaximizeOff(); MaximizeSelection(1, false); return true;
    case CmdMaximizeMiddleFitReset: OnMaximizeOff(); MaximizeSelection(2, false); return true;
    case CmdMaximizeMiddleFillReset: OnMaximizeOff(); MaximizeSelection(2, true); return true;
    case CmdMaximizeRightFill: OnMaximizeOff(); MaximizeSelection(3, true); return true;
    case CmdMaximizeRightFit: OnMaximizeOff(); MaximizeSelection(3, false); return true;
    // RotateSelection sets the tracker to the new outline, so it can be hidden only afterwards.
    case CmdRotate15Plus: RotateSelection(+15, true); m_Tracker.Hide(); return true;
    case CmdRotate15Minus: RotateSelection(-15, true); m_Tracker.Hide(); return true;
    case CmdCenterLeft: CenterSelection(0); return true;
    case CmdCenterMiddle: CenterSelection(1); return true;
    case CmdCenterRight: CenterSelection(2); return true;
    case CmdToggleFullPagePicture: OnToggleFullPagePicture(); return true;
    // No OnMaximizeOff here, so this command works as a switch: a second call ends maximising.
    case CmdMaximizeMiddleFill: MaximizeSelection(2, true); return true;
    case CmdMaximizeMiddleFit: MaximizeSelection(2, false); return true;
    case CmdEditWithProgram: OnEditWithProgram(); return true;
    case CmdRotate90Plus: RotateSelection(-90, true); m_Tracker.Hide(); return true;
    case CmdRotate90Minus: RotateSelection(+90, true); m_Tracker.Hide(); return true;
    default: return false;
    }
}
