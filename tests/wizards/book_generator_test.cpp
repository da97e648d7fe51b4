// The book generator: pages, layouts and picture order of a book built from a
// folder of pictures with the shipped catalogue, the project it saves, the CC
// formats' fixed frames, quality rating and report, cancel and decline.
#include "app/QtTestApp.h"
#include "ProductFixture.h"
#include "pages/DocFixture.h"

#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/Warning.h"
#include "wizards/BookGenerator.h"
#include "document/PicturePrefetch.h"
#include "wizards/WizardText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

using namespace qb::wizard;

namespace {

// Builds books with GenerateBook from pictures written to a temporary folder and checks the pages,
// cover, saved file, messages and flags that result; the geometry, rating, report and prefetch
// helpers are also tested on their own. A typical test sets format and design on the document
// first, then calls makePictures and pictureChoices, and hands the choices over through
// BookInputs, which holds pointers to the test's locals. Results are read back from the document:
// for an ordinary book slot 0 of m_pages is the cover and the spreads start at slot 1, while a CC
// book has its first picture in slot 0.
class BookGeneratorTest : public qbtest::ProductTest {
protected:
    BookGeneratorTest() : ProductTest("/buch") {}

    // Pictures p00.jpg ... with the given sizes.
    QStringList makePictures(const std::vector<QSize> &sizes)
    {
        // File names count from p10.jpg, so with up to 90 pictures the number stays two digits
        // wide and sorting by name gives the order of creation. A second call in the same test
        // writes to the same paths again and replaces the earlier pictures.
        QStringList out;
        for (size_t i = 0; i < sizes.size(); ++i) {
            QImage img(sizes[i], QImage::Format_RGB32);
            // The remainder keeps red within a colour's range: 20 * 11 = 220 is the highest value,
            // whereas picture 13 would otherwise ask for 260.
            img.fill(QColor(20 * int(i % 12), 120, 200));
            const QString path = QString::fromStdString(m_pics / ("p" + std::to_string(10 + i) + ".jpg"));
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
            // does not compile in a function that returns a list.
            EXPECT_TRUE(img.save(path, "JPG"));
            out << path;
        }
        return out;
    }
    // The first ordinary (not CC, not scrapbook) format of the shipped catalogue.
    int ordinaryFormat()
    {
        // The first empty name ends the search, so a format behind a gap in the array is not
        // found. The callers use the result as an index, and -1 must not reach m_formats.
        for (int i = 0; i < CDrelmoDoc::kFormats && !doc().m_formats[i].m_strName.isEmpty(); ++i)
            if (!IsCcFormat(doc().m_formats[i]) && !IsScrapbookFormat(doc().m_formats[i]))
                return i;
        return -1;
    }
    // The picture page's choices as the wizard settles them.
    BookPictureChoices pictureChoices(const QStringList &chosen, int perPage)
    {
        // The order matters. Format and design must already be set on the document, since these
        // calls receive it. The pictures per page go in after ActivatePicturePage and before the
        // page count and layout steps, which are given the same choices, and ShownLayout reads the
        // layout choices last. The document's own list of selected pictures is set to match, as
        // the generator gets both.
        BookPictureChoices c;
        c.chosen = chosen;
        ActivatePicturePage(c, doc());
        c.m_nPicturesPerPage = perPage;
        UpdatePageCount(c, doc(), doc().m_nTheme, false);
        RebuildLayoutChoices(c, doc());
        c.m_nLayout = ShownLayout(c);
        doc().m_selectedPictures = chosen;
        return c;
    }
    static std::vector<CPictureObj *> picturesIn(const CPictureObjList &page, const PageRect &half)
    {
        // A picture belongs to the half its centre lies in, so one that reaches over the fold is
        // still counted once. Texts and empty frames are left out. The result follows the object
        // order of the page, not the order in which the pictures were chosen.
        std::vector<CPictureObj *> out;
        for (CPictureObj *o : page.Objects())
            if (!o->m_bText && !o->m_bPlaceholder && IsCenterInside(o->GetBoundsRect(), half))
                out.push_back(o);
        return out;
    }

