// The formats file and the price catalogue: defaults, the texts that split at
// ';', fixed-size tables that must not overflow, and failures that keep data.
#include "pages/DocFixture.h"
#include "pages/ShippedDefaults.h"

#include "platform/LanguageTexts.h"
#include "pages/CatalogueXml.h"

#include <QFileInfo>
#include <QImage>

using qbtest::DocTest;

namespace {

// Writes small catalogue files by hand, has a document read them and compares its formats,
// articles, countries, VAT rate and currency with what the text says. CatalogueTest starts a book
// document on the shipped data and only then turns the data folder to the fixture's. Its
// loadFormats, and loadPrices in PriceTest, each write one file and read it at once. Table entries
// that a file does not reach still hold shipped values, and several tests rely on that. The tests
// built on DocTest alone use the shipped data or run qbtool on copies of it, and the last test
// checks the number parsers without a document.
std::string formatsFile(const std::string &formats)
{
    return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<formaten>\n" + formats + "</formaten>\n";
}

// Gives an empty string when n is zero or less. The table tests use it to write more entries than
// they expect to find again.
std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

class CatalogueTest : public DocTest {
protected:
    // The order matters: the document must start while the data folder is still the shipped one,
    // or its tables would not hold the shipped entries that later checks look for. The messages
    // are cleared last so that a test comparing the whole message list sees only its own.
    void SetUp() override
    {
        DocTest::SetUp();
        doc = makeDoc({QStringLiteral("/buch")});
        ASSERT_TRUE(doc->IsStartable());
        qb::clearShownMessages();
        // Later reads come from the fixture folder.
        qb::setDataFolder(qpath("data"));
    }
    // Writes the text as the formats file of the folder "Test" and returns what LoadFormats says.
    // Each call overwrites the file of the call before, while the document and its tables stay the
    // same.
    bool loadFormats(const std::string &xml)
    {
        qbtest::writeFile(path("data/Formate/Test/formate.fpg"), xml);
        return doc->LoadFormats(QStringLiteral("Test"));
    }
    // Made anew by SetUp for each test, so entries changed by one test never reach the next.
    std::unique_ptr<CDrelmoDoc> doc;
};

TEST_F(CatalogueTest, FormatDefaultsAndExactValueTexts)
{
    // The first format has only a name and an id and shows the defaults, the second fills every
    // field, and the last two probe spellings that must not match. The literal is split after \xDF
    // because the f of "format" is a hex digit and would be taken into the escape.
    ASSERT_TRUE(loadFormats(formatsFile(
        "<format><name>Nur Name</name><id>X1</id></format>\n"
        "<format><name>Gro\xDF"
        "format &amp; mehr</name><id>KPH</id><idNr>2008</idNr>"
        "<seitenazahl><min>22</min><max>22</max><schritt>0</schritt></seitenazahl>"
        "<umschlag><width>3248</width><height>6331</height><Beschnitt>35</Beschnitt>"
        "<backtext><seite>24;350</seite><seite>350</seite><seite> 40 ; 83x</seite></backtext></umschlag>"
        "<seiten><width>2598</width><height>5906</height><Beschnitt>36</Beschnitt><Kanten>12</Kanten></seiten>"
        "<folding>horz</folding><dpage>true</dpage><thumbB>Test\\big.bmp</thumbB></format>\n"
        "<format><folding>Horz</folding><dpage>TRUE</dpage></format>\n"
        "<format><folding>vert</folding><dpage>1</dpage><idNr>12abc</idNr></format>\n")));
    const FormatRecord &a = doc->m_formats[0];
    EXPECT_EQ(a.m_strName, "Nur Name");
    EXPECT_EQ(a.m_strCode, "X1");
    EXPECT_EQ(a.m_nMinPages, 1);
    EXPECT_EQ(a.m_nMaxPages, 1);
    EXPECT_EQ(a.m_nPageStep, 0);
    // One sum covers four sizes: an element missing from the file leaves its size at 0.
    EXPECT_EQ(a.m_nPageWidth + a.m_nPageHeight + a.m_nCoverWidth + a.m_nCoverHeight, 0);

    const FormatRecord &b = doc->m_formats[1];
    EXPECT_EQ(b.m_strName, QString::fromUtf8("Großformat & mehr")); // Windows-1252 and an entity
    EXPECT_EQ(b.m_nIdNr, 2008);
    EXPECT_EQ(b.m_nMinPages, 22);
    EXPECT_EQ(b.m_nCoverWidth, 3248);
    EXPECT_EQ(b.m_nCoverBleed, 35);
    EXPECT_EQ(b.m_nPageWidth, 2598);
    EXPECT_EQ(b.m_nPageHeight, 5906);
    EXPECT_EQ(b.m_nPageBleed, 36);
    EXPECT_EQ(b.m_nPageEdges, 12);
    EXPECT_EQ(b.m_backTextX[0], 24);
    EXPECT_EQ(b.m_backTextY[0], 350);
    EXPECT_EQ(b.m_backTextX[1], 0); // no ';': threshold 0, the text is the width
    EXPECT_EQ(b.m_backTextY[1], 350);
    EXPECT_EQ(b.m_backTextX[2], 40);
    EXPECT_EQ(b.m_backTextY[2], 83);
    // The file gave three entries, so index 3 is the first to keep the marker for "no entry", and
    // index 19 keeps it too.
    EXPECT_EQ(b.m_backTextX[3], FormatRecord::kNoBackText);
    EXPECT_EQ(b.m_backTextY[19], FormatRecord::kNoBackText);
    // "horz" gives 2 and "vert" gives 1; any other spelling tried here, such as "Horz", gives 0.
    EXPECT_EQ(b.m_nFolding, 2);
    EXPECT_EQ(b.m_bDoublePage, 1);
    // The file wrote Test\big.bmp: the backslash becomes a slash and the path is put below the
    // Formate folder of the current data folder.
    EXPECT_EQ(b.m_strThumbnailB, qpath("data") + "/Formate/Test/big.bmp");

    EXPECT_EQ(doc->m_formats[2].m_nFolding, 0); // the comparison is exact
    // Only the exact text "true" sets the flag; "TRUE" here and "1" in the next format both leave
    // it at 0.
    EXPECT_EQ(doc->m_formats[2].m_bDoublePage, 0);
    EXPECT_EQ(doc->m_formats[3].m_nFolding, 1);
    EXPECT_EQ(doc->m_formats[3].m_bDoublePage, 0);
    // "12abc" is read up to the first character that is no digit, which gives 12.
    EXPECT_EQ(doc->m_formats[3].m_nIdNr, 12);
    // Entries beyond the file keep what the shipped catalogue put there.
    EXPECT_EQ(doc->m_formats[4].m_strCode, "FB20");
    EXPECT_TRUE(messages().isEmpty());
}

// Every encoding a catalogue comes in gives the same texts; a character
// entity and the character itself agree in an 8-bit file too.
TEST_F(CatalogueTest, FormatTextsInEveryEncoding)
{
    // The euro sign is what tells the 8-bit encodings apart: byte 0x80 is the euro in Windows-1252
    // but a control character in Latin-1. As character references, 223 and xDF are the sharp s and
    // 8364 is the euro.
    const QString name = QString::fromUtf8("Größe ß €");
    const QString body = QStringLiteral("<formaten><format><name>%1</name><id>X</id></format></formaten>");
    // Puts the little-endian byte-order mark in front and copies the string's code units as they
    // lie in memory, two bytes each. That order agrees with the mark on a little-endian machine.
    auto utf16 = [&](const QString &xml) {
        QByteArray b("\xFF\xFE", 2);
        b.append(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2);
        return b.toStdString();
    };
    // The undeclared file carries the same 8-bit bytes as the Windows-1252 one and must be read
    // the same way. Its literal is split after \xDF because the following e is a hex digit. In the
    // UTF-8 case with a mark there is no declaration, so the mark alone has to settle the
    // encoding.
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"windows-1252 with entities", formatsFile("<format><name>Gr\xF6&#223;e &#xDF; \x80</name><id>X</id></format>")},
        {"no declaration", "<formaten><format><name>Gr\xF6\xDF" "e \xDF &#8364;</name><id>X</id></format></formaten>"},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body.arg(name).toStdString()},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + body.arg(name).toStdString()},
        {"UTF-16 byte-order mark", utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + body.arg(name))},
    };
    // All cases go through the same file and the same format entry, so each load must replace the
    // name left by the one before; the label in each check says which encoding failed.
    for (const auto &c : cases) {
        ASSERT_TRUE(loadFormats(c.bytes)) << c.what;
        EXPECT_EQ(doc->m_formats[0].m_strName, name) << c.what;
    }
}

