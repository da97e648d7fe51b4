// The frame of one ClsHttp operation (used by its source files only).
#pragma once
#include "netlib/base/LogBase.h"
#include "netlib/web/ClsHttp.h"

// Lock and context of one public operation; an internal run (by another
// operation of the same object) takes neither.
class HttpOpFrame {
public:
    HttpOpFrame(ClsHttp &h, const char *name, const OpCtx &c) : log(h.logOf(c)), m_h(h), m_internal(c.internal)
    {
        if (m_internal)
            return;
        m_h.enterCriticalSection();
        m_h.enterContextBaseLog(name, log);
    }
    ~HttpOpFrame()
    {
        if (m_internal)
            return;
        log.leaveContext();
        m_h.leaveCriticalSection();
    }
    HttpOpFrame(const HttpOpFrame &) = delete;
    HttpOpFrame &operator=(const HttpOpFrame &) = delete;
    LogBase &log;

private:
    ClsHttp &m_h;
    bool m_internal;
};
