// What the cart wizard's pages share: the sheet and the project they work
// for, language texts, the shop's Tahoma fonts, and the white panels on which
// the pages paint their explanatory texts. Controls are named "id<number>"
// after their command numbers, so tests find them.
#pragma once
#include "platform/TextKeys.h"
#include "wizards/WizardSheet.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

class CCartOnline;
class CDrelmoDoc;
class QPainter;
class QPushButton;
class QRadioButton;

// A white panel (from 7 pixels below its top) on which a page paints texts.
class CCartPanel : public QWidget {
    Q_OBJECT
public:
    struct PaintedText {
        QString text;
        const QFont *font;
        QRect rect;
        QColor colour = Qt::black;
        bool wrap = true;
    };
    CCartPanel(int id, QRect geometry, QWidget *parent);
    // Recomputed on every paint, so changed texts show at once.
    std::function<std::vector<PaintedText>()> texts;
    // Grey boxes drawn before the texts.
    std::vector<QRect> boxes;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class CCartPage : public CWizardPage {
    Q_OBJECT
public:
    explicit CCartPage(CCartOnline &sheet, QColor background);
    CCartOnline &Cart() const { return m_cart; }
    CDrelmoDoc &Doc() const;
    // The language text of key with "/n" turned into line breaks.
    QString Text(TextKey key) const;

    static QFont Tahoma(int pixelHeight, int weight = 400, bool italic = false);
    static QColor Blue() { return QColor(0, 102, 182); }

protected:
    void paintEvent(QPaintEvent *event) override;
    // A picture painted on the page's background at a place of the page.
    void SetPicture(const QImage &image, QPoint at);
    QPushButton *AddButton(int id, const QString &text, QRect geometry);
    QRadioButton *AddOption(int id, const QString &text, QRect geometry);

private:
    CCartOnline &m_cart;
    QColor m_background;
    QImage m_picture;
    QPoint m_pictureAt;
};
