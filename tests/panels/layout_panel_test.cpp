// The layout panel's drag fields by category, its switches by product and in a
// scrapbook.
#include "PanelFixture.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

namespace qbtest {
namespace {

// Checks through the real panel and document that choosing a layout arms the document's drag
// fields, and that the pane switches follow product and scrapbook mode. Each test opens its own
// project first, since the panel reads the document.
class LayoutPanelTest : public PanelTest {};

TEST_F(LayoutPanelTest, ACategoryArmsItsLayoutAndDragPicture)
{
    startWithPanels("/buch");
    // Tables of our own, so every category has entries.
    for (int j = 0; j < 5; ++j) {
        // Values encode table and item: category 2, item 3 must give 33, and category 6, item 1
        // must give 71.
        m_doc->m_layoutIndex3[j] = 30 + j;
        m_doc->m_layoutIndex7[j] = 70 + j;
    }
    struct Case {
        int category, item, layout;
        // The last case returns to a single page after a spread, so a double flag left set would
        // show.
        bool spread;
        QSize picture;
    } cases[] = {{2, 3, 33, false, QSize(50, 70)}, {6, 1, 71, true, QSize(100, 70)}, {2, 0, 30, false, QSize(50, 70)}};
    for (const Case &c : cases) {
        m_layout->Category()->setCurrentIndex(c.category);
        m_layout->ArmDrag(c.item);
        EXPECT_TRUE(m_doc->m_bDragLayout);
        EXPECT_EQ(m_doc->m_nDragLayout, c.layout) << c.category << "/" << c.item;
        EXPECT_EQ(m_doc->m_bDragDoubleLayout, c.spread);
        EXPECT_EQ(m_layout->DragImageSize(), c.picture);
        m_layout->OnDragEndedOutside();
        EXPECT_FALSE(m_doc->m_bDragLayout);
    }
}

TEST_F(LayoutPanelTest, SwitchesByProductAndInAScrapbook)
{
    struct Case {
        const char *product;
        const char *visible;
    } cases[] = {{"/buch", "O T L H"}, {"/poster", "O T"}, {"/kalender", "O T L H K C"}};
    for (const Case &c : cases) {
        startWithPanels(c.product);
        QStringList shown;
        // isVisibleTo ignores whether the panel itself is on screen, so hidden windows don't
        // falsify the result.
        for (int n = 1; n <= 6; ++n)
            if (m_layout->Switches().Button(n)->isVisibleTo(m_layout.get()))
                shown << m_layout->Switches().Button(n)->text();
        EXPECT_EQ(shown.join(QLatin1Char(' ')), QLatin1String(c.visible)) << c.product;
        closeProject();
    }
    startWithPanels("/kalender");
    m_doc->m_bScrapbook = true;
    QList<int> shown;
    // A refused click leaves the pane unchanged: 3 repeats pane 2, while 5 and 6 repeat pane 4.
    for (int n = 1; n <= 6; ++n) {
        m_layout->Switches().Button(n)->click();
        shown << shownPane();
    }
    EXPECT_EQ(shown, (QList<int>{1, 2, 2, 4, 4, 4})) << "K and C refused, H still shown";
}

} // namespace
} // namespace qbtest
