// Layouts and designs put on pages: the layout application, a page's layout
// copied to all pages, layout thumbnails, fitting pictures to page areas and
// the rescaling after a format change, and the qbtool commands over them.
#include "pages/DocFixture.h"
#include "PictureCost.h"

#include "document/PictureObjList.h"
#include "pages/ThemeReader.h"
#include "platform/ImageLoader.h"
#include "platform/Warning.h"

#include <QDir>
#include <QFile>
#include <cmath>

using qbtest::DocTest;

namespace {

class PageLayouts : public DocTest {
protected:
    std::unique_ptr<CDrelmoDoc> product(const char *sw)
    {
        auto doc = makeDoc({QString::fromLatin1(sw)});
        doc->OnNewDocument();
        doc->CompleteStartUp();
        return doc;
    }
    // A layout of picture frames (left, top, width, height, angle in percent and degrees).
    static int addLayout(CDrelmoDoc &doc, std::initializer_list<PictureFrameRecord> frames)
    {
        LayoutRecord l;
        l.m_strFile = QStringLiteral("test.lpg");
        int i = 0;
        for (const PictureFrameRecord &f : frames)
            l.m_imageFrames[size_t(i++)] = f;
        l.m_nImageCount = i;
        doc.m_layouts.append(l);
        return int(doc.m_layouts.size()) - 1;
    }
    static std::unique_ptr<CPictureObj> picture(PageRect r, int pixelWidth, int pixelHeight)
    {
        auto o = std::make_unique<CPictureObj>();
        o->SetBoundsRect(r);
        o->SetAreaRect(r);
        o->SetCorners(QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom),
                      QPointF(r.left, r.bottom));
        o->SetImageSize(pixelWidth, pixelHeight);
        o->m_strPicturePath = QStringLiteral("/nowhere/p.jpg");
        return o;
    }
    static std::unique_ptr<CPictureObj> placeholder(PageRect r)
    {
        auto o = picture(r, 0, 0);
        o->m_bPlaceholder = true;
        o->m_strPicturePath.clear();
        return o;
    }
};

// Three frames on an empty page: three placeholders, the first frame's at the
// back; each in the frame's whole units on the target.
TEST_F(PageLayouts, ThreeFramesGiveThreePlaceholdersBackMostFirst)
{
    auto doc = product("/buch");
    const int k = addLayout(*doc, {{10, 10, 30, 20, 0}, {50, 10, 40, 30, 0}, {10, 60, 80, 30, 0}});
    CPictureObjList &page = *doc->m_pages[2];
    const PageRect target(1000, 0, 3000, 2000);
    page.ApplyLayout(*doc, k, target, false);
    ASSERT_EQ(page.GetCount(), 3);
    const PageRect want[] = {{1200, 200, 1800, 600}, {2000, 200, 2800, 800}, {1200, 1200, 2800, 1800}};
    for (int i = 0; i < 3; ++i) {
        const CPictureObj *o = page.GetObjectFromBack(i);
        EXPECT_TRUE(o->m_bPlaceholder);
        EXPECT_FALSE(o->m_bText);
        EXPECT_EQ(o->GetBoundsRect(), want[i]) << i;
        EXPECT_EQ(o->m_path.pointCount(), 4);
    }
    // The same layout as a design's items is placed from the page's corner.
    CPictureObjList &other = *doc->m_pages[3];
    ThemeRecord t;
    t.m_picItems[0] = {10, 10, 30, 20, 0};
    doc->m_themes.append(t);
    other.ApplyLayout(*doc, int(doc->m_themes.size()) - 1, target, true);
    ASSERT_EQ(other.GetCount(), 1);
    EXPECT_EQ(other.GetHead()->GetBoundsRect(), PageRect(200, 200, 800, 600));
}

