// Pictures dropped from the picture list onto the page view.
#include "panels/PanelFixture.h"

#include "panels/DlgFile.h"
#include "panels/PicListForm.h"
#include "panels/PictureCard.h"
#include "platform/ImageLoader.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "panels/DlgLayout.h"
#include "platform/Profile.h"
#include "platform/Warning.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/RemovableMedia.h"

#include <QComboBox>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QMimeData>
#include <QSemaphore>
#include <QTest>
#include <QTreeView>
#include <QDir>
#include <QListWidget>
#include <QFile>

using namespace qbtest;

TEST(PictureDrop, NewPicturePlacement)
{
    struct Case {
        int x, y, iw, ih, W, H;
        PageRect r;
        int smallSides;
    } cases[] = {
        // small in both directions: a 200-unit square around the point, both sides raised
        {1000, 1000, 150, 120, 3000, 2000, PageRect(925, 940, 1125, 1140), 2},
        // one page unit per pixel, centred on the point
        {1500, 1000, 1000, 800, 3000, 2000, PageRect(1000, 600, 2000, 1400), 0},
        {1500, 1000, 150, 800, 3000, 2000, PageRect(1425, 600, 1625, 1400), 1},
        // too wide: the page's width; on the right half it still ends at the right edge
        {500, 100, 4000, 1000, 3000, 2000, PageRect(0, 0, 3000, 750), 0},
        {2500, 100, 4000, 1000, 3000, 2000, PageRect(0, 0, 3000, 750), 0},
        // too tall: the page's height; left half from 0, right half ends at the right edge
        {500, 100, 1000, 4000, 3000, 2000, PageRect(0, 0, 500, 2000), 0},
        {2500, 100, 1000, 4000, 3000, 2000, PageRect(2500, 0, 3000, 2000), 0},
        {1500, 100, 2000, 2000, 3000, 2000, PageRect(1000, 0, 3000, 2000), 0},
        // a landscape photo on a portrait page, a panorama on a spread: within the page both ways
        {1000, 1000, 4000, 3000, 2000, 3000, PageRect(0, 0, 2000, 1500), 0},
        {1500, 1000, 4000, 3000, 2000, 3000, PageRect(0, 0, 2000, 1500), 0},
        {500, 100, 12000, 3000, 3000, 2000, PageRect(0, 0, 3000, 750), 0},
        {2000, 1000, 3000, 12000, 3000, 2000, PageRect(2500, 0, 3000, 2000), 0},
    };
    for (const Case &c : cases) {
        int small = -1;
        const PageRect r = CDrelmoView::NewPictureRect(c.x, c.y, c.iw, c.ih, c.W, c.H, &small);
        EXPECT_EQ(r, c.r) << c.iw << "x" << c.ih << " at " << c.x << "," << c.y;
        EXPECT_LE(r.right, c.W);
        if (c.iw >= c.W || c.ih >= c.H) {
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.bottom, c.H);
        }
        EXPECT_EQ(small, c.smallSides) << c.iw << "x" << c.ih;
    }
}

