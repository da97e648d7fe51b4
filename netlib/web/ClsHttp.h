// ClsHttp: the library's HTTP client facade. One object holds the client
// settings, a pool of kept connections, the result of the last exchange, the
// S3 credentials and the record of one background task. Its public
// operations are whole exchanges: a URL goes in, a file, bytes, a text or a
// ClsHttpResponse (owned by the caller) comes out. Statuses of 400 and above
// fail the operations that answer a flag; response objects carry any status.
//
// What callers must know:
// - Every public operation holds the object's lock (re-entrant) for its whole
//   run, so one object serves one exchange at a time; the log of the last
//   operation is the last-error text.
// - Each operation takes an OpCtx last: a caller's progress sink, and the log
//   to write into (the object's own when none is given).
// - Background tasks: QueueTask copies an operation's arguments and runs it
//   on a thread of its own; the results stay in the task record until the
//   next task. BgTaskAbort stops a running task at its next abort check. The
//   destructor asks a running task to stop and waits for it, so an object
//   may be destroyed at any time.
// - S3: requests are signed with the service's version-2 scheme; the signed
//   fields go out with their own request only, never into the settings.
// - Credentials written in a URL are used for that request only.
#pragma once
#include "netlib/base/ClsBase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/base/XString.h"
#include "netlib/web/ClsBgTask.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

class ClsHttpRequest;
class ClsHttpResponse;
class ProgressEvent;
class ProgressMonitor;

// The per-call context of a facade operation.
struct OpCtx {
    ProgressEvent *pe = nullptr;
    LogBase *log = nullptr; // null: the object's own log
    bool bg = false;        // run by the task thread
    bool internal = false;  // run by another operation of the same object
};

// One argument of a queued background task.
struct BgArg {
    enum Kind { Text, Bytes, Int, Flag } kind;
    std::string text; // UTF-8
    DataBuffer bytes;
    int value = 0;
    BgArg(const char *utf8) : kind(Text), text(utf8 ? utf8 : "") {}
    BgArg(const std::string &utf8) : kind(Text), text(utf8) {}
    BgArg(const DataBuffer &b) : kind(Bytes), bytes(b) {}
    BgArg(int v) : kind(Int), value(v) {}
    BgArg(bool f) : kind(Flag), value(f ? -1 : 0) {}
};

class ClsHttp : public ClsBase, public TesvarnCritSec, public ClsBgTask {
public:
    // The S3 service's host; buckets are addressed as <bucket>.<endpoint>.
    static constexpr const char *kS3Endpoint = "s3.amazonaws.com";

    ClsHttp();
    ~ClsHttp() override;

    HttpControl &settings() { return m_settings; }
    HttpConnPool &pool() { return m_pool; }
    const HttpResult &lastResult() const { return m_lastResult; }

    // Small accessors.
    int getConnectTimeoutSec() const { return m_settings.ConnectTimeoutSec; }
    int getReadTimeoutSec() const { return m_settings.ReadTimeoutSec; }
    void getUserAgent(XString &out);
    int getLastStatus() const { return m_lastResult.m_responseHeader.getStatusCode(); }
    void setLastResponse(ClsHttpResponse *resp);
    void setUpdateCache(bool on) { m_settings.m_cacheControl.updateCacheFlag = on; }
    void setFetchFromCache(bool on) { m_settings.m_cacheControl.fetchFromCacheFlag = on; }
    // A file (UTF-8 path) that receives every byte of every exchange, with
    // credential and cookie values masked; empty switches the log off.
    void put_SessionLogFilename(const char *path) { m_pool.setSessionLogFilename(path ? path : ""); }
    const std::string &get_SessionLogFilename() const { return m_pool.sessionLogFilename(); }
    // The HTTP proxy (plain http goes to it in absolute form, https through
    // a CONNECT tunnel) and its Basic login (UTF-8). An empty host name
    // means none, unless the system's proxy is to be used: on Linux the
    // http_proxy, https_proxy and no_proxy variables. The password is wiped
    // when replaced.
    void put_ProxyHostname(const char *host) { m_settings.ProxyHostname.setFromUtf8(host ? host : ""); }
    void put_ProxyPort(int port) { m_settings.ProxyPort = port; }
    void put_ProxyLogin(const char *login) { m_settings.ProxyLogin.setFromUtf8(login ? login : ""); }
    void put_ProxyPassword(const char *password)
    {
        m_settings.m_proxyPassword.secureClear();
        m_settings.m_proxyPassword.setFromUtf8(password ? password : "");
    }
    void put_UseSystemProxy(bool on) { m_settings.m_useSystemProxy = on; }
    bool get_UseSystemProxy() const { return m_settings.m_useSystemProxy; }

    // S3 credentials and addressing. The secret is wiped when replaced.
    void put_AwsAccessKey(const char *id);
    void put_AwsSecretKey(const char *secret);
    void put_AwsSubResources(const char *text);
    void put_S3Ssl(bool on) { m_s3UseTls = on; }
    void put_S3Endpoint(const char *host);

