// A project moved to another format of its product: its texts go with the
// pictures and stay on the page, and a calendar keeps what the user switched
// off (the table, weekday names, week numbers, the year) on every month.
#include "pages/CalendarPrintCheck.h"
#include "pages/DocFixture.h"

#include "document/PictureObjList.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <set>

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

namespace {

// One object laid on a page slot for a book's format change, and the page of
// the slot it lies on: a spread's left or right page, a cover's back or
// front, or the whole slot for one that lies across the spine.
enum class Side { Left, Right, Whole };

struct Placed {
    const char *what;
    CPictureObj *o;
    Side side;
    bool frame = false; // an empty picture frame
};

CPictureObj *addPicture(CPictureObjList &page, QRectF r, bool frame)
{
    auto o = std::make_unique<CPictureObj>();
    o->m_bPlaceholder = frame;
    if (!frame) {
        o->m_strPicturePath = QStringLiteral("/bilder/urlaub.jpg");
        o->m_nPixelWidth = 3000;
        o->m_nPixelHeight = 2000;
    }
    o->SetCorners(r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft());
    const PageRect b(int(r.left()), int(r.top()), int(r.right()), int(r.bottom()));
    o->SetBoundsRect(b);
    o->SetAreaRect(b);
    return page.AddHead(std::move(o));
}

CPictureObj *addTitle(CPictureObjList &page, const QString &text, QRectF r)
{
    auto o = std::make_unique<CPictureObj>();
    o->SetTextFlag(1);
    o->SetText({QStringLiteral("Arial"), text, 4 * 48, TextAlignCenter, 0});
    const PageRect b(int(r.left()), int(r.top()), int(r.right()), int(r.bottom()));
    o->SetBoundsRect(b);
    o->SetAreaRect(b);
    o->BuildTextPath();
    return page.AddHead(std::move(o));
}

// The pictures, frames and texts a book's spread holds, in proportion to the
// page: full-page pictures, one in a corner, the reporter's right-hand
// picture (2604..4836 x 175..2981 on A4), an empty frame, a panorama across
// both pages and a text near the outer edge.
std::vector<Placed> fillSpread(CPictureObjList &page, double W, double H)
{
    const double h = int(W) / 2;
    return {
        {"left full page", addPicture(page, QRectF(0, 0, h, H), false), Side::Left},
        {"left corner", addPicture(page, QRectF(40, 40, h * 0.3, H * 0.3), false), Side::Left},
        {"right picture", addPicture(page, QRectF(W * 0.525, H * 0.05, W * 0.45, H * 0.8), false), Side::Right},
        {"right frame", addPicture(page, QRectF(W * 0.8, H * 0.86, W * 0.19, H * 0.13), true), Side::Right, true},
        {"left frame by the spine", addPicture(page, QRectF(h * 0.55, H * 0.6, h * 0.45, H * 0.4), true), Side::Left, true},
        {"panorama", addPicture(page, QRectF(W * 0.1, H * 0.3, W * 0.8, H * 0.3), false), Side::Whole},
        {"right text", addTitle(page, QStringLiteral("Sommer"), QRectF(W * 0.7, H * 0.88, W * 0.29, H * 0.1)), Side::Right},
    };
}

// The cover: the photo on the front, a picture on the back, the title on the
// front.
std::vector<Placed> fillCover(CPictureObjList &page, double W, double H, double spine)
{
    const double front = int(W) / 2 + int(spine) / 2, back = int(W) / 2 - int(spine) / 2;
    return {
        {"cover photo", addPicture(page, QRectF(front + 120, H * 0.25, (W - front) - 240, H * 0.6), false), Side::Right},
        {"back picture", addPicture(page, QRectF(100, H * 0.1, back - 200, H * 0.3), false), Side::Left},
        {"cover title", addTitle(page, QStringLiteral("Unser Urlaub"), QRectF(front + 100, H * 0.05, (W - front) - 200, H * 0.15)),
         Side::Right},
    };
}

} // namespace

