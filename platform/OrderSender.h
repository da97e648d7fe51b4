// Sending waiting order files, for the close question of the designer. The
// transfer code installs the real sender. The default sends nothing and
// reports that (false), so the close question treats every file as unsent and
// leaves it in the order folder for the next start: closing never loses an
// order. User-interface thread only.
#pragma once
#include <QStringList>

namespace qb {

class OrderSender {
public:
    virtual ~OrderSender() = default;
    // Sends the files; true when all of them were sent. The default sends none: false.
    virtual bool sendOrderFiles(const QStringList &files);
};

OrderSender &orderSender();
// Installs sender (not owned); nullptr restores the default.
void setOrderSender(OrderSender *sender);

} // namespace qb
