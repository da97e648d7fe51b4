// Drawing of a whole page: background, objects back to front, calendar areas
// and grid texts. Callers set up the painter (page units) and the background
// mode first, draw the background themselves (except in scrapbook mode) and
// their overlays afterwards.
#include "document/PictureObjList.h"

#include "platform/Graphics.h"

#include <QBrush>
#include <QPainter>
#include <optional>

namespace {

// The one opaque colour a small tile shows throughout, if it shows one.
std::optional<QRgb> uniformOpaqueColour(const QImage &tile)
{
    if (tile.isNull() || qint64(tile.width()) * tile.height() > 64 * 64)
        return std::nullopt;
    const QRgb first = tile.pixel(0, 0);
    if (qAlpha(first) != 255)
        return std::nullopt;
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            if (tile.pixel(x, y) != first)
                return std::nullopt;
    return first;
}

} // namespace

bool CPictureObjList::PaperHasWindows(const QImage &paper)
{
    if (paper.isNull() || !paper.hasAlphaChannel())
        return false;
    const QImage argb = paper.format() == QImage::Format_ARGB32 || paper.format() == QImage::Format_ARGB32_Premultiplied
                            ? paper
                            : paper.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) < 255)
                return true;
    }
    return false;
}

bool CPictureObjList::BackgroundHasWindows()
{
    if (!m_pBackgroundImage)
        return false;
    // A page is drawn again and again with the same paper: look at it once.
    if (m_nPaperKey != m_pBackgroundImage->cacheKey()) {
        m_nPaperKey = m_pBackgroundImage->cacheKey();
        m_bPaperWindows = PaperHasWindows(*m_pBackgroundImage);
    }
    return m_bPaperWindows;
}

void CPictureObjList::DrawBackgroundImage(QPainter *dc)
{
    if (!dc)
        return;
    if (m_bBackgroundPending)
        ComposePendingBackground(dc);
    if (!m_pBackgroundImage)
        return;
    if (!IsPlainBackground(m_strBackgroundLeft, m_strBackgroundRight)) {
        dc->save();
        dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
        dc->drawImage(QRectF(m_rcBackground), *m_pBackgroundImage);
        dc->restore();
        return;
    }
    // The plain colour's small tile covers a page of any size. Where it is one
    // opaque colour, the colour itself fills the page: the same pixels, without
    // sampling the tile through the page's scaling at each of them.
    if (const std::optional<QRgb> colour = uniformOpaqueColour(*m_pBackgroundImage))
        dc->fillRect(m_rcBackground, QColor::fromRgb(*colour));
    else
        dc->fillRect(m_rcBackground, QBrush(*m_pBackgroundImage));
}

bool CPictureObjList::FillCalendarAreas(QPainter *dc) const
{
    if (!dc)
        return true;
    const struct {
        bool fill;
        COLORREF colour;
        const qb::GraphicsPath &path;
    } areas[] = {
        {m_bFillDayCells, m_clrDayCells, m_pathDayCells},
        {m_bFillWeekdayCells, m_clrWeekdayCells, m_pathWeekdayCells},
        {m_bFillWeekNumberCells, m_clrWeekNumberCells, m_pathWeekNumberCells},
        {m_bFillHolidayCells, m_clrHolidayCells, m_pathHolidayCells},
        {m_bFillNotes, m_clrNotes, m_pathNotes},
    };
    for (const auto &a : areas)
        if (a.fill)
            dc->fillPath(a.path.toPainterPath(), qb::colorFromRef(a.colour));
    return true;
}

void CPictureObjList::Draw(int productType, QPainter *dc, int pageWidth, int pageHeight, bool showMarks,
                           bool output, bool scrapbook, const PlaceholderCaptions &captions)
{
    if (!dc)
        return;
    // Back to front: the tail first.
    const std::vector<CPictureObj *> objs = Objects();
    auto drawAll = [&](int which) { // 0 every object, 1 pictures only, 2 texts only
        for (auto it = objs.rbegin(); it != objs.rend(); ++it) {
            CPictureObj *o = *it;
            if ((which == 1 && o->m_bText) || (which == 2 && !o->m_bText))
                continue;
            o->Draw(dc, pageWidth, pageHeight, showMarks, output, captions);
        }
    };
    switch (productType) {
    case ProductBook:
    case ProductPoster:
        if (scrapbook && m_bBackgroundPending)
            ComposePendingBackground(dc);
        if (!scrapbook) {
            drawAll(0);
        } else if (!BackgroundHasWindows()) {
            // A paper without a window (a scrapbook design's cover) would hide
            // every picture on it: it lies beneath them, as any design's does.
            DrawBackgroundImage(dc);
            drawAll(0);
        } else {
            // The scrapbook background has transparent windows and lies over
            // the pictures; icons and texts stay on top of it.
            drawAll(1);
            DrawBackgroundImage(dc);
            for (auto it = objs.rbegin(); it != objs.rend(); ++it)
                if (!(*it)->m_bText)
                    (*it)->DrawQualityIcon(dc, showMarks);
            drawAll(2);
        }
        break;
    case ProductCalendar: {
        drawAll(1);
        FillCalendarAreas(dc);
        dc->save();
        dc->setRenderHint(QPainter::Antialiasing, true);
        dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
        dc->fillPath(m_pathTitle.toPainterPath(), qb::colorFromRef(m_clrTitle));
        dc->fillPath(m_pathDays.toPainterPath(), qb::colorFromRef(m_clrDays));
        if (m_bShowWeekdays)
            dc->fillPath(m_pathWeekdays.toPainterPath(), qb::colorFromRef(m_clrWeekdays));
        if (m_bShowTable)
            dc->fillPath(m_pathTable.toPainterPath(), qb::colorFromRef(m_clrTable));
        if (m_bShowWeekNumbers)
            dc->fillPath(m_pathWeekNumbers.toPainterPath(), qb::colorFromRef(m_clrWeekNumbers));
        dc->restore();
        drawAll(2);
        break;
    }
    case ProductCards:
        drawAll(0);
        break;
    default:
        break;
    }
}
