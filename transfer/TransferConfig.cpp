/*
 * Copies the shop's FTP account into the form the transfer code uses, pairing each upload host
 * with its check host; both loaders go through From.
 */
#include "transfer/TransferConfig.h"

TransferConfig TransferConfig::From(const qb::ShopFtpAccount &a)
{
    TransferConfig c;
    for (int i : {0, 1})
        c.servers[i] = {a.hosts[i], a.md5Hosts[i]};
    c.port = a.port;
    c.user = a.user;
    c.password = a.password;
    c.probeUrl = a.probeUrl;
    c.md5Retries = a.md5Retries;
    return c;
}

TransferConfig TransferConfig::Load() { return From(qb::ShopFtpAccount::Load()); }

TransferConfig TransferConfig::LoadFrom(const QString &iniPath) { return From(qb::ShopFtpAccount::LoadFrom(iniPath)); }

bool TransferConfig::IsComplete() const
{
    // One missing host of either server is enough to fail; password and port are not tested.
    return !servers[0].ftpHost.isEmpty() && !servers[0].md5Host.isEmpty() && !servers[1].ftpHost.isEmpty() &&
           !servers[1].md5Host.isEmpty() && !user.isEmpty();
}
