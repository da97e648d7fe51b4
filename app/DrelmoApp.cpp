#include "app/DrelmoApp.h"

#include "platform/LanguageTexts.h"
#include "app/MainFrame.h"
#include "app/Start.h"
#include "platform/QtTranslations.h"
#include "app/ViewCommands.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "order/Cart.h"
#include "panels/DlgColor.h"
#include "panels/DlgFile.h"
#include "panels/DlgFormatPoster.h"
#include "panels/DlgHGB.h"
#include "panels/DlgKal.h"
#include "panels/DlgLayout.h"
#include "panels/DlgText.h"
#include "panels/SeitenVorschau.h"
#include "panels/PicListForm.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "view/DrelmoView.h"
#include "order/OrderConfirmation.h"
#include "order/OrderWizard.h"
#include "view/PreviewDlg.h"
#include "wizards/CalendarWizard.h"
#include "wizards/WizardSheet.h"
#include "wizards/WizardStarter.h"

#include <algorithm>
#include <QApplication>
#include <QFileInfo>
#include <QListWidget>
#include <QTimer>

namespace {
const QString kAppName = QLatin1String(CDrelmoDoc::kAppTitle);
// The panes of the main window's columns as the page view reaches them (null
// while a pane does not exist).
struct PaneAccess {
    std::function<CPicListForm *()> picList;
    std::function<CDlgLayout *()> layout;
    std::function<CDlgText *()> text;
    std::function<CDlgHGB *()> backgrounds;
    std::function<CDlgKal *()> calendar;
    std::function<CDlgColor *()> colours;
    std::function<CSeitenVorschau *()> strip;
    std::function<CDlgFile *()> files;
};

// The page view as the main window knows it: the frame's wizard and undo
// commands, and the view's requests to the windows around it.
class CAppPageView : public CDrelmoView, public CViewCommands, public CPageViewHost {
public:
    CAppPageView(QWidget *parent, CDrelmoDoc *doc, std::function<CMainFrame *()> frame, PaneAccess panes)
        : CDrelmoView(parent, doc), m_frame(std::move(frame)), m_panes(std::move(panes))
    {
        SetHost(this);
    }
    // Ctrl+W in the page view: the offline order wizard.
    void StartOrderWizard() override
    {
        if (CDrelmoDoc *doc = activeDocument())
            ::StartOrderWizard(*doc);
    }
    void RunBookWizard() override { StartBookWizard(false); }
    void RunCalendarWizard() override { StartCalendarWizard(false); }
    void RunPosterWizard() override { StartProductWizard(ProductPoster, false); }
    void RunCardWizard() override { StartProductWizard(ProductCards, false); }
    bool HasWizard(int productType) const override
    {
        return productType == ProductBook || productType == ProductCalendar || productType == ProductCards
               || productType == ProductPoster;
    }
    void RunWizard(int productType) override
    {
        if (productType == ProductBook)
            StartBookWizard(true);
        else if (productType == ProductCalendar)
            StartCalendarWizard(true);
        else
            StartProductWizard(productType, true);
    }
    // The card and poster starters.
    void StartProductWizard(int productType, bool firstStart)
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
        hooks.updateMenuTexts = [this](bool horizontal) { UpdateMenuTexts(horizontal); };
        hooks.preview = [this, doc] { ShowPreview(doc); };
        // "Poster weiter bearbeiten": the view starts over on the built poster.
        hooks.viewFirstUpdate = [this] { OnInitialUpdate(); };
        // "Save the project first?" answered yes: the File > Save path.
        hooks.saveProject = m_saveProject;
        // "Bestellen" on the last page: the generated product goes into the cart.
        hooks.addToCart = [doc] { return ::OnAddToCart(*doc); };
        hooks.showPrices = [doc] {
            CBestellenAGB prices(*doc, 1);
            CDrelmoApp::RunDialog(prices);
        };
        // A poster needs only its kind and size: the format dialog stands in for the wizard.
        hooks.posterFormatDialog = [this, doc] {
            CDlgFormatPoster dialog(*doc, this);
            dialog.OnInitDialog();
            dialog.exec();
        };
        if (productType == ProductCards)
            qb::wizard::RunCardWizard(*doc, hooks);
        else if (productType == ProductPoster)
            qb::wizard::RunPosterWizard(*doc, hooks);
        WizardEnded();
    }
    void StartCalendarWizard(bool firstStart)
    {
        CDrelmoDoc *doc = activeDocument();
        if (!doc)
            return;
        qb::wizard::CalendarStarterHooks hooks;
        hooks.parent = this;
        hooks.firstStart = firstStart;
        hooks.invalidateView = [this] { update(); };
        hooks.refreshPageStrip = [this] { StartThumbnailRender(); update(); };
        hooks.showPreview = [this, doc] { ShowPreview(doc); };
        hooks.saveProject = m_saveProject;
        hooks.addToCart = [doc] { return ::OnAddToCart(*doc); };
        qb::wizard::RunCalendarWizard(*doc, hooks);
        WizardEnded();
    }
    void ShowPreview(CDrelmoDoc *doc)
    {
        CVorschau preview(doc, this);
        preview.exec();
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
        // "Save the project first?" answered yes: the File > Save path.
        hooks.saveProject = m_saveProject;
        hooks.objectCounter = &m_nNextObjectId;
        // The book wizard's preview button shows the project's preview dialog.
        hooks.preview = [this] {
            if (CMainFrame *f = m_frame())
                f->OnCommand(ID_PREVIEW);
        };
        // The last page's offline order: the book is generated first, then the order wizard runs.
        hooks.orderOffline = [doc] { ::StartOrderWizard(*doc); };
        hooks.addToCart = [doc] { return ::OnAddToCart(*doc); };
        // Cancel with a CC format: the product properties take over.
        hooks.bookProperties = m_bookProperties;
        // After the book is filled, the welcome window (until it is switched off).
        hooks.welcome = [this, doc] {
            if (!CStart::ShouldShow())
                return;
            CStart welcome(*doc->m_pTexts);
            CDrelmoApp::RunDialog(welcome);
        };
        qb::wizard::RunBookWizard(*doc, hooks);
        WizardEnded();
    }
    // The folder pane and the picture list follow the wizard's picture folder.
    void WizardEnded()
    {
        if (m_wizardEnded)
            m_wizardEnded();
    }
    std::function<void()> m_wizardEnded;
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
        if (CPicListForm *list = m_panes.picList())
            list->UpdateThumbnails(path, placed);
    }
    void ReloadPictureThumbnail(const QString &path, bool placed) override
    {
        if (CPicListForm *list = m_panes.picList())
            list->ReloadThumbnails(path, placed);
    }

    // The panes show the catalogue's layouts and designs as pictures: the
    // document draws them once the catalogue is loaded (posters have none).
    void FillLayoutList() override
    {
        CDrelmoDoc *doc = GetDocument();
        if (doc && doc->m_nProductType != ProductPoster && doc->m_nProductType != ProductPhotoPrints)
            doc->FillLayoutImageList();
        if (CDlgLayout *pane = m_panes.layout())
            pane->FillLayoutList();
    }
    // The calendar's layout pane offers no "für alle" (1301): every month has its own layout.
    void DisableLayoutControl(int id) override
    {
        if (CDlgLayout *pane = m_panes.layout(); pane && id == 1301)
            pane->ApplyToAllButton()->setEnabled(false);
    }

    std::function<void()> m_saveProject;
    std::function<void()> m_bookProperties;
    std::function<void(const QStringList &)> m_openProjects;
    void OpenProjects(const QStringList &paths) override
    {
        if (m_openProjects)
            m_openProjects(paths);
    }
    // --- text panel ---
    void LoadTextPanel(const QString &text, const QString &font, int size, int style, COLORREF colour) override
    {
        if (CDlgText *pane = m_panes.text())
            pane->LoadFromObject(font, text, size, style, colour);
    }
    void ResetTextPanel() override
    {
        if (CDlgText *pane = m_panes.text())
            pane->ResetControls();
    }
    void EnableTextPanel(bool enabled) override
    {
        if (CDlgText *pane = m_panes.text())
            pane->setEnabled(enabled);
    }
    void SetTextPanelColour(COLORREF colour) override
    {
        if (CDlgText *pane = m_panes.text())
            pane->SetPickerColour(colour);
    }
    void ApplyTextColourPipette() override
    {
        if (CDlgText *pane = m_panes.text()) {
            pane->OnColourSelEndOK();
            pane->ShowPipetteOff();
        }
    }

    // --- backgrounds panel ---
    void SetPanelPageColour(COLORREF colour) override
    {
        if (CDlgHGB *pane = m_panes.backgrounds())
            pane->SetPickerColour(colour);
    }
    void ApplyPanelPageColourPipette() override
    {
        if (CDlgHGB *pane = m_panes.backgrounds()) {
            pane->OnColourSelEndOK();
            pane->ShowPipetteOff();
        }
    }
    void ShowBackgroundList(int list) override
    {
        if (CDlgHGB *pane = m_panes.backgrounds())
            pane->ShowList(list);
    }
    void FillDesignList() override
    {
        CDrelmoDoc *doc = GetDocument();
        if (doc && doc->m_nProductType != ProductPhotoPrints)
            doc->FillThemeImageLists();
        if (CDlgHGB *pane = m_panes.backgrounds())
            pane->FillDesignList();
    }

    // --- calendar and colour panels ---
    void LoadCalendarPanels(const CPictureObjList *page, bool enableApplyToAll) override
    {
        CDrelmoDoc *doc = GetDocument();
        if (CDlgKal *pane = m_panes.calendar())
            pane->LoadFromPage(page ? CDlgKal::SettingsOf(*page) : CDlgKal::PageSettings{});
        if (CDlgColor *pane = m_panes.colours()) {
            pane->SetColours(page ? CDlgColor::ColoursOf(*page) : CDlgColor::AreaColours{},
                             doc ? doc->m_nCurrentPage : 0);
            if (!enableApplyToAll)
                pane->ApplyToAllButton()->setEnabled(false);
        }
    }
    void FillCalendarSizeLists(int title, int weekdays, int days, int weekNumbers) override
    {
        if (CDlgKal *pane = m_panes.calendar())
            pane->FillSizeLists(title, weekdays, days, weekNumbers);
    }

    // --- page strip ---
    void PageContentChanged(int page) override
    {
        if (CSeitenVorschau *strip = m_panes.strip())
            strip->ScheduleThumbnail(page);
    }
    void StartThumbnailRender() override
    {
        if (CSeitenVorschau *strip = m_panes.strip())
            strip->StartThumbnailThread();
    }
    void UpdateStripButtons(int currentPage) override
    {
        if (CSeitenVorschau *strip = m_panes.strip()) {
            const QSignalBlocker block(strip->List());
            strip->List()->setCurrentRow(currentPage);
            strip->UpdateButtons();
        }
    }

    void RelabelPanels() override
    {
        if (CSeitenVorschau *strip = m_panes.strip())
            strip->UpdateCaptions();
        if (CDlgText *pane = m_panes.text())
            pane->SetTexts();
        if (CDlgLayout *pane = m_panes.layout())
            pane->SetTexts();
        if (CDlgHGB *pane = m_panes.backgrounds())
            pane->SetTexts();
        if (CDlgKal *pane = m_panes.calendar())
            pane->SetTexts();
        if (CDlgColor *pane = m_panes.colours())
            pane->SetTexts();
        if (CDlgFile *pane = m_panes.files())
            pane->SetTexts();
    }

