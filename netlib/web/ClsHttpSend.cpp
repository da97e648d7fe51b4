// The facade's requests with a body, caller-built request objects, and the
// one redirect the facade follows itself.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/AsciiCase.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Md5.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/vqCharset.h"
#include "netlib/compress/Gzip.h"
#include "netlib/web/ClsHttp.h"
#include "netlib/web/ClsHttpRequest.h"
#include "netlib/web/ClsHttpResponse.h"
#include "netlib/web/HttpOpFrame.h"
#include "netlib/web/TesvarnUrl.h"
#include "netlib/xml/ClsXml.h"

#include <algorithm>
#include <new>

namespace {

// Only these two statuses are followed by the facade itself; others, such as 303 or 307, reach the
// caller as the answer.
bool isRedirect(int status) { return status == 301 || status == 302; }

// The charset's bytes of a text; false (logged) for an unknown charset or
// characters it cannot hold.
bool toCharset(ClsBase &obj, XString &text, const char *charset, DataBuffer &out, LogBase &log)
{
    _vqCharset cs;
    // A null or empty charset name means UTF-8, so only a name that is given but unknown fails
    // here.
    if (!cs.setByName(charset && *charset ? charset : "utf-8")) {
        log.logError("Unknown charset.");
        log.logData("charset", charset ? charset : "");
        return false;
    }
    return obj.convertToCharset(cs, text, out, false, true, false, log);
}

} // namespace

// Encodes the 16 raw digest bytes, not their hexadecimal text, as the Content-MD5 field requires;
// the result is 24 characters long.
void ClsHttp::md5Base64(const DataBuffer &bytes, StringBuffer &out)
{
    unsigned char digest[16];
    Md5 md5;
    md5.digestBytes(bytes.getData(), bytes.getSize(), digest);
    DataBuffer d;
    d.append(digest, 16);
    out.clear();
    d.encodeDb("base64", out);
}

// The login name may appear in the log, but of the password only the fact that there is one.
void ClsHttp::logLogin(LogBase &log)
{
    if (!m_settings.Login.isEmpty())
        log.logDataX("HttpLogin", m_settings.Login);
    if (!m_settings.m_password.isEmpty())
        log.logInfo("A password has been provided.");
}

// Decodes by the charset of the response header. If none is given, or the conversion by it fails,
// the bytes are taken as ANSI text, so a wrong charset name still yields readable output. Unlike
// BodyStr of the response class, it looks at neither meta tags nor a byte-order mark.
void ClsHttp::decodeBody(const DataBuffer &body, const HttpResult &r, XString &out)
{
    out.clear();
    StringBuffer charset;
    if (r.m_responseHeader.getCharset(charset) && charset.getLength() && body.toXString(charset.getString(), out))
        return;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char *>(body.getData()), static_cast<int>(body.getSize()));
    out.setFromAnsi(text.getString());
}

// Merges the object's settings into a request, and the order sets the precedence. The configured
// User-Agent is written first, so an extra header of that name replaces it. The extra headers
// replace even fields that the request already has, while the Accept group and Referer only fill
// gaps. s3Send relies on this and sets its signed fields after the call.
void ClsHttp::addStandardHeaders(ClsHttpRequest &req, const char *host)
{
    if (m_settings.UserAgent.getLength())
        req.SetHeaderField("User-Agent", m_settings.UserAgent.getString());
    const MimeHeader &extra = m_settings.m_extraHeaders;
    bool hostGiven = false;
    for (int i = 0; i < extra.getNumFields(); ++i) {
        StringBuffer n, v;
        extra.getFieldNameAnsi(i, n);
        extra.getFieldValueAnsi(i, v);
        req.SetHeaderField(n.getString(), v.getString());
        // Only a Host among the extra headers counts as given; otherwise the field is set from the
        // target, replacing one that the request may hold.
        hostGiven = hostGiven || n.equalsIgnoreCase("host");
    }
    if (!hostGiven)
        req.SetHeaderField("Host", host);
    const struct {
        const char *name;
        const StringBuffer &value;
    } opt[] = {{"Accept", m_settings.Accept},
               {"Accept-Charset", m_settings.AcceptCharset},
               {"Accept-Language", m_settings.AcceptLanguage},
               {"Referer", m_settings.Referer}};
    for (const auto &o : opt)
        if (o.value.getLength() && !req.HasHeader(o.name))
            req.SetHeaderField(o.name, o.value.getString());
    // With gzip not allowed, the field is still sent, but empty, because SetHeaderField keeps an
    // empty value as an empty field.
    if (!req.HasHeader("Accept-Encoding"))
        req.SetHeaderField("Accept-Encoding", m_settings.AllowGzip ? "gzip" : "");
}

