// The designer's application object and start-up: one document, one frame,
// one view per process. InitInstance reads the settings through the document's
// constructor (language, product, catalogue), makes the new project or opens
// the named one, and shows the main window; false ends the program.
// It also answers the frame's file commands: open, save, save as and the
// recent-file entries. Lives on the user-interface thread for the whole run.
#pragma once
#include "app/RecentFileList.h"
#include "platform/CommandTarget.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CDrelmoDoc;
class CDrelmoView;
class CPicListForm;
class CDlgLayout;
class CDlgText;
class CDlgHGB;
class CDlgKal;
class CDlgColor;
class CDlgFile;
class CSeitenVorschau;
class CMainFrame;
class QDialog;
class QMainWindow;

// What the product-properties dialog hands back besides what it writes into
// the document while it is open: the page count as the user typed it.
// The page numbering is handed in before the dialog runs and taken over
// into a book after OK.
struct BookPropertiesAnswer {
    QString pageCountText;
    bool pageNumbers = false;
    int pageNumberPosition = 1;
    QString pageNumberFont;
    int pageNumberSize = 56;
    unsigned pageNumberColour = 0;
};

class CDrelmoApp : public CCmdTarget {
public:
    enum class StartCommand { NewFile, OpenFile };

    CDrelmoApp();
    ~CDrelmoApp() override;
    CDrelmoApp(const CDrelmoApp &) = delete;
    CDrelmoApp &operator=(const CDrelmoApp &) = delete;

    // args: the process arguments without the program name. A QApplication
    // must exist. `show` false keeps the window hidden (tests). A project path
    // on the command line that cannot be opened ends the start (false), the
    // open operation having told the user why.
    bool InitInstance(const QStringList &args, bool show = true);
    int ExitInstance(int code);
    // The user quit the program from a product wizard, the close's questions
    // answered: the main window closes (at once when the wizard came at the
    // start, which then shows nothing), and the program ends without running
    // its event loop when it had not started it yet.
    bool IsEnding() const { return m_bEnding; }

    // The start-up command: a product switch alone (or nothing) makes a new
    // project; the first other argument not starting with '-' is the project to open.
    static StartCommand ParseCommandLine(const QStringList &args, QString *path);

    CDrelmoDoc *Document() const { return m_doc.get(); }
    QMainWindow *MainWindow() const;
    CRecentFileList &RecentFiles() { return m_recent; }
    // Fills the File menu's recent entries with the greying rule.
    void OnUpdateRecentFileMenu();

    // Opens a project into the one document and remembers it; false (and the
    // open project unchanged) when it cannot be read.
    bool OpenProject(const QString &path);
    // The folder the project's pictures came from: that of its first placed
    // picture whose folder still exists; empty when there is none.
    static QString ProjectPicturesFolder(const CDrelmoDoc &doc);
    // The tool panes start over on the project in the document (a new or an opened one).
    void UpdatePanes();
    // Files dropped on the main window: each is opened in turn as a project,
    // after the save question for the project it replaces.
    void OnDropFiles(const QStringList &paths);
    // Saves under the path; the product's extension is appended when the name
    // does not end in it exactly.
    bool SaveProject(const QString &path);
    static QString WithExtension(const QString &path, int productType);

    // The document's command table: File > New through the launcher, save
    // with the file dialog, the preferences and the product properties.
    bool OnFileNew();
    // Asks for a name when path is empty; true when the project was written.
    // A failed save leaves any existing file of that name as it was.
    bool DoSave(const QString &path, bool replace);
    // Saves under the project's own path, or asks for a name when it has none
    // (or cannot be written there); the dialog then proposes `proposed`.
    bool OnFileSave(const QString &proposed = QString());
    // Before the project is dropped (close, New, Open, a recent file): asks
    // whether to save a modified project. True: the caller may go on; false
    // (Cancel, or the save failed): everything stays as it was.
    bool SaveModified();
    bool OnSettings();
    bool OnBookProperties();
    // Before the designer closes: order files still waiting in the order
    // folder are offered for sending. Returns the files it found.
    QStringList OnCloseDocument();
    QString OrderFolder() const;
    // The launcher in the program's own folder.
    static QString LauncherPath();
    // A start that was to open a named project and cannot: starts the
    // launcher again and returns false (the program ends).
    bool EndStartOnProject();