// A book moved from each shipped format to each other one, as the book's
// properties move it: every picture, frame and text that lay on a page of a
// spread lies on that page of the new spread, one across both pages on the
// spread, the cover's photo and title on the front and its back picture on
// the back, all within the new cover's size; a scrapbook format's design
// lays the pages out anew from where the pictures lie in the new format.
TEST_F(FormatChange, EveryPictureFrameAndTextStaysOnItsPageInEveryBookFormat)
{
    auto doc = product("/buch");
    int retro = -1;
    for (int k = 0; k < doc->ThemeCount(); ++k)
        if (doc->m_themes[k].m_strName == QLatin1String("Retro"))
            retro = k;
    ASSERT_GE(retro, 0) << "the shipped scrapbook design";
    std::vector<int> formats;
    for (int f = 0; f < CDrelmoDoc::kFormats; ++f)
        if (!doc->m_formats[f].m_strName.isEmpty() && doc->m_formats[f].m_nPageWidth > 0)
            formats.push_back(f);
    ASSERT_GE(formats.size(), 15u);
    const int plainDesign = doc->m_nTheme;
    int pairs = 0;
    for (int from : formats)
        for (int to : formats) {
            if (from == to)
                continue;
            const FormatRecord &was = doc->m_formats[from], &now = doc->m_formats[to];
            SCOPED_TRACE(testing::Message() << qPrintable(was.m_strName) << " to " << qPrintable(now.m_strName));
            doc->m_nFormat = from;
            doc->m_bScrapbook = CDrelmoDoc::IsScrapbookBook(was);
            doc->m_nTheme = doc->m_bScrapbook ? retro : plainDesign;
            for (auto &p : doc->m_pages)
                p->DeleteAll();
            doc->ApplyThemeBackgrounds();
            CPictureObjList &cover = *doc->m_pages[0], &spread = *doc->m_pages[2];
            const std::vector<Placed> onCover =
                fillCover(cover, was.m_nCoverWidth, was.m_nCoverHeight, was.SpineWidth(doc->m_nPageCount));
            const std::vector<Placed> onSpread = fillSpread(spread, was.m_nPageWidth, was.m_nPageHeight);

            // As the book's properties change the format (the design picker
            // has given a scrapbook format its design).
            doc->m_nFormat = to;
            doc->m_bScrapbook = CDrelmoDoc::IsScrapbookBook(now);
            if (doc->m_bScrapbook)
                doc->m_nTheme = retro;
            doc->ChangeFormat(from);
            ++pairs;

            auto check = [&](const CPictureObjList &page, const std::vector<Placed> &placed, int W, int H, int spine) {
                const double left = W / 2 - spine / 2, right = W / 2 + spine / 2;
                // Outlines are kept in fractions of a unit: a hundredth over an edge is none.
                auto within = [&](const QRectF &r, Side side) {
                    const double a = side == Side::Right ? right : 0, b = side == Side::Left ? left : W, e = 0.01;
                    return r.left() >= a - e && r.right() <= b + e && r.top() >= -e && r.bottom() <= H + e;
                };
                auto text = [](const QRectF &r) {
                    return testing::Message() << r.left() << ".." << r.right() << " x " << r.top() << ".." << r.bottom();
                };
                for (const Placed &p : placed) {
                    SCOPED_TRACE(p.what);
                    // A scrapbook design takes the empty frames away and lays
                    // its own (checked below with the rest of the page).
                    if (p.frame && doc->m_bScrapbook)
                        continue;
                    ASSERT_GE(page.IndexOf(p.o), 0) << "lost";
                    const QRectF box = rectOf(p.o->GetBoundsRect());
                    EXPECT_TRUE(within(box, p.side)) << text(box) << " off its page of " << W << " x " << H;
                    EXPECT_TRUE(within(p.o->m_path.bounds(), p.side)) << "drawn at " << text(p.o->m_path.bounds());
                }
                // Whatever the page holds now, a new design's frames too, lies on it.
                for (const CPictureObj *o : page.Objects()) {
                    const QRectF box = rectOf(o->GetBoundsRect());
                    EXPECT_TRUE(within(box, Side::Whole)) << "an object at " << text(box);
                }
            };
            {
                SCOPED_TRACE("cover");
                check(cover, onCover, now.m_nCoverWidth, now.m_nCoverHeight, now.SpineWidth(doc->m_nPageCount));
            }
            {
                SCOPED_TRACE("spread");
                check(spread, onSpread, now.m_nPageWidth, now.m_nPageHeight, 0);
            }
            if (HasFailure())
                return;
        }
    EXPECT_EQ(pairs, int(formats.size() * (formats.size() - 1)));
}

