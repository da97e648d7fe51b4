// The page view's clipboard and keys: copy and paste of page objects (the
// private record and the PNG for other programs, the cascade, damaged
// records), the arrow steps on and off the grid, Delete on release, and the
// layout export judged by xmllint and read back through the layout reader.
#include "ViewFixture.h"

#include "pages/LayoutReader.h"
#include "platform/Archive.h"
#include "platform/DataFolder.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

namespace {

using qbtest::ViewTest;

// Tests that take objects to the system clipboard and back through the real view. A test opens a
// product, places objects straight on the page, copies or plants a record by hand, and then judges
// the page by its head object, since a new object goes in at the front. The clipboard outlives a
// single test, so it is emptied before each one; otherwise a format check could pass on what an
// earlier test left there.
class ClipboardTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        QGuiApplication::clipboard()->clear();
    }
    // Ask again after each copy: Qt may drop the returned object as soon as the clipboard's
    // content changes.
    const QMimeData *clip() const { return QGuiApplication::clipboard()->mimeData(); }
};

TEST_F(ClipboardTest, CopyOffersOurRecordAndAPngAndPastesCascade)
{
    start("/buch");
    m_view->GoToPage(3);
    const QString file = pictureFile("red.png", Qt::red, QSize(400, 300));
    CPictureObj *obj = place(file, PageRect(500, 400, 1700, 1300));
    // Distinct values, so that a lost field shows in the copy. The colour's three bytes all
    // differ, so swapped red and blue would show too.
    obj->m_nContrast = 30;
    obj->m_nFrameWidth = 7;
    obj->m_crFrame = 0x123456;
    m_view->Select(obj);
    // Cleared here so that the later check proves that something after this point marked the
    // document as changed.
    m_doc->SetModifiedFlag(false);

    ASSERT_TRUE(m_view->CopySelection());
    ASSERT_TRUE(clip()->hasFormat(CDrelmoView::kClipboardMime));
    ASSERT_TRUE(clip()->hasFormat("image/png"));
    QImage png;
    ASSERT_TRUE(png.loadFromData(clip()->data("image/png"), "PNG"));
    // The PNG has the size of the preview, which the test does not take to be the 400x300 of the
    // file.
    EXPECT_EQ(png.size(), obj->GetPreview()->size());
    EXPECT_EQ(png.pixelColor(10, 10), QColor(Qt::red));

    // Three pastes on the same page: each 100 units further right and down.
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(m_view->PasteObject());
        CPictureObj *copy = page().Objects().front();
        EXPECT_EQ(m_view->Selected(), copy);
        // The offset counts from the copied object, not from the last copy: the second paste lies
        // at 500 + 200 and 400 + 200, that is (700, 600, 1900, 1500).
        EXPECT_EQ(copy->m_rcBounds, PageRect(500 + 100 * n, 400 + 100 * n, 1700 + 100 * n, 1300 + 100 * n));
        EXPECT_EQ(copy->m_rcArea, copy->m_rcBounds);
        // The outline must move by the same amount as the bounds, or the copy would be drawn away
        // from its frame.
        EXPECT_EQ(copy->m_path.point(0), obj->m_path.point(0) + QPointF(100 * n, 100 * n));
        EXPECT_EQ(copy->m_strPicturePath, file);
        EXPECT_EQ(copy->m_nContrast, 30);
        EXPECT_EQ(copy->m_nFrameWidth, 7);
        EXPECT_EQ(copy->m_crFrame, COLORREF(0x123456));
        EXPECT_EQ(copy->m_rcCrop, obj->m_rcCrop);
        ASSERT_NE(copy->GetPreview(), nullptr);
        EXPECT_EQ(copy->GetPreview()->pixelColor(5, 5), QColor(Qt::red));
    }
    EXPECT_EQ(page().Objects().size(), 4u);
    // One entry for each paste. Four objects show the file, but three are expected, so the picture
    // set down by the test itself does not count.
    EXPECT_EQ(m_doc->m_usedPictures.count(file), 3);
    EXPECT_TRUE(m_doc->IsModified());

    // On another page the copy keeps the copied object's place.
    m_view->GoToPage(4);
    ASSERT_TRUE(m_view->PasteObject());
    // These are the bounds of the third paste, 500 + 300 and 400 + 300: the offset reached so far
    // is kept, and the change of page adds no further 100.
    EXPECT_EQ(page().Objects().front()->m_rcBounds, PageRect(800, 700, 2000, 1600));

    // Undo takes the paste back.
    m_view->Undo();
    EXPECT_TRUE(page().Objects().empty());
}

