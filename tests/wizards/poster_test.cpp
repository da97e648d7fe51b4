// The poster wizard: filling and fitting the photo, the print-quality levels,
// the format page's skip and title, the last page's preview and edit, the
// starter, and the command-line poster generator run as a separate program.
#include "app/QtTestApp.h"
#include "ProductFixture.h"
#include "pages/DocFixture.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/FileDialog.h"
#include "platform/Profile.h"
#include "wizards/PosterChoices.h"
#include "wizards/PosterWizard.h"
#include "wizards/WizardStarter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace qb::wizard;

namespace {

// Checks how a photo becomes a poster, from the plain geometry up to a saved project. The rule
// tests need no project. The fixture tests run BuildPoster or a CAssisten_Pos sheet on the project
// doc() returns and read the result from its first page, its format table and the profile. A sheet
// test calls Start first, then moves with PressNext or SetActivePage, and queues a file dialog's
// answer before the call that asks for it. The last test runs the generator as a program of its
// own and judges it by exit code, error text and a dump of the project it wrote.
TEST(PosterRules, FillCoversAndFitLeavesEqualMargins)
{
    // Filling scales by the larger of W / pw and H / ph, fitting by the smaller, and what is left
    // over is halved to centre the photo. For 1000 x 2000 and a 100 x 100 photo the ratios are 10
    // and 20: filling gives 2000 x 2000 from x = (1000 - 2000) / 2 = -500, fitting gives 1000 x
    // 1000 from y = (2000 - 1000) / 2 = 500. A negative origin is overhang, a positive one a
    // margin.
    struct Case {
        int W, H, pw, ph;
        bool fit;
        QRectF outline;
    } cases[] = {
        {1000, 2000, 100, 100, false, QRectF(-500, 0, 2000, 2000)}, // overhang left and right
        {1000, 2000, 100, 100, true, QRectF(0, 500, 1000, 1000)},   // margins above and below
        {2000, 1000, 100, 100, false, QRectF(0, -500, 2000, 2000)},
        {2000, 1000, 100, 100, true, QRectF(500, 0, 1000, 1000)},
        {2000, 1000, 400, 200, false, QRectF(0, 0, 2000, 1000)},   // same proportions
        {2000, 1000, 400, 200, true, QRectF(0, 0, 2000, 1000)},
    };
    for (const Case &c : cases) {
        const QRectF o = PosterOutline(c.W, c.H, c.pw, c.ph, c.fit);
        EXPECT_NEAR(o.x(), c.outline.x(), 0.01) << c.W << "x" << c.H << " fit " << c.fit;
        EXPECT_NEAR(o.y(), c.outline.y(), 0.01) << c.W << "x" << c.H << " fit " << c.fit;
        EXPECT_NEAR(o.width(), c.outline.width(), 0.01) << c.W << "x" << c.H << " fit " << c.fit;
        EXPECT_NEAR(o.height(), c.outline.height(), 0.01) << c.W << "x" << c.H << " fit " << c.fit;
    }
}

TEST(PosterRules, LongPathsShowTheirEnd)
{
    const QString shortPath = QStringLiteral("/home/a/bild.jpg");
    // 57 characters long, so 17 are cut from the front and the shown text is 43 long with its
    // three dots.
    const QString longPath = QStringLiteral("/home/benutzer/Bilder/Urlaub/2026/Sommer/Strand_GROSS.JPG");
    EXPECT_EQ(CAssistent_Pos2::ShownPath(shortPath), shortPath);
    EXPECT_EQ(CAssistent_Pos2::ShownPath(longPath), QStringLiteral("...") + longPath.right(40));
    // Exactly 40 characters is the longest checked path that stays whole; the dots come in
    // addition to the 40 and do not count towards them.
    EXPECT_EQ(CAssistent_Pos2::ShownPath(longPath.right(40)), longPath.right(40));
}

class PosterTest : public qbtest::ProductTest {
protected:
    PosterTest() : ProductTest("/poster") {}
    // Writes a PNG of w x h pixels in one colour and returns its full path. The format is given
    // explicitly, so the spelling of the file's ending does not matter. A second call with the
    // same name overwrites the picture, which the print-quality test does for each of its cases.
    // The save is checked with EXPECT because an ASSERT returns without a value and would not
    // compile in a function that returns a QString.
    QString photo(const char *name, int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        const QString p = qpath(name);
        EXPECT_TRUE(img.save(p, "PNG"));
        return p;
    }
};

TEST_F(PosterTest, BuilderPlacesThePhotoAsBackground)
{
    // The ratios are 2000 / 400 = 5 and 2000 / 200 = 10. Fitting takes 5, so the photo is drawn
    // 2000 x 1000 and starts at y = (2000 - 1000) / 2 = 500.
    PosterPlan plan;
    plan.photo = photo("Foto.png", 400, 200);
    plan.formatWidth = 2000;
    plan.formatHeight = 2000;
    plan.fit = true;
    plan.colour = RGBref(10, 20, 30);
    const PosterBuild b = BuildPoster(doc(), plan, false);
    EXPECT_TRUE(b.placed);
    EXPECT_EQ(b.quality, 2); // 2000 units on 400 pixels
    EXPECT_EQ(doc().m_nPageWidth, 2000);
    // The reference is used again after the later builds, so these checks rely on BuildPoster
    // filling this page object and not putting another in its place.
    CPictureObjList &page = *doc().m_pages[0];
    EXPECT_EQ(page.m_clrBackground, RGBref(10, 20, 30));
    ASSERT_EQ(page.GetCount(), 1);
    const CPictureObj *o = page.GetHead();
    EXPECT_TRUE(o->m_bBackground);
    EXPECT_EQ(o->m_nQuality, 2);
    EXPECT_EQ(o->m_path.bounds(), QRectF(0, 500, 2000, 1000));
    EXPECT_TRUE(doc().m_usedPictures.contains(plan.photo));

    // Filling ignores the colour; a photo that cannot be read is told and not placed.
    page.DeleteAll();
    plan.fit = false;
    EXPECT_TRUE(BuildPoster(doc(), plan, true).placed);
    // plan.colour still holds 10, 20, 30, so the white must come from the build itself and not
    // from the plan.
    EXPECT_EQ(page.m_clrBackground, 0xFFFFFFu);
    // Filling takes the larger ratio, 10: 4000 x 2000, starting at x = (2000 - 4000) / 2 = -1000.
    EXPECT_EQ(page.GetHead()->m_path.bounds(), QRectF(-1000, 0, 4000, 2000));
    page.DeleteAll();
    // The file exists but holds plain text, so it is the reading of the picture that has to fail,
    // not the search for the file.
    qbtest::writeFile(path("kaputt.png"), "nein");
    plan.photo = qpath("kaputt.png");
    EXPECT_FALSE(BuildPoster(doc(), plan, false).placed);
    EXPECT_TRUE(page.IsEmpty());
    EXPECT_TRUE(messages().last().contains(QStringLiteral("Fehler beim laden von Bild")));
}

// The mark the wizard gives the photo (the quality icon's colour) is the mark
// the poster shows when opened again: a fitted photo is rated where it is drawn,
// not over the empty margins of the page around it.
TEST_F(PosterTest, PrintQualityIsTheSameAfterReopening)
{
    // The level follows from the units drawn per photo pixel, with the cases set close to the
    // limits: 3000 / 2000 = 1.5 is still level 0, 3000 / 1990 = 1.508 is level 1, 3000 / 1001 =
    // 2.997 is still level 1, and 6000 / 2000 = 3 is level 2. For a fitted photo the smaller ratio
    // counts: 1000 x 2000 pixels on 3000 x 3000 is 1.5 by its height, not 3 by its width.
    struct Case {
        int W, H, pw, ph;
        bool fit;
        int level;
    } cases[] = {
        {3000, 3000, 2000, 1000, true, 0},  // 1.5 units a pixel across, the margins above and below
        {3000, 3000, 1990, 1000, true, 1},  // just above 1.5
        {3000, 3000, 1000, 2000, true, 0},  // standing, margins left and right
        {3000, 3000, 1000, 1001, true, 1},  // 2.997 across the page
        {3000, 3000, 2000, 1000, false, 2}, // filled: 6000 units across 2000 pixels
        {3000, 1500, 2000, 1000, false, 0}, // the page's own proportions
        {3000, 1500, 1999, 1000, false, 1},
    };
    // The stored setting and the project's flag both start switched on, so finding them off at the
    // end shows that the box in the warning did it.
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Warnungen"), QStringLiteral("1"));
    doc().m_bWarnings = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " photo " + std::to_string(c.pw) + "x" +
                     std::to_string(c.ph) + (c.fit ? " fitted" : " filled"));
        // The page still holds the photo reopened in the pass before; without this the count and
        // the head read below would not belong to this case alone.
        doc().m_pages[0]->DeleteAll();
        PosterPlan plan;
        plan.photo = photo("Foto.png", c.pw, c.ph);
        plan.formatWidth = c.W;
        plan.formatHeight = c.H;
        plan.fit = c.fit;
        // The first warning is switched off by its box, as the other warnings are.
        qb::queueWarningAnswer({1, 1});
        const PosterBuild b = BuildPoster(doc(), plan, false);
        ASSERT_TRUE(b.placed);
        EXPECT_EQ(b.quality, c.level);
        EXPECT_EQ(doc().m_pages[0]->GetHead()->m_nQuality, c.level);
        const QString file = qpath("poster.pos");
        ASSERT_TRUE(doc().OnSaveDocument(file));
        // Opening into the same project replaces what the build left there, so the level read next
        // comes from loading the file and not from BuildPoster.
        ASSERT_TRUE(doc().OnOpenDocument(file));
        ASSERT_EQ(doc().m_pages[0]->GetCount(), 1);
        EXPECT_EQ(doc().m_pages[0]->GetHead()->m_nQuality, c.level);
    }
    // The flag is still off after all the saving and reopening that followed the answered warning.
    EXPECT_FALSE(doc().m_bWarnings);
    EXPECT_EQ(qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("Warnungen")), QStringLiteral("0"));
}