// A picture already on the target moves into the first frame, cropped to the
// frame's proportions about its centre; the other frame gets a placeholder.
TEST_F(PageLayouts, PictureIsCroppedToTheFramesRatio)
{
    struct Case {
        int pw, ph;
        PictureFrameRecord frame;
        QRect crop;
    };
    // Target 1000 x 1000: a frame of n percent is n*10 units.
    const Case cases[] = {
        {3000, 2000, {0, 0, 10, 10, 0}, QRect(0, 0, 2000, 2000)},  // wide picture, square frame
        {2000, 3000, {0, 0, 10, 10, 0}, QRect(0, 0, 2000, 2000)},  // tall picture, square frame
        {4000, 3000, {0, 0, 20, 10, 0}, QRect(0, 0, 4000, 2000)},  // frame wider than the picture
        {4000, 3000, {0, 0, 10, 40, 0}, QRect(0, 0, 750, 3000)},   // frame taller than the picture
        {0, 0, {0, 0, 10, 40, 0}, QRect(0, 0, 0, 0)},              // no pixels: nothing to divide
    };
    for (const Case &c : cases) {
        auto doc = product("/buch");
        const int k = addLayout(*doc, {c.frame, {50, 50, 30, 30, 0}});
        CPictureObjList &page = *doc->m_pages[2];
        CPictureObj *pic = page.AddHead(picture(PageRect(100, 100, 400, 300), c.pw, c.ph));
        page.ApplyLayout(*doc, k, PageRect(0, 0, 1000, 1000), false);
        ASSERT_EQ(page.GetCount(), 2);
        EXPECT_EQ(page.GetTail(), pic);
        EXPECT_FALSE(pic->m_bPlaceholder);
        EXPECT_EQ(pic->m_rcCrop, c.crop) << c.pw << "x" << c.ph;
        EXPECT_EQ(pic->GetBoundsRect(),
                  PageRect(0, 0, int(c.frame.m_fWidth * 10), int(c.frame.m_fHeight * 10)));
        EXPECT_TRUE(page.GetHead()->m_bPlaceholder);
    }
}

// An object on the other half of a spread is not reused; a frame turned by 90
// degrees turns its outline about the frame's centre.
TEST_F(PageLayouts, OtherHalfStaysAndTurnedFramesTurnAboutTheirCentre)
{
    auto doc = product("/buch");
    const int k = addLayout(*doc, {{10, 10, 40, 20, 90}});
    CPictureObjList &page = *doc->m_pages[2];
    CPictureObj *left = page.AddHead(picture(PageRect(100, 100, 300, 300), 100, 100));
    page.ApplyLayout(*doc, k, PageRect(1000, 0, 2000, 1000), false);
    ASSERT_EQ(page.GetCount(), 2);
    EXPECT_EQ(left->GetBoundsRect(), PageRect(100, 100, 300, 300));
    // Frame 1100,100 400 x 200, centre 1300,200: turned it stands 200 wide and 400 high.
    EXPECT_EQ(page.GetHead()->GetBoundsRect(), PageRect(1200, 0, 1400, 400));
}

// Copying a spread's arrangement: slot 1 (the first page, alone on the right)
// gets the right half only, the last slot the left half only, every other
// slot both; two own layouts are added per call.
TEST_F(PageLayouts, LayoutToAllPagesOnABookSpread)
{
    auto doc = product("/buch");
    doc->m_nCurrentPage = 2;
    doc->SetPageSize();
    const int W = doc->m_nPageWidth, H = doc->m_nPageHeight;
    CPictureObjList &src = *doc->m_pages[2];
    src.AddHead(placeholder(PageRect(W / 10, H / 10, W / 4, H / 2)));                 // left half
    src.AddHead(placeholder(PageRect(W / 2 + W / 10, H / 10, W / 2 + W / 4, H / 2))); // right half
    const int before = int(doc->m_layouts.size());
    doc->m_bWarnings = false;
    ASSERT_TRUE(doc->ApplyPageLayoutToAllPages(2, false));
    ASSERT_EQ(int(doc->m_layouts.size()), before + 2);
    EXPECT_EQ(doc->m_layouts[before].m_strFile, QStringLiteral("eigene Rechts"));
    EXPECT_EQ(doc->m_layouts[before + 1].m_strFile, QStringLiteral("eigene Links"));
    EXPECT_EQ(doc->m_nCurrentPage, 2);

    auto halves = [&](int slot) {
        int l = 0, r = 0;
        for (const CPictureObj *o : doc->m_pages[size_t(slot)]->Objects()) {
            const PageRect b = o->GetBoundsRect();
            (b.left + b.Width() / 2 > W / 2 ? r : l) += 1;
        }
        return std::make_pair(l, r);
    };
    const int last = doc->m_nPageCount;
    EXPECT_EQ(halves(1), std::make_pair(0, 1));
    EXPECT_EQ(halves(last), std::make_pair(1, 0));
    for (int slot : {2, 3, last - 1, last + 1, 99})
        EXPECT_EQ(halves(slot), std::make_pair(1, 1)) << slot;
    // A target page keeps the source's frame where it was.
    const PageRect copied = doc->m_pages[5]->GetHead()->GetBoundsRect(); // the left record comes second
    EXPECT_NEAR(copied.left, W / 10, 2);
    EXPECT_NEAR(copied.right, W / 4, 2);
}

// A half with more frames than a layout holds keeps the first twenty; nothing
// is written past the layout's frames.
TEST_F(PageLayouts, MoreThanTwentyFramesInAHalf)
{
    auto doc = product("/buch");
    doc->m_nCurrentPage = 2;
    doc->SetPageSize();
    CPictureObjList &src = *doc->m_pages[2];
    for (int i = 0; i < 25; ++i)
        src.AddTail(placeholder(PageRect(10 + 10 * i, 10, 100 + 10 * i, 100)));
    doc->ApplyPageLayoutToAllPages(2, false);
    const LayoutRecord &left = doc->m_layouts.last();
    EXPECT_EQ(left.m_nImageCount, 20);
    EXPECT_EQ(doc->m_pages[3]->GetCount(), 20);
}

