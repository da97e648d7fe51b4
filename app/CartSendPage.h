// The cart wizard's last page inside the cart sheet. The page itself belongs
// to the transfer layer and knows nothing of the sheet; this adapter hands it
// the other pages' choices each time it is shown and writes the sent items
// back, so a second send never repeats them. Part of the program only: the
// application library does not link the browser or the transfer layer.
#pragma once
#include "order/shopweb/CartOnline.h"
#include "transfer/Cart4.h"

class CCartSendPage : public CWizardPage {
    Q_OBJECT
public:
    explicit CCartSendPage(CCartOnline &sheet);
    CCart4 &Page() const { return *m_pPage; }

    void OnSetActive() override;
    // The HTTP send the express order and the transfer page start.
    void SendHttp();

    // Makes the page for the sheet; installed by the program.
    static CartSendPage Make(CCartOnline &sheet);

private:
    Cart4Inputs Inputs() const;
    void TakeBack();
    void ApplyButtons();

    CCartOnline &m_sheet;
    CCart4 *m_pPage;
};