// A calendar moved from each shipped format to each other one, as the
// calendar's properties move it: the title page's picture and title near its
// top edge, a photo on the first month; afterwards every picture, frame and
// text of every page in use, and the month name, year and grid of every month
// or week with every letter and line its grid drew, lie on the page and half a
// hole below the new format's wire binding (its holes and hanger notch along
// the top), where nothing is punched through.
TEST_F(FormatChange, EveryPictureTextAndMonthNameClearsTheBindingInEveryCalendarFormat)
{
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers (some ten times slower) the table would run for
    // half an hour and find no memory fault that the other cases, which fit
    // pages of every kind too, do not: it measures where the fit puts
    // things, and runs in the normal build.
    GTEST_SKIP() << "the normal build runs this table";
#endif
    auto doc = product("/kalender");
    std::vector<int> formats;
    for (int f = 0; f < CDrelmoDoc::kFormats; ++f)
        if (!doc->m_formats[f].m_strCode.isEmpty() && doc->m_formats[f].m_nPageWidth > 0)
            formats.push_back(f);
    ASSERT_GE(formats.size(), 30u);
    // Every ordered pair once, one after the other as a user would go on
    // changing the format: each change starts from what the one before made.
    std::vector<std::vector<int>> ahead(formats.size());
    for (size_t a = 0; a < formats.size(); ++a)
        for (size_t b = formats.size(); b-- > 0;)
            if (a != b)
                ahead[a].push_back(int(b));
    std::vector<int> stack{0}, walk;
    while (!stack.empty()) {
        std::vector<int> &out = ahead[size_t(stack.back())];
        if (out.empty()) {
            walk.push_back(stack.back());
            stack.pop_back();
        } else {
            stack.push_back(out.back());
            out.pop_back();
        }
    }
    std::reverse(walk.begin(), walk.end());
    ASSERT_EQ(walk.size(), formats.size() * (formats.size() - 1) + 1);
    {
        const int first = doc->m_nFormat;
        doc->m_nFormat = formats[size_t(walk[0])];
        doc->ChangeCalendarFormat(first);
    }
    int pairs = 0, bound = 0;
    std::set<std::pair<int, int>> seen;
    for (size_t step = 1; step < walk.size(); ++step) {
        const int from = formats[size_t(walk[step - 1])], to = formats[size_t(walk[step])];
        seen.insert({from, to});
        {
            const FormatRecord &was = doc->m_formats[from], &now = doc->m_formats[to];
            SCOPED_TRACE(testing::Message() << qPrintable(was.m_strCode) << " to " << qPrintable(now.m_strCode));
            ASSERT_EQ(doc->m_nFormat, from);
            const int W = was.m_nPageWidth, H = was.m_nPageHeight;
            CPictureObjList &title = *doc->m_pages[0];
            for (CPictureObjList *p : {&title, doc->m_pages[1]})
                for (CPictureObj *o : p->Objects())
                    if (!o->m_bBackground && p->RemoveObject(o))
                        delete o;
            // Where the wizard's design puts the title picture and title: from 4 % of the height down.
            addPicture(title, QRectF(W * 0.05, H * 0.04, W * 0.9, H * 0.45), false);
            addTitle(title, QStringLiteral("Unser Jahr"), QRectF(W * 0.1, H * 0.01, W * 0.8, H * 0.08));
            if (doc->m_nPageCount > 0)
                addPicture(*doc->m_pages[1], QRectF(0, 0, W * 0.6, H * 0.5), false);

            doc->m_nFormat = to;
            doc->ChangeCalendarFormat(from);
            ++pairs;

            bound += now.BindingDepth() > 0;
            const int last = std::min<int>(doc->m_nPageCount, CDrelmoDoc::kCalendarSlots - 1);
            for (int i = 0; i <= last; ++i) {
                // Each page at its own size: the register calendar's cover wraps its tabs.
                doc->m_nCurrentPage = i;
                doc->SetPageSize();
                const std::string wrong = qbtest::misprinted(
                    *doc->m_pages[size_t(i)], QSizeF(doc->m_nPageWidth, doc->m_nPageHeight), now);
                EXPECT_TRUE(wrong.empty()) << "page " << i << ":\n" << wrong;
            }
            doc->m_nCurrentPage = 0;
            doc->SetPageSize();
            if (HasFailure())
                return;
        }
    }
    EXPECT_EQ(pairs, int(formats.size() * (formats.size() - 1)));
    EXPECT_EQ(seen.size(), size_t(pairs)) << "each pair once";
    EXPECT_GT(bound, pairs / 2) << "most calendars are wire-bound";
}

