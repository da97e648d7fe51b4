#include "app/DrelmoApp.h"

#include "platform/LanguageTexts.h"
#include "app/MainFrame.h"
#include "app/ViewCommands.h"
#include "document/DrelmoDoc.h"
#include "panels/DlgFile.h"
#include "panels/DlgLayout.h"
#include "panels/PicListForm.h"
#include "view/DrelmoView.h"
#include "wizards/WizardStarter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace {
const QString kAppName = QLatin1String(CDrelmoDoc::kAppTitle);
const char *const kExtensions[] = {".qgb", ".qka", ".pos", ".qkr", ".qfo"};
const char *const kFilters[] = {"quenbrook Buch (*.qgb)", "quenbrook Kalender (*.qka)", "quenbrook Poster (*.pos)",
                                "quenbrook Karten (*.qkr)", "quenbrook Fotos (*.qfo)"};
// The page view as the main window knows it: the frame's wizard and undo
// commands, and the view's requests to the windows around it.
class CAppPageView : public CDrelmoView, public CViewCommands, public CPageViewHost {
public:
    CAppPageView(QWidget *parent, CDrelmoDoc *doc, std::function<CMainFrame *()> frame,
                 std::function<CPicListForm *()> picList, std::function<CDlgLayout *()> layoutPane)
        : CDrelmoView(parent, doc), m_frame(std::move(frame)), m_picList(std::move(picList)),
          m_layoutPane(std::move(layoutPane))
    {
        SetHost(this);
    }
    void RunBookWizard() override { StartBookWizard(false); }
    void RunCalendarWizard() override {}
    void RunPosterWizard() override {}
    void RunCardWizard() override {}
    bool HasWizard(int productType) const override { return productType == ProductBook; }
    void RunWizard(int productType) override
    {
        if (productType == ProductBook)
            StartBookWizard(true);
    }
    void StartBookWizard(bool firstStart)
    {
        CDrelmoDoc *doc = activeDocument();
        if (!doc)
            return;
        qb::wizard::StarterHooks hooks;
        hooks.parent = this;
        hooks.firstStart = firstStart;
        hooks.hasMainWindow = [this] { return m_frame() != nullptr; };
        hooks.invalidateView = [this] { update(); };
        hooks.refreshPageStrip = [this] { StartThumbnailRender(); update(); };
        hooks.objectCounter = &m_nNextObjectId;
        // The book wizard's preview button shows the project's preview dialog.
        hooks.preview = [this] {
            if (CMainFrame *f = m_frame())
                f->OnCommand(ID_PREVIEW);
        };
        qb::wizard::RunBookWizard(*doc, hooks);
    }
    void Undo() override { CDrelmoView::Undo(); }
    void Redo() override { CDrelmoView::Redo(); }

    void RelabelMainMenus() override
    {
        if (CMainFrame *f = m_frame())
            f->UpdateMenuTexts();
    }
    void SetStatusText(const QString &text) override
    {
        if (CMainFrame *f = m_frame())
            f->SetStatusText(text);
    }
    void MinimiseMainWindow() override
    {
        if (CMainFrame *f = m_frame())
            f->showMinimized();
    }
    void ShowToolPane(int pane) override
    {
        if (CMainFrame *f = m_frame())
            f->ShowToolPane(pane);
    }
    void MaximizeWorkspace(bool maximised) override
    {
        if (CMainFrame *f = m_frame())
            maximised ? f->MaximizeWorkspace() : f->OnResetWorkspace();
    }
    void UpdatePictureThumbnail(const QString &path, bool placed) override
    {
        if (CPicListForm *list = m_picList())
            list->UpdateThumbnails(path, placed);
    }

    void FillLayoutList() override
    {
        if (CDlgLayout *pane = m_layoutPane())
            pane->FillLayoutList();
    }

private:
    std::function<CMainFrame *()> m_frame;
    std::function<CPicListForm *()> m_picList;
    std::function<CDlgLayout *()> m_layoutPane;
};

} // namespace

