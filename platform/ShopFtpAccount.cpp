/*
 * Builds the FTP account from the ini section, completes a single-server entry so that both host
 * slots are filled, and answers whether the result is enough to upload and to confirm.
 */
#include "platform/ShopFtpAccount.h"

#include "platform/DataFolder.h"
#include "platform/ShopIniSection.h"

namespace qb {

ShopFtpAccount ShopFtpAccount::Load() { return LoadFrom(dataPath(QStringLiteral("shop.ini"))); }

ShopFtpAccount ShopFtpAccount::LoadFrom(const QString &iniPath)
{
    ShopFtpAccount a;
    const ShopIniSection ini(iniPath, QStringLiteral("Ftp"));
    if (!ini.loaded())
        return a;
    a.hosts[0] = ini.text("Host1");
    a.hosts[1] = ini.text("Host2");
    a.md5Hosts[0] = ini.text("Md5Host1");
    a.md5Hosts[1] = ini.text("Md5Host2");
    // A single server serves as both, with its own check host.
    for (int i : {0, 1})
        if (a.hosts[i].isEmpty()) {
            // Host and check host move as a pair: with only Host1 set, slot 1 takes both from slot
            // 0, and an Md5Host2 given without Host2 is replaced. With neither host set, both stay
            // empty.
            a.hosts[i] = a.hosts[1 - i];
            a.md5Hosts[i] = a.md5Hosts[1 - i];
        }
    // The value is within 1 to 65535 or the default 21, so the narrowing loses nothing.
    a.port = quint16(ini.port("Port", 21));
    a.user = ini.text("User");
    a.password = ini.text("Password");
    a.probeUrl = ini.text("ProbeUrl");
    a.md5Retries = ini.number("Md5Retries", 3, 0, 20);
    return a;
}

bool ShopFtpAccount::IsComplete() const { return !hosts[0].isEmpty() && !hosts[1].isEmpty() && !user.isEmpty(); }

bool ShopFtpAccount::CanCheck() const { return IsComplete() && !md5Hosts[0].isEmpty() && !md5Hosts[1].isEmpty(); }

} // namespace qb
