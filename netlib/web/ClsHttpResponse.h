// ClsHttpResponse: what the HTTP facade returns for one exchange: status and
// header (an HttpResult), the body as received, and the host it came from.
// BodyStr decodes the body by its charset: the Content-Type parameter, else
// (for HTML that is not plain 7-bit) the page's meta tags, a UTF-8 byte-order
// mark overriding both, else windows-1252; "utf-16", which names no byte
// order, is read in the order of the body's mark.
// Filled once by the facade, then only read; one thread at a time.
#pragma once
#include "netlib/base/ClsBase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/web/HttpControl.h"

class XString;

class ClsHttpResponse : public ClsBase, public TesvarnCritSec {
public:
    ClsHttpResponse() { m_objects.setOwnsObjects(true); }
    ~ClsHttpResponse() override = default;

    int StatusCode() const { return m_result.m_responseHeader.getStatusCode(); }
    bool GetHeaderField(const char *name, XString &out) const;
    void BodyStr(XString &out);

    HttpResult &getResult() { return m_result; }
    DataBuffer &getBody() { return m_body; }
    const StringBuffer &getDomain() const { return m_domain; }
    void setDomain(const char *host) { m_domain.setString(host ? host : ""); }

private:
    HttpResult m_result;
    DataBuffer m_body;
    StringBuffer m_domain;
    ExtPtrArray m_objects; // owned; deleted with the response
};
