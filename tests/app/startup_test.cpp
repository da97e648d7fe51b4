// Start-up: the product from the command line, the page slots, undo ring and
// calendar defaults of each product, the settings and the language choice,
// failures of the catalogue, the recent-file list and `qbtool doc`.
#include "pages/DocFixture.h"

#include "app/DrelmoApp.h"
#include "platform/LanguageTexts.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>
#include <map>

using qbtest::DocTest;

namespace {

// Turns `key=value` lines into a map. A line without an equals sign is dropped, and a repeated key
// keeps its last value. Looking up an absent key with `[]` gives an empty string and also inserts
// the key, so tests that ask whether a key was printed use `count`.
std::map<std::string, std::string> parseDocOutput(const std::string &out)
{
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The split is at the first equals sign, so a value may hold further ones: `a=b=c` gives
        // key `a` and value `b=c`.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// The product comes from a switch or from the extension of a project path, and folder names do not
// count: `/home/u/karte/x.qgb` is a book although `/karte` is also a switch. An argument that is
// neither leaves the book as the product.
TEST_F(DocTest, ProductFromTheCommandLine)
{
    struct Case {
        QStringList args;
        int type;
        bool opened;
        int slotCount;
        int ring;
        int pageCount;
        // True where an argument was taken as a path but its ending is no project extension, as
        // with `notes.txt` and the misspelt switch `/Kalender`.
        bool notAProject;
    } cases[] = {
        {{}, ProductBook, false, 208, 10, 13, false},
        {{"/buch"}, ProductBook, false, 208, 10, 13, false},
        {{"/kalender"}, ProductCalendar, false, 56, 10, 12, false}, // twelve months after the cover
        {{"/poster"}, ProductPoster, false, 2, 10, 1, false},
        {{"/karte"}, ProductCards, false, 400, 10, 20, false}, // double-page cards, 10 at least
        {{"/fotos"}, ProductPhotoPrints, false, 0, 0, 0, false},
        {{"/Kalender"}, ProductBook, false, 208, 10, 13, true}, // switches are case-sensitive: a path
        {{"/home/u/karte/x.qgb"}, ProductBook, true, 208, 10, 13, false},
        {{"/tmp/poster/ferien.qgb"}, ProductBook, true, 208, 10, 13, false},
        {{"/home/u/Urlaub 2026.qka"}, ProductCalendar, true, 56, 10, 12, false},
        {{"plakat.pos"}, ProductPoster, true, 2, 10, 1, false},
        {{"/home/u/karten.qkr"}, ProductCards, true, 400, 10, 20, false},
        {{"abzuege.qfo"}, ProductPhotoPrints, true, 0, 0, 0, false},
        {{"-style", "/kalender"}, ProductCalendar, false, 56, 10, 12, false},
        {{"notes.txt"}, ProductBook, false, 208, 10, 13, true},
    };
    for (const Case &c : cases) {
        // Messages pile up across documents, so they are cleared before the constructor runs. The
        // check for an empty list below then speaks for this row alone.
        qb::clearShownMessages();
        auto doc = makeDoc(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(doc->m_nProductType, c.type) << what;
        EXPECT_EQ(doc->m_bOpenedFromCommandLine, c.opened) << what;
        EXPECT_EQ(static_cast<int>(doc->m_pages.size()), c.slotCount) << what;
        // Counts the ring entries that are not null. Photo prints have none, the other products
        // ten, so code that walks the ring has to allow for null entries.
        int ring = 0;
        for (CPictureObjList *p : doc->m_undoRing)
            ring += p ? 1 : 0;
        EXPECT_EQ(ring, c.ring) << what;
        EXPECT_EQ(doc->m_nPageCount, c.pageCount) << what;
        EXPECT_EQ(messages(), QStringList{}) << what;
        // A path that names no project is kept for the start to refuse.
        EXPECT_EQ(!doc->m_strOpenPath.isEmpty() && !doc->m_bOpenedFromCommandLine, c.notAProject) << what;
        // Even a document with a refused path must be startable and able to become a new project.
        // The refusal is left to the program's start and is not a failure of the document.
        EXPECT_TRUE(doc->IsStartable()) << what;
        EXPECT_TRUE(doc->OnNewDocument()) << what;
    }
}

TEST_F(DocTest, PagesOfEachProduct)
{
    // Slot 0 of a book is the cover and has its own size; the last slot, 207, has the inner page
    // size. The first undo entry is sized like the cover.
    auto book = makeDoc({"/buch"});
    const FormatRecord &bf = book->m_formats[0];
    EXPECT_EQ(book->m_nPageWidth, bf.m_nPageWidth); // the constructor takes the inner page size
    EXPECT_EQ(book->m_pages[0]->m_rcBackground, QRect(0, 0, bf.m_nCoverWidth, bf.m_nCoverHeight));
    EXPECT_EQ(book->m_pages[207]->m_rcBackground, QRect(0, 0, bf.m_nPageWidth, bf.m_nPageHeight));
    EXPECT_EQ(book->m_undoRing[0]->m_rcBackground, QRect(0, 0, bf.m_nCoverWidth, bf.m_nCoverHeight));
    EXPECT_EQ(book->m_strPageNumberFont, "Arial");
    EXPECT_EQ(book->m_nPageNumberSize, 56);
    ASSERT_TRUE(book->OnNewDocument());
    EXPECT_EQ(book->m_strVersion, "Version 2.0.0.3");
    EXPECT_EQ(book->m_strDefaultName, "Fotobuch");
    // The constructor left the inner page width here. OnNewDocument makes the cover current and
    // replaces both sizes, so code that reads them gets different values before and after that
    // call.
    EXPECT_EQ(book->m_nPageWidth, bf.m_nCoverWidth); // the cover is the current page
    EXPECT_EQ(book->m_nPageHeight, bf.m_nCoverHeight);

    auto poster = makeDoc({"/poster"});
    EXPECT_EQ(poster->m_nPageNumberSize, 0);
    EXPECT_EQ(poster->m_formats[0].m_nIdNr, 9); // the shop's number of its poster kind
    // Compared with a default-constructed rectangle: the second poster slot gets no background
    // size, unlike the slots of a book.
    EXPECT_EQ(poster->m_pages[1]->m_rcBackground, QRect()); // left as the page made it
    // A new poster empties the undo ring too; other products keep the ring's pages.
    poster->m_undoRing[4]->AddTail(std::make_unique<CPictureObj>());
    // The list takes over ownership of the object. One goes into the ring and one onto the page,
    // and the undo count is moved off its resting value, so that the checks after OnNewDocument
    // show three separate resets.
    poster->m_pages[0]->AddTail(std::make_unique<CPictureObj>());
    poster->m_nUndoCount = 3;
    ASSERT_TRUE(poster->OnNewDocument());
    EXPECT_TRUE(poster->m_undoRing[4]->IsEmpty());
    EXPECT_TRUE(poster->m_pages[0]->IsEmpty());
    EXPECT_EQ(poster->m_nUndoCount, -1);
    EXPECT_EQ(poster->m_strVersion, "Version 1.1.6");
    // The same step on a book as a contrast: the object put into ring entry 4 is still there after
    // OnNewDocument.
    book->m_undoRing[4]->AddTail(std::make_unique<CPictureObj>());
    ASSERT_TRUE(book->OnNewDocument());
    EXPECT_EQ(book->m_undoRing[4]->GetCount(), 1);

    auto cards = makeDoc({"/karte"});
    ASSERT_TRUE(cards->OnNewDocument());
    EXPECT_EQ(cards->m_strVersion, "Version 1.0.0.5");
    EXPECT_EQ(cards->m_strDefaultName, QString::fromUtf8("Grußkarten"));
    EXPECT_EQ(cards->m_nPageWidth, cards->m_formats[0].m_nPageWidth);
}

// The start year changes over on the first of June: from January to May a calendar starts in the
// current year, from June in the next. So 31 May 2026 gives 2026 and 1 June 2026 gives 2027, with
// January as the first month both times.
TEST_F(DocTest, CalendarStartsFromToday)
{
    struct Case {
        QDate today;
        int startYear;
    } cases[] = {{{2026, 1, 1}, 2026}, {{2026, 5, 31}, 2026}, {{2026, 6, 1}, 2027}, {{2026, 12, 31}, 2027}};
    for (const Case &c : cases) {
        // The clock has to be fixed before the document is made, because the constructor already
        // works out the start year. It is checked once before OnNewDocument and once after.
        qb::setFixedNow(QDateTime(c.today, QTime(12, 0)));
        auto doc = makeDoc({"/kalender"});
        EXPECT_EQ(doc->m_nStartYear, c.startYear);
        EXPECT_EQ(doc->m_nStartMonth, 1);
        EXPECT_EQ(doc->m_pages[5]->m_nMonthCode, -1); // dates come with the new project
        ASSERT_TRUE(doc->OnNewDocument());
        EXPECT_EQ(doc->m_nStartYear, c.startYear);
        EXPECT_EQ(doc->m_pages[0]->m_nMonthCode, 0);
        for (int slot = 0; slot < 56; ++slot) {
            const CPictureObjList *p = doc->m_pages[slot];
            // Slot 0 is the cover with code 0, slots 1 to 12 carry their month, and the other
            // slots up to 55 stay at -1. The cover has no month but does get the start year, so
            // the year check below includes slot 0.
            EXPECT_EQ(p->m_nMonthCode, slot == 0 ? 0 : slot <= 12 ? slot : -1) << slot;
            EXPECT_EQ(p->m_nYear, slot <= 12 ? c.startYear : -1) << slot;
        }
    }
    // Holidays of the years around the start, German ones for the German texts.
    qb::setFixedNow(QDateTime(QDate(2026, 3, 15), QTime(12, 0)));
    // With March 2026 as today the start year is 2026, yet dates of 2025 and 2028 must be present
    // too. Besides fixed dates the list covers movable ones: 05.04.2026 is Easter Sunday and
    // 14.05.2026 is Ascension Day, 39 days later.
    auto doc = makeDoc({"/kalender"});
    ASSERT_TRUE(doc->OnNewDocument());
    for (const char *d : {"03.10.2025", "05.04.2026", "14.05.2026", "03.10.2028", "24.12.2026"})
        EXPECT_TRUE(doc->m_holidayDates.contains(QString::fromLatin1(d))) << d;
    EXPECT_EQ(doc->m_nHolidayCountry, 1031);
    EXPECT_EQ(doc->m_strDefaultName, "Fotokalender");
}

// The boxes are percentages of the page size, so they follow the format. The year and month titles
// share a row from 62 to 69 percent of the height, and the grid starts below it at 70. The month
// box ends at 59 percent of the width, just before the year box at 60.
TEST_F(DocTest, CalendarPageDefaults)
{
    auto doc = makeDoc({"/kalender"});
    ASSERT_TRUE(doc->OnNewDocument());
    // The sizes are held as doubles so that the percentages below keep their fractions; integer
    // division would cut them off.
    const double w = doc->m_formats[0].m_nPageWidth, h = doc->m_formats[0].m_nPageHeight;
    const CPictureObjList *p = doc->m_pages[3];
    EXPECT_EQ(p->m_rcYear, QRectF(w * 60 / 100, h * 62 / 100, w * 31 / 100, h * 7 / 100));
    EXPECT_EQ(p->m_rcMonth, QRectF(w * 9 / 100, h * 62 / 100, w * 50 / 100, h * 7 / 100));
    EXPECT_EQ(p->m_rcGrid, QRectF(w * 10 / 100, h * 70 / 100, w * 80 / 100, h * 22 / 100));
    EXPECT_EQ(p->m_rcNotes, QRectF(0, 0, 0, 0));
    EXPECT_EQ(p->m_nYearAlign, 3);
    EXPECT_EQ(p->m_nMonthAlign, 1);
    EXPECT_EQ(p->m_nGridSplit, 14);
    EXPECT_EQ(p->m_nWeekdayPos, 1);
    EXPECT_EQ(p->m_nGridAlign, 2);
    EXPECT_EQ(p->m_clrWeekdays, 0x7C7C7Cu);
    EXPECT_EQ(p->m_clrHolidayCells, 0xCBC0FFu);
    EXPECT_TRUE(p->m_bShowTable);
    EXPECT_FALSE(p->m_bShowWeekNumbers);
    // Both name arrays are counted from one: month 3 is March, and weekday 7 is Sunday, so the
    // week begins with Monday.
    EXPECT_EQ(p->m_astrMonthNames[3], QString::fromUtf8("März"));
    EXPECT_EQ(p->m_astrWeekdayNames[7], "So");
    // The year title fills at most two thirds of its box.
    EXPECT_GT(p->m_nTitleFontSize, 20);
    EXPECT_LE(p->m_nTitleFontSize, 499);
    // Page 12 has the same title size as page 3, so the titles do not change in size from month to
    // month.
    EXPECT_EQ(doc->m_pages[12]->m_nTitleFontSize, p->m_nTitleFontSize);
}

// Points the program at a data folder inside the test's own directory, so a test decides which
// catalogue files exist by writing them or leaving them out.
class FixtureDocTest : public DocTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first; the data folder set afterwards is the one in force when the
        // test body makes its document.
        DocTest::SetUp();
        qb::setDataFolder(qpath("data"));
    }
};

// The smallest page count of a format is turned into double pages plus the cover. Both values give
// 13: 24 / 2 + 1, and 25 / 2 + 1 in whole numbers.
TEST_F(FixtureDocTest, BookPageCountFromTheMinimum)
{
    for (int minimum : {24, 25}) {
        // The file must be in place before makeDoc, because the page count is already set when the
        // constructor returns. The second round overwrites the file of the first.
        qbtest::writeFile(path("data/Formate/Buch/formate.fpg"),
                          "<formaten><format><id>T</id><seitenazahl><min>" + std::to_string(minimum) +
                              "</min></seitenazahl><seiten><width>100</width><height>50</height></seiten>"
                              "</format></formaten>");
        qb::clearShownMessages();
        auto doc = makeDoc();
        EXPECT_EQ(doc->m_nPageCount, 13) << minimum;
        ASSERT_TRUE(doc->IsStartable());
        // No price catalogue here: its message, and the articles stay empty.
        EXPECT_EQ(messages(), QStringList{"MessagesStrings5"});
        EXPECT_EQ(doc->m_articles[0].m_strId, "");
    }
}

// Nothing is written into the data folder here, so no format can be found. Without formats a
// document is not startable.
TEST_F(FixtureDocTest, MissingFormatsEndTheStart)
{
    for (const char *product : {"/buch", "/kalender", "/poster", "/karte"}) {
        qb::clearShownMessages();
        auto doc = makeDoc({QString::fromLatin1(product)});
        EXPECT_FALSE(doc->IsStartable()) << product;
        EXPECT_EQ(messages(), QStringList{"MessagesStrings1"}) << product; // one message, no price message
    }
    // The application passes the same failure on: InitInstance returns false and no main window is
    // left behind.
    CDrelmoApp app;
    EXPECT_FALSE(app.InitInstance({"/kalender"}, false));
    EXPECT_EQ(app.MainWindow(), nullptr);
}

// The first document shows the defaults for a profile without these entries, the second the values
// stored in between. Settings are read while a document is made, so the writes must come before
// the second makeDoc.
TEST_F(DocTest, SettingsFromTheProfile)
{
    auto first = makeDoc();
    EXPECT_TRUE(first->m_bWarnings);
    EXPECT_FALSE(first->m_bGrid);
    EXPECT_TRUE(first->m_bWizardAtStart);
    EXPECT_EQ(first->m_nSortOption, 0);
    // After the first start a program is already entered here. The last check of this test shows
    // that a stored one is not replaced by that default.
    EXPECT_FALSE(qb::Profile::getString("Settings", "ExtProg").isEmpty());
    EXPECT_TRUE(QFileInfo(first->m_strWorkFolder).isDir());
    EXPECT_TRUE(first->m_strWorkFolder.endsWith("/quenbrook Projekte"));

    qb::Profile::writeString("Settings", "Warnungen", "0");
    qb::Profile::writeString("Settings", "Raster", "1");
    qb::Profile::writeString("Settings", "Assistent", "0");
    qb::Profile::writeInt("Settings", "Sort_opt", 3);
    qb::Profile::writeString("Settings", "ExtProg", "/opt/editor");
    auto doc = makeDoc();
    EXPECT_FALSE(doc->m_bWarnings);
    EXPECT_TRUE(doc->m_bGrid);
    EXPECT_FALSE(doc->m_bWizardAtStart);
    EXPECT_EQ(doc->m_nSortOption, 3);
    EXPECT_EQ(qb::Profile::getString("Settings", "ExtProg"), "/opt/editor");
}

// The projects folder and its orders folder keep the names they were made
// with: after a change of language a waiting order is still where the
// program looks, and no second projects folder appears.
TEST_F(DocTest, TheProjectsFolderKeepsItsNameAcrossLanguages)
{
    auto german = makeDoc();
    ASSERT_TRUE(german->m_strWorkFolder.endsWith("/quenbrook Projekte")) << german->m_strWorkFolder.toStdString();
    const QString orders = german->OrderFolder();
    EXPECT_EQ(orders, german->m_strWorkFolder + "/Bestellungen");
    ASSERT_TRUE(QDir().mkpath(orders));
    qb::Profile::writeInt("Settings", "language", 2057);
    auto english = makeDoc();
    // Makes sure the texts really are English by now. Otherwise the comparisons below would hold
    // simply because nothing had changed.
    ASSERT_EQ(english->m_pTexts->Text(TextKey::MainText23), "quenbrook projects");
    EXPECT_EQ(english->m_strWorkFolder, german->m_strWorkFolder);
    EXPECT_EQ(english->OrderFolder(), orders);
    // Lists the parent of the projects folder. A folder made under the English name would show up
    // here as a second entry.
    const QDir documents(QFileInfo(german->m_strWorkFolder).path());
    EXPECT_EQ(documents.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"quenbrook Projekte"});
}

