// The designer's drops and strip on the program as a user starts it (the
// program's own start path on the shipped data): a layout dropped on a half
// whose frame count differs takes the empty frames away in one undoable step;
// a picture from the list that cannot be read changes nothing, not even the
// undo ring; the page strip highlights the item a dragged page would land on;
// the colour pickers of the view and the backgrounds pane have the longer
// drop-down arrow.
//
// The panels' drags end at once on the offscreen platform, so each drop is
// armed as the panel's drag start arms it and then arrives at the view as the
// platform delivers it: a drag-enter and a drop event carrying the panel's data.
#include "DamagedJpeg.h"
#include "DesignerDropsFixture.h"
#include "DesignerFixture.h"
#include "QtTestApp.h"
#include "view/ViewFixture.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "order/OrderPacking.h"
#include "panels/DlgHGB.h"
#include "panels/DlgLayout.h"
#include "panels/PicListForm.h"
#include "panels/SeitenVorschau.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "view/ColourPicker.h"
#include "view/DrelmoView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QTest>

#include "TestUtil.h"

namespace {

using qbtest::DesignerDrops;

// A two-picture layout on a half with three empty frames and one picture:
// the empty frames go, the layout's two frames come (the picture takes one),
// and one Undo brings the half back as it was.
TEST_F(DesignerDrops, LayoutDropReplacesTheEmptyFramesInOneUndoableStep)
{
    startBook();
    const int three = singleLayout(3), two = singleLayout(2);
    ASSERT_GE(three, 0);
    ASSERT_GE(two, 0);
    m_view->GoToPage(2);
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    const PageRect right(W / 2, 0, W, H), left(0, 0, W / 2, H);
    const QPoint onRight(3 * W / 4, H / 2);

    dropLayout(three, onRight);
    ASSERT_EQ(framesIn(right).empty, 3);
    ASSERT_EQ(framesIn(right).filled, 0);
    // One frame gets a picture from the list.
    doc().m_strPictureFolder = qpath("bilder");
    QDir().mkpath(doc().m_strPictureFolder);
    jpeg(QStringLiteral("a.jpg"), QSize(900, 600), QColor(30, 90, 160));
    doc().m_folderPictures = {QStringLiteral("a.jpg")};
    CPictureObj *first = nullptr;
    for (CPictureObj *o : page().Objects())
        if (!o->m_bText && CPictureObjList::IsCentreInside(o->GetBoundsRect(), right))
            first = o;
    ASSERT_TRUE(first);
    const PageRect b = first->GetBoundsRect();
    dropPicture(0, QPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2));
    ASSERT_EQ(framesIn(right).empty, 2);
    ASSERT_EQ(framesIn(right).filled, 1);

    const QString before = qbtest::fingerprint(page());
    const Count leftBefore = framesIn(left);
    dropLayout(two, onRight);
    EXPECT_EQ(framesIn(right).filled, 1) << "the placed picture stays";
    EXPECT_EQ(framesIn(right).empty + framesIn(right).filled, 2) << "no empty frame is left over beside the layout's";
    EXPECT_EQ(framesIn(left).empty, leftBefore.empty) << "the other half keeps its frames";
    EXPECT_TRUE(doc().IsModified());

    undo();
    EXPECT_EQ(qbtest::fingerprint(page()), before) << "one Undo brings the removed frames back";
}