private:
    std::function<CMainFrame *()> m_frame;
    PaneAccess m_panes;
};

// Remembers a pane while it exists.
template <class Pane>
Pane *track(Pane *pane, Pane *&slot)
{
    slot = pane;
    QObject::connect(pane, &QObject::destroyed, [&slot] { slot = nullptr; });
    return pane;
}

} // namespace

CDrelmoApp::CDrelmoApp() = default;

CDrelmoApp::~CDrelmoApp()
{
    if (m_frame)
        m_frame->RemoveCommandTarget(this);
    m_frame.reset();
    CMainFrame::SetViews({});
    CWizardSheet::SetQuitHandler({});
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
        UpdatePanes();
    };
    ui.stopPictureListFill = [this] {
        if (m_pPicList)
            m_pPicList->WaitForFillThread();
    };
    ui.startPictureListFill = [this] {
        if (m_pPicList)
            m_pPicList->StartFillThread();
    };
    ui.refreshPageStrip = [this] {
        if (m_pStrip)
            m_pStrip->StartThumbnailThread();
    };
    ui.refreshLayoutPane = [this] {
        if (m_pLayoutPane)
            m_pLayoutPane->RefreshPanels();
        else
            m_doc->FillLayoutImageList();
    };
    // Previews of an opened project arrive after the window shows.
    ui.picturesArrived = [this](const std::vector<int> &pages) {
        if (m_pView && std::binary_search(pages.begin(), pages.end(), m_doc->m_nCurrentPage))
            m_pView->InvalidateAll();
        if (m_pStrip)
            m_pStrip->PicturesArrived(pages);
    };
    ui.updatePictureThumbnail = [this](int index, bool placed) {
        if (m_pPicList)
            m_pPicList->UpdateThumbnail(index, placed);
    };
    CDrelmoDoc::SetUi(ui);
    CWizardSheet::SetQuitHandler([this] { return QuitFromWizard(); });

    // The document's constructor reads the same arguments for the product type.
    CDrelmoDoc::SetCommandLine(args);
    m_doc = std::make_unique<CDrelmoDoc>();
    setActiveDocument(m_doc.get());
    if (!m_doc->IsStartable())
        return false; // the format reader has told the user why
    // A path that names no project is refused before the wizard runs: it
    // could never be opened, and the wizard's work would be lost when the
    // start ends on it.
    if (!m_doc->m_bOpenedFromCommandLine && !m_doc->m_strOpenPath.isEmpty()) {
        qb::messageBox(m_doc->m_pTexts->MessageText(TextKey::MessagesStrings44, m_doc->m_strOpenPath), QString(),
                       qb::MsgButtons::Ok, qb::MsgIcon::Error);
        return EndStartOnProject();
    }
    QString path;
    const StartCommand command = ParseCommandLine(args, &path);
    // A project that is not there is reported before the start shows anything,
    // under its full path: a relative name does not say where it was looked for.
    if (command == StartCommand::OpenFile && !QFileInfo(path).isFile()) {
        qb::messageBox(m_doc->m_pTexts->MessageText(TextKey::MessagesProjectMissing, QFileInfo(path).absoluteFilePath()),
                       QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
        return EndStartOnProject();
    }
    if (!m_doc->OnNewDocument())
        return false;
    qb::applyQtTranslations(m_doc->m_pTexts->Text(TextKey::LanguageExt));

    CreateFrame();
    // The page view's first update: layouts, designs and calendar grids behind
    // the splash, and the product wizard.
    if (m_pView)
        m_pView->OnInitialUpdate();
    else
        m_doc->CompleteStartUp();
    // A project named on the command line that cannot be opened ends the
    // start: the open operation has said why, and a new project in its place
    // would only be mistaken for it.
    if (command == StartCommand::OpenFile && !OpenProject(path))
        return EndStartOnProject();
    // Quit from the wizard at the start: the window is not shown first.
    if (m_bEnding) {
        m_frame->close();
        return true;
    }
    if (show)
        m_frame->showMaximized();
    return true;
}