// A new project clears the list of used pictures and has the thumbnails of those pictures redrawn
// as no longer placed. Thumbnails are addressed by their index in the current folder.
TEST_F(DocTest, NewProjectForgetsUsedPictures)
{
    auto doc = makeDoc();
    doc->m_strPictureFolder = "/p";
    doc->m_folderPictures = {"a.jpg", "b.jpg", "c.jpg"};
    // Matching is by full path: `/p/a.jpg` and `/p/c.jpg` are entries 0 and 2 of the folder, while
    // `/q/a.jpg` shares only the file name and causes no redraw. The expected calls come in folder
    // order, not in the order of this list.
    doc->m_usedPictures = {"/p/c.jpg", "/q/a.jpg", "/p/a.jpg"};
    doc->m_nCartNumber1 = 7;
    doc->m_bSavedOnce = true;
    std::vector<std::pair<int, bool>> redrawn;
    DocumentUi ui;
    // The callbacks write to local variables of this test by reference, so they may run only while
    // it does.
    ui.updatePictureThumbnail = [&](int i, bool placed) { redrawn.emplace_back(i, placed); };
    int refreshed = 0;
    ui.afterNewDocument = [&] { ++refreshed; };
    ui.mainWindowExists = [] { return false; };
    // The callbacks are set on the class, not on one document, and must be in place before
    // OnNewDocument calls them.
    CDrelmoDoc::SetUi(ui);
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(redrawn, (std::vector<std::pair<int, bool>>{{0, false}, {2, false}}));
    EXPECT_TRUE(doc->m_usedPictures.isEmpty());
    EXPECT_EQ(doc->m_nCartNumber1, 0);
    EXPECT_FALSE(doc->m_bSavedOnce);
    EXPECT_EQ(refreshed, 0); // no main window yet
}

