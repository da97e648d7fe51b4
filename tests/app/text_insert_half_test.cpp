// "Text einfügen" on a book's inner spread: the new text goes onto one page of
// the spread, never across the fold: the half the user last clicked on, or the
// right-hand page when nothing tells.
#include "DesignerWindow.h"

#include "view/DrelmoView.h"

namespace {

using qbtest::DesignerWindow;

struct HalfCase {
    const char *name;
    double clickX; // where on the spread the user clicks, as a part of its width; < 0: beside the page
    bool right;    // the half the text must lie on
};

class TextInsertHalf : public DesignerWindow, public ::testing::WithParamInterface<HalfCase> {};

TEST_P(TextInsertHalf, TheTextLiesOnOneHalf)
{
    const HalfCase c = GetParam();
    start("/buch");
    m_view->GoToPage(2);
    ASSERT_LT(2, doc().m_nPageCount) << "an inner spread";
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    clickBesideThePage();
    if (c.clickX >= 0)
        click(m_view, m_view->Mapping().ToDeviceF(QPointF(c.clickX * W, 0.1 * H)).toPoint());
    CDlgText *pane = openTextPane();
    ASSERT_TRUE(pane);
    insertText(*pane, QStringLiteral("Am Strand"));
    CPictureObj *text = textObject(QStringLiteral("Am Strand"));
    ASSERT_TRUE(text);
    const PageRect r = text->GetBoundsRect();
    if (c.right) {
        EXPECT_GE(r.left, W / 2) << "the text reaches across the fold";
        EXPECT_LE(r.right, W);
    } else {
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, W / 2) << "the text reaches across the fold";
    }
    // The glyphs too, not only the box.
    const QRectF ink = text->m_path.bounds();
    EXPECT_EQ(ink.center().x() >= W / 2.0, c.right);
}

INSTANTIATE_TEST_SUITE_P(Spread, TextInsertHalf,
                         ::testing::Values(HalfCase{"ClickOnTheLeftPage", 0.2, false},
                                           HalfCase{"ClickOnTheRightPage", 0.8, true},
                                           HalfCase{"NothingTells", -1, true}),
                         [](const testing::TestParamInfo<HalfCase> &i) { return std::string(i.param.name); });

} // namespace
