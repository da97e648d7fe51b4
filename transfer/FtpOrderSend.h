// Sending order files by FTP with the digest check: each file goes to one of
// the shop's two upload servers under a temporary name, the shop's web server
// confirms its MD5, the file is renamed into place there and moved here into
// the folder of finished orders (platform/FinishedOrders). An order folder
// sends every file it holds, each confirmed on its own, and moves once all are. A mismatch sends the file again, a bounded
// number of times. The user learns at the end which orders went out.
//
// User-interface thread only; the engine and the check show their own
// progress windows, messages go through the platform's message boxes.
#pragma once
#include "transfer/FtpTransfer.h"
#include "transfer/TransferConfig.h"

#include "platform/OrderSender.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class CDrelmoDoc;

class FtpOrderSend {
public:
    FtpOrderSend(CDrelmoDoc &doc, TransferConfig config);

    struct Outcome {
        bool connected = false;
        bool failed = false;     // a transfer error or cancel ended the sending
        bool secondPass = false; // the customer chose to send the rest by FTP again
        bool burned = false;     // the customer chose the CD and it was written
        std::vector<bool> sent;  // one flag per item
        QStringList shownText;   // what the closing message said (for callers that need it)
    };

    // How a failed transfer ends. Leftover: the summary of sent and unsent
    // orders is shown. Cart: a cancel ends quietly; otherwise the customer is
    // asked whether to send the rest by FTP once more or to write it to a CD.
    enum class Style { Leftover, Cart };
    Style m_style = Style::Leftover;
    // The cart's item names at the items' indexes, used in its reports.
    QStringList m_names;

    // The pass over items (full paths; empty entries are skipped). place is the
    // check script's "stelle" value. Connects, sends, reports and disconnects.
    Outcome Send(const QStringList &items, const QString &place);

    // The remote folder and the local path handed to the engine for one item.
    static QString RemoteFolderFor(const QString &itemPath);
    // What one item uploads: the order file, or every file of an order folder
    // with the remote folder it goes to. Each is confirmed on its own.
    struct Piece {
        QString local;
        QString remoteFolder;
        bool confirmed = false;
    };
    static QList<Piece> PiecesOf(const QString &itemPath);

    // Tests replace the server choice (0 or 1); the default draws at random.
    std::function<int()> m_chooseServer;
    // Called before each upload of an item (tests use it to change the server's behaviour).
    std::function<void(const QString &item, int attempt)> m_beforeUpload;
    // The question after a failed transfer (summary) → QDialog::Accepted for FTP
    // again, anything else for the CD; default: CDialog_FTP_CD.
    std::function<int(const QString &text)> m_askFtpOrCd;
    // The CD writer (paths at the items' indexes, empty where none; total bytes)
    // → written; default: CBurn_Dialog.
    std::function<bool(const QStringList &cdItems, quint64 bytes)> m_burn;

    CFtpTransfer &Engine() { return m_ftp; }

private:
    bool ConnectSomewhere(int &index);
    // One pass over the items not sent yet; false with the engine's text when
    // a transfer error ended it. Disconnects either way.
    bool RunPass(const QStringList &items, const QString &place, Outcome &out, QString &error);
    void ReportEnd(const QStringList &items, Outcome &out);
    void ReportFailure(const QStringList &items, Outcome &out);
    QString FailureSummary(const QStringList &items, const Outcome &out) const;
    QString NameList(const QStringList &items, const Outcome &out, bool sent, const QString &after) const;
    bool IsCancel(const QString &error) const;
    int AskFtpOrCd(const QString &text);
    bool BurnOnCd(const QStringList &cdItems, quint64 bytes);
    QString Tx(TextKey key) const;

    CDrelmoDoc &m_doc;
    TransferConfig m_config;
    CFtpTransfer m_ftp;
    int m_server = 0; // the index of the server in use
};

// The close path's sender: sends the waiting order files of the active document.
class FtpOrderSender : public qb::OrderSender {
public:
    bool sendOrderFiles(const QStringList &files) override;
};
