// The update check: one HTTP GET to the update server carrying the installed
// version number, a reply of four fields separated by "<br />", and the offer
// of a newer version. The request runs on whichever thread calls
// FetchUpdateOffer; it touches no window, so the start dialog can run it on a
// worker and show the offer on the user-interface thread.
#pragma once
#include <QByteArray>
#include <QString>

namespace launcher {

// The number the request carries: every "b" and "." removed, then the leading
// decimal number (0 without one). "1.4.4" gives 144, "1.5" gives 15.
int VersionNumber(const QString &version);
// Compares component by component ("1.5" is newer than "1.4.4"; a trailing "b"
// does not count; a missing component counts as 0): <0, 0 or >0 as a < b.
int CompareVersions(const QString &a, const QString &b);

struct UpdateReply {
    QString version;  // field 1
    QString url;      // field 2: the download page
    QString text;     // field 3: unused
    QString message;  // field 4: the dialog's text
};
// Splits a reply as the server writes it (first 2999 bytes; each field
// without its first 5 characters).
UpdateReply SplitUpdateReply(const QByteArray &reply);

// Whether the download page may be opened: an https address of the shop's host.
bool IsShopDownloadAddress(const QString &url, const QString &shopHost);

// Where the check asks, from the settings: "UpdateServer" (host[:port]) and
// "ShopHost" of section "Settings", with the built-in host as default.
QString UpdateServer();
QString ShopHost();
QString UpdateRequestUrl(const QString &server, const QString &installedVersion);
// The text shown when the reply carries no message.
QString BuiltinUpdateMessage(const QString &shopHost);

struct UpdateOffer {
    // The server answered with a version to compare against; false when the
    // check could not be made (no connection, an error status, an unreadable
    // reply), which the user must not be told is "no new version".
    bool checked = false;
    bool newer = false;
    QString url;      // empty unless IsShopDownloadAddress
    QString message;
};
// Asks the server (blocking, time-out a few seconds). newer is false on any
// failure and for a version that is not newer than installedVersion.
UpdateOffer FetchUpdateOffer(const QString &server, const QString &shopHost, const QString &installedVersion);

} // namespace launcher
