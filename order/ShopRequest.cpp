/*
 * Builds, sends and judges the blocking requests to the shop's scripts. The client functions
 * encode their values into a path and pass it to Request, which logs the path, sends it, and logs
 * the reply or tells the user why none came. After a failed send a second request to a probe
 * address decides between the "shop is down" and the "computer is offline" text. LogEvent sends
 * its own request directly, since Request calls it and would otherwise recurse.
 */
#include "order/ShopRequest.h"

#include "document/DrelmoDoc.h"
#include "order/Cart.h"
#include "order/OrderWizard.h"
#include "platform/EventLog.h"
#include "platform/HttpGet.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>

namespace {

const QString kUserAgent = QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0b; Windows NT 5.0; .NET CLR 1.0.2914)");
// Request refuses a path that does not begin with this, and LogEntryText puts the base address
// only before entries that do.
const QString kScriptPrefix = QStringLiteral("/Drelmo/");
// Unlike a shop path, a log path that is too long is cut and still sent.
constexpr int kMaxLogPathLength = 1023;
constexpr int kProbeTimeoutMs = 5000;

// Leaves the scheme's standard port out: host "h" with port 80 and standard 80 stays "h", with
// port 8080 it becomes "h:8080".
QString hostPort(const QString &host, int port, int standard)
{
    return port == standard ? host : host + QLatin1Char(':') + QString::number(port);
}

QString text(const CDrelmoDoc &doc, TextKey key)
{
    QString t = doc.m_pTexts ? doc.m_pTexts->Text(key) : QString();
    return t.replace(QStringLiteral("/n"), QStringLiteral("\n"));
}

// Fills shopDown and offline and leaves offlineWayOn empty, so TellOffline offers no extra button
// unless a caller adds one, as cartTexts does.
Shop::FailureTexts texts(const CDrelmoDoc &doc, TextKey shopDown, int lineBreaks)
{
    return {text(doc, shopDown),
            text(doc, TextKey::MessagesStrings51) + QString(lineBreaks, QLatin1Char('\n')) +
                text(doc, TextKey::MessagesStrings52),
            QString()};
}

// A cart that cannot be reached because the computer is offline is no dead
// end: the offline order takes the same product without the shop. Named
// alone, it was reached only by keys and clicks nothing on the way shows.
Shop::FailureTexts cartTexts(const CDrelmoDoc &doc, int lineBreaks)
{
    Shop::FailureTexts t = texts(doc, TextKey::Cart0Text8, lineBreaks);
    if (HasOfflineOrder(doc)) {
        // Set before the sentence below is built, which quotes these words so that it names the
        // button just as it is labelled.
        t.offlineWayOn = text(doc, TextKey::ButtonOrderOffline);
        t.offline += QStringLiteral("\n\n") + text(doc, TextKey::MessagesOfflineOrder).arg(t.offlineWayOn);
    }
    return t;
}

// Whether the connectivity probe gets any answer: then the computer is online
// and the shop itself is down.
bool probeAnswers(const Shop::Config &config)
{
    // Without a probe address there is no answer to be had, so Request treats a failed send as the
    // computer being offline.
    if (config.probeUrl.isEmpty())
        return false;
    qb::HttpGetRequest probe;
    probe.url = config.probeUrl;
    probe.userAgent = kUserAgent;
    probe.timeoutMs = kProbeTimeoutMs;
    // Only the fact of an answer counts, not its content.
    probe.maxBodyBytes = 1;
    probe.caFile = config.caFile;
    return qb::httpGet(probe).ok;
}

// Shows the wait cursor while a request blocks the user-interface thread.
class WaitCursor {
public:
    WaitCursor()
    {
        // Override cursors belong to QGuiApplication; in a program with only a QCoreApplication,
        // or none, the cursor is left alone.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            m_set = true;
        }
    }
    ~WaitCursor()
    {
        // Qt keeps override cursors on a stack, so a restore is made only for a cursor this object
        // set. Copying is deleted because a copy would restore twice.
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_set = false;
};

QString trimmedTo(const QString &reply, int maxChars) { return reply.trimmed().left(maxChars); }

} // namespace

QString CURLEncode::Encode(const QString &text) const
{
    QString out;
    // The worst case is three characters for each one, when every byte is escaped.
    out.reserve(text.size() * 3);
    for (const QChar c : text) {
        const auto byte = static_cast<unsigned char>(c.unicode() & 0xFF);
        if (IsUnsafe(byte))
            out += EncodeChar(byte);
        else
            out += QChar(byte);
    }
    return out;
}

bool CURLEncode::IsUnsafe(unsigned char byte)
{
    // Only the printable characters to be escaped are listed; the range test below takes the
    // controls, the space and everything from '{' (0x7B) up, '~' included.
    static const char kUnsafe[] = "\"<>%\\^[]`+$,@:;/!#?=&";
    if (byte <= 0x20 || byte >= 0x7B)
        return true;
    for (const char *p = kUnsafe; *p; ++p)
        if (static_cast<unsigned char>(*p) == byte)
            return true;
    return false;
}

