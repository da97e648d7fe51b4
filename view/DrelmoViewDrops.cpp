// Drops from the side panels: a picture of the picture list goes into the frame
// or picture under the mouse (cropped to fill it) or becomes a new picture; a
// layout rearranges the frames of the page or of one half; a design gives the
// page its background files (and, in a scrapbook, its own page layouts).
// A panel arms a drop through the document's drag fields and the view's
// pending flag; every way out of a drop disarms it.
#include "view/DrelmoView.h"
#include "view/PictureWarnings.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/RemovableMedia.h"
#include "platform/Warning.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <algorithm>
#include <cmath>

namespace {

const QLatin1String kPictureMime("application/x-quenbrook-picture");
const QLatin1String kLayoutMime("application/x-quenbrook-layout");
const QLatin1String kDesignMime("application/x-quenbrook-design");

bool isPanelDrag(const QMimeData *m)
{
    return m->hasFormat(kPictureMime) || m->hasFormat(kLayoutMime) || m->hasFormat(kDesignMime);
}

// A design names no file for a format when the entry's name is "keine".
bool isNoFile(const QString &file) { return QFileInfo(file).completeBaseName() == QLatin1String("keine"); }

QString designEntry(const ThemeRecord &t, const ThemeRecord::FileList ThemeRecord::*list, int index)
{
    return index >= 0 && index < ThemeRecord::kEntries ? (t.*list)[size_t(index)] : QString();
}

} // namespace

PageRect CDrelmoView::NewPictureRect(int x, int y, int iw, int ih, int W, int H, int *smallSides)
{
    int small = 0;
    PageRect r;
    if (ih >= H || iw >= W) {
        // As large as the page allows, both sides within it: a landscape photo
        // on a portrait page taken at the page's height alone would be wider
        // than the page.
        int width, height;
        if (double(iw) / ih * H <= W) {
            height = H;
            width = int(double(iw) / ih * H);
        } else {
            width = W;
            height = int(double(ih) / iw * W);
        }
        // Dropped on the right half, the picture ends at the page's right edge.
        const int left = x < W / 2 ? 0 : W - width;
        r = PageRect(left, 0, left + width, height);
    } else {
        r.left = x - iw / 2;
        r.top = y - ih / 2;
        if (ih / 2 >= 100) {
            r.bottom = r.top + ih;
        } else {
            r.bottom = r.top + 200;
            ++small;
        }
        if (iw / 2 >= 100) {
            r.right = r.left + iw;
        } else {
            r.right = r.left + 200;
            ++small;
        }
    }
    if (smallSides)
        *smallSides = small;
    return r;
}

void CDrelmoView::ArmPanelDrop() { m_bDropPending = true; }

void CDrelmoView::OnPanelDrop(QPoint client)
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc || !m_bDropPending)
        return;
    // Letting go on the page is the hand on the page: the arrow keys then move what was dropped.
    setFocus(Qt::MouseFocusReason);
    if (doc->m_nProductType == ProductPhotoPrints) {
        m_bDropPending = false;
        return;
    }
    if (doc->m_bDragPicture)
        DropPicture(client);
    if (doc->m_bDragLayout && m_bDropPending)
        DropLayout(client);
    if (doc->m_bDragBackground && m_bDropPending)
        DropDesign();
    m_bDropPending = false;
}

int CDrelmoView::LayoutHalfAt(QPoint pt, int W, int H)
{
    if (pt.y() <= 0 || pt.y() >= H)
        return 0;
    if (pt.x() > 0 && pt.x() < W / 2)
        return 1;
    if (pt.x() > W / 2 && pt.x() < W)
        return 2;
    return 0; // the spine and outside
}

