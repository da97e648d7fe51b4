/*
 * Forwards each call of the public upload wrapper to a ClsUpload that the wrapper creates and
 * owns. C strings pass through toX into XString first; numbers, flags and results go straight
 * through. Settings, parameters and file references belong before BlockingUpload or BeginUpload,
 * and the reply getters after the upload has ended.
 */
#include "netlib/web/VqUpload.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/web/ClsUpload.h"

#include <new>

// The base class gets the same pointer through setImpl, because its last-error methods work on
// m_impl.
VqUpload::VqUpload() : m_upload(new (std::nothrow) ClsUpload) { setImpl(m_upload); }

// The implementation is deleted here and nowhere else: the base destructor, which runs afterwards,
// merely clears its own pointer.
VqUpload::~VqUpload()
{
    delete m_upload;
    m_upload = nullptr;
}

void VqUpload::SetHostname(const char *host)
{
    // toX reads the utf8 flag at the time of the call, so setUtf8 must come before the strings it
    // is meant for. A null host becomes empty text.
    XString x;
    toX(host, x);
    m_upload->SetHostname(x);
}

void VqUpload::SetPort(int port) { m_upload->SetPort(port); }

void VqUpload::SetPath(const char *path)
{
    XString x;
    toX(path, x);
    m_upload->SetPath(x);
}

void VqUpload::SetIdleTimeoutMs(int ms) { m_upload->SetIdleTimeoutMs(ms); }
void VqUpload::SetChunkSize(int size) { m_upload->SetChunkSize(size); }
void VqUpload::SetHeartbeatMs(int ms) { m_upload->SetHeartbeatMs(ms); }

void VqUpload::AddParam(const char *name, const char *value)
{
    XString n, v;
    toX(name, n);
    toX(value, v);
    m_upload->AddParam(n, v);
}

void VqUpload::AddFileReference(const char *fieldName, const char *path)
{
    XString n, p;
    toX(fieldName, n);
    toX(path, p);
    m_upload->AddFileReference(n, p);
}

void VqUpload::ClearParams() { m_upload->ClearParams(); }
void VqUpload::ClearFileReferences() { m_upload->ClearFileReferences(); }
bool VqUpload::BlockingUpload() { return m_upload->BlockingUpload(nullptr); }
bool VqUpload::BeginUpload() { return m_upload->BeginUpload(); }
void VqUpload::AbortUpload() { m_upload->AbortUpload(); }
bool VqUpload::GetUploadInProgress() const { return m_upload->GetUploadInProgress(); }
bool VqUpload::GetUploadSuccess() const { return m_upload->GetUploadSuccess(); }
uint64_t VqUpload::GetTotalUploadSize() const { return m_upload->GetTotalUploadSize(); }
uint64_t VqUpload::GetNumBytesSent() const { return m_upload->GetNumBytesSent(); }
int VqUpload::GetPercentUploaded() const { return m_upload->GetPercentUploaded(); }
int VqUpload::GetResponseStatus() const { return m_upload->GetResponseStatus(); }

void VqUpload::GetResponseHeader(VqString &out) { m_upload->GetResponseHeader(out.x()); }

bool VqUpload::GetResponseBody(VqByteData &out)
{
    // db() is null when the wrapper has no buffer, and the reference passed below needs a real
    // one.
    if (!out.db())
        return false;
    return m_upload->GetResponseBody(*out.db());
}
