// The offline order wizard: order numbers, vouchers, prices, description
// lines, the confirmation, the order files and the hand-over, and a walk from
// the address page to the hand-over on the shipped data with a fixed clock.
#include "app/QtTestApp.h"
#include "pages/DocFixture.h"
#include "BigJpeg.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "order/AddressLabel.h"
#include "order/OrderConfirmation.h"
#include "order/OrderDescription.h"
#include "order/OrderFiles.h"
#include "order/OrderNumber.h"
#include "order/OrderPacking.h"
#include "order/OrderPricing.h"
#include "document/PageUnits.h"
#include "order/OrderWizard.h"
#include "order/OrderWizardLines.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/Progress.h"
#include "platform/RtfReader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <utility>

using namespace qbtest;

namespace {

// Reads a whole file for comparisons. A file that cannot be opened gives the same empty array as
// an empty file, so a test that has to tell the two apart needs a separate check that the file
// exists.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or replaces a file with exactly these bytes. It has to return void because ASSERT_TRUE
// leaves the function with a plain return; that return ends only this helper, so a test that calls
// it records the failure but carries on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    // Opening a file for writing does not create missing parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The settings store keeps its folder for the life of the process, so every
// test starts from an empty order section and no installed voucher.
void clearOrderSettings()
{
    // Removing a group name in QSettings drops every key below it, so this one call clears the
    // address, the payment data and the invoice data that the wizard keeps under "Bestellung".
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quenbrook"),
              QStringLiteral("quenbrookweb Designer"))
        .remove(QStringLiteral("Bestellung"));
    // A second store, with a different application name, holds the voucher state: the used flag
    // "GS_valid" and the group with the installed code. Both have to go, or a test that expects an
    // empty voucher field would find one that is filled in.
    QSettings maker(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quenbrook"), QStringLiteral("quenbrook"));
    maker.remove(QStringLiteral("GS_valid"));
    maker.remove(QStringLiteral("Drelmo_Offline"));
    qb::Profile::reset();
}

// Completes a voucher body with its check character. The tests build their codes this way instead
// of writing them out, so that they depend on the form and the amount of a code but not on the
// value of the last character.
QString voucher(const QString &body) { return body + OrderPricing::VoucherCheckCharacter(body); }

// ---------------------------------------------------------------- order number

TEST(OrderNumber, TimeOfDayAndDrawnDigits)
{
    // The middle part follows the seconds since midnight: 9:00:00 is 9 * 3600 = 32400. Early times
    // are expected 10000 higher, so 1:00:00 gives 3600 + 10000 = 13600 and midnight gives 10000,
    // which keeps the part at five digits without a leading zero. The prefix takes the initials in
    // capitals after leading blanks are dropped, and a blank first name leaves just the one letter
    // of the last name.
    struct Case {
        QTime time;
        const char *first, *last, *number;
    } cases[] = {
        {QTime(9, 0, 0), "anna", "bauer", "AB-32400-7096"},
        {QTime(1, 0, 0), "anna", "bauer", "AB-13600-4685"},
        {QTime(0, 0, 0), "anna", "bauer", "AB-10000-1009"},
        {QTime(23, 59, 59), "  zoe", "\u00d6zil", "Z\u00d6-86399-"}, // only the prefix is fixed here
        {QTime(9, 0, 0), "   ", "bauer", "B-32400-7096"},
    };
    for (const Case &c : cases) {
        const QString n = OrderNumber::Make(c.time, QString::fromUtf8(c.first), QString::fromUtf8(c.last));
        // A prefix comparison serves all rows: where the table gives the complete number it
        // amounts to equality, because the pattern on the next line allows nothing after the four
        // digits. The row for 23:59:59 leaves those digits open.
        EXPECT_TRUE(n.startsWith(QString::fromUtf8(c.number))) << n.toStdString();
        // The letters before the first dash may be missing or outside ASCII, but the two number
        // groups have a fixed width. The anchors at both ends also reject trailing characters.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[^-]*-\\d{5}-\\d{4}$")).match(n).hasMatch()) << n.toStdString();
    }
    // Every second of the day keeps the four digits in 999..9999.
    for (int s = 0; s < 86400; s += 7) {
        // Steps of seven seconds sample the whole day with about 12300 calls. The names stay the
        // same, so the time is the one input that varies.
        const QString n = OrderNumber::Make(QTime(0, 0).addSecs(s), QStringLiteral("a"), QStringLiteral("b"));
        // Reads the last four characters as a number. A result of 999 therefore has to be written
        // as 0999, and anything that is not a number reads as 0 and fails the lower bound.
        const int digits = n.right(4).toInt();
        ASSERT_TRUE(digits >= 999 && digits <= 9999) << n.toStdString();
    }
}

TEST(OrderNumber, TakenNumbersAreNeverReused)
{
    // Each kind of occupied name is tried in turn: 7096 is taken by an archive, 7097 by a loose
    // description and 7098 by a folder that carries no extension. The first free number is then
    // 7099. A candidate has to be checked against every extension in the list and against the bare
    // name, or a new order could land on top of an older one.
    TempDir tmp;
    const QString folder = QString::fromStdString(tmp.path().string());
    const QStringList exts{QStringLiteral(".dqb"), QStringLiteral(".qbu"), QStringLiteral(".qgb")};
    EXPECT_EQ(OrderNumber::MakeUnique(QStringLiteral("AB-32400-7096"), folder, exts), QStringLiteral("AB-32400-7096"));
    writeBytes(folder + QStringLiteral("/AB-32400-7096.dqb"), "old order");
    writeBytes(folder + QStringLiteral("/AB-32400-7097.qbu"), "old description");
    QDir().mkpath(folder + QStringLiteral("/AB-32400-7098")); // a folder order
    EXPECT_EQ(OrderNumber::MakeUnique(QStringLiteral("AB-32400-7096"), folder, exts), QStringLiteral("AB-32400-7099"));
    writeBytes(folder + QStringLiteral("/AB-10000-9999.dqb"), "x");
    // After 9999 the last group starts again at 0000 and keeps its four digits. The middle group
    // is not raised, so the time in the number stays as it was.
    EXPECT_EQ(OrderNumber::MakeUnique(QStringLiteral("AB-10000-9999"), folder, exts), QStringLiteral("AB-10000-0000"));
    // Looking for a free number must not touch the files it finds; the old archive still has its
    // content.
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/AB-32400-7096.dqb")), QByteArray("old order"));
}

// ---------------------------------------------------------------- vouchers

TEST(OrderVoucher, FormsChecksumAndAmount)
{
    // Two forms are accepted. G carries five decimal digits of cents and three further characters,
    // so G00500 is 5.00 and G12345 is 123.45. H carries six hexadecimal digits of cents and six
    // further characters: 0003E8 is 1000 cents, or 10.00, and FFFFFF is 16777215 cents, or
    // 167772.15. One check character follows, which makes 10 characters for G and 14 for H. Small
    // letters are accepted as well.
    struct Case {
        QString code;
        bool valid;
        float amount;
    } cases[] = {
        {voucher(QStringLiteral("G00500ABC")), true, 5.00f},
        {voucher(QStringLiteral("G12345XYZ")).toLower(), true, 123.45f},
        {voucher(QStringLiteral("H0003E8SERIAL")), true, 10.00f},
        {voucher(QStringLiteral("HFFFFFF000000")), true, 167772.15f},
        {QStringLiteral("G00500ABC0"), OrderPricing::VoucherCheckCharacter(QStringLiteral("G00500ABC")) == u'0', 5.0f},
        {voucher(QStringLiteral("G00500AB")), false, 0},          // 9 characters
        {voucher(QStringLiteral("X00500ABC")), false, 0},         // no such form
        {voucher(QStringLiteral("G00A00ABC")), false, 0},         // the amount is decimal in this form
        {voucher(QStringLiteral("G00500AB-")), false, 0},
        {QString(), false, 0},
    };
    for (const Case &c : cases) {
        // Starts at a value that no voucher in the table has, so an amount that was never written
        // cannot be mistaken for a correct one. For an invalid code only the return values are
        // compared, not what is left in the amount.
        float amount = -1;
        EXPECT_EQ(OrderPricing::CheckVoucherCode(c.code), c.valid) << c.code.toStdString();
        EXPECT_EQ(OrderPricing::VoucherAmount(c.code, &amount), c.valid) << c.code.toStdString();
        if (c.valid) {
            EXPECT_FLOAT_EQ(amount, c.amount) << c.code.toStdString();
        }
    }
    // One changed character is caught.
    const QString good = voucher(QStringLiteral("G00500ABC"));
    // Runs over the body and leaves out the last position, which is the check character itself.
    // Each character is replaced by 7, or by 8 where it already is a 7, so every round really
    // changes the code. At position 0 the change hits the form letter, at the next five the
    // amount.
    for (int i = 0; i < good.size() - 1; ++i) {
        QString bad = good;
        bad[i] = bad[i] == u'7' ? u'8' : u'7';
        EXPECT_FALSE(OrderPricing::CheckVoucherCode(bad)) << bad.toStdString();
    }
}

// ---------------------------------------------------------------- safe text patterns

TEST(OrderText, PatternsAreFilledWithoutPrintf)
{
    // Patterns come from the language texts, so the formatter has to cope with whatever they
    // contain. "/n" stands for a line break. A placeholder it does not support, such as %n or %x,
    // is copied as it stands and uses up no argument, and so is a %s for which no argument is
    // left. Width, zero padding and left alignment work as in printf: 42 with %05d is 00042, and 5
    // with %-4d is padded on the right.
    struct Case {
        const char *pattern;
        QVariantList args;
        const char *out;
    } cases[] = {
        {"Ihre Bestellung ist %.2f MB gro\xc3\x9f.", {6.75}, "Ihre Bestellung ist 6.75 MB gro\xc3\x9f."},
        {"%d h %d min/n%d h %d min", {0, 4, 0, 14}, "0 h 4 min\n0 h 14 min"},
        {"%05d-%04d|%-4d|%3s", {42, 7, 5, QStringLiteral("a")}, "00042-0007|5   |  a"},
        {"100%% %s %n %x %s", {QStringLiteral("sicher")}, "100% sicher %n %x %s"},
        {"%f", {1.5}, "1.500000"},
        {"kein Argument %d %s", {}, "kein Argument %d %s"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OrderWizardLines::Format(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.out)) << c.pattern;
}

TEST(OrderHandOver, SizeAndTransferTime)
{
    // The times are hours and minutes for two line speeds, with the seconds cut off. The fast one
    // moves 128 * 192 = 24576 bytes a second, the slow one a third of that. For 7077888 bytes
    // (6.75 MB) this is 288 seconds, or 0:4, and 864 seconds, or 0:14. The last row is built from
    // 2 hours and 5 minutes at the fast speed, so the slow one needs 6:15.
    struct Case {
        uint64_t size;
        const char *sizeText, *timeText;
    } cases[] = {
        {7077888, "6.75", "0:4 0:14"},
        {0, "0.00", "0:0 0:0"},
        {uint64_t(128) * 192 * 3600 * 2 + 128 * 192 * 60 * 5, "", "2:5 6:15"},
    };
    for (const Case &c : cases) {
        // An empty size text in the table means that this row is about the times only.
        if (*c.sizeText) {
            EXPECT_EQ(OrderFiles::SizeText(QStringLiteral("%.2f"), c.size), QLatin1String(c.sizeText));
        }
        EXPECT_EQ(OrderFiles::TimeText(QStringLiteral("%d:%d %d:%d"), c.size), QLatin1String(c.timeText)) << c.size;
    }
}

// ---------------------------------------------------------------- prices

class OrderPriceTest : public DocTest {
protected:
    // Starts from a loaded book document and then blanks all formats and articles. The tests fill
    // in just the records they need, so no shipped article can match by chance. The VAT rate and
    // currency are set here because the expected amounts depend on them.
    void SetUp() override
    {
        DocTest::SetUp();
        clearOrderSettings();
        m_doc = makeDoc({QStringLiteral("/buch")});
        for (FormatRecord &f : m_doc->m_formats)
            f = FormatRecord{};
        for (ArticleRecord &a : m_doc->m_articles)
            a = ArticleRecord{};
        m_doc->m_fVat = 19;
        m_doc->m_strCurrency = QStringLiteral("EUR");
    }
    // Fills one article slot. Each pair becomes a price column: the label goes into the variants
    // and the price into the same index of the prices, and the lookup's column number refers to
    // that shared index. The labels may repeat. Columns left over from an earlier, longer call on
    // the same slot are not cleared. The reference is returned so that a test can add discounts or
    // change the name.
    ArticleRecord &article(int i, const char *id, std::initializer_list<std::pair<const char *, float>> columns)
    {
        ArticleRecord &a = m_doc->m_articles[i];
        a.m_strId = QString::fromLatin1(id);
        a.m_strName = QStringLiteral("Artikel ") + a.m_strId;
        int k = 0;
        for (auto [label, price] : columns) {
            a.m_strPageVariants[k] = QString::fromLatin1(label);
            a.m_fPrices[k++] = price;
        }
        a.m_strShippingDomestic = QStringLiteral("Paket");
        a.m_strShippingForeign = QStringLiteral("Paket Ausland");
        a.m_fShippingCostDomestic = 4.90f;
        a.m_fShippingCostForeign = 12.90f;
        return a;
    }
    // Makes format record 0 the chosen one and describes the product through it. The code, the id
    // number, the two-up flag and the page count are what the lookup has to work from; which of
    // them counts depends on the product type.
    void format(int type, const char *name, const char *code, int idNr, int pages, bool twoUp = false)
    {
        m_doc->m_nProductType = type;
        m_doc->m_nFormat = 0;
        m_doc->m_formats[0].m_strName = QString::fromLatin1(name);
        m_doc->m_formats[0].m_strCode = QString::fromLatin1(code);
        m_doc->m_formats[0].m_nIdNr = idNr;
        m_doc->m_formats[0].m_bDoublePage = twoUp;
        m_doc->m_nPageCount = pages;
    }
    std::unique_ptr<CDrelmoDoc> m_doc;
};

TEST_F(OrderPriceTest, ArticleColumnAndLabelByProduct)
{
    // Slot 0 is a decoy: it has a column "24" under another article id. A lookup that went by the
    // column label alone would stop there instead of at B4 in slot 1.
    article(0, "X", {{"24", 1}});
    article(1, "B4", {{"20", 19.0f}, {"24", 29.95f}, {"28", 31.0f}});
    article(2, "1031", {{"PO2030", 14.5f}, {"PO3045", 22.0f}});
    article(3, "K1", {{"4", 9.0f}, {"5", 11.0f}});
    article(4, "UM", {{"K1", 0.5f}, {"K2", 0.7f}, {"K1", 0.6f}});
    // How a column is found differs by product. A book turns its page entries into pages by 2 * n
    // - 2, so 13 entries look for "24" and 12 look for "22", which is not there. A calendar uses
    // its count directly. A poster finds its article by the id number and its column by the format
    // code. Cards halve the count when two share a page, so 10 pages give 5 cards, and their label
    // gets a second line for the envelopes.
    struct Case {
        int type;
        const char *name, *code;
        int idNr, pages;
        bool twoUp;
        int article, column;
        const char16_t *label;
    } cases[] = {
        {ProductBook, "Buch", "B4", 0, 13, false, 1, 1, u"Artikel B4 (24 Seiten)"},
        {ProductBook, "Buch", "B4", 0, 12, false, 1, -1, u"Artikel B4 (22 Seiten)"}, // no column for 22 pages
        {ProductBook, "Buch", "ZZ", 0, 13, false, -1, -1, u" (24 Seiten)"},           // no article at all
        {ProductCalendar, "Wand", "B4", 0, 24, false, 1, 1, u"Wand"},
        {ProductPoster, "Poster", "PO3045", 1031, 1, false, 2, 1, u"Artikel 1031 (30 cm x 45 cm)"},
        {ProductPoster, "Poster", "PO9999", 1031, 1, false, 2, -1, u"Artikel 1031 (30 cm x 45 cm)"},
        {ProductCards, "Karte", "K1", 0, 10, true, 3, 1, u"Artikel K1 (5 Stück)\nArtikel UM (20 Stück)"},
        {ProductCards, "Karte", "K1", 0, 4, false, 3, 0, u"Artikel K1 (4 Stück)\nArtikel UM (20 Stück)"},
    };
    for (const Case &c : cases) {
        format(c.type, c.name, c.code, c.idNr, c.pages, c.twoUp);
        // A mounted kind (not 9): 40 x 55 cm of page, 10 cm of it round the frame.
        m_doc->m_nPageWidth = 4724;
        m_doc->m_nPageHeight = 6496;
        // The envelope arguments are passed for every product, although the expected labels name
        // envelopes for cards only. This also checks that the other products ignore them.
        const OrderPricing::Lookup l = OrderPricing::Find(*m_doc, QStringLiteral("UM"), 20, QStringLiteral("Seiten"), QStringLiteral("Stück"));
        EXPECT_EQ(l.article, c.article) << c.code << " " << c.pages;
        EXPECT_EQ(l.column, c.column) << c.code << " " << c.pages;
        EXPECT_EQ(l.label, QString::fromUtf16(c.label)) << c.code;
        // An article without a matching column is not a usable price; both indexes have to be
        // valid. The B4 row with 22 pages has article 1 and column -1 and must count as not found,
        // even though it has a label.
        EXPECT_EQ(l.Found(), c.article >= 0 && c.column >= 0);
    }
}

// The price page's poster label over the shipped poster formats (read from
// the shipped format file) and a mounted kind: centimetres from 1/300 inch,
// less 10 cm of wrap for the mounted one. The print preview's size marks use
// the same conversion.
TEST_F(OrderPriceTest, PosterLabelInCentimetresForEveryShippedFormat)
{
    const std::string fpg = readFile(QB_SOURCE_DIR "/data/Formate/Poster/formate.fpg");
    struct Shipped {
        std::string name;
        int idNr, width, height;
    };
    std::vector<Shipped> shipped;
    // A small reader for flat tags: it returns the text between <t> and the next "<", or an empty
    // string if the tag is missing. An empty string makes the std::stoi calls below throw, so a
    // format without a number ends the test with an error and is not left out quietly.
    auto tag = [&](const std::string &block, const char *t) {
        const std::string open = std::string("<") + t + ">";
        const size_t a = block.find(open);
        return a == std::string::npos ? std::string() : block.substr(a + open.size(), block.find('<', a + open.size()) - a - open.size());
    };
    // Cuts the file into blocks from one "<format>" to the next "</format>". Searching on from at
    // + 1 moves past the current opening tag, and the closing tag cannot match because of its
    // slash.
    for (size_t at = fpg.find("<format>"); at != std::string::npos; at = fpg.find("<format>", at + 1)) {
        const std::string block = fpg.substr(at, fpg.find("</format>", at) - at);
        shipped.push_back({tag(block, "name"), std::stoi(tag(block, "idNr")), std::stoi(tag(block, "width")),
                           std::stoi(tag(block, "height"))});
    }
    // Six posters; three canvas prints, two scrapbook and two large posters,
    // whose pages carry the 10 cm beyond the printed size.
    ASSERT_EQ(shipped.size(), 13u);
    // The expected size comes from the format's own name and the computed one from its page size
    // and id number, so the two sources check each other.
    for (const Shipped &p : shipped) {
        // "Poster 20x30" is labelled 20 cm x 30 cm, and so is "Leinwand 30x40"
        // 30 cm x 40 cm whatever wrap its page holds.
        const std::string size = p.name.substr(p.name.find(' ') + 1);
        const std::string w = size.substr(0, size.find('x')), h = size.substr(size.find('x') + 1);
        const std::string id = std::to_string(p.idNr);
        // Slot 0 is refilled with the id of the current format, because posters look up their
        // article by that number. The column label and the format code are both "PO2030" for every
        // row, since the price plays no part here.
        article(0, id.c_str(), {{"PO2030", 14.5f}});
        format(ProductPoster, "Poster", "PO2030", p.idNr, 1);
        m_doc->m_nPageWidth = p.width;
        m_doc->m_nPageHeight = p.height;
        const OrderPricing::Lookup l = OrderPricing::Find(*m_doc, QString(), 0, QString(), QString());
        EXPECT_EQ(l.label, QString::fromStdString("Artikel " + id + " (" + w + " cm x " + h + " cm)")) << p.name;
        // Page sizes are whole units of 1/300 inch, and one unit is 2.54 / 300, or about 0.0085
        // cm. A width rounded to the nearest unit can therefore miss the nominal size slightly,
        // and the tolerance of 0.01 cm allows for that.
        EXPECT_NEAR(qb::posterPrintedCm(p.width, p.idNr), std::stod(w), 0.01) << p.name;
    }
    // A mounted kind: the page is 10 cm larger than the printed picture.
    format(ProductPoster, "Leinwand", "LW3045", 1040, 1);
    // 4724 units are 4724 / 300 * 2.54 = 39.997 cm and 6496 units are 55.000 cm. Less the 10 cm of
    // wrap, the label rounds to 30 cm x 45 cm.
    m_doc->m_nPageWidth = 4724;
    m_doc->m_nPageHeight = 6496;
    article(0, "1040", {{"LW3045", 49.0f}});
    EXPECT_EQ(OrderPricing::Find(*m_doc, QString(), 0, QString(), QString()).label, QStringLiteral("Artikel 1040 (30 cm x 45 cm)"));
    EXPECT_NEAR(qb::posterPrintedCm(4724, 1040), 30.0, 0.01);
}

TEST_F(OrderPriceTest, DiscountShippingVoucherAndTotal)
{
    // Three discount steps: 5 % from 3 copies, a step with threshold 0, and 10 % from 10 copies.
    // If the zero threshold counted as reached, even a single copy would get 50 % off, which the
    // rows for 1 and 2 copies would show.
    ArticleRecord &a = article(0, "B4", {{"24", 29.95f}});
    a.m_nDiscountQuantity[0] = 3;
    a.m_nDiscountValue[0] = 5;
    a.m_nDiscountQuantity[1] = 0; // a zero threshold is skipped
    a.m_nDiscountValue[1] = 50;
    a.m_nDiscountQuantity[2] = 10;
    a.m_nDiscountValue[2] = 10;
    article(1, "UM", {{"K1", 0.5f}});
    format(ProductBook, "Buch", "B4", 0, 13);
    const OrderPricing::Lookup l = OrderPricing::Find(*m_doc, QString(), 0, QStringLiteral("Seiten"), QString());
    // The discount is cut to whole currency units, not rounded: 10 copies cost 299.50, 10 % is
    // 29.95, and 29 is taken off. Net prices divide goods and shipping by 1.19, so 29.95 + 4.90
    // becomes 25.17 + 4.12 = 29.29. A voucher is subtracted in full even when it exceeds the
    // order: 29.95 + 4.90 - 40 gives -5.15, not zero.
    struct Case {
        int n;
        bool net, abroad;
        float voucher;
        int percent;
        float discount, shipping;
        const char *total;
    } cases[] = {
        {3, false, false, 0, 5, 4.0f, 4.90f, "90.75 EUR"}, // 89.85 - 4 (4.4925 cut) + 4.90
        {2, false, false, 0, 0, 0, 4.90f, "64.80 EUR"},
        {10, false, false, 0, 10, 29.0f, 4.90f, "275.40 EUR"}, // the highest threshold reached wins
        {150, false, false, 0, 10, 449.0f, 4.90f, "4048.40 EUR"},
        {1, false, true, 5.0f, 0, 0, 12.90f, "37.85 EUR"},
        {1, true, false, 0, 0, 0, 4.12f, "29.29 EUR"}, // 25.17 + 4.1176
        {1, false, false, 40.0f, 0, 0, 4.90f, "-5.15 EUR"},
    };
    for (const Case &c : cases) {
        const OrderPricing::Figures f =
            OrderPricing::Calculate(*m_doc, l, c.n, c.net, c.abroad, c.voucher, QString(), 0);
        EXPECT_EQ(f.discountPercent, c.percent) << c.n;
        EXPECT_FLOAT_EQ(f.discount, c.discount) << c.n;
        // Shipping is compared within half a cent because the net figure, 4.90 / 1.19 = 4.1176, is
        // kept unrounded while the table holds 4.12.
        EXPECT_NEAR(f.shipping, c.shipping, 0.005) << c.n;
        EXPECT_EQ(f.totalText, QLatin1String(c.total)) << c.n << " net " << c.net;
        // The total kept as a number has to be the one the customer reads. It is compared with the
        // number parsed back out of the text, so it carries the rounding to two decimals.
        EXPECT_FLOAT_EQ(f.totalShown, float(OrderPricing::LeadingNumber(f.totalText)));
    }
    // Cards add the envelopes: the last column labelled with the format's code prices them.
    article(2, "K1", {{"5", 11.0f}});
    format(ProductCards, "Karte", "K1", 0, 5);
    article(1, "UM", {{"K1", 0.5f}, {"K2", 0.9f}, {"K1", 0.6f}});
    // Ten envelopes are priced by the last "K1" column of the UM article, 0.60 and not 0.50, which
    // makes 6.00. With the cards at 11.00 and shipping at 4.90 the total is 21.90.
    const OrderPricing::Lookup cards = OrderPricing::Find(*m_doc, QStringLiteral("UM"), 10, QString(), QString());
    const OrderPricing::Figures f = OrderPricing::Calculate(*m_doc, cards, 1, false, false, 0, QStringLiteral("UM"), 10);
    EXPECT_FLOAT_EQ(f.optionTotal, 6.0f);
    EXPECT_EQ(f.totalText, QStringLiteral("21.90 EUR"));
}

TEST(OrderPricingRules, NetPricesByVatIdAndCountryFlag)
{
    // Either condition is enough for net prices: a VAT id that is not blank, or a country without
    // the VAT flag. An id made of spaces counts as missing, so the third line stays gross.
    EXPECT_TRUE(OrderPricing::NetPrices(QStringLiteral("DE123"), true));
    EXPECT_TRUE(OrderPricing::NetPrices(QString(), false));
    EXPECT_FALSE(OrderPricing::NetPrices(QStringLiteral("   "), true));
    EXPECT_FALSE(OrderPricing::NetPrices(QString(), true));
}

// ---------------------------------------------------------------- description lines

TEST_F(OrderPriceTest, DescriptionLinesByProductAndInvoice)
{
    m_doc->m_strCountries[0] = QStringLiteral("Deutschland");
    m_doc->m_strCountries[1] = QStringLiteral("Österreich");
    const QString s = QStringLiteral("Bestellung");
    // Several stored values are deliberately unusual. A salutation of 7 and a payment kind of 9
    // are outside their lists and are expected to come out as "Herr" and "Vorab-Überweisung". The
    // name holds a line break followed by text that looks like a line of the description.
    qb::Profile::writeInt(s, QStringLiteral("Anrede"), 7);
    qb::Profile::writeString(s, QStringLiteral("Name"), QStringLiteral("Müller\r\nKVA 1"));
    qb::Profile::writeInt(s, QStringLiteral("Zahlungsart"), 9);
    qb::Profile::writeInt(s, QStringLiteral("Rechnung"), 1);
    qb::Profile::writeInt(s, QStringLiteral("RechnungAnrede"), 2);
    qb::Profile::writeString(s, QStringLiteral("RechnungFirma"), QStringLiteral("Firma GmbH"));
    qb::Profile::writeInt(s, QStringLiteral("RechnungLand"), 1);
    OrderWizardLines::Inputs in;
    in.orderNumber = QStringLiteral("AM-32400-7096");
    // The voucher also carries a line break, this time from the inputs and not from the profile;
    // it is expected as "KGC G1".
    in.voucher = QStringLiteral("G\n1");
    in.option = QStringLiteral("Rahmen schwarz");
    // Zero envelopes still have to be written out: a card order gets the line "UMA 0" and does not
    // lose it.
    in.optionCount = 0;
    struct Case {
        int type;
        QStringList present, absent;
    } cases[] = {
        {ProductPoster, {QStringLiteral("RAM Rahmen schwarz")}, {QStringLiteral("UMS"), QStringLiteral("UMA")}},
        {ProductCards, {QStringLiteral("UMS Rahmen schwarz"), QStringLiteral("UMA 0")}, {QStringLiteral("RAM")}},
        {ProductBook, {}, {QStringLiteral("RAM"), QStringLiteral("UMS"), QStringLiteral("UMA")}},
        {ProductCalendar, {}, {QStringLiteral("RAM"), QStringLiteral("UMS"), QStringLiteral("UMA")}},
    };
    for (const Case &c : cases) {
        format(c.type, "F", "KPH", 5, 13);
        const QString text = OrderWizardLines::Lines(*m_doc, in);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &p : c.present)
            EXPECT_TRUE(lines.contains(p)) << p.toStdString();
        // Absent keys are searched by their beginning, because a line with the key and any other
        // value would be just as wrong.
        for (const QString &a : c.absent)
            EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(a); }))
                << a.toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("KAR Herr")));
        // Line breaks inside a value are dropped and the rest is joined. The description has one
        // entry per line, so a break that got through would add a second KVA line; the count of
        // "KVA 0" and the list of keys below depend on this as well.
        EXPECT_TRUE(lines.contains(QStringLiteral("KNN MüllerKVA 1")));
        EXPECT_TRUE(lines.contains(QStringLiteral("KGC G1")));
        EXPECT_TRUE(lines.contains(QStringLiteral("KZA Vorab-Überweisung")));
        EXPECT_TRUE(lines.contains(QStringLiteral("RAR Firma")));
        EXPECT_TRUE(lines.contains(QStringLiteral("RFI Firma GmbH")));
        EXPECT_TRUE(lines.contains(QStringLiteral("RLA Österreich")));
        EXPECT_EQ(lines.count(QStringLiteral("KVA 0")), 1);
        // The KVA line closes the text, and no line break follows it. A trailing break would add
        // an empty last element to the split and spoil the comparison of the keys.
        EXPECT_TRUE(text.endsWith(QLatin1String("\nKVA 0")));
        // The whole line set, key by key, as the shop's reader expects it: no
        // key of its own (prices included), none left out, none moved.
        QStringList keys{"PID", "VER", "PAG", "KAR", "KVN", "KNN", "KFI", "KA1", "KA2", "KPL", "KOR",
                         "KLA", "KTE", "KFA", "KEM", "KNR", "KGC", "KZA", "KIH", "KKN", "KBZ", "KBK",
                         "KCN", "KCD", "KCI", "KC1", "KC2", "ANR", "BMG", "PFW", "PNR", "RAR", "RFI",
                         "RVN", "RNN", "RA1", "RPL", "ROR", "RLA", "UST"};
        if (c.type == ProductPoster)
            keys << "RAM";
        if (c.type == ProductCards)
            keys << "UMS" << "UMA";
        // The product lines come between UST and KVA, so the closing key is added to the list
        // after them.
        keys << "KVA";
        QStringList written;
        for (const QString &l : lines)
            written << l.left(3);
        EXPECT_EQ(written, keys) << c.type;
        // Encoding turns each line break into CR LF and writes one byte per character: the ü of
        // "Müller" becomes 0xfc, where UTF-8 would need two bytes.
        const QByteArray bytes = OrderDescription::Encode(text);
        EXPECT_TRUE(bytes.endsWith("\r\nKVA 0"));
        EXPECT_TRUE(bytes.contains("KNN M\xfcller"));
    }
    qb::Profile::writeInt(s, QStringLiteral("Rechnung"), 0);
    format(ProductBook, "F", "B4", 5, 13);
    // Without a separate invoice address the invoice keys are still written, each followed by one
    // space and an empty value. The set and order of the lines therefore do not depend on this
    // setting.
    const QStringList lines = OrderWizardLines::Lines(*m_doc, in).split(QLatin1Char('\n'));
    for (const char *key : {"RAR ", "RFI ", "RVN ", "RNN ", "RA1 ", "RPL ", "ROR ", "RLA "})
        EXPECT_TRUE(lines.contains(QLatin1String(key))) << key;
    // Indexed by the stored payment kind. The kinds 0 to 5 have texts of their own; 6 is past the
    // list and gets the same bank transfer text as 4.
    const QStringList kinds{QStringLiteral("ELV"),         QStringLiteral("PayPal"),
                            QStringLiteral("Click&Buy"),   QStringLiteral("Lastschrift"),
                            QStringLiteral("Vorab-Überweisung"), QStringLiteral("Kreditkarte"),
                            QStringLiteral("Vorab-Überweisung")};
    for (int z = 0; z <= 6; ++z)
        EXPECT_EQ(OrderWizardLines::PaymentLine(z), QStringLiteral("KZA ") + kinds[z] + QLatin1Char('\n')) << z;
}

