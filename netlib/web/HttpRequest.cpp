/*
 * Holds an HTTP request as a start line, header fields and a list of parameters or parts, and
 * turns it into the bytes to send. HttpRequest writes the start line and fields, then adds a
 * single body itself or hands the header text to HttpRequestData, which adds the multipart fields
 * and parts. Multipart bodies are either built whole in memory or streamed to an Output after a
 * first pass has computed their length, so both passes must yield the same bytes. Parameters are
 * held as UTF-8 and converted to the request charset on writing. The request can also be stored as
 * XML and read back.
 */
#include "netlib/web/HttpRequest.h"
#include "netlib/web/HttpClient.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/vqCharset.h"
#include "netlib/web/HttpControl.h"
#include "netlib/web/MimeMessage2.h"
#include "netlib/web/Rfc822Address.h"
#include "netlib/web/TesvarnUrl.h"
#include "netlib/web/UserAgent.h"
#include "netlib/xml/ClsXml.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Null reads as an empty string, so callers can compare the result without a check of their own.
std::string lowerTrim(const char *s)
{
    StringBuffer sb(s ? s : "");
    sb.trimWhitespace();
    sb.toLowerCase();
    return sb.getString();
}

// Falls back to the UTF-8 input rather than failing: code page 0, 65001 (UTF-8 itself), empty text
// and a failed conversion return it unchanged. The null log keeps conversion messages out of the
// operation's log, so a caller that must know about a failure cannot learn it here.
std::string convertUtf8(const std::string &utf8, int cp)
{
    if (cp == 0 || cp == 65001 || utf8.empty())
        return utf8;
    EncodingConvert conv;
    DataBuffer out;
    LogNull quiet;
    if (!conv.EncConvert(65001, cp, reinterpret_cast<const unsigned char *>(utf8.data()),
                         static_cast<uint32_t>(utf8.size()), out, quiet))
        return utf8;
    return {reinterpret_cast<const char *>(out.getDataPtr()), out.getSize()};
}

// Parameters in a request charset: empty or "utf-8" keeps UTF-8.
std::string paramCharset(const std::string &utf8, const char *charset)
{
    std::string cs = lowerTrim(charset);
    if (cs.empty() || cs == "utf-8")
        return utf8;
    // A name that maps to code page 0 leaves the text in UTF-8, through the first test in
    // convertUtf8.
    return convertUtf8(utf8, codePageFromCharsetName(cs.c_str()));
}

// Text items of multipart bodies: empty or "ansi" means the ANSI code page.
std::string partCharset(const std::string &utf8, const char *charset)
{
    std::string cs = lowerTrim(charset);
    // An empty charset means something else here than in paramCharset, which keeps UTF-8. With
    // Charset emptied, the same value can therefore go out as different bytes in a form body and
    // in a multipart body.
    if (cs.empty() || cs == "ansi")
        return convertUtf8(utf8, ansiCodePage());
    return convertUtf8(utf8, codePageFromCharsetName(cs.c_str()));
}

// The explicit size keeps zero bytes inside the data; building from a C string would stop at the
// first one.
std::string bytesOf(const DataBuffer &db) { return {reinterpret_cast<const char *>(db.getDataPtr()), db.getSize()}; }

// Reads through a copy, so the const argument is left as it was.
std::string utf8Of(const XString &x)
{
    XString copy;
    copy.copyFrom(x);
    return copy.getUtf8();
}

