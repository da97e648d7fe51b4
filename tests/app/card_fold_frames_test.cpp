// Folded cards in the card wizard: for every shipped design and every folded
// format, chosen by clicks as a user chooses them, the layout page shows the
// design's picture and greeting frames on the card's front, none across the
// fold where half of it would land on the back (the front of a card folded
// down the middle is its right half, of one folded across its lower half).
#include "CardWizardWalk.h"
#include "WizardWindows.h"

#include "platform/ImageLoader.h"
#include "wizards/CardChoices.h"
#include "wizards/CardWizard.h"

#include <QTreeWidget>

namespace {

using qbtest::WizardWindows;

TEST_F(WizardWindows, FoldedCardFramesStayOnTheFront)
{
    ASSERT_NO_FATAL_FAILURE(start("/karte"));
    const struct {
        const char *code;
        bool downTheMiddle;
    } formats[] = {{"KKA6H", true}, {"KKA6Q", false}, {"KKQ", true}};
    int checked = 0;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Kart &>(s);
        for (const auto &f : formats) {
            SCOPED_TRACE(f.code);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kCountPage);
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.CountPage()->m_pFormats, f.code));
            ASSERT_NE(doc().m_formats[doc().m_nFormat].m_nFolding, 0);
            click(sheet, sheet.CountPage()->m_pWizard);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
            QTreeWidget *tree = sheet.ThemePage()->m_pTree;
            QStringList designs;
            // The designs under their categories, and the none design, an entry of its own.
            for (int c = 0; c < tree->topLevelItemCount(); ++c) {
                if (tree->topLevelItem(c)->childCount() == 0)
                    designs << tree->topLevelItem(c)->text(0);
                for (int k = 0; k < tree->topLevelItem(c)->childCount(); ++k)
                    designs << tree->topLevelItem(c)->child(k)->text(0);
            }
            ASSERT_FALSE(designs.isEmpty());
            for (const QString &design : designs) {
                SCOPED_TRACE(design.toStdString());
                QTreeWidgetItem *item = tree->findItems(design, Qt::MatchExactly | Qt::MatchRecursive).value(0);
                ASSERT_TRUE(item);
                tree->scrollToItem(item);
                click(sheet, tree->viewport(), tree->visualItemRect(item).center());
                ASSERT_EQ(tree->currentItem(), item);
                const int theme = doc().m_nTheme;
                ASSERT_NO_FATAL_FAILURE(qbtest::toCardLayoutPage(sheet));
                CAssistent_Kart3 &layout = *sheet.LayoutPage();
                const QSize picture = qb::imageFileSize(qb::wizard::CardThemeFile(doc(), theme, false));
                const QRect card = qb::wizard::CardPreview(picture.width(), picture.height()).rect();
                const int fold = f.downTheMiddle ? card.left() + card.width() / 2 : card.top() + card.height() / 2;
                int frames = 0;
                for (int slot : {0, 1, 2, 3, 4, 10, 11, 12, 13, 14}) {
                    const QRect r = layout.m_slotRegion[size_t(slot)];
                    if (r.isEmpty())
                        continue;
                    ++frames;
                    EXPECT_GE(f.downTheMiddle ? r.left() : r.top(), fold)
                        << (slot < 10 ? "picture" : "text") << " frame " << slot % 10 << " at " << r.x() << ","
                        << r.y() << " " << r.width() << "x" << r.height() << " is not on the front";
                }
                EXPECT_GE(frames, 2) << "the design's picture and greeting";
                ++checked;
                back(sheet);
                back(sheet);
                ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
            }
            back(sheet);
        }
    });
    EXPECT_GE(checked, 9);
}

} // namespace
