// A project moved to another format of its product: its texts go with the
// pictures and stay on the page, and a calendar keeps what the user switched
// off (the table, weekday names, week numbers, the year) on every month.
#include "pages/DocFixture.h"

#include "document/PictureObjList.h"

#include <cmath>

using qbtest::DocTest;

namespace {

class FormatChange : public DocTest {
protected:
    std::unique_ptr<CDrelmoDoc> product(const char *sw)
    {
        auto doc = makeDoc({QString::fromLatin1(sw)});
        doc->OnNewDocument();
        doc->CompleteStartUp();
        doc->m_bWarnings = false;
        return doc;
    }
    static CPictureObj *addText(CPictureObjList &page, const QString &text, PageRect box, int size)
    {
        auto o = std::make_unique<CPictureObj>();
        o->SetTextFlag(1);
        o->SetText({QStringLiteral("Arial"), text, size, TextAlignCenter, 0});
        o->SetBoundsRect(box);
        o->SetAreaRect(box);
        o->BuildTextPath();
        return page.AddHead(std::move(o));
    }
    static CPictureObj *addEmptyTextFrame(CPictureObjList &page, PageRect box)
    {
        auto o = std::make_unique<CPictureObj>();
        o->SetTextFlag(1);
        o->m_bPlaceholder = true;
        o->SetText({QStringLiteral("Arial"), QString(), 200, TextAlignLeft, 0});
        o->SetBoundsRect(box);
        o->SetAreaRect(box);
        o->SetCorners(QPointF(box.left, box.top), QPointF(box.right, box.top), QPointF(box.right, box.bottom),
                      QPointF(box.left, box.bottom));
        return page.AddHead(std::move(o));
    }
    static bool onPage(const QRectF &r, int w, int h) { return r.left() >= 0 && r.top() >= 0 && r.right() <= w && r.bottom() <= h; }
    static QRectF rectOf(const PageRect &r) { return QRectF(r.left, r.top, r.Width(), r.Height()); }
};

// Texts near every edge of a page whose format changes to a lower, a narrower
// or the same page: each ends on the new page, its box and its letters, with
// its words, at the size the pictures were scaled by (never grown past what the
// page gives in both directions); on a page of the same size nothing moves.
TEST_F(FormatChange, TextsGoWithThePicturesAndStayOnThePage)
{
    struct Case {
        const char *product, *from, *to;
        int slot;
    } cases[] = {
        {"/kalender", "K5", "K7", 0},  // Wandkalender A4 upright to A4 across: the cover's title went below the page
        {"/kalender", "K7", "K5", 0},  // and back: narrower
        {"/kalender", "K5", "K1", 0},  // A5 upright: smaller in both directions
        {"/buch", "FBA4H", "FBA4Q", 3}, // an inner spread of a book
        {"/kalender", "K5", "K5", 0},  // the same format: nothing moves
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.product << " " << c.from << " to " << c.to << " slot " << c.slot);
        auto doc = product(c.product);
        const int from = qbtest::formatWithCode(*doc, c.from), to = qbtest::formatWithCode(*doc, c.to);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        const bool cover = doc->m_nProductType == ProductBook && c.slot == 0;
        auto sizeOf = [&](int f) {
            const FormatRecord &r = doc->m_formats[f];
            return cover ? QSize(r.m_nCoverWidth, r.m_nCoverHeight) : QSize(r.m_nPageWidth, r.m_nPageHeight);
        };
        const QSize was = sizeOf(from), now = sizeOf(to);
        doc->m_nFormat = from;
        CPictureObjList &page = *doc->m_pages[size_t(c.slot)];
        page.DeleteAll();
        const int W = was.width(), H = was.height();
        // The reporter's title, near the bottom of an upright A4 page.
        CPictureObj *title = addText(page, QStringLiteral("Unser Jahr"),
                                     PageRect(W / 10, H * 72 / 100, W * 9 / 10, H * 84 / 100), 4 * 72);
        CPictureObj *corner = addText(page, QStringLiteral("rechts unten"), PageRect(W - 900, H - 300, W - 20, H - 20), 4 * 24);
        CPictureObj *top = addText(page, QStringLiteral("oben"), PageRect(W / 3, 30, W * 2 / 3, 330), 4 * 36);
        CPictureObj *frame = addEmptyTextFrame(page, PageRect(W / 2, H - 500, W - 50, H - 100));
        const CPictureObj *texts[] = {title, corner, top, frame};
        std::vector<PageRect> before;
        std::vector<int> sizes;
        for (const CPictureObj *t : texts) {
            before.push_back(t->GetBoundsRect());
            sizes.push_back(t->GetFontSize());
        }

        doc->m_nFormat = to;
        doc->ScaleObjectsToFormat(from, to);

        const float scale = std::min(float(now.width()) / float(W), float(now.height()) / float(H));
        for (size_t i = 0; i < std::size(texts); ++i) {
            const CPictureObj *t = texts[i];
            SCOPED_TRACE(qPrintable(t->GetText()));
            EXPECT_GE(page.IndexOf(t), 0) << "the text is still on its page";
            EXPECT_TRUE(onPage(rectOf(t->GetBoundsRect()), now.width(), now.height()))
                << "box " << t->GetBoundsRect().left << "," << t->GetBoundsRect().top << "-"
                << t->GetBoundsRect().right << "," << t->GetBoundsRect().bottom << " off " << now.width() << " x "
                << now.height();
            EXPECT_TRUE(onPage(t->m_path.bounds(), now.width(), now.height())) << "letters off the page";
            if (was == now) {
                EXPECT_EQ(t->GetBoundsRect(), before[i]);
                EXPECT_EQ(t->GetFontSize(), sizes[i]);
                continue;
            }
            if (!t->m_bPlaceholder) {
                EXPECT_EQ(t->GetFontSize(), int(std::lround(sizes[i] * scale)));
                EXPECT_FALSE(t->m_path.isEmpty());
            }
            EXPECT_NEAR(t->GetBoundsRect().Width(), before[i].Width() * scale, 2);
            EXPECT_NEAR(t->GetBoundsRect().Height(), before[i].Height() * scale, 2);
        }
        EXPECT_EQ(title->GetText(), QStringLiteral("Unser Jahr"));
    }
}

