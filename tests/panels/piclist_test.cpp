// The picture list: cards, the fill on worker threads, switching folders.
#include "app/QtTestApp.h"
#include "pages/DocFixture.h"

#include "document/DrelmoDoc.h"
#include "panels/DlgFile.h"
#include "panels/PicListForm.h"
#include "panels/PictureCard.h"
#include "platform/ImageLoader.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace qbtest;

namespace {

// A folder of `count` copies of one generated JPEG.
void makeJpegFolder(const QString &folder, int count, QSize size, const char *prefix = "IMG_")
{
    QDir().mkpath(folder);
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), 128);
    }
    const QString first = folder + QStringLiteral("/%1%2.jpg").arg(QLatin1String(prefix)).arg(0, 4, 10, QLatin1Char('0'));
    ASSERT_TRUE(img.save(first, "JPEG", 80));
    for (int i = 1; i < count; ++i)
        ASSERT_TRUE(QFile::copy(first, folder + QStringLiteral("/%1%2.jpg").arg(QLatin1String(prefix)).arg(i, 4, 10, QLatin1Char('0'))));
}

bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

QColor headerColour(const QListWidgetItem *item)
{
    return item->icon().pixmap(qb::kPictureCardSize).toImage().pixelColor(104, 26); // in the strip, beside the captions
}

class PicListTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        m_doc = makeDoc({QStringLiteral("/buch")});
        ASSERT_TRUE(m_doc->IsStartable());
        m_list = std::make_unique<CPicListForm>(nullptr, [this] { return m_doc.get(); });
        // Every decode is counted, and those on the user-interface thread apart.
        m_list->Loader().SetDecoder([this](const QString &path, QSize size) {
            ++m_decodes;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++m_uiDecodes;
            if (m_slowDecodeMs)
                QThread::msleep(m_slowDecodeMs);
            return qb::loadImageFileScaled(path, size);
        });
        DocumentUi ui;
        ui.stopPictureListFill = [this] {
            m_list->WaitForFillThread();
            m_decodesAtStop = m_decodes.load(); // nothing of the stopped fill decodes after this
        };
        ui.startPictureListFill = [this] { m_list->StartFillThread(); };
        CDrelmoDoc::SetUi(ui);
    }
    void TearDown() override
    {
        m_list.reset();
        m_doc.reset();
        DocTest::TearDown();
    }
    bool allDecoded()
    {
        for (int i = 0; i < m_list->List()->count(); ++i)
            if (!m_list->IsCardDecoded(i))
                return false;
        return true;
    }

    std::unique_ptr<CDrelmoDoc> m_doc;
    std::unique_ptr<CPicListForm> m_list;
    std::atomic<int> m_decodes{0};
    std::atomic<int> m_uiDecodes{0};
    std::atomic<int> m_slowDecodeMs{0};
    int m_decodesAtStop = 0;
};

} // namespace