// A bare quote would end the quoted parameter value and a line break would end the header line, so
// these three characters are written as escapes: a"b becomes a%22b. A percent sign is left alone.
std::string escapeFormName(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

// A CR or LF inside a value would start a new header line, so both are dropped and the rest is
// joined: "a", CRLF, "b" gives "ab". Null gives an empty string.
std::string noLineBreaks(const char *s)
{
    std::string out;
    for (const char *p = s ? s : ""; *p; ++p)
        if (*p != '\r' && *p != '\n')
            out += *p;
    return out;
}

// Cuts at the last separator of either kind, so C:\docs/a.txt gives a.txt. A path without a
// separator comes back whole.
std::string baseName(const std::string &path)
{
    size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

// Builds the delimiter line and the fields of one part, up to and including the blank line before
// its data. computeMultipartLength and StartSendingRequest call it with the same arguments and
// count on equal results; output that varied between calls would make Content-Length wrong.
std::string partHeader(const HttpRequestItem &item, const char *boundary, bool contentTypeFromNameOnly,
                       const MimeMessage2 &mime)
{
    std::string fname = utf8Of(item.filename);
    std::string h = std::string("--") + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                    escapeFormName(convertUtf8(utf8Of(item.name), ansiCodePage())) + "\"";
    if (!fname.empty())
        h += "; filename=\"" + escapeFormName(baseName(fname)) + "\"";
    h += "\r\n";
    std::string type;
    // MultipartFormData passes true, so there the item's own content type is ignored and the file
    // name decides. The streaming path passes false and lets the item's type win. With neither a
    // type nor a file name, the part gets no Content-Type line.
    if (!contentTypeFromNameOnly && !item.contentType.isEmpty()) {
        type = noLineBreaks(item.contentType.getString());
    } else if (!fname.empty()) {
        size_t dot = fname.rfind('.');
        type = dot == std::string::npos ? "application/octet-stream"
                                         : mime.getMimeTypeForExtension(fname.c_str() + dot + 1);
    }
    // The first CRLF ends the Content-Type line and the second is the blank line. Without a type
    // the disposition line already has its CRLF, so one more is enough.
    if (!type.empty())
        h += "Content-Type: " + type + "\r\n\r\n";
    else
        h += "\r\n";
    return h;
}

bool writeText(Output &out, const std::string &s, ProgressMonitor *pm, LogBase &log)
{
    StringBuffer sb;
    sb.appendN(s.data(), static_cast<int>(s.size()));
    return out.writeSb(sb, pm, log);
}

} // namespace

// ---- HttpRequestItem ----

int64_t HttpRequestItem::getSize(LogBase &log, bool &ok)
{
    ok = true;
    std::string fname = utf8Of(filename);
    if (stream && !fname.empty()) {
        bool exists = false;
        int64_t n = FileSys::getFileSize64Utf8(fname.c_str(), log, exists);
        ok = exists && n >= 0;
        return ok ? n : 0;
    }
    return data.getSize();
}

// Turns a streamed item into one held in memory. After a successful load getSize and writeData
// work from data and no longer touch the file, which also means the whole content stays in memory
// with the item.
bool HttpRequestItem::loadIfStreamed(LogBase &log)
{
    bool ok = true;
    std::string fname = utf8Of(filename);
    if (stream && !fname.empty())
        ok = data.loadFile(fname.c_str(), log);
    stream = false;
    return ok;
}

// Copies a streamed file straight to the output, without holding it in data. The counter is the
// caller's running total of body bytes, so it grows here as well as in StartSendingRequest.
bool HttpRequestItem::writeData(Output &out, LogBase &log, ProgressMonitor *pm, int64_t &counter)
{
    std::string fname = utf8Of(filename);
    if (stream && !fname.empty()) {
        std::unique_ptr<FileDataSource> src(FileDataSource::openFileSource(fname.c_str(), log));
        if (!src) {
            log.logError("Failed to open source file");
            log.logData("filename", fname.c_str());
            return false;
        }
        src->setComputeCrc(false);
        // The size comes from the opened source and is added before the copy, so after a failed
        // copy the counter does not tell how much was sent.
        counter += src->getFileSize64(log);
        if (!src->copyToOutput(out, pm, log)) {
            log.logError("Failed to copy file data to output.");
            return false;
        }
        return true;
    }
    // Empty data writes nothing and still counts as success; a part may have an empty value.
    if (data.getSize()) {
        if (!out.writeDb(data, pm, log)) {
            log.logError("Failed to write in-memory data to output.");
            return false;
        }
        counter += data.getSize();
    }
    return true;
}

void HttpRequestItem::RequestItem(LogBase &log)
{
    log.enterContext("RequestItem", true);
    log.logData("name", utf8Of(name).c_str());
    if (!contentType.isEmpty())
        log.logData("contentType", contentType.getString());
    if (!utf8Of(filename).empty())
        log.logData("fileOnDisk", utf8Of(filename).c_str());
    // Text is shown in full up to 1023 bytes; from 1024 on, and for other data, just the size is
    // logged. The size is that of data, so a file not yet loaded does not show its own length
    // here.
    if ((strUtf8 || contentType.beginsWithNoCase("text")) && data.getSize() < 1024)
        log.logData("value", bytesOf(data).c_str());
    else
        log.logDataInt64("numValueBytes", data.getSize());
    log.leaveContext();
}

// Text goes out as quoted-printable and data as base64, so non-ASCII and binary bytes survive the
// XML. loadXml reads the same tags with the same codings, so a change to one method needs the
// matching change in the other.
void HttpRequestItem::saveXml(ClsXml &node)
{
    node.newChildQp("name", utf8Of(name).c_str());
    node.newChildQp("filename", utf8Of(filename).c_str());
    node.newChildQp("contentType", contentType.getString());
    node.newChildBase64("data", data);
    node.newChildBool("strUtf8", strUtf8);
    node.newChildBool("stream", stream);
}

void HttpRequestItem::loadXml(ClsXml &node)
{
    DataBuffer qp;
    auto text = [&](const char *tag) {
        // One buffer serves the three text fields, so it is emptied first to keep the text of one
        // field out of the next.
        qp.clear();
        node.getChildContentQp(tag, qp);
        return bytesOf(qp);
    };
    name.setFromUtf8(text("name").c_str());
    filename.setFromUtf8(text("filename").c_str());
    contentType.setString(text("contentType").c_str());
    data.clear();
    node.getChildContentBase64("data", data);
    node.getChildBool("strUtf8", strUtf8);
    node.getChildBool("stream", stream);
}

// ---- HttpRequestData ----

HttpRequestData::HttpRequestData()
{
    // The list owns its items and deletes them on removal, so an appended pointer must come from
    // new and must not be deleted by the caller.
    m_items.setOwnsObjects(true);
}

HttpRequestData::~HttpRequestData()
{
    m_items.removeAllObjects();
}

// With append false, the first item of exactly this name gets the new value and later duplicates
// stay: a=1, a=2 set to 3 gives a=3, a=2. If no name matches, or append is true, a new item goes
// to the end. Null name and null value count as empty.
void HttpRequestData::addParam(const char *name, const char *value, bool append)
{
    if (!append) {
        for (int i = 0; i < getCount(); ++i) {
            HttpRequestItem *it = itemAt(i);
            if (it && utf8Of(it->name) == (name ? name : "")) {
                it->data.clear();
                if (value)
                    it->data.append(value, static_cast<uint32_t>(std::strlen(value)));
                // Without this an item that has a file name would still be read from disk on
                // sending, and the new value would be ignored.
                it->stream = false;
                return;
            }
        }
    }
    auto *it = new HttpRequestItem();
    it->name.setFromUtf8(name ? name : "");
    if (value)
        it->data.append(value, static_cast<uint32_t>(std::strlen(value)));
    // Marks the value as UTF-8 text, which makes the multipart writers convert it to the request
    // charset; unmarked items are sent byte for byte.
    it->strUtf8 = true;
    m_items.appendPtr(it);
}

// Takes over the item, which the list deletes later; null is ignored.
void HttpRequestData::appendItem(HttpRequestItem *item)
{
    if (item)
        m_items.appendPtr(item);
}

void HttpRequestData::removeAll()
{
    m_items.removeAllObjects();
}

// Joins the items as name=value with '&' between them, converted to the charset but with no
// escaping, so a space or '&' in a value goes out as it is. encodedParams chooses this form when a
// Content-Type other than a urlencoded one is set.
void HttpRequestData::urlEncodeParams(StringBuffer &out, const char *charset)
{
    for (int i = 0; i < getCount(); ++i) {
        HttpRequestItem *it = itemAt(i);
        if (i)
            out.appendChar('&');
        std::string n = paramCharset(utf8Of(it->name), charset), v = paramCharset(bytesOf(it->data), charset);
        out.appendN(n.data(), static_cast<int>(n.size()));
        out.appendChar('=');
        out.appendN(v.data(), static_cast<int>(v.size()));
    }
}

void HttpRequestData::urlEncodeParamsForQuery(StringBuffer &out, const char *charset)
{
    for (int i = 0; i < getCount(); ++i) {
        HttpRequestItem *it = itemAt(i);
        if (i)
            out.appendChar('&');
        // Charset conversion has to come before the escaping, because the escapes stand for bytes
        // of the target charset: é in a value is the single byte E9 in windows-1252 but C3 A9 in
        // UTF-8.
        std::string n = paramCharset(utf8Of(it->name), charset), v = paramCharset(bytesOf(it->data), charset);
        for (char &c : n)
            if (c == ' ')
                c = '+';
        out.appendN(n.data(), static_cast<int>(n.size()));
        out.appendChar('=');
        urlEncodeBytes(v.data(), static_cast<uint32_t>(v.size()), out);
    }
}

// Adds up the body that StartSendingRequest will write, piece by piece, without writing it. A
// result of 0 means a file could not be read; it cannot be a real length, since the closing
// boundary alone takes at least six bytes.
int64_t HttpRequestData::computeMultipartLength(const char *boundary, const char *charset, LogBase &log)
{
    int64_t total = 0;
    const MimeMessage2 mime;
    for (int i = 0; i < getCount(); ++i) {
        HttpRequestItem *it = itemAt(i);
        total += static_cast<int64_t>(partHeader(*it, boundary, false, mime).size());
        // Text must be converted to be counted, because the charset changes its length: é takes
        // two bytes in UTF-8 and one in windows-1252. A streamed text file is loaded into a
        // temporary buffer for this, so the item itself stays streamed. Other items need just
        // their size.
        if (it->strUtf8) {
            std::string value;
            if (it->stream && !utf8Of(it->filename).empty()) {
                DataBuffer db;
                if (!db.loadFile(utf8Of(it->filename).c_str(), log))
                    return 0;
                value = bytesOf(db);
            } else {
                value = bytesOf(it->data);
            }
            total += static_cast<int64_t>(partCharset(value, charset).size());
        } else {
            bool ok = true;
            int64_t n = it->getSize(log, ok);
            if (!ok)
                return 0;
            total += n;
        }
        // The CRLF that follows the data of a part.
        total += 2;
    }
    // The closing line is "--", the boundary, then "--" and CRLF: a boundary of 20 characters
    // gives 2 + 20 + 4 = 26 bytes.
    total += 2 + static_cast<int64_t>(std::strlen(boundary)) + 4;
    return total;
}

// Writes the header, then for each part its header, data and CRLF, then the closing boundary. The
// header text passed in must end with one CRLF, because Content-Type is appended right after it.
// Files must keep their size between the length pass and the sending, since Content-Length has
// gone out by then. After a failure or an abort, part of the request may already be on the output.
bool HttpRequestData::StartSendingRequest(const char *boundary, const char *charsetIn, Output &out,
                                          const StringBuffer &headerText, StringBuffer *headerOut, LogBase &log,
                                          ProgressMonitor *pm, bool verbose)
{
    std::string charset = lowerTrim(charsetIn);
    int64_t length = computeMultipartLength(boundary, charset.c_str(), log);
    if (length == 0) {
        log.logError("Failed to calculate content length");
        return false;
    }
    StringBuffer hdr;
    hdr.appendSb(headerText);
    hdr.append("Content-Type: multipart/form-data; boundary=");
    hdr.append(boundary);
    hdr.append("\r\nContent-Length: ");
    hdr.appendInt64(length);
    log.logDataInt64("calculatedContentLength", length);
    if (pm)
        pm->setExpectedTotal64(length);
    // The caller's copy is taken before the blank line is added, so it ends with the
    // Content-Length value.
    if (headerOut)
        headerOut->setSb(hdr);
    hdr.append("\r\n\r\n");
    // Shown to the log and the progress sink with its logins cut off.
    const std::string shown = HttpClient::maskCredentials(hdr.getString());
    if (verbose) {
        log.logInfo("---------------------------------------------");
        log.logData("UploadHeader", shown.c_str());
        log.logInfo("---------------------------------------------");
    }
    if (pm) {
        pm->progressInfo("RequestHeader", shown.c_str());
        pm->progressInfoInt64("StartSendingRequest", length);
    }
    if (!out.writeSb(hdr, nullptr, log)) {
        log.logError("Failed to send HTTP header to output.");
        return false;
    }
    log.enterContext("MultipartFormData", true);
    int64_t written = 0;
    // From here on a failure sets this flag instead of returning. The steps that follow are
    // skipped, while both log contexts are still closed at the end.
    bool ok = true;
    const MimeMessage2 mime;
    for (int i = 0; ok && i < getCount(); ++i) {
        HttpRequestItem *it = itemAt(i);
        log.enterContext("item", true);
        std::string ph = partHeader(*it, boundary, false, mime);
        std::string fname = utf8Of(it->filename);
        if (!fname.empty()) {
            if (pm)
                pm->progressInfo("UploadFilename", fname.c_str());
            log.logData("filename", fname.c_str());
        }
        log.logData("name", utf8Of(it->name).c_str());
        if (pm)
            pm->progressInfo("SubPartHeader", ph.c_str());
        if (!writeText(out, ph, pm, log)) {
            log.logError("Failed to send HTTP sub-header to output.");
            ok = false;
        } else if (pm && pm->isAborted()) {
            log.logInfo("Application aborted HTTP operation (6)");
            ok = false;
        }
        written += static_cast<int64_t>(ph.size());
        if (ok) {
            // A text part is loaded whole, because the charset conversion works on the complete
            // value, and it stays in memory afterwards. Other parts go through writeData, which
            // can copy from disk and adds to the byte count itself.
            if (it->strUtf8) {
                if (!it->loadIfStreamed(log)) {
                    ok = false;
                } else {
                    std::string v = partCharset(bytesOf(it->data), charset.c_str());
                    written += static_cast<int64_t>(v.size());
                    if (!writeText(out, v, pm, log)) {
                        log.logError("Failed to send text to output");
                        ok = false;
                    }
                }
            } else if (!it->writeData(out, log, pm, written)) {
                log.logError("Failed to send data to output");
                ok = false;
            }
        }
        // Asked between the pieces of a part, so that a cancelled upload stops without sending the
        // remaining parts.
        if (ok && pm && pm->abortCheck(1)) {
            log.logInfo("Application aborted HTTP operation (4)");
            ok = false;
        }
        if (ok && !writeText(out, "\r\n", pm, log)) {
            log.logError("Failed to send CRLF to output");
            ok = false;
        }
        written += 2;
        if (ok && pm && pm->abortCheck(1)) {
            log.logInfo("Application aborted HTTP operation (5)");
            ok = false;
        }
        log.leaveContext();
    }
    if (ok) {
        // The two dashes after the boundary mark the end of the last part. The count logged next
        // can be compared with calculatedContentLength in the same log; a difference means that
        // the two passes disagreed.
        std::string fin = std::string("--") + boundary + "--\r\n";
        written += static_cast<int64_t>(fin.size());
        log.logDataInt64("actualContentLength", written);
        if (!writeText(out, fin, pm, log)) {
            log.logError("Failed to send final boundary to output");
            ok = false;
        }
    }
    log.leaveContext();
    return ok;
}

// Builds the complete body first and takes Content-Length from its size, so no separate length
// pass is needed, at the cost of holding the files in memory. As in StartSendingRequest, the
// header text must end with one CRLF. The result is appended to out, which is not cleared.
bool HttpRequestData::MultipartFormData(const char *boundary, const char *charset, const StringBuffer &headerText,
                                        DataBuffer &out, StringBuffer *headerOut, LogBase &log)
{
    log.enterContext("MultipartFormData", true);
    std::string body;
    const MimeMessage2 mime;
    for (int i = 0; i < getCount(); ++i) {
        HttpRequestItem *it = itemAt(i);
        log.enterContext("item", true);
        if (!it->loadIfStreamed(log)) {
            // Two contexts are open at this point, the item's and the method's, and both have to
            // be closed before returning. Nothing has been added to out yet.
            log.leaveContext();
            log.leaveContext();
            return false;
        }
        body += partHeader(*it, boundary, true, mime);
        log.logData("name", utf8Of(it->name).c_str());
        if (!utf8Of(it->filename).empty())
            log.logData("filename", utf8Of(it->filename).c_str());
        // Text follows the request charset; file and binary data must stay unchanged.
        std::string v = it->strUtf8 ? partCharset(bytesOf(it->data), charset) : bytesOf(it->data);
        log.logDataInt64("dataSize", static_cast<int64_t>(v.size()));
        body += v + "\r\n";
        log.leaveContext();
    }
    body += std::string("--") + boundary + "--\r\n";
    StringBuffer hdr;
    hdr.appendSb(headerText);
    hdr.append("Content-Type: multipart/form-data; boundary=");
    hdr.append(boundary);
    hdr.append("\r\nContent-Length: ");
    hdr.appendInt64(static_cast<int64_t>(body.size()));
    // As in the streaming path, the caller's copy is taken without the blank line that ends the
    // header.
    if (headerOut)
        headerOut->setSb(hdr);
    hdr.append("\r\n\r\n");
    out.append(hdr.getString(), static_cast<uint32_t>(hdr.getLength()));
    out.append(body.data(), static_cast<uint32_t>(body.size()));
    log.leaveContext();
    return true;
}

void HttpRequestData::RequestParams(LogBase &log)
{
    log.enterContext("RequestParams", true);
    for (int i = 0; i < getCount(); ++i)
        itemAt(i)->RequestItem(log);
    log.leaveContext();
}

void HttpRequestData::saveXml(ClsXml &node)
{
    for (int i = 0; i < getCount(); ++i) {
        std::unique_ptr<ClsXml> child(node.newChild("item", ""));
        if (child)
            itemAt(i)->saveXml(*child);
    }
}

// Replaces the current list instead of adding to it. Children with another tag are passed over,
// and the list takes ownership of the items created here.
void HttpRequestData::loadXml(ClsXml &node)
{
    removeAll();
    for (int i = 0; i < node.getNumChildren(); ++i) {
        std::unique_ptr<ClsXml> child(node.getChild(i));
        if (!child || !child->tagEquals("item"))
            continue;
        auto *it = new HttpRequestItem();
        it->loadXml(*child);
        appendItem(it);
    }
}

// ---- HttpRequest ----

HttpRequest::HttpRequest()
{
    // Built and dropped: the identity sent is the settings' User-Agent text.
    { UserAgent discarded; }
    // With these defaults a request that nobody has configured still has a complete start line:
    // GET / HTTP/1.1.
    HttpVersion.setString("1.1");
    Verb.setString("GET");
    Path.setString("/");
    Charset.setString("utf-8");
}

// Makes the path start with '/'. Blanks are trimmed first, and null or an empty result becomes
// "/".
void HttpRequest::setPath(const char *p)
{
    std::string s = p ? p : "";
    StringBuffer sb(s.c_str());
    sb.trimWhitespace();
    s = sb.getString();
    if (s.empty()) {
        Path.setString("/");
        return;
    }
    // Backslashes are turned just when the path starts with one: \a\b becomes /a/b, while a\b
    // becomes /a\b.
    if (s[0] == '\\')
        for (char &c : s)
            if (c == '\\')
                c = '/';
    if (s[0] != '/')
        s = "/" + s;
    Path.setString(s.c_str());
}

// Takes the path and the query parameters from the URL; host, port, login and fragment are parsed
// but not kept here. A URL that cannot be parsed leaves the request unchanged. With clearParams
// false the new parameters join the existing ones, and duplicate names are kept.
void HttpRequest::setFromUrl(const char *url, bool clearParams)
{
    StringBuffer host, login, password, path, query, fragment;
    int port = 0;
    if (!crackUrl(url, host, port, login, password, path, query, fragment, nullptr))
        return;
    if (clearParams)
        params.removeAll();
    Path.setSb(path);
    std::string q = query.getString();
    size_t start = 0;
    // For a=1&&b=x=y&c the pieces are a=1, an empty one that is skipped, b with the value x=y
    // because the first '=' splits, and c with an empty value. After a trailing '&' start equals
    // the size, which substr still accepts.
    while (!q.empty() && start <= q.size()) {
        size_t amp = q.find('&', start);
        std::string piece = q.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            std::string n = piece.substr(0, eq), v = eq == std::string::npos ? "" : piece.substr(eq + 1);
            // Parameters are stored decoded because they are encoded again on sending; a value
            // kept as %20 would go out as %2520.
            auto decode = [](const std::string &s) {
                DataBuffer db;
                urlDecodeToDb(StringBuffer(s.c_str()), db);
                StringBuffer t;
                t.appendDb(db);
                // Query bytes are read as ANSI text.
                XString x;
                x.setFromAnsi(t.getString());
                return std::string(x.getUtf8());
            };
            params.addParam(decode(n).c_str(), decode(v).c_str(), true);
        }
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
}

// Line breaks in the value become CRLF. The name loses blanks, tabs and line breaks inside it as
// well as around it, so "my name" is stored as myname; setFromUrl goes to params directly and
// keeps them. Repeated names add further items.
void HttpRequest::addParam(const char *name, const char *value)
{
    StringBuffer v(value ? value : "");
    v.toCRLF();
    std::string n;
    StringBuffer nt(name ? name : "");
    nt.trimWhitespace();
    for (const char *p = nt.getString(); *p; ++p)
        if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t')
            n += *p;
    params.addParam(n.c_str(), v.getString(), true);
}

// Replaces the previous body. In generateRequestText a body set here takes precedence over
// bodyFilePath and over the parameters.
void HttpRequest::setAltBody(const DataBuffer &body)
{
    altBody.clear();
    altBody.append(body.getDataPtr(), body.getSize());
}

void HttpRequest::setHeaderField(const char *name, const char *value, bool add)
{
    if (!name || !*name)
        return;
    LogNull log;
    // Line breaks are removed from both parts, so one call cannot produce more than one header
    // line.
    std::string n = noLineBreaks(name), v = noLineBreaks(value ? value : "");
    if (add)
        header.replaceFieldEx(n.c_str(), v.c_str(), false, true, log);
    else
        header.replaceField(n.c_str(), v.c_str(), log);
}

bool HttpRequest::getHeaderField(const char *name, StringBuffer &out) const
{
    return header.getFieldValue(name, out);
}

bool HttpRequest::hasHeaderField(const char *name) const
{
    return header.hasField(name);
}

void HttpRequest::removeHeaderField(const char *name)
{
    header.removeField(name, true);
}

// Looks for the type anywhere in the field, because parameters such as a boundary may follow it.
bool HttpRequest::isMultipartFormData() const
{
    StringBuffer ct;
    return header.getFieldValue("Content-Type", ct) && ct.containsSubstringNoCase("multipart/form-data");
}

bool HttpRequest::isHead() const
{
    return Verb.equalsIgnoreCase("HEAD");
}

bool HttpRequest::hasBody() const
{
    // A body streamed from a file counts like one held in memory.
    bool alt = altBody.getSize() != 0 || !bodyFilePath.isEmpty();
    // For these verbs the parameters belong in the URL and do not make a body: DELETE with two
    // parameters has none, POST with the same two has one. An explicit body counts here just when
    // there are no parameters.
    if (Verb.equalsIgnoreCase("GET") || Verb.equalsIgnoreCase("HEAD") || Verb.equalsIgnoreCase("DELETE"))
        return alt && params.getCount() == 0;
    return alt || params.getCount() != 0;
}

void HttpRequest::getVerb(StringBuffer &out) const
{
    out.setSb(Verb);
}

void HttpRequest::appendPath(StringBuffer &out) const
{
    out.appendSb(Path);
}

// Appends to out, as appendPath does, whereas getVerb replaces what was there.
void HttpRequest::getPathAnsi(StringBuffer &out) const
{
    std::string a = convertUtf8(Path.getString(), ansiCodePage());
    out.appendN(a.data(), static_cast<int>(a.size()));
}

// The body format follows the Content-Type field: if it is absent or urlencoded, values are
// escaped; with another type they are written unescaped. The same choice applies when the
// parameters go into the query.
void HttpRequest::encodedParams(StringBuffer &out)
{
    StringBuffer ct;
    if (!header.getFieldValue("Content-Type", ct) || ct.containsSubstringNoCase("urlencoded"))
        params.urlEncodeParamsForQuery(out, Charset.getString());
    else
        params.urlEncodeParams(out, Charset.getString());
}

// The query is added for GET; for other verbs just the path comes out, even when there are
// parameters.
void HttpRequest::getPathWithQuery(StringBuffer &out)
{
    out.appendSb(Path);
    if (Verb.equalsIgnoreCase("GET") && params.getCount()) {
        out.appendChar('?');
        encodedParams(out);
    }
}

// Renders the stored fields as text. With SendCharset on, the Content-Type field is changed for
// the rendering and then put back, so the request itself stays the same from call to call.
void HttpRequest::buildHeaderText(bool withBody, StringBuffer &out, LogBase &log)
{
    StringBuffer saved;
    bool swapped = false;
    if (SendCharset && !Charset.isEmpty() && header.getFieldValue("Content-Type", saved)) {
        std::string v = saved.getString();
        size_t semi = v.find(';');
        // Parameters after the first ';' are replaced, not extended: with Charset utf-8, text/xml;
        // charset=x becomes text/xml; charset="utf-8". Without a ';' the whole value is kept,
        // since substr accepts npos as a length.
        v = v.substr(0, semi) + "; charset=\"" + Charset.getString() + "\"";
        header.replaceField("Content-Type", v.c_str(), log);
        swapped = true;
    }
    _vqCharset cs;
    cs.setByName("utf-8");
    if (withBody) {
        header.getMimeHeaderHttp(out, cs, false, false, log, false);
    } else {
        header.getMimeHeaderHttp(out, cs, true, !Verb.equals("POST"), log, false);
    }
    // Must follow the rendering; leaving the changed value in place would lose the parameters the
    // caller had set.
    if (swapped)
        header.replaceField("Content-Type", saved.getString(), log);
}

// Builds the start line, fields and body in memory and appends them to out. The body is measured
// before the header is rendered, because its length has to be among the fields. Multipart requests
// without an authorization value go to buildMultipartRequest instead.
bool HttpRequest::generateRequestText(DataBuffer &out, StringBuffer &headerOut, const char *extraHeader,
                                      const char *urlPrefix, const char *authorization, LogBase &log)
{
    bool auth = authorization && *authorization;
    if (isMultipartFormData() && !auth) {
        log.logInfo("Generating multipart/form-data request.");
        return buildMultipartRequest("HOSTNAME", authorization, extraHeader, urlPrefix, out, headerOut, log);
    }
    bool body = hasBody() && !auth;
    StringBuffer text;
    text.appendSb(Verb);
    text.appendChar(' ');
    if (urlPrefix)
        text.append(urlPrefix);
    text.appendSb(Path);
    // Parameters that are not sent as a body go into the query: GET on /s with q=a gives GET
    // /s?q=a HTTP/1.1.
    if (!body && params.getCount()) {
        text.appendChar('?');
        encodedParams(text);
    }
    text.append(" HTTP/");
    text.appendSb(HttpVersion);
    text.append("\r\n");

    StringBuffer bodyText;
    std::string fileBody = utf8Of(bodyFilePath);
    if (body) {
        StringBuffer len;
        // The order is altBody, then the encoded parameters if no file is set, then the file. The
        // block at the end that appends the body tests in the same order; if the two differed,
        // Content-Length would describe another body than the one sent.
        if (altBody.getSize()) {
            len.appendInt64(altBody.getSize());
        } else if (fileBody.empty()) {
            encodedParams(bodyText);
            len.appendInt(bodyText.getLength());
        } else {
            bool exists = false;
            int64_t n = FileSys::getFileSize64Utf8(fileBody.c_str(), log, exists);
            if (!exists || n < 0) {
                log.logError("Failed to get file size.");
                log.logData("filePath", fileBody.c_str());
                return false;
            }
            len.appendInt64(n);
        }
        // Set on the stored header before buildHeaderText runs, since the length is rendered from
        // there.
        header.replaceField("Content-Length", len.getString(), log);
    } else if (Verb.equals("POST")) {
        // Tells the server that no body follows, so that it does not wait for one.
        header.replaceField("Content-Length", "0", log);
    }
    StringBuffer hdr;
    buildHeaderText(body, hdr, log);
    // Joins a boundary parameter that was folded onto a line of its own back to its Content-Type
    // line.
    if (body)
        hdr.replaceFirstOccurrence("\r\n\t boundary=", " boundary=");
    if (extraHeader && *extraHeader) {
        hdr.append("\r\n");
        hdr.append(extraHeader);
    }
    if (auth) {
        hdr.append("\r\nAuthorization: ");
        hdr.append(noLineBreaks(authorization).c_str());
    }
    // Trimming leaves no line break at the end, so the CRLF pair added below makes exactly one
    // blank line. It also removes the leading CRLF when no stored field came before the extra
    // header.
    hdr.trimWhitespace();
    text.appendSb(hdr);
    // Copied before the blank line and the body are added, so the caller sees the start line and
    // fields alone.
    headerOut.setSb(text);
    text.append("\r\n\r\n");
    out.append(text.getString(), static_cast<uint32_t>(text.getLength()));
    if (body) {
        // For a body from a file nothing is appended: out then ends after the header, although
        // Content-Length already gives the file's size.
        if (altBody.getSize())
            out.append(altBody.getDataPtr(), altBody.getSize());
        else if (fileBody.empty())
            out.append(bodyText.getString(), static_cast<uint32_t>(bodyText.getLength()));
    }
    return true;
}

// Assembles the start line and the general fields, then lets MultipartFormData add the multipart
// Content-Type, the length and the parts under a new boundary. Parameters become parts here and do
// not appear in the start line.
bool HttpRequest::buildMultipartRequest(const char *host, const char *authorization, const char *extraHeader,
                                        const char *urlPrefix, DataBuffer &out, StringBuffer &headerOut, LogBase &log)
{
    StringBuffer h;
    h.appendSb(Verb);
    h.appendChar(' ');
    if (urlPrefix)
        h.append(urlPrefix);
    h.appendSb(Path);
    h.append(" HTTP/");
    h.appendSb(HttpVersion);
    log.logData("HTTP_StartLine", h.getString());
    h.append("\r\n");
    // A Host field set by the caller wins; writing another would give the request two.
    if (!header.hasField("host")) {
        h.append("Host: ");
        h.append(noLineBreaks(host).c_str());
        h.append("\r\n");
    }
    if (authorization && *authorization) {
        h.append("Authorization: ");
        h.append(noLineBreaks(authorization).c_str());
        h.append("\r\n");
    }
    if (extraHeader)
        h.append(extraHeader);
    _vqCharset cs;
    cs.setByName("utf-8");
    StringBuffer fields;
    header.getMimeHeaderHttp(fields, cs, true, true, log, false);
    fields.trimWhitespace();
    h.appendSb(fields);
    // MultipartFormData appends Content-Type directly to this text, so it must end with one CRLF.
    // Without it the two fields would run together, and with two the header would end early.
    h.trimWhitespace();
    h.append("\r\n");
    StringBuffer boundary;
    makeMultipartBoundary(boundary);
    return params.MultipartFormData(boundary.getString(), Charset.getString(), h, out, &headerOut, log);
}

// The streaming counterpart of buildMultipartRequest: the parts go to the output as they are read,
// so large files need not fit in memory. The authorization line and the extra header are appended
// as given and must bring their own CRLF.
bool HttpRequest::streamMultipartRequest(const char *host, bool plainPath, HttpControl &settings,
                                         const char *authLine, const char *extraHeader, const char *urlPrefix,
                                         Output &out, StringBuffer &headerOut, LogBase &log, ProgressMonitor *pm,
                                         bool verbose)
{
    StringBuffer h;
    h.appendSb(Verb);
    h.appendChar(' ');
    StringBuffer target;
    if (urlPrefix && *urlPrefix) {
        log.logData("extraForProxy", urlPrefix);
        target.append(urlPrefix);
    }
    target.appendSb(Path);
    log.logData("targetPathForUpload", target.getString());
    StringBuffer written(target);
    // A target that starts with a scheme is the full form a proxy expects. It is kept when a proxy
    // is set for that scheme and plainPath is false; otherwise the start line falls back to the
    // bare path, such as /up.
    if (target.beginsWithNoCase("http:") || target.beginsWithNoCase("https:")) {
        StringBuffer proxyHost;
        int proxyPort = 0;
        settings.getProxyForScheme(target.getString(), proxyHost, proxyPort, log, 0);
        if (proxyHost.isEmpty() || plainPath)
            written.setSb(Path);
    }
    // Recorded after the proxy decision, so the settings hold the same target as the start line.
    settings.m_requestTarget.setSb(written);
    h.appendSb(written);
    h.append(" HTTP/");
    h.appendSb(HttpVersion);
    log.logData("HttpStartLine", h.getString());
    h.append("\r\n");
    if (!header.hasField("host")) {
        h.append("Host: ");
        h.append(noLineBreaks(host).c_str());
        h.append("\r\n");
    }
    if (authLine)
        h.append(authLine);
    if (extraHeader)
        h.append(extraHeader);
    // StartSendingRequest appends the length it has computed; a stored Content-Length would appear
    // beside it as a second, possibly different one. The field is removed from the request itself,
    // not from a copy.
    header.removeField("content-length", true);
    _vqCharset cs;
    cs.setByName("utf-8");
    StringBuffer fields;
    header.getMimeHeaderHttp(fields, cs, true, true, log, false);
    fields.trimWhitespace();
    // No remaining fields must not leave a blank line that would end the header early.
    if (!fields.isEmpty()) {
        h.appendSb(fields);
        h.append("\r\n");
    }
    if (verbose) {
        log.logInfo("---------------------------------------------");
        log.logData("UploadHeader0", HttpClient::maskCredentials(h.getString()).c_str());
        log.logInfo("---------------------------------------------");
    }
    StringBuffer boundary;
    // The length pass and the sending pass get this same string, as its length is part of the
    // computed total.
    makeMultipartBoundary(boundary);
    return params.StartSendingRequest(boundary.getString(), Charset.getString(), out, h, &headerOut, log, pm,
                                      verbose);
}

void HttpRequest::RequestData(LogBase &log)
{
    log.enterContext("RequestData", true);
    log.logData("HttpVersion", HttpVersion.getString());
    log.logData("Verb", Verb.getString());
    log.logData("Path", Path.getString());
    log.logData("Charset", Charset.getString());
    log.logData("SendCharset", SendCharset ? "1" : "0");
    _vqCharset cs;
    cs.setByName("utf-8");
    StringBuffer h;
    header.getMimeHeaderHttp(h, cs, false, false, log, false);
    // Callers set Authorization fields of their own (S3, tokens): never into a log.
    log.logData("MimeHeader", HttpClient::maskCredentials(h.getString()).c_str());
    params.RequestParams(log);
    log.leaveContext();
}

// Writes the tags that loadXml reads, with the same coding for each, so the two must be changed
// together. The parameters go into a reqData child of their own.
void HttpRequest::saveXml(ClsXml &node, LogBase &log, bool verbose)
{
    node.newChildBase64("altBody", altBody);
    node.newChildQp("path", Path.getString());
    node.newChildBool("sendCharset", SendCharset);
    node.newChildQp("charset", Charset.getString());
    node.newChildQp("verb", Verb.getString());
    node.newChildQp("httpVersion", HttpVersion.getString());
    std::unique_ptr<ClsXml> req(node.newChild("reqData", ""));
    if (req)
        params.saveXml(*req);
    _vqCharset cs;
    cs.setByName("utf-8");
    // The HTTP form: MIME parameter quoting would change values such as q=0.7 on the way back.
    StringBuffer h;
    header.getMimeHeaderHttp(h, cs, false, false, log, verbose);
    node.newChild2("mimeHeader", h.getString());
}

// Body and header fields are replaced in full. The parameters are replaced when a reqData child
// exists and otherwise stay as they were.
void HttpRequest::loadXml(ClsXml &node, LogBase &log)
{
    altBody.clear();
    node.getChildContentBase64("altBody", altBody);
    DataBuffer qp;
    auto text = [&](const char *tag, StringBuffer &out) {
        qp.clear();
        // The target is cleared after a successful read, so a field missing from the XML keeps its
        // present value, such as the constructor's default.
        if (node.getChildContentQp(tag, qp)) {
            out.clear();
            out.appendDb(qp);
        }
    };
    text("path", Path);
    node.getChildBool("sendCharset", SendCharset);
    text("charset", Charset);
    text("verb", Verb);
    text("httpVersion", HttpVersion);
    std::unique_ptr<ClsXml> req(node.getChildWithTag("reqData"));
    if (req)
        params.loadXml(*req);
    StringBuffer h;
    node.getChildContent("mimeHeader", h);
    // Emptied first so that old fields do not mix with the loaded ones. The text is parsed as
    // UTF-8 (65001), the charset saveXml rendered it in.
    header.clear();
    header.ParseMimeHeader(h.getString(), 65001, log, false);
}
