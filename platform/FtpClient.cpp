/*
 * Runs an FTP session over one libcurl handle. connect logs in, and later operations go through
 * perform, which resets the handle and the shared State, builds the URL, lets the caller's setup
 * add its options and runs the transfer while the callbacks fill State. list tries MLSD, LIST and
 * NLST in turn and keeps the first that works; parseMlsd and parseList turn the bytes into
 * entries. State serves one operation at a time, so results must be taken from it before the next
 * perform.
 */
#include "platform/FtpClient.h"

#include <QStringDecoder>
#include <QUrl>

#include "platform/CurlLibrary.h"


namespace qb {

// What the C callbacks share with the operation that is running. read, write and progress point at
// the caller's function objects and are not owned, so they are set only for the length of one
// upload or download.
struct FtpClient::State {
    CURL *curl = nullptr;
    QList<QByteArray> replyLines;    // the server's control replies of one operation
    QByteArray data;                 // a listing
    const ReadFn *read = nullptr;
    const WriteFn *write = nullptr;
    const ProgressFn *progress = nullptr;
    bool cancelled = false;
    bool sinkFailed = false;
    bool listingTooLong = false;     // the listing passed kMaxListingBytes
};

namespace {

// Collects the server's control lines without their line ends, for perform and command to search
// afterwards. The full length is returned because libcurl takes a different count as a failure.
size_t onReply(char *data, size_t size, size_t count, void *user)
{
    auto *s = static_cast<FtpClient::State *>(user);
    QByteArray line(data, qsizetype(size * count));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    s->replyLines << line;
    return size * count;
}

// Serves downloads and listings alike: with a write function set the bytes go straight to the
// caller, otherwise they gather in State as a listing.
size_t onData(char *data, size_t size, size_t count, void *user)
{
    auto *s = static_cast<FtpClient::State *>(user);
    const size_t n = size * count;
    if (s->write) {
        if (!(*s->write)(data, qint64(n))) {
            s->sinkFailed = true;
            return 0; // makes libcurl stop with a write error
        }
        return n;
    }
    // A listing; a folder of more than 16 MiB of names is not ours.
    if (s->data.size() + qsizetype(n) > FtpClient::kMaxListingBytes) {
        s->listingTooLong = true;
        return 0;
    }
    s->data.append(data, qsizetype(n));
    return n;
}

// A return of 0 tells libcurl that the upload is complete, so a read error has to come as a
// negative number to be told from the end of the file.
size_t onRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *s = static_cast<FtpClient::State *>(user);
    const qint64 n = (*s->read)(buffer, qint64(size * count));
    if (n < 0) {
        s->sinkFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return size_t(n);
}

int onProgress(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto *s = static_cast<FtpClient::State *>(user);
    if (s->progress && *s->progress) {
        // libcurl counts both directions; a set read function marks an upload, so its sent bytes
        // are the ones reported.
        const quint64 done = quint64(s->read ? ulnow : dlnow);
        if (!(*s->progress)(done)) {
            s->cancelled = true;
            // A non-zero return makes libcurl abort the transfer. The flag lets perform tell the
            // caller that this was a cancel and not a failure of the server.
            return 1;
        }
    }
    return 0;
}

// No control characters may reach a command line: a name with CR or LF
// would smuggle a second command to the server.
bool safeForCommand(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

// The reply code of a reply line, or 0.
int replyCode(const QByteArray &line)
{
    // Only the closing line of a reply has a blank after the code: "226 Done" gives 226, while
    // "226-More follows" gives 0.
    if (line.size() < 4 || line[3] != ' ')
        return 0;
    bool ok = false;
    const int code = line.left(3).toInt(&ok);
    return ok ? code : 0;
}

} // namespace

// Reads a name as UTF-8 and falls back to Latin-1 when the bytes are not valid UTF-8. The bytes C3
// A4 give "ä", and so does a lone E4 through the fallback.
QString listedName(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8(bytes);
    if (!utf8.hasError())
        return name;
    return QString::fromLatin1(bytes);
}

// A listed name is joined to its folder's path, as listBy does for NLST, so one that is empty,
// points at the folder itself or its parent, or contains a separator is not accepted as an entry.
bool usableListedName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

namespace {
// A listed size: digits that fit 64 bits. A longer number is no size to cut
// down to whatever its low bits say (or to 0).
bool readSize(const QByteArray &digits, quint64 &size)
{
    if (digits.isEmpty())
        return false;
    quint64 v = 0;
    for (char c : digits) {
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next
        // digit 5 still fits as the largest 64-bit value, while a 6 is refused. On failure the
        // caller's size is left as it was.
        if (c < '0' || c > '9' || v > (~quint64(0) - quint64(c - '0')) / 10)
            return false;
        v = v * 10 + quint64(c - '0');
    }
    size = v;
    return true;
}

// Keeps the first bad size of a listing and ignores later ones. The text must therefore be empty
// on entry; callers take a non-empty text as the sign of failure. The quoted size is cut to 40
// bytes to keep the message short.
void noteBadSize(QString *error, const QString &name, const QByteArray &size)
{
    if (error && error->isEmpty())
        *error = QStringLiteral("the server lists %1 with the size %2, which is no size a file can have")
                     .arg(name, QString::fromLatin1(size.left(40)));
}
} // namespace

// Reads lines such as "type=file;size=1234; a b.txt". The first blank ends the facts, so further
// blanks stay in the name. Lines without a blank or with an unusable name are skipped, and an
// unreadable size is reported through error while the other entries are still returned.
QList<FtpEntry> parseMlsd(const QByteArray &listing, QString *error)
{
    QList<FtpEntry> out;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        FtpEntry e;
        e.name = listedName(line.mid(space + 1));
        if (!usableListedName(e.name))
            continue;
        QByteArray type;
        // Held back until the facts are read, since the type may come after the size and a
        // folder's unreadable size does not matter.
        QByteArray badSize;
        for (const QByteArray &fact : line.left(space).split(';')) {
            const qsizetype eq = fact.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = fact.left(eq).toLower();
            const QByteArray value = fact.mid(eq + 1);
            // An empty value is shown as two quotation marks, because an empty badSize stands for
            // no fault found.
            if (key == "type")
                type = value.toLower();
            else if (key == "size" && !readSize(value, e.size))
                badSize = value.isEmpty() ? QByteArray("\"\"") : value;
        }
        // These are the listed folder itself and its parent, not entries in it.
        if (type == "cdir" || type == "pdir")
            continue;
        if (!badSize.isEmpty() && type != "dir") {
            noteBadSize(error, e.name, badSize);
            continue;
        }
        e.folder = type == "dir";
        e.hidden = e.name.startsWith(QLatin1Char('.'));
        out << e;
    }
    return out;
}

namespace {

// A word's place in its line, with end one past the last character. Positions are kept in place of
// copies so that a name can be cut from the original line with its inner blanks intact.
struct Token {
    qsizetype begin = 0;
    qsizetype end = 0;
};

QList<Token> tokens(const QByteArray &line)
{
    QList<Token> out;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        Token t;
        t.begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        t.end = i;
        out << t;
    }
    return out;
}

// Empty text is not a number here, which also makes isTimeOrYear refuse "12:" and ":05".
bool allDigits(const QByteArray &s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Knows the English short names in upper or lower case. A LIST line with other month names fails
// to parse, which leads list on to NLST.
bool isMonth(const QByteArray &s)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const QByteArray l = s.toLower();
    for (const char *m : months)
        if (l == m)
            return true;
    return false;
}

// "12:05" or a year.
bool isTimeOrYear(const QByteArray &s)
{
    const qsizetype colon = s.indexOf(':');
    if (colon < 0)
        return s.size() == 4 && allDigits(s);
    return allDigits(s.left(colon)) && allDigits(s.mid(colon + 1));
}

// "drwxr-xr-x  2 owner group  4096 Jan 31 12:00 name" (the group may be missing).
bool parseUnixLine(const QByteArray &line, FtpEntry &e, QString *error)
{
    static const QByteArray kinds = "-dlbcpsD";
    if (line.size() < 10 || !kinds.contains(line[0]))
        return false;
    const QList<Token> t = tokens(line);
    auto at = [&](qsizetype i) { return line.mid(t[i].begin, t[i].end - t[i].begin); };
    // Looks for the date instead of counting columns, as the group may be missing. In the line
    // above, k stops at 5 for "Jan", with the size at 4, the day at 6, the time at 7 and the name
    // from 8; without the group k is 4. Requiring the neighbours to fit keeps an owner called
    // "may" from passing as the month.
    for (qsizetype k = 2; k + 3 < t.size(); ++k) {
        const QByteArray day = at(k + 1);
        if (!isMonth(at(k)) || !allDigits(day) || day.size() > 2 || !isTimeOrYear(at(k + 2)) || !allDigits(at(k - 1)))
            continue;
        // One blank separates the time from the name; more belong to the name.
        QByteArray name = line.mid(t[k + 2].end + 1);
        // A link is listed as "name -> target"; only the part before the arrow is its name.
        if (line[0] == 'l') {
            const qsizetype arrow = name.indexOf(" -> ");
            if (arrow >= 0)
                name.truncate(arrow);
        }
        e.name = listedName(name);
        e.folder = line[0] == 'd' || line[0] == 'D';
        if (!e.folder && !readSize(at(k - 1), e.size)) {
            noteBadSize(error, e.name, at(k - 1));
            e.name.clear(); // read, but no entry
        }
        // True means the line's form was understood, even when its size was not. parseList then
        // drops the entry for its empty name, and the bad size reaches the caller through error
        // rather than as an unknown form.
        return true;
    }
    return false;
}

// "01-31-26  08:00PM       <DIR>          name" or "... 1234 name".
bool parseDosLine(const QByteArray &line, FtpEntry &e, QString *error)
{
    const QList<Token> t = tokens(line);
    if (t.size() < 4)
        return false;
    auto at = [&](qsizetype i) { return line.mid(t[i].begin, t[i].end - t[i].begin); };
    const QByteArray date = at(0);
    const QList<QByteArray> dateParts = date.split('-');
    if (dateParts.size() != 3)
        return false;
    for (const QByteArray &part : dateParts)
        if (!allDigits(part))
            return false;
    QByteArray time = at(1).toUpper();
    if (time.endsWith("AM") || time.endsWith("PM"))
        time.chop(2);
    // isTimeOrYear also accepts a bare year such as "2026", so the colon is asked for separately.
    if (!isTimeOrYear(time) || !time.contains(':'))
        return false;
    const QByteArray sizeOrDir = at(2);
    if (sizeOrDir.toUpper() == "<DIR>")
        e.folder = true;
    else if (!allDigits(sizeOrDir))
        return false;
    // The name runs from the fourth word to the end of the line, so blanks inside it are kept.
    e.name = listedName(line.mid(t[3].begin));
    if (!e.folder && !readSize(sizeOrDir, e.size)) {
        noteBadSize(error, e.name, sizeOrDir);
        e.name.clear(); // read, but no entry
    }
    return true;
}

} // namespace

