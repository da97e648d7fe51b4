// Logger: the recording log that each facade object owns. It keeps a tree of
// LogEntry2 nodes under the root context "TesvarnLog" and renders it as text
// (the last-error text), XML or HTML. Every operation holds the logger's lock,
// so a facade's background task and its caller may log and read at once.
//
// The debug-file mirror: when setDebugLogFilePath() names a file, every
// error, info, context and data call also appends one line to it.
#pragma once
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

class LogEntry2 : public TesvarnObject {
public:
    LogEntry2() = default;
    ~LogEntry2() override;
    LogEntry2(const LogEntry2 &) = delete;
    LogEntry2 &operator=(const LogEntry2 &) = delete;

    static LogEntry2 *create();

    // Each setter first drops what the node held.
    bool setContext(const char *name);
    bool setNameValue(const char *name, const char *value);
    bool setError(const char *text);
    bool setInfo(const char *text);
    bool setDataLine(const char *text);

    char type() const { return m_type; }
    const StringBuffer *name() const { return m_name; }
    const StringBuffer *value() const { return m_value; }
    ExtPtrArray *children() const { return m_children; }

    void toText(StringBuffer &out, int depth) const;
    void toXml(StringBuffer &out) const;
    void toHtml(StringBuffer &out) const;
    static bool needsCdata(const char *text);

private:
    void reset();
    bool setLine(char type, const char *text);

    ExtPtrArray *m_children = nullptr;
    char m_type = 'I';
    StringBuffer *m_name = nullptr;
    StringBuffer *m_value = nullptr;
};

// The tree and the stack of open contexts; the root is never popped.
class ErrorLog {
public:
    ErrorLog();
    virtual ~ErrorLog();
    ErrorLog(const ErrorLog &) = delete;
    ErrorLog &operator=(const ErrorLog &) = delete;

    void enterContext(const char *name);
    void leaveContext();
    void logError(const char *text);
    void logInfo(const char *text);
    void logDataLine(const char *text);
    void logNameValue(const char *name, const char *value);
    void clearLog();
    void toText(StringBuffer &out) const;
    void toXml(StringBuffer &out) const;
    void toHtml(StringBuffer &out) const;
    LogEntry2 *root() const { return m_root; }

private:
    void appendNode(LogEntry2 *node);
    void addLine(bool (LogEntry2::*set)(const char *), const char *text);
    void startRoot();

    LogEntry2 *m_root = nullptr;
    ExtPtrArray m_stack;
};

class Logger : public LogBase, public TesvarnCritSec {
public:
    Logger() = default;
    ~Logger() override = default;

    void getXml(StringBuffer &out) override;
    void getHtml(StringBuffer &out) override;
    void getText(StringBuffer &out) override;
    bool saveXmlToFile(int, const char *path) override;
    bool logError(const char *text) override;
    bool logInfo(const char *text) override;
    bool logRaw(const char *text) override;
    bool clear() override;
    bool enterContext(const char *name, bool flag) override;
    bool leaveContext() override;
    bool logData(const char *name, const char *value) override;
    using LogBase::enterContext;

    void setDebugLogFilePath(const char *path);
    int depth() const { return m_depth; }

private:
    void mirror(const char *fmt, const char *a, const char *b);
    bool logLine(void (ErrorLog::*add)(const char *), const char *text);

    ErrorLog m_log;
    int m_depth = 0;
    StringBuffer m_debugPath;
};
