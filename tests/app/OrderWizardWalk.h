// The order wizard as a user walks it in the running designer: opened with
// Ctrl+W, its lines clicked and typed into, its boxes clicked at their square,
// Next clicked at its point of the sheet's window.
#pragma once
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "order/OrderWizard.h"
#include "platform/Profile.h"
#include "view/DrelmoView.h"
#include "wizards/WizardSheet.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <utility>

namespace qbtest {

class OrderWizardWindow : public DesignerWindow {
protected:
    // The address of a customer who ordered before, as the wizard remembers it.
    static void rememberAddress()
    {
        const std::pair<const char *, const char *> address[] = {{"Vorname", "Anna"},       {"Name", "Bauer"},
                                                                 {"Strasse", "Hauptweg 1"}, {"PLZ", "10115"},
                                                                 {"Ort", "Berlin"},         {"Email", "anna@example.org"}};
        for (const auto &[key, value] : address)
            qb::Profile::writeString(QStringLiteral("Bestellung"), QLatin1String(key), QLatin1String(value));
    }
    static void next(CWizardSheet &sheet) { clickIn(&sheet, sheet.Button(CWizardSheet::kIdNext)); }
    static void back(CWizardSheet &sheet) { clickIn(&sheet, sheet.Button(CWizardSheet::kIdBack)); }
    // A line of the wizard's active page clicked and typed into.
    static void fill(CWizardSheet &sheet, const char *id, const QString &value)
    {
        auto *edit = sheet.GetActivePage()->findChild<QLineEdit *>(QLatin1String(id));
        ASSERT_TRUE(edit) << id;
        clickIn(&sheet, edit);
        ASSERT_TRUE(edit->hasFocus()) << id;
        QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        for (QChar c : value)
            QTest::keyClick(sheet.windowHandle(), c.toLatin1());
        ASSERT_EQ(edit->text(), value) << id;
    }
    // A box of the active page clicked at its square, which ticks it; with
    // `leaveTicked` a box ticked already (on a page walked before) is left so.
    static void tick(CWizardSheet &sheet, const char *id, bool leaveTicked = false)
    {
        auto *box = sheet.GetActivePage()->findChild<QCheckBox *>(QLatin1String(id));
        ASSERT_TRUE(box) << id;
        if (!leaveTicked || !box->isChecked())
            clickIn(&sheet, box, QPoint(6, box->height() / 2));
        ASSERT_TRUE(box->isChecked()) << id;
    }
    // The payment page: the account typed in.
    static void fillPayment(CWizardSheet &sheet)
    {
        ASSERT_NO_FATAL_FAILURE(fill(sheet, "1315", QStringLiteral("Anna Bauer")));
        ASSERT_NO_FATAL_FAILURE(fill(sheet, "1319", QStringLiteral("DE89370400440532013000")));
        ASSERT_NO_FATAL_FAILURE(fill(sheet, "1320", QStringLiteral("COBADEFFXXX")));
        ASSERT_NO_FATAL_FAILURE(fill(sheet, "1321", QStringLiteral("Testbank")));
    }
    // The summary page: both boxes of the terms ticked.
    static void tickTerms(CWizardSheet &sheet, bool leaveTicked = false)
    {
        ASSERT_NO_FATAL_FAILURE(tick(sheet, "1169", leaveTicked));
        ASSERT_NO_FATAL_FAILURE(tick(sheet, "1106", leaveTicked));
    }
    // From the wizard's start to its summary page: the remembered address,
    // the payment typed.
    static void walkToSummary(CWizardSheet &sheet)
    {
        for (int i = 0; i < 3 && sheet.GetActiveIndex() < 1; ++i)
            next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 1) << "the address page";
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 2) << "the payment page";
        ASSERT_NO_FATAL_FAILURE(fillPayment(sheet));
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 3) << "the price page";
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 4) << "the summary page";
    }
    // From the wizard's start to its order-files page: the summary reached,
    // the terms ticked.
    static void walkToOrderFiles(CWizardSheet &sheet)
    {
        ASSERT_NO_FATAL_FAILURE(walkToSummary(sheet));
        ASSERT_NO_FATAL_FAILURE(tickTerms(sheet));
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 5) << "the order-files page";
    }
    // The wizard opened with Ctrl+W, `walk` run on its sheet by `driver`
    // (after any steps the driver holds for windows before it), the sheet then
    // cancelled if it is still open; a failure when the walk is not over
    // within `timeoutMs`, naming the windows the driver saw.
    [[nodiscard]] testing::AssertionResult inTheOrderWizard(ModalDriver &driver,
                                                            const std::function<void(CBestellen &)> &walk,
                                                            int timeoutMs)
    {
        bool walked = false;
        driver.then("CBestellen", [&](QWidget *w) {
            auto &sheet = *static_cast<CBestellen *>(w);
            auto end = qScopeGuard([&] {
                walked = true;
                if (!sheet.IsEnded())
                    sheet.EndSheet(CWizardSheet::kResultCancel);
            });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
            walk(sheet);
        });
        m_view->setFocus();
        QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return walked; }, timeoutMs))
            return testing::AssertionFailure() << driver.seen.join(',').toStdString();
        return testing::AssertionSuccess();
    }
};

} // namespace qbtest
