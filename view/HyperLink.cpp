/*
 * Turns a label into a clickable link whose look follows two flags, pointer over it and already
 * visited. Events and setters change a flag or colour and then call Restyle, which reads the state
 * back through CurrentColour, so the state has to be set first. A left click runs OpenTarget,
 * which checks the address, hands it to the desktop and ends in either the visited look or a beep
 * with a message. Changes of target or fit mode resize the widget around its text.
 */
#include "view/HyperLink.h"

#include "platform/Desktop.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QUrl>

namespace {
// The lowest byte is red, then green, then blue: 0xEE0000 gives red 0, green 0, blue 238.
QColor toQColor(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// The result reported when the desktop took nothing or the address was refused.
constexpr int kNoAssociation = 31;
} // namespace

CHyperLink::CHyperLink(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    // Plain text keeps QLabel from reading markup in a caption as rich text.
    setTextFormat(Qt::PlainText);
    // A link made from a text alone opens that text; SetURL names another target.
    if (!text.isEmpty()) {
        m_strTarget = text;
        setToolTip(text);
    }
    Restyle();
}

void CHyperLink::SetURL(const QString &target)
{
    m_strTarget = target;
    // A link with no text of its own shows its target.
    if (text().isEmpty())
        setText(target);
    setToolTip(target);
    FitWindowToText();
}

void CHyperLink::SetColours(COLORREF link, COLORREF visited, COLORREF hover)
{
    m_crLink = link;
    m_crVisited = visited;
    // A hover colour of -1 means the palette's highlight colour, read once here; a later palette
    // change does not alter it.
    m_crHover = hover == COLORREF(-1) ? [this] {
        const QColor c = palette().highlight().color();
        return RGBref(c.red(), c.green(), c.blue());
    }() : hover;
    Restyle();
}

void CHyperLink::SetVisited(bool visited)
{
    m_bVisited = visited;
    Restyle();
}

void CHyperLink::SetUnderlineMode(int mode)
{
    if (mode == m_nUnderline)
        return;
    m_nUnderline = mode;
    Restyle();
}

void CHyperLink::SetFitToText(bool fit)
{
    m_bFitToText = fit;
    FitWindowToText();
}

// Hover wins over visited, so an opened link still lights up under the pointer.
COLORREF CHyperLink::CurrentColour() const
{
    if (m_bOverLink)
        return m_crHover;
    return m_bVisited ? m_crVisited : m_crLink;
}

void CHyperLink::Restyle()
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, toQColor(CurrentColour()));
    setPalette(pal);
    QFont f = font();
    // Mode 1 underlines permanently; with other modes the line appears only under the pointer.
    f.setUnderline(m_nUnderline == 1 || m_bOverLink);
    setFont(f);
    update();
}

void CHyperLink::FitWindowToText()
{
    if (!m_bFitToText)
        return;
    QFont f = font();
    // Measured with the underline on, so that the size also suits the hover look and need not
    // change when the pointer enters.
    f.setUnderline(true);
    const QSize text = QFontMetrics(f).size(Qt::TextSingleLine, this->text());
    const QRect old = geometry();
    QRect r = old;
    r.setWidth(text.width() + 2 * frameWidth());
    // The edge or centre the text is aligned to stays in place. Centred, a label at left 10 and
    // 200 wide that shrinks to 80 moves to left 70.
    if (alignment() & Qt::AlignRight)
        r.moveRight(old.right());
    else if (alignment() & Qt::AlignHCenter)
        r.moveLeft(old.left() + (old.width() - r.width()) / 2);
    r.setHeight(text.height() + 2 * frameWidth());
    setGeometry(r);
}

// A bare host name has no scheme and is refused. Web addresses also need a host, while file
// addresses do not.
bool CHyperLink::IsOpenableAddress(const QString &target)
{
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file"))
        return true;
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// OpenTarget passes only kNoAssociation, so a refused address and a failed opening show the same
// text.
QString CHyperLink::ErrorText(int result)
{
    switch (result) {
    case 0: return QStringLiteral("The operating system is out\nof memory or resources.");
    case 2: return QStringLiteral("The specified file was not found.");
    case 3: return QStringLiteral("The specified path was not found.");
    case 5: return QStringLiteral("The operating system denied\naccess to the specified file.");
    case 8: return QStringLiteral("There was not enough memory to complete the operation.");
    case 11: return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case 26: return QStringLiteral("A sharing violation occurred. ");
    case 27: return QStringLiteral("The filename association is\nincomplete or invalid.");
    case 28: return QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
    case 29: return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral("The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
                              "processed.");
    case 31: return QStringLiteral("There is no application associated\nwith the given filename extension.");
    case 32: return QStringLiteral("The specified dynamic-link library was not found.");
    default: return QStringLiteral("Unknown Error (%1) occurred.").arg(result);
    }
}

bool CHyperLink::OpenTarget()
{
    // Cleared before either outcome restyles the label; otherwise the hover colour would hide the
    // visited one.
    m_bOverLink = false;
    // Targets come from language and catalogue files: anything but a web or
    // file address is refused rather than handed to some program.
    const bool ok = IsOpenableAddress(m_strTarget) && qb::desktop().openAddress(QUrl(m_strTarget));
    if (ok) {
        SetVisited(true);
        return true;
    }
    Restyle();
    QApplication::beep();
    const QString heading =
        m_pTexts ? m_pTexts->Text(TextKey::MessagesLinkUnreachable) : QStringLiteral("Der Link ist nicht erreichbar:");
    qb::messageBox(heading + QStringLiteral("\n\n") + ErrorText(kNoAssociation), QString(),
                   qb::MsgButtons::Ok, qb::MsgIcon::Warning);
    return false;
}

void CHyperLink::enterEvent(QEnterEvent *event)
{
    m_bOverLink = true;
    Restyle();
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent *event)
{
    m_bOverLink = false;
    Restyle();
    QLabel::leaveEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the label and released outside opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        OpenTarget();
    QLabel::mouseReleaseEvent(event);
}
