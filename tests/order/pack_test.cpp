// Packing a project for a cart item: the item folder's files and their bytes,
// and the failures that must leave nothing half-made behind.
#include "order/OrderFiles.h"
#include "order/OrderPacking.h"
#include "order/ShopData.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "pages/DocFixture.h"
#include "BigJpeg.h"
#include "pages/OrderArchive.h"
#include "platform/Archive.h"
#include "platform/LanguageTexts.h"
#include "platform/PictureVerdicts.h"
#include "platform/Progress.h"
#include "platform/SafeFile.h"
#include "DamagedJpeg.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QDateTime>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace qbtest;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PackTest : public DocTest {
protected:
    std::unique_ptr<CDrelmoDoc> book()
    {
        auto d = makeDoc({QStringLiteral("/buch")});
        d->OnNewDocument();
        d->CompleteStartUp();
        d->m_bWarnings = false;
        d->m_strWorkFolder = qpath("work");
        QDir().mkpath(d->m_strWorkFolder);
        QDir().mkpath(qpath("pics"));
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        img.save(qpath("pics/one.jpg"));
        img.fill(Qt::red);
        img.save(qpath("pics/two.png"));
        CPictureObjList &page = *d->m_pages[1];
        for (const char *name : {"pics/one.jpg", "pics/two.png"}) {
            auto pic = CPictureObj::CreateObject();
            EXPECT_EQ(pic->LoadPicture(qpath(name)), 1);
            pic->SetBoundsRect(PageRect(100, 100, 600, 500));
            page.AddHead(std::move(pic));
        }
        auto frame = CPictureObj::CreateObject();
        frame->m_bPlaceholder = true;
        frame->SetBoundsRect(PageRect(50, 60, 550, 460));
        page.AddHead(std::move(frame));
        return d;
    }
    QString orderFolder(const CDrelmoDoc &d) const { return OrderPacking::OrderFolder(d); }
    // The order folder's name in the language the tool starts with.
    std::string d_orderName()
    {
        auto d = makeDoc({QStringLiteral("/buch")});
        d->m_strWorkFolder = QStringLiteral("/w");
        return OrderPacking::OrderFolder(*d).mid(3).toStdString();
    }
};

TEST_F(PackTest, ItemFolderHoldsExactlyTheListedFiles)
{
    auto d = book();
    ASSERT_TRUE(OrderPacking::PackOrder(*d, QStringLiteral("A12"), QStringLiteral("a/b:c")));
    const QString item = orderFolder(*d) + QStringLiteral("/A12");
    EXPECT_EQ(QDir(item).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              QStringList({"A12.qbu_", "A12.qgb", "Pix1.jpg", "Pix2.jpg", "upload_liste.txt"}));
    EXPECT_EQ(fileBytes(item + QStringLiteral("/upload_liste.txt")), QByteArray("A12.qbu\r\nA12.qgb\r\nPix1.jpg\r\nPix2.jpg\r\n"));
    // Back-most object first: the frame has no copy, "one" was added first and lies behind "two".
    EXPECT_EQ(fileBytes(item + QStringLiteral("/Pix1.jpg")), fileBytes(qpath("pics/one.jpg")));
    EXPECT_EQ(fileBytes(item + QStringLiteral("/Pix2.jpg")), fileBytes(qpath("pics/two.png")));

    const QByteArray qbu = fileBytes(item + QStringLiteral("/A12.qbu_"));
    const QString partner = ShopData::PartnerNumber(d->m_strResFolder);
    EXPECT_FALSE(partner.isEmpty());
    const FormatRecord &f = d->m_formats[d->m_nFormat];
    const int n = d->m_nPageCount;
    const int pag = (f.m_strCode == QLatin1String("CC") || f.m_strCode == QLatin1String("CCG")) ? n + 1 : 2 * n - 2;
    EXPECT_EQ(qbu, QStringLiteral("PID %1\r\nVER %2\r\nPAG %3\r\nBNR A12\r\nPNR %4\r\n")
                       .arg(f.m_nIdNr)
                       .arg(d->m_pTexts->Text(TextKey::Version))
                       .arg(pag)
                       .arg(partner)
                       .toLatin1());

    // The packed project: labels in order, the copy names in place of the paths.
    const QByteArray packed = fileBytes(item + QStringLiteral("/A12.qgb"));
    auto utf16 = [](const QString &s) { return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2); };
    qsizetype at = packed.indexOf(utf16(QStringLiteral("Cover")));
    ASSERT_GE(at, 0);
    for (int i = 1; i <= n; ++i) {
        const QString label = i == 1 ? QStringLiteral("Page 1")
                              : i == n ? QStringLiteral("Page %1").arg(2 * n - 2)
                                       : QStringLiteral("Page %1+%2").arg(2 * i - 2).arg(2 * i - 1);
        const qsizetype next = packed.indexOf(utf16(label), at);
        ASSERT_GT(next, at) << label.toStdString();
        at = next;
    }
    EXPECT_GE(packed.indexOf(utf16(QStringLiteral("Pix2.jpg"))), 0);
    EXPECT_LT(packed.indexOf(utf16(qpath("pics/one.jpg"))), 0);
    // The project copy, named after the cleaned product name, opens as a project.
    EXPECT_TRUE(QFileInfo::exists(qpath("work/a b c.qgb")));
}

// Every product packs into a complete item folder: the description, the packed
// project, a copy of each picture and the upload list naming exactly those
// files, its lines ending in CR LF like the description's. A layout frame
// left empty (on a poster too) has no picture: it is packed without one and
// named nowhere.
TEST_F(PackTest, ItemFolderOfEveryProductIsComplete)
{
    QDir().mkpath(qpath("pics"));
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(qpath("pics/one.jpg")));
    for (const char *product : {"/buch", "/kalender", "/poster", "/karte"}) {
        SCOPED_TRACE(product);
        auto d = makeDoc({QString::fromLatin1(product)});
        d->OnNewDocument();
        d->CompleteStartUp();
        d->m_bWarnings = false;
        d->m_strWorkFolder = qpath(std::string("work") + product);
        QDir().mkpath(d->m_strWorkFolder);
        ASSERT_FALSE(d->m_pages.empty());
        CPictureObjList &page = *d->m_pages[d->m_nProductType == ProductPoster ? 0 : 1];
        auto pic = CPictureObj::CreateObject();
        ASSERT_EQ(pic->LoadPicture(qpath("pics/one.jpg")), 1);
        pic->SetBoundsRect(PageRect(100, 100, 600, 500));
        page.AddHead(std::move(pic));
        auto frame = CPictureObj::CreateObject();
        frame->m_bPlaceholder = true;
        frame->SetBoundsRect(PageRect(50, 60, 550, 460));
        page.AddHead(std::move(frame));
        qb::clearShownMessages();
        ASSERT_TRUE(OrderPacking::PackOrder(*d, QStringLiteral("B7"), QStringLiteral("Produkt"))) << messages().join(' ').toStdString();
        EXPECT_TRUE(messages().isEmpty()) << messages().join(' ').toStdString();
        const QString item = orderFolder(*d) + QStringLiteral("/B7");
        const QString ext = OrderPacking::PackedExtension(d->m_nProductType);
        const QByteArray list = fileBytes(item + QStringLiteral("/upload_liste.txt"));
        ASSERT_TRUE(list.endsWith("\r\n")) << list.toStdString();
        QStringList listed = QString::fromLatin1(list).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        EXPECT_FALSE(QString::fromLatin1(list).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')));
        EXPECT_EQ(listed.value(0), QStringLiteral("B7.qbu"));
        EXPECT_EQ(listed.value(1), QStringLiteral("B7") + ext);
        // One copy, of the one picture; every listed file is there.
        EXPECT_EQ(listed.mid(2), QStringList{QStringLiteral("Pix1.jpg")});
        EXPECT_EQ(fileBytes(item + QStringLiteral("/Pix1.jpg")), fileBytes(qpath("pics/one.jpg")));
        EXPECT_TRUE(QFileInfo::exists(item + QStringLiteral("/B7") + ext));
        const QByteArray qbu = fileBytes(item + QStringLiteral("/B7.qbu_"));
        EXPECT_TRUE(qbu.startsWith("PID ")) << qbu.toStdString();
        EXPECT_EQ(qbu.count("\r\n"), qbu.count('\n'));
        EXPECT_TRUE(qbu.contains("BNR B7\r\n"));
    }
}

TEST_F(PackTest, ProjectCopyNeverReplacesAnUnrelatedFile)
{
    auto d = book();
    writeFile(path("work/Urlaub.qgb"), "someone else's file");
    ASSERT_TRUE(OrderPacking::PackOrder(*d, QStringLiteral("77"), QStringLiteral("Urlaub")));
    EXPECT_EQ(readFile(path("work/Urlaub.qgb")), "someone else's file");
    EXPECT_TRUE(QFileInfo::exists(qpath("work/Urlaub (2).qgb")));
}

TEST_F(PackTest, UnsafePositionNumbersFailWithoutTouchingTheDisk)
{
    auto d = book();
    for (const char *p : {"", "../x", "a/b", "1234567890123", "A 1", "\xC3\xA4" "1", "..", "x.y", "-123"}) {
        EXPECT_FALSE(OrderPacking::PackOrder(*d, QString::fromUtf8(p), QStringLiteral("n"))) << p;
    }
    EXPECT_FALSE(QFileInfo::exists(orderFolder(*d)));
    EXPECT_TRUE(OrderPacking::IsSafePositionNumber(QStringLiteral("123456789012")));
    EXPECT_TRUE(OrderPacking::IsSafePositionNumber(QStringLiteral("123456-00042")));
}

