// The first error line a library call logs, kept to tell the user why a
// command failed. Named values are not kept, so nothing the library logs
// beside its reason (keys included) reaches the terminal.
#pragma once
#include "netlib/base/LogBase.h"

#include <string>

class FirstErrorLog : public LogBase {
public:
    bool logError(const char *text) override
    {
        if (m_reason.empty() && text)
            m_reason = text;
        return true;
    }
    const std::string &reason() const { return m_reason; }

private:
    std::string m_reason;
};