bool CDrelmoView::DropLayout(QPoint client)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    const PageMapping map = Mapping();
    auto endDrag = [&] {
        if (doc)
            doc->m_bDragLayout = false;
        m_bDropPending = false;
    };
    if (!doc || !page || !map.IsValid() || doc->m_nDragLayout < 0 || doc->m_nDragLayout >= doc->m_layouts.size()) {
        endDrag();
        return false;
    }
    const LayoutRecord &layout = doc->m_layouts[doc->m_nDragLayout];
    const int W = doc->m_nPageWidth, H = doc->m_nPageHeight;
    const int cur = doc->m_nCurrentPage;
    const QPoint pt = map.ToPage(client);
    auto refuse = [&] {
        qb::messageBox(doc->m_pTexts ? doc->m_pTexts->Text(TextKey::MessagesStrings7) : QString(), QString(),
                       qb::MsgButtons::Ok, qb::MsgIcon::Warning);
        endDrag();
        return false;
    };
    PageRect R(0, 0, W, H);
    bool apply = true;
    switch (doc->m_nProductType) {
    case ProductBook:
        if (doc->m_bDragDoubleLayout) {
            if (cur == 1 || cur == doc->m_nPageCount)
                return refuse();
        } else if (LayoutHalfAt(pt, W, H) == 1) {
            if (cur == 1)
                return refuse();
            R = PageRect(0, 0, W / 2, H);
        } else if (LayoutHalfAt(pt, W, H) == 2) {
            if (cur == doc->m_nPageCount)
                return refuse();
            R = PageRect(W / 2, 0, W, H);
        } else {
            endDrag();
            return false;
        }
        break;
    case ProductCalendar:
        if (doc->m_nPageCount < 50 && cur > 12) {
            qb::showWarning(QStringLiteral("Sie können kein Layout auf diese Seite anwenden."), qb::WarningKind::Notice);
            endDrag();
            return false;
        }
        if (layout.m_rcCal.fWidth == 0 && doc->m_bWarnings &&
            qb::showWarning(QStringLiteral("Sind sie sicher, dass sie KEIN Kalendarium möchten ?"), qb::WarningKind::Question)
                    .result != 1) {
            endDrag();
            return false;
        }
        break;
    case ProductCards:
        break;
    default:
        apply = false; // posters take no layout
        break;
    }

    if (apply) {
        int n = 0, m = 0;
        std::vector<CPictureObj *> emptyTexts;
        for (CPictureObj *o : page->Objects()) {
            if (!CPictureObjList::IsCentreInside(o->GetBoundsRect(), R))
                continue;
            if (o->m_bText) {
                if (o->m_bPlaceholder)
                    emptyTexts.push_back(o);
            } else if (!o->m_bBackground) {
                ++n;
                if (!o->m_bPlaceholder)
                    ++m;
            }
        }
        // One undo step brings back everything the drop takes away, the frames
        // it removes before a declined warning included.
        bool snapshotTaken = false;
        auto snapshot = [&] {
            if (!snapshotTaken)
                TakeUndoSnapshot();
            snapshotTaken = true;
        };
        if (!emptyTexts.empty())
            snapshot();
        for (CPictureObj *o : emptyTexts) {
            if (o == m_pSelected)
                m_pSelected = nullptr;
            page->RemoveObject(o);
            delete o;
        }
        if (layout.m_nImageCount != n && layout.m_nImageCount < m && doc->m_bWarnings) {
            QString text = doc->m_nProductType == ProductCalendar
                               ? QStringLiteral("Das von Ihnen gewählte Layout stimmt nicht mit der Anzahl der auf der Seite "
                                                "verwendeten Bilder überein.Bitte passen Sie die Bilder auf der Seite entsprechend an.")
                               : (doc->m_pTexts ? doc->m_pTexts->Text(TextKey::WarnungenText3) : QString());
            text.replace(QLatin1String("/n"), QLatin1String("\n"));
            const qb::WarningAnswer a = qb::showWarning(text, qb::WarningKind::Confirm);
            if (a.result != 1) {
                endDrag();
                InvalidateAll();
                return false;
            }
        }
        snapshot();
        // The layout brings its own frames: the empty ones of the half go when the counts differ.
        if (layout.m_nImageCount != n && page->RemoveEmptyFrames(&R, m_pSelected))
            m_pSelected = nullptr;
        page->ApplyLayout(*doc, doc->m_nDragLayout, R, false);
        if (doc->m_nProductType == ProductCalendar) {
            page->BuildCalendarGrid(&doc->m_holidayDates);
            Host().LoadCalendarPanels(page, true);
        }
        for (CPictureObj *o : page->Objects())
            CheckPrintQuality(o);
        doc->SetModifiedFlag();
        m_pSelected = nullptr;
        if (doc->m_bTextSelected) {
            Host().ResetTextPanel();
            doc->m_bTextSelected = false;
        }
    }
    SetButtonsEnabled({105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116}, false);
    endDrag();
    m_Tracker.Hide();
    InvalidateAll();
    return apply;
}