TEST_F(PackTest, CancelOrFailedPictureCopyRemovesTheItemFolder)
{
    {
        auto d = book();
        qb::setProgressCancelAfter(2); // after the first picture
        EXPECT_FALSE(OrderPacking::PackOrder(*d, QStringLiteral("C1"), QString()));
        qb::setProgressCancelAfter(-1);
        EXPECT_FALSE(QFileInfo::exists(orderFolder(*d) + QStringLiteral("/C1")));
        EXPECT_TRUE(messages().contains(d->m_pTexts->Text(TextKey::progressedabort)));
    }
    {
        auto d = book();
        ASSERT_TRUE(QFile::remove(qpath("pics/two.png")));
        EXPECT_FALSE(OrderPacking::PackOrder(*d, QStringLiteral("C2"), QString()));
        EXPECT_FALSE(QFileInfo::exists(orderFolder(*d) + QStringLiteral("/C2")));
    }
}

// Pictures that would reach the print damaged: a JPEG cut short and a PNG
// named ".jpg". djpeg and identify judge the files; a damaged picture stops the
// packing before anything is written and is named with its page.
TEST_F(PackTest, DamagedPicturesAreNamedWithTheirPageBeforePacking)
{
    QDir().mkpath(qpath("pics"));
    QImage img(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    ASSERT_TRUE(img.save(qpath("pics/whole.jpg"), "JPEG", 90));
    ASSERT_TRUE(img.save(qpath("pics/whole.ppm"), "PPM"));
    ASSERT_EQ(run("cjpeg -progressive -restart 2 -outfile " + shellQuote(path("pics/progressive.jpg")) + " " +
                  shellQuote(path("pics/whole.ppm")))
                  .exitCode,
              0);
    ASSERT_TRUE(img.save(qpath("pics/whole.png"), "PNG"));
    ASSERT_TRUE(img.save(qpath("pics/png.jpg"), "PNG"));
    const QByteArray jpeg = fileBytes(qpath("pics/whole.jpg"));
    const QByteArray png = fileBytes(qpath("pics/whole.png"));
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(qpath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("pics/cut.jpg", jpeg.left(jpeg.size() * 6 / 10));
    write("pics/cut2.jpg", jpeg.left(jpeg.size() - 2)); // only the end marker missing
    write("pics/cut.png", png.left(png.size() * 6 / 10));
    // A TGA as ImageMagick writes it, without the footer of TGA 2.0: Qt
    // takes it by its content for an icon, which named it "ICO".
    QByteArray tga("\0\0\x02\0\0\0\0\0\0\0\0\0\x40\0\x30\0\x18\0", 18);
    for (int k = 0; k < 64 * 48 * 3; ++k)
        tga.append(char(k * 7));
    write("pics/whole.tga", tga);
    struct Case {
        const char *name;
        bool damaged;
    } cases[] = {{"pics/whole.jpg", false}, {"pics/progressive.jpg", false}, {"pics/whole.png", false},
                 {"pics/png.jpg", true},    {"pics/cut.jpg", true},          {"pics/cut2.jpg", true},
                 {"pics/cut.png", true},    {"pics/whole.tga", false}};
    for (const Case &c : cases) {
        EXPECT_EQ(!OrderPacking::DamagedPictureReason(*book(), qpath(c.name)).isEmpty(), c.damaged) << c.name;
        // The outside judges agree: djpeg warns or fails on a JPEG that is cut or is none.
        const std::string suffix = QFileInfo(qpath(c.name)).suffix().toStdString();
        if (suffix == "jpg") {
            const auto d = run("djpeg -outfile /dev/null " + shellQuote(path(c.name)) + " 2>&1");
            EXPECT_EQ(d.exitCode != 0 || !d.out.empty(), c.damaged) << c.name << ": " << d.out;
        }
        const auto id = run("identify -format '%m' " + shellQuote(path(c.name)) + " 2>/dev/null");
        if (std::string(c.name) == "pics/png.jpg") {
            EXPECT_EQ(id.out, "PNG");
        }
        if (std::string(c.name) == "pics/whole.tga") {
            EXPECT_EQ(id.out, "TGA");
        }
    }

    // Through the packing: the cut JPEG sits on the right page of spread 2 (page 3).
    auto d = book();
    auto pic = CPictureObj::CreateObject();
    ASSERT_EQ(pic->LoadPicture(qpath("pics/whole.jpg")), 1);
    pic->m_strPicturePath = qpath("pics/cut.jpg");
    pic->m_strLoadedPath = qpath("pics/cut.jpg");
    const int W = d->m_formats[d->m_nFormat].m_nPageWidth;
    pic->SetBoundsRect(PageRect(W * 3 / 4 - 100, 100, W * 3 / 4 + 100, 300));
    d->m_pages[2]->AddHead(std::move(pic));
    qb::clearShownMessages();
    EXPECT_FALSE(OrderPacking::PackOrder(*d, QStringLiteral("D1"), QString()));
    EXPECT_FALSE(QFileInfo::exists(orderFolder(*d) + QStringLiteral("/D1")));
    ASSERT_EQ(messages().size(), 1);
    const QString said = messages()[0];
    EXPECT_TRUE(said.contains(QStringLiteral("cut.jpg (%1 3)").arg(d->m_pTexts->Text(TextKey::MainText3))))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("one.jpg"))) << said.toStdString();
}

TEST_F(PackTest, TrailingEmptyPagesOffer)
{
    auto d = book();
    struct Case {
        int pages;
        int contentUpTo;   // pages 1..contentUpTo hold a picture
        bool lastLeftOnly; // the last page with content has it on its left half only
        int offer;
    };
    const Case cases[] = {{20, 7, true, 25}, {20, 18, false, 37}, {13, 3, false, 0}};
    for (const Case &c : cases) {
        d->m_nPageCount = c.pages;
        const int half = d->m_nPageWidth / 2;
        for (int i = 0; i < int(d->m_pages.size()); ++i) {
            d->m_pages[i]->DeleteAll();
            if (i >= 1 && i <= c.contentUpTo) {
                auto o = CPictureObj::CreateObject();
                const bool left = i == c.contentUpTo && c.lastLeftOnly;
                o->SetBoundsRect(left ? PageRect(10, 10, half - 10, 100) : PageRect(10, 10, half + 100, 100));
                d->m_pages[i]->AddHead(std::move(o));
            }
        }
        if (formatWithCode(*d, "CC") == d->m_nFormat)
            GTEST_SKIP() << "the default format is exempt";
        EXPECT_EQ(OrderPacking::TrailingPagesOffer(*d), c.offer) << c.pages << ' ' << c.contentUpTo;
    }
}

