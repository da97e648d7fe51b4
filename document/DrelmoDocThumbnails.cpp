// The small pictures with which the panes offer layouts and designs: a schema
// of each layout's frames, filed by kind, and each design's own backgrounds.
#include "document/DrelmoDoc.h"
#include "platform/ImageLoader.h"

#include <QPainter>
#include <QtMath>

namespace {

// The page outline the layout schemas are drawn on: a white sheet with a rim.
QImage pageOutline()
{
    QImage img(52, 74, QImage::Format_RGB32);
    img.fill(QColor(200, 200, 200));
    QPainter p(&img);
    p.fillRect(1, 1, 49, 71, Qt::white);
    p.setPen(QColor(120, 120, 120));
    p.drawRect(1, 1, 49, 71);
    return img;
}

// A picture frame: sky over a hill.
QImage pictureSymbol()
{
    QImage img(50, 50, QImage::Format_RGB32);
    img.fill(QColor(128, 192, 255));
    QPainter p(&img);
    p.fillRect(0, 30, 50, 20, QColor(0, 128, 0));
    p.setPen(QColor(0, 0, 128));
    p.drawRect(0, 0, 49, 49);
    return img;
}

// A text frame: ruled lines.
QImage textSymbol()
{
    QImage img(50, 70, QImage::Format_RGB32);
    img.fill(QColor(255, 255, 192));
    QPainter p(&img);
    p.setPen(QColor(128, 128, 128));
    for (int y = 8; y < 70; y += 10)
        p.drawLine(5, y, 44, y);
    p.drawRect(0, 0, 49, 69);
    return img;
}

// The kind of a layout: its list 1 to 8, or 0 for none.
int kindOf(const LayoutRecord &l)
{
    const int n = l.m_nImageCount;
    if (!l.m_bSinglePage)
        return n >= 1 ? 7 : 8;
    if (n >= 6)
        return 6;
    if (n >= 1)
        return n;
    return n == 0 ? 8 : 0;
}

template <typename Frame>
void drawFrame(QPainter &g, const Frame &f, float S, const QImage &symbol)
{
    const QRectF r(f.m_fLeft * S / 100 + 1, f.m_fTop * 70 / 100 + 1, f.m_fWidth * S / 100, f.m_fHeight * 70 / 100);
    const QPointF c(f.m_fLeft * S / 100 + f.m_fWidth * S / 200, f.m_fTop * 70 / 100 + f.m_fHeight * 70 / 200);
    g.save();
    g.setTransform(QTransform::fromTranslate(-c.x(), -c.y()) * QTransform().rotate(f.m_fAngle) *
                   QTransform::fromTranslate(c.x(), c.y()));
    g.drawImage(r, symbol);
    g.restore();
}

QRectF calendarArea(const PercentRect &r)
{
    return QRectF(r.fLeft * 47 / 100 + 1, r.fTop * 70 / 100 + 1, r.fWidth * 47 / 100, r.fHeight * 70 / 100);
}

void drawBorder(QPainter &g, const QRectF &r)
{
    g.setPen(QPen(QColor(0, 0, 0, 100), 0.5));
    g.setBrush(Qt::NoBrush);
    g.drawRect(r);
}

// The design picture at that place; a file that does not load draws nothing.
// A design's picture is made for print, millions of pixels for a thumbnail of
// a few thousand: it is decoded at the size it is drawn, where the whole
// picture cost a quarter of a second and 50 MB for each design of the product
// at every opening of a project.
QImage thumbnailPicture(const QString &file, const QSizeF &size)
{
    return qb::loadImageFileScaled(file, QSize(qCeil(size.width()), qCeil(size.height())));
}

void drawPicture(QPainter &g, const QString &file, const QRectF &r)
{
    if (file.isEmpty())
        return;
    const QImage img = thumbnailPicture(file, r.size());
    if (!img.isNull())
        g.drawImage(r, img);
}

// A design entry that names a paper: neither empty nor the design's "none".
bool isPaper(const QString &entry) { return !entry.isEmpty() && !entry.contains(QLatin1String("keine")); }

// The first cover entry that names a file of the product's cover kind.
QString coverFile(const ThemeRecord &t, const char *marker)
{
    if (t.m_coverFiles[0].indexOf(QLatin1String(marker)) >= 1)
        return t.m_coverFiles[0];
    for (int j = 1; j < ThemeRecord::kEntries; ++j)
        if (t.m_coverFiles[size_t(j)].indexOf(QLatin1String(marker)) >= 1)
            return t.m_coverFiles[size_t(j)];
    // None of the product's kind: the first format's cover stands for it.
    return t.m_coverFiles[0];
}

} // namespace