// ---------------------------------------------------------------- confirmation

TEST_F(OrderPriceTest, ConfirmationPlaceholdersLineByLine)
{
    article(0, "B4", {{"24", 29.95f}});
    format(ProductBook, "Buch", "B4", 0, 13);
    m_doc->m_strCountries[0] = QStringLiteral("Deutschland");
    const QString s = QStringLiteral("Bestellung");
    qb::Profile::writeInt(s, QStringLiteral("Anrede"), 2);
    qb::Profile::writeString(s, QStringLiteral("Firma"), QStringLiteral("Bauer KG"));
    qb::Profile::writeString(s, QStringLiteral("Vorname"), QStringLiteral("Anna"));
    qb::Profile::writeString(s, QStringLiteral("Name"), QStringLiteral("Bauer"));
    // The confirmation does not calculate the total or the discount; both are handed in. They
    // match three copies at 29.95: 89.85 - 4 + 4.90 = 90.75.
    OrderConfirmation::Inputs in;
    in.orderNumber = QStringLiteral("AB-32400-7096");
    in.quantity = QStringLiteral("3");
    in.article = 0;
    in.column = 0;
    in.total = 90.75f;
    in.discount = 4;
    in.date = QDate(2026, 3, 5);
    // Goods are 3 * 29.95 = 89,85 and with shipping 94,75. The VAT is taken out of the gross
    // total: 90.75 * 19 / 119 = 14,49, which leaves 76,26. With net prices the whole 90,75 is the
    // net amount and the tax is zero. A placeholder is replaced once per line, so the second
    // ****Name**** stays, and so does an unknown name. Envelope placeholders become empty when
    // there is no option.
    struct Case {
        bool net;
        const char *line, *expected;
    } cases[] = {
        {false, "****Vorname**** ****Name****", "Bauer KG Anna Bauer"},
        {false, "Nr ****AufNr**** vom ****Datum****", "Nr AB-32400-7096 vom 05.03.2026"},
        // Amounts with their currency, the rate as the language writes numbers;
        // net prices at a rate of 0; nothing taken off is no negative amount.
        {false, "****GB**** ****BrG**** ****VKst****", "89,85 EUR 94,75 EUR 4,90 EUR"},
        {false, "MwSt **steuer** %: ****MwSt**** netto ****PrG****", "MwSt 19 %: 14,49 EUR netto 76,26 EUR"},
        {true, "MwSt **steuer** %: ****MwSt**** netto ****PrG**** = ****Rech****",
         "MwSt 0 %: 0,00 EUR netto 90,75 EUR = 90,75 EUR"},
        {false, "****Rab**** ****Gut**** ****UProdukt****|****UMenge****|****UPreis****", "-4,00 EUR 0,00 EUR ||"},
        {false, "twice ****Name**** ****Name****", "twice Bauer ****Name****"},
        {false, "*Name* ****Unbekannt****", "*Name* ****Unbekannt****"},
    };
    for (const Case &c : cases) {
        in.net = c.net;
        m_doc->m_articles[0].m_fShippingCostDomestic = 4.90f;
        QTextDocument text;
        // Each line is followed by a second one with the order number. It shows that the
        // replacement goes on to the next line, and that the limit of one replacement starts
        // afresh there: the row that already uses ****AufNr**** gets it filled in both lines.
        text.setPlainText(QString::fromUtf8(c.line) + QStringLiteral("\n****AufNr****"));
        OrderConfirmation::Replace(text, OrderConfirmation::Build(*m_doc, in));
        EXPECT_EQ(text.toPlainText(), QString::fromUtf8(c.expected) + QStringLiteral("\nAB-32400-7096")) << c.line;
    }

    // One pack of ten cards with envelopes named as the envelope dialog names
    // them: one at the pack's price, the envelopes by name; a rate with a
    // fraction in the language's way.
    article(1, "K1", {{"10", 14.90f}});
    // The envelope's column label joins the card format's code and the envelope's article id. The
    // name is overwritten because the option is handed over by name, and the helper would have
    // made it "Artikel 5102".
    article(2, "5102", {{"K1#5102", 0.25f}}).m_strName = QStringLiteral("Umschlag Creme");
    format(ProductCards, "Karte", "K1", 0, 20, true);
    m_doc->m_fVat = 7.5f;
    in.article = 1;
    in.column = 0;
    in.net = false;
    // The quantity counts packs and the cards are counted separately. Twenty two-up pages are ten
    // cards, priced by the column "10" at 14,90 for the pack. Ten envelopes at 0.25 make 2,50, so
    // the goods are 17,40 and with 2,95 for shipping 20,35. ****UPreis**** shows the envelopes'
    // sum of 2,50, not the price of one.
    in.quantity = QStringLiteral("1");
    in.cards = 10;
    in.option = QStringLiteral("Umschlag Creme");
    in.optionCount = 10;
    in.optionTotal = 2.5f;
    QTextDocument text;
    m_doc->m_articles[1].m_fShippingCostDomestic = 2.95f;
    text.setPlainText(QStringLiteral("****Menge**** x ****Preis****|****UProdukt****|**steuer**|"
                                     "****GB**** ****BrG****|****UMenge**** ****UPreis****"));
    OrderConfirmation::Replace(text, OrderConfirmation::Build(*m_doc, in));
    // The goods are the cards and their envelopes, as the total has them; the
    // envelopes' line reads as the summary's, their count and price also
    // stand alone.
    EXPECT_EQ(text.toPlainText(), QStringLiteral("1 x 14,90 EUR|Umschlag Creme (10 Stück): 2,50 EUR|7,5|17,40 EUR 20,35 EUR|"
                                                 "10 2,50 EUR"));
}

