// System services of the component library on Linux: user and host names,
// sleeping, system message texts, the system random source, and the
// registry reader, which here has no registry to read and answers "absent".
//
// The ANSI and OEM code pages are fixed here and nowhere else: text that the
// library calls ANSI is Windows-1252 on this platform.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstddef>
#include <cstdint>

class LogBase;
class StringBuffer;

constexpr int kAnsiCodePage = 1252;
constexpr int kOemCodePage = 437;
inline int ansiCodePage() { return kAnsiCodePage; }
inline int oemCodePage() { return kOemCodePage; }

void sleepMs(unsigned ms);
// Append the name, or nothing when it cannot be read. Looked up once per
// effective user id.
void getUserName(StringBuffer &out);
void getComputerName(StringBuffer &out);
// The system's text for an error number (errno, 0 included), appended; false when none.
bool formatSystemMessage(int errorCode, StringBuffer &out);

// Fills buffer with count bytes from the kernel's random source (getrandom):
// the only source for keys, nonces, challenges and salts. False for a null
// buffer or when the source fails.
bool systemRandomBytes(size_t count, void *buffer);
// The calling thread's id, for seeding only.
uint32_t currentThreadId();

// The file layer asks this to pick between narrow and wide file calls; no
// Linux system is version 4.
class WindowsVersion : public TesvarnObject {
public:
    WindowsVersion() = default;
    ~WindowsVersion() override = default;
    bool isMajorVersion4() const { return false; }
};

// Registry keys. A RegKey is an opaque handle; the predefined roots exist so
// callers can name them, but no key below them can be opened here.
using RegKey = void *;
extern const RegKey kRegClassesRoot;
extern const RegKey kRegCurrentUser;
extern const RegKey kRegLocalMachine;
extern const RegKey kRegUsers;

// Null: no key exists below the roots. A null path is also null; a path whose
// parts are all empty is the root itself.
RegKey regOpenKeyPath(RegKey root, const char *path, bool readOnly, LogBase &log);
RegKey regOpenLocalMachineKey(const char *path, bool readOnly, LogBase &log);
RegKey regOpenCurrentUserKey(const char *path, bool readOnly, LogBase &log);
// Leaves the predefined roots open.
void regCloseKey(RegKey key);
// False: there are no values to read; the reason is logged.
bool regQueryString(RegKey key, const char *valueName, StringBuffer &out, LogBase &log);
// False with the failure logged; log may be null.
bool regGetCurrentUserString(const char *keyPath, const char *valueName, StringBuffer &out, LogBase *log);
