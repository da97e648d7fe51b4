// Drawing of the current page or spread, layer by layer in a fixed order per
// product type. Everything is read from the document at draw time.
#include "view/DrelmoView.h"

#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/Graphics.h"

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

// Besides filling the window behind the page, this grey supplies the XOR mask in HatchHalf, so
// changing it also recolours the hatch.
const QColor kWorkspace(233, 233, 233);

bool isClassicCover(const QString &code)
{
    return code == QLatin1String("Cb") || code == QLatin1String("Pb") || code == QLatin1String("Cbf")
           || code == QLatin1String("Pbf");
}

bool isHardCover(const QString &code)
{
    return code == QLatin1String("Hp") || code == QLatin1String("Hpc") || code == QLatin1String("Hpq")
           || code == QLatin1String("Hpmc");
}

PlaceholderCaptions captionsOf(const CDrelmoDoc &doc) { return doc.PlaceholderTexts(); }

// An empty path draws nothing, so callers need not check whether a hint was built. Antialiasing is
// switched on inside save and restore, so it does not leak into later layers.
void fillHint(QPainter &p, const qb::GraphicsPath &path, QColor colour)
{
    if (path.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(path.toPainterPath(), colour);
    p.restore();
}

} // namespace

// Uses the widget's own size, whereas OnDraw maps to the client size it is given. Without a
// document the result is a default mapping, so callers test IsValid() before relying on it.
PageMapping CDrelmoView::Mapping() const
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return {};
    return PageMapping::Compute(size(), doc->m_nPageWidth, doc->m_nPageHeight);
}

void CDrelmoView::OnDraw(QPainter &p, QSize client)
{
    CDrelmoDoc *doc = GetDocument();
    if (!doc)
        return;
    p.save();
    // The workspace is filled in device pixels; the page transform is set only afterwards, and the
    // Draw functions for the product types then work in page units.
    p.resetTransform();
    p.fillRect(QRect(QPoint(0, 0), client), kWorkspace);
    CPictureObjList *page = CurrentPage();
    const PageMapping map = PageMapping::Compute(client, doc->m_nPageWidth, doc->m_nPageHeight);
    if (page && map.IsValid()) {
        p.setTransform(map.ToDevice());
        switch (doc->m_nProductType) {
        case ProductBook:
            DrawBook(p, *doc, *page, client);
            break;
        case ProductCalendar:
            DrawCalendar(p, *doc, *page, client);
            break;
        case ProductPoster:
            DrawPoster(p, *doc, *page, client);
            break;
        case ProductCards:
            DrawCards(p, *doc, *page, client);
            break;
        default:
            break; // photo prints: the workspace only
        }
    }
    p.restore();
}

void CDrelmoView::DrawBook(QPainter &p, CDrelmoDoc &doc, CPictureObjList &page, QSize)
{
    const int w = doc.m_nPageWidth, h = doc.m_nPageHeight;
    const int cur = doc.m_nCurrentPage;
    const QString code = doc.m_formats[doc.m_nFormat].m_strCode;
    page.SetBackgroundMode(false);
    if (doc.m_bScrapbook)
        p.fillRect(QRect(0, 0, w, h), Qt::white);
    else
        page.DrawBackgroundImage(&p);
    // The insides of the cover are not printed.
    const bool first = cur == 1;
    // In a document whose page count is 1, page 1 counts as first only, so just one half is
    // blanked and hatched.
    const bool last = !first && cur == doc.m_nPageCount;
    // The blank half is painted before the pictures and hatched after them, so a picture reaching
    // into it still shows through the hatch. The right half takes w - w / 2, which leaves no gap
    // at odd widths: 2101 splits into 1050 and 1051.
    if (first)
        p.fillRect(QRect(0, 0, w / 2, h), Qt::white);
    else if (last)
        p.fillRect(QRect(w / 2, 0, w - w / 2, h), Qt::white);
    page.Draw(doc.m_nProductType, &p, w, h, true, false, doc.m_bScrapbook, captionsOf(doc));
    DrawGrid(p, doc);
    // This has to follow page.Draw: the black half is meant to cover any picture parts lying
    // there, and the hatch combines with the finished pixels.
    if (cur == 0 && isClassicCover(code))
        p.fillRect(QRect(0, 0, w / 2, h), Qt::black);
    else if (first)
        HatchHalf(p, QRectF(0, 0, w / 2, h));
    else if (last)
        HatchHalf(p, QRectF(w / 2, 0, w - w / 2, h));
    if (cur == 0) {
        // The hint outlines are kept between paints and rebuilt here only while a refresh is
        // pending.
        if (m_bRefreshPending) {
            doc.SetPageSize();
            BuildHintTextPaths();
        }
        fillHint(p, m_HintPath, QColor(200, 200, 200, 200));
        if (isHardCover(code))
            fillHint(p, m_SpineHintPath, QColor(200, 200, 200, 200));
        // Classic covers get the same outline a second time in translucent white. Where it lies on
        // the black half, the first fill gives a grey of about 157 and this one lifts it to about
        // 215.
        if (isClassicCover(code))
            fillHint(p, m_HintPath, QColor(255, 255, 255, 150));
    } else if (first || last) {
        fillHint(p, m_HintPath, QColor(0, 0, 0, 150));
    }
    DrawTracker(p);
    DrawOverlays(p);
    if (doc.m_bPageNumbers) {
        qb::GraphicsPath numbers;
        // A position the numbers cannot be laid out for draws none; painting
        // never asks the user anything.
        if (DrawPageNumbers(numbers) && !numbers.isEmpty()) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing, true);
            p.fillPath(numbers.toPainterPath(), qb::colorFromRef(doc.m_crPageNumber));
            p.restore();
        }
    }
    m_bRefreshPending = false; // the hint texts are current
}

