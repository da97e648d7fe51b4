/*
 * Hands the selected waiting orders to the CD writer or to FtpOrderSend, depending on m_bCD, and
 * closes the dialog once that has worked.
 */
#include "platform/FinishedOrders.h"
#include "transfer/DialogFtp.h"

#include "transfer/BurnDialog.h"
#include "transfer/CDInfoDlg.h"
#include "transfer/FtpOrderSend.h"

#include <QDir>

CDialog_FTP::CDialog_FTP(CDrelmoDoc &doc, QWidget *parent)
    : CLeftoverOrdersDialog(doc, QStringLiteral("Datentransfer per FTP"), CBurn_Dialog::kItems, parent),
      m_config(TransferConfig::Load())
{
    m_cdInfo = [this](const QStringList &items) {
        CCDInfoDlg info(this);
        info.m_strItemPaths = items;
        info.DoModal();
    };
}

void CDialog_FTP::OnSendButton()
{
    if (m_bCD) {
        // A missing or failed burn returns before anything is moved, so the orders stay waiting
        // and selected.
        if (!m_burn || !m_burn(m_selected, m_nTotalSize))
            return;
        if (m_cdInfo)
            m_cdInfo(m_selected);
        for (const QString &path : m_selected)
            if (!path.isEmpty()) {
                const QString finished = qb::finishedOrdersFolderFor(path);
                QDir().mkpath(finished);
                qb::moveToFinishedOrders(path, finished);
            }
        accept();
        return;
    }
    FtpOrderSend send(m_doc, m_config);
    const FtpOrderSend::Outcome out = send.Send(m_selected, QStringLiteral("uploadDLG"));
    // Sent orders leave the selection, rows and entries together.
    DropSent(out.sent);
    // The list is read again even after a failure. The dialog closes only if it is visible, as the
    // send also runs without a window.
    FillOrderList(m_strOrderFolder);
    if (out.connected && !out.failed && isVisible())
        accept();
}
