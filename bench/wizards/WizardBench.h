// What the wizards' benches share: the document the shipped catalogue opens,
// and a wizard's waits as the user meets them: a click at a button's middle
// in the sheet's window (through the window system's events, as a mouse gives
// them), timed until the page the click leads to has been painted.
#pragma once
#include "document/DrelmoDoc.h"
#include "platform/MessageBox.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardSheet.h"
#include "bench/order/BookBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QEvent>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace wizardbench {

// A new project in `doc` (made after CDrelmoDoc::SetCommandLine chose the
// product), the active document, its notes off; false when the shipped
// catalogue did not load.
inline bool openDocument(CDrelmoDoc &doc)
{
    if (!doc.IsStartable()) {
        std::printf("the shipped catalogue did not load\n");
        return false;
    }
    setActiveDocument(&doc);
    doc.OnNewDocument();
    doc.CompleteStartUp();
    doc.m_bWarnings = false;
    return true;
}

// The format whose code is `code`, -1 when none is.
inline int formatWithCode(const CDrelmoDoc &doc, const char *code)
{
    for (int i = 0; i < CDrelmoDoc::kFormats; ++i)
        if (doc.m_formats[i].m_strCode == QLatin1String(code))
            return i;
    return -1;
}

// A click at the middle of `w`, pressed and released at that point of the
// sheet's window; returns when the click's handling returns.
inline void clickInSheet(CWizardSheet &sheet, QWidget *w)
{
    const QPoint at = sheet.mapFromGlobal(w->mapToGlobal(w->rect().center()));
    QTest::mouseClick(sheet.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Notes when a page other than `left` is first painted after Arm().
class PagePainted : public QObject {
public:
    PagePainted(CWizardSheet &sheet, int left) : m_sheet(sheet), m_left(left) { qApp->installEventFilter(this); }
    ~PagePainted() override { qApp->removeEventFilter(this); }
    // Counting starts; `since` is the clock the figure is read from.
    void Arm(const QElapsedTimer &since)
    {
        m_since = &since;
        m_at = -1;
    }
    // Events are handled until the page led to is painted (at most `limitMs`);
    // the seconds from the clock's start to that paint, -1 when none came.
    double Wait(int limitMs = 120000)
    {
        QElapsedTimer limit;
        limit.start();
        while (m_at < 0 && limit.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return m_at < 0 ? -1 : double(m_at) / 1e9;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && m_since && m_at < 0 && m_sheet.GetActiveIndex() != m_left) {
            QWidget *page = m_sheet.GetActivePage();
            auto *w = qobject_cast<QWidget *>(o);
            // The page's own paint, not only the sheet's frame around it.
            if (page && w && (w == page || page->isAncestorOf(w)))
                m_at = m_since->nsecsElapsed();
        }
        return false;
    }

private:
    CWizardSheet &m_sheet;
    int m_left;
    const QElapsedTimer *m_since = nullptr;
    qint64 m_at = -1;
};

struct AddAllAndNext {
    double addAll = -1, nextReturned = -1, addAllAndNext = -1;
    // From the click on the last page's way out until its handling returned.
    double wayOut = -1;
    int chosen = 0;
    bool shown = false;
};

// ">>" and Next on the picture page `picturePage` of `sheet`, timed; then,
// with `wayOut`, the button it gives of the page led to clicked `readMs`
// after that page was painted (the user reading it), timed until its click
// returned.
inline AddAllAndNext timeAddAllAndNext(CWizardSheet &sheet, int picturePage, qb::wizard::CPictureListPane &pane,
                                       const QString &folder, const std::function<QWidget *()> &wayOut = {},
                                       int readMs = 0)
{
    AddAllAndNext run;
    pane.ChooseFolder(folder); // as typed into the folder box
    qb::clearShownMessages();
    PagePainted painted(sheet, picturePage);
    QElapsedTimer t;
    t.start();
    painted.Arm(t);
    clickInSheet(sheet, pane.m_pAddAll);
    run.addAll = bookbench::seconds(t);
    run.chosen = pane.m_pChosenList->count();
    clickInSheet(sheet, sheet.Button(CWizardSheet::kIdNext));
    run.nextReturned = bookbench::seconds(t);
    run.addAllAndNext = painted.Wait();
    run.shown = sheet.GetActiveIndex() != picturePage;
    if (QWidget *button = wayOut && run.shown ? wayOut() : nullptr; button && button->isVisible()) {
        // The event loop idles meanwhile, as it does while a user reads: a
        // loop of processEvents would keep a core busy the workers want.
        QEventLoop reading;
        QTimer::singleShot(readMs, &reading, &QEventLoop::quit);
        reading.exec();
        QElapsedTimer w;
        w.start();
        clickInSheet(sheet, button);
        run.wayOut = bookbench::seconds(w);
    }
    for (const qb::MsgRequest &m : qb::shownMessages())
        std::printf("    told: %s\n", qPrintable(m.text.left(200)));
    pane.m_pLoader->Stop();
    return run;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace wizardbench
