#include "app/DrelmoApp.h"

#include "document/DrelmoDoc.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <cstdio>

namespace {
const QString kAppName = QLatin1String(CDrelmoDoc::kAppTitle);
} // namespace

CDrelmoApp::CDrelmoApp() = default;

CDrelmoApp::~CDrelmoApp()
{
    CDrelmoDoc::SetUi(DocumentUi{});
    setActiveDocument(nullptr);
}

CDrelmoApp::StartCommand CDrelmoApp::ParseCommandLine(const QStringList &args, QString *path)
{
    for (const QString &arg : args) {
        if (arg.isEmpty() || CDrelmoDoc::ProductFromSwitch(arg) >= 0 || arg.startsWith(QLatin1Char('-')))
            continue;
        if (path)
            *path = arg;
        return StartCommand::OpenFile;
    }
    return StartCommand::NewFile;
}

bool CDrelmoApp::InitInstance(const QStringList &args, bool show)
{
    QCoreApplication::setApplicationName(kAppName);
    m_recent.ReadList();

    DocumentUi ui;
    ui.mainWindowExists = [this] { return m_frame != nullptr; };
    ui.afterNewDocument = [this] {
        if (m_frame)
            m_frame->update();
    };
    CDrelmoDoc::SetUi(ui);

    // The document's constructor reads the same arguments for the product type.
    CDrelmoDoc::SetCommandLine(args);
    m_doc = std::make_unique<CDrelmoDoc>();
    setActiveDocument(m_doc.get());
    if (!m_doc->IsStartable())
        return false; // the format reader has told the user why

    QString path;
    if (ParseCommandLine(args, &path) == StartCommand::OpenFile) {
        // Projects are read by the project file reader, which is not part of
        // this program yet: start a new project of the file's product instead.
        std::fprintf(stderr, "quenbrook: opening %s is not available yet; starting a new project\n",
                     qPrintable(path));
    }
    if (!m_doc->OnNewDocument())
        return false;

    CreateFrame();
    // The page view's first update: layouts, designs and calendar grids.
    m_doc->CompleteStartUp();
    if (show)
        m_frame->showMaximized();
    return true;
}

int CDrelmoApp::ExitInstance(int code)
{
    m_recent.WriteList();
    return code;
}

void CDrelmoApp::CreateFrame()
{
    m_frame = std::make_unique<QMainWindow>();
    m_frame->setWindowTitle(kAppName);
    m_frame->resize(1024, 700);
    m_fileMenu = m_frame->menuBar()->addMenu(QStringLiteral("&Datei"));
    QObject::connect(m_fileMenu, &QMenu::aboutToShow, m_frame.get(), [this] { OnUpdateRecentFileMenu(m_fileMenu); });
    OnUpdateRecentFileMenu(m_fileMenu);
}

void CDrelmoApp::OnUpdateRecentFileMenu(QMenu *menu)
{
    if (!menu)
        return;
    menu->clear();
    const int type = m_doc ? m_doc->m_nProductType : 0;
    for (int i = 0; i < m_recent.GetSize(); ++i) {
        const QString text = m_recent.MenuText(i);
        QAction *a = menu->addAction(text);
        a->setEnabled(CRecentFileList::RecentEntryEnabled(i, text, type));
    }
    if (m_recent.GetSize() > 0)
        menu->addSeparator();
    QAction *quit = menu->addAction(QStringLiteral("&Beenden"));
    QObject::connect(quit, &QAction::triggered, m_frame.get(), &QMainWindow::close);
}
