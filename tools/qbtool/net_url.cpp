// qbtool url resolve BASE REFERENCE: the reference resolved against the base
// (RFC 3986 section 5.2), as a redirect's Location is. qbtool url crack URL:
// the URL's host, port, path, query and fragment, one per line.
// qbtool mimehdr CHARSET FILE: the "Name: value" lines of FILE (UTF-8) written
// back as a MIME header in the charset, encoded and folded.
// Exit 0 on success, 1 when the file cannot be read or the charset is
// unknown, 2 on a usage error.
#include "Command.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/vqCharset.h"
#include "netlib/web/MimeHeader.h"
#include "netlib/web/TesvarnUrl.h"

#include <cstdio>
#include <string>

static QbCommand urlCommand("url", "url resolve BASE REFERENCE | url crack URL", [](const QbArgs &args) -> int {
    LogNull log;
    if (args.size() == 3 && args[0] == "resolve") {
        StringBuffer out;
        resolveRedirectUrl(args[1].c_str(), args[2].c_str(), out, log);
        std::printf("%s\n", out.getString());
        return 0;
    }
    if (args.size() == 2 && args[0] == "crack") {
        StringBuffer host, login, password, path, query, fragment;
        int port = 0;
        crackUrl(args[1].c_str(), host, port, login, password, path, query, fragment, nullptr);
        std::printf("%s\n%d\n%s\n%s\n%s\n", host.getString(), port, path.getString(), query.getString(),
                    fragment.getString());
        return 0;
    }
    std::fprintf(stderr, "usage: qbtool url resolve BASE REFERENCE | qbtool url crack URL\n");
    return 2;
});

static QbCommand mimehdrCommand("mimehdr", "mimehdr CHARSET FILE", [](const QbArgs &args) -> int {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: qbtool mimehdr CHARSET FILE\n");
        return 2;
    }
    _vqCharset cs;
    if (!cs.setByName(args[0].c_str()) || cs.getCodePage() == 0) {
        std::fprintf(stderr, "qbtool mimehdr: unknown charset %s\n", args[0].c_str());
        return 1;
    }
    std::string text;
    if (!qbReadFile(args[1], text)) {
        std::fprintf(stderr, "qbtool mimehdr: cannot read %s\n", args[1].c_str());
        return 1;
    }
    LogNull log;
    MimeHeader h;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ')
            value.erase(0, 1);
        auto *f = new MimeField();
        f->setNameValue(line.substr(0, colon).c_str(), value.c_str(), log);
        h.addField(f);
    }
    StringBuffer out;
    h.AssembleMimeHeader(out, nullptr, cs, false, log, false);
    std::fwrite(out.getString(), 1, static_cast<size_t>(out.getLength()), stdout);
    std::printf("\r\n");
    return 0;
});