// Tries the Unix form and then the DOS form on each line. One line that fits neither sets ok to
// false, although the entries that were read are still returned. An empty listing counts as read.
QList<FtpEntry> parseList(const QByteArray &listing, bool *ok, QString *error)
{
    QList<FtpEntry> out;
    bool allRead = true;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith("total "))
            continue;
        FtpEntry e;
        // A parser that returns false has not changed e, so the second one starts from a fresh
        // entry.
        if (!parseUnixLine(line, e, error) && !parseDosLine(line, e, error)) {
            allRead = false;
            continue;
        }
        if (!usableListedName(e.name))
            continue;
        e.hidden = e.name.startsWith(QLatin1Char('.'));
        out << e;
    }
    if (ok)
        *ok = allRead;
    return out;
}

FtpClient::FtpClient() : m_state(std::make_unique<State>()) {}

FtpClient::~FtpClient()
{
    disconnect();
}

QByteArray FtpClient::url(const QString &path, bool isFolder) const
{
    QByteArray u = "ftp://";
    const QByteArray host = m_host.toUtf8();
    // An IPv6 address needs brackets, or its colons would run into the one before the port.
    u += (host.contains(':') ? '[' + host + ']' : host) + ':' + QByteArray::number(m_port) + '/';
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (path.isEmpty())
        return u;
    // "%2F" starts at the server's root, whatever the login folder.
    u += "%2F";
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i)
            u += '/';
        u += QUrl::toPercentEncoding(parts[i]);
    }
    if (isFolder)
        u += '/';
    return u;
}

