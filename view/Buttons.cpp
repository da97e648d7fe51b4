/*
 * Draws and runs picture buttons and a button with a drop-down menu. The two picture buttons work
 * out a state number at each paint, from Qt's flags and, for the hover button, a flag set on enter
 * and leave, and that number chooses what is drawn. The choice button has two parts: a press on
 * the arrow runs the menu and waits for it, a click on the body repeats the current item, and the
 * parent hears of either choice by picked. Menu entries are addressed by position, which travels
 * through the menu as an offset from CHOICE_FIRST_ID.
 */
#include "view/Buttons.h"

#include "platform/DataFolder.h"

#include <QKeyEvent>
#include <algorithm>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

CHoverButton::CHoverButton(QWidget *parent) : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A strip 62 wide gives states 20 wide: the division rounds down and the last two columns are
// never drawn. Below three pixels a state would have no width, so the strip is refused and an
// earlier picture stays.
bool CHoverButton::LoadBitmap(const QPixmap &states)
{
    if (states.isNull() || states.width() < 3)
        return false;
    m_bmpStates = states;
    m_sizeButton = QSize(states.width() / 3, states.height());
    resize(m_sizeButton);
    // The size hint has changed with m_sizeButton, and a layout asks for it again only when told.
    updateGeometry();
    update();
    return true;
}

bool CHoverButton::LoadBitmap(int resourceId) { return LoadBitmap(QPixmap(qb::programBitmapPath(resourceId))); }

QSize CHoverButton::sizeHint() const
{
    // Without its picture the button keeps the size of a small tool button.
    return m_bmpStates.isNull() ? QSize(20, 20) : m_sizeButton;
}

// An empty text leaves the present tooltip alone; to remove it, pass some text with activate
// false.
void CHoverButton::SetToolTipText(const QString &text, bool activate)
{
    if (text.isEmpty())
        return;
    setToolTip(activate ? text : QString());
}

// The order decides: pressed comes before hover, so a button held down under the mouse gives 1,
// not 2.
int CHoverButton::StateShown() const
{
    if (!isEnabled())
        return 0;
    if (isDown())
        return 1;
    return m_bHover ? 2 : 0;
}

void CHoverButton::enterEvent(QEnterEvent *event)
{
    m_bHover = true;
    update();
    QPushButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent *event)
{
    m_bHover = false;
    update();
    QPushButton::leaveEvent(event);
}

void CHoverButton::paintEvent(QPaintEvent *event)
{
    if (m_bmpStates.isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    const int state = StateShown();
    // With states 20 wide, state 2 is read from x = 40 of the strip.
    p.drawPixmap(QPoint(0, 0), m_bmpStates, QRect(QPoint(state * m_sizeButton.width(), 0), m_sizeButton));
    if (m_strCaption.isEmpty())
        return;
    // The words in the band under the picture, moved with it when pressed.
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0, 85, 160));
    const int shift = state == 1 ? 1 : 0;
    // On a button 80 high the band starts at 60 and is 80 - 60 - 4 = 16 high.
    const int top = height() * 3 / 4;
    p.drawText(QRect(4 + shift, top + shift, width() - 8, height() - top - 4), Qt::AlignCenter | Qt::TextWordWrap,
               m_strCaption);
}

void CHoverButton::SetCaption(const QString &caption)
{
    m_strCaption = caption;
    // The base class draws this text when no picture is loaded.
    setText(caption);
    update();
}

// ---------------------------------------------------------------------------

CBitmapButtonT::CBitmapButtonT(QWidget *parent) : QPushButton(parent) {}

// The index order is shared with CurrentState and the list in CurrentCaption; change all three
// together. A null normal picture keeps the present size.
void CBitmapButtonT::SetBitmaps(const QPixmap &normal, const QPixmap &selected, const QPixmap &focused,
                                const QPixmap &disabled)
{
    m_bitmaps[0] = normal;
    m_bitmaps[1] = selected;
    m_bitmaps[2] = focused;
    m_bitmaps[3] = disabled;
    if (!normal.isNull())
        resize(normal.size());
}

void CBitmapButtonT::SetCaptions(const QString &normal, const QString &selected, const QString &focused,
                                 const QString &disabled)
{
    m_strNormal = normal;
    m_strSelected = selected;
    m_strFocused = focused;
    m_strDisabled = disabled;
}

// Exactly 20 characters stay whole; 21 become 17 + 3 = 20, so a cut caption is no longer than the
// longest uncut one.
QString CBitmapButtonT::ShownCaption(const QString &caption)
{
    return caption.size() > 20 ? caption.left(17) + QStringLiteral("...") : caption;
}

