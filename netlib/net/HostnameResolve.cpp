/*
 * Turns host names into addresses through getaddrinfo and converts addresses to and from text.
 * With a heartbeat and a monitor, a lookup runs on a detached thread while the caller polls a busy
 * flag, so it can give up on an abort or a time-out; reference counting keeps the lookup object
 * alive for whichever side finishes last. IPv4 lookups made that way also share a process-wide
 * cache behind a mutex. resolveHostnameIpv4 sits on top and retries with repaired forms of the
 * name within one time budget.
 */
#include "netlib/net/HostnameResolve.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

void RefCountedObject::decRefCount()
{
    // The compare-exchange reloads cur when it fails, so after the loop cur is the count before
    // this call's decrement. Only the caller that took it from 1 to 0 deletes; a count already at
    // or below zero is set to 0 and deletes nothing.
    int cur = m_refCount.load();
    while (true) {
        if (cur <= 0) {
            m_refCount.store(0);
            return;
        }
        if (m_refCount.compare_exchange_weak(cur, cur - 1, std::memory_order_acq_rel))
            break;
    }
    if (cur == 1)
        delete this;
}

// Maps each known AddrHint bit to the platform's AI_ constant; bits without a mapping are dropped.
int AddrHint::toSystemFlags(int f)
{
    int out = 0;
    if (f & kPassive)
        out |= AI_PASSIVE;
    if (f & kCanonName)
        out |= AI_CANONNAME;
    if (f & kNumericHost)
        out |= AI_NUMERICHOST;
    if (f & kNumericServ)
        out |= AI_NUMERICSERV;
    if (f & kAll)
        out |= AI_ALL;
    if (f & kAddrConfig)
        out |= AI_ADDRCONFIG;
    if (f & kV4Mapped)
        out |= AI_V4MAPPED;
    return out;
}

namespace {

// The host as a resolver wants it: no scheme, no path, no port.
bool cleanHost(const StringBuffer &given, StringBuffer &host, LogBase &log)
{
    host.setSb(given);
    host.replaceFirstOccurrence("http://", "");
    host.replaceFirstOccurrence("https://", "");
    host.chopAtFirstChar('/');
    // One lone colon marks a port, so "example.com:8080" becomes "example.com". A text with "::"
    // or with several colons is taken for an IPv6 literal and kept whole.
    if (!host.containsSubstring("::") && host.countChar(':') == 1)
        host.chopAtFirstChar(':');
    host.trimWhitespace();
    if (host.isEmpty()) {
        log.logError("Invalid hostname for resolving hostname to IP address.");
        log.logDataSb("hostname", given);
        return false;
    }
    return true;
}

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The caller's side of a worker lookup: poll busy, honour abort and time-out.
// Answers true when the worker finished.
bool pollWorker(const std::atomic<bool> &busy, uint32_t timeoutMs, uint32_t heartbeatMs, ProgressMonitor *pm,
                LogBase &log, bool &aborted, bool &timedOut, const char *timeoutError)
{
    // Elapsed time is an unsigned difference, which stays right when the millisecond tick wraps
    // past zero. A timeoutMs of 0 means no limit.
    const uint32_t start = LogBase::tickCountMs();
    uint32_t pass = 0;
    uint32_t counter = 0;
    while (busy.load(std::memory_order_acquire)) {
        ++pass;
        // Short sleeps let a quick lookup return promptly, longer ones spare the processor on a
        // slow one. With heartbeatMs 300 the first abort check comes after 200 passes of 2 ms and
        // 100 of 10 ms, so after at least 1400 ms.
        sleepMs(pass <= 200 ? 2 : 10);
        // The heartbeat counts polling passes, as it always has.
        if (++counter >= heartbeatMs) {
            counter = 0;
            if (pm && pm->abortCheck(heartbeatMs)) {
                aborted = true;
                log.logError("DNS lookup aborted by application callback");
                return false;
            }
        }
        if (timeoutMs && LogBase::tickCountMs() - start > timeoutMs) {
            timedOut = true;
            if (timeoutError)
                log.logError(timeoutError);
            return false;
        }
    }
    return true;
}

// Takes the first IPv4 entry of the resolver's list. The address stays in network byte order, and
// the text is appended, so callers pass an empty buffer.
bool firstIpv4(const char *host, uint32_t &address, StringBuffer &text)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res)
        return false;
    bool ok = false;
    for (addrinfo *p = res; p; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            const auto *sin = reinterpret_cast<const sockaddr_in *>(p->ai_addr);
            address = sin->sin_addr.s_addr;
            addressToText(AF_INET, reinterpret_cast<const unsigned char *>(&sin->sin_addr), text);
            ok = true;
            break;
        }
    }
    freeaddrinfo(res);
    return ok;
}

} // namespace