TEST_F(ClipboardTest, TextsTravelWithoutAPictureAndEmptyFramesNotAtAll)
{
    start("/buch");
    auto text = std::make_unique<CPictureObj>();
    text->SetTextFlag(1);
    // A long text takes the longer length prefix and must come back whole.
    const QString words = QString("Grüße aus Köln ").repeated(30);
    text->SetText({QStringLiteral("Liberation Sans"), words, 48, 1 | TextAlignCenter, 0x0000FF});
    const PageRect r(300, 300, 2000, 700);
    text->SetBoundsRect(r);
    text->SetAreaRect(r);
    // Laid out before the copy, so that the original has an outline to compare the pasted one
    // with.
    text->BuildTextPath();
    // The page takes over the object; from here on the returned pointer is the one to use, as the
    // unique_ptr is empty.
    CPictureObj *t = page().AddHead(std::move(text));
    m_view->Select(t);
    ASSERT_TRUE(m_view->CopySelection());
    EXPECT_FALSE(clip()->hasFormat("image/png"));
    // Qt keeps images under a type of its own as well, so the absence of the PNG format alone
    // would not prove that no image is offered.
    EXPECT_FALSE(clip()->hasImage());
    ASSERT_TRUE(m_view->PasteObject());
    const CPictureObj *copy = page().Objects().front();
    EXPECT_EQ(copy->m_bText, 1);
    EXPECT_EQ(copy->m_strText, words);
    EXPECT_EQ(copy->m_strFontName, "Liberation Sans");
    EXPECT_EQ(copy->m_nFontSize, 48);
    EXPECT_EQ(copy->m_nTextStyle, 1 | TextAlignCenter);
    EXPECT_EQ(copy->m_crText, COLORREF(0x0000FF));
    // Number and kind of the points are compared, not their positions, because a paste on the same
    // page is shifted.
    ASSERT_EQ(copy->m_path.pointCount(), t->m_path.pointCount());
    EXPECT_EQ(copy->m_path.types(), t->m_path.types());

    // An empty frame is not copied; the clipboard keeps what it had.
    auto frame = std::make_unique<CPictureObj>();
    frame->m_bPlaceholder = true;
    frame->SetBoundsRect(r);
    m_view->Select(page().AddHead(std::move(frame)));
    EXPECT_FALSE(m_view->CopySelection());
    // Reads the content rather than asking for the format: a record of the frame would have the
    // same format, but not these words.
    EXPECT_EQ(CDrelmoView::ReadObjectRecord(clip()->data(CDrelmoView::kClipboardMime), nullptr)->m_strText, words);
}