TEST_F(PosterTest, FormatPageSkipsFillOrFitForTheSameProportions)
{
    // Empties the whole table, so that the three formats set below are the only named ones and
    // their indices 0 to 2 are known.
    for (FormatRecord &f : doc().m_formats)
        f = FormatRecord();
    auto setFormat = [&](int i, const char *name, int idNr, int w, int h) {
        FormatRecord &f = doc().m_formats[i];
        f.m_strName = QString::fromLatin1(name);
        f.m_nIdNr = idNr;
        f.m_nPageWidth = w;
        f.m_nPageHeight = h;
    };
    // The canvas lies first in the table, the poster second.
    setFormat(0, "Leinwand 40x20", 20, 4000, 2000);
    setFormat(1, "Poster 20x40", 9, 2000, 4000);
    setFormat(2, "Poster 40x20", 9, 4000, 2000);
    CAssisten_Pos sheet(QStringLiteral("Poster-Assistent"), &doc());
    sheet.Start();
    // The second push button of the first page leads to the photo page. It is found by its place
    // among the page's buttons, so a button added before it changes what is clicked here, and
    // value(1) is null if there is no second one.
    sheet.GetPage(0)->findChildren<QPushButton *>().value(1)->click();
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Pos::kPhotoPage);
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Pos::kPhotoPage);
    EXPECT_EQ(messages().last(), QStringLiteral("Sie müssen ein Foto auswählen."));
    const QString chosen = photo("Urlaub_GROSS.PNG", 200, 100);
    // The answer has to wait in the queue before OnChoosePhoto runs and asks for it. The photo is
    // 2:1, like table entry 2 (4000 x 2000) and unlike entry 1 (2000 x 4000).
    qb::queueFileDialogAnswer(chosen);
    sheet.PhotoPage()->OnChoosePhoto();
    EXPECT_EQ(sheet.PhotoPage()->m_strPhoto, chosen) << "the path keeps its case";
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Pos::kFormatPage);
    CAssistent_Pos3 *formats = sheet.FormatPage();
    // The poster category titles the project a poster whatever lies at table index 0.
    formats->OnSelChangeCategory(0);
    EXPECT_EQ(doc().m_strDefaultName, QStringLiteral("Neues Poster"));
    // m_listFormats turns a row of the list into an index of the format table. Rows 0 and 1 stand
    // for entries 1 and 2, which is why choosing row 1 below sets m_nFormat to 2.
    EXPECT_EQ(formats->m_listFormats, (std::vector<int>{1, 2}));
    formats->OnSelChangeCategory(1);
    EXPECT_EQ(doc().m_strDefaultName, QStringLiteral("Neue Leinwand"));
    formats->OnSelChangeCategory(0);
    formats->m_pFormats->setCurrentRow(1);
    EXPECT_EQ(doc().m_nFormat, 2);
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Pos::kLastPage) << "same proportions skip fill or fit";
    // Back skips nothing: the first press shows the fill page, the second the format page. Row 0
    // is then the upright 1:2 format, which does not match the 2:1 photo, so the next step has to
    // stop at the fill page.
    sheet.PressBack();
    sheet.PressBack();
    formats->m_pFormats->setCurrentRow(0);
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Pos::kFillPage);
}

