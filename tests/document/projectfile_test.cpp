// Project files: every product written and read back, the exact bytes of the
// start of a file, older versions, refused files, damaged files, the search for
// moved pictures and cancels, the design files a project names that this
// installation has elsewhere or by another name.
#include "pages/DocFixture.h"

#include "platform/LanguageTexts.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "document/ProjectIo.h"
#include "platform/Archive.h"
#include "platform/FileDialog.h"
#include "platform/ImageLoader.h"
#include "platform/Progress.h"
#include "platform/Warning.h"

#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using qbtest::DocTest;

namespace {

const QString kSwitch[] = {QStringLiteral("/buch"), QStringLiteral("/kalender"), QStringLiteral("/poster"),
                           QStringLiteral("/karte")};
const QString kExt[] = {QStringLiteral(".qgb"), QStringLiteral(".qka"), QStringLiteral(".pos"), QStringLiteral(".qkr")};

// Everything a project file keeps, as text, to compare documents. Outline
// points are listed one by one, or, for the thousands of quick comparisons of
// the damage tests, as a checksum of their bytes.
QString describe(const CDrelmoDoc &d, bool everyPoint = true)
{
    QString s;
    QTextStream out(&s);
    out << d.m_strVersion << '|' << d.m_nCartNumber1 << ',' << d.m_nCartNumber2 << '|' << d.m_nFormat << '|'
        << d.m_nTheme << '|' << d.m_nPageCount << '|' << d.m_nPageWidth << 'x' << d.m_nPageHeight << '|'
        << d.m_bPageNumbers << d.m_nPageNumberPosition << d.m_strPageNumberFont << d.m_nPageNumberSize << '|'
        << d.m_crPageNumber << '|' << d.m_nStartYear << '-' << d.m_nStartMonth << '\n';
    const int entries = d.m_nProductType == ProductPoster ? 1 : d.m_nProductType == ProductCards ? d.m_nPageCount : d.m_nPageCount + 1;
    for (int i = 0; i < entries; ++i) {
        const CPictureObjList &p = *d.m_pages[i];
        out << "page " << i << ' ' << p.m_clrBackground << ' ' << p.m_strBackgroundLeft << ' ' << p.m_strBackgroundRight
            << ' ' << p.m_nDesign << ' ' << p.m_rcBackground.x() << ',' << p.m_rcBackground.y() << ','
            << p.m_rcBackground.width() << ',' << p.m_rcBackground.height() << ' ' << p.m_nMonthCode << ' ' << p.m_nYear
            << ' ' << p.m_strTitleFont << p.m_nDayFontSize << p.m_clrHolidayCells << p.m_bFillNotes << p.m_rcGrid.width()
            << '\n';
        for (const CPictureObj *o : p.Objects()) {
            out << "  " << o->m_bText << o->m_bPlaceholder << o->m_bBackground << o->m_bFit << ' ' << o->m_strPicturePath
                << ' ' << o->m_strLoadedPath << ' ' << o->m_strText << ' ' << o->m_strFontName << ' ' << o->m_nFontSize
                << ' ' << o->m_nTextStyle << ' ' << o->m_crText << ' ' << o->m_nContrast << ' ' << o->m_nBrightness << ' '
                << o->m_crFrame << ' ' << o->m_nFrameInset << ' ' << o->m_nFrameWidth << ' ' << o->m_nAngle << ' '
                << o->m_rcBounds.left << ',' << o->m_rcBounds.top << ',' << o->m_rcBounds.right << ','
                << o->m_rcBounds.bottom << " crop " << o->m_rcCrop.x() << ',' << o->m_rcCrop.y() << ','
                << o->m_rcCrop.width() << ',' << o->m_rcCrop.height() << " n"
                << o->m_path.pointCount();
            if (!everyPoint)
                out << " sum " << qHashBits(o->m_path.points().constData(), sizeof(QPointF) * o->m_path.pointCount())
                    << ':' << qHashBits(o->m_path.types().constData(), o->m_path.types().size());
            else
                for (int k = 0; k < o->m_path.pointCount(); ++k)
                    out << ' ' << o->m_path.points()[k].x() << ':' << o->m_path.points()[k].y() << ':' << o->m_path.types()[k];
            out << '\n';
        }
    }
    return s;
}

// The first line where two descriptions differ, for short failure messages.
::testing::AssertionResult sameProject(const QString &a, const QString &b)
{
    const QStringList la = a.split(QLatin1Char('\n')), lb = b.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < std::max(la.size(), lb.size()); ++i) {
        const QString x = la.value(i).left(300), y = lb.value(i).left(300);
        if (x != y)
            return ::testing::AssertionFailure() << "line " << i << ":\n  " << x.toStdString() << "\n  " << y.toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

class ProjectFileTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        QImage img(1000, 750, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        ASSERT_TRUE(img.save(qpath("pics/photo.jpg")) || (std::filesystem::create_directories(path("pics")), img.save(qpath("pics/photo.jpg"))));
        ASSERT_TRUE(img.save(qpath("pics/second.jpg")));
    }

    std::unique_ptr<CDrelmoDoc> newProject(int product)
    {
        auto d = makeDoc({kSwitch[product]});
        d->OnNewDocument();
        // As the designer starts: catalogue loaded, calendar grids built (and
        // with them the fitted font sizes a project file keeps).
        d->CompleteStartUp();
        d->m_bWarnings = false;
        return d;
    }

    // A picture, a text and a placeholder on the page, back to front.
    static void fillPage(CPictureObjList &page, const QString &picture)
    {
        auto pic = CPictureObj::CreateObject();
        EXPECT_EQ(pic->LoadPicture(picture), 1);
        pic->SetBoundsRect(PageRect(100, 200, 2100, 1700));
        SetTurnedCorners(*pic, PageRect(100, 200, 2100, 1700), 10.0);
        pic->m_rcCrop = QRect(5, -7, 900, 600);
        pic->m_nContrast = 35;
        pic->m_nBrightness = -12;
        pic->m_crFrame = 0x123456;
        pic->m_nFrameInset = 4;
        pic->m_nFrameWidth = 9;
        pic->m_bFit = true;
        page.AddHead(std::move(pic));

        auto text = CPictureObj::CreateObject();
        text->SetText({QStringLiteral("DejaVu Sans"), QStringLiteral("Grüße aus Köln"), 48, 1 | TextAlignCenter, 0x0000FF});
        text->SetBoundsRect(PageRect(300, 1800, 1900, 2200));
        text->m_path.addString(text->m_strText, text->m_strFontName, 1, 48 * 4, QRectF(300, 1800, 1600, 400),
                               qb::TextAlign::Center);
        text->m_path.setFillMode(qb::FillMode::Winding);
        text->SetTextFlag(1);
        text->m_nAngle = 15;
        page.AddHead(std::move(text));

        auto frame = CPictureObj::CreateObject();
        frame->m_bPlaceholder = true;
        frame->SetBoundsRect(PageRect(50, 60, 550, 460));
        SetTurnedCorners(*frame, PageRect(50, 60, 550, 460), 0.0);
        page.AddHead(std::move(frame));
    }

    QByteArray save(CDrelmoDoc &d, const QString &name)
    {
        EXPECT_TRUE(d.OnSaveDocument(qpath(name.toStdString()))) << name.toStdString();
        return QByteArray::fromStdString(qbtest::readFile(path(name.toStdString())));
    }
};

TEST_F(ProjectFileTest, EveryProductReadsBackAsWrittenAndResavesByteForByte)
{
    for (int product = 0; product < 4; ++product) {
        SCOPED_TRACE(product);
        auto d = newProject(product);
        const int pageIndex = product == ProductPoster || product == ProductCards ? 0 : 1;
        fillPage(*d->m_pages[pageIndex], qpath("pics/photo.jpg"));
        if (product != ProductPoster) {
            d->m_nCartNumber1 = 4711;
            d->m_nCartNumber2 = 3;
        }
        if (product == ProductBook) {
            d->m_bPageNumbers = true;
            d->m_nPageNumberPosition = 2;
            d->m_strPageNumberFont = QStringLiteral("Liberation Serif");
            d->m_nPageNumberSize = 14;
            d->m_crPageNumber = 0x00AA00;
        }
        if (product == ProductCalendar) {
            d->m_pages[2]->m_clrHolidayCells = 0x0000C0;
            d->m_pages[2]->m_bFillNotes = true;
        }
        const QString name = QStringLiteral("p") + kExt[product];
        const QByteArray first = save(*d, name);

        auto back = makeDoc({qpath(name.toStdString())});
        back->OnNewDocument();
        ASSERT_TRUE(back->OnOpenDocument(qpath(name.toStdString())));
        EXPECT_TRUE(sameProject(describe(*back), describe(*d)));
        EXPECT_TRUE(back->m_usedPictures.contains(qpath("pics/photo.jpg")));
        EXPECT_EQ(back->m_pages[pageIndex]->GetHead()->m_bPlaceholder, true);
        back->m_bWarnings = false;
        EXPECT_EQ(save(*back, QStringLiteral("again") + kExt[product]), first);
    }
}

// The grid is not in the file: reading a calendar builds every page's grid
// again, with the holidays of the document that reads it.
TEST_F(ProjectFileTest, CalendarPagesComeBackWithTheirGrids)
{
    auto d = newProject(ProductCalendar);
    const QByteArray bytes = save(*d, QStringLiteral("grid.qka"));
    ASSERT_FALSE(bytes.isEmpty());
    auto same = [&](const CDrelmoDoc &a, int slot) {
        const CPictureObjList &x = *a.m_pages[slot], &y = *d->m_pages[slot];
        return x.m_pathTitle == y.m_pathTitle && x.m_pathWeekdays == y.m_pathWeekdays && x.m_pathDays == y.m_pathDays &&
               x.m_pathTable == y.m_pathTable && x.m_pathDayCells == y.m_pathDayCells &&
               x.m_pathHolidayCells == y.m_pathHolidayCells && x.m_nLastWeek == y.m_nLastWeek;
    };

    auto back = makeDoc({qpath("grid.qka")});
    ASSERT_TRUE(back->OnNewDocument());
    for (int slot = 0; slot <= 12; ++slot)
        ASSERT_TRUE(back->m_pages[slot]->m_pathDays.isEmpty()) << slot; // no main window: no grids yet
    ASSERT_TRUE(back->OnOpenDocument(qpath("grid.qka")));
    for (int slot = 0; slot <= 12; ++slot) {
        EXPECT_EQ(back->m_pages[slot]->m_pathDays.isEmpty(), slot == 0) << slot; // the cover has no calendar
        EXPECT_TRUE(same(*back, slot)) << slot;
    }

    // May carries public holidays: a reader without holidays marks only its Sundays.
    const CPictureObjList &may = *d->m_pages[5];
    ASSERT_EQ(may.m_nMonthCode, 5);
    ASSERT_TRUE(d->m_holidayDates.contains(QStringLiteral("01.05.%1").arg(may.m_nYear)));
    auto plain = makeDoc({qpath("grid.qka")});
    ASSERT_TRUE(plain->OnNewDocument());
    plain->m_holidayDates.clear();
    ASSERT_TRUE(plain->OnOpenDocument(qpath("grid.qka")));
    EXPECT_TRUE(plain->m_pages[5]->m_pathDays.pointCount() > 0);
    EXPECT_LT(plain->m_pages[5]->m_pathHolidayCells.pointCount(), may.m_pathHolidayCells.pointCount());
    EXPECT_TRUE(same(*plain, 8)); // August has no holiday in the list
}

// The design index is checked against the designs the document loaded.
TEST_F(ProjectFileTest, DesignIndexFollowsTheLoadedDesigns)
{
    auto d = newProject(ProductBook);
    ASSERT_EQ(d->ThemeCount(), int(d->m_themes.size()));
    ASSERT_GE(d->ThemeCount(), 2);
    const int last = d->ThemeCount() - 1;
    d->m_nTheme = last;
    save(*d, QStringLiteral("design.qgb"));
    EXPECT_EQ(d->m_nTheme, last);

    // Opened at start-up, before the rest of the start: the designs are loaded
    // for the check, once.
    auto back = makeDoc({qpath("design.qgb")});
    ASSERT_TRUE(back->OnNewDocument());
    ASSERT_TRUE(back->OnOpenDocument(qpath("design.qgb")));
    EXPECT_EQ(back->m_nTheme, last);
    back->CompleteStartUp();
    EXPECT_EQ(back->m_themes, d->m_themes);
    EXPECT_EQ(back->m_layouts, d->m_layouts);

    // Without designs no index is meaningful.
    auto bare = makeDoc({qpath("design.qgb")});
    ASSERT_TRUE(bare->OnNewDocument());
    qb::setDataFolder(qpath("nothing"));
    ASSERT_TRUE(bare->OnOpenDocument(qpath("design.qgb")));
    EXPECT_EQ(bare->ThemeCount(), 0);
    EXPECT_EQ(bare->m_nTheme, 0);
    qb::setDataFolder(qbtest::shippedData());

    // One past the loaded designs is written as the first design.
    d->m_nTheme = d->ThemeCount();
    save(*d, QStringLiteral("beyond.qgb"));
    EXPECT_EQ(d->m_nTheme, 0);
    ASSERT_TRUE(back->OnOpenDocument(qpath("beyond.qgb")));
    EXPECT_EQ(back->m_nTheme, 0);
}

TEST_F(ProjectFileTest, BookStartsWithItsVersionAndLabelsItsPages)
{
    auto d = newProject(ProductBook);
    d->m_nPageCount = 3;
    const QByteArray bytes = save(*d, QStringLiteral("b.qgb"));
    const QString version = QStringLiteral("Version 2.0.0.3");
    const QByteArray expected = QByteArray::fromHex("fffeff0f") +
                                QByteArray(reinterpret_cast<const char *>(version.utf16()), 30);
    EXPECT_EQ(bytes.left(34).toHex(), expected.toHex());
    // The labels, in order, in the archive's string form.
    qsizetype at = 0;
    for (const char *label : {"Cover", "Page 1", "Page 2+3", "Page 4"}) {
        qb::Archive probe;
        probe.writeString(QString::fromLatin1(label));
        at = bytes.indexOf(probe.data(), at);
        EXPECT_GE(at, 0) << label;
    }
    auto cards = newProject(ProductCards);
    cards->m_nPageCount = 2;
    const QByteArray c = save(*cards, QStringLiteral("c.qkr"));
    for (const char *label : {"Page 0", "Page 1"}) {
        qb::Archive probe;
        probe.writeString(QString::fromLatin1(label));
        EXPECT_GE(c.indexOf(probe.data()), 0) << label;
    }
    qb::Archive cover;
    cover.writeString(QStringLiteral("Cover"));
    EXPECT_LT(c.indexOf(cover.data()), 0);
}

TEST_F(ProjectFileTest, WrongProductOrExtensionIsRefusedAndTouchesNothing)
{
    auto book = newProject(ProductBook);
    save(*book, QStringLiteral("b.qgb"));
    qbtest::writeFile(path("B.QGB"), qbtest::readFile(path("b.qgb")));
    qbtest::writeFile(path("keep.qka"), "precious");

    auto cal = newProject(ProductCalendar);
    const QString before = describe(*cal);
    qb::clearShownMessages();
    EXPECT_FALSE(cal->OnOpenDocument(qpath("b.qgb")));
    EXPECT_FALSE(book->OnOpenDocument(qpath("B.QGB")));
    EXPECT_FALSE(book->OnSaveDocument(qpath("keep.qka")));
    EXPECT_EQ(messages(), (QStringList{"Falsches Dateiformat", "Falsches Dateiformat", "Falsches Dateiformat"}));
    EXPECT_TRUE(sameProject(describe(*cal), before));
    EXPECT_EQ(qbtest::readFile(path("keep.qka")), "precious");
}

TEST_F(ProjectFileTest, DamagedFilesAreRefusedAndLeaveTheProjectAsItWas)
{
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(qpath("pics/small.png")));
    auto d = newProject(ProductBook);
    d->m_nPageCount = 2;
    fillPage(*d->m_pages[1], qpath("pics/small.png"));
    std::filesystem::copy_file(path("pics/photo.jpg"), path("pics/gone.jpg"));
    fillPage(*d->m_pages[2], qpath("pics/gone.jpg"));
    // Neutral contrast: previews are made without the colour matrix, which keeps
    // the thousands of opens below quick.
    d->m_pages[1]->GetTail()->m_nContrast = 20;
    d->m_pages[1]->GetTail()->m_nBrightness = 0;
    // Short outlines (a letter and an umlaut: lines, curves, closed figures):
    // the glyph points are one record repeated, so a cut in the tenth point
    // meets the reader as one in the hundredth does, and every cut below still
    // lands in the first, a middle and the last point of each outline.
    for (int page : {1, 2})
        for (CPictureObj *o : d->m_pages[page]->Objects())
            if (o->m_bText) {
                o->m_path.clearPoints();
                o->m_path.addString(QStringLiteral("K\u00F6"), o->m_strFontName, 1, 48 * 4, QRectF(300, 1800, 1600, 400),
                                    qb::TextAlign::Center);
                ASSERT_GT(o->m_path.pointCount(), 20);
            }
    const QByteArray good = save(*d, QStringLiteral("good.qgb"));
    // One picture is missing from now on: its record takes the search's way
    // (asked for, declined), the other is decoded again at every open.
    std::filesystem::remove(path("pics/gone.jpg"));
    auto target = newProject(ProductBook);
    fillPage(*target->m_pages[2], qpath("pics/second.jpg"));
    // What an open may change: the project and the name it is saved under.
    // Every refused input is checked for kept pages and objects (the same ones,
    // as many as before); every 29th and the last also for every value kept.
    auto state = [](const CDrelmoDoc &d) { return describe(d, false) + d.m_strPathName + QString::number(d.m_bSavedOnce); };
    auto identity = [](const CDrelmoDoc &d) {
        std::vector<const void *> ids;
        for (const CPictureObjList *p : d.m_pages) {
            ids.push_back(p);
            for (const CPictureObj *o : p->Objects())
                ids.push_back(o);
        }
        return ids;
    };
    const QString before = state(*target);
    const auto beforeIds = identity(*target);
    qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::Ok; });
    for (qsizetype len = 0; len < good.size(); ++len) {
        qbtest::writeFile(path("cut.qgb"), good.left(len).toStdString());
        ASSERT_FALSE(target->OnOpenDocument(qpath("cut.qgb"))) << len;
        ASSERT_TRUE(identity(*target) == beforeIds) << "cut at " << len;
        if (len % 29 == 0 || len + 1 == good.size()) {
            const QString after = state(*target);
            ASSERT_TRUE(after == before && sameProject(after, before)) << "cut at " << len;
        }
    }

    // Random damage: the reader either refuses the file and leaves the open
    // project exactly as it was, or reads a project that it can write and read
    // again.
    std::mt19937 rng(1234);
    auto victim = newProject(ProductBook);
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray bad = good;
        for (int flips = 1 + int(rng() % 4); flips > 0; --flips)
            bad[qsizetype(rng() % bad.size())] = char(rng());
        qbtest::writeFile(path("bad.qgb"), bad.toStdString());
        const QString was = state(*victim);
        if (!victim->OnOpenDocument(qpath("bad.qgb"))) {
            ++refused;
            const QString after = state(*victim);
            ASSERT_TRUE(after == was && sameProject(after, was)) << "round " << round;
            continue;
        }
        ASSERT_TRUE(victim->OnSaveDocument(qpath("again.qgb"))) << "round " << round;
        ASSERT_TRUE(victim->OnOpenDocument(qpath("again.qgb"))) << "round " << round;
    }
    EXPECT_GT(refused, 0);
    qb::setMessageHandler(nullptr);
}