void CDrelmoDoc::FillLayoutImageList()
{
    struct List {
        CImageList *images;
        int *index;
        int size;
    };
    const List lists[8] = {
        {&m_ilLayouts1, m_layoutIndex1, kLayoutIndexLarge}, {&m_ilLayouts2, m_layoutIndex2, kLayoutIndexLarge},
        {&m_ilLayouts3, m_layoutIndex3, kLayoutIndexLarge}, {&m_ilLayouts4, m_layoutIndex4, kLayoutIndexSmall},
        {&m_ilLayouts5, m_layoutIndex5, kLayoutIndexSmall}, {&m_ilLayouts6, m_layoutIndex6, kLayoutIndexSmall},
        {&m_ilLayouts7, m_layoutIndex7, kLayoutIndexSmall}, {&m_ilLayouts8, m_layoutIndex8, kLayoutIndexSmall},
    };
    for (const List &l : lists)
        std::fill(l.index, l.index + l.size, -1);
    m_ilLayouts1.SetImageCount(0);

    const QImage outline = pageOutline(), picture = pictureSymbol(), text = textSymbol();
    const QBrush hatch(QColor(255, 255, 255), Qt::HorPattern);
    const bool calendar = m_nProductType == ProductCalendar;
    const int formatId = m_formats[m_nFormat >= 0 && m_nFormat < kFormats ? m_nFormat : 0].m_nIdNr;

    for (int k = 0; k < int(m_layouts.size()); ++k) {
        const LayoutRecord &l = m_layouts[k];
        const int kind = kindOf(l);
        const bool wide = kind == 7;
        const float S = wide ? 94 : 47;
        QImage bitmap(wide ? 104 : 52, 74, QImage::Format_ARGB32);
        bitmap.fill(Qt::white);
        {
            QPainter g(&bitmap);
            g.setRenderHint(QPainter::SmoothPixmapTransform);
            g.drawImage(QRectF(0, 0, bitmap.width(), 74), outline);
            for (const PictureFrameRecord &f : l.m_imageFrames)
                drawFrame(g, f, S, picture);
            for (const TextFrameRecord &f : l.m_textFrames)
                drawFrame(g, f, S, text);
            if (calendar && !wide) {
                g.drawImage(calendarArea(l.m_rcYear), text);
                g.drawImage(calendarArea(l.m_rcMonth), text);
                for (const PercentRect *r : {&l.m_rcCal, &l.m_rcTab}) {
                    const QRectF a = calendarArea(*r);
                    g.fillRect(a, QColor(169, 169, 169));
                    g.fillRect(a, hatch);
                }
            }
        }
        if (l.m_strFile.startsWith(QLatin1String("scrapbook")))
            continue;
        int target = 0;
        if (calendar)
            target = l.ServesFormat(formatId) ? 1 : 0;
        else
            target = kind;
        if (target < 1 || target > 8)
            continue;
        const List &list = lists[target - 1];
        const int i = list.images->GetImageCount();
        // A list holds as many layouts as its index table; further ones are left out.
        if (i >= list.size)
            continue;
        list.index[i] = k;
        list.images->SetImageCount(i + 1);
        list.images->Replace(i, bitmap);
    }
}

