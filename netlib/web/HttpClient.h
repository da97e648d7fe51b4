// The HTTP/1.1 client engine: HttpClient is one kept connection (plain or
// TLS, directly or through the SOCKS or HTTP proxy of the settings: plain
// http goes to an HTTP proxy in absolute form, TLS through a CONNECT tunnel)
// and HttpConnPool keeps up to ten of them, reused by scheme, host and port,
// and runs whole requests over them: redirects, authentication, repeats on
// 503, the ETag cache, cookies, downloads into files and POSTed bodies.
//
// What callers must know:
// - Replies are held to RFC 9110/9112: a status of three digits, one
//   Content-Length of digits only, no NUL in the header, hexadecimal chunk
//   sizes, header lines ending in CR LF or a bare LF; anything else fails
//   the request. A chunked body's trailer fields are read and dropped,
//   held to the bound of a response header (kMaxHeaderBytes for the whole
//   section, however its bytes arrive). Every coding that Transfer-Encoding
//   and Content-Encoding name is undone (gzip, deflate) or fails the request naming it (br,
//   compress, ...); nothing is decoded that was not declared. A body held in
//   memory is decoded only up to MaxDecodedSize; one streamed into a file is
//   not bounded but by the disk.
// - Only a final answer answers a request: more than 20 interim (1xx)
//   answers, or a 101 that the request did not ask for, fail it. A 500
//   without a length is read until the server pauses for 3 s.
// - Time limits: ConnectTimeoutSec bounds each opening of a connection,
//   ReadTimeoutSec each wait for a byte and each response header as a
//   whole. Everything before the asked-for body of a request (its
//   connections, interim answers, redirects, challenges and the bodies
//   thrown away with them) has one bound together, the sum of the two; the
//   time spent sending a request body or pausing before a 503 repeat is not
//   counted. The asked-for body is bounded by each wait only: a server that
//   keeps trickling it keeps the request alive; the caller's abort ends it.
// - A caller's progress sink sees SendBegin/SendEnd and ReceiveBegin/
//   ReceiveEnd around every exchange, ReadingChunked, and each redirect,
//   which it may refuse.
// - Bodies stream through an Output in bounded blocks: a chunk size only
//   says how many bytes to pass on, never how much to reserve, and gzip or
//   deflate content is decoded as it arrives (CRC and length checked).
// - TLS follows the URL's scheme, never the port. Certificates are checked
//   against the pool's trusted certificates, else the system's store.
// - Credentials: the settings' Login and password go to the host the caller
//   asked for; a redirect to another scheme, host or port drops them.
//   Credentials written in a URL are used for that request only and are
//   never copied into the settings. Passwords are never logged.
// - A download that fails leaves an existing file as it was: appended or
//   resumed bytes are cut off again, nothing of the user's is deleted.
// - One thread at a time per pool; no locks of its own.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/Output.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/net/LoggedSocket2.h"
#include "netlib/net/Socket2.h"
#include "netlib/net/TesvarnSSPI.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class HttpControl;
class HttpRequest;
class HttpResponseHeader;
class HttpResult;
class LogBase;
class ProgressMonitor;

// The parts of an absolute http or https URL that a request needs.
struct HttpTarget {
    bool tls = false;
    std::string host;     // lower case
    int port = 80;
    std::string pathQuery; // request target, "/" when empty
    std::string login, password; // from the URL, scoped to this request
    // False with the reason for anything but http:// and https:// URLs.
    bool parse(const std::string &url, std::string &why);
    std::string origin() const;
    std::string url() const;
};

// Its Output side streams a request body straight onto the connection; its
// PackageExchange2 side carries one step of an NTLM or Negotiate exchange
// (a GET with the client's token, the server's token from the 401) for a
// token source such as the security-support layer.
class HttpClient : public PackageExchange2, public Output {
public:
    // Largest response header accepted (and largest trailer section of a
    // chunked body), and largest chunk-size line.
    static constexpr uint32_t kMaxHeaderBytes = 64 * 1024;
    static constexpr uint32_t kMaxChunkLine = 1024;
    // Most bytes one receive takes. Large enough that a fast download costs
    // few system calls (each block is written on from where it arrived);
    // small enough that a kept connection's buffer stays small.
    static constexpr uint32_t kBlock = 256 * 1024;
    // Interim (1xx) answers taken before the final one.
    static constexpr int kMaxInterimAnswers = 20;
    // New connections tried after replies that are neither HTTP nor HTML.
    static constexpr int kMaxNotHttpRetries = 4;