CDrelmoApp::CDrelmoApp() = default;

CDrelmoApp::~CDrelmoApp()
{
    if (m_frame)
        m_frame->RemoveCommandTarget(this);
    m_frame.reset();
    CMainFrame::SetViews({});
    CDrelmoDoc::SetUi(DocumentUi{});
    setActiveDocument(nullptr);
}

QMainWindow *CDrelmoApp::MainWindow() const { return m_frame.get(); }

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
        if (m_pView)
            m_pView->OnProjectReset(m_doc->m_formats[m_doc->m_nFormat].m_nFolding == 2);
        if (m_frame)
            m_frame->update();
    };
    ui.stopPictureListFill = [this] {
        if (m_pPicList)
            m_pPicList->WaitForFillThread();
    };
    ui.startPictureListFill = [this] {
        if (m_pPicList)
            m_pPicList->StartFillThread();
    };
    ui.updatePictureThumbnail = [this](int index, bool placed) {
        if (m_pPicList)
            m_pPicList->UpdateThumbnail(index, placed);
    };
    CDrelmoDoc::SetUi(ui);

    // The document's constructor reads the same arguments for the product type.
    CDrelmoDoc::SetCommandLine(args);
    m_doc = std::make_unique<CDrelmoDoc>();
    setActiveDocument(m_doc.get());
    if (!m_doc->IsStartable())
        return false; // the format reader has told the user why
    if (!m_doc->OnNewDocument())
        return false;

    CreateFrame();
    // The page view's first update: layouts, designs and calendar grids behind
    // the splash, and the product wizard.
    if (m_pView)
        m_pView->OnInitialUpdate();
    else
        m_doc->CompleteStartUp();
    QString path;
    if (ParseCommandLine(args, &path) == StartCommand::OpenFile)
        OpenProject(path); // a file that cannot be read leaves the new project, as the message said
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
    CMainFrame::Views views;
    views.pageView = [this](QWidget *parent) -> QWidget * {
        auto *view = new CAppPageView(parent, m_doc.get(), [this] { return m_frame.get(); },
                                      [this] { return m_pPicList; }, [this] { return m_pLayoutPane; });
        m_pView = view;
        QObject::connect(view, &QObject::destroyed, [this] { m_pView = nullptr; });
        return view;
    };
    views.queryClose = [this] {
        OnCloseDocument();
        return true;
    };
    views.toolPanes[0] = [this](QWidget *parent) -> QWidget * {
        return new CDlgFile(parent, [this] { return m_doc.get(); }, [this](int pane) {
            if (m_frame)
                m_frame->ShowToolPane(pane);
        });
    };
    views.toolPanes[2] = [this](QWidget *parent) -> QWidget * {
        auto *pane = new CDlgLayout(parent, [this] { return m_doc.get(); }, [this](int n) {
            if (m_frame)
                m_frame->ShowToolPane(n);
        });
        m_pLayoutPane = pane;
        QObject::connect(pane, &QObject::destroyed, [this] { m_pLayoutPane = nullptr; });
        return pane;
    };
    views.pictureList = [this](QWidget *parent) -> QWidget * {
        auto *list = new CPicListForm(parent, [this] { return m_doc.get(); });
        m_pPicList = list;
        QObject::connect(list, &QObject::destroyed, [this] { m_pPicList = nullptr; });
        return list;
    };
    CMainFrame::SetViews(views);
    m_frame = std::make_unique<CMainFrame>(m_doc.get());
    m_frame->LoadFrame();
    m_frame->AddCommandTarget(this);
    QObject::connect(m_frame.get(), &CMainFrame::fileMenuAboutToShow, m_frame.get(), [this] { OnUpdateRecentFileMenu(); });
    OnUpdateRecentFileMenu();
}

