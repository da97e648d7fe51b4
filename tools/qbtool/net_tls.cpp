// qbtool tls-get HOST PORT PATH [--ca FILE] [--servername NAME] [--protocol ssl3|tls1]
// One HTTP GET over the library's own TLS client. The first line names the
// negotiated protocol and cipher suite as OpenSSL does ("TLSv1<TAB>AES256-SHA"),
// then the response follows as received. Exit 1 with the reason when the
// connection, the handshake (the server's certificate included) or the
// exchange fails.
#include "Command.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/PrintableText.h"
#include "netlib/net/SChannelTesvarn.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Keeps the error lines, so the first (most specific) can be reported.
class TlsErrorCollector : public LogBase {
public:
    // A null text is stored as an empty string, so each call leaves one entry and errors.front()
    // is the earliest since the last clear.
    bool logError(const char *text) override
    {
        errors.emplace_back(text ? text : "");
        return true;
    }
    std::vector<std::string> errors;
};

} // namespace

static QbCommand cmdTlsGet(
    "tls-get", "tls-get HOST PORT PATH [--ca FILE] [--servername NAME] [--protocol ssl3|tls1]",
    [](const QbArgs &args) {
        std::vector<std::string> pos;
        std::string caFile, serverName, protocol = "tls1";
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string &a = args[i];
            // Options may stand anywhere among the positional arguments. The conditional picks the
            // variable to assign, and ++i consumes the value, so a value starting with dashes is
            // taken as it is. A repeated option overwrites the earlier one.
            if ((a == "--ca" || a == "--servername" || a == "--protocol") && i + 1 < args.size()) {
                (a == "--ca" ? caFile : a == "--servername" ? serverName : protocol) = args[++i];
            } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
                // Also reached by a known option in last place, since it has no value to take.
                return qbUsage("tls-get");
            } else {
                pos.push_back(a);
            }
        }
        if (pos.size() != 3)
            return qbUsage("tls-get");
        char *end = nullptr;
        const long port = std::strtol(pos[1].c_str(), &end, 10);
        // "80a" stops at the a, and 70000 is out of range. An empty string parses as 0 and is
        // caught by the lower bound.
        if (!end || *end || port <= 0 || port > 65535)
            return qbRefuse("tls-get", "invalid port: %s", pos[1].c_str());
        if (protocol != "ssl3" && protocol != "tls1")
            return qbRefuse("tls-get", "unknown protocol: %s (ssl3 or tls1)", protocol.c_str());

        SChannelTesvarn ch;
        // The check above leaves just two possible names, so one comparison is enough.
        ch.setSslProtocol(protocol == "ssl3" ? "SSL 3.0" : "TLS 1.0");
        if (!caFile.empty()) {
            std::string bytes;
            if (!qbReadFile(caFile, bytes))
                return qbFail("tls-get", "cannot read %s", caFile.c_str());
            // The certificates have to be in place before connectTls, because the handshake judges
            // the server's certificate.
            if (!ch.addTrustedCertificates(bytes))
                return qbFail("tls-get", "no certificate found in %s", caFile.c_str());
        }
        if (!serverName.empty())
            ch.setServerName(serverName.c_str());

        TlsErrorCollector log;
        bool lookupFailed = false;
        if (!ch.connectTls(pos[0].c_str(), static_cast<uint32_t>(port), 15000, 0, log, lookupFailed, nullptr, nullptr,
                           false)) {
            // A certificate error is reported in preference to the log, as it names the cause
            // directly.
            if (!ch.lastCertError().empty())
                return qbFail("tls-get", "server certificate rejected: %s", printableText(ch.lastCertError()).c_str());
            // front() on an empty vector is undefined, hence the fixed text when nothing was
            // logged.
            return qbFail("tls-get", "%s", printableText(log.errors.empty() ? "connection failed" : log.errors.front()).c_str());
        }
        std::printf("%s\t%s\n", ch.protocolName(), ch.suiteName());
        const std::string host = serverName.empty() ? pos[0] : serverName;
        // HTTP/1.0 with Connection: close asks the server to end the connection after the
        // response; the loop below relies on that, as it does not parse lengths. PATH is inserted
        // as typed, so it must bring its own leading slash.
        const std::string request =
            "GET " + pos[2] + " HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\nUser-Agent: qbtool\r\n\r\n";
        if (!ch.secureSend(reinterpret_cast<const unsigned char *>(request.data()),
                           static_cast<uint32_t>(request.size()), 0, 15000, log, nullptr))
            return qbFail("tls-get", "%s", printableText(log.errors.empty() ? "sending failed" : log.errors.front()).c_str());
        // Read until the server ends the session (close_notify) or drops the connection.
        while (true) {
            DataBuffer chunk;
            bool timedOut = false, aborted = false, fatal = false, endOfSession = false, closed = false;
            // Cleared each round, so a failure reports an error from its own read and not an older
            // one.
            log.errors.clear();
            const bool ok = ch.secureReceive(chunk, 0, 15000, log, nullptr, timedOut, aborted, fatal, endOfSession,
                                             closed, 1);
            // Written before the result is looked at, so bytes delivered along with an end or a
            // failure are not lost.
            if (chunk.getSize())
                std::fwrite(chunk.getData(), 1, chunk.getSize(), stdout);
            if (ok)
                continue;
            // A closed connection counts as the normal end only without a timeout; endOfSession is
            // enough by itself.
            if (endOfSession || (closed && !timedOut))
                break;
            // Pushes out the part already received before the failure is reported.
            std::fflush(stdout);
            return qbFail("tls-get", "%s", printableText(log.errors.empty() ? "receiving failed" : log.errors.front()).c_str());
        }
        // The response is complete by now, so trouble while closing is not reported and does not
        // change the exit status.
        LogNull quiet;
        ch.closeTls(true, true, 0, 5000, quiet, nullptr);
        std::fflush(stdout);
        return 0;
    });
