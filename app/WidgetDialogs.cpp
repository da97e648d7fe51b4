/*
 * Puts the widget dialogs behind the platform layer's warning and progress hooks. A warning
 * request runs a modal dialog on the stack and comes back as its result together with the check
 * box state. A progress request goes through one of two factories, each of which builds an adapter
 * around a member window and hands it out as a ProgressWindow. Create is not part of that
 * interface, so a factory calls it on the concrete type first, and the caller gets either a
 * working window or null.
 */
#include "app/WidgetDialogs.h"

#include "app/ProgressDlg.h"
#include "app/ProgressWnd.h"
#include "platform/Event.h"
#include "app/Warnungen.h"
#include "platform/Progress.h"
#include "platform/Warning.h"

#include <QPushButton>
#include <utility>

namespace qb {

namespace {

class WidgetProgress : public ProgressWindow {
public:
    bool Create(const ProgressRequest &r)
    {
        // A null background is passed on as a null pointer; otherwise the pointer refers into the
        // request itself, which must outlive this call.
        return m_wnd.Create(nullptr, r.title, r.cancelLabel, r.confirm, r.smooth,
                            r.background.isNull() ? nullptr : &r.background);
    }
    bool GoModal() override { return m_wnd.GoModal(); }
    void SetRange(int lower, int upper, int step) override { m_wnd.SetRange(lower, upper, step); }
    int SetPos(int position) override { return m_wnd.SetPos(position); }
    int StepIt() override { return m_wnd.StepIt(); }
    void SetText(const QString &text) override { m_wnd.SetText(text); }
    void SetDetailText(const QString &text) override { m_wnd.SetDetailText(text); }
    void PeekAndPump(bool cancelOnEscape) override { m_wnd.PeekAndPump(cancelOnEscape); }
    bool IsCancelled() const override { return m_wnd.IsCancelled(); }

private:
    CProgressWnd m_wnd;
};

// The transfer dialog behind the progress interface: the cancel button sets
// the dialog's event, which IsCancelled reads; the dialog stays until the
// caller drops it.
class WidgetTransferProgress : public ProgressWindow {
public:
    bool Create(const ProgressRequest &r)
    {
        if (!m_dlg.Create(nullptr, &m_cancel))
            return false;
        m_dlg.setWindowTitle(r.title);
        m_dlg.SetCaption(r.caption.isEmpty() ? r.title : r.caption);
        // An empty label leaves the button with the text the dialog gave it.
        if (!r.cancelLabel.isEmpty())
            m_dlg.CancelButton()->setText(r.cancelLabel);
        m_dlg.CancelButton()->setEnabled(r.cancellable);
        return true;
    }
    bool GoModal() override { return true; } // the transfer dialog disables nothing
    // Only the upper bound reaches the dialog; lower bound and step are dropped, so StepIt below
    // moves by one whatever step was asked for.
    void SetRange(int, int upper, int) override { m_dlg.SetRange(upper); }
    int SetPos(int position) override
    {
        m_dlg.SetPos(position);
        // Returns the position before the change: after SetPos(3), SetPos(7) returns 3, and a
        // following StepIt moves to 8 and returns 7.
        return std::exchange(m_pos, position);
    }
    int StepIt() override { return SetPos(m_pos + 1); }
    void SetText(const QString &text) override { m_dlg.SetStatus(text); }
    void SetDetailText(const QString &text) override { m_dlg.SetSubStatus(text); }
    void SetCaption(const QString &text) override { m_dlg.SetCaption(text); }
    void PeekAndPump(bool) override { m_dlg.PumpMessages(); }
    bool IsCancelled() const override { return m_cancel.IsSet(); }

private:
    ManualResetEvent m_cancel; // outlives the dialog, which holds a pointer to it
    CProgressDlg m_dlg;
    int m_pos = 0;
};

WarningAnswer runWarning(const WarningRequest &r)
{
    if (r.kind == WarningKind::Notice) {
        CWarnungen dlg;
        dlg.m_strMessage = r.message;
        const int result = dlg.DoModal();
        return {result, dlg.m_bDontShowAgain};
    }
    // The dialog switches the warnings off itself, when it goes.
    CWarnungen2 dlg;
    dlg.m_strMessage = r.message;
    dlg.m_bQuestion = r.kind == WarningKind::Question ? 1 : 0;
    const int result = dlg.DoModal();
    // The answer is built before dlg is destroyed, so the check box state is still readable here.
    return {result, dlg.m_bDontShowAgain};
}

} // namespace

void installWidgetWarningsAndProgress()
{
    setWarningHandler(runWarning);
    setProgressFactory([](const ProgressRequest &r) -> std::unique_ptr<ProgressWindow> {
        auto w = std::make_unique<WidgetProgress>();
        // On failure the half-made window is destroyed with w, and the caller must be ready for
        // null.
        if (!w->Create(r))
            return nullptr;
        return w;
    });
    setTransferProgressFactory([](const ProgressRequest &r) -> std::unique_ptr<ProgressWindow> {
        auto w = std::make_unique<WidgetTransferProgress>();
        if (!w->Create(r))
            return nullptr;
        return w;
    });
}

} // namespace qb