namespace {

// The program started on a new book; pictures come from a folder chosen in the
// folder pane and are dropped on the page view as the picture list's drag
// drops them. What the tests check is what the user sees: the page, the
// picture list's cards and their placed marks.
class DropTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        QDir().mkpath(qpath("pics"));
        startWithPanels("/buch");
        if (HasFatalFailure())
            return;
        m_list = frame()->findChild<CPicListForm *>();
        m_folders = frame()->findChild<CDlgFile *>();
        ASSERT_TRUE(m_list && m_folders);
    }
    QString jpeg(const char *name, QSize size)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(40, 120, 200));
        const QString p = qpath(std::string("pics/") + name);
        EXPECT_TRUE(img.save(p, "JPEG", 70));
        return p;
    }
    void badPicture(const char *name)
    {
        QFile bad(qpath(std::string("pics/") + name));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("no picture");
    }
    // The test's picture folder clicked in the folder pane's tree: the picture
    // list shows one card for each of `names`.
    void chooseFolder(const QStringList &names)
    {
        auto *tree = m_folders->findChild<QTreeView *>(QStringLiteral("folderTree"));
        ASSERT_TRUE(tree);
        auto *model = qobject_cast<QFileSystemModel *>(tree->model());
        ASSERT_TRUE(model);
        const QModelIndex folder = model->index(qpath("pics"));
        ASSERT_TRUE(folder.isValid());
        tree->setCurrentIndex(folder);
        ASSERT_EQ(m_doc->m_strPictureFolder, qpath("pics"));
        ASSERT_EQ(m_doc->m_folderPictures, names);
        ASSERT_EQ(m_list->List()->count(), names.size());
    }
    CPictureObj *emptyFrame(PageRect r)
    {
        auto obj = std::make_unique<CPictureObj>();
        obj->SetBoundsRect(r);
        obj->SetAreaRect(r);
        obj->m_bPlaceholder = true;
        SetTurnedCorners(*obj, r, 0);
        return page().AddHead(std::move(obj));
    }
    // The window-system drop of a drag of picture `index` from the picture
    // list, released over the view at a page point. The offscreen platform
    // runs no drag of its own: the list's drag fields are set as its drag sets
    // them, and the view gets the drop event the platform delivers.
    bool drop(int index, QPoint pagePoint)
    {
        m_doc->m_bDragPicture = true;
        m_doc->m_nDragPicture = index;
        const QPoint client = m_view->Mapping().ToDeviceF(QPointF(pagePoint)).toPoint();
        m_dropPoint = m_view->Mapping().ToPage(client); // the point the view sees
        const int before = page().GetCount();
        sendDrop(CPicListForm::kPictureMimeType, index, client);
        EXPECT_FALSE(m_doc->m_bDragPicture) << "every drop ends the drag";
        EXPECT_FALSE(m_view->IsDropPending());
        return page().GetCount() != before;
    }
    // The events the window system sends for a drag that enters the view,
    // moves over it and is released at `client`.
    void sendDrop(const char *mimeType, int index, QPoint client)
    {
        QMimeData mime;
        mime.setData(QLatin1String(mimeType), QByteArray::number(index));
        QDragEnterEvent enter(client, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDragMoveEvent move(client, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &move);
        ASSERT_TRUE(move.isAccepted());
        QDropEvent drop(QPointF(client), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    }
    // The mark the card of picture `index` shows: 1 placed, 0 not placed,
    // -1 neither drawing, -2 not decoded yet.
    int shownMark(int index)
    {
        if (!m_list->IsCardDecoded(index))
            return -2;
        const QString name = m_doc->m_folderPictures.value(index);
        const QSize pixels = m_list->CardPixelSize(index);
        const QRect box = qb::pictureCardFitRect(pixels.width(), pixels.height());
        const QImage picture =
            box.isEmpty() ? QImage() : qb::loadImageFileScaled(m_doc->m_strPictureFolder + QLatin1Char('/') + name, box.size());
        const auto norm = [](const QImage &i) { return i.convertToFormat(QImage::Format_ARGB32_Premultiplied); };
        const QImage shown = norm(m_list->List()->item(index)->icon().pixmap(qb::kPictureCardSize).toImage());
        // A file that cannot be read is marked in the page's word.
        const QString damaged = m_doc->m_pTexts ? m_doc->m_pTexts->Text(TextKey::PictureMarkDamaged) : QString();
        for (int placed : {0, 1})
            if (shown == norm(qb::drawPictureCard(name, pixels, picture, placed != 0, damaged)))
                return placed;
        return -1;
    }
    // The marks of every card, once they have settled on `expected` (or the
    // last ones seen, when they do not within a bound).
    QList<int> marksBecome(const QList<int> &expected)
    {
        QList<int> seen;
        (void)QTest::qWaitFor([&] {
            seen.clear();
            for (int i = 0; i < m_list->List()->count(); ++i)
                seen << shownMark(i);
            return seen == expected;
        }, 10000);
        return seen;
    }
    void TearDown() override
    {
        m_heldDecode.release(); // a decode a failed test still holds
        PanelTest::TearDown();
    }
    CPicListForm *m_list = nullptr;
    CDlgFile *m_folders = nullptr;
    QSemaphore m_heldDecode;
    std::atomic<int> m_decodes{0};
    QPoint m_dropPoint;
};

} // namespace

