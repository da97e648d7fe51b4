// The facade object, the frame every operation shares, the requests without
// a body, and the background tasks.
#include "netlib/web/ClsHttp.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/vqCharset.h"
#include "netlib/crypto/HashId.h"
#include "netlib/web/ClsHttpRequest.h"
#include "netlib/web/ClsHttpResponse.h"
#include "netlib/web/HttpOpFrame.h"

#include <chrono>
#include <exception>
#include <new>

ClsHttp::ClsHttp()
{
    // The HTTP cache stays out of the way until a program asks for it.
    m_settings.m_cacheControl.updateCacheFlag = false;
    m_settings.m_cacheControl.fetchFromCacheFlag = false;
}

ClsHttp::~ClsHttp()
{
    // A running task is told to stop and waited for: it works on this object.
    requestAbort();
    if (m_thread.joinable())
        m_thread.join();
    CritSecExitor lock(*this);
    delete m_bgResponse;
    m_bgResponse = nullptr;
    m_awsSecretKey.secureClear();
}

void ClsHttp::getUserAgent(XString &out)
{
    CritSecExitor lock(*this);
    out.setFromUtf8(m_settings.UserAgent.getString());
}

void ClsHttp::setLastResponse(ClsHttpResponse *resp)
{
    CritSecExitor lock(*this);
    delete m_bgResponse;
    m_bgResponse = resp;
}

void ClsHttp::put_AwsAccessKey(const char *id)
{
    CritSecExitor lock(*this);
    m_awsAccessKey.setString(id ? id : "");
}

void ClsHttp::put_AwsSecretKey(const char *secret)
{
    CritSecExitor lock(*this);
    m_awsSecretKey.secureClear();
    m_awsSecretKey.setString(secret ? secret : "");
}

void ClsHttp::put_AwsSubResources(const char *text)
{
    CritSecExitor lock(*this);
    m_awsSubResources.setString(text ? text : "");
}

void ClsHttp::put_S3Endpoint(const char *host)
{
    CritSecExitor lock(*this);
    m_s3Endpoint = host && *host ? host : kS3Endpoint;
}

std::unique_ptr<ProgressMonitor> ClsHttp::resetProgress(ProgressEvent *pe)
{
    m_historian.clearHistory();
    m_historian.setWrapped(pe);
    m_historian.setAbortAnswer(false);
    return std::unique_ptr<ProgressMonitor>(new (std::nothrow) ProgressMonitor(&m_progress, 100));
}

void ClsHttp::logSessionLog(LogBase &log)
{
    if (!m_pool.sessionLogFilename().empty())
        log.logData("sessionLogFilename", m_pool.sessionLogFilename().c_str());
}

// ---------------------------------------------------------------------------
// Requests without a body

bool ClsHttp::downloadCommon(XString &url, XString &path, bool append, bool resume, const OpCtx &c, const char *name)
{
    url.trim();
    HttpOpFrame f(*this, name, c);
    const uint32_t start = LogBase::tickCountMs();
    if (!append && !resume) {
        f.log.logDataLong("backgroundThread", c.bg ? 1 : 0);
        f.log.logData("url", urlForLog(url.getUtf8()).c_str());
        f.log.logDataX("toLocalPath", path);
    } else if (resume) {
        f.log.logData("url", urlForLog(url.getUtf8()).c_str());
        logSessionLog(f.log);
    }
    auto pm = resetProgress(c.pe);
    m_lastResult.reset();
    m_settings.HttpMethod.clear();
    bool ok = m_pool.download(url.getUtf8(), m_settings, path.getUtf8(), append, resume, m_lastResult, f.log, pm.get());
    ok = ok && getLastStatus() < 400;
    if (ok && pm)
        pm->consumeRemaining();
    if (!append && !resume) {
        f.log.logElapsedMs("totalElapsedMs", start);
        f.log.logDataInt64("ContentLength", m_lastResult.m_responseHeader.getContentLength());
    }
    if (!resume)
        logSuccessFailed(ok, f.log);
    return ok;
}

bool ClsHttp::Download(XString &url, XString &localPath, const OpCtx &c)
{
    return downloadCommon(url, localPath, false, false, c, "Download");
}

bool ClsHttp::DownloadAppend(XString &url, XString &localPath, const OpCtx &c)
{
    return downloadCommon(url, localPath, true, false, c, "DownloadAppend");
}

bool ClsHttp::ResumeDownload(XString &url, XString &localPath, const OpCtx &c)
{
    return downloadCommon(url, localPath, false, true, c, "ResumeDownload");
}