void CDrelmoDoc::FillThemeImageLists()
{
    const int n = int(m_themes.size());
    QImage wide(100, 70, QImage::Format_ARGB32), narrow(50, 70, QImage::Format_ARGB32);
    switch (m_nProductType) {
    case ProductBook:
        for (CImageList *l : {&m_ilThemes1, &m_ilThemes2, &m_ilThemes3, &m_ilThemes4})
            l->SetImageCount(n + 1);
        for (int i = 0; i < n; ++i) {
            const ThemeRecord &t = m_themes[i];
            {
                wide.fill(Qt::white);
                QPainter g(&wide);
                drawPicture(g, coverFile(t, "dqu"), QRectF(0, 0, 100, 70));
                drawBorder(g, QRectF(0, 0, 99.5, 69.5));
            }
            m_ilThemes4.Replace(i, wide);
            {
                wide.fill(Qt::white);
                QPainter g(&wide);
                if (!t.m_pageFiles[0].isEmpty() && !t.m_pageRightFiles[0].isEmpty()) {
                    drawPicture(g, t.m_pageFiles[0], QRectF(0, 0, 50, 70));
                    drawPicture(g, t.m_pageRightFiles[0], QRectF(50, 0, 50, 70));
                }
                drawBorder(g, QRectF(0, 0, 99.5, 69.5));
            }
            m_ilThemes2.Replace(i, wide);
            const std::pair<const QString *, CImageList *> halves[] = {{&t.m_pageRightFiles[0], &m_ilThemes1},
                                                                        {&t.m_pageFiles[0], &m_ilThemes3}};
            for (const auto &[file, list] : halves) {
                narrow.fill(Qt::white);
                {
                    QPainter g(&narrow);
                    drawPicture(g, *file, QRectF(0, 0, 50, 70));
                    drawBorder(g, QRectF(0, 0, 49.5, 69.5));
                }
                list->Replace(i, narrow);
            }
        }
        break;
    case ProductCalendar:
        m_ilThemes4.SetImageCount(n + 1);
        m_ilThemes2.SetImageCount(n + 1);
        wide.fill(Qt::white);
        for (int i = 0; i < n; ++i) {
            const ThemeRecord &t = m_themes[i];
            {
                QPainter g(&wide);
                drawPicture(g, t.m_coverFiles[0], QRectF(25, 0, 50, 70));
                drawBorder(g, QRectF(24.5, 0, 49.5, 69));
            }
            m_ilThemes4.Replace(i, wide);
            {
                QPainter g(&wide);
                if (t.m_pageFiles[0].isEmpty())
                    g.fillRect(QRectF(25, 0, 50, 70), Qt::white);
                else
                    drawPicture(g, t.m_pageFiles[0], QRectF(25, 0, 50, 70));
                drawBorder(g, QRectF(24.5, 0, 49.5, 69.5));
            }
            m_ilThemes2.Replace(i, wide);
        }
        break;
    case ProductCards:
        m_ilThemes2.SetImageCount(n + 1);
        m_ilThemes4.SetImageCount(n + 1);
        for (int i = 0; i < n; ++i) {
            const ThemeRecord &t = m_themes[i];
            wide.fill(Qt::white);
            {
                QPainter g(&wide);
                drawPicture(g, coverFile(t, "dqh"), QRectF(0, 0, 100, 70));
                drawBorder(g, QRectF(0, 0, 99.5, 69.5));
            }
            m_ilThemes4.Replace(i, wide);
            wide.fill(Qt::white);
            {
                QPainter g(&wide);
                drawPicture(g, t.m_pageFiles[0], QRectF(0, 0, 100, 70));
                drawBorder(g, QRectF(0, 0, 99.5, 69.5));
            }
            m_ilThemes2.Replace(i, wide);
        }
        break;
    case ProductPoster:
        // A poster design is offered by its paper, upright as the poster, for
        // the chosen size where it has one.
        m_ilThemes4.SetImageCount(n + 1);
        for (int i = 0; i < n; ++i) {
            const ThemeRecord &t = m_themes[i];
            QString paper = m_nFormat >= 0 && m_nFormat < ThemeRecord::kEntries ? t.m_coverFiles[size_t(m_nFormat)] : QString();
            for (int j = 0; j < ThemeRecord::kEntries && !isPaper(paper); ++j)
                paper = t.m_coverFiles[size_t(j)];
            wide.fill(Qt::white);
            {
                QPainter g(&wide);
                const QSize whole = isPaper(paper) ? qb::imageFileSize(paper) : QSize();
                const QSizeF shown = QSizeF(whole).scaled(QSizeF(100, 70), Qt::KeepAspectRatio);
                const QImage img = whole.isEmpty() ? QImage() : thumbnailPicture(paper, shown);
                if (!img.isNull()) {
                    const QRectF r(QPointF((100 - shown.width()) / 2, (70 - shown.height()) / 2), shown);
                    g.drawImage(r, img);
                    drawBorder(g, r.adjusted(0, 0, -0.5, -0.5));
                }
            }
            m_ilThemes4.Replace(i, wide);
        }
        break;
    default:
        break;
    }
}
