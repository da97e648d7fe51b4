// The dialog for orders left waiting in the order folder: it lists the folder's
// order files, the user picks orders into a selection and "Daten senden" sends
// them by FTP with the digest check (or, in CD mode, hands them to the CD
// writer). The send operation also runs without the window: the designer's
// close question calls it over every waiting order.
#pragma once
#include "transfer/LeftoverOrdersDialog.h"
#include "transfer/TransferConfig.h"

class CDialog_FTP : public CLeftoverOrdersDialog {
public:
    explicit CDialog_FTP(CDrelmoDoc &doc, QWidget *parent = nullptr);

    void AddSelectedOrders() { AddChosen(); }       // ">" and a double-click in the order list
    void RemoveSelectedOrders() { RemoveChosen(); } // the Delete key in the selection list
    void OnSendButton() override;

    int m_bCD = 0;
    // After a written CD: the posting instructions for its orders (the
    // instructions dialog by default; tests record the call).
    std::function<void(const QStringList &items)> m_cdInfo;
    QString m_strOrderFolder;
    QStringList m_selected; // full paths, in the order of the selection list
    TransferConfig m_config;

protected:
    bool CdMode() const override { return m_bCD != 0; }
    QString &OrderFolder() override { return m_strOrderFolder; }
    QStringList &SelectedPaths() override { return m_selected; }
};