// ---------------------------------------------------------------- language

class LanguageTest : public DocTest {
protected:
    // Runs `qbtool doc` as a separate process, so the language is chosen from a fresh environment.
    // LC_ALL and LANGUAGE are emptied because they would take precedence over LANG. Settings and
    // home lie in the test's directory, and the error stream is dropped to leave only output for
    // parseDocOutput.
    qbtest::RunResult doc(const std::string &lang, const std::string &args = "/kalender")
    {
        return qbtest::run("XDG_CONFIG_HOME=" + path("config") + " HOME=" + path("home") +
                           " LC_ALL= LANGUAGE= LANG=" + lang + " QUENBROOK_HOME=" QB_SOURCE_DIR "/data " +
                           qbtest::qbtool() + " doc " + args + " 2>/dev/null");
    }
    // Reads the settings file the child process leaves behind, which shows whether a language
    // choice was stored.
    std::string profileText() { return qbtest::readFile(path("config/quenbrook/quenbrookweb Designer.ini")); }
};

// Nothing in the settings yet, as on a new home: the desktop's language when
// a language file has it, else the first language, with no choice stored.
TEST_F(LanguageTest, FirstStartTakesTheDesktopsLanguage)
{
    auto out = parseDocOutput(doc("en_GB.UTF-8").out);
    EXPECT_EQ(out["language"], "English");
    EXPECT_NE(profileText().find("language=2057"), std::string::npos);

    // The first run stored English. Without removing the settings, the second run would read that
    // choice and not look at the French desktop.
    std::filesystem::remove_all(path("config"));
    out = parseDocOutput(doc("fr_FR.UTF-8").out);
    EXPECT_EQ(out["language"], "Deutsch");
    EXPECT_EQ(profileText().find("language="), std::string::npos);
}

