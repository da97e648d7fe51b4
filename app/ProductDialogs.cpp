/*
 * Connects the product commands and the cart to real dialogs by registering functions that build a
 * dialog on the stack, run it modally and report whether it was accepted. Results travel through
 * reference arguments, written only after acceptance, so a cancelled dialog leaves the caller's
 * values alone.
 */
#include "app/ProductDialogs.h"

#include "app/DrelmoApp.h"
#include "app/WidgetMessageBox.h"
#include "order/Cart.h"
#include "panels/BuchProterity.h"
#include "panels/DlgRahmen.h"
#include "panels/ScrapbookDesign.h"
#include "wizards/BookWizard.h"


namespace qb {

namespace {

bool pickDesign(CDrelmoDoc &doc, QWidget *parent)
{
    CScrapbookDesign picker(doc, parent);
    picker.OnInitDialog();
    return picker.exec() == QDialog::Accepted;
}

} // namespace

void installProductDialogs()
{
    // One picker serves three callers; the third passes no parent, so the lambda asks for the
    // dialog owner each time it runs.
    CBuchProterity::SetDesignPicker(pickDesign);
    wizard::SetScrapbookDesignPicker(pickDesign);
    CDrelmoApp::SetScrapbookDesignDialog([](CDrelmoDoc &doc) { return pickDesign(doc, qb::dialogOwner()); });
    CDrelmoApp::SetBookPropertiesDialog([](CDrelmoDoc &doc, BookPropertiesAnswer &answer) {
        CBuchProterity dlg(doc, qb::dialogOwner());
        // The current answer goes in before OnInitDialog, so the dialog is set up with these
        // values already in its members.
        dlg.m_strCount = answer.pageCountText;
        dlg.m_bPageNumbers = answer.pageNumbers;
        dlg.m_nPageNumberPosition = answer.pageNumberPosition;
        dlg.m_strPageNumberFont = answer.pageNumberFont;
        dlg.m_nPageNumberSize = answer.pageNumberSize;
        dlg.m_crPageNumber = answer.pageNumberColour;
        dlg.OnInitDialog();
        if (dlg.exec() != QDialog::Accepted)
            return false;
        answer.pageCountText = dlg.m_strCount;
        answer.pageNumbers = dlg.m_bPageNumbers;
        answer.pageNumberPosition = dlg.m_nPageNumberPosition;
        answer.pageNumberFont = dlg.m_strPageNumberFont;
        answer.pageNumberSize = dlg.m_nPageNumberSize;
        answer.pageNumberColour = dlg.m_crPageNumber;
        return true;
    });
}

void installCartFrameChoice()
{
    // The present set is copied, one entry replaced and the whole put back, which keeps the cart's
    // other dialogs; installing those later would replace this entry.
    CartUi ui = CurrentCartUi();
    ui.chooseFrame = [](CDrelmoDoc &doc, CartFrameChoice &choice) {
        CDlgRahmen dlg(doc, qb::dialogOwner());
        dlg.OnInitDialog();
        if (dlg.exec() != QDialog::Accepted)
            return false;
        choice.entry = dlg.m_strChoice;
        choice.count = dlg.m_nCount;
        choice.article = dlg.m_nArticleNumber;
        return true;
    };
    SetCartUi(ui);
}

} // namespace qb
