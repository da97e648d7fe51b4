// The PDF proof: where a page lands on the sheet and what its caption says,
// and whole exports through the real engine plug-in judged by poppler's
// pdfinfo, pdfimages and pdftotext and by qpdf --check. A cancelled or failed
// export must leave no file (and an older file untouched) and open nothing.
#include "order/PdfEngine.h"
#include "order/PdfExport.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "pages/DocFixture.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/Progress.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>

using namespace qbtest;

namespace {

const QString kEngine = QStringLiteral(QB_PDFENGINE);

struct RecordingDesktop : qb::Desktop {
    QList<QUrl> opened;
    bool openAddress(const QUrl &address) override
    {
        opened << address;
        return true;
    }
};

// Sizes of every sheet as pdfinfo states them ("841.68 x 596.16").
QStringList sheetSizes(const std::string &pdf)
{
    const auto r = run("pdfinfo -f 1 -l 9999 " + shellQuote(pdf) + " 2>&1");
    QStringList sizes;
    const std::regex line(R"(Page\s+\d+ size:\s+([0-9.]+ x [0-9.]+) pts)");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it)
        sizes << QString::fromStdString((*it)[1]);
    return sizes;
}

// The "width height" of every image pdfimages lists.
QStringList imageSizes(const std::string &pdf)
{
    const auto r = run("pdfimages -list " + shellQuote(pdf) + " 2>&1");
    QStringList sizes;
    const std::regex line(R"(^\s*\d+\s+\d+\s+image\s+(\d+)\s+(\d+))");
    std::istringstream lines(r.out);
    std::string l;
    std::smatch m;
    while (std::getline(lines, l))
        if (std::regex_search(l, m, line))
            sizes << QString::fromStdString(m[1].str() + " " + m[2].str());
    return sizes;
}