bool ClsHttp::quickGetInner(const std::string &url, DataBuffer &out, ProgressMonitor *pm, LogBase &log)
{
    m_lastResult.reset();
    m_settings.HttpMethod.setString("GET");
    bool ok = m_pool.quickRequest(url, m_settings, out, m_lastResult, log, pm);
    if (pm)
        pm->consumeRemaining();
    return ok && getLastStatus() < 400;
}

bool ClsHttp::DownloadHash(XString &urlIn, XString &hashAlg, XString &encoding, XString &out, const OpCtx &c)
{
    XString url;
    url.copyFrom(urlIn);
    url.trim();
    HttpOpFrame f(*this, "DownloadHash", c);
    out.clear();
    f.log.logData("url", urlForLog(url.getUtf8()).c_str());
    f.log.logDataX("hashAlg", hashAlg);
    f.log.logDataX("encoding", encoding);
    m_historian.setWrapped(c.pe);
    ProgressMonitorPtr pm(c.pe, 0);
    DataBuffer bytes;
    bool ok = quickGetInner(url.getUtf8(), bytes, pm.getPm(), f.log);
    if (ok) {
        DataBuffer digest;
        ok = hashBytes(bytes.getData(), bytes.getSize(), hashAlgorithmId(hashAlg.getUtf8()), digest);
        StringBuffer enc;
        digest.encodeDb(encoding.getUtf8(), enc);
        out.setFromUtf8(enc.getString());
    }
    logSuccessFailed(ok, f.log);
    return ok;
}

bool ClsHttp::QuickGet(XString &urlIn, DataBuffer &out, const OpCtx &c)
{
    StringBuffer url(urlIn.getUtf8());
    url.trimWhitespace();
    HttpOpFrame f(*this, "QuickGet", c);
    auto pm = resetProgress(c.pe);
    return quickGetInner(url.getString(), out, pm.get(), f.log);
}

// A GET, PUT or DELETE whose answer is wanted as text: text/* bodies are
// decoded by their charset; any other body is logged as binary and handed
// back with each NUL turned into a blank, so the caller still sees it.
bool ClsHttp::quickText(const char *verb, XString &url, std::string &text, ProgressEvent *pe, LogBase &log)
{
    auto pm = resetProgress(pe);
    m_lastResult.reset();
    m_settings.HttpMethod.setString(verb);
    DataBuffer bytes;
    OutputDataBuffer out(&bytes);
    bool ok = m_pool.request(verb, url.getUtf8(), nullptr, {}, m_settings, out, m_lastResult, log, pm.get());
    if (pm)
        pm->consumeRemaining();
    text.clear();
    StringBuffer ct;
    m_lastResult.m_responseHeader.getHeaderField("Content-Type", ct);
    ct.trimWhitespace();
    if (ct.beginsWithNoCase("text/")) {
        XString x;
        decodeBody(bytes, m_lastResult, x);
        text = x.getUtf8();
    } else if (bytes.getSize()) {
        log.logError((std::string(verb) + " response was binary (not text)").c_str());
        bytes.replaceByte(0, ' ');
        text.assign(reinterpret_cast<const char *>(bytes.getData()), bytes.getSize());
    }
    return ok && getLastStatus() < 400;
}

bool ClsHttp::QuickGetStr(XString &url, XString &out, const OpCtx &c)
{
    url.trim();
    HttpOpFrame f(*this, "QuickGetStr", c);
    out.clear();
    f.log.logDataLong("VerboseLogging", m_verbose ? 1 : 0);
    std::string text;
    const bool ok = quickText("GET", url, text, c.pe, f.log);
    out.setFromUtf8N(text.data(), static_cast<int>(text.size()));
    if (ok)
        f.log.logDataLong("NumUtf8Bytes", static_cast<int32_t>(text.size()));
    logSuccessFailed(ok, f.log);
    return ok;
}

ClsHttpResponse *ClsHttp::QuickGetObj(XString &url, const OpCtx &c)
{
    url.trim();
    HttpOpFrame f(*this, "QuickGetObj", c);
    auto pm = resetProgress(c.pe);
    m_lastResult.reset();
    auto *resp = new (std::nothrow) ClsHttpResponse;
    if (!resp)
        return nullptr;
    m_settings.HttpMethod.setString("GET");
    const bool ok = m_pool.quickRequest(url.getUtf8(), m_settings, resp->getBody(), resp->getResult(), f.log, pm.get());
    m_settings.HttpMethod.clear();
    if (pm)
        pm->consumeRemaining();
    if (!ok) {
        delete resp;
        return nullptr;
    }
    HttpTarget t;
    std::string why;
    if (t.parse(url.getUtf8(), why))
        resp->setDomain(t.host.c_str());
    m_lastResult.copy(resp->getResult());
    return resp;
}

