// The object dialogs of the page view: a double-click (or the edit command)
// opens the picture dialog for a placed picture and the text dialog for a
// text, and writes their millimetres back into the object in page units.
// OK is an edit like any other: it takes an undo snapshot first and marks the
// project modified.
#include "view/DrelmoView.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "view/DlgObj.h"

#include <QMouseEvent>
#include <QTimer>
#include <cmath>

namespace {

CDrelmoView::DialogRunner &dialogRunner()
{
    static CDrelmoView::DialogRunner runner;
    return runner;
}

int runDialog(QDialog &dialog) { return dialogRunner() ? dialogRunner()(dialog) : dialog.exec(); }

// Page units (1/300 inch) as the dialogs show them: millimetres to a tenth.
float toMillimetres(int units) { return QString::asprintf("%.1f", units * 2.54 / 30).toFloat(); }
QString tenth(double mm) { return QString::asprintf("%.1f", mm); }
// A position is truncated, a size rounded.
int positionUnits(float mm) { return int(std::trunc(double(mm) * 30 / 2.54)); }
int sizeUnits(float mm) { return int(std::floor(double(mm) * 30 / 2.54 + 0.5)); }
// The value was left as the dialog showed it.
bool untouched(float mm, int units) { return tenth(mm) == tenth(units * 2.54 / 30); }
// A value the user did not touch keeps its units: the tenth of a millimetre
// shown would otherwise move an object by a unit at every OK.
int backToUnits(float mm, int units, bool position)
{
    if (untouched(mm, units))
        return units;
    return position ? positionUnits(mm) : sizeUnits(mm);
}

} // namespace

void CDrelmoView::SetDialogRunner(DialogRunner runner) { dialogRunner() = std::move(runner); }

void CDrelmoView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_Tracker.IsTracking())
        OnLButtonDblClk(KeyFlags(event->modifiers(), event->buttons()), event->position().toPoint());
}

void CDrelmoView::OnLButtonDblClk(unsigned keyFlags, QPoint client)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    if (!doc || !page || doc->m_nProductType == ProductPhotoPrints)
        return;
    CancelHoverInfo();
    if (keyFlags != 100) {
        const PageMapping map = Mapping();
        if (!map.IsValid())
            return;
        int handle = 0, margin = 0, offset = 0;
        m_Tracker.GetHandleStyle(handle, margin, offset);
        page->ClearMarks();
        m_pSelected = page->HitTest(map.ToPage(client), handle / 2, false);
        TrackSelection();
    }
    CPictureObj *obj = m_pSelected;
    if (!obj)
        return;
    if (!obj->m_bText && !obj->m_bPlaceholder && !obj->m_bBackground)
        EditPicture(obj);
    else if (obj->m_bText && !obj->m_bPlaceholder)
        EditText(obj);
}