bool CDrelmoView::DropDesign()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    auto endDrag = [&] {
        if (doc)
            doc->m_bDragBackground = false;
        m_bDropPending = false;
    };
    if (!doc || !page || doc->m_nDragBackground < 0 || doc->m_nDragBackground >= doc->ThemeCount()) {
        endDrag();
        return false;
    }
    const int index = doc->m_nDragBackground;
    const ThemeRecord &design = doc->m_themes[index];
    const int fmt = doc->m_nFormat;
    const int W = doc->m_nPageWidth, H = doc->m_nPageHeight;
    const int cur = doc->m_nCurrentPage, last = doc->m_nPageCount;
    const QString cover = designEntry(design, &ThemeRecord::m_coverFiles, fmt);
    const QString left = designEntry(design, &ThemeRecord::m_pageFiles, fmt);
    const QString right = designEntry(design, &ThemeRecord::m_pageRightFiles, fmt);
    const QString kCover = QStringLiteral("Umschlag"), kPage = QStringLiteral("Seite");
    auto refuse = [&](const QString &text) {
        endDrag();
        qb::messageBox(text, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Warning);
        return false;
    };
    const QString notForFormat = doc->m_pTexts ? doc->m_pTexts->Text(TextKey::MessagesStrings8) : QString();
    auto whitePage = [&] {
        page->m_clrBackground = 0xFFFFFF;
        Host().SetPanelPageColour(0xFFFFFF);
        SetPageColourPickerColour(0xFFFFFF);
    };

    switch (doc->m_nProductType) {
    case ProductBook:
        if (!doc->m_bScrapbook) {
            if (cover.isEmpty() || isNoFile(cover))
                return refuse(notForFormat);
            TakeUndoSnapshot();
            page->SetPageRect(0, 0, W, H);
            page->m_nDesign = index;
            if (cur == 0)
                page->SetBackgroundImages(cover, kCover);
            else if (cur == 1)
                page->SetBackgroundImages(QString(), right);
            else if (cur == last)
                page->SetBackgroundImages(left, QString());
            else
                page->SetBackgroundImages(left, right);
            break;
        } else {
            const QString tested = cur == 0 ? cover : right;
            if (isNoFile(tested) || cover.isEmpty())
                return refuse(notForFormat);
            page->SetPageRect(0, 0, W, H);
            page->m_nDesign = index;
            if (cur == 0)
                page->SetBackgroundImages(cover, kCover);
            else
                page->SetBackgroundImages(cur == 1 ? QString() : designEntry(design, &ThemeRecord::m_pageFiles, cur - 2),
                                          cur == last ? QString() : designEntry(design, &ThemeRecord::m_pageRightFiles, cur - 1));
            whitePage();
            endDrag();
            // The design's own page layouts: the last layout of the side's name, else the first layout.
            auto layoutNamed = [&](int k) {
                const QString name = designEntry(design, &ThemeRecord::m_pageLayouts, k);
                int found = 0;
                for (int i = 0; i < int(doc->m_layouts.size()); ++i)
                    if (doc->m_layouts[i].m_strFile == name)
                        found = i;
                return found;
            };
            // The pages of a spread as the format change lays them out.
            auto applyIn = [&](const PageRect &r, int layout) {
                if (page->ApplyScrapbookLayout(*doc, layout, r, m_pSelected))
                    m_pSelected = nullptr;
            };
            const PageRect leftHalf(0, 0, W / 2, H), rightHalf(W / 2, 0, W, H);
            if (cur == 0) {
                const PageRect whole(0, 0, W, H);
                if (page->RemoveEmptyFrames(&whole, m_pSelected))
                    m_pSelected = nullptr;
                page->ApplyLayout(*doc, index, whole, true);
            } else {
                if (cur != 1)
                    applyIn(leftHalf, layoutNamed(2 * cur - 3));
                if (cur != last)
                    applyIn(rightHalf, layoutNamed(cur == 1 ? 0 : 2 * cur - 2));
            }
            doc->SetModifiedFlag();
            InvalidateAll();
            return true;
        }
    case ProductCalendar:
        if (doc->m_nPageCount < 50 && cur > 12) {
            qb::showWarning(QStringLiteral("Sie können kein Hintergrundbild auf dieser Seite einfügen."),
                            qb::WarningKind::Notice);
            endDrag();
            return false;
        }
        if (isNoFile(cover))
            return refuse(QStringLiteral("Dieses Design ist für das gewählte Format nicht verfügbar."));
        TakeUndoSnapshot();
        page->SetPageRect(0, 0, W, H);
        page->m_nDesign = index;
        if (cur == 0)
            page->SetBackgroundImages(cover, kCover);
        else
            page->SetBackgroundImages(left, kPage);
        break;
    case ProductCards: {
        if (isNoFile(cover))
            return refuse(QStringLiteral("Dieses Design ist für das gewählte Format nicht verfügbar."));
        TakeUndoSnapshot();
        page->SetPageRect(0, 0, W, H);
        page->m_nDesign = index;
        const bool doublePage = fmt >= 0 && fmt < CDrelmoDoc::kFormats && doc->m_formats[fmt].m_bDoublePage;
        if (doublePage && cur % 2 == 1)
            page->SetBackgroundImages(left, kPage);
        else
            page->SetBackgroundImages(cover, kCover);
        break;
    }
    case ProductPoster: {
        // A plain poster takes no design. A scrapbook poster is laid out by
        // the design dragged onto it: its background and the picture frames
        // of the layout it names for the format, as a format change would.
        if (!doc->m_bScrapbook) {
            endDrag();
            return false;
        }
        if (cover.isEmpty() || isNoFile(cover))
            return refuse(notForFormat);
        TakeUndoSnapshot();
        doc->ApplyThemeBackgrounds();
        break;
    }
    default:
        endDrag();
        return false;
    }
    doc->SetModifiedFlag();
    whitePage();
    endDrag();
    InvalidateAll();
    return true;
}