void HostnameResolve::worker(HostnameResolve *self)
{
    // An exception leaving a detached thread would end the process, and a busy flag left up would
    // keep the caller polling. Failure is therefore swallowed here and shows only as an empty
    // result text.
    try {
        uint32_t addr = 0;
        StringBuffer text;
        if (firstIpv4(self->m_host.getString(), addr, text)) {
            self->m_resultAddress = addr;
            self->m_resultText.setSb(text);
        }
    } catch (...) {
    }
    // The release store pairs with the acquire load in pollWorker, so a caller that sees the flag
    // down also sees the results. It must come before decRefCount, which may delete the object.
    self->m_busy.store(false, std::memory_order_release);
    self->decRefCount();
}

bool HostnameResolve::resolve(const StringBuffer &given, int, uint32_t timeoutMs, uint32_t heartbeatMs, LogBase &log,
                              ProgressMonitor *pm, StringBuffer &outText, uint32_t &outAddress, bool &aborted,
                              bool &timedOut)
{
    outText.clear();
    outAddress = 0;
    aborted = false;
    timedOut = false;
    if (!cleanHost(given, m_host, log))
        return false;
    if (pm)
        pm->progressInfo("HostnameResolve", m_host.getString());
    // Without a heartbeat or a monitor nobody could ask for an abort, so the lookup runs on the
    // calling thread. The time-out does not apply on this path, and the cache is neither read nor
    // filled.
    if (!heartbeatMs || !pm) {
        log.logInfo("Resolving domain name (IPV4) via getaddrinfo");
        if (!firstIpv4(m_host.getString(), outAddress, outText))
            return false;
        if (pm)
            pm->progressInfo("ResolvedToIp", outText.getString());
        return true;
    }
    log.logDataSb("dnsCacheLookup", m_host);
    StringBuffer cached;
    if (DnsCache::lookup(m_host.getString(), cached) && !cached.isEmpty()) {
        unsigned char b[4];
        // The cache lookup passes an address text straight through, including short forms such as
        // "127.1". This stricter parse wants four parts, so such a form falls through to the
        // worker.
        if (textToAddress(AF_INET, cached.getString(), b)) {
            std::memcpy(&outAddress, b, 4);
            outText.setSb(cached);
            pm->progressInfo("ResolvedToIp", cached.getString());
            log.logDataSb("dnsCacheHit", cached);
            return true;
        }
    }
    // The flag goes up and the worker's reference is taken before the thread starts; otherwise the
    // worker could finish first, and the poll would then wait on a flag nobody lowers.
    m_busy.store(true);
    incRefCount();
    try {
        std::thread(worker, this).detach();
    } catch (...) {
        m_busy.store(false);
        log.logError("Failed to start background thread for resolving IPV4 domain name.");
        // No worker exists to give back its reference, so it is dropped here.
        decRefCount();
        return false;
    }
    log.logInfo("Resolving domain name (IPV4)");
    // After an abort or time-out the worker may still be writing the result fields, so they are
    // not read. The null text leaves a time-out unlogged at this level.
    if (!pollWorker(m_busy, timeoutMs, heartbeatMs, pm, log, aborted, timedOut, nullptr))
        return false;
    outText.setSb(m_resultText);
    outAddress = m_resultAddress;
    if (!outText.isEmpty()) {
        DnsCache::store(m_host.getString(), outText.getString());
        pm->progressInfo("ResolvedToIp", outText.getString());
    }
    return !outText.isEmpty();
}

