#include "app/WidgetDialogs.h"

#include "app/ProgressWnd.h"
#include "app/Warnungen.h"
#include "platform/Progress.h"
#include "platform/Warning.h"

namespace qb {

namespace {

class WidgetProgress : public ProgressWindow {
public:
    bool Create(const ProgressRequest &r)
    {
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
    return {result, dlg.m_bDontShowAgain};
}

} // namespace

void installWidgetWarningsAndProgress()
{
    setWarningHandler(runWarning);
    setProgressFactory([](const ProgressRequest &r) -> std::unique_ptr<ProgressWindow> {
        auto w = std::make_unique<WidgetProgress>();
        if (!w->Create(r))
            return nullptr;
        return w;
    });
}

} // namespace qb
