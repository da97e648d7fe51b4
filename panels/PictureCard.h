// The card the picture list shows for one picture: a rounded frame (blue strip
// when the picture is placed in the project, grey otherwise), the file name,
// the picture's full pixel size and the picture fitted into a 100 x 75 box.
// Pure drawing: safe on any thread.
#pragma once
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace qb {

constexpr QSize kPictureCardSize(110, 120);

// Where a picture of w x h pixels is drawn inside the card (box 5, 34, 100 x 75).
// An empty rectangle for a picture without pixels.
QRect pictureCardFitRect(int w, int h);

// The file name as the card shows it: more than 14 characters are cut to 12 and "...".
QString pictureCardName(const QString &fileName);

// pixels: the file's full size (0 x 0 when it could not be read); picture: the
// picture already scaled to pictureCardFitRect's size, or null. A file that
// could not be read is marked as the page marks a damaged picture: a red edge
// around the picture's box and `unreadable`, the page's word, in red inside it.
QImage drawPictureCard(const QString &fileName, QSize pixels, const QImage &picture, bool placed,
                       const QString &unreadable = QString());

// The card shown until a picture is decoded: white, with the waiting text.
QImage drawPlaceholderCard(const QString &text);

} // namespace qb
