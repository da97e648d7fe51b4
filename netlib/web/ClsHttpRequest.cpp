#include "netlib/web/ClsHttpRequest.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/base/vqCharset.h"
#include "netlib/xml/ClsXml.h"

std::string urlForLog(const char *urlIn)
{
    std::string url = urlIn ? urlIn : "";
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start)
        return url;
    const size_t colon = url.find(':', start);
    if (colon == std::string::npos || colon > at)
        return url;
    return url.substr(0, colon + 1) + "****" + url.substr(at);
}

void ClsHttpRequest::ToXml(XString &out)
{
    enterContextBase("ToXml");
    out.clear();
    ClsXml x;
    x.setTag("httpRequest");
    m_request.saveXml(x, m_log, m_verbose);
    StringBuffer xml;
    x.getXmlSb(xml);
    out.setFromUtf8(xml.getString());
    m_log.leaveContext();
}

bool ClsHttpRequest::LoadFromXml(XString &xml)
{
    ClsXml x;
    if (!x.LoadXml(xml.getUtf8(), true))
        return false;
    LogNull quiet;
    m_request.loadXml(x, quiet);
    return true;
}

void ClsHttpRequest::SetFromUrl(XString &url, bool clearParams)
{
    enterContextBase("SetFromUrl");
    // Only the URL without its password is kept and logged.
    XString shown;
    shown.setFromUtf8(urlForLog(url.getUtf8()).c_str());
    m_sourceUrl.setString(shown.getAnsi());
    m_log.logDataX("url", shown);
    m_request.setFromUrl(url.getUtf8(), clearParams);
    m_log.leaveContext();
}

void ClsHttpRequest::SetVerb(XString &verb) { m_request.Verb.setString(verb.getAnsi()); }
void ClsHttpRequest::UsePut() { m_request.Verb.setString("PUT"); }

void ClsHttpRequest::UseHead()
{
    m_request.Verb.setString("HEAD");
    m_request.removeHeaderField("Content-Type");
    m_request.removeHeaderField("Content-Length");
}

void ClsHttpRequest::UsePostUrlEncoded()
{
    m_request.Verb.setString("POST");
    m_request.setHeaderField("Content-Type", "application/x-www-form-urlencoded", false);
}

void ClsHttpRequest::UseMultipartFormData()
{
    m_request.Verb.setString("POST");
    m_request.setHeaderField("Content-Type", "multipart/form-data", false);
}

void ClsHttpRequest::SetContentType(XString &type)
{
    if (type.isEmpty())
        m_request.removeHeaderField("Content-Type");
    else
        m_request.setHeaderField("Content-Type", type.getUtf8(), false);
}

bool ClsHttpRequest::LoadXmlBodyPost(const DataBuffer &bytes, LogBase &)
{
    m_log.logDataLong("xmlNumBytes", static_cast<int32_t>(bytes.getSize()));
    m_request.Verb.setString("POST");
    m_request.setHeaderField("Content-Type", "text/xml", false);
    m_request.setAltBody(bytes);
    return m_request.altBody.getSize() == bytes.getSize();
}

bool ClsHttpRequest::LoadXmlBodyPut(const DataBuffer &bytes)
{
    m_request.Verb.setString("PUT");
    m_request.setHeaderField("Content-Type", "text/xml", false);
    m_request.setAltBody(bytes);
    return m_request.altBody.getSize() == bytes.getSize();
}

bool ClsHttpRequest::LoadBodyFromBytes(const DataBuffer &bytes)
{
    enterContextBase("LoadBodyFromBytes");
    m_request.setAltBody(bytes);
    const bool ok = m_request.altBody.getSize() == bytes.getSize();
    if (!ok)
        m_log.logError("Out of memory");
    logSuccess(ok);
    m_log.leaveContext();
    return ok;
}

bool ClsHttpRequest::LoadBodyFromString(XString &text, const char *charset, LogBase &log)
{
    _vqCharset cs;
    if (!cs.setByName(charset ? charset : "utf-8")) {
        log.logError("Unknown charset.");
        log.logData("charset", charset ? charset : "");
        return false;
    }
    DataBuffer bytes;
    if (!convertToCharset(cs, text, bytes, false, true, false, log))
        return false;
    m_request.setAltBody(bytes);
    return m_request.altBody.getSize() == bytes.getSize();
}

void ClsHttpRequest::SetPath(XString &path) { m_request.setPath(path.getUtf8()); }
void ClsHttpRequest::setPathText(const char *path) { m_request.setPath(path); }
void ClsHttpRequest::GetPath(XString &out) { out.setFromUtf8(m_request.Path.getString()); }
void ClsHttpRequest::SetHeaderField(const char *name, const char *value) { m_request.setHeaderField(name, value, true); }

void ClsHttpRequest::AddHeader(XString &name, XString &value)
{
    enterContextBase("AddHeader");
    m_log.logDataX("name", name);
    // A credentials field carries a password (Basic is only Base64): its value stays out of the log.
    StringBuffer n(name.getUtf8());
    n.trimWhitespace();
    if (n.equalsIgnoreCase("Authorization") || n.equalsIgnoreCase("Proxy-Authorization"))
        m_log.logData("value", "****");
    else
        m_log.logDataX("value", value);
    m_request.setHeaderField(name.getUtf8(), value.getUtf8(), true);
    m_log.leaveContext();
}

bool ClsHttpRequest::HasHeader(const char *name) const { return m_request.hasHeaderField(name); }
void ClsHttpRequest::RemoveHeader(const char *name) { m_request.removeHeaderField(name); }
bool ClsHttpRequest::GetHeaderField(const char *name, StringBuffer &out) const
{
    return m_request.getHeaderField(name, out);
}

void ClsHttpRequest::AddParam(XString &name, XString &value) { m_request.addParam(name.getUtf8(), value.getUtf8()); }
void ClsHttpRequest::LogRequestData(LogBase &log) { m_request.RequestData(log); }
