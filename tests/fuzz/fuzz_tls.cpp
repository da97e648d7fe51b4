// Fuzz target for the TLS client: the input is what a server sends. The
// first byte picks the offered version and whether the bytes meet a client
// in its handshake or one reading application data; the rest is served as
// the server's byte stream. Build with -DQB_FUZZ=ON and clang; run e.g.
//   build-fuzz/tests/fuzz/fuzz_tls -max_len=65536 -max_total_time=600 CORPUS/
// Aborts when a record read hands out more application data than arrived.
#include "FuzzCheck.h"
#include "netlib/base/LogBase.h"
#include "netlib/net/PerformanceMon.h"
#include "netlib/net/TlsEndpoint.h"
#include "netlib/net/TlsProtocol.h"

#include <cstdint>
#include <cstring>

namespace {

// Serves the input as the network; running out of input is a time-out.
class FuzzEndpoint : public TlsEndpoint {
public:
    FuzzEndpoint(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool isConnected() override { return m_open; }
    void close(LogBase &) override { m_open = false; }
    bool readN(uint32_t n, DataBuffer &dest, SocketReadParams &rp, LogBase &, uint32_t &count) override
    {
        count = 0;
        if (m_size - m_pos < n) {
            rp.timedOut = true;
            return false;
        }
        dest.append(m_data + m_pos, n);
        m_pos += n;
        count = n;
        return true;
    }
    uint32_t getMaxReadIdleMs() override { return 1; }
    bool sendBytes(const DataBuffer &db, uint32_t, uint32_t, LogBase &, ProgressMonitor *) override
    {
        return m_open && db.getSize() != 0;
    }
    bool waitForData(uint32_t, uint32_t, ProgressMonitor *, bool &, bool &, bool &timedOut, LogBase &) override
    {
        if (m_pos < m_size)
            return true;
        timedOut = true;
        return false;
    }
    size_t consumed() const { return m_pos; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_open = true;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t mode = data[0];
    FuzzEndpoint ep(data + 1, size - 1);
    TlsProtocol p;
    p.setVersion(3, (mode & 1) ? 0 : 1);
    SocketReadParams rp;
    LogNull log;
    const bool verbose = (mode & 4) != 0;
    if (mode & 2) {
        p.clientHandshake(ep, rp, log, verbose);
    }
    for (int i = 0; i < 64 && ep.consumed() < size - 1; ++i) {
        DataBuffer out;
        const bool ok = p.readApplicationData(ep, rp, out, nullptr, log, verbose);
        fuzzCheck(out.getSize() <= size, "application data larger than the input");
        if (!ok && !ep.isConnected())
            break;
        if (!ok && ep.consumed() >= size - 1)
            break;
    }
    return 0;
}
