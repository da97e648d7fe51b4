// Controls the panes place at fixed positions (their dialog-unit layouts, given
// for a smaller font than the one shown) keep those positions as long as their
// text fits; a control whose text needs more room by its own font (its size
// hint) grows to it. One rule for every pane, so no pane carries its own
// enlarged numbers.
#pragma once
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionTitleBar>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qb {

// The place `r` widened to the control's size hint; `grow` says which side
// stays put: Qt::AlignLeft grows to the right, Qt::AlignRight to the left,
// Qt::AlignHCenter on both sides. A label also grows downwards to its lines'
// height (a label of one dialog-unit line is too low for a larger font).
inline QSize neededForText(const QWidget *w, QSize at)
{
    const auto *combo = qobject_cast<const QComboBox *>(w);
    if (!combo)
        return w->sizeHint();
    // A drop-down list: its longest entry beside the arrow, no more (its size
    // hint keeps room for entries it might get and would crowd the row).
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.rect = QRect(QPoint(0, 0), at);
    opt.editable = combo->isEditable();
    opt.subControls = QStyle::SC_All;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    const QFontMetricsF fm(combo->font());
    qreal text = 0;
    for (int i = 0; i < combo->count(); ++i)
        text = std::max(text, fm.horizontalAdvance(combo->itemText(i)));
    // Styles draw the entry a pixel or two inside the field.
    const int inset = 4;
    return QSize(int(std::ceil(text)) + inset + at.width() - field.width(), at.height());
}

inline QRect roomForText(const QWidget *w, QRect r, Qt::Alignment grow = Qt::AlignLeft)
{
    const QSize need = neededForText(w, r.size());
    const int extra = std::max(0, need.width() - r.width());
    if (grow & Qt::AlignRight)
        r.setLeft(r.left() - extra);
    else if (grow & Qt::AlignHCenter)
        r.adjust(-extra / 2, 0, extra - extra / 2, 0);
    else
        r.setWidth(r.width() + extra);
    if (qobject_cast<const QLabel *>(w))
        r.setHeight(std::max(r.height(), need.height()));
    return r;
}

inline void placeWithRoomForText(QWidget *w, QRect r, Qt::Alignment grow = Qt::AlignLeft)
{
    w->setGeometry(roomForText(w, r, grow));
}

// A control and the one beside it on its right (a list and its colour
// button, a colour button and its pipette): the first grows to its text as
// above; the second gives up as much of its width as it can spare beyond its
// own text, else keeps its distance and moves right.
inline void placeRowWithRoomForText(QWidget *first, QRect r, QWidget *next, QRect nextPlace)
{
    const QRect grown = roomForText(first, r);
    first->setGeometry(grown);
    const int shift = grown.right() - r.right();
    QRect n = nextPlace;
    n.setLeft(n.left() + shift); // its right side stays while its own text keeps its room
    if (n.width() < std::min(nextPlace.width(), neededForText(next, nextPlace.size()).width()))
        n = nextPlace.translated(shift, 0);
    next->setGeometry(n);
}

// The width a window needs for its title bar to show its title whole: the
// title in the bold face title bars use, beside the window's icon and its
// buttons as the style lays them out.
inline int widthForTitle(const QWidget *w)
{
    QStyleOptionTitleBar opt;
    opt.initFrom(w);
    opt.text = w->windowTitle();
    opt.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                        Qt::WindowCloseButtonHint;
    opt.subControls = QStyle::SC_All;
    const int wide = 1000; // any width: only what the icon and the buttons take matters
    opt.rect = QRect(0, 0, wide, w->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, w));
    const int label = w->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, w).width();
    QFont bold = w->font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(w->windowTitle()) + wide - label;
}

} // namespace qb