// Frees a list that no caller took, such as one a worker delivered after its caller had given up.
HostnameResolveIpv6::~HostnameResolveIpv6() { freeAddrInfo(m_list); }

void HostnameResolveIpv6::worker(HostnameResolveIpv6 *self)
{
    try {
        // The worker may outlive the call that started it, so it must not touch the caller's log.
        LogNull quiet;
        self->m_success = getAddrInfo(self->m_host.getString(), self->m_port, &self->m_hints, quiet, &self->m_list);
    } catch (...) {
        self->m_success = false;
    }
    self->m_busy.store(false, std::memory_order_release);
    self->decRefCount();
}

bool HostnameResolveIpv6::resolve(const StringBuffer &given, int port, uint32_t timeoutMs, uint32_t heartbeatMs,
                                  LogBase &log, ProgressMonitor *pm, const AddrHints &hints, addrinfo **outList,
                                  bool &aborted, bool &timedOut)
{
    aborted = false;
    timedOut = false;
    if (outList)
        *outList = nullptr;
    if (!cleanHost(given, m_host, log))
        return false;
    m_port = port;
    if (pm)
        pm->progressInfo("HostnameResolve", m_host.getString());
    if (!heartbeatMs || !pm)
        return getAddrInfo(m_host.getString(), port, &hints, log, outList);
    // The hints are copied into the object because the caller's own may be gone while an abandoned
    // worker still runs.
    m_hints = hints;
    m_success = false;
    m_busy.store(true);
    incRefCount();
    try {
        std::thread(worker, this).detach();
    } catch (...) {
        m_busy.store(false);
        log.logError("Failed to start background thread for resolving domain name.");
        decRefCount();
        return false;
    }
    log.logInfo("Resolving domain name (IPV4/IPV6)...");
    if (!pollWorker(m_busy, timeoutMs, heartbeatMs, pm, log, aborted, timedOut, "Timeout in resolving domain name."))
        return false;
    if (!m_success)
        return false;
    // The worker is done: the list moves to the caller.
    *outList = m_list;
    // Ownership moves with the pointer: were m_list kept, the destructor would free the list the
    // caller now holds. The caller releases it with freeAddrInfo.
    m_list = nullptr;
    return true;
}

// Blocking lookup shared by the direct path and the IPv6 worker. On success the caller owns the
// list; on failure it gets null.
bool getAddrInfo(const char *host, int port, const AddrHints *hints, LogBase &log, addrinfo **outList)
{
    if (!hints) {
        log.logError("No hints for getaddrinfo.");
        return false;
    }
    if (!outList) {
        log.logError("No results object for getaddrinfo.");
        return false;
    }
    *outList = nullptr;
    addrinfo h{};
    h.ai_flags = AddrHint::toSystemFlags(hints->flags);
    h.ai_family = hints->family;
    h.ai_socktype = SOCK_STREAM;
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", port);
    const int rc = getaddrinfo(host, portText, &h, outList);
    if (rc != 0) {
        log.logError("Failed to get host address info. (3)");
        log.logData("SocketError", gai_strerror(rc));
        log.logData("hostOrIpAddr", host);
        log.logDataLong("port", port);
        *outList = nullptr;
        return false;
    }
    return true;
}

void freeAddrInfo(addrinfo *list)
{
    if (list)
        freeaddrinfo(list);
}

