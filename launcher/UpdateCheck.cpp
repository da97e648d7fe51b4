/*
 * Asks a server for the current version, cuts its reply into fields and decides whether there is
 * something newer to offer. FetchUpdateOffer drives the rest: it builds the request address,
 * fetches, splits the reply, compares versions and returns early with whatever is settled by then.
 * UpdateServer and ShopHost read the settings, while FetchUpdateOffer takes such values as
 * arguments and does not read them itself.
 */
#include "launcher/UpdateCheck.h"

#include "platform/HttpGet.h"
#include "platform/Profile.h"

#include <QStringDecoder>
#include <QUrl>

namespace launcher {

namespace {

const QString kSeparator = QStringLiteral("<br />");
const QString kBuiltinHost = QStringLiteral("www.quenbrook.de");
const QString kUserAgent = QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0b; Windows NT 5.0; .NET CLR 1.0.2914)");
constexpr int kReplyLimit = 2999;
constexpr int kTimeoutMs = 8000;

long long leadingNumber(const QString &s)
{
    long long n = 0;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Once n reaches twelve digits further ones are skipped, so a long run of digits cannot
        // overflow.
        if (n < 100000000000LL)
            n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

} // namespace

int VersionNumber(const QString &version)
{
    QString s = version;
    s.remove(QLatin1Char('b'));
    s.remove(QLatin1Char('.'));
    const long long n = leadingNumber(s);
    // Clamped, since twelve digits do not fit an int: "99999999999" gives 2147483647.
    return n > 0x7fffffffLL ? 0x7fffffff : int(n);
}

// VersionNumber cannot serve for ordering: it makes 15 of "1.5" and 144 of "1.4.4". Here the
// second components decide, 5 against 4. Likewise "1.4.10" is above "1.4.9", as 10 and 9 are
// compared as numbers.
int CompareVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    for (qsizetype i = 0; i < qMax(pa.size(), pb.size()); ++i) {
        const long long x = i < pa.size() ? leadingNumber(pa[i].trimmed()) : 0;
        const long long y = i < pb.size() ? leadingNumber(pb[i].trimmed()) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Fields that the reply lacks stay empty: "xxxx:1.5<br />xxxx:u" gives version "1.5" and url "u".
// Without any separator all four are empty, which FetchUpdateOffer takes as a failed check.
UpdateReply SplitUpdateReply(const QByteArray &reply)
{
    // A server script may answer in UTF-8 or in the Windows code page.
    const QByteArray bytes = reply.left(kReplyLimit);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // Latin-1 has a character for each byte, so this second attempt cannot fail.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    UpdateReply r;
    const qsizetype s1 = text.indexOf(kSeparator);
    if (s1 >= 0) {
        r.version = text.left(s1);
        const qsizetype from2 = s1 + kSeparator.size();
        const qsizetype s2 = text.indexOf(kSeparator, from2);
        if (s2 >= 0) {
            r.url = text.mid(from2, s2 - from2);
            const qsizetype from3 = s2 + kSeparator.size();
            const qsizetype s3 = text.indexOf(kSeparator, from3);
            if (s3 >= 0) {
                r.text = text.mid(from3, s3 - from3);
                r.message = text.mid(s3 + kSeparator.size());
            } else {
                r.text = text.mid(from3);
            }
        } else {
            r.url = text.mid(from2);
        }
    }
    r.text.remove(kSeparator);
    // The message is everything after the third separator and may hold more of them; they vanish
    // without a space or line break in their place.
    r.message.remove(kSeparator);
    // Done after the split, so the prefix counts from each field's own start; a field of five
    // characters or fewer becomes empty.
    for (QString *f : {&r.version, &r.url, &r.text, &r.message})
        f->remove(0, 5);
    return r;
}

bool IsShopDownloadAddress(const QString &url, const QString &shopHost)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    // The host must match as a whole, so a subdomain fails, and an empty shopHost matches nothing.
    // Port -1 means the address names none.
    return u.isValid() && u.scheme() == QLatin1String("https") && !shopHost.isEmpty() &&
           u.host().compare(shopHost, Qt::CaseInsensitive) == 0 && u.userInfo().isEmpty() &&
           (u.port() == -1 || u.port() == 443);
}

QString UpdateServer()
{
    const QString s = qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("UpdateServer")).trimmed();
    return s.isEmpty() ? kBuiltinHost : s;
}

QString ShopHost()
{
    // Compared with a URL's bare host later, so the setting must not carry a port.
    const QString s = qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("ShopHost")).trimmed();
    return s.isEmpty() ? kBuiltinHost : s;
}

QString UpdateRequestUrl(const QString &server, const QString &installedVersion)
{
    return QStringLiteral("http://") + server + QStringLiteral("/zerbal_version_console/designer/update.php?ver=") +
           QString::number(VersionNumber(installedVersion));
}

QString BuiltinUpdateMessage(const QString &shopHost)
{
    return QStringLiteral("Es liegt eine neuere Version des quenbrook Designers vor. Um sämtliche neuen Features "
                          "nutzen zu können, deinstallieren Sie bitte alle alten Versionen des quenbrook Designers "
                          "und laden sich die neueste Version zum installieren von ") +
           shopHost + QStringLiteral(" herunter.");
}

UpdateOffer FetchUpdateOffer(const QString &server, const QString &shopHost, const QString &installedVersion)
{
    UpdateOffer offer;
    qb::HttpGetRequest req;
    req.url = UpdateRequestUrl(server, installedVersion);
    req.userAgent = kUserAgent;
    req.timeoutMs = kTimeoutMs;
    req.maxBodyBytes = kReplyLimit;
    const qb::HttpGetReply reply = qb::httpGet(req);
    if (!reply.ok || reply.body.isEmpty())
        return offer;
    const UpdateReply fields = SplitUpdateReply(reply.body);
    // A page that is no version reply ends here with checked still false.
    if (VersionNumber(fields.version) == 0)
        return offer;
    // Set before the comparison, so that an equal or older version counts as an answer and not as
    // a failure.
    offer.checked = true;
    if (CompareVersions(fields.version, installedVersion) <= 0)
        return offer;
    offer.newer = true;
    offer.message = fields.message.isEmpty() ? BuiltinUpdateMessage(shopHost) : fields.message;
    // A rejected address does not cancel the offer: newer and message stand, and url stays empty.
    if (IsShopDownloadAddress(fields.url, shopHost))
        offer.url = fields.url.trimmed();
    return offer;
}

} // namespace launcher
