// Host-name resolution that a caller can time out and abort, the process-wide
// cache of resolved names, and the numeric address texts.
//
// A system resolver call cannot be interrupted, so a lookup with a progress
// monitor runs on a short-lived detached worker while the caller polls. The
// caller and the worker share one reference-counted lookup object: whoever
// lets go last frees it, so a caller that gives up (abort, time-out) never
// leaves the worker writing into freed memory. Results are published by an
// atomic busy flag (release by the worker, acquire by the caller).
#pragma once
#include "netlib/base/StringBuffer.h"

#include <atomic>
#include <cstdint>

struct addrinfo;
class LogBase;
class ProgressMonitor;
class XString;

class RefCountedObject {
public:
    RefCountedObject() = default;
    virtual ~RefCountedObject() = default;
    RefCountedObject(const RefCountedObject &) = delete;
    RefCountedObject &operator=(const RefCountedObject &) = delete;

    void incRefCount() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the object when the count drops from 1 to 0; a count that is
    // already 0 or less stays 0.
    virtual void decRefCount();
    int refCount() const { return m_refCount.load(); }

private:
    std::atomic<int> m_refCount{0};
};

// The hint flags callers pass, numbered as the library always numbered them;
// they are translated to the system's AI_* values, never passed through.
namespace AddrHint {
constexpr int kPassive = 0x01;
constexpr int kCanonName = 0x02;
constexpr int kNumericHost = 0x04;
constexpr int kNumericServ = 0x08;
// The connects' default flag: it has no meaning for the system resolver here
// and is dropped in the translation.
constexpr int kDefaultConnect = 0x80;
constexpr int kAll = 0x100;
constexpr int kAddrConfig = 0x400;
constexpr int kV4Mapped = 0x800;
int toSystemFlags(int libraryFlags);
} // namespace AddrHint

struct AddrHints {
    int flags = AddrHint::kDefaultConnect;
    int family = 0; // AF_UNSPEC, AF_INET or AF_INET6
};

// One IPv4 lookup (the first IPv4 address of a name).
class HostnameResolve : public RefCountedObject {
public:
    bool resolve(const StringBuffer &host, int socketId, uint32_t timeoutMs, uint32_t heartbeatMs, LogBase &log,
                 ProgressMonitor *pm, StringBuffer &outText, uint32_t &outAddress, bool &aborted, bool &timedOut);

private:
    static void worker(HostnameResolve *self);
    StringBuffer m_host;
    StringBuffer m_resultText;
    uint32_t m_resultAddress = 0;
    std::atomic<bool> m_busy{false};
};

// One lookup of any family; the object owns the list until the caller takes it.
class HostnameResolveIpv6 : public RefCountedObject {
public:
    ~HostnameResolveIpv6() override;
    // On success *outList is the caller's to free with freeAddrInfo.
    bool resolve(const StringBuffer &host, int port, uint32_t timeoutMs, uint32_t heartbeatMs, LogBase &log,
                 ProgressMonitor *pm, const AddrHints &hints, addrinfo **outList, bool &aborted, bool &timedOut);

private:
    static void worker(HostnameResolveIpv6 *self);
    StringBuffer m_host;
    int m_port = 0;
    AddrHints m_hints;
    addrinfo *m_list = nullptr;
    bool m_success = false;
    std::atomic<bool> m_busy{false};
};

// The IPv4 lookup with its retries (a cleaned name, then "www." before a name
// with exactly one dot).
bool resolveHostnameIpv4(const StringBuffer &host, int socketId, uint32_t timeoutMs, uint32_t heartbeatMs,
                         LogBase &log, ProgressMonitor *pm, StringBuffer &outText, uint32_t &outAddress,
                         bool &aborted, bool &timedOut);

// getaddrinfo with translated hints; the port as decimal text.
bool getAddrInfo(const char *host, int port, const AddrHints *hints, LogBase &log, addrinfo **outList);
void freeAddrInfo(addrinfo *list);

class DnsCache {
public:
    static bool lookup(const char *host, StringBuffer &outText);
    static void store(const char *host, const char *text);
    // For tests: forget everything.
    static void clearForTest();
};

// AF_INET (4 bytes) or AF_INET6 (16 bytes) to text; false for other families.
bool addressToText(int family, const unsigned char *bytes, StringBuffer &out);
// Numeric text to address bytes (4 or 16 appended to out); false when the text is not one.
bool textToAddress(int family, const char *text, unsigned char *out);
// inet_addr's acceptance: short forms count, 255.255.255.255 does not.
bool isDottedQuad(const char *text);
