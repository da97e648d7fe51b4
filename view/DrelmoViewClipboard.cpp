// Copy and paste of one page object through the clipboard: our own record of
// the object (field by field, in the project file's encoding) under a private
// type, and for pictures the preview as PNG for other programs. A paste reads
// the record into an object of its own first; only a complete record with
// sound sizes reaches the page.
#include "view/DrelmoView.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/Archive.h"
#include "platform/DirList.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <cmath>

namespace {

// Bytes a point of the outline takes in the record: two floats and its type.
constexpr int kPointBytes = 9;
// Page coordinates far beyond any product: a record outside them is damaged.
constexpr int kMaxCoordinate = 1000000;

bool sane(int v) { return v > -kMaxCoordinate && v < kMaxCoordinate; }

QClipboard *clipboard() { return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr; }

} // namespace

const char *const CDrelmoView::kClipboardMime = "application/x-drelmo-object";

QByteArray CDrelmoView::WriteObjectRecord(const CPictureObj &o, int sourcePage)
{
    qb::Archive ar;
    ar.writeInt32(sourcePage);
    ar.writeInt32(o.m_nReserved1);
    ar.writeInt32(o.m_nReserved2);
    ar.writeString(o.m_strPicturePath);
    ar.writeString(o.m_strLoadedPath);
    ar.writeInt32(o.m_nFlip);
    ar.writeInt32(o.m_nAngle);
    ar.writeBool(o.m_bBackground);
    ar.writeBool(o.m_bFit);
    ar.writeBool(o.m_bPlaceholderFit);
    ar.writeBool(o.m_bPlaceholder);
    ar.writeString(o.m_strFontName);
    ar.writeString(o.m_strText);
    ar.writeInt32(o.m_nFontSize);
    ar.writeInt32(o.m_nTextStyle);
    ar.writeUInt32(o.m_crText);
    ar.writeInt32(o.m_bText);
    ar.writeInt32(o.m_nQuality);
    ar.writeRectLTRB(o.m_rcBounds.left, o.m_rcBounds.top, o.m_rcBounds.right, o.m_rcBounds.bottom);
    ar.writeRect(o.m_rcCrop);
    ar.writeUInt32(uint32_t(o.m_nPixelWidth));
    ar.writeUInt32(uint32_t(o.m_nPixelHeight));
    ar.writeInt32(o.m_nReserved3);
    ar.writeBool(o.m_bFineScaling);
    ar.writeInt32(o.m_nContrast);
    ar.writeInt32(o.m_nBrightness);
    ar.writeInt32(int32_t(o.m_crFrame));
    ar.writeInt32(o.m_nFrameInset);
    ar.writeInt32(o.m_nFrameWidth);
    ar.writeInt32(o.m_nFrameReserved);
    ar.writeBool(o.m_bReservedFlag);
    const qb::GraphicsPath &path = o.m_path;
    ar.writeInt32(path.pointCount());
    for (int i = 0; i < path.pointCount(); ++i) {
        ar.writeFloat(float(path.point(i).x()));
        ar.writeFloat(float(path.point(i).y()));
        ar.writeByte(path.types().value(i));
    }
    return ar.data();
}