    // Requests without a body.
    bool Download(XString &url, XString &localPath, const OpCtx &c = {});
    bool DownloadAppend(XString &url, XString &localPath, const OpCtx &c = {});
    bool ResumeDownload(XString &url, XString &localPath, const OpCtx &c = {});
    bool DownloadHash(XString &url, XString &hashAlg, XString &encoding, XString &out, const OpCtx &c = {});
    bool QuickGet(XString &url, DataBuffer &out, const OpCtx &c = {});
    bool QuickGetStr(XString &url, XString &out, const OpCtx &c = {});
    ClsHttpResponse *QuickGetObj(XString &url, const OpCtx &c = {});
    bool QuickPutStr(XString &url, XString &out, const OpCtx &c = {});
    bool QuickDeleteStr(XString &url, XString &out, const OpCtx &c = {});
    ClsHttpResponse *GetHead(XString &url, const OpCtx &c = {});

    // Requests with a body, request objects and redirects.
    bool PostBinary(XString &url, const DataBuffer &data, XString &contentType, bool md5, bool gzip, XString &out,
                    const OpCtx &c = {});
    bool PutBinary(XString &url, const DataBuffer &data, XString &contentType, bool md5, bool gzip, XString &out,
                   const OpCtx &c = {});
    bool PutText(XString &url, XString &text, XString &charset, XString &contentType, bool md5, bool gzip,
                 XString &out, const OpCtx &c = {});
    ClsHttpResponse *PostXml(XString &url, XString &xml, XString &charset, const OpCtx &c = {});
    bool XmlRpc(XString &url, XString &xml, XString &out, const OpCtx &c = {});
    bool XmlRpcPut(XString &url, XString &xml, XString &out, const OpCtx &c = {});
    ClsHttpResponse *PostJson(XString &url, XString &json, const OpCtx &c = {});
    ClsHttpResponse *PostUrlEncoded(XString &url, ClsHttpRequest &req, const OpCtx &c = {});
    ClsHttpResponse *PostMime(XString &url, XString &mime, const OpCtx &c = {});
    // With the background switch on, queues the request (number 15) and answers null.
    ClsHttpResponse *SynchronousRequest(XString &domain, int port, bool tls, ClsHttpRequest &req,
                                        const OpCtx &c = {});

    // S3.
    bool S3_ListBuckets(XString &out, const OpCtx &c = {});
    bool S3_CreateBucket(XString &bucket, const OpCtx &c = {});
    bool S3_DeleteBucket(XString &bucket, const OpCtx &c = {});
    bool S3_ListBucketObjects(XString &bucket, XString &out, const OpCtx &c = {});
    bool S3_UploadFile(XString &localPath, XString &contentType, XString &bucket, XString &object,
                       const OpCtx &c = {});
    bool S3_UploadBytes(const DataBuffer &data, XString &contentType, XString &bucket, XString &object,
                        const OpCtx &c = {});
    bool S3_UploadString(XString &text, XString &charset, XString &contentType, XString &bucket, XString &object,
                         const OpCtx &c = {});
    bool S3_DeleteObject(XString &bucket, XString &object, const OpCtx &c = {});
    bool S3_DownloadFile(XString &bucket, XString &object, XString &localPath, const OpCtx &c = {});
    bool S3_DownloadBytes(XString &bucket, XString &object, DataBuffer &out, const OpCtx &c = {});
    bool S3_DownloadString(XString &bucket, XString &object, XString &charset, XString &out, const OpCtx &c = {});

    // The version-2 string to sign and its signature (exposed for checking).
    void s3StringToSign(const char *verb, const DataBuffer *body, const char *contentType, const char *date,
                        const char *amzHeaders, const char *resource, StringBuffer &contentMd5,
                        StringBuffer &stringToSign);
    void s3Signature(const StringBuffer &stringToSign, StringBuffer &out);
    static void md5Base64(const DataBuffer &bytes, StringBuffer &out);