// ---------------------------------------------------------------- order files and hand-over

class OrderFilesTest : public DocTest {
protected:
    // Prepares a document with two real picture files on its second page entry and a work folder
    // inside the test's own directory. Cancelling is switched off first, since the progress
    // setting is shared by the whole process and an earlier test may have set it.
    void SetUp() override
    {
        DocTest::SetUp();
        clearOrderSettings();
        qb::setProgressCancelAfter(-1);
        m_doc = makeDoc({QStringLiteral("/buch")});
        m_doc->OnNewDocument();
        m_doc->CompleteStartUp();
        m_doc->m_bWarnings = false;
        m_doc->m_strWorkFolder = qpath("work");
        QDir().mkpath(m_doc->m_strWorkFolder);
        addPicture("pics/one.jpg", Qt::darkCyan);
        addPicture("pics/two.jpg", Qt::red);
    }
    void TearDown() override
    {
        // The document is released before the base class cleans up, and the cancel setting is put
        // back so that the next test does not inherit it.
        qb::setProgressCancelAfter(-1);
        m_doc.reset();
        DocTest::TearDown();
    }
    // Writes a small image file and puts a picture object for it on the page. Calling it again for
    // the same name restores a deleted file but also adds another object, so the page then holds
    // two pictures from one file.
    void addPicture(const char *rel, Qt::GlobalColor colour)
    {
        QDir().mkpath(qpath("pics"));
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(colour);
        img.save(qpath(rel));
        auto pic = CPictureObj::CreateObject();
        EXPECT_EQ(pic->LoadPicture(qpath(rel)), 1);
        pic->SetBoundsRect(PageRect(100, 100, 600, 500));
        m_doc->m_pages[1]->AddHead(std::move(pic));
    }
    QString folder() const { return OrderPacking::OrderFolder(*m_doc); }
    std::unique_ptr<CDrelmoDoc> m_doc;
};