std::unique_ptr<CPictureObj> CDrelmoView::ReadObjectRecord(const QByteArray &record, int *sourcePage)
{
    auto o = std::make_unique<CPictureObj>();
    try {
        qb::Archive ar(record);
        const int page = ar.readInt32();
        o->m_nReserved1 = ar.readInt32();
        o->m_nReserved2 = ar.readInt32();
        o->m_strPicturePath = ar.readString();
        o->m_strLoadedPath = ar.readString();
        o->m_nFlip = ar.readInt32();
        o->m_nAngle = ar.readInt32();
        o->m_bBackground = ar.readBool();
        o->m_bFit = ar.readBool();
        o->m_bPlaceholderFit = ar.readBool();
        o->m_bPlaceholder = ar.readBool();
        o->m_strFontName = ar.readString();
        o->m_strText = ar.readString();
        o->m_nFontSize = ar.readInt32();
        o->m_nTextStyle = ar.readInt32();
        o->m_crText = ar.readUInt32();
        o->m_bText = ar.readInt32();
        o->m_nQuality = ar.readInt32();
        int32_t l, t, r, b;
        ar.readRectLTRB(l, t, r, b);
        o->m_rcBounds = PageRect(l, t, r, b);
        int32_t cx, cy, cr, cb;
        ar.readRectLTRB(cx, cy, cr, cb);
        const uint32_t pw = ar.readUInt32(), ph = ar.readUInt32();
        o->m_nReserved3 = ar.readInt32();
        o->m_bFineScaling = ar.readBool();
        o->m_nContrast = ar.readInt32();
        o->m_nBrightness = ar.readInt32();
        o->m_crFrame = COLORREF(ar.readInt32());
        o->m_nFrameInset = ar.readInt32();
        o->m_nFrameWidth = ar.readInt32();
        o->m_nFrameReserved = ar.readInt32();
        o->m_bReservedFlag = ar.readBool();
        const int32_t n = ar.readInt32();
        // Every size is checked before it is used: a count beyond the bytes
        // left, a rectangle off any page or a crop outside the picture is a
        // damaged record.
        if (n < 0 || qint64(n) * kPointBytes > ar.bytesLeft())
            return nullptr;
        if (!sane(l) || !sane(t) || !sane(r) || !sane(b) || l > r || t > b)
            return nullptr;
        if (pw > uint32_t(kMaxCoordinate) || ph > uint32_t(kMaxCoordinate) || !sane(cx) || !sane(cy) || !sane(cr) ||
            !sane(cb) || cr < cx || cb < cy)
            return nullptr;
        o->m_rcCrop = QRect(cx, cy, cr - cx, cb - cy);
        o->m_nPixelWidth = int(pw);
        o->m_nPixelHeight = int(ph);
        QVector<QPointF> points;
        QVector<std::uint8_t> types;
        points.reserve(n);
        types.reserve(n);
        for (int i = 0; i < n; ++i) {
            const float x = ar.readFloat(), y = ar.readFloat();
            if (!(std::abs(x) < kMaxCoordinate) || !(std::abs(y) < kMaxCoordinate))
                return nullptr; // also NaN
            points << QPointF(x, y);
            types << ar.readByte();
        }
        qb::GraphicsPath path;
        path.setFillMode(qb::FillMode::Winding);
        if (n > 0 && !path.setPointsAndTypes(points, types))
            return nullptr;
        o->m_path = path;
        if (sourcePage)
            *sourcePage = page;
    } catch (const qb::ArchiveError &) {
        return nullptr; // a record that ends early
    }
    o->m_rcArea = o->m_rcBounds;
    return o;
}

bool CDrelmoView::CopySelection()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObj *o = m_pSelected;
    QClipboard *cb = clipboard();
    if (!doc || !o || doc->m_bScrapbook || o->m_bPlaceholder || !cb)
        return false;
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kClipboardMime), WriteObjectRecord(*o, doc->m_nCurrentPage));
    if (!o->m_bText && o->GetPreview() && !o->GetPreview()->isNull()) {
        // Other programs take the preview; a paste of ours takes it back.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (o->GetPreview()->save(&buffer, "PNG"))
            mime->setData(QStringLiteral("image/png"), png);
        mime->setImageData(*o->GetPreview());
    }
    cb->setMimeData(mime);
    return true;
}

bool CDrelmoView::PasteObject()
{
    CDrelmoDoc *doc = GetDocument();
    CPictureObjList *page = CurrentPage();
    QClipboard *cb = clipboard();
    if (!doc || !page || doc->m_bScrapbook || !cb)
        return false;
    if (doc->m_nProductType == ProductCalendar && doc->m_nCurrentPage >= 13)
        return false;
    // The snapshot comes first, also when the clipboard then holds no object.
    TakeUndoSnapshot();
    const QMimeData *mime = cb->mimeData();
    if (!mime || !mime->hasFormat(QLatin1String(kClipboardMime)))
        return false;
    int source = -1;
    std::unique_ptr<CPictureObj> o = ReadObjectRecord(mime->data(QLatin1String(kClipboardMime)), &source);
    if (!o)
        return false;
    if (source == doc->m_nCurrentPage) {
        // Pasted where it was copied: a step down and right, so copies cascade.
        const PageRect b = o->m_rcBounds;
        o->m_rcBounds = PageRect(b.left + 100, b.top + 100, b.right + 100, b.bottom + 100);
        o->m_rcArea = o->m_rcBounds;
        o->m_path.translate(100, 100);
    }
    // A designer on Windows writes its own kind of path.
    o->m_strPicturePath = qb::fromWindowsPath(o->m_strPicturePath);
    o->m_strLoadedPath = qb::fromWindowsPath(o->m_strLoadedPath);
    if (!o->m_bText) {
        doc->m_usedPictures.append(o->m_strPicturePath);
        Host().UpdatePictureThumbnail(o->m_strPicturePath, true);
        QImage preview;
        if (mime->hasFormat(QStringLiteral("image/png")))
            preview.loadFromData(mime->data(QStringLiteral("image/png")), "PNG");
        if (preview.isNull() && mime->hasImage())
            preview = qvariant_cast<QImage>(mime->imageData());
        if (!preview.isNull())
            o->m_pPreview = std::make_unique<QImage>(preview);
    }
    CPictureObj *added = page->AddHead(std::move(o));
    doc->SetModifiedFlag();
    InvalidateObject(added);
    Select(added);
    CopySelection(); // the clipboard now holds the pasted copy, so the next paste steps on
    emit pageEdited();
    return true;
}