TEST_F(ProjectFileTest, InputsThatOnceBrokeTheReaderAreRefusedCleanly)
{
    // Each fixture is opened as a project of every product.
    const QString ext[] = {QStringLiteral(".qgb"), QStringLiteral(".qka"), QStringLiteral(".pos"), QStringLiteral(".qkr")};
    qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::Ok; });
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(QB_SOURCE_DIR "/tests/data")) {
        if (entry.path().filename().string().rfind("project_", 0) != 0)
            continue;
        ++files;
        for (int product = 0; product < 4; ++product) {
            const std::string copy = path("in" + ext[product].toStdString());
            std::filesystem::copy_file(entry.path(), copy, std::filesystem::copy_options::overwrite_existing);
            auto d = newProject(product);
            const QString before = describe(*d) + d->m_strPathName;
            EXPECT_FALSE(d->OnOpenDocument(QString::fromStdString(copy))) << entry.path() << " as " << kExt[product].toStdString();
            EXPECT_TRUE(sameProject(describe(*d) + d->m_strPathName, before)) << entry.path();
        }
    }
    EXPECT_GT(files, 0);
    qb::setMessageHandler(nullptr);
}

TEST_F(ProjectFileTest, OlderVersionsOpenAndAreWrittenAsTheCurrentOne)
{
    // A book of "Version 2.0.0.2": one path per picture.
    auto d = newProject(ProductBook);
    const QString format = d->m_formats[0].m_strName;
    qb::Archive old;
    old.writeString(QStringLiteral("Version 2.0.0.2"));
    for (int v : {0, 0, 0, 0})
        old.writeInt32(v);
    old.writeString(format);
    old.writeInt32(0);
    old.writeString(QStringLiteral("keine Designvorlage"));
    old.writeInt32(0);
    old.writeInt32(0); // only the cover
    old.writeBool(false);
    old.writeInt32(0);
    old.writeString(QString());
    old.writeInt32(0);
    old.writeUInt32(0);
    old.writeString(QStringLiteral("Cover"));
    old.writeUInt32(0xFFFFFF);
    old.writeString(QString());
    old.writeString(QString());
    old.writeInt32(0);
    old.writeRectLTRB(0, 0, d->m_formats[0].m_nCoverWidth, d->m_formats[0].m_nCoverHeight);
    old.writeInt32(1); // one legacy point, skipped
    old.writeInt32(7);
    old.writeInt32(8);
    old.writeByte(1);
    old.writeInt32(1); // one picture
    old.writeInt32(0);
    old.writeString(qpath("pics/photo.jpg"));
    for (bool b : {false, false, false})
        old.writeBool(b);
    old.writeInt32(20);
    old.writeInt32(0);
    old.writeBool(false);
    for (int v : {0, 0, 0, 0})
        old.writeInt32(v);
    old.writeBool(false);
    old.writeRectLTRB(0, 0, 4000, 3000);
    old.writeRectLTRB(0, 0, 1000, 750);
    old.writeInt32(0);
    old.writeInt32(0);
    old.writeInt32(4);
    for (float f : {0.f, 0.f, 4000.f, 0.f, 4000.f, 3000.f, 0.f, 3000.f})
        old.writeFloat(f);
    qbtest::writeFile(path("old.qgb"), old.data().toStdString());

    ASSERT_TRUE(d->OnOpenDocument(qpath("old.qgb")));
    EXPECT_EQ(d->m_strVersion, QStringLiteral("Version 2.0.0.2"));
    const CPictureObj *pic = d->m_pages[0]->GetHead();
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->m_strPicturePath, qpath("pics/photo.jpg"));
    EXPECT_EQ(pic->m_strLoadedPath, qpath("pics/photo.jpg"));
    EXPECT_EQ(pic->m_nQuality, 2); // 4000 units on 1000 pixels
    const QByteArray now = save(*d, QStringLiteral("now.qgb"));
    EXPECT_TRUE(now.startsWith(QByteArray::fromHex("fffeff0f") + QByteArray("V\0e\0r\0s\0i\0o\0n\0 \0" "2\0.\0" "0\0.\0" "0\0.\0" "3\0", 30)));
}

