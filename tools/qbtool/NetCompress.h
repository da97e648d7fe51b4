// Helpers of the compression commands: whole files as DataBuffers, and a log
// that keeps the library's error lines for the user.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"

#include <cstdio>
#include <string>

class NetErrorLog : public LogBase {
public:
    bool logError(const char *text) override
    {
        if (text) {
            m_text += text;
            m_text += '\n';
        }
        return true;
    }
    // Named values that report a failure (such as a result code) come with it.
    bool logData(const char *name, const char *value) override
    {
        if (name && value && std::string(name).find("rror") != std::string::npos) {
            m_text += name;
            m_text += ": ";
            m_text += value;
            m_text += '\n';
        }
        return true;
    }
    // Prints the error lines (or a fallback) to stderr; returns exit code 1.
    int fail(const char *fallback)
    {
        std::fputs(m_text.empty() ? (std::string(fallback) + "\n").c_str() : m_text.c_str(), stderr);
        return 1;
    }

private:
    std::string m_text;
};

inline bool netLoad(const std::string &path, DataBuffer &db, NetErrorLog &log)
{
    if (db.loadFile(path.c_str(), log))
        return true;
    log.logError(("Cannot read " + path).c_str());
    return false;
}

// Writes the whole buffer under a temporary name and moves it into place.
inline bool netSave(const std::string &path, const DataBuffer &db, NetErrorLog &log)
{
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    bool ok = f && std::fwrite(db.getData() ? db.getData() : reinterpret_cast<const unsigned char *>(""), 1,
                               db.getSize(), f) == db.getSize();
    if (f && std::fclose(f) != 0)
        ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        log.logError(("Cannot write " + path).c_str());
    }
    return ok;
}
