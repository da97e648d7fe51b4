// A page's arrangement laid on every page as one undo step: a calendar asks
// first and records nothing when the answer is Cancel; on OK the step keeps
// every other month as it was (its frames, its calendar areas and fonts), and
// undoing and redoing it swaps them back and forth. Callers that do not ask
// for a step (the format change, the wizards) record none.
#include "pages/DocFixture.h"

#include "document/PictureObjList.h"
#include "platform/Warning.h"

#include <tuple>

using qbtest::DocTest;

namespace {

class LayoutForAllUndo : public DocTest {
protected:
    void TearDown() override
    {
        qb::setWarningHandler(nullptr);
        DocTest::TearDown();
    }
    // What the layout changes on a page: its objects' places and its calendar areas and sizes.
    using State = std::tuple<std::vector<std::pair<bool, std::tuple<int, int, int, int>>>, QRectF, QRectF, int, int>;
    static State stateOf(const CPictureObjList &p)
    {
        std::vector<std::pair<bool, std::tuple<int, int, int, int>>> objects;
        for (const CPictureObj *o : p.Objects()) {
            const PageRect b = o->GetBoundsRect();
            objects.push_back({o->m_bPlaceholder, {b.left, b.top, b.right, b.bottom}});
        }
        return {objects, p.m_rcGrid, p.m_rcYear, p.m_nDayFontSize, p.m_pathDays.pointCount()};
    }
    static std::vector<State> states(const CDrelmoDoc &doc)
    {
        std::vector<State> out;
        for (int m = 0; m <= 12; ++m)
            out.push_back(stateOf(*doc.m_pages[size_t(m)]));
        return out;
    }
};

TEST_F(LayoutForAllUndo, ACalendarAsksAndUndoesEveryMonthAsOneStep)
{
    auto doc = makeDoc({QStringLiteral("/kalender")});
    doc->OnNewDocument();
    doc->CompleteStartUp();
    doc->m_bWarnings = true;
    doc->m_nCurrentPage = 1;
    doc->SetPageSize();
    const int W = doc->m_nPageWidth, H = doc->m_nPageHeight;
    // January arranged in a way of its own: a frame and its calendar areas elsewhere.
    CPictureObjList &january = *doc->m_pages[1];
    auto frame = std::make_unique<CPictureObj>();
    const PageRect r(W / 10, H / 10, W / 2, H / 3);
    frame->m_bPlaceholder = true;
    frame->SetBoundsRect(r);
    frame->SetAreaRect(r);
    frame->SetCorners(QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom),
                      QPointF(r.left, r.bottom));
    january.AddHead(std::move(frame));
    january.m_rcGrid = QRectF(W * 0.05, H * 0.55, W * 0.9, H * 0.4);
    january.m_rcYear = QRectF(W * 0.6, H * 0.45, W * 0.3, H * 0.08);
    january.m_nDayFontSize = 4 * 40;
    january.BuildCalendarGrid(&doc->m_holidayDates);
    const std::vector<State> before = states(*doc);

    int asked = 0;
    for (int answer : {2, 1}) { // Cancel, then OK
        SCOPED_TRACE(answer == 1 ? "OK" : "Cancel");
        qb::setWarningHandler([&](const qb::WarningRequest &) {
            ++asked;
            return qb::WarningAnswer{answer, 0};
        });
        ASSERT_TRUE(doc->ApplyPageLayoutToAllPages(1, false, true));
        if (answer == 2) {
            EXPECT_EQ(doc->m_nUndoCount, -1) << "a cancelled change is no undo step";
            EXPECT_EQ(states(*doc), before);
        }
    }
    EXPECT_EQ(asked, 2) << "asked before each";
    EXPECT_EQ(doc->m_nUndoCount, 0);
    const std::vector<State> arranged = states(*doc);
    for (int m = 2; m <= 12; ++m) {
        EXPECT_NE(arranged[size_t(m)], before[size_t(m)]) << m;
        EXPECT_EQ(std::get<1>(arranged[size_t(m)]), january.m_rcGrid) << m;
    }

    // Undo (ring slot 0, where the step was recorded), then Redo.
    doc->ExchangeUndoOtherPages(0);
    EXPECT_EQ(states(*doc), before);
    doc->ExchangeUndoOtherPages(0);
    EXPECT_EQ(states(*doc), arranged);

    // A caller that asks for no step records none.
    auto book = makeDoc({QStringLiteral("/buch")});
    book->OnNewDocument();
    book->CompleteStartUp();
    book->ApplyPageLayoutToAllPages(2, false);
    EXPECT_EQ(book->m_nUndoCount, -1);
    for (const auto &others : book->m_undoOtherPages)
        EXPECT_TRUE(others.empty());
}

} // namespace