TEST_F(CatalogueTest, FormatTablesIgnoreWhatDoesNotFit)
{
    // 25 back texts go into the first format, and F0 with the 74 that follow makes 75 formats. The
    // load must still succeed, with the entries at index 19 and index 69 filled from the file and
    // the surplus dropped.
    const std::string seite = "<seite>10;1</seite>";
    ASSERT_TRUE(loadFormats(formatsFile(
        "<format><id>F0</id><umschlag><backtext>" + repeat(seite, 25) + "</backtext></umschlag></format>\n" +
        repeat("<format><id>Fn</id></format>\n", 74))));
    EXPECT_EQ(doc->m_formats[0].m_backTextX[19], 10);
    EXPECT_EQ(doc->m_formats[69].m_strCode, "Fn");
}

// The picture must land at the index of its format, not at the next free place: format A has no
// thumbnail, yet B's picture belongs at index 1. C names a picture that is not there, which must
// not make the load fail.
TEST_F(CatalogueTest, FormatThumbnailGoesToItsIndex)
{
    QImage red(120, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    std::filesystem::create_directories(path("data/Formate/Test"));
    ASSERT_TRUE(red.save(qpath("data/Formate/Test/a.bmp")));
    ASSERT_TRUE(loadFormats(formatsFile("<format><id>A</id></format><format><id>B</id><thumb>A.BMP</thumb></format>"
                                        "<format><id>C</id><thumb>missing.bmp</thumb></format>")));
    // The image list has a place for every format the table can hold, though this file names only
    // three.
    ASSERT_EQ(doc->m_ilFormats.GetImageCount(), CDrelmoDoc::kFormats);
    const QImage &img = doc->m_ilFormats.Image(1);
    ASSERT_FALSE(img.isNull()); // found case-insensitively
    EXPECT_EQ(img.size(), QSize(87, 50));
    // A pixel near the middle of the 87 by 50 picture, well away from edges that scaling could
    // change.
    EXPECT_EQ(QColor(img.pixel(40, 25)), QColor(Qt::red));
    // The stored path keeps the spelling of the formats file, even though the picture on disk is
    // a.bmp.
    EXPECT_EQ(doc->m_formats[1].m_strThumbnail, qpath("data") + "/Formate/Test/A.BMP");
}

TEST_F(CatalogueTest, UnreadableFormatsFileShowsItsMessage)
{
    const QString expected = doc->m_pTexts->Text(TextKey::MessagesStrings1);
    // The empty string stands for a file that is not there at all; the other two are a document
    // cut off before its closing tags and a complete one with the wrong root element.
    for (const std::string &bad : {std::string(), std::string("<formaten><format>"), std::string("<other/>")}) {
        // The check below compares the whole message list, so a message left from the round before
        // would make it fail.
        qb::clearShownMessages();
        // In the first round no file has been written yet; remove then just returns false, so the
        // round still tests a missing file.
        if (bad.empty())
            std::filesystem::remove(path("data/Formate/Test/formate.fpg"));
        else
            qbtest::writeFile(path("data/Formate/Test/formate.fpg"), bad);
        EXPECT_FALSE(doc->LoadFormats(QStringLiteral("Test"))) << bad;
        EXPECT_EQ(messages(), QStringList{expected}) << bad;
    }
    // The shipped first book format is still there, so none of the three failed reads touched the
    // table.
    EXPECT_EQ(doc->m_formats[0].m_strCode, "FBA4H");
}

// Every number of a format at the ends of an int, beyond it and no number at
// all: the formats file is either read, and a new project made from it is read
// back as written, or refused with its message, the table left as it was.
TEST_F(CatalogueTest, ExtremeNumbersInEveryFormatFieldAreReadOrRefused)
{
    // V marks the place of the number under test. Some fields hold it twice, so that both numbers
    // are extreme at once; the numbers beside it are ordinary ones, so that a refusal is due to V.
    const std::string fields[] = {
        "<idNr>V</idNr>",
        "<seitenazahl><min>V</min><max>120</max><schritt>4</schritt></seitenazahl>",
        "<seitenazahl><min>24</min><max>V</max><schritt>4</schritt></seitenazahl>",
        "<seitenazahl><min>24</min><max>120</max><schritt>V</schritt></seitenazahl>",
        "<umschlag><width>V</width><height>3602</height></umschlag>",
        "<umschlag><width>5102</width><height>V</height></umschlag>",
        "<umschlag><Beschnitt>V</Beschnitt><backtext><seite>V;V</seite></backtext></umschlag>",
        "<seiten><width>V</width><height>3508</height></seiten>",
        "<seiten><width>2480</width><height>V</height></seiten>",
        "<seiten><Beschnitt>V</Beschnitt><Kanten>V</Kanten></seiten>",
    };
    // With ten fields these six values make sixty formats files.
    const std::string values[] = {"-2147483648", "2147483647", "-1", "99999999999", "nan", "1e308"};
    const QString expected = doc->m_pTexts->Text(TextKey::MessagesStrings1);
    // Answers every message with Ok, so that saving and opening need nobody at the screen. The
    // messages are still listed for the comparison below. The handler is taken out again at the
    // end of the test.
    qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::Ok; });
    int refused = 0;
    for (const std::string &field : fields) {
        for (const std::string &value : values) {
            std::string f = field;
            // Replaces every V, so "V;V" becomes "-1;-1". The loop ends because none of the values
            // contains a capital V itself.
            for (size_t at; (at = f.find('V')) != std::string::npos;)
                f.replace(at, 1, value);
            const std::string xml = formatsFile("<format><name>Test</name><id>FBA4H</id>" + f + "</format>\n");
            const std::string what = f;
            qb::clearShownMessages();
            // Name and smallest page count serve as a fingerprint of the first entry. After an
            // accepted round it reads "Good1", the 1 being the default page count; a refused file
            // names its format "Test", so an entry written before the refusal would show.
            const QString before = doc->m_formats[0].m_strName + QString::number(doc->m_formats[0].m_nMinPages);
            if (!loadFormats(xml)) {
                ++refused;
                EXPECT_EQ(messages(), QStringList{expected}) << what;
                EXPECT_EQ(doc->m_formats[0].m_strName + QString::number(doc->m_formats[0].m_nMinPages), before) << what;
                continue;
            }
            // What we write from the catalogue we must be able to read.
            doc->OnNewDocument();
            // The new project takes its sizes and page counts from the format just read, so saving
            // and reopening it carries the extreme number through writer and reader.
            doc->m_bWarnings = false;
            ASSERT_TRUE(doc->OnSaveDocument(qpath("new.qgb"))) << what;
            EXPECT_TRUE(doc->OnOpenDocument(qpath("new.qgb"))) << what;
            // Puts an ordinary format back so that the next round starts from a known entry, and
            // shows that a sound file still loads after an extreme one.
            ASSERT_TRUE(loadFormats(formatsFile("<format><name>Good</name><id>FBA4H</id></format>\n")));
        }
    }
    // The negative and far too large page counts and sizes at least.
    EXPECT_GE(refused, 12);
    qb::setMessageHandler(nullptr);
}

