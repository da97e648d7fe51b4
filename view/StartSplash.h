// The small window that reports the catalogue loading while the page view
// starts. It paints itself at once when its text changes, so no event loop
// has to run between the loading steps.
#pragma once
#include <QImage>
#include <QWidget>

class CStartSplash : public QWidget {
public:
    CStartSplash();
    // A missing picture leaves the window without one.
    void SetBitmap(const QString &path, QColor transparent);
    void SetText(const QString &text);
    QString Text() const { return m_strText; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QImage m_bmp;
    QString m_strText;
};
