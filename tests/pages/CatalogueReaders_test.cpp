// Layout and design files as the catalogue ships them, written into a scratch
// program folder: field mapping, limits, load order and the design index.
#include "pages/LayoutReader.h"
#include "pages/ThemeReader.h"
#include "platform/MessageBox.h"

#include "TestUtil.h"
#include "pages/ShippedDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <QFileInfo>
#include <set>

namespace {

using qbtest::TempDir;
using qbtest::writeFile;

// The bytes are read as UTF-8, which is what fromStdString expects.
QString qs(const std::string &s) { return QString::fromStdString(s); }

// Builds n sibling elements whose left value is their 1-based number while top, width and height
// stay the same. A frame can so be traced back to its place in the file: table index 19 must hold
// left 20. The angle cycles through 0 to 6.
std::string frames(const char *item, int n)
{
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += "<" + std::string(item) + "><bounds_rect><left>" + std::to_string(i) +
             "</left><top>2.5</top><width>10</width><height>20</height></bounds_rect><angle>" + std::to_string(i % 7) +
             "</angle></" + item + ">";
    return s;
}

// Year, month, cal and tab carry different numbers, so a value read into the wrong record field
// shows up. The second picture is malformed on purpose: a leading blank, letters after a number, a
// comma as decimal sign, and neither height nor angle.
const char *kCalendarLayout = R"(<?xml version="1.0"?>
<layout>
 <info><image_number>2</image_number><produkt_id>11;12</produkt_id><is_single_page>true</is_single_page></info>
 <image_items>
  <image_item><bounds_rect><left>5.5</left><top>6</top><width>40.25</width><height>30</height></bounds_rect><angle>-12.5</angle></image_item>
  <image_item><bounds_rect><left> 50</left><top>6xyz</top><width>,5</width></bounds_rect></image_item>
 </image_items>
 <text_items><text_item><bounds_rect><left>1</left><top>2</top><width>3</width><height>4</height></bounds_rect><angle>5</angle>
   <default_font>Tahoma</default_font><x_alignment>center</x_alignment><text_id>1</text_id></text_item></text_items>
 <cal_item>
  <year><bounds_rect><left>70</left><top>2</top><width>25</width><height>8</height></bounds_rect><form>vert</form><alignment>right</alignment></year>
  <month><bounds_rect><left>5</left><top>2</top><width>40</width><height>8</height></bounds_rect><form>horz</form><alignment>middle</alignment></month>
  <cal><split>7</split><lines>1</lines><bounds_rect><left>5</left><top>60</top><width>90</width><height>35</height></bounds_rect>
   <weekday_pos>top</weekday_pos><weeknr_pos>left</weeknr_pos><alignment>left</alignment><v_alignment>bottom</v_alignment><rahmen>63</rahmen></cal>
  <tab><split>2</split><lines>3</lines><bounds_rect><left>1</left><top>2</top><width>3</width><height>4</height></bounds_rect><rahmen>5</rahmen></tab>
 </cal_item>
</layout>)";

