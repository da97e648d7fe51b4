// The designer's requests to the online shop's scripts: one blocking HTTPS GET
// each, framed by two event-log requests ("Information S" with the path before,
// "Information E" with the reply after). Hosts, ports, the connectivity probe
// and the trusted authorities come from "shop.ini" in the program folder, so a
// test can point them at a local server. User-interface thread only.
#pragma once
#include "platform/ShopConfig.h"

#include <QString>

class CDrelmoDoc;

// Percent-encoding of one value for a query: every UTF-16 unit is reduced to its
// low byte; letters, digits and ' ( ) * - . _ stay, every other byte becomes
// "%XX" in upper case.
class CURLEncode {
public:
    virtual ~CURLEncode() = default;
    QString Encode(const QString &text) const;
    static bool IsUnsafe(unsigned char byte);
    static QString EncodeChar(unsigned char byte);
    static QString ToBase(unsigned char byte, int base);
};

namespace Shop {

// "shop.ini" of the program folder, section [Shop] (platform/ShopConfig.h).
using Config = qb::ShopConfig;
inline Config LoadConfig() { return qb::LoadShopConfig(); }
inline Config LoadConfig(const QString &iniPath) { return qb::LoadShopConfig(iniPath); }
// The configuration in use, loaded from the program folder on first use.
inline const Config &CurrentConfig(bool reload = false) { return qb::CurrentShopConfig(reload); }
// Uses config instead until the next reload (tests, another shop file).
inline void UseConfig(const Config &config) { qb::UseShopConfig(config); }

// The shop's base address ("https://host[:port]", or http for the partner flag).
QString BaseAddress(const CDrelmoDoc &doc);

// The longest request path the shop requests send; a longer one is refused
// rather than sent cut.
constexpr int kMaxPathLength = 255;

enum class Outcome {
    NotSent,    // no request could be opened (bad address, path too long ...)
    SendFailed, // the shop did not answer the request; the user was told
    NoReply,    // sent, but the reply was empty or could not be read
    Reply,
};

struct Result {
    Outcome outcome = Outcome::NotSent;
    QString text; // the reply, cut at the read size, not trimmed
    // SendFailed: the computer was offline and the user took the way on the
    // offline text offered.
    bool wayOnTaken = false;
};

// Failure texts shown after a failed send; both empty: nothing is shown.
struct FailureTexts {
    QString shopDown; // the probe address answers: the shop is down
    QString offline;  // the probe fails too: the computer is offline
    // The words of a button offered with the offline text: a way on that
    // needs no shop; empty: none.
    QString offlineWayOn;
};

// Shows the offline text as an error, with its way on when there is one;
// true when the user took it.
bool TellOffline(const FailureTexts &texts);

// One shop request for path (which begins with "/Drelmo/"), reading at most
// maxBytes of reply (Windows-1252). The path's values must be encoded already.
Result Request(CDrelmoDoc &doc, const QString &path, int maxBytes, const FailureTexts &texts = {});

// The event log entry; false when the log request was not sent. Credential
// values in a logged path ("user", "pass") are replaced by "***".
bool LogEvent(CDrelmoDoc &doc, const QString &kind, const QString &entry);

// Makes this log the one the lower layers announce to (qb::logEvent), for the
// active document; without an active document nothing is logged.
void InstallEventLog();

// The entry as it goes to the log: base address put before a script path,
// credentials redacted (not yet percent-encoded).
QString LogEntryText(const CDrelmoDoc &doc, const QString &entry);

// The failure texts built from language keys: "/n" becomes a line break and the
// two offline texts are joined by lineBreaks line breaks. The cart's offline
// text goes on to name the offline order, which it offers as its way on, for
// every product that has one.
FailureTexts StartCartTexts(const CDrelmoDoc &doc);  // two line breaks
FailureTexts AddItemTexts(const CDrelmoDoc &doc);    // one line break
FailureTexts LoginTexts(const CDrelmoDoc &doc);      // Cart0Text9, two line breaks

// The "Version" and "LanguageExt" texts of the language.
QString VersionText(const CDrelmoDoc &doc);
QString IsoText(const CDrelmoDoc &doc);

// The requests of the client pages and the cart view, with every value encoded.
// RegisterClient: true when the reply reads as 1, or when nothing could be sent;
// reply receives the shop's whole answer (empty when there was none).
bool RegisterClient(CDrelmoDoc &doc, const QString &clientNumber, QString *reply = nullptr);
// The trimmed reply (at most 64 characters), or empty after any failure;
// outcome tells the failures apart.
QString ClientRegister(CDrelmoDoc &doc, const QString &user, const QString &pass, Outcome *outcome = nullptr);
QString GetClientName(CDrelmoDoc &doc);
QString SendLoginDataMail(CDrelmoDoc &doc, const QString &email);
// The cart view's request for a given script path (reads 511 bytes).
QString ShopHttpGet(CDrelmoDoc &doc, const QString &path);

} // namespace Shop