TEST_F(PackTest, QbtoolPackWritesTheItemFolderBelowDir)
{
    QImage img(80, 60, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QDir().mkpath(qpath("in"));
    ASSERT_TRUE(img.save(qpath("in/p.jpg")));
    const std::string project = path("in/Reise.qgb");
    ASSERT_EQ(run(qbtool() + " project new book '" + project + "' 2>/dev/null").exitCode, 0);
    ASSERT_EQ(run(qbtool() + " project place '" + project + "' 1 '" + path("in/p.jpg") + "' 100 100 900 700 2>/dev/null").exitCode, 0);
    const std::string out = path("out");
    ASSERT_EQ(run(qbtool() + " pack '" + project + "' 4711 --into '" + out + "' 2>/dev/null").exitCode, 0);
    EXPECT_EQ(run("cd '" + out + "' && find . -type f | sort").out,
              "./" + d_orderName() + "/4711/4711.qbu_\n./" +
                  d_orderName() + "/4711/4711.qgb\n./" + d_orderName() +
                  "/4711/Pix1.jpg\n./" + d_orderName() + "/4711/upload_liste.txt\n./Reise.qgb\n");
    EXPECT_EQ(readFile(out + "/" + d_orderName() + "/4711/Pix1.jpg"), readFile(path("in/p.jpg")));
    EXPECT_EQ(run(qbtool() + " pack '" + project + "' ../4711 --into '" + out + "' 2>/dev/null").exitCode, 2);
    EXPECT_EQ(run(qbtool() + " pack '" + project + "' 4711 2>/dev/null").exitCode, 2);
}

// qbtool pack opens no window: it reads neither the windows' bitmaps nor the
// formats' thumbnails, loads the fonts beside the project's opening and ends
// without taking the process apart. None of that may show in the order: the
// item folder and the project copy hold the very bytes the cart packs from
// the same project in the designer (a JPEG and a PNG, the page numbers laid
// on every page).
TEST_F(PackTest, QbtoolPackWritesWhatTheCartPacks)
{
    const std::string project = path("in/Reise.qgb");
    {
        auto d = makeDoc({QStringLiteral("/buch")});
        d->OnNewDocument();
        d->CompleteStartUp();
        d->m_bWarnings = false;
        QDir().mkpath(qpath("in"));
        QImage img(64, 48, QImage::Format_RGB32);
        for (const char *name : {"in/one.jpg", "in/two.png"}) {
            img.fill(name[3] == 'o' ? Qt::darkCyan : Qt::red);
            ASSERT_TRUE(img.save(qpath(name)));
            auto pic = CPictureObj::CreateObject();
            ASSERT_EQ(pic->LoadPicture(qpath(name)), 1);
            const PageRect r = name[3] == 'o' ? PageRect(100, 100, 600, 500) : PageRect(700, 100, 1200, 500);
            pic->SetBoundsRect(r);
            SetTurnedCorners(*pic, r, 0);
            d->m_pages[1]->AddHead(std::move(pic));
        }
        ASSERT_TRUE(d->OnSaveDocument(QString::fromStdString(project)));
    }
    auto doc = makeDoc({QString::fromStdString(project)});
    doc->m_bOpenedFromCommandLine = true;
    doc->OnNewDocument();
    doc->CompleteStartUp();
    ASSERT_TRUE(doc->OnOpenDocument(QString::fromStdString(project)));
    doc->FinishPictureLoading();
    doc->m_bWarnings = false;
    doc->m_strWorkFolder = qpath("cart");
    ASSERT_TRUE(OrderPacking::PackOrder(*doc, QStringLiteral("4711"), QStringLiteral("Reise")));
    ASSERT_TRUE(QFileInfo::exists(orderFolder(*doc) + QStringLiteral("/4711/Pix2.jpg")));

    const std::string out = path("out");
    const RunResult r = run(qbtool() + " pack '" + project + "' 4711 --into '" + out + "' --today 2026-03-15 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(run("diff -r '" + path("cart") + "' '" + out + "' 2>&1 && echo same").out, "same\n");
}

// Packing reads pages for their names and files and draws none: a project
// opened without previews, as qbtool pack opens it, packs without composing a
// single background, into the same bytes as opened with previews; qbtool pack
// writes them too.
TEST_F(PackTest, BackgroundsArePackedByNameWithoutBeingComposed)
{
    auto d = makeDoc({QStringLiteral("/buch")});
    d->OnNewDocument();
    d->CompleteStartUp();
    d->m_bWarnings = false;
    QDir().mkpath(qpath("pics"));
    QImage bg(300, 200, QImage::Format_RGB32);
    bg.fill(Qt::yellow);
    const QString name = qpath("pics/bg.jpg");
    ASSERT_TRUE(bg.save(name));
    auto pic = CPictureObj::CreateObject();
    ASSERT_EQ(pic->LoadPicture(name), 1);
    pic->SetBoundsRect(PageRect(100, 100, 700, 500));
    SetTurnedCorners(*pic, PageRect(100, 100, 700, 500), 0);
    d->m_pages[1]->AddHead(std::move(pic));
    ASSERT_TRUE(d->m_pages[0]->SetBackgroundImages(name, QStringLiteral("Umschlag")));
    ASSERT_TRUE(d->m_pages[1]->SetBackgroundImages(QString(), name));
    ASSERT_TRUE(d->m_pages[2]->SetBackgroundImages(name, name));
    QDir().mkpath(qpath("in"));
    const std::string project = path("in/Reise.qgb");
    ASSERT_TRUE(d->OnSaveDocument(QString::fromStdString(project)));

    QString packed[2];
    for (int k = 0; k < 2; ++k) {
        auto doc = makeDoc({QStringLiteral("/buch")});
        doc->m_bKeepPreviews = k == 0;
        doc->OnNewDocument();
        doc->CompleteStartUp();
        ASSERT_TRUE(doc->OnOpenDocument(QString::fromStdString(project)));
        doc->FinishPictureLoading();
        doc->m_bWarnings = false;
        doc->m_strWorkFolder = qpath("work" + std::to_string(k));
        QDir().mkpath(doc->m_strWorkFolder);
        ASSERT_TRUE(OrderPacking::PackOrder(*doc, QStringLiteral("4711"), QStringLiteral("Reise")));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(doc->m_pages[size_t(i)]->BackgroundPending(), k == 1) << i;
            EXPECT_EQ(doc->m_pages[size_t(i)]->GetBackgroundImage() == nullptr, k == 1) << i;
            EXPECT_FALSE(doc->m_pages[size_t(i)]->m_strBackgroundLeft.isEmpty() &&
                         doc->m_pages[size_t(i)]->m_strBackgroundRight.isEmpty())
                << i;
        }
        packed[k] = orderFolder(*doc) + QStringLiteral("/4711/4711.qgb");
    }
    const QByteArray bytes = fileBytes(packed[0]);
    // Strings are stored as UTF-16: the backgrounds' name is in the record.
    const QByteArray utf16(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
    ASSERT_TRUE(bytes.contains(utf16));
    EXPECT_EQ(fileBytes(packed[1]), bytes);
    const std::string out = path("out");
    ASSERT_EQ(run(qbtool() + " pack '" + project + "' 4711 --into '" + out + "' 2>/dev/null").exitCode, 0);
    EXPECT_EQ(fileBytes(QString::fromStdString(out + "/" + d_orderName() + "/4711/4711.qgb")), bytes);
}

namespace {

// The copy names of a packed poster's objects, read record by record.
QStringList posterCopyNames(const QByteArray &packed, QList<int> *placeholderFields)
{
    qb::Archive ar(packed);
    ar.readString(); // version and format number
    ar.readInt32();
    ar.readInt32();
    ar.readInt32(); // background colour
    QStringList names;
    const int32_t count = ar.readInt32();
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(ar.readInt32(), 0) << "a picture record";
        names << ar.readString();
        for (int k = 0; k < 3; ++k)
            ar.readBool();
        ar.readInt32();
        ar.readInt32();
        ar.readBool();
        for (int k = 0; k < 4; ++k)
            ar.readInt32();
        ar.readBool();
        int32_t l, t, r, b;
        ar.readRectLTRB(l, t, r, b);
        ar.readRectLTRB(l, t, r, b);
        const int32_t points = ar.readInt32();
        for (int32_t k = 0; k < points; ++k) {
            ar.readFloat();
            ar.readFloat();
        }
        *placeholderFields << ar.readInt32();
        ar.readInt32();
    }
    EXPECT_EQ(ar.bytesLeft(), 0);
    return names;
}

} // namespace

// A poster with an empty frame between two pictures: every frame keeps its
// number, so the shop finds Pix3 where the third frame is; the empty one has
// nothing to copy, and every road that packs leaves it out of the files and
// lists without a word. The frame may still remember the path of a picture
// that was declined when the poster was opened.
TEST_F(PackTest, PosterEmptyFrameKeepsItsNumberAndCopiesNothing)
{
    QDir().mkpath(qpath("pics"));
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(qpath("pics/back.jpg")));
    img.fill(Qt::yellow);
    ASSERT_TRUE(img.save(qpath("pics/front.jpg")));
    const QByteArray back = fileBytes(qpath("pics/back.jpg"));
    for (const char *remembered : {"", "pics/declined.jpg"}) {
        SCOPED_TRACE(remembered);
        auto d = makeDoc({QStringLiteral("/poster")});
        d->OnNewDocument();
        d->CompleteStartUp();
        d->m_bWarnings = false;
        d->m_strWorkFolder = qpath(std::string("work/") + (*remembered ? "remembered" : "plain"));
        QDir().mkpath(d->m_strWorkFolder);
        CPictureObjList &page = *d->m_pages[0];
        page.DeleteAll();
        auto add = [&](const char *picture, int left) {
            auto obj = CPictureObj::CreateObject();
            if (picture) {
                ASSERT_EQ(obj->LoadPicture(qpath(picture)), 1);
            } else {
                obj->m_bPlaceholder = true;
                obj->m_bPlaceholderFit = true;
                if (*remembered)
                    obj->m_strPicturePath = qpath(remembered);
            }
            obj->SetBoundsRect(PageRect(left, 100, left + 400, 400));
            page.AddHead(std::move(obj));
        };
        add("pics/back.jpg", 100); // back-most: written first
        add(nullptr, 600);
        add("pics/front.jpg", 1100);

        // The cart's item folder.
        qb::clearShownMessages();
        ASSERT_TRUE(OrderPacking::PackOrder(*d, QStringLiteral("P5"), QStringLiteral("Wand")))
            << messages().join(' ').toStdString();
        EXPECT_TRUE(messages().isEmpty()) << messages().join(' ').toStdString();
        EXPECT_EQ(d->m_orderFileEntries,
                  QStringList({"Pix1.jpg%&%" + qpath("pics/back.jpg"), QStringLiteral("Pix2.jpg%&%"),
                               "Pix3.jpg%&%" + qpath("pics/front.jpg")}));
        const QString item = orderFolder(*d) + QStringLiteral("/P5");
        EXPECT_EQ(QDir(item).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  QStringList({"P5.qbu_", "P5.qpb", "Pix1.jpg", "Pix3.jpg", "upload_liste.txt"}));
        EXPECT_EQ(fileBytes(item + QStringLiteral("/upload_liste.txt")),
                  QByteArray("P5.qbu\r\nP5.qpb\r\nPix1.jpg\r\nPix3.jpg\r\n"));
        EXPECT_EQ(fileBytes(item + QStringLiteral("/Pix3.jpg")), fileBytes(qpath("pics/front.jpg")));
        QList<int> placeholders;
        EXPECT_EQ(posterCopyNames(fileBytes(item + QStringLiteral("/P5.qpb")), &placeholders),
                  QStringList({"Pix1.jpg", "Pix2.jpg", "Pix3.jpg"}));
        EXPECT_EQ(placeholders, QList<int>({0, 1, 0}));

        // The order wizard's archive, as the real unzip lists it.
        const QString folder = orderFolder(*d);
        OrderFiles::Result r = OrderFiles::Write(*d, folder, QStringLiteral("W-1"), QStringLiteral("KVA 0"));
        ASSERT_TRUE(r.complete) << messages().join(' ').toStdString();
        const RunResult z = run("unzip -Z1 " + shellQuote(r.orderPath.toStdString()));
        ASSERT_EQ(z.exitCode, 0);
        EXPECT_EQ(z.out, "W-1.qbu\nW-1.qpb\nPix1.jpg\nPix3.jpg\n");
        EXPECT_EQ(run("unzip -p " + shellQuote(r.orderPath.toStdString()) + " Pix3.jpg | cmp -s - " +
                      shellQuote(path("pics/front.jpg")))
                      .exitCode,
                  0);
        // Its loose folder, for orders beyond the size limit.
        r = OrderFiles::Write(*d, folder, QStringLiteral("W-2"), QStringLiteral("KVA 0"), 0);
        if (!r.folderMode) {
            ASSERT_TRUE(qbtest::growJpegInside(qpath("pics/back.jpg"), 2)); // still a whole JPEG
            r = OrderFiles::Write(*d, folder, QStringLiteral("W-2"), QStringLiteral("KVA 0"), 0);
        }
        ASSERT_TRUE(r.folderMode);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(QDir(r.orderPath).entryList(QDir::Files, QDir::Name),
                  QStringList({"Pix1.jpg", "Pix3.jpg", "W-2.qbu", "W-2.qpb"}));
        EXPECT_TRUE(messages().isEmpty()) << messages().join(' ').toStdString();
        QFile small(qpath("pics/back.jpg")); // the next round starts small again
        ASSERT_TRUE(small.open(QIODevice::WriteOnly | QIODevice::Truncate));
        small.write(back);
    }
}