    // Belongs to the fixture, so it outlives the fixture's document, which TearDown drops before
    // the members are destroyed.
    qbtest::TempDir m_pics;
};

// Pages, halves, layouts and picture order of ordinary books, from the shipped catalogue.
TEST_F(BookGeneratorTest, OrdinaryBookPagesLayoutsAndOrder)
{
    // The document's format survives no assumption here: the index is looked up once and put back
    // for every case, because each case starts with a new document.
    const int f = ordinaryFormat();
    ASSERT_GE(f, 0);
    // The cases differ in what the last filled page gets. 4 pictures at 1 a page leave no rest, 5
    // at 2 and 7 at 3 leave one picture, 8 at 3 leave two. The cases without a layout for the rest
    // stand last, as they edit the document's layout records, and a case that needs such a layout
    // must not find it changed.
    struct Case {
        int pictures, perPage;
        bool shortLayout; // the catalogue has a layout for the last page's pictures
    } cases[] = {{4, 1, true}, {5, 2, true}, {7, 3, true}, {7, 3, false}, {8, 3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pictures << " pictures, " << c.perPage << " a page"
                                        << (c.shortLayout ? "" : ", no layout for the rest"));
        doc().OnNewDocument();
        doc().m_nFormat = f;
        doc().m_nTheme = 0;
        std::vector<QSize> sizes;
        for (int i = 0; i < c.pictures; ++i)
            sizes.push_back(i % 2 ? QSize(600, 800) : QSize(800, 600));
        const QStringList chosen = makePictures(sizes);
        BookPictureChoices pc = pictureChoices(chosen, c.perPage);
        // Has to stop the case here, since the next line uses the value as an index and -1 means
        // no layout was found.
        ASSERT_GE(pc.m_nLayout, 0) << "no shipped layout for " << c.perPage;
        const LayoutRecord &layout = doc().m_layouts[pc.m_nLayout];
        ASSERT_EQ(layout.m_nImageCount, c.perPage);
        // For 7 pictures at 3 a page the rest is 1, so layouts with one frame are looked for.
        // shortLayout becomes the first of them, and stays -1 when there is no rest or when the
        // case takes these layouts away; the checks further down choose their branch by it.
        const int rest = c.pictures % c.perPage;
        int shortLayout = -1;
        for (int k = 0; k < doc().m_layouts.size(); ++k) {
            LayoutRecord &l = doc().m_layouts[k];
            if (rest == 0 || !l.m_bSinglePage || l.m_nImageCount != rest)
                continue;
            if (!c.shortLayout)
                l.m_bSinglePage = 0; // a spread's layout: no page takes it
            else if (shortLayout < 0)
                shortLayout = k;
        }
        BookInputs in;
        in.pictures = &pc;
        ASSERT_EQ(GenerateBook(doc(), in), BookResult::Done);
        const int n = pc.m_nPageCount;
        // Page 1 stands alone on the right of spread 1 and the last page alone on the left of its
        // spread. With 4 pages the spreads hold 1, then 2 and 3, then 4, which is 4 / 2 + 1 = 3.
        // The cover in slot 0 is not counted.
        EXPECT_EQ(doc().m_nPageCount, n / 2 + 1);
        EXPECT_EQ(doc().m_nCurrentPage, 0);
        EXPECT_EQ(doc().m_nPageWidth, doc().m_formats[f].m_nCoverWidth);
        EXPECT_TRUE(doc().IsModified());
        EXPECT_EQ(doc().m_usedPictures, chosen);

        // SetPageSize works from the current page, and on page 0 the width is the cover's, as
        // checked above. Page 1 is made current just long enough to read the size of an inner
        // spread, then the cover is restored.
        doc().m_nCurrentPage = 1;
        doc().SetPageSize();
        const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
        doc().m_nCurrentPage = 0;
        doc().SetPageSize();
        for (int m = 1; m <= n; ++m) {
            const CPictureObjList &spread = *doc().m_pages[size_t(SpreadOfPage(m))];
            const bool right = IsRightPage(m);
            const PageRect half = right ? PageRect(W / 2, 0, W, H) : PageRect(0, 0, W / 2, H);
            const auto placed = picturesIn(spread, half);
            const int first = (m - 1) * c.perPage;
            // The clamp covers the short page and the empty ones after it. With 7 pictures at 3 a
            // page, page 3 starts at picture 6 and gets 7 - 6 = 1, and page 4 would get 7 - 9 =
            // -2, which becomes 0.
            const int count = std::clamp(c.pictures - first, 0, c.perPage);
            ASSERT_EQ(int(placed.size()), count) << "page " << m;
            QStringList expected = chosen.mid(first, count), got;
            for (const CPictureObj *o : placed)
                got << o->m_strPicturePath;
            // Both lists are sorted, so this checks which pictures reach the page and leaves open
            // which frame each one takes.
            std::sort(expected.begin(), expected.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected) << "page " << m;
            // Every picture of a page sits in one of the frames of its layout:
            // the chosen one, or on the page the pictures ran out on one with
            // as many frames as it has pictures.
            auto inFrameOf = [&](const LayoutRecord &l, const CPictureObj &o) {
                const PageRect b = o.GetBoundsRect();
                const QPointF centre((b.left + b.right) / 2.0, (b.top + b.bottom) / 2.0);
                for (int k = 0; k < l.m_nImageCount; ++k) {
                    // Frame positions are percentages, across of one page half and down of the
                    // full height. A frame at 10 with width 40 has its centre at 30 per cent,
                    // which is 750 on a half 2500 wide, and 3250 on the right half. Centres are
                    // compared because a picture need not fill its frame, and a difference below 3
                    // units allows for rounding.
                    const PictureFrameRecord &fr = l.m_imageFrames[size_t(k)];
                    const float hw = float(half.Width());
                    const QPointF fc(half.left + hw * (fr.m_fLeft + fr.m_fWidth / 2) / 100,
                                     H * (fr.m_fTop + fr.m_fHeight / 2) / 100);
                    if (std::abs(fc.x() - centre.x()) < 3 && std::abs(fc.y() - centre.y()) < 3)
                        return true;
                }
                return false;
            };
            if (count == c.perPage) {
                for (const CPictureObj *o : placed)
                    EXPECT_TRUE(inFrameOf(layout, *o)) << "page " << m;
            } else if (count > 0 && shortLayout >= 0) {
                for (const CPictureObj *o : placed)
                    EXPECT_TRUE(inFrameOf(doc().m_layouts[shortLayout], *o)) << "page " << m;
            } else if (count > 0) {
                // No such layout: inside the page's printable area, within the
                // bleed, side by side; a lone picture in its middle.
                const int b = doc().m_formats[f].m_nPageBleed;
                // The bleed comes off the outer edge, top and bottom, but not off the fold. With W
                // = 5000 and a bleed of 50, a right page's area runs from 2500 to 4950 and a left
                // page's from 50 to 2500.
                const QRectF area(right ? half.left : b, b, half.Width() - b, H - 2 * b);
                std::vector<QRectF> boxes;
                for (const CPictureObj *o : placed) {
                    const PageRect r = o->GetBoundsRect();
                    boxes.emplace_back(r.left, r.top, r.Width(), r.Height());
                    EXPECT_TRUE(area.contains(boxes.back())) << "page " << m;
                    // Proves that the picture was really laid out, and not left at the place and
                    // size NaturalRect gives it before any layout is applied.
                    EXPECT_NE(r, NaturalRect(o->m_nPixelWidth, o->m_nPixelHeight, W, H, right));
                }
                for (size_t i = 0; i < boxes.size(); ++i)
                    for (size_t j = i + 1; j < boxes.size(); ++j)
                        EXPECT_FALSE(boxes[i].intersects(boxes[j])) << "page " << m;
                if (boxes.size() == 1) {
                    EXPECT_NEAR(boxes[0].center().x(), area.center().x(), 2);
                    EXPECT_NEAR(boxes[0].center().y(), area.center().y(), 2);
                }
            }
            if (count > 0 && count < c.perPage) {
                // An ordinary book leaves no empty frames beside the pictures of a short page. A
                // scrapbook does keep them, as ScrapbookPagesFollowTheDesignsLayouts shows.
                int placeholders = 0;
                for (const CPictureObj *o : spread.Objects())
                    placeholders += o->m_bPlaceholder && !o->m_bText && IsCenterInside(o->GetBoundsRect(), half);
                EXPECT_EQ(placeholders, 0);
            }
        }
        // Spread 1 has only its right page, the last spread only its left page.
        EXPECT_TRUE(doc().m_pages[1]->m_strBackgroundLeft.isEmpty());
        EXPECT_TRUE(doc().m_pages[size_t(n / 2 + 1)]->m_strBackgroundRight.isEmpty());
        // Nothing beyond the book.
        if (size_t(n / 2 + 2) < doc().m_pages.size()) {
            EXPECT_TRUE(doc().m_pages[size_t(n / 2 + 2)]->IsEmpty());
        }
    }
}

// Generates a book, saves it, opens the file in a second document, compares the two object by
// object and saves the second one again. The comparison names the field that went wrong, and the
// byte check at the end also catches saved data which the loop does not look at.
TEST_F(BookGeneratorTest, SavedBookReopensTheSameAndResavesByteForByte)
{
    const int f = ordinaryFormat();
    ASSERT_GE(f, 0);
    doc().m_nFormat = f;
    const QStringList chosen = makePictures({{900, 600}, {600, 900}, {640, 480}, {480, 640}, {1000, 500}});
    BookPictureChoices pc = pictureChoices(chosen, 2);
    BookCoverChoices cover;
    cover.m_strText[0] = QStringLiteral("Sommer 2026");
    cover.m_strText[BookCoverChoices::kSpine] = QStringLiteral("Unser Jahr");
    cover.m_strPicture[0] = chosen[0];
    BookPageNumberChoices numbers;
    numbers.m_bPageNumbers = true;
    // The size is kept in quarters, so 36 is stored as 144, and the generator has to hand it to
    // the document without scaling it again.
    numbers.m_nPageNumberSize = 36 * 4;
    BookInputs in;
    in.pictures = &pc;
    in.cover = &cover;
    in.pageNumbers = &numbers;
    ASSERT_EQ(GenerateBook(doc(), in), BookResult::Done);
    EXPECT_TRUE(doc().m_bPageNumbers);
    EXPECT_EQ(doc().m_nPageNumberSize, 144);

    const QString first = QString::fromStdString(m_pics / "book.qgb");
    const QString second = QString::fromStdString(m_pics / "again.qgb");
    ASSERT_TRUE(doc().OnSaveDocument(first));
    auto reopened = makeDoc({QStringLiteral("/buch")});
    reopened->OnNewDocument();
    reopened->CompleteStartUp();
    // The second document becomes the active one before it opens the file, as the fixture does
    // with its own document before it is used.
    setActiveDocument(reopened.get());
    ASSERT_TRUE(reopened->OnOpenDocument(first));
    EXPECT_EQ(reopened->m_nPageCount, doc().m_nPageCount);
    EXPECT_EQ(reopened->m_nFormat, doc().m_nFormat);
    EXPECT_EQ(reopened->m_nTheme, doc().m_nTheme);
    // The upper bound is included: m_nPageCount counts the spreads, and slot 0 with the cover
    // comes on top. The sizes are asserted first, because the inner loop indexes both lists with
    // one counter.
    for (int s = 0; s <= doc().m_nPageCount; ++s) {
        const auto a = doc().m_pages[size_t(s)]->Objects(), b = reopened->m_pages[size_t(s)]->Objects();
        ASSERT_EQ(a.size(), b.size()) << "slot " << s;
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k]->m_strPicturePath, b[k]->m_strPicturePath);
            EXPECT_EQ(a[k]->GetBoundsRect(), b[k]->GetBoundsRect());
            EXPECT_EQ(a[k]->m_strText, b[k]->m_strText);
            EXPECT_EQ(a[k]->m_nReserved1, b[k]->m_nReserved1);
        }
    }
    ASSERT_TRUE(reopened->OnSaveDocument(second));
    QFile fa(first), fb(second);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), fb.readAll());
    // The second document is destroyed at the end of this test, so the fixture's document is made
    // active again first; otherwise the active document would point to a destroyed object until
    // TearDown.
    setActiveDocument(m_doc.get());
}

