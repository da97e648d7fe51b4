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

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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

    // How the server's replies to /name ended, in the order asked: "sent"
    // (whole) or "cut off" (the client hung up before). Waits until `count`
    // of them are told or the server has stopped telling for a minute, far
    // longer than any reply here trickles.
    std::vector<std::string> replyEnds(const std::string &name, size_t count) const
    {
        std::vector<std::string> ends;
        for (int quiet = 0; quiet < 1200; ++quiet) {
            ends.clear();
            std::istringstream lines(qbtest::readFile(m_dir / "server.log"));
            for (std::string line; std::getline(lines, line);)
                for (const char *end : {"sent", "cut off"})
                    if (line == std::string(end) + " " + name)
                        ends.push_back(end);
            if (ends.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ends;
    }
    // Whether a request for /name reached the server.
    bool asked(const std::string &name) const
    {
        return ("\n" + qbtest::readFile(m_dir / "server.log")).find("\nasked " + name + "\n") != std::string::npos;
    }

    qbtest::TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<tlstest::ServerProcess> m_server;
};
