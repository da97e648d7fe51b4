// The send page's FTP route: the packed order (an archive file, or a folder
// for very large orders) goes to one of the shop's two upload servers, into
// the server's folder "mervdata". The first server is drawn at random, the
// other one is the fallback; no server is tried twice in one send. Each file
// is written under a temporary name and renamed once it is complete, so the
// shop never takes half a file for an order.
//
// The hosts and the account come from the shop configuration (shop.ini,
// section [Ftp], platform/ShopFtpAccount); nothing of it is compiled in. A sent
// order moves to the finished orders by the mover every sender shares
// (platform/FinishedOrders). The password is kept in
// memory only and appears in no message and no log.
//
// Blocking, user-interface thread; a progress window with cancel shows the
// upload.
#pragma once
#include "platform/FtpClient.h"
#include "platform/ShopFtpAccount.h"

#include <QList>
#include <QString>
#include <functional>

class CDrelmoDoc;
namespace qb {
class ProgressWindow;
}

// The shop's FTP account, read by the one reader every sender uses.
using OrderFtpAccount = qb::ShopFtpAccount;

class OrderFtpUpload {
public:
    static constexpr const char *kRemoteFolder = "mervdata";

    explicit OrderFtpUpload(OrderFtpAccount account);

    // The server tried first (0 or 1). Draws at random unless a test sets it.
    std::function<int()> m_chooseServer;

    // Logs in to the chosen server, else to the other one. False with the
    // reason of the last refusal in *error.
    bool Connect(QString *error);
    // The servers tried by the last Connect, in order.
    QList<int> Tried() const { return m_tried; }
    // Sends the order into the remote folder. False with the reason in *error;
    // a cancel in the progress window counts as a failure ("cancelled").
    bool Upload(const QString &orderPath, qb::ProgressWindow *progress, QString *error);
    void Disconnect();


private:
    bool UploadFile(const QString &localPath, const QString &remotePath, qb::ProgressWindow *progress, QString *error);

    OrderFtpAccount m_account;
    qb::FtpClient m_client;
    QList<int> m_tried;
    quint64 m_total = 0;
    quint64 m_done = 0;
};