    HttpClient() = default;
    ~HttpClient() override;

    const std::string &getNameText() const { return m_host; }
    int getPort() const { return m_port; }
    bool isTls() const { return m_tls; }
    bool isOpen() const { return m_open; }
    void setTrusted(const std::string &pemOrDer) { m_trusted = pemOrDer; }
    // Keep a gzip Content-Encoding as it arrives (a .gz file being downloaded).
    void setKeepGzip(bool keep) { m_keepGzip = keep; }
    // Every byte this client sends or receives, under direction markers, is
    // appended to this file (credentials and cookies masked); empty: none.
    // The log continues across the connections the client opens.
    void setSessionLogFilename(const std::string &path) { m_session.setSessionLogPath(path.c_str()); }

    // One request/response on this connection, opening it first when
    // needed. `header` is the full request header (ending in the empty
    // line); `body` may be null. The response body goes to `out`, decoded
    // when the server used gzip or deflate. A kept connection that the server
    // dropped meanwhile is reopened once. True means a response was read,
    // whatever its status.
    // pick chooses the sink once the response header is known (a redirect's
    // or a challenge's body goes elsewhere than the caller's output).
    bool exchange(const HttpTarget &t, const std::string &verb, const std::string &header, const DataBuffer *body,
                  HttpControl &settings, const std::function<Output &(const HttpResult &)> &pick,
                  HttpResult &result, LogBase &log, ProgressMonitor *pm, const char *bodyFile = nullptr,
                  const std::function<bool(Output &)> *writeRequest = nullptr);
    void closeConnection(LogBase &log);
    // The last exchange failed because no response header could be read.
    bool headerReadFailed() const { return m_headerReadFailed; }
    // Progress notices (name, value) of the next exchange's request, such as
    // the cookie and login it carries; sent once its connection is open,
    // before its header. Cleared by the exchange.
    void setHeaderEvents(std::vector<std::pair<std::string, std::string>> events) { m_headerEvents = std::move(events); }
    // The bound on everything before the asked-for body of the request the
    // next exchanges belong to (AnswerBudget); null: only the per-wait and
    // per-header bounds. Borrowed; the caller clears it.
    void setAnswerBudget(AnswerBudget *budget) { m_budget = budget; }