// Performs one exchange without following redirects. With bufferMode the body goes to buf, the
// result to m_lastResult, and the return value is null even on success, so ok is the only verdict.
// Otherwise a new response is returned, which the caller must delete, and it is non-null exactly
// when ok is true.
ClsHttpResponse *ClsHttp::sendRequestFull(const std::string &host, int port, bool tls, ClsHttpRequest &req,
                                          ProgressEvent *pe, bool bufferMode, DataBuffer *buf, bool &ok,
                                          LogBase &log)
{
    ok = false;
    // Credentials of a URL are lent to this one exchange and taken back.
    const std::string urlLogin = std::move(m_urlLogin), urlPassword = std::move(m_urlPassword);
    // A moved-from string has an unspecified value, so both are cleared explicitly. This happens
    // before the first early return, so that credentials meant for this exchange cannot reach a
    // later one.
    m_urlLogin.clear();
    m_urlPassword.clear();
    if (bufferMode && !buf) {
        log.logError("Internal error: no response buffer.");
        return nullptr;
    }
    m_lastResult.reset();
    auto pm = resetProgress(pe);
    if (m_verbose) {
        req.LogRequestData(log);
        m_settings.HttpOptions(log);
    }
    XString savedLogin, savedPassword;
    // A login is what triggers the lending; a URL that has only a password leaves the settings as
    // they are.
    const bool lend = !urlLogin.empty();
    if (lend) {
        savedLogin.copyFrom(m_settings.Login);
        savedPassword.copyFrom(m_settings.m_password);
        m_settings.Login.setFromUtf8(urlLogin.c_str());
        m_settings.m_password.setFromUtf8(urlPassword.c_str());
    }
    ClsHttpResponse *resp = nullptr;
    if (!bufferMode) {
        resp = new (std::nothrow) ClsHttpResponse;
        if (resp) {
            resp->setDomain(host.c_str());
            ok = m_pool.sendRequest(host, port, tls, req.model(), m_settings, resp->getBody(), resp->getResult(), log,
                                    pm.get());
            if (ok) {
                // The copy keeps queries about the last result, such as the status, valid after
                // the caller has deleted the response.
                m_lastResult.copy(resp->getResult());
            } else {
                delete resp;
                resp = nullptr;
            }
        }
    } else {
        ok = m_pool.sendRequest(host, port, tls, req.model(), m_settings, *buf, m_lastResult, log, pm.get());
    }
    // Runs after success and failure alike, since the exchange reports errors through ok and there
    // is no return between lending and this point. The lent values are wiped before the object's
    // own come back, so a redirect followed afterwards works with the object's settings.
    if (lend) {
        m_settings.Login.secureClear();
        m_settings.m_password.secureClear();
        m_settings.Login.copyFrom(savedLogin);
        m_settings.m_password.copyFrom(savedPassword);
        savedPassword.secureClear();
    }
    if (ok && pm)
        pm->consumeRemaining();
    return resp;
}

// The redirected request carries no body; its verb is what HttpMethod holds,
// GET when that is empty.
std::string ClsHttp::redirectVerb() const
{
    // The value is read when the redirect is followed, so it matters when a caller clears
    // HttpMethod. postMimeInner has already done so, and PostMime's redirect therefore goes out as
    // GET.
    return m_settings.HttpMethod.getLength() ? m_settings.HttpMethod.getString() : "GET";
}