TEST_F(LanguageTest, SystemLanguageWhenTheProfileHasNone)
{
    // Here the settings file exists but has no language entry. The outcome is the same as without
    // a file: the desktop's language is taken and then stored.
    qbtest::writeFile(path("config/quenbrook/quenbrookweb Designer.ini"), "[Settings]\nRaster=0\n");
    auto out = parseDocOutput(doc("en_GB.UTF-8").out);
    EXPECT_EQ(out["language"], "English");
    EXPECT_EQ(out["languageId"], "2057");
    EXPECT_EQ(out["defaultName"], "Photo calendar");
    EXPECT_NE(profileText().find("language=2057"), std::string::npos);
}

TEST_F(LanguageTest, StoredLanguageAndUnknownIdentifier)
{
    // A stored choice wins over the desktop: the settings say English, the desktop German, and
    // English comes out.
    qbtest::writeFile(path("config/quenbrook/quenbrookweb Designer.ini"), "[Settings]\nlanguage=2057\n");
    auto english = parseDocOutput(doc("de_DE.UTF-8").out);
    EXPECT_EQ(english["language"], "English");
    EXPECT_EQ(english["defaultName"], "Photo calendar");

    // An identifier that no language file has leads to the first language, not to the desktop's,
    // although English would be available here. The stored number stays as it was.
    qbtest::writeFile(path("config/quenbrook/quenbrookweb Designer.ini"), "[Settings]\nlanguage=9999\n");
    auto unknown = parseDocOutput(doc("en_GB.UTF-8").out);
    EXPECT_EQ(unknown["language"], "Deutsch");
    EXPECT_NE(profileText().find("language=9999"), std::string::npos);
}