// Reads one layout that uses every part and compares it field by field. Word values arrive as
// small codes that depend on the element: "left" is 3 as the position of the week numbers but 1 as
// an alignment.
TEST(LayoutFile, EveryFieldOfACalendarLayout)
{
    TempDir dir;
    writeFile(dir / "a.lpk", kCalendarLayout);
    LayoutRecord r;
    ASSERT_TRUE(qb::readLayoutFile(qs(dir / "a.lpk"), r));
    EXPECT_EQ(r.m_nImageCount, 2);
    EXPECT_EQ(r.m_strProductIds, QString("11;12"));
    EXPECT_EQ(r.m_bSinglePage, 1);
    // The fractions used here are exact in binary, so float fields can be compared with ==. The
    // order is left, top, width, height, angle.
    EXPECT_EQ(r.m_imageFrames[0], (PictureFrameRecord{5.5f, 6, 40.25f, 30, -12.5f}));
    // Numbers read as atof does: blanks skipped, trailing text ignored, no digits 0.
    EXPECT_EQ(r.m_imageFrames[1], (PictureFrameRecord{50, 6, 0, 0, 0}));
    // The file has two pictures although its record has room for more; a slot without an element
    // equals a value-initialised frame.
    EXPECT_EQ(r.m_imageFrames[2], PictureFrameRecord{});
    // The layout reader takes neither font nor alignment from a text item.
    EXPECT_EQ(r.m_textFrames[0], (TextFrameRecord{1, 2, 3, 4, 5, "Arial", 0}));
    // The last slot of the text table. The font default is there even for slots that no text item
    // filled.
    EXPECT_EQ(r.m_textFrames[19].m_strFont, QString("Arial"));
    EXPECT_EQ(r.m_rcYear, (PercentRect{70, 2, 25, 8}));
    EXPECT_EQ(r.m_bYearVertical, 1);
    // Alignment words map to left 1, middle or center 2, right 3; an absent or unknown word gives
    // 0, as the next test shows.
    EXPECT_EQ(r.m_nYearAlign, 3);
    EXPECT_EQ(r.m_bMonthVertical, 0);
    EXPECT_EQ(r.m_nMonthAlign, 2);
    EXPECT_EQ(r.m_nCalSplit, 7);
    EXPECT_EQ(r.m_nCalLines, 1);
    EXPECT_EQ(r.m_rcCal, (PercentRect{5, 60, 90, 35}));
    // Positions have a numbering of their own: top is 1, left 3 and, in the next test, right 4.
    EXPECT_EQ(r.m_nWeekdayPos, 1);
    EXPECT_EQ(r.m_nWeekNrPos, 3);
    EXPECT_EQ(r.m_nCalAlign, 1);
    EXPECT_EQ(r.m_nCalVAlign, 3);
    EXPECT_EQ(r.m_nCalFrame, 63);
    EXPECT_EQ(r.m_nTabSplit, 2);
    EXPECT_EQ(r.m_nTabLines, 3);
    EXPECT_EQ(r.m_rcTab, (PercentRect{1, 2, 3, 4}));
    EXPECT_EQ(r.m_nTabFrame, 5);
}

// Feeds small layout bodies to the reader to fix how it treats letter case, unknown words and
// absent elements. Words are compared exactly, so "True", "Left" and "Top" do not count as their
// lower-case forms. Any form other than "horz" makes the year vertical, but a layout without a
// year element stays at 0.
TEST(LayoutFile, TextCodesAndMissingElements)
{
    struct Case {
        const char *body;
        // Expected values in the order in which the loop checks them. The single-page flag has two
        // different defaults: an info element without the flag gives 1, no info element at all
        // gives 0.
        int single, yearVertical, yearAlign, weekdayPos, vAlign;
    } cases[] = {
        {"<info><is_single_page>True</is_single_page></info>", 0, 0, 0, 0, 0},
        {"<info><is_single_page>true</is_single_page></info>", 1, 0, 0, 0, 0},
        {"<info><image_number>1</image_number></info>", 1, 0, 0, 0, 0}, // missing inside info
        {"", 0, 0, 0, 0, 0},                                               // no info at all
        {"<cal_item><year><form>vert</form><alignment>Left</alignment></year></cal_item>", 0, 1, 0, 0, 0},
        {"<cal_item><year><form>anything</form><alignment>left</alignment></year></cal_item>", 0, 1, 1, 0, 0},
        {"<cal_item><year><form>horz</form></year><cal><weekday_pos>right</weekday_pos>"
         "<v_alignment>middle</v_alignment></cal></cal_item>",
         0, 0, 0, 4, 2},
        {"<cal_item><cal><weekday_pos>oben</weekday_pos><v_alignment>Top</v_alignment></cal></cal_item>", 0, 0, 0, 0, 0},
    };
    TempDir dir;
    for (const Case &c : cases) {
        // The same file is overwritten for each case, while the record is created anew inside the
        // loop, so no value of one case can satisfy the next.
        writeFile(dir / "x.lpk", std::string("<layout>") + c.body + "</layout>");
        LayoutRecord r;
        ASSERT_TRUE(qb::readLayoutFile(qs(dir / "x.lpk"), r)) << c.body;
        EXPECT_EQ(r.m_bSinglePage, c.single) << c.body;
        EXPECT_EQ(r.m_bYearVertical, c.yearVertical) << c.body;
        EXPECT_EQ(r.m_nYearAlign, c.yearAlign) << c.body;
        EXPECT_EQ(r.m_nWeekdayPos, c.weekdayPos) << c.body;
        EXPECT_EQ(r.m_nCalVAlign, c.vAlign) << c.body;
    }
    // A calendar layout without calendar part: all calendar fields stay 0.
    writeFile(dir / "y.lpk", std::string("<layout><info><image_number>3</image_number></info>") +
                                 frames("image_item", 3) + "</layout>");
    LayoutRecord r;
    ASSERT_TRUE(qb::readLayoutFile(qs(dir / "y.lpk"), r));
    EXPECT_EQ(r.m_rcCal, PercentRect{});
    EXPECT_EQ(r.m_rcYear, PercentRect{});
    // Six plain number fields are checked by their sum, which is 0 when all of them kept their
    // default.
    EXPECT_EQ(r.m_nCalSplit + r.m_nCalLines + r.m_nWeekdayPos + r.m_nWeekNrPos + r.m_nTabSplit + r.m_nCalFrame, 0);
}