// A sound photo whose mode changes again and again while qbtool pack (the
// cart's packing) reads it: the packing stops and names it as changed, to be
// tried again, never as missing or unreadable; tried again once the file is
// left alone, the same order is packed.
TEST_F(PackTest, QbtoolPackNamesAPictureChangedWhileReadAsChanged)
{
    QImage img(2400, 1800, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7 + y * 3) & 255, (x ^ y) & 255, (x * y) & 255));
    QDir().mkpath(qpath("in"));
    ASSERT_TRUE(img.save(qpath("in/sound.jpg"), "JPEG", 100));
    const std::string project = path("in/Reise.qgb");
    ASSERT_EQ(run(qbtool() + " project new book '" + project + "' 2>/dev/null").exitCode, 0);
    ASSERT_EQ(run(qbtool() + " project place '" + project + "' 1 '" + path("in/sound.jpg") + "' 100 100 900 700 2>/dev/null").exitCode, 0);
    const std::string out = path("out");
    // On a loaded machine the thread that changes the mode may get no turn
    // while the photo is read, and the pack then rightly packs it: tried again
    // until a change falls within the read.
    RunResult changing;
    for (int attempt = 0; attempt < 6 && changing.exitCode <= 0; ++attempt) {
        std::atomic<bool> stop{false};
        std::thread toggler([&] {
            const QByteArray photo = QFile::encodeName(qpath("in/sound.jpg"));
            for (int i = 0; !stop; ++i)
                ::chmod(photo.constData(), i % 2 ? 0644 : 0640);
        });
        changing = run(qbtool() + " pack '" + project + "' 4711 --into '" + out + "' 2>&1");
        stop = true;
        toggler.join();
    }
    ::chmod(QFile::encodeName(qpath("in/sound.jpg")).constData(), 0644);
    EXPECT_NE(changing.exitCode, 0) << changing.out;
    const QString said = QString::fromStdString(changing.out);
    EXPECT_TRUE(said.contains(QStringLiteral("sound.jpg"))) << changing.out;
    for (const char *missing : {"fehlt oder", "missing or cannot"})
        EXPECT_FALSE(said.contains(QString::fromUtf8(missing))) << changing.out;
    EXPECT_TRUE(said.contains(QStringLiteral("geändert")) || said.contains(QStringLiteral("changed"))) << changing.out;
    const RunResult again = run(qbtool() + " pack '" + project + "' 4711 --into '" + out + "' 2>&1");
    EXPECT_EQ(again.exitCode, 0) << again.out;
}

// The cart's packing (qbtool pack) where the orders folder fights back: an
// earlier item made read-only is replaced all the same and stays read-only;
// a link in an item's place is refused with its reason; a full disk is
// named as such, not the user's sound picture; and the hidden folders of
// killed packs are taken away by the next pack, none but those: not a name
// that only looks like one, not a link, not the folder a running pack holds.
TEST_F(PackTest, QbtoolPackTellsWhyAnItemCannotBeWrittenAndClearsWhatKilledPacksLeft)
{
    // As a user, not as root, whom no mode stops.
    const std::string asUser = ::getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string base = path("rw");
    std::filesystem::create_directories(base + "/in");
    ::chmod(base.c_str(), 0777);
    ::chmod((base + "/in").c_str(), 0777);
    ::chmod(path("").c_str(), 0755);
    QImage img(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 13 + y * 7) & 255, (x * y) & 255, (x ^ y) & 255));
    ASSERT_TRUE(img.save(QString::fromStdString(base + "/in/p.jpg"), "JPEG", 100));
    ASSERT_GT(QFileInfo(QString::fromStdString(base + "/in/p.jpg")).size(), 1 << 20);
    const std::string project = base + "/in/Reise.qgb";
    ASSERT_EQ(run(asUser + qbtool() + " project new book '" + project + "' 2>&1").exitCode, 0);
    ASSERT_EQ(run(asUser + qbtool() + " project place '" + project + "' 1 '" + base + "/in/p.jpg' 100 100 900 700 2>&1").exitCode, 0);
    const std::string out = base + "/out";
    auto pack = [&](const std::string &position, const std::string &into) {
        return run(asUser + qbtool() + " pack '" + project + "' " + position + " --into '" + into + "' 2>&1");
    };
    const std::string orders = out + "/" + d_orderName();

    // A read-only earlier item.
    ASSERT_EQ(pack("4711", out).exitCode, 0);
    ASSERT_EQ(run("chmod -R a-w '" + orders + "/4711'").exitCode, 0);
    const RunResult readOnly = pack("4711", out);
    EXPECT_EQ(readOnly.exitCode, 0) << readOnly.out;
    struct stat st {};
    ASSERT_EQ(::stat((orders + "/4711").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0555u) << std::oct << (st.st_mode & 0777);
    EXPECT_EQ(readFile(orders + "/4711/Pix1.jpg"), readFile(base + "/in/p.jpg"));
    run("chmod -R u+w '" + orders + "/4711'");

    // A link in an item's place: refused with its reason, and the link's target untouched.
    std::filesystem::create_directories(base + "/elsewhere");
    ASSERT_EQ(::symlink((base + "/elsewhere").c_str(), (orders + "/4712").c_str()), 0);
    const RunResult link = pack("4712", out);
    EXPECT_NE(link.exitCode, 0);
    EXPECT_TRUE(link.out.find("Verknüpfung") != std::string::npos || link.out.find("A link lies") != std::string::npos)
        << link.out;
    EXPECT_TRUE(std::filesystem::is_empty(base + "/elsewhere"));

    // Left by killed packs, beside what only looks like it and a link, while
    // this process holds a pack of its own open.
    for (const char *left : {"/.4713.qb-abcd1234", "/.4711.qb-0a1b2c3d.old", "/.4713.qb-abcd12345", "/4713.qb-abcd1234"})
        ASSERT_EQ(run(asUser + "sh -c 'mkdir -p \"$0/pics\" && echo left > \"$0/pics/p.jpg\"' '" + orders + left + "'").exitCode, 0);
    ASSERT_EQ(::symlink((base + "/elsewhere").c_str(), (orders + "/.4714.qb-zzzz9999").c_str()), 0);
    qb::FolderReplacer running;
    ASSERT_TRUE(running.open(QString::fromStdString(orders + "/4715")));
    writeFile(running.folder().toStdString() + "/busy", "busy");
    const RunResult cleaned = pack("4713", out);
    EXPECT_EQ(cleaned.exitCode, 0) << cleaned.out;
    EXPECT_FALSE(std::filesystem::exists(orders + "/.4713.qb-abcd1234"));
    EXPECT_FALSE(std::filesystem::exists(orders + "/.4711.qb-0a1b2c3d.old"));
    EXPECT_TRUE(std::filesystem::exists(orders + "/.4713.qb-abcd12345/pics/p.jpg"));
    EXPECT_TRUE(std::filesystem::exists(orders + "/4713.qb-abcd1234/pics/p.jpg"));
    EXPECT_TRUE(std::filesystem::is_symlink(orders + "/.4714.qb-zzzz9999"));
    EXPECT_TRUE(QFileInfo::exists(running.folder() + QStringLiteral("/busy"))) << "the running pack's folder";
    running.discard();

    // A full disk: a small file system of its own, where the root may mount one.
    const std::string small = base + "/small";
    std::filesystem::create_directories(small);
    if (::getuid() != 0 || run("mount -t tmpfs -o size=600k,mode=0777 qbtest '" + small + "' 2>&1").exitCode != 0)
        GTEST_SKIP() << "no small file system to fill";
    const RunResult full = pack("4716", small);
    run("umount '" + small + "'");
    EXPECT_NE(full.exitCode, 0);
    EXPECT_TRUE(full.out.find("kein Platz mehr") != std::string::npos || full.out.find("no space left") != std::string::npos)
        << full.out;
    EXPECT_EQ(full.out.find("in/p.jpg"), std::string::npos) << "the user's picture is sound: " << full.out;
}

