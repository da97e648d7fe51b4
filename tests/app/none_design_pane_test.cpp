// The shipped "no design" entry of the backgrounds pane, applied by clicks in
// the running designer: chosen in the design list and given to the pages with
// "für alle", it takes a design's picture off the pages, which stay plain; Undo
// gives the current page its design back.
#include "DesignerWindow.h"

#include "document/PictureObjList.h"
#include "panels/DlgHGB.h"

#include <QListWidget>
#include <QPushButton>

namespace {

// Every pixel white, or no picture at all: nothing of a design shows. A
// spread's first page is its right half alone (half 1), its last its left
// half (-1); the other half is no page.
bool plainBackground(const CPictureObjList &page, int half = 0)
{
    const QImage *image = page.GetBackgroundImage();
    if (!image)
        return true;
    const QImage rgb = image->convertToFormat(QImage::Format_ARGB32);
    const int from = half > 0 ? rgb.width() / 2 : 0, to = half < 0 ? rgb.width() / 2 : rgb.width();
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = from; x < to; ++x)
            if (rgb.pixel(x, y) != 0xFFFFFFFFu)
                return false;
    return true;
}

class NoDesignPane : public qbtest::DesignerWindow {
protected:
    // The design list's entry with this design, clicked; then "für alle".
    void applyToAll(CDlgHGB &pane, int design)
    {
        QListWidget *list = pane.List();
        QListWidgetItem *item = nullptr;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->data(Qt::UserRole).toInt() == design)
                item = list->item(row);
        ASSERT_TRUE(item) << "design " << design << " is not offered";
        list->scrollToItem(item);
        click(list->viewport(), list->visualItemRect(item).center());
        ASSERT_TRUE(item->isSelected());
        click(pane.ApplyToAllButton());
    }
    int designIn(const char *category, const char *name = nullptr) const
    {
        for (int k = 0; k < doc().m_themes.size(); ++k)
            if (doc().m_themes[k].m_strCategory == QLatin1String(category) &&
                (!name || doc().m_themes[k].m_strName == QString::fromUtf8(name)))
                return k;
        return -1;
    }
};

TEST_F(NoDesignPane, NoDesignForAllLeavesPlainPagesAndUndoBringsTheDesignBack)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    ASSERT_GE(doc().m_nPageCount, 4);
    const int none = designIn("1_keine"), summer = designIn("Reise");
    ASSERT_GE(none, 0) << "the shipped book designs hold the none design";
    ASSERT_GE(summer, 0);
    EXPECT_EQ(doc().m_themes[none].m_strName, QStringLiteral("Ohne Design"));
    m_view->GoToPage(2);
    ASSERT_TRUE(paneSwitch(4));
    click(paneSwitch(4));
    auto *pane = frame()->findChild<CDlgHGB *>();
    ASSERT_TRUE(pane && pane->isVisible());

    ASSERT_NO_FATAL_FAILURE(applyToAll(*pane, summer));
    ASSERT_EQ(page().m_nDesign, summer);
    ASSERT_FALSE(plainBackground(page())) << "the summer design shows";
    const QString left = page().m_strBackgroundLeft, right = page().m_strBackgroundRight;

    ASSERT_NO_FATAL_FAILURE(applyToAll(*pane, none));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
    EXPECT_EQ(page().m_nDesign, none);
    for (int s = 1; s <= doc().m_nPageCount; ++s)
        EXPECT_TRUE(plainBackground(*doc().m_pages[size_t(s)], s == 1 ? 1 : s == doc().m_nPageCount ? -1 : 0))
            << "spread " << s << " shows a design";

    clickBesideThePage();
    QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier);
    QTest::qWait(30);
    EXPECT_EQ(page().m_nDesign, summer);
    EXPECT_EQ(page().m_strBackgroundLeft, left);
    EXPECT_EQ(page().m_strBackgroundRight, right);
    EXPECT_FALSE(plainBackground(page())) << "Undo gave the page its design back";
}

} // namespace
