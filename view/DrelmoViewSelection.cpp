// Selecting with the left and right button, the pipettes' click, the warnings
// after a drag near the cut, and the places of the view buttons.
#include "view/DrelmoView.h"

#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/Warning.h"
#include "view/TextRoom.h"

#include <QAbstractButton>
#include <QPushButton>

namespace {

// The warning with a check box that switches every warning off.
void warn(CDrelmoDoc &doc, QString text)
{
    // The texts may write their line breaks as a slash and a letter, which are turned into real
    // control characters here. The text is passed by value, so the caller's string stays
    // unchanged.
    text.replace(QLatin1String("/n"), QLatin1String("\n")).replace(QLatin1String("/r"), QLatin1String("\r"));
    const qb::WarningAnswer answer = qb::showWarning(text, qb::WarningKind::Notice);
    qb::setWarningsShown(doc.m_bWarnings, !answer.dontShowAgain);
}

const char16_t kBleedWarning[] =
    u"Achtung:\r\nDer schraffierte Rand stellt den Schnittbereich dar. Wenn Sie Ihr Bild auf oder an diesem Bereich "
    u"platzieren, schließt das Bild mit der Seite ab und wird unter Umständen geringfügig angeschnitten. Wenn Sie "
    u"Abstand zum Seitenrand haben möchten, platzieren Sie Ihr Bild bitte mit etwas Abstand zu diesem Bereich.";

} // namespace

int CDrelmoView::EmptyFrameFontSize(int frameHeight)
{
    // Must stay in ascending order, since the search runs from the end and takes the first size
    // that fits four times into the height less 50. A height of 200 leaves 150 and gives 36; below
    // 106 not even 14 fits and 12 is returned.
    static const int sizes[] = {14, 16, 18, 20, 22, 24, 26, 28, 36, 40, 50};
    for (int i = int(std::size(sizes)) - 1; i >= 0; --i)
        if (4 * sizes[i] <= frameHeight - 50)
            return sizes[i];
    return 12;
}

void CDrelmoView::LoadTextPanelFrom(const CPictureObj &obj, int fontSize)
{
    // The size comes as a parameter because an empty text frame passes one worked out from its
    // height, not its own. The flag set here tells a later click in OnLButtonDown that the panel
    // must be reset.
    Host().ShowToolPane(2);
    if (CDrelmoDoc *doc = GetDocument())
        doc->m_bTextSelected = true;
    Host().LoadTextPanel(obj.m_strText, obj.m_strFontName, fontSize, obj.m_nTextStyle, obj.m_crText);
}