// Runs one operation from start to end and blocks until it is done. On failure m_lastError holds
// the reason, and m_lastReply the server's last complete reply if there was one.
bool FtpClient::perform(const QString &path, bool isFolder, const std::function<void(void *)> &setup)
{
    m_lastError.clear();
    m_lastReply.clear();
    m_cancelled = false;
    if (!safeForCommand(path)) {
        m_lastError = QStringLiteral("a path with control characters");
        return false;
    }
    State &s = *m_state;
    const CurlCalls *api = curlCalls(&m_lastError);
    if (!api)
        return false;
    if (!s.curl)
        s.curl = api->easy_init();
    if (!s.curl) {
        m_lastError = QStringLiteral("libcurl could not start");
        return false;
    }
    // A reset keeps the open connection, so the login is done only once.
    curlCalls()->easy_reset(s.curl);
    s.replyLines.clear();
    s.data.clear();
    // Cleared before setup runs, because upload and download set their pointers inside it. Cleared
    // any later, their functions would be lost.
    s.read = nullptr;
    s.write = nullptr;
    s.progress = nullptr;
    s.cancelled = false;
    s.sinkFailed = false;
    s.listingTooLong = false;
    const QByteArray address = url(path, isFolder);
    const QByteArray user = m_user.toUtf8();
    CURL *c = s.curl;
    curlCalls()->easy_setopt(c, CURLOPT_URL, address.constData());
    curlCalls()->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curlCalls()->easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curlCalls()->easy_setopt(c, CURLOPT_PASSWORD, m_password.constData());
    // Keeps libcurl from using signals for its timeouts, which a program with several threads
    // could not bear.
    curlCalls()->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curlCalls()->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeoutMs));
    // This option takes whole seconds, so the limit is rounded up: 1500 ms becomes 2 s, and 1 ms
    // does not turn into 0.
    curlCalls()->easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((m_timeoutMs + 999) / 1000));
    curlCalls()->easy_setopt(c, CURLOPT_HEADERFUNCTION, onReply);
    curlCalls()->easy_setopt(c, CURLOPT_HEADERDATA, &s);
    curlCalls()->easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
    curlCalls()->easy_setopt(c, CURLOPT_WRITEDATA, &s);
    curlCalls()->easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curlCalls()->easy_setopt(c, CURLOPT_XFERINFODATA, &s);
    // libcurl calls the progress function only when this is switched off, and cancelling depends
    // on that call.
    curlCalls()->easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // Comes after the common options, so an operation can add to them or override them.
    setup(c);
    const CURLcode rc = curlCalls()->easy_perform(c);
    // Searched from the end, skipping continuation lines, to find the newest complete reply.
    for (auto it = s.replyLines.crbegin(); it != s.replyLines.crend(); ++it)
        if (replyCode(*it)) {
            m_lastReply = QString::fromUtf8(*it);
            break;
        }
    m_cancelled = s.cancelled;
    m_listingTooLong = s.listingTooLong;
    if (rc == CURLE_OK)
        return true;
    m_lastError = m_lastReply.isEmpty() ? QString::fromUtf8(curlCalls()->easy_strerror(rc)) : m_lastReply;
    // The server's last word then is only that the transfer had begun.
    if (s.listingTooLong)
        m_lastError = QStringLiteral("the folder's listing passes %1 MiB, the most that is read of one folder")
                          .arg(kMaxListingBytes / (1024 * 1024));
    // After these errors the session counts as lost. Others, such as a refused file or a cancel,
    // leave m_connected as it is, and list and listBy go by it when deciding whether to carry on.
    if (rc == CURLE_LOGIN_DENIED || rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
        rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_FTP_WEIRD_SERVER_REPLY || rc == CURLE_SEND_ERROR ||
        rc == CURLE_RECV_ERROR)
        m_connected = false;
    return false;
}