// Turns a Location value into the next absolute URL and its parsed target, and asks the
// application whether to go on. It sends nothing itself. False means the redirect must not be
// followed, either because no usable URL results or because the callback refused.
bool ClsHttp::takeRedirect(const std::string &from, const char *location, const RedirectTexts &texts,
                           StringBuffer &next, HttpTarget &nt, ProgressEvent *pe, LogBase &log)
{
    resolveRedirectUrl(from.c_str(), location, next, log);
    std::string why;
    if (next.isEmpty() || !nt.parse(next.getString(), why)) {
        log.logError("Failed to construct new URL for redirect");
        log.logData(texts.originalUrl, from.c_str());
        return false;
    }
    // Recorded before the callback runs, so after a refusal the last result still tells that there
    // was a redirect and where it led.
    m_lastResult.m_redirected = 1;
    m_lastResult.m_finalUrl.setString(next.getString());
    if (texts.newUrl)
        log.logData(texts.newUrl, next.getString());
    if (pe) {
        bool abort = false;
        pe->Redirect(from.c_str(), next.getString(), &abort);
        if (abort) {
            log.logError(texts.aborted);
            return false;
        }
    }
    return true;
}

// Sends the request and follows one 301 or 302 itself. The response that is returned belongs to
// the caller, and in buffered mode it is null. The second request carries neither the body nor the
// header fields of the first; it is made from the new URL and the settings alone.
ClsHttpResponse *ClsHttp::sendWithRedirects(const std::string &host, int port, bool tls, ClsHttpRequest &req,
                                            ProgressEvent *pe, bool bufferMode, DataBuffer *buf, bool &ok,
                                            LogBase &log)
{
    ClsHttpResponse *resp = sendRequestFull(host, port, tls, req, pe, bufferMode, buf, ok, log);
    if (!ok) {
        delete resp;
        return nullptr;
    }
    // A reference, not a copy: in buffered mode it names m_lastResult, which the redirect
    // rewrites, and otherwise it lies inside resp, which is deleted below. Whatever is needed from
    // it must be read before that, as Location is.
    const HttpResult &first = resp ? resp->getResult() : m_lastResult;
    if (!m_settings.FollowRedirects || !isRedirect(first.m_responseHeader.getStatusCode()))
        return resp;
    // From here ok speaks for the follow-up request. If Location is empty or the redirect is
    // refused, the redirect answer itself is returned with ok false: callers that test ok, such as
    // sendForResponse, discard it, while those that test the pointer, such as PostUrlEncoded, pass
    // it on.
    ok = false;
    const uint32_t start = LogBase::tickCountMs();
    std::string reqUrl = std::string(tls ? "https://" : "http://") + host;
    if (port != (tls ? 443 : 80))
        reqUrl += ":" + std::to_string(port);
    StringBuffer path;
    req.model().getPathWithQuery(path);
    if (!path.beginsWith("/"))
        reqUrl += "/";
    reqUrl += path.getString();
    StringBuffer location;
    first.m_responseHeader.getHeaderField("Location", location);
    location.trimWhitespace();
    if (location.isEmpty())
        return resp;
    log.logInfo("Following redirect...");
    log.logData("redirectUrl", location.getString());
    StringBuffer next;
    HttpTarget nt;
    if (!takeRedirect(reqUrl, location.getString(), {"OriginalUrl", nullptr, "Aborted by application."}, next, nt,
                      pe, log))
        return resp;
    auto pm = resetProgress(pe);
    const std::string verb = redirectVerb();
    if (bufferMode) {
        // The buffer still holds the body of the redirect answer, which must not stand in front of
        // the final one.
        buf->clear();
        OutputDataBuffer out(buf);
        ok = m_pool.request(verb, next.getString(), nullptr, {}, m_settings, out, m_lastResult, log, pm.get());
        // The pool's own record starts afresh; this exchange was a redirect all the same.
        m_lastResult.m_redirected = 1;
        if (m_lastResult.m_finalUrl.isEmpty())
            m_lastResult.m_finalUrl.setString(next.getString());
        log.logElapsedMs("redirectTime2", start);
    } else {
        delete resp;
        resp = new (std::nothrow) ClsHttpResponse;
        if (!resp)
            return nullptr;
        resp->setDomain(nt.host.c_str());
        OutputDataBuffer out(&resp->getBody());
        ok = m_pool.request(verb, next.getString(), nullptr, {}, m_settings, out, resp->getResult(), log, pm.get());
        // Replaces the URL noted by takeRedirect only when the pool reports one of its own;
        // otherwise the noted one stays.
        if (resp->getResult().m_finalUrl.getLength()) {
            m_lastResult.m_finalUrl.setSb(resp->getResult().m_finalUrl);
            log.logData("newFinalRedirectUrl", m_lastResult.m_finalUrl.getString());
        }
        log.logElapsedMs("redirectTime1", start);
        // Status 0 means that no response header was received, so there is no answer to return.
        // With any other status the response is kept, whatever ok says.
        if (resp->StatusCode() == 0) {
            delete resp;
            return nullptr;
        }
        // Only the header is copied, not the whole result, so the final URL settled above
        // survives.
        m_lastResult.m_responseHeader.copyFrom(resp->getResult().m_responseHeader);
        m_lastResult.m_redirected = 1;
    }
    if (pm)
        pm->consumeRemaining();
    return resp;
}