// The fixtures hold one format each whose numbers mean nothing a product can
// be: `qbtool project new` made from such a catalogue either ends as the
// designer would, or writes a project that the tool reads back.
TEST_F(DocTest, ProjectNewFromDamagedFormatsNeverWritesWhatTheReaderRefuses)
{
    // The three lists go by the same product index: the word qbtool takes, the folder of the
    // product's formats file and the extension of its project file.
    const char *const products[] = {"book", "calendar", "poster", "cards"};
    const char *const folders[] = {"Buch", "Kalender", "Poster", "Karte"};
    const char *const extensions[] = {".qgb", ".qka", ".pos", ".qkr"};
    struct Case {
        std::string data, out, what;
        int product;
    };
    std::vector<Case> cases;
    for (const auto &entry : std::filesystem::directory_iterator(QB_SOURCE_DIR "/tests/data")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("formats_", 0) != 0)
            continue;
        for (int product = 0; product < 4; ++product) {
            const std::string data = path("data-" + name + "-" + products[product]);
            // Each case gets a full copy of the shipped data, so that only the formats file
            // differs and commands running in separate processes cannot disturb one another.
            std::filesystem::copy(QB_SOURCE_DIR "/data", data, std::filesystem::copy_options::recursive);
            // The copy already holds the shipped formats file, and copy_file would fail on it
            // without overwrite_existing.
            std::filesystem::copy_file(entry.path(), data + "/Formate/" + folders[product] + "/formate.fpg",
                                       std::filesystem::copy_options::overwrite_existing);
            cases.push_back({data, path("new-" + name + extensions[product]), name + " " + products[product], product});
        }
    }
    // Each fixture gives four cases, one for each product, so this asks for at least four
    // fixtures. The next check stops the test when there are none, because cases[0] is used below.
    EXPECT_GE(cases.size() / 4, 4u);
    ASSERT_FALSE(cases.empty());
    // The first case on its own command lines, the others through two batches
    // (every new project, then a listing of each one written), each command in
    // a process of its own with its own data folder.
    auto newLine = [&](const Case &c) {
        // The first word sets the data folder for that command alone, as the prefix of the shell
        // line below does; the rest are the arguments of qbtool.
        return std::vector<std::string>{"QUENBROOK_HOME=" + c.data, "project", "new", products[c.product], c.out};
    };
    // Exit codes in the order of the cases: the one run through the shell comes first, then those
    // of the batch, so made[i] belongs to cases[i].
    std::vector<int> made;
    {
        const Case &c = cases[0];
        const std::string env = "QUENBROOK_HOME=" + qbtest::shellQuote(c.data) + " ";
        made.push_back(qbtest::run(env + qbtest::qbtool() + " project new " + products[c.product] + " " +
                                   qbtest::shellQuote(c.out) + " 2>/dev/null")
                           .exitCode);
    }
    std::vector<std::vector<std::string>> lines;
    for (size_t i = 1; i < cases.size(); ++i)
        lines.push_back(newLine(cases[i]));
    for (const qbtest::BatchResult &r : qbtest::runBatch(lines))
        made.push_back(r.exitCode);
    // Without one code for each case the loop below would pair codes with the wrong cases or read
    // past the end.
    ASSERT_EQ(made.size(), cases.size());
    std::vector<size_t> written;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (made[i] != 0) {
            // A command that ends with an error must not leave a project file behind, not even a
            // partial one.
            EXPECT_FALSE(std::filesystem::exists(cases[i].out)) << cases[i].what;
            continue;
        }
        written.push_back(i);
    }
    // Refusing every catalogue is an allowed outcome; there is then nothing to read back, and
    // written[0] below would not exist.
    if (written.empty())
        return;
    auto dumpLine = [&](const Case &c) {
        return std::vector<std::string>{"QUENBROOK_HOME=" + c.data, "project", "dump", c.out};
    };
    const Case &first = cases[written[0]];
    const auto read = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(first.data) + " " + qbtest::qbtool() +
                                  " project dump " + qbtest::shellQuote(first.out) + " 2>/dev/null");
    EXPECT_EQ(read.exitCode, 0) << first.what;
    lines.clear();
    for (size_t k = 1; k < written.size(); ++k)
        lines.push_back(dumpLine(cases[written[k]]));
    const auto dumps = qbtest::runBatch(lines);
    ASSERT_EQ(dumps.size(), lines.size());
    // The first written project was listed on its own above, so the batch results lie one place
    // lower: dumps[0] belongs to written[1].
    for (size_t k = 1; k < written.size(); ++k)
        EXPECT_EQ(dumps[k - 1].exitCode, 0) << cases[written[k]].what;
}