// 25 pictures and 22 texts meet tables of 20. The surplus is no error: reading succeeds, the first
// 20 of each kind are kept in file order and the rest is dropped.
TEST(LayoutFile, MoreFramesThanTheTableHoldsFillTheTable)
{
    TempDir dir;
    writeFile(dir / "many.lpg", "<layout><image_items>" + frames("image_item", 25) + "</image_items><text_items>" +
                                    frames("text_item", 22) + "</text_items></layout>");
    LayoutRecord r;
    ASSERT_TRUE(qb::readLayoutFile(qs(dir / "many.lpg"), r));
    for (int i = 0; i < 20; ++i) {
        // Index 0 holds left 1 and index 19 holds left 20; a later frame that replaced an earlier
        // one would break this equality.
        EXPECT_EQ(r.m_imageFrames[i].m_fLeft, float(i + 1));
        EXPECT_EQ(r.m_textFrames[i].m_fLeft, float(i + 1));
    }
}

// XML that is not well formed, here an info element left open, and an absent file both give false.
// Only the return value counts here, not what the record holds afterwards.
TEST(LayoutFile, BrokenAndMissingFilesFail)
{
    TempDir dir;
    writeFile(dir / "bad.lpg", "<layout><info></layout>");
    LayoutRecord r;
    EXPECT_FALSE(qb::readLayoutFile(qs(dir / "bad.lpg"), r));
    EXPECT_FALSE(qb::readLayoutFile(qs(dir / "missing.lpg"), r));
}

// Loads whole product folders by product number: 1 reads Layouts/Kalender, 0 reads Layouts/Buch,
// and 4 succeeds without adding anything. The later half breaks one file to show where loading
// stops and what is reported.
TEST(LoadLayouts, SortedOrderProductFoldersAndFailure)
{
    TempDir dir;
    // Written out of order, so the sorted result cannot come from the order of creation. The
    // extension counts in either letter case, but a calendar folder takes only lpk files, which
    // leaves three of these four.
    for (const char *name : {"b.lpk", "A.lpk", "c.LPK", "ignored.lpg"})
        writeFile(dir / (std::string("Layouts/Kalender/") + name), "<layout><info><produkt_id>1</produkt_id></info></layout>");
    writeFile(dir / "Layouts/Buch/one.lpg", "<layout/>");
    QVector<LayoutRecord> layouts;
    qb::clearShownMessages();
    ASSERT_TRUE(qb::loadLayouts(qs(dir.path().string()), 1, "Fehler: ", layouts));
    ASSERT_EQ(layouts.size(), 3);
    EXPECT_EQ(layouts[0].m_strFile, QString("A.lpk"));
    EXPECT_EQ(layouts[1].m_strFile, QString("b.lpk"));
    EXPECT_EQ(layouts[2].m_strFile, QString("c.LPK"));
    // The vector still holds the three calendar layouts. The loader does not empty it, so a caller
    // that wants a fresh list has to clear it first.
    ASSERT_TRUE(qb::loadLayouts(qs(dir.path().string()), 0, "Fehler: ", layouts));
    EXPECT_EQ(layouts.size(), 4); // appended
    ASSERT_TRUE(qb::loadLayouts(qs(dir.path().string()), 4, "Fehler: ", layouts));
    EXPECT_EQ(layouts.size(), 4); // photo prints have no layouts
    EXPECT_TRUE(qb::shownMessages().isEmpty());

    // b.lpk is the middle one of three, so a file before it and a file after it show that loading
    // goes in order and ends at the first failure.
    writeFile(dir / "Layouts/Kalender/b.lpk", "not xml");
    layouts.clear();
    EXPECT_FALSE(qb::loadLayouts(qs(dir.path().string()), 1, "Fehler: ", layouts));
    ASSERT_EQ(layouts.size(), 1); // read so far stays, the rest is not read
    ASSERT_EQ(qb::shownMessages().size(), 1);
    // The slash binds tighter than the plus, so the path is joined first and the prefix put in
    // front of it. The prefix is the text passed to loadLayouts, unchanged.
    EXPECT_EQ(qb::shownMessages()[0].text, qs("Fehler: " + dir / "Layouts/Kalender/b.lpk"));
    // The list of shown messages outlives the test, so it is emptied here to keep this expected
    // message out of later checks.
    qb::clearShownMessages();
}