namespace {
// Host, port, TLS and request target of an absolute URL; logs why not.
bool targetOf(XString &url, HttpTarget &t, LogBase &log)
{
    // Trims the caller's string in place; later uses of the same URL, as in PostUrlEncoded, see
    // the trimmed text.
    url.trim();
    std::string why;
    if (t.parse(url.getUtf8(), why))
        return true;
    log.logError(why.c_str());
    return false;
}
} // namespace

// Puts the URL's login where the next sendRequestFull picks it up and removes it, so call this
// right before sending. A URL without a user part overwrites older values with empty ones.
void ClsHttp::lendUrlCredentials(const HttpTarget &t)
{
    m_urlLogin = t.login;
    m_urlPassword = t.password;
}

// The common path for a request to a parsed URL: request target, standard headers, credentials,
// then the send. Passing a buffer selects buffered mode; passing null asks for a response object.
// Header fields set on the request earlier can still be replaced by the configured extra headers.
ClsHttpResponse *ClsHttp::sendToTarget(const HttpTarget &t, ClsHttpRequest &req, ProgressEvent *pe, DataBuffer *buf,
                                       bool &ok, LogBase &log)
{
    req.setPathText(t.pathQuery.c_str());
    addStandardHeaders(req, t.host.c_str());
    lendUrlCredentials(t);
    return sendWithRedirects(t.host, t.port, t.tls, req, pe, buf != nullptr, buf, ok, log);
}

// Reduces the two outcomes of the send to one: the pointer is non-null only if ok is true. A
// redirect answer that was not followed arrives with ok false and is deleted here.
ClsHttpResponse *ClsHttp::sendForResponse(const HttpTarget &t, ClsHttpRequest &req, const char *failText,
                                          ProgressEvent *pe, LogBase &log)
{
    bool ok = false;
    ClsHttpResponse *resp = sendToTarget(t, req, pe, nullptr, ok, log);
    if (!ok) {
        delete resp;
        log.logError(failText);
        return nullptr;
    }
    m_settings.HttpMethod.clear();
    return resp;
}

// The shared core of PostBinary, PutBinary and PutText. Any verb other than PUT, compared without
// regard to case, is sent as a POST. The reply is decoded into out only if the exchange succeeded,
// and its HTTP status is not examined here, so the caller has to look at that itself.
bool ClsHttp::sendBinaryBody(const char *verb, XString &url, const DataBuffer &data, XString &contentType, bool md5,
                             bool gzip, XString &out, ProgressEvent *pe, LogBase &log)
{
    out.clear();
    HttpTarget t;
    if (!targetOf(url, t, log))
        return false;
    ClsHttpRequest req;
    if (asciiCaseCompare(verb, "PUT") == 0)
        req.UsePut();
    else
        req.UsePostUrlEncoded();
    if (md5) {
        StringBuffer m;
        md5Base64(data, m);
        req.SetHeaderField("Content-MD5", m.getString());
    }
    // Empty data loads no body and therefore gets no Content-Encoding either, even when gzip was
    // asked for.
    if (data.getSize()) {
        if (gzip) {
            DataBuffer packed;
            Gzip gz;
            if (!gz.compressMemory(data, packed) || !req.LoadBodyFromBytes(packed)) {
                log.logError("Out of memory.");
                return false;
            }
            req.SetHeaderField("Content-Encoding", "gzip");
        } else if (!req.LoadBodyFromBytes(data)) {
            log.logError("Out of memory.");
            return false;
        }
    }
    // Set after the verb and the body, so the caller's type replaces one set up by those steps; an
    // empty type removes the field.
    req.SetContentType(contentType);
    DataBuffer body;
    bool ok = false;
    // In buffered mode the pointer is null and deleting it does nothing; the outcome is in ok.
    delete sendToTarget(t, req, pe, &body, ok, log);
    if (ok)
        decodeBody(body, m_lastResult, out);
    m_settings.HttpMethod.clear();
    return ok;
}

