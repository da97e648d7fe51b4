#include "app/ProgressWnd.h"

#include "app/ActiveProject.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace {
constexpr int kClientWidth = 410;
constexpr int kClientHeight = 198;
const QColor kBackground(233, 233, 233);
const QColor kTextColour(0, 85, 160);

QRect screenRect()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

// The progress windows that exist now.
QList<CProgressWnd *> &liveProgressWindows()
{
    static QList<CProgressWnd *> windows;
    return windows;
}

// The progress window stays on top of every other window, so a question asked
// while it is up (a picture not found while a project loads, the file dialog
// that follows, the window's own "are you sure") opened behind it: only a
// corner of it showing, and raising it did not help. Every modal window shown
// meanwhile belongs to the progress window (window managers keep a window
// above the one it belongs to) and stays on top as well. Both are set before
// the window is mapped, as the window manager reads them then.
class DialogsOverProgress : public QObject {
public:
    static void Install()
    {
        static DialogsOverProgress *filter = nullptr;
        if (!filter && qApp) {
            filter = new DialogsOverProgress;
            filter->setParent(qApp);
            qApp->installEventFilter(filter);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow() || qobject_cast<CProgressWnd *>(w) || !w->windowHandle())
            return false;
        const bool raised = w->property(kRaisedProperty).toBool();
        CProgressWnd *progress = w->isModal() ? shownProgressWindow() : nullptr;
        if (!progress && !raised)
            return false;
        // Only the window system is told: the widget's own flags stay, as
        // changing them would hide the window and make it anew.
        QWindow *handle = w->windowHandle();
        if (progress) {
            handle->setTransientParent(progress->windowHandle());
        } else {
            QWidget *parent = w->parentWidget();
            handle->setTransientParent(parent ? parent->window()->windowHandle() : nullptr);
        }
        handle->setFlag(Qt::WindowStaysOnTopHint, progress || w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        w->setProperty(kRaisedProperty, progress != nullptr);
        return false;
    }

private:
    static constexpr const char *kRaisedProperty = "qbOverProgress";
    // The one shown last, when several are.
    static CProgressWnd *shownProgressWindow()
    {
        const QList<CProgressWnd *> &all = liveProgressWindows();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if ((*it)->HasWindow() && (*it)->isVisible() && (*it)->windowHandle())
                return *it;
        return nullptr;
    }
};
} // namespace

CProgressWnd::CProgressWnd() : QWidget(nullptr)
{
    ResetDefaults();
    liveProgressWindows().append(this);
    DialogsOverProgress::Install();
}

CProgressWnd::CProgressWnd(QWidget *parent, const QString &title, const QString &cancelLabel,
                           const QString &confirm, bool smooth, const QImage *background)
    : QWidget(nullptr)
{
    ResetDefaults();
    liveProgressWindows().append(this);
    DialogsOverProgress::Install();
    m_strTitle = title;
    m_strCancelLabel = cancelLabel;
    m_strConfirm = confirm;
    Create(parent, title, cancelLabel, confirm, smooth, background);
}

CProgressWnd::~CProgressWnd()
{
    liveProgressWindows().removeOne(this);
    DestroyWindow();
}

void CProgressWnd::ResetDefaults()
{
    m_pDisabledOwner = nullptr;
    m_nPos = 0;
    m_nPercent = 0;
    m_nStep = 1;
    m_nLower = 0;
    m_nUpper = 100;
    m_strTitle = QStringLiteral("Fortschritt");
    m_strCancelLabel = QStringLiteral(" Abbrechen ");
    m_strConfirm = QStringLiteral("Sind Sie sicher?");
    m_bCancelled = false;
    m_bModal = false;
    m_bRememberPosition = true;
}

