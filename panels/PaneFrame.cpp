#include "panels/PaneFrame.h"

#include "platform/DataFolder.h"

#include <QPainter>

#include <algorithm>

namespace {
// Every pane shows the same eight pieces: they are read once per data folder
// (user-interface thread only), and each frame holds shared copies.
const std::array<QImage, 8> &sharedPieces()
{
    static QString readFrom;
    static std::array<QImage, 8> pieces;
    const QString first = qb::dataPath(QStringLiteral("images/frame153.bmp"));
    if (first != readFrom) {
        readFrom = first;
        for (size_t i = 0; i < pieces.size(); ++i)
            pieces[i].load(qb::dataPath(QStringLiteral("images/frame%1.bmp").arg(153 + int(i))));
    }
    return pieces;
}
} // namespace

CPaneFrame::CPaneFrame() : m_pieces(sharedPieces())
{
    m_bLoaded = std::all_of(m_pieces.begin(), m_pieces.end(), [](const QImage &i) { return !i.isNull(); });
}

std::array<CPaneFrame::Piece, 8> CPaneFrame::Layout(QSize client)
{
    const int W = client.width(), H = client.height();
    return {{{153, QRect(10, 7, 25, 40)},
             {154, QRect(35, 7, W - 40, 30)},
             {155, QRect(W - 30, 7, 25, 40)},
             {156, QRect(10, 40, 10, H - 60)},
             {157, QRect(W - 15, 40, 10, H - 58)},
             {158, QRect(10, H - 25, 20, 20)},
             {159, QRect(30, H - 15, W - 40, 10)},
             {160, QRect(W - 25, H - 25, 20, 20)}}};
}

void CPaneFrame::Paint(QPainter &p, QSize client) const
{
    if (!m_bLoaded)
        return;
    p.save();
    // The edges are alike along their length: stretched, each pixel stays its colour.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const Piece &piece : Layout(client))
        if (piece.target.width() > 0 && piece.target.height() > 0)
            p.drawImage(piece.target, m_pieces[size_t(piece.bitmap - 153)]);
    p.restore();
}
