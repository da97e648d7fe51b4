// Page size, picture files, folder listings in the four orders (checked
// against find and sort), the sorts themselves, and the program paths.
#include "pages/DocFixture.h"

#include <QFileInfo>
#include <chrono>

using qbtest::DocTest;

namespace {

// Exercises the document's picture handling in steps that build on each other, plus page sizes,
// program paths and the transfer list. The ending test and the four sorts are static and run first
// on small hand-made lists, so a failure there explains a later one in the folder scan. The sorts
// work in place on an inclusive index range, and the date sorts move a list of names and a vector
// of times in step, so that one index keeps meaning one file. The folder tests then scan a real
// directory and take their expected order from shell tools.
TEST(PictureFiles, EndingsDecide)
{
    // Only the last letters count, in either case, and no dot is required: "jpg" and "motif" (it
    // ends in "tif") are pictures. "n.jpg.bak" is not, because the picture ending is not at the
    // end.
    struct Case {
        const char *name;
        bool picture;
    } cases[] = {{"a.jpg", true},   {"B.JPG", true},  {"c.jpeg", true},   {"D.TIFF", true}, {"e.tif", true},
                 {"f.png", true},   {"g.Gif", true},  {"h.bmp", true},    {"i.wmf", true},  {"j.emf", true},
                 {"k.exif", true},  {"jpg", true},    {"motif", true},    {"l.mp4", false}, {"m.txt", false},
                 {"pg", false},     {"", false},      {"n.jpg.bak", false}, {"o.heic", false}};
    for (const Case &c : cases)
        EXPECT_EQ(CDrelmoDoc::IsPictureFile(QString::fromLatin1(c.name)), c.picture) << c.name;
}

TEST(PictureOrder, NamesByCodeUnit)
{
    // Plain code unit order puts capitals before small letters, "a10" before "a9" because '1' is
    // less than '9', and "ä" (U+00E4) after all ASCII letters.
    QStringList names = {"apple", "Zebra", "b", "B", "a10", "a9", QString::fromUtf8("äpfel"), "Apfel"};
    CDrelmoDoc::SortNamesAscending(names, 0, static_cast<int>(names.size()) - 1);
    EXPECT_EQ(names, (QStringList{"Apfel", "B", "Zebra", "a10", "a9", "apple", "b", QString::fromUtf8("äpfel")}));
    CDrelmoDoc::SortNamesDescending(names, 0, static_cast<int>(names.size()) - 1);
    EXPECT_EQ(names.first(), QString::fromUtf8("äpfel"));
    EXPECT_EQ(names.last(), "Apfel");

    QStringList one = {"x"}, none;
    CDrelmoDoc::SortNamesAscending(one, 0, 0);
    // An empty list has the last index -1, which is what size() - 1 gives the callers above.
    CDrelmoDoc::SortNamesAscending(none, 0, -1);
    CDrelmoDoc::SortNamesAscending(one, 0, 5); // a range past the end is left alone
    EXPECT_EQ(one, QStringList{"x"});
    EXPECT_TRUE(none.isEmpty());

    // Only the range moves.
    QStringList part = {"d", "c", "b", "a"};
    // Both bounds are inclusive: indexes 1 and 2 ("c", "b") change places, while "d" and "a" stay
    // outside the range.
    CDrelmoDoc::SortNamesAscending(part, 1, 2);
    EXPECT_EQ(part, (QStringList{"d", "b", "c", "a"}));
}

TEST(PictureOrder, DatesCarryTheirNames)
{
    QStringList names = {"new.jpg", "old.jpg", "mid.jpg", "mid2.jpg"};
    // Two files share the time 200. In the ascending result mid.jpg stays ahead of mid2.jpg; after
    // the descending sort only the outer names are checked, so the order of the tied pair is left
    // open there.
    std::vector<qint64> times = {300, 100, 200, 200};
    CDrelmoDoc::SortByDateAscending(names, 0, 3, times);
    EXPECT_EQ(names, (QStringList{"old.jpg", "mid.jpg", "mid2.jpg", "new.jpg"}));
    EXPECT_EQ(times, (std::vector<qint64>{100, 200, 200, 300}));
    CDrelmoDoc::SortByDateDescending(names, 0, 3, times);
    EXPECT_EQ(names.first(), "new.jpg");
    EXPECT_EQ(names.last(), "old.jpg");
    EXPECT_EQ(times, (std::vector<qint64>{300, 200, 200, 100}));
}

TEST(PictureOrder, LargeSortedListsStaySound)
{
    // Folders of camera pictures arrive already in name order.
    const int n = 200000;
    // Six digits with leading zeros make the name order equal to the number order, so the list
    // starts out fully sorted.
    QStringList names;
    std::vector<qint64> times;
    for (int i = 0; i < n; ++i) {
        names << QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
        times.push_back(i);
    }
    // A sort that turns quadratic on sorted input would not end here in any
    // sane time; the sorts' speed is measured in the picture-list bench.
    CDrelmoDoc::SortNamesAscending(names, 0, n - 1);
    CDrelmoDoc::SortNamesDescending(names, 0, n - 1);
    // The name sort above has reversed the names but not the times, so IMG_199999.JPG now stands
    // beside time 0. The two date sorts carry that pairing to the end and back, which is why the
    // ascending result begins with IMG_199999.JPG and time 0.
    CDrelmoDoc::SortByDateDescending(names, 0, n - 1, times);
    CDrelmoDoc::SortByDateAscending(names, 0, n - 1, times);
    // The name sorts leave the times where they are; the date sorts carry names along.
    EXPECT_EQ(names.first(), "IMG_199999.JPG");
    EXPECT_EQ(times.front(), 0);
    EXPECT_EQ(names.last(), "IMG_000000.JPG");
}

class FolderTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        doc = makeDoc({QStringLiteral("/buch")});
        dir = path("pics");
        // Names that sort differently by byte, by case and by date.
        const std::vector<std::pair<std::string, std::string>> files = {
            {"b.jpg", "2021-05-01 10:00"}, {"A.JPG", "2023-01-01 09:00"}, {"a.png", "2019-07-04 12:00"},
            {"Zoo.TIFF", "2022-02-02 08:00"}, {".hidden.gif", "2020-03-03 03:00"}, {"10.jpeg", "2018-08-08 18:00"},
            {"2.bmp", "2024-04-04 04:00"},   {"notes.txt", "2020-01-01 00:00"}, {"clip.mp4", "2020-01-01 00:00"},
            {"Gr\xC3\xBC\xC3\x9F" "e.jpg", "2017-12-24 20:00"}};
        for (const auto &[name, when] : files) {
            // The file is written before its date is set, since a later write would move the
            // modification time to now.
            qbtest::writeFile(dir + "/" + name, "x");
            qbtest::run("touch -d '" + when + "' " + qbtest::shellQuote(dir + "/" + name));
        }
        // A directory with a picture ending must not be listed. Being empty, it also serves as a
        // folder without pictures.
        std::filesystem::create_directories(dir + "/folder.jpg");
    }
    // What find and sort make of the same folder.
    QStringList reference(const std::string &sort) const
    {
        // Each line is "time name", so sort can use field 1 for dates and field 2 for names. The C
        // locale compares bytes, which gives these names the same order as code units. Cutting
        // from field 2 to the end keeps names with blanks whole.
        const auto r = qbtest::run("cd " + qbtest::shellQuote(dir) +
                                   " && find . -maxdepth 1 -type f -printf '%T@ %f\\n'"
                                   " | grep -iE '(bmp|gif|jpg|png|tif|wmf|emf|jpeg|tiff|exif)$' | LC_ALL=C " +
                                   sort + " | cut -d' ' -f2-");
        QStringList out = QString::fromUtf8(r.out.c_str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return out;
    }
    std::unique_ptr<CDrelmoDoc> doc;
    std::string dir;
};

