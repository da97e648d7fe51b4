#include "TestUtil.h"

#include "platform/IniFile.h"
#include "platform/LanguageTexts.h"

#include <gtest/gtest.h>

#include <set>

using qbtest::TempDir;
using qbtest::writeFile;

namespace {

std::unique_ptr<CLanguageTexts> table(const std::string &folder)
{
    const QString f = QString::fromStdString(folder);
    return std::make_unique<CLanguageTexts>(reinterpret_cast<const char16_t *>(f.utf16()), u"*.lng");
}

std::string lang(const std::string &args)
{
    auto r = qbtest::run(qbtest::qbtool() + " lang " + args);
    EXPECT_EQ(r.exitCode, 0) << args;
    return r.out;
}

std::string text(const TempDir &res, int index, const char *key)
{
    std::string out = lang("text " + qbtest::shellQuote(res.path().string()) + " " + std::to_string(index) + " " + key);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

const char kLangA[] = "[LangOptions]\nLanguageName=Alpha\nLanguageID=2057\n"
                      "[Menu]\nFile=&File\nFileEnd=\n[Main]\nMainText5=five\nMainText6=line/nbreak\n";

} // namespace

TEST(TextKeyCatalogue, SizesNamesAndBuiltinTexts)
{
    std::set<std::string> names;
    long total = 0;
    int german = 0;
    for (const TextKeyInfo &k : kTextKeys) {
        EXPECT_TRUE(names.insert(k.key).second) << k.key;
        total += k.capacity;
        if (QString::fromUtf16(k.builtin) != QLatin1String(k.key))
            ++german;
    }
    // The designer's 997 keys and 85 of our own: 11 for pictures that cannot
    // be used, 4 captions of calendar wizard pages, the calendar's
    // too-few-pictures note, 48 for texts that had none (week and page
    // words, the product's menu entries, properties labels, messages (a
    // missing project, no printer among them), buttons, the card wizard's
    // last page and the words over the last pages' buttons), the two
    // warnings of a changed number of cards, the card wizard's note on the
    // smallest number, the prices' decimal separator, and 12 for the file
    // dialogs' filters, the note after saving, the layout preview's word and
    // the heading of a link that cannot be opened, and 4 that name photo
    // prints (two menu entries, the names a new project is offered under),
    // and 2 for the tooltip of a text that does not fit and the canvas's
    // "without frame", and 4 for the mark and tooltip of a missing or damaged
    // picture, and 3 of packing an order (damaged pictures in the order
    // wizard, texts that do not fit and each such text's line), and 2 with a
    // built-in German text of their own: the week-number cell's form and the
    // question before a picture fills a poster's page.
    // The two menu entries of our own fall back to German as the menu's do.
    // One more of 256 asks for the order's country. And 15 more: the upload
    // list's line naming an order and its date form (one of 64), the note
    // that a book without a chosen design stays as it was, the two format
    // tabs (with built-in texts of their own), the card wizard's note on the
    // format's smallest number of cards, two of packing an order (texts that
    // do not fit beside pictures, pictures changed after their check), and 7
    // reasons a project file cannot be opened. And 2 of the order's price
    // page: the frame's line and the word after a count of pieces (one of 64).
    // And 2 more: the upload list's line for an order without a recipient (a
    // cart item), and the note (of 512) that photo prints are ordered through
    // the cart. And 3 more: a full disk and a link in a folder's place as the
    // reasons of a packing, and the question (of 512) before packing again
    // deletes the copy saved to send later. And 1: the price page's word that
    // the prices are net. Less 2 (of 256): the card wizards' notes that a
    // count was raised to the least sold, since they offer only counts sold.
    // And 6 more: a save that failed told in the language (the file, a
    // missing folder, no right to write), a scrapbook's picture places in the
    // design, a picture that carries more besides its pixels than it may, and
    // the envelope and frame dialog's word that its price includes VAT. And
    // 2 more: the launcher's products and prices page missing, or no program
    // to show it. And a picture stored in more scans than it may have. And 2
    // more: the offline order named where the cart cannot be reached (one of
    // 512), and its button.
    EXPECT_EQ(names.size(), 1126u);
    EXPECT_EQ(total, 274828 + 4 * 256 + 512 + 20 * 256 + 3 * 256 + 8 + 11 * 256 + 512 + 256 + 4 * 256 + 2 * 256 + 2 * 64 + 2 * 256 + 2 * 512 + 256 + 16 + 256 + 512 + 256 + 14 * 256 + 64 + 256 + 64 + 256 + 512 + 2 * 256 + 512 + 256 - 2 * 256 + 6 * 256 + 2 * 256 + 256 + 512 + 256);
    EXPECT_EQ(german, 6 + 24 + 2 + 33 + 2 + 2);
    EXPECT_EQ(kTextKeyCount, 1126);
    // The slots are laid out back to back, in key order.
    for (int i = 1; i < kTextKeyCount; ++i)
        ASSERT_EQ(kTextKeys[i].offset, kTextKeys[i - 1].offset + kTextKeys[i - 1].capacity);
    EXPECT_EQ(kTextKeys[static_cast<int>(TextKey::Ass_Kart2Text16)].capacity, 900);
    EXPECT_EQ(kTextKeys[static_cast<int>(TextKey::StartText3)].capacity, 600);
    EXPECT_EQ(kTextKeys[static_cast<int>(TextKey::Bestellen7Text5)].capacity, 512);
}

TEST(LanguageTexts, ScanFindsOnlyFoldersWithALanguageFileInSortedOrder)
{
    TempDir res;
    writeFile(res / "zeta/a.lng", kLangA);
    writeFile(res / "Beta/b2.lng", "[LangOptions]\nLanguageName=Beta two\n");
    writeFile(res / "Beta/b1.LNG", "[LangOptions]\nLanguageName=Beta one\n");
    writeFile(res / ".hidden/x.lng", kLangA);
    writeFile(res / "empty/readme.txt", "x");
    writeFile(res / "plain.lng", kLangA);
    EXPECT_EQ(lang("list " + qbtest::shellQuote(res.path().string())),
              "0\tBeta\tBeta one\t1031\n1\tzeta\tAlpha\t2057\n");

    // A trailing separator names the same folder.
    auto t = table(res.path().string() + "/");
    ASSERT_EQ(t->GetLanguageCount(), 2);
    EXPECT_EQ(t->LanguageFolder(-1), QStringLiteral("German(Deutsch)"));
    EXPECT_EQ(t->LanguageFolder(2), QString());
    char16_t buf[CLanguageTexts::kNameChars] = u"untouched";
    t->GetLanguageName(2, buf);
    EXPECT_EQ(QString::fromUtf16(buf), QStringLiteral("untouched"));
    t->GetLanguageID(-1, buf);
    EXPECT_EQ(QString::fromUtf16(buf), QStringLiteral("1031"));
}

TEST(LanguageTexts, MissingFolderGivesNoLanguagesAndBuiltinTexts)
{
    auto t = table("/nonexistent/quenbrook/res");
    EXPECT_EQ(t->GetLanguageCount(), 0);
    t->Load(0);
    EXPECT_EQ(t->Text(TextKey::FileEnd), QStringLiteral("&Beenden"));
    EXPECT_EQ(t->LanguageFolder(0), QString());
}

TEST(LanguageTexts, LoadRulesThroughTheTool)
{
    TempDir res;
    std::string longValue(300, 'x');
    longValue[0] = 'A';
    writeFile(res / "a/a.lng", kLangA);
    writeFile(res / "b/b.lng", "[Menu]\nFile=" + longValue + "\nFileNew=next\n");
    struct Case {
        int index;
        const char *key;
        std::string expected;
    } cases[] = {
        {-1, "FileEnd", "&Beenden"},          // no language file
        {2, "FileEnd", "&Beenden"},           // index equal to the count
        {-1, "MainText0", "MainText0"},       // built-in text is the key name
        {0, "FileEnd", ""},                   // present with an empty value
        {0, "WorkUndo", "&Rückgängig\tStrg+Z"}, // missing key: built-in text
        {0, "MainText6", "line/nbreak"},      // "/n" is kept as it stands
        {0, "LanguageName", "Alpha"},
        {1, "File", longValue.substr(0, 255)}, // cut to the slot
        {1, "FileNew", "next"},               // the neighbour keeps its own text
    };
    // The first case on its own command line, every case through one batch.
    EXPECT_EQ(text(res, cases[0].index, cases[0].key), cases[0].expected);
    std::vector<std::vector<std::string>> lines;
    for (const auto &c : cases)
        lines.push_back({"lang", "text", res.path().string(), std::to_string(c.index), c.key});
    const auto results = qbtest::runBatch(lines);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        const auto &c = cases[i];
        std::string out = results[i].out;
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        EXPECT_EQ(results[i].exitCode, 0) << c.index << " " << c.key;
        EXPECT_EQ(out, c.expected) << c.index << " " << c.key;
    }
}

