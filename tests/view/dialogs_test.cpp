// The picture and text dialogs of a double-click: the sliders' values and
// preview, the millimetre round trip into page units with its limits, the
// crop, the frame rules, and OK as an undoable edit of a modified project.
#include "ViewFixture.h"

#include "view/ColourPicker.h"
#include "view/DlgObj.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

namespace {

using qbtest::ViewTest;

// The dialog runner and the slider positions are static, so they outlive a test. Putting them back
// in a destructor also covers a test that an ASSERT ends early.
struct RunnerReset {
    ~RunnerReset()
    {
        CDrelmoView::SetDialogRunner({});
        CDlgObj::SetSliderValues(20, 0);
    }
};

// Fixture for tests that open the object dialogs without a user: the view hands each dialog to the
// installed runner, which fills in fields and answers in place of exec().
class ObjectDialogTest : public ViewTest {
protected:
    // A book spread with one 800 x 600 pixel picture 1000 x 750 units large.
    CPictureObj *startWithPicture()
    {
        start("/buch");
        m_view->GoToPage(2);
        CPictureObj *obj = place(pictureFile("p.png", QColor(64, 128, 192)), PageRect(300, 300, 1300, 1050));
        m_view->Select(obj);
        // Cleared last, so that a later IsModified() speaks for the dialog alone and not for the
        // set-up.
        m_doc->SetModifiedFlag(false);
        return obj;
    }
    // Runs the edit command with a runner that changes the picture dialog and presses OK.
    int editPicture(const std::function<void(CDlgObj &)> &change, bool ok = true)
    {
        // The count is what the caller gets back: 1 means that a dialog came up, 0 that the
        // command opened none. It says nothing about whether OK was accepted.
        int shown = 0;
        CDrelmoView::SetDialogRunner([&](QDialog &d) {
            ++shown;
            // A cast to a reference throws if the command opens another kind of dialog, so a wrong
            // dialog cannot pass unnoticed.
            auto &dlg = dynamic_cast<CDlgObj &>(d);
            change(dlg);
            if (!ok)
                return int(QDialog::Rejected);
            // accept() may refuse the input and leave the dialog open. Returning result() instead
            // of a fixed Accepted passes that refusal on to the view, since a dialog that has not
            // finished still holds Rejected.
            dlg.accept();
            return dlg.result();
        });
        m_view->RunObjectCommand(CDrelmoView::CmdEditObject);
        return shown;
    }
    // As a member of the derived class it is destroyed before the members of ViewTest, so the
    // runner is gone before the fixture takes the view down.
    RunnerReset m_reset;
};

// Both sliders count in twentieths: contrast 30 gives 30 / 20 = 1.5 and brightness -3 gives -0.15.
// The cases include both ends of each range.
TEST(SliderValues, PositionsGiveTheScaledValuesAndLabels)
{
    RunnerReset reset;
    struct Case {
        int contrast, brightness;
        float contrastValue, brightnessValue;
    } const cases[] = {
        {20, 0, 1.00f, 0.00f}, {4, -20, 0.20f, -1.00f}, {80, 20, 4.00f, 1.00f}, {30, -3, 1.50f, -0.15f},
    };
    for (const Case &c : cases) {
        CDlgObj::SetSliderValues(c.contrast, c.brightness);
        EXPECT_FLOAT_EQ(CDlgObj::GetSliderValue(CDlgObj::kContrastSlider), c.contrastValue);
        EXPECT_FLOAT_EQ(CDlgObj::GetSliderValue(CDlgObj::kBrightnessSlider), c.brightnessValue);
        // An id that belongs to neither slider gives 0 rather than the value of one of them.
        EXPECT_EQ(CDlgObj::GetSliderValue(1071), 0.0f);
    }
}

TEST_F(ObjectDialogTest, SlidersDriveThePreviewAndStartWherePictureStands)
{
    CPictureObj *obj = startWithPicture();
    obj->m_nContrast = 20;
    obj->m_nBrightness = 0;
    // The positions exist twice, in the picture and as static values of the dialog class. Both are
    // set alike here, so the expected start does not depend on which one is read.
    CDlgObj::SetSliderValues(20, 0);
    CDlgObj dlg(*m_doc->m_pTexts, obj, false);
    dlg.LoadFields();
    EXPECT_EQ(dlg.ContrastSlider()->value(), 20);
    EXPECT_EQ(dlg.ContrastLabel()->text(), "1.00");
    EXPECT_EQ(dlg.BrightnessLabel()->text(), "0.00");
    EXPECT_EQ(dlg.ContrastSlider()->minimum(), 4);
    EXPECT_EQ(dlg.ContrastSlider()->maximum(), 80);
    EXPECT_EQ(dlg.BrightnessSlider()->minimum(), -20);
    EXPECT_EQ(dlg.BrightnessSlider()->maximum(), 20);

    // Position 20 and 0: the preview is the picture itself.
    QImage original(obj->m_strPicturePath);
    // QImage's comparison also takes the pixel format into account, so both sides are brought to
    // RGB32 before they are compared.
    const QImage unchanged = dlg.AdjustedPreview().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(unchanged.size(), original.size());
    EXPECT_EQ(unchanged, original.convertToFormat(QImage::Format_RGB32));

    // Contrast 2.0 and brightness 0.2: each channel c x 2 + 0.2 on the 0..1 scale.
    dlg.ContrastSlider()->setValue(40);
    dlg.BrightnessSlider()->setValue(4);
    EXPECT_EQ(dlg.ContrastLabel()->text(), "2.00");
    EXPECT_EQ(dlg.BrightnessLabel()->text(), "0.20");
    EXPECT_EQ(CDlgObj::GetContrastPos(), 40);
    EXPECT_EQ(CDlgObj::GetBrightnessPos(), 4);
    const QColor px = dlg.AdjustedPreview().pixelColor(3, 3);
    // The sum is cut off at 255. Red 64 gives 64 x 2 + 51 = 179, while green 128 would give 307
    // and blue 192 would give 435, so both end at 255.
    auto expect = [](int c) { return std::min(255, int(std::lround((c / 255.0 * 2 + 0.2) * 255))); };
    EXPECT_NEAR(px.red(), expect(64), 1);
    EXPECT_NEAR(px.green(), expect(128), 1);
    EXPECT_EQ(px.blue(), 255);
    // With contrast at 2.0 and brightness at 0.2, neither value shows up in these two entries: the
    // fourth column stays out of the adjustment.
    EXPECT_FLOAT_EQ(dlg.Matrix().m[4][3], 0.0001f);
    EXPECT_FLOAT_EQ(dlg.Matrix().m[3][3], 1.0f);

    // Quick moves redraw the preview once, 200 ms after the last.
    const int before = dlg.PreviewRedraws();
    for (int v : {30, 31, 32, 33})
        dlg.ContrastSlider()->setValue(v);
    // 120 ms is still within the delay, so a redraw by now would mean that the moves are not being
    // gathered.
    QTest::qWait(120);
    EXPECT_EQ(dlg.PreviewRedraws(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.PreviewRedraws() == before + 1; }, 1000));
    // Waits longer than the delay once more, so that a second redraw still queued would show up in
    // the count.
    QTest::qWait(300);
    EXPECT_EQ(dlg.PreviewRedraws(), before + 1);
}

