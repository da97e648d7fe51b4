// ClsHttpRequest: the object through which a program builds a request for
// the HTTP facade (ClsHttp): verb, path, header fields, parameters and body,
// held in an HttpRequest. It saves itself as XML and loads itself from it,
// which is how a request travels to a background task.
//
// Setting a header field replaces every field of that name; SetHeaderField
// and AddHeader keep an empty value as an empty field, SetContentType("")
// removes the field. CR and LF never reach a header (the model strips them).
// The lock exists but operations do not take it: one thread at a time.
#pragma once
#include "netlib/base/ClsBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/web/HttpRequest.h"

#include <string>

class DataBuffer;
class LogBase;
class XString;

// The URL with the password of its user part replaced by "****": what logs
// and records may keep of a URL.
std::string urlForLog(const char *url);

class ClsHttpRequest : public ClsBase, public TesvarnCritSec {
public:
    ClsHttpRequest() = default;
    ~ClsHttpRequest() override = default;

    void ToXml(XString &out);
    bool LoadFromXml(XString &xml);
    void SetFromUrl(XString &url, bool clearParams);
    void SetVerb(XString &verb);
    void UsePut();
    void UseHead();
    void UsePostUrlEncoded();
    void UseMultipartFormData();
    void SetContentType(XString &type);
    bool LoadXmlBodyPost(const DataBuffer &bytes, LogBase &log);
    bool LoadXmlBodyPut(const DataBuffer &bytes);
    bool LoadBodyFromBytes(const DataBuffer &bytes);
    bool LoadBodyFromString(XString &text, const char *charset, LogBase &log);
    void SetPath(XString &path);
    void setPathText(const char *path);
    void GetPath(XString &out);
    void SetHeaderField(const char *name, const char *value);
    void AddHeader(XString &name, XString &value);
    bool HasHeader(const char *name) const;
    void RemoveHeader(const char *name);
    bool GetHeaderField(const char *name, StringBuffer &out) const;
    void AddParam(XString &name, XString &value);
    void LogRequestData(LogBase &log);

    HttpRequest &model() { return m_request; }
    const StringBuffer &sourceUrl() const { return m_sourceUrl; }

private:
    HttpRequest m_request;
    StringBuffer m_sourceUrl;
};
