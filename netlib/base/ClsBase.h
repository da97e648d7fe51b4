// ClsBase: the root of the library's facade classes. Each facade owns a
// Logger whose record of the latest public operation is its last-error text.
//
// Every public operation of a facade follows one protocol: take the facade's
// lock (when it has one), enterContextBase(name) (clears the log and writes
// the preamble), do the work logging into the object's log, logSuccess(ok)
// ("Success." or "Failed."), leave the context, release the lock.
#pragma once
#include "netlib/base/Logger.h"
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class DataBuffer;
class StringBuffer;
class XString;
class _vqCharset;

class ClsBase : public TesvarnObject {
public:
    static constexpr uint32_t kValidMarker = 0x991144AA;

    ClsBase();
    ~ClsBase() override;
    ClsBase(const ClsBase &) = delete;
    ClsBase &operator=(const ClsBase &) = delete;

    virtual bool get_VerboseLogging() const { return m_verbose; }
    virtual void put_VerboseLogging(bool on) { m_verbose = on; }
    // A background thread refuses to work on an object that fails this.
    bool isValidObject() const { return m_marker == kValidMarker; }

    Logger &log() { return m_log; }
    void enterContextBase(const char *methodName);
    void enterContextBaseLog(const char *methodName, LogBase &log);
    void logSuccess(bool ok);
    static void logSuccessFailed(bool ok, LogBase &log);
    void logSystemInfo(LogBase &log);
    void logSystemInfoOwn() { logSystemInfo(m_log); }

    void getLastErrorTextSb(StringBuffer &out);
    void getLastErrorText(XString &out, bool crlf);
    bool saveLastError(const char *path);

    // The text in the charset's bytes (with its byte-order mark when asked).
    // On failure logs why into log, optionally advises a better charset and,
    // with finish, logs "Failed." into the object's log and leaves log's context.
    bool convertToCharset(const _vqCharset &charset, XString &text, DataBuffer &out, bool withPreamble,
                          bool advise, bool finish, LogBase &log);

protected:
    Logger m_log;
    bool m_verbose = false;

private:
    uint32_t m_marker = 0;
};

// RAII form of the protocol for one public operation (lock, preamble, context).
class ClsOperation {
public:
    ClsOperation(ClsBase &obj, const char *methodName) : m_obj(obj) { m_obj.enterContextBase(methodName); }
    ~ClsOperation() { m_obj.log().leaveContext(); }
    ClsOperation(const ClsOperation &) = delete;
    ClsOperation &operator=(const ClsOperation &) = delete;
    bool finish(bool ok)
    {
        m_obj.logSuccess(ok);
        return ok;
    }

private:
    ClsBase &m_obj;
};