bool CDrelmoApp::AskCloseQuestions()
{
    if (!SaveModified())
        return false; // Cancel, or the save failed: the designer stays
    OnCloseDocument(); // the orders still waiting
    return true;
}

bool CDrelmoApp::QuitFromWizard()
{
    // What closing the program asks comes in front of the wizard: Cancel
    // leaves the user in it, nothing lost.
    if (!AskCloseQuestions())
        return false;
    m_bCloseAsked = true;
    m_bEnding = true;
    // Once the wizard is down. At the start the start closes the window
    // itself; in the running program its loop ends with the window.
    QTimer::singleShot(0, m_frame.get(), [this] {
        if (m_frame)
            m_frame->close();
    });
    return true;
}

bool CDrelmoApp::EndStartOnProject()
{
    // The user wanted to work on something and is left with nothing on the
    // screen: the launcher comes back to choose again, as after File > New.
    // The user has been told about the file; a launcher that cannot start
    // adds nothing to that.
    qb::desktop().startProgram(LauncherPath(), {});
    return false;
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
        PaneAccess panes{[this] { return m_pPicList; },        [this] { return m_pLayoutPane; },
                         [this] { return m_pTextPane; },       [this] { return m_pBackgroundPane; },
                         [this] { return m_pCalendarPane; },   [this] { return m_pColourPane; },
                         [this] { return m_pStrip; },          [this] { return m_pFilePane; }};
        auto *view = new CAppPageView(parent, m_doc.get(), [this] { return m_frame.get(); }, std::move(panes));
        view->m_saveProject = [this] { OnFileSave(); };
        view->m_bookProperties = [this] { OnBookProperties(); };
        view->m_openProjects = [this](const QStringList &paths) { OnDropFiles(paths); };
        view->m_wizardEnded = [this] {
            if (m_pFilePane)
                m_pFilePane->ShowFolder(m_doc->m_strPictureFolder);
            // A poster started as a scrapbook poster offers its designs only.
            if (m_pBackgroundPane && m_doc->m_nProductType == ProductPoster)
                m_pBackgroundPane->SetDesignMode(m_doc->m_bScrapbook);
        };
        m_pView = view;
        QObject::connect(view, &QObject::destroyed, [this] { m_pView = nullptr; });
        return view;
    };
    views.queryClose = [this] { return m_bCloseAsked || AskCloseQuestions(); };
    views.toolPanes[0] = [this](QWidget *parent) -> QWidget * {
        return track(new CDlgFile(parent, [this] { return m_doc.get(); },
                                  [this](int pane) {
                                      if (m_frame)
                                          m_frame->ShowToolPane(pane);
                                  }),
                     m_pFilePane);
    };
    views.toolPanes[2] = [this](QWidget *parent) -> QWidget * {
        auto *pane = new CDlgLayout(parent, [this] { return m_doc.get(); }, [this](int n) {
            if (m_frame)
                m_frame->ShowToolPane(n);
        });
        pane->SetCalendarPanes([this] { return m_pBackgroundPane; }, [this] { return m_pCalendarPane; },
                               [this] { return m_pColourPane; });
        return track(pane, m_pLayoutPane);
    };
    auto showPane = [this](int n) {
        if (m_frame)
            m_frame->ShowToolPane(n);
    };
    auto view = [this] { return m_pView; };
    auto doc = [this] { return m_doc.get(); };
    views.toolPanes[1] = [=, this](QWidget *parent) -> QWidget * {
        return track(new CDlgText(parent, doc, view, showPane), m_pTextPane);
    };
    views.toolPanes[3] = [=, this](QWidget *parent) -> QWidget * {
        return track(new CDlgHGB(parent, doc, view, showPane), m_pBackgroundPane);
    };
    views.toolPanes[4] = [=, this](QWidget *parent) -> QWidget * {
        return track(new CDlgKal(parent, doc, view, showPane, [this] { return m_pColourPane; }), m_pCalendarPane);
    };
    views.toolPanes[5] = [=, this](QWidget *parent) -> QWidget * {
        return track(new CDlgColor(parent, doc, view, showPane, [this] { return m_pCalendarPane; }), m_pColourPane);
    };
    views.pageStrip = [=, this](QWidget *parent) -> QWidget * {
        return track(new CSeitenVorschau(parent, doc, view), m_pStrip);
    };
    views.pictureList = [this](QWidget *parent) -> QWidget * {
        auto *list = new CPicListForm(parent, [this] { return m_doc.get(); });
        m_pPicList = list;
        QObject::connect(list, &QObject::destroyed, [this] { m_pPicList = nullptr; });
        return list;
    };
    OrderWizardHooks orderHooks = GetOrderWizardHooks();
    orderHooks.preview = [this](CDrelmoDoc &doc) {
        CVorschau preview(&doc, m_frame.get());
        preview.exec();
    };
    SetOrderWizardHooks(orderHooks);
    views.runPreview = [this] {
        CVorschau preview(m_doc.get(), m_frame.get());
        preview.exec();
    };
    CMainFrame::SetViews(views);
    m_frame = std::make_unique<CMainFrame>(m_doc.get());
    m_frame->LoadFrame();
    m_frame->AddCommandTarget(this);
    QObject::connect(m_frame.get(), &CMainFrame::fileMenuAboutToShow, m_frame.get(), [this] { OnUpdateRecentFileMenu(); });
    QObject::connect(m_frame.get(), &CMainFrame::filesDropped, m_frame.get(),
                     [this](const QStringList &paths) { OnDropFiles(paths); });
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
    const QString ext = CDrelmoDoc::ProjectExtension(productType);
    return path.endsWith(ext) ? path : path + ext;
}