// Lengths convert at 300 units to 25.4 mm. A height of 32.0 mm is 378 units, and the width follows
// by 378 / 750 to 504, which puts the right edge at 804. For the halved crop the frame keeps its
// middle at 800 and runs from 550 to 1050.
TEST_F(ObjectDialogTest, OkWritesMillimetresBackAsAnUndoableEdit)
{
    CPictureObj *obj = startWithPicture();
    const int W = m_doc->m_nPageWidth;
    const QString before = qbtest::fingerprint(page());
    struct Case {
        const char *name;
        std::function<void(CDlgObj &)> change;
        PageRect bounds;
    } const cases[] = {
        // 8.0 mm is 94 units: raised to 200, the height by the same factor.
        {"narrow width", [](CDlgObj &d) { d.Edit(1082)->setText("8.0"); }, PageRect(300, 300, 500, 450)},
        {"left beyond the page", [](CDlgObj &d) { d.Edit(1087)->setText("1000"); }, PageRect(W, 300, W + 1000, 1050)},
        {"height only", [](CDlgObj &d) { d.Edit(1083)->setText("32.0"); }, PageRect(300, 300, 804, 678)},
        // Every field left as shown: nothing moves, not even by the tenth shown.
        {"untouched", [](CDlgObj &) {}, PageRect(300, 300, 1300, 1050)},
        // Half the crop's width: the frame becomes half as wide, as high as before.
        {"half crop width", [](CDlgObj &d) { d.m_rcCrop = QRect(0, 0, 400, 600); }, PageRect(550, 300, 1050, 1050)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_doc->SetModifiedFlag(false);
        // Read anew for each case, because the Undo at the end of the previous one may have
        // changed the count.
        const int undo = m_doc->m_nUndoCount;
        ASSERT_EQ(editPicture(c.change), 1);
        EXPECT_EQ(obj->m_rcBounds, c.bounds);
        EXPECT_EQ(m_doc->m_nUndoCount, undo + 1) << "OK takes a snapshot";
        EXPECT_TRUE(m_doc->IsModified());
        m_view->Undo();
        EXPECT_EQ(qbtest::fingerprint(page()), before);
        // The object is fetched from the page again after Undo, since the old pointer need not
        // belong to the restored page.
        obj = page().Objects().front();
        m_view->Select(obj);
    }
    // The last case halved the crop, so the full picture here shows that Undo brings back the crop
    // as well as the bounds.
    EXPECT_EQ(obj->m_rcCrop, QRect(0, 0, 800, 600));
}

TEST_F(ObjectDialogTest, CancelAndObjectsWithoutADialogChangeNothing)
{
    CPictureObj *obj = startWithPicture();
    const QString before = qbtest::fingerprint(page());
    EXPECT_EQ(editPicture([](CDlgObj &d) { d.Edit(1082)->setText("8.0"); }, false), 1);
    EXPECT_EQ(qbtest::fingerprint(page()), before);
    EXPECT_FALSE(m_doc->IsModified());

    // A number the edit cannot hold keeps the dialog open: nothing is applied.
    EXPECT_EQ(editPicture([](CDlgObj &d) { d.Edit(1083)->setText("zwölf"); }), 1);
    EXPECT_EQ(qbtest::fingerprint(page()), before);

    int shown = 0;
    CDrelmoView::SetDialogRunner([&](QDialog &) { return ++shown, int(QDialog::Rejected); });
    // Three selections that must open nothing: none at all, an empty placeholder, and a
    // background. The last is the same picture that opened its dialog above, so the flag alone
    // makes the difference.
    m_view->Select(nullptr);
    m_view->RunObjectCommand(CDrelmoView::CmdEditObject);
    auto frame = std::make_unique<CPictureObj>();
    frame->m_bPlaceholder = true;
    frame->SetBoundsRect(PageRect(0, 0, 500, 500));
    m_view->Select(page().AddHead(std::move(frame)));
    m_view->RunObjectCommand(CDrelmoView::CmdEditObject);
    obj->m_bBackground = true;
    m_view->Select(obj);
    m_view->RunObjectCommand(CDrelmoView::CmdEditObject);
    EXPECT_EQ(shown, 0);
}

// A negative spacing becomes 0. A width of 0 stays 0, but other widths below 5 are raised to 5, so
// 1 and 4 both end at 5 while 7 is kept. The document remembers the corrected values, not the
// typed ones.
TEST_F(ObjectDialogTest, TheFrameFollowsItsRulesAndBecomesTheDefault)
{
    CPictureObj *obj = startWithPicture();
    struct Case {
        const char *spacing, *width;
        int keptSpacing, keptWidth;
    } const cases[] = {{"0", "0", 0, 0}, {"-3", "1", 0, 5}, {"2", "4", 2, 5}, {"6", "7", 6, 7}};
    for (const Case &c : cases) {
        editPicture([&](CDlgObj &d) {
            d.Edit(1097)->setText(c.spacing);
            d.Edit(1098)->setText(c.width);
            d.FramePicker()->SetColour(0x00AA00);
        });
        EXPECT_EQ(obj->m_nFrameInset, c.keptSpacing) << c.spacing;
        EXPECT_EQ(obj->m_nFrameWidth, c.keptWidth) << c.width;
        EXPECT_EQ(obj->m_crFrame, COLORREF(0x00AA00));
        EXPECT_EQ(m_doc->m_nLastFrameInset, c.keptSpacing);
        EXPECT_EQ(m_doc->m_nLastFrameWidth, c.keptWidth);
        EXPECT_EQ(m_doc->m_crLastFrameColour, COLORREF(0x00AA00));
    }
    // The sliders' positions go into the picture.
    editPicture([](CDlgObj &d) { d.ContrastSlider()->setValue(50); });
    EXPECT_EQ(obj->m_nContrast, 50);
}

TEST_F(ObjectDialogTest, TheCropFrameStaysOnThePictureAndKeepsItsShapeInScrapbooks)
{
    CPictureObj *obj = startWithPicture();
    // The crop's x and y give the distance of its middle from the picture's middle, so (0, 0) with
    // 400 x 300 covers the columns 200 to 600 of 800.
    obj->m_rcCrop = QRect(0, 0, 400, 300); // the middle quarter
    for (bool scrapbook : {false, true}) {
        SCOPED_TRACE(scrapbook ? "scrapbook" : "plain");
        CDlgObj dlg(*m_doc->m_pTexts, obj, scrapbook);
        // The drag changes the dialog's own crop, and OK is not pressed, so the second pass starts
        // from the same crop as the first.
        dlg.m_rcCrop = obj->m_rcCrop;
        dlg.LoadFields();
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // 800 x 600 in a 300 x 220 preview: taller than its share, so centred across.
        const QRect image = dlg.PreviewRect();
        // The height sets the scale: 220 / 600 is smaller than 300 / 800. The image is then about
        // 293 wide, which leaves some 3 pixels on either side.
        EXPECT_EQ(image.height(), 220);
        EXPECT_EQ(image.left(), (300 - image.width()) / 2);
        const QRect frame = dlg.CropFrame();
        EXPECT_EQ(frame.center().x() / 2, image.center().x() / 2);

        QWidget *preview = reinterpret_cast<QWidget *>(dlg.Preview());
        const QPoint grab = frame.center();
        QTest::mousePress(preview, Qt::LeftButton, {}, grab);
        // Ten steps of 40 pixels make 400, more than the whole preview is wide, so the drag is
        // sure to run past the picture's edge and meet the limit.
        for (int step = 1; step <= 10; ++step) {
            // For a move, Qt expects no button as the cause and the held one among the pressed
            // buttons. Without the left button there, the event would not look like a drag.
            QMouseEvent move(QEvent::MouseMove, grab + QPoint(40 * step, 0), preview->mapToGlobal(grab + QPoint(40 * step, 0)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(preview, &move);
        }
        QTest::mouseRelease(preview, Qt::LeftButton, {}, grab + QPoint(400, 0));
        // Moved to the picture's right edge, not beyond: the crop's right edge is the picture's.
        EXPECT_LE(dlg.CropFrame().right(), image.right() + 1);
        // Half the width is 200, so the crop's middle must have moved to x = 200 for the sum to
        // reach 400, half the picture's width. One preview pixel is about 2.7 picture pixels, so 8
        // allows for a rounding of about three.
        EXPECT_NEAR(dlg.m_rcCrop.x() + dlg.m_rcCrop.width() / 2, 400, 8);
        EXPECT_NEAR(dlg.m_rcCrop.width(), 400, 8);

        // Only the sliders and the crop can change in a scrapbook.
        for (QGroupBox *box : dlg.findChildren<QGroupBox *>()) {
            const bool colours = box->findChild<QSlider *>() != nullptr;
            const bool crop = box->isAncestorOf(preview);
            EXPECT_EQ(box->isEnabled(), !scrapbook || colours || crop) << box->title().toStdString();
        }
    }
}

// Unlike a picture, a text changes one side without the other. 5.0 mm is 59 units and 2.0 mm is
// 24, both raised to 200, whereas 50.8 mm is exactly 600. Moving the top to 10.0 mm, 118 units,
// keeps the height of 400.
TEST_F(ObjectDialogTest, TheTextDialogSizesWidthAndHeightApart)
{
    start("/buch");
    m_view->GoToPage(2);
    auto text = std::make_unique<CPictureObj>();
    text->SetTextFlag(1);
    text->SetText({QStringLiteral("Liberation Sans"), QStringLiteral("Hallo"), 40, TextAlignLeft, 0});
    const PageRect r(600, 600, 1800, 1000);
    text->SetBoundsRect(r);
    text->SetAreaRect(r);
    CPictureObj *t = page().AddHead(std::move(text));
    m_view->Select(t);
    struct Case {
        const char *name;
        int edit;
        const char *value;
        PageRect bounds;
    } const cases[] = {
        {"narrow width", 1082, "5.0", PageRect(600, 600, 800, 1000)},
        {"low height", 1083, "2.0", PageRect(600, 600, 1800, 800)},
        {"taller", 1083, "50.8", PageRect(600, 600, 1800, 1200)},
        {"down", 1088, "10.0", PageRect(600, 118, 1800, 518)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // There is no Undo in this loop, so both rectangles are set back by hand before each case.
        t->SetBoundsRect(r);
        t->SetAreaRect(r);
        m_doc->SetModifiedFlag(false);
        int shown = 0;
        CDrelmoView::SetDialogRunner([&](QDialog &d) {
            ++shown;
            auto &dlg = dynamic_cast<CDlgObjText &>(d);
            // 1200 units are 101.6 mm. Checked on each opening, it also shows that the dialog
            // reads the reset bounds and not those of the case before.
            EXPECT_EQ(dlg.Edit(1082)->text(), "101.6");
            dlg.Edit(c.edit)->setText(c.value);
            dlg.accept();
            return dlg.result();
        });
        m_view->OnLButtonDblClk(100, QPoint());
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(t->m_rcBounds, c.bounds);
        // The text's area has to follow its bounds, or the two would drift apart after an edit.
        EXPECT_EQ(t->m_rcArea, c.bounds);
        EXPECT_TRUE(m_doc->IsModified());
    }
}


TEST_F(ObjectDialogTest, ADoubleClickOpensTheDialogOfTheObjectUnderThePointer)
{
    CPictureObj *obj = startWithPicture();
    auto text = std::make_unique<CPictureObj>();
    text->SetTextFlag(1);
    text->SetBoundsRect(PageRect(2000, 300, 2800, 700));
    text->SetAreaRect(text->GetBoundsRect());
    CPictureObj *t = page().AddHead(std::move(text));
    m_view->Select(nullptr);
    QStringList opened;
    CDrelmoView::SetDialogRunner([&](QDialog &d) {
        opened << QString::fromLatin1(d.metaObject()->className());
        return int(QDialog::Rejected);
    });
    const PageMapping map = m_view->Mapping();
    // Clicks are given in page units and mapped to window pixels. The first two points are the
    // middles of the picture and of the text, well clear of the edges.
    auto at = [&](QPointF pagePoint) { return map.ToDeviceF(pagePoint).toPoint(); };
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, at(QPointF(800, 675)));
    EXPECT_EQ(m_view->Selected(), obj);
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, at(QPointF(2400, 500)));
    EXPECT_EQ(m_view->Selected(), t);
    // Its proof is the list below, which still holds two names after three double-clicks.
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, at(QPointF(1600, 1500))); // nothing there
    EXPECT_EQ(opened, QStringList({"CDlgObj", "CDlgObjText"}));

    // Photo prints have no object dialogs.
    m_doc->m_nProductType = ProductPhotoPrints;
    m_view->Select(obj);
    m_view->OnLButtonDblClk(100, QPoint());
    // Set back before the check, so that the fixture is taken down with the product it was started
    // with.
    m_doc->m_nProductType = ProductBook;
    EXPECT_EQ(opened.size(), 2);
}

} // namespace
