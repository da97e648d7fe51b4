/*
 * Sends form fields and files to a web server as one multipart/form-data POST and keeps the reply
 * for the caller. Setters fill the request under m_lock. BlockingUpload runs it on the caller's
 * thread and BeginUpload on a worker, both through runUpload, which passes control to
 * connectAndUpload, sendUploadRequest and fetchResponse. Progress, success and abort state are
 * atomics, so another thread can poll or abort while the upload holds m_lock. The reply fields are
 * meant to be read after the upload has ended.
 */
#include "netlib/web/ClsUpload.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/ContentCoding.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/web/HttpBodyCoding.h"
#include "netlib/net/ClsSocket.h"
#include "netlib/net/Socket2.h"
#include "netlib/web/ContentType.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpResponseHeader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A null pointer counts as text without a line break, so callers need not test for it first.
bool hasLineBreak(const char *s) { return s && (std::strchr(s, '\r') || std::strchr(s, '\n')); }

// Names inside the quoted Content-Disposition parameters: a quote, CR or LF
// would end the parameter or the header line, so they are percent-escaped as
// browsers do.
std::string escapeFormName(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

// Both slash kinds separate folders whatever the platform, so "C:\docs\a.pdf" and "/docs/a.pdf"
// both give "a.pdf". A path that ends in a slash gives an empty name.
std::string fileNameOf(const std::string &path)
{
    StringBuffer p(path.c_str());
    p.trimWhitespace();
    std::string s = p.getString();
    const size_t cut = s.find_last_of("/\\");
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

// Used twice per file, once to count the bytes for Content-Length and once to send them. The
// result must therefore depend on the arguments alone, or the announced length would differ from
// what goes out.
std::string filePartHeader(const std::string &boundary, const std::string &field, const std::string &path)
{
    const std::string name = fileNameOf(path);
    std::string h = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + escapeFormName(field) +
                    "\"; filename=\"" + escapeFormName(name) + "\"\r\n";
    // The extension is what follows the last dot: "a.tar.gz" is looked up as "gz". A name without
    // a dot gets no Content-Type line at all.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        h += std::string("Content-Type: ") + contentTypeByExtension(name.c_str() + dot + 1) + "\r\n";
    return h + "\r\n";
}

// 27 dashes and 16 hex digits from the system's random source, so two
// uploads never share a boundary and no process-wide generator is reseeded.
bool makeUploadBoundary(std::string &out)
{
    unsigned char r[8];
    if (!systemRandomBytes(sizeof r, r))
        return false;
    // Sixteen digits and the terminating zero. Each snprintf writes two digits and a zero that the
    // next round overwrites, so the last one ends the string at hex[16].
    char hex[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", r[i]);
    out = std::string(27, '-') + hex;
    return true;
}

} // namespace

ClsUpload::ClsUpload() { m_userAgent.setFromUtf8("TesvarnUpload/2.0 (https://www.tesvarn.com)"); }

// The workers are joined before m_lock is taken. A worker needs that lock for its whole upload, so
// joining while holding it would deadlock.
ClsUpload::~ClsUpload()
{
    m_destroying.store(true);
    joinWorkers();
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_params.clear();
    m_files.clear();
}

// The list is swapped out under m_workersLock and joined after that lock is released, so a long
// wait for a running upload does not block other users of the list. Afterwards m_workers is empty
// and a second call finds nothing to do.
void ClsUpload::joinWorkers()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(m_workersLock);
        workers.swap(m_workers);
    }
    for (auto &t : workers)
        if (t.joinable())
            t.join();
}

void ClsUpload::SetHostname(XString &host)
{
    XString h;
    h.copyFrom(host);
    h.toLowerCase();
    StringBuffer sb(h.getUtf8());
    sb.replaceFirstOccurrence("http://", "");
    sb.replaceFirstOccurrence("https://", "");
    sb.chopAtFirstChar('/');
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_hostname.setFromUtf8(sb.getString());
}