TEST_F(DropTest, SquarePictureInAWideFrameKeepsACentredBand)
{
    jpeg("square.jpg", QSize(3000, 3000));
    chooseFolder({QStringLiteral("square.jpg")});
    CPictureObj *frame = emptyFrame(PageRect(400, 400, 2400, 1400));

    EXPECT_FALSE(drop(0, QPoint(1400, 900)));
    EXPECT_EQ(frame->m_strPicturePath, qpath("pics/square.jpg"));
    EXPECT_EQ(frame->m_rcCrop, QRect(0, 0, 3000, 1500));
    EXPECT_FALSE(frame->m_bPlaceholder);
    EXPECT_EQ(m_doc->m_usedPictures, QStringList{qpath("pics/square.jpg")});
    EXPECT_EQ(marksBecome({1}), QList<int>{1});
}

TEST_F(DropTest, ReplacingKeepsTheOtherPlacementMarked)
{
    jpeg("a.jpg", QSize(800, 600));
    jpeg("b.jpg", QSize(800, 600));
    chooseFolder({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    CPictureObj *first = emptyFrame(PageRect(100, 100, 900, 700));
    CPictureObj *second = emptyFrame(PageRect(1000, 100, 1800, 700));
    drop(0, QPoint(500, 400));
    drop(0, QPoint(1400, 400));
    EXPECT_EQ(marksBecome({1, 0}), (QList<int>{1, 0}));
    drop(1, QPoint(500, 400));
    EXPECT_EQ(first->m_strPicturePath, qpath("pics/b.jpg"));
    EXPECT_EQ(second->m_strPicturePath, qpath("pics/a.jpg"));
    EXPECT_EQ(m_doc->m_usedPictures, (QStringList{qpath("pics/a.jpg"), qpath("pics/b.jpg")}));
    EXPECT_EQ(marksBecome({1, 1}), (QList<int>{1, 1})) << "a.jpg is still placed once";
}

// A picture dropped while its card is still being decoded: the card arrives
// with the placed mark, and the drop asks for no second decode.
TEST_F(DropTest, ADropBeforeTheCardIsDecodedKeepsItsMark)
{
    jpeg("a.jpg", QSize(800, 600));
    // The fill's first decode waits until the test lets it go (bounded, so a
    // failing test cannot hang the program's end).
    // Two workers: the held decode leaves one free, as on any machine of more than one core.
    m_list->Loader().SetThreadCount(2);
    m_list->Loader().SetDecoder([this](const QString &path, QSize size) {
        if (m_decodes++ == 0)
            (void)m_heldDecode.tryAcquire(1, 10000);
        return qb::loadImageFileScaled(path, size);
    });
    chooseFolder({QStringLiteral("a.jpg")});
    CPictureObj *frame = emptyFrame(PageRect(100, 100, 900, 700));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_decodes.load() == 1; }, 10000));

    drop(0, QPoint(500, 400));
    EXPECT_EQ(frame->m_strPicturePath, qpath("pics/a.jpg"));
    EXPECT_FALSE(m_list->IsCardDecoded(0));
    m_heldDecode.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_list->IsCardDecoded(0) && !m_list->IsFillRunning(); }, 10000));
    EXPECT_EQ(marksBecome({1}), QList<int>{1});
    EXPECT_EQ(m_decodes.load(), 1);
}

TEST_F(DropTest, AFailedReplacementChangesNothing)
{
    const QString a = jpeg("a.jpg", QSize(800, 600));
    badPicture("bad.jpg");
    chooseFolder({QStringLiteral("a.jpg"), QStringLiteral("bad.jpg")});
    CPictureObj *frame = emptyFrame(PageRect(100, 100, 900, 700));
    drop(0, QPoint(500, 400));
    const QRect crop = frame->m_rcCrop;

    drop(1, QPoint(500, 400));
    EXPECT_EQ(frame->m_strPicturePath, a);
    EXPECT_EQ(frame->m_rcCrop, crop);
    EXPECT_EQ(m_doc->m_usedPictures, QStringList{a});
    EXPECT_EQ(marksBecome({1, 0}), (QList<int>{1, 0}));
}

TEST_F(DropTest, SmallPictureOnEmptySpaceWarnsTwice)
{
    jpeg("tiny.jpg", QSize(150, 120));
    chooseFolder({QStringLiteral("tiny.jpg")});
    m_doc->m_bWarnings = true;
    qb::clearShownWarnings();
    ASSERT_TRUE(drop(0, QPoint(1000, 1000)));
    const CPictureObj *obj = page().Objects().front();
    const int x = m_dropPoint.x(), y = m_dropPoint.y();
    EXPECT_EQ(obj->m_rcBounds, PageRect(x - 75, y - 60, x + 125, y + 140));
    EXPECT_EQ(obj->m_path.pointCount(), 4);
    EXPECT_EQ(qb::shownWarnings().size(), 2);
    EXPECT_EQ(m_doc->m_usedPictures, QStringList{qpath("pics/tiny.jpg")});
    EXPECT_EQ(marksBecome({1}), QList<int>{1});
}

