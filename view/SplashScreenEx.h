// The splash: a borderless, topmost window that shows a picture cut to the
// shape of its non-transparent pixels, with a text over it. It repaints at
// once when its text changes, because the thread that owns it is busy loading
// and runs no event loop between the steps. Its blends never hold that thread:
// they advance from a timer while the event loop runs and with every text
// change while it does not. It deletes itself once hidden (Hide, HideAfter, the
// display timer, or input with SplashHideOnInput): the caller must not touch
// it afterwards. User-interface thread only.
#pragma once
#include "document/Colorref.h"

#include <QElapsedTimer>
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
    // Both return at once; a blend runs on from there.
    void Show();
    void Hide();
    // Hides at once, without the blend: a window is about to come up that it would cover.
    void HideNow();
    // Keeps the splash up for ms more (the program already usable), then hides it.
    void HideAfter(int ms);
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
    // Starts blending the window's opacity from `from` to `to` over `ms`.
    void StartFade(qreal from, qreal to, int ms);
    // Sets the opacity the blend has reached by now; at the end of a fade-out
    // the window goes.
    void StepFade();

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
    int m_nFadeTimer = 0;
    QElapsedTimer m_fadeClock;
    qreal m_fadeFrom = 1.0, m_fadeTo = 1.0;
    int m_nFadeMs = 0;
};