// Returns the size really set, which may differ from the one asked for: 0 or less gives 65535, 100
// gives 300 and 5000000 gives 3000000. The result is above zero in every case, which the send loop
// in sendUploadRequest needs to advance.
int ClsUpload::SetChunkSize(int size)
{
    if (size <= 0)
        size = 65535;
    else if (size > 3000000)
        size = 3000000;
    else if (size < 300)
        size = 300;
    m_sendChunkSize = size;
    return size;
}

void ClsUpload::SetPath(XString &path)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_path.copyFrom(path);
}

void ClsUpload::SetLogin(XString &login, XString &password)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_login.copyFrom(login);
    m_password.copyFrom(password);
}

void ClsUpload::SetProxy(XString &host, int port)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_proxyHost.copyFrom(host);
    m_proxyPort = port;
}

void ClsUpload::SetProxyLogin(XString &login, XString &password)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_proxyLogin.copyFrom(login);
    m_proxyPassword.copyFrom(password);
}

// A name that is already listed, compared without regard to case, keeps its place and first
// spelling and gets the new value. Setting an empty value withdraws a header, because
// sendUploadRequest leaves out those without a value.
void ClsUpload::AddHeader(const char *name, const char *value)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (auto &h : m_extraHeaders)
        if (asciiCaseCompare(h.first.c_str(), name) == 0) {
            h.second = value ? value : "";
            return;
        }
    m_extraHeaders.emplace_back(name ? name : "", value ? value : "");
}

void ClsUpload::AddParam(XString &name, XString &value)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_params.emplace_back(name.getUtf8(), value.getUtf8());
}

// Only the path is stored. The file is measured and opened during the upload, so it has to exist
// then, not now.
void ClsUpload::AddFileReference(XString &fieldName, XString &path)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_files.emplace_back(fieldName.getUtf8(), path.getUtf8());
}

void ClsUpload::ClearParams()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_params.clear();
}

void ClsUpload::ClearFileReferences()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_files.clear();
}

// Stays 0 until sendUploadRequest has measured the files and set the total. The fraction is cut
// off, not rounded: 999 of 1000 bytes gives 99, so 100 appears only once every byte is out.
int ClsUpload::GetPercentUploaded() const
{
    const uint64_t total = m_totalUploadSize.load();
    if (total == 0)
        return 0;
    return static_cast<int>(static_cast<double>(m_bytesSent.load()) / static_cast<double>(total) * 100.0);
}

// The reply is read after the upload ended (GetUploadInProgress false), so
// these take no lock, as the designer's poller expects.
void ClsUpload::GetResponseHeader(XString &out)
{
    out.copyFrom(m_responseHeader);
}

bool ClsUpload::GetResponseBody(DataBuffer &out)
{
    out.clear();
    return out.appendDb(m_responseBody);
}

bool ClsUpload::BlockingUpload(ProgressEvent *callback)
{
    // An abort requested for an earlier upload does not stop this one.
    m_abortRequested.store(false);
    return runUpload("BlockingUpload", callback);
}

