#include "transfer/TransferConfig.h"

#include "platform/DataFolder.h"
#include "platform/ShopIniSection.h"

TransferConfig TransferConfig::Load()
{
    return LoadFrom(qb::dataPath(QStringLiteral("shop.ini")));
}

TransferConfig TransferConfig::LoadFrom(const QString &iniPath)
{
    TransferConfig c;
    const qb::ShopIniSection ini(iniPath, QStringLiteral("Ftp"));
    if (!ini.loaded())
        return c;
    c.servers[0] = {ini.text("Host1"), ini.text("Md5Host1")};
    c.servers[1] = {ini.text("Host2"), ini.text("Md5Host2")};
    // A single server serves as both, with its check host.
    for (int i : {0, 1})
        if (c.servers[i].ftpHost.isEmpty())
            c.servers[i] = c.servers[1 - i];
    c.port = quint16(ini.port("Port", 21));
    c.user = ini.text("User");
    c.password = ini.text("Password");
    c.probeUrl = ini.text("ProbeUrl");
    c.md5Retries = ini.number("Md5Retries", 3, 0, 20);
    return c;
}

bool TransferConfig::IsComplete() const
{
    return !servers[0].ftpHost.isEmpty() && !servers[0].md5Host.isEmpty() && !servers[1].ftpHost.isEmpty() &&
           !servers[1].md5Host.isEmpty() && !user.isEmpty();
}
