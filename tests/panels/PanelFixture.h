// The program started as a user starts it (its start path, its main window
// with the tool panes 2 to 6 around the page view): the tests reach the
// program's own panes, view and document, filled and joined by the program.
#pragma once
#include "view/ViewFixture.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "panels/DlgColor.h"
#include "panels/DlgHGB.h"
#include "panels/DlgKal.h"
#include "panels/DlgLayout.h"
#include "panels/DlgText.h"
#include "panels/PaneSwitches.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Warning.h"

#include <QTimer>

#include <memory>

namespace qbtest {

class PanelTest : public ViewTest {
protected:
    void TearDown() override
    {
        closeProject();
        ViewTest::TearDown();
    }
    // The program ends (a test may start another product). Window, panes, view
    // and document are the program's: the fixture's pointers only borrow them.
    void closeProject()
    {
        (void)m_colours.release();
        (void)m_calendar.release();
        (void)m_backgrounds.release();
        (void)m_text.release();
        (void)m_layout.release();
        (void)m_view.release();
        (void)m_doc.release();
        if (m_app) {
            if (CMainFrame *f = frame()) {
                m_app->Document()->SetModifiedFlag(false);
                f->close();
            }
            m_app.reset();
        }
        setActiveDocument(nullptr);
    }

    // The program started on a new project of the product, without its wizard;
    // questions and warnings are recorded instead of shown.
    void startWithPanels(const char *productSwitch)
    {
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
        m_app = std::make_unique<CDrelmoApp>();
        ASSERT_TRUE(qb::startProgram(*m_app, {QString::fromLatin1(productSwitch)}, true));
        qb::setMessageHandler(nullptr);
        qb::setWarningHandler(nullptr);
        CMainFrame *f = frame();
        ASSERT_TRUE(f);
        m_doc.reset(m_app->Document());
        m_doc->m_bWarnings = false;
        m_view.reset(dynamic_cast<CDrelmoView *>(f->InnerSplitter().GetPane(0, 0)));
        m_text.reset(f->findChild<CDlgText *>());
        m_backgrounds.reset(f->findChild<CDlgHGB *>());
        m_calendar.reset(f->findChild<CDlgKal *>());
        m_colours.reset(f->findChild<CDlgColor *>());
        m_layout.reset(f->findChild<CDlgLayout *>());
        ASSERT_TRUE(m_view && m_text && m_backgrounds && m_calendar && m_colours && m_layout);
    }
    CMainFrame *frame() const { return m_app ? static_cast<CMainFrame *>(m_app->MainWindow()) : nullptr; }
    // The tool pane the main window shows (1 to 6).
    int shownPane() const { return frame()->CurrentToolPane(); }

    std::unique_ptr<CDrelmoApp> m_app;
    std::unique_ptr<CDlgText> m_text;
    std::unique_ptr<CDlgHGB> m_backgrounds;
    std::unique_ptr<CDlgKal> m_calendar;
    std::unique_ptr<CDlgColor> m_colours;
    std::unique_ptr<CDlgLayout> m_layout;
};

} // namespace qbtest
