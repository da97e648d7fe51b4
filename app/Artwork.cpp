/*
 * Paints each picture on request with QPainter and hands it back as a QImage. resourceBitmap picks
 * the painter by id; ids it does not list itself go on to toolbarImage, whose table maps three ids
 * per button to one drawing function and three sets of colours. Toolbar images start as a sheet of
 * the mask colour, and maskedPixmap later turns what is left of that colour transparent. Nothing
 * is cached, so each call draws anew.
 */
#include "app/Artwork.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace qb {

namespace {

enum class Look { Normal, Hot, Disabled };

struct Inks {
    QColor line, fill, accent, paper;
};

// The values follow the field order of Inks: line, fill, accent, paper. No ink may equal the mask
// colour 192,192,192, or the parts drawn with it would become holes; the disabled greys 150, 205,
// 165 and 228 keep clear of it.
Inks inksFor(Look look)
{
    switch (look) {
    case Look::Hot:
        return {QColor(0, 70, 150), QColor(255, 214, 90), QColor(30, 140, 230), QColor(255, 255, 255)};
    case Look::Disabled:
        return {QColor(150, 150, 150), QColor(205, 205, 205), QColor(165, 165, 165), QColor(228, 228, 228)};
    case Look::Normal:
        break;
    }
    return {QColor(40, 55, 90), QColor(240, 190, 60), QColor(0, 85, 160), QColor(250, 250, 250)};
}

// Pixels the drawing function leaves untouched keep the mask colour and so end up transparent.
QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kMaskColour);
    return img;
}

// Antialiasing would blend edges with the mask colour and leave a grey fringe
// once the mask is cut out, so the 20-pixel images are drawn hard-edged.
void prepare(QPainter &p, const Inks &k)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(k.line, 1));
}

void drawNew(QPainter &p, const Inks &k)
{
    QPolygon sheet({{4, 2}, {12, 2}, {16, 6}, {16, 18}, {4, 18}});
    p.setBrush(k.paper);
    p.drawPolygon(sheet);
    p.drawPolyline(QPolygon({{12, 2}, {12, 6}, {16, 6}}));
    p.setPen(k.accent);
    p.drawLine(6, 10, 13, 10);
    p.drawLine(6, 13, 13, 13);
}

void drawOpen(QPainter &p, const Inks &k)
{
    p.setBrush(k.fill);
    p.drawPolygon(QPolygon({{1, 5}, {7, 5}, {9, 7}, {16, 7}, {16, 17}, {1, 17}}));
    p.setBrush(k.fill.lighter(115));
    // The front flap is painted after the back of the folder and covers its lower part; swapping
    // the two would hide the flap's top edge.
    p.drawPolygon(QPolygon({{4, 10}, {19, 10}, {16, 17}, {1, 17}}));
    p.setPen(k.accent);
    p.drawLine(12, 2, 16, 2);
    p.drawLine(16, 2, 16, 5);
}

void drawSave(QPainter &p, const Inks &k)
{
    p.setBrush(k.accent);
    p.drawRect(2, 2, 16, 16);
    p.setBrush(k.paper);
    p.drawRect(5, 2, 10, 7);
    p.setBrush(k.line);
    p.drawRect(6, 12, 8, 6);
    p.setPen(k.paper);
    p.drawLine(11, 13, 11, 16);
}

