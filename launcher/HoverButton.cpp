/*
 * Draws a button from a strip of three pictures and keeps its tip text. Loading a strip sets the
 * picture size, from which both the painting and the size hint are worked out. Enter and leave
 * events keep the hover flag that paintEvent uses to pick a picture. Tips by number come from one
 * text table shared by all buttons.
 */
#include "launcher/HoverButton.h"

#include "platform/DataFolder.h"

#include <QPainter>

CHoverButton::CHoverButton(QWidget *parent) : QAbstractButton(parent)
{
    m_font = QFont(QStringLiteral("Tahoma"));
    // 14 is the Windows cell height; Tahoma's cell is 1.207 of its em.
    m_font.setPixelSize(12);
    m_font.setWeight(QFont::Medium);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

bool CHoverButton::LoadBitmapFile(const QString &path)
{
    // Loaded into a local first, so a failed load keeps the previous picture and size. A strip of
    // 300 x 97 gives a button of 100 x 97.
    QPixmap strip;
    if (strip.load(path)) {
        m_bitmap = strip;
        m_size = QSize(strip.width() / 3, strip.height());
        resize(m_size);
    }
    return true;
}

bool CHoverButton::SetCaption(const QString &caption)
{
    m_strCaption = caption;
    update();
    return true;
}

namespace {
// The table lives inside a function, so it is built on first use. An empty function turns tips by
// number off.
std::function<QString(int)> &stringTable()
{
    static std::function<QString(int)> table;
    return table;
}
} // namespace

void CHoverButton::SetStringTable(std::function<QString(int)> table) { stringTable() = std::move(table); }

bool CHoverButton::LoadBitmap(int resourceId)
{
    return LoadBitmapFile(qb::programBitmapPath(resourceId));
}

void CHoverButton::SetTooltipText(const QString &text, bool activate)
{
    if (text.isEmpty())
        return;
    m_strTooltip = text;
    ActivateTooltip(activate);
}

void CHoverButton::SetTooltipText(int stringId, bool activate)
{
    const QString text = stringTable() ? stringTable()(stringId) : QString();
    if (!text.isEmpty())
        SetTooltipText(text, activate);
}

void CHoverButton::ActivateTooltip(bool activate)
{
    if (m_strTooltip.isEmpty())
        return;
    // The text stays in m_strTooltip when the tip is hidden, so a later call with true can show it
    // again.
    m_bTooltipActive = activate;
    setToolTip(activate ? m_strTooltip : QString());
}

void CHoverButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = m_size.width();
    if (!m_bitmap.isNull()) {
        // Pressed wins over hover. With pictures 100 wide, the source starts at 0 for normal, 100
        // for pressed and 200 for hover.
        const int x = isDown() ? w : (m_bHover ? 2 * w : 0);
        p.drawPixmap(QPoint(0, 0), m_bitmap, QRect(x, 0, w, m_size.height()));
    }
    if (!m_strCaption.isEmpty()) {
        p.setPen(Qt::white);
        p.setFont(m_font);
        // The band follows the picture, not the size a layout gives the window.
        const QRect band(QPoint(10, -2), QPoint(w - 20 - 1, m_size.height() - 1));
        p.drawText(band, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_strCaption);
    }
}

void CHoverButton::enterEvent(QEnterEvent *event)
{
    m_bTracking = true;
    m_bHover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent *event)
{
    m_bTracking = false;
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(event);
}
