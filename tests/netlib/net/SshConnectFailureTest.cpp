// An SSH connection that cannot be made says why: the first error, which
// qbtool ssh-tunnel and the last-error text show, carries the system's
// reason, with a bounded connect wait and with a plain blocking connect.
#include "netlib/base/LogBase.h"
#include "netlib/net/SshTransport.h"
#include "TlsTestSupport.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class FirstError : public LogBase {
public:
    std::string first;
    bool logError(const char *t) override
    {
        if (first.empty() && t)
            first = t;
        return true;
    }
};
} // namespace

TEST(SshConnectFailure, TheFirstErrorSaysWhy)
{
    const int port = tlstest::freePort(); // nothing listens there
    for (uint32_t timeoutMs : {7000u, 0u}) {
        SCOPED_TRACE(timeoutMs);
        SshTransport t;
        t.socket().setConnectTimeoutMs(timeoutMs);
        FirstError log;
        EXPECT_FALSE(t.connect("127.0.0.1", port, nullptr, log));
        EXPECT_NE(log.first.find("Connection refused"), std::string::npos) << log.first;
    }
    const auto r = qbtest::run("QB_SSH_PASSWORD=x " + qbtest::shellQuote(qbtest::qbtool()) +
                               " ssh-tunnel 127.0.0.1 " + std::to_string(port) +
                               " user 127.0.0.1 9 --known-hosts /dev/null 2>&1");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("Connection refused"), std::string::npos) << r.out;
}