void CDrelmoApp::OnUpdateRecentFileMenu()
{
    if (!m_frame)
        return;
    QStringList texts;
    std::vector<bool> enabled;
    const int type = m_doc ? m_doc->m_nProductType : 0;
    for (int i = 0; i < m_recent.GetSize(); ++i) {
        texts << m_recent.MenuText(i);
        enabled.push_back(CRecentFileList::RecentEntryEnabled(i, texts.back(), type));
    }
    m_frame->SetRecentFileEntries(texts, enabled);
}

QString CDrelmoApp::WithExtension(const QString &path, int productType)
{
    const QString ext = QLatin1String(kExtensions[productType >= 0 && productType <= 4 ? productType : 0]);
    return path.endsWith(ext) ? path : path + ext;
}

QString CDrelmoApp::FileFilter() const { return QLatin1String(kFilters[m_doc->m_nProductType]); }

bool CDrelmoApp::OpenProject(const QString &path)
{
    if (!m_doc->OnOpenDocument(path))
        return false;
    m_recent.Add(QFileInfo(path).absoluteFilePath());
    m_recent.WriteList();
    OnUpdateRecentFileMenu();
    if (m_pView)
        m_pView->OnProjectOpened();
    if (m_frame)
        m_frame->update();
    return true;
}

bool CDrelmoApp::SaveProject(const QString &path)
{
    const QString name = WithExtension(path, m_doc->m_nProductType);
    if (!m_doc->OnSaveDocument(name))
        return false;
    m_recent.Add(QFileInfo(name).absoluteFilePath());
    m_recent.WriteList();
    OnUpdateRecentFileMenu();
    return true;
}

bool CDrelmoApp::OnFileOpen()
{
    const QString path = QFileDialog::getOpenFileName(m_frame.get(), m_doc->m_pTexts->Text(TextKey::MainText25),
                                                      m_doc->m_strWorkFolder, FileFilter());
    return !path.isEmpty() && OpenProject(path);
}

bool CDrelmoApp::OnFileSaveAs() { return DoSave(QString(), true); }

bool CDrelmoApp::OnCommand(int id)
{
    switch (id) {
    case ID_FILE_NEW:
        OnFileNew();
        return true;
    case ID_FILE_OPEN:
        OnFileOpen();
        return true;
    case ID_FILE_SAVE:
        if (m_doc->m_strPathName.isEmpty() || !QFileInfo(m_doc->m_strPathName).isWritable())
            OnFileSaveAs();
        else
            DoSave(m_doc->m_strPathName, true);
        return true;
    case ID_FILE_SAVE_AS:
        OnFileSaveAs();
        return true;
    case ID_SETTINGS:
        OnSettings();
        return true;
    case ID_BOOK_PROPERTIES:
        OnBookProperties();
        return true;
    default:
        break;
    }
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST) {
        const int i = id - ID_FILE_MRU_FILE1;
        if (i < m_recent.GetSize())
            OpenProject(m_recent.Path(i));
        return true;
    }
    return false;
}

bool CDrelmoApp::OnUpdateCommand(int id, CCmdUI &ui)
{
    if (id == ID_FILE_NEW || id == ID_SETTINGS) {
        ui.Enable(true);
        return true;
    }
    if (id == ID_BOOK_PROPERTIES) {
        ui.Enable(HasBookPropertiesDialog());
        return true;
    }
    if (id == ID_FILE_OPEN || id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS) {
        ui.Enable(m_doc->m_nProductType != ProductPhotoPrints);
        return true;
    }
    if (id < ID_FILE_MRU_FILE1 || id > ID_FILE_MRU_LAST)
        return false;
    const int i = id - ID_FILE_MRU_FILE1;
    ui.Enable(i < m_recent.GetSize() &&
              CRecentFileList::RecentEntryEnabled(i, m_recent.MenuText(i), m_doc->m_nProductType));
    return true;
}