// More layouts of one kind than the kind's index table holds: the table is
// filled and the rest are left out.
TEST_F(PageLayouts, ThumbnailListsStopAtTheirTables)
{
    auto doc = product("/buch");
    doc->m_layouts.clear();
    LayoutRecord four;
    four.m_bSinglePage = 1;
    four.m_nImageCount = 4;
    four.m_imageFrames[0] = {10, 10, 50, 50, 0};
    for (int i = 0; i < 130; ++i)
        doc->m_layouts.append(four);
    LayoutRecord scrap = four;
    scrap.m_nImageCount = 2;
    scrap.m_strFile = QStringLiteral("scrapbook_2.lpg");
    doc->m_layouts.append(scrap);
    LayoutRecord wide = four;
    wide.m_bSinglePage = 0;
    wide.m_strFile = QStringLiteral("my_scrapbook.lpg"); // the word further on does not hide it
    doc->m_layouts.append(wide);
    // Only list 1 starts empty again; the start-up filled the others with the shipped layouts.
    EXPECT_GT(doc->m_ilLayouts2.GetImageCount(), 0);
    for (CImageList *l : {&doc->m_ilLayouts2, &doc->m_ilLayouts3, &doc->m_ilLayouts4, &doc->m_ilLayouts5,
                          &doc->m_ilLayouts6, &doc->m_ilLayouts7, &doc->m_ilLayouts8})
        l->SetImageCount(0);
    doc->FillLayoutImageList();
    EXPECT_EQ(doc->m_ilLayouts4.GetImageCount(), CDrelmoDoc::kLayoutIndexSmall);
    EXPECT_EQ(doc->m_layoutIndex4[99], 99);
    EXPECT_EQ(doc->m_ilLayouts2.GetImageCount(), 0);
    EXPECT_EQ(doc->m_ilLayouts7.GetImageCount(), 1);
    EXPECT_EQ(doc->m_layoutIndex7[0], 131);
    EXPECT_EQ(doc->m_ilLayouts7.Image(0).size(), QSize(103, 74));

    // A calendar lists the layouts whose product ids name the format's number, as text.
    auto cal = product("/kalender");
    cal->FillLayoutImageList();
    const QStringList files = qbtest::layoutsOfFormat(cal->m_layouts, cal->m_formats[0].m_nIdNr);
    ASSERT_EQ(cal->m_ilLayouts1.GetImageCount(), files.size());
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(cal->m_layouts[cal->m_layoutIndex1[i]].m_strFile, files[i]);
    EXPECT_EQ(cal->m_layoutIndex1[files.size()], -1);
}

// Filling and fitting into page areas; a picture without pixels gives no
// proportion and keeps the area as its outline.
TEST_F(PageLayouts, FitPictureToArea)
{
    auto doc = product("/poster");
    doc->m_nPageWidth = 3000;
    doc->m_nPageHeight = 4000;
    struct Case {
        int area;
        bool fill;
        int pw, ph;
        QRectF outline;
    };
    const Case cases[] = {
        {2, true, 400, 300, QRectF(-1166.67, 0, 5333.33, 4000)}, // landscape fills a portrait page: cut at both sides
        {2, false, 400, 300, QRectF(0, 875, 3000, 2250)},        // fitted: bands above and below
        {5, true, 400, 300, QRectF(0, 1875, 3000, 2250)},         // a wide half: full width, cut above and below
        {4, false, 400, 300, QRectF(166.67, 0, 2666.67, 2000)},  // fitted into a wide half: full height
        {0, false, 400, 300, QRectF(0, 0, 400, 300)},
        {2, true, 0, 0, QRectF(0, 0, 3000, 4000)},
    };
    for (const Case &c : cases) {
        auto o = picture(PageRect(0, 0, 10, 10), c.pw, c.ph);
        o->m_bBackground = true;
        doc->FitPictureToArea(o.get(), c.area, c.fill);
        const QRectF b = o->m_path.bounds();
        EXPECT_NEAR(b.left(), c.outline.left(), 1) << c.area << c.fill;
        EXPECT_NEAR(b.top(), c.outline.top(), 1) << c.area << c.fill;
        EXPECT_NEAR(b.width(), c.outline.width(), 1) << c.area << c.fill;
        EXPECT_NEAR(b.height(), c.outline.height(), 1) << c.area << c.fill;
        EXPECT_EQ(o->m_bBackground, c.area != 0);
    }
}

