// qbtool upload --url http://HOST:PORT/PATH [--field k=v]... [--file name=PATH]... [--background]
// Sends one multipart/form-data POST through the library's public upload
// class; prints the reply's status code on the first line, then its body.
// Exit 1 with the last-error text when the upload fails, and after the
// reply when its status is no success (2xx): an upload follows no redirect,
// so a 302 did not take the files either. A login written in
// the URL (http://user:password@host/...) is used, and its password is shown
// as **** in every message.
#include "Command.h"

#include "netlib/base/PrintableText.h"
#include "netlib/base/XString.h"
#include "netlib/web/ClsHttpRequest.h"
#include "netlib/web/ClsUpload.h"
#include "netlib/web/VqUpload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

bool splitUrl(const std::string &url, std::string &host, int &port, std::string &path, std::string &login,
              std::string &password)
{
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    std::string rest = url.substr(scheme.size());
    const size_t slash = rest.find('/');
    path = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string hostPort = rest.substr(0, slash);
    const size_t at = hostPort.rfind('@');
    if (at != std::string::npos) {
        const std::string userInfo = hostPort.substr(0, at);
        const size_t colon = userInfo.find(':');
        login = userInfo.substr(0, colon);
        password = colon == std::string::npos ? std::string() : userInfo.substr(colon + 1);
        hostPort = hostPort.substr(at + 1);
    }
    port = 80;
    if (!hostPort.empty() && hostPort[0] == '[') {
        const size_t close = hostPort.find(']');
        if (close == std::string::npos)
            return false;
        host = hostPort.substr(1, close - 1);
        hostPort = hostPort.substr(close + 1);
        if (!hostPort.empty() && hostPort[0] != ':')
            return false;
        if (!hostPort.empty())
            port = std::atoi(hostPort.c_str() + 1);
    } else {
        const size_t colon = hostPort.find(':');
        host = hostPort.substr(0, colon);
        if (colon != std::string::npos)
            port = std::atoi(hostPort.c_str() + colon + 1);
    }
    return !host.empty() && port > 0 && port < 65536;
}

bool splitPair(const std::string &s, std::string &k, std::string &v)
{
    const size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    k = s.substr(0, eq);
    v = s.substr(eq + 1);
    return true;
}

// The text with every occurrence of the password replaced by ****.
std::string masked(std::string text, const std::string &password)
{
    if (password.empty())
        return text;
    for (size_t pos = 0; (pos = text.find(password, pos)) != std::string::npos; pos += 4)
        text.replace(pos, password.size(), "****");
    return text;
}

} // namespace

static QbCommand cmdUpload(
    "upload", "upload --url http://HOST:PORT/PATH [--field k=v]... [--file name=PATH]... [--background]",
    [](const QbArgs &args) {
        VqUpload up;
        up.setUtf8(true); // command-line arguments are UTF-8 here
        std::string url;
        bool background = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string &a = args[i];
            std::string k, v;
            if (a == "--background") {
                background = true;
            } else if ((a == "--url" || a == "--field" || a == "--file") && i + 1 < args.size()) {
                const std::string &val = args[++i];
                if (a == "--url") {
                    url = val;
                } else if (!splitPair(val, k, v)) {
                    std::fprintf(stderr, "qbtool upload: expected NAME=VALUE after %s\n", a.c_str());
                    return 2;
                } else if (a == "--field") {
                    up.AddParam(k.c_str(), v.c_str());
                } else {
                    up.AddFileReference(k.c_str(), v.c_str());
                }
            } else {
                return qbUsage("upload");
            }
        }
        std::string host, path, login, password;
        int port = 0;
        if (url.empty())
            return qbUsage("upload");
        if (!splitUrl(url, host, port, path, login, password)) {
            std::fprintf(stderr, "qbtool upload: not an http:// URL with a host: %s\n", urlForLog(url.c_str()).c_str());
            return 2;
        }
        if (!login.empty() || !password.empty()) {
            XString l, p;
            l.setFromUtf8(login.c_str());
            p.setFromUtf8(password.c_str());
            up.impl()->SetLogin(l, p);
            p.secureClear();
        }
        up.SetHostname(host.c_str());
        up.SetPort(port);
        up.SetPath(path.c_str());
        bool ok;
        if (background) {
            if (!up.BeginUpload()) {
                std::fprintf(stderr, "qbtool upload: could not start the upload thread\n");
                return 1;
            }
            while (up.GetUploadInProgress())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ok = up.GetUploadSuccess();
        } else {
            ok = up.BlockingUpload();
        }
        if (!ok) {
            const char *err = up.LastErrorTextCStr();
            // The log's lines are the library's; what they quote of the server
            // (a status text, an error page) is escaped for the terminal.
            std::string shown;
            const std::string text = masked(err ? err : "", password);
            for (size_t at = 0; at <= text.size();) {
                const size_t nl = std::min(text.find('\n', at), text.size());
                // The log's lines end in CR LF: the CR is part of the line end.
                const size_t end = nl > at && nl < text.size() && text[nl - 1] == '\r' ? nl - 1 : nl;
                shown += printableText(std::string_view(text).substr(at, end - at));
                if (nl < text.size())
                    shown += '\n';
                at = nl + 1;
            }
            std::fprintf(stderr, "qbtool upload: upload failed\n%s\n", shown.c_str());
            return 1;
        }
        std::printf("%d\n", up.GetResponseStatus());
        VqByteData body;
        if (up.GetResponseBody(body) && body.getSize())
            std::fwrite(body.getData(), 1, body.getSize(), stdout);
        std::fflush(stdout);
        const int status = up.GetResponseStatus();
        if (status < 200 || status > 299)
            return qbFail("upload", "HTTP status %d", status);
        return 0;
    });
