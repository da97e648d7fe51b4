// Undo and redo, the object operations and the view's start-up, on a view
// without a main window; a drag with QTest mouse events through the widget.
#include "ViewFixture.h"

#include "platform/LanguageTexts.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTest>

namespace qbtest {
namespace {

// Drives a view through its edits and compares the page before and after, largely through the
// string fingerprint(page()) gives for it. The cases open a product with start(), put pictures in
// the page with place() and then edit through the view's methods or through mouse and key events.
// Undo history lives in the document: m_nUndoCount and m_nRedoCount hold the index of the last
// step, so -1 means none and 9 means ten. An undo or redo changes the page's contents, so the
// cases look objects up in the page again afterwards and do not reuse the pointers from place().
class EditingTest : public ViewTest {};

TEST_F(EditingTest, TwelveEditsUndoTenAndRedoTenToTheExactPage)
{
    start("/buch");
    // The page number is set directly here, not through GoToPage, so SetPageSize has to follow it
    // to bring the document's page size into step before objects are placed.
    m_doc->m_nCurrentPage = 2;
    m_doc->SetPageSize();
    CPictureObj *a = place(pictureFile("a.png", Qt::red), PageRect(200, 200, 1200, 950));
    CPictureObj *b = place(pictureFile("b.png", Qt::blue), PageRect(3000, 300, 4000, 1200), 15);
    m_doc->m_strTextContent = QStringLiteral("Sommer");
    m_doc->m_strTextFont = QStringLiteral("Arial");
    m_doc->m_nTextSize = 80;

    // Twelve edits of different kinds; the page before each is kept.
    std::vector<std::function<void()>> edits = {
        [&] { m_view->Select(a); m_view->MoveSelection(100, 0); },
        [&] { m_view->MoveSelection(0, 50); },
        [&] { m_view->InsertTextObject(); },
        [&] { m_view->MoveSelection(-30, 40); },
        [&] { m_view->Select(b); m_view->MoveSelection(10, 10); },
        [&] { m_view->MoveSelection(200, -20); },
        [&] { m_view->TakeUndoSnapshot(); b->m_nFlip = 1; },
        [&] { m_view->Select(page().GetHead()); m_doc->m_strTextContent = QStringLiteral("Winter"); m_view->ApplyTextSettings(); },
        [&] { m_view->Select(a); m_view->TakeUndoSnapshot(); m_view->DeleteSelection(); },
        [&] { m_view->TakeUndoSnapshot(); page().m_clrBackground = RGBref(10, 20, 30); },
        [&] { m_view->Select(b); m_view->MoveSelection(-500, 0); },
        [&] { m_view->MoveSelection(1, 1); },
    };
    // states[i] is the page before edit i + 1, and states[12] the page after the last one. The
    // index arithmetic below needs exactly one undo step per edit. MoveSelection, InsertTextObject
    // and ApplyTextSettings see to that themselves; the edits that write fields directly or call
    // DeleteSelection take the snapshot first.
    std::vector<QString> states;
    for (auto &edit : edits) {
        states.push_back(fingerprint(page()));
        edit();
        // An edit without effect would make two neighbouring states equal, and the undo checks
        // could then pass on the wrong step. As the state is pushed before the edit runs,
        // states.size() is the edit's number counted from one.
        ASSERT_NE(fingerprint(page()), states.back()) << "edit " << states.size() << " changed nothing";
    }
    states.push_back(fingerprint(page()));
    ASSERT_EQ(states.size(), 13u);
    // Twelve snapshots were taken but ten are kept, so the two oldest have dropped out and the
    // last index stands at 9.
    EXPECT_EQ(m_doc->m_nUndoCount, 9);

    // Undo 1 must give states[11], the page before the twelfth edit, and undo 10 must give
    // states[2], the page before the third.
    for (int k = 1; k <= 10; ++k) {
        m_view->Undo();
        EXPECT_EQ(fingerprint(page()), states[size_t(12 - k)]) << "undo " << k;
        // The selected object belonged to the page contents that were replaced, so both the
        // selection and its tracker frame have to go with every undo.
        EXPECT_EQ(m_view->Selected(), nullptr);
        EXPECT_FALSE(m_view->Tracker().IsVisible());
    }
    EXPECT_EQ(m_doc->m_nUndoCount, -1) << "ten steps back, to the page before the third edit";
    EXPECT_EQ(m_doc->m_nRedoCount, 9);
    // The way back starts one state later: redo 1 gives states[3], the page after the third edit,
    // and redo 10 gives states[12], the final page.
    for (int k = 1; k <= 10; ++k) {
        m_view->Redo();
        EXPECT_EQ(fingerprint(page()), states[size_t(2 + k)]) << "redo " << k;
    }
    EXPECT_EQ(m_doc->m_nRedoCount, -1);
    EXPECT_EQ(m_doc->m_nUndoCount, 9);

    // A new edit after some undos makes Redo unavailable.
    m_view->Undo();
    m_view->Undo();
    // The object is taken from the page because the ninth edit deleted a, and the undos and redos
    // have exchanged the contents since. Two redo steps are open at this point, and the move has
    // to discard both.
    m_view->Select(page().GetTail());
    m_view->MoveSelection(5, 5);
    EXPECT_EQ(m_doc->m_nRedoCount, -1);
}

TEST_F(EditingTest, RedoOfTheLastUndoneStepRestoresThePageUndoLeft)
{
    start("/poster");
    CPictureObj *a = place(pictureFile("a.png", Qt::red), PageRect(100, 100, 900, 700));
    m_view->Select(a);
    const QString before = fingerprint(page());
    m_view->MoveSelection(250, 0);
    const QString after = fingerprint(page());
    m_view->Undo();
    EXPECT_EQ(fingerprint(page()), before);
    // The move's snapshot holds the page before the move, so it cannot serve this redo. Undo has
    // to put the current page away before it restores the older one.
    m_view->Redo();
    EXPECT_EQ(fingerprint(page()), after) << "not the older snapshot, not an empty page";
}

TEST_F(EditingTest, UndoOfATextInsertionRemovesTheText)
{
    start("/kalender");
    m_doc->m_nCurrentPage = 1;
    m_doc->SetPageSize();
    // The page may already hold objects, so the test counts relative to what it finds and does not
    // expect a fixed number.
    const int before = page().GetCount();
    m_doc->m_strTextContent = QStringLiteral("Geburtstag");
    m_view->InsertTextObject();
    ASSERT_EQ(page().GetCount(), before + 1);
    EXPECT_TRUE(m_view->Selected() && m_view->Selected()->m_bText);
    EXPECT_TRUE(m_doc->m_bTextSelected);
    // A single undo is enough because InsertTextObject takes its own snapshot before it adds the
    // object.
    m_view->Undo();
    EXPECT_EQ(page().GetCount(), before);

    // An empty text gives the message and no object.
    m_doc->m_strTextContent.clear();
    m_view->InsertTextObject();
    EXPECT_EQ(page().GetCount(), before);
    // Exactly one message in total also shows that the successful insertion above gave none.
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages().front(), m_doc->m_pTexts->Text(TextKey::MessagesStrings9));
}

TEST_F(EditingTest, WhiteTextOnAWhitePageComesOutBlack)
{
    start("/poster");
    render(QSize(800, 600));
    m_view->resize(800, 600);
    // The contrast check reads the view's own picture.
    m_view->show();
    // Grabbing makes the widget paint itself, and that painting is what matters; the image
    // returned is not looked at. Without it the contrast check would have no current picture of
    // the page to read.
    QImage dummy = m_view->grab().toImage();
    m_doc->m_strTextContent = QStringLiteral("Hallo");
    // A value just short of white tells inversion from a fixed black: each channel becomes 255 -
    // 250 = 5, where a fixed black would be 0.
    m_doc->m_crText = RGBref(250, 250, 250);
    m_view->InsertTextObject();
    EXPECT_EQ(m_doc->m_crText, RGBref(5, 5, 5));
    // The new colour must reach the object as well as the document's text setting, or the two
    // would disagree for the selected text.
    EXPECT_EQ(m_view->Selected()->m_crText, RGBref(5, 5, 5));
}

TEST_F(EditingTest, DeleteAndArrowMovesFollowTheirRules)
{
    start("/buch");
    m_doc->m_nCurrentPage = 2;
    m_doc->SetPageSize();
    const QString file = pictureFile("a.png", Qt::red);
    CPictureObj *one = place(file, PageRect(100, 100, 600, 500));
    place(file, PageRect(700, 100, 1200, 500));
    // The list has one entry per placement, not per file. With the same file entered twice, the
    // test can tell removing one entry from removing every match.
    m_doc->m_usedPictures << file << file;

    CPictureObj *frame = place(file, PageRect(1300, 100, 1800, 500));
    frame->m_bPlaceholder = true;
    m_view->Select(frame);
    const QString still = fingerprint(page());
    m_view->MoveSelection(50, 50);
    EXPECT_EQ(fingerprint(page()), still) << "an empty frame does not move";

    m_view->Select(one);
    m_view->DeleteSelection();
    EXPECT_EQ(page().GetCount(), 2);
    EXPECT_EQ(m_doc->m_usedPictures.count(file), 1) << "one placement released";
    EXPECT_EQ(m_view->Selected(), nullptr);

    // Scrapbook pictures stay as empty frames, still selected.
    m_doc->m_bScrapbook = true;
    CPictureObj *kept = page().GetAt(1);
    m_view->Select(kept);
    m_view->DeleteSelection();
    // Two objects were left, the second picture and the empty frame, and there are still two: in a
    // scrapbook the object itself survives deletion and loses its picture. The file's last entry
    // in m_usedPictures is released all the same.
    EXPECT_EQ(page().GetCount(), 2);
    EXPECT_TRUE(kept->m_bPlaceholder);
    EXPECT_TRUE(kept->m_strPicturePath.isEmpty());
    EXPECT_EQ(m_view->Selected(), kept);
    EXPECT_EQ(m_doc->m_usedPictures.count(file), 0);
}

TEST_F(EditingTest, PrintQualityWarnsOncePerDrop)
{
    start("/poster");
    m_doc->m_bWarnings = true;
    // The 1000 pixels are spread over 3000 page units, three units to a pixel, which is coarse
    // enough for quality level 2.
    CPictureObj *o = place(pictureFile("small.png", Qt::green, QSize(1000, 700)), PageRect(0, 0, 3000, 2100));
    m_view->CheckPrintQuality(o);
    EXPECT_EQ(o->m_nQuality, 2);
    EXPECT_EQ(qb::shownWarnings().size(), 1);
    m_view->CheckPrintQuality(o);
    EXPECT_EQ(qb::shownWarnings().size(), 1) << "no second warning at the same level";
    o->SetBoundsRect(PageRect(0, 0, 1200, 840));
    // The bounds and the turned corners are stored separately, so a resize done by hand has to set
    // both. At 1200 units across, a pixel covers 1.2 units and the level returns to 0, which makes
    // the next drop count as a new one.
    SetTurnedCorners(*o, PageRect(0, 0, 1200, 840), 0);
    m_view->CheckPrintQuality(o);
    EXPECT_EQ(o->m_nQuality, 0);
    o->SetBoundsRect(PageRect(0, 0, 3000, 2100));
    SetTurnedCorners(*o, PageRect(0, 0, 3000, 2100), 0);
    m_view->CheckPrintQuality(o);
    EXPECT_EQ(qb::shownWarnings().size(), 2) << "scaling it up again warns again";
}

TEST_F(EditingTest, LayoutPercentOfATextOnTheRightPage)
{
    start("/buch");
    m_doc->m_nCurrentPage = 2;
    m_doc->m_nPageWidth = 4000;
    m_doc->m_nPageHeight = 2000;
    auto text = std::make_unique<CPictureObj>();
    text->m_bText = 1;
    text->SetBoundsRect(PageRect(2400, 500, 3400, 1000));
    CPictureObj *t = page().AddHead(std::move(text));
    float l, top, w, h, angle;
    // On the right page the percentages refer to that half alone, which is 2000 units wide and
    // starts at 2000. Left is (2400 - 2000) / 2000 = 20 %, width 1000 / 2000 = 50 %; top and
    // height use the full 2000 units, giving 25 % each.
    EXPECT_TRUE(m_view->GetObjectLayoutPercent(t, l, top, w, h, angle));
    EXPECT_FLOAT_EQ(l, 20);
    EXPECT_FLOAT_EQ(top, 25);
    EXPECT_FLOAT_EQ(w, 50);
    EXPECT_FLOAT_EQ(h, 25);
}

TEST_F(EditingTest, DragWithTheMouseMovesAndUndoBringsItBack)
{
    start("/poster", QSize(900, 700));
    CPictureObj *a = place(pictureFile("a.png", Qt::red), PageRect(500, 500, 2500, 2000));
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    // The mapping is read after the window is exposed, since it depends on the size the view
    // really has. The press point is the picture's centre: (500 + 2500) / 2 = 1500 and (500 +
    // 2000) / 2 = 1250.
    const PageMapping map = m_view->Mapping();
    const QString before = fingerprint(page());
    const QPoint from = map.ToDeviceF(QPointF(1500, 1250)).toPoint();
    const QPoint to = from + QPoint(40, 25);

    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, from);
    EXPECT_TRUE(m_view->Tracker().IsTracking());
    QTest::mouseMove(m_view.get(), from + QPoint(20, 10));
    QTest::mouseMove(m_view.get(), to);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, to);
    EXPECT_FALSE(m_view->Tracker().IsTracking());
    const PageRect moved = a->GetBoundsRect();
    // The mouse moved 40 by 25 device pixels, and dividing by the scale turns that into page
    // units. The tolerance is two device pixels, for the rounding of the mouse positions.
    EXPECT_NEAR(moved.left - 500, 40 / map.scale, 2 / map.scale);
    EXPECT_NEAR(moved.top - 500, 25 / map.scale, 2 / map.scale);
    // Index 0 means one step: the whole drag counts as a single edit, however many mouse moves it
    // consisted of.
    EXPECT_EQ(m_doc->m_nUndoCount, 0);

    // A click without movement changes nothing and takes no snapshot.
    const QString afterMove = fingerprint(page());
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, map.ToDeviceF(QPointF(1600, 1300)).toPoint());
    EXPECT_EQ(fingerprint(page()), afterMove);
    EXPECT_EQ(m_doc->m_nUndoCount, 0);

    // Esc during a drag restores the picture.
    const QPoint mid = map.ToDeviceF(QPointF(1600, 1300)).toPoint();
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, mid);
    QTest::mouseMove(m_view.get(), mid + QPoint(60, 60));
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    EXPECT_FALSE(m_view->Tracker().IsTracking());
    // The button is still down after Esc, so the release arrives with no drag running and must not
    // apply the cancelled movement.
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, mid + QPoint(60, 60));
    EXPECT_EQ(fingerprint(page()), afterMove);

    // One undo has to reach the page before the first drag. If the click or the cancelled drag had
    // left a step behind, this would stop at afterMove instead.
    m_view->Undo();
    EXPECT_EQ(fingerprint(page()), before);
}