void CDrelmoView::DrawCalendar(QPainter &p, CDrelmoDoc &doc, CPictureObjList &page, QSize)
{
    const int w = doc.m_nPageWidth, h = doc.m_nPageHeight;
    const QString code = doc.m_formats[doc.m_nFormat].m_strCode;
    page.SetBackgroundMode(false);
    page.DrawBackgroundImage(&p);
    page.Draw(doc.m_nProductType, &p, w, h, true, false, false, captionsOf(doc));
    DrawGrid(p, doc);
    DrawTracker(p);
    DrawOverlays(p);
    if (doc.m_nCurrentPage == 0 && code == QLatin1String("KPH")) {
        if (m_bRefreshPending) {
            doc.SetPageSize();
            BuildHintTextPaths();
        }
        fillHint(p, m_HintPath, QColor(0, 0, 0, 150));
    }
    m_bRefreshPending = false; // the hint texts are current
}

void CDrelmoView::DrawPoster(QPainter &p, CDrelmoDoc &doc, CPictureObjList &page, QSize)
{
    const int w = doc.m_nPageWidth, h = doc.m_nPageHeight;
    if (doc.m_bScrapbook)
        p.fillRect(QRect(0, 0, w, h), Qt::white);
    else
        page.DrawBackgroundImage(&p);
    // Painted over the background but before page.Draw, so pictures cover the corners. The inner
    // point (79, 79) is about 112 units from the page corner, close to the 110 along the edges,
    // which makes each shape resemble a quarter disc.
    if (CDrelmoDoc::IsLargePoster(doc.m_formats[doc.m_nFormat])) {
        // The mounting corners of these formats.
        const QPolygon corners[4] = {
            QPolygon({{0, 0}, {110, 0}, {79, 79}, {0, 110}}),
            QPolygon({{w - 110, 0}, {w, 0}, {w, 110}, {w - 79, 79}}),
            QPolygon({{w, h - 110}, {w, h}, {w - 110, h}, {w - 79, h - 79}}),
            QPolygon({{0, h - 110}, {0, h}, {110, h}, {79, h - 79}}),
        };
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 125, 154));
        for (const QPolygon &c : corners)
            p.drawPolygon(c, Qt::OddEvenFill);
        p.restore();
    }
    // The extent passed here is that of the page's background rectangle, as in DrawCards; books
    // and calendars pass the document's page size.
    page.Draw(doc.m_nProductType, &p, page.m_rcBackground.width(), page.m_rcBackground.height(), true, false,
              doc.m_bScrapbook, captionsOf(doc));
    DrawGrid(p, doc);
    DrawTracker(p);
    DrawOverlays(p);
}

void CDrelmoView::DrawCards(QPainter &p, CDrelmoDoc &doc, CPictureObjList &page, QSize)
{
    const FormatRecord &f = doc.m_formats[doc.m_nFormat];
    page.DrawBackgroundImage(&p);
    page.Draw(doc.m_nProductType, &p, page.m_rcBackground.width(), page.m_rcBackground.height(), true, false, false,
              captionsOf(doc));
    DrawGrid(p, doc);
    DrawTracker(p);
    // The cut overlay and the page captions are drawn by the overlay step.
    if (f.m_nFolding != 0 && (!f.m_bDoublePage || doc.m_nCurrentPage % 2 == 0)) {
        // Double-page formats get here on even page numbers only: pages 0 and 2 show the hint, 1
        // and 3 do not.
        if (m_bRefreshPending) {
            doc.SetPageSize();
            BuildHintTextPaths();
        }
        fillHint(p, m_HintPath, QColor(0, 0, 0, 150));
    }
    m_bRefreshPending = false; // the hint texts are current
    DrawOverlays(p);
}