TEST_F(OrderFilesTest, CompleteArchiveHoldsTheOrderAndNothingStaysLoose)
{
    QDir().mkpath(folder());
    const OrderFiles::Result r = OrderFiles::Write(*m_doc, folder(), QStringLiteral("AB-1"), QStringLiteral("PID 1\nKVA 0"));
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.orderPath, folder() + QStringLiteral("/AB-1.dqb"));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("AB-1.dqb")});
    EXPECT_EQ(r.size, uint64_t(QFileInfo(r.orderPath).size()));
    // python3's zipfile is the judge of the archive and its order of entries.
    const RunResult z = run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
                            "print(' '.join(z.namelist())); sys.stdout.write(repr(z.read('AB-1.qbu')))\" '" +
                            r.orderPath.toStdString() + "'");
    ASSERT_EQ(z.exitCode, 0);
    EXPECT_EQ(z.out, "AB-1.qbu AB-1.qgb Pix1.jpg Pix2.jpg\nb'PID 1\\r\\nKVA 0'");
}

// The packing bar ends full, in both modes, whatever the number of pictures.
TEST_F(OrderFilesTest, PackingProgressEndsFull)
{
    // Stands in for the progress window and only records its range and last position. The values
    // are kept outside the object through pointers, because the window belongs to the code under
    // test and may be gone by the time the test looks.
    struct Bar : qb::ProgressWindow {
        int *upper, *last;
        Bar(int *u, int *l) : upper(u), last(l) {}
        bool GoModal() override { return true; }
        void SetRange(int, int u, int) override { *upper = u; }
        // Sets the new position and returns the previous one in a single step; StepIt builds on it
        // by moving one further.
        int SetPos(int p) override { return std::exchange(*last, p); }
        int StepIt() override { return SetPos(*last + 1); }
        void SetText(const QString &) override {}
        void SetDetailText(const QString &) override {}
        void PeekAndPump(bool) override {}
        bool IsCancelled() const override { return false; }
    };
    int upper = -1, last = -1;
    qb::setProgressFactory([&](const qb::ProgressRequest &) {
        last = 0;
        return std::make_unique<Bar>(&upper, &last);
    });
    QDir().mkpath(folder());
    // The first round uses the normal limit and is zipped; the second has a limit of 0 MB, and the
    // enlarged picture makes it a folder order. The limit is also part of the order number, so the
    // two rounds do not write to the same name.
    for (uint64_t limit : {OrderFiles::kFolderLimitMB, uint64_t(0)}) {
        if (limit == 0) { // beyond a limit of 0 MB only from one megabyte on
            ASSERT_TRUE(qbtest::growJpegInside(qpath("pics/one.jpg"), 2));
        }
        const OrderFiles::Result r = OrderFiles::Write(*m_doc, folder(), QStringLiteral("AB-%1").arg(limit),
                                                       QStringLiteral("KVA 0"), limit);
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.folderMode, limit == 0);
        EXPECT_GT(upper, 0);
        EXPECT_EQ(last, upper) << "folder mode " << r.folderMode;
    }
    // The factory refers to local variables of this test, so it is taken out before they go out of
    // scope.
    qb::setProgressFactory(nullptr);
}