// The shipped catalogue numbers its formats as the shop does: the format page
// offers the poster and canvas kinds and lists every poster format under the
// first, in table order.
TEST_F(PosterTest, FormatPageListsTheShippedPosters)
{
    // The expected names are taken from the project's own table in its order, so the later
    // comparison with the list checks the selection and the order together.
    QStringList named;
    for (const FormatRecord &f : doc().m_formats)
        if (!f.m_strName.isEmpty() && f.m_nIdNr == 9)
            named << f.m_strName;
    ASSERT_EQ(named.size(), 6);
    CAssisten_Pos sheet(QStringLiteral("Poster-Assistent"), &doc());
    sheet.Start();
    sheet.GetPage(0)->findChildren<QPushButton *>().value(1)->click();
    qb::queueFileDialogAnswer(photo("Quer.png", 300, 100));
    sheet.PhotoPage()->OnChoosePhoto();
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Pos::kFormatPage);
    CAssistent_Pos3 *formats = sheet.FormatPage();
    ASSERT_EQ(formats->m_pCategories->count(), 4);
    EXPECT_EQ(formats->m_pCategories->itemText(0), QStringLiteral("Poster"));
    EXPECT_EQ(formats->m_pCategories->itemText(1), QStringLiteral("Leinwand"));
    EXPECT_EQ(formats->m_pCategories->itemText(2), QStringLiteral("Scrapbook-Poster"));
    EXPECT_EQ(formats->m_pCategories->itemText(3), QString::fromUtf8("Gro\u00dfposter"));
    QStringList listed;
    for (int i = 0; i < formats->m_pFormats->count(); ++i)
        listed << formats->m_pFormats->item(i)->text();
    EXPECT_EQ(listed, named);
    EXPECT_EQ(listed.value(5), QStringLiteral("Poster 70x100"));
    formats->OnSelChangeCategory(0);
    EXPECT_EQ(doc().m_strDefaultName, QStringLiteral("Neues Poster"));
    // Row and table index are the same here because the shipped posters stand at the head of the
    // table, unlike the hand-made table above, where row 0 was entry 1.
    formats->m_pFormats->setCurrentRow(3);
    EXPECT_EQ(doc().m_nFormat, 3);
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Pos::kFillPage) << "a wide photo on an upright poster";
}

