// The text panel: the style word shown by its buttons, the size box, the
// settings it prepares for a new text, and a bound text object that follows
// every change with one undo step per change (one per burst of typing).
#include "PanelFixture.h"

#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "view/Buttons.h"
#include "view/ColourPicker.h"
#include "view/FontPreviewCombo.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace qbtest {
namespace {

using B = CDlgText::StyleButton;

// Drives the text panel together with the page view and compares three places that must agree: the
// document's current text settings, the text object on the page, and what the panel's widgets
// show. The document's settings feed a newly inserted text; clicking that text loads it into the
// panel, and later changes then go back into the object. While nothing is bound, the same controls
// only prepare those settings. Many steps set a widget and then call the panel's handler by hand,
// so the order of the two calls matters: the handler reads what the widget holds by then.
class TextPanelTest : public PanelTest {
protected:
    // A text object on the current page, clicked so the view binds the panel to it.
    CPictureObj *clickNewText(const QString &text, int style, int size = 160)
    {
        // InsertTextObject takes content, font, size, style and colour from the document, so they
        // have to be in place before it runs.
        m_doc->m_strTextContent = text;
        m_doc->m_strTextFont = QStringLiteral("Liberation Sans"); // has every style
        m_doc->m_nTextSize = size;
        m_doc->m_nTextStyle = style;
        // Two tests lean on this colour: undo must bring it back, and the pipette test needs it to
        // differ from the page background.
        m_doc->m_crText = RGBref(10, 20, 30);
        m_view->InsertTextObject();
        CPictureObj *obj = m_view->Selected();
        EXPECT_TRUE(obj && obj->m_bText);
        // The insertion leaves the new text selected. Dropping the selection first makes the click
        // below a fresh one, which is what binds the panel.
        m_view->Select(nullptr);
        m_view->grab(); // the view's buffer as the screen shows it
        click(obj);
        return obj;
    }
    // Sends a real mouse click to the middle of the object's bounds. The bounds are in page units,
    // so the view's mapping turns the point into widget pixels first.
    void click(CPictureObj *obj)
    {
        const PageRect r = obj->GetBoundsRect();
        const QPointF centre((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, m_view->Mapping().ToDeviceF(centre).toPoint());
    }
    QStringList pressed() const
    {
        // The index is cast straight to StyleButton, so this order has to match the enumeration's
        // values 0 to 6.
        const char *names[7] = {"F", "K", "U", "L", "M", "R", "B"};
        QStringList out;
        for (int i = 0; i < 7; ++i)
            if (m_text->StylePressedShown(B(i)))
                out << QLatin1String(names[i]);
        return out;
    }
};

TEST_F(TextPanelTest, LoadingAnObjectShowsItsStyleWordAndSize)
{
    startWithPanels("/buch");
    // LoadFromObject is called directly here, without a click in the view, so the bound state has
    // to be set by hand.
    m_doc->m_bTextSelected = true;
    struct Case {
        int style;
        const char *pressed; // buttons shown pressed, in the order F K U L M R B
        int size;
        const char *sizeShown;
    } cases[] = {
        {9, "F L", 160, "40"},
        {70, "K U B", 42, "10"}, // 64 + 4 + 2; 42 quarter points are "10"
        {5, "F U", 12, "36"},    // no alignment value: no alignment button; "3" selects the first "3..." entry
        {16 + 7, "F K U M", 450 * 4, "450"},
        {32, "R", 2, "450"}, // "0" begins no entry: the box keeps its choice
    };
    // All rows run on the same panel, and their order counts: the last one expects "450" only
    // because the row before it left that choice in the box.
    for (const Case &c : cases) {
        // The size comes in quarter points and is cut to whole points for the box: 160 gives 40,
        // while 42 / 4 gives 10. The style is a sum of button values, so 9 is 8 (L) + 1 (F).
        m_text->LoadFromObject(QStringLiteral("Arial"), QStringLiteral("x"), c.size, c.style, 0);
        EXPECT_EQ(pressed().join(QLatin1Char(' ')), QLatin1String(c.pressed)) << c.style;
        EXPECT_EQ(m_text->SizeBox()->currentText(), QLatin1String(c.sizeShown)) << c.size;
        // The load also writes style and size to the document unrounded: 42 stays 42 there
        // although the box shows "10".
        EXPECT_EQ(m_doc->m_nTextStyle, c.style);
        EXPECT_EQ(m_doc->m_nTextSize, c.size);
        // The released flags agree with the pictures after a load.
        for (int i = 0; i < 7; ++i)
            EXPECT_NE(m_text->StyleReleased(B(i)), m_text->StylePressedShown(B(i))) << c.style << " button " << i;
        EXPECT_FALSE(m_text->InsertButton()->isEnabled());
    }
    // Arial is shown as the family that stands in for it here.
    const QStringList standIns = QFont::substitutes(QStringLiteral("Arial"));
    // Without a substitute for Arial on this machine there is no family name to compare with, so
    // the check is left out.
    if (!standIns.isEmpty()) {
        EXPECT_TRUE(standIns.contains(m_text->FontBox()->currentText(), Qt::CaseInsensitive)) << m_text->FontBox()->currentText().toStdString();
    }
}

TEST_F(TextPanelTest, StyleButtonsAddAndSubtractTheirValues)
{
    startWithPanels("/buch");
    ASSERT_FALSE(m_doc->m_bTextSelected);
    EXPECT_EQ(m_doc->m_nTextStyle, 8) << "the first update starts at left alignment";
    EXPECT_EQ(pressed(), QStringList{QStringLiteral("L")});

    // The widget's click and the handlers called further down must lead to the same arithmetic, so
    // both ways are used: 8 + 1 is 9, and a second press takes the 1 off again.
    m_text->StyleButtonWidget(B::Bold)->click();
    EXPECT_EQ(m_doc->m_nTextStyle, 9);
    m_text->StyleButtonWidget(B::Bold)->click();
    EXPECT_EQ(m_doc->m_nTextStyle, 8) << "pressing F twice returns to the value before";

    // Right replaces the left alignment instead of adding to it: 8 becomes 32, and bold then makes
    // 33. Plain addition would give 8 + 32 + 1 = 41.
    m_text->OnAlignRight();
    m_text->OnBold();
    EXPECT_EQ(m_doc->m_nTextStyle, 33);
    m_text->StyleButtonWidget(B::AlignCentre)->click();
    EXPECT_EQ(m_doc->m_nTextStyle, 17) << "M after R turns 32 + 1 into 16 + 1";
    EXPECT_EQ(pressed().join(QLatin1Char(' ')), QStringLiteral("F M"));
    m_text->OnAlignBlock();
    // Pressing the active alignment again neither adds 64 a second time nor clears it, so 64 + 1
    // stays 65.
    m_text->OnAlignBlock();
    EXPECT_EQ(m_doc->m_nTextStyle, 65) << "one alignment value at a time";

    // The released flag is the only record: after a reset F is released again
    // although the style word no longer holds its bit.
    m_text->ResetControls();
    EXPECT_EQ(m_doc->m_nTextStyle, 8);
    EXPECT_EQ(pressed(), QStringList{QStringLiteral("L")});
    EXPECT_EQ(m_text->TextBox()->toPlainText(), m_doc->m_pTexts->Text(TextKey::MainDlgText1));
    EXPECT_TRUE(m_text->InsertButton()->isEnabled());
}

TEST_F(TextPanelTest, AnUnboundPanelPreparesTheNextInsertedText)
{
    startWithPanels("/buch");
    const int before = page().GetCount();
    // Entering the box is played by calling the handler, which clears the prompt before the text
    // is typed.
    m_text->OnSetFocusText();
    EXPECT_TRUE(m_text->TextBox()->toPlainText().isEmpty()) << "the prompt goes when the box is entered";
    m_text->TextBox()->setPlainText(QStringLiteral("Sommer 2026"));
    EXPECT_NE(m_doc->m_strTextContent, QStringLiteral("Sommer 2026")) << "typing alone writes nothing";
    m_text->SizeBox()->setCurrentText(QStringLiteral("60"));
    // Changing the box's text is followed by the handler, which turns 60 points into the 240
    // quarter points expected on the object.
    m_text->OnSelChangeSize();
    m_text->OnUnderline();
    m_text->Picker()->SetColour(RGBref(200, 0, 0));
    m_text->OnColourSelEndOK();
    EXPECT_NE(m_doc->m_crText, RGBref(200, 0, 0)) << "unbound, the picker's colour waits for the focus to leave";
    // Leaving the panel is the moment when an unbound panel hands both the typed text and the
    // picked colour to the document.
    m_text->OnKillFocus();
    EXPECT_EQ(m_doc->m_crText, RGBref(200, 0, 0));
    EXPECT_EQ(m_doc->m_strTextContent, QStringLiteral("Sommer 2026"));

    m_text->InsertButton()->click();
    ASSERT_EQ(page().GetCount(), before + 1);
    // A new object goes to the front of the page's list, so front() is the text just inserted.
    const CPictureObj *obj = page().Objects().front();
    EXPECT_TRUE(obj->m_bText);
    EXPECT_EQ(obj->m_strText, QStringLiteral("Sommer 2026"));
    EXPECT_EQ(obj->m_nFontSize, 240);
    // Left alignment from the start, 8, plus 4 for underline.
    EXPECT_EQ(obj->m_nTextStyle, 12);
    EXPECT_EQ(obj->m_crText, RGBref(200, 0, 0));

    // Straight from typing to the button: the new text still takes what the panel shows.
    m_view->Select(nullptr);
    // A click beside every object resets the panel, so the second text cannot inherit its values
    // from the first by accident.
    m_view->OnLButtonDown(0, QPoint(2, 2));
    m_text->TextBox()->setPlainText(QStringLiteral("Herbst"));
    m_text->SizeBox()->setCurrentText(QStringLiteral("28"));
    // Neither OnSelChangeSize nor OnKillFocus has run since the box was changed, so the insertion
    // itself must collect text and size; 28 points become 112.
    m_text->InsertButton()->click();
    const CPictureObj *second = page().Objects().front();
    EXPECT_EQ(second->m_strText, QStringLiteral("Herbst"));
    EXPECT_EQ(second->m_nFontSize, 112);
}

TEST_F(TextPanelTest, ABoundObjectFollowsEveryChangeAndUndoTakesItBack)
{
    startWithPanels("/buch");
    CPictureObj *obj = clickNewText(QStringLiteral("Hallo"), 8 + 1);
    ASSERT_TRUE(m_doc->m_bTextSelected) << "clicking the text binds the panel";
    EXPECT_EQ(m_text->TextBox()->toPlainText(), QStringLiteral("Hallo"));
    EXPECT_EQ(pressed().join(QLatin1Char(' ')), QStringLiteral("F L"));
    EXPECT_FALSE(m_text->InsertButton()->isEnabled());
    EXPECT_EQ(shownPane(), 2) << "the view brings the text pane to the front";

    // Taken after the insertion and the click, so that only the panel's own changes are counted.
    const int undoBefore = m_doc->m_nUndoCount;
    // 9 + 2 for italic gives 11, written to the object at once.
    m_text->OnItalic();
    EXPECT_EQ(obj->m_nTextStyle, 11);
    m_text->SizeBox()->setCurrentText(QStringLiteral("80"));
    m_text->OnSelChangeSize();
    EXPECT_EQ(obj->m_nFontSize, 320);
    m_text->Picker()->SetColour(RGBref(0, 128, 255));
    m_text->OnColourSelEndOK();
    EXPECT_EQ(obj->m_crText, RGBref(0, 128, 255));
    EXPECT_EQ(m_doc->m_nUndoCount, undoBefore + 3) << "one snapshot per change";

    // Undo puts back copies of the page's objects: obj is gone, the page holds the copy.
    m_view->Undo();
    EXPECT_EQ(page().Objects().front()->m_crText, RGBref(10, 20, 30));
    // Undo runs backwards through the changes: the colour came off first, now the size and then
    // the style, which leaves 160 and 9.
    m_view->Undo();
    m_view->Undo();
    const CPictureObj *restored = page().Objects().front();
    EXPECT_EQ(restored->m_nTextStyle, 9);
    EXPECT_EQ(restored->m_nFontSize, 160);
}

TEST_F(TextPanelTest, TypingIntoABoundObjectAppliesOnceAfterThePause)
{
    startWithPanels("/buch");
    CPictureObj *obj = clickNewText(QStringLiteral("A"), 8);
    const int undoBefore = m_doc->m_nUndoCount;
    for (const char *typed : {"AB", "ABC", "ABCD", "ABCDE", "ABCDEF"})
        m_text->TextBox()->setPlainText(QLatin1String(typed)); // one change per key
    // The document's content follows each keystroke; only the object and its undo step wait for
    // the timer.
    EXPECT_EQ(m_doc->m_strTextContent, QStringLiteral("ABCDEF"));
    EXPECT_EQ(obj->m_strText, QStringLiteral("A")) << "nothing applied while typing goes on";
    EXPECT_TRUE(m_text->TypingTimer()->isActive());
    // The pause has passed once the timer has fired, however busy the machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_text->TypingTimer()->isActive(); }, 10000));
    EXPECT_EQ(obj->m_strText, QStringLiteral("ABCDEF"));
    // Five changes were typed, yet the count rises by one, because the snapshot is taken when the
    // pause ends and not per change.
    EXPECT_EQ(m_doc->m_nUndoCount, undoBefore + 1) << "one burst of typing, one undo step";
}

TEST_F(TextPanelTest, AStyleOfThePreviousObjectIsAppliedToTheNextOne)
{
    startWithPanels("/buch");
    CPictureObj *bold = clickNewText(QStringLiteral("fett"), 9);
    m_view->Select(nullptr);
    CPictureObj *plain = clickNewText(QStringLiteral("normal"), 8);
    ASSERT_NE(plain, bold);
    EXPECT_EQ(pressed(), QStringList{QStringLiteral("L")});
    // Loading the plain text must have released F. Had the button kept the bold text's state, this
    // press would subtract and give 8 - 1 = 7 instead of 9.
    m_text->OnBold();
    EXPECT_EQ(plain->m_nTextStyle, 9);
    EXPECT_EQ(bold->m_nTextStyle, 9);

    // Clicking beside every object ends the binding and resets the panel.
    m_view->OnLButtonDown(0, QPoint(2, 2));
    EXPECT_FALSE(m_doc->m_bTextSelected);
    EXPECT_TRUE(m_text->InsertButton()->isEnabled());
    m_text->OnItalic();
    // Had the binding survived the click, italic would have made this 11.
    EXPECT_EQ(plain->m_nTextStyle, 9) << "an unbound panel changes no object";
}

TEST_F(TextPanelTest, PipetteTakesTheColourUnderTheMouse)
{
    startWithPanels("/buch");
    m_doc->m_nPageCount = 4;
    m_view->GoToPage(2);
    page().m_clrBackground = RGBref(0, 200, 0);
    CPictureObj *obj = clickNewText(QStringLiteral("Farbe"), 8);
    // The background was set directly on the page, so the view is told to redraw everything; the
    // grab then fills the back buffer that the test reads below.
    m_view->InvalidateAll();
    m_view->grab();
    m_text->PipetteButton()->click();
    EXPECT_TRUE(m_view->m_bPipetteTextColour);
    const QPoint onPage = m_view->Mapping().ToDeviceF(QPointF(300, 300)).toPoint();
    const QColor under = m_view->BackBuffer().pixelColor(onPage);
    // If the colour under the mouse were already the text's colour, the checks after the click
    // would pass without the pipette doing anything.
    ASSERT_NE(RGBref(under.red(), under.green(), under.blue()), obj->m_crText);
    // A move with no button held, sent by hand, so that the picker is seen to follow before any
    // click settles the colour.
    QMouseEvent move(QEvent::MouseMove, onPage, m_view->mapToGlobal(onPage), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(m_view.get(), &move);
    EXPECT_EQ(m_text->Picker()->GetColour(), RGBref(under.red(), under.green(), under.blue()))
        << "the picker follows the mouse";
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, onPage);
    EXPECT_FALSE(m_view->m_bPipetteTextColour);
    EXPECT_FALSE(m_text->PipetteButton()->isChecked());
    EXPECT_EQ(obj->m_crText, RGBref(under.red(), under.green(), under.blue()));
}

TEST_F(TextPanelTest, SwitchesFollowTheProductAndRefuseInAScrapbook)
{
    struct Case {
        const char *product;
        const char *visible;
    } cases[] = {{"/buch", "O T L H"}, {"/kalender", "O T L H K C"}, {"/poster", "O T H"}, {"/karte", "O T L H"}};
    for (const Case &c : cases) {
        startWithPanels(c.product);
        QStringList shown;
        for (int n = 1; n <= 6; ++n)
            if (m_text->Switches().Button(n)->isVisibleTo(m_text.get()))
                shown << m_text->Switches().Button(n)->text();
        EXPECT_EQ(shown.join(QLatin1Char(' ')), QLatin1String(c.visible)) << c.product;
        if (QLatin1String(c.product) == QLatin1String("/poster")) {
            // A poster has no L, and H must close the gap that L leaves.
            EXPECT_EQ(m_text->Switches().Button(4)->pos(), QPoint(80, 10)) << "H directly right of T";
        }
        closeProject();
    }
    startWithPanels("/buch");
    m_doc->m_bScrapbook = true;
    QList<int> shown;
    for (int n = 1; n <= 6; ++n) {
        // click() also works on hidden buttons, so the two switches a book does not show are tried
        // as well.
        m_text->Switches().Button(n)->click();
        shown << shownPane();
    }
    EXPECT_EQ(shown, (QList<int>{1, 1, 1, 1, 1, 1})) << "a scrapbook offers only the folder pane";
}

} // namespace
} // namespace qbtest
