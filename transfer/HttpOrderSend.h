// Sending placed orders by HTTP, item after item: each item gets up to ten
// attempts of the HTTP upload with a pause between them; a sent item moves
// into the folder of finished orders (or, when it cannot, is marked sent where
// it lies) and leaves the document's list of files awaiting transmission. One
// closing message tells the user the result: the thanks only when every item
// went out, otherwise the items that did not.
//
// User-interface thread only; the upload shows its own progress window with
// Cancel, which ends the run after the current item.
#pragma once
#include "transfer/HttpUpload.h"

#include "platform/OrderSender.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class CDrelmoDoc;

class HttpOrderSend {
public:
    HttpOrderSend(CDrelmoDoc &doc, CHTTPUpload &sender);

    struct Outcome {
        std::vector<bool> sent;   // one flag per item
        QStringList errors;       // the server's report per item ("name; " each)
        bool cancelled = false;
        bool allSent = false;     // every non-empty item went out
        QString shownText;        // the closing message as shown
    };

    enum class ReportStyle {
        Cart,     // names as given, a report on its own line
        Leftover, // file names of the paths, a report in parentheses
    };

    // items: paths (empty entries skipped); names: what the closing message
    // calls them, same indexes (missing: the path's file name).
    Outcome Send(const QStringList &items, const QStringList &names, ReportStyle style = ReportStyle::Cart);

    int m_nAttempts = 10;
    int m_nWaitMs = 1000;
    // Called before each attempt (tests change the server's behaviour there).
    std::function<void(int item, int attempt)> m_beforeAttempt;
    // Called after an item was sent and moved (the dialogs drop its row).
    std::function<void(int item)> m_onSent;

private:
    QString Tx(int key) const;

    CDrelmoDoc &m_doc;
    CHTTPUpload &m_sender;
};

// The order wizard's HTTP route for one packed order (archive or folder):
// configures one upload object, tries up to ten times, moves the sent order to
// the finished orders and shows the closing message. done: it went out;
// failure: the report of its last attempt.
struct HttpSendResult {
    bool done = false;
    QString failure;
};
HttpSendResult SendOrderByHttp(CDrelmoDoc &doc, const QString &orderPath, CHTTPUpload *sender = nullptr);

// The close question's sender by HTTP: sends the waiting order files of the
// active document; true when all of them went out.
class HttpOrderSender : public qb::OrderSender {
public:
    bool sendOrderFiles(const QStringList &files) override;
};

// The close question's sender the shop configuration asks for: FTP when its
// [Ftp] servers and account are set, else HTTP when [Http] names a host, else
// FTP (which tells the user the configuration is missing).
// The shop's route for orders: HTTP when [Ftp] of shop.ini is incomplete and
// [Http] names a host, else FTP.
bool OrdersGoByHttp();

class ShopOrderSender : public qb::OrderSender {
public:
    bool sendOrderFiles(const QStringList &files) override;
};
