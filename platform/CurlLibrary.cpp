/*
 * Loads libcurl at run time and fills a table of function pointers from it. curlCalls() does this
 * once for the whole process through openCurlLibrary(), then hands every caller the same table or
 * the same stored failure.
 */
#include "platform/CurlLibrary.h"

#include <QLibrary>

#include <mutex>

namespace qb {

bool openCurlLibrary(const QString &fileName, CurlCalls *calls, QString *why)
{
    QLibrary library(fileName);
    if (!library.load()) {
        if (why)
            *why = QStringLiteral("libcurl cannot be loaded: %1").arg(library.errorString());
        return false;
    }
    // Filled locally first, so the caller's table is untouched unless every symbol was found.
    CurlCalls found;
    bool all = true;
    auto find = [&](auto &call, const char *name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(library.resolve(name));
        // Only the first missing symbol sets the reason; later ones leave it alone.
        if (!call && all) {
            all = false;
            if (why)
                *why = QStringLiteral("libcurl cannot be loaded: %1 lacks %2").arg(fileName, QLatin1String(name));
        }
    };
    find(found.global_init, "curl_global_init");
    find(found.easy_init, "curl_easy_init");
    find(found.easy_reset, "curl_easy_reset");
    find(found.easy_setopt, "curl_easy_setopt");
    find(found.easy_getinfo, "curl_easy_getinfo");
    find(found.easy_perform, "curl_easy_perform");
    find(found.easy_cleanup, "curl_easy_cleanup");
    find(found.easy_strerror, "curl_easy_strerror");
    find(found.slist_append, "curl_slist_append");
    find(found.slist_free_all, "curl_slist_free_all");
    if (!all) {
        library.unload();
        return false;
    }
    *calls = found;
    // Destroying the QLibrary object does not unload the library, so the pointers stay valid after
    // return.
    return true;
}

const CurlCalls *curlCalls(QString *why)
{
    static std::once_flag once;
    static CurlCalls calls;
    static bool opened = false;
    static QString failure;
    // Concurrent first callers wait here until the attempt ends. A failure is kept too: later
    // calls report it without trying again.
    std::call_once(once, [] {
        // The name of the library's ABI, as the link would have recorded it.
        opened = openCurlLibrary(QStringLiteral("libcurl.so.4"), &calls, &failure);
        if (opened && calls.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            opened = false;
            failure = QStringLiteral("libcurl could not start");
        }
    });
    if (!opened && why)
        *why = failure;
    return opened ? &calls : nullptr;
}

} // namespace qb