TEST_F(ProjectFileTest, OlderCalendarRecordsAndPostersWithoutFormatNumber)
{
    // A calendar record of "Version 1.0.0.1" carries no year flag when the year
    // box starts right of 0, and then no area colours.
    auto d = newProject(ProductCalendar);
    d->m_pages[1]->m_rcYear = QRectF(12.5, 3, 40, 10);
    d->m_pages[1]->m_clrHolidayCells = 0x111111;
    save(*d, QStringLiteral("cal.qka"));
    QByteArray bytes = QByteArray::fromStdString(qbtest::readFile(path("cal.qka")));

    // Turn the file into an older one: rewrite the version and drop, on every
    // page, the year-shown flag and the ten area fields.
    auto rebuilt = [&](bool keepFlagOnPage1) {
        qb::Archive in(bytes);
        qb::Archive out;
        in.readString();
        out.writeString(QStringLiteral("Version 1.0.0.1"));
        auto copy = [&](qsizetype n) {
            for (qsizetype i = 0; i < n; ++i)
                out.writeByte(in.readByte());
        };
        copy(4 * 4);
        out.writeString(in.readString());
        copy(4);
        out.writeString(in.readString());
        copy(4);
        const int32_t pageCount = in.readInt32();
        out.writeInt32(pageCount);
        for (int p = 0; p <= pageCount; ++p) {
            out.writeString(in.readString());
            copy(4);
            out.writeString(in.readString());
            copy(4 + 16 + 4);
            for (int f = 0; f < 4; ++f)
                out.writeString(in.readString());
            copy(4 * 4 + 5 * 4 + 4 + 4 + 3);
            const uint8_t flag = in.readByte();
            const float x = in.readFloat();
            // From the page that shows the flag on, every record is a full one.
            const bool full = keepFlagOnPage1 && p >= 1;
            if (p == 1 && keepFlagOnPage1) {
                // A cleared flag before a box at 0 reads as no positive x.
                out.writeByte(0);
                out.writeFloat(0.0f);
            } else if (full) {
                out.writeByte(flag);
                out.writeFloat(x);
            } else {
                out.writeFloat(x);
            }
            // rest of the year box, then everything up to the area fields
            copy(12 + 1 + 4 + 16 + 1 + 4 + 4 + 4 + 16 + 7 * 4 + 16 + 4);
            if (full)
                copy(5 * 4 + 5);
            else
                for (int skip = 0; skip < 5 * 4 + 5; ++skip)
                    in.readByte();
            const int32_t objects = in.readInt32();
            out.writeInt32(objects);
            EXPECT_EQ(objects, 0);
        }
        return out.data();
    };
    qbtest::writeFile(path("old_a.qka"), rebuilt(false).toStdString());
    auto a = newProject(ProductCalendar);
    ASSERT_TRUE(a->OnOpenDocument(qpath("old_a.qka")));
    EXPECT_EQ(a->m_strVersion, QStringLiteral("Version 1.0.0.2"));
    EXPECT_EQ(a->m_pages[1]->m_rcYear.x(), 12.5);
    EXPECT_EQ(a->m_pages[1]->m_clrHolidayCells, CPictureObjList().m_clrHolidayCells);

    qbtest::writeFile(path("old_b.qka"), rebuilt(true).toStdString());
    auto b = newProject(ProductCalendar);
    qb::clearShownMessages();
    ASSERT_TRUE(b->OnOpenDocument(qpath("old_b.qka"))) << messages().join(QLatin1Char('|')).toStdString();
    // Page 1 held the flag: from there on the full record is read.
    EXPECT_EQ(b->m_strVersion, QStringLiteral("Version 1.0.0.3"));
    EXPECT_EQ(b->m_pages[1]->m_clrHolidayCells, 0x111111u);

    // A poster without ";" is format 1031 with the whole text as its version;
    // the catalogues of that time numbered their first poster kind 1031.
    auto poster = newProject(ProductPoster);
    poster->m_formats[0].m_nIdNr = 1031;
    qb::Archive p;
    p.writeString(QStringLiteral("Version 1.1.5"));
    p.writeInt32(poster->m_formats[0].m_nPageWidth);
    p.writeInt32(poster->m_formats[0].m_nPageHeight);
    p.writeUInt32(0x00FF00);
    p.writeInt32(1);
    p.writeInt32(1); // an older text record: no fine-scaling or placeholder flags
    p.writeString(QStringLiteral("Hallo"));
    p.writeString(QStringLiteral("DejaVu Sans"));
    p.writeInt32(20);
    p.writeInt32(0);
    p.writeUInt32(0);
    p.writeRectLTRB(10, 10, 200, 100);
    p.writeInt32(0);
    p.writeInt32(0);
    p.writeInt32(0);
    p.writeInt32(0); // no points
    p.writeInt32(1); // poster fields: a placeholder that fits
    p.writeInt32(1);
    qbtest::writeFile(path("old.pos"), p.data().toStdString());
    ASSERT_TRUE(poster->OnOpenDocument(qpath("old.pos")));
    EXPECT_EQ(poster->m_strVersion, QStringLiteral("Version 1.1.5"));
    EXPECT_EQ(poster->m_formats[poster->m_nFormat].m_nIdNr, 1031);
    const CPictureObj *t = poster->m_pages[0]->GetHead();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->m_bPlaceholder);
    EXPECT_TRUE(t->m_bPlaceholderFit);
    EXPECT_EQ(poster->m_pages[0]->m_clrBackground, 0x00FF00u);
    const QByteArray resaved = save(*poster, QStringLiteral("new.pos"));
    qb::Archive check(resaved);
    EXPECT_EQ(check.readString(), QStringLiteral("Version 1.1.6;0"));
}

