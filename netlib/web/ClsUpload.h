// ClsUpload: one HTTP/1.1 multipart/form-data POST of text fields and files,
// sent over a fresh connection per upload, then the reply's status, header and
// body. Runs in the caller's thread (BlockingUpload) or on a worker thread of
// its own (BeginUpload) that the caller polls.
//
// What callers must know:
// - Files are streamed from disk, never loaded whole; sizes are 64-bit.
// - The whole upload holds the object's lock; the list operations take it too
//   and so wait while an upload runs. Status getters take no lock: they read
//   atomics, and the reply (status, header, body, last-error text) is complete
//   once GetUploadInProgress reads false.
// - AbortUpload may be called from any thread; it is honoured while
//   connecting, between file pieces and while waiting for the reply.
// - The idle time-out bounds each wait, the connecting and each reply head;
//   the connecting and every reply head together (interim answers
//   included) get twice that, the time the request takes to go out not
//   counted.
// - Destroying the object aborts a running upload and joins its worker.
// - A secure upload runs over TLS, the server's certificate checked against
//   the system's store or the certificates given (SetTrustedCertificates).
// - Through an HTTP proxy the request goes to the proxy in absolute form,
//   with the proxy's Basic login.
#pragma once
#include "netlib/base/ClsBase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class AnswerBudget;
class ClsSocket;
class Output;

class ClsUpload : public ClsBase {
public:
    // A reply body larger than this (declared, chunked or read to the close) fails the upload.
    static constexpr uint32_t kMaxReplyBody = 256u * 1024 * 1024;
    // Largest reply header, and largest trailer section of a chunked reply.
    static constexpr uint32_t kMaxReplyHeader = 1024 * 1024;

    ClsUpload();
    ~ClsUpload() override;

    void SetHostname(XString &host);
    int SetChunkSize(int size);
    void SetPort(int port) { m_port = port; }
    void SetPath(XString &path);
    void SetIdleTimeoutMs(int ms) { m_idleTimeoutMs = ms; }
    void SetHeartbeatMs(int ms) { m_heartbeatMs = ms; }
    void SetSecure(bool on) { m_secure = on; }
    void SetLogin(XString &login, XString &password);
    void SetProxy(XString &host, int port);
    void SetProxyLogin(XString &login, XString &password);
    void SetUserAgent(XString &agent) { m_userAgent.copyFrom(agent); }
    // PEM or DER certificates a secure upload trusts in place of the system's store.
    void SetTrustedCertificates(const std::string &bytes) { m_trusted = bytes; }
    // What a gzip or deflate coded reply may expand to (0: no limit).
    void SetMaxDecodedSize(int64_t bytes) { m_maxDecodedSize = bytes; }
    void AddHeader(const char *name, const char *value);
    void AddParam(XString &name, XString &value);
    void AddFileReference(XString &fieldName, XString &path);
    void ClearParams();
    void ClearFileReferences();

    // callback: a caller's progress sink, or null for the object's own.
    bool BlockingUpload(ProgressEvent *callback);
    bool BeginUpload();
    void AbortUpload();

    bool GetUploadInProgress() const { return m_inProgress.load(std::memory_order_acquire); }
    bool GetUploadSuccess() const { return m_success.load(std::memory_order_acquire); }
    uint64_t GetTotalUploadSize() const { return m_totalUploadSize.load(); }
    uint64_t GetNumBytesSent() const { return m_bytesSent.load(); }
    int GetPercentUploaded() const;
    int GetResponseStatus() const { return m_responseStatus.load(); }
    void GetResponseHeader(XString &out);
    bool GetResponseBody(DataBuffer &out);

    XString &hostname() { return m_hostname; }
    const std::string &lastBoundary() const { return m_boundary; }

private:
    // The sink of the object's own monitor: answers the abort request.
    class AbortEvent : public ProgressEvent {
    public:
        explicit AbortEvent(const ClsUpload &owner) : m_owner(owner) {}
        void PercentDone(int, bool *abort) override { if (abort) *abort = m_owner.abortRequested(); }
        void AbortCheck(bool *abort) override { if (abort) *abort = m_owner.abortRequested(); }
        void IdleAbortCheck(int, bool *abort) override { if (abort) *abort = m_owner.abortRequested(); }

    private:
        const ClsUpload &m_owner;
    };

    bool runUpload(const char *contextName, ProgressEvent *callback);
    bool connectAndUpload(ProgressEvent *callback);
    // budget: the bound on the connection and every reply head together.
    bool sendUploadRequest(ClsSocket &sock, ProgressEvent *callback, AnswerBudget &budget);
    bool fetchResponse(ClsSocket &sock, ProgressMonitor *pm, const AnswerBudget &budget);
    bool readResponseBody(ClsSocket &sock, const class HttpResponseHeader &hdr, ProgressMonitor *pm);
    bool writeAll(Output &out, const void *bytes, uint32_t n, ProgressMonitor *pm, const char *errorText);
    bool abortRequested() const { return m_abortRequested.load() || m_destroying.load(); }
    // The idle time-out as the overall bound on reading one part of the reply; 0 for none.
    uint32_t idleBoundMs() const { return m_idleTimeoutMs > 0 ? static_cast<uint32_t>(m_idleTimeoutMs) : 0; }
    uint32_t effectiveHeartbeat() const { return m_heartbeatMs > 0 ? static_cast<uint32_t>(m_heartbeatMs) : 100; }
    void joinWorkers();

    std::recursive_mutex m_lock;
    XString m_hostname;
    int m_sendChunkSize = 65535;
    std::vector<std::pair<std::string, std::string>> m_params;
    std::vector<std::pair<std::string, std::string>> m_files;
    std::vector<std::string> m_unreadableFiles;
    std::atomic<bool> m_abortRequested{false};
    std::atomic<bool> m_destroying{false};
    AbortEvent m_abortEvent{*this};
    // Large blocks: each one costs a read, a send call and a progress step.
    int m_fileReadSize = 256 * 1024;
    int m_idleTimeoutMs = 30000;
    int m_heartbeatMs = 0;
    std::atomic<bool> m_inProgress{false};
    std::atomic<bool> m_success{false};
    XString m_userAgent;
    std::vector<std::pair<std::string, std::string>> m_extraHeaders;
    int64_t m_maxDecodedSize = 64 * 1024 * 1024;
    std::string m_trusted;
    std::atomic<uint64_t> m_totalUploadSize{0};
    std::atomic<uint64_t> m_bytesSent{0};
    int m_port = 80;
    bool m_secure = false;
    XString m_login;
    XString m_password;
    XString m_proxyHost;
    XString m_proxyLogin;
    XString m_proxyPassword;
    int m_proxyPort = 80;
    XString m_path;
    DataBuffer m_responseBody;
    XString m_responseHeader;
    std::atomic<int> m_responseStatus{0};
    std::string m_boundary;

    std::mutex m_workersLock;
    std::vector<std::thread> m_workers;
};