// A poster whose layout frame was left empty goes through qbtool pack: the
// frame has no picture, so the item folder holds no copy and its upload list
// names only what is there.
TEST_F(PackTest, QbtoolPacksAPosterWithAnEmptyFrame)
{
    const std::string project = path("in/Poster.pos");
    std::filesystem::create_directories(path("in"));
    ASSERT_EQ(run(qbtool() + " project new poster '" + path("in/blank.pos") + "' 2>/dev/null").exitCode, 0);
    ASSERT_EQ(run(qbtool() + " apply-layout '" + path("in/blank.pos") + "' 0 0 '" + project + "' 2>/dev/null").exitCode, 0);
    ASSERT_NE(run(qbtool() + " project dump '" + project + "' 2>/dev/null").out.find("placeholder"), std::string::npos);
    const std::string out = path("out");
    const RunResult r = run(qbtool() + " pack '" + project + "' 4712 --into '" + out + "' 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string item = out + "/" + d_orderName() + "/4712";
    EXPECT_EQ(run("cd '" + item + "' && ls").out, "4712.qbu_\n4712.qpb\nupload_liste.txt\n");
    EXPECT_EQ(readFile(item + "/upload_liste.txt"), "4712.qbu\r\n4712.qpb\r\n");
}

} // namespace

namespace {

// A progress window that keeps every position it is set to, and the highest
// one set while the file `marker` did not exist yet, and reports a cancel once
// the bar has passed `cancelAt` (never when negative).
struct RecordingBar : qb::ProgressWindow {
    std::vector<int> *positions;
    int *upper;
    int cancelAt;
    QString marker;
    int *beforeMarker;
    int pos = 0;
    RecordingBar(std::vector<int> *p, int *u, int c, const QString &m, int *b)
        : positions(p), upper(u), cancelAt(c), marker(m), beforeMarker(b)
    {
    }
    bool GoModal() override { return true; }
    void SetRange(int, int u, int) override { *upper = u; }
    int SetPos(int p) override
    {
        positions->push_back(p);
        if (!marker.isEmpty() && !QFileInfo::exists(marker))
            *beforeMarker = qMax(*beforeMarker, p);
        return std::exchange(pos, p);
    }
    int StepIt() override { return SetPos(pos + 1); }
    void SetText(const QString &) override {}
    void SetDetailText(const QString &) override {}
    void PeekAndPump(bool) override {}
    bool IsCancelled() const override { return cancelAt >= 0 && pos > cancelAt; }
};

} // namespace

// Packing an order of many pictures of different sizes, for the cart and by
// the order wizard: the bar rises in many steps as the pictures are done,
// never back, and ends full; no single picture moves it by much more than its
// share of the bytes. The order wizard reads every picture for its check
// before it writes anything: the bar is half-way when the packed project
// appears. A cancel half-way stops the packing and leaves nothing.
TEST_F(PackTest, ProgressRisesWithThePicturesAndCancelStopsIt)
{
    auto d = book();
    // Forty more pictures on the pages after the first, one of them four times the others.
    const int extra = 40;
    qint64 bytes = 0, largest = 0;
    for (int i = 0; i < extra; ++i) {
        const QString name = qpath("pics") + QStringLiteral("/p%1.jpg").arg(i);
        QImage img(i == 7 ? 640 : 320, i == 7 ? 480 : 240, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb((x * 7 + i * 13) & 255, (y * 5 + x) & 255, (x ^ y ^ i) & 255));
        ASSERT_TRUE(img.save(name, nullptr, 95));
        bytes += QFileInfo(name).size();
        largest = qMax(largest, QFileInfo(name).size());
        auto pic = CPictureObj::CreateObject();
        ASSERT_EQ(pic->LoadPicture(name), 1);
        pic->SetBoundsRect(PageRect(100, 100, 600, 500));
        d->m_pages[2 + i % 10]->AddHead(std::move(pic));
    }
    const struct {
        const char *way;
        std::function<bool()> pack;
        int passes;
        QString marker; // written once the pictures are checked
    } ways[] = {
        {"cart", [&] { return OrderPacking::PackOrder(*d, QStringLiteral("P1"), QStringLiteral("Buch")); }, 1,
         QString()},
        {"order wizard",
         [&] {
             QDir().mkpath(orderFolder(*d));
             return OrderFiles::Write(*d, orderFolder(*d), QStringLiteral("W-1"), QStringLiteral("KVA 0")).complete;
         },
         2, orderFolder(*d) + QStringLiteral("/W-1.qgb")},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        std::vector<int> positions;
        int upper = -1, cancelAt = -1, beforeMarker = 0;
        qb::setProgressFactory([&](const qb::ProgressRequest &) {
            positions.clear();
            return std::make_unique<RecordingBar>(&positions, &upper, cancelAt, way.marker, &beforeMarker);
        });
        ASSERT_TRUE(way.pack());
        ASSERT_GT(upper, 0);
        ASSERT_FALSE(positions.empty());
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        EXPECT_EQ(positions.back(), upper);
        std::vector<int> distinct = positions;
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_GE(int(distinct.size()), extra * way.passes) << "the bar moved in too few steps";
        int jump = 0;
        for (size_t i = 1; i < positions.size(); ++i)
            jump = qMax(jump, positions[i] - positions[i - 1]);
        EXPECT_LE(double(jump) / upper, 1.5 * double(largest) / double(bytes) / way.passes) << "one step too large";
        if (!way.marker.isEmpty()) {
            EXPECT_GE(beforeMarker, upper * 4 / 10) << "the check of the pictures did not move the bar";
        }

        // Cancelled half-way: nothing of the order stays.
        QDir(orderFolder(*d)).removeRecursively();
        cancelAt = upper / 2;
        qb::clearShownMessages();
        EXPECT_FALSE(way.pack());
        EXPECT_LT(positions.back(), upper);
        EXPECT_TRUE(messages().contains(d->m_pTexts->Text(TextKey::progressedabort)));
        EXPECT_FALSE(QFileInfo::exists(orderFolder(*d) + QStringLiteral("/P1")));
        EXPECT_FALSE(QFileInfo::exists(orderFolder(*d) + QStringLiteral("/W-1") +
                                       qb::orderArchiveExtension(d->m_nProductType)));
        qb::setProgressFactory(nullptr);
        QDir(orderFolder(*d)).removeRecursively();
    }
}


namespace {

// A progress window that changes a file once the bar reaches `at`: in the
// order wizard's two passes, once every picture has been read for its check
// and before the archive reads them again.
struct ChangingBar : qb::ProgressWindow {
    int at;
    std::function<void()> change;
    int pos = 0;
    bool changed = false;
    ChangingBar(int a, std::function<void()> c) : at(a), change(std::move(c)) {}
    bool GoModal() override { return true; }
    void SetRange(int, int, int) override {}
    int SetPos(int p) override
    {
        if (p >= at && !changed) {
            changed = true;
            change();
        }
        return std::exchange(pos, p);
    }
    int StepIt() override { return SetPos(pos + 1); }
    void SetText(const QString &) override {}
    void SetDetailText(const QString &) override {}
    void PeekAndPump(bool) override {}
    bool IsCancelled() const override { return false; }
};

} // namespace

