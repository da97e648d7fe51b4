/*
 * Loads the shop's addresses and limits from an ini section and keeps one configuration in use for
 * the whole program. Loading starts from the struct's defaults and passes each as the fallback of
 * its own key. CurrentShopConfig fills a shared slot on first use or on reload, and UseShopConfig
 * overwrites that slot. ShopBaseAddress works only on the configuration it is given.
 */
#include "platform/ShopConfig.h"

#include "platform/DataFolder.h"
#include "platform/ShopIniSection.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace qb {

namespace {

// Nothing is read from disk until the slot is first found empty.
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
    const ShopIniSection ini(iniPath, QStringLiteral("Shop"));
    if (!ini.loaded())
        return c;
    c.shopHost = ini.text("ShopHost", c.shopHost);
    c.shopPort = ini.port("ShopPort", c.shopPort);
    c.partnerHost = ini.text("PartnerHost", c.partnerHost);
    c.partnerPort = ini.port("PartnerPort", c.partnerPort);
    c.logHost = ini.text("LogHost", c.logHost);
    c.logPort = ini.port("LogPort", c.logPort);
    c.probeUrl = ini.text("ProbeUrl", c.probeUrl);
    c.caFile = ini.text("CaFile", c.caFile);
    c.timeoutMs = ini.number("TimeoutMs", c.timeoutMs, 100, 600000);
    // With the ini in /opt/shop, "certs/ca.pem" becomes /opt/shop/certs/ca.pem, whatever the
    // working directory is.
    if (!c.caFile.isEmpty() && QDir::isRelativePath(c.caFile))
        c.caFile = QFileInfo(iniPath).absoluteDir().filePath(c.caFile);
    return c;
}

// The reference points into the slot, so a later reload or UseShopConfig changes what its holder
// sees; copy it to keep a fixed state.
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
