/*
 * Paints the cart wizard's pages and their white text panels, and makes the buttons and options
 * that stand on them. A page paints its background and picture itself; a panel paints its boxes
 * and then the texts its callback returns. Text() supplies the language strings and Tahoma() the
 * fonts.
 */
#include "order/shopweb/CartPage.h"

#include "document/DrelmoDoc.h"
#include "order/shopweb/CartOnline.h"
#include "platform/LanguageTexts.h"

#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

CCartPanel::CCartPanel(int id, QRect geometry, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("id%1").arg(id));
    setGeometry(geometry);
    // Puts the panel beneath its sibling widgets, so that it does not cover buttons and options in
    // the same area.
    lower();
}

void CCartPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, 7, width(), height() - 7), Qt::white);
    for (const QRect &r : boxes)
        p.fillRect(r, QColor(240, 240, 240));
    if (!texts)
        return;
    // The fonts are used after the callback has returned, so each pointer must name a font that
    // lives on, not a local of the callback.
    for (const PaintedText &t : texts()) {
        p.setFont(*t.font);
        p.setPen(t.colour);
        p.drawText(t.rect, Qt::AlignLeft | Qt::AlignTop | (t.wrap ? Qt::TextWordWrap : Qt::TextSingleLine), t.text);
    }
}

CCartPage::CCartPage(CCartOnline &sheet, QColor background) : m_cart(sheet), m_background(background) {}

CDrelmoDoc &CCartPage::Doc() const { return m_cart.Doc(); }

QString CCartPage::Text(TextKey key) const
{
    QString t = Doc().m_pTexts ? Doc().m_pTexts->Text(key) : QString();
    return t.replace(QStringLiteral("/n"), QStringLiteral("\n"));
}

QFont CCartPage::Tahoma(int pixelHeight, int weight, bool italic)
{
    QFont f(QStringLiteral("Tahoma"));
    // Sized in pixels like the geometries, so the texts keep their fit whatever the screen's
    // resolution.
    f.setPixelSize(pixelHeight);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    return f;
}

void CCartPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    if (!m_picture.isNull())
        p.drawImage(m_pictureAt, m_picture);
}

void CCartPage::SetPicture(const QImage &image, QPoint at)
{
    m_picture = image;
    m_pictureAt = at;
    update();
}

QPushButton *CCartPage::AddButton(int id, const QString &text, QRect geometry)
{
    auto *b = new QPushButton(text, this);
    b->setObjectName(QStringLiteral("id%1").arg(id));
    b->setGeometry(geometry);
    // Otherwise the button would become a dialog's default on focus, and Enter would press it.
    b->setAutoDefault(false);
    return b;
}

QRadioButton *CCartPage::AddOption(int id, const QString &text, QRect geometry)
{
    auto *r = new QRadioButton(text, this);
    r->setObjectName(QStringLiteral("id%1").arg(id));
    r->setGeometry(geometry);
    r->setStyleSheet(QStringLiteral("background: white;"));
    return r;
}