// A format change scales pictures and frames by one factor for both
// directions, the smaller of the page's two ratios, and moves their centre
// with their page, so that what lay on a page lies on it at the same relative
// place (texts, every pair of formats: FormatChange_test.cpp).
TEST_F(PageLayouts, RescaleAfterAFormatChange)
{
    struct Case {
        int w0, h0, w1, h1;
        PageRect want;
    };
    // A picture at (400, 600)-(1000, 1200), on the left page of the spread.
    const Case cases[] = {
        {2000, 3000, 3000, 3000, PageRect(750, 600, 1350, 1200)},  // height kept: its size kept, its centre moved right
        {2000, 3000, 2000, 6000, PageRect(400, 1500, 1000, 2100)}, // width kept: its size kept, its centre moved down
        {2000, 3000, 3000, 6000, PageRect(600, 1350, 1500, 2250)}, // both grown: the smaller ratio, 1.5
        {2000, 3000, 1000, 1500, PageRect(200, 300, 500, 600)},    // halved: half the place, on the left page
        {2000, 3000, 2000, 3000, PageRect(400, 600, 1000, 1200)},  // same size: nothing moves
        {0, 0, 2000, 3000, PageRect(400, 600, 1000, 1200)},        // a format without size: nothing to scale by
    };
    for (const Case &c : cases) {
        auto doc = product("/buch");
        doc->m_formats[0].m_nPageWidth = c.w0;
        doc->m_formats[0].m_nPageHeight = c.h0;
        doc->m_formats[1].m_nPageWidth = c.w1;
        doc->m_formats[1].m_nPageHeight = c.h1;
        CPictureObjList &page = *doc->m_pages[3];
        CPictureObj *pic = page.AddHead(picture(PageRect(400, 600, 1000, 1200), 100, 100));
        CPictureObj *frame = page.AddHead(placeholder(PageRect(400, 600, 1000, 1200)));
        doc->m_nFormat = 1;
        doc->ScaleObjectsToFormat(0, 1);
        EXPECT_EQ(pic->GetBoundsRect(), c.want) << c.w0 << "x" << c.h0 << " to " << c.w1 << "x" << c.h1;
        EXPECT_EQ(pic->GetAreaRect(), c.want);
        EXPECT_EQ(frame->GetBoundsRect(), c.want);
    }
}

// Text frames: a text inside the target keeps its text and font and moves into
// the first text frame with the frame's angle; a frame that finds no text gets
// an empty text frame.
TEST_F(PageLayouts, TextFramesReuseTextsAndAddEmptyOnes)
{
    auto doc = product("/buch");
    LayoutRecord l;
    l.m_textFrames[0].m_fLeft = 10;
    l.m_textFrames[0].m_fTop = 10;
    l.m_textFrames[0].m_fWidth = 50;
    l.m_textFrames[0].m_fHeight = 10;
    l.m_textFrames[0].m_fAngle = 90;
    l.m_textFrames[1] = l.m_textFrames[0];
    l.m_textFrames[1].m_fTop = 50;
    l.m_textFrames[1].m_fAngle = 0;
    doc->m_layouts.append(l);
    CPictureObjList &page = *doc->m_pages[2];
    auto text = std::make_unique<CPictureObj>();
    text->SetTextFlag(1);
    text->SetText({QStringLiteral("Arial"), QStringLiteral("Hallo"), 120, TextAlignCenter, 0x0000FF});
    text->SetBoundsRect(PageRect(100, 100, 600, 300));
    text->SetAreaRect(PageRect(100, 100, 600, 300));
    CPictureObj *t = page.AddHead(std::move(text));
    page.ApplyLayout(*doc, int(doc->m_layouts.size()) - 1, PageRect(0, 0, 2000, 2000), false);
    ASSERT_EQ(page.GetCount(), 2);
    EXPECT_EQ(t->GetText(), QStringLiteral("Hallo"));
    EXPECT_EQ(t->GetFontSize(), 120);
    EXPECT_EQ(t->GetTextColor(), COLORREF(0x0000FF));
    EXPECT_EQ(t->m_nAngle, 90);
    EXPECT_FALSE(t->m_bPlaceholder);
    EXPECT_EQ(t->GetBoundsRect(), PageRect(200, 200, 1200, 400));
    EXPECT_FALSE(t->m_path.isEmpty());
    const CPictureObj *empty = page.GetHead();
    EXPECT_TRUE(empty->m_bText);
    EXPECT_TRUE(empty->m_bPlaceholder);
    EXPECT_EQ(empty->GetFontName(), QStringLiteral("Arial"));
    EXPECT_EQ(empty->GetFontSize(), 200);
    EXPECT_EQ(empty->GetTextStyle(), int(TextAlignLeft));
    EXPECT_EQ(empty->GetBoundsRect(), PageRect(200, 1000, 1200, 1200));
}

