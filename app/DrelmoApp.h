// The designer's application object and start-up: one document, one frame,
// one view per process. InitInstance reads the settings through the document's
// constructor (language, product, catalogue), makes the new project or opens
// the named one, and shows the main window; false ends the program.
// Lives on the user-interface thread for the whole run.
#pragma once
#include "app/RecentFileList.h"

#include <QString>
#include <QStringList>
#include <memory>

class CDrelmoDoc;
class QMainWindow;
class QMenu;

class CDrelmoApp {
public:
    enum class StartCommand { NewFile, OpenFile };

    CDrelmoApp();
    ~CDrelmoApp();
    CDrelmoApp(const CDrelmoApp &) = delete;
    CDrelmoApp &operator=(const CDrelmoApp &) = delete;

    // args: the process arguments without the program name. A QApplication
    // must exist. `show` false keeps the window hidden (tests).
    bool InitInstance(const QStringList &args, bool show = true);
    int ExitInstance(int code);

    // The start-up command: a product switch alone (or nothing) makes a new
    // project; the first other argument not starting with '-' is the project to open.
    static StartCommand ParseCommandLine(const QStringList &args, QString *path);

    CDrelmoDoc *Document() const { return m_doc.get(); }
    QMainWindow *MainWindow() const { return m_frame.get(); }
    CRecentFileList &RecentFiles() { return m_recent; }
    // Fills the File menu's recent entries with the greying rule.
    void OnUpdateRecentFileMenu(QMenu *menu);

private:
    void CreateFrame();

    CRecentFileList m_recent;
    std::unique_ptr<CDrelmoDoc> m_doc;
    std::unique_ptr<QMainWindow> m_frame;
    QMenu *m_fileMenu = nullptr;
};