// One drawing serves both directions. Mirrored, a point at x lands at 20 - x, so the arrow's tip
// moves from 2 to 18. The transform stays on the painter, which is harmless only because
// toolbarImage uses a new painter for each image.
void drawArrow(QPainter &p, const Inks &k, bool mirrored)
{
    if (mirrored) {
        p.translate(20, 0);
        p.scale(-1, 1);
    }
    QPen pen(k.accent, 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this
    // starts at the top (90) and sweeps 200 degrees clockwise.
    p.drawArc(QRect(5, 5, 12, 11), 90 * 16, -200 * 16);
    p.setPen(QPen(k.line, 1));
    p.setBrush(k.accent);
    p.drawPolygon(QPolygon({{2, 5}, {9, 1}, {9, 9}}));
}

void drawGrid(QPainter &p, const Inks &k)
{
    p.setBrush(k.paper);
    p.drawRect(2, 2, 16, 16);
    p.setPen(k.accent);
    // Lines at 6, 10 and 14 divide the frame from 2 to 18 into four cells of 4 pixels each way.
    for (int v = 6; v < 18; v += 4) {
        p.drawLine(v, 3, v, 17);
        p.drawLine(3, v, 17, v);
    }
}

void drawPreview(QPainter &p, const Inks &k)
{
    p.setBrush(k.paper);
    p.drawRect(1, 2, 11, 14);
    QPen pen(k.line, 1);
    p.setPen(pen);
    p.setBrush(k.fill);
    p.drawEllipse(7, 6, 8, 8);
    p.setPen(QPen(k.line, 3));
    p.drawLine(14, 14, 18, 18);
}

void drawCart(QPainter &p, const Inks &k, bool plus)
{
    // A shop trolley on the left of the 45-pixel button, a sign on the right.
    p.setPen(QPen(k.line, 1));
    p.drawLine(2, 4, 6, 4);
    p.setBrush(k.fill);
    p.drawPolygon(QPolygon({{6, 4}, {22, 6}, {20, 13}, {8, 13}}));
    p.setBrush(k.line);
    p.drawEllipse(8, 15, 3, 3);
    p.drawEllipse(17, 15, 3, 3);
    p.setPen(QPen(k.accent, 2));
    if (plus) {
        p.drawLine(30, 10, 40, 10);
        p.drawLine(35, 5, 35, 15);
    } else {
        p.setBrush(Qt::NoBrush);
        p.drawRect(28, 5, 12, 10);
        // Both slanted lines start at the box's upper corners, 28 and 28 + 12 = 40, and meet in
        // the middle at 34.
        p.drawLine(28, 5, 34, 10);
        p.drawLine(40, 5, 34, 10);
    }
}

// Finds the row and the look for an id, e.g. 265 is the hot image of the unmirrored arrow. Ids are
// compared one by one because a row's three need not be consecutive, as 272, 244, 245 shows. An
// unlisted id gives a null image.
QImage toolbarImage(int id)
{
    struct Entry {
        int normal, hot, disabled;
        int width;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*draw)(QPainter &, const Inks &);
    };
    static const Entry entries[] = {
        {249, 250, 251, 20, drawNew},
        {252, 253, 254, 20, drawOpen},
        {261, 262, 263, 20, drawSave},
        {264, 265, 266, 20, [](QPainter &p, const Inks &k) { drawArrow(p, k, false); }},
        {258, 259, 260, 20, [](QPainter &p, const Inks &k) { drawArrow(p, k, true); }},
        {255, 256, 257, 20, drawGrid},
        {267, 268, 269, 20, drawPreview},
        {246, 247, 248, 45, [](QPainter &p, const Inks &k) { drawCart(p, k, true); }},
        {272, 244, 245, 45, [](QPainter &p, const Inks &k) { drawCart(p, k, false); }},
    };
    for (const Entry &e : entries) {
        Look look;
        if (id == e.normal)
            look = Look::Normal;
        else if (id == e.hot)
            look = Look::Hot;
        else if (id == e.disabled)
            look = Look::Disabled;
        else
            continue;
        QImage img = blank(e.width, 20);
        QPainter p(&img);
        const Inks k = inksFor(look);
        prepare(p, k);
        e.draw(p, k);
        return img;
    }
    return {};
}

// The grip in the middle of a splitter bar: a column (or row) of raised dots.
QImage gripImage(bool vertical)
{
    QImage img(vertical ? 12 : 71, vertical ? 71 : 12, QImage::Format_RGB32);
    img.fill(QColor(233, 233, 233));
    QPainter p(&img);
    for (int i = 0; i < 11; ++i) {
        // Eleven dots, with centres from 6 to 66 along the 71-pixel length.
        const int a = 6 + i * 6;
        const QPoint c = vertical ? QPoint(6, a) : QPoint(a, 6);
        // The grey square is painted one pixel further right and down, leaving a white edge at the
        // top and left that makes the dot look raised.
        p.fillRect(c.x() - 1, c.y() - 1, 2, 2, QColor(255, 255, 255));
        p.fillRect(c.x(), c.y(), 2, 2, QColor(140, 150, 170));
    }
    return img;
}

