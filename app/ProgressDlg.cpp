/*
 * Shows a transfer's progress and passes a confirmed cancel on to the caller. Create builds the
 * widgets and shows the window; after that SetPos first dispatches pending events, then turns the
 * position into a percentage for bar and title. Button, Esc and close box all end in one question,
 * and a yes only sets the event. The window stays up until DestroyWindow, and m_bCreated tells the
 * methods whether it is there.
 */
#include "app/ProgressDlg.h"

#include "app/ActiveProject.h"
#include "app/DialogUnits.h"

#include <QWindow>
#include "platform/Event.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <cmath>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

// The looping transfer animation: sheets of paper travelling from a computer to
// the shop's server, drawn in code.
class CProgressAnimation : public QWidget {
public:
    explicit CProgressAnimation(QWidget *parent) : QWidget(parent)
    {
        // 30 frames of 60 ms make a loop of about 1.8 seconds.
        m_timer.setInterval(60);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_nFrame = (m_nFrame + 1) % kFrames;
            update();
        });
    }
    void Play() { m_timer.start(); }
    void Stop() { m_timer.stop(); }
    bool IsPlaying() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        const int w = width(), h = height();
        const QColor ink(0, 85, 160);
        p.setPen(QPen(ink, 2));
        p.setBrush(QColor(220, 230, 245));
        p.drawRect(QRectF(6, h * 0.25, h * 0.6, h * 0.45)); // the computer
        p.drawRect(QRectF(w - 6 - h * 0.45, h * 0.1, h * 0.45, h * 0.8)); // the server
        // The path starts 4 pixels right of the computer and ends 8 pixels before the server; the
        // 10 subtracted below is the sheet's own width.
        const double x0 = 10 + h * 0.6, x1 = w - 14 - h * 0.45;
        for (int i = 0; i < 3; ++i) {
            // The three sheets run a third of the loop apart, and fmod wraps them to the start. At
            // frame 15 they stand at about 0.5, 0.83 and 0.17 of the way.
            const double t = std::fmod(double(m_nFrame) / kFrames + i / 3.0, 1.0);
            const double x = x0 + (x1 - x0 - 10) * t;
            // Half a sine wave lifts the sheet into an arc: from 0.45 of the height at both ends
            // up to 0.15 in the middle.
            const double y = h * 0.45 - std::sin(t * 3.14159) * h * 0.3;
            p.setBrush(Qt::white);
            p.setPen(QPen(ink, 1));
            p.drawRect(QRectF(x, y, 10, 12));
        }
    }

private:
    static constexpr int kFrames = 30;
    QTimer m_timer;
    int m_nFrame = 0;
};

namespace {
constexpr const qb::DialogUnits &kProgressUnits = qb::kShellDlgUnits;
} // namespace

// The argument is ignored; a parent is taken only from Create.
CProgressDlg::CProgressDlg(QWidget *) : QDialog(nullptr) {}

CProgressDlg::~CProgressDlg() { DestroyWindow(); }

bool CProgressDlg::Create(QWidget *parent, qb::ManualResetEvent *cancelEvent)
{
    // Stored before the check below, so a call while the window exists returns false but still
    // switches to the new event.
    m_hCancelEvent = cancelEvent;
    if (m_bCreated)
        return false;
    // Must come before setWindowFlags, because setParent with flags replaces the window flags.
    if (parent)
        setParent(parent, Qt::Dialog);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Übertragung zur FTP-Server von Corvantis"));
    setFixedSize(kProgressUnits.size(330, 130));
    setAutoFillBackground(false);
    // Sent from a modal window (the upload list), the dialog belongs to it as
    // the window system sees it, or its cancel button takes no click; it stays
    // a window of its own, which the caller ends.
    if (!parent) {
        QWidget *owner = qb::ownerForPassingWindow();
        // Forces the native window into being, as windowHandle() is null until then; the owner is
        // set before the window is shown.
        winId();
        if (owner && owner->window()->windowHandle() && windowHandle())
            windowHandle()->setTransientParent(owner->window()->windowHandle());
    }

    m_ctlAnimation = new CProgressAnimation(this);
    m_ctlAnimation->setGeometry(kProgressUnits.rect(66, 8, 200, 30));
    m_ctlStatus = new QLabel(this);
    m_ctlStatus->setGeometry(kProgressUnits.rect(19, 52, 290, 28));
    m_ctlStatus->setTextFormat(Qt::PlainText);
    m_ctlStatus->setWordWrap(true);
    m_ctlStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_ctlProgress = new QProgressBar(this);
    m_ctlProgress->setGeometry(kProgressUnits.rect(19, 84, 290, 11));
    m_ctlProgress->setTextVisible(false);
    m_btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_btnCancel->setGeometry(kProgressUnits.rect(140, 109, 50, 14));
    // With auto-default off, Enter does not press the button even when it has the focus; the key
    // reaches keyPressEvent, which swallows it.
    m_btnCancel->setAutoDefault(false);
    m_btnCancel->setDefault(false);
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnCancelButton(); });

    // The bar keeps this range for its life: callers set their own range after
    // Create, and that only changes how positions become percentages.
    m_ctlProgress->setRange(qint16(m_nLower), qint16(m_nUpper));
    m_ctlProgress->setValue(m_nLower);
    m_ctlAnimation->Play();

    m_bCreated = true;
    show();
    activateWindow();
    return true;
}