void CDrelmoView::OnLButtonDown(unsigned keyFlags, QPoint client)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    const PageMapping map = Mapping();
    if (!doc || !page || !map.IsValid() || doc->m_nProductType == ProductPhotoPrints)
        return;
    // An armed pipette uses up the whole click: the flag is cleared so that it works once, and
    // selection and marks stay as they are.
    if (m_bPipettePageColour) {
        m_bPipettePageColour = false;
        Host().ApplyPanelPageColourPipette();
        return;
    }
    if (m_bPipetteTextColour) {
        m_bPipetteTextColour = false;
        Host().ApplyTextColourPipette();
        return;
    }
    const QPoint pt = map.ToPage(client);
    CPictureObj *old = m_pSelected;
    page->ClearMarks();
    // The handles are 10 window pixels at any zoom, converted to page units, and half of that is
    // the reach of the hit test. This has to come before HitTest.
    m_Tracker.SetHandleStyle(map.LogicalLength(10), 0, 0);
    int handle = 0, margin = 0, offset = 0;
    m_Tracker.GetHandleStyle(handle, margin, offset);
    CPictureObj *hit = page->HitTest(pt, handle / 2, false);
    if (hit && hit->m_bBackground && page->GetCount() > 1) {
        // Objects over the page's background picture are hit first.
        for (CPictureObj *o : page->Objects())
            if (o != hit && !o->m_bBackground && o->GetBoundsRect().PtInRect(pt))
                hit = o;
    }
    m_pSelected = hit;
    if (hit != old && old)
        InvalidateObject(old);

    // A text placeholder only opens the panel and cannot be dragged. The size handed over is four
    // times the table's value, so a frame 200 high gets 144.
    if (hit && hit->m_bText && hit->m_bPlaceholder) {
        LoadTextPanelFrom(*hit, 4 * EmptyFrameFontSize(hit->m_rcBounds.Height()));
        m_Tracker.Hide();
        return;
    }
    if (hit && !hit->IsEmptyFrame() && !hit->m_bBackground) {
        if (hit->m_bText) {
            const PageRect r = hit->m_rcBounds;
            QRect q;
            // setCoords keeps right and bottom as given, while building the QRect from a width and
            // height would make them one smaller.
            q.setCoords(r.left, r.top, r.right, r.bottom);
            m_Tracker.SetRect(q, false);
            LoadTextPanelFrom(*hit, hit->m_nFontSize);
            SetButtonsEnabled({105, 106, 109, 110, 111, 112, 116, 114}, true);
            SetButtonsEnabled({107, 108, 113, 115}, false);
        } else {
            m_Tracker.SetPath(hit->m_path, true);
            if (doc->m_bTextSelected) {
                Host().ResetTextPanel();
                doc->m_bTextSelected = false;
            }
            // Pictures in a scrapbook are selected but not dragged, so this returns before the
            // tracking; texts go on to it.
            if (doc->m_bScrapbook) {
                SetButtonsEnabled({105, 106, 109, 110, 111, 112, 116, 115}, false);
                SetButtonsEnabled({107, 108, 113, 114}, true);
                InvalidateObject(hit);
                return;
            }
            EnableObjectButtons(true);
        }
        InvalidateObject(hit);
        QWidget *grabber = QWidget::mouseGrabber();
        const int r = m_Tracker.BeginTrack(keyFlags, pt, grabber && grabber != this);
        if (r == -2) {
            // Refused: select again, texts only in a scrapbook.
            m_pSelected = page->HitTest(pt, handle / 2, doc->m_bScrapbook);
            TrackSelection();
        }
        update();
        return;
    }
    // Reached with nothing hit, an empty frame or the background. Everything is switched off
    // first, then the background gets back the few buttons that apply to it.
    EnableObjectButtons(false);
    if (hit && hit->m_bBackground)
        SetButtonsEnabled({109, 115, 114}, true);
    m_Tracker.Hide();
    if (doc->m_bTextSelected) {
        Host().ResetTextPanel();
        doc->m_bTextSelected = false;
    }
    if (hit)
        InvalidateObject(hit);
}

void CDrelmoView::OnRButtonDown(unsigned, QPoint client)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    const PageMapping map = Mapping();
    if (!doc || !page || !map.IsValid())
        return;
    page->ClearMarks();
    int handle = 0, margin = 0, offset = 0;
    m_Tracker.GetHandleStyle(handle, margin, offset);
    CPictureObj *hit = page->HitTest(map.ToPage(client), handle / 2, false);
    m_pSelected = hit;
    if (!hit)
        return;
    // All object buttons go on first and the cases below only take some away, so this order must
    // stay. A click on nothing has returned before and leaves the buttons as they were.
    EnableObjectButtons(true);
    if (hit->m_bText)
        SetButtonsEnabled({107, 108, 115}, false);
    if (!doc->m_bScrapbook) {
        if (hit->m_bBackground)
            SetButtonsEnabled({105, 106, 107, 108, 110, 111, 112, 113, 116}, false);
    } else if (!hit->m_bText) {
        SetButtonsEnabled({115, 105, 106, 109, 110, 116, 111, 112, 113}, false);
    }
}

bool CDrelmoView::CheckBleedWarning(const CPictureObj &obj)
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc || !doc->m_bWarnings)
        return false;
    const FormatRecord &f = doc->m_formats[doc->m_nFormat];
    const bool cover = doc->m_nCurrentPage == 0;
    // The warning starts 20 before the bleed. For the two formats below k adds the wider side
    // margin: bleed 30 and spine 24 give 50 + 50, so a left edge under 100 warns, 20 inside the
    // cut line at 80 that DrawCutOverlay draws.
    const int m = (cover ? f.m_nCoverBleed : f.m_nPageBleed) + 20;
    int k = 0;
    if (cover && doc->m_nProductType == ProductBook && (f.m_strCode == QLatin1String("Sb") || f.m_strCode == QLatin1String("Sbc")))
        k = 62 - SpineWidth() / 2;
    // The outline's own bounds: a turned picture reaches beyond its rectangle.
    const QRectF b = obj.m_path.isEmpty() ? obj.m_rcBounds.toRectF() : obj.m_path.bounds();
    const int left = qRound(b.left()), top = qRound(b.top()), right = qRound(b.right()), bottom = qRound(b.bottom());
    if (left < m + k || top < m || right > doc->m_nPageWidth - m - k || bottom > doc->m_nPageHeight - m) {
        warn(*doc, QString::fromUtf16(kBleedWarning));
        return true;
    }
    return false;
}