TEST_F(ProjectFileTest, MovedPicturesAreFoundAskingOnceAndDeclinedOnesBecomePlaceholders)
{
    std::filesystem::create_directories(path("old/Fotos"));
    std::filesystem::copy_file(path("pics/photo.jpg"), path("old/Fotos/a.jpg"));
    std::filesystem::copy_file(path("pics/second.jpg"), path("old/Fotos/b.jpg"));
    auto d = newProject(ProductBook);
    fillPage(*d->m_pages[1], qpath("old/Fotos/a.jpg"));
    fillPage(*d->m_pages[2], qpath("old/Fotos/b.jpg"));
    save(*d, QStringLiteral("proj.qgb"));

    // The pictures move to another place with the same folders below it.
    std::filesystem::create_directories(path("new"));
    std::filesystem::rename(path("old/Fotos"), path("new/Fotos"));
    qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::Ok; });
    const int asked = qb::fileDialogsShown();
    qb::queueFileDialogAnswer(qpath("new/Fotos/a.jpg"));
    auto moved = newProject(ProductBook);
    ASSERT_TRUE(moved->OnOpenDocument(qpath("proj.qgb")));
    EXPECT_EQ(qb::fileDialogsShown(), asked + 1);
    EXPECT_EQ(moved->m_pages[1]->GetTail()->m_strLoadedPath, qpath("new/Fotos/a.jpg"));
    EXPECT_EQ(moved->m_pages[2]->GetTail()->m_strLoadedPath, qpath("new/Fotos/b.jpg"));
    EXPECT_FALSE(moved->m_pages[2]->GetTail()->m_bPlaceholder);

    // Declined: the object keeps its frame and its stored path as a missing
    // picture and still counts as used.
    std::filesystem::remove_all(path("new"));
    auto declined = newProject(ProductBook);
    ASSERT_TRUE(declined->OnOpenDocument(qpath("proj.qgb")));
    const CPictureObj *gone = declined->m_pages[1]->GetTail();
    EXPECT_TRUE(gone->m_bPlaceholder && gone->m_bMissing);
    EXPECT_EQ(gone->m_strLoadedPath, qpath("old/Fotos/a.jpg"));
    EXPECT_EQ(gone->m_rcBounds, PageRect(100, 200, 2100, 1700));
    EXPECT_EQ(declined->m_usedPictures.size(), 2);
    qb::setMessageHandler(nullptr);

    // The copy-pictures layout: "name\file" beside the project file.
    std::filesystem::create_directories(path("proj"));
    std::filesystem::copy_file(path("pics/photo.jpg"), path("proj/photo.jpg"));
    auto rel = newProject(ProductBook);
    fillPage(*rel->m_pages[1], qpath("pics/photo.jpg"));
    rel->m_pages[1]->GetTail()->m_strLoadedPath = QStringLiteral("proj\\photo.jpg");
    save(*rel, QStringLiteral("proj.qgb"));
    auto found = newProject(ProductBook);
    ASSERT_TRUE(found->OnOpenDocument(qpath("proj.qgb")));
    EXPECT_EQ(found->m_pages[1]->GetTail()->m_strLoadedPath, qpath("proj/photo.jpg"));
}