// On a calendar page the old layout's empty frames go first; a page without a
// year caption ends without weekday names and week numbers; a page without a
// month code is left alone.
TEST_F(PageLayouts, CalendarPagesTakeTheCalendarItem)
{
    auto doc = product("/kalender");
    int k = -1;
    for (int i = 0; i < int(doc->m_layouts.size()); ++i)
        if (doc->m_layouts[i].m_strFile == QLatin1String("1p001.lpk"))
            k = i;
    ASSERT_GE(k, 0);
    const LayoutRecord &l = doc->m_layouts[k];
    ASSERT_NE(l.m_nWeekdayPos, 0);
    CPictureObjList &page = *doc->m_pages[4];
    const PageRect whole(0, 0, doc->m_nPageWidth, doc->m_nPageHeight);
    page.AddHead(placeholder(PageRect(7, 7, 9, 9)));
    auto emptyText = placeholder(PageRect(5000, 5000, 5010, 5010));
    emptyText->m_bText = 1;
    page.AddHead(std::move(emptyText));
    CPictureObj *pic = page.AddHead(picture(PageRect(5000, 5000, 5100, 5100), 10, 10));
    page.m_bShowYear = false;
    page.ApplyLayout(*doc, k, whole, false);
    EXPECT_EQ(page.IndexOf(pic), page.GetCount() - 1); // outside the target: kept, at the back
    for (const CPictureObj *o : page.Objects())
        EXPECT_FALSE(o->m_bPlaceholder && (o->GetBoundsRect() == PageRect(7, 7, 9, 9))) << "old frame kept";
    EXPECT_FALSE(page.m_bShowWeekdays);
    EXPECT_FALSE(page.m_bShowWeekNumbers);
    EXPECT_EQ(page.m_nGridSplit, l.m_nCalSplit);
    EXPECT_NEAR(page.m_rcGrid.width(), whole.Width() * l.m_rcCal.fWidth / 100, 1);
    EXPECT_GT(page.m_nDayFontSize, 0);
    EXPECT_EQ(page.m_nDayFontSize, 4 * page.m_nDayFontPoints); // one of the offered sizes

    CPictureObjList &cover = *doc->m_pages[0];
    ASSERT_EQ(cover.m_nMonthCode, 0);
    cover.ApplyLayout(*doc, k, whole, false);
    EXPECT_EQ(cover.GetCount(), 0);
    EXPECT_TRUE(cover.m_rcGrid != page.m_rcGrid || cover.m_rcGrid.isEmpty());
}

// A calendar month's arrangement copied to every month: the two own layouts
// carry the month's calendar areas, so applying one to a fresh page puts the
// year, grid and notes where the source has them; every other month ends with
// the source's areas and frames.
TEST_F(PageLayouts, CalendarOwnLayoutsCarryTheCalendarAreas)
{
    auto doc = product("/kalender");
    doc->m_bWarnings = false;
    doc->m_nCurrentPage = 1;
    doc->SetPageSize();
    const int W = doc->m_nPageWidth, H = doc->m_nPageHeight;
    const PageRect whole(0, 0, W, H);
    CPictureObjList &src = *doc->m_pages[1];
    // Clear of the binding: the arrangement is copied as it is.
    src.m_rcYear = QRectF(W * 0.1, H * 0.07, W * 0.3, H * 0.08);
    src.m_rcGrid = QRectF(W * 0.05, H * 0.6, W * 0.9, H * 0.35);
    src.m_rcNotes = QRectF(W * 0.05, H * 0.96, W * 0.9, H * 0.03);
    src.m_nGridSplit = 7;
    src.m_nWeekdayPos = 1;
    src.AddHead(placeholder(PageRect(W / 10, H / 10, W / 2, H / 2)));
    ASSERT_TRUE(doc->ApplyPageLayoutToAllPages(1, false));
    const LayoutRecord &own = doc->m_layouts.last();
    ASSERT_EQ(own.m_strFile, QStringLiteral("eigene Links"));
    EXPECT_NE(own.m_rcCal.fWidth, 0.0f) << "the own layout has no calendar area";
    EXPECT_NEAR(own.m_rcCal.fLeft, 5.0f, 0.01f);
    EXPECT_NEAR(own.m_rcCal.fHeight, 35.0f, 0.01f);
    EXPECT_EQ(own.m_nCalSplit, 7);

    CPictureObjList &fresh = *doc->m_pages[0];
    fresh.m_nMonthCode = 1;
    fresh.m_nYear = 2027;
    fresh.ApplyLayout(*doc, int(doc->m_layouts.size()) - 1, whole, false);
    for (auto [got, want] : {std::pair{fresh.m_rcYear, src.m_rcYear}, std::pair{fresh.m_rcGrid, src.m_rcGrid},
                             std::pair{fresh.m_rcNotes, src.m_rcNotes}}) {
        EXPECT_NEAR(got.left(), want.left(), 1);
        EXPECT_NEAR(got.top(), want.top(), 1);
        EXPECT_NEAR(got.width(), want.width(), 1);
        EXPECT_NEAR(got.height(), want.height(), 1);
    }
    for (int n : {2, 7, 12}) {
        SCOPED_TRACE(n);
        const CPictureObjList &page = *doc->m_pages[size_t(n)];
        EXPECT_EQ(page.m_rcGrid, src.m_rcGrid);
        ASSERT_EQ(page.GetCount(), 1);
        EXPECT_NEAR(page.GetHead()->GetBoundsRect().left, W / 10, 2);
        EXPECT_NEAR(page.GetHead()->GetBoundsRect().bottom, H / 2, 2);
    }
}