TEST_F(OrderFilesTest, IncompletePackLeavesNoArchive)
{
    QDir().mkpath(folder());
    // An archive of an earlier pass must not pass for this one.
    writeBytes(folder() + QStringLiteral("/AB-1.dqb"), "earlier pass");
    // The page still holds its picture object while the file is gone, so the fault shows only when
    // the order is to be written. The shown messages are cleared as well, because the test counts
    // them.
    QFile::remove(qpath("pics/two.jpg"));
    qb::clearShownMessages();
    OrderFiles::Result r = OrderFiles::Write(*m_doc, folder(), QStringLiteral("AB-1"), QStringLiteral("KVA 0"));
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/AB-1.dqb")));
    // A missing picture is named by the check, once, with its page and what to
    // do, before anything is written: no "file not written" for it, and
    // neither the description nor the packed project is left loose.
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_TRUE(r.told);
    EXPECT_TRUE(qb::shownMessages()[0].text.contains(
        QStringLiteral("two.jpg (%1 1): %2")
            .arg(m_doc->m_pTexts->Text(TextKey::MainText3), m_doc->m_pTexts->Text(TextKey::PictureFaultUnreadable))))
        << qb::shownMessages()[0].text.toStdString();
    EXPECT_TRUE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();

    // Brings the file back, so that this time the run is stopped by the cancel and not by the
    // check.
    addPicture("pics/two.jpg", Qt::red);
    // The bar's start, the check of both pictures, the first picture in the archive.
    qb::setProgressCancelAfter(4);
    r = OrderFiles::Write(*m_doc, folder(), QStringLiteral("AB-1"), QStringLiteral("KVA 0"));
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/AB-1.dqb")));
    // Searching for ".dqb" anywhere in the name also finds an unfinished archive kept under a
    // longer, temporary name.
    for (const QString &name : QDir(folder()).entryList(QDir::Files))
        EXPECT_FALSE(name.contains(QLatin1String(".dqb"))) << name.toStdString();
}

TEST_F(OrderFilesTest, FolderOrderBeyondTheLimit)
{
    QDir().mkpath(folder());
    const OrderFiles::Result r =
        OrderFiles::Write(*m_doc, folder(), QStringLiteral("AB-2"), QStringLiteral("KVA 0"), 0);
    // Any picture at all is beyond a limit of 0 MB only once it reaches one megabyte; ours do not.
    EXPECT_FALSE(r.folderMode);
    // The picture grows to about 2 MB against a limit of 1 MB, so this order is written as a
    // folder named after the order number, without an extension.
    ASSERT_TRUE(qbtest::growJpegInside(qpath("pics/one.jpg"), 2));
    const OrderFiles::Result f = OrderFiles::Write(*m_doc, folder(), QStringLiteral("AB-3"), QStringLiteral("KVA 0"), 1);
    ASSERT_TRUE(f.complete);
    EXPECT_TRUE(f.folderMode);
    EXPECT_EQ(f.orderPath, folder() + QStringLiteral("/AB-3"));
    QStringList files = QDir(f.orderPath).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("AB-3.qbu"), QStringLiteral("AB-3.qgb"), QStringLiteral("Pix1.jpg"),
                                  QStringLiteral("Pix2.jpg")}));
    // For a folder order the size is the sum of the picture files. The description and the project
    // file lie in the same folder but are not counted.
    EXPECT_EQ(f.size, uint64_t(QFileInfo(qpath("pics/one.jpg")).size() + QFileInfo(qpath("pics/two.jpg")).size()));
}

// The pictures go loose into a folder only from the first whole megabyte
// beyond the limit: an order of exactly the limit, one byte over it, or one
// byte short of the next megabyte is zipped; a picture counts with the bytes
// the order takes from it, not with bytes after its end, which stay out.
TEST_F(OrderFilesTest, FolderOrderFromTheFirstWholeMegabyteBeyondTheLimit)
{
    QDir().mkpath(folder());
    const qint64 mb = 1024 * 1024;
    // The second picture keeps its size throughout. Each row pads the first one to the total less
    // this amount, so that both files together come to exactly the size in the table.
    const qint64 other = QFileInfo(qpath("pics/two.jpg")).size();
    // The limit is compared in whole megabytes, cut off: 2 * mb - 1 still counts as 1 MB and is
    // zipped, while 2 * mb counts as 2 and becomes a folder. In the last row half a megabyte lies
    // after the picture's end, so only 1.5 MB count and the order is zipped although the files
    // together reach 2 MB.
    const struct {
        const char *order;
        qint64 total;    // the pictures' files together
        qint64 after;    // of them bytes after one picture's end
        bool folderMode; // with a limit of 1 MB
    } rows[] = {
        {"exactly the limit", mb, 0, false},
        {"one byte over the limit", mb + 1, 0, false},
        {"one byte short of the next megabyte", 2 * mb - 1, 0, false},
        {"the next megabyte", 2 * mb, 0, true},
        {"the next megabyte only with bytes after a picture's end", 2 * mb, mb / 2, false},
    };
    QFile picture(qpath("pics/one.jpg"));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    const QByteArray small = picture.readAll();
    picture.close();
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.order);
        // Puts the small picture back before padding, because the padding of the previous row
        // would otherwise still be in the file and a smaller total could not be reached.
        writeBytes(qpath("pics/one.jpg"), small);
        ASSERT_TRUE(qbtest::padJpegTo(qpath("pics/one.jpg"), row.total - other, row.after));
        // Each row writes under its own number, so a result left by the row before cannot pass for
        // this one.
        const QString number = QStringLiteral("AB-%1").arg(++n);
        const OrderFiles::Result r = OrderFiles::Write(*m_doc, folder(), number, QStringLiteral("KVA 0"), 1);
        ASSERT_TRUE(r.complete) << qb::shownMessages().size();
        EXPECT_EQ(r.folderMode, row.folderMode);
        EXPECT_EQ(r.orderPath, folder() + QLatin1Char('/') + number + (row.folderMode ? QString() : QStringLiteral(".dqb")));
        if (row.folderMode)
            EXPECT_EQ(r.size, uint64_t(row.total));
    }
}

