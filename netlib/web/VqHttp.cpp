/*
 * Forwards calls from the public wrappers to the implementation objects they own, and progress
 * events to the caller's sink. SynchronousRequest sets up a VqHttpCb around the sink for one call
 * and moves the resulting ClsHttpResponse into a new VqHttpResponse. The constructors allocate
 * without throwing, so an implementation pointer can be null and is tested before it is used.
 */
#include "netlib/web/VqHttp.h"

#include "netlib/base/XString.h"
#include "netlib/web/ClsHttp.h"
#include "netlib/web/ClsHttpRequest.h"
#include "netlib/web/ClsHttpResponse.h"

#include <new>

void VqHttpCb::PercentDone(int percent, bool *abort)
{
    if (m_sink)
        m_sink->PercentDone(percent, abort);
}

void VqHttpCb::AbortCheck(bool *abort)
{
    if (m_sink)
        m_sink->AbortCheck(abort);
}

// The sink has no separate idle event, so the number is dropped and its ordinary abort check is
// asked.
void VqHttpCb::IdleAbortCheck(int, bool *abort)
{
    if (m_sink)
        m_sink->AbortCheck(abort);
}

void VqHttpCb::ProgressInfo(const char *name, const char *value)
{
    if (m_sink)
        m_sink->ProgressInfo(name, value);
}

void VqHttpCb::ReceiveRate(uint32_t bytesSoFar, uint32_t bytesPerSec)
{
    if (m_sink)
        m_sink->ReceiveRate(bytesSoFar, bytesPerSec);
}

void VqHttpCb::ReadingChunked()
{
    if (m_sink)
        m_sink->HttpChunked();
}

void VqHttpCb::ReceiveBegin()
{
    if (m_sink)
        m_sink->HttpBeginReceive();
}

void VqHttpCb::ReceiveEnd(int v)
{
    if (m_sink)
        m_sink->HttpEndReceive(v);
}

void VqHttpCb::SendBegin()
{
    if (m_sink)
        m_sink->HttpBeginSend();
}

void VqHttpCb::SendEnd(int v)
{
    if (m_sink)
        m_sink->HttpEndSend(v);
}

void VqHttpCb::Redirect(const char *from, const char *to, bool *abort)
{
    // With no sink to ask, the flag is set to false, whatever it held before; the other callbacks
    // leave it untouched.
    if (m_sink)
        m_sink->HttpRedirect(from, to, abort);
    else if (abort)
        *abort = false;
}

VqHttpRequest::VqHttpRequest() : m_req(new (std::nothrow) ClsHttpRequest) { setImpl(m_req); }

VqHttpRequest::~VqHttpRequest()
{
    delete m_req;
    m_req = nullptr;
}

void VqHttpRequest::UseMultipartFormData()
{
    if (m_req)
        m_req->UseMultipartFormData();
}

void VqHttpRequest::SetPath(const char *path)
{
    if (!m_req)
        return;
    XString x;
    toX(path, x);
    m_req->SetPath(x);
}

void VqHttpRequest::AddParam(const char *name, const char *value)
{
    if (!m_req)
        return;
    XString n, v;
    toX(name, n);
    toX(value, v);
    m_req->AddParam(n, v);
}

VqHttpResponse::VqHttpResponse() : m_resp(new (std::nothrow) ClsHttpResponse) { setImpl(m_resp); }

VqHttpResponse::~VqHttpResponse()
{
    delete m_resp;
    m_resp = nullptr;
}

void VqHttpResponse::adopt(ClsHttpResponse *resp)
{
    // Taking the response already held would delete it and leave m_resp dangling.
    if (!resp || resp == m_resp)
        return;
    delete m_resp;
    m_resp = resp;
    // The base class was given the old pointer, which has just been deleted, so it must get the
    // new one.
    setImpl(m_resp);
}

bool VqHttpResponse::GetBodyStr(VqString &out)
{
    if (!m_resp)
        return false;
    m_resp->BodyStr(out.x());
    return true;
}

const char *VqHttpResponse::BodyStrCStr()
{
    VqString text;
    GetBodyStr(text);
    // text ends with this function, so the pointer returned is the one from keepResult.
    return keepResult(text.x());
}

VqHttp::VqHttp() : m_http(new (std::nothrow) ClsHttp) { setImpl(m_http); }

VqHttp::~VqHttp()
{
    delete m_http;
    m_http = nullptr;
}

VqHttpResponse *VqHttp::SynchronousRequest(const char *domain, int port, bool secure, VqHttpRequest &req)
{
    if (!m_http || !req.impl())
        return nullptr;
    // The domain is taken as it stands, whatever the utf8 flag.
    XString d;
    d.setFromUtf8(domain ? domain : "");
    // cb lives until this function returns, which covers the whole request; c only points to it. A
    // null sink is fine, as each callback tests for it.
    VqHttpCb cb(m_sink);
    OpCtx c;
    c.pe = &cb;
    ClsHttpResponse *resp = m_http->SynchronousRequest(d, port, secure, *req.impl(), c);
    if (!resp)
        return nullptr;
    auto *w = new (std::nothrow) VqHttpResponse;
    // Without a wrapper nobody would own the response, so it is deleted here.
    if (!w) {
        delete resp;
        return nullptr;
    }
    // Replaces the blank response made by the wrapper's constructor; from here on the wrapper
    // deletes resp.
    w->adopt(resp);
    return w;
}
