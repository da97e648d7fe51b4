/*
 * Turns typed values into text and hands each to the virtual logData or logError, so the derived
 * log decides what is kept. Elapsed times come from a pair of tickCountMs readings, the first
 * taken by the caller.
 */
#include "netlib/base/LogBase.h"

#include "netlib/base/StringBuffer.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

bool LogBase::logDataLong(const char *name, int32_t value)
{
    // The longest value, -2147483648, needs 12 bytes with its terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%" PRId32, value);
    return logData(name, buf);
}

bool LogBase::logDataInt64(const char *name, int64_t value)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRId64, value);
    return logData(name, buf);
}

bool LogBase::logDataHex(const char *name, uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%" PRIx32, value);
    return logData(name, buf);
}

bool LogBase::logDataSb(const char *name, const StringBuffer &value)
{
    return logData(name, value.getString());
}

bool LogBase::logDataHexDump(const char *name, const unsigned char *bytes, uint32_t count)
{
    StringBuffer sb;
    // The cap keeps the cast to int in range. Null, empty or larger input still logs the name,
    // with an empty value.
    if (bytes && count > 0 && count <= 0x10000000u)
        sb.appendHexDump(bytes, static_cast<int>(count));
    sb.trimWhitespace();
    return logData(name, sb.getString());
}

bool LogBase::logDataHexDump2(const char *name, const unsigned char *bytes, uint32_t count)
{
    // Unlike logDataHexDump, missing data gives an error line and no named value.
    if (!bytes || count == 0) {
        logError("No binary data to log");
        return true;
    }
    StringBuffer sb;
    if (count <= 0x10000000u)
        sb.appendHexDump(bytes, static_cast<int>(count));
    return logData(name, sb.getString());
}

uint32_t LogBase::tickCountMs()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    // Keeps the low 32 bits, so the count restarts from 0 after about 49.7 days.
    return static_cast<uint32_t>(ms);
}

bool LogBase::logElapsedMs(const char *name, uint32_t startTick)
{
    uint32_t now = tickCountMs();
    // A start of 4294967000 and a reading of 200 after the wrap log nothing. The upper bound also
    // keeps the difference within int for %d.
    if (now < startTick || now - startTick >= 900000000u)
        return true;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Elapsed time: %d millisec", static_cast<int>(now - startTick));
    return logData(name, buf);
}

bool LogBase::logWindowsError(int code)
{
    if (code == 0)
        return true;
    StringBuffer sb;
    sb.appendWindowsErrorText(code);
    return logData("WindowsError", sb.getString());
}

bool LogBase::logLastWindowsError()
{
    // errno is read before anything else, since the calls below may change it.
    int code = errno;
    StringBuffer sb;
    sb.appendWindowsErrorText(code);
    logData("WindowsError", sb.getString());
    return logDataHex("WindowsErrorCode", static_cast<uint32_t>(code));
}

bool LogBase::logOutOfMemory(int failurePoint, int numBytes)
{
    logError("Memory allocation failed.");
    logDataLong("failurePoint", failurePoint);
    return logDataLong("numBytes", numBytes);
}
