// The engine's peer for one test: tests/netlib/web/ntlm_server.py on a free
// port of 127.0.0.1 (logins, cache pages, text and body endpoints, echo), a
// connection pool and its settings.
#pragma once
#include "../net/TlsTestSupport.h"
#include "TestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qbtest {

class EnginePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_port = tlstest::freePort();
        m_server = std::make_unique<tlstest::ServerProcess>(
            std::vector<std::string>{"python3", QB_SOURCE_DIR "/tests/netlib/web/ntlm_server.py",
                                     std::to_string(m_port), m_dir.path().string()},
            m_port, m_dir / "stdout.log");
        ASSERT_TRUE(m_server->ready()) << readFile(m_dir / "stdout.log");
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // What the server wrote about the logins and cache requests it saw.
    std::string serverLog() const { return readFile(m_dir / "auth.log"); }
    static std::string str(const DataBuffer &b)
    {
        return std::string(reinterpret_cast<const char *>(b.getData()), b.getSize());
    }

    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<tlstest::ServerProcess> m_server;
    HttpConnPool pool;
    HttpControl settings;
};

} // namespace qbtest