class PdfExportTest : public DocTest {
protected:
    void TearDown() override
    {
        qb::setProgressCancelAfter(-1);
        qb::setDesktop(nullptr);
        CPdfEngine::SetLibraryOverride(QString());
        DocTest::TearDown();
    }
    std::unique_ptr<CDrelmoDoc> product(const char *productSwitch)
    {
        auto d = makeDoc({QString::fromLatin1(productSwitch)});
        d->OnNewDocument();
        d->CompleteStartUp();
        d->m_strWorkFolder = qpath("work");
        QDir().mkpath(d->m_strWorkFolder);
        return d;
    }
    // A photo on the first inner page, so the sheets carry a real picture.
    void addPhoto(CDrelmoDoc &d, int page)
    {
        QImage img(120, 90, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        ASSERT_TRUE(img.save(qpath("photo.png")));
        auto pic = CPictureObj::CreateObject();
        ASSERT_EQ(pic->LoadPicture(qpath("photo.png")), 1);
        pic->SetBoundsRect(PageRect(100, 100, 1300, 1000));
        SetTurnedCorners(*pic, PageRect(100, 100, 1300, 1000), 0);
        d.m_pages[size_t(page)]->AddHead(std::move(pic));
    }
    // Backgrounds of every kind on the first pages, from smooth pictures of
    // some megapixels (so that a picture decoded small and one shrunk while
    // drawn agree): a cover, a right half, both halves, a left half.
    void addBackgrounds(CDrelmoDoc &d)
    {
        const QString cover = qpath("cover.jpg"), left = qpath("left.jpg"), right = qpath("right.jpg");
        ASSERT_TRUE(qbtest::smoothGradient(3600, 1800, 0).save(cover, "JPEG", 90));
        ASSERT_TRUE(qbtest::smoothGradient(1800, 1800, 70).save(left, "JPEG", 90));
        ASSERT_TRUE(qbtest::smoothGradient(1800, 1800, 150).save(right, "JPEG", 90));
        const QString names[4][2] = {{cover, "Umschlag"}, {"", right}, {left, right}, {left, ""}};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(d.m_pages[size_t(i)]->SetBackgroundImages(names[i][0], names[i][1]));
    }
    QStringList leftovers() const
    {
        return QDir(qpath("work")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST(PdfSheetPlacement, PagesFitOrShrinkOntoTheSheet)
{
    struct Case {
        int W, H;
        int x, y, w, h;
        const char *scale;
    } cases[] = {
        {3000, 2100, 84, 64, 1000, 700, "100.00"}, // fits at 100 %
        {6000, 9000, 308, 25, 552, 778, "27.60"},  // taller than the sheet
        {9000, 3000, 25, 244, 1119, 339, "38.97"}, // wider than the sheet
        {3504, 2481, 0, 0, 0, 0, nullptr},         // one unit too tall for 100 %: 2481 / 3 = 827 fits
    };
    for (const Case &c : cases) {
        const auto p = PdfExport::PlaceOnSheet(c.W, c.H);
        if (!c.scale) {
            EXPECT_EQ(p.scale, 100.0f) << c.W << "x" << c.H;
            continue;
        }
        EXPECT_EQ(QList<int>({p.x, p.y, p.w, p.h}), QList<int>({c.x, c.y, c.w, c.h})) << c.W << "x" << c.H;
        EXPECT_EQ(QString::asprintf("%.2f", double(p.scale)), QLatin1String(c.scale)) << c.W << "x" << c.H;
    }
    EXPECT_EQ(PdfExport::PlaceOnSheet(0, 100).w, 0); // an empty page places nothing and does not divide by 0
}

TEST(PdfProposedName, ExtensionBecomesPdf)
{
    const char *cases[][2] = {
        {"Urlaub.qgb", "Urlaub.pdf"}, {"a.b.qka", "a.b.pdf"}, {"ohne", "ohne"}, {"", ""}, {".qgb", ".qgb"}};
    for (const auto &c : cases)
        EXPECT_EQ(PdfExport::ProposedName(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
}

TEST_F(PdfExportTest, CaptionsFollowTheProduct)
{
    auto book = product("/buch");
    book->m_strDefaultName = QStringLiteral("Reise.qgb");
    const int N = book->m_nPageCount;
    ASSERT_GE(N, 3);
    EXPECT_EQ(PdfExport::SheetCaption(*book, 0), "Reise.qgb Umschlag");
    EXPECT_EQ(PdfExport::SheetCaption(*book, 1), "Seite 1");
    EXPECT_EQ(PdfExport::SheetCaption(*book, 2), "Seite 2+3");
    EXPECT_EQ(PdfExport::SheetCaption(*book, N), QStringLiteral("Seite %1").arg(2 * N - 2));

    auto cal = product("/kalender");
    cal->m_nStartMonth = 11;
    EXPECT_EQ(PdfExport::SheetCaption(*cal, 0), "Deckblatt");
    EXPECT_EQ(PdfExport::SheetCaption(*cal, 1), cal->m_strMonthNames[11]);
    EXPECT_EQ(PdfExport::SheetCaption(*cal, 2), cal->m_strMonthNames[12]);
    EXPECT_EQ(PdfExport::SheetCaption(*cal, 3), cal->m_strMonthNames[1]);
    EXPECT_FALSE(cal->m_strMonthNames[1].isEmpty());
    EXPECT_EQ(PdfExport::SheetCaption(*cal, 13), "Notizen");

    auto cards = product("/karte");
    FormatRecord &f = cards->m_formats[cards->m_nFormat];
    f.m_bDoublePage = 1;
    const QStringList twoUp = {PdfExport::SheetCaption(*cards, 0), PdfExport::SheetCaption(*cards, 1),
                               PdfExport::SheetCaption(*cards, 2), PdfExport::SheetCaption(*cards, 3)};
    EXPECT_EQ(twoUp, QStringList({"1. " + f.m_strName + " Karte", "1. " + f.m_strName + " Karte",
                                  "2. " + f.m_strName + " Karte", "2. " + f.m_strName + " Karte"}));
    f.m_bDoublePage = 0;
    EXPECT_EQ(PdfExport::SheetCaption(*cards, 2), "3. " + f.m_strName + " Karte");
}

// Every product through the real engine: the sheet count, sizes and images
// as poppler reads them, and a file qpdf finds sound.
TEST_F(PdfExportTest, EveryProductExportsOneSheetBitmapPerPageOrSpread)
{
    struct Case {
        const char *productSwitch;
        int extraSheets; // sheets beyond N
    } cases[] = {{"/buch", 1}, {"/kalender", 1}, {"/poster", 0}, {"/karte", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.productSwitch);
        auto d = product(c.productSwitch);
        addPhoto(*d, d->m_nProductType == ProductBook ? 1 : 0);
        d->m_nCurrentPage = 0;
        d->SetPageSize();
        const int N = d->m_nPageCount;
        const int expected = d->m_nProductType == ProductPoster ? 1 : N + c.extraSheets;
        const std::string out = path(std::string("work/") + (c.productSwitch + 1) + ".pdf");
        QString why;
        ASSERT_EQ(PdfExport::Export(*d, QString::fromStdString(out), kEngine, &why), PdfExport::Result::Done)
            << why.toStdString();
        const QStringList sizes = sheetSizes(out);
        EXPECT_EQ(sizes.size(), expected);
        EXPECT_EQ(sizes.count("841.68 x 596.16"), expected) << sizes.join("; ").toStdString();
        const QStringList images = imageSizes(out);
        EXPECT_EQ(images.size(), expected);
        EXPECT_EQ(images.count("1169 828"), expected);
        const auto check = run("qpdf --check " + shellQuote(out) + " 2>&1");
        EXPECT_EQ(check.exitCode, 0) << check.out;
        EXPECT_EQ(d->m_nCurrentPage, 0);
        // The caption line is real text above the page.
        const auto txt = run("pdftotext -f 1 -l 1 " + shellQuote(out) + " - 2>&1");
        EXPECT_NE(txt.out.find(PdfExport::SheetCaption(*d, 0).toStdString()), std::string::npos) << txt.out;
        EXPECT_NE(txt.out.find("%"), std::string::npos) << txt.out;
        QFile::remove(QString::fromStdString(out));
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_F(PdfExportTest, SheetShowsThePageScaledAndFramed)
{
    auto d = product("/poster");
    addPhoto(*d, 0);
    PdfExport::Placement at;
    const QImage sheet = PdfExport::DrawSheet(*d, 0, &at);
    ASSERT_EQ(sheet.size(), QSize(1169, 828));
    ASSERT_GT(at.w, 0);
    EXPECT_EQ(sheet.pixelColor(at.x + at.w / 2, at.y).rgb(), QColor(192, 192, 192).rgb()); // the frame's top
    EXPECT_EQ(sheet.pixelColor(at.x + at.w - 1, at.y + at.h / 2).rgb(), QColor(192, 192, 192).rgb());
    EXPECT_EQ(sheet.pixelColor(at.x / 2, at.y / 2).rgb(), QColor(Qt::white).rgb()); // outside the page
    // The photo (100,100)-(1300,1000) in page units lands inside the placed page.
    const double s = double(at.w) / d->m_nPageWidth;
    const QColor photo = sheet.pixelColor(at.x + int(700 * s), at.y + int(550 * s));
    EXPECT_EQ(photo.rgb(), QColor(Qt::darkCyan).rgb());
}

// Pixels of a colour within a rectangle of the sheet.
int countPixels(const QImage &img, const QRect &r, const std::function<bool(QColor)> &match)
{
    int n = 0;
    const QRect in = r.intersected(img.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x)
            n += match(img.pixelColor(x, y)) ? 1 : 0;
    return n;
}
bool reddish(QColor c) { return c.red() > 150 && c.green() < 110 && c.blue() < 110; }
bool greyish(QColor c)
{
    // Darker than the sheet's frame (192), lighter than the black guides.
    return c.red() > 50 && c.red() < 170 && std::abs(c.red() - c.green()) < 8 && std::abs(c.red() - c.blue()) < 8;
}

// The photo book's page numbers stand at the foot of both pages of a spread,
// in the document's colour; the cover carries none but shows the place of the
// shop's imprint on the back cover.
TEST_F(PdfExportTest, BookSheetsShowPageNumbersAndTheImprintMark)
{
    auto d = product("/buch");
    d->m_bPageNumbers = true;
    d->m_nPageNumberPosition = 0;
    d->m_nPageNumberSize = 120;
    d->m_crPageNumber = 0x000000FF; // red as COLORREF
    PdfExport::Placement at;
    const QImage spread = PdfExport::DrawSheet(*d, 2, &at);
    const QRect foot(at.x, at.y + at.h * 3 / 4, at.w, at.h / 4);
    const QRect above(at.x, at.y, at.w, at.h * 3 / 4);
    EXPECT_GT(countPixels(spread, QRect(foot.x(), foot.y(), at.w / 2, foot.height()), reddish), 0); // page 2
    EXPECT_GT(countPixels(spread, QRect(foot.x() + at.w / 2, foot.y(), at.w / 2, foot.height()), reddish), 0); // 3
    EXPECT_EQ(countPixels(spread, above, reddish), 0);
    d->m_bPageNumbers = false;
    EXPECT_EQ(countPixels(PdfExport::DrawSheet(*d, 2), foot, reddish), 0);
    d->m_bPageNumbers = true;
    const QImage cover = PdfExport::DrawSheet(*d, 0, &at);
    EXPECT_EQ(countPixels(cover, QRect(at.x, at.y, at.w, at.h), reddish), 0);
    // The imprint mark: grey, in the lower half of the back cover only.
    const int backMark = countPixels(cover, QRect(at.x, at.y + at.h / 2, at.w / 2 - 20, at.h / 2), greyish);
    EXPECT_GT(backMark, 30);
    EXPECT_EQ(countPixels(cover, QRect(at.x + at.w / 2 + 20, at.y, at.w / 2 - 20, at.h), greyish), 0);

    // A position without a layout: said once per export, and the proof is still made.
    d->m_nPageNumberPosition = 7;
    qb::clearShownMessages();
    QString why;
    const QString out = qpath("work/numbers.pdf");
    ASSERT_EQ(PdfExport::Export(*d, out, kEngine, &why), PdfExport::Result::Done) << why.toStdString();
    EXPECT_EQ(messages(), QStringList({"Fehler: Seitenanzahl"}));
    EXPECT_EQ(sheetSizes(out.toStdString()).size(), d->m_nPageCount + 1);
}

// The "K18" cards carry the imprint strip along the foot of their outside.
TEST_F(PdfExportTest, K18CardsShowTheImprintStripOnTheOutside)
{
    auto d = product("/karte");
    d->m_formats[d->m_nFormat].m_strCode = QStringLiteral("K18");
    PdfExport::Placement at;
    const QImage outside = PdfExport::DrawSheet(*d, 0, &at);
    // A quarter in from the left: clear of the fold line in the middle.
    const QColor strip = outside.pixelColor(at.x + at.w / 4, at.y + at.h - 5);
    EXPECT_NEAR(strip.red(), 200, 6);
    EXPECT_EQ(strip.red(), strip.blue());
    if (d->m_nPageCount > 1) {
        const QImage inside = PdfExport::DrawSheet(*d, 1, &at);
        EXPECT_EQ(inside.pixelColor(at.x + at.w / 4, at.y + at.h - 5).rgb(), QColor(Qt::white).rgb());
    }
}

// Sheets drawn on several threads come out as drawn one after another:
// pdfimages takes the sheets out of both files and they match pixel for
// pixel. The document's own pages are not touched by the drawing.
TEST_F(PdfExportTest, SheetsDrawnInParallelEqualSerialOnes)
{
    auto d = product("/buch");
    d->m_bPageNumbers = true;
    d->m_nPageNumberSize = 100;
    for (int p = 1; p <= d->m_nPageCount; ++p)
        addPhoto(*d, p);
    const bool fullBefore = d->m_pages[1]->m_bFullResolution;
    const int sheets = d->m_nPageCount + 1;
    QStringList lists[2];
    for (int k = 0; k < 2; ++k) {
        const std::string out = path("work/proof" + std::to_string(k) + ".pdf");
        QString why;
        ASSERT_EQ(PdfExport::Export(*d, QString::fromStdString(out), kEngine, &why, k == 0 ? 1 : 4),
                  PdfExport::Result::Done)
            << why.toStdString();
        const std::string dir = path("img" + std::to_string(k));
        std::filesystem::create_directories(dir);
        ASSERT_EQ(run("pdfimages -png " + shellQuote(out) + " " + shellQuote(dir + "/s")).exitCode, 0);
        lists[k] = QDir(QString::fromStdString(dir)).entryList(QDir::Files, QDir::Name);
    }
    ASSERT_EQ(lists[0].size(), sheets);
    ASSERT_EQ(lists[0], lists[1]);
    for (const QString &name : lists[0]) {
        const QImage serial(qpath("img0/" + name.toStdString()));
        const QImage parallel(qpath("img1/" + name.toStdString()));
        ASSERT_FALSE(serial.isNull());
        EXPECT_EQ(serial.size(), QSize(1169, 828));
        EXPECT_TRUE(serial.convertToFormat(QImage::Format_RGB32) == parallel.convertToFormat(QImage::Format_RGB32))
            << name.toStdString();
    }
    EXPECT_EQ(d->m_pages[1]->m_bFullResolution, fullBefore);
}

// The proof of a project opened without previews, as the command-line tool
// opens it, is the proof of the same project opened with them: poppler renders
// every sheet of both to the same pixels, the photos and backgrounds drawn
// from their files, and a picture whose data does not decode is left out of
// both alike.
TEST_F(PdfExportTest, OpenedWithoutPreviewsTheProofIsTheSame)
{
    auto d = product("/buch");
    d->m_bPageNumbers = true;
    d->m_nPageCount = 6;
    for (int i = 0; i < 4; ++i) {
        // Detail finer than a preview holds, so that drawing from one shows.
        QImage img(1200, 900, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb((x * 3 + i * 60) & 255, ((x ^ y) * 5) & 255, (y * 2 + i * 40) & 255));
        const QString file = qpath("pic" + std::to_string(i) + (i == 3 ? ".png" : ".jpg"));
        ASSERT_TRUE(img.save(file));
        auto pic = CPictureObj::CreateObject();
        ASSERT_EQ(pic->LoadPicture(file), 1);
        pic->SetBoundsRect(PageRect(200, 200, 2200, 1700));
        SetTurnedCorners(*pic, PageRect(200, 200, 2200, 1700), i * 7.0);
        d->m_pages[size_t(2 + i)]->AddHead(std::move(pic)); // whole spreads
    }
    addBackgrounds(*d);
    ASSERT_TRUE(d->OnSaveDocument(qpath("work/book.qgb")));
    // The PNG's header still reads; its pixel data no longer decodes.
    std::string png = readFile(path("pic3.png"));
    const size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    for (size_t i = idat + 8; i < idat + 40 && i < png.size(); ++i)
        png[i] = char(png[i] ^ 0x5A);
    writeFile(path("pic3.png"), png);

    QStringList pages[2];
    for (int k = 0; k < 2; ++k) {
        auto doc = product("/buch");
        doc->m_bKeepPreviews = k == 0;
        ASSERT_TRUE(doc->OnOpenDocument(qpath("work/book.qgb")));
        doc->FinishPictureLoading();
        // Without previews the pages hold their backgrounds' names only.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(doc->m_pages[size_t(i)]->BackgroundPending(), k == 1) << i;
            EXPECT_EQ(doc->m_pages[size_t(i)]->GetBackgroundImage() == nullptr, k == 1) << i;
        }
        const std::string out = path("work/proof" + std::to_string(k) + ".pdf");
        QString why;
        ASSERT_EQ(PdfExport::Export(*doc, QString::fromStdString(out), kEngine, &why), PdfExport::Result::Done)
            << (k == 0 ? "with previews: " : "without previews: ") << why.toStdString();
        const std::string dir = path("pages" + std::to_string(k));
        std::filesystem::create_directories(dir);
        ASSERT_EQ(run("pdftoppm -r 60 -png " + shellQuote(out) + " " + shellQuote(dir + "/p")).exitCode, 0);
        pages[k] = QDir(QString::fromStdString(dir)).entryList(QDir::Files, QDir::Name);
    }
    ASSERT_EQ(pages[0].size(), d->m_nPageCount + 1);
    ASSERT_EQ(pages[0], pages[1]);
    for (const QString &name : pages[0]) {
        const QImage with(qpath("pages0/" + name.toStdString())), without(qpath("pages1/" + name.toStdString()));
        ASSERT_FALSE(with.isNull()) << name.toStdString();
        EXPECT_TRUE(with.convertToFormat(QImage::Format_RGB32) == without.convertToFormat(QImage::Format_RGB32))
            << name.toStdString();
    }
}

// The export draws each page onto a bitmap of the sheet's pixels and decodes
// the backgrounds at the size they cover there. The sheets look as they do
// drawn from every pixel of the pictures: the same pages recorded on a device
// that is not a bitmap (which gets every pixel), played back at sheet scale.
TEST_F(PdfExportTest, BackgroundsDecodedAtSheetSizeLookAsDrawnFromEveryPixel)
{
    auto d = product("/buch");
    d->m_nPageCount = 4;
    addBackgrounds(*d);
    addPhoto(*d, 2);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        PdfExport::Placement at;
        const QImage sheet = PdfExport::DrawSheet(*d, i, &at).convertToFormat(QImage::Format_RGB32);
        QPicture recorded;
        {
            QPainter p(&recorded);
            PdfExport::DrawPage(*d, i, p);
        }
        QImage full(sheet.size(), QImage::Format_RGB32);
        full.fill(Qt::white);
        {
            QPainter p(&full);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.translate(at.x, at.y);
            p.scale(double(at.w) / d->m_nPageWidth, double(at.h) / d->m_nPageHeight);
            p.drawPicture(0, 0, recorded);
        }
        // Inside the page, away from its edge, where the two differ only in
        // how the guide lines fall on pixels.
        int worst = 0, lines = 0;
        qint64 inked = 0;
        for (int y = at.y + 3; y < at.y + at.h - 3; ++y)
            for (int x = at.x + 3; x < at.x + at.w - 3; ++x) {
                const QRgb a = sheet.pixel(x, y), b = full.pixel(x, y);
                const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                           std::abs(qBlue(a) - qBlue(b))});
                inked += qGray(a) < 240;
                if (diff > 16)
                    ++lines;
                else
                    worst = std::max(worst, diff);
            }
        EXPECT_LE(worst, 16);
        EXPECT_LT(lines, (at.w + at.h) * 4) << "more than a few guide lines differ";
        EXPECT_GT(inked, qint64(at.w) * at.h / 4) << "the background shows";
    }
}

// A picture that cannot be read would be missing from the proof: the export
// fails, names it, and leaves no file.
TEST_F(PdfExportTest, UnreadablePictureFailsTheExport)
{
    auto d = product("/poster");
    addPhoto(*d, 0);
    ASSERT_TRUE(QFile::remove(qpath("photo.png")));
    const QString out = qpath("work/missing.pdf");
    QString why;
    EXPECT_EQ(PdfExport::Export(*d, out, kEngine, &why), PdfExport::Result::Failed);
    EXPECT_TRUE(why.contains("photo.png")) << why.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(PdfExportTest, CancelLeavesNoFileKeepsTheOldOneAndRestoresThePage)
{
    auto d = product("/buch");
    d->m_nCurrentPage = 2;
    d->SetPageSize();
    const int w = d->m_nPageWidth;
    const QString out = qpath("work/proof.pdf");
    {
        QFile old(out);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older proof");
    }
    qb::setProgressCancelAfter(75); // during the second sheet
    QString why;
    EXPECT_EQ(PdfExport::Export(*d, out, kEngine, &why), PdfExport::Result::Cancelled);
    EXPECT_EQ(why, "Der Vorgang wurde abgebrochen.");
    EXPECT_EQ(readFile(out.toStdString()), "older proof");
    EXPECT_EQ(leftovers(), QStringList({"proof.pdf"}));
    EXPECT_EQ(d->m_nCurrentPage, 2);
    EXPECT_EQ(d->m_nPageWidth, w);
}

TEST_F(PdfExportTest, MissingOrIncompleteEngineWritesNothing)
{
    auto d = product("/poster");
    const QString out = qpath("work/none.pdf");
    QString why;
    EXPECT_EQ(PdfExport::Export(*d, out, qpath("nowhere/libqbpdfengine.so"), &why), PdfExport::Result::NoEngine);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(leftovers(), QStringList());

    // A library that loads but lacks the engine's functions is refused and released.
    const QString libz = QStringLiteral("/usr/lib/x86_64-linux-gnu/libz.so.1");
    if (QFile::exists(libz)) {
        CPdfEngine e(libz);
        EXPECT_FALSE(e.IsReady());
        EXPECT_EQ(e.LoadEntryPoints(libz), 2);
        EXPECT_TRUE(e.ErrorText().contains("WPDF_Initialize")) << e.ErrorText().toStdString();
    }
    CPdfEngine none(qpath("nowhere/lib.so"));
    EXPECT_EQ(none.LoadEntryPoints(qpath("nowhere/lib.so")), 1);
    CPdfEngine real(kEngine);
    EXPECT_TRUE(real.IsReady());
}

// The export starts its engine with the parameter block by value and then
// drives it with the handle that start returned, page by page. A recording
// engine shows the calls; python3's struct reads the block as it arrived.
TEST_F(PdfExportTest, EngineStartsWithItsParameterBlockAndEveryCallCarriesItsHandle)
{
    const QString log = qpath("calls.log"), block = qpath("block.bin");
    qputenv("QB_FAKE_PDF_LOG", log.toLocal8Bit());
    qputenv("QB_FAKE_PDF_BLOCK", block.toLocal8Bit());
    auto readLog = [&] {
        QFile f(log);
        const QStringList lines = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                                               : QStringList();
        f.remove();
        return lines;
    };
    auto d = product("/poster");
    QString why;
    EXPECT_EQ(PdfExport::Export(*d, qpath("work/fake.pdf"), QStringLiteral(QB_FAKE_PDFENGINE), &why),
              PdfExport::Result::Done)
        << why.toStdString();
    const QString h = QString::number(0x5151);
    EXPECT_EQ(readLog(), QStringList({"InitializeEx 0 ", "BeginDoc " + h + " mode 0",
                                      "StartPageEx " + h + " 1169 x 828, 0", "DrawBMP " + h + " ",
                                      "TextOut " + h + " ", "TextRect " + h + " ", "TextRect " + h + " ",
                                      "EndPage " + h + " ", "EndDoc " + h + " ", "Finalize " + h + " "}));
    const RunResult r = run(
        "python3 -c \"import struct,sys\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "assert len(b)==2056, len(b)\n"
        "assert struct.unpack_from('<iii',b,0)[0]==2056 and struct.unpack_from('<ii',b,40)==(100,100)\n"
        "assert b[204:207]==b'@@\\0' and b[260]==0 and struct.unpack_from('<i',b,2052)[0]==0\n"
        "code=b[516:516+256].split(b'\\0')[0]; assert len(code)==4 and code.isdigit(), code\n"
        "names=[b[o:o+256].split(b'\\0')[0] for o in range(772,2052,256)]; assert names==[b'Corvantis']*5, names\n"
        "set_=set(range(0,4))|{40+i for i in range(8)}|{204,205}|set(range(516,520))\n"
        "set_|={o+i for o in range(772,2052,256) for i in range(9)}\n"
        "assert all(b[i]==0 for i in range(2056) if i not in set_), 'a field not listed is set'\n"
        "print('ok')\" " + shellQuote(block.toStdString()));
    EXPECT_EQ(r.out, "ok\n") << r.out;

    // An engine without WPDF_InitializeEx is not started another way: the
    // export makes nothing and says which function is missing.
    QFile::remove(block);
    EXPECT_EQ(PdfExport::Export(*d, qpath("work/old.pdf"), QStringLiteral(QB_FAKE_PDFENGINE_OLD), &why),
              PdfExport::Result::NoEngine);
    EXPECT_TRUE(why.contains("WPDF_InitializeEx")) << why.toStdString();
    EXPECT_EQ(readLog(), QStringList());
    EXPECT_FALSE(QFile::exists(qpath("work/old.pdf")));
    qunsetenv("QB_FAKE_PDF_LOG");
    qunsetenv("QB_FAKE_PDF_BLOCK");

    // The real engine refuses a block it cannot honour and starts no engine.
    struct Row {
        const char *what;
        std::function<void(PdfEngineParams &)> spoil;
    } rows[] = {
        {"sound", [](PdfEngineParams &) {}},
        {"another size", [](PdfEngineParams &p) { p.size = 2048; }},
        {"other units", [](PdfEngineParams &p) { p.unitsPerInchY = 72; }},
        {"no marker", [](PdfEngineParams &p) { p.marker[0] = 0; }},
        {"code not digits", [](PdfEngineParams &p) { std::memcpy(p.code, "01a0", 4); }},
        {"unterminated licensee", [](PdfEngineParams &p) { std::memset(p.licensee[4], 'x', sizeof p.licensee[4]); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CPdfEngine real(kEngine);
        ASSERT_TRUE(real.IsReady());
        PdfEngineParams p = PdfEngineParams::ForExport();
        row.spoil(p);
        EXPECT_EQ(real.InitializeEx(p), 1);
        EXPECT_EQ(real.HasEngine(), std::string(row.what) == "sound");
    }
}

TEST_F(PdfExportTest, EngineRefusesAnUnwritableTargetAndTheExportSaysSo)
{
    auto d = product("/poster");
    QString why;
    EXPECT_EQ(PdfExport::Export(*d, qpath("missing-folder/x.pdf"), kEngine, &why), PdfExport::Result::Failed);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(QFile::exists(qpath("missing-folder/x.pdf")));
}

// The command: the dialog's proposal, the file opened only when complete, the
// project's own name untouched, and the messages of cancel and missing engine.
TEST_F(PdfExportTest, CommandOpensOnlyACompletedFile)
{
    RecordingDesktop desk;
    qb::setDesktop(&desk);
    auto d = product("/poster");
    d->m_strDefaultName = QStringLiteral("Wand.pos");

    // Without the plug-in the command says so and asks nothing.
    CPdfEngine::SetLibraryOverride(qpath("nowhere.so"));
    const int dialogs = qb::fileDialogsShown();
    qb::clearShownMessages();
    PdfExport::OnExportPdf(*d);
    EXPECT_EQ(qb::fileDialogsShown(), dialogs);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].contains("libqbpdfengine.so")) << messages()[0].toStdString();

    CPdfEngine::SetLibraryOverride(kEngine);
    // Cancelled dialog: nothing.
    qb::clearShownMessages();
    PdfExport::OnExportPdf(*d);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(desk.opened.isEmpty());

    // Completed: the file is opened, the project keeps its name.
    const QString out = qpath("work/Wand.pdf");
    qb::queueFileDialogAnswer(out);
    PdfExport::OnExportPdf(*d);
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    EXPECT_EQ(desk.opened, QList<QUrl>({QUrl::fromLocalFile(out)}));
    EXPECT_EQ(d->m_strDefaultName, "Wand.pos");

    // Cancelled export: the message, no file, nothing opened.
    desk.opened.clear();
    const QString cancelled = qpath("work/cancelled.pdf");
    qb::queueFileDialogAnswer(cancelled);
    qb::setProgressCancelAfter(10);
    PdfExport::OnExportPdf(*d);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, "Storage Error");
    EXPECT_EQ(qb::shownMessages()[0].caption, "Der Vorgang wurde abgebrochen.");
    EXPECT_FALSE(QFile::exists(cancelled));
    EXPECT_TRUE(desk.opened.isEmpty());
}

} // namespace
