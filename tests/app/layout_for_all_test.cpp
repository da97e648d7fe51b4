// The layout pane's "für alle" as a user works with it in the running
// designer: the button clicked at its point of the main window lays the current
// spread's arrangement on the other pages, and one Ctrl+Z puts every page back
// as it was; Redo from the Edit menu brings the arrangement back on all of them.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "app/MainFrame.h"
#include "panels/DlgLayout.h"
#include "platform/CommandTarget.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <tuple>

namespace {

class LayoutForAll : public qbtest::DesignerWindow {
protected:
    // What a page holds, in its list order: kind, picture and place of each object.
    using Page = std::vector<std::tuple<bool, bool, QString, int, int, int, int>>;
    std::vector<Page> pages() const
    {
        std::vector<Page> out;
        for (int s = 0; s <= doc().m_nPageCount; ++s) {
            Page p;
            for (const CPictureObj *o : doc().m_pages[size_t(s)]->Objects()) {
                const PageRect b = o->GetBoundsRect();
                p.emplace_back(o->m_bText != 0, o->m_bPlaceholder, o->m_strPicturePath, b.left, b.top, b.right, b.bottom);
            }
            out.push_back(p);
        }
        return out;
    }
};

TEST_F(LayoutForAll, OneUndoPutsEveryPageBackAndRedoTheArrangement)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    ASSERT_GE(doc().m_nPageCount, 4);
    // Photos on three spreads; the second spread, shown, arranged in a way of its own.
    const int W = doc().m_formats[doc().m_nFormat].m_nPageWidth, H = doc().m_formats[doc().m_nFormat].m_nPageHeight;
    m_view->GoToPage(3);
    ASSERT_TRUE(placePhoto(QStringLiteral("drei.jpg"), Qt::darkGreen, QPointF(W * 0.3, H * 0.6)));
    m_view->GoToPage(1);
    ASSERT_TRUE(placePhoto(QStringLiteral("eins.jpg"), Qt::darkBlue, QPointF(W * 0.7, H * 0.3)));
    m_view->GoToPage(2);
    ASSERT_TRUE(placePhoto(QStringLiteral("links.jpg"), Qt::darkRed, QPointF(W * 0.2, H * 0.25)));
    ASSERT_TRUE(placePhoto(QStringLiteral("rechts.jpg"), Qt::darkYellow, QPointF(W * 0.8, H * 0.7)));
    const std::vector<Page> before = pages();

    ASSERT_TRUE(paneSwitch(3));
    click(paneSwitch(3));
    auto *pane = frame()->findChild<CDlgLayout *>();
    ASSERT_TRUE(pane && pane->isVisible());
    QPushButton *forAll = pane->findChild<QPushButton *>(QStringLiteral("applyToAll"));
    ASSERT_TRUE(forAll && forAll->isVisible());
    click(forAll);
    const std::vector<Page> arranged = pages();
    int changed = 0;
    for (size_t s = 0; s < before.size(); ++s)
        changed += arranged[s] != before[s];
    ASSERT_GE(changed, 3) << "the arrangement reached the other pages";
    ASSERT_NE(arranged[3], before[3]);
    EXPECT_EQ(doc().m_nCurrentPage, 2);

    clickBesideThePage();
    QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier);
    QTest::qWait(30);
    const std::vector<Page> undone = pages();
    for (size_t s = 0; s < before.size(); ++s)
        EXPECT_EQ(undone[s], before[s]) << "page slot " << s << " is not back as it was";

    ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_EDIT_REDO));
    QTest::qWait(30);
    const std::vector<Page> redone = pages();
    for (size_t s = 0; s < before.size(); ++s)
        EXPECT_EQ(redone[s], arranged[s]) << "page slot " << s << " did not take the arrangement again";
}

} // namespace
