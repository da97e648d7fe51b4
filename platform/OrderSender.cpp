/*
 * Hands out the installed order sender, or a default one that reports the missing seam and sends
 * nothing.
 */
#include "platform/OrderSender.h"

#include "platform/Seam.h"

namespace qb {

namespace {
OrderSender s_default;
OrderSender *s_installed = nullptr;
} // namespace

bool OrderSender::sendOrderFiles(const QStringList &)
{
    reportMissingSeam("qb::OrderSender");
    return false;
}

OrderSender &orderSender() { return s_installed ? *s_installed : s_default; }
// The sender must outlive its installation, as only its pointer is kept.
void setOrderSender(OrderSender *sender) { s_installed = sender; }

} // namespace qb