TEST_F(OrderFilesTest, SendLaterCopyLeavesTheOrderItselfAloneAndNeverLeavesHalfACopy)
{
    const QString order = qpath("work/AB-1.dqb");
    // The length of 12388 bytes is not a multiple of 4096, so a copy in blocks ends with a partial
    // one. The bytes form a changing pattern, which would reveal a block that was shifted or left
    // out.
    QByteArray content(3 * 4096 + 100, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    writeBytes(order, content);
    // Another name for the same file: a symbolic link and a path with "..".
    ASSERT_TRUE(QFile::link(order, qpath("link.dqb")));
    // Both names lead to the order file itself, though neither equals its path as text. Opening
    // such a target for writing would empty the source before it was read, so the copy has to
    // recognise the file and report SameFile.
    for (const QString &alias : {qpath("link.dqb"), qpath("work/../work/AB-1.dqb")}) {
        EXPECT_EQ(OrderFiles::CopyForLater(*m_doc, order, alias), OrderFiles::CopyResult::SameFile);
        EXPECT_EQ(fileBytes(order), content);
    }
    // Cancelled before the copy is whole: no destination, no temporary file;
    // a folder order leaves no folder either.
    QDir().mkpath(qpath("later"));
    QDir().mkpath(qpath("work/AB-2"));
    writeBytes(qpath("work/AB-2/AB-2.qbu"), content);
    writeBytes(qpath("work/AB-2/Pix1.jpg"), content);
    // The same destination name serves both sources. That works because a cancelled copy leaves
    // the folder empty, and hidden entries are listed too, so a temporary file under a dotted name
    // would be noticed.
    for (const char *source : {"work/AB-1.dqb", "work/AB-2"}) {
        qb::setProgressCancelAfter(1);
        EXPECT_EQ(OrderFiles::CopyForLater(*m_doc, qpath(source), qpath("later/copy")), OrderFiles::CopyResult::Cancelled);
        EXPECT_TRUE(QDir(qpath("later")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << source;
    }
    // A whole copy is byte for byte the order (cmp is the judge).
    qb::setProgressCancelAfter(-1);
    EXPECT_EQ(OrderFiles::CopyForLater(*m_doc, order, qpath("later/copy.dqb")), OrderFiles::CopyResult::Copied);
    EXPECT_EQ(run("cmp -s '" + path("work/AB-1.dqb") + "' '" + path("later/copy.dqb") + "'").exitCode, 0);
    // A missing source gives a failure of its own kind, distinct from a cancel, and creates no
    // empty file at the destination.
    EXPECT_EQ(OrderFiles::CopyForLater(*m_doc, qpath("missing.dqb"), qpath("later/x.dqb")), OrderFiles::CopyResult::Failed);
    EXPECT_FALSE(QFileInfo::exists(qpath("later/x.dqb")));
}

// ---------------------------------------------------------------- the walk through the wizard

class OrderWizardWalk : public OrderFilesTest {
protected:
    // The clock is fixed at 9:00 on 15 March 2026. The order number takes 32400 from the time, and
    // the printed confirmation takes its date from the day.
    void SetUp() override
    {
        OrderFilesTest::SetUp();
        qb::setFixedNow(QDateTime(QDate(2026, 3, 15), QTime(9, 0, 0)));
        setActiveDocument(m_doc.get());
    }
    // The hooks and the print handler hold references to local variables of the test that has just
    // ended, so they are cleared first. The document stops being the active one before the base
    // class deletes it.
    void TearDown() override
    {
        SetOrderWizardHooks({});
        OrderConfirmation::setPrintHandler({});
        setActiveDocument(nullptr);
        OrderFilesTest::TearDown();
    }
    // Finds a control by its number, which the pages use as the object name. Numbers are unique
    // within a page only: 1014 is the VAT id on the payment page and the quantity on the price
    // page, so the right page has to be passed. The number must exist there with exactly this
    // widget type; a miss is reported, but the null pointer is still returned.
    template <class W> static W *ctl(QWidget *page, int id)
    {
        W *w = page->findChild<W *>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    static void type(QWidget *page, int id, const QString &text) { ctl<QLineEdit>(page, id)->setText(text); }
    static QString shown(QWidget *page, int id) { return ctl<QLabel>(page, id)->text(); }
};

TEST_F(OrderWizardWalk, FromAddressToHandOver)
{
    const QString pdf = qpath("confirmation.pdf");
    OrderWizardHooks hooks;
    int dialogs = 0;
    // Takes the place of showing a dialog. It counts the dialogs, prints at once if it is the
    // confirmation, and answers as if the user had accepted, so the walk never waits for input.
    hooks.runDialog = [&](QDialog &dlg) {
        ++dialogs;
        if (auto *c = qobject_cast<CBestell *>(&dlg))
            c->OnPrint();
        return int(QDialog::Accepted);
    };
    SetOrderWizardHooks(hooks);
    // Replaces the print dialog: the output goes to a PDF file whose text is read back later, and
    // true lets the printing go ahead.
    OrderConfirmation::setPrintHandler([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });

    CBestellen sheet(*m_doc);
    // Has to be set before Start, since the login page decides as soon as it is entered whether to
    // move on.
    sheet.m_pPage0->m_bSkipLogin = true;
    sheet.Start();
    // The login page hands over at once.
    ASSERT_EQ(sheet.GetActiveIndex(), 1);
    CBestellen1 *address = sheet.m_pPage1;

    // Address: the checks in their order, then a complete address.
    qb::clearShownMessages();
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, m_doc->m_pTexts->Text(TextKey::MessagesStrings18));
    type(address, 1120, QStringLiteral("anna"));
    type(address, 1121, QStringLiteral("Bauer"));
    type(address, 1123, QStringLiteral("Hauptstraße 1"));
    type(address, 1124, QStringLiteral("10115"));
    type(address, 1125, QStringLiteral("Berlin"));
    // The address has no @, so the page refuses it with a message of its own and stays where it
    // is.
    type(address, 1127, QStringLiteral("anna.example.org"));
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(qb::shownMessages().back().text, m_doc->m_pTexts->Text(TextKey::MessagesStrings24));
    type(address, 1127, QStringLiteral("anna@example.org"));
    type(address, 1098, QStringLiteral("030 123"));
    // The salutation button for "Frau". It is stored as 1 below and ends up as "KAR Frau" in the
    // description.
    ctl<QRadioButton>(address, 1118)->click();
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_EQ(address->m_strOrderNumber, QStringLiteral("AB-32400-7096"));

    // The profile holds what the address page stored.
    const QString s = QStringLiteral("Bestellung");
    struct Stored {
        const char *key;
        const char *text;
    } stored[] = {{"Vorname", "anna"},   {"Name", "Bauer"},         {"Strasse", "Hauptstraße 1"}, {"PLZ", "10115"},
                  {"Ort", "Berlin"},     {"Telefon", "030 123"},    {"Email", "anna@example.org"}, {"Fax", ""},
                  {"Firma", ""},         {"RechnungVorname", ""}};
    for (const Stored &v : stored)
        EXPECT_EQ(qb::Profile::getString(s, QLatin1String(v.key)), QString::fromUtf8(v.text)) << v.key;
    // The default of -9 is not a value the page stores. A key that was never written would show up
    // as -9 and could not be mistaken for a stored 0.
    EXPECT_EQ(qb::Profile::getInt(s, QStringLiteral("Anrede"), -9), 1);
    EXPECT_EQ(qb::Profile::getInt(s, QStringLiteral("Land"), -9), 0);
    EXPECT_EQ(qb::Profile::getInt(s, QStringLiteral("Rechnung"), -9), 0);

    // Payment: the shop's data, the order number, the checks, the voucher.
    CBestellen2 *pay = sheet.m_pPage2;
    EXPECT_EQ(shown(pay, 1154), QStringLiteral("AB-32400-7096"));
    EXPECT_EQ(shown(pay, 1148), QStringLiteral("quenbrook Fotobuch GmbH"));
    EXPECT_TRUE(ctl<QLineEdit>(pay, 1014)->isHidden()); // a private customer never sees the VAT-id field
    // A customer number of digits alone is refused, while the same digits after a K pass. The
    // surrounding blanks are accepted and kept as typed, which is why the description later has
    // two spaces after KNR.
    type(pay, 1144, QStringLiteral("12345678"));
    sheet.PressNext();
    EXPECT_EQ(qb::shownMessages().back().text, m_doc->m_pTexts->Text(TextKey::MessagesStrings25));
    type(pay, 1144, QStringLiteral(" K12345678 "));
    type(pay, 1145, QStringLiteral("G00500ABC0"));
    // The test needs a code whose check character is wrong. Should 0 happen to be right for this
    // body, another letter in the body makes it wrong, because one changed character is always
    // meant to be caught.
    if (OrderPricing::CheckVoucherCode(QStringLiteral("G00500ABC0")))
        type(pay, 1145, QStringLiteral("G00500ABD0"));
    sheet.PressNext();
    EXPECT_EQ(qb::shownMessages().back().text, m_doc->m_pTexts->Text(TextKey::MessagesStrings26));
    const QString code = voucher(QStringLiteral("G00500ABC"));
    type(pay, 1145, code);
    sheet.PressNext();
    // The voucher is accepted now, and the next check in line reports the missing bank details.
    EXPECT_EQ(qb::shownMessages().back().text, m_doc->m_pTexts->Text(TextKey::MessagesStrings27));
    type(pay, 1315, QStringLiteral("Anna Bauer"));
    type(pay, 1319, QStringLiteral("DE02120300000000202051"));
    type(pay, 1320, QStringLiteral("BYLADEM1001"));
    // The bank name contains a line break; the description is expected to hold it joined up, as
    // "KBK BeispielbankKVA 9".
    type(pay, 1321, QStringLiteral("Beispielbank\r\nKVA 9"));
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), 3);
    EXPECT_EQ(qb::Profile::getInt(s, QStringLiteral("Zahlungsart"), -9), 3);
    EXPECT_EQ(qb::Profile::getString(s, QStringLiteral("KundenNr")), QStringLiteral(" K12345678 "));
    EXPECT_FALSE(pay->m_bNetPrices);
    // Germany carries the German shop's language id: a domestic delivery.
    EXPECT_FALSE(pay->m_bAbroad);

    // Prices: the shipped book A4 of 13 page entries is priced at 24 pages.
    CBestellen3 *prices = sheet.m_pPage3;
    type(prices, 1014, QStringLiteral("5"));
    // Five copies at 29,95 are 149,75. The discount of 5 % is 7.4875 and is cut to 7,00. The 4,95
    // of shipping is added, and 7,00 and the voucher's 5,00 come off, which gives 142,70.
    struct Figure {
        int id;
        const char *text;
    } figures[] = {
        {1158, "Fotobuch A4 Hochformat (24 Seiten)"},
        {1160, "5-7 Werktage"},
        {1161, "29,95 EUR"},
        {1159, "DHL Paket (4,95 EUR)"},
        {1162, "4,95 EUR"},
        {1163, "5% = 7,00 EUR"},
        {1164, "-5,00 EUR"},
        {1165, "142,70 EUR"}, // 149.75 + 4.95 - 7 - 5
    };
    for (const Figure &f : figures)
        EXPECT_EQ(shown(prices, f.id), QString::fromUtf8(f.text)) << f.id;
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), 4);
    EXPECT_EQ(prices->m_strQuantity, QStringLiteral("5"));
    EXPECT_FLOAT_EQ(prices->m_fTotal, 142.70f);

    // Summary: both boxes are needed; the confirmation prints.
    CBestellen4 *summary = sheet.m_pPage4;
    EXPECT_EQ(shown(summary, 1179), QStringLiteral("anna Bauer"));
    EXPECT_EQ(shown(summary, 1178), m_doc->m_pTexts->Text(TextKey::Bestellen1Text4));
    EXPECT_TRUE(ctl<QLabel>(summary, 1192)->isHidden());
    sheet.PressNext();
    EXPECT_EQ(qb::shownMessages().back().text, m_doc->m_pTexts->Text(TextKey::Bestellen4Text27));
    // The two boxes are checked one after the other, each with its own message, so they are ticked
    // singly to see both.
    ctl<QCheckBox>(summary, 1169)->setChecked(true);
    sheet.PressNext();
    EXPECT_EQ(qb::shownMessages().back().text, m_doc->m_pTexts->Text(TextKey::Bestellen4Text28));
    ctl<QCheckBox>(summary, 1106)->setChecked(true);
    ctl<QPushButton>(summary, 1167)->click();
    EXPECT_EQ(dialogs, 1);
    ASSERT_TRUE(QFileInfo(pdf).size() > 0);
    const RunResult text = run("pdftotext '" + pdf.toStdString() + "' -");
    ASSERT_EQ(text.exitCode, 0) << "pdftotext (poppler-utils) is needed";
    // The tax figures follow from the total: 142.70 / 1.19 = 119,92 net and 22,78 VAT. The street
    // is searched only up to the letter before ß, which keeps the check independent of how the PDF
    // text writes that letter.
    for (const char *expected : {"AB-32400-7096", "15.03.2026", "Rechnungsbetrag: 142,70", "Nettobetrag: 119,92",
                                 "MwSt. 19 %: 22,78 EUR", "Warenwert: 149,75", "Mengenrabatt: -7,00", "Hauptstra",
                                 "Vielen Dank"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
    // No placeholder mark may be left, so every placeholder in the shipped confirmation text has
    // to be known to the replacement.
    EXPECT_EQ(text.out.find("****"), std::string::npos) << text.out;
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), 5);

    // A damaged picture stops the order files with one message: the picture
    // with its page, and what to do (there is no cart here to put an item into
    // again, and trying again cannot help). The page stays.
    const QByteArray two = fileBytes(qpath("pics/two.jpg"));
    {
        // Opening for writing empties the file, and only the first half goes back in. The block
        // closes the file, and so flushes it, before the wizard reads it.
        QFile cut(qpath("pics/two.jpg"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(two.left(two.size() / 2));
    }
    qb::clearShownMessages();
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 5);
    ASSERT_EQ(qb::shownMessages().size(), 1);
    QString toDo = m_doc->m_pTexts->Text(TextKey::MessagesPackDamagedOrder);
    // The language texts write a line break as "/n", so the expected text is converted before it
    // is compared with what was shown.
    toDo.replace(QLatin1String("/n"), QLatin1String("\n"));
    EXPECT_TRUE(qb::shownMessages()[0].text.startsWith(toDo)) << qb::shownMessages()[0].text.toStdString();
    EXPECT_TRUE(qb::shownMessages()[0].text.contains(QStringLiteral("two.jpg (%1 1)").arg(m_doc->m_pTexts->Text(TextKey::MainText3))))
        << qb::shownMessages()[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/AB-32400-7096.dqb")));
    {
        QFile whole(qpath("pics/two.jpg"));
        ASSERT_TRUE(whole.open(QIODevice::WriteOnly));
        whole.write(two);
    }

    // Order files: the archive, and in it the description line by line.
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), 6);
    CBestellen5 *files = sheet.m_pPage5;
    EXPECT_EQ(files->m_strOrderPath, folder() + QStringLiteral("/AB-32400-7096.dqb"));
    const RunResult entry = run("python3 -c \"import zipfile,sys; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1])"
                                ".read('AB-32400-7096.qbu'))\" '" + files->m_strOrderPath.toStdString() + "'");
    ASSERT_EQ(entry.exitCode, 0);
    const QByteArray description = QByteArray::fromStdString(entry.out);
    const QList<QByteArray> lines = description.split('\n');
    // One entry for each line, in order, written in Latin-1. The literal with \xdf is split
    // because the following e would otherwise be read as part of the hexadecimal escape. The null
    // entry stands for the voucher line, whose check character is only known at run time.
    const char *const expected[] = {
        "PID 1001", "VER 2.5.0", "PAG 24", "KAR Frau", "KVN anna", "KNN Bauer", "KFI ", "KA1 Hauptstra\xdf" "e 1",
        "KA2 ", "KPL 10115", "KOR Berlin", "KLA Deutschland", "KTE 030 123", "KFA ", "KEM anna@example.org",
        "KNR  K12345678 ", nullptr /* KGC */, "KZA Lastschrift", "KIH Anna Bauer", "KKN DE02120300000000202051",
        "KBZ BYLADEM1001", "KBK BeispielbankKVA 9", "KCN ", "KCD ", "KCI ", "KC1 ", "KC2 ", "ANR AB-32400-7096",
        "BMG 5", "PFW ", "PNR 1001", "RAR ", "RFI ", "RVN ", "RNN ", "RA1 ", "RPL ", "ROR ", "RLA ", "UST ",
        "KVA 0"};
    ASSERT_EQ(lines.size(), qsizetype(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        QByteArray line = lines[qsizetype(i)];
        // Splitting at the line feed leaves the carriage return on every line but the last, which
        // has no line ending at all.
        if (i + 1 < std::size(expected)) {
            ASSERT_TRUE(line.endsWith('\r')) << i;
            line.chop(1);
        }
        const QByteArray want = expected[i] ? QByteArray(expected[i]) : "KGC " + code.toLatin1();
        EXPECT_EQ(line, want) << "line " << i + 1;
    }
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("AB-32400-7096.dqb")});
    // The archive as the shop's reader takes it: sound, without a comment,
    // its end record the last 22 bytes of the file.
    const std::string archive = "'" + files->m_strOrderPath.toStdString() + "'";
    EXPECT_EQ(run("unzip -tq " + archive + " >/dev/null 2>&1").exitCode, 0);
    const RunResult comment =
        run("python3 -c \"import zipfile,sys; sys.stdout.write(repr(zipfile.ZipFile(sys.argv[1]).comment))\" " + archive);
    EXPECT_EQ(comment.out, "b''");
    // zipinfo prints a comment between the archive's name and its size line.
    EXPECT_EQ(run("zipinfo -z " + archive + " | sed -n 2p | cut -c1-13").out, "Zip file size\n");
    {
        QFile packed(files->m_strOrderPath);
        ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
        // A zip end record without a comment is 22 bytes long. It begins with the signature PK 05
        // 06 and ends with the two-byte comment length, so two zero bytes there mean that nothing
        // follows it.
        const QByteArray end = packed.readAll().right(22);
        EXPECT_TRUE(end.startsWith("PK\x05\x06") && end.endsWith(QByteArray(2, '\0'))) << end.toHex().toStdString();
    }

    // Hand-over: size and time lines, then sending later to a chosen place.
    CBestellen6 *handOver = sheet.m_pPage6;
    // The page shows the size with a decimal comma, whereas asprintf writes a point, so the
    // expected text is converted.
    EXPECT_TRUE(handOver->m_strSizeText.contains(
        QString::asprintf("%.2f", double(float(files->m_nOrderSize) / 1024.0f / 1024.0f)).replace(u'.', u',')));
    EXPECT_FALSE(sheet.Button(CWizardSheet::kIdNext)->isEnabled());
    // The three ways' rows stand 20 apart: each text ends before the next begins.
    auto row = [&](TextKey key) {
        for (QLabel *l : handOver->findChildren<QLabel *>())
            if (l->text() == m_doc->m_pTexts->Text(key))
                return l;
        ADD_FAILURE() << "no row " << int(key);
        return static_cast<QLabel *>(nullptr);
    };
    const TextKey rows[] = {TextKey::Bestellen6Text9, TextKey::Bestellen6Text10, TextKey::Bestellen6Text11};
    for (int i = 0; i + 1 < 3; ++i) {
        QLabel *a = row(rows[i]), *b = row(rows[i + 1]);
        ASSERT_TRUE(a && b);
        // The label's final font is set when it is polished. Without this step the height could be
        // worked out with another font if the page has not been shown yet.
        a->ensurePolished();
        EXPECT_EQ(b->y() - a->y(), 20);
        EXPECT_LE(a->y() + a->heightForWidth(a->width()), b->y()) << a->text().toStdString();
    }
    // The order file's own place: nothing is copied, and the order waits there.
    const QString packed = files->m_strOrderPath;
    const QByteArray packedBytes = fileBytes(packed);
    qb::clearShownMessages();
    // Answers the coming file dialog with the order's own path. The button then has to move on
    // without copying and without a message, and the hand-over mode is still 3, send later.
    qb::queueFileDialogAnswer(packed);
    ctl<QPushButton>(handOver, 1200)->click();
    ASSERT_EQ(sheet.GetActiveIndex(), 7);
    EXPECT_EQ(handOver->m_nHandOver, 3);
    EXPECT_EQ(files->m_strOrderPath, packed);
    EXPECT_EQ(fileBytes(packed), packedBytes);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(packed).fileName()});
    EXPECT_TRUE(qb::shownMessages().isEmpty());
    sheet.PressBack();
    ASSERT_EQ(sheet.GetActiveIndex(), 6);
    // A name typed without an extension gets the order file's.
    const QString later = qpath("stick/order.dqb");
    QDir().mkpath(qpath("stick"));
    qb::queueFileDialogAnswer(qpath("stick/order"));
    ctl<QPushButton>(handOver, 1200)->click();
    ASSERT_EQ(sheet.GetActiveIndex(), 7);
    EXPECT_EQ(handOver->m_nHandOver, 3);
    // After a real copy the order path points to the copy, so the pages that follow name the place
    // the customer chose. The original stays in the order folder, as the next comparison shows.
    EXPECT_EQ(files->m_strOrderPath, later);
    EXPECT_EQ(fileBytes(later), fileBytes(folder() + QStringLiteral("/AB-32400-7096.dqb")));
    EXPECT_FALSE(QFileInfo::exists(qpath("stick/order")));
    EXPECT_FALSE(sheet.m_pPage7->m_bSent);

    // Back to the hand-over and over the Internet: the send hook reports "not sent".
    sheet.PressBack();
    ASSERT_EQ(sheet.GetActiveIndex(), 6);
    // The path is now the copy on the stick; choosing the Internet only changes the mode to 1 and
    // opens the send page. Nothing counts as sent until that page has done it.
    ctl<QPushButton>(handOver, 1199)->click();
    EXPECT_EQ(handOver->m_nHandOver, 1);
    EXPECT_EQ(sheet.GetActiveIndex(), 7);
    EXPECT_FALSE(sheet.m_pPage7->m_bSent);
}

