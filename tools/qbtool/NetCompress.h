// Helpers of the compression commands: whole files as DataBuffers, output
// files through the one output helper, and a log that keeps the library's
// error lines for the user.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"

#include <cstdint>
#include <cstdio>
#include <string>

class NetErrorLog : public LogBase {
public:
    explicit NetErrorLog(const char *command) : m_command(command) {}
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
    // Prints the error lines (or a fallback) as "qbtool CMD: LINE" to stderr;
    // returns exit code 1.
    int fail(const char *fallback)
    {
        const std::string text = m_text.empty() ? std::string(fallback) + "\n" : m_text;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            std::fprintf(stderr, "qbtool %s: %s\n", m_command, text.substr(start, end - start).c_str());
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return 1;
    }

private:
    const char *m_command;
    std::string m_text;
};

inline bool netLoad(const std::string &path, DataBuffer &db, NetErrorLog &log)
{
    if (db.loadFile(path.c_str(), log))
        return true;
    log.logError(("Cannot read " + path).c_str());
    return false;
}

// Writes the whole buffer as the new content of path (see FileReplacer.h).
inline bool netSave(const std::string &path, const DataBuffer &db, NetErrorLog &log)
{
    std::string why;
    if (replaceFileContent(path, db.getData(), db.getSize(), &why))
        return true;
    log.logError(why.c_str());
    return false;
}

// The library's Output over a FileReplacer, for commands that stream.
class ReplacerOutput : public Output {
public:
    explicit ReplacerOutput(FileReplacer &file) : m_file(file) {}
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                          LogBase &log) override
    {
        return static_cast<uint32_t>(writeBytes64(bytes, elemSize, count, pm, log));
    }
    uint64_t writeBytes64(const void *bytes, uint64_t elemSize, uint64_t count, ProgressMonitor *, LogBase &log) override
    {
        if (!bytes || elemSize == 0 || count == 0 || count > UINT64_MAX / elemSize)
            return 0;
        if (!m_file.write(bytes, size_t(elemSize * count))) {
            log.logError(m_file.error().c_str());
            m_failed = true;
            return 0;
        }
        m_position += int64_t(elemSize * count);
        return count;
    }
    int64_t getPosition() override { return m_position; }
    bool hasFailed() override { return m_failed; }
    bool keepsInMemory() const override { return false; }

private:
    FileReplacer &m_file;
    int64_t m_position = 0;
    bool m_failed = false;
};
