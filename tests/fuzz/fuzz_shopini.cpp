// Fuzz target for the program folder's shop.ini: every input is the file, read
// as the shop connection, the FTP account and the HTTP upload read it. Build
// with -DQB_FUZZ=ON and clang; run e.g.
//   build-fuzz/tests/fuzz/fuzz_shopini -max_total_time=600 -rss_limit_mb=512 CORPUS/
#include "platform/ShopConfig.h"
#include "platform/ShopFtpAccount.h"
#include "platform/ShopIniSection.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString file = dir.filePath(QStringLiteral("shop.ini"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    f.close();

    const qb::ShopConfig shop = qb::LoadShopConfig(file);
    // The defaults' promises: ports in range, a positive wait.
    if (shop.shopPort < 1 || shop.shopPort > 65535 || shop.partnerPort < 1 || shop.partnerPort > 65535 ||
        shop.logPort < 1 || shop.logPort > 65535 || shop.timeoutMs <= 0)
        std::abort();
    qb::ShopBaseAddress(shop, false);
    qb::ShopBaseAddress(shop, true);

    const qb::ShopFtpAccount ftp = qb::ShopFtpAccount::LoadFrom(file);
    ftp.IsComplete();
    ftp.CanCheck();
    if (ftp.port == 0)
        std::abort();

    // The upload route's section, read with the same keys as the upload.
    const qb::ShopIniSection http(file, QStringLiteral("Http"));
    http.text("Host");
    const int port = http.port("Port", 80);
    if (port < 1 || port > 65535)
        std::abort();
    http.text("Path");
    http.hostPair("Host", "Host2");
    return 0;
}
