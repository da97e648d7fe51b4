// The header sets of GET-style requests that imitate desktop browsers
// (settings MimicIE and MimicFirefox). Some servers answer only what they
// take for a browser, so these sets write the browsers' own field order and
// literal values; the settings' Accept, User-Agent and Connection texts are
// deliberately not used by them.
#include "netlib/web/HttpClient.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/web/HttpControl.h"


namespace {

void line(std::string &out, const char *name, const std::string &value)
{
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

std::string text(const StringBuffer &sb) { return sb.getLength() ? sb.getString() : std::string(); }

} // namespace

std::string HttpClient::hostValue(const HttpTarget &t)
{
    std::string h = t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host;
    if (t.port != 80 && t.port != 443)
        h += ":" + std::to_string(t.port);
    for (char &c : h)
        c = asciiLower(c);
    return h;
}

std::string HttpClient::extraHeaderFields(const HttpControl &s)
{
    if (s.m_extraHeaders.getNumFields() == 0)
        return {};
    StringBuffer sb;
    s.m_extraHeaders.getMimeHeaderHttp(sb);
    return text(sb);
}

std::string HttpClient::maskCredentials(const std::string &header)
{
    // Every copy of a request header that is shown, logged or sent to a
    // progress sink goes through here: the values of Authorization and
    // Proxy-Authorization (Basic, Digest, NTLM, Negotiate, Bearer or a bare
    // token) are cut after their scheme word, a value without one is cut
    // whole, and lines folded onto such a field go with it. Line ends stay
    // as they were (CR LF or LF).
    std::string out;
    bool inCredential = false;
    size_t pos = 0;
    while (pos < header.size()) {
        size_t nl = header.find('\n', pos);
        const size_t next = nl == std::string::npos ? header.size() : nl + 1;
        size_t end = nl == std::string::npos ? header.size() : nl;
        if (end > pos && header[end - 1] == '\r')
            --end;
        const std::string l = header.substr(pos, end - pos);
        const std::string ending = header.substr(end, next - end);
        pos = next;
        if (inCredential && !l.empty() && (l[0] == ' ' || l[0] == '\t'))
            continue; // a folded continuation of the value
        inCredential = false;
        const size_t colon = l.find(':');
        std::string name = colon == std::string::npos ? std::string() : l.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        for (char &c : name)
            c = asciiLower(c);
        if (name != "authorization" && name != "proxy-authorization") {
            out += l + ending;
            continue;
        }
        inCredential = true;
        size_t v = colon + 1;
        while (v < l.size() && (l[v] == ' ' || l[v] == '\t'))
            ++v;
        const size_t blank = l.find_first_of(" \t", v);
        // A scheme word is followed by its credentials; alone it is the secret.
        const std::string scheme = blank == std::string::npos ? std::string() : l.substr(v, blank - v);
        out += l.substr(0, colon + 1) + " " + (scheme.empty() ? std::string() : scheme + " ") + "..." + ending;
    }
    return out;
}

namespace {

// The start line, and the stored verb; the request travels in a tunnel when
// a proxy is in use, so the target is always the path and query.
void startLine(const std::string &verb, const HttpTarget &t, HttpControl &s, std::string &out, HttpResult &result)
{
    out = verb + " " + t.pathQuery + " HTTP/1.1\r\n";
    result.m_verb.setString(verb.c_str());
    s.m_requestTarget.setString(t.pathQuery.c_str());
}

void rangeLine(const HttpControl &s, std::string &out)
{
    if (s.ResumePoint != 0)
        out += "Range: bytes=" + std::to_string(s.ResumePoint) + "-\r\n";
}

void finish(std::string &out, HttpResult &result)
{
    result.m_requestHeader.setString(HttpClient::maskCredentials(out).c_str());
    out += "\r\n";
}

} // namespace

std::string HttpClient::buildIeGetRequest(const std::string &verb, const HttpTarget &t, HttpControl &s,
                                          const std::string &callerExtra, const std::string &cookies,
                                          HttpResult &result, LogBase &log)
{
    log.logInfo("-- BuildIeGetRequest --");
    std::string out;
    startLine(verb, t, s, out, result);
    out += extraHeaderFields(s);
    rangeLine(s, out);
    line(out, "Accept",
         "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, application/msword, "
         "application/x-shockwave-flash, */*");
    if (s.Referer.getLength())
        line(out, "Referer", text(s.Referer));
    line(out, "Accept-Language", s.AcceptLanguage.getLength() ? text(s.AcceptLanguage) : std::string("en-us"));
    out += callerExtra;
    line(out, "Accept-Encoding", s.AllowGzip ? "gzip" : "");
    line(out, "User-Agent",
         "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; .NET CLR 1.1.4322; .NET CLR 1.0.3705; "
         ".NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022; .NET CLR 3.0.4506.2152; "
         ".NET CLR 3.5.30729; .NET4.0C; .NET4.0E)");
    out += cookies;
    line(out, "Connection", "Keep-Alive");
    line(out, "Host", hostValue(t));
    finish(out, result);
    return out;
}

std::string HttpClient::buildFireFoxGetRequest(const std::string &verb, const HttpTarget &t, HttpControl &s,
                                               const std::string &callerExtra, const std::string &cookies,
                                               HttpResult &result, LogBase &log)
{
    log.logInfo("-- BuildFireFoxGetRequest --");
    std::string out;
    startLine(verb, t, s, out, result);
    line(out, "Host", hostValue(t));
    line(out, "User-Agent", "Mozilla/5.0 (Windows NT 5.1; rv:8.0) Gecko/20100101 Firefox/8.0");
    out += callerExtra;
    out += extraHeaderFields(s);
    rangeLine(s, out);
    line(out, "Accept", "text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png,*/*;q=0.5");
    line(out, "Accept-Charset",
         s.AcceptCharset.getLength() ? text(s.AcceptCharset) : std::string("ISO-8859-1,utf-8;q=0.7,*;q=0.7"));
    line(out, "Accept-Encoding", s.AllowGzip ? "gzip" : "");
    line(out, "Accept-Language",
         s.AcceptLanguage.getLength() ? text(s.AcceptLanguage) : std::string("en-us,en;q=0.5"));
    line(out, "Keep-Alive", "300");
    line(out, "Connection", "keep-alive");
    if (s.Referer.getLength())
        line(out, "Referer", text(s.Referer));
    out += cookies;
    finish(out, result);
    return out;
}