// A calendar whose months show no week numbers (or no weekday names, no table,
// no year) moved to another month format: every month keeps that "no", and its
// grid has no such column; what was on follows the new format's layout, as
// before. A4 upright starts without week numbers: across it stays so.
TEST_F(FormatChange, ACalendarKeepsTheUsersNo)
{
    enum Switch { None, WeekNumbers, Weekdays, Table, Year };
    const struct {
        const char *from, *to;
        Switch off;
    } cases[] = {
        {"K7", "K8", WeekNumbers}, {"K8", "K7", WeekNumbers}, {"K8", "K7", Weekdays}, {"K7", "K1", Table},
        {"K7", "K8", Year},        {"K7", "K8", None},        {"K5", "K7", None},
    };
    struct Switches {
        bool weekNumbers, weekdays, table, year;
        bool operator==(const Switches &) const = default;
    };
    auto switches = [](const CPictureObjList &p) {
        return Switches{p.m_bShowWeekNumbers, p.m_bShowWeekdays, p.m_bShowTable, p.m_bShowYear};
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << ", switched off " << int(c.off));
        auto doc = product("/kalender");
        const int from = qbtest::formatWithCode(*doc, c.from), to = qbtest::formatWithCode(*doc, c.to);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        // What the new format shows of itself: a calendar made in it with everything on.
        auto reference = product("/kalender");
        const int refFirst = reference->m_nFormat;
        CPictureObjList &refPage = *reference->m_pages[1];
        refPage.m_bShowWeekNumbers = refPage.m_bShowWeekdays = refPage.m_bShowTable = refPage.m_bShowYear = true;
        reference->m_nFormat = to;
        reference->ChangeCalendarFormat(refFirst);
        const Switches shown = switches(*reference->m_pages[1]);
        if (c.off == WeekNumbers) {
            ASSERT_TRUE(shown.weekNumbers) << "the new format shows week numbers by itself";
        }

        // The calendar in the first format, as the product properties make it,
        // with the user's "no" on every month, as the calendar pane's "for all
        // months" spreads it.
        const int first = doc->m_nFormat;
        doc->m_nFormat = from;
        doc->ChangeCalendarFormat(first);
        ASSERT_EQ(doc->m_nPageCount, 12);
        CPictureObjList &january = *doc->m_pages[1];
        switch (c.off) {
        case WeekNumbers: january.m_bShowWeekNumbers = false; break;
        case Weekdays: january.m_bShowWeekdays = false; break;
        case Table: january.m_bShowTable = false; break;
        case Year: january.m_bShowYear = false; break;
        case None: break;
        }
        doc->ApplyCalendarFontsToAllPages(1, false);
        const Switches before = switches(january);
        ASSERT_TRUE(january.m_nWeekNumberPos != 0 && january.m_nWeekdayPos != 0) << "the first layout has no room";

        doc->m_nFormat = to;
        doc->ChangeCalendarFormat(from);
        const Switches want{before.weekNumbers && shown.weekNumbers, before.weekdays && shown.weekdays,
                            before.table && shown.table, before.year && shown.year};
        for (int m = 1; m <= 12; ++m) {
            SCOPED_TRACE(m);
            const CPictureObjList &page = *doc->m_pages[size_t(m)];
            EXPECT_TRUE(switches(page) == want)
                << "week numbers " << page.m_bShowWeekNumbers << " weekdays " << page.m_bShowWeekdays << " table "
                << page.m_bShowTable << " year " << page.m_bShowYear;
            EXPECT_EQ(page.m_pathWeekNumbers.isEmpty(), !want.weekNumbers) << "week-number column";
        }
        if (c.off == WeekNumbers || std::string(c.from) == "K5") {
            EXPECT_FALSE(want.weekNumbers);
        }
    }
}

} // namespace
