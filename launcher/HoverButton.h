// The launcher's picture button: one bitmap strip of three equal pictures side
// by side (normal, pressed, cursor over the button) and an optional white
// caption drawn over the picture. No focus or disabled look.
#pragma once
#include <QAbstractButton>
#include <QFont>
#include <QPixmap>

class CHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CHoverButton(QWidget *parent = nullptr);

    // Loads the strip; the button takes the size of one picture. A file that
    // cannot be loaded leaves the button without a picture (and its size as
    // it was); returns true either way.
    bool LoadBitmapFile(const QString &path);
    bool SetCaption(const QString &caption);
    void SetTooltipText(const QString &text, bool activate = true);

    QSize PictureSize() const { return m_size; }
    bool IsHover() const { return m_bHover; }
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_bHover = false;
    QSize m_size{0, 0};
    QPixmap m_bitmap;
    bool m_bTracking = false;
    QString m_strCaption;
    QFont m_font;
};
