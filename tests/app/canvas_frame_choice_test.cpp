// Ordering a canvas print (Ctrl+W in the designer, the program's own start
// path, a canvas project made by the command-line tool): the frame dialog
// offers "ohne Rahmen" besides the shipped frames, and the order wizard then
// gets no frame; a frame chosen goes with the order; Cancel starts no order.
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "order/OrderWizard.h"
#include "panels/DlgRahmen.h"
#include "platform/LanguageTexts.h"

#include <QComboBox>
#include <QDialogButtonBox>

namespace {

using qbtest::DesignerWindow;

QString canvasProject(const QString &out, const char *format, const QString &picture)
{
    QImage img(600, 450, QImage::Format_RGB32);
    img.fill(QColor(90, 140, 200));
    EXPECT_TRUE(img.save(picture));
    const auto r = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                               qbtest::qbtool() + " generate poster " + qbtest::shellQuote(picture.toStdString()) + " " +
                               qbtest::shellQuote(out.toStdString()) + " --format " + format);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return out;
}

QPushButton *frameDialogButton(QDialog *dlg, QDialogButtonBox::ButtonRole role)
{
    auto *box = dlg->findChild<QDialogButtonBox *>();
    for (QAbstractButton *b : box ? box->buttons() : QList<QAbstractButton *>())
        if (box->buttonRole(b) == role)
            return qobject_cast<QPushButton *>(b);
    return nullptr;
}

TEST_F(DesignerWindow, CanvasOrderOffersToGoWithoutAFrame)
{
    const QString project =
        canvasProject(qpath("leinwand.pos"), "LW3040", qpath("bild.jpg"));
    ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
    ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_nIdNr, 22) << "a canvas print";
    const QString withoutFrame = doc().m_pTexts->Text(TextKey::DlgRahmenText10);
    ASSERT_EQ(withoutFrame, QStringLiteral("ohne Rahmen"));
    const struct {
        const char *name;
        int entry;      // chosen in the list; -1: the last one
        bool ok;        // "Weiter", else "Abbrechen"
        bool ordered;   // the order wizard opened
        const char *option;
    } cases[] = {
        {"without frame", -1, true, true, ""},
        {"oak frame", 0, true, true, "Eiche (Rahmen Eiche)"},
        {"cancelled", -1, false, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qbtest::ModalDriver driver;
        QStringList offered;
        bool chosen = false, ordered = false;
        QString option = QStringLiteral("(none)");
        driver.then("CDlgRahmen", [&](QWidget *w) {
            auto *dlg = static_cast<CDlgRahmen *>(w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
            QComboBox *combo = dlg->ChoiceCombo();
            for (int i = 0; i < combo->count(); ++i)
                offered << combo->itemText(i);
            const int entry = c.entry < 0 ? combo->count() - 1 : c.entry;
            chooseIn(dlg, combo, entry);
            chosen = true;
            clickIn(dlg, frameDialogButton(dlg, c.ok ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole));
        });
        driver.then("CBestellen", [&](QWidget *w) {
            auto *sheet = static_cast<CBestellen *>(w);
            ordered = true;
            option = sheet->m_pPage0->m_strOption;
            sheet->EndSheet(CWizardSheet::kResultCancel);
        });
        // Back in the main window after the last case's dialogs.
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
        // The page view takes the keys; Ctrl+W orders.
        click(m_view, m_view->Mapping().ToDeviceF(QPointF(-60, doc().m_nPageHeight / 2.0)).toPoint());
        ASSERT_TRUE(m_view->hasFocus());
        QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return chosen; }, 10000)) << driver.seen.join(',').toStdString();
        QTest::qWait(200);
        EXPECT_EQ(offered.value(offered.size() - 1), withoutFrame) << offered.join('|').toStdString();
        EXPECT_GE(offered.size(), 2) << "the shipped frames too";
        EXPECT_EQ(ordered, c.ordered) << driver.seen.join(',').toStdString();
        if (c.ordered) {
            EXPECT_EQ(option, QLatin1String(c.option));
        }
    }
}

} // namespace
