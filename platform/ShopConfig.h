// Where the designer finds the online shop: "shop.ini" of the program folder,
// section [Shop]. One configuration is in use for the whole program (the cart's
// requests, the CD instructions' address request), loaded on first use; a test
// can put another in use. User-interface thread only.
#pragma once
#include <QString>

namespace qb {

struct ShopConfig {
    QString shopHost = QStringLiteral("127.0.0.1");
    int shopPort = 443;
    QString partnerHost = QStringLiteral("127.0.0.1");
    int partnerPort = 80;
    QString logHost = QStringLiteral("127.0.0.1");
    int logPort = 80;
    QString probeUrl;  // an outside site; empty: every failed send counts as offline
    QString caFile;    // PEM authorities for the shop's certificate; empty: the system's
    int timeoutMs = 30000;
};

// ShopHost, ShopPort, PartnerHost, PartnerPort, LogHost, LogPort, ProbeUrl,
// CaFile (relative to the file's folder unless absolute), TimeoutMs. Missing
// keys, and numbers out of range, keep the defaults.
ShopConfig LoadShopConfig(); // dataPath("shop.ini")
ShopConfig LoadShopConfig(const QString &iniPath);
// The configuration in use, loaded from the program folder on first use or
// when reload is set.
const ShopConfig &CurrentShopConfig(bool reload = false);
// Puts config in use until the next reload.
void UseShopConfig(const ShopConfig &config);

// "https://host[:port]" of the shop, or "http://host[:port]" of the partner
// shop; the port only where it is not the scheme's own.
QString ShopBaseAddress(const ShopConfig &config, bool partner);

} // namespace qb
