// Operations on the selected object or a new one, for the keyboard, the
// commands and the panels: delete, move, insert and restyle a text, grade a
// picture's print quality and give an object's place in percent.
#include "view/DrelmoView.h"

#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "document/ObjectLayoutPercent.h"
#include "document/PictureObjList.h"
#include "platform/MessageBox.h"
#include "platform/Warning.h"

#include <QAbstractButton>
#include <algorithm>
#include <QImageWriter>
#include <QPainter>
#include <cmath>

void CDrelmoView::ReleasePicture(const QString &path)
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc || path.isEmpty())
        return;
    if (doc->ReleaseUsedPicture(path))
        Host().UpdatePictureThumbnail(path, false);
}

void CDrelmoView::DeleteSelection()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    if (!m_pSelected || !doc || !page)
        return;
    CPictureObj *obj = m_pSelected;
    const PageRect old = obj->GetBoundsRect();
    doc->SetModifiedFlag(); // also when a caller took no snapshot
    if (!doc->m_bScrapbook || obj->m_bText) {
        InvalidateObject(obj);
        if (doc->m_bTextSelected) {
            Host().ResetTextPanel();
            doc->m_bTextSelected = false;
        }
        if (!page->RemoveObject(obj))
            return;
        std::unique_ptr<CPictureObj> owned(obj); // the page gave it up
        if (!obj->m_bText) {
            ReleasePicture(obj->m_strPicturePath);
            obj->FreeImage();
        }
        owned.reset();
        m_Tracker.Hide();
        m_pSelected = nullptr;
        InvalidatePageRect(old, 80);
        EnableObjectButtons(false);
        return;
    }
    // Scrapbook pictures stay as empty frames, still selected.
    obj->m_bPlaceholder = true;
    obj->m_bMissing = false;
    obj->m_nDamage = qb::PictureFault::None;
    obj->SetImageSize(0, 0);
    ReleasePicture(obj->m_strPicturePath);
    obj->FreeImage();
    obj->m_strPicturePath.clear();
    obj->m_strLoadedPath.clear();
    m_Tracker.Hide();
    InvalidatePageRect(old, 80);
    EnableObjectButtons(false);
    InvalidateObject(obj);
}

void CDrelmoView::MoveSelection(int dx, int dy, bool takeSnapshot)
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObj *obj = m_pSelected;
    if (!obj || !doc || obj->IsEmptyFrame() || obj->m_bBackground || (!obj->m_bText && doc->m_bScrapbook))
        return;
    if (takeSnapshot)
        TakeUndoSnapshot();
    else
        doc->SetModifiedFlag(); // saved in the middle of the run: changed again
    InvalidateObject(obj);
    obj->m_path.translate(dx, dy);
    if (obj->m_bText) {
        PageRect r = obj->GetBoundsRect();
        r = PageRect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
        obj->SetBoundsRect(r);
        QRect q;
        q.setCoords(r.left, r.top, r.right, r.bottom);
        m_Tracker.SetRect(q, false);
    } else {
        const QRectF b = obj->m_path.bounds();
        obj->SetBoundsRect(PageRect(qRound(b.left()), qRound(b.top()), qRound(b.right()), qRound(b.bottom())));
        m_Tracker.SetPath(obj->m_path, true);
    }
    InvalidateObject(obj);
}