bool ClsHttp::PostBinary(XString &url, const DataBuffer &data, XString &contentType, bool md5, bool gzip,
                         XString &out, const OpCtx &c)
{
    HttpOpFrame f(*this, "PostBinary", c);
    logSessionLog(f.log);
    const bool ok = sendBinaryBody("POST", url, data, contentType, md5, gzip, out, c.pe, f.log);
    logSuccessFailed(ok, f.log);
    return ok;
}

bool ClsHttp::PutBinary(XString &url, const DataBuffer &data, XString &contentType, bool md5, bool gzip,
                        XString &out, const OpCtx &c)
{
    HttpOpFrame f(*this, "PutBinary", c);
    f.log.logData("url", urlForLog(url.getUtf8()).c_str());
    logSessionLog(f.log);
    const bool ok = sendBinaryBody("PUT", url, data, contentType, md5, gzip, out, c.pe, f.log);
    m_settings.HttpMethod.clear();
    // An internal call leaves the verdict to the operation that made it, so the log does not get
    // two.
    if (!c.internal)
        logSuccessFailed(ok, f.log);
    return ok;
}

bool ClsHttp::PutText(XString &url, XString &text, XString &charset, XString &contentType, bool md5, bool gzip,
                      XString &out, const OpCtx &c)
{
    HttpOpFrame f(*this, "PutText", c);
    f.log.logData("url", urlForLog(url.getUtf8()).c_str());
    logSessionLog(f.log);
    out.clear();
    HttpTarget t;
    // Checked before the conversion so that a bad URL fails early. The parsed target serves only
    // this check, as sendBinaryBody parses the URL again.
    if (!targetOf(url, t, f.log)) {
        logSuccessFailed(false, f.log);
        return false;
    }
    DataBuffer bytes;
    if (!toCharset(*this, text, charset.getUtf8(), bytes, f.log)) {
        m_settings.HttpMethod.clear();
        logSuccessFailed(false, f.log);
        return false;
    }
    // With gzip and Content-MD5 off the text goes out as the same bytes.
    XString ct;
    ct.copyFrom(contentType);
    const bool ok = sendBinaryBody("PUT", url, bytes, ct, md5, gzip, out, c.pe, f.log);
    if (!ok)
        f.log.logError("PutText request failed.");
    logSuccessFailed(ok, f.log);
    return ok;
}

ClsHttpResponse *ClsHttp::PostXml(XString &url, XString &xml, XString &charset, const OpCtx &c)
{
    HttpOpFrame f(*this, "PostXml", c);
    f.log.logData("url", urlForLog(url.getUtf8()).c_str());
    logSessionLog(f.log);
    f.log.logDataX("charset", charset);
    f.log.logDataLong("xmlSizeInChars", xml.getNumChars());
    logLogin(f.log);
    HttpTarget t;
    DataBuffer bytes;
    // The conversion is tried only for a valid URL, and a failure of either ends the call before a
    // request is built. The steps have logged the specific reason by then.
    if (!targetOf(url, t, f.log) || !toCharset(*this, xml, charset.getUtf8(), bytes, f.log)) {
        f.log.logError("PostXml request failed.");
        return nullptr;
    }
    ClsHttpRequest req;
    req.LoadXmlBodyPost(bytes, f.log);
    return sendForResponse(t, req, "PostXml request failed.", c.pe, f.log);
}