// A background picture copied from the cover of a book: slot 1 gets it in its
// right half, the last slot in its left half, the others over the whole
// spread; a page's own background picture stays as an ordinary picture at its
// pixel size in the corner. A second background picture on one page is refused.
TEST_F(PageLayouts, BackgroundPictureToAllPagesOfABook)
{
    auto doc = product("/buch");
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    const QString file = qpath("bg.png");
    ASSERT_TRUE(img.save(file));
    doc->m_nCurrentPage = 0;
    doc->SetPageSize();
    ASSERT_TRUE(doc->SetBackgroundPicture(file, true));
    qb::clearShownWarnings();
    EXPECT_FALSE(doc->SetBackgroundPicture(file, true));
    EXPECT_EQ(qb::shownWarnings().size(), 1);
    ASSERT_EQ(doc->m_pages[0]->GetCount(), 1);

    doc->m_nCurrentPage = 5;
    doc->SetPageSize();
    const int W = doc->m_nPageWidth, H = doc->m_nPageHeight;
    auto own = picture(PageRect(0, 0, W, H), 640, 480);
    own->m_bBackground = true;
    CPictureObj *ownRaw = doc->m_pages[5]->AddHead(std::move(own));

    int refreshed = 0;
    DocumentUi ui;
    ui.refreshPageStrip = [&] { ++refreshed; };
    CDrelmoDoc::SetUi(ui);
    ASSERT_TRUE(doc->ApplyBackgroundPictureToAllPages(0, false));
    EXPECT_EQ(refreshed, 1); // a background picture always redraws the strip
    EXPECT_EQ(doc->m_nCurrentPage, 5);
    auto background = [&](int slot) -> const CPictureObj * {
        for (const CPictureObj *o : doc->m_pages[size_t(slot)]->Objects())
            if (o->m_bBackground)
                return o;
        return nullptr;
    };
    const int last = doc->m_nPageCount;
    ASSERT_TRUE(background(1) && background(last) && background(2));
    EXPECT_EQ(background(1)->GetBoundsRect(), PageRect(W / 2, 0, W, H));
    EXPECT_EQ(background(last)->GetBoundsRect(), PageRect(0, 0, W / 2, H));
    EXPECT_EQ(background(2)->GetBoundsRect(), PageRect(0, 0, W, H));
    EXPECT_FALSE(ownRaw->m_bBackground);
    EXPECT_EQ(ownRaw->GetBoundsRect(), PageRect(0, 0, 640, 480));
    EXPECT_EQ(doc->m_pages[5]->GetTail()->m_bBackground, true);
}

// Design thumbnails: one image per design and one more, drawn from the
// design's own pictures.
TEST_F(PageLayouts, DesignThumbnailsOfABook)
{
    auto doc = product("/buch");
    ASSERT_GT(doc->ThemeCount(), 0);
    doc->FillThemeImageLists();
    for (const CImageList *l : {&doc->m_ilThemes1, &doc->m_ilThemes2, &doc->m_ilThemes3, &doc->m_ilThemes4})
        EXPECT_EQ(l->GetImageCount(), doc->ThemeCount() + 1);
    int k = -1;
    for (int i = 0; i < doc->ThemeCount(); ++i)
        if (doc->m_themes[i].m_pageRightFiles[0].endsWith(QLatin1String("klassik_rechts.png")))
            k = i;
    ASSERT_GE(k, 0);
    const QImage right = qb::loadImageFile(doc->m_themes[k].m_pageRightFiles[0]).scaled(50, 70);
    const QImage thumb = doc->m_ilThemes1.Image(k);
    ASSERT_EQ(thumb.size(), QSize(50, 70));
    // The middle of the thumbnail shows the right page's picture, not the white fill.
    const QColor want = right.pixelColor(25, 35), got = thumb.pixelColor(25, 35);
    EXPECT_NEAR(got.red(), want.red(), 40);
    EXPECT_NEAR(got.green(), want.green(), 40);
    EXPECT_NEAR(got.blue(), want.blue(), 40);
    EXPECT_TRUE(doc->m_ilThemes1.Image(doc->ThemeCount()).isNull());
}

