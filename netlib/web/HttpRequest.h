// The HTTP request object: verb, path, version, charset, header fields,
// parameters or form-data items, an alternative body and a body file. It
// writes whole ordinary requests, and streams "multipart/form-data" requests
// item by item to an Output so that files go from disk to the connection
// without being held in memory (their length is computed beforehand from the
// file sizes). It saves itself to and loads itself from the library's XML.
//
// Form names and file names are escaped inside the quoted Content-Disposition
// parameters (quote, CR and LF percent-escaped); header values set here lose
// CR and LF, so no caller text can start a header line of its own.
// Nothing locks: the facade that owns the request serialises its use.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/base/XString.h"
#include "netlib/web/MimeHeader.h"

#include <cstdint>

class ClsXml;
class HttpControl;
class LogBase;
class Output;
class ProgressMonitor;

class HttpRequestItem : public TesvarnObject {
public:
    HttpRequestItem() = default;
    ~HttpRequestItem() override = default;

    // A stream item's file size (ok false when it cannot be read), else the data size.
    int64_t getSize(LogBase &log, bool &ok);
    bool loadIfStreamed(LogBase &log);
    bool writeData(Output &out, LogBase &log, ProgressMonitor *pm, int64_t &counter);
    void RequestItem(LogBase &log);
    void saveXml(ClsXml &node);
    void loadXml(ClsXml &node);

    DataBuffer data;
    XString name;
    StringBuffer contentType;
    bool stream = false;
    XString filename;
    bool strUtf8 = false;
};

class HttpRequestData {
public:
    HttpRequestData();
    virtual ~HttpRequestData();
    HttpRequestData(const HttpRequestData &) = delete;
    HttpRequestData &operator=(const HttpRequestData &) = delete;

    void addParam(const char *name, const char *value, bool append);
    void appendItem(HttpRequestItem *item);
    void removeAll();
    int getCount() const { return m_items.getCount(); }
    HttpRequestItem *itemAt(int i) const { return static_cast<HttpRequestItem *>(m_items.elementAt(i)); }
    void urlEncodeParams(StringBuffer &out, const char *charset);
    void urlEncodeParamsForQuery(StringBuffer &out, const char *charset);
    // Exactly the bytes StartSendingRequest writes after the header; 0 when a
    // file's size cannot be read.
    int64_t computeMultipartLength(const char *boundary, const char *charset, LogBase &log);
    bool StartSendingRequest(const char *boundary, const char *charset, Output &out, const StringBuffer &headerText,
                             StringBuffer *headerOut, LogBase &log, ProgressMonitor *pm, bool verbose);
    bool MultipartFormData(const char *boundary, const char *charset, const StringBuffer &headerText,
                           DataBuffer &out, StringBuffer *headerOut, LogBase &log);
    void RequestParams(LogBase &log);
    void saveXml(ClsXml &node);
    void loadXml(ClsXml &node);

private:
    ExtPtrArray m_items;
};

class HttpRequest : public TesvarnObject {
public:
    HttpRequest();
    ~HttpRequest() override = default;

    void setPath(const char *path);
    void setFromUrl(const char *url, bool clearParams);
    void addParam(const char *name, const char *value);
    void setAltBody(const DataBuffer &body);
    void setHeaderField(const char *name, const char *value, bool add);
    bool getHeaderField(const char *name, StringBuffer &out) const;
    bool hasHeaderField(const char *name) const;
    void removeHeaderField(const char *name);
    bool isMultipartFormData() const;
    bool isHead() const;
    bool hasBody() const;
    void getVerb(StringBuffer &out) const;
    void appendPath(StringBuffer &out) const;
    void getPathAnsi(StringBuffer &out) const;
    void getPathWithQuery(StringBuffer &out);

    // The whole request: start line, header, blank line and body (a body
    // file is left to the sender). headerOut receives the start line and
    // header lines.
    bool generateRequestText(DataBuffer &out, StringBuffer &headerOut, const char *extraHeader, const char *urlPrefix,
                             const char *authorization, LogBase &log);
    bool buildMultipartRequest(const char *host, const char *authorization, const char *extraHeader,
                               const char *urlPrefix, DataBuffer &out, StringBuffer &headerOut, LogBase &log);
    bool streamMultipartRequest(const char *host, bool plainPath, HttpControl &settings, const char *authLine,
                                const char *extraHeader, const char *urlPrefix, Output &out, StringBuffer &headerOut,
                                LogBase &log, ProgressMonitor *pm, bool verbose);
    void RequestData(LogBase &log);
    void saveXml(ClsXml &node, LogBase &log, bool verbose);
    void loadXml(ClsXml &node, LogBase &log);

    StringBuffer HttpVersion;
    StringBuffer Verb;
    StringBuffer Path;
    StringBuffer Charset;
    bool SendCharset = false;
    MimeHeader header;
    HttpRequestData params;
    DataBuffer altBody;
    XString bodyFilePath;

private:
    void encodedParams(StringBuffer &out);
    void buildHeaderText(bool withBody, StringBuffer &out, LogBase &log);
};