bool FtpClient::connect(const QString &host, quint16 port, const QString &user, const QString &password)
{
    disconnect();
    // The host goes into the URL as it is, unlike the path, which is percent-encoded. A "/" or "@"
    // in it would shift where the URL's host begins or ends.
    if (host.isEmpty() || !safeForCommand(host) || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('@')) || !safeForCommand(user) ||
        !safeForCommand(password)) {
        m_lastError = QStringLiteral("no usable host, user or password");
        return false;
    }
    m_host = host;
    m_port = port;
    m_user = user;
    m_password = password.toUtf8();
    // Set before the login, since perform can only clear it.
    m_connected = true;
    m_listingWay = ListingWay::Unknown;
    // An empty path without a body logs in and transfers nothing. The login folder can be asked
    // for afterwards.
    const bool ok = perform(QString(), true, [](void *c) { curlCalls()->easy_setopt(c, CURLOPT_NOBODY, 1L); });
    if (!ok) {
        m_connected = false;
        return false;
    }
    char *entry = nullptr;
    curlCalls()->easy_getinfo(m_state->curl, CURLINFO_FTP_ENTRY_PATH, &entry);
    m_loginFolder = entry ? QString::fromUtf8(entry) : QStringLiteral("/");
    return true;
}

// Also called by connect and the destructor, so it has to work without an open session. An
// existing handle shows that the library was loaded, which is why curlCalls() is used unchecked
// here.
void FtpClient::disconnect()
{
    if (m_state->curl) {
        curlCalls()->easy_cleanup(m_state->curl);
        m_state->curl = nullptr;
    }
    // Overwritten first, since clear() alone would leave the password's bytes in the released
    // memory.
    m_password.fill('\0');
    m_password.clear();
    m_connected = false;
    m_loginFolder.clear();
}