void CDrelmoApp::UpdatePanes()
{
    // The panes hide what the product has no use for and start over on the project.
    if (m_pTextPane)
        m_pTextPane->OnInitialUpdate();
    if (m_pBackgroundPane)
        m_pBackgroundPane->OnInitialUpdate();
    if (m_pLayoutPane) {
        m_pLayoutPane->OnInitialUpdate();
        m_pLayoutPane->RefreshPanels();
    }
    if (m_frame)
        m_frame->update();
}

bool CDrelmoApp::OpenProject(const QString &path)
{
    if (!m_doc->OnOpenDocument(path))
        return false;
    m_recent.Add(QFileInfo(path).absoluteFilePath());
    m_recent.WriteList();
    OnUpdateRecentFileMenu();
    // Nothing of the project shown before stays: the panes, then the view
    // with the panels of its page and the page strip, all from the opened one.
    UpdatePanes();
    if (m_pView)
        m_pView->OnProjectOpened();
    if (m_pFilePane)
        m_pFilePane->ShowFolder(ProjectPicturesFolder(*m_doc));
    // An opened poster may be a scrapbook poster: its pane offers designs only.
    if (m_pBackgroundPane && m_doc->m_nProductType == ProductPoster)
        m_pBackgroundPane->SetDesignMode(m_doc->m_bScrapbook);
    if (m_frame)
        m_frame->UpdateTitle();
    return true;
}