// Reads a record back value by value in the order it is written. The archive has no field names,
// so one field added, dropped or of another width shifts everything after it; the rectangles at
// the end therefore check the lengths of all the skipped fields before them. Whoever changes the
// order here changes what other running designers can paste.
TEST_F(ClipboardTest, ARecordIsTheFieldsInOrder)
{
    CPictureObj o;
    o.m_nReserved1 = 7;
    o.m_strPicturePath = QStringLiteral("a.jpg");
    // The two rectangles are built differently: the bounds from left, top, right and bottom, the
    // crop from x, y, width and height.
    o.m_rcBounds = PageRect(1, 2, 3, 4);
    o.m_rcCrop = QRect(-5, 6, 100, 50);
    o.SetCorners(QPointF(1, 2), QPointF(3, 2), QPointF(3, 4), QPointF(1, 4));
    qb::Archive ar(CDrelmoView::WriteObjectRecord(o, 9));
    EXPECT_EQ(ar.readInt32(), 9); // source page
    EXPECT_EQ(ar.readInt32(), 7);
    EXPECT_EQ(ar.readInt32(), 0);
    EXPECT_EQ(ar.readString(), "a.jpg");
    // The text prefix of the project files: 0xFF, 0xFFFE, then the length.
    const QByteArray data = CDrelmoView::WriteObjectRecord(o, 9);
    // Offset 12 skips the three four-byte integers at the start. The 0xFFFE is stored low byte
    // first, and 5 is the length of "a.jpg".
    EXPECT_EQ(data.mid(12, 4), QByteArray("\xFF\xFE\xFF\x05", 4));
    EXPECT_EQ(ar.readString(), QString());
    for (int i = 0; i < 2; ++i)
        ar.readInt32(); // flip, angle
    for (int i = 0; i < 4; ++i)
        ar.readBool();
    ar.readString();
    ar.readString();
    for (int i = 0; i < 3; ++i)
        ar.readInt32(); // size, style, colour
    ar.readInt32();     // text flag
    ar.readInt32();     // quality
    int32_t l, t, r, b;
    ar.readRectLTRB(l, t, r, b);
    EXPECT_EQ(QRect(QPoint(l, t), QPoint(r, b)), QRect(QPoint(1, 2), QPoint(3, 4)));
    ar.readRectLTRB(l, t, r, b);
    // The right edge is -5 + 100 = 95 and the bottom 6 + 50 = 56. QRect::right() and bottom()
    // would give one less, 94 and 55.
    EXPECT_EQ(std::vector<int>({l, t, r, b}), std::vector<int>({-5, 6, 95, 56})); // x, y, x + w, y + h
}

// Damages one good record in seven ways and gives each to the reader and to the view. A refusal
// has to be complete: a null object from the reader, false from the paste and an unchanged page.
TEST_F(ClipboardTest, ADamagedRecordPastesNothing)
{
    start("/buch");
    CPictureObj o;
    o.m_bText = 1;
    o.m_strText = QStringLiteral("Hallo");
    o.m_rcBounds = PageRect(100, 100, 900, 400);
    o.SetCorners(QPointF(100, 100), QPointF(900, 100), QPointF(900, 400), QPointF(100, 400));
    const QByteArray good = CDrelmoView::WriteObjectRecord(o, 0);
    // The record ends with the point count, four bytes, and four corners of nine bytes each, so
    // the count starts 40 bytes before the end.
    const int pointsAt = good.size() - 4 * 9 - 4;

    // Works on a copy, so one case does not spoil the next, and writes the low byte first whatever
    // the machine's own order is.
    auto withInt = [&](int at, int32_t v) {
        QByteArray d = good;
        qToLittleEndian(v, d.data() + at);
        return d;
    };
    // Before the point count: a flag, six integers, a flag, three integers and the two rectangles.
    const int boundsAt = pointsAt - 1 - 24 - 1 - 12 - 16 - 16;
    // If the record's layout changes, the patched bytes would hit another field and the case might
    // pass for the wrong reason; this stops the test first.
    ASSERT_EQ(qFromLittleEndian<int32_t>(good.constData() + boundsAt), 100) << "offset table is off";
    // Cutting five bytes ends inside the last nine-byte point. 0x10000000 points of nine bytes
    // come to 2,415,919,104 bytes, beyond a signed 32-bit integer, so a length check by plain int
    // multiplication would overflow. The string case announces 240 characters with two bytes
    // behind it; its literal is split because "ab" would otherwise be read as further hex digits.
    struct Case {
        const char *name;
        QByteArray record;
    } const cases[] = {
        {"cut in the outline", good.left(good.size() - 5)},
        {"cut before the outline", good.left(pointsAt)},
        {"a point count beyond the record", withInt(pointsAt, 0x10000000)},
        {"a negative point count", withInt(pointsAt, -1)},
        {"bounds far off any page", withInt(boundsAt, std::numeric_limits<int32_t>::min())},
        {"a string longer than the record", good.left(12) + QByteArray("\xFF\xFE\xFF\xF0" "ab", 6)},
        {"nothing at all", QByteArray()},
    };
    // The control: without a readable original, a reader that refuses everything would pass all
    // the cases.
    ASSERT_NE(CDrelmoView::ReadObjectRecord(good, nullptr), nullptr);
    EXPECT_EQ(CDrelmoView::ReadObjectRecord(good, nullptr)->m_rcBounds, o.m_rcBounds);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDrelmoView::ReadObjectRecord(c.record, nullptr), nullptr);
        // The clipboard takes ownership in setMimeData, so each round needs a new object and
        // nothing is deleted here.
        auto *mime = new QMimeData;
        mime->setData(CDrelmoView::kClipboardMime, c.record);
        QGuiApplication::clipboard()->setMimeData(mime);
        const size_t before = page().Objects().size();
        EXPECT_FALSE(m_view->PasteObject());
        EXPECT_EQ(page().Objects().size(), before);
    }
}