// The first match wins. A pressed button without a selected picture goes on to the focus test, so
// it may show state 2 or fall through to 0.
int CBitmapButtonT::CurrentState() const
{
    if (isDown() && !m_bitmaps[1].isNull())
        return 1;
    if (hasFocus() && !m_bitmaps[2].isNull())
        return 2;
    if (!isEnabled() && !m_bitmaps[3].isNull())
        return 3;
    return 0;
}

QString CBitmapButtonT::CurrentCaption() const
{
    const QString *captions[] = {&m_strNormal, &m_strSelected, &m_strFocused, &m_strDisabled};
    return *captions[CurrentState()];
}

void CBitmapButtonT::paintEvent(QPaintEvent *)
{
    const QPixmap &bmp = m_bitmaps[CurrentState()];
    // Without a normal picture state 0 leaves the button blank; unlike CHoverButton there is no
    // plain look to fall back on.
    if (bmp.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, bmp);
    p.drawText(QRect(0, 0, 120, 20), Qt::AlignCenter | Qt::TextSingleLine, ShownCaption(CurrentCaption()));
}

// ---------------------------------------------------------------------------

CChoiceButton::CChoiceButton(QWidget *parent) : QPushButton(parent), m_menu(this)
{
    // Before the first AddItem this sends -1.
    connect(this, &QPushButton::clicked, this, [this] { emit picked(m_nCurSel); });
}

int CChoiceButton::AddItem(const QString &text)
{
    QAction *a = m_menu.addAction(text);
    a->setCheckable(true);
    // Separators count: after two items and a separator the next item gets position 3 and carries
    // 9216 + 3 = 9219, from which OnMenuChoice gets the 3 back.
    const int position = int(m_menu.actions().size()) - 1;
    a->setData(CHOICE_FIRST_ID + position);
    // The first item becomes current without a picked signal.
    if (!m_bHasItems) {
        setText(text);
        m_bHasItems = true;
        m_nCurSel = 0;
        a->setChecked(true);
    }
    return position;
}

void CChoiceButton::AddSeparator()
{
    // A leading separator would take position 0, which AddItem makes current for the first item.
    if (!m_menu.actions().isEmpty())
        m_menu.addSeparator();
}

bool CChoiceButton::SetItemText(int position, const QString &text)
{
    const QList<QAction *> actions = m_menu.actions();
    if (!m_bHasItems || position < 0 || position >= actions.size())
        return false;
    actions[position]->setSeparator(false);
    actions[position]->setText(text);
    return true;
}

void CChoiceButton::SetBitmaps(const QPixmap &normal, const QPixmap &disabled)
{
    m_bmpNormal = normal;
    m_bmpDisabled = disabled;
    update();
}

QRect CChoiceButton::ArrowRect() const
{
    // An empty rectangle contains no point, so without items there is no arrow to press.
    if (!m_bHasItems)
        return QRect();
    return QRect(width() - m_nArrowWidth, 0, m_nArrowWidth, height());
}

// Changes the current item without telling the parent. Separators, entries without text and
// positions outside the menu are ignored.
void CChoiceButton::SelectItem(int position)
{
    const QList<QAction *> actions = m_menu.actions();
    if (!m_bHasItems || position < 0 || position >= actions.size() || actions[position]->isSeparator() ||
        actions[position]->text().isEmpty())
        return;
    setText(actions[position]->text());
    // The old mark goes before the new one is set: with the same position twice, the other order
    // would leave the current item unmarked.
    if (m_nCurSel >= 0 && m_nCurSel < actions.size())
        actions[m_nCurSel]->setChecked(false);
    actions[position]->setChecked(true);
    m_nCurSel = position;
}

void CChoiceButton::OnMenuChoice(QAction *chosen)
{
    if (!chosen)
        return; // dismissed: the current item stays and nobody is told
    SelectItem(chosen->data().toInt() - CHOICE_FIRST_ID);
    emit picked(m_nCurSel);
}

void CChoiceButton::OpenMenu()
{
    // SetPushedLook may have pushed the arrow already: a dismissed menu brings that look back, a
    // choice releases the arrow.
    const bool wasPushed = m_bArrowPushed;
    m_bArrowPushed = true;
    // Painted at once, because exec does not return until the menu is closed.
    repaint();
    QAction *chosen = m_menu.exec(mapToGlobal(ArrowRect().bottomLeft()));
    m_bArrowPushed = chosen ? false : wasPushed;
    OnMenuChoice(chosen);
    update();
}

void CChoiceButton::DeleteItem(int position)
{
    const QList<QAction *> actions = m_menu.actions();
    if (!m_bHasItems || position < 0 || position >= actions.size())
        return;
    m_menu.removeAction(actions[position]);
    // removeAction takes the entry out of the menu without freeing it; the list copied above still
    // holds the pointer.
    delete actions[position];
}