// The index is a layout's place among the layouts whose product ids contain the format number as
// text. For format 1, "11;12", "1" and "21" match, so b, d and e get 0, 1 and 2. An unknown file,
// or one that belongs to another format, also gives 0, the same answer as the first match.
TEST(LayoutIndex, CountsOnlyTheFormatsLayoutsBySubstring)
{
    QVector<LayoutRecord> layouts(5);
    const char *ids[][2] = {{"a", "2"}, {"b", "11;12"}, {"c", "3"}, {"d", "1"}, {"e", "21"}};
    for (int i = 0; i < 5; ++i) {
        layouts[i].m_strFile = ids[i][0];
        layouts[i].m_strProductIds = ids[i][1];
    }
    EXPECT_EQ(qb::getLayoutIndex(layouts, 1, "b"), 0);
    EXPECT_EQ(qb::getLayoutIndex(layouts, 1, "d"), 1);
    EXPECT_EQ(qb::getLayoutIndex(layouts, 1, "e"), 2);
    EXPECT_EQ(qb::getLayoutIndex(layouts, 1, "a"), 0); // not a layout of format 1
    EXPECT_EQ(qb::getLayoutIndex(layouts, 1, "zz"), 0);
    // For format 2 the matches are a ("2"), b ("11;12") and e ("21"), so e is again at 2, now with
    // a and b before it.
    EXPECT_EQ(qb::getLayoutIndex(layouts, 2, "e"), 2);
}

// A design file in Windows-1252 with an entity; codes of formats 0-2.
const QStringList kCodes = {"A4", "", "Q30"};