// Each kind of the shipped catalogue, chosen by its place in the format page's
// kind list, lists the formats of that kind and puts one of them into the
// project: the kinds are the catalogue's, whatever numbers they carry.
TEST_F(PosterTest, EachShippedKindAtItsPlaceListsItsFormats)
{
    CAssisten_Pos sheet(QStringLiteral("Poster-Assistent"), &doc());
    sheet.Start();
    sheet.GetPage(0)->findChildren<QPushButton *>().value(1)->click();
    qb::queueFileDialogAnswer(photo("Quer.png", 300, 100));
    sheet.PhotoPage()->OnChoosePhoto();
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Pos::kFormatPage);
    CAssistent_Pos3 *formats = sheet.FormatPage();
    // The number is the m_nIdNr that the formats of a kind share, and has nothing to do with the
    // kind's place in the box: place 3 carries 1035. The last member is how many rows the kind
    // must list.
    const struct {
        const char *kind;
        int number;
        int formats;
    } kinds[] = {{"Poster", 9, 6}, {"Leinwand", 22, 3}, {"Scrapbook-Poster", 87, 2}, {"Gro\u00dfposter", 1035, 2}};
    ASSERT_EQ(formats->m_pCategories->count(), int(std::size(kinds)));
    // Runs from the last kind to the first. The page opens with the first kind chosen, and a combo
    // box sends no change for the index it already has, so starting at 0 would leave that
    // selection untested. The size is cast to int because an unsigned counter could never fall
    // below 0 and end the loop.
    for (int place = int(std::size(kinds)) - 1; place >= 0; --place) {
        SCOPED_TRACE(kinds[place].kind);
        EXPECT_EQ(formats->m_pCategories->itemText(place), QString::fromUtf8(kinds[place].kind));
        formats->m_pCategories->setCurrentIndex(place);
        ASSERT_EQ(formats->m_pFormats->count(), kinds[place].formats);
        for (int row = 0; row < formats->m_pFormats->count(); ++row) {
            formats->m_pFormats->setCurrentRow(row);
            // Goes through m_nFormat, so a row that is shown correctly but puts a different format
            // into the project is caught.
            const FormatRecord &f = doc().m_formats[doc().m_nFormat];
            EXPECT_EQ(f.m_nIdNr, kinds[place].number);
            EXPECT_EQ(f.m_strName, formats->m_pFormats->item(row)->text());
            EXPECT_EQ(QSize(formats->m_nFormatWidth, formats->m_nFormatHeight), QSize(f.m_nPageWidth, f.m_nPageHeight));
        }
    }
}