    // Output: bytes written go out on the open connection in pieces of the
    // settings' SendBufferSize (exchange sets it before a streamed request).
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                          LogBase &log) override;
    void typeName(StringBuffer &out) override;

    // PackageExchange2: the exchange context names the GET that carries the
    // tokens (URL, settings, result, body); the scheme word is "NTLM" or
    // "Negotiate". exchangePackage sends the client token and returns the
    // server's from a 401 or 403; finalPackage sends the last token and
    // succeeds on a 200. Both use this connection, which the exchange must
    // keep. The context is cleared by endExchange.
    void beginExchange(const std::string &url, const std::string &scheme, HttpControl &settings, DataBuffer &body,
                       HttpResult &result);
    void endExchange();
    bool exchangePackage(DataBuffer &serverToken, const DataBuffer &clientToken, LogBase &log,
                         ProgressMonitor *pm) override;
    bool finalPackage(const DataBuffer &clientToken, LogBase &log, ProgressMonitor *pm) override;

    // Header sets of GET-style requests that imitate a browser (settings
    // MimicIE, MimicFirefox). callerExtra: complete CR LF lines added as
    // they stand (the login's Authorization line); cookies: the "Cookie:"
    // line or empty. The verb and the header (credentials masked, without
    // the final empty line) are kept in the result.
    static std::string buildIeGetRequest(const std::string &verb, const HttpTarget &t, HttpControl &s,
                                         const std::string &callerExtra, const std::string &cookies,
                                         HttpResult &result, LogBase &log);
    static std::string buildFireFoxGetRequest(const std::string &verb, const HttpTarget &t, HttpControl &s,
                                              const std::string &callerExtra, const std::string &cookies,
                                              HttpResult &result, LogBase &log);
    // The Host value of those sets: lower case, the port unless 80 or 443.
    static std::string hostValue(const HttpTarget &t);
    // The settings' extra header fields, "Name: value" CR LF each.
    static std::string extraHeaderFields(const HttpControl &s);
    // A request header with the values of Authorization and
    // Proxy-Authorization cut after their scheme word.
    static std::string maskCredentials(const std::string &header);

    // The file cache of GET responses (settings' m_fileCache and
    // m_cacheControl). An entry holds a 4-byte little-endian offset of the
    // body, the response header and the decoded body; its expiry and ETag
    // sit beside it. A fresh entry answers without asking the server, an
    // expired one is revalidated (If-None-Match, else If-Modified-Since with
    // the stored Last-Modified).
    struct CachedPage {
        std::string header;
        DataBuffer body;
        bool expired = false;
        std::string etag, lastModified;
    };
    static bool cacheLookup(HttpControl &s, const std::string &url, CachedPage &page, LogBase &log);
    // Stores a 200 response unless its directives forbid it; false when not stored.
    static bool updateCache(HttpControl &s, const HttpResult &result, const DataBuffer &body, const std::string &url,
                            LogBase &log);
    // Whether a response may be kept by a cache: status 200, and no
    // directive that forbids storing or asks for revalidation every time
    // (unless the settings ignore them). The reason is logged when not.
    static bool mayStore(const HttpControl &s, const HttpResponseHeader &h, LogBase &log);

    // The alternative store (settings' m_altCache) replaces the file cache
    // when m_useAltCache selects it and it has a root. It answers like the
    // file cache (fresh pages at once, expired ones revalidated) and keeps
    // what the file cache would keep; an entry is fresh by the stored
    // header's rules counted from its Date (else from the hour it was
    // written). A URL whose
    // exchange failed gets a negative mark: later lookups set cache status
    // 2, log "Found negative cache entry." and still ask the server.
    static bool altStoreInUse(const HttpControl &s);
    static bool altCacheLookup(HttpControl &s, const std::string &url, CachedPage &page, int &cacheStatus,
                               LogBase &log);
    static bool updateAltCache(HttpControl &s, const HttpResponseHeader &h, const DataBuffer &body,
                               const std::string &url, LogBase &log);
    static void noteFailedResponse(HttpControl &s, const std::string &url, LogBase &log);
    // A stored header text with the freshness fields of a 304 (Date,
    // Expires, Cache-Control, ETag, Last-Modified) in place of its own.
    static std::string refreshedHeader(const std::string &stored, const HttpResponseHeader &notModified);
    // Expiry of a response in seconds since 1970: Expires, else max-age,
    // else a share of the time since Last-Modified, else the default period.
    static int64_t cacheExpiry(const HttpControl &s, const HttpResponseHeader &h, int64_t now);

    // Host names whose lookup failed, kept in the second cache store
    // (settings' m_altCache) only when m_useAltCache selects it and it has a
    // root. checkDnsCache: whether the host has an entry and whether it is
    // marked invalid; noteConnectFailure marks it after a failed lookup.
    static bool checkDnsCache(const HttpControl &s, const std::string &host, bool &invalid, LogBase &log);
    static void noteConnectFailure(bool lookupFailed, const std::string &host, const HttpControl &s, LogBase &log);