// A new poster's start reads its catalogue, not its designs' papers: those
// are drawn by the designs pane when it fills its list, and a project made
// or written out by the tool has no pane.
TEST_F(PageLayouts, APostersStartReadsNoDesignPaper)
{
    auto doc = makeDoc({QStringLiteral("/poster")});
    doc->OnNewDocument();
    qint64 smallestPaper = -1;
    for (const QFileInfo &f : QDir(qbtest::shippedData() + QStringLiteral("/Themen/Poster")).entryInfoList({QStringLiteral("*.png")}))
        smallestPaper = smallestPaper < 0 ? f.size() : std::min(smallestPaper, f.size());
    ASSERT_GT(smallestPaper, 0);
    const qbtest::Cost cost = qbtest::costOf([&] { doc->CompleteStartUp(); });
    ASSERT_GT(doc->ThemeCount(), 0);
    EXPECT_LT(cost.read, smallestPaper);
}

// A poster's designs are print-size papers (3150 x 4331 pixels, 55 MB drawn
// whole): their thumbnails show them, upright in the middle, at the cost of
// their 100 x 70 pixels and not of the whole paper.
TEST_F(PageLayouts, DesignThumbnailsOfAPosterCostTheirOwnSize)
{
    auto doc = product("/poster");
    ASSERT_GT(doc->ThemeCount(), 0);
    const qbtest::Cost cost = qbtest::costOf([&] { doc->FillThemeImageLists(); });
    EXPECT_LT(cost.memory, 8 << 20);
    ASSERT_EQ(doc->m_ilThemes4.GetImageCount(), doc->ThemeCount() + 1);
    int papers = 0;
    for (int i = 0; i < doc->ThemeCount(); ++i) {
        const QImage thumb = doc->m_ilThemes4.Image(i);
        ASSERT_EQ(thumb.size(), QSize(100, 70));
        // An upright paper 70 high is about 51 wide: drawn between x 25 and
        // 75 (its frame, around the windows) and outlined, white beside it.
        int drawn = 0, beside = 0;
        for (int x = 0; x < 100; ++x)
            (x >= 23 && x < 77 ? drawn : beside) += thumb.pixelColor(x, 35) != QColor(Qt::white);
        if (drawn == 0)
            continue; // a design without a paper of its own
        ++papers;
        EXPECT_EQ(beside, 0) << i;
    }
    EXPECT_GT(papers, 0);
}

// Design backgrounds of a book after a format change: a page with both
// files gets its design's files for the format; a file in a scrapbook folder
// resets the document's design to none and leaves the page without design files.
TEST_F(PageLayouts, ThemeBackgroundsOfABook)
{
    auto doc = product("/buch");
    int k = -1;
    for (int i = 0; i < doc->ThemeCount(); ++i)
        if (doc->m_themes[i].m_pageFiles[0].endsWith(QLatin1String("sommer_links.png")))
            k = i;
    ASSERT_GT(k, 0);
    const ThemeRecord &t = doc->m_themes[k];
    doc->m_nTheme = k;
    CPictureObjList &scrap = *doc->m_pages[3], &plain = *doc->m_pages[4], &none = *doc->m_pages[5];
    scrap.m_strBackgroundLeft = t.m_pageFiles[0];
    scrap.m_strBackgroundRight = QStringLiteral("/x/scrapbook/r.png");
    scrap.m_nDesign = k;
    plain.m_strBackgroundLeft = QStringLiteral("old-left");
    plain.m_strBackgroundRight = QStringLiteral("old-right");
    plain.m_nDesign = k;
    doc->ApplyThemeBackgrounds();
    // The book keeps no design rather than the first of the list, which the
    // user never chose.
    const int noDesign = qb::noneDesignIndex(doc->m_themes);
    ASSERT_GT(noDesign, 0);
    EXPECT_EQ(doc->m_themes[noDesign].m_strCategory, qb::noneDesignCategory());
    EXPECT_EQ(doc->m_nTheme, noDesign);
    EXPECT_EQ(scrap.m_nDesign, noDesign);
    EXPECT_TRUE(scrap.m_strBackgroundLeft.isEmpty());
    EXPECT_TRUE(scrap.m_strBackgroundRight.isEmpty());
    EXPECT_EQ(plain.m_strBackgroundLeft, t.m_pageFiles[0]);
    EXPECT_EQ(plain.m_strBackgroundRight, t.m_pageRightFiles[0]);
    EXPECT_TRUE(none.m_strBackgroundLeft.isEmpty());
    const FormatRecord &f = doc->m_formats[0];
    EXPECT_EQ(doc->m_pages[0]->m_rcBackground, QRect(0, 0, f.m_nCoverWidth, f.m_nCoverHeight));
    EXPECT_EQ(plain.m_rcBackground, QRect(0, 0, f.m_nPageWidth, f.m_nPageHeight));
}

