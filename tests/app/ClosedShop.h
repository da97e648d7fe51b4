// The shop and its log on a port on which nothing listens, and no probe
// address that could answer: to the program, the computer is offline.
#pragma once
#include "TestUtil.h"
#include "order/ShopRequest.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

namespace qbtest {

// Writes the shop's settings to `ini` and takes them; false when no port
// could be found.
inline bool useClosedShop(const QString &ini)
{
    int closedPort = 0;
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        closedPort = probe.serverPort();
    }
    writeFile(ini.toStdString(), QStringLiteral("[Shop]\nShopHost=127.0.0.1\nShopPort=%1\nLogHost=127.0.0.1\n"
                                                "LogPort=%1\nTimeoutMs=3000\n")
                                     .arg(closedPort)
                                     .toStdString());
    Shop::UseConfig(Shop::LoadConfig(ini));
    return true;
}

} // namespace qbtest
