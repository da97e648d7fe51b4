// The warning on a text dragged close to the page's edge, for the book formats
// of the shipped catalogue whose edge type cuts the pages apart (3: the outer
// edges of a spread; 4: every edge of each page, the spine's too): a book made
// by `qbtool generate` opened in the designer, the spread chosen in the page
// strip, a text put on it from the text pane and dragged by the mouse. The
// warning comes up where the format's edge lies and only there; a format
// without its own edges warns of none.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "app/Warnungen.h"
#include "panels/SeitenVorschau.h"
#include "platform/LanguageTexts.h"

#include <QListWidget>
#include <QPlainTextEdit>


namespace {

using qbtest::DesignerWindow;

struct EdgeCase {
    const char *name;
    const char *code;
    int spread;
    // Where the drag puts the top-left corner of the text's letters, from the spine and the top (page units).
    int fromSpine, top;
    bool warns;
};

// A case by its name in the test's report.
void PrintTo(const EdgeCase &c, std::ostream *os) { *os << c.name; }

class TextEdgeWarning : public DesignerWindow, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(TextEdgeWarning, WarnsWhereTheFormatsEdgeLies)
{
    const EdgeCase c = GetParam();
    const QString project = generateBook(c.code);
    // Warnings are on, as on a first start.
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Warnungen"), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(startDesigner({project}));
    frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
    ASSERT_TRUE(doc().m_bWarnings);
    ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(c.code));
    ASSERT_NO_FATAL_FAILURE(chooseSpread(c.spread));
    ASSERT_NO_FATAL_FAILURE(clickBesideThePage());
    CPictureObj *text = insertText(QStringLiteral("Am Meer"));
    ASSERT_TRUE(text);
    QTest::qWait(50);

    QString warning;
    int warnings = 0;
    qbtest::ModalDriver driver;
    driver.then("CWarnungen", [&](QWidget *w) {
        auto *box = static_cast<CWarnungBase *>(w);
        ++warnings;
        warning = box->MessageEdit()->toPlainText();
        clickIn(box, box->OkButton());
    });

    // The text's letters are what must keep from the edge: the drag puts
    // their outline's top-left corner at the case's point.
    const int W = doc().m_nPageWidth;
    const QRectF before = text->m_path.bounds();
    ASSERT_FALSE(before.isEmpty());
    const PageMapping map = m_view->Mapping();
    const QPoint from = middleOf(*text);
    const QPointF shift(W / 2 + c.fromSpine - before.left(), c.top - before.top());
    const QPoint to = from + (map.ToDeviceF(shift) - map.ToDeviceF(QPointF(0, 0))).toPoint();
    QWindow *win = window();
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, pointOver(m_view, from));
    const int steps = 12;
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(win, pointOver(m_view, from + (to - from) * i / steps), 15);
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, pointOver(m_view, to), 15);
    QTest::qWait(200);
    ASSERT_FALSE(m_view->Tracker().IsTracking());

    // The letters lie where the case wants them, within the rounding of a pixel.
    const QRectF after = text->m_path.bounds();
    const double pixel = 1 / map.scale + 1;
    EXPECT_NEAR(after.left(), W / 2 + c.fromSpine, 2 * pixel) << "the drag put the text elsewhere";
    EXPECT_NEAR(after.top(), c.top, 2 * pixel) << "the drag put the text elsewhere";
    EXPECT_EQ(warnings, c.warns ? 1 : 0) << driver.seen.join(',').toStdString();
    if (c.warns) {
        QString expected = doc().m_pTexts->Text(TextKey::WarnungenText14);
        expected.replace(QLatin1String("/n"), QLatin1String("\n"));
        EXPECT_EQ(warning.trimmed(), expected.trimmed());
    }
    doc().SetModifiedFlag(false);
}

// The shipped formats' bleed is 35 units; a text keeps 35 more from a cut
// edge. The first spread shows only its right page, whose left edge is the
// spine.
INSTANTIATE_TEST_SUITE_P(
    ShippedBooks, TextEdgeWarning,
    ::testing::Values(
        // Edge type 4: the spine is cut too, so 70 from it is too close.
        EdgeCase{"LinenBookSpineIsAnEdge", "HL", 1, 52, 1000, true},
        // Edge type 3: 52 from the spine is room enough.
        EdgeCase{"BlackBookSpineIsNoEdge", "Cb", 1, 52, 1000, false},
        // Both cut the spread's outer edges: a text at its top is too close.
        EdgeCase{"BlackBookTopEdge", "Cb", 2, 400, 40, true},
        EdgeCase{"LinenBookTopEdge", "HL", 2, 400, 40, true},
        // A format without edges of its own warns of none.
        EdgeCase{"PlainBookNoEdges", "FB30", 2, 400, 40, false}),
    [](const ::testing::TestParamInfo<EdgeCase> &i) { return std::string(i.param.name); });

} // namespace
