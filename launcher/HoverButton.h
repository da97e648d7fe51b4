// The launcher's picture button: one bitmap strip of three equal pictures side
// by side (normal, pressed, cursor over the button) and an optional white
// caption drawn over the picture. No focus or disabled look.
#pragma once
#include <QAbstractButton>
#include <QFont>
#include <QPixmap>

#include <functional>

class CHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CHoverButton(QWidget *parent = nullptr);

    // Loads the strip; the button takes the size of one picture. A file that
    // cannot be loaded leaves the button without a picture (and its size as
    // it was); returns true either way.
    bool LoadBitmapFile(const QString &path);
    // The same with one of the program's bitmaps by its number
    // (qb::programBitmapPath).
    bool LoadBitmap(int resourceId);
    bool SetCaption(const QString &caption);
    // No text: nothing happens. Otherwise the button's tip becomes the text,
    // shown while active.
    void SetTooltipText(const QString &text, bool activate = true);
    // The same with one of the program's texts by its number (the launcher's
    // text table, which the start dialog hands over); an empty text changes nothing.
    void SetTooltipText(int stringId, bool activate = true);
    // Shows or hides a tip that was set; without one nothing happens.
    void ActivateTooltip(bool activate);
    QString TooltipText() const { return m_strTooltip; }
    bool TooltipActive() const { return m_bTooltipActive; }

    // The program's texts by number, for the tips by string id.
    static void SetStringTable(std::function<QString(int)> table);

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
    QString m_strTooltip;
    bool m_bTooltipActive = false;
};
