/*
 * Shows a start-up picture with one line of progress text over it, or a plain framed panel while
 * no picture is loaded. SetBitmap clears the pixels of the transparent colour and fits the window
 * to the picture, and SetText repaints a visible window at once.
 */
#include "view/StartSplash.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

CStartSplash::CStartSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("StartSplash"));
    resize(440, 260);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

void CStartSplash::SetBitmap(const QString &path, QColor transparent)
{
    QImage img(path);
    if (img.isNull())
        return;
    img = img.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparent.rgb();
    for (int y = 0; y < img.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[x] = 0;
    }
    m_bmp = img;
    resize(img.size());
}

void CStartSplash::SetText(const QString &text)
{
    m_strText = text;
    if (isVisible())
        repaint();
}

void CStartSplash::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_bmp.isNull()) {
        p.drawImage(0, 0, m_bmp);
    } else {
        p.fillRect(rect(), QColor(250, 250, 250));
        p.setPen(QColor(0, 84, 160));
        // A one-pixel pen draws the right and bottom edges one past the rectangle's size, so at
        // 440 x 260 they would fall outside the window without the -1.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(11);
    f.setBold(true);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(QColor(0, 84, 160));
    // Both corners belong to the rectangle, which makes it 221 x 71.
    p.drawText(QRect(QPoint(110, 150), QPoint(330, 220)), Qt::AlignCenter, m_strText);
}