// Reads an ordinary design, product 0, with three format codes of which the middle one is empty.
// Per-format files are found by element name, "file_" plus the code, and stored at the format's
// index with the folder put in front.
TEST(DesignFile, FieldsEncodingAndPerFormatFiles)
{
    TempDir dir;
    // FC and DF are the Windows-1252 bytes of the two special letters in the name. The literal is
    // split after DF because a hex escape would otherwise take the following e as another digit.
    writeFile(dir / "d.pgt", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<theme><info><category>Hochzeit</category>"
                             "<name>Gr\xFC\xDF" "e &#8364;</name></info>"
                             "<cover_background><file><file_A4>u_dqu_A4.jpg</file_A4><file_Q30>sub\\c.jpg</file_Q30>"
                             "<file_>empty-code.jpg</file_></file>"
                             "<bounds_rect><left>1</left><top>2</top><width>3</width><height>4</height></bounds_rect>"
                             "<angle>90</angle></cover_background>"
                             "<page_background_left><file><file_A4>l1.jpg</file_A4><file_A4>l2.jpg</file_A4></file>"
                             "<angle>7</angle></page_background_left>"
                             "<pic_items>" + frames("pic_item", 72) + "</pic_items>"
                             "<text_items><text_item><bounds_rect><left>9</left></bounds_rect><default_font>Tahoma</default_font>"
                             "<alignment>2</alignment></text_item><text_item/></text_items>"
                             "<page_layouts><page_layout>x.lpg</page_layout><layout_A4>card.lpg</layout_A4></page_layouts>"
                             "</theme>");
    ThemeRecord r;
    QStringList cats;
    ASSERT_TRUE(qb::readThemeFile(qs(dir / "d.pgt"), "/F/", kCodes, 0, r, cats));
    EXPECT_EQ(r.m_strCategory, QString("Hochzeit"));
    EXPECT_EQ(r.m_strName, QString::fromUtf8("Grüße €"));
    // Besides filling the record, the reader adds the design's category to the list passed in.
    EXPECT_EQ(cats, QStringList{"Hochzeit"});
    EXPECT_EQ(r.m_coverFiles[0], QString("/F/u_dqu_A4.jpg"));
    EXPECT_EQ(r.m_coverFiles[1], QString("/F/empty-code.jpg")); // an empty code is looked up as "file_"
    // The backslash in the file's path becomes a forward slash.
    EXPECT_EQ(r.m_coverFiles[2], QString("/F/sub/c.jpg"));
    EXPECT_EQ(r.m_coverFiles[3], QString("/F/empty-code.jpg")); // formats beyond the table have no code either
    EXPECT_EQ(r.m_coverRect, (ThemeRecord::Rect5{1, 2, 3, 4, 90}));
    EXPECT_EQ(r.m_pageFiles[0], QString("/F/l1.jpg")); // ordinary design: the first element only
    // "keine" marks a format without a picture: this background has no element for the empty code.
    // The right-hand background is absent altogether and gives the same mark.
    EXPECT_EQ(r.m_pageFiles[1], QString("keine"));
    EXPECT_EQ(r.m_pageRightFiles[0], QString("keine"));
    // Rectangle and angle are read independently, so the angle 7 arrives although there is no
    // bounds_rect.
    EXPECT_EQ(r.m_pageLeftRect, (ThemeRecord::Rect5{0, 0, 0, 0, 7}));
    EXPECT_EQ(r.m_picItems[69].m_fLeft, 70.f); // 72 items fill 70
    // Unlike the layout reader, the design reader does take font and alignment from a text item.
    // Edges missing from the rectangle are 0.
    EXPECT_EQ(r.m_textItems[0], (TextFrameRecord{9, 0, 0, 0, 0, "Tahoma", 2}));
    EXPECT_EQ(r.m_textItems[1].m_strFont, QString("Arial"));
    // Page layouts are read only for scrapbooks, scrap-posters and cards.
    EXPECT_TRUE(r.m_pageLayouts[0].isEmpty());
}

// Three kinds of design fill the page layout table in three ways. A scrapbook lists them in file
// order, a scrap-poster goes by format code and appends the code, and a card puts each layout at
// its format's index with the folder in front.
TEST(DesignFile, ScrapbookScrapPosterAndCardLayouts)
{
    TempDir dir;
    writeFile(dir / "s.pgt", "<theme><info><category>scrapbook</category></info>"
                             "<page_background_left><file><file_A4>1.png</file_A4><file_Q30>x.png</file_Q30>"
                             "<file_A4>2.png</file_A4><file_A4>3.png</file_A4></file></page_background_left>"
                             "<page_layouts><page_layout>p1</page_layout><page_layout>p2</page_layout></page_layouts></theme>");
    ThemeRecord r;
    QStringList cats;
    ASSERT_TRUE(qb::readThemeFile(qs(dir / "s.pgt"), "/F/", {"A4"}, 0, r, cats));
    // In a scrapbook the index counts pages, not formats: the repeated file_A4 elements fill the
    // slots one after another, and the file_Q30 between them is skipped without leaving a gap.
    EXPECT_EQ(r.m_pageFiles[0], QString("/F/1.png"));
    EXPECT_EQ(r.m_pageFiles[1], QString("/F/2.png"));
    EXPECT_EQ(r.m_pageFiles[2], QString("/F/3.png"));
    EXPECT_EQ(r.m_pageFiles[3], QString("keine"));
    EXPECT_EQ(r.m_pageLayouts[0], QString("p1"));
    EXPECT_EQ(r.m_pageLayouts[1], QString("p2"));

    writeFile(dir / "p.spt", "<theme><info><category>scrap-poster</category></info><page_layouts>"
                             "<page_layout_Q30>q</page_layout_Q30><page_layout_A4>a</page_layout_A4></page_layouts></theme>");
    ASSERT_TRUE(qb::readThemeFile(qs(dir / "p.spt"), "/F/", kCodes, 2, r, cats));
    // The file names Q30 first, but the result follows the order of the codes. The empty code
    // between A4 and Q30 has no element and takes no slot, so Q30 lands at index 1.
    EXPECT_EQ(r.m_pageLayouts[0], QString("a;A4"));
    EXPECT_EQ(r.m_pageLayouts[1], QString("q;Q30"));

    // Thirty codes, C0 to C29, more than the reader serves for cards: C25 has a layout in the
    // file, yet the loop below expects every slot from 4 on to be empty.
    QStringList cardCodes;
    for (int j = 0; j < 30; ++j)
        cardCodes << QString("C%1").arg(j);
    writeFile(dir / "k.krt", "<theme><page_layouts><layout_C3>three.lpg</layout_C3><layout_C25>late.lpg</layout_C25>"
                             "</page_layouts></theme>");
    ASSERT_TRUE(qb::readThemeFile(qs(dir / "k.krt"), "/F/", cardCodes, 3, r, cats));
    EXPECT_EQ(r.m_pageLayouts[3], QString("/F/three.lpg"));
    for (int j = 4; j < 70; ++j)
        EXPECT_TRUE(r.m_pageLayouts[j].isEmpty()) << j;
}