// A picture or text chosen for a later frame of the cover (the front's) stays
// in that frame when an earlier one (the back's) was left empty, and every
// frame of the sample designs lies on one side of the spine.
TEST_F(BookGeneratorTest, CoverChoicesStayInTheirFramesWhenEarlierOnesAreEmpty)
{
    // Two parts. The first goes through the shipped designs, the second generates a cover from a
    // design made here, with one frame on the back and one on the front, where only the front has
    // a picture and a text.
    const int f = ordinaryFormat();
    doc().m_nFormat = f;
    for (const ThemeRecord &shipped : doc().m_themes) {
        for (int i = 0; i < 10; ++i) {
            for (const auto &[left, width] : {std::pair{shipped.m_picItems[size_t(i)].m_fLeft, shipped.m_picItems[size_t(i)].m_fWidth},
                                             std::pair{shipped.m_textItems[size_t(i)].m_fLeft, shipped.m_textItems[size_t(i)].m_fWidth}}) {
                // A width of 0 marks an unused entry of the fixed arrays, which has no position to
                // check.
                if (width == 0)
                    continue;
                // The strip from 47 to 53 per cent of the cover's width must stay free. A frame at
                // 5 with width 40 ends at 45 and passes, one at 55 passes too, but one at 40 with
                // width 20 would cover the middle and fail.
                EXPECT_TRUE(left + width <= 47 || left >= 53) << shipped.m_strName.toStdString() << " frame " << i;
            }
        }
    }
    ThemeRecord theme = doc().m_themes.value(0);
    theme.m_picItems = {};
    theme.m_textItems = {};
    theme.m_picItems[0] = PictureFrameRecord{5, 20, 40, 50, 0};  // back
    theme.m_picItems[1] = PictureFrameRecord{55, 10, 40, 60, 0}; // front
    theme.m_textItems[0] = TextFrameRecord{5, 80, 40, 10, 0, QStringLiteral("Arial"), 0};
    theme.m_textItems[1] = TextFrameRecord{55, 80, 40, 10, 0, QStringLiteral("Arial"), 0};
    doc().m_themes[0] = theme;
    doc().m_nTheme = 0;
    const QStringList chosen = makePictures({{800, 600}, {600, 800}});
    BookPictureChoices pc = pictureChoices(chosen, 1);
    BookCoverChoices cover;
    // Index 0 stays empty on purpose. If the generator closed up the gap, picture and text would
    // land in the back's frames at 5 per cent instead of 55.
    cover.m_strPicture[1] = chosen[0];
    cover.m_strText[1] = QStringLiteral("Vorne");
    BookInputs in;
    in.pictures = &pc;
    in.cover = &cover;
    ASSERT_EQ(GenerateBook(doc(), in), BookResult::Done);
    const int W = doc().m_formats[f].m_nCoverWidth, H = doc().m_formats[f].m_nCoverHeight;
    const CPictureObjList &c = *doc().m_pages[0];
    int pictures = 0, texts = 0, emptyBack = 0;
    for (const CPictureObj *o : c.Objects()) {
        const PageRect b = o->GetBoundsRect();
        const QPoint centre((b.left + b.right) / 2, (b.top + b.bottom) / 2);
        // Background objects are excluded, so that a background supplied by the design is not
        // counted as the chosen picture.
        if (!o->m_bText && !o->m_bPlaceholder && !o->m_bBackground) {
            ++pictures;
            EXPECT_EQ(o->m_strPicturePath, chosen[0]);
            EXPECT_NEAR(b.left, W * 55 / 100, 2);
            EXPECT_NEAR(b.top, H * 10 / 100, 2);
            EXPECT_GT(centre.x(), W / 2);
        } else if (o->m_bText && o->m_strText == QLatin1String("Vorne")) {
            ++texts;
            EXPECT_NEAR(b.left, W * 55 / 100, 2);
        } else if (!o->m_bText && o->m_bPlaceholder && centre.x() < W / 2) {
            ++emptyBack;
        }
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(emptyBack, 1); // the back's frame stays, empty
}

// One cover exercises several outcomes at once: a picture that can be placed and one that cannot,
// a text that can grow in its frame and one that fits at no size, and a spine text.
TEST_F(BookGeneratorTest, CoverPicturesTextsAndSpine)
{
    const int f = ordinaryFormat();
    doc().m_nFormat = f;
    // A design with two picture frames and one text frame of our own.
    ThemeRecord theme = doc().m_themes.value(0);
    theme.m_picItems = {};
    theme.m_textItems = {};
    theme.m_picItems[0] = PictureFrameRecord{55, 10, 30, 40, 0};
    theme.m_picItems[1] = PictureFrameRecord{55, 55, 20, 20, 90};
    theme.m_textItems[0] = TextFrameRecord{60, 80, 30, 10, 0, QStringLiteral("Arial"), 0};
    theme.m_textItems[1] = TextFrameRecord{60, 92, 1, 1, 0, QStringLiteral("Arial"), 0};
    doc().m_themes[0] = theme;
    doc().m_nTheme = 0;
    const QStringList chosen = makePictures({{800, 600}, {400, 400}});
    QFile bad(QString::fromStdString(m_pics / "bad.jpg"));
    // The name says JPEG but the content is no picture. The file is closed before the generator
    // runs, because QFile buffers what is written and the bytes might otherwise not be on disk
    // yet.
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xff\xd8 no picture");
    bad.close();
    BookPictureChoices pc = pictureChoices(chosen, 1);
    BookCoverChoices cover;
    cover.m_strPicture[0] = chosen[0];
    cover.m_strPicture[1] = bad.fileName(); // never placed
    cover.m_strText[0] = QStringLiteral("Urlaub");
    cover.m_strText[1] = QStringLiteral("Viel zu lang für einen Rahmen von einem Prozent");
    cover.m_crText[0] = 0x0000FF;
    cover.m_strText[BookCoverChoices::kSpine] = QStringLiteral("Rücken");
    BookInputs in;
    in.pictures = &pc;
    in.cover = &cover;
    ASSERT_EQ(GenerateBook(doc(), in), BookResult::Done);
    const CPictureObjList &c = *doc().m_pages[0];
    int pictures = 0;
    std::vector<const CPictureObj *> texts;
    for (const CPictureObj *o : c.Objects()) {
        if (o->m_bText && !o->m_strText.isEmpty())
            texts.push_back(o);
        else if (!o->m_bText && !o->m_bPlaceholder)
            ++pictures;
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(doc().m_usedPictures.contains(bad.fileName())); // tried all the same
    // The title, the long text and the spine text. The loop below tells the first two by their
    // words and treats whatever remains as the spine, so the number must be settled first.
    ASSERT_EQ(texts.size(), 3u);
    for (const CPictureObj *t : texts) {
        if (t->m_strText == QLatin1String("Urlaub")) {
            EXPECT_EQ(t->m_crText, 0x0000FFu);
            // Font sizes are held in quarters, so 12 * 4 = 48 is the size used when nothing fits.
            // The title has room and must be larger, a whole size, and one of the steps in
            // kFitSizes.
            EXPECT_GT(t->m_nFontSize, 12 * 4);
            EXPECT_EQ(t->m_nFontSize % 4, 0);
            EXPECT_NE(std::find(kFitSizes.begin(), kFitSizes.end(), t->m_nFontSize / 4), kFitSizes.end());
        } else if (t->m_strText.startsWith(QLatin1String("Viel"))) {
            EXPECT_EQ(t->m_nFontSize, 12 * 4); // fits at no size
        } else {
            EXPECT_EQ(t->m_nAngle, -90);
            const int W = doc().m_formats[f].m_nCoverWidth;
            // The spine runs up the middle of the cover.
            EXPECT_NEAR((t->GetBoundsRect().left + t->GetBoundsRect().right) / 2.0, W / 2.0, 40);
        }
    }
    // The cover remembers the index of the design it was made with, here m_nTheme 0.
    EXPECT_EQ(c.m_nDesign, 0);
}

// A design index past the catalogue's designs (and layouts) names nothing: the
// cover gets no design frames and no background, and nothing is read past a list.
TEST_F(BookGeneratorTest, DesignIndexPastTheListsNamesNothing)
{
    doc().m_nFormat = ordinaryFormat();
    // Larger than the highest index of both lists, since the index must be checked against the
    // designs and the layouts alike.
    doc().m_nTheme = int(std::max(doc().m_themes.size(), doc().m_layouts.size())) + 3;
    const QStringList chosen = makePictures({{800, 600}});
    BookPictureChoices pc = pictureChoices(chosen, 1);
    BookCoverChoices cover;
    cover.m_strText[0] = QStringLiteral("Titel");
    BookInputs in;
    in.pictures = &pc;
    in.cover = &cover;
    ASSERT_EQ(GenerateBook(doc(), in), BookResult::Done);
    const CPictureObjList &c = *doc().m_pages[0];
    EXPECT_TRUE(c.m_strBackgroundLeft.isEmpty());
    for (const CPictureObj *o : c.Objects())
        EXPECT_FALSE(o->m_bPlaceholder);
    // Together with the loop above: no placeholder, no background object and no picture, although
    // a design index was set.
    EXPECT_EQ(c.GetCount(), 1); // the text alone
}

// The spine text goes only onto a book whose format has a spine: the pocket
// book has none below 40 inner pages and its cover page offers no spine strip
// at all, so a spine text left in the choices from another format is placed
// neither on a thin one nor on a thick one; the 30x30 book of the same pages
// gets it. Both runs (the last page's, the fill after Finish) alike.
TEST_F(BookGeneratorTest, SpineTextOnlyOnAFormatWithASpine)
{
    const QString spine = QStringLiteral("Unser Jahr");
    struct Case {
        const char *code;
        int pictures;
        bool placed;
    } cases[] = {{"PK15", 24, false}, {"PK15", 40, false}, {"FB30", 24, true}};
    std::vector<QSize> sizes;
    for (int i = 0; i < 40; ++i)
        sizes.emplace_back(300, 200);
    const QStringList all = makePictures(sizes);
    for (const Case &c : cases) {
        for (const BookRun run : {BookRun::Wizard, BookRun::StarterFill}) {
            SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.pictures) + (run == BookRun::Wizard ? " wizard" : " fill"));
            doc().OnNewDocument();
            int f = -1;
            // There is no break, so if a code occurs more than once the last format with it is
            // used.
            for (int i = 0; i < CDrelmoDoc::kFormats; ++i)
                if (doc().m_formats[i].m_strCode == QLatin1String(c.code))
                    f = i;
            ASSERT_GE(f, 0);
            doc().m_nFormat = f;
            doc().m_nTheme = 0;
            BookPictureChoices pc = pictureChoices(all.mid(0, c.pictures), 1);
            BookCoverChoices cover;
            cover.m_strText[BookCoverChoices::kSpine] = spine;
            BookInputs in;
            in.pictures = &pc;
            in.cover = &cover;
            ASSERT_EQ(GenerateBook(doc(), in, run), BookResult::Done);
            // At one picture a page, 24 pictures make 24 / 2 + 1 = 13 spreads and 40 make 21. If
            // the page count came out differently, the spine result below would say nothing about
            // the thickness meant.
            ASSERT_EQ(doc().m_nPageCount, c.pictures / 2 + 1);
            int spines = 0;
            for (const CPictureObj *o : doc().m_pages[0]->Objects()) {
                spines += o->m_strText == spine;
                // A text without height could be present and still show nothing, so each text must
                // have an area, and the spine text must in addition fit into it with all its
                // lines.
                if (o->m_bText)
                    EXPECT_GT(o->GetAreaRect().Height(), 0) << o->m_strText.toStdString();
                if (o->m_strText == spine)
                    EXPECT_FALSE(o->LinesLeftOut()) << "size " << o->m_nFontSize << " area " << o->GetAreaRect().Height();
            }
            EXPECT_EQ(spines, c.placed ? 1 : 0);
        }
    }
}

