// LogBase: the log that nearly every library operation takes as its last
// argument. It records nested contexts named after operations, error and
// information lines and named values. LogNull discards everything; Logger
// (Logger.h) records a tree and renders it as text, XML or HTML.
//
// Logging never fails the operation that logs: every call answers true except
// logData with an empty name and saveXmlToFile (the write result).
#pragma once
#include <cstdint>

class StringBuffer;

class LogBase {
public:
    LogBase() = default;
    virtual ~LogBase() = default;
    LogBase(const LogBase &) = delete;
    LogBase &operator=(const LogBase &) = delete;

    virtual void getXml(StringBuffer &) {}
    virtual void getHtml(StringBuffer &) {}
    virtual void getText(StringBuffer &) {}
    virtual bool saveXmlToFile(int, const char *) { return true; }
    virtual bool logError(const char *) { return true; }
    virtual bool logInfo(const char *) { return true; }
    virtual bool logRaw(const char *) { return true; }
    virtual bool clear() { return true; }
    virtual bool enterContext(const char *, bool) { return true; }
    virtual bool leaveContext() { return true; }
    virtual bool logData(const char *, const char *) { return true; }

    bool enterContext(const char *name) { return enterContext(name, true); }

    // Named values, each one logData call.
    bool logDataLong(const char *name, int32_t value);
    bool logDataInt64(const char *name, int64_t value);
    bool logDataHex(const char *name, uint32_t value);
    bool logDataSb(const char *name, const StringBuffer &value);
    bool logDataHexDump(const char *name, const unsigned char *bytes, uint32_t count);
    bool logDataHexDump2(const char *name, const unsigned char *bytes, uint32_t count);
    // Milliseconds since a tick count taken with tickCountMs(); nothing when
    // the clock wrapped or 900000000 ms or more have passed.
    bool logElapsedMs(const char *name, uint32_t startTick);
    // The system's text of an error code (an errno value here); nothing for 0.
    bool logWindowsError(int code);
    // The calling thread's last error (errno): its text and its code.
    bool logLastWindowsError();
    bool logOutOfMemory(int failurePoint, int numBytes);

    // Milliseconds of a monotonic clock, wrapping like a 32-bit tick count.
    static uint32_t tickCountMs();
};

// Discards everything.
class LogNull : public LogBase {
public:
    LogNull() = default;
    ~LogNull() override = default;
};

// Opens a context on construction and leaves it on every exit.
class LogContextExitor {
public:
    LogContextExitor(LogBase &log, const char *name) : m_log(log) { m_log.enterContext(name, true); }
    ~LogContextExitor() { m_log.leaveContext(); }
    LogContextExitor(const LogContextExitor &) = delete;
    LogContextExitor &operator=(const LogContextExitor &) = delete;

private:
    LogBase &m_log;
};
