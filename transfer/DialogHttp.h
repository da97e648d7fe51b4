// The dialog for orders left waiting in the order folder, sent by HTTP: it
// lists the folder's order files and item folders, the user picks orders into
// a selection and "Daten senden" sends them with the HTTP upload; sent orders
// move to the finished orders. The twin of the FTP dialog: same look, same
// folder choice and selection handling (CLeftoverOrdersDialog).
#pragma once
#include "transfer/HttpUpload.h"
#include "transfer/LeftoverOrdersDialog.h"

class CDialog_HTTP : public CLeftoverOrdersDialog {
public:
    explicit CDialog_HTTP(CDrelmoDoc &doc, QWidget *parent = nullptr);

    void AddSelected() { AddChosen(); }       // ">" and a double-click in the order list
    void RemoveSelected() { RemoveChosen(); } // the Delete key in the selection list
    void OnSendButton() override;

    int m_bCDMode = 0;
    CHTTPUpload m_HTTPUpload;
    QString m_strFolder;
    QStringList m_strSelectedPaths; // full paths, in selection order; a sent one becomes empty
    QStringList m_strErrorTexts;    // the server's report per entry ever added
    QString m_strShownResult;       // the closing message of the last send
    int m_nAttempts = 10;
    int m_nWaitMs = 1000;

protected:
    bool CdMode() const override { return m_bCDMode != 0; }
    // The upload goes by HTTP, not FTP.
    int CaptionKey() const override;
    QString &OrderFolder() override { return m_strFolder; }
    QStringList &SelectedPaths() override { return m_strSelectedPaths; }
    // An item folder offers its upload file (".qbu", else ".xml") by name.
    QStringList FolderEntries(const QFileInfo &folder) const override;
    void OnEntryAdded() override { m_strErrorTexts << QString(); }
    void OnSentEntryDropped(qsizetype row) override { m_strErrorTexts.removeAt(row); }
};