TEST_F(ProjectFileTest, QualityIsRatedFromTheStoredOutline)
{
    struct Case {
        int width;
        int quality;
    } cases[] = {{4000, 2}, {2000, 1}, {1500, 0}};
    for (const auto &c : cases) {
        auto d = newProject(ProductCards);
        auto pic = CPictureObj::CreateObject();
        ASSERT_EQ(pic->LoadPicture(qpath("pics/photo.jpg")), 1);
        pic->SetBoundsRect(PageRect(0, 0, c.width, 700));
        SetTurnedCorners(*pic, PageRect(0, 0, c.width, 700), 0.0);
        d->m_pages[0]->AddHead(std::move(pic));
        save(*d, QStringLiteral("q.qkr"));
        auto back = newProject(ProductCards);
        ASSERT_TRUE(back->OnOpenDocument(qpath("q.qkr")));
        EXPECT_EQ(back->m_pages[0]->GetHead()->m_nQuality, c.quality) << c.width;
    }
}

TEST_F(ProjectFileTest, CancelledSaveAndOpenChangeNothing)
{
    auto d = newProject(ProductCalendar);
    d->m_bWarnings = true;
    qbtest::writeFile(path("c.qka"), "old content");
    qb::setProgressCancelAfter(100); // after the first page
    qb::clearShownMessages();
    qb::clearShownWarnings();
    EXPECT_FALSE(d->OnSaveDocument(qpath("c.qka")));
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, QStringLiteral("Speicherung abgebrochen"));
    EXPECT_EQ(qb::shownMessages()[0].caption, QStringLiteral("Erstellung abgebrochen"));
    EXPECT_TRUE(qb::shownWarnings().isEmpty()); // no warning dialog after a cancel
    EXPECT_TRUE(d->m_bWarnings);
    EXPECT_EQ(qbtest::readFile(path("c.qka")), "old content");

    // A finished save asks the warning once; ticking it switches warnings off.
    qb::setProgressCancelAfter(-1);
    qb::clearShownWarnings();
    qb::queueWarningAnswer({1, 1});
    EXPECT_TRUE(d->OnSaveDocument(qpath("c.qka")));
    EXPECT_EQ(qb::shownWarnings().size(), 1);
    EXPECT_FALSE(d->m_bWarnings);

    auto other = newProject(ProductCalendar);
    other->m_pages[3]->m_nYear = 1999;
    const QString before = describe(*other);
    qb::setProgressCancelAfter(250);
    EXPECT_FALSE(other->OnOpenDocument(qpath("c.qka")));
    qb::setProgressCancelAfter(-1);
    EXPECT_TRUE(sameProject(describe(*other), before));
}

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

TEST_F(ProjectFileTest, KillingASaveLeavesTheOldFileIntact)
{
    // A book with many text outlines, so that saving takes a while.
    auto d = newProject(ProductBook);
    d->m_nPageCount = 40;
    for (int page = 1; page <= 40; ++page)
        for (int n = 0; n < 6; ++n) {
            auto text = CPictureObj::CreateObject();
            text->SetText({QStringLiteral("DejaVu Sans"), QStringLiteral("Seite %1, Text %2 mit etwas Länge").arg(page).arg(n), 30, 0, 0});
            text->m_path.addString(text->m_strText, text->m_strFontName, 0, 120, QRectF(100, 100 + 300 * n, 4000, 300),
                                   qb::TextAlign::Near);
            text->SetTextFlag(1);
            d->m_pages[page]->AddHead(std::move(text));
        }
    const QByteArray original = save(*d, QStringLiteral("big.qgb"));
    ASSERT_GT(original.size(), 1000000);

    const std::string tool = qbtest::qbtool();
    const std::string file = path("big.qgb");
    for (int round = 0; round < 12; ++round) {
        const char *argv[] = {tool.c_str(), "project", "resave", file.c_str(), file.c_str(), nullptr};
        pid_t pid;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, const_cast<char **>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 60 * round));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_EQ(QByteArray::fromStdString(qbtest::readFile(file)), original) << "round " << round;
    }
}

TEST_F(ProjectFileTest, ToolMakesDumpsAndResavesProjects)
{
    const std::string tool = qbtest::qbtool();
    const std::string env = "XDG_CONFIG_HOME=" + qbtest::shellQuote(path("toolconfig")) + " ";
    const char *products[] = {"book", "calendar", "poster", "cards"};
    const char *ext[] = {".qgb", ".qka", ".pos", ".qkr"};
    // The first command on its own command line, the rest through one batch,
    // each in a process of its own, in order.
    ASSERT_EQ(qbtest::run(env + tool + " project new book " + path("new.qgb") + " 2>/dev/null").exitCode, 0);
    qbtest::writeFile(path("bad.qgb"), "not a project");
    std::vector<std::vector<std::string>> lines;
    for (int i = 0; i < 4; ++i) {
        const std::string made = path(std::string("new") + ext[i]);
        const std::string again = path(std::string("again") + ext[i]);
        if (i > 0)
            lines.push_back({"project", "new", products[i], made});
        lines.push_back({"project", "resave", made, again});
        lines.push_back({"project", "dump", made});
    }
    lines.push_back({"project", "dump", path("bad.qgb")});
    lines.push_back({"project", "new", "book", path("wrong.qka")});
    const auto results = qbtest::runBatch(lines, env);
    ASSERT_EQ(results.size(), lines.size());
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string made = path(std::string("new") + ext[i]);
        const std::string again = path(std::string("again") + ext[i]);
        if (i > 0) {
            ASSERT_EQ(results[at++].exitCode, 0) << products[i];
        }
        ASSERT_EQ(results[at++].exitCode, 0) << products[i];
        EXPECT_EQ(qbtest::readFile(made), qbtest::readFile(again)) << products[i];
        const qbtest::BatchResult &dump = results[at++];
        EXPECT_EQ(dump.exitCode, 0);
        EXPECT_NE(dump.out.find(std::string("product=") + products[i]), std::string::npos) << dump.out;
    }
    // A refused file: non-zero exit and the reason on stderr.
    const qbtest::BatchResult &bad = results[at++];
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_NE(bad.err.find("bad.qgb"), std::string::npos) << bad.err;
    EXPECT_NE(results[at++].exitCode, 0);
}