// Asks libcurl to enter the folder without listing it, so success shows that it can be entered. No
// current folder is kept here: the other operations still need full paths. An empty folder becomes
// "/", as perform would take it for the login folder.
bool FtpClient::changeFolder(const QString &folder)
{
    return perform(folder.isEmpty() ? QStringLiteral("/") : folder, true,
                   [](void *c) { curlCalls()->easy_setopt(c, CURLOPT_NOBODY, 1L); });
}

// The way that worked is kept until the next connect, so later folders cost no failed attempts.
// entries is changed only on success.
bool FtpClient::list(const QString &folder, QList<FtpEntry> &entries)
{
    const QString path = folder.isEmpty() ? QStringLiteral("/") : folder;
    if (m_listingWay != ListingWay::Unknown)
        return listBy(m_listingWay, path, entries);
    // Asked first on each session: MLSD, the only listing with a defined form.
    for (ListingWay way : {ListingWay::Mlsd, ListingWay::List, ListingWay::Nlst}) {
        if (listBy(way, path, entries)) {
            m_listingWay = way;
            return true;
        }
        // A refusal of the folder itself ends the search; only a refused or
        // unreadable way of listing goes on to the next.
        const int code = m_lastReply.left(3).toInt();
        // A 500 to MLSD leads on to LIST, while a 550 for the folder ends the search. Code 0 means
        // no complete reply is on record, which is also how listBy reports an unknown LIST form.
        const bool refusedCommand = code == 500 || code == 501 || code == 502 || code == 504 || code == 0;
        if (!refusedCommand || !m_connected || m_listingTooLong)
            return false;
    }
    return false;
}

