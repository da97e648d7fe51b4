/*
 * Runs Qt's directory browser modally and turns its outcome into a result code plus a stored
 * absolute path. DoModal publishes the browser through m_pBrowser, lets OnBrowseInit prepare it,
 * then runs it until there is a result. The browser helpers act only while that pointer is set.
 */
#include "view/FolderDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace {
// An empty runner, the initial state, makes DoModal call exec(); a set one serves every
// CFolderDialog.
CFolderDialog::Runner &runner()
{
    static CFolderDialog::Runner r;
    return r;
}
} // namespace

void CFolderDialog::SetRunner(Runner r) { runner() = std::move(r); }

CFolderDialog::CFolderDialog(const QString &title, const QString &initialFolder, QWidget *parent, unsigned flags)
    : m_strTitle(title), m_pParent(parent), m_nFlags(flags)
{
    if (!initialFolder.isEmpty())
        SetInitialPath(initialFolder);
}

CFolderDialog::~CFolderDialog() = default;

int CFolderDialog::DoModal()
{
    QFileDialog browser(m_pParent ? m_pParent : QApplication::activeWindow(), m_strTitle);
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::ShowDirsOnly, true);
    // Our own widget dialog, so the event operations see every step.
    browser.setOption(QFileDialog::DontUseNativeDialog, true);
    // Must precede OnBrowseInit, whose SelectPath call does nothing while the pointer is null.
    m_pBrowser = &browser;
    QObject::connect(&browser, &QFileDialog::currentChanged, [this](const QString &path) { OnBrowseSelChange(path); });
    OnBrowseInit();
    // Declared after browser and so destroyed before it: every return nulls the pointer while the
    // dialog still exists.
    struct Clear {
        QFileDialog *&browser;
        ~Clear() { browser = nullptr; }
    } clear{m_pBrowser};
    for (;;) {
        const int result = runner() ? runner()(*this) : browser.exec();
        if (result != QDialog::Accepted)
            return IDCANCEL;
        const QString path = browser.selectedFiles().value(0);
        const QFileInfo fi(path);
        // Only this branch writes m_strChosenPath, so a cancel keeps the earlier value. An
        // existing plain file ends with NoFileSystemPath, while a name that doesn't exist asks
        // OnBrowseBadName and, on true, runs the same browser again.
        if (!path.isEmpty() && fi.isDir()) {
            m_strChosenPath = fi.absoluteFilePath();
            return IDOK;
        }
        // A name typed that is no folder: the browser stays open when asked to.
        if (path.isEmpty() || fi.exists() || !OnBrowseBadName(path))
            return NoFileSystemPath;
    }
}

void CFolderDialog::SelectPath(const QString &path)
{
    if (!m_pBrowser)
        return;
    // The browser shows the folder's contents; OK without a pick takes the folder itself.
    m_pBrowser->setDirectory(path);
}

void CFolderDialog::ShowStatus(const QString &text)
{
    // Kept even without a browser, so StatusText still answers after DoModal.
    m_strStatus = text;
    if (m_pBrowser)
        m_pBrowser->setToolTip(text);
}

void CFolderDialog::AllowOk(bool allow)
{
    if (!m_pBrowser)
        return;
    if (auto *box = m_pBrowser->findChild<QDialogButtonBox *>())
        if (QPushButton *ok = box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open)
                                                                 : box->button(QDialogButtonBox::Ok))
            ok->setEnabled(allow);
}

void CFolderDialog::SetOkCaption(const QString &text)
{
    if (m_pBrowser)
        m_pBrowser->setLabelText(QFileDialog::Accept, text);
}

void CFolderDialog::OnBrowseInit()
{
    // A folder that does not exist leaves the browser where it opens by itself.
    if (!m_strInitialPath.isEmpty() && QFileInfo(m_strInitialPath).isDir())
        SelectPath(m_strInitialPath);
}

void CFolderDialog::OnBrowseSelChange(const QString &path)
{
    // With the default flags 0x0001 & 0x0004 gives 0, so selections leave the status alone.
    if ((m_nFlags & BIF_STATUSTEXT) && QFileInfo(path).isDir())
        ShowStatus(path);
}

bool CFolderDialog::OnBrowseBadName(const QString &)
{
    QApplication::beep();
    return true;
}