// The warning picture of the warning dialogs: a yellow triangle with a mark.
QImage warningImage()
{
    QImage img(87, 98, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(43.5, 18);
    tri.lineTo(80, 82);
    tri.lineTo(7, 82);
    tri.closeSubpath();
    p.setPen(QPen(QColor(150, 110, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 205, 40));
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    // The stroke and the dot below it are both centred on the triangle's tip at x = 43.5: 40 + 7 /
    // 2 and 39.5 + 8 / 2.
    p.drawRoundedRect(QRectF(40, 38, 7, 26), 3, 3);
    p.drawEllipse(QRectF(39.5, 68, 8, 8));
    return img;
}

// The start window's pictures, on the grey of the areas they stand on.
// 366: an open photo book with a print on each page, top right in the band.
QImage startBookImage()
{
    QImage img(104, 90, QImage::Format_RGB32);
    img.fill(QColor(214, 214, 214));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0, 85, 160), paper(252, 252, 250), sky(205, 225, 245), green(120, 170, 90);
    p.setPen(Qt::NoPen);
    // Translucent black, painted before the pages so that only the part sticking out from under
    // them shows.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(QRectF(10, 22, 88, 60), 3, 3); // shadow
    p.setPen(QPen(blue, 1.5));
    p.setBrush(paper);
    // The pages share the spine at x = 52 and mirror each other, reaching 42 pixels to either side
    // (10 and 94).
    p.drawPolygon(QPolygonF({{52, 24}, {10, 16}, {10, 76}, {52, 84}}));
    p.drawPolygon(QPolygonF({{52, 24}, {94, 16}, {94, 76}, {52, 84}}));
    for (const QRectF &r : {QRectF(17, 26, 28, 22), QRectF(59, 26, 28, 22)}) {
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.setBrush(sky);
        p.drawRect(r);
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawPolygon(QPolygonF({r.bottomLeft(), QPointF(r.left() + r.width() * 0.4, r.top() + 8), r.bottomRight()}));
        p.setBrush(QColor(240, 200, 60));
        p.drawEllipse(QPointF(r.right() - 6, r.top() + 6), 3, 3);
    }
    p.setPen(QPen(QColor(190, 198, 212), 2));
    // Three caption lines per page, at 56, 62 and 68, each dropping 2 pixels towards the spine to
    // suggest the tilt of the page.
    for (int y = 56; y <= 68; y += 6) {
        p.drawLine(QPointF(18, y), QPointF(44, y + 2));
        p.drawLine(QPointF(60, y + 2), QPointF(86, y));
    }
    return img;
}

// 369: a fan of three prints beside the how-to text, on the window's grey.
QImage startPrintsImage()
{
    QImage img(98, 78, QImage::Format_RGB32);
    img.fill(QColor(233, 233, 233));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor skies[] = {QColor(250, 220, 190), QColor(215, 235, 215), QColor(205, 225, 245)};
    const qreal angles[] = {-14, 6, -3};
    // Colours, angles and centres belong together by index. The prints are painted in this order,
    // so the last one lies on top of the other two.
    const QPointF centres[] = {{34, 40}, {62, 38}, {48, 44}};
    for (int i = 0; i < 3; ++i) {
        // Without save and restore each print would inherit the shift and rotation of the ones
        // before it.
        p.save();
        p.translate(centres[i]);
        p.rotate(angles[i]);
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.setBrush(QColor(252, 252, 250));
        // Coordinates are relative to the print's centre; the 52 x 40 paper leaves a 4-pixel
        // border around the 44 x 32 picture.
        p.drawRect(QRectF(-26, -20, 52, 40));
        p.setPen(Qt::NoPen);
        p.setBrush(skies[i]);
        p.drawRect(QRectF(-22, -16, 44, 32));
        p.setBrush(QColor(120, 170, 90));
        p.drawPolygon(QPolygonF({{-22, 16}, {-4, -4}, {22, 16}}));
        p.setBrush(QColor(240, 200, 60));
        p.drawEllipse(QPointF(14, -8), 4, 4);
        p.restore();
    }
    return img;
}

} // namespace

QImage resourceBitmap(int id)
{
    switch (id) {
    case 139:
        return warningImage();
    case 164:
        return gripImage(true);
    case 165:
        return gripImage(false);
    case 366:
        return startBookImage();
    case 369:
        return startPrintsImage();
    default:
        return toolbarImage(id);
    }
}

// The match is exact and includes alpha, which is why kMaskColour carries 0xFF on top; a grey only
// one step off stays opaque. A null image, such as resourceBitmap gives for an unknown id, yields
// a null pixmap.
QPixmap maskedPixmap(const QImage &bitmap, QRgb maskColour)
{
    if (bitmap.isNull())
        return {};
    QPixmap pm = QPixmap::fromImage(bitmap);
    pm.setMask(QBitmap::fromImage(bitmap.createMaskFromColor(maskColour, Qt::MaskInColor)));
    return pm;
}

} // namespace qb