bool FtpClient::listBy(ListingWay way, const QString &path, QList<FtpEntry> &entries)
{
    const char *request = way == ListingWay::Mlsd ? "MLSD" : way == ListingWay::List ? "LIST" : "NLST";
    // The custom request replaces the listing command that libcurl would send for a folder.
    if (!perform(path, true, [&](void *c) { curlCalls()->easy_setopt(c, CURLOPT_CUSTOMREQUEST, request); }))
        return false;
    // Copied because the SIZE requests further down go through perform, which clears the shared
    // buffer.
    const QByteArray data = m_state->data;
    // An entry whose size cannot be read fails the listing (the server's
    // last reply stands, so no other way of listing is tried): a caller
    // that compares sizes must not take an unreadable one for 0.
    QString badSize;
    if (way == ListingWay::Mlsd) {
        const QList<FtpEntry> found = parseMlsd(data, &badSize);
        if (!badSize.isEmpty()) {
            m_lastError = badSize;
            return false;
        }
        entries = found;
        return true;
    }
    if (way == ListingWay::List) {
        bool readable = false;
        const QList<FtpEntry> found = parseList(data, &readable, &badSize);
        if (!badSize.isEmpty()) {
            m_lastError = badSize;
            return false;
        }
        if (!readable) {
            // With the reply cleared, list reads code 0 and goes on to NLST; the server's success
            // code would have ended the search.
            m_lastReply.clear();
            m_lastError = QStringLiteral("the server's LIST form is not known");
            return false;
        }
        entries = found;
        return true;
    }
    // Names only: SIZE tells files from folders and gives the length.
    QList<FtpEntry> found;
    QString base = path;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Some servers answer NLST with the path they were given in front.
        const qsizetype slash = line.lastIndexOf('/');
        FtpEntry e;
        e.name = listedName(slash >= 0 ? line.mid(slash + 1) : line);
        // The name becomes part of a SIZE command. One with control characters would be refused
        // there and then be mistaken for a folder.
        if (!usableListedName(e.name) || !safeForCommand(e.name))
            continue;
        e.hidden = e.name.startsWith(QLatin1Char('.'));
        quint64 size = 0;
        bool unreadable = false;
        // Each name costs its own requests to the server. A refused SIZE is taken to mean a
        // folder, but a lost connection or an unreadable number fails the whole listing.
        if (sizeOf(base + e.name, size, &unreadable))
            e.size = size;
        else if (!m_connected || unreadable)
            return false;
        else
            e.folder = true;
        found << e;
    }
    entries = found;
    return true;
}

// Returns false both for a refusal and for an unreadable number. unreadable tells them apart, but
// it is only ever set to true, so the caller must start it at false.
bool FtpClient::sizeOf(const QString &path, quint64 &size, bool *unreadable)
{
    QString reply;
    // SIZE is refused in ASCII mode by some servers; the listing just left it there.
    QString typeReply;
    // The outcome is not checked: SIZE is asked either way, and its own reply decides.
    command(QStringLiteral("TYPE I"), typeReply);
    if (!command(QStringLiteral("SIZE ") + path, reply) || !reply.startsWith(QLatin1String("213 ")))
        return false;
    // Skips the code and its blank: "213 1234" leaves "1234".
    const QByteArray digits = reply.mid(4).trimmed().toLatin1();
    if (readSize(digits, size))
        return true;
    // noteBadSize writes only into an empty text.
    m_lastError.clear();
    noteBadSize(&m_lastError, path, digits);
    if (unreadable)
        *unreadable = true;
    return false;
}

namespace {
// Runs quote commands on the login connection without touching a folder.
struct Quote {
    curl_slist *list = nullptr;
    ~Quote()
    {
        if (list)
            curlCalls()->slist_free_all(list);
    }
    void add(const QString &cmd)
    {
        // Without the library nothing is sent: the operation reports why.
        if (const CurlCalls *api = curlCalls())
            list = api->slist_append(list, cmd.toUtf8().constData());
    }
};
} // namespace

// The path travels in the command while perform gets an empty one. perform's own check does not
// see it, so it is checked here first, as in the next three operations.
bool FtpClient::makeFolder(const QString &path)
{
    if (!safeForCommand(path))
        return false;
    Quote q;
    q.add(QStringLiteral("MKD ") + path);
    return perform(QString(), true, [&](void *c) {
        curlCalls()->easy_setopt(c, CURLOPT_QUOTE, q.list);
        curlCalls()->easy_setopt(c, CURLOPT_NOBODY, 1L);
    });
}

// Nothing is emptied beforehand; what happens to a folder with contents is the server's decision.
bool FtpClient::removeFolder(const QString &path)
{
    if (!safeForCommand(path))
        return false;
    Quote q;
    q.add(QStringLiteral("RMD ") + path);
    return perform(QString(), true, [&](void *c) {
        curlCalls()->easy_setopt(c, CURLOPT_QUOTE, q.list);
        curlCalls()->easy_setopt(c, CURLOPT_NOBODY, 1L);
    });
}

bool FtpClient::removeFile(const QString &path)
{
    if (!safeForCommand(path))
        return false;
    Quote q;
    q.add(QStringLiteral("DELE ") + path);
    return perform(QString(), true, [&](void *c) {
        curlCalls()->easy_setopt(c, CURLOPT_QUOTE, q.list);
        curlCalls()->easy_setopt(c, CURLOPT_NOBODY, 1L);
    });
}