namespace {

// A value of a project that the writer stores as it is, set through the document.
struct StoredField {
    const char *name;
    int product;
    std::function<void(CDrelmoDoc &, const QByteArray &)> set; // the four bytes of the value
};

int32_t asInt(const QByteArray &b)
{
    int32_t v;
    std::memcpy(&v, b.constData(), 4);
    return v;
}
float asFloat(const QByteArray &b)
{
    float v;
    std::memcpy(&v, b.constData(), 4);
    return v;
}

CPictureObj *objectOf(CDrelmoDoc &d, int page, bool text)
{
    for (CPictureObj *o : d.m_pages[page]->Objects())
        if (bool(o->m_bText) == text && !o->m_bPlaceholder)
            return o;
    return nullptr;
}

// The page with the picture and the text: the first inner page, the poster's only one.
int contentPage(int product) { return product == ProductPoster || product == ProductCards ? 0 : 1; }

std::vector<StoredField> storedFields()
{
    std::vector<StoredField> f;
    auto pic = [](const char *name, int product, std::function<void(CPictureObj &, const QByteArray &)> set) {
        return StoredField{name, product, [product, set](CDrelmoDoc &d, const QByteArray &v) {
                               set(*objectOf(d, contentPage(product), false), v);
                           }};
    };
    auto txt = [](const char *name, int product, std::function<void(CPictureObj &, const QByteArray &)> set) {
        return StoredField{name, product, [product, set](CDrelmoDoc &d, const QByteArray &v) {
                               set(*objectOf(d, contentPage(product), true), v);
                           }};
    };
    auto cal = [](const char *name, std::function<void(CPictureObjList &, const QByteArray &)> set) {
        return StoredField{name, ProductCalendar, [set](CDrelmoDoc &d, const QByteArray &v) { set(*d.m_pages[1], v); }};
    };
    for (int p : {int(ProductBook), int(ProductCalendar), int(ProductPoster), int(ProductCards)}) {
        f.push_back(pic("contrast", p, [](CPictureObj &o, const QByteArray &v) { o.m_nContrast = asInt(v); }));
        f.push_back(pic("brightness", p, [](CPictureObj &o, const QByteArray &v) { o.m_nBrightness = asInt(v); }));
        f.push_back(pic("frame inset", p, [](CPictureObj &o, const QByteArray &v) { o.m_nFrameInset = asInt(v); }));
        f.push_back(pic("frame width", p, [](CPictureObj &o, const QByteArray &v) { o.m_nFrameWidth = asInt(v); }));
        f.push_back(pic("bounds left", p, [](CPictureObj &o, const QByteArray &v) { o.m_rcBounds.left = asInt(v); }));
        f.push_back(pic("bounds bottom", p, [](CPictureObj &o, const QByteArray &v) { o.m_rcBounds.bottom = asInt(v); }));
        f.push_back(pic("crop x", p, [](CPictureObj &o, const QByteArray &v) { o.m_rcCrop.moveLeft(asInt(v)); }));
        f.push_back(pic("crop right", p, [](CPictureObj &o, const QByteArray &v) {
            o.m_rcCrop.setWidth(asInt(v) - o.m_rcCrop.left()); // stored as left + width
        }));
        f.push_back(pic("outline x", p, [](CPictureObj &o, const QByteArray &v) {
            const QPointF p0 = o.m_path.point(0);
            o.SetCorners(QPointF(asFloat(v), p0.y()), o.m_path.point(1), o.m_path.point(2), o.m_path.point(3));
        }));
        f.push_back(txt("font size", p, [](CPictureObj &o, const QByteArray &v) { o.m_nFontSize = asInt(v); }));
        f.push_back(txt("text style", p, [](CPictureObj &o, const QByteArray &v) { o.m_nTextStyle = asInt(v); }));
        f.push_back(txt("text angle", p, [](CPictureObj &o, const QByteArray &v) { o.m_nAngle = asInt(v); }));
        f.push_back(txt("text right", p, [](CPictureObj &o, const QByteArray &v) { o.m_rcBounds.right = asInt(v); }));
        f.push_back(txt("text outline y", p, [](CPictureObj &o, const QByteArray &v) {
            QVector<QPointF> pts = o.m_path.points();
            pts[1].setY(asFloat(v));
            qb::GraphicsPath path;
            path.setPointsAndTypes(pts, o.m_path.types());
            o.SetPath(&path);
        }));
    }
    f.push_back({"poster width", ProductPoster, [](CDrelmoDoc &d, const QByteArray &v) { d.m_nPageWidth = asInt(v); }});
    f.push_back({"poster height", ProductPoster, [](CDrelmoDoc &d, const QByteArray &v) { d.m_nPageHeight = asInt(v); }});
    f.push_back({"page number size", ProductBook,
                 [](CDrelmoDoc &d, const QByteArray &v) { d.m_nPageNumberSize = asInt(v); }});
    f.push_back({"page number position", ProductBook,
                 [](CDrelmoDoc &d, const QByteArray &v) { d.m_nPageNumberPosition = asInt(v); }});
    f.push_back({"page design", ProductBook, [](CDrelmoDoc &d, const QByteArray &v) { d.m_pages[1]->m_nDesign = asInt(v); }});
    f.push_back({"start year", ProductCalendar, [](CDrelmoDoc &d, const QByteArray &v) { d.m_nStartYear = asInt(v); }});
    f.push_back({"start month", ProductCalendar, [](CDrelmoDoc &d, const QByteArray &v) { d.m_nStartMonth = asInt(v); }});
    f.push_back(cal("month code", [](CPictureObjList &p, const QByteArray &v) { p.m_nMonthCode = asInt(v); }));
    f.push_back(cal("year", [](CPictureObjList &p, const QByteArray &v) { p.m_nYear = asInt(v); }));
    f.push_back(cal("title font size", [](CPictureObjList &p, const QByteArray &v) { p.m_nTitleFontSize = asInt(v); }));
    f.push_back(cal("year align", [](CPictureObjList &p, const QByteArray &v) { p.m_nYearAlign = asInt(v); }));
    f.push_back(cal("grid split", [](CPictureObjList &p, const QByteArray &v) { p.m_nGridSplit = asInt(v); }));
    f.push_back(cal("grid lines", [](CPictureObjList &p, const QByteArray &v) { p.m_nGridLines = asInt(v); }));
    f.push_back(cal("weekday position", [](CPictureObjList &p, const QByteArray &v) { p.m_nWeekdayPos = asInt(v); }));
    f.push_back(cal("notes split", [](CPictureObjList &p, const QByteArray &v) { p.m_nNotesSplit = asInt(v); }));
    f.push_back(cal("notes lines", [](CPictureObjList &p, const QByteArray &v) { p.m_nNotesLines = asInt(v); }));
    f.push_back(cal("grid width", [](CPictureObjList &p, const QByteArray &v) { p.m_rcGrid.setWidth(asFloat(v)); }));
    f.push_back(cal("month box y", [](CPictureObjList &p, const QByteArray &v) { p.m_rcMonth.moveTop(asFloat(v)); }));
    return f;
}

QByteArray int32Bytes(int32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); }
QByteArray floatBytes(float v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); }

} // namespace

// Every stored number at the ends of an int, and NaN and infinity where a float
// is stored: the file is read or refused, never a fault; one that is read draws,
// is written again and that file is read again. Sizes no page can have and
// coordinates that are no number are refused.
TEST_F(ProjectFileTest, ExtremeNumbersInEveryStoredFieldAreReadOrRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::Ok; });
    // One reader and one re-reader per product, as the designer opens one file after another.
    std::unique_ptr<CDrelmoDoc> readers[4], rereaders[4];
    for (int p = 0; p < 4; ++p) {
        readers[p] = newProject(p);
        rereaders[p] = newProject(p);
    }
    for (const StoredField &field : storedFields()) {
        const int p = field.product;
        const std::string what = std::string(field.name) + " of product " + std::to_string(p);
        const bool isFloat = QByteArray(field.name).contains("outline") || QByteArray(field.name).contains("box") ||
                             QByteArray(field.name).contains("grid width");
        // Where the value lies in the file: the only place of an unlikely value.
        const QByteArray sentinel = isFloat ? floatBytes(1234.5678f) : int32Bytes(0x2468ACE1);
        auto d = newProject(p);
        fillPage(*d->m_pages[contentPage(p)], qpath("pics/photo.jpg"));
        field.set(*d, sentinel);
        const QByteArray marked = save(*d, QStringLiteral("marked") + kExt[p]);
        const qsizetype at = marked.indexOf(sentinel);
        ASSERT_GE(at, 0) << what;
        ASSERT_EQ(marked.indexOf(sentinel, at + 1), -1) << what;

        std::vector<QByteArray> extremes = {int32Bytes(INT32_MIN), int32Bytes(INT32_MAX), int32Bytes(-1)};
        if (isFloat)
            extremes = {floatBytes(nan), floatBytes(inf), floatBytes(-inf), floatBytes(3e38f), floatBytes(-3e38f)};
        for (const QByteArray &value : extremes) {
            QByteArray bad = marked;
            bad.replace(at, 4, value);
            const QString in = QStringLiteral("extreme") + kExt[p];
            qbtest::writeFile(path(in.toStdString()), bad.toStdString());
            CDrelmoDoc *back = readers[p].get();
            if (!back->OnOpenDocument(qpath(in.toStdString())))
                continue;
            const bool notANumber = isFloat && !std::isfinite(asFloat(value));
            EXPECT_FALSE(notANumber) << what << ": a coordinate that is no number was read";
            const bool posterTooLarge = p == ProductPoster && QByteArray(field.name).startsWith("poster") &&
                                        asInt(value) == INT32_MAX;
            EXPECT_FALSE(posterTooLarge) << what << ": a poster larger than any page was read";
            QImage image(200, 200, QImage::Format_RGB32);
            {
                QPainter painter(&image);
                painter.scale(0.05, 0.05);
                CPictureObjList &page = *back->m_pages[contentPage(p)];
                if (p == ProductCalendar) {
                    page.BuildCalendarGrid(&back->m_holidayDates);
                    page.GetGridCellSize();
                }
                for (bool output : {false, true})
                    page.Draw(p, &painter, page.m_rcBackground.width(), page.m_rcBackground.height(), true, output,
                              false);
            }
            const QString again = QStringLiteral("again") + kExt[p];
            if (back->OnSaveDocument(qpath(again.toStdString()))) {
                EXPECT_TRUE(rereaders[p]->OnOpenDocument(qpath(again.toStdString()))) << what << ": written but not read";
            }
        }
    }
    qb::setMessageHandler(nullptr);
}