TEST_F(DropTest, UnreadablePictureIsDiscarded)
{
    badPicture("bad.jpg");
    chooseFolder({QStringLiteral("bad.jpg")});
    EXPECT_FALSE(drop(0, QPoint(1000, 1000)));
    EXPECT_TRUE(m_doc->m_usedPictures.isEmpty());
    EXPECT_EQ(marksBecome({0}), QList<int>{0});
}

TEST_F(DropTest, ScrapbookPlacesNoNewPicture)
{
    jpeg("a.jpg", QSize(800, 600));
    chooseFolder({QStringLiteral("a.jpg")});
    m_doc->m_bScrapbook = true;
    EXPECT_FALSE(drop(0, QPoint(1000, 1000)));
}

TEST(RemovableMedia, MountPoints)
{
    const struct {
        const char *path;
        bool removable;
    } cases[] = {
        {"/media/anna/STICK/IMG_1.jpg", true},
        {"/run/media/anna/CARD/DCIM/IMG_2.jpg", true},
        {"/home/anna/media/IMG_3.jpg", false},
        {"/mediathek/IMG_4.jpg", false},
        {"/run/user/1000/IMG_5.jpg", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qb::isUnderRemovableMountPoint(QString::fromLatin1(c.path)), c.removable) << c.path;
}

TEST(RemovableMedia, DevicesTheKernelMarksRemovable)
{
    TempDir tmp;
    const QString sys = QString::fromStdString(tmp.path() / "block");
    auto write = [](const QString &file, const char *text) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // As in sysfs: disks with their partitions below them, every device also linked at the top.
    write(sys + QStringLiteral("/devices/sdb/removable"), "1\n");
    write(sys + QStringLiteral("/devices/sdb/sdb1/partition"), "1\n");
    write(sys + QStringLiteral("/devices/sda/removable"), "0\n");
    write(sys + QStringLiteral("/devices/sda/sda1/partition"), "1\n");
    for (const char *d : {"sdb", "sda"})
        QFile::link(sys + QStringLiteral("/devices/") + QLatin1String(d), sys + QLatin1Char('/') + QLatin1String(d));
    QFile::link(sys + QStringLiteral("/devices/sdb/sdb1"), sys + QStringLiteral("/sdb1"));
    QFile::link(sys + QStringLiteral("/devices/sda/sda1"), sys + QStringLiteral("/sda1"));

    const struct {
        const char *device;
        bool removable;
    } cases[] = {
        {"/dev/sdb", true}, {"/dev/sdb1", true}, {"/dev/sda", false},
        {"/dev/sda1", false}, {"/dev/loop7", false}, {"tmpfs", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qb::isRemovableDevice(QString::fromLatin1(c.device), sys), c.removable) << c.device;
}

namespace {

class LayoutDropTest : public DropTest {
protected:
    // The first single-page layout with `images` frames.
    int singleLayout(int images)
    {
        for (int i = 0; i < m_doc->m_layouts.size(); ++i)
            if (m_doc->m_layouts[i].m_bSinglePage && m_doc->m_layouts[i].m_nImageCount == images)
                return i;
        return -1;
    }
    bool dropLayout(int index, QPoint pagePoint, bool spread = false)
    {
        m_doc->m_bDragLayout = true;
        m_doc->m_nDragLayout = index;
        m_doc->m_bDragDoubleLayout = spread;
        // A client point that maps back to the page point exactly, where there is one.
        QPoint client = m_view->Mapping().ToDeviceF(QPointF(pagePoint)).toPoint();
        for (int dx = -3; dx <= 3; ++dx)
            if (m_view->Mapping().ToPage(client + QPoint(dx, 0)).x() == pagePoint.x()) {
                client += QPoint(dx, 0);
                break;
            }
        sendDrop("application/x-quenbrook-layout", index, client);
        EXPECT_FALSE(m_doc->m_bDragLayout) << "every drop ends the drag";
        EXPECT_FALSE(m_view->IsDropPending());
        return true;
    }
    int framesIn(PageRect r)
    {
        int n = 0;
        for (const CPictureObj *o : page().Objects())
            n += !o->m_bText && CPictureObjList::IsCentreInside(o->GetBoundsRect(), r);
        return n;
    }
};

} // namespace

TEST(LayoutDrop, HalfUnderTheMouse)
{
    const struct {
        int x, y, half;
    } cases[] = {
        {1, 1000, 1}, {2999, 1000, 1}, {3000, 1000, 0}, // the spine takes nothing
        {3001, 1000, 2}, {5999, 1000, 2}, {6000, 1000, 0}, {0, 1000, 0},
        {1000, 0, 0}, {1000, 4000, 0}, {1000, -5, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CDrelmoView::LayoutHalfAt(QPoint(c.x, c.y), 6000, 4000), c.half) << c.x << "," << c.y;
}

TEST_F(LayoutDropTest, SinglePageLayoutsGoToTheHalfUnderTheMouse)
{
    const int two = singleLayout(2);
    ASSERT_GE(two, 0);
    m_view->GoToPage(2);
    const int W = m_doc->m_nPageWidth, H = m_doc->m_nPageHeight;
    const PageRect left(0, 0, W / 2, H), right(W / 2, 0, W, H);

    const int leftFrames = framesIn(left);
    dropLayout(two, QPoint(3 * W / 4, H / 2));
    EXPECT_EQ(framesIn(right), 2);
    EXPECT_EQ(framesIn(left), leftFrames);

    // A layout drop ends the drag: a following picture drop places only the picture.
    jpeg("a.jpg", QSize(800, 600));
    chooseFolder({QStringLiteral("a.jpg")});
    const int before = page().GetCount();
    drop(0, QPoint(W / 4, H / 2));
    EXPECT_EQ(page().GetCount(), before + 1);
    EXPECT_EQ(framesIn(right), 2);
}

TEST_F(LayoutDropTest, FirstAndLastSpreadsRefuseTheirEmptySide)
{
    const int two = singleLayout(2);
    ASSERT_GE(two, 0);
    m_view->GoToPage(1);
    const int W = m_doc->m_nPageWidth, H = m_doc->m_nPageHeight;
    qb::clearShownMessages();
    const QString untouched = fingerprint(page());
    dropLayout(two, QPoint(W / 4, H / 2));
    EXPECT_EQ(fingerprint(page()), untouched);
    EXPECT_EQ(qb::shownMessages().size(), 1);
    dropLayout(two, QPoint(3 * W / 4, H / 2), true); // a spread layout on the first spread
    EXPECT_EQ(qb::shownMessages().size(), 2);
    EXPECT_EQ(fingerprint(page()), untouched);
}

// The layout panel as the program fills it at start lists the chosen
// category; a drag released outside the view leaves nothing armed, so the next
// picture drop applies no layout.
TEST_F(LayoutDropTest, LayoutPanelDragReleasedOutsideLeavesNothingArmed)
{
    CDlgLayout *pane = m_layout.get();
    int listed = 0;
    while (listed < CDrelmoDoc::kLayoutIndexLarge && m_doc->m_layoutIndex1[listed] >= 0)
        ++listed;
    EXPECT_EQ(pane->List()->count(), std::min(listed, 100));
    ASSERT_GT(pane->List()->count(), 0);
    EXPECT_EQ(pane->Category()->count(), 8);
    EXPECT_EQ(pane->Category()->itemText(0), m_doc->m_pTexts->Text(TextKey::MainLayText1));

    pane->ArmDrag(0);
    EXPECT_TRUE(m_doc->m_bDragLayout);
    EXPECT_EQ(m_doc->m_nDragLayout, m_doc->m_layoutIndex1[0]);
    EXPECT_FALSE(m_doc->m_bDragDoubleLayout);
    pane->OnDragEndedOutside();
    EXPECT_FALSE(m_doc->m_bDragLayout);

    // A picture of the chosen folder dropped on the left page.
    m_view->GoToPage(2);
    const QString before = fingerprint(page());
    jpeg("a.jpg", QSize(800, 600));
    chooseFolder({QStringLiteral("a.jpg")});
    EXPECT_TRUE(drop(0, QPoint(m_doc->m_nPageWidth / 4, m_doc->m_nPageHeight / 2)));
    EXPECT_EQ(page().GetCount(), 1 + before.count(QStringLiteral("obj ")));
}
