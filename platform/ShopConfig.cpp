#include "platform/ShopConfig.h"

#include "platform/DataFolder.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace qb {

namespace {

std::optional<ShopConfig> &configSlot()
{
    static std::optional<ShopConfig> config;
    return config;
}

QString hostPort(const QString &host, int port, int standard)
{
    return port == standard ? host : host + QLatin1Char(':') + QString::number(port);
}

} // namespace

ShopConfig LoadShopConfig() { return LoadShopConfig(dataPath(QStringLiteral("shop.ini"))); }

ShopConfig LoadShopConfig(const QString &iniPath)
{
    ShopConfig c;
    IniFile ini;
    if (!ini.load(iniPath))
        return c;
    const QString s = QStringLiteral("Shop");
    auto str = [&](const char *key, QString &field) {
        field = ini.value(s, QString::fromLatin1(key), field);
    };
    auto num = [&](const char *key, int &field, int low, int high) {
        bool ok = false;
        const int v = ini.value(s, QString::fromLatin1(key)).toInt(&ok);
        if (ok && v >= low && v <= high)
            field = v;
    };
    str("ShopHost", c.shopHost);
    num("ShopPort", c.shopPort, 1, 65535);
    str("PartnerHost", c.partnerHost);
    num("PartnerPort", c.partnerPort, 1, 65535);
    str("LogHost", c.logHost);
    num("LogPort", c.logPort, 1, 65535);
    str("ProbeUrl", c.probeUrl);
    str("CaFile", c.caFile);
    num("TimeoutMs", c.timeoutMs, 100, 600000);
    if (!c.caFile.isEmpty() && QDir::isRelativePath(c.caFile))
        c.caFile = QFileInfo(iniPath).absoluteDir().filePath(c.caFile);
    return c;
}

const ShopConfig &CurrentShopConfig(bool reload)
{
    auto &slot = configSlot();
    if (reload || !slot)
        slot = LoadShopConfig();
    return *slot;
}

void UseShopConfig(const ShopConfig &config) { configSlot() = config; }

QString ShopBaseAddress(const ShopConfig &config, bool partner)
{
    if (partner)
        return QStringLiteral("http://") + hostPort(config.partnerHost, config.partnerPort, 80);
    return QStringLiteral("https://") + hostPort(config.shopHost, config.shopPort, 443);
}

} // namespace qb