TEST_F(PosterTest, FinishPreviewsFirstAndEditKeepsThePoster)
{
    // Remembered before the sheet exists, to prove that the preview of a 3000 x 3000 poster puts
    // the old page width back.
    const int width = doc().m_nPageWidth;
    CAssisten_Pos sheet(QStringLiteral("Poster-Assistent"), &doc());
    int shown = 0;
    // The photo must lie on the page while the preview is showing and be gone once the click
    // returns; the check inside the hook is the only place where the first half can be seen.
    sheet.showPreview = [&] {
        ++shown;
        EXPECT_EQ(doc().m_pages[0]->GetCount(), 1);
    };
    sheet.Start();
    sheet.SetActivePage(CAssisten_Pos::kPhotoPage);
    sheet.PhotoPage()->SetPhoto(photo("a.png", 300, 200));
    sheet.SetActivePage(CAssisten_Pos::kFormatPage);
    // Set after the page was made active, because that runs the page's own set-up, which might
    // otherwise come after these values.
    sheet.FormatPage()->m_nFormatWidth = 3000;
    sheet.FormatPage()->m_nFormatHeight = 3000;
    sheet.SetActivePage(CAssisten_Pos::kFillPage);
    sheet.FillPage()->OnFit();
    sheet.SetActivePage(CAssisten_Pos::kLastPage);
    sheet.Button(CWizardSheet::kIdFinish)->click();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.Result(), CWizardSheet::kResultFinish);
    // The preview leaves the project as it was.
    EXPECT_TRUE(doc().m_pages[0]->IsEmpty());
    EXPECT_EQ(doc().m_nPageWidth, width);

    CAssisten_Pos again(QStringLiteral("Poster-Assistent"), &doc());
    again.Start();
    again.SetActivePage(CAssisten_Pos::kPhotoPage);
    again.PhotoPage()->SetPhoto(photo("b.png", 300, 200));
    again.SetActivePage(CAssisten_Pos::kFormatPage);
    // 3000 x 2000 has the photo's own 3:2 proportions, so the fill page can be left out. At 3000 /
    // 300 = 10 units a pixel the quality is level 2.
    again.FormatPage()->m_nFormatWidth = 3000;
    again.FormatPage()->m_nFormatHeight = 2000;
    again.SetActivePage(CAssisten_Pos::kLastPage);
    // Unlike the finish button, this ends the sheet with another result and leaves the photo and
    // the new page size in the project.
    again.LastPage()->OnEditPoster();
    EXPECT_TRUE(again.IsEnded());
    EXPECT_NE(again.Result(), CWizardSheet::kResultFinish);
    ASSERT_EQ(doc().m_pages[0]->GetCount(), 1);
    EXPECT_EQ(doc().m_pages[0]->GetHead()->m_nQuality, 2);
    EXPECT_EQ(doc().m_nPageWidth, 3000);
}

TEST_F(PosterTest, WelcomeCheckBoxWritesTheStartSetting)
{
    CAssisten_Pos sheet(QStringLiteral("Poster-Assistent"), &doc());
    sheet.Start();
    QCheckBox *box = sheet.GetPage(0)->findChild<QCheckBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    // The stored value is the reverse of the box: ticked writes 0, unticked writes 1.
    EXPECT_EQ(qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QString()), QStringLiteral("0"));
    box->setChecked(false);
    EXPECT_EQ(qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QString()), QStringLiteral("1"));
}