// XmlRpc and XmlRpcPut: the XML goes out in the charset its declaration
// names, and the answer is the XML of the reply; empty counts as failure.
bool ClsHttp::xmlRpcCommon(bool put, const char *name, XString &url, XString &xml, XString &out, const OpCtx &c)
{
    HttpOpFrame f(*this, name, c);
    f.log.logData("url", urlForLog(url.getUtf8()).c_str());
    logSessionLog(f.log);
    out.clear();
    const std::string failed = std::string(name) + " request failed.";
    HttpTarget t;
    StringBuffer enc;
    // The text must be sent in the encoding that its own declaration states, or the receiver would
    // misread it; without a declaration UTF-8 applies, which is the XML default.
    if (!getXmlDeclEncoding(xml.getUtf8(), enc))
        enc.setString("utf-8");
    DataBuffer bytes;
    if (!targetOf(url, t, f.log) || !toCharset(*this, xml, enc.getString(), bytes, f.log)) {
        f.log.logError(failed.c_str());
        return false;
    }
    ClsHttpRequest req;
    if (put)
        req.LoadXmlBodyPut(bytes);
    else
        req.LoadXmlBodyPost(bytes, f.log);
    DataBuffer body;
    bool ok = false;
    delete sendToTarget(t, req, c.pe, &body, ok, f.log);
    if (!ok) {
        f.log.logError(failed.c_str());
        return false;
    }
    ClsXml x;
    // LoadXml reads the bytes as a zero-terminated string, and the received body has no terminator
    // of its own. A reply that does not parse leaves out empty, which makes the call return false.
    body.appendChar(0);
    if (x.LoadXml(reinterpret_cast<const char *>(body.getData()), true))
        x.getXmlX(out);
    m_settings.HttpMethod.clear();
    return !out.isEmpty();
}

bool ClsHttp::XmlRpc(XString &url, XString &xml, XString &out, const OpCtx &c)
{
    return xmlRpcCommon(false, "XmlRpc", url, xml, out, c);
}

bool ClsHttp::XmlRpcPut(XString &url, XString &xml, XString &out, const OpCtx &c)
{
    return xmlRpcCommon(true, "XmlRpcPut", url, xml, out, c);
}

ClsHttpResponse *ClsHttp::PostJson(XString &url, XString &json, const OpCtx &c)
{
    HttpOpFrame f(*this, "PostJson", c);
    f.log.logData("url", urlForLog(url.getUtf8()).c_str());
    logSessionLog(f.log);
    f.log.logDataLong("jsonUtf8Size", json.getSizeUtf8());
    logLogin(f.log);
    HttpTarget t;
    if (!targetOf(url, t, f.log)) {
        f.log.logError("PostJson request failed.");
        return nullptr;
    }
    ClsHttpRequest req;
    XString verb;
    verb.setFromUtf8("POST");
    req.SetVerb(verb);
    DataBuffer bytes;
    // The size is counted in UTF-8 bytes, not characters: "é" counts as 2.
    bytes.append(json.getUtf8(), static_cast<uint32_t>(json.getSizeUtf8()));
    req.LoadBodyFromBytes(bytes);
    // Set before the standard headers, which therefore keep this Accept.
    req.SetHeaderField("Accept", "application/jsonrequest");
    req.SetHeaderField("Content-Encoding", "identity");
    XString ct;
    ct.setFromUtf8("application/jsonrequest");
    req.SetContentType(ct);
    return sendForResponse(t, req, "PostJson request failed.", c.pe, f.log);
}

ClsHttpResponse *ClsHttp::PostUrlEncoded(XString &url, ClsHttpRequest &req, const OpCtx &c)
{
    HttpOpFrame f(*this, "PostUrlEncoded", c);
    f.log.logData("url", urlForLog(url.getUtf8()).c_str());
    logSessionLog(f.log);
    req.LogRequestData(f.log);
    HttpTarget t;
    if (!targetOf(url, t, f.log)) {
        logSuccessFailed(false, f.log);
        return nullptr;
    }
    // The URL's login and password answer this request only (they never
    // become the object's settings); TLS follows the URL's scheme.
    lendUrlCredentials(t);
    // Works on the caller's own request object, so the target taken from the URL and the verb set
    // next remain in it after the call. Parameters already added are meant to stay, hence the
    // false.
    req.SetFromUrl(url, false);
    req.UsePostUrlEncoded();
    bool ok = false;
    ClsHttpResponse *resp = sendWithRedirects(t.host, t.port, t.tls, req, c.pe, false, nullptr, ok, f.log);
    m_settings.HttpMethod.clear();
    logSuccessFailed(resp != nullptr, f.log);
    return resp;
}