TEST_F(ClipboardTest, PasteIsRefusedWhereTheProductSaysSo)
{
    start("/kalender");
    CPictureObj o;
    o.m_bText = 1;
    o.m_rcBounds = PageRect(100, 100, 900, 400);
    auto *mime = new QMimeData;
    mime->setData(CDrelmoView::kClipboardMime, CDrelmoView::WriteObjectRecord(o, 1));
    QGuiApplication::clipboard()->setMimeData(mime);
    m_doc->SetCurrentPage(13);
    // The same record pastes on page 12 below, so this refusal comes from the page and not from
    // the record.
    EXPECT_FALSE(m_view->PasteObject());
    EXPECT_TRUE(page().Objects().empty());
    m_doc->SetCurrentPage(12);
    EXPECT_TRUE(m_view->PasteObject());

    // A picture copied in a designer on Windows comes with its kind of path.
    CPictureObj w;
    w.m_strPicturePath = QStringLiteral("C:\\Bilder\\Urlaub\\a.jpg");
    w.m_rcBounds = PageRect(100, 100, 900, 400);
    mime = new QMimeData;
    mime->setData(CDrelmoView::kClipboardMime, CDrelmoView::WriteObjectRecord(w, 1));
    QGuiApplication::clipboard()->setMimeData(mime);
    ASSERT_TRUE(m_view->PasteObject());
    // The drive letter goes and the backslashes turn into slashes. The test makes no such file,
    // and the paste still has to succeed.
    EXPECT_EQ(page().Objects().front()->m_strPicturePath, "/Bilder/Urlaub/a.jpg");

    m_doc->m_bScrapbook = true;
    // The clipboard still holds the record that was pasted a moment ago, so it is the scrapbook
    // flag that refuses.
    EXPECT_FALSE(m_view->PasteObject());
    EXPECT_FALSE(m_view->CopySelection());
}

