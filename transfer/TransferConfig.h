// The transfer routes' view of the shop's FTP account (platform/ShopFtpAccount:
// the one reader of shop.ini's [Ftp]): each upload server paired with the host
// of its digest check. Nothing of it is compiled in: without hosts or account
// the FTP send stops with a message. The password stays in memory and is
// never logged.
#pragma once
#include "platform/ShopFtpAccount.h"

#include <QString>

struct FtpServerEntry {
    QString ftpHost;
    QString md5Host; // host[:port] of the web server with the check script
};

struct TransferConfig {
    FtpServerEntry servers[2];
    quint16 port = 21;
    QString user;
    QString password;
    QString probeUrl; // asked when a check request cannot be sent; empty: none
    int md5Retries = 3; // uploads of one item after a digest mismatch before it is given up

    static TransferConfig From(const qb::ShopFtpAccount &account);
    // Reads dataPath("shop.ini"); missing keys stay empty.
    static TransferConfig Load();
    static TransferConfig LoadFrom(const QString &iniPath);
    // Both upload hosts (or the first), their check hosts and the account are set.
    bool IsComplete() const;
};