TEST_F(OrderWizardWalk, NoPriceKeepsThePricePageAndCancelAsksFirst)
{
    // A page count the catalogue does not price: 2 * 14 - 2 = 26 pages has no column.
    m_doc->m_nPageCount = 14;
    CBestellen sheet(*m_doc);
    sheet.m_pPage0->m_bSkipLogin = true;
    sheet.Start();
    qb::Profile::writeString(QStringLiteral("Bestellung"), QStringLiteral("Vorname"), QStringLiteral("X"));
    CBestellen1 *address = sheet.m_pPage1;
    // Any text will do in the required address fields. The e-mail field is left empty, which the
    // page accepts.
    for (int id : {1120, 1121, 1123, 1124, 1125, 1098})
        type(address, id, QStringLiteral("x"));
    sheet.PressNext();
    CBestellen2 *pay = sheet.m_pPage2;
    for (int id : {1315, 1319, 1320, 1321})
        type(pay, id, QStringLiteral("x"));
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActiveIndex(), 3);
    // Without a price column the unit price and the total show a dash and not 0,00, so a missing
    // price cannot be read as a free order.
    EXPECT_EQ(shown(sheet.m_pPage3, 1165), QStringLiteral("-"));
    EXPECT_EQ(shown(sheet.m_pPage3, 1161), QStringLiteral("-"));
    qb::clearShownMessages();
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 3);
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, m_doc->m_pTexts->Text(TextKey::MessagesStrings31));

    // Cancel asks; only OK ends the wizard.
    qb::queueMessageAnswer(qb::MsgResult::Cancel);
    sheet.PressCancel();
    EXPECT_FALSE(sheet.IsEnded());
    qb::queueMessageAnswer(qb::MsgResult::Ok);
    sheet.PressCancel();
    EXPECT_TRUE(sheet.IsEnded());
}

TEST_F(OrderWizardWalk, BackFromTheAddressReloadsItFromTheProfile)
{
    const QString s = QStringLiteral("Bestellung");
    qb::Profile::writeString(s, QStringLiteral("Vorname"), QStringLiteral("Gespeichert"));
    qb::Profile::writeInt(s, QStringLiteral("Rechnung"), 1);
    qb::Profile::writeInt(s, QStringLiteral("Anrede"), 2);
    CBestellen sheet(*m_doc);
    sheet.m_pPage0->m_bSkipLogin = true;
    sheet.Start();
    CBestellen1 *address = sheet.m_pPage1;
    EXPECT_EQ(ctl<QLineEdit>(address, 1120)->text(), QStringLiteral("Gespeichert"));
    // The stored numbers choose the buttons: salutation 2 is 1119, and a separate invoice address
    // is 1044, which also brings out the invoice fields such as 1132.
    EXPECT_TRUE(ctl<QRadioButton>(address, 1119)->isChecked());
    EXPECT_TRUE(ctl<QRadioButton>(address, 1044)->isChecked());
    EXPECT_FALSE(ctl<QLineEdit>(address, 1132)->isHidden());
    type(address, 1120, QStringLiteral("nicht bestätigt"));
    // Back leads to the login page, which hands over again at once, so the address page is entered
    // anew. It reads the profile on entry and drops the text that was never confirmed with Next.
    sheet.PressBack();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(ctl<QLineEdit>(address, 1120)->text(), QStringLiteral("Gespeichert"));
    ctl<QRadioButton>(address, 1043)->click();
    EXPECT_TRUE(ctl<QLineEdit>(address, 1132)->isHidden());
}

