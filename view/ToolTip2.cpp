#include "view/ToolTip2.h"

#include <QPainter>

CToolTip2::CToolTip2()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_font = QFont(QStringLiteral("MS Sans Serif"));
    m_font.setPixelSize(15);
    m_font.setWeight(QFont::Normal);
}

bool CToolTip2::Create(QWidget *view)
{
    m_pView = view;
    if (!view)
        return false;
    // A window of its own above the view, going with it.
    setParent(view, windowFlags());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    return true;
}

void CToolTip2::SetText(const QString &text)
{
    m_strText = text;
    if (!m_bShown)
        return;
    Layout();
    update();
}

QSize CToolTip2::LayoutSize(const QString &text) const
{
    const QFontMetrics fm(m_font);
    QRect r;
    const int first = text.indexOf(QLatin1Char('\n'));
    if (first <= 0) {
        // No line feed, or one at the very start: measured as one line.
        r = QRect(0, 0, fm.horizontalAdvance(QString(text).remove(QLatin1Char('\n'))), fm.height());
    } else {
        const int second = text.indexOf(QLatin1Char('\n'), first + 1);
        const QString a = text.left(first);
        const QString b = second < 0 ? QString() : text.mid(first + 1, second - first - 1);
        const QString c = second < 0 ? text.mid(first + 1) : text.mid(second + 1);
        const int widest = qMax(fm.horizontalAdvance(a), qMax(fm.horizontalAdvance(b), fm.horizontalAdvance(c)));
        r = fm.boundingRect(QRect(0, 0, qMax(widest, 1), 0), Qt::AlignLeft | Qt::TextWordWrap, text);
        r.setWidth(widest);
    }
    return QSize(r.width() + 7, r.height() + 2);
}

bool CToolTip2::Show(const QPoint &point)
{
    if (m_strText.isEmpty() || m_bShown)
        return false;
    m_ptAt = point;
    m_bShown = true;
    Layout();
    show();
    raise();
    return true;
}

void CToolTip2::Layout()
{
    const QPoint screen = m_pView ? m_pView->mapToGlobal(m_ptAt) : m_ptAt;
    setGeometry(QRect(screen + QPoint(1, 1), LayoutSize(m_strText)));
}

void CToolTip2::Hide()
{
    hide();
    m_bShown = false;
}

void CToolTip2::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(Qt::black);
    p.setBrush(palette().toolTipBase());
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(palette().toolTipText().color());
    p.drawText(QRect(QPoint(3, 1), QPoint(500, 500)), Qt::AlignLeft | Qt::TextWordWrap, m_strText);
}