// The state is reset here and not only in runUpload, so a caller polling right after the return
// already sees an upload in progress. An abort requested before the worker gets going also counts,
// since runUpload leaves m_abortRequested alone. True means the thread was started; the outcome is
// in m_success once the upload has ended.
bool ClsUpload::BeginUpload()
{
    m_totalUploadSize.store(0);
    m_bytesSent.store(0);
    m_success.store(false);
    m_abortRequested.store(false);
    m_inProgress.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> g(m_workersLock);
    try {
        m_workers.emplace_back([this] {
            // An exception that left the thread function would end the whole process. Here it ends
            // just this upload, with m_success still false.
            try {
                runUpload("AsyncUpload", nullptr);
            } catch (...) {
                m_inProgress.store(false, std::memory_order_release);
            }
        });
    } catch (...) {
        // The thread could not be created, so nobody else would clear the flag and a poller would
        // wait forever.
        m_inProgress.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

// Takes no m_lock, which the running upload holds until its end; waiting for it would make the
// abort useless. It sets a flag and returns at once, so the upload may go on for a moment until it
// next tests the flag. Without an upload in progress the call does nothing.
void ClsUpload::AbortUpload()
{
    if (m_inProgress.load())
        m_abortRequested.store(true);
}

// Holds m_lock from start to end, so the lists and settings cannot change between measuring and
// sending. A setter called from another thread meanwhile waits until the upload is over, and a
// second upload queues behind the first.
bool ClsUpload::runUpload(const char *contextName, ProgressEvent *callback)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_totalUploadSize.store(0);
    m_bytesSent.store(0);
    m_success.store(false);
    m_inProgress.store(true, std::memory_order_release);
    ClsOperation op(*this, contextName);
    const bool ok = connectAndUpload(callback);
    op.finish(ok);
    // Success first, so a poller that sees the upload ended sees its result.
    m_success.store(ok, std::memory_order_release);
    // The release order makes the reply fields written above visible to a thread that reads the
    // flag as false with acquire order. Clearing it any earlier would let a poller read a reply
    // that is still being filled.
    m_inProgress.store(false, std::memory_order_release);
    return ok;
}

bool ClsUpload::connectAndUpload(ProgressEvent *callback)
{
    if (m_hostname.isEmpty()) {
        m_log.logError("Hostname is empty");
        return false;
    }
    // These values are copied as they are into the request line and header lines, where a line
    // break would end the line early and turn the rest into a header of its own. A blank in the
    // host would also split the request line sent to a proxy.
    if (hasLineBreak(m_hostname.getUtf8()) || std::strchr(m_hostname.getUtf8(), ' ') ||
        hasLineBreak(m_path.getUtf8()) || hasLineBreak(m_userAgent.getUtf8()) ||
        hasLineBreak(m_proxyHost.getUtf8())) {
        m_log.logError("Host, path and header values must not contain blanks or line breaks.");
        return false;
    }
    for (const auto &h : m_extraHeaders)
        if (hasLineBreak(h.first.c_str()) || hasLineBreak(h.second.c_str()) || h.first.find(':') != std::string::npos) {
            m_log.logError("Header names and values must not contain line breaks or colons in names.");
            m_log.logData("header", h.first.c_str());
            return false;
        }

    // The idle time-out bounds the connecting and each reply head; together
    // they get no more than twice that, however many interim heads come.
    AnswerBudget budget(2 * idleBoundMs());
    auto sock = std::make_unique<ClsSocket>();
    sock->SetHeartbeatMs(static_cast<int>(effectiveHeartbeat()));
    sock->SetMaxReadIdleMs(m_idleTimeoutMs);
    sock->SetMaxSendIdleMs(m_idleTimeoutMs);
    sock->SetSendChunkSize(m_sendChunkSize);

    // The monitor gets an event sink even without a caller's callback; m_abortEvent stands in so
    // that a background upload can be stopped while it connects.
    ProgressEvent *connectSink = callback ? callback : &m_abortEvent;
    const bool viaProxy = !m_proxyHost.isEmpty();
    // With a proxy, only the connection goes to the proxy's host and port. The server's own name
    // and port still travel in the request target and the Host header, which sendUploadRequest
    // builds.
    XString &target = viaProxy ? m_proxyHost : m_hostname;
    const int port = viaProxy ? m_proxyPort : m_port;
    if (viaProxy) {
        m_log.logInfo("Connecting to HTTP proxy server");
        m_log.logDataX("proxyDomain", m_proxyHost);
        m_log.logDataLong("proxyPort", m_proxyPort);
    } else {
        m_log.logInfo("Connecting to HTTP server");
        m_log.logDataX("domain", m_hostname);
        m_log.logDataLong("port", m_port);
    }
    m_log.logInfo(m_secure ? "Using SSL" : "Non-SSL connection");
    // Has to come before Connect_Socket, because the server's certificate is checked while the
    // secure connection is set up.
    if (!m_trusted.empty())
        sock->SetTrustedCertificates(m_trusted);
    if (!sock->Connect_Socket(target, port, m_secure, m_idleTimeoutMs, connectSink)) {
        StringBuffer connectLog;
        sock->getLastErrorTextSb(connectLog);
        m_log.logDataSb("ConnectLog", connectLog);
        if (abortRequested())
            m_log.logError("Connection attempt aborted by application");
        m_log.logError("Failed to connect to remote host:port");
        m_log.logDataX("hostname", target);
        m_log.logDataLong("port", port);
        m_log.logDataLong("timeoutMs", m_idleTimeoutMs);
        return false;
    }
    const bool ok = sendUploadRequest(*sock, callback, budget);
    sock.reset(); // the connection is never reused
    return ok;
}

// All outgoing bytes pass through here, so m_bytesSent matches the total that sendUploadRequest
// computes from header, fields, files and closing line. A short write is a failure and adds
// nothing to the count.
bool ClsUpload::writeAll(Output &out, const void *bytes, uint32_t n, ProgressMonitor *pm, const char *errorText)
{
    if (n == 0)
        return true;
    const uint32_t written = out.writeUsingPM(bytes, 1, n, pm, m_log);
    if (written != n) {
        m_log.logError(errorText);
        return false;
    }
    m_bytesSent.fetch_add(n);
    return true;
}

// Works in a fixed order: measure the files, compute Content-Length, send header and fields, send
// each file, send the closing boundary, then read the reply. The length goes out before the data,
// so after that point a missing byte can only end the upload, not be corrected.
bool ClsUpload::sendUploadRequest(ClsSocket &sock, ProgressEvent *callback, AnswerBudget &budget)
{
    {
        m_responseBody.clear();
        m_responseHeader.clear();
        m_responseStatus.store(0);
    }
    m_unreadableFiles.clear();

    if (!makeUploadBoundary(m_boundary)) {
        m_log.logError("Failed to get random bytes for the multipart boundary.");
        return false;
    }

    // Sizes first: nothing is sent when a file cannot be measured.
    std::vector<uint64_t> sizes;
    // Goes on after a bad file, so that the log and m_unreadableFiles name all of them in one run.
    // Each file adds an entry to sizes, a failed one too, which keeps its indexes in step with
    // m_files.
    for (const auto &f : m_files) {
        bool exists = false;
        const int64_t size = FileSys::getFileSize64Utf8(f.second.c_str(), m_log, exists);
        if (!exists || size < 0) {
            m_log.logError("Failed to get file size information");
            m_log.logData("filename", f.second.c_str());
            m_unreadableFiles.push_back(f.second);
        }
        sizes.push_back(exists && size > 0 ? static_cast<uint64_t>(size) : 0);
    }
    if (!m_unreadableFiles.empty()) {
        // Relative file names are resolved against the current directory, so it is logged to
        // explain why a file was not found.
        StringBuffer cwd;
        FileSys::getCurrentDir(cwd);
        m_log.logDataSb("currentDir", cwd);
        return false;
    }

    std::string params;
    for (const auto &p : m_params)
        params += "--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + escapeFormName(p.first) +
                  "\"\r\n\r\n" + p.second + "\r\n";
    // The 6 covers the closing line around the boundary: two dashes before, two after, and CR LF.
    // With the 43-character boundary that line takes 49 bytes.
    uint64_t contentLength = params.size() + m_boundary.size() + 6;
    // The 2 is the CR LF sent after each file's data. A 10-byte file thus adds its part header
    // plus 12 bytes.
    for (size_t i = 0; i < m_files.size(); ++i)
        contentLength += filePartHeader(m_boundary, m_files[i].first, m_files[i].second).size() + sizes[i] + 2;

    std::string hostHeader = m_hostname.getUtf8();
    // The port is named only when it is not the scheme's default: port 8080 gives
    // "example.com:8080", while 443 with SSL or 80 without gives the bare host.
    if (m_port != (m_secure ? 443 : 80))
        hostHeader += ":" + std::to_string(m_port);
    std::string path = m_path.getUtf8();
    // An empty path would leave "POST  HTTP/1.1", which servers refuse.
    if (path.empty())
        path = "/";
    std::string target;
    if (m_proxyHost.isEmpty()) {
        target = path;
    } else {
        target = std::string(m_secure ? "https://" : "http://") + hostHeader;
        if (path.empty() || path[0] != '/')
            target += "/";
        target += path;
    }
    std::string header = "POST " + target + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nUser-Agent: " +
                         m_userAgent.getUtf8() +
                         "\r\nAccept: text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/"
                         "plain;q=0.8,image/png,*/*;q=0.5\r\n"
                         "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n";
    auto basic = [](XString &user, XString &pass) {
        std::string cred = std::string(user.getAnsi()) + ":" + pass.getAnsi();
        StringBuffer b64;
        ContentCoding::encodeBase64NoCrlf(cred.data(), static_cast<uint32_t>(cred.size()), b64);
        return std::string("Basic ") + b64.getString();
    };
    // Credentials go out only when both name and password are set; a login with an empty password
    // sends no Authorization header.
    if (!m_login.isEmpty() && !m_password.isEmpty())
        header += "Authorization: " + basic(m_login, m_password) + "\r\n";
    if (!m_proxyHost.isEmpty() && !m_proxyLogin.isEmpty() && !m_proxyPassword.isEmpty())
        header += "Proxy-Authorization: " + basic(m_proxyLogin, m_proxyPassword) + "\r\n";
    for (const auto &h : m_extraHeaders)
        if (!h.second.empty())
            header += h.first + ": " + h.second + "\r\n";
    char lengthText[32];
    std::snprintf(lengthText, sizeof lengthText, "%" PRIu64, contentLength);
    header += "Content-Type: multipart/form-data; boundary=" + m_boundary + "\r\nContent-Length: " + lengthText +
              "\r\n\r\n";

    // The totals are known before the first byte goes out, so the percentage
    // ends at exactly 100.
    m_totalUploadSize.store(header.size() + contentLength);
    std::unique_ptr<ProgressMonitor> pm =
        std::make_unique<ProgressMonitor>(callback ? callback : &m_abortEvent, 0);
    pm->setExpectedTotal64(static_cast<int64_t>(header.size() + contentLength));
    sock.SetHeartbeatMs(static_cast<int>(effectiveHeartbeat()));
    m_log.logDataInt64("contentLength", static_cast<int64_t>(contentLength));

    // However long the files take to go out, it is no time the server takes to answer.
    auto sending = std::make_unique<AnswerBudget::Paused>(&budget);
    // The header and the text fields leave in one send, not one small write each.
    header += params;
    if (!writeAll(sock, header.data(), static_cast<uint32_t>(header.size()), pm.get(),
                  "Failed to write HTTP header and params to output"))
        return false;
    std::vector<unsigned char> buf(static_cast<size_t>(m_fileReadSize) + 32);
    m_log.logDataLong("numFilesToUpload", static_cast<int32_t>(m_files.size()));
    for (size_t i = 0; i < m_files.size(); ++i) {
        const std::string partHeader = filePartHeader(m_boundary, m_files[i].first, m_files[i].second);
        if (!writeAll(sock, partHeader.data(), static_cast<uint32_t>(partHeader.size()), pm.get(),
                      "Failed to write to output."))
            return false;
        m_log.logData("sourceFile", m_files[i].second.c_str());
        // The file is opened even when its size is 0, so one that vanished after the measuring
        // still fails the upload instead of passing as empty.
        std::unique_ptr<FileDataSource> src(FileDataSource::openFileSource(m_files[i].second.c_str(), m_log));
        if (!src) {
            m_log.logError("Failed to open file for upload.");
            m_log.logData("filename", m_files[i].second.c_str());
            return false;
        }
        uint64_t remaining = sizes[i];
        // Sends exactly the number of bytes measured earlier. If the file has grown since, the
        // added part is not sent, as it would overrun Content-Length.
        while (remaining > 0) {
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(remaining, m_fileReadSize));
            uint32_t got = 0;
            // A read that succeeds with no bytes is a failure as well; otherwise remaining would
            // never shrink and the loop would not end.
            if (!src->getNextChunk2(buf.data(), want, got, m_log) || got == 0) {
                // The announced Content-Length can no longer be met.
                m_log.logError("The file ended before its size when the upload began.");
                m_log.logData("filename", m_files[i].second.c_str());
                m_log.logDataInt64("bytesMissing", static_cast<int64_t>(remaining));
                return false;
            }
            // Read in large blocks, sent in the caller's chunk size, so an
            // abort is still honoured within one chunk.
            const uint32_t piece = static_cast<uint32_t>(m_sendChunkSize);
            // The last piece of a block may be shorter: 1000 bytes read with a chunk size of 300
            // leave as 300, 300, 300 and 100.
            for (uint32_t off = 0; off < got; off += piece) {
                const uint32_t n = std::min(piece, got - off);
                if (!writeAll(sock, buf.data() + off, n, pm.get(), "Failed to send file data."))
                    return false;
                // An abort can come from two sides: the flag set by AbortUpload, or the event sink
                // asked through the monitor. Stopping here leaves the request incomplete, which is
                // acceptable because connectAndUpload discards the connection.
                if (abortRequested() || pm->abortCheck(static_cast<uint32_t>(m_heartbeatMs))) {
                    m_log.logError("Aborted by application");
                    return false;
                }
            }
            remaining -= got;
        }
        if (!writeAll(sock, "\r\n", 2, pm.get(), "Failed to write to output.."))
            return false;
    }
    const std::string closing = "--" + m_boundary + "--\r\n";
    if (!writeAll(sock, closing.data(), static_cast<uint32_t>(closing.size()), pm.get(),
                  "Failed to write the closing boundary to output."))
        return false;
    m_log.logDataInt64("numBytesSent", static_cast<int64_t>(m_bytesSent.load()));
    m_log.logInfo("Upload sent, fetching HTTP response...");
    // Ends the pause, so the budget counts again from here on, while the server's answer is
    // awaited.
    sending.reset();
    return fetchResponse(sock, pm.get(), budget);
}

