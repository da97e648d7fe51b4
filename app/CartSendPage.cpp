#include "app/CartSendPage.h"

#include "order/shopweb/Cart1.h"
#include "order/shopweb/Cart3.h"

#include <QPushButton>
#include <QVBoxLayout>

CCartSendPage::CCartSendPage(CCartOnline &sheet)
    : m_sheet(sheet), m_pPage(new CCart4(sheet.Doc(), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page keeps its own size at the sheet's top left.
    layout->addWidget(m_pPage, 0, Qt::AlignLeft | Qt::AlignTop);
    m_pPage->m_endWizard = [this] { m_sheet.EndSheet(CWizardSheet::kResultFinish); };
    m_pPage->OnInitDialog();
    // The page's own Back and Finish stand for the sheet's buttons.
    connect(m_pPage->m_btnBack, &QPushButton::clicked, this, [this] { m_sheet.PressBack(); });
}

Cart4Inputs CCartSendPage::Inputs() const
{
    Cart4Inputs in;
    in.mode = m_sheet.HandOverMode();
    for (int i = 0; i < CCartOnline::kItems; ++i) {
        in.itemPaths << m_sheet.ItemPaths()[i];
        in.itemNames << m_sheet.ItemNames()[i];
    }
    in.express = m_sheet.Express();
    in.deliveryAddress = m_sheet.DeliveryAddress();
    return in;
}

void CCartSendPage::TakeBack()
{
    // A sent item leaves both lists, so that a second send from the sheet
    // cannot name an item number whose files are already at the shop.
    const Cart4Inputs &in = m_pPage->Inputs();
    for (int i = 0; i < CCartOnline::kItems && i < in.itemPaths.size(); ++i) {
        m_sheet.TransferPage().m_strItemPaths[i] = in.itemPaths[i];
        if (in.itemPaths[i].isEmpty() && i < in.itemNames.size())
            m_sheet.ShopPage().m_strItemNames[i] = in.itemNames[i];
    }
}

void CCartSendPage::ApplyButtons()
{
    // The order is placed: Cancel would only lose the files' way to the shop.
    if (QPushButton *cancel = m_sheet.Button(CWizardSheet::kIdCancel))
        cancel->setEnabled(false);
    int flags = 0;
    if (m_pPage->m_nWizardButtons & CCart4::BackButton)
        flags |= CWizardSheet::ButtonBack;
    if (m_pPage->m_nWizardButtons & CCart4::FinishButton)
        flags |= CWizardSheet::ButtonFinish;
    m_sheet.SetWizardButtons(flags);
}

void CCartSendPage::OnSetActive()
{
    m_pPage->SetInputs(Inputs());
    m_pPage->OnSetActive();
    ApplyButtons();
}

void CCartSendPage::SendHttp()
{
    m_pPage->SetInputs(Inputs());
    m_pPage->OnSendHttp();
    TakeBack();
}

CartSendPage CCartSendPage::Make(CCartOnline &sheet)
{
    auto *page = new CCartSendPage(sheet);
    return CartSendPage{page, [page] { page->SendHttp(); }};
}
