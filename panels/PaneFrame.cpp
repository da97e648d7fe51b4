#include "panels/PaneFrame.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

void PaintPaneFrame(QPainter &p, QSize size)
{
    const int W = size.width(), H = size.height();
    if (W < 60 || H < 60)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // From the top-left piece at (10, 7) to the bottom-right one ending 5 pixels inside.
    const QRectF outer(10.5, 7.5, W - 16, H - 13);
    const QRectF inner(20, 37, W - 35, H - 52);
    QPainterPath frame;
    frame.addRoundedRect(outer, 8, 8);
    QPainterPath hole;
    hole.addRect(inner);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 206, 216));
    p.drawPath(frame.subtracted(hole));
    // The title band over the top pieces.
    QLinearGradient band(0, 7, 0, 37);
    band.setColorAt(0, QColor(250, 250, 252));
    band.setColorAt(1, QColor(214, 220, 230));
    QPainterPath top;
    top.addRoundedRect(QRectF(outer.left(), outer.top(), outer.width(), 40), 8, 8);
    p.setBrush(band);
    p.drawPath(top.intersected(frame).subtracted(hole).intersected(
        [&] { QPainterPath r; r.addRect(QRectF(0, 0, W, 37)); return r; }()));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(160, 168, 180), 1));
    p.drawRoundedRect(outer, 8, 8);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(176, 184, 196));
    p.drawRect(inner.adjusted(-1, -1, 0, 0));
    p.restore();
}