bool resolveHostnameIpv4(const StringBuffer &host, int socketId, uint32_t timeoutMs, uint32_t heartbeatMs,
                         LogBase &log, ProgressMonitor *pm, StringBuffer &outText, uint32_t &outAddress,
                         bool &aborted, bool &timedOut)
{
    outText.clear();
    outAddress = 0;
    aborted = timedOut = false;
    auto attempt = [&](const StringBuffer &name, uint32_t limit) {
        // Each attempt gets a fresh object, since a worker abandoned by an earlier one may still
        // be writing to its own.
        auto *r = new HostnameResolve;
        r->incRefCount();
        const bool ok = r->resolve(name, socketId, limit, heartbeatMs, log, pm, outText, outAddress, aborted, timedOut);
        r->decRefCount();
        return ok && !outText.isEmpty();
    };
    uint32_t start = LogBase::tickCountMs();
    if (attempt(host, timeoutMs))
        return true;
    if (aborted)
        return false;
    // Charges the time used to the budget: 1200 ms out of 5000 leaves 3800 for the next attempt.
    // Using up the whole budget fails, so the remainder never becomes 0, which would mean no
    // limit.
    auto timeCheck = [&]() {
        if (!timeoutMs)
            return true;
        const uint32_t elapsed = LogBase::tickCountMs() - start;
        if (elapsed >= timeoutMs) {
            timedOut = true;
            log.logError("DNS timed out.");
            return false;
        }
        timeoutMs -= elapsed;
        return true;
    };
    if (!timeCheck())
        return false;
    StringBuffer cleaned(host);
    cleaned.trimWhitespace();
    for (char c : std::string(" \t\r\n'\"<>:/@?"))
        cleaned.removeChar(c);
    if (cleaned.isEmpty())
        return false;
    cleaned.toLowerCase();
    // Lengths are compared because only removed characters justify a second lookup; a change of
    // case alone does not, as DNS names ignore case.
    if (cleaned.getLength() != host.getLength()) {
        start = LogBase::tickCountMs();
        if (attempt(cleaned, timeoutMs))
            return true;
        if (aborted || !timeCheck())
            return false;
    }
    // Exactly one dot suggests a bare domain, so "example.com" gets the prefix while
    // "mail.example.com" and "localhost" do not.
    if (cleaned.countChar('.') == 1) {
        StringBuffer www("www.");
        www.appendSb(cleaned);
        if (attempt(www, timeoutMs))
            return true;
    }
    return false;
}

namespace {
// Two generations of host-to-address texts. The lock guards both maps and the counter; current is
// always a valid map, while previous is null until the first rotation.
struct DnsCacheState {
    std::mutex lock;
    std::unique_ptr<std::map<std::string, std::string>> current = std::make_unique<std::map<std::string, std::string>>();
    std::unique_ptr<std::map<std::string, std::string>> previous;
    int stores = 0;
};
DnsCacheState &cacheState()
{
    static DnsCacheState state; // created once, thread-safe since C++11
    return state;
}
} // namespace

bool DnsCache::lookup(const char *host, StringBuffer &out)
{
    out.clear();
    if (!host)
        return false;
    if (isDottedQuad(host)) {
        out.setString(host);
        return true;
    }
    auto &s = cacheState();
    std::lock_guard<std::mutex> g(s.lock);
    // The newer generation is searched first, so a fresh entry hides an older one for the same
    // host. Keys are compared exactly, including case.
    for (auto *m : {s.current.get(), s.previous.get()}) {
        if (!m)
            continue;
        auto it = m->find(host);
        if (it != m->end()) {
            out.setString(it->second.c_str());
            return true;
        }
    }
    return false;
}

void DnsCache::store(const char *host, const char *text)
{
    if (!host || !text)
        return;
    auto &s = cacheState();
    std::lock_guard<std::mutex> g(s.lock);
    // Bounds the cache without tracking ages: the 801st store moves the full map to previous,
    // drops the one before it and starts an empty map. Repeated stores of one host count too.
    if (s.stores >= 800) {
        s.previous = std::move(s.current);
        s.current = std::make_unique<std::map<std::string, std::string>>();
        s.stores = 0;
    }
    (*s.current)[host] = text;
    ++s.stores;
}

