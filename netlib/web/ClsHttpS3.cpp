// The facade's S3 operations, signed with the service's version-2 scheme:
// "Authorization: AWS <key id>:<Base64 HMAC-SHA1 of the string to sign>".
// Each request carries its signed fields itself; nothing is left behind in
// the object's settings for later requests.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/DateParser.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/vqCharset.h"
#include "netlib/crypto/HashId.h"
#include "netlib/crypto/Hmac.h"
#include "netlib/web/ClsHttp.h"
#include "netlib/web/ClsHttpRequest.h"
#include "netlib/web/HttpOpFrame.h"

namespace {

// Replaces from left to right and resumes after the inserted text, so the replacement is not
// scanned again and the loop ends even if it contains the searched text. The searched text must
// not be empty, since an empty one matches at every position. For example, "a b c" with " " and
// "%20" becomes "a%20b%20c".
std::string replaceAll(std::string s, const std::string &from, const std::string &to)
{
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

std::string blanksEscaped(const std::string &s) { return replaceAll(s, " ", "%20"); }

} // namespace

// Builds the text that is signed, one line per element in a fixed order: verb, Content-MD5,
// content type, date, optional amz headers, resource. An absent digest or type still leaves its
// empty line, whereas null amz headers add no line at all. A GET of object x in bucket b gives
// "GET", two empty lines, the date and "/b/x". The digest is also handed back, because the request
// must carry the same value that was signed.
void ClsHttp::s3StringToSign(const char *verb, const DataBuffer *body, const char *contentType, const char *date,
                             const char *amzHeaders, const char *resource, StringBuffer &contentMd5,
                             StringBuffer &stringToSign)
{
    contentMd5.clear();
    if (body && body->getSize())
        md5Base64(*body, contentMd5);
    stringToSign.setString(verb);
    stringToSign.appendChar('\n');
    stringToSign.appendSb(contentMd5);
    stringToSign.appendChar('\n');
    stringToSign.append(contentType ? contentType : "");
    stringToSign.appendChar('\n');
    stringToSign.append(date);
    stringToSign.appendChar('\n');
    if (amzHeaders) {
        stringToSign.append(amzHeaders);
        stringToSign.appendChar('\n');
    }
    stringToSign.append(blanksEscaped(resource).c_str());
}

// Keys the HMAC with the secret key and encodes the raw 20-byte result, which gives 28 Base64
// characters. The binary MAC is wiped once its text form exists.
void ClsHttp::s3Signature(const StringBuffer &stringToSign, StringBuffer &out)
{
    DataBuffer mac;
    Hmac::doHmac(reinterpret_cast<const unsigned char *>(stringToSign.getString()), stringToSign.getLength(),
                 reinterpret_cast<const unsigned char *>(m_awsSecretKey.getString()), m_awsSecretKey.getLength(),
                 kHashSha1, mac);
    out.clear();
    mac.encodeDb("base64", out);
    mac.secureClear();
}

// Names the bucket and object for the signature, not for the request line; s3Send builds that path
// separately. Bucket "b" with object "x/y" gives "/b/x/y", and without an object "/b/". The
// configured sub-resources follow after a "?" because they belong to what is signed.
std::string ClsHttp::s3Resource(const std::string &bucket, const std::string *object)
{
    std::string r = "/" + bucket + "/";
    if (object)
        r += *object;
    if (m_awsSubResources.getLength())
        r += std::string("?") + m_awsSubResources.getString();
    return replaceAll(r, "//", "/");
}

// One signed exchange. The bucket host is <bucket>.<endpoint>, the service
// root the endpoint itself; the status lands in the last result.
bool ClsHttp::s3Send(const char *verb, const std::string &bucket, const std::string *object, const std::string &params,
                     const DataBuffer *body, const char *contentType, bool serviceRoot, DataBuffer &response,
                     ProgressEvent *pe, LogBase &log)
{
    // A request without a body goes out without a Content-Type field, so an
    // empty upload signs none either: the signature covers what is sent.
    if (!body || body->getSize() == 0)
        contentType = nullptr;
    // The date is taken once and used both in the signed text and in the Date field; a second
    // reading of the clock could differ and break the signature.
    StringBuffer date;
    DateParser::currentGmtRfc822(date);
    const std::string resource = serviceRoot ? "/" : s3Resource(bucket, object);
    log.logData("resource", resource.c_str());
    StringBuffer md5, toSign, sig;
    s3StringToSign(verb, body, contentType, date.getString(), nullptr, resource.c_str(), md5, toSign);
    log.logData("stringToSign", toSign.getString());
    s3Signature(toSign, sig);
    const std::string auth = std::string("AWS ") + m_awsAccessKey.getString() + ":" + sig.getString();
    const std::string host = serviceRoot ? m_s3Endpoint : bucket + "." + m_s3Endpoint;
    log.logData("Host", host.c_str());

    ClsHttpRequest req;
    XString v;
    v.setFromUtf8(verb);
    req.SetVerb(v);
    // Blanks are escaped here just as s3StringToSign escapes them in the resource, so that "my
    // file" is "my%20file" in both. The params are appended as given and stay out of the signed
    // resource.
    std::string path = serviceRoot ? "/" : "/" + blanksEscaped(object ? *object : std::string()) + params;
    req.setPathText(path.c_str());
    addStandardHeaders(req, host.c_str());
    // The signed fields last, so that no configured header replaces them.
    log.logData("Authorization", auth.c_str());
    req.SetHeaderField("Authorization", auth.c_str());
    req.SetHeaderField("Date", date.getString());
    // A Content-MD5 among the configured headers was not part of the signed text, so it is dropped
    // first; the field returns only with the digest computed from this body. Content-Type is
    // treated the same way below.
    req.RemoveHeader("Content-MD5");
    if (md5.getLength())
        req.SetHeaderField("Content-MD5", md5.getString());
    if (contentType && *contentType)
        req.SetHeaderField("Content-Type", contentType);
    else
        req.RemoveHeader("Content-Type");
    if (body && body->getSize())
        req.model().setAltBody(*body);
    // Signed requests are never re-sent elsewhere: no redirect is followed.
    bool ok = false;
    response.clear();
    // Buffered mode returns no response object, so the result can be ignored: the body is in the
    // response buffer, the status in m_lastResult and the outcome of the transfer in ok. An HTTP
    // error status has to be checked by the caller.
    sendRequestFull(host, m_s3UseTls ? 443 : 80, m_s3UseTls, req, pe, true, &response, ok, log);
    // Cleared so that a method name left in the settings does not carry over into a later request.
    m_settings.HttpMethod.clear();
    return ok;
}

// Addresses the service root, so neither a bucket nor an object takes part. The answer is decoded
// before the status is judged, which lets the caller read the service's error text in the output
// even when the call returns false.
bool ClsHttp::S3_ListBuckets(XString &out, const OpCtx &c)
{
    HttpOpFrame f(*this, "S3_ListBuckets", c);
    DataBuffer body;
    bool ok = s3Send("GET", "", nullptr, "", nullptr, nullptr, true, body, c.pe, f.log);
    decodeBody(body, m_lastResult, out);
    f.log.logDataX("responseBody", out);
    ok = ok && getLastStatus() < 400;
    logSuccessFailed(ok, f.log);
    return ok;
}

// Buckets are addressed in lower case; the caller's text changes too.
void ClsHttp::s3Names(XString &bucket, XString *object, LogBase &log)
{
    bucket.toLowerCase();
    log.logDataX("bucketName", bucket);
    if (object)
        log.logDataX("objectName", *object);
}

// Sends a PUT to the bucket's host with neither object nor body. Any status below 400 counts as
// created, a wider test than the exact 200 that uploads and downloads ask for.
bool ClsHttp::S3_CreateBucket(XString &bucket, const OpCtx &c)
{
    HttpOpFrame f(*this, "S3_CreateBucket", c);
    s3Names(bucket, nullptr, f.log);
    DataBuffer body;
    bool ok = s3Send("PUT", bucket.getUtf8(), nullptr, "", nullptr, nullptr, false, body, c.pe, f.log);
    ok = ok && getLastStatus() < 400;
    logSuccessFailed(ok, f.log);
    return ok;
}

// A bucket (no object) or an object; only 204 counts as deleted.
bool ClsHttp::s3Delete(const char *name, XString &bucket, XString *object, const OpCtx &c)
{
    HttpOpFrame f(*this, name, c);
    s3Names(bucket, object, f.log);
    const std::string obj = object ? object->getUtf8() : "";
    DataBuffer body;
    bool ok = s3Send("DELETE", bucket.getUtf8(), object ? &obj : nullptr, "", nullptr, nullptr, false, body, c.pe,
                     f.log);
    // The header and body of the answer are logged before the verdict, so that a refused deletion
    // leaves its reason in the log.
    StringBuffer header;
    m_lastResult.m_responseHeader.fields().getMimeHeaderHttp(header);
    f.log.logData("responseHeader", header.getString());
    XString answer;
    decodeBody(body, m_lastResult, answer);
    f.log.logDataX("responseBody", answer);
    ok = ok && getLastStatus() == 204;
    logSuccessFailed(ok, f.log);
    return ok;
}

bool ClsHttp::S3_DeleteBucket(XString &bucket, const OpCtx &c) { return s3Delete("S3_DeleteBucket", bucket, nullptr, c); }

bool ClsHttp::S3_ListBucketObjects(XString &bucketIn, XString &out, const OpCtx &c)
{
    HttpOpFrame f(*this, "S3_ListBucketObjects", c);
    out.clear();
    bucketIn.toLowerCase();
    std::string bucket = bucketIn.getUtf8(), params;
    // Query parameters may ride on the bucket name and are split off here, because the bare name
    // forms the host and the signed resource. "photos?prefix=a" gives the bucket "photos", the
    // signed resource "/photos/" and the request path "/?prefix=a".
    const size_t q = bucket.find('?');
    if (q != std::string::npos) {
        f.log.logInfo("Using params...");
        params = bucket.substr(q);
        bucket.erase(q);
        f.log.logData("params", params.c_str());
    }
    f.log.logData("bucketName", bucket.c_str());
    DataBuffer body;
    bool ok = s3Send("GET", bucket, nullptr, params, nullptr, nullptr, false, body, c.pe, f.log);
    decodeBody(body, m_lastResult, out);
    ok = ok && getLastStatus() == 200;
    logSuccessFailed(ok, f.log);
    return ok;
}

// The shared end of the three uploads. It expects the bucket name already lowered by s3Names,
// since the name goes into both host and signature as it stands. The answer is decoded only for
// the log, and only status 200 counts as stored.
bool ClsHttp::s3UploadCommon(const DataBuffer &data, XString &contentType, XString &bucket, XString &object,
                             ProgressEvent *pe, LogBase &log)
{
    const std::string obj = object.getUtf8();
    DataBuffer body;
    bool ok = s3Send("PUT", bucket.getUtf8(), &obj, "", &data, contentType.getUtf8(), false, body, pe, log);
    XString answer;
    decodeBody(body, m_lastResult, answer);
    log.logDataX("responseBody", answer);
    return ok && getLastStatus() == 200;
}

bool ClsHttp::S3_UploadBytes(const DataBuffer &data, XString &contentType, XString &bucket, XString &object,
                             const OpCtx &c)
{
    HttpOpFrame f(*this, "S3_UploadBytes", c);
    s3Names(bucket, &object, f.log);
    f.log.logDataX("contentType", contentType);
    f.log.logDataLong("numBytes", static_cast<int32_t>(data.getSize()));
    const bool ok = s3UploadCommon(data, contentType, bucket, object, c.pe, f.log);
    logSuccessFailed(ok, f.log);
    return ok;
}

bool ClsHttp::S3_UploadFile(XString &localPath, XString &contentType, XString &bucket, XString &object,
                            const OpCtx &c)
{
    HttpOpFrame f(*this, "S3_UploadFile", c);
    s3Names(bucket, &object, f.log);
    f.log.logDataX("contentType", contentType);
    f.log.logDataX("localFilePath", localPath);
    DataBuffer data;
    // A file that cannot be read ends the operation before anything is sent. An empty file is
    // still uploaded, but s3Send then signs and sends it without a Content-Type.
    const bool ok = data.loadFile(localPath, f.log) && s3UploadCommon(data, contentType, bucket, object, c.pe, f.log);
    logSuccessFailed(ok, f.log);
    return ok;
}

bool ClsHttp::S3_UploadString(XString &text, XString &charset, XString &contentType, XString &bucket,
                              XString &object, const OpCtx &c)
{
    HttpOpFrame f(*this, "S3_UploadString", c);
    s3Names(bucket, &object, f.log);
    f.log.logDataX("contentType", contentType);
    f.log.logDataX("charset", charset);
    _vqCharset cs;
    DataBuffer data;
    // Both steps come before the request, so an unknown charset or text that cannot be converted
    // leaves the stored object untouched.
    if (!cs.setByName(charset.getUtf8()) || !convertToCharset(cs, text, data, false, true, false, f.log)) {
        logSuccessFailed(false, f.log);
        return false;
    }
    f.log.logDataLong("numBytesToUpload", static_cast<int32_t>(data.getSize()));
    const bool ok = s3UploadCommon(data, contentType, bucket, object, c.pe, f.log);
    logSuccessFailed(ok, f.log);
    return ok;
}

bool ClsHttp::S3_DeleteObject(XString &bucket, XString &object, const OpCtx &c)
{
    return s3Delete("S3_DeleteObject", bucket, &object, c);
}

// Fetches the whole object into memory, then writes it to disk if toFile is set. The status is
// checked before the file is touched, so an error answer never replaces a local file. When the
// status is not 200, the buffer may hold the error body rather than the object, so callers must go
// by the return value.
bool ClsHttp::s3DownloadCommon(XString &bucket, XString &object, bool toFile, DataBuffer &out, XString *localPath,
                               ProgressEvent *pe, LogBase &log)
{
    out.clear();
    const std::string obj = object.getUtf8();
    bool ok = s3Send("GET", bucket.getUtf8(), &obj, "", nullptr, nullptr, false, out, pe, log) &&
              getLastStatus() == 200;
    if (!ok || !toFile)
        return ok;
    // The file appears only complete, and an existing one stays until then.
    FileReplacer file;
    // The chain stops at the first failing step, and commit comes last, reached only when all
    // bytes were written.
    if (!localPath || !file.open(localPath->getUtf8()) || !file.write(out.getData(), out.getSize()) ||
        !file.commit()) {
        log.logError("Failed to write the local file.");
        log.logData("error", file.error().c_str());
        return false;
    }
    return true;
}

bool ClsHttp::S3_DownloadFile(XString &bucket, XString &object, XString &localPath, const OpCtx &c)
{
    HttpOpFrame f(*this, "S3_DownloadFile", c);
    s3Names(bucket, &object, f.log);
    f.log.logDataX("localFilePath", localPath);
    DataBuffer bytes;
    const bool ok = s3DownloadCommon(bucket, object, true, bytes, &localPath, c.pe, f.log);
    logSuccessFailed(ok, f.log);
    return ok;
}

bool ClsHttp::S3_DownloadBytes(XString &bucket, XString &object, DataBuffer &out, const OpCtx &c)
{
    HttpOpFrame f(*this, "S3_DownloadBytes", c);
    s3Names(bucket, &object, f.log);
    const bool ok = s3DownloadCommon(bucket, object, false, out, nullptr, c.pe, f.log);
    logSuccessFailed(ok, f.log);
    return ok;
}

bool ClsHttp::S3_DownloadString(XString &bucket, XString &object, XString &charset, XString &out, const OpCtx &c)
{
    HttpOpFrame f(*this, "S3_DownloadString", c);
    out.clear();
    s3Names(bucket, &object, f.log);
    f.log.logDataX("charset", charset);
    DataBuffer bytes;
    bool ok = s3DownloadCommon(bucket, object, false, bytes, nullptr, c.pe, f.log);
    if (ok) {
        f.log.logDataLong("numContentBytes", static_cast<int32_t>(bytes.getSize()));
        // The conversion decides the result too: an object that arrived intact but cannot be read
        // in the given charset makes the call return false.
        ok = bytes.toXString(charset.getUtf8(), out);
        f.log.logDataLong("numChars", out.getNumChars());
    }
    logSuccessFailed(ok, f.log);
    return ok;
}