// Each pair gives a number of inner pages and the spine width from there on. Slots are converted
// as (slots - 1) * 2: 12 slots are 22 pages and stay below the first pair, giving 0; 13 are 24
// pages and give 59; 20 are 38 pages and still give 59; 21 are 40 and give 83. Past the last pair
// the width stays at 118.
TEST_F(BookGeneratorTest, SpineWidthTakesTheLastPairTheBookReaches)
{
    FormatRecord f;
    // Unused pairs have to carry the marker, so that the entries behind the three set below are
    // not taken for real ones.
    for (int k = 0; k < FormatRecord::kBackTexts; ++k)
        f.m_backTextX[k] = FormatRecord::kNoBackText;
    f.m_backTextX[0] = 24, f.m_backTextY[0] = 59;
    f.m_backTextX[1] = 40, f.m_backTextY[1] = 83;
    f.m_backTextX[2] = 60, f.m_backTextY[2] = 118;
    struct Case {
        int pageSlots, width;
    } cases[] = {{12, 0}, {13, 59}, {20, 59}, {21, 83}, {31, 118}, {200, 118}};
    for (const Case &c : cases)
        EXPECT_EQ(SpineWidth(f, c.pageSlots), c.width) << c.pageSlots;
}

// A picture keeps its pixel size if it fits on a page half, here 2500 by 3000, and is otherwise
// scaled down in proportion: 3000 by 6000 is limited by the height and becomes 1500 by 3000, 5000
// by 1000 by the width and becomes 2500 by 500. On the right page an unscaled picture comes out
// one unit larger each way, 2500 + 800 + 1 = 3301, and the expected values keep that.
TEST_F(BookGeneratorTest, NaturalRectangles)
{
    const int W = 5000, H = 3000;
    struct Case {
        int pw, ph;
        bool right;
        PageRect r;
    } cases[] = {
        {800, 600, false, {0, 0, 800, 600}},
        {800, 600, true, {2500, 0, 3301, 601}},
        {3000, 6000, false, {0, 0, 1500, 3000}},
        {3000, 6000, true, {2500, 0, 4000, 3000}},
        {5000, 1000, false, {0, 0, 2500, 500}},
        {5000, 1000, true, {2500, 0, 5000, 500}},
        // No pixels: no ratio is taken of nothing.
        {0, 0, false, {0, 0, 0, 0}},
        {0, 0, true, {2500, 0, 2501, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NaturalRect(c.pw, c.ph, W, H, c.right), c.r) << c.pw << "x" << c.ph << " right " << c.right;
    // The spread is page / 2 + 1 in whole numbers, so pages 12 and 13 share spread 7. Odd pages
    // are on the right.
    struct Page {
        int m, spread;
        bool right;
    } pages[] = {{1, 1, true}, {2, 2, false}, {3, 2, true}, {12, 7, false}, {13, 7, true}};
    for (const Page &p : pages) {
        EXPECT_EQ(SpreadOfPage(p.m), p.spread) << p.m;
        EXPECT_EQ(IsRightPage(p.m), p.right) << p.m;
    }
}

// The level follows from the printed size divided by the pixels, taking the worse of the two
// sides. 300 over 100 is 3 and gives level 2, 299 stays at 1, 150 is exactly 1.5 and gives 0, 151
// gives 1. Backgrounds are rated by the same limits.
TEST_F(BookGeneratorTest, QualityRatingThresholds)
{
    struct Case {
        int w, h, pw, ph;
        bool background;
        int level;
    } cases[] = {
        {300, 300, 100, 100, false, 2}, // three times: poor
        {299, 100, 100, 100, false, 1},
        {150, 150, 100, 100, false, 0}, // exactly 1.5 is good
        {151, 100, 100, 100, false, 1},
        {100, 300, 100, 100, false, 2}, // height alone
        {300, 300, 100, 100, true, 2},
        {160, 100, 100, 100, true, 1},
        {100, 100, 100, 100, true, 0},
    };
    for (const Case &c : cases) {
        CPictureObj o;
        o.m_nPixelWidth = c.pw;
        o.m_nPixelHeight = c.ph;
        o.m_bBackground = c.background;
        // Placed away from the origin, so a rating that took the right or bottom edge for the size
        // would show up.
        const PageRect r(1000, 500, 1000 + c.w, 500 + c.h);
        o.SetBoundsRect(r);
        o.SetCorners(QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom), QPointF(r.left, r.bottom));
        // Starts from a value that is no level, so a call that leaves the object unrated cannot
        // pass as level 0.
        o.m_nQuality = -1;
        RateObjectQuality(&o);
        EXPECT_EQ(o.m_nQuality, c.level) << c.w << "x" << c.h << " of " << c.pw << "x" << c.ph << " bg " << c.background;
    }
    // A turned picture is measured along its own sides.
    CPictureObj turned;
    turned.m_nPixelWidth = 100;
    turned.m_nPixelHeight = 100;
    SetTurnedCorners(turned, PageRect(0, 0, 400, 100), 90);
    RateObjectQuality(&turned);
    // The long side is 400 over 100 pixels, a ratio of 4 and thus beyond the limit of 3.
    EXPECT_EQ(turned.m_nQuality, 2);
    // Texts and pictures without pixels keep their level; null is left alone.
    CPictureObj text;
    text.m_bText = 1;
    // A level the rating does not produce in the cases above, so any write to it would be noticed.
    text.m_nQuality = 7;
    RateObjectQuality(&text);
    EXPECT_EQ(text.m_nQuality, 7);
    RateObjectQuality(nullptr);
}

TEST_F(BookGeneratorTest, ReportLinesAndCentreTest)
{
    const QString poor = Text(doc(), TextKey::Ass4Text25), fair = Text(doc(), TextKey::Ass4Text26);
    // The columns are file name, page and rating, separated by tabs and ended by CR LF. A name of
    // 12 letters before the extension is kept; with 13 it is cut to 12, followed by three dots and
    // the extension with its own dot, which makes four in a row. Level 2 reads as poor and 1 as
    // fair.
    struct Case {
        const char *path;
        int page, level;
        QString line;
    } cases[] = {
        {"/a/b/abcdefghijklm.jpg", 3, 2, QStringLiteral("abcdefghijkl....jpg\t3\t") + poor + "\r\n"},
        {"/a/abcdefghijkl.JPG", 10, 1, QStringLiteral("abcdefghijkl.JPG\t10\t") + fair + "\r\n"},
        {"/a/abcdef.png", 1, 1, QStringLiteral("abcdef.png\t1\t") + fair + "\r\n"},
        {"/a/abcdefg.png", 1, 2, QStringLiteral("abcdefg.png\t1\t") + poor + "\r\n"},
        {"/a/ende.", 2, 2, QStringLiteral("ende.\t2\t") + poor + "\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QualityReportLine(QString::fromLatin1(c.path), c.page, c.level, doc()), c.line) << c.path;
    // The left and top edges belong to the rectangle, the right and bottom edges do not. A centre
    // exactly on the fold of a spread therefore counts for the right page alone, and no object is
    // counted on both halves.
    EXPECT_TRUE(IsCenterInside(PageRect(0, 0, 10, 10), PageRect(0, 0, 6, 6)));
    EXPECT_FALSE(IsCenterInside(PageRect(0, 0, 10, 10), PageRect(0, 0, 5, 5))); // right edge outside
    EXPECT_TRUE(IsCenterInside(PageRect(0, 0, 11, 11), PageRect(5, 5, 6, 6)));  // integer halves
}

// Runs the fixed-frame path for both CC codes, which differ in frame size, position and font size.
// The format is made by renaming entry 1 of the document's formats after OnNewDocument, since the
// generator's choice of path goes by the format record.
TEST_F(BookGeneratorTest, CcFramesRotationsCaptionsAndNumbers)
{
    for (const char *code : {"CC", "CCG"}) {
        const bool ccg = QLatin1String(code) == QLatin1String("CCG");
        doc().OnNewDocument();
        FormatRecord &fr = doc().m_formats[1];
        fr.m_strCode = QString::fromLatin1(code);
        fr.m_strName = QStringLiteral("Kreativbuch");
        doc().m_nFormat = 1;
        // Portrait pictures.
        const QStringList chosen = makePictures({{300, 400}, {300, 400}, {300, 400}, {300, 400}, {300, 400}, {300, 400}});
        // The choices are filled in by hand, without pictureChoices, because the page count has to
        // stay at 5 for six pictures.
        BookPictureChoices pc;
        pc.chosen = chosen;
        pc.m_nPageCount = 5; // more pictures than pages: the extra one is not placed
        doc().m_selectedPictures = chosen;
        BookCaptionChoices captions;
        // The last angle is no quarter turn. The expectations below treat 45 like 0, so such a
        // picture has to be placed upright.
        const int angles[5] = {0, 90, 180, 270, 45};
        for (int i = 0; i < 5; ++i) {
            captions.m_anRotation[size_t(i)] = angles[i];
            captions.m_anAlignment[size_t(i)] = i % 3;
        }
        captions.m_astrCaptions[0] = QStringLiteral("Erste Seite");
        captions.m_abPageNumber[0] = 1;
        captions.m_abPageNumber[1] = 1;
        BookInputs in;
        in.pictures = &pc;
        in.captions = &captions;
        doc().m_bPageNumbers = true;
        ASSERT_EQ(GenerateBook(doc(), in), BookResult::Done) << code;
        EXPECT_FALSE(doc().m_bPageNumbers);
        // Five pages fill slots 0 to 4, so the count is the index of the last slot. The document's
        // own page numbers are switched off, as the numbers asked for in the captions are placed
        // as text objects.
        EXPECT_EQ(doc().m_nPageCount, 4);
        EXPECT_EQ(doc().m_usedPictures.size(), 5);
        const float W = ccg ? 4400 : 1449, H = ccg ? 3100 : 1005.3f;
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(testing::Message() << code << " slot " << i);
            const CPictureObjList &page = *doc().m_pages[size_t(i)];
            const CPictureObj *picture = nullptr;
            for (const CPictureObj *o : page.Objects())
                if (!o->m_bText)
                    picture = o;
            ASSERT_NE(picture, nullptr);
            const float x = i % 2 == 0 ? (ccg ? 381 : 190.5f) : (ccg ? 210 : 104.9f), y = ccg ? 170 : 87.57f;
            const bool side = angles[i] == 90 || angles[i] == 270;
            // The arguments are height before width, for the frame and then for the picture. For a
            // quarter turn the frame's sides are swapped, so the fit is calculated along the
            // picture's own axes, and the result has to be swapped back: x becomes the offset from
            // the top and y the offset from the left.
            const QRectF fit = CPictureObjList::GetFitRect(side ? W : H, side ? H : W, 400, 300);
            PageRect want;
            if (side) {
                want.left = int(x + float(fit.y()));
                want.top = int(y + float(fit.x()));
                want.right = int(float(want.left) + float(fit.height()));
                want.bottom = int(float(want.top) + float(fit.width()));
            } else {
                // The near edge is cut to a whole number first and the far edge is calculated from
                // that. For the upright CC picture, top is 87.57 and becomes 87, and 87 + 1005.3 =
                // 1092.3 becomes 1092, which gives the height of 1005 checked below.
                want.left = int(x + float(fit.x()));
                want.top = int(y + float(fit.y()));
                want.right = int(float(want.left) + float(fit.width()));
                want.bottom = int(float(want.top) + float(fit.height()));
            }
            EXPECT_EQ(picture->GetBoundsRect(), want);
            // The picture's own top-left corner is the first outline point.
            const QPointF p0 = picture->m_path.point(0);
            // Turning is clockwise, so the picture's top-left corner moves to the top right at 90
            // degrees, the bottom right at 180 and the bottom left at 270.
            const QPointF expected = angles[i] == 90    ? QPointF(want.right, want.top)
                                     : angles[i] == 180 ? QPointF(want.right, want.bottom)
                                     : angles[i] == 270 ? QPointF(want.left, want.bottom)
                                                        : QPointF(want.left, want.top);
            EXPECT_EQ(p0, expected);
        }
        // A portrait picture upright in the CC frame takes the frame's full height, centred.
        if (!ccg) {
            // Takes the last object of the slot, so this relies on the picture being added after
            // the caption and number.
            const PageRect r = doc().m_pages[0]->GetTail()->GetBoundsRect();
            EXPECT_EQ(r.Height(), 1005);
            EXPECT_NEAR((r.left + r.right) / 2.0, 190.5 + 1449 / 2.0, 2);
        }
        // Slot 0: caption and number "1" (even slot: far alignment, at the right).
        int captionsFound = 0, numbers = 0;
        for (const CPictureObj *o : doc().m_pages[0]->Objects()) {
            if (!o->m_bText)
                continue;
            EXPECT_EQ(o->m_strFontName, QStringLiteral("Tahoma"));
            if (o->m_strText == QLatin1String("Erste Seite")) {
                ++captionsFound;
                EXPECT_EQ(o->m_nFontSize, ccg ? 100 : 37);
                EXPECT_EQ(o->m_nTextStyle, TextAlignLeft);
                // Below the picture frame, which ends at 87.57 + 1005.3, about 1093, for CC and at
                // 170 + 3100 = 3270 for CCG.
                EXPECT_GE(o->GetBoundsRect().top, ccg ? 3300 : 1130);
            } else if (o->m_strText == QLatin1String("1")) {
                ++numbers;
                EXPECT_GE(o->GetBoundsRect().left, ccg ? 4670 : 1600);
                EXPECT_FALSE(o->m_path.isEmpty());
            }
        }
        EXPECT_EQ(captionsFound, 1);
        EXPECT_EQ(numbers, 1);
        // Slot 1 (odd): number "2" at the left.
        for (CPictureObj *o : doc().m_pages[1]->Objects())
            if (o->m_bText) {
                // Slot 1 was given a number but no caption, so any text found here must be the
                // number.
                EXPECT_LT(o->GetPath()->bounds().right(), ccg ? 300 : 150);
                // Laid out in its frame, it fits there.
                EXPECT_FALSE(o->LinesLeftOut()) << o->m_strText.toStdString();
            }
        // The sixth picture had no page.
        EXPECT_TRUE(doc().m_pages[5]->IsEmpty());
    }
}

// Stops the generator part of the way through and checks that the pages are emptied while the
// user's settings remain. The flags are set to true beforehand, so that the cleared
// m_bWizardFinished and the kept m_bWarnings can be told from the values the fixture starts with.
TEST_F(BookGeneratorTest, CancelThrowsTheHalfBuiltBookAway)
{
    const int f = ordinaryFormat();
    doc().m_nFormat = f;
    doc().m_nTheme = 0;
    doc().m_bScrapbook = true; // kept across the reset, like format and design
    const QStringList chosen = makePictures({{800, 600}, {800, 600}, {800, 600}, {800, 600}});
    BookPictureChoices pc = pictureChoices(chosen, 1);
    pc.m_nLayout = 0;
    doc().m_bWizardFinished = true;
    doc().m_bWarnings = true;
    // Must be set after the choices are prepared and right before the run. The fixture sets it
    // back to -1 in SetUp and TearDown, so a leftover cancel does not reach the next test.
    qb::setProgressCancelAfter(2500); // during the third page
    BookInputs in;
    in.pictures = &pc;
    qb::clearShownMessages();
    EXPECT_EQ(GenerateBook(doc(), in), BookResult::Cancelled);
    EXPECT_FALSE(doc().m_bWizardFinished);
    EXPECT_TRUE(doc().m_bWarnings);
    EXPECT_EQ(doc().m_nFormat, f);
    EXPECT_TRUE(doc().m_bScrapbook);
    for (const CPictureObjList *p : doc().m_pages)
        EXPECT_TRUE(p->IsEmpty());
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, Text(doc(), TextKey::progressedabort));
}

TEST_F(BookGeneratorTest, QualityReportAcceptedOrDeclined)
{
    const int f = ordinaryFormat();
    // Small pictures laid into large frames print poorly.
    const QStringList chosen = makePictures({{120, 90}, {90, 120}});
    // Answer 1 accepts the report and keeps the book, answer 2 declines it and throws the pages
    // away but keeps the format. Each round begins with a new document, so the second does not see
    // the first one's pages.
    for (int answer : {1, 2}) {
        doc().OnNewDocument();
        doc().m_nFormat = f;
        doc().m_nTheme = 0;
        BookPictureChoices pc = pictureChoices(chosen, 1);
        doc().m_bWizardFinished = true;
        qb::clearShownWarnings();
        // The answer has to be waiting before GenerateBook is called, because the report is shown
        // and answered within that call.
        qb::queueWarningAnswer(qb::WarningAnswer{answer, 0});
        BookInputs in;
        in.pictures = &pc;
        const BookResult r = GenerateBook(doc(), in);
        ASSERT_EQ(qb::shownWarnings().size(), 1);
        const QString message = qb::shownWarnings()[0].message;
        EXPECT_TRUE(message.startsWith(QualityReportHeader(doc()))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("p10.jpg\t1\t") + Text(doc(), TextKey::Ass4Text25)));
        EXPECT_TRUE(message.contains(QStringLiteral("p11.jpg\t2\t")));
        if (answer == 1) {
            EXPECT_EQ(r, BookResult::Done);
            EXPECT_TRUE(doc().m_bWizardFinished);
            EXPECT_FALSE(doc().m_pages[1]->IsEmpty());
        } else {
            EXPECT_EQ(r, BookResult::Declined);
            EXPECT_FALSE(doc().m_bWizardFinished);
            EXPECT_EQ(doc().m_nFormat, f);
            EXPECT_TRUE(doc().m_pages[1]->IsEmpty());
        }
    }
}

