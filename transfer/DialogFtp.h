// The dialog for orders left waiting in the order folder: it lists the folder's
// order files, the user picks orders into a selection and "Daten senden" sends
// them by FTP with the digest check (or, in CD mode, hands them to the CD
// writer). The send operation also runs without the window: the designer's
// close question calls it over every waiting order.
#pragma once
#include "transfer/TransferConfig.h"

#include <QDialog>
#include <QImage>
#include <QStringList>
#include <functional>

class CDrelmoDoc;
class QComboBox;
class QListWidget;
class QPushButton;

class CDialog_FTP : public QDialog {
public:
    explicit CDialog_FTP(CDrelmoDoc &doc, QWidget *parent = nullptr);

    // Call after setting m_bCD and before showing: titles, lists, size line.
    void OnInitDialog();
    void FillOrderList(const QString &folder);
    void AddSelectedOrders();    // ">" and a double-click in the order list
    void RemoveSelectedOrders(); // the Delete key in the selection list
    void OnFolderSetFocus();     // the folder box asks for another folder
    void OnSendButton();

    QListWidget *OrderList() const { return m_listOrders; }
    QListWidget *SelectionList() const { return m_listSelection; }

    int m_bCD = 0;
    QString m_strOrderFolder;
    QString m_strSizeText;
    quint64 m_nTotalSize = 0;
    QStringList m_selected; // full paths, in the order of the selection list
    TransferConfig m_config;

    // The folder browser (title, start folder) → chosen folder or empty; tests replace it.
    std::function<QString(const QString &, const QString &)> m_chooseFolder;
    // The CD writer for CD mode (paths, total bytes) → written; none installed: nothing happens.
    std::function<bool(const QStringList &, quint64)> m_burn;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString Tx(int key) const;
    void UpdateSizeText();
    quint64 FileSize(const QString &path) const;

    CDrelmoDoc &m_doc;
    QComboBox *m_cmbFolder = nullptr;
    QListWidget *m_listOrders = nullptr;
    QListWidget *m_listSelection = nullptr;
    QPushButton *m_btnAdd = nullptr;
    QPushButton *m_btnSend = nullptr;
    QPushButton *m_btnClose = nullptr;
    QImage m_orderPicture;
    bool m_bChoosing = false;
};
