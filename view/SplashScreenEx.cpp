/*
 * Runs a splash window from set-up to self-deletion on two timers, one for the display time and
 * one for the opacity blend. Create comes first, because SetBitmap works out the position from the
 * style and owner it stores; Show then applies that position and the picture's size. The display
 * timer, input and HideAfter all end in Hide, which starts a fade-out for StepFade to finish or
 * hides at once. m_bHiding tells StepFade which blend has ended and keeps a second Hide from
 * starting over.
 */
#include "view/SplashScreenEx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

CSplashScreenEx::CSplashScreenEx()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_font(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
{
    setObjectName(QStringLiteral("SplashScreenEx"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(0, 0);
}

bool CSplashScreenEx::Create(QWidget *owner, const QString &text, unsigned displayTimeMs, unsigned style)
{
    // The owner is only remembered for centring, not made the parent, so it must still exist when
    // SetBitmap runs with SplashCentreOnOwner.
    m_pOwner = owner;
    m_strText = text;
    m_nDisplayTime = displayTimeMs;
    m_dwStyle = style;
    // The window system draws the shadow of a popup unless told not to; where
    // it cannot draw one the window simply has none, as a failed shadow
    // registration leaves it.
    setWindowFlag(Qt::NoDropShadowWindowHint, !(style & SplashDropShadow));
    return true;
}

void CSplashScreenEx::StartFade(qreal from, qreal to, int ms)
{
    m_fadeFrom = from;
    m_fadeTo = to;
    m_nFadeMs = ms;
    m_fadeClock.start();
    if (!m_nFadeTimer)
        m_nFadeTimer = startTimer(15);
    StepFade();
}

void CSplashScreenEx::StepFade()
{
    if (!m_nFadeTimer)
        return;
    // Progress comes from the clock, not from a count of ticks, so late timer events do not
    // lengthen the blend. Fading from 0.6 to 0 over 200 ms, 50 ms in gives t = 0.25 and an opacity
    // of 0.45.
    const qreal t = m_nFadeMs > 0 ? qMin<qreal>(1.0, qreal(m_fadeClock.elapsed()) / m_nFadeMs) : 1.0;
    setWindowOpacity(m_fadeFrom + (m_fadeTo - m_fadeFrom) * t);
    if (t < 1.0)
        return;
    killTimer(m_nFadeTimer);
    m_nFadeTimer = 0;
    if (m_bHiding) {
        hide();
        deleteLater();
    }
}

QRegion CSplashScreenEx::CreateRegionFromBitmap(const QImage &image, QRgb transparent)
{
    QRegion region;
    if (image.isNull())
        return region;
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const QRgb key = transparent & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        // Each pass skips transparent pixels, then takes the run up to the next one. With K as the
        // key, the row K K A A K B adds a run at 2 of width 2 and one at 5 of width 1.
        int x = 0;
        while (x < img.width()) {
            while (x < img.width() && (line[x] & 0xFFFFFF) == key)
                ++x;
            const int start = x;
            while (x < img.width() && (line[x] & 0xFFFFFF) != key)
                ++x;
            if (x > start)
                region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

bool CSplashScreenEx::SetBitmap(const QString &path, short red, short green, short blue)
{
    QImage img(path);
    if (img.isNull())
        return false;
    m_bitmap = img;
    // Resets the text area to the whole picture, so SetTextRect has to come after this call.
    m_rcText = QRect(0, 0, img.width(), img.height());
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1024, 768);
    QPoint topLeft(0, 0);
    // Screen centring wins when both styles are set. A 400 x 300 picture on the 1024 x 768
    // fallback, whose centre is 511, 383, lands at 311, 233.
    if (m_dwStyle & SplashCentreOnScreen)
        topLeft = screen.center() - QPoint(img.width() / 2, img.height() / 2);
    else if ((m_dwStyle & SplashCentreOnOwner) && m_pOwner)
        topLeft = m_pOwner->mapToGlobal(m_pOwner->rect().center()) - QPoint(img.width() / 2, img.height() / 2);
    m_nLeft = topLeft.x();
    m_nTop = topLeft.y();
    if (red != -1 && green != -1 && blue != -1) {
        m_region = CreateRegionFromBitmap(img, qRgb(red, green, blue));
        setMask(m_region);
    } else {
        m_region = QRegion(0, 0, img.width(), img.height());
        clearMask();
    }
    return true;
}

void CSplashScreenEx::Show()
{
    setGeometry(m_nLeft, m_nTop, m_bitmap.width(), m_bitmap.height());
    const int fade = FadeInTime(m_dwStyle);
    // Set before show(), or a window due to fade in would first flash up opaque.
    setWindowOpacity(fade ? 0.0 : 1.0);
    show();
    repaint();
    if (fade)
        StartFade(0.0, 1.0, fade);
    if (m_nDisplayTime != 0)
        m_nTimer = startTimer(int(m_nDisplayTime));
}

void CSplashScreenEx::Hide()
{
    if (m_bHiding)
        return;
    m_bHiding = true;
    if (m_nTimer)
        killTimer(m_nTimer);
    m_nTimer = 0;
    if (const int fade = FadeOutTime(m_dwStyle); fade && isVisible()) {
        // Starting from the present opacity keeps a splash caught in its fade-in from jumping;
        // StartFade reuses the running timer.
        StartFade(windowOpacity(), 0.0, fade);
        return;
    }
    if (m_nFadeTimer)
        killTimer(m_nFadeTimer);
    m_nFadeTimer = 0;
    hide();
    deleteLater();
}

void CSplashScreenEx::HideNow()
{
    m_bHiding = true;
    for (int *timer : {&m_nTimer, &m_nFadeTimer})
        if (*timer) {
            killTimer(*timer);
            *timer = 0;
        }
    hide();
    deleteLater();
}

void CSplashScreenEx::HideAfter(int ms)
{
    if (m_bHiding)
        return;
    if (ms <= 0) {
        Hide();
        return;
    }
    // Replaces the display timer, so the wait counts afresh from this call.
    if (m_nTimer)
        killTimer(m_nTimer);
    m_nTimer = startTimer(ms);
}

void CSplashScreenEx::SetText(const QString &text)
{
    m_strText = text;
    StepFade(); // the loading thread's steps carry the blend on
    // The step above may have ended a fade-out and hidden the window; deleteLater keeps the object
    // valid for this check.
    if (isVisible())
        repaint();
}

void CSplashScreenEx::SetTextColor(COLORREF colour)
{
    m_crTextColor = colour;
    if (isVisible())
        repaint();
}

void CSplashScreenEx::SetTextRect(const QRect &rect)
{
    m_rcText = rect;
    if (isVisible())
        repaint();
}

void CSplashScreenEx::SetTextFont(const QString &face, int size, int flags)
{
    QFont f(face);
    f.setPointSizeF(size / 10.0);
    f.setBold(flags & 1);
    f.setItalic(flags & 2);
    f.setUnderline(flags & 4);
    m_font = f;
}

void CSplashScreenEx::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_bitmap.isNull())
        p.drawImage(0, 0, m_bitmap);
    p.setFont(m_font);
    // Red sits in the lowest byte: 0xA05400 gives red 0, green 84, blue 160.
    p.setPen(QColor(int(m_crTextColor & 0xFF), int((m_crTextColor >> 8) & 0xFF), int((m_crTextColor >> 16) & 0xFF)));
    p.drawText(m_rcText, m_nTextFormat, m_strText);
}

void CSplashScreenEx::keyPressEvent(QKeyEvent *event)
{
    if (m_dwStyle & SplashHideOnInput) {
        Hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CSplashScreenEx::mousePressEvent(QMouseEvent *event)
{
    if (m_dwStyle & SplashHideOnInput) {
        Hide();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CSplashScreenEx::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_nTimer)
        Hide();
    else if (event->timerId() == m_nFadeTimer)
        StepFade();
    else
        QWidget::timerEvent(event);
}