// The two commands belong together and must go out in this order. libcurl stops at a refused
// command, so RNTO is not sent when the server does not accept the old name.
bool FtpClient::rename(const QString &from, const QString &to)
{
    if (!safeForCommand(from) || !safeForCommand(to))
        return false;
    Quote q;
    q.add(QStringLiteral("RNFR ") + from);
    q.add(QStringLiteral("RNTO ") + to);
    return perform(QString(), true, [&](void *c) {
        curlCalls()->easy_setopt(c, CURLOPT_QUOTE, q.list);
        curlCalls()->easy_setopt(c, CURLOPT_NOBODY, 1L);
    });
}

// Sends one raw command and gives back the last reply as text, its lines joined by line feeds.
// reply is filled even when the server refuses the command, so a caller can read the reason
// despite the false result.
bool FtpClient::command(const QString &cmd, QString &reply)
{
    reply.clear();
    if (!safeForCommand(cmd))
        return false;
    Quote q;
    q.add(cmd);
    const bool ok = perform(QString(), true, [&](void *c) {
        curlCalls()->easy_setopt(c, CURLOPT_QUOTE, q.list);
        curlCalls()->easy_setopt(c, CURLOPT_NOBODY, 1L);
    });
    // The reply is the last block of lines: "214-..." up to "214 ...".
    const QList<QByteArray> &lines = m_state->replyLines;
    // Finds the last closing line, then walks back to the line that opened it. For "214-Help", "
    // SIZE", "214 End" that gives all three lines. Meeting another closing line first means a
    // reply of one line, so only that one is returned.
    qsizetype last = lines.size() - 1;
    while (last >= 0 && !replyCode(lines[last]))
        --last;
    if (last < 0)
        return false;
    const QByteArray open = lines[last].left(3) + '-';
    qsizetype first = last;
    for (qsizetype i = last - 1; i >= 0; --i) {
        if (replyCode(lines[i]))
            break;
        if (lines[i].startsWith(open)) {
            first = i;
            break;
        }
    }
    QStringList text;
    for (qsizetype i = first; i <= last; ++i)
        text << QString::fromUtf8(lines[i]);
    reply = text.join(QLatin1Char('\n'));
    return ok;
}

// With append the data is added to the end of the server's file; otherwise it replaces the file.
// read is called until it returns 0, and a negative result aborts the upload.
bool FtpClient::upload(const QString &path, bool append, const ReadFn &read, const ProgressFn &progress)
{
    const bool ok = perform(path, false, [&](void *c) {
        m_state->read = &read;
        m_state->progress = &progress;
        curlCalls()->easy_setopt(c, CURLOPT_UPLOAD, 1L);
        // Blocks of 512 KiB in place of 64 KiB: an eighth of the reads and sends.
        curlCalls()->easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
        curlCalls()->easy_setopt(c, CURLOPT_APPEND, append ? 1L : 0L);
        curlCalls()->easy_setopt(c, CURLOPT_READFUNCTION, onRead);
        curlCalls()->easy_setopt(c, CURLOPT_READDATA, m_state.get());
    });
    // The local cause replaces the text from perform, which would only describe the aborted
    // transfer.
    if (!ok && m_state->sinkFailed)
        m_lastError = QStringLiteral("the local file could not be read");
    // The function objects belong to the caller and may be gone after the return, so no pointer to
    // them is kept.
    m_state->read = nullptr;
    m_state->progress = nullptr;
    return ok;
}

// Hands over the data block by block as it arrives, so after a failure or a cancel the caller may
// already hold part of the file. If write returns false, onData stops the transfer.
bool FtpClient::download(const QString &path, const WriteFn &write, const ProgressFn &progress)
{
    const bool ok = perform(path, false, [&](void *c) {
        m_state->write = &write;
        m_state->progress = &progress;
    });
    if (!ok && m_state->sinkFailed)
        m_lastError = QStringLiteral("the local file could not be written");
    m_state->write = nullptr;
    m_state->progress = nullptr;
    return ok;
}

} // namespace qb
