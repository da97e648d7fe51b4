// The card wizard as a user counts the cards, in German and English. The
// number of cards offers only counts the shop sells for the format: nothing
// typed into its box is taken, and its arrows walk the catalogue's counts, each
// of which the order prices. Leaving the names page with fewer names than
// cards, Next asks whether the number of cards is to follow the names only
// where a yes makes another count the shop sells.
#include "WizardWindows.h"

#include "app/Warnungen.h"
#include "order/OrderPricing.h"
#include "wizards/CardWizard.h"
#include "wizards/WizardText.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {

using qbtest::kLanguages;
using qbtest::Language;
using qbtest::WizardWindows;

// The counts of cards the shipped catalogue sells for every card format.
constexpr int kSold[] = {10, 15, 20, 25, 30, 40, 50, 75, 100, 150, 200};

class CardNamesCount : public WizardWindows {
protected:
    QString text(TextKey key) const { return doc().m_pTexts->Text(key); }
};

// "Klappkarte mit Umschlag A6 Hochformat" (K15), as reported: 12 typed into
// the number of cards is not taken, and the arrow key walks the counts the
// catalogue sells and nothing between them (never 35, 45 ...); every count
// shown prices the order, and the one shown when the user goes on is the
// project's.
TEST_F(CardNamesCount, TheNumberOfCardsOffersOnlyCountsTheShopSells)
{
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.folder);
        ASSERT_NO_FATAL_FAILURE(start("/karte", language));
        QStringList shown, unpriced, said;
        int pagesAfter = -1;
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Kart &>(s);
            const qsizetype before = m_messages.size();
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.CountPage()->m_pFormats, "K15"));
            QSpinBox *box = sheet.CountPage()->m_pCount;
            EXPECT_EQ(box->text(), QStringLiteral("10"));
            click(sheet, box);
            QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            for (QChar ch : QStringLiteral("12"))
                QTest::keyClick(sheet.windowHandle(), ch.toLatin1());
            EXPECT_EQ(box->text(), QStringLiteral("10")) << "nothing typed is taken";
            shown << box->text();
            for (int i = 0; i < 20; ++i) {
                QTest::keyClick(sheet.windowHandle(), Qt::Key_Up);
                if (box->text() != shown.last())
                    shown << box->text();
                const auto found = OrderPricing::Find(doc(), QString(), 0, QStringLiteral("Seiten"), QStringLiteral("Stück"));
                if (!found.Found())
                    unpriced << box->text();
            }
            QTest::keyClick(sheet.windowHandle(), Qt::Key_Down);
            click(sheet, sheet.CountPage()->m_pWizard);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
            pagesAfter = doc().m_nPageCount;
            said = m_messages.mid(before);
        });
        QStringList sold;
        for (int n : kSold)
            sold << QString::number(n);
        EXPECT_EQ(shown, sold);
        EXPECT_EQ(unpriced, QStringList()) << "every count shown has a price";
        EXPECT_EQ(pagesAfter, 2 * 150) << "150 folded cards of two sides";
        EXPECT_EQ(said, QStringList()) << "nothing is said";
        frame()->close();
        m_app.reset();
        m_messages.clear();
    }
}

TEST_F(CardNamesCount, FewerNamesThanCardsAreAskedAbout)
{
    const struct Case {
        int steps;     // arrow-up presses on the number of cards (kSold)
        int names;
        bool yes;      // the answer to the question
        bool asked;
        int cards;     // afterwards
    } cases[] = {
        {0, 1, true, false, 10},  // the reported case: one name, ten cards, the fewest sold
        {0, 6, true, false, 10},  // six names on the ten cards
        {2, 1, true, true, 10},   // twenty cards go down to the ten the format is sold from
        {2, 1, false, true, 20},
        {2, 11, true, true, 15},  // fifteen take eleven names
        {6, 33, true, true, 40},  // thirty-five cards are not sold: forty
    };
    for (const Language &language : kLanguages) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << language.folder << ": " << c.names << " names, " << kSold[c.steps]
                                            << " cards, " << (c.yes ? "yes" : "no"));
            ASSERT_NO_FATAL_FAILURE(start("/karte", language));
            const int f = qbtest::formatWithCode(doc(), "KKA6H");
            ASSERT_EQ(doc().m_formats[f].m_nMinPages, 10);
            QStringList asked;
            QString note;
            int pagesAfter = -1;
            runWizard([&](CWizardSheet &s) {
                auto &sheet = static_cast<CAssisten_Kart &>(s);
                ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.CountPage()->m_pFormats, "KKA6H"));
                click(sheet, sheet.CountPage()->m_pCount);
                for (int i = 0; i < c.steps; ++i)
                    QTest::keyClick(sheet.windowHandle(), Qt::Key_Up);
                ASSERT_EQ(sheet.CountPage()->m_pCount->value(), kSold[c.steps]);
                click(sheet, sheet.CountPage()->m_pWizard);
                ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
                next(sheet);
                ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kNamesPage);
                CAssistent_Kart2 &names = *sheet.NamesPage();
                QPushButton *add = nullptr;
                for (QPushButton *b : names.findChildren<QPushButton *>())
                    if (b->text() == text(TextKey::Ass_Kart2Text8))
                        add = b;
                ASSERT_TRUE(add);
                for (int i = 0; i < c.names; ++i) {
                    click(sheet, names.m_pEdit);
                    for (QChar ch : QStringLiteral("Name%1").arg(i))
                        QTest::keyClick(sheet.windowHandle(), ch.toLatin1());
                    click(sheet, add);
                }
                ASSERT_EQ(names.m_pNames->count(), c.names);
                // The question, in a warning window: Yes is its OK button.
                m_driver.then("CWarnungen2", [&](QWidget *w) {
                    auto *box = static_cast<CWarnungBase *>(w);
                    asked << box->MessageEdit()->toPlainText();
                    clickIn(box, c.yes ? box->OkButton() : box->CancelButton());
                });
                const qsizetype before = m_messages.size();
                next(sheet);
                EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLayoutPage);
                note = m_messages.mid(before).join('|');
                pagesAfter = doc().m_nPageCount;
            });
            m_driver.steps.clear();
            const QString question = qb::wizard::LineBreaks(text(TextKey::Ass_Kart2Text14));
            EXPECT_EQ(asked, c.asked ? QStringList{question} : QStringList());
            EXPECT_EQ(pagesAfter, 2 * c.cards) << "folded cards of two sides";
            EXPECT_EQ(note, QString()) << "nothing more is said";
            frame()->close();
            m_app.reset();
            m_messages.clear();
        }
    }
}

} // namespace