QString CDrelmoApp::ProjectPicturesFolder(const CDrelmoDoc &doc)
{
    for (const QString &picture : doc.m_usedPictures) {
        const QString folder = QFileInfo(picture).absolutePath();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QString();
}

bool CDrelmoApp::SaveProject(const QString &path)
{
    const QString name = WithExtension(path, m_doc->m_nProductType);
    if (!m_doc->OnSaveDocument(name))
        return false;
    m_recent.Add(QFileInfo(name).absoluteFilePath());
    m_recent.WriteList();
    OnUpdateRecentFileMenu();
    if (m_frame)
        m_frame->UpdateTitle();
    return true;
}

bool CDrelmoApp::OnFileOpen()
{
    const int type = m_doc->m_nProductType >= 0 && m_doc->m_nProductType <= 4 ? m_doc->m_nProductType : 0;
    qb::FileDialogRequest request;
    request.title = m_doc->m_pTexts->Text(TextKey::MainText25);
    request.initialName = m_doc->m_strWorkFolder + QLatin1Char('/');
    // The projects folder only the first time: then where the user last opened one.
    request.initialIsDefault = true;
    // Only the product's own kind of project is offered.
    request.filter = FileFilter(type);
    const QString path = qb::openFileDialog(request);
    return !path.isEmpty() && SaveModified() && OpenProject(path);
}

bool CDrelmoApp::OnFileSaveAs() { return DoSave(QString(), true); }

void CDrelmoApp::OnDropFiles(const QStringList &paths)
{
    if (m_frame) {
        m_frame->raise();
        m_frame->activateWindow();
    }
    // A file this designer cannot open is refused before the save question:
    // answering it would be for nothing.
    for (const QString &path : paths)
        if (!path.isEmpty() && m_doc->CheckProjectKind(path) && SaveModified())
            OpenProject(path);
}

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
        OnFileSave();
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
    case ID_ADD_TO_CART:
        OnAddToCart();
        return true;
    case ID_CART:
        OnCart();
        return true;
    case ID_DELETE_CART:
        DeleteCart();
        return true;
    case ID_UPLOAD:
        OnUpload();
        return true;
    case ID_TRANSFER_FTP:
        OnTransferDialog(false);
        return true;
    case ID_BURN_CD:
        OnTransferDialog(true);
        return true;
    case ID_TERMS:
        OnTerms();
        return true;
    case ID_APP_ABOUT:
        OnAppAbout();
        return true;
    default:
        break;
    }
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST) {
        const int i = id - ID_FILE_MRU_FILE1;
        if (i < m_recent.GetSize() && SaveModified())
            OpenProject(m_recent.Path(i));
        return true;
    }
    return false;
}

bool CDrelmoApp::OnUpdateCommand(int id, CCmdUI &ui)
{
    if (id == ID_FILE_NEW || id == ID_SETTINGS || id == ID_ADD_TO_CART || id == ID_UPLOAD || id == ID_TRANSFER_FTP ||
        id == ID_BURN_CD || id == ID_TERMS || id == ID_APP_ABOUT) {
        ui.Enable(true);
        return true;
    }
    if (id == ID_CART || id == ID_DELETE_CART) {
        // Only a stored cart can be opened or forgotten; the cart button says whether there is one.
        const bool hasCart = !GetCartID().isEmpty();
        ui.Enable(hasCart);
        if (m_frame)
            m_frame->SetCartToolTip(hasCart);
        return true;
    }
    if (id == ID_BOOK_PROPERTIES) {
        // Photo prints have no properties to set: no empty dialog is offered.
        ui.Enable(HasBookPropertiesDialog() && m_doc->m_nProductType != ProductPhotoPrints);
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