void CDrelmoView::DrawGrid(QPainter &p, const CDrelmoDoc &doc) const
{
    if (!doc.m_bGrid)
        return;
    const int w = doc.m_nPageWidth, h = doc.m_nPageHeight;
    // The spacing is a fiftieth of the longer side and serves both directions. A 2100 by 1500 page
    // gets a step of 42, giving 50 columns and 36 rows. Below 50 units the division yields 0, and
    // no grid is drawn.
    const int step = std::max(w, h) / 50;
    if (step <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // A pen of width 0 is cosmetic: the outline stays one pixel wide at any zoom, while the
    // squares scale with the page.
    p.setPen(QPen(QColor(0, 0, 0, 150), 0));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i <= 100 && i * step < w; ++i)
        for (int j = 0; j <= 100 && j * step < h; ++j)
            p.drawRect(QRectF(i * step, j * step, 5, 5));
    p.restore();
}

void CDrelmoView::HatchHalf(QPainter &p, const QRectF &pageRect) const
{
    // A diagonal cross hatch of the workspace grey combined with what lies
    // below as the not-exclusive-or raster operation combines them: white
    // turns grey, a picture shows through in changed colours, and the gaps
    // between the lines stay untouched. The pattern is 8 device pixels wide,
    // anchored at the window's origin, whatever the zoom.
    const QRect device = p.transform().mapRect(pageRect).toAlignedRect();
    if (device.isEmpty())
        return;
    // Per channel, 233 is 0xE9 and its complement 0x16. White then becomes 0xFF XOR 0x16 = 0xE9,
    // exactly the workspace grey.
    const QRgb grey = kWorkspace.rgb();
    // NOT(dst XOR grey) = dst XOR NOT(grey); alpha left alone.
    const QRgb flip = ~grey & 0x00FFFFFF;
    // The image starts uninitialised; the loops must write each pixel, including the zeros that
    // leave the destination unchanged.
    QImage pattern(device.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pattern.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(pattern.scanLine(y));
        const int dy = device.top() + y;
        for (int x = 0; x < pattern.width(); ++x) {
            const int dx = device.left() + x;
            // The tests use window coordinates, so neighbouring areas continue the same lines.
            // Pixel (10, 6) is on a line because the sum is 16; (1, 9) is too, as -8 & 7 is also
            // 0.
            line[x] = (((dx + dy) & 7) == 0 || ((dx - dy) & 7) == 0) ? flip : 0;
        }
    }
    p.save();
    // The rectangle was already mapped to device pixels, so the page transform must not be applied
    // again.
    p.resetTransform();
    // XOR undoes itself: hatching the same area twice in one paint would remove the hatch.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.drawImage(device.topLeft(), pattern);
    p.restore();
}

void CDrelmoView::DrawTracker(QPainter &p)
{
    if (m_Tracker.IsTracking())
        return; // the gesture draws its own feedback
    const PageMapping map = Mapping();
    // The painter is in page units here, so the handle size is derived from the current mapping on
    // each draw. DropPicture sets the same style before its hit test; keep the two in step.
    const int size = map.LogicalLength(10);
    m_Tracker.SetHandleStyle(size, 0, 0);
    m_Tracker.Draw(p);
}

// Several edits between two calls produce one notification, for the page that is current at the
// time of the call.
void CDrelmoView::NoteEdits()
{
    const CDrelmoDoc *doc = GetDocument();
    if (!doc || doc->EditCount() == m_nNotedEdits)
        return;
    // Stored before the host is told, so a nested call finds the counts equal and returns.
    m_nNotedEdits = doc->EditCount();
    Host().PageContentChanged(doc->m_nCurrentPage);
}

// Merges repeated requests into one render, which starts once control is back in the event loop.
// With the view as the timer's context, nothing fires after it is destroyed.
void CDrelmoView::ScheduleStripRender()
{
    if (m_bStripRenderQueued)
        return;
    m_bStripRenderQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the render starts, so a request made during it queues another.
        m_bStripRenderQueued = false;
        Host().StartThumbnailRender();
    });
}

