// The frame around the page strip and every tool pane, painted from its
// eight pieces (images/frame153.bmp ... frame160.bmp of the program
// folder): the top corners 25 x 40, the top band 30 high, the side edges 10
// wide, the bottom corners 20 x 20 and the bottom edge 10 high. Corners are
// copied as they stand, edges stretched along their length. The area inside,
// from (20, 37) to 15 pixels before the right and bottom sides, is the pane's
// own. Without its pieces a pane shows no frame.
#pragma once
#include <QImage>
#include <QRect>
#include <QSize>

#include <array>

class QPainter;

class CPaneFrame {
public:
    // Reads the pieces from the program folder.
    CPaneFrame();
    bool IsLoaded() const { return m_bLoaded; }
    void Paint(QPainter &p, QSize client) const;

    struct Piece {
        int bitmap;   // the piece's number, as its file is named
        QRect target; // where it goes in the pane
    };
    // Where the eight pieces go in a pane of that client size, in painting order.
    static std::array<Piece, 8> Layout(QSize client);

private:
    std::array<QImage, 8> m_pieces;
    bool m_bLoaded = false;
};