// A picture from the list that cannot be read leaves the frame, the
// modified flag and the undo ring as they were: the next Undo takes back the
// drop before it.
TEST_F(DesignerDrops, AnUnreadablePictureDroppedOnAFrameChangesNothing)
{
    startBook();
    const int two = singleLayout(2);
    ASSERT_GE(two, 0);
    m_view->GoToPage(2);
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    dropLayout(two, QPoint(W / 4, H / 2));
    doc().m_strPictureFolder = qpath("bilder");
    QDir().mkpath(doc().m_strPictureFolder);
    const QString good = jpeg(QStringLiteral("gut.jpg"), QSize(800, 600), QColor(200, 60, 40));
    QFile bad(doc().m_strPictureFolder + QStringLiteral("/kaputt.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("no picture at all");
    bad.close();
    doc().m_folderPictures = {QStringLiteral("gut.jpg"), QStringLiteral("kaputt.jpg")};

    CPictureObj *frameObj = nullptr;
    for (CPictureObj *o : page().Objects())
        if (!o->m_bText && o->m_bPlaceholder)
            frameObj = o;
    ASSERT_TRUE(frameObj);
    const PageRect b = frameObj->GetBoundsRect();
    const QPoint centre((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    const QString empty = qbtest::fingerprint(page());
    dropPicture(0, centre);
    ASSERT_EQ(frameObj->m_strPicturePath, good);
    const QString filled = qbtest::fingerprint(page());
    doc().SetModifiedFlag(false);

    dropPicture(1, centre);
    EXPECT_EQ(qbtest::fingerprint(page()), filled);
    EXPECT_FALSE(doc().IsModified());
    EXPECT_EQ(doc().m_usedPictures.count(good), 1);
    undo();
    EXPECT_EQ(qbtest::fingerprint(page()), empty) << "the failed drop left no step of its own in the undo ring";
}

// A photo cut short and a phone photo tagged "turned" (jpegtran stores the
// pixels a quarter to the left, the tag says to turn them right), dragged from
// the picture list onto a page: the cut one is named with what is wrong the
// moment it is added and stays marked as a missing picture; the phone photo
// is shown upright, at its upright size; packing names the cut one with its
// page and says what to do.
TEST_F(DesignerDrops, ADamagedPhotoIsNamedWhenAddedAndATurnedOneShowsUpright)
{
    if (!qbtest::have("jpegtran"))
        GTEST_SKIP() << "jpegtran is missing";
    startBook();
    m_view->GoToPage(2);
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    doc().m_strPictureFolder = qpath("bilder");
    QDir().mkpath(doc().m_strPictureFolder);
    QImage quads(320, 240, QImage::Format_RGB32);
    const QColor colours[4] = {QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220), QColor(230, 220, 30)};
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            quads.setPixelColor(x, y, colours[(y >= 120) * 2 + (x >= 160)]);
    const QString whole = doc().m_strPictureFolder + QStringLiteral("/ganz.jpg");
    ASSERT_TRUE(quads.save(whole, "JPEG", 90));
    const QString half = doc().m_strPictureFolder + QStringLiteral("/halb.jpg");
    ASSERT_TRUE(qbtest::writeHalfJpeg(whole.toStdString(), half.toStdString(), qbtest::HalfCut::Bytes));
    const std::string stored = qbtest::shellQuote(qpath("gedreht.jpg").toStdString());
    ASSERT_EQ(qbtest::run("jpegtran -perfect -rotate 270 -outfile " + stored + " " +
                          qbtest::shellQuote(whole.toStdString()))
                  .exitCode,
              0);
    const std::string turned = qbtest::readFile(qpath("gedreht.jpg").toStdString());
    const std::string app1("\xFF\xE1\x00\x22"
                           "Exif\0\0"
                           "II*\0\x08\0\0\0"
                           "\x01\0"
                           "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
                           "\0\0\0\0",
                           36);
    const QString phone = doc().m_strPictureFolder + QStringLiteral("/handy.jpg");
    qbtest::writeFile(phone.toStdString(), turned.substr(0, 2) + app1 + turned.substr(2));
    doc().m_folderPictures = {QStringLiteral("halb.jpg"), QStringLiteral("handy.jpg")};
    auto placed = [this](const QString &path) -> CPictureObj * {
        for (CPictureObj *o : page().Objects())
            if (!o->m_bText && o->m_strPicturePath == path)
                return o;
        return nullptr;
    };

    m_messages.clear();
    dropPicture(0, QPoint(W / 4, H / 2));
    ASSERT_NO_FATAL_FAILURE(
        expectTakenAsDamaged(placed(half), QSize(320, 240), QStringLiteral("halb.jpg"), qb::PictureFault::Incomplete));
    const QString incomplete = doc().PictureFaultText({qb::PictureFault::Incomplete, {}, {}});

    m_messages.clear();
    dropPicture(1, QPoint(3 * W / 4, H / 2));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('|')).toStdString();
    const CPictureObj *upright = placed(phone);
    ASSERT_TRUE(upright);
    EXPECT_FALSE(upright->m_bMissing);
    EXPECT_EQ(upright->GetImageSize(), QSize(320, 240));
    ASSERT_TRUE(upright->GetPreview());
    const QImage &preview = *upright->GetPreview();
    for (int k = 0; k < 4; ++k) {
        const QColor got =
            preview.pixelColor(preview.width() * ((k % 2) * 2 + 1) / 4, preview.height() * ((k / 2) * 2 + 1) / 4);
        EXPECT_LT(std::abs(got.red() - colours[k].red()) + std::abs(got.green() - colours[k].green()) +
                      std::abs(got.blue() - colours[k].blue()),
                  60)
            << "quadrant " << k << " is " << got.name().toStdString();
    }

    // Ordering names the damaged photo with its page and what to do.
    doc().m_strWorkFolder = qpath("work");
    QDir().mkpath(doc().m_strWorkFolder);
    m_messages.clear();
    EXPECT_FALSE(OrderPacking::PackOrder(doc(), QStringLiteral("4711"), QStringLiteral("Buch")));
    ASSERT_FALSE(m_messages.isEmpty());
    const QString said = m_messages.join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(QStringLiteral("halb.jpg (%1 ").arg(doc().m_pTexts->Text(TextKey::MainText3))))
        << said.toStdString();
    EXPECT_TRUE(said.contains(incomplete)) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("handy.jpg"))) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(OrderPacking::OrderFolder(doc()) + QStringLiteral("/4711")));
}