bool CDrelmoView::DrawPageNumbers(qb::GraphicsPath &path)
{
    const CDrelmoDoc *doc = GetDocument();
    return doc && LayPageNumbers(*doc, path);
}

bool CDrelmoView::LayPageNumbers(const CDrelmoDoc &document, qb::GraphicsPath &path)
{
    return LayPageNumbers(document, document.m_nCurrentPage, document.m_nPageWidth, document.m_nPageHeight, path);
}

// Adds outlines to the path without painting. False means only that the position is outside 0 to
// 2; a page without numbers returns true and leaves the path as it was.
bool CDrelmoView::LayPageNumbers(const CDrelmoDoc &document, int page, int width, int height, qb::GraphicsPath &path)
{
    const CDrelmoDoc *doc = &document;
    const int pos = doc->m_nPageNumberPosition;
    if (pos < 0 || pos > 2)
        return false;
    const QString family = doc->m_strPageNumberFont.isEmpty() ? QStringLiteral("Arial") : doc->m_strPageNumberFont;
    const qreal em = doc->m_nPageNumberSize;
    if (em <= 0)
        return true;
    const int d = int(qb::measureTextWidth(QStringLiteral("8"), family, 0, em));
    const int b = doc->m_formats[doc->m_nFormat].m_nPageBleed;
    const int W = width, H = height;
    const int c = page;
    // Page c carries the numbers 2c - 2 and 2c - 1. Page 5 shows 8 and 9, page 6 shows 10 and 11,
    // page 50 shows 98 and 99, and page 51 starts at 100, hence the limits 5 and 50.
    const int digits = c <= 5 ? 1 : (c <= 50 ? 2 : 3);
    const int n = digits * d;
    const int y = H - d - 2 * b;
    QRect left, right;
    // Position 0 puts the numbers at the outer edges, 1 in the middle of each half, and the
    // remaining value 2 on both sides of the centre line.
    switch (pos) {
    case 0:
        left = QRect(2 * b, y, n, d);
        right = QRect(W - n - 2 * b, y, n, d);
        break;
    case 1: {
        // Half the box width. With W = 2000, d = 20 and two digits, the left box starts at 480 and
        // is 40 wide, so its centre is at 500, a quarter of the width.
        const int half = digits == 1 ? d / 2 : (digits == 2 ? d : (3 * d) / 2);
        left = QRect(W / 4 - half, y, n, d);
        right = QRect((W / 4) * 3 - half, y, n, d);
        break;
    }
    default:
        left = QRect(W / 2 - 2 * b - n, y, n, d);
        right = QRect(W / 2 + 2 * b, y, n, d);
        break;
    }
    // Tries regular, then bold, then italic, and stops at the first style the path accepts. If all
    // three fail, the number is left out.
    auto add = [&](int number, const QRect &box) {
        const QString text = QString::number(number);
        for (int style : {0, int(qb::FontBold), int(qb::FontItalic)}) {
            // The box is sized from the integer width of one "8"; the number's
            // real width may exceed it by a fraction, and a layout box that
            // breaks "14" into "1" over a cut-off "4" shows one digit. Lay the
            // number on one line, centred on the box, never cut.
            const qreal w = qb::measureTextWidth(text, family, style, em);
            const qreal boxWidth = std::max<qreal>(box.width(), std::ceil(w) + 2);
            // Centred both ways: the line's height (more than the box's, which
            // is a digit's width) is centred on the box.
            QFont font(family);
            font.setPixelSize(std::max(1, qRound(em)));
            font.setBold(style & qb::FontBold);
            font.setItalic(style & qb::FontItalic);
            // QFont takes whole pixel sizes only, so the measured height is scaled back to the
            // real size: for 12.4 it is measured at 12 and multiplied by 12.4 / 12.
            const qreal lineHeight = QFontMetricsF(font).height() * em / font.pixelSize();
            const QRectF line(box.x() + (box.width() - boxWidth) / 2, box.y() + (box.height() - lineHeight) / 2,
                              boxWidth, 0);
            if (path.addString(text, family, style, em, line, qb::TextAlign::Center) == qb::GpStatus::Ok)
                return;
        }
    };
    if (c == 0)
        return true;
    // Page 1 has only its right half and the last page only its left, matching the halves DrawBook
    // hatches. With 20 pages, the last one shows 38.
    if (c == 1)
        add(1, right);
    else if (c == doc->m_nPageCount)
        add(2 * c - 2, left);
    else {
        add(2 * c - 2, left);
        add(2 * c - 1, right);
    }
    return true;
}