TEST_F(EditingTest, TheRotationHandleTurnsInStepsOfFiveDegrees)
{
    start("/poster", QSize(900, 700));
    CPictureObj *a = place(pictureFile("a.png", Qt::red), PageRect(1000, 1000, 2000, 1800));
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->Select(a);
    const PageMapping map = m_view->Mapping();
    const QString before = fingerprint(page());
    // The rotation handle: the frame's centre across, 120 units below its top.
    const QPoint handle = map.ToDeviceF(QPointF(1500, 1120)).toPoint();
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, handle);
    ASSERT_EQ(m_view->Tracker().Mode(), QTransformTracker::ModeRotate);
    // Seen from the centre (1500, 1400), the target lies 1000 units right and 100 down, about 95.7
    // degrees from the handle's upright position. The raw angle is no multiple of five, so the
    // check below depends on the rounding.
    const QPoint right = map.ToDeviceF(QPointF(2500, 1500)).toPoint();
    QTest::mouseMove(m_view.get(), handle + QPoint(30, 10));
    QTest::mouseMove(m_view.get(), right);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, right);
    EXPECT_NE(a->m_nAngle, 0);
    EXPECT_EQ(a->m_nAngle % 5, 0) << a->m_nAngle;
    // The outline turned about the frame's centre; the unturned rectangle stays.
    EXPECT_EQ(a->GetBoundsRect(), PageRect(1000, 1000, 2000, 1800));
    const QRectF b = a->m_path.bounds();
    EXPECT_NEAR(b.center().x(), 1500, 1);
    EXPECT_NEAR(b.center().y(), 1400, 1);
    m_view->Undo();
    EXPECT_EQ(fingerprint(page()), before);
}