// One chain in which each key starts from what the last one left. The paste selects its copy, so
// the cut removes the copy and obj stays valid for the Delete part.
TEST_F(ClipboardTest, KeysCopyCutPasteAndDeleteOnRelease)
{
    start("/buch");
    m_view->GoToPage(2);
    CPictureObj *obj = place(pictureFile("k.png", Qt::blue), PageRect(600, 600, 1400, 1200));
    m_view->Select(obj);
    QTest::keyClick(m_view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(clip()->hasFormat(CDrelmoView::kClipboardMime));
    QTest::keyClick(m_view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(page().Objects().size(), 2u);
    QTest::keyClick(m_view.get(), Qt::Key_X, Qt::ControlModifier); // cut the pasted one
    EXPECT_EQ(page().Objects().size(), 1u);
    EXPECT_EQ(m_view->Selected(), nullptr);
    QTest::keyClick(m_view.get(), Qt::Key_X, Qt::ControlModifier); // nothing selected: nothing goes
    EXPECT_EQ(page().Objects().size(), 1u);

    m_view->Select(obj);
    QTest::keyPress(m_view.get(), Qt::Key_Delete);
    EXPECT_EQ(page().Objects().size(), 1u) << "Delete acts on release";
    QTest::keyRelease(m_view.get(), Qt::Key_Delete);
    EXPECT_TRUE(page().Objects().empty());
}

// A step leads to the nearest line strictly before or after the edge, so an edge on a line still
// moves a whole step, as 120 to 60 shows. Forward, a line counts only below the extent: from 2950
// the next would be 3000 and the step is 0, while from 2900 it is 2940 and the step is 40.
TEST(GridSteps, ArrowsFindTheNextGridLine)
{
    struct Case {
        // Not the order of the call, which takes the extent before the grid width; both are int,
        // so the compiler would not notice a swap.
        int edge, g, extent;
        bool forward;
        int step;
    } const cases[] = {
        {130, 60, 3000, false, -10}, // to 120
        {130, 60, 3000, true, 50},   // to 180
        {120, 60, 3000, false, -60}, // to 60
        {50, 60, 3000, false, -50},  // before the first line: to 0
        {60, 60, 3000, false, -60},  // at the first line: to 0
        {2950, 60, 3000, true, 0},   // no line ahead: stays
        {2900, 60, 3000, true, 40},  // the last line below the extent
    };
    for (const Case &c : cases)
        EXPECT_EQ(CDrelmoView::GridStep(c.edge, c.extent, c.g, c.forward), c.step)
            << c.edge << (c.forward ? " forward" : " back");
}

TEST_F(ClipboardTest, ArrowKeysMoveByPlainOrGridSteps)
{
    start("/buch");
    m_view->GoToPage(2);
    CPictureObj *obj = place(pictureFile("a.png", Qt::green), PageRect(130, 400, 730, 800));
    m_view->Select(obj);
    m_doc->m_bGrid = false;
    QTest::keyClick(m_view.get(), Qt::Key_Right);
    // A plain arrow moves by 5 units, with Shift by 50.
    EXPECT_EQ(obj->m_rcBounds.left, 135);
    QTest::keyClick(m_view.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(obj->m_rcBounds.top, 450);

    m_doc->m_bGrid = true;
    const int g = std::max(m_doc->m_nPageWidth, m_doc->m_nPageHeight) / 50;
    QTest::keyClick(m_view.get(), Qt::Key_Left, Qt::ShiftModifier); // Shift changes nothing on the grid
    // Integer division rounds down to the line before: with g = 60, 135 becomes 120. The formula
    // fits only while 135 lies between two lines, because from a line the key goes a whole step
    // further.
    EXPECT_EQ(obj->m_rcBounds.left, 135 / g * g);
    QTest::keyClick(m_view.get(), Qt::Key_Down);
    // The line after the edge: with g = 60, 450 / 60 is 7, and (7 + 1) * 60 gives 480.
    EXPECT_EQ(obj->m_rcBounds.top, (450 / g + 1) * g);
}

// Points the user's data folder into the test's temporary folder, so the export writes there. The
// variable belongs to the whole process, hence it is taken back after each test.
class LayoutExportTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        setenv("XDG_DATA_HOME", (m_tmp / "data-home").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        ViewTest::TearDown();
    }
};

// Four objects, three on the left page and one on the right, are exported with the key and then
// checked three ways: as well-formed XML, through the reader and, for the parts a parser would
// forgive, byte by byte.
TEST_F(LayoutExportTest, CtrlLWritesTwoLayoutsThatXmllintAndOurReaderAccept)
{
    start("/buch");
    m_view->GoToPage(2);
    const int W = m_doc->m_nPageWidth, H = m_doc->m_nPageHeight;
    const QString file = pictureFile("l.png", Qt::gray);
    place(file, PageRect(100, 100, W / 4, H / 3));
    place(file, PageRect(200, H / 2, W / 3, H - 200), 30);
    // It touches the spine with its right edge, but its centre lies at W/2 - 200, and the centre
    // decides the page.
    place(file, PageRect(W / 2 - 400, 300, W / 2, 900)); // centre left of the spine
    auto text = std::make_unique<CPictureObj>();
    text->SetTextFlag(1);
    text->SetBoundsRect(PageRect(W / 2 + 300, 300, W - 300, 800));
    text->SetAreaRect(text->GetBoundsRect());
    // Now the text is object 0, this last picture 1, the turned one 2 and the first one 3.
    page().AddHead(std::move(text));

    QTest::keyClick(m_view.get(), Qt::Key_L, Qt::ControlModifier);
    const QString folder = CDrelmoView::LayoutExportFolder();
    EXPECT_TRUE(folder.startsWith(QString::fromStdString(m_tmp / "data-home"))) << folder.toStdString();
    EXPECT_FALSE(folder.startsWith(qb::dataFolder()));
    // The number takes two places, hence the blank before 2 and 3; the cover's -2 and -1 fill
    // both.
    const QString left = QDir(folder).filePath("layout_ 2.lpg"), right = QDir(folder).filePath("layout_ 3.lpg");
    ASSERT_TRUE(QFileInfo::exists(left));
    ASSERT_TRUE(QFileInfo::exists(right));

    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    ASSERT_FALSE(xmllint.isEmpty()) << "xmllint (libxml2-utils) is needed";
    for (const QString &f : {left, right}) {
        QProcess p;
        p.start(xmllint, {"--noout", f});
        // The exit code means something only once the process has ended.
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    LayoutRecord l, r;
    ASSERT_TRUE(qb::readLayoutFile(left, l));
    ASSERT_TRUE(qb::readLayoutFile(right, r));
    EXPECT_EQ(l.m_nImageCount, 3);
    // The text counts as an image frame: the file's list of texts is expected to be empty further
    // down.
    EXPECT_EQ(r.m_nImageCount, 1);
    EXPECT_TRUE(l.m_bSinglePage);
    // Front-most first: the last placed picture leads the left page.
    float pl, pt, pw, ph, pa;
    // Object 1, because the text at the head belongs to the right page; it is the first frame of
    // the left file.
    m_view->GetObjectLayoutPercent(page().Objects()[1], pl, pt, pw, ph, pa);
    EXPECT_NEAR(l.m_imageFrames[0].m_fLeft, pl, 0.001);
    EXPECT_NEAR(l.m_imageFrames[0].m_fWidth, pw, 0.001);
    m_view->GetObjectLayoutPercent(page().Objects()[2], pl, pt, pw, ph, pa);
    EXPECT_NEAR(l.m_imageFrames[1].m_fAngle, 30, 0.5);
    EXPECT_NEAR(l.m_imageFrames[1].m_fTop, pt, 0.001);
    QFile raw(right);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text2 = raw.readAll();
    // Exact bytes including tabs and line ends, which neither xmllint nor the reader would
    // complain about.
    EXPECT_TRUE(text2.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<layout>\n\t<info>\n"));
    EXPECT_TRUE(text2.contains("\t<text_items>\n\n\t</text_items>\n</layout>"));

    // The cover writes the numbers -2 and -1, also with nothing on it.
    m_view->GoToPage(0);
    EXPECT_EQ(m_view->ExportLayout(),
              QStringList({QDir(folder).filePath("layout_-2.lpg"), QDir(folder).filePath("layout_-1.lpg")}));
}

} // namespace