// In a scrapbook the design decides how many pictures a page takes. The choices say one a page,
// yet the two-frame layout named by the design wins, so five pictures fill the pages as 2, 2 and
// 1.
TEST_F(BookGeneratorTest, ScrapbookPagesFollowTheDesignsLayouts)
{
    const int f = ordinaryFormat();
    doc().m_nFormat = f;
    // A design naming a two-picture layout for every page, with its folder.
    int two = -1;
    for (int k = 0; k < doc().m_layouts.size() && two < 0; ++k)
        if (doc().m_layouts[k].m_nImageCount == 2)
            two = k;
    ASSERT_GE(two, 0);
    // Works on a copy and writes it back to the document. The entries name a layout by folder and
    // file, and the same one is set for all pages, so each page must end up with two frames.
    ThemeRecord theme = doc().m_themes.value(0);
    for (QString &e : theme.m_pageLayouts)
        e = QStringLiteral("/Layouts/Buch/") + doc().m_layouts[two].m_strFile;
    doc().m_themes[0] = theme;
    doc().m_nTheme = 0;
    doc().m_bScrapbook = true;
    const QStringList chosen = makePictures({{800, 600}, {600, 800}, {800, 600}, {600, 800}, {800, 600}});
    BookPictureChoices pc;
    pc.chosen = chosen;
    pc.m_nPageCount = 4;
    pc.m_nPicturesPerPage = 1;
    doc().m_selectedPictures = chosen;
    BookInputs in;
    in.pictures = &pc;
    ASSERT_EQ(GenerateBook(doc(), in), BookResult::Done);
    EXPECT_TRUE(doc().m_bScrapbook);
    EXPECT_TRUE(doc().IsModified());
    doc().m_nCurrentPage = 1;
    doc().SetPageSize();
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    // Two pictures a page, running on across pages: 2 + 2 + 1, and page 4 has frames only.
    const int expected[4] = {2, 2, 1, 0};
    for (int m = 1; m <= 4; ++m) {
        const bool right = IsRightPage(m);
        const PageRect half = right ? PageRect(W / 2, 0, W, H) : PageRect(0, 0, W / 2, H);
        const CPictureObjList &spread = *doc().m_pages[size_t(SpreadOfPage(m))];
        EXPECT_EQ(int(picturesIn(spread, half).size()), expected[m - 1]) << "page " << m;
        int frames = 0;
        // Counts filled and empty frames together: page 3 has one picture and one empty frame,
        // page 4 has two empty ones.
        for (const CPictureObj *o : spread.Objects())
            frames += !o->m_bText && IsCenterInside(o->GetBoundsRect(), half);
        EXPECT_EQ(frames, 2) << "page " << m; // the layout applies also to a page without pictures
    }
    doc().m_nCurrentPage = 0;
}