// The payment page's rules: who is offered the VAT-id field, who pays net,
// and the voucher that came with the installation.
TEST_F(OrderWizardWalk, PaymentPageVatIdNetPricesAndInstalledVoucher)
{
    const QString s = QStringLiteral("Bestellung");
    const QString code = voucher(QStringLiteral("G01000XYZ"));
    // The VAT id field appears for a company in a foreign country with the VAT flag. Net prices
    // follow from an id entered there or from a country without the flag, as for Switzerland. The
    // installed voucher is filled in unless the used flag begins with the number 1: a missing flag
    // and "0" allow it, while "1" and "1abc" do not.
    struct Case {
        int salutation;
        const char *company;
        int country; // shipped catalogue: 0 Germany (the shop's own, 1031), 1 Austria (VAT flag), 2 Switzerland (none)
        const char *vatId;
        const char *usedFlag; // "GS_valid"; nullptr: not stored
        bool fieldShown, net, voucherFilled;
    } cases[] = {
        {0, "", 0, "", nullptr, false, false, true},
        {2, "", 1, "ATU12345678", "0", true, true, true},
        {0, "Bauer KG", 0, "", "1", false, false, false}, // a company at home is never offered the field
        {0, "", 2, "", "1abc", false, true, false},
    };
    for (const Case &c : cases) {
        // Every case starts from an empty store, because the pages of the case before have written
        // their address, payment data and VAT id into it.
        clearOrderSettings();
        qb::Profile::writeInt(s, QStringLiteral("Anrede"), c.salutation);
        qb::Profile::writeString(s, QStringLiteral("Firma"), QString::fromUtf8(c.company));
        qb::Profile::writeInt(s, QStringLiteral("Land"), c.country);
        for (const char *key : {"Vorname", "Name", "Strasse", "PLZ", "Ort", "Telefon"})
            qb::Profile::writeString(s, QLatin1String(key), QStringLiteral("x"));
        if (c.usedFlag)
            qb::Profile::writeMakerValue(QStringLiteral("GS_valid"), QLatin1String(c.usedFlag));
        qb::Profile::writeMakerValue(QStringLiteral("Drelmo_Offline/Code"), code);
        CBestellen sheet(*m_doc);
        sheet.m_pPage0->m_bSkipLogin = true;
        sheet.Start();
        sheet.PressNext();
        ASSERT_EQ(sheet.GetActiveIndex(), 2) << c.company;
        CBestellen2 *pay = sheet.m_pPage2;
        EXPECT_EQ(!ctl<QLineEdit>(pay, 1014)->isHidden(), c.fieldShown) << c.salutation << c.company << c.country;
        EXPECT_EQ(ctl<QLineEdit>(pay, 1145)->text(), c.voucherFilled ? code : QString()) << c.usedFlag;
        // A voucher filled in from the installation is locked, while an empty field stays open for
        // typing.
        EXPECT_EQ(ctl<QLineEdit>(pay, 1145)->isEnabled(), !c.voucherFilled);
        type(pay, 1014, QString::fromUtf8(c.vatId));
        for (int id : {1315, 1319, 1320, 1321})
            type(pay, id, QStringLiteral("x"));
        sheet.PressNext();
        ASSERT_EQ(sheet.GetActiveIndex(), 3);
        EXPECT_EQ(pay->m_bNetPrices, c.net) << c.salutation << c.company << c.country;
        // Net prices show the unit price without VAT (29.95 * 100 / 119).
        EXPECT_EQ(shown(sheet.m_pPage3, 1161), QLatin1String(c.net ? "25,17 EUR" : "29,95 EUR"));
        // The voucher takes off its full 10,00 with net prices too; only goods and shipping are
        // converted.
        EXPECT_EQ(shown(sheet.m_pPage3, 1164), QLatin1String(c.voucherFilled ? "-10,00 EUR" : "0,00 EUR"));
    }
}

TEST_F(OrderWizardWalk, TermsAndPriceListPrintTheirWholeText)
{
    const QString pdf = qpath("terms.pdf");
    OrderConfirmation::setPrintHandler([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    struct Case {
        int mode;
        const char16_t *title;
        const char *first, *last;
    } cases[] = {{0, u"AGB", "Allgemeine Gesch", "vom Widerruf ausgeschlossen"},
                 {1, u"Preise", "Preise", "zuzüglich Versand"}};
    for (const Case &c : cases) {
        CBestellenAGB dlg(*m_doc, c.mode);
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf16(c.title));
        // Removes the PDF of the case before, so a print that did nothing cannot pass with the old
        // file.
        QFile::remove(pdf);
        dlg.OnPrint();
        const RunResult text = run("pdftotext '" + pdf.toStdString() + "' -");
        ASSERT_EQ(text.exitCode, 0);
        EXPECT_NE(text.out.find(c.first), std::string::npos) << text.out;
        // The last words too: the whole text is printed, not all but its last characters.
        EXPECT_NE(text.out.find(c.last), std::string::npos) << text.out;
    }
    // A declined print dialog prints nothing.
    OrderConfirmation::setPrintHandler([](QPrinter &) { return false; });
    QFile::remove(pdf);
    CBestellenAGB(*m_doc, 0).OnPrint();
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// The send page by hand-over mode: the action offered, the instructions of
// the mode with the order's path and number, their whole text printed, the
// address label in mode 2 and the HTTP hook in mode 1.
TEST_F(OrderWizardWalk, SendPageFollowsTheHandOverMode)
{
    OrderWizardHooks hooks;
    int sends = 0;
    hooks.sendHttp = [&](CBestellen &) { ++sends; };
    SetOrderWizardHooks(hooks);
    int labels = 0;
    // Returning false declines the print after it has been counted, so no label reaches a printer.
    AddressLabel::setPrintHandler([&](QPrinter &) {
        ++labels;
        return false;
    });
    CBestellen sheet(*m_doc);
    sheet.m_pPage0->m_bSkipLogin = true;
    sheet.Start();
    // The number and the path are set directly, so the send page can be opened without walking
    // through the pages that normally fill them.
    sheet.m_pPage1->m_strOrderNumber = QStringLiteral("AB-1-2");
    sheet.m_pPage5->m_strOrderPath = QStringLiteral("/media/stick/AB-1-2.dqb");
    CBestellen7 *send = sheet.m_pPage7;
    struct Case {
        int mode;
        bool action, finish;
        const char *actionText, *heading;
    } cases[] = {{1, true, false, "Bestellung jetzt senden", "Internet"},
                 {2, true, true, "Adressaufkleber drucken", "per Post auf CD"},
                 {3, false, true, "", "später"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The send page reads the mode when it is entered. A change takes effect only with the
        // SetActivePage call after it, even when page 7 is already the active one.
        sheet.m_pPage6->m_nHandOver = c.mode;
        ASSERT_TRUE(sheet.SetActivePage(7));
        ASSERT_EQ(sheet.GetActiveIndex(), 7);
        // The sheet is never shown on screen, so isVisible would be false for everything.
        // isVisibleTo asks whether the button would appear if its page did.
        EXPECT_EQ(send->m_btnAction->isVisibleTo(send), c.action);
        EXPECT_EQ(send->m_btnAction->isEnabled(), c.action);
        if (c.action) {
            EXPECT_EQ(send->m_btnAction->text(), QString::fromUtf8(c.actionText));
        }
        if (c.mode == 1) {
            EXPECT_FALSE(send->m_btnHttp->isVisibleTo(send) || send->m_btnHttp->isEnabled());
        }
        EXPECT_EQ(sheet.Button(CWizardSheet::kIdFinish)->isVisibleTo(&sheet), c.finish);
        const QString text = send->m_rtfInstructions->toPlainText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.heading))) << text.toStdString();
        EXPECT_TRUE(text.contains("AB-1-2")) << text.toStdString();
        EXPECT_TRUE(text.contains("/media/stick/AB-1-2.dqb")) << text.toStdString();
        EXPECT_FALSE(text.contains("****")) << text.toStdString();
        // Entering the send page marks the voucher as used, whatever the mode. From then on the
        // payment page no longer fills in the installed code.
        EXPECT_EQ(qb::Profile::getMakerValue("GS_valid"), "1");
    }
    sheet.m_pPage6->m_nHandOver = 2;
    ASSERT_TRUE(sheet.SetActivePage(7));
    send->m_btnAction->click();
    EXPECT_EQ(labels, 1);
    send->OnSendHttp(); // both buttons print the label in mode 2
    EXPECT_EQ(labels, 2);
    EXPECT_EQ(sends, 0);
    sheet.m_pPage6->m_nHandOver = 3;
    ASSERT_TRUE(sheet.SetActivePage(7));
    send->OnSendFtp(); // mode 3 has no action
    send->OnSendHttp();
    EXPECT_EQ(labels, 2);
    EXPECT_EQ(sends, 0);
    sheet.m_pPage6->m_nHandOver = 1;
    ASSERT_TRUE(sheet.SetActivePage(7));
    // The HTTP button is hidden in mode 1, so its handler is called directly. It reaches the send
    // hook and prints no label.
    send->OnSendHttp();
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(labels, 2);

    // The instructions print whole, their last line included.
    const QString pdf = qpath("instructions.pdf");
    OrderConfirmation::setPrintHandler([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    ASSERT_TRUE(send->OnPrintInstructions());
    const RunResult printed = run("pdftotext '" + pdf.toStdString() + "' -");
    ASSERT_EQ(printed.exitCode, 0);
    EXPECT_NE(printed.out.find("AB-1-2"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("per E-Mail."), std::string::npos) << printed.out;
    AddressLabel::setPrintHandler({});
}

TEST(OrderStart, EnvelopeOptionText)
{
    // The option is the text after the opening bracket, without the closing one and trimmed. Text
    // behind the bracket is kept: "( UM 2 ) extra" becomes "UM 2  extra", with the two blanks that
    // stood around the bracket. Without a bracket the whole text is used, and an empty text stays
    // empty.
    struct Case {
        const char *in, *out;
    } cases[] = {{"Umschlag weiss (UM-W1)", "UM-W1"},
                 // The envelope dialog's rule, by which it priced the choice.
                 {"Umschlag ( UM 2 ) extra", "UM 2  extra"},
                 {"  (UM3)  ", "UM3"},
                 {"Elegant (Umschlag Creme) ", "Umschlag Creme"},
                 {"ohne Klammer", "ohne Klammer"},
                 {"", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(EnvelopeOption(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

} // namespace