TEST(LanguageTexts, SlotsKeepAddressesAndForgetThePreviousLanguage)
{
    TempDir res;
    writeFile(res / "a/a.lng", kLangA);
    writeFile(res / "b/b.lng", "[Menu]\nFile=Other\n");
    auto t = table(res.path().string());
    const char16_t *slot = t->GetText(TextKey::MainText5);
    t->Load(0);
    EXPECT_EQ(QString::fromUtf16(slot), QStringLiteral("five"));
    t->Load(1);
    EXPECT_EQ(t->GetText(TextKey::MainText5), slot);
    EXPECT_EQ(QString::fromUtf16(slot), QStringLiteral("MainText5"));
    EXPECT_EQ(t->Text(TextKey::File), QStringLiteral("Other"));
}

TEST(LanguageTexts, ProfileRulesOfTheLanguageFile)
{
    TempDir res;
    // UTF-16 with a byte-order mark, mixed-case names, blanks and quotes.
    const QString body = QStringLiteral("; comment\r\n[menu]\r\n  fileend =  \"Ende\"  \r\nFILE=Dätei\r\nFile=second\r\n");
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char *>(body.utf16()), body.size() * 2);
    writeFile(res / "u/u.lng", utf16.toStdString());
    // Windows-1252 without a mark.
    writeFile(res / "w/w.lng", std::string("[Menu]\nFile=Gr\xFC\xDF \x80\n"));
    auto t = table(res.path().string());
    t->Load(0);
    EXPECT_EQ(t->Text(TextKey::FileEnd), QStringLiteral("Ende"));
    EXPECT_EQ(t->Text(TextKey::File), QStringLiteral("Dätei"));
    t->Load(1);
    EXPECT_EQ(t->Text(TextKey::File), QStringLiteral("Grüß €"));
}