// The index values differ from 0, so a reset that simply cleared everything would be noticed.
TEST_F(BookGeneratorTest, ResetKeepsFormatDesignAndScrapbook)
{
    doc().m_nFormat = 2;
    doc().m_nTheme = 1;
    doc().m_bScrapbook = true;
    doc().m_bWizardFinished = true;
    ResetGeneratedBook(doc());
    EXPECT_EQ(doc().m_nFormat, 2);
    EXPECT_EQ(doc().m_nTheme, 1);
    EXPECT_TRUE(doc().m_bScrapbook);
    EXPECT_FALSE(doc().m_bWizardFinished);
}

TEST_F(BookGeneratorTest, PrefetchHandsOverEveryPictureInOrder)
{
    // The list becomes p10, the missing file, p11, p12 and an empty path. The two that cannot be
    // read must come back as empty results in their own places; if they were skipped, each later
    // picture would be handed to the wrong object.
    QStringList paths = makePictures({{64, 48}, {48, 64}, {10, 10}});
    paths.insert(1, QString::fromStdString(m_pics / "missing.jpg"));
    paths << QString();
    for (int threads : {1, 3, 8}) {
        CPicturePrefetch prefetch(paths, CPictureObj().GetColorMatrix(), CPicturePrefetch::Waiting::User, threads);
        int idles = 0;
        std::vector<QSize> sizes;
        // The callback may run while Take waits. How often depends on the timing, so the count is
        // not checked.
        for (int i = 0; i < prefetch.Count(); ++i)
            sizes.push_back(prefetch.Take(i, [&] { ++idles; }).pixels);
        EXPECT_EQ(sizes, (std::vector<QSize>{{64, 48}, {}, {48, 64}, {10, 10}, {}})) << threads;
        EXPECT_TRUE(prefetch.Take(99).preview.isNull());
    }
    // Taking far ahead of the window, and leaving early, never hangs.
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << paths[0];
    {
        CPicturePrefetch prefetch(many, CPictureObj().GetColorMatrix(), CPicturePrefetch::Waiting::User, 2);
        // Picture 35 is requested with nothing before it taken, and the prefetch is then destroyed
        // with most of its pictures never collected. Both have to finish although no one moves the
        // window forward.
        EXPECT_EQ(prefetch.Take(35).pixels, QSize(64, 48));
    }
}