TEST(PictureCard, FitsThePictureIntoItsBox)
{
    struct Case {
        int w, h;
        QRect box;
    } cases[] = {
        {4000, 3000, QRect(5, 34, 100, 75)},
        {3000, 4000, QRect(27, 34, 56, 75)},
        {1000, 500, QRect(5, 46, 100, 50)},
        {3000, 3000, QRect(17, 34, 75, 75)},
        {0, 0, QRect()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qb::pictureCardFitRect(c.w, c.h), c.box) << c.w << "x" << c.h;
}

TEST(PictureCard, ShortensLongNames)
{
    const struct {
        const char *name, *shown;
    } cases[] = {
        {"abcdefghij.jpg", "abcdefghij.jpg"},   // 14 characters: whole
        {"abcdefghijk.jpg", "abcdefghijk...."}, // 15: the first 12 and "..."
        {"a.jpg", "a.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qb::pictureCardName(QString::fromLatin1(c.name)), QString::fromLatin1(c.shown)) << c.name;
}

// Forty 12-megapixel photos: one card each, captioned with the file's own size,
// every decode off the user-interface thread; placed pictures get the blue strip.
TEST_F(PicListTest, FortyPhotosShowFortyCardsWithTheirFullSize)
{
    const QString folder = qpath("photos");
    makeJpegFolder(folder, 40, QSize(4000, 3000));
    m_doc->m_usedPictures = {folder + QStringLiteral("/IMG_0003.jpg"), folder + QStringLiteral("/img_0005.jpg")};

    m_doc->ScanPictureFolder(folder, false);
    // Placeholders for all pictures at once, before a picture is decoded.
    ASSERT_EQ(m_list->List()->count(), 40);
    EXPECT_EQ(m_doc->m_nPictureListState, 1);
    ASSERT_TRUE(waitFor([this] { return allDecoded() && !m_list->IsFillRunning(); }));

    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(m_list->CardPixelSize(i), QSize(4000, 3000)) << i;
    EXPECT_EQ(m_decodes.load(), 40);
    EXPECT_EQ(m_uiDecodes.load(), 0);

    const QColor placed = headerColour(m_list->List()->item(3));
    const QColor other = headerColour(m_list->List()->item(5)); // listed with other letter case
    EXPECT_GT(placed.blue(), placed.red() + 60);
    EXPECT_EQ(other.red(), other.blue());

    // A new mark redraws the card from the picture already decoded.
    m_list->UpdateThumbnail(5, true);
    EXPECT_GT(headerColour(m_list->List()->item(5)).blue(), headerColour(m_list->List()->item(5)).red() + 60);
    m_list->UpdateThumbnail(3, false);
    EXPECT_EQ(headerColour(m_list->List()->item(3)).red(), headerColour(m_list->List()->item(3)).blue());
    EXPECT_EQ(m_decodes.load(), 40);
    EXPECT_EQ(m_uiDecodes.load(), 0);
}

TEST_F(PicListTest, SwitchingFoldersDuringAFillShowsOnlyTheNewFolder)
{
    const QString oldFolder = qpath("old"), newFolder = qpath("new");
    makeJpegFolder(oldFolder, 30, QSize(640, 480), "OLD_");
    makeJpegFolder(newFolder, 5, QSize(300, 200), "NEW_");
    m_slowDecodeMs = 30;
    m_list->Loader().SetThreadCount(2);

    m_doc->ScanPictureFolder(oldFolder, false);
    ASSERT_TRUE(waitFor([this] { return m_list->IsCardDecoded(0); }));
    m_doc->ScanPictureFolder(newFolder, false);
    const int oldDecodes = m_decodesAtStop;
    EXPECT_LT(oldDecodes, 30) << "the old fill stops at its next picture";

    ASSERT_TRUE(waitFor([this] { return allDecoded() && !m_list->IsFillRunning(); }));
    // Late results of the old fill, had any been queued, would arrive now.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    ASSERT_EQ(m_list->List()->count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_list->CardPixelSize(i), QSize(300, 200)) << i;
    EXPECT_EQ(m_decodes.load(), oldDecodes + 5);
    EXPECT_EQ(m_uiDecodes.load(), 0);
}

// The user-interface thread keeps running its events while pictures decode.
TEST_F(PicListTest, WindowStaysResponsiveDuringAFill)
{
    const QString folder = qpath("slow");
    makeJpegFolder(folder, 8, QSize(640, 480));
    m_slowDecodeMs = 100;
    m_list->Loader().SetThreadCount(1);
    m_doc->ScanPictureFolder(folder, false);

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    ASSERT_TRUE(waitFor([this] { return allDecoded() && !m_list->IsFillRunning(); }));
    // Eight decodes of 100 ms in a row: a thread blocked by them sees one or
    // two ticks in all (a late timer fires once); a free one sees dozens, and
    // still well over a handful when the machine is busy.
    EXPECT_GE(ticks, 6);
    EXPECT_EQ(m_uiDecodes.load(), 0);
}

TEST_F(PicListTest, UnreadableFilesAndEmptyFolders)
{
    const QString folder = qpath("mixed");
    makeJpegFolder(folder, 1, QSize(320, 240));
    QFile bad(folder + QStringLiteral("/broken.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();

    m_doc->ScanPictureFolder(folder, false);
    ASSERT_TRUE(waitFor([this] { return allDecoded() && !m_list->IsFillRunning(); }));
    ASSERT_EQ(m_list->List()->count(), 2);
    EXPECT_EQ(m_list->CardPixelSize(0), QSize(320, 240)); // IMG_0000.jpg sorts first
    EXPECT_EQ(m_list->CardPixelSize(1), QSize(0, 0));

    QDir().mkpath(qpath("empty"));
    m_doc->ScanPictureFolder(qpath("empty"), false);
    EXPECT_EQ(m_list->List()->count(), 0);
    EXPECT_EQ(m_doc->m_nPictureListState, 1);
    EXPECT_TRUE(waitFor([this] { return !m_list->IsFillRunning(); }));
}

// An outside program saved a picture of the folder anew: its card is decoded
// again from the new file (its size caption follows), the other cards stay.
TEST_F(PicListTest, ACardIsDecodedAgainFromTheChangedFile)
{
    const QString folder = qpath("edited");
    makeJpegFolder(folder, 3, QSize(320, 240));
    m_doc->ScanPictureFolder(folder, false);
    ASSERT_TRUE(waitFor([this] { return allDecoded() && !m_list->IsFillRunning(); }));
    ASSERT_EQ(m_list->CardPixelSize(1), QSize(320, 240));
    const QString path = folder + QStringLiteral("/IMG_0001.jpg"); // the second card
    QImage rotated(240, 320, QImage::Format_RGB32);
    rotated.fill(Qt::darkGreen);
    ASSERT_TRUE(rotated.save(path, "JPEG"));

    m_list->ReloadThumbnails(path, true);
    m_list->ReloadThumbnails(folder + QStringLiteral("/missing.jpg"), true); // no such card: nothing
    EXPECT_TRUE(waitFor([&] { return m_list->CardPixelSize(1) == QSize(240, 320); }));
    EXPECT_EQ(m_list->CardPixelSize(0), QSize(320, 240));
    EXPECT_EQ(m_list->CardPixelSize(2), QSize(320, 240));
}

// The folder panel: a chosen folder is remembered and refills the picture list;
// its switch buttons bring up the other panes, not the design panes of a scrapbook.
TEST_F(PicListTest, FolderPanelChoosesTheFolderAndSwitchesPanes)
{
    const QString folder = qpath("chosen");
    makeJpegFolder(folder, 3, QSize(320, 240));
    QList<int> shown;
    CDlgFile panel(nullptr, [this] { return m_doc.get(); }, [&](int pane) { shown << pane; });

    panel.ChooseFolder(folder + QStringLiteral("/"));
    EXPECT_EQ(m_doc->m_strPictureFolder, folder);
    EXPECT_EQ(qb::Profile::getString(QStringLiteral("Ordner"), QStringLiteral("Ordner")), folder);
    EXPECT_EQ(m_list->List()->count(), 3);
    ASSERT_TRUE(waitFor([this] { return allDecoded() && !m_list->IsFillRunning(); }));

    auto click = [&](int id) { panel.findChild<QPushButton *>(QStringLiteral("switch%1").arg(id))->click(); };
    click(1001);
    click(1002);
    click(1004);
    m_doc->m_bScrapbook = true;
    click(1003);
    click(1002);
    EXPECT_EQ(shown, (QList<int>{2, 4, 2}));
}

// The folder panel's switches follow the product as the other panes' do:
// books and cards have no calendar or colour pane, posters no layout pane
// either, and a poster's "H" moves up beside "T". A click on each visible
// switch brings up its pane (the pane's own switch excepted).
TEST_F(PicListTest, FolderPanelSwitchesFollowTheProduct)
{
    struct Case {
        int type;
        QList<int> visible;
        int backgroundX;
    } const cases[] = {
        {0, {1001, 1002, 1003, 1004}, 107},             // photo book
        {1, {1001, 1002, 1003, 1004, 1005, 1006}, 107}, // calendar
        {2, {1001, 1002, 1004}, 80},                    // poster
        {3, {1001, 1002, 1003, 1004}, 107},             // cards
        {4, {1001, 1002, 1003, 1004, 1005, 1006}, 107}, // photo prints
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        m_doc->m_nProductType = c.type;
        m_doc->m_bScrapbook = false;
        QList<int> shown;
        CDlgFile panel(nullptr, [this] { return m_doc.get(); }, [&](int pane) { shown << pane; });
        panel.resize(200, 400);
        panel.show();
        QList<int> expected;
        for (int id = 1001; id <= 1006; ++id) {
            QPushButton *b = panel.findChild<QPushButton *>(QStringLiteral("switch%1").arg(id));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->isVisible(), c.visible.contains(id)) << id;
            if (!b->isVisible())
                continue;
            EXPECT_EQ(b->geometry().size(), QSize(20, 20)) << id;
            EXPECT_FALSE(b->geometry().intersects(panel.Tree()->geometry())) << id;
            QTest::mouseClick(b, Qt::LeftButton);
            if (id != 1001)
                expected << id - 1000;
        }
        EXPECT_EQ(panel.findChild<QPushButton *>(QStringLiteral("switch1004"))->x(), c.backgroundX);
        EXPECT_EQ(shown, expected);
    }
}
