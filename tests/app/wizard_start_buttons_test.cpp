// The large "design freely" and "wizard" buttons of the wizards' first pages
// are picture buttons: each shows its picture with its words in the user's
// language, lights up while the pointer rests on it and goes back when the
// pointer leaves, in the book, calendar and card wizards alike.
#include "WizardWindows.h"

#include "view/Buttons.h"
#include "wizards/BookWizard.h"
#include "wizards/CardWizard.h"

namespace {

using qbtest::kLanguages;
using qbtest::WizardWindows;

TEST_F(WizardWindows, StartButtonsArePictureButtonsThatLightUp)
{
    const struct {
        const char *product;
        std::function<std::pair<QPushButton *, QPushButton *>(CWizardSheet &)> buttons;
    } products[] = {
        {"/buch",
         [](CWizardSheet &s) {
             auto *p = static_cast<CAssisten_Buch &>(s).FormatPage();
             return std::pair(p->m_pFree, p->m_pWizard);
         }},
        {"/kalender",
         [](CWizardSheet &s) {
             auto *p = static_cast<CAssisten_Kal &>(s).FormatPage();
             return std::pair(p->m_pFree, p->m_pWizard);
         }},
        {"/karte",
         [](CWizardSheet &s) {
             auto *p = static_cast<CAssisten_Kart &>(s).CountPage();
             return std::pair(p->m_pFree, p->m_pWizard);
         }},
    };
    for (const auto &language : kLanguages) {
        for (const auto &product : products) {
            SCOPED_TRACE(std::string(language.folder) + " " + product.product);
            ASSERT_NO_FATAL_FAILURE(start(product.product, language));
            const QString words[] = {doc().m_pTexts->Text(TextKey::ButtonDesignFreely),
                                     doc().m_pTexts->Text(TextKey::ButtonWizard)};
            runWizard([&](CWizardSheet &sheet) {
                const auto [free, wizard] = product.buttons(sheet);
                // The pointer comes into the window beside the buttons first
                // (by a move: the last window's place would be no move at all).
                QTest::mouseMove(sheet.windowHandle(), QPoint(5, 5));
                QTest::mouseMove(sheet.windowHandle(), QPoint(3, 3));
                QTest::qWait(40);
                int i = 0;
                for (QPushButton *b : {free, wizard}) {
                    auto *button = qobject_cast<CHoverButton *>(b);
                    ASSERT_TRUE(button) << "a plain button";
                    EXPECT_TRUE(button->HasBitmap());
                    EXPECT_EQ(button->text(), words[i++]);
                    EXPECT_EQ(button->StateShown(), 0);
                    QTest::mouseMove(sheet.windowHandle(), sheet.mapFromGlobal(button->mapToGlobal(button->rect().center())));
                    QTest::qWait(40);
                    EXPECT_EQ(button->StateShown(), 2) << "lit under the pointer: " << qPrintable(button->text());
                    QTest::mouseMove(sheet.windowHandle(), QPoint(3, 3));
                    QTest::qWait(40);
                    EXPECT_EQ(button->StateShown(), 0) << "back when the pointer left";
                }
            });
            frame()->close();
            m_app.reset();
        }
    }
}

} // namespace