// The order, in an archive or (beyond the size limit) in a folder, takes the
// picture file that was checked, or nothing: a file put in its place, grown,
// cut or written to between the check and the order's read (also at its size
// with its modification time set back, or copied over with cp -p), or a FIFO put
// there (which must not hold the packing), stops the order with the write
// failure's message naming the picture, and neither an archive nor the
// order's folder is left. Unchanged, the order holds the file's bytes (unzip
// judges the archive).
class OrderTakesCheckedPicture : public PackTest {
protected:
    // limitMB 0 with a picture of more than a megabyte: a folder order.
    void packWithChanges(uint64_t limitMB)
    {
        const bool folderMode = limitMB == 0;
        auto append = [](const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode) {
            QFile f(path);
            ASSERT_TRUE(f.open(mode));
            ASSERT_EQ(f.write(bytes), bytes.size());
        };
        const struct {
            const char *change;
            std::function<void(const QString &)> apply;
        } cases[] = {
            {"none", [](const QString &) {}},
            {"another file in its place",
             [&](const QString &p) {
                 append(p + QStringLiteral(".new"), fileBytes(p), QIODevice::WriteOnly);
                 ASSERT_EQ(::rename(QFile::encodeName(p + QStringLiteral(".new")).constData(), QFile::encodeName(p).constData()), 0);
             }},
            {"grown", [&](const QString &p) { append(p, QByteArray(100, 'x'), QIODevice::Append); }},
            {"cut", [](const QString &p) { ASSERT_TRUE(QFile::resize(p, QFileInfo(p).size() / 2)); }},
            {"written to, same size",
             [&](const QString &p) {
                 QByteArray b = fileBytes(p);
                 b[b.size() / 2] = char(b[b.size() / 2] ^ 0x55);
                 QThread::msleep(20); // a new modification time, even on a coarse clock
                 append(p, b, QIODevice::ReadWrite);
             }},
            // The size and the modification time as they were: only the
            // change time, which no one can set, tells it.
            {"rewritten in place, its modification time set back (touch -r)",
             [&](const QString &p) {
                 const std::string path = p.toStdString(), times = path + ".times";
                 ASSERT_EQ(qbtest::run("touch -r " + shellQuote(path) + " " + shellQuote(times)).exitCode, 0);
                 QByteArray b = fileBytes(p);
                 b[b.size() / 2] = char(b[b.size() / 2] ^ 0x55);
                 QThread::msleep(20); // a new change time, even on a coarse clock
                 append(p, b, QIODevice::ReadWrite);
                 ASSERT_EQ(qbtest::run("touch -r " + shellQuote(times) + " " + shellQuote(path)).exitCode, 0);
             }},
            {"another file of its size copied onto it with its times (cp -p)",
             [&](const QString &p) {
                 const std::string path = p.toStdString(), other = path + ".other";
                 QByteArray b = fileBytes(p);
                 b[b.size() / 3] = char(b[b.size() / 3] ^ 0x33);
                 append(QString::fromStdString(other), b, QIODevice::WriteOnly);
                 ASSERT_EQ(qbtest::run("touch -r " + shellQuote(path) + " " + shellQuote(other)).exitCode, 0);
                 QThread::msleep(20);
                 ASSERT_EQ(qbtest::run("cp -p " + shellQuote(other) + " " + shellQuote(path)).exitCode, 0);
             }},
            {"a FIFO in its place",
             [](const QString &p) {
                 ASSERT_TRUE(QFile::remove(p));
                 ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
             }},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.change);
            auto d = book();
            const QString picture = qpath("pics/one.jpg");
            if (folderMode) {
                ASSERT_TRUE(qbtest::growJpegInside(picture, 1)); // still a whole JPEG, of more than a megabyte
            }
            const QByteArray checked = fileBytes(picture);
            qb::setProgressFactory([&](const qb::ProgressRequest &) {
                return std::make_unique<ChangingBar>(OrderPacking::PictureProgress::kRange / 2, [&] { c.apply(picture); });
            });
            QDir().mkpath(orderFolder(*d));
            qb::clearShownMessages();
            // A packing that waits on the FIFO is let go after a while (a
            // writer comes and goes), so that it fails rather than hangs; a
            // writer's open that finds a reader shows the wait.
            std::atomic<bool> done{false}, waited{false};
            std::thread unblock([&] {
                for (int i = 0; i < 200 && !done; ++i)
                    QThread::msleep(50);
                while (!done) {
                    const int fd = ::open(QFile::encodeName(picture).constData(), O_WRONLY | O_NONBLOCK);
                    struct stat st {};
                    if (fd >= 0) {
                        waited = waited || (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode));
                        ::close(fd);
                    }
                    QThread::msleep(50);
                }
            });
            const OrderFiles::Result r =
                OrderFiles::Write(*d, orderFolder(*d), QStringLiteral("W-2"), QStringLiteral("KVA 0"), limitMB);
            done = true;
            unblock.join();
            qb::setProgressFactory(nullptr);
            EXPECT_FALSE(waited) << "the packing waited for a FIFO's writer";
            EXPECT_EQ(r.folderMode, folderMode);
            const QString archive = orderFolder(*d) + QStringLiteral("/W-2") + qb::orderArchiveExtension(d->m_nProductType);
            const QString sub = orderFolder(*d) + QStringLiteral("/W-2");
            int member = 0;
            for (const QString &e : d->m_orderFileEntries)
                if (OrderPacking::EntrySource(e) == picture)
                    member = OrderPacking::EntryCopyName(e).mid(3).section(QLatin1Char('.'), 0, 0).toInt();
            ASSERT_GT(member, 0);
            const std::string copy = "Pix" + std::to_string(member) + ".jpg";
            if (std::string(c.change) == "none") {
                ASSERT_TRUE(r.complete) << messages().join('|').toStdString();
                if (folderMode) {
                    EXPECT_EQ(r.orderPath, sub);
                    EXPECT_EQ(fileBytes(sub + QLatin1Char('/') + QString::fromStdString(copy)), checked);
                    EXPECT_EQ(r.size, uint64_t(checked.size() + QFileInfo(qpath("pics/two.png")).size()));
                } else {
                    EXPECT_EQ(qbtest::run("unzip -tq " + shellQuote(archive.toStdString()) + " >/dev/null 2>&1").exitCode, 0);
                    EXPECT_EQ(qbtest::run("unzip -p " + shellQuote(archive.toStdString()) + " " + copy).out,
                              checked.toStdString());
                }
            } else {
                EXPECT_FALSE(r.complete);
                EXPECT_FALSE(QFileInfo::exists(archive));
                EXPECT_FALSE(QFileInfo::exists(sub)) << QDir(sub).entryList(QDir::Files).join(' ').toStdString();
                // Named once, as changed since its check, with its page: trying
                // again checks it anew. Not as missing, nor as a write failure.
                const QString changed = d->m_pTexts->Text(TextKey::MessagesPackPicturesChanged) +
                                        QStringLiteral("\n\none.jpg (%1 1)").arg(d->m_pTexts->Text(TextKey::MainText3));
                ASSERT_EQ(qb::shownMessages().size(), 1) << messages().join('|').toStdString();
                EXPECT_EQ(qb::shownMessages()[0].text, changed);
                EXPECT_EQ(qb::shownMessages()[0].caption, QLatin1String(folderMode ? "Nr. 5126" : "Nr. 5005"));
                EXPECT_TRUE(r.told) << "the message said what to do";
                // Nothing of the pass stays in the order folder.
                const QStringList left = QDir(orderFolder(*d)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
                EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
            }
            QDir(orderFolder(*d)).removeRecursively();
            QFile::remove(picture);
        }
    }
};

TEST_F(OrderTakesCheckedPicture, InAnArchive) { packWithChanges(OrderFiles::kFolderLimitMB); }

TEST_F(OrderTakesCheckedPicture, InAFolderBeyondTheSizeLimit) { packWithChanges(0); }

namespace {

// The threads of this process now.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The cores this process may run on.
int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A progress window that notes the most threads the process had while the bar moved.
struct ThreadCountingBar : qb::ProgressWindow {
    int *most;
    int pos = 0;
    explicit ThreadCountingBar(int *m) : most(m) {}
    bool GoModal() override { return true; }
    void SetRange(int, int, int) override {}
    int SetPos(int p) override
    {
        *most = qMax(*most, threadCount());
        return std::exchange(pos, p);
    }
    int StepIt() override { return SetPos(pos + 1); }
    void SetText(const QString &) override {}
    void SetDetailText(const QString &) override {}
    void PeekAndPump(bool) override { *most = qMax(*most, threadCount()); }
    bool IsCancelled() const override { return false; }
};

} // namespace

// Packing checks the pictures on every core the program may use, beside the
// copying: while the bar moves, the process runs a checking thread for each
// core. The copies are the pictures' bytes, whatever order the checks finish
// in; a damaged picture among many is named alone, with its page, and stops
// the packing.
TEST_F(PackTest, PicturesAreCheckedOnEveryCoreAndADamagedOneAmongManyIsNamed)
{
    const int cores = allowedCores();
    if (cores < 2)
        GTEST_SKIP() << "one core only";
    auto d = book();
    const int extra = 24;
    QStringList names;
    for (int i = 0; i < extra; ++i) {
        const QString name = qpath("pics") + QStringLiteral("/many%1.jpg").arg(i);
        QImage img(480, 360, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb((x * 3 + i * 29) & 255, (y * 7 + x * i) & 255, (x ^ y) & 255));
        ASSERT_TRUE(img.save(name, "JPEG", 92));
        names << name;
        auto pic = CPictureObj::CreateObject();
        ASSERT_EQ(pic->LoadPicture(name), 1);
        pic->SetBoundsRect(PageRect(100, 100, 600, 500));
        d->m_pages[2 + i % 8]->AddHead(std::move(pic));
    }
    qb::forgetPictureVerdicts(); // every picture is decoded by the packing itself
    const int before = threadCount();
    int most = 0;
    qb::setProgressFactory([&](const qb::ProgressRequest &) { return std::make_unique<ThreadCountingBar>(&most); });
    ASSERT_TRUE(OrderPacking::PackOrder(*d, QStringLiteral("M1"), QStringLiteral("Buch")));
    qb::setProgressFactory(nullptr);
    EXPECT_GE(most - before, cores) << "checking threads beside the copy";
    const QString item = orderFolder(*d) + QStringLiteral("/M1");
    int compared = 0;
    for (const QString &e : d->m_orderFileEntries) {
        const QString source = OrderPacking::EntrySource(e);
        if (source.isEmpty())
            continue;
        EXPECT_EQ(fileBytes(item + QLatin1Char('/') + OrderPacking::EntryCopyName(e)), fileBytes(source)) << source.toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, extra + 2);

    // Picture 13 loses half its data behind a whole structure: only a decode tells.
    const std::string whole = readFile(names[13].toStdString());
    writeFile(names[13].toStdString(), cutWithEnd(whole));
    qb::clearShownMessages();
    EXPECT_FALSE(OrderPacking::PackOrder(*d, QStringLiteral("M2"), QStringLiteral("Buch")));
    EXPECT_FALSE(QFileInfo::exists(orderFolder(*d) + QStringLiteral("/M2")));
    ASSERT_EQ(messages().size(), 1) << messages().join('|').toStdString();
    const QString said = messages()[0];
    qsizetype entry = -1;
    for (qsizetype k = 0; k < d->m_orderFileEntries.size(); ++k)
        if (OrderPacking::EntrySource(d->m_orderFileEntries[k]) == names[13])
            entry = k;
    ASSERT_GE(entry, 0);
    EXPECT_TRUE(said.contains(OrderPacking::NamedDamage(*d, entry, d->m_pTexts->Text(TextKey::PictureFaultUndecodable))))
        << said.toStdString();
    for (int i = 0; i < extra; ++i)
        if (i != 13) {
            EXPECT_FALSE(said.contains(QFileInfo(names[i]).fileName() + QLatin1Char(' '))) << i;
        }
}

