// The frame around the page strip and a tool pane: a title band along the
// top, narrow edges and rounded corners, in the eight places the frame's
// pieces take (the top corners 25 x 40, the top band 30 high, the side edges
// 10 wide, the bottom corners 20 x 20 and the bottom edge 10 high). The area
// inside, from (20, 37) to 15 pixels before the right and bottom sides, is
// the pane's own.
#pragma once
#include <QSize>

class QPainter;

void PaintPaneFrame(QPainter &p, QSize size);