TEST(LanguageTexts, WriteLanguageFileSkeleton)
{
    TempDir res;
    writeFile(res / "x/x.lng", "[LangOptions]\nLanguageName=Old\nExtra=1\n[Menu]\nFile=F\n[Main]\nMainText0=kept\n");
    auto t = table(res.path().string());
    EXPECT_EQ(t->WriteLanguageFile(u"x/x.lng"), 1);
    t->Load(0);
    EXPECT_EQ(t->LanguageName(0), QStringLiteral("German(Deutsch)"));
    EXPECT_EQ(t->Text(TextKey::LanguageHelp), QStringLiteral("Drelmo_en.chm"));
    EXPECT_EQ(t->Text(TextKey::File), QStringLiteral("&Datei"));
    EXPECT_EQ(t->Text(TextKey::MainText0), QStringLiteral("kept"));
}

TEST(ShippedLanguageFiles, ParseWithConfigparserAndMatchTheCatalogue)
{
    const std::string script = R"PY(
import configparser, subprocess, sys, glob
keys = [l.split('\t') for l in subprocess.run([sys.argv[1], 'lang', 'keys'], capture_output=True, text=True, check=True).stdout.splitlines()]
files = sorted(glob.glob(sys.argv[2] + '/res/*/*.lng'))
assert len(files) == 2, files
for f in files:
    cp = configparser.ConfigParser(interpolation=None, strict=True)
    cp.optionxform = str
    cp.read(f, encoding='utf-8-sig')
    # The launcher's own section follows the designer's; it has its own table.
    assert cp.sections()[-1] == 'Drelmo_starten', f
    assert list(cp['Drelmo_starten']) == ['Drelmo_startenText%d' % i for i in range(39)], f
    designer = cp.sections()[:-1]
    assert len(designer) == 61, (f, len(designer))
    got = [(s, k) for s in designer for k in cp[s]]
    assert got == [(s, k) for s, k, c in keys], f
print('ok')
)PY";
    qbtest::TempDir tmp;
    qbtest::writeFile(tmp / "check.py", script);
    auto r = qbtest::run("python3 " + tmp / "check.py" + " " + qbtest::qbtool() + " " + QB_SOURCE_DIR "/data");
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(lang("list " QB_SOURCE_DIR "/data/res"), "0\tDeutsch\tGerman(Deutsch)\t1031\n1\tEnglish\tEnglish\t2057\n");
}

