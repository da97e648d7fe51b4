#include "view/ToolTip2.h"

#include <QPainter>
#include <QTextLayout>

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

QStringList CToolTip2::Lines(const QString &text) const
{
    // A line feed at the very start opens no line of its own.
    const QString body = text.startsWith(QLatin1Char('\n')) ? text.mid(1) : text;
    const QFontMetrics fm(m_font);
    QStringList lines;
    for (const QString &paragraph : body.split(QLatin1Char('\n'))) {
        if (fm.horizontalAdvance(paragraph) <= kMaxTextWidth) {
            lines << paragraph;
            continue;
        }
        // Too wide for a tip: broken between words, and a word (a long
        // path) wider than the tip wherever it must be.
        QTextLayout layout(paragraph, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(kMaxTextWidth);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

QSize CToolTip2::LayoutSize(const QString &text) const
{
    const QFontMetrics fm(m_font);
    const QStringList lines = Lines(text);
    int widest = 0;
    for (const QString &line : lines)
        widest = qMax(widest, fm.horizontalAdvance(line));
    const int height = fm.height() + (int(lines.size()) - 1) * fm.lineSpacing();
    return QSize(widest + 7, height + 2);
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
    // The lines the size was measured for, each where it was counted.
    const QFontMetrics fm(m_font);
    int y = 1 + fm.ascent();
    for (const QString &line : Lines(m_strText)) {
        p.drawText(3, y, line);
        y += fm.lineSpacing();
    }
}
