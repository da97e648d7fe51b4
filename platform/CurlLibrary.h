// libcurl, opened when the first transfer needs it rather than with the
// program: it brings in TLS, Kerberos, LDAP and SSH libraries whose loading
// every start of the designer paid, though most starts send nothing. The
// library is opened once, globally initialised once, and stays open.
#pragma once
#include <curl/curl.h>

#include <QString>

namespace qb {

struct CurlCalls {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// The library's calls, ready for use; null when it cannot be opened, with the
// reason in why. Safe from any thread.
const CurlCalls *curlCalls(QString *why = nullptr);

// Opens the library of the given file name and looks up every call; false
// with the reason when the file is missing or lacks one of them.
bool openCurlLibrary(const QString &fileName, CurlCalls *calls, QString *why);

} // namespace qb