TEST(LanguageTexts, MoreLanguagesThanTheTableHoldsAreIgnored)
{
    TempDir res;
    for (int i = 0; i < 260; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "l%03d", i);
        writeFile(res / (std::string(name) + "/x.lng"), "[LangOptions]\nLanguageName=" + std::string(name) + "\n");
    }
    auto t = table(res.path().string());
    EXPECT_EQ(t->GetLanguageCount(), CLanguageTexts::kMaxLanguages);
    EXPECT_EQ(t->LanguageName(255), QStringLiteral("l255"));
    EXPECT_EQ(t->LanguageFolder(256), QString());
}

// What one language file may make the program allocate is bounded: a file of
// hundreds of thousands of small sections is refused beyond the size limit
// (the built-in texts stay, the tool says why), and one just under it is read.
// Extreme numbers where the file holds numbers are kept as the texts they are.
TEST(LanguageTexts, OversizedFilesAreRefusedAndExtremeNumbersAreText)
{
    TempDir res;
    std::string many;
    for (int i = 0; many.size() < size_t(qb::IniFile::kMaxFileBytes) - 256; ++i)
        many += "[S" + std::to_string(i) + "]\nk=v\n";
    writeFile(res.path() / "Big/quenbrook.lng",
              many + "[LangOptions]\nLanguageID=-2147483648\n[Main]\nMainText5=five\n");
    auto t = table(res.path().string());
    ASSERT_EQ(t->GetLanguageCount(), 1);
    EXPECT_TRUE(t->Load(0));
    EXPECT_EQ(t->Text(TextKey::MainText5), QStringLiteral("five"));
    EXPECT_EQ(t->LanguageID(0), QStringLiteral("-2147483648"));

    writeFile(res.path() / "Big/quenbrook.lng", many + many);
    EXPECT_FALSE(t->Load(0));
    EXPECT_EQ(t->Text(TextKey::MainText5), QString::fromUtf16(kTextKeys[int(TextKey::MainText5)].builtin));
    auto r = qbtest::run(qbtest::qbtool() + " lang text " + qbtest::shellQuote(res.path().string()) +
                         " 0 MainText5 2>&1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("larger than"), std::string::npos) << r.out;

    for (const char *id : {"2147483647", "99999999999", "nan", "-0x80000000"}) {
        writeFile(res.path() / "Big/quenbrook.lng", std::string("[LangOptions]\nLanguageID=") + id + "\n");
        EXPECT_EQ(t->LanguageID(0), QString::fromLatin1(id));
    }
}
