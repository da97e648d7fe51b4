// qbtool http get URL [--ca FILE] [--user U] [--out FILE]
// qbtool http post URL FILE [--type MIME] [--ca FILE] [--user U] [--out FILE]
// One request through the library's HTTP engine (redirects, Basic and
// Digest logins, gzip, chunked, HTTPS). The status code comes first on a
// line of its own, then the body (or the body goes to --out). The password
// of --user comes from QB_HTTP_PASSWORD only, never from the command line
// where any user could read it. --out is replaced only by a complete body
// of a successful request; a failed one leaves an existing file as it was.
// Exit 1 with the reason when no response was obtained or the status is 400
// or more.
#include "Command.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class ErrorCollector : public LogBase {
public:
    bool logError(const char *text) override
    {
        errors.emplace_back(text ? text : "");
        return true;
    }
    std::string last() const { return errors.empty() ? "request failed" : errors.back(); }
    std::vector<std::string> errors;
};

class ReplacerSink : public Output {
public:
    explicit ReplacerSink(FileReplacer &file) : m_file(file) {}
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *, LogBase &log) override
    {
        if (m_file.write(bytes, size_t(elemSize) * count))
            return count;
        log.logError(m_file.error().c_str());
        return 0;
    }

private:
    FileReplacer &m_file;
};

// The body as it arrives, after the status line: held in memory it cost
// its size twice over and a copy at the end.
class StdoutSink : public Output {
public:
    explicit StdoutSink(const HttpResult &result) : m_result(result) {}
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *, LogBase &log) override
    {
        startBody();
        if (std::fwrite(bytes, elemSize, count, stdout) == count)
            return count;
        log.logError((std::string("cannot write to standard output: ") + std::strerror(errno)).c_str());
        return 0;
    }
    // The status line, once; true once it was written.
    void startBody()
    {
        if (!m_started)
            std::printf("%d\n", m_result.m_responseHeader.getStatusCode());
        m_started = true;
    }

private:
    const HttpResult &m_result;
    bool m_started = false;
};

} // namespace

static QbCommand cmdHttp(
    "http",
    "http get URL [--ca FILE] [--user U] [--out FILE] | http post URL FILE [--type MIME] [--ca FILE] "
    "[--user U] [--out FILE] (password in QB_HTTP_PASSWORD)",
    [](const QbArgs &args) {
        std::vector<std::string> pos;
        std::string ca, user, password, out, type;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string &a = args[i];
            if (a == "--password")
                return qbRefuse("http", "the password is read from QB_HTTP_PASSWORD, not from the command line");
            if ((a == "--ca" || a == "--user" || a == "--out" || a == "--type") && i + 1 < args.size()) {
                const std::string &v = args[++i];
                if (a == "--ca")
                    ca = v;
                else if (a == "--user")
                    user = v;
                else if (a == "--out")
                    out = v;
                else
                    type = v;
            } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
                return qbUsage("http");
            } else {
                pos.push_back(a);
            }
        }
        if (pos.empty() || (pos[0] == "get" && pos.size() != 2) || (pos[0] == "post" && pos.size() != 3))
            return qbUsage("http");
        if (pos[0] != "get" && pos[0] != "post")
            return qbRefuse("http", "unknown action: %s (get or post)", pos[0].c_str());
        if (const char *env = std::getenv("QB_HTTP_PASSWORD"))
            password = env;

        HttpConnPool pool;
        if (!ca.empty()) {
            std::string bytes;
            if (!qbReadFile(ca, bytes))
                return qbFail("http", "cannot read %s", ca.c_str());
            if (!pool.addTrustedCertificates(bytes))
                return qbFail("http", "no certificate found in %s", ca.c_str());
        }
        HttpControl settings;
        if (!user.empty()) {
            settings.Login.setFromUtf8(user.c_str());
            settings.m_password.setFromUtf8(password.c_str());
        }
        ErrorCollector log;
        HttpResult result;

        if (pos[0] == "get" && !out.empty()) {
            FileReplacer file;
            if (!file.open(out))
                return qbFail("http", "%s", file.error().c_str());
            ReplacerSink sink(file);
            const bool ok = pool.request("GET", pos[1], nullptr, std::string(), settings, sink, result, log, nullptr);
            const int status = result.m_responseHeader.getStatusCode();
            if (ok && status)
                std::printf("%d\n", status);
            if (!ok)
                return qbFail("http", "%s", log.last().c_str());
            if (status >= 400)
                return qbFail("http", "HTTP status %d", status);
            if (!file.commit())
                return qbFail("http", "%s", file.error().c_str());
            return 0;
        }
        if (pos[0] == "get") {
            StdoutSink sink(result);
            const bool ok = pool.request("GET", pos[1], nullptr, std::string(), settings, sink, result, log, nullptr);
            const int status = result.m_responseHeader.getStatusCode();
            if (ok && status)
                sink.startBody(); // a response without a body
            if (std::fflush(stdout) != 0)
                return qbFail("http", "cannot write to standard output: %s", std::strerror(errno));
            if (!ok)
                return qbFail("http", "%s", log.last().c_str());
            if (status >= 400)
                return qbFail("http", "HTTP status %d", status);
            return 0;
        }
        DataBuffer body;
        bool ok;
        {
            std::string bytes;
            if (!qbReadFile(pos[2], bytes))
                return qbFail("http", "cannot read %s", pos[2].c_str());
            DataBuffer send;
            send.append(bytes.data(), uint32_t(bytes.size()));
            ok = pool.postBody(pos[1], settings, send, type, body, result, log, nullptr);
        }
        if (!ok)
            return qbFail("http", "%s", log.last().c_str());
        const int status = result.m_responseHeader.getStatusCode();
        std::printf("%d\n", status);
        if (!out.empty()) {
            std::string err;
            if (!qbWriteFile(out, std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()), &err))
                return qbFail("http", "%s", err.c_str());
        } else if (body.getSize()) {
            std::fwrite(body.getData(), 1, body.getSize(), stdout);
        }
        std::fflush(stdout);
        if (status >= 400)
            return qbFail("http", "HTTP status %d", status);
        return 0;
    });
