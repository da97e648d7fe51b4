// The program's modal windows answered as a user would, and a desktop that
// records what it was asked to open, for the tests that start the real program.
#pragma once
#include "platform/Desktop.h"
#include "transfer/DialogFtp.h"
#include "transfer/DialogHttp.h"
#include "view/DrelmoView.h"
#include "wizards/WizardSheet.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>

namespace qbtest {

// Nothing is started and no browser opens: the requests are recorded.
class RecordingDesktop : public qb::Desktop {
public:
    QList<QUrl> opened;
    QStringList started;
    bool openAddress(const QUrl &address) override
    {
        opened << address;
        return true;
    }
    bool launch(const QString &program, const QStringList &) override
    {
        started << program;
        return true;
    }
};

// The program starts without its splash while this lives. The splash blends in
// for half a second, stands for 0.3 s and blends out for 0.2 s, a second of
// waiting each start, and tests that start the program again and again do not
// look at it; the start path test that does keeps it.
struct NoSplash {
    NoSplash() { CDrelmoView::SetSplashShown(false); }
    ~NoSplash() { CDrelmoView::SetSplashShown(true); }
    NoSplash(const NoSplash &) = delete;
    NoSplash &operator=(const NoSplash &) = delete;
};

// The class of a window; the transfer layer's order dialogs have no meta-object of their own.
inline QString kindOf(QWidget *w)
{
    if (dynamic_cast<CDialog_FTP *>(w))
        return QStringLiteral("CDialog_FTP");
    if (dynamic_cast<CDialog_HTTP *>(w))
        return QStringLiteral("CDialog_HTTP");
    return QLatin1String(w->metaObject()->className());
}

// Answers the modal windows as they come up, as a user would: each new one is
// recorded by its class and handed to the next scripted step, or closed when
// no step is left. Steps run from the event loop, so a step may open the next
// window itself.
class ModalDriver : public QObject {
public:
    using Step = std::function<void(QWidget *)>;
    QStringList seen;
    // Each step waits for a window of its kind (any window when the kind is empty).
    std::deque<std::pair<QString, Step>> steps;

    ModalDriver()
    {
        m_timer.setInterval(15);
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start();
    }
    void then(Step step) { steps.emplace_back(QString(), std::move(step)); }
    void then(const char *kind, Step step) { steps.emplace_back(QLatin1String(kind), std::move(step)); }
    // The class names seen, for one check.
    bool saw(const char *className) const { return seen.contains(QLatin1String(className)); }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->property("qbDriven").toBool())
            return;
        w->setProperty("qbDriven", true);
        const QString kind = kindOf(w);
        seen << kind;
        Step step;
        if (!steps.empty() && (steps.front().first.isEmpty() || steps.front().first == kind)) {
            step = std::move(steps.front().second);
            steps.pop_front();
        }
        QPointer<QWidget> window(w);
        QTimer::singleShot(0, this, [window, step] {
            if (!window)
                return;
            if (step)
                step(window);
            else if (window->inherits("CWarnungen"))
                static_cast<QDialog *>(window.data())->accept(); // a warning is read and confirmed
            else if (auto *sheet = qobject_cast<CWizardSheet *>(window.data()))
                sheet->EndSheet(CWizardSheet::kResultCancel);
            else if (auto *d = qobject_cast<QDialog *>(window.data()))
                d->reject();
            else
                window->close();
        });
    }
    QTimer m_timer;
};

} // namespace qbtest