void DnsCache::clearForTest()
{
    auto &s = cacheState();
    std::lock_guard<std::mutex> g(s.lock);
    s.current = std::make_unique<std::map<std::string, std::string>>();
    s.previous.reset();
    s.stores = 0;
}

bool isDottedQuad(const char *text)
{
    if (!text)
        return false;
    in_addr a{};
    // inet_aton accepts what inet_addr accepts; the broadcast address is
    // inet_addr's error value and so never counts.
    return inet_aton(text, &a) != 0 && a.s_addr != INADDR_NONE;
}

// Appends to out. The bytes are in network order: 4 are read for AF_INET and 16 for AF_INET6;
// another family appends nothing and fails.
bool addressToText(int family, const unsigned char *b, StringBuffer &out)
{
    char buf[64];
    if (family == AF_INET) {
        std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        out.append(buf);
        return true;
    }
    if (family != AF_INET6)
        return false;
    static const unsigned char zero[16] = {};
    bool first10Zero = std::memcmp(b, zero, 10) == 0;
    if (first10Zero && b[10] == 0xFF && b[11] == 0xFF) {
        std::snprintf(buf, sizeof buf, "::ffff:%d.%d.%d.%d", b[12], b[13], b[14], b[15]);
        out.append(buf);
        return true;
    }
    const bool unspecified = std::memcmp(b, zero, 16) == 0;
    const bool loopback = std::memcmp(b, zero, 15) == 0 && b[15] == 1;
    if (std::memcmp(b, zero, 12) == 0 && !unspecified && !loopback) {
        std::snprintf(buf, sizeof buf, "::%d.%d.%d.%d", b[12], b[13], b[14], b[15]);
        out.append(buf);
        return true;
    }
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = (b[2 * i] << 8) | b[2 * i + 1];
    int bestStart = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        // The strict comparison keeps the first of equally long zero runs, so 2001:db8:0:0:1:0:0:1
        // becomes "2001:db8::1:0:0:1".
        if (j - i > bestLen) {
            bestLen = j - i;
            bestStart = i;
        }
        i = j;
    }
    std::string s;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            s += "::";
            // Skips the rest of the run; the loop's own increment steps past its last group.
            i += bestLen - 1;
            continue;
        }
        if (!s.empty() && s.back() != ':')
            s += ':';
        std::snprintf(buf, sizeof buf, "%x", groups[i]);
        s += buf;
    }
    out.append(s.c_str());
    return true;
}

// Writes out only on success: 4 bytes for AF_INET, 16 for AF_INET6, in network order.
bool textToAddress(int family, const char *text, unsigned char *out)
{
    if (!text)
        return false;
    if (family == AF_INET) {
        unsigned char bytes[4];
        int part = 0;
        const char *p = text;
        while (true) {
            if (*p < '0' || *p > '9')
                return false;
            unsigned v = 0;
            int digits = 0;
            while (*p >= '0' && *p <= '9') {
                v = v * 10 + static_cast<unsigned>(*p - '0');
                // Checking after each digit keeps v from overflowing, and the digit limit bounds
                // runs of leading zeros. Parts are read as decimal, so "010" is 10.
                if (v > 255 || ++digits > 10)
                    return false;
                ++p;
            }
            if (part >= 4)
                return false;
            bytes[part++] = static_cast<unsigned char>(v);
            if (*p == '\0')
                break;
            if (*p != '.')
                return false;
            ++p;
        }
        // Rejects short forms such as "1.2.3"; a fifth part has already failed above, and a
        // trailing dot fails the digit check.
        if (part != 4)
            return false;
        std::memcpy(out, bytes, 4);
        return true;
    }
    if (family == AF_INET6) {
        in6_addr a{};
        if (inet_pton(AF_INET6, text, &a) != 1)
            return false;
        std::memcpy(out, &a, 16);
        return true;
    }
    return false;
}
