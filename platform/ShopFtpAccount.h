// The shop's FTP account for sending orders, from the program folder's
// "shop.ini", section [Ftp]: the two upload hosts (Host1, Host2), the hosts of
// their digest-check scripts (Md5Host1, Md5Host2), the port, user and password.
// Nothing of it is compiled in. A shop with one server names it once; it then
// serves as both, with its check host. The password stays in memory and is
// never logged. Every sender reads the account here: the order wizard, the
// cart and the dialog of orders left waiting.
#pragma once
#include <QString>

namespace qb {

struct ShopFtpAccount {
    QString hosts[2];
    QString md5Hosts[2]; // host[:port] of the web server with the check script
    quint16 port = 21;
    QString user;
    QString password;
    QString probeUrl;   // asked when a check request cannot be sent; empty: none
    int md5Retries = 3; // uploads of one item after a digest mismatch before it is given up

    static ShopFtpAccount Load();
    // Missing values stay empty; an unreadable file gives an empty account.
    static ShopFtpAccount LoadFrom(const QString &iniPath);
    // Orders can be uploaded: both hosts (or the one serving as both) and the user are set.
    bool IsComplete() const;
    // Uploads can also be confirmed: the check hosts are set as well.
    bool CanCheck() const;
};

} // namespace qb
