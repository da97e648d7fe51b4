/*
 * Paints a white surface with a thin grey-blue frame.
 */
#include "app/PlaceholderView.h"

#include <QPainter>

CPlaceholderView::CPlaceholderView(const QString &viewClass, QWidget *parent)
    : QWidget(parent), m_strClass(viewClass)
{
    setObjectName(viewClass);
    setFocusPolicy(Qt::StrongFocus);
}

void CPlaceholderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(200, 205, 215));
    // A one-pixel outline extends one pixel past its rectangle, so 100 wide is drawn as 99,
    // covering columns 0 to 99.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