// ---------------------------------------------------------------- prices

class PriceTest : public CatalogueTest {
protected:
    // Folder and identifier must point to the same language, or the file written is not the one
    // read. The default 0 belongs to neither language of the fixture and so falls back to the
    // first language's folder, which is Deutsch.
    bool loadPrices(const std::string &xml, int languageId = 0, const char *folder = "Deutsch")
    {
        qbtest::writeFile(path("data/res/") + folder + "/test.db", xml);
        return doc->LoadPriceCatalogue(languageId, QStringLiteral("test"));
    }
    // The two language files give the document the identifiers by which LoadPriceCatalogue finds a
    // folder: 1031 for Deutsch and 2057 for English. They must be written before SetFolder is
    // given the folder to look in.
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // The language folders of the fixture, with the shipped identifiers.
        qbtest::writeFile(path("data/res/Deutsch/quenbrook.lng"), "[LangOptions]\nLanguageID=1031\n");
        qbtest::writeFile(path("data/res/English/quenbrook.lng"), "[LangOptions]\nLanguageID=2057\n");
        // Kept in a variable because utf16() points into the string, which has to live until
        // SetFolder returns.
        const QString res = qpath("data/res");
        doc->m_pTexts->SetFolder(reinterpret_cast<const char16_t *>(res.utf16()), u"*.lng");
        doc->SetResFolder(QStringLiteral("Deutsch"));
    }
};

