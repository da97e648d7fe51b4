// The dialog for orders left waiting in the order folder, sent by HTTP: it
// lists the folder's order files and item folders, the user picks orders into
// a selection and "Daten senden" sends them with the HTTP upload; sent orders
// move to the finished orders. The twin of the FTP dialog: same look, same
// folder choice and selection handling.
#pragma once
#include "transfer/HttpUpload.h"

#include <QDialog>
#include <QImage>
#include <QStringList>
#include <functional>

class CDrelmoDoc;
class QComboBox;
class QListWidget;
class QPushButton;

class CDialog_HTTP : public QDialog {
public:
    explicit CDialog_HTTP(CDrelmoDoc &doc, QWidget *parent = nullptr);

    // Call after setting m_bCDMode and before showing: titles, lists, size line.
    void OnInitDialog();
    void FillOrderList(const QString &folder);
    void AddSelected();      // ">" and a double-click in the order list
    void RemoveSelected();   // the Delete key in the selection list
    void OnFolderSetFocus(); // the folder box asks for another folder
    void OnSendButton();

    QListWidget *OrderList() const { return m_listOrders; }
    QListWidget *SelectionList() const { return m_listSelection; }

    // Bytes an entry counts: a file's length, or the files directly in a folder.
    static quint64 EntrySize(const QString &path);

    int m_bCDMode = 0;
    CHTTPUpload m_HTTPUpload;
    QString m_strFolder;
    QString m_strSizeText;
    quint64 m_nTotalSize = 0;
    QStringList m_strSelectedPaths; // full paths, in selection order; a sent one becomes empty
    QStringList m_strErrorTexts;    // the server's report per entry ever added
    QString m_strShownResult;       // the closing message of the last send
    int m_nAttempts = 10;
    int m_nWaitMs = 1000;

    // The folder browser (title, start folder) → chosen folder or empty; tests replace it.
    std::function<QString(const QString &, const QString &)> m_chooseFolder;
    // The CD writer for CD mode (paths, total bytes) → written.
    std::function<bool(const QStringList &, quint64)> m_burn;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString Tx(int key) const;
    void UpdateSizeText();

    CDrelmoDoc &m_doc;
    QComboBox *m_cmbFolder = nullptr;
    QListWidget *m_listOrders = nullptr;
    QListWidget *m_listSelection = nullptr;
    QPushButton *m_btnAdd = nullptr;
    QPushButton *m_btnSend = nullptr;
    QPushButton *m_btnClose = nullptr;
    QImage m_orderPicture;
    QList<quint64> m_sizes; // what each selection row counted
    bool m_bChoosing = false;
};
