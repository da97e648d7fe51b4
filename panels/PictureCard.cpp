/*
 * Draws the picture list's cards into images. drawPictureCard paints the frame and its strip
 * first, then the picture in the rectangle that pictureCardFitRect gives for the full pixel size,
 * and last the texts, or the red box when no size is known. drawPlaceholderCard makes a card of
 * the same size, so one can replace the other in the list. No state is kept between calls.
 */
#include "panels/PictureCard.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace qb {

// A picture 200 wide and 100 high gives r = 0.5 and the rectangle (5, 46, 100, 50). One of 100 x
// 200 would be 200 high, so the height is held at 75, the width becomes 37 and left 36.
QRect pictureCardFitRect(int w, int h)
{
    if (w <= 0 || h <= 0)
        return {};
    const float r = float(h) / float(w);
    int height = int(r * 100);
    int width = 100;
    int left = 5;
    if (height > 75) {
        height = 75;
        width = int(75 / r);
        left = (100 - width) / 2 + 5;
    }
    const int top = (75 - height) / 2 + 34;
    return QRect(left, top, width, height);
}

QString pictureCardName(const QString &fileName)
{
    if (fileName.size() > 14)
        return fileName.left(12) + QStringLiteral("...");
    return fileName;
}

static QFont cardFont()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QImage drawPictureCard(const QString &fileName, QSize pixels, const QImage &picture, bool placed, const QString &unreadable)
{
    QImage card(kPictureCardSize, QImage::Format_RGB32);
    card.fill(Qt::white);
    QPainter p(&card);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.5, 0.5, 109, 119), 6, 6);
    p.fillPath(frame, Qt::white);
    // The header strip carries the placed mark.
    p.save();
    // The clip keeps the strip inside the rounded corners; restore() lifts it again before the
    // outline is drawn.
    p.setClipPath(frame);
    p.fillRect(QRect(0, 0, 110, 32), placed ? QColor(80, 130, 215) : QColor(190, 190, 190));
    p.restore();
    p.setPen(QColor(150, 150, 150));
    p.drawPath(frame);

    const QRect box = pictureCardFitRect(pixels.width(), pixels.height());
    // A very flat picture, such as 1000 x 5, gets a height of 0 and is left out.
    if (!picture.isNull() && !box.isEmpty())
        p.drawImage(box.topLeft(), picture.size() == box.size() ? picture : picture.scaled(box.size()));

    p.setFont(cardFont());
    p.setPen(Qt::black);
    p.drawText(QRect(5, 2, 95, 16), Qt::AlignCenter, pictureCardName(fileName));
    if (pixels.width() > 0 && pixels.height() > 0) {
        p.drawText(QRect(5, 20, 95, 10), Qt::AlignCenter,
                   QString::asprintf("%4d x %4d", pixels.width(), pixels.height()));
    } else if (!unreadable.isEmpty()) {
        // No size to tell and nothing to show: "0 x 0" over an empty box
        // read as a picture still loading, or one of no pixels.
        const QColor red(200, 0, 0);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(red, 2));
        // The two-pixel pen runs centred on this rectangle, so it covers 5 to 105 across and 34 to
        // 109 down, the picture box's own edge.
        p.drawRect(QRect(6, 35, 98, 73));
        p.setPen(red);
        p.drawText(QRect(8, 36, 94, 71), Qt::AlignCenter | Qt::TextWordWrap, unreadable);
    }
    return card;
}

QImage drawPlaceholderCard(const QString &text)
{
    QImage card(kPictureCardSize, QImage::Format_RGB32);
    card.fill(Qt::white);
    QPainter p(&card);
    p.setFont(cardFont());
    p.setPen(Qt::black);
    p.drawText(QRect(6, 45, 92, 60), Qt::AlignCenter | Qt::TextWordWrap, text);
    return card;
}

} // namespace qb