TEST_F(PriceTest, ArticlesCountriesVatAndCurrency)
{
    // The file has no single root: formats, countries, tax and currency stand side by side and
    // must all be read. The entries without ';' and the trailing x in "21.5x" show how incomplete
    // or untidy texts are taken.
    ASSERT_TRUE(loadPrices(
        "<formaten>"
        "<format><name>Buch A4</name><id>FBA4H</id><info>Hardcover\\nmatt</info>"
        "<preise><seite>24;19.95</seite><seite>24</seite><seite>28;  21.5x</seite></preise>"
        "<versandart_Inland>DHL</versandart_Inland><versankosten_Inland>4.95</versankosten_Inland>"
        "<versankosten_Ausland>12.90</versankosten_Ausland><lieferzeit>5 Tage</lieferzeit>"
        "<rabatt><anzahl>5;10</anzahl><anzahl>10</anzahl></rabatt></format>"
        "<format><id>B</id></format><format><name/><id>C</id></format>"
        "</formaten>"
        "<laender><land>Deutschland;1;49</land><land>Schweiz;0;41</land><land>D\xE4" "nemark;11;45</land>"
        "<land>Nirgendwo</land></laender><steuer>19.0</steuer><currency>EUR</currency>"));
    const ArticleRecord &a = doc->m_articles[0];
    EXPECT_EQ(a.m_strName, "Buch A4");
    EXPECT_EQ(a.m_strInfo, "Hardcover\\nmatt"); // the two characters stay for whoever shows it
    EXPECT_EQ(a.m_strPageVariants[0], "24");
    EXPECT_FLOAT_EQ(a.m_fPrices[0], 19.95f);
    EXPECT_EQ(a.m_strPageVariants[1], ""); // no ';': no variant, the text is the price
    EXPECT_FLOAT_EQ(a.m_fPrices[1], 24.0f);
    EXPECT_FLOAT_EQ(a.m_fPrices[2], 21.5f);
    EXPECT_EQ(a.m_strPageVariants[3], "");
    EXPECT_EQ(a.m_strShippingDomestic, "DHL");
    EXPECT_FLOAT_EQ(a.m_fShippingCostDomestic, 4.95f);
    EXPECT_FLOAT_EQ(a.m_fShippingCostForeign, 12.90f);
    EXPECT_EQ(a.m_strDeliveryTime, "5 Tage");
    // "5;10" gives quantity 5 and value 10; the entry without ';' is taken as the value, with
    // quantity 0.
    EXPECT_EQ(a.m_nDiscountQuantity[0], 5);
    EXPECT_EQ(a.m_nDiscountValue[0], 10);
    EXPECT_EQ(a.m_nDiscountQuantity[1], 0);
    EXPECT_EQ(a.m_nDiscountValue[1], 10);
    EXPECT_EQ(doc->m_articles[2].m_strName, ""); // an element without text reads as empty
    // Articles beyond the file keep the shipped catalogue's.
    EXPECT_EQ(doc->m_articles[3].m_strId, "FB30");

    EXPECT_EQ(doc->m_strCountries[0], "Deutschland");
    EXPECT_TRUE(doc->m_bCountryFlags[0]);
    EXPECT_EQ(doc->m_nCountryCodes[0], 49);
    EXPECT_FALSE(doc->m_bCountryFlags[1]);
    EXPECT_EQ(doc->m_nCountryCodes[1], 41);
    EXPECT_EQ(doc->m_strCountries[2], QString::fromUtf8("Dänemark"));
    EXPECT_EQ(doc->m_nCountryCodes[2], 0); // a two-character flag shifts the code: ";45" reads as 0
    EXPECT_EQ(doc->m_strCountries[3], "Nirgendwo");
    EXPECT_FLOAT_EQ(doc->m_fVat, 19.0f);
    EXPECT_EQ(doc->m_strCurrency, "EUR");
}