TEST_F(EditingTest, ArrowKeyMoveSnapshotsShareTheUnchangedPreviews)
{
    start("/buch");
    m_doc->m_nCurrentPage = 2;
    m_doc->SetPageSize();
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    std::vector<CPictureObj *> pictures;
    // The pictures stand side by side with gaps of 100 units; number 1 covers 700 to 1200. Their
    // different colours would give away a preview that ended up with the wrong object.
    for (int i = 0; i < 4; ++i)
        pictures.push_back(place(pictureFile(qPrintable(QStringLiteral("p%1.png").arg(i)), colours[i]),
                                 PageRect(100 + 600 * i, 100, 600 + 600 * i, 500)));
    CPictureObj *moved = pictures[1];
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->Select(moved);
    const QString before = fingerprint(page());
    const QImage movedPreview = *moved->GetPreview();
    // The index is kept because the pointer will not do after the undo; the restored picture is
    // found again at the same place in the list.
    const int at = page().IndexOf(moved);

    QTest::keyClick(m_view.get(), Qt::Key_Right);
    QApplication::processEvents();
    ASSERT_NE(fingerprint(page()), before) << "the arrow key moved the picture";

    // The snapshot the move took holds the page as it was; its previews are
    // the page's own pixels, not copies.
    const int slot = (m_doc->m_nUndoPos + CDrelmoDoc::kUndoPages - 1) % CDrelmoDoc::kUndoPages;
    // m_nUndoPos is the slot the next snapshot will use, so the newest one lies just before it.
    // Adding kUndoPages before the remainder keeps the result from going negative: position 0
    // gives slot kUndoPages - 1.
    const CPictureObjList &snapshot = *m_doc->m_undoRing[slot];
    ASSERT_EQ(snapshot.GetCount(), page().GetCount());
    for (int i = 0; i < page().GetCount(); ++i) {
        const QImage *live = page().GetAt(i)->GetPreview();
        const QImage *kept = snapshot.GetAt(i)->GetPreview();
        ASSERT_TRUE(live && kept) << i;
        EXPECT_NE(live, kept) << "each side owns its image object " << i;
        // Equal cache keys and data addresses mean that QImage shares the pixels implicitly.
        // constBits() is used since bits() would detach the image and destroy the very state being
        // checked.
        EXPECT_EQ(live->cacheKey(), kept->cacheKey()) << "pixels shared " << i;
        EXPECT_EQ(live->constBits(), kept->constBits()) << i;
    }

    // Painting into the page's picture leaves the snapshot as it was.
    moved->GetPreview()->fill(Qt::black);
    // fill() writes to the image, so QImage first gives the page's picture pixels of its own. The
    // snapshot keeps the old block, which is why sharing costs the undo nothing.
    EXPECT_NE(moved->GetPreview()->constBits(), snapshot.GetAt(at)->GetPreview()->constBits());
    EXPECT_EQ(snapshot.GetAt(at)->GetPreview()->pixel(0, 0), movedPreview.pixel(0, 0));

    QTest::keyClick(m_view.get(), Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(fingerprint(page()), before) << "undo brings the picture back";
    const CPictureObj *restored = page().GetAt(at);
    ASSERT_NE(restored->GetPreview(), nullptr);
    EXPECT_EQ(*restored->GetPreview(), movedPreview) << "with its pixels as they were";
}

TEST_F(EditingTest, AMoveRedrawsOnlyTheObjectsArea)
{
    start("/poster", QSize(900, 700));
    CPictureObj *a = place(pictureFile("a.png", Qt::red), PageRect(500, 500, 1500, 1200));
    place(pictureFile("b.png", Qt::blue), PageRect(3000, 3000, 4000, 4000));
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->Select(a);
    QApplication::processEvents();
    // Showing and selecting cause redraws of their own. These are processed before the counters
    // are reset, so that the figures below belong to the move.
    m_view->ResetStats();
    m_view->MoveSelection(100, 0);
    QApplication::processEvents();
    const CDrelmoView::RedrawStats s = m_view->Stats();
    EXPECT_GE(s.redraws, 1);
    // The limit is a quarter of the view: 900 * 700 / 4 = 157500 pixels.
    EXPECT_LT(s.pixels, qint64(900) * 700 / 4) << "the back buffer is redrawn around the object only";
    // The partly redrawn buffer equals a full drawing.
    const QImage shown = m_view->BackBuffer().convertToFormat(QImage::Format_RGB32);
    // Both images are brought to the same format without alpha, so that pixel() compares colours
    // alone. The full drawing must have the view's size or the positions would not match.
    const QImage full = render(QSize(900, 700)).convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x)
            differing += shown.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(EditingTest, StartUpLoadsTheCatalogueOnceAndMinimisesOnlyForAWizard)
{
    start("/buch");
    EXPECT_GT(m_doc->m_layouts.size(), 0);
    const auto layouts = m_doc->m_layouts.size();
    m_doc->CompleteStartUp(); // the windowless stand-in finds the catalogue loaded
    EXPECT_EQ(m_doc->m_layouts.size(), layouts);
    EXPECT_EQ(m_host.minimised, 1) << "the book wizard starts with the settings' default";
    EXPECT_EQ(m_host.wizards, 1);
    ASSERT_NE(m_view->Button(105), nullptr);
    EXPECT_FALSE(m_view->Button(105)->isEnabled()) << "object buttons wait for a selection";
    // The flag of UpdateMenuTexts chooses between two sets of texts for the same menu entries. The
    // checks go from the start-up set to the other and back, so a switch that works in one
    // direction alone would show.
    EXPECT_EQ(m_view->ChoiceMenu(116)->actions().at(0)->text(), m_doc->m_pTexts->Text(TextKey::MainchoiceButtons1));
    m_view->UpdateMenuTexts(true);
    EXPECT_EQ(m_view->ChoiceMenu(116)->actions().at(0)->text(), m_doc->m_pTexts->Text(TextKey::MainchoiceButtons11));
    EXPECT_EQ(m_view->ChoiceMenu(115)->actions().at(9)->text(), m_doc->m_pTexts->Text(TextKey::MainchoiceButtons16));
    m_view->UpdateMenuTexts(false);
    EXPECT_EQ(m_view->ChoiceMenu(116)->actions().at(2)->text(), m_doc->m_pTexts->Text(TextKey::MainchoiceButtons3));
    EXPECT_EQ(m_view->ChoiceMenu(115)->actions().at(3)->text(), m_doc->m_pTexts->Text(TextKey::MainchoiceButtons6));

    // A second update builds nothing twice.
    const int children = int(m_view->children().size());
    m_view->OnInitialUpdate();
    EXPECT_EQ(int(m_view->children().size()), children);
    EXPECT_EQ(m_host.wizards, 1);

    // The host's counters run on across products, so they are cleared before the next start() and
    // the counts belong to that product.
    m_host = RecordingHost{};
    start("/fotos");
    EXPECT_EQ(m_host.minimised, 0) << "photo prints have no wizard and stay in view";

    m_host = RecordingHost{};
    start("/poster");
    // The view is not shown in this test, so isVisible() would be false for every button.
    // isVisibleTo() asks whether the button would appear if the view did.
    EXPECT_FALSE(m_view->Button(117)->isVisibleTo(m_view.get())) << "a poster has one page";
    EXPECT_FALSE(m_view->Button(118)->isVisibleTo(m_view.get()));
}

} // namespace
} // namespace qbtest