TEST_F(FolderTest, ListsMatchFindAndSort)
{
    // Options 0 and 1 are names up and down, 2 and 3 dates up and down. An unknown option such as
    // 7 falls back to names ascending.
    struct Case {
        int option;
        std::string sort;
    } cases[] = {{0, "sort -k2"}, {1, "sort -r -k2"}, {2, "sort -n -k1,1"}, {3, "sort -rn -k1,1"}, {7, "sort -k2"}};
    for (const Case &c : cases) {
        doc->m_nSortOption = c.option;
        doc->ScanPictureFolder(QString::fromStdString(dir), false);
        EXPECT_EQ(doc->m_folderPictures, reference(c.sort)) << "sort option " << c.option;
        // Stops here on a length mismatch, because the loop below reads the times by the index of
        // the names.
        ASSERT_EQ(doc->m_folderPictureTimes.size(), static_cast<size_t>(doc->m_folderPictures.size()));
        for (qsizetype i = 0; i < doc->m_folderPictures.size(); ++i) {
            const QFileInfo fi(QString::fromStdString(dir) + "/" + doc->m_folderPictures[i]);
            EXPECT_EQ(doc->m_folderPictureTimes[static_cast<size_t>(i)], fi.lastModified().toMSecsSinceEpoch());
        }
    }
    EXPECT_EQ(doc->m_folderPictures.size(), 8);
    EXPECT_EQ(doc->m_strPictureFolder, QString::fromStdString(dir));
}

