// VqUpload: the designer's one road into the component library. Sends form
// fields and files as one multipart/form-data POST, blocking or on a worker
// thread, and afterwards gives the reply's status, header and body and the
// last-error text. The ClsUpload header says what callers must know about
// threads, abort and destruction.
#pragma once
#include "netlib/web/VqObject.h"

#include <cstdint>

class ClsUpload;

class VqUpload : public VqMultiByteBase {
public:
    VqUpload();
    ~VqUpload() override;

    void SetHostname(const char *host);
    void SetPort(int port);
    void SetPath(const char *path);
    void SetIdleTimeoutMs(int ms);
    void SetChunkSize(int size);
    void SetHeartbeatMs(int ms);
    void AddParam(const char *name, const char *value);
    void AddFileReference(const char *fieldName, const char *path);
    void ClearParams();
    void ClearFileReferences();

    bool BlockingUpload();
    bool BeginUpload();
    void AbortUpload();

    bool GetUploadInProgress() const;
    bool GetUploadSuccess() const;
    uint64_t GetTotalUploadSize() const;
    uint64_t GetNumBytesSent() const;
    int GetPercentUploaded() const;
    int GetResponseStatus() const;
    void GetResponseHeader(VqString &out);
    bool GetResponseBody(VqByteData &out);

    ClsUpload *impl() { return m_upload; }

private:
    ClsUpload *m_upload;
};