TEST_F(PriceTest, OtherLanguageKeepsDescriptionsAndCountries)
{
    ASSERT_TRUE(loadPrices("<formaten><format><name>Buch</name><id>A</id><info>Deutsch</info></format></formaten>"
                           "<laender><land>Deutschland;1;49</land></laender><steuer>19</steuer>"
                           "<currency>EUR</currency>"));
    const std::string english = "<formaten><format><name>Book</name><id>A</id><info>English</info>"
                                "<preise><seite>24;9.5</seite></preise></format></formaten>"
                                "<laender><land>Germany;1;49</land></laender><steuer>20</steuer>"
                                "<currency>GBP</currency>";
    // Reading another language replaces names, prices, VAT rate and currency, but the article
    // descriptions and the countries stay as the first load left them.
    ASSERT_TRUE(loadPrices(english, 2057, "English"));
    EXPECT_EQ(doc->m_articles[0].m_strName, "Book");
    EXPECT_FLOAT_EQ(doc->m_articles[0].m_fPrices[0], 9.5f);
    EXPECT_EQ(doc->m_articles[0].m_strInfo, "Deutsch");
    EXPECT_EQ(doc->m_strCountries[0], "Deutschland");
    EXPECT_FLOAT_EQ(doc->m_fVat, 20.0f);
    EXPECT_EQ(doc->m_strCurrency, "GBP");

    // An identifier that no language has reads the first language's folder.
    ASSERT_TRUE(loadPrices("<formaten><format><name>Erstes</name></format></formaten>"));
    // Both folders now hold a readable file, with "Erstes" in one and "Book" in the other, so the
    // article's name tells which of them the unknown identifier led to.
    qbtest::writeFile(path("data/res/English/test.db"), english);
    ASSERT_TRUE(doc->LoadPriceCatalogue(4242, QStringLiteral("test")));
    EXPECT_EQ(doc->m_articles[0].m_strName, "Erstes");
}

TEST_F(PriceTest, MissingOrBrokenCatalogueChangesNothing)
{
    ASSERT_TRUE(loadPrices("<formaten><format><name>Bleibt</name></format></formaten>"
                           "<laender><land>Land;1;1</land></laender><steuer>7</steuer><currency>EUR</currency>"));
    const QString expected = doc->m_pTexts->Text(TextKey::MessagesStrings5);
    qb::clearShownMessages();
    // One file is missing and the next is cut off before its closing tag. Both give the same
    // message, hence the list of two below, and neither may change the article or the VAT rate.
    EXPECT_FALSE(doc->LoadPriceCatalogue(0, QStringLiteral("fehlt")));
    EXPECT_FALSE(loadPrices("<formaten><format><name>Neu</name></format>"));
    EXPECT_EQ(messages(), (QStringList{expected, expected}));
    EXPECT_EQ(doc->m_articles[0].m_strName, "Bleibt");
    EXPECT_FLOAT_EQ(doc->m_fVat, 7.0f);
    // Without countries the VAT rate and currency stay too.
    ASSERT_TRUE(loadPrices("<formaten/><steuer>99</steuer>"));
    EXPECT_FLOAT_EQ(doc->m_fVat, 7.0f);
}