// Design files of a product folder and two language indexes.
struct DesignFolder {
    TempDir dir;
    // Filled by loadThemes and then changed in place by loadThemeIndex, so a second language index
    // works on what the first one left.
    QVector<ThemeRecord> themes;
    QStringList cats;
    // Each design is named after its file, which makes a later rename easy to see. An empty
    // category writes no category element at all, as for beta.kat.
    DesignFolder()
    {
        // The mixed capitals tell the sort orders apart: by character code Zeit comes before
        // alpha, and bStrand before beta because S precedes e. Ignoring case would put Zeit last.
        const char *files[][2] = {{"bStrand.kat", "Urlaub"}, {"Abend.kat", "Natur"}, {"Zeit.kat", "Zeit"},
                                  {"alpha.kat", "Natur"}, {"beta.kat", ""}};
        for (auto &f : files)
            writeFile(dir / (std::string("Themen/Kalender/") + f[0]),
                      std::string("<theme><info>") + (*f[1] ? std::string("<category>") + f[1] + "</category>" : "") +
                          "<name>" + f[0] + "</name></info></theme>");
    }
    QString home() const { return qs(dir.path().string()); }
    // The file names in their present order, so that one comparison covers both the order and
    // which designs are left.
    QStringList files() const
    {
        QStringList l;
        for (const ThemeRecord &t : themes)
            l << t.m_strFile;
        return l;
    }
};

TEST(LoadThemes, CaseSensitiveOrderAndCategories)
{
    DesignFolder f;
    ASSERT_TRUE(qb::loadThemes(f.home(), 1, {}, f.themes, f.cats));
    EXPECT_EQ(f.files(), (QStringList{"Abend.kat", "Zeit.kat", "alpha.kat", "bStrand.kat", "beta.kat"}));
    // The list is sorted and has one entry per design that names a category. Natur appears twice
    // because two designs carry it, and beta.kat adds nothing.
    EXPECT_EQ(f.cats, (QStringList{"Natur", "Natur", "Urlaub", "Zeit"}));
    EXPECT_EQ(f.themes[0].m_strName, QString("Abend.kat"));
}

TEST(LoadThemes, UnreadableDesignStopsWithItsMessage)
{
    DesignFolder f;
    // Zeit.kat is second in load order, so exactly one design, Abend.kat, is read before the
    // failure.
    writeFile(f.dir / "Themen/Kalender/Zeit.kat", "<theme><info>");
    qb::clearShownMessages();
    EXPECT_FALSE(qb::loadThemes(f.home(), 1, {}, f.themes, f.cats));
    EXPECT_EQ(f.files(), QStringList{"Abend.kat"});
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text,
              QString("Datei %1 kann nicht gelesen werden.").arg(qs(f.dir / "Themen/Kalender/Zeit.kat")));
    qb::clearShownMessages();
}