bool CDrelmoView::CheckTextEdgeWarning(const CPictureObj &obj)
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc || !doc->m_bWarnings)
        return false;
    const FormatRecord &f = doc->m_formats[doc->m_nFormat];
    if (f.m_nPageEdges != 3 && f.m_nPageEdges != 4)
        return false;
    const QRectF t = obj.m_path.isEmpty() ? obj.m_rcBounds.toRectF() : obj.m_path.bounds();
    const int x = int(t.left()), y = int(t.top()), right = int(t.right()), bottom = int(t.bottom());
    const int pw = f.m_nPageWidth, ph = f.m_nPageHeight, b = f.m_nPageBleed, cb = f.m_nCoverBleed;
    const bool calendar = doc->m_nProductType == ProductCalendar;
    const int cw = calendar ? pw : f.m_nCoverWidth, ch = calendar ? ph : f.m_nCoverHeight;
    const int page = doc->m_nCurrentPage;
    // Text has to keep 35 from the cut. With a bleed of 30 and a width of 4000, x may run from 65
    // to 3935; edges exactly on a limit still pass.
    int minX = b + 35, minY = b + 35, maxX = pw - b - 35, maxY = ph - b - 35;
    const bool plainCalendar = calendar && f.m_strCode != QLatin1String("KPH");
    if (page == 0) {
        minX = minY = cb + 35;
        maxX = cw - cb - 35;
        maxY = ch - cb - 35;
    } else if (!plainCalendar && page == 1) {
        // Page 1 has only the right half and the last page only the left, so the middle becomes a
        // limit. With four edges the bleed counts there too: 2000 + 35 + 30 = 2065 at the left, or
        // 1935 at the right.
        minX = pw / 2 + 35 + (f.m_nPageEdges == 4 ? b : 0);
    } else if (!plainCalendar && page == doc->m_nPageCount) {
        maxX = pw / 2 - 35 - (f.m_nPageEdges == 4 ? b : 0);
    }
    if (x >= minX && y >= minY && right <= maxX && bottom <= maxY)
        return false;
    warn(*doc, doc->m_pTexts ? doc->m_pTexts->Text(TextKey::WarnungenText14) : QString());
    return true;
}

void CDrelmoView::PlaceButtons()
{
    const int cx = width(), cy = height();
    auto place = [&](int id, int x, int y, int w, int h) {
        if (QWidget *b = Button(id))
            b->setGeometry(x, y, w, h);
    };
    place(118, cx / 2 - 78, 11, 20, 20);
    place(117, cx / 2 + 58, 11, 20, 20);
    place(119, cx / 2 - 17, 37, 35, 11);
    // The page colour stays at the right side; a longer text widens it leftwards,
    // and the button left of it keeps its distance.
    int beside = cx - 135;
    if (m_pPageColourPicker) {
        const QRect r(cx - 113, 10, 99, 24);
        qb::placeWithRoomForText(m_pPageColourPicker, r, Qt::AlignRight);
        // The shift is how far the picker has grown to the left. If it starts 30 further left than
        // planned, the button moves 30 as well and the gap of 2 stays.
        beside -= r.left() - m_pPageColourPicker->x();
    }
    place(120, beside, 11, 20, 20);
    // Positions and ids belong together by index. The last button ends at 470, and the footer hint
    // in FooterHintIn starts at 480, so moving one may mean moving the other.
    const int xs[] = {145, 170, 200, 225, 255, 280, 305, 330, 365, 390, 420, 450};
    const int ids[] = {105, 106, 107, 108, 109, 110, 116, 115, 111, 112, 113, 114};
    for (int i = 0; i < 12; ++i)
        place(ids[i], xs[i], cy - 25, 20, 20);
    place(121, 0, 0, 0, 0);
    // From the right, what no longer fits is hidden.
    const int limits[] = {200, 220, 260, 280, 310, 340, 365, 385, 415, 440, 475, 500};
    const int hideIds[] = {105, 106, 107, 108, 109, 110, 116, 115, 111, 112, 113, 114};
    // Hiding means a size of zero and must follow the normal placing, which would undo it. At a
    // width of 400 the limits from 415 upwards fail, so 111, 112, 113 and 114 vanish, and button
    // 121, empty until now, appears near the right edge.
    for (int i = 0; i < 12; ++i)
        if (cx < limits[i])
            place(hideIds[i], 0, 0, 0, 0);
    if (cx < 500)
        place(121, cx - 40, cy - 25, 10, 20);
}