bool CProgressWnd::Create(QWidget *parent, const QString &title, const QString &cancelLabel,
                          const QString &confirm, bool smooth, const QImage *background)
{
    if (m_bHasWindow)
        return false;
    // A private copy: the caller may keep or free its own picture.
    m_bmpBackground = background ? background->copy() : QImage();
    m_fontText = QFont(QStringLiteral("Arial"));
    m_fontText.setPixelSize(18);
    m_fontText.setBold(true);
    m_strTitle = title;
    m_strCancelLabel = cancelLabel;
    m_strConfirm = confirm;

    // The window has no parent widget of its own: disabling the owner must not
    // disable it. The owner only decides stacking and what GoModal disables.
    // Behind a wizard, a progress window the main window owned took no click
    // on its cancel button.
    m_pOwner = parent ? parent : qb::ownerForPassingWindow();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::BusyCursor);
    setWindowTitle(m_strTitle);
    setFixedSize(kClientWidth, kClientHeight);
    winId();
    if (m_pOwner && m_pOwner->window()->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(m_pOwner->window()->windowHandle());

    m_wndProgress = new QProgressBar(this);
    m_wndProgress->setTextVisible(false);
    m_wndProgress->setRange(m_nLower, m_nUpper);
    m_wndProgress->setValue(m_nLower);
    if (!smooth)
        m_wndProgress->setStyleSheet(QStringLiteral("QProgressBar::chunk { width: 8px; margin: 1px; }"));
    m_wndProgress->setGeometry(QRect(QPoint(15, 140), QPoint(235, 155)));
    m_wndCancel = new QPushButton(m_strCancelLabel, this);
    m_wndCancel->setFont(QApplication::font("QMessageBox"));
    m_wndCancel->setGeometry(QRect(QPoint(85, 170), QPoint(165, 190)));
    m_wndCancel->setAutoDefault(false);
    connect(m_wndCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_bHasWindow = true;

    if (m_bRememberPosition) {
        RestoreSettings();
    } else {
        const QRect around = m_pOwner ? m_pOwner->window()->frameGeometry() : screenRect();
        move(around.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
    Show();
    return true;
}

QWidget *CProgressWnd::OwnerOf(QWidget *w) const
{
    if (w == this)
        return m_pOwner.data();
    QWidget *p = w->parentWidget();
    return p ? p->window() : nullptr;
}

bool CProgressWnd::GoModal(const QString &title, const QString &cancelLabel, const QString &confirm, bool smooth,
                           const QImage *background)
{
    if (!m_bHasWindow && !Create(nullptr, title, cancelLabel, confirm, smooth, background))
        return false;
    QWidget *last = this;
    for (QWidget *next = OwnerOf(last); next && next->isEnabled(); next = OwnerOf(last))
        last = next;
    if (last != this) {
        m_pDisabledOwner = last;
        last->setEnabled(false);
    }
    setEnabled(true);
    m_bModal = true;
    return true;
}

void CProgressWnd::SetRange(int lower, int upper, int step)
{
    if (!m_bHasWindow)
        return;
    m_nLower = lower;
    m_nUpper = upper;
    m_nStep = step;
    m_wndProgress->setRange(qMin(lower, upper), qMax(lower, upper));
}

int CProgressWnd::SetPos(int position)
{
    if (!m_bHasWindow)
        return m_nPos;
    Show();
    m_nPos = position;
    int percent = 0;
    if (m_nUpper > m_nLower)
        percent = int(double(qint64(position) - m_nLower) * 100.0 / double(qint64(m_nUpper) - m_nLower) + 0.5);
    if (percent != m_nPercent) {
        m_nPercent = percent;
        setWindowTitle(QStringLiteral("%1 [%2%]").arg(m_strTitle).arg(percent));
    }
    const int previous = m_wndProgress->value();
    // The bar shows positions outside its range at its ends.
    m_wndProgress->setValue(qBound(m_wndProgress->minimum(), position, m_wndProgress->maximum()));
    return previous;
}

int CProgressWnd::StepIt()
{
    Show();
    return SetPos(m_nPos + m_nStep);
}

int CProgressWnd::OffsetPos(int amount)
{
    Show();
    return SetPos(m_nPos + amount);
}

int CProgressWnd::SetStep(int step)
{
    const int previous = m_nStep;
    m_nStep = step;
    return previous;
}

void CProgressWnd::SetText(const QString &text)
{
    m_strText = text;
    PaintNow(QRect(0, 0, 400, 100));
}

void CProgressWnd::SetDetailText(const QString &text)
{
    m_strDetail = text;
    PaintNow(QRect(0, 100, 400, 38));
}

void CProgressWnd::PaintNow(const QRect &area)
{
    if (!m_bHasWindow)
        return;
    // The caller goes on working before it pumps again: what the window
    // says must be on the screen now, not after the next piece of work.
    if (isVisible() && windowHandle() && windowHandle()->isExposed())
        repaint(area);
    else
        update(area);
}

void CProgressWnd::Clear()
{
    SetPos(0);
    m_bCancelled = false;
    m_nPos = 0;
    if (m_bHasWindow)
        update();
}

void CProgressWnd::Show()
{
    if (!m_bHasWindow || isVisible())
        return;
    show();
    // The caller works between its pumps, so a window that waited for the
    // next pump to be mapped and painted would stay empty (black on most
    // desktops) through the first piece of work. It is put on the screen and
    // painted here, waiting a moment for the window manager at most; input
    // waits for the caller's pump.
    QElapsedTimer waited;
    waited.start();
    while (windowHandle() && !windowHandle()->isExposed() && !waited.hasExpired(1000))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    if (windowHandle() && windowHandle()->isExposed())
        repaint();
}

void CProgressWnd::Hide()
{
    if (m_bHasWindow && isVisible())
        hide();
}

bool CProgressWnd::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && m_bPumpCancelOnEscape
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_bPumpEscape = true;
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && m_bModal && watched == m_wndCancel) {
        const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        if (QRect(m_wndCancel->mapToGlobal(QPoint(0, 0)), m_wndCancel->size()).contains(global)) {
            m_wndCancel->setDown(false);
            m_bPumpButtonUp = true;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CProgressWnd::PeekAndPump(bool cancelOnEscape)
{
    if (!m_bHasWindow)
        return;
    // Asking for the focus is a request to the window manager, answered
    // later: asked on every pass it floods the manager (tens of thousands of
    // raise-and-focus requests in a long copy), which then lags so far behind
    // that it stops mapping the windows that follow. One request at a time,
    // again only when the last one has had time to be answered.
    if (m_bModal && !isActiveWindow() && (!m_activationAsked.isValid() || m_activationAsked.hasExpired(1000))) {
        m_activationAsked.start();
        activateWindow();
        setFocus();
    }
    m_bPumpCancelOnEscape = cancelOnEscape;
    m_bPumpEscape = m_bPumpButtonUp = false;
    qApp->installEventFilter(this);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    m_bPumpCancelOnEscape = false;
    if (!m_bCancelled && (m_bPumpEscape || m_bPumpButtonUp))
        OnCancel();
}

void CProgressWnd::OnCancel()
{
    if (qb::messageBox(m_strConfirm, m_strTitle, qb::MsgButtons::YesNo, qb::MsgIcon::None) != qb::MsgResult::Yes)
        return;
    if (m_bRememberPosition)
        SaveSettings();
    m_bCancelled = true;
    Hide();
    if (m_bModal)
        QMetaObject::invokeMethod(this, [this] { DestroyWindow(); }, Qt::QueuedConnection);
    if (QWidget *main = qb::mainWindow()) {
        main->raise();
        main->activateWindow();
    }
}

void CProgressWnd::RestoreSettings()
{
    const int x = qb::Profile::getInt(QStringLiteral("Settings"), QStringLiteral("X"), -1);
    const int y = qb::Profile::getInt(QStringLiteral("Settings"), QStringLiteral("Y"), -1);
    const QRect screen = screenRect();
    if (x < 0 || x >= screen.width() || y < 0 || y >= screen.height())
        move(screen.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    else
        move(x, y);
}

void CProgressWnd::SaveSettings()
{
    if (!m_bHasWindow)
        return;
    const QPoint at = frameGeometry().topLeft();
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("X"), at.x());
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("Y"), at.y());
}

bool CProgressWnd::DestroyWindow()
{
    if (!m_bHasWindow)
        return false;
    if (m_bRememberPosition)
        SaveSettings();
    if (m_bModal) {
        m_bModal = false;
        if (m_pDisabledOwner)
            m_pDisabledOwner->setEnabled(true);
        m_pDisabledOwner = nullptr;
    }
    hide();
    delete m_wndProgress;
    delete m_wndCancel;
    m_wndProgress = nullptr;
    m_wndCancel = nullptr;
    m_bHasWindow = false;
    return true;
}

void CProgressWnd::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    if (!m_bmpBackground.isNull())
        p.drawImage(QPoint(0, 0), m_bmpBackground, QRect(0, 0, kClientWidth, kClientHeight));
    p.setPen(kTextColour);
    p.setFont(m_fontText);
    p.drawText(QRect(QPoint(15, 10), QPoint(400, 200)), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_strText);
    p.drawText(QRect(QPoint(15, 105), QPoint(400, 200)), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               m_strDetail);
}