void CDrelmoView::InsertTextObject()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    if (!doc || !page)
        return;
    if (doc->m_strTextContent.isEmpty()) {
        qb::messageBox(doc->m_pTexts ? doc->m_pTexts->Text(TextKey::MessagesStrings9) : QString());
        return;
    }
    // The snapshot comes before the new text, so Undo takes the text away again.
    TakeUndoSnapshot();
    const int w = doc->m_nPageWidth, h = doc->m_nPageHeight;
    PageRect r;
    const int folding = doc->m_formats[doc->m_nFormat].m_nFolding;
    switch (doc->m_nProductType) {
    case ProductCards:
        if (folding == 2)
            r = PageRect(w / 2 - 700, 3 * h / 4 - 250, w / 2 + 700, 3 * h / 4 + 250);
        else if (folding == 1)
            r = PageRect(3 * w / 4 - 700, h / 2 - 250, 3 * w / 4 + 700, h / 2 + 250);
        else
            r = PageRect(w / 2 - 700, h / 2 - 250, w / 2 + 700, h / 2 + 250);
        break;
    case ProductBook: {
        // A text on a spread goes onto one of its pages, never across the fold:
        // the only page of the first and the last spread; on the others the page
        // of the selected object's centre, else the one last clicked, else the
        // right-hand page, where a reader's eye lands first. (A background covers
        // the whole spread and tells nothing.)
        const int n = doc->m_nCurrentPage;
        // Up to 2000 wide, but with a margin to the fold on a narrow spread.
        const int half = std::min(1000, w / 4 - w / 100);
        auto onPage = [&](bool right) {
            const int centre = right ? 3 * w / 4 : w / 4;
            return PageRect(centre - half, h / 2 - 250, centre + half, h / 2 + 250);
        };
        if (n == 1) {
            r = onPage(true);
        } else if (n == doc->m_nPageCount && n != 0) {
            r = onPage(false);
        } else if (n == 0) {
            r = PageRect(w / 2 - 1000, h / 2 - 250, w / 2 + 1000, h / 2 + 250);
        } else if (m_pSelected && !m_pSelected->m_bBackground) {
            const PageRect b = m_pSelected->GetBoundsRect();
            r = onPage(b.left + b.right >= w);
        } else if (m_nLastPressPage == n) {
            r = onPage(m_ptLastPress.x() >= w / 2);
        } else {
            r = onPage(true);
        }
        break;
    }
    default:
        r = PageRect(w / 2 - 1000, h / 2 - 250, w / 2 + 1000, h / 2 + 250);
        break;
    }
    auto owned = std::make_unique<CPictureObj>();
    CPictureObj *obj = owned.get();
    page->AddHead(std::move(owned));
    obj->SetBoundsRect(r);
    obj->SetAreaRect(r);

    // A text in the colour of what lies below it comes out inverted.
    const PageMapping map = Mapping();
    if (map.IsValid() && !m_buffer.isNull()) {
        const QPoint dev = map.ToDeviceF(QPointF(r.left + 10, r.top + 10)).toPoint();
        if (m_buffer.rect().contains(dev)) {
            const QColor px = m_buffer.pixelColor(dev);
            const COLORREF c = doc->m_crText;
            const int cr = int(c & 0xFF), cg = int((c >> 8) & 0xFF), cb = int((c >> 16) & 0xFF);
            if (std::abs(cr - px.red()) < 40 && std::abs(cg - px.green()) < 40 && std::abs(cb - px.blue()) < 40)
                doc->m_crText = RGBref(255 - cr, 255 - cg, 255 - cb);
        }
    }
    TextAttributes a;
    a.fontName = doc->m_strTextFont.isEmpty() ? QStringLiteral("Arial") : doc->m_strTextFont;
    a.text = doc->m_strTextContent;
    a.fontSize = doc->m_nTextSize;
    a.textStyle = doc->m_nTextStyle;
    a.color = doc->m_crText;
    obj->SetText(a);
    obj->m_nReserved1 = m_nNextObjectId;
    obj->BuildTextPath();
    obj->SetTextFlag(1);
    ++m_nNextObjectId;

    m_pSelected = obj;
    TrackSelection();
    InvalidateObject(obj);
    doc->m_bTextSelected = true;
    for (int id : {105, 106, 109, 110, 116, 111, 112, 114})
        if (QAbstractButton *b = Button(id))
            b->setEnabled(true);
    for (int id : {107, 108, 115, 113})
        if (QAbstractButton *b = Button(id))
            b->setEnabled(false);
}

void CDrelmoView::ApplyTextSettings()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObj *obj = m_pSelected;
    if (!doc)
        return;
    if (!obj || !obj->m_bText) {
        doc->m_bTextSelected = false;
        return;
    }
    InvalidateObject(obj);
    TakeUndoSnapshot();
    TextAttributes a;
    a.fontName = doc->m_strTextFont;
    a.text = doc->m_strTextContent;
    a.fontSize = doc->m_nTextSize;
    a.textStyle = doc->m_nTextStyle;
    a.color = doc->m_crText;
    obj->SetText(a);
    if (doc->m_strTextContent.isEmpty())
        return;
    obj->m_path.clearPoints();
    obj->m_bPlaceholder = false;
    obj->BuildTextPath();
    TrackSelection();
    InvalidateObject(obj);
}

void CDrelmoView::CheckPrintQuality(CPictureObj *o)
{
    CDrelmoDoc *doc = GetDocument();
    if (!o)
        return;
    // The wizards' reports rate by the same rule, so what they promise is what the page shows.
    const int level = PrintQualityLevel(*o);
    if (level < 0)
        return;
    if (level < 2) {
        o->m_nQuality = level;
        return;
    }
    if (o->m_nQuality == 2)
        return; // warned once already
    o->m_nQuality = 2;
    if (doc && doc->m_bWarnings) {
        QString text = doc->m_pTexts ? doc->m_pTexts->Text(TextKey::WarnungenText5) : QString();
        text.replace(QLatin1String("/n"), QLatin1String("\n")).replace(QLatin1String("/r"), QLatin1String("\r"));
        const qb::WarningAnswer answer = qb::showWarning(text, qb::WarningKind::Notice);
        qb::setWarningsShown(doc->m_bWarnings, !answer.dontShowAgain);
    }
}

void CDrelmoView::RateDroppedPicture(CPictureObj *o)
{
    if (!o || o->m_bText || o->m_bMissing)
        return;
    o->m_nQuality = 0;
    CheckPrintQuality(o);
}

bool CDrelmoView::GetObjectLayoutPercent(CPictureObj *o, float &left, float &top, float &width, float &height,
                                         float &angle)
{
    left = top = width = height = angle = 0;
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || !o)
        return true;
    const QString code =
        doc->m_nFormat >= 0 && doc->m_nFormat < CDrelmoDoc::kFormats ? doc->m_formats[doc->m_nFormat].m_strCode : QString();
    const qb::LayoutPercent p =
        qb::objectLayoutPercent(*o, doc->m_nProductType, code, doc->m_nPageWidth, doc->m_nPageHeight);
    left = p.left;
    top = p.top;
    width = p.width;
    height = p.height;
    angle = p.angle;
    return true;
}

int GetEncoderClsid(const QString &mime, QByteArray *format)
{
    const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
    for (int i = 0; i < types.size(); ++i) {
        if (QString::fromLatin1(types[i]) == mime) {
            if (format) {
                const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(types[i]);
                *format = formats.isEmpty() ? QByteArray() : formats.first();
            }
            return i;
        }
    }
    return -1;
}