TEST_F(PriceTest, PriceTablesIgnoreWhatDoesNotFit)
{
    // Writes 75 prices, 12 discounts, 76 articles and 55 countries. The checks look at index 69,
    // 9, 69 and 49: those entries must come from the file, and whatever does not fit is dropped
    // without failing the load.
    ASSERT_TRUE(loadPrices("<formaten><format><preise>" + repeat("<seite>1;2</seite>", 75) +
                           "</preise><rabatt>" + repeat("<anzahl>3;4</anzahl>", 12) + "</rabatt></format>" +
                           repeat("<format><name>n</name></format>", 75) + "</formaten><laender>" +
                           repeat("<land>L;1;7</land>", 55) + "</laender>"));
    EXPECT_FLOAT_EQ(doc->m_articles[0].m_fPrices[69], 2.0f);
    EXPECT_EQ(doc->m_articles[0].m_nDiscountValue[9], 4);
    EXPECT_EQ(doc->m_articles[69].m_strName, "n");
    EXPECT_EQ(doc->m_nCountryCodes[49], 7);
}

// Every shipped format has its thumbnail and, in both languages, its price:
// the article of its code, or for posters the article of its kind (the id is
// the format's number) with a price under the format's code.
TEST_F(DocTest, ShippedCatalogueIsConsistent)
{
    // The position in this list is the product number that ProductWord takes and that is compared
    // with ProductPoster.
    const char *products[] = {"/buch", "/kalender", "/poster", "/karte"};
    for (int type = 0; type < 4; ++type) {
        auto doc = makeDoc({QString::fromLatin1(products[type])});
        ASSERT_TRUE(doc->IsStartable());
        int formats = 0;
        // Counts up to the first entry without a code, so the loops below touch only entries that
        // are in use.
        for (; formats < CDrelmoDoc::kFormats && !doc->m_formats[formats].m_strCode.isEmpty(); ++formats) {
            const FormatRecord &f = doc->m_formats[formats];
            EXPECT_FALSE(doc->m_ilFormats.Image(formats).isNull()) << f.m_strCode.toStdString();
            EXPECT_TRUE(QFileInfo::exists(f.m_strThumbnailB)) << f.m_strThumbnailB.toStdString();
            EXPECT_GT(f.m_nPageWidth, 0);
            EXPECT_GE(f.m_nMaxPages, f.m_nMinPages);
        }
        EXPECT_GT(formats, 3);
        for (int languageId : {1031, 2057}) {
            ASSERT_TRUE(doc->LoadPriceCatalogue(languageId, CDrelmoDoc::ProductWord(type)));
            for (int i = 0; i < formats; ++i) {
                const QString code = doc->m_formats[i].m_strCode;
                const bool poster = type == ProductPoster;
                // Posters of one kind share an article, found by the format's number; for other
                // products the article has the code of the format as its id.
                const QString id = poster ? QString::number(doc->m_formats[i].m_nIdNr) : code;
                const ArticleRecord *article = nullptr;
                // Runs through the whole table, so if two articles had the same id the last one
                // would be checked.
                for (const ArticleRecord &a : doc->m_articles)
                    if (a.m_strId == id)
                        article = &a;
                ASSERT_NE(article, nullptr) << code.toStdString() << " " << languageId;
                if (poster) {
                    // The variants of a poster article are format codes, and the price stands in
                    // the same column as the code. The check after the search stops the test
                    // before a column past the end is read.
                    int column = 0;
                    while (column < ArticleRecord::kVariants && article->m_strPageVariants[column] != code)
                        ++column;
                    ASSERT_LT(column, ArticleRecord::kVariants) << code.toStdString();
                    EXPECT_GT(article->m_fPrices[column], 0.0f) << code.toStdString();
                    continue;
                }
                EXPECT_GT(article->m_fPrices[0], 0.0f) << code.toStdString();
                // The first price must be the one for the smallest page count the format allows.
                EXPECT_EQ(article->m_strPageVariants[0].toInt(), doc->m_formats[i].m_nMinPages) << code.toStdString();
            }
        }
        EXPECT_FLOAT_EQ(doc->m_fVat, 19.0f);
        EXPECT_EQ(doc->m_strCountries[0], "Deutschland");
    }
    // The calendar offers every format that has a default layout.
    auto calendar = makeDoc({"/kalender"});
    const QStringList codes = qbtest::formatCodes(*calendar);
    for (const qbtest::CalendarDefault &d : qbtest::kCalendarDefaults)
        EXPECT_TRUE(codes.contains(QLatin1String(d.code))) << d.code;
}

