// One HTTP GET over libcurl: the shop requests and the launcher's update check
// ask through here instead of speaking to libcurl themselves. Blocking; safe to
// call from any thread (each call owns its own handle). The body is cut at
// maxBodyBytes so a server cannot make the caller allocate without bound.
#pragma once
#include <QByteArray>
#include <QString>

namespace qb {

struct HttpGetRequest {
    QString url;                  // http: or https: only
    QString userAgent;            // empty: libcurl sends none
    int timeoutMs = 10000;        // whole exchange, connection included
    qsizetype maxBodyBytes = 1 << 20;
    // Trusted authorities for https: a PEM file; empty: the system's store.
    // Peer and host are verified either way.
    QString caFile;
};

struct HttpGetReply {
    bool ok = false;              // a reply arrived (any status)
    long status = 0;              // HTTP status, 0 without a reply
    QByteArray body;              // at most maxBodyBytes
    QString error;                // why ok is false
    bool notStarted = false;      // refused before anything went on the wire
};

HttpGetReply httpGet(const HttpGetRequest &request);

} // namespace qb
