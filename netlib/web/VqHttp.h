// The public wrappers of the HTTP facade: VqHttp (ClsHttp), VqHttpRequest
// (ClsHttpRequest) and VqHttpResponse (ClsHttpResponse). Each owns its
// implementation; texts follow the wrapper rules of VqObject.h.
// HttpProgressSink is the caller's progress interface; VqHttpCb adapts it to
// the library's ProgressEvent for one request.
#pragma once
#include "netlib/base/ProgressMonitor.h"
#include "netlib/web/VqObject.h"

class ClsHttp;
class ClsHttpRequest;
class ClsHttpResponse;

class HttpProgressSink {
public:
    virtual ~HttpProgressSink() = default;
    virtual void AbortCheck(bool *abort) {}
    virtual void PercentDone(int percent, bool *abort) {}
    virtual void ProgressInfo(const char *name, const char *value) {}
    virtual void HttpRedirect(const char *oldUrl, const char *newUrl, bool *abort) {}
    virtual void HttpChunked() {}
    virtual void HttpBeginReceive() {}
    virtual void HttpEndReceive(int) {}
    virtual void HttpBeginSend() {}
    virtual void HttpEndSend(int) {}
    virtual void ReceiveRate(uint32_t bytesSoFar, uint32_t bytesPerSec) {}
};

class VqHttpCb : public ProgressEvent {
public:
    explicit VqHttpCb(HttpProgressSink *sink) : m_sink(sink) {}
    void PercentDone(int percent, bool *abort) override;
    void AbortCheck(bool *abort) override;
    void IdleAbortCheck(int, bool *abort) override;
    void ProgressInfo(const char *name, const char *value) override;
    void ReceiveRate(uint32_t bytesSoFar, uint32_t bytesPerSec) override;
    void ReadingChunked() override;
    void ReceiveBegin() override;
    void ReceiveEnd(int v) override;
    void SendBegin() override;
    void SendEnd(int v) override;
    void Redirect(const char *from, const char *to, bool *abort) override;

private:
    HttpProgressSink *m_sink;
};

class VqHttpRequest : public VqMultiByteBase {
public:
    VqHttpRequest();
    ~VqHttpRequest() override;

    void UseMultipartFormData();
    void SetPath(const char *path);
    void AddParam(const char *name, const char *value);
    ClsHttpRequest *impl() { return m_req; }

private:
    ClsHttpRequest *m_req;
};

class VqHttpResponse : public VqMultiByteBase {
public:
    VqHttpResponse();
    ~VqHttpResponse() override;

    bool GetBodyStr(VqString &out);
    const char *BodyStrCStr();
    // Deletes the response owned so far and takes this one; null changes nothing.
    void adopt(ClsHttpResponse *resp);
    ClsHttpResponse *impl() { return m_resp; }

private:
    ClsHttpResponse *m_resp;
};

class VqHttp : public VqMultiByteBase {
public:
    VqHttp();
    ~VqHttp() override;

    // A new response the caller owns, or null (the reason in the last-error text).
    VqHttpResponse *SynchronousRequest(const char *domain, int port, bool secure, VqHttpRequest &req);
    void setProgressSink(HttpProgressSink *sink) { m_sink = sink; }
    ClsHttp *impl() { return m_http; }

private:
    HttpProgressSink *m_sink = nullptr;
    ClsHttp *m_http;
};