// QuickPutStr and QuickDeleteStr: the answer is appended to out, and
// HttpMethod is left empty.
bool ClsHttp::quickTextAppend(const char *verb, const char *name, bool logUrl, XString &url, XString &out,
                              const OpCtx &c)
{
    url.trim();
    HttpOpFrame f(*this, name, c);
    if (logUrl) {
        f.log.logData("url", urlForLog(url.getUtf8()).c_str());
        logSessionLog(f.log);
    }
    std::string text;
    const bool ok = quickText(verb, url, text, c.pe, f.log);
    m_settings.HttpMethod.clear();
    out.appendUtf8N(text.data(), static_cast<int>(text.size()));
    return ok;
}

bool ClsHttp::QuickPutStr(XString &url, XString &out, const OpCtx &c)
{
    return quickTextAppend("PUT", "QuickPutStr", true, url, out, c);
}

bool ClsHttp::QuickDeleteStr(XString &url, XString &out, const OpCtx &c)
{
    return quickTextAppend("DELETE", "QuickDeleteStr", false, url, out, c);
}

ClsHttpResponse *ClsHttp::GetHead(XString &url, const OpCtx &c)
{
    url.trim();
    HttpOpFrame f(*this, "GetHead", c);
    HttpTarget t;
    std::string why;
    if (!t.parse(url.getUtf8(), why)) {
        f.log.logError(why.c_str());
        return nullptr;
    }
    ClsHttpRequest req;
    req.SetFromUrl(url, true);
    req.UseHead();
    lendUrlCredentials(t);
    bool ok = false;
    ClsHttpResponse *resp = sendRequestFull(t.host, t.port, t.tls, req, c.pe, false, nullptr, ok, f.log);
    m_settings.HttpMethod.clear();
    return resp;
}

// ---------------------------------------------------------------------------
// Background tasks

bool ClsHttp::QueueTask(int methodId, const char *name, const std::vector<BgArg> &args)
{
    // A running task holds the lock until it ends: refuse at once rather
    // than wait for it (the log has a lock of its own).
    if (m_isRunning.load()) {
        enterContextBase(name);
        checkNotRunning(m_log);
        return false;
    }
    CritSecExitor lock(*this);
    if (m_isRunning.load()) {
        enterContextBase(name);
        checkNotRunning(m_log);
        return false;
    }
    // The previous task's thread has left the lock for good; collect it.
    if (m_thread.joinable())
        m_thread.join();
    beginTask();
    clearArgs();
    for (const BgArg &a : args) {
        switch (a.kind) {
        case BgArg::Text: pushArgString(a.text.c_str()); break;
        case BgArg::Bytes: pushArgBytes(a.bytes); break;
        case BgArg::Int: pushArgInt(a.value); break;
        case BgArg::Flag: pushArgBool(a.value != 0); break;
        }
    }
    m_methodId = methodId;
    return startBackgroundTask(name);
}

bool ClsHttp::startBackgroundTask(const char *name)
{
    enterContextBase(name);
    try {
        // Kept, not detached: the destructor waits for the thread.
        m_thread = std::thread(&ClsHttp::backgroundTaskThread, this);
    } catch (const std::exception &) {
        taskNotStarted();
        m_log.logError("Failed to start thread");
        m_log.leaveContext();
        return false;
    }
    m_log.logInfo("Task started in background thread.");
    m_log.leaveContext();
    return true;
}

void ClsHttp::backgroundTaskThread()
{
    if (!isValidObject())
        return;
    CritSecExitor lock(*this);
    m_lastSuccess.store(false);
    m_resultText.clear();
    m_resultBytes.clear();
    // A task must answer an abort while it waits on the network, so its
    // waits are cut into slices even when no heartbeat was set.
    const int heartbeat = m_settings.HeartbeatMs;
    if (heartbeat <= 0)
        m_settings.HeartbeatMs = 100;
    bool ok = false;
    try {
        ok = runTask(m_taskLog);
    } catch (...) {
        ok = false;
    }
    m_settings.HeartbeatMs = heartbeat;
    // An abort asked for this task must not stop the object's next operation.
    endTask(ok);
}