private:
    bool open(const HttpTarget &t, HttpControl &settings, LogBase &log, ProgressMonitor *pm);
    // A kept connection may carry the next request only when nothing is
    // waiting on it: no unread bytes, no end of stream.
    bool isIdle();
    // bodyFile: a file whose bytes follow the header, read and sent in
    // blocks of the settings' SendBufferSize (at most 1 MiB).
    bool sendAll(const std::string &header, const DataBuffer *body, HttpControl &settings, LogBase &log,
                 ProgressMonitor *pm, const char *bodyFile = nullptr,
                 const std::function<bool(Output &)> *writeRequest = nullptr);
    bool tokenRequest(const DataBuffer &clientToken, DataBuffer &response, LogBase &log, ProgressMonitor *pm);
    // Every send goes through here, so that the session log sees it.
    bool sendOnConnection(const unsigned char *bytes, uint32_t n, uint32_t chunk, uint32_t heartbeatMs, uint32_t idle,
                          LogBase &log, ProgressMonitor *pm);
    // Reads into m_in; false on failure or end of stream (closed set).
    // idleLimitMs: the longest wait for a byte, when not the settings'.
    bool fill(HttpControl &settings, LogBase &log, ProgressMonitor *pm, bool &closed, uint32_t idleLimitMs = 0);
    bool readHeader(std::string &header, HttpControl &settings, LogBase &log, ProgressMonitor *pm, bool &gotAny);
    // Reads a field section up to and with its empty line, at most
    // kMaxHeaderBytes long: the response header, or (trailers) the trailer
    // fields after a chunked body's last chunk.
    bool readFieldSection(std::string &section, bool trailers, HttpControl &settings, LogBase &log,
                          ProgressMonitor *pm, bool &gotAny);
    bool readLine(std::string &line, HttpControl &settings, LogBase &log, ProgressMonitor *pm);
    bool readCount(uint64_t n, Output &out, HttpControl &settings, LogBase &log, ProgressMonitor *pm,
                   uint64_t &total);
    bool readBody(const std::string &verb, HttpControl &settings, Output &out, HttpResult &result, LogBase &log,
                  ProgressMonitor *pm, bool &keep);
    // The request header as a plain-http proxy takes it.
    std::string forPlainProxy(const std::string &header, const HttpTarget &t, HttpControl &s, LogBase &log,
                              ProgressMonitor *pm) const;
    // A reply that does not begin with "HTTP/": an HTML page becomes the body
    // of a 200; anything else sets m_retryNotHttp.
    bool headerlessReply(const std::string &verb, HttpControl &settings,
                         const std::function<Output &(const HttpResult &)> &pick, HttpResult &result, LogBase &log,
                         ProgressMonitor *pm, bool &received);
    bool receiveResponse(const std::string &verb, HttpControl &settings,
                         const std::function<Output &(const HttpResult &)> &pick, HttpResult &result, LogBase &log,
                         ProgressMonitor *pm, bool reused, bool &received);

    // The last receive-rate figures of the response being read, to the
    // monitor it is read with; once per response.
    void finishReceiveRate();

    std::unique_ptr<Socket2> m_conn;
    bool m_headerReadFailed = false; // in the last exchange
    ProgressMonitor *m_ratePm = nullptr; // while a response is read
    // The session log of this client's exchanges (the bytes travel on m_conn,
    // which carries proxies, TLS and SSH tunnels alike).
    LoggedSocket2 m_session;
    std::string m_host;
    int m_port = 0;
    bool m_tls = false;
    bool m_open = false;
    std::string m_trusted;
    DataBuffer m_in;     // received, not yet consumed
    uint32_t m_inPos = 0;
    // For writes through the Output side.
    bool m_keepGzip = false;
    bool m_headerless = false;   // the last header read met no status line
    bool m_viaPlainProxy = false; // connected to an HTTP proxy for plain http
    std::string m_proxyLine;      // its "Proxy-Authorization: Basic" line, or empty
    bool m_retryNotHttp = false; // the reply was neither HTTP nor HTML
    bool m_askedUpgrade = false; // the request carries an Upgrade field
    std::vector<std::pair<std::string, std::string>> m_headerEvents;
    AnswerBudget *m_budget = nullptr;
    uint32_t m_sendChunkSize = 65535;
    uint32_t m_heartbeatMs = 0;
    uint32_t m_readIdleMs = 30000;
    // Exchange context (borrowed; all null outside an exchange).
    std::string m_authScheme, m_exchangePath;
    HttpControl *m_exchangeSettings = nullptr;
    DataBuffer *m_exchangeBody = nullptr;
    HttpResult *m_exchangeResult = nullptr;
};

class HttpConnPool : public TesvarnObject {
public:
    static constexpr int kMaxRedirects = 8;

    HttpConnPool() = default;
    ~HttpConnPool() override;

    // PEM or DER certificates trusted for HTTPS in place of the system store.
    bool addTrustedCertificates(const std::string &bytes);

    // The connection for a scheme, host and port: a kept one (now the most
    // recently used) or a new one, the least recently used going when ten
    // are kept.
    HttpClient *findOrCreateConnection(const HttpTarget &t);
    // The session log of every connection, kept and new; empty switches it off.
    void setSessionLogFilename(const std::string &path);
    const std::string &sessionLogFilename() const { return m_sessionLog; }
    int numConnections() const { return static_cast<int>(m_conns.size()); }