// Sends a MIME text as a POST: its header lines become request fields one by one, while the
// request target comes from the URL. It uses sendRequestFull, which follows no redirect, because
// PostMime handles that step itself with its own log texts.
ClsHttpResponse *ClsHttp::postMimeInner(const std::string &url, XString &mime, ProgressEvent *pe, LogBase &log)
{
    LogContextExitor ctx(log, "postMimeInner");
    HttpTarget t;
    std::string why;
    if (!t.parse(url, why)) {
        log.logError(why.c_str());
        return nullptr;
    }
    // The MIME text's header fields go out as the request's, its body as the body.
    std::string text = mime.getUtf8();
    // The first empty line ends the header, either in CRLF form or, if that occurs nowhere, as two
    // bare line feeds. With neither, the whole text is header and the body is empty.
    size_t split = text.find("\r\n\r\n");
    size_t skip = 4;
    if (split == std::string::npos) {
        split = text.find("\n\n");
        skip = 2;
    }
    const std::string head = split == std::string::npos ? text : text.substr(0, split);
    const std::string bodyText = split == std::string::npos ? "" : text.substr(split + skip);
    ClsHttpRequest req;
    XString verb;
    verb.setFromUtf8("POST");
    req.SetVerb(verb);
    std::string name, value;
    // A field is held back until the next one begins, because folded lines may still extend it:
    // "X-A: one" followed by " two" is sent as "one two". Since setting a field replaces earlier
    // ones of that name, the last of several wins.
    auto flush = [&] {
        if (!name.empty())
            req.SetHeaderField(name.c_str(), value.c_str());
        name.clear();
        value.clear();
    };
    size_t pos = 0;
    while (pos < head.size()) {
        size_t eol = head.find('\n', pos);
        std::string line = head.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? head.size() : eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // A line starting with a blank continues a field only if one is open; otherwise it is
        // handled like any other line.
        if ((line[0] == ' ' || line[0] == '\t') && !name.empty()) {
            // A folded line adds its text after one blank; one of blanks only adds nothing.
            const size_t text = line.find_first_not_of(" \t");
            if (text != std::string::npos)
                value += " " + line.substr(text);
            continue;
        }
        flush();
        // A line without a colon is skipped. The flush before it has already closed the previous
        // field, so folded lines after it are not attached to that field.
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        name = line.substr(0, colon);
        value = line.substr(colon + 1);
        // For a value of blanks only, the search returns npos and the erase empties the whole
        // value, which is the intended empty field.
        value.erase(0, value.find_first_not_of(" \t"));
    }
    // The last field has no successor to trigger its flush, so without this call it would be lost.
    flush();
    DataBuffer body;
    body.append(bodyText.data(), static_cast<uint32_t>(bodyText.size()));
    req.LoadBodyFromBytes(body);
    req.setPathText(t.pathQuery.c_str());
    lendUrlCredentials(t);
    bool ok = false;
    ClsHttpResponse *resp = sendRequestFull(t.host, t.port, t.tls, req, pe, false, nullptr, ok, log);
    m_settings.HttpMethod.clear();
    return resp;
}

// Makes the second request of PostMime into a fresh response, owned by the caller. Null means that
// no request went out: the URL was unusable, the application refused, or memory ran out.
ClsHttpResponse *ClsHttp::followRedirects(const std::string &url, const std::string &location, ProgressEvent *pe,
                                          LogBase &log)
{
    LogContextExitor ctx(log, "followRedirects");
    StringBuffer next;
    HttpTarget nt;
    if (!takeRedirect(url, location.c_str(), {"originalUrl", "redirectURL", "Redirect aborted by application."}, next,
                      nt, pe, log))
        return nullptr;
    const uint32_t start = LogBase::tickCountMs();
    auto pm = resetProgress(pe);
    auto *resp = new (std::nothrow) ClsHttpResponse;
    if (!resp)
        return nullptr;
    resp->setDomain(nt.host.c_str());
    OutputDataBuffer out(&resp->getBody());
    m_pool.request(redirectVerb(), next.getString(), nullptr, {}, m_settings, out, resp->getResult(), log, pm.get());
    m_lastResult.m_finalUrl.setSb(resp->getResult().m_finalUrl);
    log.logElapsedMs("redirectTime4", start);
    return resp;
}