// An index is applied after the designs are loaded. It matches entries by file name, replaces name
// and category, and removes a design whose name is "keine". An entry without a category takes over
// that of the entry before it, so the order of entries matters.
TEST(ThemeIndex, RenamesRegroupsAndHides)
{
    DesignFolder f;
    ASSERT_TRUE(qb::loadThemes(f.home(), 1, {}, f.themes, f.cats));
    EXPECT_FALSE(qb::loadThemeIndex(f.home() + "/res/Deutsch", f.themes, f.cats)); // no index: nothing changes
    EXPECT_EQ(f.themes.size(), 5);

    writeFile(f.dir / "res/Deutsch/themen.db",
              "<themen>"
              "<theme><file>Abend.kat</file><category>Abende</category><name>Am Abend</name></theme>"
              "<theme><file>Zeit.kat</file><category>Zeit</category><name>keine</name></theme>"
              "<theme><file>alpha.kat</file><name>keine</name></theme>" // keeps the category "Zeit"
              "<theme><file>unbekannt.kat</file><category>X</category><name>Y</name></theme>"
              "<theme><file>beta.kat</file><name>Beta</name></theme>" // category of the previous entry
              "</themen>");
    ASSERT_TRUE(qb::loadThemeIndex(f.home() + "/res/Deutsch", f.themes, f.cats));
    EXPECT_EQ(f.files(), (QStringList{"Abend.kat", "bStrand.kat", "beta.kat"}));
    EXPECT_EQ(f.themes[0].m_strName, QString("Am Abend"));
    EXPECT_EQ(f.themes[0].m_strCategory, QString("Abende"));
    EXPECT_EQ(f.themes[1].m_strName, QString("bStrand.kat")); // not in the index: as its file says
    // The category comes from the entry for unbekannt.kat, which matches no loaded design but
    // still sets the category carried on to the next entry.
    EXPECT_EQ(f.themes[2].m_strCategory, QString("X"));
    EXPECT_EQ(f.themes[2].m_strName, QString("Beta"));
    // This list is not gathered anew from the remaining designs: Zeit is still in it although both
    // designs of that category are hidden, and X is not, although beta.kat now has it.
    EXPECT_EQ(f.cats, (QStringList{"Abende", "Natur", "Urlaub", "Zeit"}));

    // Another language renames; what was hidden stays hidden.
    writeFile(f.dir / "res/English/themen.db",
              "<themen><theme><file>Zeit.kat</file><category>Time</category><name>Time</name></theme>"
              "<theme><file>bStrand.kat</file><category>Holiday</category><name>Beach</name></theme></themen>");
    // Zeit.kat has a proper name in this index, but the first index already took the design out of
    // the vector, so there is nothing left to rename. To get it back the designs would have to be
    // loaded again.
    ASSERT_TRUE(qb::loadThemeIndex(f.home() + "/res/English", f.themes, f.cats));
    EXPECT_EQ(f.files(), (QStringList{"Abend.kat", "bStrand.kat", "beta.kat"}));
    EXPECT_EQ(f.themes[1].m_strName, QString("Beach"));
}

} // namespace

