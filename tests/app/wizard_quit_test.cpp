// "Programm beenden" on the first page of the product wizard that comes at the
// start of the program, clicked at its point of the wizard's window: the
// program's run (as the program itself runs it) ends by itself.
#include "WizardWindows.h"

#include "app/ProgramSeams.h"

#include <QApplication>
#include <QTimer>

namespace {

using qbtest::clickInSheet;
using qbtest::kLanguages;
using qbtest::Language;

class WizardQuit : public qbtest::DesignerTest {};

// A book and a calendar, in German and in English: the click ends the
// wizard, no question is asked of the untouched project (the program's own
// question windows answer), no window is left and the run returns 0 without
// anyone closing a window for it.
TEST_F(WizardQuit, QuitOnTheStartWizardsFirstPageEndsTheProgram)
{
    const struct {
        const char *product;
        const char *sheet;
    } products[] = {{"/buch", "CAssisten_Buch"}, {"/kalender", "CAssisten_Kal"}};
    for (const Language &language : kLanguages) {
        for (const auto &p : products) {
            SCOPED_TRACE(std::string(language.folder) + " " + p.product);
            ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), language.id));
            qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
            qbtest::ModalDriver driver;
            QString buttonText;
            bool clicked = false, endedByClick = false;
            driver.then(p.sheet, [&](QWidget *w) {
                auto &sheet = *static_cast<CWizardSheet *>(w);
                auto end = qScopeGuard([&] {
                    clicked = true;
                    if (!sheet.IsEnded())
                        sheet.EndSheet(CWizardSheet::kResultCancel);
                });
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
                ASSERT_EQ(sheet.GetActiveIndex(), 0);
                QPushButton *quit = nullptr;
                if (auto *book = qobject_cast<CAssisten_Buch *>(&sheet))
                    quit = book->FormatPage()->m_pQuit;
                else if (auto *calendar = qobject_cast<CAssisten_Kal *>(&sheet))
                    quit = calendar->FormatPage()->m_pQuit;
                ASSERT_TRUE(quit);
                buttonText = quit->text();
                clickInSheet(sheet, quit);
                endedByClick = QTest::qWaitFor([&] { return sheet.IsEnded(); }, 5000);
            });
            // Should the program go on after all, its window is closed for it,
            // so that the run comes back and says so.
            QTimer rescue;
            rescue.setInterval(100);
            QObject::connect(&rescue, &QTimer::timeout, [&] {
                if (clicked && !endedByClick && m_app && m_app->MainWindow() && m_app->MainWindow()->isVisible())
                    m_app->MainWindow()->close();
            });
            rescue.start();
            m_app = std::make_unique<CDrelmoApp>();
            const int code = qb::runProgram(*m_app, {QLatin1String(p.product)});
            rescue.stop();

            EXPECT_TRUE(clicked) << "the wizard came: " << driver.seen.join(',').toStdString();
            EXPECT_TRUE(endedByClick) << "the click left the wizard open";
            EXPECT_EQ(code, 0);
            EXPECT_EQ(buttonText, doc().m_pTexts->Text(TextKey::ButtonQuit));
            EXPECT_EQ(buttonText, QLatin1String(language.id == 1031 ? "Programm beenden" : "Quit the program"));
            EXPECT_EQ(driver.seen, QStringList(QLatin1String(p.sheet)))
                << "no other window: nothing to ask of an untouched project";
            QStringList shown;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    shown << QLatin1String(w->metaObject()->className());
            EXPECT_EQ(shown, QStringList()) << "windows left";
            m_app.reset();
        }
    }
}

} // namespace