TEST_F(PosterTest, StarterRunsTheWizardAndTidiesAfter)
{
    int strip = 0, invalidated = 0;
    StarterHooks hooks;
    hooks.firstStart = true;
    hooks.refreshPageStrip = [&] { ++strip; };
    hooks.invalidateView = [&] { ++invalidated; };
    const QString chosen = photo("Start.png", 200, 300);
    // Stands in for showing the sheet on screen: the starter hands over its sheet, the hook plays
    // the user and returns the sheet's result. The hooks hold references to this test's local
    // variables, so they must not be called after it ends.
    hooks.runPosterSheet = [&](CAssisten_Pos &sheet) {
        sheet.Start();
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Schritt 1 aus 5"));
        sheet.SetActivePage(CAssisten_Pos::kPhotoPage);
        EXPECT_TRUE(sheet.PhotoPage()->SetPhoto(chosen));
        sheet.PressNext();
        sheet.PressNext();
        // Two steps on from the photo page lead to the fill page or the last page, depending on
        // the chosen format's proportions; the jump makes the outcome the same for both.
        sheet.SetActivePage(CAssisten_Pos::kLastPage);
        sheet.LastPage()->OnEditPoster();
        return sheet.Result();
    };
    RunPosterWizard(doc(), hooks);
    EXPECT_EQ(strip, 1);
    EXPECT_EQ(invalidated, 1);
    ASSERT_EQ(doc().m_pages[0]->GetCount(), 1);
    EXPECT_EQ(doc().m_pages[0]->GetHead()->m_strPicturePath, chosen);
    // With a format dialog of the application that one runs instead.
    bool dialog = false;
    hooks.posterFormatDialog = [&] { dialog = true; };
    // The same hooks are used again with this one replaced, so a sheet that runs despite the
    // dialog is reported. ADD_FAILURE does not return, which lets the function still hand back a
    // value.
    hooks.runPosterSheet = [&](CAssisten_Pos &) { ADD_FAILURE() << "the wizard ran"; return 0; };
    RunPosterWizard(doc(), hooks);
    EXPECT_TRUE(dialog);
}

TEST(PosterTool, BuildsAPosterFromOnePhoto)
{
    qbtest::TempDir tmp;
    QImage img(600, 400, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const std::string pic = tmp / "Foto_GROSS.PNG";
    ASSERT_TRUE(img.save(QString::fromStdString(pic), "PNG"));
    const std::string tool = qbtest::qbtool();
    // The error output goes to a file of its own, so that it can be searched for the warning and
    // printed if the run fails.
    const auto r = qbtest::run(tool + " generate poster " + qbtest::shellQuote(pic) + " " + qbtest::shellQuote(tmp / "p.pos") +
                               " --format PO4060 2>" + qbtest::shellQuote(tmp / "err.txt"));
    ASSERT_EQ(r.exitCode, 0) << qbtest::readFile(tmp / "err.txt");
    // 4724 units on 400 pixels: the photo is too small, and the tool says so.
    EXPECT_NE(qbtest::readFile(tmp / "err.txt").find("Auflösung"), std::string::npos);
    const auto dump = qbtest::run(tool + " project dump " + qbtest::shellQuote(tmp / "p.pos"));
    ASSERT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.out.find("product=poster"), std::string::npos);
    EXPECT_NE(dump.out.find("pageSize=4724x7087"), std::string::npos) << dump.out;
    // The background has to cover exactly the page, although the photo is 600 x 400 and the page
    // is upright.
    EXPECT_NE(dump.out.find("background bounds=0,0,4724,7087"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("Foto_GROSS.PNG"), std::string::npos) << dump.out;

    // Code 2 stands for a format that is missing or unknown, code 1 for a photo that is missing
    // or, as checked below, cannot be read.
    struct Case {
        std::string args;
        int code;
    } cases[] = {
        {qbtest::shellQuote(pic) + " " + qbtest::shellQuote(tmp / "q.pos"), 2},
        {qbtest::shellQuote(pic) + " " + qbtest::shellQuote(tmp / "q.pos") + " --format NIX", 2},
        {qbtest::shellQuote(tmp / "fehlt.png") + " " + qbtest::shellQuote(tmp / "q.pos") + " --format PO4060", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qbtest::run(tool + " generate poster " + c.args + " 2>/dev/null").exitCode, c.code) << c.args;
    qbtest::writeFile(tmp / "kaputt.png", "kein Bild");
    EXPECT_EQ(qbtest::run(tool + " generate poster " + qbtest::shellQuote(tmp / "kaputt.png") + " " +
                          qbtest::shellQuote(tmp / "q.pos") + " --format PO4060 2>/dev/null")
                  .exitCode,
              1);
    // All four failing runs name the same target, so this one check shows that none of them left a
    // project behind.
    EXPECT_FALSE(std::filesystem::exists(tmp / "q.pos"));
}

} // namespace
