// A fixture running raw_reply_server.py on 127.0.0.1 over a temporary
// folder: the server answers GET or POST /NAME with the file NAME as it
// stands (see the script for its other paths).
#pragma once
#include "../net/TlsTestSupport.h"
#include "TestUtil.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class RawReplyServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_port = tlstest::freePort();
        m_server = std::make_unique<tlstest::ServerProcess>(
            std::vector<std::string>{"python3", QB_SOURCE_DIR "/tests/netlib/web/raw_reply_server.py",
                                     std::to_string(m_port), m_dir.path().string()},
            m_port, m_dir / "server.log");
        ASSERT_TRUE(m_server->ready()) << qbtest::readFile(m_dir / "server.log");
    }
    // Writes the reply the server sends for /name.
    void reply(const std::string &name, const std::string &bytes) { qbtest::writeFile(m_dir / name, bytes); }
    std::string url(const std::string &name) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name;
    }
    // A GET of /name into memory on a pool of its own; readTimeoutSec 0
    // keeps the settings' default.
    bool fetch(const std::string &name, DataBuffer &body, HttpResult &result, tlstest::CollectLog &log,
               int readTimeoutSec = 0)
    {
        HttpConnPool pool;
        HttpControl settings;
        if (readTimeoutSec)
            settings.ReadTimeoutSec = readTimeoutSec;
        return pool.quickRequest(url(name), settings, body, result, log, nullptr);
    }

    qbtest::TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<tlstest::ServerProcess> m_server;
};