// While a page is dragged over the strip the item under the cursor is drawn
// highlighted; leaving the strip or dropping takes the highlight away.
TEST_F(DesignerDrops, PageStripHighlightsTheDropTarget)
{
    startBook();
    auto *strip = frame()->findChild<CSeitenVorschau *>();
    ASSERT_TRUE(strip);
    strip->StartThumbnailThread();
    strip->WaitForThumbnails();
    QListWidget *list = strip->List();
    QWidget *viewport = list->viewport();
    ASSERT_GE(list->count(), 5);
    m_view->GoToPage(0);
    // The cells are as wide as the widest caption: the target is scrolled into sight.
    list->scrollToItem(list->item(2), QAbstractItemView::PositionAtCenter);
    const QRect target = list->visualItemRect(list->item(2));
    ASSERT_TRUE(viewport->rect().contains(target));
    const QImage plain = viewport->grab(target).toImage();

    QMimeData data;
    data.setData(QLatin1String(CSeitenVorschau::kPageMimeType), "3");
    QDragEnterEvent enter(target.center(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_EQ(strip->DropItem(), -1) << "nothing highlighted before the cursor moves";
    QDragMoveEvent move(target.center(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    EXPECT_EQ(strip->DropItem(), 2);
    EXPECT_NE(viewport->grab(target).toImage(), plain) << "the target item is drawn highlighted";

    // Over the empty space behind the last item: no target.
    const QRect last = list->visualItemRect(list->item(list->count() - 1));
    if (last.right() + 20 < viewport->width()) {
        QDragMoveEvent away(QPoint(last.right() + 15, last.center().y()), Qt::MoveAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(viewport, &away);
        EXPECT_EQ(strip->DropItem(), -1);
    }
    QApplication::sendEvent(viewport, &move);
    EXPECT_EQ(strip->DropItem(), 2);
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(strip->DropItem(), -1);
    EXPECT_EQ(viewport->grab(target).toImage(), plain) << "the highlight is gone after leaving";

    // Back in and dropped: the pages swap and nothing stays highlighted.
    CPictureObjList *three = doc().m_pages[3];
    QApplication::sendEvent(viewport, &enter);
    QApplication::sendEvent(viewport, &move);
    EXPECT_EQ(strip->DropItem(), 2);
    QDropEvent drop(QPointF(target.center()), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(strip->DropItem(), -1);
    EXPECT_EQ(doc().m_pages[2], three);
}

// The page view's page-colour picker and the backgrounds pane's picker reach
// their drop-down arrow 3 pixels further down than the button, the button
// keeping the size its window gives it, wider only where its text needs it.
TEST_F(DesignerDrops, ColourPickersHaveTheLongerArrow)
{
    startBook();
    auto *viewPicker = m_view->findChild<CColourPicker *>(QStringLiteral("PageColourPicker"));
    auto *designs = frame()->findChild<CDlgHGB *>();
    ASSERT_TRUE(viewPicker && designs);
    auto *panePicker = designs->findChild<CColourPicker *>(QStringLiteral("colour1011"));
    ASSERT_TRUE(panePicker);
    const struct {
        const char *name;
        CColourPicker *picker;
        QSize size;
    } rows[] = {{"page view", viewPicker, QSize(99, 24)}, {"backgrounds pane", panePicker, QSize(90, 22)}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.picker->size(), QSize(std::max(r.size.width(), r.picker->sizeHint().width()), r.size.height()));
        // Two edge pixels below the button's bottom row, then 3 more.
        EXPECT_EQ(r.picker->ArrowRect().bottom(), r.picker->height() - 1 - 2 + 3);
        EXPECT_EQ(r.picker->ArrowRect().right(), r.picker->width() - 1 - 2);
    }
}

// The page-colour picker offers its default entry; choosing it gives the
// page white, the colour of a new page, not the picker's "no colour" value.
TEST_F(DesignerDrops, ThePageColourDefaultEntryGivesWhite)
{
    startBook();
    auto *picker = m_view->findChild<CColourPicker *>(QStringLiteral("PageColourPicker"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->DefaultText(), doc().m_pTexts->Text(TextKey::MainText16));
    m_view->OnColourSelEndOK(0x3366CC);
    EXPECT_EQ(page().m_clrBackground, 0x3366CCu);
    emit picker->colourAccepted(CLR_DEFAULT);
    EXPECT_EQ(page().m_clrBackground, 0xFFFFFFu);
    EXPECT_EQ(m_view->PageColourPickerColour(), 0xFFFFFFu);
}

} // namespace

// A layout dropped on a half takes away its empty frames, but a damaged
// picture on that half is a picture the user placed: it stays, with the file
// it names, so that packing can still name it and a mended file comes back.
TEST_F(DesignerDrops, LayoutDropKeepsADamagedPictureOnTheHalf)
{
    startBook();
    const int three = singleLayout(3);
    ASSERT_GE(three, 0);
    m_view->GoToPage(2);
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    const PageRect right(W / 2, 0, W, H);
    doc().m_strPictureFolder = qpath("bilder");
    QDir().mkpath(doc().m_strPictureFolder);
    const QString whole = jpeg(QStringLiteral("ganz.jpg"), QSize(640, 480), QColor(30, 90, 160));
    const QString half = doc().m_strPictureFolder + QStringLiteral("/halb.jpg");
    ASSERT_TRUE(qbtest::writeHalfJpeg(whole.toStdString(), half.toStdString(), qbtest::HalfCut::Bytes));
    doc().m_folderPictures = {QStringLiteral("halb.jpg")};
    dropPicture(0, QPoint(3 * W / 4, H / 2));
    auto damaged = [&]() -> const CPictureObj * {
        for (const CPictureObj *o : page().Objects())
            if (!o->m_bText && o->m_strPicturePath == half)
                return o;
        return nullptr;
    };
    ASSERT_TRUE(damaged() && damaged()->m_bMissing) << "the damaged photo is on the page, marked";

    dropLayout(three, QPoint(3 * W / 4, H / 2));
    const CPictureObj *kept = damaged();
    ASSERT_TRUE(kept) << "the layout drop deleted the damaged picture and the file it names";
    EXPECT_TRUE(kept->m_bMissing);
    EXPECT_TRUE(CPictureObjList::IsCentreInside(kept->GetBoundsRect(), right));
}