TEST_F(FolderTest, WizardListAndPaneRefill)
{
    QStringList calls;
    DocumentUi ui;
    // Recording the list size at each call shows the order: "stop:0" means the fill is stopped
    // before names arrive, "start:8" that it restarts only when the list is complete.
    ui.stopPictureListFill = [&] { calls << "stop:" + QString::number(doc->m_folderPictures.size()); };
    ui.startPictureListFill = [&] { calls << "start:" + QString::number(doc->m_folderPictures.size()); };
    CDrelmoDoc::SetUi(ui);

    doc->ScanPictureFolder(QString::fromStdString(dir), false);
    EXPECT_EQ(calls, (QStringList{"stop:0", "start:8"}));
    EXPECT_EQ(doc->m_nPictureListState, 2);

    calls.clear();
    // The wizards' scan fills its own list, but it still moves the shared folder path, while the
    // pane's eight names stay.
    doc->ScanPictureFolder(QString::fromStdString(dir) + "/folder.jpg", true);
    EXPECT_TRUE(calls.isEmpty()); // the wizards' list leaves the pane alone
    EXPECT_TRUE(doc->m_wizardPictures.isEmpty());
    EXPECT_EQ(doc->m_folderPictures.size(), 8);
    EXPECT_EQ(doc->m_strPictureFolder, QString::fromStdString(dir) + "/folder.jpg");

    doc->ScanPictureFolder(QString::fromStdString(dir), true);
    EXPECT_EQ(doc->m_wizardPictures.size(), 8);
    // A folder that does not exist empties both names and times, so nothing of the previous folder
    // remains.
    doc->ScanPictureFolder(QString::fromStdString(path("missing")), false);
    EXPECT_TRUE(doc->m_folderPictures.isEmpty());
    EXPECT_TRUE(doc->m_folderPictureTimes.empty());
}

TEST_F(DocTest, PageSizePerProductAndPage)
{
    auto doc = makeDoc({QStringLiteral("/buch")});
    FormatRecord &f = doc->m_formats[0];
    f.m_nPageWidth = 4960;
    f.m_nPageHeight = 3508;
    f.m_nCoverWidth = 5161;
    f.m_nCoverHeight = 3579;
    // A book's page 0 takes the cover size. A calendar's page 0 grows by 650 and 425 only for the
    // exact code "KPH", giving 5610 x 3933; "kph", "K5" and later pages keep the plain page size.
    struct Case {
        int product;
        int page;
        const char *code;
        int width;
        int height;
    } cases[] = {{ProductBook, 0, "", 5161, 3579},           {ProductBook, 3, "", 4960, 3508},
                 {ProductCalendar, 0, "KPH", 4960 + 650, 3508 + 425}, {ProductCalendar, 1, "KPH", 4960, 3508},
                 {ProductCalendar, 0, "kph", 4960, 3508},    {ProductCalendar, 0, "K5", 4960, 3508},
                 {ProductPoster, 0, "", 4960, 3508},         {ProductCards, 5, "", 4960, 3508},
                 {ProductPhotoPrints, 0, "", 11, 22}};
    for (const Case &c : cases) {
        doc->m_nProductType = c.product;
        doc->m_nCurrentPage = c.page;
        f.m_strCode = QString::fromLatin1(c.code);
        // 11 and 22 mark an untouched size: photo prints must leave them as they are.
        doc->m_nPageWidth = 11;
        doc->m_nPageHeight = 22;
        doc->SetPageSize();
        EXPECT_EQ(doc->m_nPageWidth, c.width) << c.product << "/" << c.page << c.code;
        EXPECT_EQ(doc->m_nPageHeight, c.height) << c.product << "/" << c.page << c.code;
    }
}

TEST_F(DocTest, ProgramPathsAndTransferList)
{
    qb::setDataFolder(QStringLiteral("/opt/qb"));
    EXPECT_EQ(CDrelmoDoc::GetProgramFile("", "", ""), "/opt/qb/");
    EXPECT_EQ(CDrelmoDoc::GetProgramFile("res", "", ""), "/opt/qb/res/");
    // Backslashes become slashes, and separator and dot are added only where they are lacking:
    // "Layouts\" gets no second slash and ".lpg" no second dot.
    EXPECT_EQ(CDrelmoDoc::GetProgramFile("Formate\\Buch", "formate", "fpg"), "/opt/qb/Formate/Buch/formate.fpg");
    EXPECT_EQ(CDrelmoDoc::GetProgramFile("Layouts\\", "a", ".lpg"), "/opt/qb/Layouts/a.lpg");
    EXPECT_EQ(CDrelmoDoc::GetProgramFile("", "readme", ""), "/opt/qb/readme");

    auto doc = makeDoc();
    // Set again after makeDoc, so that the paths below rest on this folder whatever the fixture
    // has set.
    qb::setDataFolder(QStringLiteral("/opt/qb"));
    doc->SetResFolder("");
    EXPECT_EQ(doc->m_strResFolder, "/opt/qb/res/");
    doc->SetResFolder("English");
    EXPECT_EQ(doc->m_strResFolder, "/opt/qb/res/English/");

    doc->m_strTransferFiles[0] = "a.zip";
    doc->m_strTransferFiles[3] = "b.zip";
    doc->m_strTransferFiles[7] = "a.zip";
    doc->RemoveFromTransferList("");
    // The comparison respects case, so "A.zip" must leave "a.zip" in place.
    doc->RemoveFromTransferList("A.zip");
    EXPECT_EQ(doc->m_strTransferFiles[0], "a.zip");
    // Every matching slot is emptied where it stands, here 0 and 7. The others do not move up, so
    // "b.zip" keeps index 3.
    doc->RemoveFromTransferList("a.zip");
    EXPECT_EQ(doc->m_strTransferFiles[0], "");
    EXPECT_EQ(doc->m_strTransferFiles[3], "b.zip");
    EXPECT_EQ(doc->m_strTransferFiles[7], "");
}

} // namespace
