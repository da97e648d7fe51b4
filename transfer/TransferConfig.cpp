#include "transfer/TransferConfig.h"

#include "platform/DataFolder.h"
#include "platform/IniFile.h"

TransferConfig TransferConfig::Load()
{
    return LoadFrom(qb::dataPath(QStringLiteral("shop.ini")));
}

TransferConfig TransferConfig::LoadFrom(const QString &iniPath)
{
    TransferConfig c;
    qb::IniFile ini;
    if (!ini.load(iniPath))
        return c;
    const QString s = QStringLiteral("Ftp");
    c.servers[0].ftpHost = ini.value(s, QStringLiteral("Host1"));
    c.servers[1].ftpHost = ini.value(s, QStringLiteral("Host2"));
    c.servers[0].md5Host = ini.value(s, QStringLiteral("Md5Host1"));
    c.servers[1].md5Host = ini.value(s, QStringLiteral("Md5Host2"));
    // A single server serves as both.
    for (int i : {0, 1})
        if (c.servers[i].ftpHost.isEmpty()) {
            c.servers[i] = c.servers[1 - i];
        }
    bool ok = false;
    const int port = ini.value(s, QStringLiteral("Port"), QStringLiteral("21")).toInt(&ok);
    c.port = ok && port > 0 && port < 65536 ? quint16(port) : 21;
    c.user = ini.value(s, QStringLiteral("User"));
    c.password = ini.value(s, QStringLiteral("Password"));
    c.probeUrl = ini.value(s, QStringLiteral("ProbeUrl"));
    const int retries = ini.value(s, QStringLiteral("Md5Retries"), QStringLiteral("3")).toInt(&ok);
    c.md5Retries = ok && retries >= 0 && retries <= 20 ? retries : 3;
    return c;
}

bool TransferConfig::IsComplete() const
{
    return !servers[0].ftpHost.isEmpty() && !servers[0].md5Host.isEmpty() && !servers[1].ftpHost.isEmpty() &&
           !servers[1].md5Host.isEmpty() && !user.isEmpty();
}