// The pictures of a page turned to while an opened book's previews load are
// decoded next, though nothing before them was taken: the window that holds
// the reading order back does not hold them.
TEST_F(BookGeneratorTest, PrefetchDecodesPreferredPicturesFirst)
{
    const QStringList paths = makePictures({{64, 48}});
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << paths[0];
    CPicturePrefetch prefetch(many, CPictureObj().GetColorMatrix(), CPicturePrefetch::Waiting::Nobody, 1);
    prefetch.Prefer({35, 36});
    CPictureObj::PreparedPicture a, b;
    bool gotA = false, gotB = false;
    QElapsedTimer waited;
    waited.start();
    while (!(gotA && gotB) && waited.elapsed() < 20000) {
        // Once a picture has been taken it is not asked for again, so a later attempt cannot
        // overwrite the result. TryTake does not wait, hence the loop with a short sleep and a
        // limit of 20 seconds.
        gotA = gotA || prefetch.TryTake(35, a);
        gotB = gotB || prefetch.TryTake(36, b);
        QThread::msleep(2);
    }
    ASSERT_TRUE(gotA && gotB) << "the preferred pictures came";
    EXPECT_EQ(a.pixels, QSize(64, 48));
    EXPECT_FALSE(b.preview.isNull());
    CPictureObj::PreparedPicture c;
    // Picture 20 was neither preferred nor near the start. Taking 35 and 36 must not move the
    // window of the normal reading order, which still stands at the beginning.
    EXPECT_FALSE(prefetch.TryTake(20, c)) << "the reading order stays behind its window";
}

} // namespace