void CProgressDlg::SetStatus(const QString &text)
{
    if (m_ctlStatus)
        m_ctlStatus->setText(text);
}

QString CProgressDlg::StatusText() const { return m_ctlStatus ? m_ctlStatus->text() : QString(); }

void CProgressDlg::SetRange(int upper)
{
    m_nLower = 0;
    m_nUpper = upper;
}

void CProgressDlg::SetPos(int position)
{
    // Events come first, so a cancel click is handled before the bar moves. A handler may call
    // DestroyWindow here, which the m_bCreated check in UpdatePercent catches, but it must not
    // delete the dialog.
    PumpMessages();
    UpdatePercent(position);
}

void CProgressDlg::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void CProgressDlg::UpdatePercent(int position)
{
    // SetRange makes the lower end 0, so an upper end of 0 would divide by zero below; such a
    // range leaves bar and title unchanged.
    if (m_nUpper == 0 || !m_bCreated)
        return;
    // Computed in 64 bits, since the product can exceed an int: 50,000,000 of 80,000,000 gives
    // 5,000,000,000 / 80,000,000 = 62, the fraction cut off.
    int percent = int((qint64(position) - m_nLower) * 100 / (qint64(m_nUpper) - m_nLower));
    // With an upper end of 100, position 130 shows 30 and 200 shows 0, while exactly 100 stays
    // 100.
    if (percent != 100)
        percent %= 100; // endless busy bars count on wrapping
    m_ctlProgress->setValue(qBound(m_ctlProgress->minimum(), percent, m_ctlProgress->maximum()));
    const QString title = QStringLiteral("%1% %2").arg(percent).arg(m_strCaption);
    // Calls that leave percentage and caption the same do not touch the title.
    if (title != windowTitle())
        setWindowTitle(title);
}

bool CProgressDlg::DestroyWindow()
{
    // Lets the destructor call this again after the caller has already ended the window.
    if (!m_bCreated)
        return false;
    if (m_ctlAnimation)
        m_ctlAnimation->Stop();
    // Only hides: the child widgets stay until the dialog object itself is deleted.
    hide();
    m_bCreated = false;
    return true;
}

// QDialog::reject is not called, so the dialog stays open after Esc or the close box. While the
// cancel button is disabled, both do nothing.
void CProgressDlg::reject()
{
    if (m_btnCancel && m_btnCancel->isEnabled())
        OnCancelButton();
}

void CProgressDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CProgressDlg::OnCancelButton()
{
    const QString question = QStringLiteral(
        "Bei Abbruch der Datenübertragung können wir Ihren\nAuftrag nicht bearbeiten.\n"
        "Wollen Sie die Datenübertragung wirklich abbrechen?");
    if (qb::messageBox(question, windowTitle(), qb::MsgButtons::YesNo, qb::MsgIcon::Information) == qb::MsgResult::Yes)
        OnCancel();
}

void CProgressDlg::OnCancel()
{
    // Without an event a confirmed cancel has no effect.
    if (m_hCancelEvent)
        m_hCancelEvent->Set();
}

void CProgressDlg::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(233, 233, 233));
    // The group box is a white panel below its frame line.
    const QRect group = kProgressUnits.rect(7, 3, 316, 102);
    // The panel starts 7 pixels below the top of the group's rectangle; its other edges stay.
    p.fillRect(group.adjusted(0, 7, 0, 0), Qt::white);
}