// A picture path that names a FIFO is no picture: the project opens at once
// instead of waiting for a writer. Should the reader ever wait, a writer opens
// the FIFO after a minute so that the test ends, and fails on that rescue.
TEST_F(ProjectFileTest, PicturePathThatIsAFifoDoesNotBlockOpening)
{
    auto d = newProject(ProductCards);
    fillPage(*d->m_pages[0], qpath("pics/photo.jpg"));
    save(*d, QStringLiteral("fifo.qkr"));
    std::filesystem::rename(path("pics/photo.jpg"), path("pics/photo.keep"));
    ASSERT_EQ(mkfifo(path("pics/photo.jpg").c_str(), 0600), 0);
    std::atomic<bool> done{false}, rescued{false};
    std::thread rescue([&] {
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            rescued = true;
            const int fd = ::open(path("pics/photo.jpg").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::Ok; });
    auto back = newProject(ProductCards);
    EXPECT_TRUE(back->OnOpenDocument(qpath("fifo.qkr")));
    done = true;
    rescue.join();
    EXPECT_FALSE(rescued) << "the opening waited for a writer of the FIFO";
    const CPictureObj *pic = back->m_pages[0]->GetTail();
    EXPECT_TRUE(pic->m_bPlaceholder); // asked for and declined
    qb::setMessageHandler(nullptr);
}

namespace {

// A PNG whose header reads but whose pixel data does not decode (the image
// data's check sum is broken).
void breakPngData(const std::string &file)
{
    std::string bytes = qbtest::readFile(file);
    const size_t idat = bytes.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    for (size_t i = idat + 8; i < idat + 40 && i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ 0x5A);
    qbtest::writeFile(file, bytes);
}

std::vector<const CPictureObj *> picturesOf(const CDrelmoDoc &d)
{
    std::vector<const CPictureObj *> out;
    for (const CPictureObjList *page : d.m_pages)
        for (const CPictureObj *o : page->Objects())
            if (!o->m_bText && !o->m_strPicturePath.isEmpty())
                out.push_back(o);
    return out;
}

} // namespace

// Opening reads the document and each picture's header; the previews come
// from worker threads and are taken in on this thread. Until then the project
// is whole: saving meanwhile writes what the file holds, and a picture that
// does not decode ends as a missing picture keeping its stored paths.
TEST_F(ProjectFileTest, PreviewsArriveAfterTheDocumentAndNothingIsLostMeanwhile)
{
    QImage img(640, 480, QImage::Format_RGB32);
    for (int i = 0; i < 12; ++i) {
        img.fill(QColor::fromHsv(i * 30, 200, 200));
        ASSERT_TRUE(img.save(qpath("pics/p" + std::to_string(i) + ".jpg")));
    }
    ASSERT_TRUE(img.save(qpath("pics/damaged.png")));
    auto d = newProject(ProductBook);
    d->m_nPageCount = 6;
    for (int i = 0; i < 12; ++i)
        fillPage(*d->m_pages[size_t(1 + i / 2)], qpath("pics/p" + std::to_string(i) + ".jpg"));
    fillPage(*d->m_pages[0], qpath("pics/damaged.png"));
    fillPage(*d->m_pages[3], qpath("pics/p0.jpg")); // the same file twice, decoded once
    const QByteArray original = save(*d, QStringLiteral("open.qgb"));
    breakPngData(path("pics/damaged.png"));
    ASSERT_FALSE(qb::imageFileSize(qpath("pics/damaged.png")).isEmpty()) << "the header must still read";

    // Read: every picture as the file has it, no preview yet.
    auto back = newProject(ProductBook);
    ASSERT_TRUE(back->OnOpenDocument(qpath("open.qgb")));
    EXPECT_TRUE(back->PicturesLoading());
    EXPECT_EQ(back->PicturesOutstanding(), 13);
    EXPECT_TRUE(sameProject(describe(*back), describe(*d)));
    for (const CPictureObj *o : picturesOf(*back)) {
        EXPECT_EQ(o->GetPreview(), nullptr);
        EXPECT_EQ(o->GetImageSize(), QSize(640, 480));
    }
    // Saved while loading: the same bytes.
    back->m_bWarnings = false;
    EXPECT_EQ(save(*back, QStringLiteral("meanwhile.qgb")), original);

    back->FinishPictureLoading();
    EXPECT_FALSE(back->PicturesLoading());
    int previews = 0, missing = 0;
    for (const CPictureObj *o : picturesOf(*back)) {
        if (o->m_strPicturePath.endsWith(QLatin1String("damaged.png"))) {
            EXPECT_TRUE(o->m_bMissing && o->m_bPlaceholder);
            EXPECT_EQ(o->GetPreview(), nullptr);
            ++missing;
        } else {
            ASSERT_NE(o->GetPreview(), nullptr) << o->m_strPicturePath.toStdString();
            EXPECT_EQ(o->GetPreview()->size(), CPictureObj::PreviewSize(640, 480));
            ++previews;
        }
    }
    EXPECT_EQ(previews, 13);
    EXPECT_EQ(missing, 1);
    // The same previews as decoding while reading would make.
    CPictureObj direct;
    direct.m_nContrast = 35;
    direct.m_nBrightness = -12;
    ASSERT_EQ(direct.LoadPicture(qpath("pics/p2.jpg")), 1);
    EXPECT_EQ(*back->m_pages[2]->GetTail()->GetPreview(), *direct.GetPreview());
    EXPECT_EQ(save(*back, QStringLiteral("after.qgb")), original);
}

// Opened without previews (the command-line output does so), a project is
// read from its pictures' headers and nothing is decoded: the same pictures,
// pixel sizes, quality levels and saved bytes as opening with previews, a
// file gone missing (asked for, declined) a missing picture in both. A file
// whose data does not decode is found by the pass that reads it: with
// previews the preview's decode marks it missing (and the document lists it
// with the reason); without, it stays as the project has it, and drawing its
// page for output names it.
TEST_F(ProjectFileTest, OpeningWithoutPreviewsKeepsEverythingButThePreviews)
{
    qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::Ok; });
    QImage img(640, 480, QImage::Format_RGB32);
    for (int i = 0; i < 6; ++i) {
        img.fill(QColor::fromHsv(i * 50, 200, 200));
        ASSERT_TRUE(img.save(qpath("pics/k" + std::to_string(i) + ".jpg")));
    }
    ASSERT_TRUE(img.save(qpath("pics/damaged.png")));
    ASSERT_TRUE(img.save(qpath("pics/gone.jpg")));
    auto d = newProject(ProductBook);
    d->m_nPageCount = 4;
    for (int i = 0; i < 6; ++i)
        fillPage(*d->m_pages[size_t(1 + i / 2)], qpath("pics/k" + std::to_string(i) + ".jpg"));
    fillPage(*d->m_pages[0], qpath("pics/damaged.png"));
    fillPage(*d->m_pages[3], qpath("pics/gone.jpg"));
    const QByteArray original = save(*d, QStringLiteral("both.qgb"));
    breakPngData(path("pics/damaged.png"));
    std::filesystem::remove(path("pics/gone.jpg"));

    auto opened = [&](bool keep) {
        auto doc = newProject(ProductBook);
        doc->m_bKeepPreviews = keep;
        EXPECT_TRUE(doc->OnOpenDocument(qpath("both.qgb")));
        doc->FinishPictureLoading();
        doc->m_bWarnings = false;
        return doc;
    };
    auto with = opened(true), without = opened(false);
    const QString damaged = qpath("pics/damaged.png");
    auto apartFromDamaged = [&damaged](QString description) {
        QStringList lines = description.split(QLatin1Char('\n'));
        lines.removeIf([&damaged](const QString &l) { return l.contains(damaged); });
        return lines.join(QLatin1Char('\n'));
    };
    EXPECT_TRUE(sameProject(apartFromDamaged(describe(*without)), apartFromDamaged(describe(*with))));
    const auto kept = picturesOf(*with), bare = picturesOf(*without);
    ASSERT_EQ(kept.size(), bare.size());
    int missingKept = 0, missingBare = 0, declinedKept = 0, declinedBare = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const std::string name = kept[i]->m_strPicturePath.toStdString();
        if (kept[i]->m_strPicturePath == damaged) {
            EXPECT_TRUE(kept[i]->m_bMissing);
            EXPECT_FALSE(bare[i]->m_bMissing) << "not decoded, so not known damaged yet";
        } else {
            EXPECT_EQ(bare[i]->m_bMissing, kept[i]->m_bMissing) << name;
            EXPECT_EQ(bare[i]->m_bPlaceholder, kept[i]->m_bPlaceholder) << name;
        }
        EXPECT_EQ(bare[i]->GetImageSize(), kept[i]->GetImageSize()) << name;
        EXPECT_EQ(bare[i]->m_nQuality, kept[i]->m_nQuality) << name;
        EXPECT_EQ(bare[i]->GetPreview(), nullptr) << name;
        EXPECT_EQ(kept[i]->GetPreview() != nullptr, !kept[i]->m_bMissing && !kept[i]->m_bPlaceholder) << name;
        missingKept += kept[i]->m_bMissing;
        missingBare += bare[i]->m_bMissing;
        declinedKept += kept[i]->m_bPlaceholder && !kept[i]->m_bMissing;
        declinedBare += bare[i]->m_bPlaceholder && !bare[i]->m_bMissing;
    }
    EXPECT_EQ(missingKept, 2) << "the file that does not decode, and the file gone";
    EXPECT_EQ(missingBare, 1) << "the file gone";
    EXPECT_EQ(declinedKept, 0);
    EXPECT_EQ(declinedBare, 0);
    ASSERT_EQ(with->DamagedPicturesOpened().size(), 1u);
    EXPECT_EQ(with->DamagedPicturesOpened()[0].first, damaged);
    EXPECT_FALSE(with->DamagedPicturesOpened()[0].second.ok());
    EXPECT_TRUE(without->DamagedPicturesOpened().empty());

    qb::takeOutputFailures();
    QImage sheet(without->m_nPageWidth / 4, without->m_nPageHeight / 4, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    {
        QPainter p(&sheet);
        p.scale(0.25, 0.25);
        without->m_pages[0]->Draw(ProductBook, &p, without->m_nPageWidth, without->m_nPageHeight, false, true, false);
    }
    const QStringList failures = qb::takeOutputFailures();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(damaged)) << failures[0].toStdString();

    // Both save the project as it was read: the damaged picture and the one
    // not found as the file had them.
    const QByteArray saved = save(*without, QStringLiteral("without.qgb"));
    EXPECT_EQ(saved, original);
    EXPECT_EQ(save(*with, QStringLiteral("with.qgb")), saved);
    qb::setMessageHandler(nullptr);
}