    // How modal dialogs run: exec() unless a test installed a runner that
    // drives the dialog and returns its result.
    using DialogRunner = std::function<int(QDialog &)>;
    static void SetDialogRunner(DialogRunner runner);
    // The product-properties dialog: writes format, page size, design and
    // calendar start into the document while open; true for OK. None
    // installed: the command does nothing.
    using BookPropertiesDialog = std::function<bool(CDrelmoDoc &, BookPropertiesAnswer &)>;
    static void SetBookPropertiesDialog(BookPropertiesDialog dialog);
    static bool HasBookPropertiesDialog();
    // The scrapbook design picker the product properties run when a scrapbook
    // format has no scrapbook design yet: sets m_nTheme, true for OK. None
    // installed: counts as cancelled.
    using ScrapbookDesignDialog = std::function<bool(CDrelmoDoc &)>;
    static void SetScrapbookDesignDialog(ScrapbookDesignDialog dialog);

    // The cart commands: put the project into the shop's cart, open the cart,
    // forget the cart. The cart itself is opened by what SetCartOpener
    // installed; without one the user is told it is not available.
    void OnAddToCart();
    void OnCart();
    using CartOpener = std::function<void(CDrelmoDoc &)>;
    static void SetCartOpener(CartOpener opener);
    // "Datenupload": the dialog that sends orders left in a folder by HTTP.
    // It belongs to the transfer layer, which the program installs here;
    // without one the user is told it is not available.
    void OnUpload();
    using UploadOpener = std::function<void(CDrelmoDoc &)>;
    static void SetUploadOpener(UploadOpener opener);
    // The leftover-order dialog of the transfer layer: by FTP (command 32784)
    // or onto a CD (32785, cd true). Installed by the program.
    void OnTransferDialog(bool cd);
    using TransferDialogOpener = std::function<void(CDrelmoDoc &, bool cd)>;
    static void SetTransferDialogOpener(TransferDialogOpener opener);
    // Help > AGB: the terms; Help > Info: the About box.
    void OnTerms();
    void OnAppAbout();
    // Runs a modal dialog as the application runs dialogs (a test's runner, else exec()).
    static int RunDialog(QDialog &dialog);

    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, CCmdUI &ui) override;

private:
    void CreateFrame();
    // The file dialogs' filter of a product's projects, in the user's language.
    QString FileFilter(int productType) const;
    bool OnFileOpen();
    bool OnFileSaveAs();
    // The save dialog proposing initialName; empty when cancelled.
    QString PromptSaveName(const QString &initialName) const;
    // Writes the project under the name (extension appended); with replace the
    // project takes that name, else it is a copy.
    bool WriteProject(const QString &name, bool replace);

    // What closing the designer asks: an unsaved project, the orders still
    // waiting. False: the user stays.
    bool AskCloseQuestions();
    // "Programm beenden" on a wizard's first page: the close's questions,
    // then the program ends. False: the user stays in the wizard.
    bool QuitFromWizard();

    // File > New has asked the close questions already: the close that follows asks none.
    bool m_bCloseAsked = false;
    bool m_bEnding = false;
    CRecentFileList m_recent;
    std::unique_ptr<CDrelmoDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    CDrelmoView *m_pView = nullptr; // the page view in the frame's workspace
    CPicListForm *m_pPicList = nullptr; // the picture list column
    CDlgLayout *m_pLayoutPane = nullptr; // tool pane 3
    CDlgText *m_pTextPane = nullptr; // tool pane 2
    CDlgHGB *m_pBackgroundPane = nullptr; // tool pane 4
    CDlgKal *m_pCalendarPane = nullptr; // tool pane 5
    CDlgColor *m_pColourPane = nullptr; // tool pane 6
    CDlgFile *m_pFilePane = nullptr;    // tool pane 1
    CSeitenVorschau *m_pStrip = nullptr; // the page strip under the view
};