namespace {

// The catalogue shipped in data/: every layout loads, the calendar default
// layouts and the card designs' layouts exist, every picture a design names exists and is a PNG that
// ImageMagick reads.
TEST(SampleCatalogue, LayoutsDesignsAndPicturesAreComplete)
{
    const QString home = QString(QB_SOURCE_DIR) + "/data";
    // Collects the layouts of all four products, since loading appends; the name checks below
    // therefore search across products.
    QVector<LayoutRecord> layouts;
    for (int product = 0; product < 4; ++product)
        ASSERT_TRUE(qb::loadLayouts(home, product, "bad layout: ", layouts)) << product;
    QStringList names;
    for (const LayoutRecord &l : layouts)
        names << l.m_strFile;
    for (const qbtest::CalendarDefault &d : qbtest::kCalendarDefaults)
        EXPECT_TRUE(names.contains(d.layout)) << d.layout;

    // One list of format codes per product, in the order of the product numbers. The position of a
    // code is the format index under which the reader stores a design's files and card layouts.
    const QStringList codes[] = {{"FBA4H", "FBA4Q", "FBA5H", "FB30", "FB20", "Sb"},
                                 {"K5", "K6", "K7", "K8", "K1"},
                                 {"PO2030", "PO3045", "PO4060", "PO5075", "PO6090", "PO70100"},
                                 {"KKA6H", "KKA6Q", "KKQ", "PKA6", "EKDL"}};
    // Designs may share a picture, and the set keeps each path once, so the number of output lines
    // can be compared with its size further down.
    std::set<std::string> pictures;
    for (int product = 0; product < 4; ++product) {
        QVector<ThemeRecord> themes;
        QStringList cats;
        ASSERT_TRUE(qb::loadThemes(home, product, codes[product], themes, cats)) << product;
        EXPECT_GE(themes.size(), 2) << product;
        for (const ThemeRecord &t : themes)
            for (const auto *list : {&t.m_coverFiles, &t.m_pageFiles, &t.m_pageRightFiles})
                for (const QString &f : *list)
                    if (f != "keine")
                        pictures.insert(f.toStdString());
        // A card design's layouts are the card layouts the designer lists,
        // found there by their file names (the card wizard looks them up so).
        if (product == 3) {
            for (const ThemeRecord &t : themes) {
                // Only the slots that have a format code are checked. An empty slot fails too, as
                // no layout has an empty file name, so each card design needs a layout for each of
                // the five card formats.
                for (size_t j = 0; j < size_t(codes[product].size()); ++j) {
                    EXPECT_TRUE(names.contains(QFileInfo(t.m_pageLayouts[j]).fileName()))
                        << t.m_strName.toStdString() << " " << t.m_pageLayouts[j].toStdString();
                }
            }
        }
    }
    // The doubled backslash leaves a backslash and an n for identify, which then prints each
    // picture's format on a line of its own.
    std::string cmd = "identify -format '%m\\n'";
    for (const std::string &p : pictures)
        cmd += " " + qbtest::shellQuote(p);
    // One call covers all pictures. Error output is merged in, so a complaint about a picture
    // appears in the failure message and also upsets the checks on the text.
    const auto r = qbtest::run(cmd + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), long(pictures.size()));
    // Only the letters P, N, G and line ends may occur. A JPEG would bring in J and E, and an
    // error message other letters still.
    EXPECT_EQ(r.out.find_first_not_of("PNG\n"), std::string::npos) << r.out;
}

// Runs the command-line tool on the shipped data and compares its tab-separated lines, which start
// with the load index. Adding, renaming or removing a sample poster layout or book design changes
// these expected texts.
TEST(SampleCatalogue, QbtoolListsLayoutsAndDesignsInLoadOrder)
{
    const auto layouts = qbtest::run(qbtest::qbtool() + " layouts poster");
    EXPECT_EQ(layouts.exitCode, 0);
    // Names are ordered character by character, not by number: 20_collage precedes 2_paar because
    // the digit 0 sorts before the underscore.
    EXPECT_EQ(layouts.out, "0\t1_vollbild.lpg\t1\t0\n"
                           "1\t20_collage.lpg\t20\t0\n"
                           "2\t2_paar.lpg\t2\t0\n"
                           "3\tscrapbook_poster.lpg\t2\t0\n"
                           "4\tscrapbook_poster_rahmen.lpg\t1\t0\n");
    // "alt.pgt" is hidden by both languages' index; German renames "Sommer".
    const auto de = qbtest::run(qbtest::qbtool() + " designs buch Deutsch");
    // Capitals sort before small letters, which puts ohne_design.pgt last. The order follows the
    // file names, not the names shown to the user.
    EXPECT_EQ(de.out, "0\tKlassik.pgt\tKlassisch\tKlassik\n"
                      "1\tNacht.pgt\tFeier\tNacht\n"
                      "2\tScrapbook_Retro.pgt\tscrapbook\tRetro\n"
                      "3\tSommer.pgt\tReise\tSommerreise\n"
                      "4\tohne_design.pgt\t1_keine\tOhne Design\n");
    // Without a language argument no index is applied, so the design that the index hides is
    // listed.
    const auto raw = qbtest::run(qbtest::qbtool() + " designs buch");
    EXPECT_NE(raw.out.find("\talt.pgt\t"), std::string::npos);
    // Photo prints have no layouts to list, and the tool answers with exit code 2; its error text
    // is dropped to keep the test output readable.
    EXPECT_EQ(qbtest::run(qbtest::qbtool() + " layouts fotos 2>/dev/null").exitCode, 2);
}

} // namespace