bool CDrelmoView::DropPicture(QPoint client)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    const PageMapping map = Mapping();
    auto endDrag = [&] {
        if (doc)
            doc->m_bDragPicture = false;
        m_bDropPending = false;
    };
    if (!doc || !page || !map.IsValid() || doc->m_nDragPicture < 0 ||
        doc->m_nDragPicture >= doc->m_folderPictures.size()) {
        endDrag();
        return false;
    }
    if (doc->m_nProductType == ProductCalendar && doc->m_nCurrentPage >= 13 && doc->m_nFormat >= 0 &&
        doc->m_nFormat < CDrelmoDoc::kFormats && doc->m_formats[doc->m_nFormat].m_strCode == QLatin1String("KPH")) {
        qb::showWarning(QStringLiteral("Sie können keine Bilder auf dieser Seite einfügen."), qb::WarningKind::Notice);
        endDrag();
        return false;
    }
    const QString path = doc->m_strPictureFolder + QLatin1Char('/') + doc->m_folderPictures[doc->m_nDragPicture];
    const QPoint pt = map.ToPage(client);
    setCursor(Qt::WaitCursor);
    page->ClearMarks();
    m_Tracker.SetHandleStyle(map.LogicalLength(10), 0, 0);
    int handle = 0, margin = 0, offset = 0;
    m_Tracker.GetHandleStyle(handle, margin, offset);
    CPictureObj *hit = page->HitTest(pt, handle / 2, false);
    m_pSelected = hit;
    bool placed = false;
    if (hit && !hit->m_bText && !hit->m_bBackground)
        placed = PutPictureInFrame(hit, path, true);
    else if (!doc->m_bScrapbook)
        placed = PlaceNewPicture(pt, path);
    unsetCursor();
    endDrag();
    return placed;
}

bool CDrelmoView::PutPictureInFrame(CPictureObj *obj, const QString &path, bool lastFrameSettings)
{
    CDrelmoDoc *doc = GetDocument();
    // Read first: a picture that cannot be loaded changes nothing, neither the
    // old picture, its place in the used list and its mark, nor the undo ring
    // and the modified flag.
    CPictureObj::PreparedPicture prepared = CPictureObj::PreparePicture(path, obj->GetColorMatrix());
    const bool damaged = prepared.Damaged();
    if (!damaged && (prepared.preview.isNull() || prepared.pixels.isEmpty())) {
        doc->TakeAddedPicture(*obj, std::move(prepared)); // says why, changes nothing
        return false;
    }
    TakeUndoSnapshot();
    const QString oldPath = obj->m_strPicturePath;
    InvalidateObject(obj);
    if (!doc->TakeAddedPicture(*obj, std::move(prepared)))
        return false;
    if (!oldPath.isEmpty())
        ReleasePicture(oldPath);
    doc->m_usedPictures.append(path);
    qb::view::WarnIfRemovable(*doc, path);
    doc->SetModifiedFlag();
    // A damaged picture stays marked as missing.
    obj->m_bPlaceholder = damaged;
    doc->m_bDragPicture = false;
    // The frame stays where it was; the new picture is cropped to fill it.
    FitPictureToFrame(*obj);
    const QPointF p0 = obj->m_path.point(0), p1 = obj->m_path.point(1), p2 = obj->m_path.point(2),
                  p3 = obj->m_path.point(3);
    obj->SetCorners(p0, p1, p2, p3);
    if (lastFrameSettings) {
        obj->m_nFrameInset = doc->m_nLastFrameInset;
        obj->m_nFrameWidth = doc->m_nLastFrameWidth;
        obj->m_crFrame = doc->m_crLastFrameColour;
    }
    InvalidateObject(obj);
    RateDroppedPicture(obj);
    Host().UpdatePictureThumbnail(path, true);
    return true;
}