bool ClsHttp::BgTaskWait(int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_isRunning.load()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ClsHttp::getBgResultString(XString &out)
{
    CritSecExitor lock(*this);
    out.copyFrom(m_resultText);
}

void ClsHttp::getBgResultData(DataBuffer &out)
{
    CritSecExitor lock(*this);
    out = m_resultBytes;
}

ClsHttpResponse *ClsHttp::takeBgResponse()
{
    CritSecExitor lock(*this);
    ClsHttpResponse *r = m_bgResponse;
    m_bgResponse = nullptr;
    return r;
}

void ClsHttp::getBgLastErrorText(StringBuffer &out)
{
    out.clear();
    m_taskLog.getText(out);
}

void ClsHttp::setProgressRecording(bool on)
{
    CritSecExitor lock(*this);
    m_historian.setRecording(on);
}

bool ClsHttp::runTask(LogBase &log)
{
    OpCtx c;
    c.bg = true;
    c.log = &log;
    auto s = [this](int i) { return getArgString(i); };
    auto b = [this](int i) { return getArgBytes(i); };
    auto response = [this](ClsHttpResponse *r) {
        setLastResponse(r);
        return r != nullptr;
    };
    // Every argument a task reads must be present.
    static const char *const kArgs[32] = {
        "",     "ss",   "s",     "ss",   "s",   "sbsff", "ss",  "sss", "sbsff", "ssssff", "ss",
        "s",    "s",    "ss",    "ss",   "sifs", "ss",   "ss",  "ss",  "s",     "ss",     "ss",
        "sss",  "sss",  "s",     "",     "bsss", "ssss", "sssss", "s",  "sss",   "ss"};
    if (m_methodId < 1 || m_methodId > 31)
        return false;
    const char *kinds = kArgs[m_methodId];
    for (int i = 0; kinds[i]; ++i) {
        TesvarnObject *a = getArg(i);
        const bool present = kinds[i] == 's' ? getArgString(i) != nullptr
                             : kinds[i] == 'b' ? getArgBytes(i) != nullptr
                                               : dynamic_cast<TesvarnInt *>(a) != nullptr;
        if (!present) {
            log.clear();
            log.logError("A task argument is missing.");
            return false;
        }
    }
    XString scratch;
    switch (m_methodId) {
    case 1: return Download(*s(0), *s(1), c);
    case 2: {
        const bool ok = QuickGetStr(*s(0), scratch, c);
        m_resultText.copyFrom(scratch);
        return ok;
    }
    case 3: return DownloadAppend(*s(0), *s(1), c);
    case 4: return response(GetHead(*s(0), c));
    case 5: return PostBinary(*s(0), *b(1), *s(2), getArgBool(3), getArgBool(4), m_resultText, c);
    case 6: {
        ClsHttpRequest req;
        req.LoadFromXml(*s(1));
        return response(PostUrlEncoded(*s(0), req, c));
    }
    case 7: return response(PostXml(*s(0), *s(1), *s(2), c));
    case 8: return PutBinary(*s(0), *b(1), *s(2), getArgBool(3), getArgBool(4), m_resultText, c);
    case 9: return PutText(*s(0), *s(1), *s(2), *s(3), getArgBool(4), getArgBool(5), m_resultText, c);
    case 10: return QuickDeleteStr(*s(0), *s(1), c);
    case 11: return QuickGet(*s(0), m_resultBytes, c);
    case 12: return response(QuickGetObj(*s(0), c));
    case 13: return QuickPutStr(*s(0), *s(1), c);
    case 14: return ResumeDownload(*s(0), *s(1), c);
    case 15: {
        ClsHttpRequest req;
        req.LoadFromXml(*s(3));
        return response(synchronousRequestInner(*s(0), getArgInt(1), getArgBool(2), req, c));
    }
    case 16: return XmlRpc(*s(0), *s(1), m_resultText, c);
    case 17: return XmlRpcPut(*s(0), *s(1), m_resultText, c);
    case 18: return response(PostMime(*s(0), *s(1), c));
    case 19: return S3_DeleteBucket(*s(0), c);
    case 20: return S3_DeleteObject(*s(0), *s(1), c);
    case 21: return S3_DownloadBytes(*s(0), *s(1), m_resultBytes, c);
    case 22: return S3_DownloadFile(*s(0), *s(1), *s(2), c);
    case 23: return S3_DownloadString(*s(0), *s(1), *s(2), m_resultText, c);
    case 24: return S3_ListBucketObjects(*s(0), m_resultText, c);
    case 25: return S3_ListBuckets(m_resultText, c);
    case 26: return S3_UploadBytes(*b(0), *s(1), *s(2), *s(3), c);
    case 27: return S3_UploadFile(*s(0), *s(1), *s(2), *s(3), c);
    case 28: return S3_UploadString(*s(0), *s(1), *s(2), *s(3), *s(4), c);
    case 29: return S3_CreateBucket(*s(0), c);
    case 30: return DownloadHash(*s(0), *s(1), *s(2), m_resultText, c);
    case 31: return response(PostJson(*s(0), *s(1), c));
    default: return false;
    }
}
