// Choosing a folder: the wizards' picture pages, the cart's send-later
// command and the upload dialogs each make one, run it, read the chosen path
// and drop it. It opens on the given folder when that exists (else on the
// browser's default), and returns only folders of the file system.
//
// Derived dialogs may replace the four event operations. Tests install a
// runner that drives the browser instead of running it modally.
// User-interface thread only.
#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class QFileDialog;

class CFolderDialog {
public:
    // Flags as the callers pass them: only file-system folders; show the
    // selected folder's path as status text.
    static constexpr unsigned BIF_RETURNONLYFSDIRS = 0x0001;
    static constexpr unsigned BIF_STATUSTEXT = 0x0004;
    // Results of DoModal besides OK and Cancel: a chosen item without a folder.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;
    static constexpr int NoFileSystemPath = -1;

    CFolderDialog(const QString &title, const QString &initialFolder, QWidget *parent = nullptr,
                  unsigned flags = BIF_RETURNONLYFSDIRS);
    virtual ~CFolderDialog();
    CFolderDialog(const CFolderDialog &) = delete;
    CFolderDialog &operator=(const CFolderDialog &) = delete;

    void SetInitialPath(const QString &path) { m_strInitialPath = path; }
    // IDOK with the chosen folder, IDCANCEL, or NoFileSystemPath (callers
    // treat it like a cancel).
    int DoModal();
    QString GetChosenPath() const { return m_strChosenPath; }

    // Only valid while the browser runs (inside the event operations).
    void SelectPath(const QString &path);
    void ShowStatus(const QString &text);
    void AllowOk(bool allow);
    void SetOkCaption(const QString &text);
    QString StatusText() const { return m_strStatus; }

    // The running browser; null outside DoModal.
    QFileDialog *Browser() const { return m_pBrowser; }

    using Runner = std::function<int(CFolderDialog &)>;
    // Tests: runs instead of the modal loop, with the browser open and
    // initialised; its result is the browser's (QDialog::Accepted or Rejected).
    static void SetRunner(Runner runner);

protected:
    virtual void OnBrowseInit();
    virtual void OnBrowseSelChange(const QString &path);
    // A typed name that is no folder: true keeps the browser open.
    virtual bool OnBrowseBadName(const QString &name);

private:
    QString m_strTitle;
    QString m_strInitialPath;
    QString m_strChosenPath;
    QString m_strStatus;
    QWidget *m_pParent;
    unsigned m_nFlags;
    QFileDialog *m_pBrowser = nullptr;
};
