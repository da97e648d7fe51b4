// Sending waiting order files, for the close question of the designer. The
// transfer code installs the real sender; until then the default sends
// nothing and says so, so closing never loses files silently: they stay in
// the order folder for the next start. User-interface thread only.
#pragma once
#include <QStringList>

namespace qb {

class OrderSender {
public:
    virtual ~OrderSender() = default;
    // Sends the files; true when all of them were sent. The default: false.
    virtual bool sendOrderFiles(const QStringList &files);
};

OrderSender &orderSender();
// Installs sender (not owned); nullptr restores the default.
void setOrderSender(OrderSender *sender);

} // namespace qb