// Returns true when a final reply was read, whatever its status: a 404 or 500 also counts as a
// completed upload. A caller who needs to know whether the server accepted the files has to look
// at the status code.
bool ClsUpload::fetchResponse(ClsSocket &sock, ProgressMonitor *pm, const AnswerBudget &budget)
{
    m_responseStatus.store(0);
    m_responseHeader.clear();
    m_responseBody.clear();

    XString match;
    match.setFromAnsi("\r\n\r\n");
    // The idle time-out bounds each wait; a server sending its header a byte
    // at a time would reach none, so it bounds each header as a whole too,
    // and the budget all heads together.
    auto receiveHeader = [&]() {
        // A new bound for each head, ended when the lambda returns, while the shared budget keeps
        // running down across all of them.
        const ReadBound bound(sock.connection(), idleBoundMs(), kWholeResponseHeader, &budget);
        return sock.ReceiveUntilMatch(match, m_responseHeader, pm, m_log, kMaxReplyHeader);
    };
    if (!receiveHeader()) {
        if (abortRequested())
            m_log.logError("Aborted by application");
        m_log.logError("Failed to receive until double-CRLF");
        return false;
    }
    // With blanks removed, the status code starts at index 8: "HTTP/1.1 100 Continue" becomes
    // "HTTP/1.1100CONTINUE", whose character 8 is '1'. For "HTTP/1.1200OK" it is '2', so the loop
    // ends with that head in m_responseHeader. The length test comes before the character is read.
    for (int interim = 0;; ++interim) {
        StringBuffer first(m_responseHeader.getAnsi());
        first.chopAtFirstChar('\n');
        first.trimWhitespace();
        first.removeChar(' ');
        first.toUpperCase();
        // Any 1xx interim reply is skipped, not only 100 Continue.
        if (!(first.beginsWith("HTTP/1.1") || first.beginsWith("HTTP/1.0")) || first.getLength() < 9 ||
            first.charAt(8) != '1')
            break;
        // Twenty interim replies are skipped and the twenty-first fails the upload, so a server
        // cannot keep the loop going without end.
        if (interim == 20) {
            m_log.logError("Too many interim (1xx) replies.");
            return false;
        }
        m_responseHeader.clear();
        m_log.logInfo("Processing 100 CONTINUE response..");
        if (!receiveHeader()) {
            if (abortRequested())
                m_log.logError("Aborted by application");
            m_log.logError("Failed to receive after 100 Continue");
            return false;
        }
    }
    HttpResponseHeader hdr;
    hdr.parse(m_responseHeader.getAnsi(), m_log);
    if (const char *problem = hdr.problem()) {
        m_log.logError(problem);
        return false;
    }
    m_responseStatus.store(hdr.getStatusCode());
    if (hdr.getStatusCode() == 0) {
        m_log.logError("Received unexpected HTTP response");
        return false;
    }
    // A reply that is no success is only shown (an upload follows no
    // redirect): its body is bounded as a whole like the header, and what
    // came by then stands for it.
    bool cut = false;
    {
        // For a status below 300 no connection is handed over, so the body as a whole gets no time
        // bound: a wanted reply may take long as long as data keeps coming.
        const ReadBound bound(hdr.getStatusCode() >= 300 ? sock.connection() : nullptr, idleBoundMs(),
                              kWholeResponseBody);
        if (!readResponseBody(sock, hdr, pm)) {
            // Tells a body cut by the bound from a real read error. The first is accepted with
            // what has arrived; the second fails the upload.
            cut = bound.passed();
            if (!cut) {
                m_log.logError("Failed to fetch response data.");
                return false;
            }
            m_log.logInfo("The reply body is cut where the bound ran out.");
        }
    }
    // A cut body is left as it was received. Decoding would fail on it, since a compressed stream
    // without its end cannot be finished.
    if (cut)
        return true;
    // Only the codings the server declared are undone, every one of them,
    // and only as far as the limit.
    const std::string coding = hdr.headerFieldList("Content-Encoding");
    // The declaration order matters: out writes into plain, and decoding is set up on out, so they
    // must be destroyed in the reverse order.
    DataBuffer plain;
    OutputDataBuffer out(&plain);
    BodyDecoding decoding;
    if (!decoding.setUp(hdr.headerFieldList("Transfer-Encoding"), coding, false, out, m_maxDecodedSize, pm, m_log))
        return false;
    // No coding was declared, so m_responseBody already holds the final bytes.
    if (decoding.empty())
        return true;
    // The decoder must both accept every byte and reach a proper end; a truncated stream may pass
    // the first test and fail in finish.
    if (decoding.input().writeUsingPM(m_responseBody.getData(), 1, m_responseBody.getSize(), pm, m_log) !=
            m_responseBody.getSize() ||
        !decoding.finish()) {
        decoding.reportExceeded(m_maxDecodedSize, m_log);
        m_log.logError("Failed to decode the reply body.");
        m_log.logData("contentEncoding", coding.c_str());
        return false;
    }
    // The decoded bytes replace the received ones only after full success, so a failed decoding
    // leaves the raw body in place.
    m_responseBody.takeFrom(plain);
    return true;
}