namespace {

// A progress window for the pipelined pass: notes how many threads the process
// had beside the caller's when the window opened (the checks already under
// way), and at each step how many copies lay below the order folder (the item
// is built in a hidden folder of its own there); cancels once the bar passes
// `cancelAt` (never when negative).
struct PipelineBar : qb::ProgressWindow {
    int extraAtOpen;
    int *mostCopies;
    QString orderFolder;
    int cancelAt;
    int pos = 0;
    PipelineBar(int extra, int *copies, QString folder, int cancel)
        : extraAtOpen(extra), mostCopies(copies), orderFolder(std::move(folder)), cancelAt(cancel)
    {
    }
    bool GoModal() override { return true; }
    void SetRange(int, int, int) override {}
    int SetPos(int p) override
    {
        int copies = 0;
        for (QDirIterator it(orderFolder, {QStringLiteral("Pix*")}, QDir::Files | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++copies;
        *mostCopies = qMax(*mostCopies, copies);
        return std::exchange(pos, p);
    }
    int StepIt() override { return SetPos(pos + 1); }
    void SetText(const QString &) override {}
    void SetDetailText(const QString &) override {}
    void PeekAndPump(bool) override {}
    bool IsCancelled() const override { return cancelAt >= 0 && pos > cancelAt; }
};

// The threads of this process now, but for Qt's pooled ones (the document's
// thumbnail loaders), which come and go on their own.
int threadsButPooled()
{
    int n = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && !comm.readAll().startsWith("Thread (pooled)"))
            ++n;
    }
    return n;
}

// Every file below folder, as paths relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

} // namespace

// The pass as a pipeline: the pictures' checks are under way on every core
// before the packed project is written, and each picture is copied as soon as
// it is judged, while the next ones are checked. Its ways out leave what the
// whole pass would: a damaged picture at the end of the list, found after the
// others were copied, gives the one message naming it alone, and a cancel
// half-way the cancel's message; either way nothing of the order is left (no
// packed project, description, copy or temporary; no project copy), and the
// checking threads have ended.
TEST_F(PackTest, PipelinedPassChecksBesideTheCopyAndItsFailuresLeaveNothing)
{
    const int cores = allowedCores();
    if (cores < 2)
        GTEST_SKIP() << "one core only";
    auto d = book();
    // More pictures than the checks read ahead, so the checking threads are
    // still there when the copying begins.
    const int extra = 3 * cores + 4;
    QStringList names;
    for (int i = 0; i < extra; ++i) {
        const QString name = qpath("pics") + QStringLiteral("/row%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        QImage img(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb((x * 5 + i * 31) & 255, (y * 3 + x * i) & 255, (x ^ (y + i)) & 255));
        ASSERT_TRUE(img.save(name, "JPEG", 92));
        names << name;
        auto pic = CPictureObj::CreateObject();
        ASSERT_EQ(pic->LoadPicture(name), 1);
        pic->SetBoundsRect(PageRect(100, 100, 600, 500));
        d->m_pages[2 + i % 8]->AddHead(std::move(pic));
    }
    const QString work = d->m_strWorkFolder;
    const int before = threadsButPooled();
    QString last; // the picture copied last, once a sound pass has listed them
    struct Way {
        const char *what;
        bool damageLast;
        int cancelAt;
    } ways[] = {{"sound", false, -1}, {"the last picture damaged", true, -1}, {"cancelled half-way", false, 500}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        qb::forgetPictureVerdicts(); // every picture is decoded by the packing itself
        const QString position = QStringLiteral("L%1").arg(int(&way - ways));
        const QString item = orderFolder(*d) + QLatin1Char('/') + position;
        std::string whole;
        if (way.damageLast) {
            ASSERT_TRUE(names.contains(last));
            whole = readFile(last.toStdString());
            writeFile(last.toStdString(), cutWithEnd(whole));
        }
        int extraAtOpen = -1, mostCopies = 0;
        qb::setProgressFactory([&](const qb::ProgressRequest &) {
            // The first window is the pictures' (the project copy's comes later).
            if (extraAtOpen < 0)
                extraAtOpen = threadsButPooled() - before;
            return std::make_unique<PipelineBar>(extraAtOpen, &mostCopies, orderFolder(*d), way.cancelAt);
        });
        qb::clearShownMessages();
        const bool packed = OrderPacking::PackOrder(*d, position, QStringLiteral("Reihe"));
        qb::setProgressFactory(nullptr);
        if (way.damageLast)
            writeFile(last.toStdString(), whole);
        EXPECT_GE(extraAtOpen, cores) << "the checks had not begun when the packed project was written";
        EXPECT_GE(mostCopies, 1) << "no picture was copied while the others were checked";
        EXPECT_EQ(threadsButPooled(), before) << "checking threads left running";
        if (!way.damageLast && way.cancelAt < 0) {
            ASSERT_TRUE(packed);
            EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
            EXPECT_EQ(fileBytes(item + QStringLiteral("/Pix3.jpg")).isEmpty(), false);
            for (const QString &e : d->m_orderFileEntries)
                if (!OrderPacking::EntrySource(e).isEmpty())
                    last = OrderPacking::EntrySource(e);
            QDir(work).removeRecursively();
            QDir().mkpath(work);
            continue;
        }
        EXPECT_FALSE(packed);
        EXPECT_EQ(filesBelow(work), QStringList()) << "left behind";
        ASSERT_EQ(messages().size(), 1) << messages().join('|').toStdString();
        const QString said = messages()[0];
        if (way.cancelAt >= 0) {
            EXPECT_EQ(said, d->m_pTexts->Text(TextKey::progressedabort));
            continue;
        }
        qsizetype entry = -1;
        for (qsizetype k = 0; k < d->m_orderFileEntries.size(); ++k)
            if (OrderPacking::EntrySource(d->m_orderFileEntries[k]) == last)
                entry = k;
        ASSERT_GE(entry, 0);
        EXPECT_TRUE(said.contains(OrderPacking::NamedDamage(*d, entry, d->m_pTexts->Text(TextKey::PictureFaultUndecodable))))
            << said.toStdString();
        for (const QString &name : names)
            if (name != last) {
                EXPECT_FALSE(said.contains(QFileInfo(name).fileName())) << name.toStdString();
            }
    }
}

// A whole decode that found a picture sound (the designer's preview decode)
// stands for that file while it is the same file (device, inode, size,
// modification and change time): packing takes the verdict rather than
// decoding the file again. A file changed in any of these since is decoded
// again (also one rewritten at its size with its modification time set back),
// and a damaged picture leaves no verdict.
TEST_F(PackTest, ASoundDecodeIsKeptForTheSameFileOnly)
{
    qb::forgetPictureVerdicts();
    QDir().mkpath(qpath("v"));
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const struct {
        const char *change;
        std::function<void(const QString &)> apply;
        bool kept;
    } cases[] = {
        {"none", [](const QString &) {}, true},
        {"time", [](const QString &p) { QFile f(p); ASSERT_TRUE(f.open(QIODevice::ReadWrite)); ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime)); }, false},
        {"grown", [](const QString &p) { QFile f(p); ASSERT_TRUE(f.open(QIODevice::Append)); f.write("x"); }, false},
        {"rewritten at its size, its modification time set back",
         [](const QString &p) {
             const QByteArray name = QFile::encodeName(p);
             struct stat decoded {};
             ASSERT_EQ(::stat(name.constData(), &decoded), 0);
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray b = f.readAll();
             b[b.size() / 2] = char(b[b.size() / 2] ^ 0x55);
             QThread::msleep(20); // a new change time, even on a coarse clock
             ASSERT_TRUE(f.seek(0));
             ASSERT_EQ(f.write(b), b.size());
             f.close();
             const struct timespec times[2] = {decoded.st_atim, decoded.st_mtim}; // to the nanosecond
             ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
         },
         false},
        {"another file in its place",
         [](const QString &p) {
             ASSERT_TRUE(QFile::copy(p, p + QStringLiteral(".new")));
             ASSERT_EQ(::rename(QFile::encodeName(p + QStringLiteral(".new")).constData(), QFile::encodeName(p).constData()), 0);
         },
         false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        const QString path = qpath("v") + QStringLiteral("/p%1.jpg").arg(n++);
        ASSERT_TRUE(img.save(path, "JPEG"));
        auto pic = CPictureObj::CreateObject();
        ASSERT_EQ(pic->LoadPicture(path), 1);
        const SourceIdentity decoded = qb::pictureFileIdentity(path);
        EXPECT_TRUE(qb::knownSoundPicture(decoded));
        c.apply(path);
        EXPECT_EQ(qb::knownSoundPicture(qb::pictureFileIdentity(path)), c.kept);
    }
    const std::string cut = path("v/cut.jpg");
    ASSERT_TRUE(img.save(qpath("v/whole.jpg"), "JPEG"));
    writeFile(cut, cutWithEnd(readFile(path("v/whole.jpg"))));
    auto pic = CPictureObj::CreateObject();
    qb::PictureStatus status;
    pic->LoadPicture(QString::fromStdString(cut), &status);
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(qb::knownSoundPicture(qb::pictureFileIdentity(QString::fromStdString(cut))));
}

namespace {

// A text of four lines in a frame one line high, as a saved project may hold
// one whose last lines hung below its frame.
CPictureObj *addCutText(CDrelmoDoc &d, int spread, const PageRect &frame, const QString &text)
{
    auto t = CPictureObj::CreateObject();
    t->SetTextFlag(1);
    TextAttributes attrs;
    attrs.text = text;
    attrs.fontName = QStringLiteral("Arial");
    attrs.fontSize = 60;
    attrs.textStyle = 0;
    attrs.color = 0;
    t->SetText(std::move(attrs));
    t->SetBoundsRect(frame);
    t->SetAreaRect(frame);
    CPictureObj *raw = t.get();
    d.m_pages[spread]->AddHead(std::move(t));
    return raw;
}

} // namespace

