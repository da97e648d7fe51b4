/*
 * Writes printf-style lines to one log file shared by the whole process. A mutex guards the
 * handle, so threads may log while another opens or closes the file, and a line logged with no
 * file open is dropped.
 */
#include "burn/EngineLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace burn {

const char kEngineVersion[] = "quenbrook burn engine 2.0 (";

namespace {
std::mutex g_logMutex;
FILE *g_log = nullptr;
} // namespace

bool openEngineLog(const std::string &path)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_log) fclose(g_log);
    g_log = fopen(path.c_str(), "we");
    if (!g_log) return false;
    // kEngineVersion ends with an open bracket, which this format closes after the date.
    fprintf(g_log, "Version : %s%s) \n", kEngineVersion, __DATE__);
    fflush(g_log);
    return true;
}

void closeEngineLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_log) fclose(g_log);
    g_log = nullptr;
}

bool engineLogOpen()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log != nullptr;
}

void engineLog(const char *format, ...)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (!g_log) return;
    va_list ap;
    va_start(ap, format);
    vfprintf(g_log, format, ap);
    va_end(ap);
    fflush(g_log);
}

} // namespace burn
