/*
 * Computes one scale and an origin that place a page in a window, then converts points and lengths
 * both ways with them.
 */
#include "view/PageMapping.h"

#include <cmath>

namespace {
// Device-to-logical conversion of one length, rounded as the window mapping rounds.
int toLogical(int device, double scale) { return int(std::lround(device / scale)); }
} // namespace

PageMapping PageMapping::Compute(QSize client, int pageWidth, int pageHeight)
{
    PageMapping m;
    const int vw = client.width() - 50;
    const int vh = client.height() - 70;
    const int ww = pageWidth + 200;
    const int wh = pageHeight + 280;
    if (vw <= 0 || vh <= 0 || ww <= 0 || wh <= 0)
        return m;
    // One scale for both axes: the smaller of the two fits.
    m.scale = std::min(double(vw) / ww, double(vh) / wh);
    // Example: client 1050 x 770 and page 1800 x 1120 give 1000 / 2000 and 700 / 1400, so scale
    // 0.5. The origin is then (2000 - 1800) / 2 + 50 = 150 and (1400 - 1120) / 2 + 80 = 220.
    const int lw = toLogical(vw, m.scale);
    const int lh = toLogical(vh, m.scale);
    const int mx = toLogical(50, m.scale);
    const int my = toLogical(80, m.scale);
    m.originX = (lw - pageWidth) / 2 + mx / 2;
    m.originY = (lh - pageHeight) / 2 + my / 2;
    if (m.originX < 1)
        m.originX = 10000;
    if (m.originY < 1)
        m.originY = 10000;
    return m;
}

QTransform PageMapping::ToDevice() const
{
    QTransform t;
    // QTransform applies the later call first: points are shifted in page units, then scaled, as
    // in ToDeviceF.
    t.scale(scale, scale);
    t.translate(originX, originY);
    return t;
}

QPoint PageMapping::ToPage(QPoint device) const
{
    // Scale 0 would divide by zero, so the point comes back unchanged.
    if (!IsValid())
        return device;
    return QPoint(int(std::lround(device.x() / scale)) - originX, int(std::lround(device.y() / scale)) - originY);
}

QPointF PageMapping::ToDeviceF(QPointF page) const
{
    return QPointF((page.x() + originX) * scale, (page.y() + originY) * scale);
}

int PageMapping::LogicalLength(int devicePixels) const
{
    return IsValid() ? toLogical(devicePixels, scale) : devicePixels;
}
