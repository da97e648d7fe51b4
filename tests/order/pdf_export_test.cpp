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
#include <QUrl>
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
