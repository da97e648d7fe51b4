/*
 * Runs one blocking GET on its own libcurl handle and sorts the outcome into not started, failed
 * on the way, or answered. httpGet checks the address, gets the call table and sets the options;
 * during easy_perform libcurl passes the body in pieces to collect, which appends them through
 * Sink straight to the reply.
 */
#include "platform/HttpGet.h"

#include "platform/CurlLibrary.h"


namespace qb {

namespace {

struct Sink {
    QByteArray *body;
    qsizetype limit;
};

size_t collect(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    // With a limit of 10 and 8 bytes held, room is 2: a piece of 5 adds 2, and later pieces add
    // nothing.
    const qsizetype room = sink->limit - sink->body->size();
    if (room > 0)
        sink->body->append(data, static_cast<qsizetype>(n) < room ? static_cast<qsizetype>(n) : room);
    // Taking the rest unread keeps a cut reply a success.
    return n;
}

} // namespace

HttpGetReply httpGet(const HttpGetRequest &request)
{
    HttpGetReply reply;
    const QByteArray url = request.url.toUtf8();
    if (!url.startsWith("http://") && !url.startsWith("https://")) {
        reply.error = QStringLiteral("not an http or https address");
        reply.notStarted = true;
        return reply;
    }
    const CurlCalls *api = curlCalls(&reply.error);
    CURL *curl = api ? api->easy_init() : nullptr;
    if (!curl) {
        // Without a call table, the error stays as curlCalls left it.
        if (api)
            reply.error = QStringLiteral("libcurl could not start");
        reply.notStarted = true;
        return reply;
    }
    const QByteArray agent = request.userAgent.toUtf8();
    const QByteArray caFile = request.caFile.toLocal8Bit();
    Sink sink{&reply.body, request.maxBodyBytes};
    api->easy_setopt(curl, CURLOPT_URL, url.constData());
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for time-outs
    api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        api->easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (!agent.isEmpty())
        api->easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    const CURLcode rc = api->easy_perform(curl);
    if (rc == CURLE_OK) {
        // A 404 counts as ok too, and so does a 301, since redirects are not followed: callers
        // must look at status.
        reply.ok = true;
        api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        reply.error = QString::fromUtf8(api->easy_strerror(rc));
        // A transfer that broke off may have delivered part of the body already.
        reply.body.clear();
    }
    api->easy_cleanup(curl);
    return reply;
}

} // namespace qb
