// The picture folder panel: tool pane 1 of the left column, a tree of the
// file system's folders. Choosing a folder remembers it in the profile
// ("Ordner"/"Ordner") and lets the document scan it, which refills the picture
// list. The first time the pane is shown it shows the folder the pictures
// came from, else the remembered one.
#pragma once
#include "panels/PaneFrame.h"

#include <QWidget>

#include <functional>
#include <memory>

class CDrelmoDoc;
class CPaneSwitches;
class QFileSystemModel;
class QPushButton;
class QTreeView;

class CDlgFile : public QWidget {
    Q_OBJECT
public:
    // showPane: brings tool pane 1 to 6 to the front (the main window's switch).
    CDlgFile(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<void(int)> showPane);
    ~CDlgFile() override;

    // Chooses a folder as a click in the tree would.
    void ChooseFolder(const QString &folder);
    // Shows the folder the project's pictures came from and lists it anew
    // (after a wizard, after opening a project); an empty or missing folder
    // changes nothing.
    void ShowFolder(const QString &folder);
    QString Folder() const { return m_strFolder; }
    QTreeView *Tree() const { return m_Tree; }
    CPaneSwitches &Switches() const { return *m_pSwitches; }
    // The switches' tips in the project's language (again after a language switch).
    void SetTexts();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    CPaneFrame m_frame;
    std::unique_ptr<CPaneSwitches> m_pSwitches;
    std::function<CDrelmoDoc *()> m_doc;
    std::function<void(int)> m_showPane;
    QFileSystemModel *m_model = nullptr;
    QTreeView *m_Tree = nullptr;
    QString m_strFolder;
    bool m_bFirstSelection = true;
};