ClsHttpResponse *ClsHttp::PostMime(XString &urlIn, XString &mime, const OpCtx &c)
{
    XString url;
    // Trimming is done on a copy, so the caller's URL stays unchanged.
    url.copyFrom(urlIn);
    url.trim();
    HttpOpFrame f(*this, "PostMime", c);
    f.log.logData("url", urlForLog(url.getUtf8()).c_str());
    logSessionLog(f.log);
    f.log.logDataLong("mimeSizeUtf8", mime.getSizeUtf8());
    f.log.logDataLong("connectTimeout", m_settings.ConnectTimeoutSec);
    f.log.logDataLong("readTimeout", m_settings.ReadTimeoutSec);
    ClsHttpResponse *resp = postMimeInner(url.getUtf8(), mime, c.pe, f.log);
    if (resp && m_settings.FollowRedirects && isRedirect(resp->StatusCode())) {
        StringBuffer location;
        resp->getResult().m_responseHeader.getHeaderField("Location", location);
        f.log.logInfo("Following PostMime redirect...");
        f.log.logData("redirectLocation", location.getString());
        ClsHttpResponse *next = followRedirects(url.getUtf8(), location.getString(), c.pe, f.log);
        // The first response is deleted only once its replacement exists; if the redirect fails,
        // the caller gets the 301 or 302 answer itself.
        if (next) {
            delete resp;
            resp = next;
        } else {
            f.log.logError("Redirect failed.");
        }
    }
    return resp;
}

ClsHttpResponse *ClsHttp::SynchronousRequest(XString &domain, int port, bool tls, ClsHttpRequest &req,
                                             const OpCtx &c)
{
    // A quick test without the lock, which turns away a call made while the object is busy. It is
    // repeated under the lock, because a task may have started in between.
    if (m_isRunning.load()) {
        enterContextBase("SynchronousRequest");
        checkNotRunning(m_log);
        return nullptr;
    }
    {
        CritSecExitor lock(*this);
        if (m_isRunning.load()) {
            enterContextBase("SynchronousRequest");
            checkNotRunning(m_log);
            return nullptr;
        }
        // In background mode the request is turned into XML, so the task does not depend on the
        // caller's request object. Null is returned here as well, and then it means that the work
        // was queued, not that it failed.
        if (m_useBgThread.load()) {
            XString xml;
            req.ToXml(xml);
            QueueTask(15, "SynchronousRequest", {BgArg(domain.getUtf8()), BgArg(port), BgArg(tls), BgArg(xml.getUtf8())});
            return nullptr;
        }
    }
    // The lock has been released at this point, so this function does not hold it through the
    // network exchange.
    return synchronousRequestInner(domain, port, tls, req, c);
}

ClsHttpResponse *ClsHttp::synchronousRequestInner(XString &domain, int port, bool tls, ClsHttpRequest &req,
                                                  const OpCtx &c)
{
    HttpOpFrame f(*this, "SynchronousRequest", c);
    const uint32_t start = LogBase::tickCountMs();
    f.log.logDataX("domain", domain);
    f.log.logDataLong("port", port);
    f.log.logDataLong("ssl", tls ? 1 : 0);
    if (req.sourceUrl().getLength())
        f.log.logData("OriginallySetFromUrl", req.sourceUrl().getString());
    req.LogRequestData(f.log);
    std::string host = domain.getUtf8();
    std::transform(host.begin(), host.end(), host.begin(), [](char ch) { return asciiLower(ch); });
    for (const char *scheme : {"http://", "https://"})
        for (size_t p; (p = host.find(scheme)) != std::string::npos;)
            host.erase(p, std::char_traits<char>::length(scheme));
    host.erase(std::remove(host.begin(), host.end(), '/'), host.end());
    f.log.logDataLong("ReadTimeout", m_settings.ReadTimeoutSec);
    f.log.logDataLong("ConnectTimeout", m_settings.ConnectTimeoutSec);
    bool ok = false;
    ClsHttpResponse *resp = sendWithRedirects(host, port, tls, req, c.pe, false, nullptr, ok, f.log);
    f.log.logElapsedMs("totalTime", start);
    // Success is judged by the pointer, not by ok, so a redirect answer that was not followed
    // still counts and is returned to the caller.
    logSuccessFailed(resp != nullptr, f.log);
    return resp;
}