    // Background tasks. QueueTask refuses (false) while a task runs; the
    // arguments follow the task table of the background dispatcher.
    bool QueueTask(int methodId, const char *name, const std::vector<BgArg> &args);
    void put_UseBgThread(bool on) { m_useBgThread.store(on); }
    void BgTaskAbort() { abortRunningTask(); }
    // Waits until no task runs (true) or the time is up (false).
    bool BgTaskWait(int timeoutMs);
    void getBgResultString(XString &out);
    void getBgResultData(DataBuffer &out);
    // The response of the last task, now owned by the caller (null when none).
    ClsHttpResponse *takeBgResponse();
    void getBgLastErrorText(StringBuffer &out);
    void setProgressRecording(bool on);
    EventHistory &progressHistory() { return m_historian.history(); }

private:
    friend class HttpOpFrame;
    LogBase &logOf(const OpCtx &c) { return c.log ? *c.log : m_log; }
    std::unique_ptr<ProgressMonitor> resetProgress(ProgressEvent *pe);
    bool quickGetInner(const std::string &url, DataBuffer &out, ProgressMonitor *pm, LogBase &log);
    bool quickText(const char *verb, XString &url, std::string &text, ProgressEvent *pe, LogBase &log);
    bool quickTextAppend(const char *verb, const char *name, bool logUrl, XString &url, XString &out,
                         const OpCtx &c);
    bool downloadCommon(XString &url, XString &path, bool append, bool resume, const OpCtx &c, const char *name);
    void addStandardHeaders(ClsHttpRequest &req, const char *host);
    ClsHttpResponse *sendRequestFull(const std::string &host, int port, bool tls, ClsHttpRequest &req,
                                     ProgressEvent *pe, bool bufferMode, DataBuffer *buf, bool &ok, LogBase &log);
    ClsHttpResponse *sendWithRedirects(const std::string &host, int port, bool tls, ClsHttpRequest &req,
                                       ProgressEvent *pe, bool bufferMode, DataBuffer *buf, bool &ok, LogBase &log);
    // The URL's login and password, lent to the next exchange only.
    void lendUrlCredentials(const HttpTarget &t);
    // A request built for a URL: its path, the standard headers and the URL's
    // credentials, then sendWithRedirects (buffer mode when buf is given).
    ClsHttpResponse *sendToTarget(const HttpTarget &t, ClsHttpRequest &req, ProgressEvent *pe, DataBuffer *buf,
                                  bool &ok, LogBase &log);
    // The same in response mode: the response on success (HttpMethod cleared),
    // else failText logged and null.
    ClsHttpResponse *sendForResponse(const HttpTarget &t, ClsHttpRequest &req, const char *failText,
                                     ProgressEvent *pe, LogBase &log);
    bool xmlRpcCommon(bool put, const char *name, XString &url, XString &xml, XString &out, const OpCtx &c);
    // The log names and abort text of one redirect step (newUrl may be null).
    struct RedirectTexts {
        const char *originalUrl, *newUrl, *aborted;
    };
    // Resolves a redirect's Location against the URL asked for, marks the
    // last result redirected there and lets the caller's sink refuse it.
    // False (logged) for an unusable Location or a refusal.
    bool takeRedirect(const std::string &from, const char *location, const RedirectTexts &texts, StringBuffer &next,
                      HttpTarget &nt, ProgressEvent *pe, LogBase &log);
    std::string redirectVerb() const;
    bool sendBinaryBody(const char *verb, XString &url, const DataBuffer &data, XString &contentType, bool md5,
                        bool gzip, XString &out, ProgressEvent *pe, LogBase &log);
    void decodeBody(const DataBuffer &body, const HttpResult &r, XString &out);
    void logLogin(LogBase &log);
    void logSessionLog(LogBase &log);
    ClsHttpResponse *postMimeInner(const std::string &url, XString &mime, ProgressEvent *pe, LogBase &log);
    ClsHttpResponse *followRedirects(const std::string &url, const std::string &location, ProgressEvent *pe,
                                     LogBase &log);
    ClsHttpResponse *synchronousRequestInner(XString &domain, int port, bool tls, ClsHttpRequest &req,
                                             const OpCtx &c);
    // S3 helpers.
    std::string s3Resource(const std::string &bucket, const std::string *object);
    bool s3Send(const char *verb, const std::string &bucket, const std::string *object, const std::string &params,
                const DataBuffer *body, const char *contentType, bool serviceRoot, DataBuffer &response,
                ProgressEvent *pe, LogBase &log);
    void s3Names(XString &bucket, XString *object, LogBase &log);
    bool s3Delete(const char *name, XString &bucket, XString *object, const OpCtx &c);
    bool s3DownloadCommon(XString &bucket, XString &object, bool toFile, DataBuffer &out, XString *localPath,
                          ProgressEvent *pe, LogBase &log);
    bool s3UploadCommon(const DataBuffer &data, XString &contentType, XString &bucket, XString &object,
                        ProgressEvent *pe, LogBase &log);
    // Background.
    bool startBackgroundTask(const char *name);
    void backgroundTaskThread();
    bool runTask(LogBase &log);

    HttpControl m_settings;
    HttpConnPool m_pool;
    HttpResult m_lastResult;
    bool m_s3UseTls = false;
    StringBuffer m_awsAccessKey;
    StringBuffer m_awsSecretKey;
    StringBuffer m_awsSubResources;
    std::string m_s3Endpoint = kS3Endpoint;
    ClsHttpResponse *m_bgResponse = nullptr;
    // Login and password of a URL, lent to the next request-object exchange only.
    std::string m_urlLogin, m_urlPassword;
    std::thread m_thread;
};
