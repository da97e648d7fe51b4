// A page view with the tool panes 2 to 6 around it, joined as the main window
// joins them: what the view asks of the windows reaches the panes.
#pragma once
#include "view/ViewFixture.h"

#include "panels/DlgColor.h"
#include "panels/DlgHGB.h"
#include "panels/DlgKal.h"
#include "panels/DlgLayout.h"
#include "panels/DlgText.h"
#include "panels/PaneSwitches.h"

#include <QTimer>

#include <memory>

namespace qbtest {

struct PanelHost : RecordingHost {
    CDlgText *text = nullptr;
    CDlgHGB *backgrounds = nullptr;
    CDlgKal *calendar = nullptr;
    CDlgColor *colours = nullptr;
    CDrelmoDoc *doc = nullptr;
    QList<int> shownPanes;

    void ShowToolPane(int pane) override { shownPanes << pane; }
    void LoadTextPanel(const QString &t, const QString &font, int size, int style, COLORREF colour) override
    {
        RecordingHost::LoadTextPanel(t, font, size, style, colour);
        if (text)
            text->LoadFromObject(font, t, size, style, colour);
    }
    void ResetTextPanel() override
    {
        RecordingHost::ResetTextPanel();
        if (text)
            text->ResetControls();
    }
    void SetTextPanelColour(COLORREF c) override
    {
        if (text)
            text->SetPickerColour(c);
    }
    void ApplyTextColourPipette() override
    {
        if (text) {
            text->OnColourSelEndOK();
            text->ShowPipetteOff();
        }
    }
    void SetPanelPageColour(COLORREF c) override
    {
        if (backgrounds)
            backgrounds->SetPickerColour(c);
    }
    void ShowBackgroundList(int list) override
    {
        RecordingHost::ShowBackgroundList(list);
        if (backgrounds)
            backgrounds->ShowList(list);
    }
    void LoadCalendarPanels(const CPictureObjList *page, bool enable) override
    {
        RecordingHost::LoadCalendarPanels(page, enable);
        if (calendar)
            calendar->LoadFromPage(page ? CDlgKal::SettingsOf(*page) : CDlgKal::PageSettings{});
        if (colours) {
            colours->SetColours(page ? CDlgColor::ColoursOf(*page) : CDlgColor::AreaColours{},
                                doc ? doc->m_nCurrentPage : 0);
            if (!enable)
                colours->ApplyToAllButton()->setEnabled(false);
        }
    }
    void FillCalendarSizeLists(int a, int b, int c, int d) override
    {
        RecordingHost::FillCalendarSizeLists(a, b, c, d);
        if (calendar)
            calendar->FillSizeLists(a, b, c, d);
    }
};

class PanelTest : public ViewTest {
protected:
    void TearDown() override
    {
        closeProject();
        ViewTest::TearDown();
    }
    // Panes, view and document go, in that order (a test may start another product).
    void closeProject()
    {
        m_panelHost = PanelHost();
        m_colours.reset();
        m_calendar.reset();
        m_backgrounds.reset();
        m_text.reset();
        m_layout.reset();
        m_view.reset();
        setActiveDocument(nullptr);
        m_doc.reset();
    }

    // A new project with its view and the panes joined to it.
    void startWithPanels(const char *productSwitch)
    {
        start(productSwitch);
        m_panelHost.doc = m_doc.get();
        m_view->SetHost(&m_panelHost);
        auto doc = [this] { return m_doc.get(); };
        auto view = [this] { return m_view.get(); };
        auto show = [this](int n) { m_panelHost.shownPanes << n; };
        m_text = std::make_unique<CDlgText>(nullptr, doc, view, show);
        m_text->resize(200, 700);
        m_backgrounds = std::make_unique<CDlgHGB>(nullptr, doc, view, show);
        m_backgrounds->resize(220, 600);
        m_calendar = std::make_unique<CDlgKal>(nullptr, doc, view, show, [this] { return m_colours.get(); });
        m_colours = std::make_unique<CDlgColor>(nullptr, doc, view, show, [this] { return m_calendar.get(); });
        m_layout = std::make_unique<CDlgLayout>(nullptr, doc, show);
        m_layout->SetCalendarPanes([this] { return m_backgrounds.get(); }, [this] { return m_calendar.get(); },
                                   [this] { return m_colours.get(); });
        m_panelHost.text = m_text.get();
        m_panelHost.backgrounds = m_backgrounds.get();
        m_panelHost.calendar = m_calendar.get();
        m_panelHost.colours = m_colours.get();
    }

    PanelHost m_panelHost;
    std::unique_ptr<CDlgText> m_text;
    std::unique_ptr<CDlgHGB> m_backgrounds;
    std::unique_ptr<CDlgKal> m_calendar;
    std::unique_ptr<CDlgColor> m_colours;
    std::unique_ptr<CDlgLayout> m_layout;
};

} // namespace qbtest
