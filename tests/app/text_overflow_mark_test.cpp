// A text too long for its frame: the lines that do not fit are not drawn
// across the frame's edge, and the red mark in the frame's corner says what it
// means when the mouse rests on it.
#include "DesignerWindow.h"

#include "platform/LanguageTexts.h"
#include "view/DrelmoView.h"
#include "view/ToolTip2.h"

#include <QPlainTextEdit>

namespace {

using qbtest::DesignerWindow;

TEST_F(DesignerWindow, TextThatDoesNotFitStaysInItsFrameAndItsMarkExplainsItself)
{
    start("/buch");
    m_view->GoToPage(2);
    clickBesideThePage();
    // A size at which one line fits a new text's frame and six do not.
    const QStringList lines = {QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei"),
                               QStringLiteral("Vier"), QStringLiteral("Fuenf"), QStringLiteral("Sechs")};
    CPictureObj *text = insertLinesAtLargeSize(lines);
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->TextLeftOut()) << "six lines do not fit a new text's frame";
    const PageRect r = text->GetBoundsRect();
    const QRectF ink = text->m_path.bounds();
    EXPECT_FALSE(ink.isEmpty()) << "the lines that fit are drawn";
    EXPECT_LE(ink.bottom(), r.bottom + 0.5) << "a line is drawn below the frame";
    clickBesideThePage();

    // The mouse rests on the mark, 16 pixels square in the frame's top-right corner.
    CToolTip2 &tip = m_view->HoverTip();
    const QPoint corner = m_view->Mapping().ToDeviceF(QPointF(r.right, r.top)).toPoint();
    const QPoint onMark = corner + QPoint(-8, 8);
    QTest::mouseMove(window(), pointOver(m_view, onMark));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip.IsShown() && tip.isVisible(); }, 2500)) << "the tip came";
    const QString expected =
        doc().m_pTexts->Text(TextKey::TooltipsTextNotFit).replace(QLatin1String("/n"), QLatin1String("\n"));
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(tip.Text(), expected);

    // Elsewhere on the text, and on a text that fits, no such tip.
    EXPECT_EQ(m_view->GetHoverInfoText(corner + QPoint(-40, 40)), QString());
    text->m_strText = lines.first();
    text->m_path.clearPoints();
    text->BuildTextPath();
    EXPECT_FALSE(text->TextLeftOut());
    EXPECT_EQ(m_view->GetHoverInfoText(onMark), QString());
}

} // namespace