// An A4 book whose cover shows the user's photo on the front, moved to the
// scrapbook format in the Retro design, whose cover paper has no window: the
// photo stays on the front and is seen there, drawn as the designer, the
// preview and the proof draw a scrapbook page (the paper is no longer drawn
// over it); the inner pages' paper still frames their pictures in its windows.
TEST_F(FormatChange, TheCoverPhotoIsSeenOnAScrapbookCoverWithoutAWindow)
{
    auto doc = product("/buch");
    const int a4 = qbtest::formatWithCode(*doc, "FBA4H"), scrapbook = qbtest::formatWithCode(*doc, "Sb");
    ASSERT_GE(a4, 0);
    ASSERT_GE(scrapbook, 0);
    int retro = -1;
    for (int k = 0; k < doc->ThemeCount(); ++k)
        if (doc->m_themes[k].m_strName == QLatin1String("Retro"))
            retro = k;
    ASSERT_GE(retro, 0);
    QImage blue(600, 400, QImage::Format_RGB32);
    blue.fill(QColor(20, 60, 220));
    const QString photoFile = qpath("titelbild.png");
    ASSERT_TRUE(blue.save(photoFile));

    doc->m_nFormat = a4;
    doc->ApplyThemeBackgrounds();
    const FormatRecord &was = doc->m_formats[a4];
    const int front = was.m_nCoverWidth / 2 + was.SpineWidth(doc->m_nPageCount) / 2;
    CPictureObjList &cover = *doc->m_pages[0];
    auto photo = std::make_unique<CPictureObj>();
    ASSERT_EQ(photo->LoadPicture(photoFile), 1);
    const QRectF box(front + 200, was.m_nCoverHeight * 0.25, was.m_nCoverWidth - front - 400, was.m_nCoverHeight * 0.4);
    photo->SetCorners(box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft());
    photo->SetBoundsRect(PageRect(int(box.left()), int(box.top()), int(box.right()), int(box.bottom())));
    photo->SetAreaRect(photo->GetBoundsRect());
    const CPictureObj *placed = cover.AddHead(std::move(photo));

    doc->m_nFormat = scrapbook;
    doc->m_bScrapbook = true;
    doc->m_nTheme = retro;
    doc->ChangeFormat(a4);
    ASSERT_EQ(cover.IndexOf(placed), 0) << "the photo is still on the cover";
    ASSERT_FALSE(cover.m_strBackgroundLeft.isEmpty()) << "the design's cover paper";

    const FormatRecord &now = doc->m_formats[scrapbook];
    const int W = now.m_nCoverWidth, H = now.m_nCoverHeight;
    const double scale = 600.0 / W;
    auto draw = [&](CPictureObjList &page, int w, int h) {
        QImage image(int(w * scale), int(h * scale), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(scale, scale);
        page.Draw(ProductBook, &painter, w, h, false, false, true);
        painter.end();
        return image;
    };
    const QImage drawn = draw(cover, W, H);
    const PageRect b = placed->GetBoundsRect();
    ASSERT_GE(b.left, W / 2) << "on the front";
    const QPoint middle(int((b.left + b.right) / 2 * scale), int((b.top + b.bottom) / 2 * scale));
    const QColor seen = drawn.pixelColor(middle);
    EXPECT_LT(std::abs(seen.blue() - 220) + std::abs(seen.red() - 20) + std::abs(seen.green() - 60), 40)
        << "the photo is hidden: " << qPrintable(seen.name());
    const QColor paper = drawn.pixelColor(int(W * 0.25 * scale), int(H * 0.5 * scale));
    EXPECT_NE(paper, QColor(Qt::white)) << "the cover paper is drawn";

    // An inner page: the paper lies over a picture beyond its window.
    CPictureObjList &spread = *doc->m_pages[2];
    auto under = std::make_unique<CPictureObj>();
    ASSERT_EQ(under->LoadPicture(photoFile), 1);
    const int pw = now.m_nPageWidth, ph = now.m_nPageHeight;
    const QRectF all(0, 0, pw / 2, ph);
    under->SetCorners(all.topLeft(), all.topRight(), all.bottomRight(), all.bottomLeft());
    under->SetBoundsRect(PageRect(0, 0, pw / 2, ph));
    under->SetAreaRect(PageRect(0, 0, pw / 2, ph));
    spread.AddTail(std::move(under));
    const QImage inner = draw(spread, pw, ph);
    const QColor edge = inner.pixelColor(int(pw * 0.01 * scale), int(ph * 0.5 * scale));
    EXPECT_GT(std::abs(edge.blue() - 220) + std::abs(edge.red() - 20), 40) << "the paper's edge lets the picture through";
}

// A calendar's format changed: the old layout's empty frames on its first
// month go, but a missing picture there (its file gone or damaged, marked on
// the page) is a picture the user placed, and keeps its place and its path.
TEST_F(FormatChange, AMissingPictureOnTheFirstMonthStays)
{
    auto doc = product("/kalender");
    const int from = qbtest::formatWithCode(*doc, "K5"), to = qbtest::formatWithCode(*doc, "K7");
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    const int first = doc->m_nFormat;
    doc->m_nFormat = from;
    doc->ChangeCalendarFormat(first);
    CPictureObjList &january = *doc->m_pages[1];
    const FormatRecord &was = doc->m_formats[from];
    CPictureObj *missing = addPicture(january, QRectF(0, 0, was.m_nPageWidth * 0.6, was.m_nPageHeight * 0.5), false);
    missing->m_bPlaceholder = missing->m_bMissing = true;
    missing->m_nDamage = qb::PictureFault::Incomplete;
    addPicture(january, QRectF(was.m_nPageWidth * 0.7, 0, was.m_nPageWidth * 0.2, was.m_nPageHeight * 0.2), true);

    doc->m_nFormat = to;
    doc->ChangeCalendarFormat(from);
    int kept = 0;
    for (const CPictureObj *o : doc->m_pages[1]->Objects())
        kept += o->m_strPicturePath == QLatin1String("/bilder/urlaub.jpg") && o->m_bMissing;
    EXPECT_EQ(kept, 1) << "the missing picture was dropped with the empty frames";
}
