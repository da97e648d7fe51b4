// tinyproxy on 127.0.0.1 for one test, from a config of its own in the
// test's folder; its log (the requests it forwarded) goes to NAME.out there.
#pragma once
#include "../net/TlsTestSupport.h"
#include "netlib/NetTestUtil.h"

#include <memory>
#include <string>
#include <unistd.h>

namespace qbtest {

inline bool haveTinyproxy() { return run("command -v tinyproxy >/dev/null").exitCode == 0; }

// extraConfig: further lines, such as "BasicAuth USER PASSWORD\n" or "ConnectPort N\n".
inline std::unique_ptr<tlstest::ServerProcess> startTinyproxy(const TempDir &dir, const std::string &name,
                                                              const std::string &extraConfig)
{
    const int port = tlstest::freePort();
    writeFile(dir / (name + ".conf"), "Port " + std::to_string(port) +
                                          "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n" +
                                          extraConfig + (geteuid() == 0 ? "User nobody\nGroup nogroup\n" : "") +
                                          "LogLevel Info\n");
    return std::make_unique<tlstest::ServerProcess>(
        std::vector<std::string>{"tinyproxy", "-d", "-c", dir / (name + ".conf")}, port, dir / (name + ".out"));
}

// http_engine_server.py, its records in dir.
inline std::unique_ptr<tlstest::ServerProcess> startEngineServer(const TempDir &dir)
{
    const int port = tlstest::freePort();
    return std::make_unique<tlstest::ServerProcess>(
        std::vector<std::string>{"python3", QB_SOURCE_DIR "/tests/netlib/web/http_engine_server.py",
                                 std::to_string(port), dir.path().string()},
        port, dir / "origin.log");
}

} // namespace qbtest
