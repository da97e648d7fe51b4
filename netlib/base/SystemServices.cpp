/*
 * Answers questions about the host and the process through Linux calls, and stands in for a
 * registry that holds nothing. The name and message functions append to the caller's StringBuffer.
 * Registry opens funnel through regOpenKeyPath, which hands back the root handle or null; queries
 * end in regQueryString, which logs and answers false. The state that changes between calls is the
 * cached user name, guarded by its own mutex.
 */
#include "netlib/base/SystemServices.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <pwd.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {
// Distinct addresses stand for the predefined roots.
char rootTags[4];
} // namespace

// Markers to compare and pass on, not pointers to read through. Each is non-null, so
// regOpenKeyPath can treat a null root as a failed open.
const RegKey kRegClassesRoot = &rootTags[0];
const RegKey kRegCurrentUser = &rootTags[1];
const RegKey kRegLocalMachine = &rootTags[2];
const RegKey kRegUsers = &rootTags[3];

void sleepMs(unsigned ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the unslept time back into ts when a signal interrupts it, so the loop
    // sleeps the rest. For 1500 ms, ts starts as 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void getUserName(StringBuffer &out)
{
    // Every call of a component logs the user, and a password-database lookup
    // reads and parses the whole database: look it up once per effective user.
    static std::mutex mutex;
    static bool known = false;
    static uid_t knownUid = 0;
    static std::string name;
    const uid_t uid = geteuid();
    std::lock_guard<std::mutex> lock(mutex);
    if (!known || knownUid != uid) {
        char buf[4096];
        passwd pw{};
        passwd *result = nullptr;
        // A failed read (as opposed to "no such user") is tried again next time.
        if (getpwuid_r(uid, &pw, buf, sizeof buf, &result) != 0)
            return;
        // pw_name points into buf, which ends with this block, so the text is copied. A user
        // without an entry is cached as an empty name.
        name = result && result->pw_name ? result->pw_name : "";
        known = true;
        knownUid = uid;
    }
    out.append(name.c_str());
}

void getComputerName(StringBuffer &out)
{
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        return;
    // gethostname may leave a truncated name without its terminator.
    name[sizeof name - 1] = '\0';
    out.append(name);
}

bool formatSystemMessage(int errorCode, StringBuffer &out)
{
    char buf[256];
    // GNU strerror_r answers a pointer that may or may not be buf.
    const char *text = strerror_r(errorCode, buf, sizeof buf);
    return text && *text && out.append(text);
}

bool systemRandomBytes(size_t count, void *buffer)
{
    if (!buffer)
        return false;
    auto *p = static_cast<unsigned char *>(buffer);
    // getrandom may deliver fewer bytes than asked, so p and count move on until nothing is left;
    // a count of 0 succeeds at once.
    while (count > 0) {
        const ssize_t got = getrandom(p, count, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

uint32_t currentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

RegKey regOpenKeyPath(RegKey root, const char *path, bool, LogBase &)
{
    if (!path || !root)
        return nullptr;
    for (const char *p = path; *p; ++p) {
        if (*p != '/')
            return nullptr;  // a named part: no such key on this system
    }
    // A path of slashes alone, such as "//", gives the root; an empty path gives null.
    return *path ? root : nullptr;
}

RegKey regOpenLocalMachineKey(const char *path, bool readOnly, LogBase &log)
{
    return regOpenKeyPath(kRegLocalMachine, path, readOnly, log);
}

RegKey regOpenCurrentUserKey(const char *path, bool readOnly, LogBase &log)
{
    return regOpenKeyPath(kRegCurrentUser, path, readOnly, log);
}

void regCloseKey(RegKey) {}

bool regQueryString(RegKey, const char *valueName, StringBuffer &, LogBase &log)
{
    log.logData("RegistryQueryError", "The system cannot find the file specified.");
    log.logData("ValueName", valueName ? valueName : "");
    return false;
}

bool regGetCurrentUserString(const char *keyPath, const char *valueName, StringBuffer &out, LogBase *log)
{
    if (!keyPath || !valueName)
        return false;
    // Takes the place of a null log, so the calls below can be given a reference.
    LogNull nullLog;
    LogBase &lg = log ? *log : nullLog;
    RegKey key = regOpenCurrentUserKey(keyPath, true, lg);
    if (!key) {
        lg.logError("Failed to open CURRENT USER key");
        lg.logData("path", keyPath);
        return false;
    }
    const bool ok = regQueryString(key, valueName, out, lg);
    if (!ok) {
        lg.logError("Failed to get key value");
        lg.logData("valueName", valueName);
    }
    regCloseKey(key);
    return ok;
}