// Picks the framing in the order HTTP lays down: chunks first, since they override a
// Content-Length, then the length, and last the closing of the connection. The bytes are collected
// in m_responseBody still coded; fetchResponse undoes the codings afterwards.
bool ClsUpload::readResponseBody(ClsSocket &sock, const HttpResponseHeader &hdr, ProgressMonitor *pm)
{
    if (BodyDecoding::framedByChunks(hdr.headerFieldList("Transfer-Encoding"))) {
        uint64_t total = 0;
        while (true) {
            XString line;
            if (!sock.ReceiveLine(line, pm, m_log)) {
                m_log.logError("Failed to response chunk size");
                return false;
            }
            uint64_t size = 0;
            if (!parseChunkSize(line.getAnsi(), size)) {
                m_log.logError("Invalid chunk size line in the reply.");
                return false;
            }
            if (size == 0) {
                // The trailer fields up to their empty line, dropped, held to
                // the bound of the reply's header. The body is whole by now: a
                // close before the empty line does not fail the upload.
                for (size_t section = 0;;) {
                    XString trailer;
                    if (!sock.ReceiveLine(trailer, pm, m_log))
                        return true;
                    // ReceiveLine leaves the line end on the text, so the empty line that closes
                    // the trailer arrives as "\r\n" and not as an empty string.
                    if (std::strcmp(trailer.getAnsi(), "\r\n") == 0)
                        return true;
                    section += std::strlen(trailer.getAnsi());
                    // The 2 reserves room for the closing empty line, so the whole section
                    // including it stays within the limit.
                    if (section + 2 > kMaxReplyHeader) {
                        m_log.logError("The reply's trailer fields are larger than its header may be.");
                        m_log.logDataInt64("maxBytes", kMaxReplyHeader);
                        return false;
                    }
                }
            }
            total += size;
            // The chunk's own size is tested besides the total because the sum can wrap: 10 bytes
            // so far plus a chunk of 2^64 - 5 gives a total of 5. The test stands before the read,
            // so an oversized chunk is refused without receiving it.
            if (size > kMaxReplyBody || total > kMaxReplyBody) {
                m_log.logError("Reply chunk exceeds the size limit.");
                m_log.logDataInt64("chunkSize", static_cast<int64_t>(size));
                return false;
            }
            if (!sock.ReceiveNBytes(static_cast<uint32_t>(size), m_responseBody, pm, m_log)) {
                m_log.logError("Failed to get chunked response data");
                return false;
            }
            DataBuffer crlf;
            // The line end after the data is not part of the chunk size. It has to be consumed
            // here, or the next ReceiveLine would return it in place of the next size line.
            if (!sock.ReceiveNBytes(2, crlf, pm, m_log)) {
                m_log.logError("Failed to get CRLF in chunked response data");
                return false;
            }
            if (crlf.getSize() != 2 || crlf.getData()[0] != '\r' || crlf.getData()[1] != '\n') {
                m_log.logError("Chunk data not followed by a line end in the reply.");
                return false;
            }
        }
    }
    if (hdr.hasContentLength()) {
        // A length of zero means an empty body, so nothing is read and the reply is complete.
        const int64_t len = hdr.getContentLength();
        if (len <= 0)
            return true;
        m_log.logDataInt64("contentLength", len);
        if (static_cast<uint64_t>(len) > kMaxReplyBody) {
            m_log.logError("Reply body exceeds the size limit.");
            return false;
        }
        if (!sock.ReceiveNBytes(static_cast<uint32_t>(len), m_responseBody, pm, m_log)) {
            m_log.logData("responseHeader", m_responseHeader.getAnsi());
            m_log.logError("Failed to read response data.");
            return false;
        }
        return true;
    }
    const int status = hdr.getStatusCode();
    // These statuses carry no body. Without this return the code below would wait for a close that
    // may not come soon, as the request asked the server to keep the connection alive.
    if (status == 204 || status == 304)
        return true;
    // Neither a length nor chunks: the body ends when the server closes.
    if (!sock.ReceiveUntilClosed(m_responseBody, kMaxReplyBody, pm, m_log)) {
        m_log.logError("Failed to read response data");
        return false;
    }
    return true;
}
