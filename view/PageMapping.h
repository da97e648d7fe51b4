// How the page view maps page units (1/300 inch) to its window: the page or
// spread with 100 units of margin left and right and 140 above and below fits
// into the client area less a strip of 50 pixels on the left and 70 on top,
// one scale for both axes, centred horizontally in the whole client area and
// 5 pixels below its vertical centre. A client too small for the page puts the
// origin 10000 units away, so the page is drawn outside the window.
#pragma once
#include <QPoint>
#include <QSize>
#include <QTransform>

struct PageMapping {
    double scale = 0; // device pixels per page unit
    int originX = 0;  // page point (0, 0) lies this many logical units right of
    int originY = 0;  // and below the client's top-left corner

    // The mapping for a client area and a page size; an empty page or client
    // gives scale 0 (nothing can be drawn).
    static PageMapping Compute(QSize client, int pageWidth, int pageHeight);

    bool IsValid() const { return scale > 0; }
    // Page units to device pixels, as a painter transform.
    QTransform ToDevice() const;
    // Device (client) pixels to page units, rounded to the nearest unit.
    QPoint ToPage(QPoint device) const;
    QPointF ToDeviceF(QPointF page) const;
    // Logical length of a device length (for handle sizes: ten pixels at any zoom).
    int LogicalLength(int devicePixels) const;
};