// Opening another project, starting a new one, deleting a picture or closing
// the document while previews are on their way drops them safely: the workers
// stop, and nothing is written into objects that are gone.
TEST_F(ProjectFileTest, WorkStillOutstandingIsDroppedSafely)
{
    QImage img(1600, 1200, QImage::Format_RGB32);
    for (int i = 0; i < 24; ++i) {
        img.fill(QColor::fromHsv(i * 15, 180, 220));
        ASSERT_TRUE(img.save(qpath("pics/q" + std::to_string(i) + ".jpg")));
    }
    auto d = newProject(ProductBook);
    d->m_nPageCount = 12;
    for (int i = 0; i < 24; ++i)
        fillPage(*d->m_pages[size_t(1 + i / 2)], qpath("pics/q" + std::to_string(i) + ".jpg"));
    save(*d, QStringLiteral("many.qgb"));
    auto small = newProject(ProductBook);
    fillPage(*small->m_pages[1], qpath("pics/photo.jpg"));
    const QByteArray smallBytes = save(*small, QStringLiteral("small.qgb"));

    struct Case {
        const char *name;
        std::function<void(CDrelmoDoc &)> then;
    } const cases[] = {
        {"another project", [&](CDrelmoDoc &doc) { ASSERT_TRUE(doc.OnOpenDocument(qpath("small.qgb"))); }},
        {"new project", [](CDrelmoDoc &doc) { doc.OnNewDocument(); }},
        {"a picture deleted", [](CDrelmoDoc &doc) {
             CPictureObjList &page = *doc.m_pages[1];
             CPictureObj *gone = page.GetTail();
             ASSERT_TRUE(page.RemoveObject(gone));
             delete gone;
         }},
        {"the document closed", [](CDrelmoDoc &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = newProject(ProductBook);
        ASSERT_TRUE(doc->OnOpenDocument(qpath("many.qgb")));
        ASSERT_TRUE(doc->PicturesLoading());
        doc->TakeArrivedPictures();
        c.then(*doc);
        doc->FinishPictureLoading();
        EXPECT_FALSE(doc->PicturesLoading());
        for (const CPictureObj *o : picturesOf(*doc))
            EXPECT_TRUE(o->GetPreview() != nullptr || o->m_bPlaceholder) << o->m_strPicturePath.toStdString();
        if (std::string(c.name) == "another project") {
            doc->m_bWarnings = false;
            EXPECT_EQ(save(*doc, QStringLiteral("small-again.qgb")), smallBytes);
        }
    }
}

// A design file a project names is this installation's own when the project
// names another's that is gone, and the format's own file when the design
// made one file for every format before; a file that is there, no code, a
// name outside the designs or leading out of them stays as stored.
TEST_F(ProjectFileTest, DesignFilesNamedElsewhereOrOfOldAreThisInstallationsOwn)
{
    const QString here = qpath("here"), old = qpath("old"), gone = qpath("gone");
    const QString poster = here + "/Themen/Poster/";
    for (const QString &file : {poster + "scrap_poster_SBP3045.png", poster + "scrap_poster_.png", poster + "alt.png",
                                poster + "alt_SBP3045.png", poster + "ordner_SBP3045.png/x", poster + "x_/y",
                                here + "/Themen/Buch/Nacht_Links.png", here + "/geheim.png", here + "/geheim_SBP3045.png",
                                old + "/Themen/Poster/scrap_poster.png"}) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
    }
    const QString own = poster + "scrap_poster_SBP3045.png";
    const struct {
        const char *what;
        QString stored;
        const char *code;
        QString expected; // empty: as stored
    } cases[] = {
        {"another installation's, gone", gone + "/Themen/Buch/nacht_links.png", "", here + "/Themen/Buch/Nacht_Links.png"},
        {"another's old name", gone + "/Themen/Poster/scrap_poster.png", "SBP3045", own},
        {"this one's old name", poster + "scrap_poster.png", "SBP3045", own},
        {"Windows separators, other case", "C:\\Programme\\Quenbrook\\THEMEN\\Poster\\Scrap_Poster.PNG", "SBP3045", own},
        {"the name itself before the format's", gone + "/Themen/Poster/alt.png", "SBP3045", poster + "alt.png"},
        {"there under the old name", old + "/Themen/Poster/scrap_poster.png", "SBP3045", {}},
        {"no code", gone + "/Themen/Poster/scrap_poster.png", "", {}},
        {"no file of the format", gone + "/Themen/Poster/scrap_poster.png", "SBP5075", {}},
        {"a folder of the format's name", gone + "/Themen/Poster/ordner.png", "SBP3045", {}},
        {"out of the designs", gone + "/Themen/Poster/../../geheim.png", "SBP3045", {}},
        {"a code that leads elsewhere", gone + "/Themen/Poster/x.png", "/../../../geheim", {}},
        {"no design file", gone + "/bilder/scrap_poster.png", "SBP3045", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(designFileHere(c.stored, here, QLatin1String(c.code)), c.expected.isEmpty() ? c.stored : c.expected);
        EXPECT_EQ(designFileHere(c.stored, QString(), QLatin1String(c.code)), c.stored) << "no program folder";
    }
}