// ---------------------------------------------------------------- qbtool doc

TEST(QbtoolDoc, EveryProductStarts)
{
    qbtest::TempDir tmp;
    // The `/` of the temporary directory binds more tightly than `+`, so the paths are joined
    // first and then put into the string.
    const std::string env = "XDG_CONFIG_HOME=" + tmp / "config" + " HOME=" + tmp / "home" +
                            " QUENBROOK_HOME=" QB_SOURCE_DIR "/data ";
    struct Case {
        std::string args;
        std::string type;
        std::string slotCount;
    } cases[] = {{"", "0", "208"}, {"/buch", "0", "208"}, {"/kalender", "1", "56"}, {"/poster", "2", "2"},
                 {"/karte", "3", "400"}};
    for (const Case &c : cases) {
        auto r = qbtest::run(env + qbtest::qbtool() + " doc " + c.args + " 2>/dev/null");
        ASSERT_EQ(r.exitCode, 0) << c.args;
        auto out = parseDocOutput(r.out);
        EXPECT_EQ(out["productType"], c.type) << c.args;
        EXPECT_EQ(out["pageSlots"], c.slotCount) << c.args;
        EXPECT_FALSE(out["formatName"].empty()) << c.args;
        EXPECT_NE(out["pageWidth"], "0") << c.args;
    }

    // The option replaces today's date inside the child process, where setFixedNow of this process
    // has no effect. The first of June gives 2027, as in CalendarStartsFromToday.
    auto r = qbtest::run(env + qbtest::qbtool() + " doc --today 2026-06-01 /kalender 2>/dev/null");
    auto out = parseDocOutput(r.out);
    EXPECT_EQ(out["startYear"], "2027");
    EXPECT_EQ(out["startMonth"], "1");
    EXPECT_EQ(out["page.0.monthCode"], "0");
    EXPECT_EQ(out["page.12.monthCode"], "12");
    EXPECT_EQ(out["page.12.year"], "2027");
    EXPECT_EQ(out.count("page.13.year"), 0u); // the cover and twelve months, nothing after December
    // The start is complete: layouts, designs and the grids of the month pages.
    EXPECT_NE(out["layouts"], "0");
    EXPECT_NE(out["designs"], "0");
    EXPECT_EQ(out["page.0.dayOutline"], "0"); // the cover
    // `std::stoi` throws on an empty string, so a missing key fails the test as well as a zero
    // does.
    EXPECT_GT(std::stoi(out["page.1.dayOutline"]), 0);
    EXPECT_GT(std::stoi(out["page.12.dayOutline"]), 0);

    // The error stream is merged in here, unlike in the runs above, so the message is found
    // whichever stream it is written to. The `--home` folder does not exist, which must end in
    // exit code 1.
    auto fail = qbtest::run("XDG_CONFIG_HOME=" + tmp / "config" + " HOME=" + tmp / "home " + qbtest::qbtool() +
                            " doc --home " + tmp / "nothing" + " /poster 2>&1");
    EXPECT_EQ(fail.exitCode, 1);
    EXPECT_NE(fail.out.find("message: MessagesStrings1"), std::string::npos);
}

