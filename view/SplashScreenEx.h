// The splash: a borderless, topmost window that shows a picture cut to the
// shape of its non-transparent pixels, with a text over it. It repaints at
// once when its text changes, because the thread that owns it is busy loading
// and runs no event loop between the steps. It deletes itself when hidden
// (Hide, the display timer, or input with SplashHideOnInput): the caller must
// not touch it afterwards. User-interface thread only.
#pragma once
#include "document/Colorref.h"

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QWidget>

class CSplashScreenEx : public QWidget {
    Q_OBJECT
public:
    enum Style : unsigned {
        SplashFadeIn = 1,
        SplashFadeOut = 2,
        SplashDropShadow = 4,
        SplashCentreOnScreen = 8,
        SplashCentreOnOwner = 16,
        SplashHideOnInput = 32,
    };

    CSplashScreenEx();

    bool Create(QWidget *owner, const QString &text, unsigned displayTimeMs, unsigned style);
    // red, green, blue: the transparent colour; any of them -1 keeps the window
    // rectangular. False (and nothing changed) when the picture cannot be read.
    bool SetBitmap(const QString &path, short red, short green, short blue);
    void Show();
    void Hide();
    void SetText(const QString &text);
    void SetTextColor(COLORREF colour);
    void SetTextRect(const QRect &rect);
    // size in tenths of a point; flags 1 bold, 2 italic, 4 underline.
    void SetTextFont(const QString &face, int size, int flags);
    // Qt alignment flags, with Qt::TextWordWrap for word breaks.
    void SetTextFormat(int flags) { m_nTextFormat = flags; }

    QString Text() const { return m_strText; }
    // How long Show and Hide blend the window in and out with this style, in
    // milliseconds; 0 shows or hides it at once.
    static int FadeInTime(unsigned style) { return style & SplashFadeIn ? 500 : 0; }
    static int FadeOutTime(unsigned style) { return style & SplashFadeOut ? 200 : 0; }
    QRegion Region() const { return m_region; }
    // The region of the picture's pixels that differ from transparent, built
    // from one-pixel-high runs.
    static QRegion CreateRegionFromBitmap(const QImage &image, QRgb transparent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // Blends the window's opacity from `from` to `to` over `ms`. The caller's
    // thread runs no event loop while the catalogue loads, so the blend runs
    // here, repainting and handing the window system each step itself.
    void Fade(qreal from, qreal to, int ms);

    QWidget *m_pOwner = nullptr;
    QImage m_bitmap;
    QFont m_font;
    QRegion m_region;
    unsigned m_dwStyle = 0;
    unsigned m_nDisplayTime = 5000;
    QString m_strText;
    QRect m_rcText;
    int m_nTextFormat = Qt::AlignCenter | Qt::TextWordWrap;
    COLORREF m_crTextColor = 0;
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nTimer = 0;
    bool m_bHiding = false;
};