QString CURLEncode::EncodeChar(unsigned char byte) { return QLatin1Char('%') + ToBase(byte, 16); }

// Gives at least two digits, as an escape needs: 10 in base 16 is "A" and is padded to "0A". The
// loop runs once even for 0, which becomes "00". A base outside 2 to 16 gives an empty string.
QString CURLEncode::ToBase(unsigned char byte, int base)
{
    static const char kDigits[] = "0123456789ABCDEF";
    if (base < 2 || base > 16)
        return QString();
    QString digits;
    unsigned value = byte;
    do {
        digits.prepend(QLatin1Char(kDigits[value % unsigned(base)]));
        value /= unsigned(base);
    } while (value);
    while (digits.size() < 2)
        digits.prepend(QLatin1Char('0'));
    return digits;
}

namespace Shop {

QString BaseAddress(const CDrelmoDoc &doc)
{
    return qb::ShopBaseAddress(CurrentConfig(), doc.m_bPartner);
}

FailureTexts StartCartTexts(const CDrelmoDoc &doc) { return cartTexts(doc, 2); }
FailureTexts AddItemTexts(const CDrelmoDoc &doc) { return cartTexts(doc, 1); }

bool TellOffline(const FailureTexts &texts)
{
    if (texts.offline.isEmpty())
        return false;
    qb::MsgRequest request;
    request.text = texts.offline;
    request.icon = qb::MsgIcon::Error;
    request.action = texts.offlineWayOn;
    // A result of Action counts only when a button was offered, so texts without a way on give
    // false whatever the box returns.
    return qb::messageBox(request) == qb::MsgResult::Action && !texts.offlineWayOn.isEmpty();
}
FailureTexts LoginTexts(const CDrelmoDoc &doc) { return texts(doc, TextKey::Cart0Text9, 2); }

QString VersionText(const CDrelmoDoc &doc) { return doc.m_pTexts ? doc.m_pTexts->Text(TextKey::Version) : QStringLiteral("unknown"); }
QString IsoText(const CDrelmoDoc &doc) { return doc.m_pTexts ? doc.m_pTexts->Text(TextKey::LanguageExt) : QStringLiteral("de"); }

QString LogEntryText(const CDrelmoDoc &doc, const QString &entry)
{
    QString out = entry.startsWith(kScriptPrefix) ? BaseAddress(doc) + entry : entry;
    // Login data must not travel to the log host or sit in its records.
    static const QRegularExpression credentials(QStringLiteral("([?&](?:user|pass)=)[^&]*"));
    // A value ends at the next plain '&'; one inside an encoded value is "%26" and does not end it
    // early. "?user=a&pass=b" becomes "?user=***&pass=***".
    out.replace(credentials, QStringLiteral("\\1***"));
    return out;
}

// Returns true also when the request could not be started, and false only for one that was started
// and failed. Request and the installed logger both ignore the result.
bool LogEvent(CDrelmoDoc &doc, const QString &kind, const QString &entry)
{
    const CURLEncode enc;
    // The three values go into one arg call, which replaces all markers in a single pass. Chained
    // calls would take an escape such as "%20" in an inserted value for another marker.
    QString path = QStringLiteral("/php_logger/frm_designer.php?tb_anwendung=QB-Designer&tb_session=%1&tb_art=%2"
                                  "&tb_eintrag=%3&btn_go=start")
                       .arg(enc.Encode(GetCartID()), enc.Encode(kind), enc.Encode(LogEntryText(doc, entry)));
    if (path.size() > kMaxLogPathLength) {
        path.truncate(kMaxLogPathLength);
        // A cut inside "%XX" would leave a broken escape at the end.
        const qsizetype pct = path.lastIndexOf(QLatin1Char('%'));
        // After the cut the path has 1023 characters: a '%' at index 1020 still has both its
        // digits, one at 1021 or 1022 does not and is dropped with what follows it.
        if (pct >= 0 && pct > path.size() - 3)
            path.truncate(pct);
    }
    const Config &c = CurrentConfig();
    qb::HttpGetRequest request;
    request.url = doc.m_bPartner ? QStringLiteral("http://") + hostPort(c.partnerHost, c.partnerPort, 80) + path
                                 : QStringLiteral("http://") + hostPort(c.logHost, c.logPort, 80) + path;
    request.userAgent = kUserAgent;
    request.timeoutMs = c.timeoutMs;
    request.maxBodyBytes = 0; // the reply is not read
    const qb::HttpGetReply reply = qb::httpGet(request);
    return reply.ok || reply.notStarted;
}

void InstallEventLog()
{
    // The document is looked up at each event instead of being captured, so the logger holds no
    // pointer to a document that may be closed later.
    qb::setEventLogger([](const QString &kind, const QString &entry) {
        if (CDrelmoDoc *doc = activeDocument())
            LogEvent(*doc, kind, entry);
    });
}

Result Request(CDrelmoDoc &doc, const QString &path, int maxBytes, const FailureTexts &failure)
{
    Result result;
    if (path.size() > kMaxPathLength || !path.startsWith(kScriptPrefix))
        return result; // refused whole rather than sent cut
    LogEvent(doc, QStringLiteral("Information S"), path);

    const Config &c = CurrentConfig();
    qb::HttpGetRequest request;
    request.url = BaseAddress(doc) + path;
    request.userAgent = kUserAgent;
    request.timeoutMs = c.timeoutMs;
    request.maxBodyBytes = maxBytes;
    // The configured authorities matter only for https; the partner address is plain http.
    if (!doc.m_bPartner)
        request.caFile = c.caFile;
    qb::HttpGetReply reply;
    {
        // The scope ends before any message box opens, so the user does not meet the box under a
        // wait cursor.
        WaitCursor wait;
        reply = qb::httpGet(request);
    }
    // The outcome stays NotSent and no box is shown; callers have to tell this case from
    // SendFailed by the outcome.
    if (reply.notStarted)
        return result;
    if (!reply.ok) {
        result.outcome = Outcome::SendFailed;
        if (probeAnswers(c)) {
            if (!failure.shopDown.isEmpty())
                qb::messageBox(failure.shopDown, QString(), qb::MsgButtons::Ok, qb::MsgIcon::Error);
        } else {
            result.wayOnTaken = TellOffline(failure);
        }
        return result;
    }
    if (reply.body.isEmpty()) {
        result.outcome = Outcome::NoReply;
        return result;
    }
    result.outcome = Outcome::Reply;
    result.text = qb::fromCp1252(reply.body);
    LogEvent(doc, QStringLiteral("Information E"), result.text);
    return result;
}

bool RegisterClient(CDrelmoDoc &doc, const QString &clientNumber, QString *reply)
{
    if (reply)
        reply->clear();
    const CURLEncode enc;
    const QString path = QStringLiteral("/Drelmo/shopping_cart.php?method=registerClient&s_id=%1&new_cl_id=%2")
                             .arg(enc.Encode(GetCartID()), enc.Encode(clientNumber));
    // Request would refuse such a path as NotSent, which counts as success below; the check here
    // makes it a failure instead.
    if (path.size() > kMaxPathLength)
        return false;
    const Result r = Request(doc, path, 2999);
    if (r.outcome == Outcome::NotSent || r.outcome == Outcome::SendFailed)
        return true; // the shop page goes on without the registration
    // What is left here is NoReply: the shop was reached but gave no answer to judge.
    if (r.outcome != Outcome::Reply)
        return false;
    if (reply)
        *reply = r.text;
    bool ok = false;
    // Surrounding white space is allowed, so "1\n" is a success; "0" or a text that is no number
    // is not.
    return r.text.trimmed().toInt(&ok) == 1 && ok;
}

// An empty return can mean a failure or a reply of white space alone; outcome tells these apart,
// and it is set in both cases.
QString ClientRegister(CDrelmoDoc &doc, const QString &user, const QString &pass, Outcome *outcome)
{
    const CURLEncode enc;
    const Result r = Request(doc,
                             QStringLiteral("/Drelmo/client_register.php?user=%1&pass=%2").arg(enc.Encode(user), enc.Encode(pass)),
                             511, LoginTexts(doc));
    if (outcome)
        *outcome = r.outcome;
    return r.outcome == Outcome::Reply ? trimmedTo(r.text, 64) : QString();
}

QString GetClientName(CDrelmoDoc &doc)
{
    const Result r = Request(doc, QStringLiteral("/Drelmo/getClientName.php?s_id=%1").arg(CURLEncode().Encode(GetCartID())),
                             511, LoginTexts(doc));
    return r.outcome == Outcome::Reply ? trimmedTo(r.text, 64) : QString();
}

QString SendLoginDataMail(CDrelmoDoc &doc, const QString &email)
{
    const Result r = Request(doc, QStringLiteral("/Drelmo/sendLoginDataMail.php?email=%1").arg(CURLEncode().Encode(email)),
                             511, LoginTexts(doc));
    return r.outcome == Outcome::Reply ? trimmedTo(r.text, 64) : QString();
}

QString ShopHttpGet(CDrelmoDoc &doc, const QString &path)
{
    const QString down = text(doc, TextKey::Cart0Text9);
    // Both failure texts are the same, so the user reads the same message whatever the probe
    // finds, and no way on is offered. The reply is trimmed but, unlike those above, not cut to 64
    // characters.
    const Result r = Request(doc, path, 511, {down, down, QString()});
    return r.outcome == Outcome::Reply ? r.text.trimmed() : QString();
}

} // namespace Shop