CPictureObj *CDrelmoView::AddPictureAt(QPoint pt, const QString &path, bool shellDrop)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    auto owned = std::make_unique<CPictureObj>();
    CPictureObj *obj = owned.get();
    obj->m_nFrameInset = doc->m_nLastFrameInset;
    obj->m_nFrameWidth = doc->m_nLastFrameWidth;
    obj->m_crFrame = doc->m_crLastFrameColour;
    if (!doc->AddPicture(*obj, path))
        return nullptr; // discarded; the page is untouched
    doc->m_usedPictures.append(path);
    qb::view::WarnIfRemovable(*doc, path);
    if (shellDrop) {
        // The drag stays marked while the small-picture warnings may be open.
        doc->m_bDragPicture = true;
        doc->SetModifiedFlag();
    }

    int smallSides = 0;
    PageRect r;
    if (doc->m_nProductType == ProductBook && doc->m_nCurrentPage == 0) {
        // A book's cover is two covers with the spine between them: the
        // picture is placed on the one it was let go on, as on a page of that
        // width. Placed on the whole cover, a photo narrower than the cover
        // but wider than one side ran over the spine onto the back.
        const int side = std::max(1, (doc->m_nPageWidth - SpineWidth()) / 2);
        const int left = pt.x() < doc->m_nPageWidth / 2 ? 0 : doc->m_nPageWidth - side;
        r = NewPictureRect(pt.x() - left, pt.y(), obj->m_nPixelWidth, obj->m_nPixelHeight, side, doc->m_nPageHeight,
                           &smallSides);
        r.left += left;
        r.right += left;
    } else {
        r = NewPictureRect(pt.x(), pt.y(), obj->m_nPixelWidth, obj->m_nPixelHeight, doc->m_nPageWidth,
                           doc->m_nPageHeight, &smallSides);
    }
    for (int i = 0; i < smallSides; ++i)
        if (obj->m_nQuality <= 1 && doc->m_bWarnings)
            qb::view::WarnWithBox(*doc, TextKey::WarnungenText7);
    obj->SetBoundsRect(r);
    obj->SetAreaRect(r);
    obj->SetTextFlag(0);
    SetTurnedCorners(*obj, r, 0);

    if (!shellDrop && doc->m_nProductType == ProductPoster && page->GetCount() == 0) {
        const qb::WarningAnswer a =
            qb::showWarning(doc->m_pTexts->Text(TextKey::MessagesPictureWholePage), qb::WarningKind::Question);
        if (a.result == 1) {
            doc->FitPictureToArea(obj, 2, true);
            obj->m_bBackground = true;
        }
    }
    TakeUndoSnapshot();
    obj->m_nReserved1 = m_nNextObjectId;
    page->AddHead(std::move(owned));
    InvalidateObject(obj);
    // Rated where it lies now, as the page rates it after every edit and an
    // opened project rates it: the picture's own size said nothing of the
    // page it was stretched over.
    RateDroppedPicture(obj);
    if (shellDrop) {
        doc->m_bDragPicture = false;
        m_bDropPending = false;
    }
    return obj;
}

bool CDrelmoView::PlaceNewPicture(QPoint pt, const QString &path)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObj *obj = AddPictureAt(pt, path, false);
    if (!obj)
        return false;
    if (doc->m_nProductType == ProductCards && doc->m_nFormat >= 0 && doc->m_nFormat < CDrelmoDoc::kFormats) {
        const FormatRecord &f = doc->m_formats[doc->m_nFormat];
        if (f.m_nFolding == 2 && pt.y() < doc->m_nPageHeight / 2 &&
            (!f.m_bDoublePage || doc->m_nCurrentPage % 2 == 0)) {
            m_pSelected = obj;
            RotateSelection(180, false);
        }
    }
    Host().UpdatePictureThumbnail(path, true);
    return true;
}

void CDrelmoView::dragEnterEvent(QDragEnterEvent *event)
{
    if (isPanelDrag(event->mimeData()) || !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CDrelmoView::dragMoveEvent(QDragMoveEvent *event)
{
    if (isPanelDrag(event->mimeData()) || !DroppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CDrelmoView::dropEvent(QDropEvent *event)
{
    if (!isPanelDrag(event->mimeData())) {
        const QStringList files = DroppedFiles(event->mimeData());
        if (files.isEmpty())
            return;
        event->acceptProposedAction();
        OnDropFiles(files, event->position().toPoint());
        return;
    }
    event->acceptProposedAction();
    // The same hand-over as a drop armed by a panel: performed at once, at the drop point.
    ArmPanelDrop();
    OnPanelDrop(event->position().toPoint());
}