// ---------------------------------------------------------------- recent files

TEST(RecentFiles, GreyingRule)
{
    struct Case {
        int index;
        const char *text;
        int product;
        bool enabled;
    } cases[] = {
        {0, "&1 /p/a.qka", ProductCalendar, false}, // the most recent, always
        {1, "&2 /p/b.qgb", ProductCalendar, false}, {2, "&3 /p/c.qka", ProductCalendar, true},
        {1, "&2 /p/c.QKA", ProductCalendar, false}, {1, ".qgb", ProductBook, false},
        {1, "x.qgb", ProductBook, true},            {1, "&2 /p/plakat.pos", ProductPoster, true},
        {1, "&2 /p/k.qkr", ProductCards, true},     {1, "&2 /p/k.qkr", ProductPhotoPrints, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRecentFileList::RecentEntryEnabled(c.index, QString::fromLatin1(c.text), c.product), c.enabled)
            << c.text;
}

TEST_F(DocTest, RecentFileListKeepsFiveAndGreysTheMenu)
{
    CRecentFileList list;
    // After six files the list holds 6, 5, 4, 3, 2, and file 1 has dropped out. Adding 3 again
    // moves it to the front instead of entering it twice: 3, 6, 5, 4, 2.
    for (const char *p : {"/p/1.qka", "/p/2.qgb", "/p/3.qka", "/p/4.qka", "/p/5.qka", "/p/6.qka", "/p/3.qka"})
        list.Add(QString::fromLatin1(p));
    EXPECT_EQ(list.GetSize(), 5);
    EXPECT_EQ(list.Path(0), "/p/3.qka");
    EXPECT_EQ(list.Path(4), "/p/2.qgb");
    list.WriteList();

    // A new calendar opens with its wizard; this test is about the menu.
    qb::Profile::writeString("Settings", "Assistent", "0");
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({"/kalender"}, false));
    ASSERT_NE(app.MainWindow(), nullptr);
    EXPECT_EQ(activeDocument(), app.Document());
    QMenu *file = app.MainWindow()->menuBar()->actions().first()->menu();
    // The menu entries are brought up to date by this call, so it has to come before their texts
    // and states are read.
    app.OnUpdateRecentFileMenu();
    QList<QAction *> recent;
    // The File menu holds other actions too. The recent files are picked out by the leading `&` of
    // their number and the test folder in their path.
    for (QAction *a : file->actions())
        if (a->text().startsWith(QLatin1Char('&')) && a->text().contains(QLatin1String(" /p/")))
            recent << a;
    ASSERT_EQ(recent.size(), 5);
    EXPECT_EQ(recent[0]->text(), "&1 /p/3.qka");
    // In list order: the first is greyed as the most recent, the next three are calendars, and the
    // last is a book, which a running calendar does not offer.
    const bool expected[] = {false, true, true, true, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(recent[i]->isEnabled(), expected[i]) << recent[i]->text().toStdString();
}

TEST_F(DocTest, ProjectsOpenFromTheCommandLineAndSaveWithTheirExtension)
{
    // A new calendar opens with its wizard; this test is about the files.
    qb::Profile::writeString("Settings", "Assistent", "0");
    {
        // The inner block ends the first application before the second one starts, so what the
        // second shows can only come from the saved file and the settings.
        CDrelmoApp app;
        ASSERT_TRUE(app.InitInstance({"/kalender"}, false));
        EXPECT_EQ(app.MainWindow()->windowTitle(), "quenbrookweb Designer");
        app.Document()->m_bWarnings = false;
        // A year that today's date would not give as a default, so finding it again shows that it
        // was read from the file.
        app.Document()->m_nStartYear = 2031;
        ASSERT_TRUE(app.SaveProject(qpath("mein")));
        EXPECT_TRUE(QFileInfo::exists(qpath("mein.qka")));
        EXPECT_EQ(app.RecentFiles().Path(0), qpath("mein.qka"));
        // The title names the project once it has a file.
        EXPECT_EQ(app.MainWindow()->windowTitle(), "mein.qka - quenbrookweb Designer");
    }
    CDrelmoApp again;
    ASSERT_TRUE(again.InitInstance({qpath("mein.qka")}, false));
    // No switch is given this time; the product follows from the extension of the path.
    EXPECT_EQ(again.Document()->m_nProductType, ProductCalendar);
    EXPECT_EQ(again.Document()->m_nStartYear, 2031);
    EXPECT_EQ(again.Document()->m_strPathName, qpath("mein.qka"));
    EXPECT_EQ(again.MainWindow()->windowTitle(), "mein.qka - quenbrookweb Designer");

    struct Case {
        const char *in, *out;
    } names[] = {{"a", "a.qgb"}, {"a.qgb", "a.qgb"}, {"a.QGB", "a.QGB.qgb"}};
    // The extension is added unless the name already ends in exactly that one. The comparison is
    // case-sensitive, so `a.QGB` becomes `a.QGB.qgb`.
    for (const auto &c : names)
        EXPECT_EQ(CDrelmoApp::WithExtension(QString::fromLatin1(c.in), ProductBook), QString::fromLatin1(c.out));
}

// No argument or a product switch means a new file, a path means opening. An argument starting
// with a dash is passed over, so in the last case the path is found behind `-platform`.
TEST(StartCommand, SwitchOrPath)
{
    QString path;
    EXPECT_EQ(CDrelmoApp::ParseCommandLine({}, &path), CDrelmoApp::StartCommand::NewFile);
    EXPECT_EQ(CDrelmoApp::ParseCommandLine({"/kalender"}, &path), CDrelmoApp::StartCommand::NewFile);
    EXPECT_EQ(CDrelmoApp::ParseCommandLine({"-platform", "/home/u/a.qka"}, &path),
              CDrelmoApp::StartCommand::OpenFile);
    EXPECT_EQ(path, "/home/u/a.qka");
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The platform must be chosen before QApplication is constructed, because it is read there.
    // Offscreen lets the window and menu tests run without a display, and a value already set in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests create windows and menus, which need a living QApplication. It therefore exists
    // before the first test and until the last has finished.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