// A command that shows no window makes its documents without the pictures
// only windows show: no window bitmap and no format thumbnail is read, and
// everything else of the product is as the designer has it: the formats
// table (the thumbnails' names included) and the texts. Documents made after
// the switch is turned on again have their pictures.
TEST_F(DocTest, DocumentsWithoutWindowPicturesLackOnlyThePictures)
{
    // The switch belongs to the class, not to a document, so it would stay off for later tests.
    // The destructor turns it on again even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { CDrelmoDoc::SetWindowPictures(true); }
    } restore;
    const char *products[] = {"/buch", "/kalender", "/poster", "/karte"};
    for (const char *product : products) {
        SCOPED_TRACE(product);
        std::unique_ptr<CDrelmoDoc> docs[3];
        for (int k = 0; k < 3; ++k) {
            // Must be set before makeDoc, since the pictures are read while the document is being
            // made. The second document is made with the switch off, the third after it is on
            // again.
            CDrelmoDoc::SetWindowPictures(k != 1);
            docs[k] = makeDoc({QString::fromLatin1(product)});
            ASSERT_TRUE(docs[k]->IsStartable());
        }
        const CDrelmoDoc &with = *docs[0], &without = *docs[1], &again = *docs[2];
        for (const CDrelmoDoc *d : {&with, &again}) {
            EXPECT_FALSE(d->m_bmpOrderHeader.isNull());
            EXPECT_FALSE(d->m_bmpLogo.isNull());
            EXPECT_FALSE(d->m_bmpProgress.isNull());
            ASSERT_EQ(d->m_ilFormats.GetImageCount(), CDrelmoDoc::kFormats);
            EXPECT_FALSE(d->m_ilFormats.Image(0).isNull());
        }
        EXPECT_TRUE(without.m_bmpOrderHeader.isNull());
        EXPECT_TRUE(without.m_bmpLogo.isNull());
        EXPECT_TRUE(without.m_bmpProgress.isNull());
        EXPECT_EQ(without.m_ilFormats.GetImageCount(), 0);
        // Goes through the whole table, unused entries included, so a difference beyond the
        // product's own formats would show as well.
        for (int i = 0; i < CDrelmoDoc::kFormats; ++i) {
            const FormatRecord &a = with.m_formats[i], &b = without.m_formats[i];
            EXPECT_EQ(b.m_strName, a.m_strName);
            EXPECT_EQ(b.m_strCode, a.m_strCode);
            EXPECT_EQ(b.m_nPageWidth, a.m_nPageWidth);
            EXPECT_EQ(b.m_nCoverWidth, a.m_nCoverWidth);
            EXPECT_EQ(b.m_strThumbnail, a.m_strThumbnail);
            EXPECT_EQ(b.m_strThumbnailB, a.m_strThumbnailB);
        }
        EXPECT_EQ(without.m_nFormat, with.m_nFormat);
        EXPECT_EQ(without.m_strResFolder, with.m_strResFolder);
        EXPECT_EQ(without.m_pTexts->Text(TextKey::MainText24), with.m_pTexts->Text(TextKey::MainText24));
    }
}

// Leading blanks and one sign are accepted, and reading stops at the first character that does not
// fit: "  -7x" gives -7, while "+-5" gives 0. Whole numbers beyond an int stop at its ends.
// parseInt knows no exponent, so " -2.5e1cm" is -2 for it and -25 for parseDouble. "inf", "nan"
// and the too large "1e400" all give 0 as a double.
TEST(CatalogueNumbers, ReadLikeTheCLibrary)
{
    struct Case {
        const char *text;
        int i;
        double d;
    } cases[] = {{"42", 42, 42}, {"  -7x", -7, -7}, {"+3", 3, 3}, {"abc", 0, 0}, {"", 0, 0},
                 {"19.95", 19, 19.95}, {"99999999999", 2147483647, 99999999999.0}, {".5", 0, 0.5},
                 {"-99999999999", -2147483647 - 1, -99999999999.0}, {" -2.5e1cm", -2, -25}, {"+-5", 0, 0},
                 {"--5", 0, 0}, {"1e400", 1, 0}, {"inf", 0, 0}, {"nan", 0, 0}, {"\t7", 7, 7}};
    for (const Case &c : cases) {
        EXPECT_EQ(qb::parseInt(QString::fromLatin1(c.text)), c.i) << c.text;
        EXPECT_DOUBLE_EQ(qb::parseDouble(QString::fromLatin1(c.text)), c.d) << c.text;
    }
}

} // namespace
