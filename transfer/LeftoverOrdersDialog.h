// What the two dialogs for orders left waiting in the order folder share (the
// FTP one and the HTTP one): the same window with the order folder, the list of
// waiting orders, the selection with its size line and the CD mode's texts.
// The user picks orders with ">" or a double-click, drops them from the
// selection with Delete and chooses another folder through the folder box.
// Each dialog adds its own way of sending and the names its callers use.
#pragma once
#include <QDialog>
#include <QImage>
#include <QList>
#include <QStringList>
#include <functional>
#include <vector>

class CDrelmoDoc;
namespace qb {
struct WaitingOrder;
}
class QComboBox;
class QFileInfo;
class QListWidget;
class QPushButton;

class CLeftoverOrdersDialog : public QDialog {
public:
    // Call after setting the CD mode and before showing: titles, lists, size line.
    void OnInitDialog();
    // Lists the order archives (".dqb", ".dqk") of folder and what FolderEntries finds in
    // its folders, each by name and what the packing noted of it.
    void FillOrderList(const QString &folder);
    void OnFolderSetFocus(); // the folder box asks for another folder
    virtual void OnSendButton() = 0; // "Daten senden"
    // The send button as the user presses it: nothing chosen, nothing sent.
    void SendClicked();

    QListWidget *OrderList() const { return m_listOrders; }
    QListWidget *SelectionList() const { return m_listSelection; }

    // What the order list shows of an order, an archive or a folder: its name,
    // and when its description can be read, its product, the day it was
    // packed and its recipient (for a cart item the shop's customer, not named).
    QString ShownName(const QString &name, const QFileInfo &order) const;
    // The product of an order as the list names it.
    QString ShownProduct(const qb::WaitingOrder &order) const;

    // Bytes an entry counts: a file's length, or the files directly in a folder;
    // nothing for an entry that went away, so the total never wraps below zero.
    static quint64 EntrySize(const QString &path);

    QString m_strSizeText;
    quint64 m_nTotalSize = 0;

    // The folder browser (title, start folder) → chosen folder or empty; tests replace it.
    std::function<QString(const QString &, const QString &)> m_chooseFolder;
    // The CD writer for CD mode (paths, total bytes) → written; none installed: nothing happens.
    std::function<bool(const QStringList &, quint64)> m_burn;

protected:
    // cdItems: how many entries the CD writing dialog is given at most.
    CLeftoverOrdersDialog(CDrelmoDoc &doc, const QString &title, int cdItems, QWidget *parent);

    // The names each dialog keeps for its mode, folder and selection.
    virtual bool CdMode() const = 0;
    // The key of the window's title and heading: the FTP transfer's unless a
    // dialog sends another way.
    virtual int CaptionKey() const;
    virtual QString &OrderFolder() = 0;
    virtual QStringList &SelectedPaths() = 0;
    // The entries a subfolder of the order folder offers (names shown in the list).
    virtual QStringList FolderEntries(const QFileInfo &) const { return {}; }
    // Bookkeeping of a dialog's own per-entry lists.
    virtual void OnEntryAdded() {}
    virtual void OnSentEntryDropped(qsizetype) {}

    void AddChosen();    // ">" and a double-click in the order list
    void RemoveChosen(); // the Delete key in the selection list
    // Takes the sent entries out of the selection: row, path and counted size.
    void DropSent(const std::vector<bool> &sent);
    QString Tx(int key) const;
    void UpdateSizeText();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The folder box, the lists and the buttons placed for the window's size.
    void PlaceControls();
    // Opens wider where the rows of the order list need it and the screen has room.
    void WidenForRows();
    bool eventFilter(QObject *watched, QEvent *event) override;

    CDrelmoDoc &m_doc;
    QComboBox *m_cmbFolder = nullptr;
    QListWidget *m_listOrders = nullptr;
    QListWidget *m_listSelection = nullptr;
    QWidget *m_focusAfterFolder = nullptr; // where the focus goes once a folder was chosen
    QPushButton *m_btnAdd = nullptr;
    QPushButton *m_btnSend = nullptr;
    QPushButton *m_btnClose = nullptr;
    QImage m_orderPicture;
    QList<quint64> m_sizes; // what each selection row counted
    bool m_bChoosing = false;
};