// Calendar design backgrounds: the cover of a "KPH" calendar is 650 units
// wider and 425 higher than its pages.
TEST_F(PageLayouts, ThemeBackgroundsOfAKphCalendar)
{
    auto doc = product("/kalender");
    const int kph = qbtest::formatWithCode(*doc, "KPH");
    ASSERT_GE(kph, 0);
    doc->m_nFormat = kph;
    doc->ApplyThemeBackgrounds();
    const FormatRecord &f = doc->m_formats[kph];
    EXPECT_EQ(doc->m_pages[0]->m_rcBackground, QRect(0, 0, f.m_nPageWidth + 650, f.m_nPageHeight + 425));
    EXPECT_EQ(doc->m_pages[1]->m_rcBackground, QRect(0, 0, f.m_nPageWidth, f.m_nPageHeight));
}

// What the commands save opens in the designer and saves again byte for byte,
// and the commands change what they say they change.
TEST_F(PageLayouts, CommandResultsResaveByteForByte)
{
    const std::string q = qbtest::qbtool();
    const std::string book = path("b.qgb"), cal = path("c.qka");
    // The first command on its own command line, the rest through one batch,
    // each in a process of its own, in order.
    ASSERT_EQ(qbtest::run(q + " project new book " + book + " 2>/dev/null").exitCode, 0);
    struct Step {
        std::string args, out;
    };
    const Step steps[] = {
        {"apply-layout " + book + " 2 3", path("b1.qgb")}, {"layout-all " + path("b1.qgb") + " 2", path("b2.qgb")},
        {"rescale " + path("b2.qgb") + " 3", path("b3.qgb")}, {"apply-layout " + cal + " 1 0", path("c1.qka")},
        {"layout-all " + path("c1.qka") + " 1", path("c2.qka")}, {"rescale " + path("c2.qka") + " 2", path("c3.qka")},
    };
    struct Bad {
        std::string args;
        int exit;
    };
    const Bad bad[] = {Bad{"apply-layout " + book + " 999 0 " + path("x"), 1},
                       Bad{"apply-layout " + book + " 1 999 " + path("x"), 1},
                       Bad{"apply-layout " + book + " 1 " + path("x"), 2},
                       Bad{"layout-all " + path("missing.qgb") + " 1 " + path("x"), 1},
                       Bad{"rescale " + book + " 69 " + path("x"), 1}, Bad{"rescale " + book + " -1 " + path("x"), 2}};
    // The extension names the product, so the copy keeps it.
    auto againOf = [](const std::string &out) { return out.substr(0, out.size() - 4) + "_again" + out.substr(out.size() - 4); };
    std::vector<std::vector<std::string>> lines{qbtest::words("project new calendar " + cal)};
    for (const Step &s : steps) {
        lines.push_back(qbtest::words(s.args + " " + s.out));
        lines.push_back(qbtest::words("project resave " + s.out + " " + againOf(s.out)));
    }
    lines.push_back(qbtest::words("project dump " + path("b2.qgb")));
    for (const Bad &b : bad)
        lines.push_back(qbtest::words(b.args));
    const auto results = qbtest::runBatch(lines);
    ASSERT_EQ(results.size(), lines.size());
    ASSERT_EQ(results[0].exitCode, 0);
    size_t at = 1;
    for (const Step &s : steps) {
        ASSERT_EQ(results[at++].exitCode, 0) << s.args;
        ASSERT_EQ(results[at++].exitCode, 0) << s.out;
        EXPECT_EQ(qbtest::readFile(s.out), qbtest::readFile(againOf(s.out))) << s.args;
    }
    const auto dump = results[at++].out;
    // Three frames on page 2, copied onto page 4.
    const auto page4 = dump.substr(dump.find("page 4:"), dump.find("page 5:") - dump.find("page 4:"));
    size_t frames = 0;
    for (size_t p = page4.find("placeholder"); p != std::string::npos; p = page4.find("placeholder", p + 1))
        ++frames;
    EXPECT_EQ(frames, 3u) << page4;

    for (const Bad &b : bad) {
        const qbtest::BatchResult &r = results[at++];
        EXPECT_EQ(r.exitCode, b.exit) << b.args;
        const std::string cmd = b.args.substr(0, b.args.find(' '));
        if (b.exit == 1) {
            EXPECT_NE(r.err.find("qbtool " + cmd + ": "), std::string::npos) << b.args << ": " << r.err;
        }
    }
}

} // namespace