// A position outside the menu also gives false.
bool CChoiceButton::EnableItem(int position, bool enable)
{
    const QList<QAction *> actions = m_menu.actions();
    if (!m_bHasItems || position < 0 || position >= actions.size())
        return false;
    const bool was = actions[position]->isEnabled();
    actions[position]->setEnabled(enable);
    return was;
}

void CChoiceButton::SizeToContent(int extraWidth)
{
    const QFontMetrics fm(font());
    int widest = 0;
    if (m_bHasItems) {
        for (const QAction *a : m_menu.actions())
            if (!a->isSeparator())
                widest = std::max(widest, fm.horizontalAdvance(a->text()));
    } else {
        widest = fm.horizontalAdvance(text());
    }
    // With extraWidth 10, margins of 4 and a widest text of 60 this is 78; a picture's gap of 4
    // and an arrow of 20 make it 102.
    int w = extraWidth + 2 * m_nTextMargin + widest;
    if (!m_bmpNormal.isNull())
        w += m_nBitmapSpacing;
    if (m_bHasItems)
        w += m_nArrowWidth;
    resize(w, height());
}

void CChoiceButton::SetBitmapSpacing(int spacing)
{
    m_nBitmapSpacing = spacing;
    update();
}

void CChoiceButton::SetTextMargin(int margin)
{
    m_nTextMargin = margin;
    update();
}

void CChoiceButton::SetPushOffset(int offset)
{
    m_nPushOffset = offset;
    update();
}

void CChoiceButton::SetArrowWidth(int width)
{
    // 7 is the widest row DrawArrow draws. With a margin of 4 a request for 10 gives 15; the
    // margin set at the time of the call counts.
    m_nArrowWidth = std::max(width, 2 * m_nTextMargin + 7);
    update();
}

bool CChoiceButton::SetPushedState(bool pushed)
{
    const bool was = IsPushed();
    setDown(pushed);
    return was;
}

// Pushes or releases body and arrow together, while SetPushedState moves the body alone.
void CChoiceButton::SetPushedLook(bool pushed)
{
    if (pushed == m_bPushedLook)
        return;
    m_bPushedLook = pushed;
    m_bArrowPushed = pushed;
    update();
}

// Built from the tip upwards: each row starts one pixel further left and one higher. Row 3 runs
// from c.x - 4 to c.x + 2, which is 7 pixels, at c.y - 1.
void CChoiceButton::DrawArrow(QPainter &p, QPoint c, const QColor &colour)
{
    p.save();
    p.setPen(QPen(colour, 1));
    p.drawPoint(c + QPoint(-1, 2));
    for (int row = 1; row <= 3; ++row) {
        const QPoint start = c + QPoint(-1 - row, 2 - row);
        p.drawLine(start, start + QPoint(2 * row, 0));
    }
    p.restore();
}

void CChoiceButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event); // a second click is a second press
}

// A press on the arrow does not reach QPushButton, so it neither pushes the body nor leads to
// clicked.
void CChoiceButton::mousePressEvent(QMouseEvent *event)
{
    if (m_bHasItems && ArrowRect().contains(event->position().toPoint())) {
        OpenMenu();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void CChoiceButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier) && m_bHasItems) {
        OpenMenu();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void CChoiceButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOptionButton opt;
    opt.initFrom(this);
    QRect body = rect();
    if (m_bHasItems) {
        const QRect arrow = ArrowRect();
        body.setRight(arrow.left() - 1);
        // Copied before the body's state is set, so that each part sinks by itself.
        QStyleOptionButton a = opt;
        a.rect = arrow;
        if (m_bArrowPushed)
            a.state |= QStyle::State_Sunken;
        style()->drawControl(QStyle::CE_PushButtonBevel, &a, &p, this);
        const QPoint c = arrow.center() + (m_bArrowPushed ? QPoint(m_nPushOffset, m_nPushOffset) : QPoint());
        if (isEnabled()) {
            DrawArrow(p, c, Qt::black);
        } else {
            // The white copy goes first, one pixel down and right; the grey one over it makes the
            // glyph look engraved.
            DrawArrow(p, c + QPoint(1, 1), Qt::white);
            DrawArrow(p, c, palette().color(QPalette::Disabled, QPalette::WindowText));
        }
    }
    opt.rect = body;
    if (isDown() || m_bPushedLook)
        opt.state |= QStyle::State_Sunken;
    // An arrow part as wide as the button leaves no body to draw.
    if (body.width() > 0)
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    const QPixmap &bmp = isEnabled() ? m_bmpNormal : m_bmpDisabled;
    if (!bmp.isNull())
        p.drawPixmap(QRect(0, 0, 20, 20), bmp);
}
