// The card wizard's names page as a user leaves it with fewer names than
// cards, in German and English: Next asks whether the number of cards is to
// follow the names whenever whole steps of names make another count, and a
// yes never takes the folded card below the ten it is sold from - the user is
// told that the cards past the names stay without one.
#include "WizardWindows.h"

#include "app/Warnungen.h"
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

class CardNamesCount : public WizardWindows {
protected:
    QString text(TextKey key) const { return doc().m_pTexts->Text(key); }
};

TEST_F(CardNamesCount, FewerNamesThanCardsAreAskedAbout)
{
    const struct Case {
        int steps;     // arrow-up presses on the number of cards (10, 15, 20 ...)
        int names;
        bool yes;      // the answer to the question
        bool asked;
        int cards;     // afterwards
        bool leastNote; // told that the format is sold from ten cards on
    } cases[] = {
        {0, 1, true, true, 10, true},   // the reported case: one name, ten cards
        {0, 1, false, true, 10, false},
        {0, 6, true, false, 10, false}, // two steps of five names are the ten cards
        {2, 1, true, true, 10, true},   // twenty cards go down to the ten the format is sold from
        {2, 11, true, true, 15, false}, // three steps of five
    };
    for (const Language &language : kLanguages) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << language.folder << ": " << c.names << " names, " << 10 + 5 * c.steps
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
                ASSERT_EQ(sheet.CountPage()->m_pCount->value(), 10 + 5 * c.steps);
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
            EXPECT_EQ(note, c.leastNote ? qb::wizard::LineBreaks(text(TextKey::Ass_Kart2MinCards))
                                              .replace(QStringLiteral("%d"), QStringLiteral("10"))
                                        : QString());
            frame()->close();
            m_app.reset();
            m_messages.clear();
        }
    }
}

} // namespace