    // A request with redirects, authentication, 503 repeats, cache and
    // cookies. verb "GET", "POST", ...; body and contentType may be empty.
    // False with the reason in the log when no final response was obtained;
    // the caller judges the status of a response.
    // extraFields: complete "Name: value" CR LF lines added to the header.
    bool request(const std::string &verb, const std::string &url, const DataBuffer *body,
                 const std::string &contentType, HttpControl &settings, Output &out, HttpResult &result, LogBase &log,
                 ProgressMonitor *pm, const std::string &extraFields = {});

    bool quickRequest(const std::string &url, HttpControl &settings, DataBuffer &body, HttpResult &result,
                      LogBase &log, ProgressMonitor *pm);
    // GET as UTF-8 text. Only a text/... response becomes text: in the
    // charset of its Content-Type, else (HTML with 8-bit bytes) the one its
    // meta element or XML declaration names, a UTF-8 preamble overriding
    // both, else windows-1252; NUL bytes become blanks. Then the body is
    // emptied; otherwise text stays empty and the body holds the response.
    bool quickGetText(const std::string &url, HttpControl &settings, std::string &text, DataBuffer &body,
                      HttpResult &result, LogBase &log, ProgressMonitor *pm);
    // GET into a file. append: the body goes after the existing content;
    // resume: as append, and only the missing part is asked for (Range).
    // A request that fails or answers with status 400 or more leaves an
    // existing file at its starting size and removes a file it created.
    bool download(const std::string &url, HttpControl &settings, const std::string &path, bool append, bool resume,
                  HttpResult &result, LogBase &log, ProgressMonitor *pm);
    // POSTs a finished MIME text: its header fields (folded lines joined)
    // become request fields, Content-Type among them; what follows the first
    // empty line is the body. Content-Length is computed; the text's own
    // Content-Length, Host, Connection and Transfer-Encoding are not sent.
    bool postMime(const std::string &url, HttpControl &settings, const std::string &mimeText, DataBuffer &response,
                  HttpResult &result, LogBase &log, ProgressMonitor *pm);
    bool postBody(const std::string &url, HttpControl &settings, const DataBuffer &body,
                  const std::string &contentType, DataBuffer &response, HttpResult &result, LogBase &log,
                  ProgressMonitor *pm);

    // Sends a request object (its verb, path, fields and body: url-encoded
    // parameters, multipart/form-data or a raw body) to host:port, TLS when
    // tls is set, and reads the response into `response`. A body file is
    // streamed in bounded blocks, never read whole. The settings'
    // login answers a Basic, Digest or NTLM challenge; redirects are not followed
    // (the caller sees them), since the object's body was meant for this URL.
    bool sendRequest(const std::string &host, int port, bool tls, HttpRequest &req, HttpControl &settings,
                     DataBuffer &response, HttpResult &result, LogBase &log, ProgressMonitor *pm);

private:
    std::vector<std::unique_ptr<HttpClient>> m_conns; // least recently used first
    int m_maxConnections = 10;
    std::string m_trusted;
    std::string m_sessionLog;
    bool m_keepGzip = false; // during a download into a .gz or .tgz file
};

// The request header of a GET-style or body-carrying request (ends in the
// empty line). conditional: the If-None-Match / If-Modified-Since line or
// empty; authLine: a whole "Authorization: ..." line or empty; cookies: the
// "Cookie:" line or empty; extra: further complete field lines, after the
// settings' extra fields. The settings' Accept, Accept-Charset,
// Accept-Language, Referer, User-Agent and Connection are written only when
// set; Host unless AddHostHeader is off.
std::string buildRequestHeader(const std::string &verb, const HttpTarget &t, HttpControl &settings,
                               const std::string &conditional, const std::string &authLine,
                               const std::string &cookies, const std::string &extra, uint64_t bodyLen, bool hasBody,
                               const std::string &contentType);
// A URL part with each "%" and two hexadecimal digits made the byte they
// name (RFC 3986; "+" stays, other "%" stay as they are).
std::string percentDecoded(const std::string &text);
// "Authorization: Basic ..." for a login and password (UTF-8).
std::string basicAuthLine(const std::string &login, const std::string &password);
// Parses a chunk-size line ("1a;ext=1" gives 26). False when it does not
// start with a hexadecimal number or the number does not fit in 60 bits.
bool parseChunkSize(const std::string &line, uint64_t &size);
