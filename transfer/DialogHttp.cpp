/*
 * Sends the orders picked from the order folder, by HTTP or, in CD mode, through the burn
 * function. The base dialog manages the selection, and FolderEntries tells it what an item folder
 * offers. After an HTTP send, OnSendButton copies the error texts back before DropSent removes the
 * sent rows, because paths and texts are matched by position.
 */
#include "platform/FinishedOrders.h"
#include "transfer/DialogHttp.h"

#include "platform/TextKeys.h"
#include "transfer/BurnDialog.h"
#include "transfer/CDInfoDlg.h"
#include "transfer/FtpOrderSend.h"
#include "transfer/HttpOrderSend.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>

CDialog_HTTP::CDialog_HTTP(CDrelmoDoc &doc, QWidget *parent)
    : CLeftoverOrdersDialog(doc, QStringLiteral("Datentransfer per HTTP"), CBurn_Dialog::kItems - 1, parent)
{
    m_focusAfterFolder = m_listSelection;
}

int CDialog_HTTP::CaptionKey() const
{
    return int(m_bCDMode ? TextKey::DlgFTPCaptionCD : TextKey::HTTPClientCaption);
}

QStringList CDialog_HTTP::FolderEntries(const QFileInfo &folder) const
{
    QStringList names;
    // A folder whose name ends in "_" was sent and could not be moved away.
    if (folder.fileName().endsWith(QLatin1Char('_')))
        return names;
    for (const QFileInfo &inner : QDir(folder.absoluteFilePath()).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString name = inner.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot >= 0 ? name.mid(dot) : QString();
        // The name goes in without its extension, so "4711.qbu" is offered as "4711"; the
        // comparison is case-sensitive.
        if (ext == QLatin1String(".qbu") || ext == QLatin1String(".xml"))
            names << name.left(dot);
    }
    return names;
}

void CDialog_HTTP::OnSendButton()
{
    if (m_bCDMode) {
        if (!m_burn || !m_burn(m_strSelectedPaths.mid(0, 49), m_nTotalSize))
            return;
        CCDInfoDlg info(this);
        info.DoModal();
        // The same first 49 paths that went to the burn function are moved, so an order beyond
        // them stays where it is.
        for (const QString &path : m_strSelectedPaths.mid(0, 49))
            if (!path.isEmpty()) {
                const QString finished = qb::finishedOrdersFolderFor(path);
                QDir().mkpath(finished);
                qb::moveToFinishedOrders(path, finished);
            }
        return;
    }
    HttpOrderSend send(m_doc, m_HTTPUpload);
    send.m_nAttempts = m_nAttempts;
    send.m_nWaitMs = m_nWaitMs;
    const HttpOrderSend::Outcome out = send.Send(m_strSelectedPaths, QStringList(), HttpOrderSend::ReportStyle::Leftover);
    m_strShownResult = out.shownText;
    for (qsizetype i = 0; i < out.errors.size() && i < m_strErrorTexts.size(); ++i)
        m_strErrorTexts[i] = out.errors[i];
    // A sent entry leaves the selection with its own row, so rows and paths stay in step.
    DropSent(out.sent);
    // Only a dialog on screen is closed; a send started without showing it leaves its result in
    // the members.
    if (isVisible())
        accept();
}
