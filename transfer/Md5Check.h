// The check of one uploaded file through the shop's web server: the local
// file's MD5 goes to the check script with the temporary name, and the server
// answers with its own digest of the uploaded copy ("0" for a mismatch).
//
// The request runs on a worker thread while the user-interface thread keeps a
// progress window turning. The worker touches nothing shared but its own
// result and the busy flag; the document's flags and any message are applied
// by the user-interface thread after it has finished.
#pragma once
#include <QString>
#include <atomic>
#include <functional>

class CLanguageTexts;

struct Md5CheckRequest {
    QString localPath;
    QString remoteName;   // the temporary name on the FTP server, without folder
    QString md5Host;      // host[:port] of the check script
    QString ftpHost;
    QString place;        // "Warenkorb" or "uploadDLG"
    QString version;      // the language file's LangOptions/Version
    QString probeUrl;     // asked when the request cannot be sent
    bool noRetry = false; // the document's flag when the check starts
    // Called with the request path just before the request goes out (on the
    // thread of the check); VerifyUploadMd5 hands it to the shop's event log.
    std::function<void(const QString &path)> announce;
};

struct Md5CheckResult {
    bool verdict = false;     // confirmed: the server's digest equals ours
    bool noRetry = false;     // give the item up
    bool serverError = false; // the server reported an error three times
    enum class Problem { None, NoConnectionReachable, NoConnection } problem = Problem::None;
    QString requestPath;      // for the tests
};

// The request and its judgement; runs on any thread, shows nothing. The
// verdict is false on every failure (no name, no connection, unreadable file).
Md5CheckResult CheckRemoteMd5(const Md5CheckRequest &request);

// The request path with its values percent-encoded.
QString Md5RequestPath(const Md5CheckRequest &request, const QString &localDigest);

// Runs one check on a worker, waits for it with a progress window and shows
// the connection message, if any. The request is announced to the shop's
// event log (qb::logEvent, "Information S") from the user-interface thread
// before it is sent. noRetry and serverError are the document's
// flags: read at the start, raised by the result. User-interface thread only.
bool VerifyUploadMd5(const CLanguageTexts *texts, const Md5CheckRequest &request, int &noRetry, int &serverError);