// Texts a line of which would be left out of the print are named with their
// page and first words before anything is packed; going back (No) packs
// nothing, ordering anyway (Yes) packs. qbtool pack says the same on stderr
// and packs.
TEST_F(PackTest, TextsThatDoNotFitAreNamedBeforePacking)
{
    auto d = book();
    const int W = d->m_formats[d->m_nFormat].m_nPageWidth;
    const QString cutText = QStringLiteral("Liebe Oma, herzlichen Glückwunsch zum Geburtstag\nZweite Zeile\nDritte\nVierte");
    CPictureObj *cut = addCutText(*d, 2, PageRect(W * 3 / 4 - 400, 200, W * 3 / 4 + 400, 300), cutText);
    CPictureObj *fits = addCutText(*d, 3, PageRect(200, 200, 1400, 1400), QStringLiteral("Kurz"));
    ASSERT_TRUE(cut->LinesLeftOut());
    ASSERT_FALSE(fits->LinesLeftOut());
    const QString line = d->m_pTexts->Text(TextKey::MessagesPackTextLine)
                             .arg(d->m_pTexts->Text(TextKey::MainText3) + QStringLiteral(" 3"),
                                  QStringLiteral("Liebe Oma, herzlichen Glückwunsch zum") + QChar(0x2026));
    EXPECT_EQ(OrderPacking::CutTexts(*d), QStringList{line});
    // On the cover the text is named as on the cover, as the page strip names it, not as a page 0.
    CPictureObj *onCover =
        addCutText(*d, 0, PageRect(200, 200, 1000, 300), QStringLiteral("Unser Jahr\nZweite\nDritte\nVierte"));
    ASSERT_TRUE(onCover->LinesLeftOut());
    const QString coverLine = d->m_pTexts->Text(TextKey::MessagesPackTextLine)
                                  .arg(d->m_pTexts->Text(TextKey::MainText2), QStringLiteral("Unser Jahr Zweite Dritte Vierte"));
    EXPECT_EQ(OrderPacking::CutTexts(*d), (QStringList{coverLine, line}));
    ASSERT_TRUE(d->m_pages[0]->RemoveObject(onCover));
    ASSERT_EQ(OrderPacking::CutTexts(*d), QStringList{line});

    qb::clearShownMessages();
    qb::queueMessageAnswer(qb::MsgResult::No);
    EXPECT_FALSE(OrderPacking::PackOrder(*d, QStringLiteral("T1"), QStringLiteral("Buch")));
    EXPECT_FALSE(QFileInfo::exists(orderFolder(*d) + QStringLiteral("/T1")));
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].buttons, qb::MsgButtons::YesNo);
    EXPECT_TRUE(qb::shownMessages()[0].text.contains(line)) << messages().join('|').toStdString();
    EXPECT_FALSE(qb::shownMessages()[0].text.contains(QStringLiteral("Kurz")));

    qb::queueMessageAnswer(qb::MsgResult::Yes);
    EXPECT_TRUE(OrderPacking::PackOrder(*d, QStringLiteral("T2"), QStringLiteral("Buch")));
    EXPECT_TRUE(QFileInfo::exists(orderFolder(*d) + QStringLiteral("/T2/T2.qgb")));

    // The same project saved and packed by the tool; pictures are saved with
    // their outlines.
    for (CPictureObjList *page : d->m_pages)
        for (CPictureObj *o : page->Objects())
            if (!o->m_bText && o->m_path.pointCount() < 4) {
                const PageRect b = o->GetBoundsRect();
                o->SetCorners(QPointF(b.left, b.top), QPointF(b.right, b.top), QPointF(b.right, b.bottom),
                              QPointF(b.left, b.bottom));
            }
    const QString project = qpath("work/Texte.qgb");
    qb::Archive ar;
    ar.m_strFileName = QFileInfo(project).fileName();
    ar.m_strFilePath = project;
    d->m_bWarnings = false;
    ASSERT_EQ(d->Serialize(ar), CDrelmoDoc::SerializeResult::Done);
    ASSERT_TRUE(qb::writeFileAtomically(project, ar.data()));
    const RunResult r = run(qbtool() + " pack " + shellQuote(project.toStdString()) + " 4713 --into " +
                            shellQuote(path("toolout")) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("message: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(line.toStdString()), std::string::npos) << r.out;
}

// A cart position packed again after the project changed (a picture taken
// out, the others edited): the earlier item is replaced whole, with nothing of
// it left beside the new one; a packing that fails (a picture missing, or
// damaged) or is cancelled leaves the earlier item exactly as it was, also
// once more copies were made than are put in place at a time (48), and
// leaves nothing of its own beside it.
TEST_F(PackTest, PackingAPositionAgainReplacesTheEarlierItemWholeOrNotAtAll)
{
    const int extra = 60;
    struct Case {
        const char *what;
        int missing;     // the extra picture gone from the disk; -1 none
        int damaged;     // the extra picture whose data is cut in half; -1 none
        int cancelAfter; // the bar's steps before the user cancels; -1 never
    } cases[] = {
        {"the changed project packed", -1, -1, -1},
        {"a picture missing half-way", 20, -1, -1},
        {"a picture damaged after more than 48 copies", -1, 55, -1},
        {"cancelled half-way", -1, -1, 25},
        {"cancelled after more than 48 copies", -1, -1, 58},
    };
    auto savePicture = [](const QString &name, int seed) {
        QImage img(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb((x * 5 + seed * 37) & 255, (y * 3 + x * seed) & 255, (x ^ (y + seed)) & 255));
        return img.save(name, "JPEG", 92);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto d = book();
        QStringList names;
        std::vector<CPictureObj *> objects;
        for (int i = 0; i < extra; ++i) {
            names << qpath("pics") + QStringLiteral("/extra%1.jpg").arg(i);
            ASSERT_TRUE(savePicture(names.last(), i));
            auto pic = CPictureObj::CreateObject();
            ASSERT_EQ(pic->LoadPicture(names.last()), 1);
            pic->SetBoundsRect(PageRect(100, 100, 600, 500));
            objects.push_back(pic.get());
            d->m_pages[2 + i % 8]->AddHead(std::move(pic));
        }
        const QString position = QStringLiteral("R%1").arg(int(&c - cases));
        const QString item = orderFolder(*d) + QLatin1Char('/') + position;
        ASSERT_TRUE(OrderPacking::PackOrder(*d, position, QStringLiteral("Buch")));
        const QMap<QString, QByteArray> earlier = filesWithBytesBelow(item);
        ASSERT_TRUE(earlier.contains(QStringLiteral("Pix%1.jpg").arg(extra + 2)));

        // The change: the first extra picture taken out, the others edited.
        ASSERT_TRUE(d->m_pages[2]->RemoveObject(objects[0]));
        delete objects[0];
        for (int i = 1; i < extra; ++i) {
            ASSERT_TRUE(savePicture(names[i], i + 100));
        }
        if (c.missing >= 0) {
            ASSERT_TRUE(QFile::remove(names[c.missing]));
        }
        if (c.damaged >= 0)
            writeFile(names[c.damaged].toStdString(), cutWithEnd(readFile(names[c.damaged].toStdString())));
        qb::setProgressCancelAfter(c.cancelAfter);
        qb::clearShownMessages();
        const bool packed = OrderPacking::PackOrder(*d, position, QStringLiteral("Buch"));
        qb::setProgressCancelAfter(-1);

        QStringList beside; // the packing's own, left in the order folder
        for (const QString &name : QDir(orderFolder(*d)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (name.startsWith(QLatin1Char('.')))
                beside << name;
        EXPECT_EQ(beside, QStringList());
        const QMap<QString, QByteArray> now = filesWithBytesBelow(item);
        if (c.missing < 0 && c.damaged < 0 && c.cancelAfter < 0) {
            ASSERT_TRUE(packed) << messages().join('|').toStdString();
            // Exactly the new item: its listed files, each copy its picture's bytes.
            QStringList expected = {position + QStringLiteral(".qbu_"),
                                    position + QStringLiteral(".qgb"), QStringLiteral("upload_liste.txt")};
            for (const QString &e : d->m_orderFileEntries) {
                if (OrderPacking::EntrySource(e).isEmpty())
                    continue;
                expected << OrderPacking::EntryCopyName(e);
                EXPECT_EQ(now.value(OrderPacking::EntryCopyName(e)), fileBytes(OrderPacking::EntrySource(e)))
                    << e.toStdString();
            }
            expected.sort();
            QStringList found = now.keys();
            found.sort();
            EXPECT_EQ(found, expected);
            EXPECT_NE(now.value(position + QStringLiteral(".qgb")), earlier.value(position + QStringLiteral(".qgb")));
            continue;
        }
        EXPECT_FALSE(packed);
        EXPECT_EQ(changedFiles(earlier, now), QStringList()) << "the earlier item changed";
        ASSERT_EQ(messages().size(), 1) << messages().join('|').toStdString();
        if (c.cancelAfter >= 0) {
            EXPECT_EQ(messages()[0], d->m_pTexts->Text(TextKey::progressedabort));
        } else {
            const QString bad = QFileInfo(names[qMax(c.missing, c.damaged)]).fileName();
            EXPECT_TRUE(messages()[0].contains(bad)) << messages()[0].toStdString();
        }
    }
}