void CDrelmoView::EditPicture(CPictureObj *obj)
{
    CDrelmoDoc &doc = *GetDocument();
    const PageRect B = obj->GetBoundsRect();
    CDlgObj dlg(*doc.m_pTexts, obj, doc.m_bScrapbook, this);
    dlg.m_fX = toMillimetres(B.left);
    dlg.m_fY = toMillimetres(B.top);
    dlg.m_fWidth = toMillimetres(B.Width());
    dlg.m_fHeight = toMillimetres(B.Height());
    dlg.m_rcCrop = obj->m_rcCrop;
    dlg.m_crFrame = obj->m_crFrame;
    dlg.m_nFrameSpacing = obj->m_nFrameInset;
    dlg.m_nFrameWidth = obj->m_nFrameWidth;
    CDlgObj::SetSliderValues(obj->m_nContrast, obj->m_nBrightness);
    dlg.LoadFields();
    if (runDialog(dlg) != QDialog::Accepted)
        return;

    TakeUndoSnapshot(); // also marks the project modified
    const int W = doc.m_nPageWidth, H = doc.m_nPageHeight;
    const int left = std::min(backToUnits(dlg.m_fX, B.left, true), W);
    const int top = std::min(backToUnits(dlg.m_fY, B.top, true), H);
    int width = std::min(backToUnits(dlg.m_fWidth, B.Width(), false), W);
    int height = std::min(backToUnits(dlg.m_fHeight, B.Height(), false), H);
    InvalidateObject(obj);

    // One scale for both directions: the width's when it was edited, else the height's.
    double s = 1;
    if (untouched(dlg.m_fWidth, B.Width())) {
        if (height != B.Height()) {
            if (height < 200)
                height = 200;
            if (B.Height() > 0)
                s = double(height) / B.Height();
        }
    } else {
        if (width < 200)
            width = 200;
        if (B.Width() > 0)
            s = double(width) / B.Width();
    }
    QTransform t;
    t.translate(left - B.left, top - B.top);
    t.translate(B.left, B.top);
    t.scale(s, s);
    t.translate(-B.left, -B.top);
    obj->m_path.transform(t);

    obj->m_nContrast = CDlgObj::GetContrastPos();
    obj->m_nBrightness = CDlgObj::GetBrightnessPos();

    // A crop of other proportions changes the frame's, so the picture keeps
    // its scale on the page: across or down in the object's own turned frame.
    QRect crop = dlg.m_rcCrop;
    const QRect oldCrop = obj->m_rcCrop;
    if (crop.width() > 0 && crop.height() > 0 && oldCrop.width() > 0 && oldCrop.height() > 0 &&
        obj->m_path.pointCount() >= 2) {
        const double rx = double(oldCrop.width()) / crop.width(), ry = double(oldCrop.height()) / crop.height();
        const QPointF p0 = obj->m_path.point(0), p1 = obj->m_path.point(1);
        const double a = QString::asprintf("%.0f", std::atan2(p1.y() - p0.y(), p1.x() - p0.x()) * 45 / std::atan(1.0)).toDouble();
        const QPointF c(B.left + B.Width() / 2.0, B.top + B.Height() / 2.0);
        QTransform r;
        r.translate(c.x(), c.y());
        r.rotate(a);
        if (rx > 1)
            r.scale(ry / rx, 1);
        else
            r.scale(1, rx / ry);
        r.rotate(-a);
        r.translate(-c.x(), -c.y());
        obj->m_path.transform(r);
    }
    const QRectF wb = obj->m_path.bounds();
    const PageRect bounds(qRound(wb.left()), qRound(wb.top()), qRound(wb.right()), qRound(wb.bottom()));

    // The visible part stays inside the picture: pushed back to the edge it crossed.
    const int iw = obj->m_nPixelWidth, ih = obj->m_nPixelHeight;
    if (crop.width() > iw)
        crop.setWidth(iw);
    if (crop.height() > ih)
        crop.setHeight(ih);
    auto clamp = [](int offset, int size, int whole) {
        if (whole / 2 + offset - size / 2 < 0 || whole / 2 + offset + size / 2 > whole) {
            const int m = std::abs(size / 2 - whole / 2);
            return offset < 1 ? -m : m;
        }
        return offset;
    };
    crop.moveLeft(clamp(crop.x(), crop.width(), iw));
    crop.moveTop(clamp(crop.y(), crop.height(), ih));

    // Reloading shows the new contrast and brightness in the preview; it
    // resets the crop, so the crop is stored after it.
    obj->LoadPicture(obj->m_strPicturePath);
    obj->m_rcCrop = crop;
    obj->SetBoundsRect(bounds);
    m_Tracker.SetPath(obj->m_path, true);

    obj->m_nFrameInset = dlg.m_nFrameSpacing < 1 ? 0 : dlg.m_nFrameSpacing;
    obj->m_nFrameWidth = dlg.m_nFrameWidth < 1 ? 0 : dlg.m_nFrameWidth < 5 ? 5 : dlg.m_nFrameWidth;
    obj->m_crFrame = dlg.m_crFrame;
    doc.m_nLastFrameInset = obj->m_nFrameInset;
    doc.m_nLastFrameWidth = obj->m_nFrameWidth;
    doc.m_crLastFrameColour = obj->m_crFrame;
    CheckPrintQuality(obj);
    InvalidateObject(obj);
    emit pageEdited();
}

void CDrelmoView::EditText(CPictureObj *obj)
{
    CDrelmoDoc &doc = *GetDocument();
    const PageRect B = obj->GetBoundsRect();
    CDlgObjText dlg(*doc.m_pTexts, this);
    dlg.m_fX = toMillimetres(B.left);
    dlg.m_fY = toMillimetres(B.top);
    dlg.m_fWidth = toMillimetres(B.Width());
    dlg.m_fHeight = toMillimetres(B.Height());
    dlg.LoadFields();
    if (runDialog(dlg) != QDialog::Accepted)
        return;

    TakeUndoSnapshot(); // also marks the project modified
    const int W = doc.m_nPageWidth, H = doc.m_nPageHeight;
    const int left = std::min(backToUnits(dlg.m_fX, B.left, true), W);
    const int top = std::min(backToUnits(dlg.m_fY, B.top, true), H);
    int width = std::min(backToUnits(dlg.m_fWidth, B.Width(), false), W);
    int height = std::min(backToUnits(dlg.m_fHeight, B.Height(), false), H);
    InvalidateObject(obj);
    // Width and height are independent; an edited one has at least 200 units.
    if (untouched(dlg.m_fWidth, B.Width())) {
        if (height != B.Height() && height < 200)
            height = 200;
    } else if (width < 200) {
        width = 200;
    }
    const PageRect r(left, top, left + width, top + height);
    obj->SetBoundsRect(r);
    obj->SetAreaRect(r);
    QRect q;
    q.setCoords(r.left, r.top, r.right, r.bottom);
    m_Tracker.SetRect(q, false);
    obj->m_path.clearPoints();
    obj->BuildTextPath();
    InvalidateObject(obj);
    emit pageEdited();
}
