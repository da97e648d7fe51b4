// The one text formatter behind the wizards', the transfer dialogs' and the
// order's language texts: placeholders are filled from the values only, a
// value is never read as a format, and numbers come out as printf writes them
// (coreutils' printf judges the numeric cases; an exact half, which printf
// rounds to even, rounds away from zero here as it always did).
#include "TestUtil.h"

#include "platform/TextFormat.h"

#include <gtest/gtest.h>

namespace {

using qb::SlashN;

struct Case {
    const char *format;
    QVariantList args;
    const char *out;
    SlashN slashN = SlashN::Keep;
};

const Case kCases[] = {
    // the placeholders in order
    {"%d Seiten von %d", {7, 24}, "7 Seiten von 24"},
    {"%s %d S. %s %.2f", {QStringLiteral("Buch"), 24, QStringLiteral("EUR"), 19.9}, "Buch 24 S. EUR 19.90"},
    {"%i|%u|%ld|%lu|%hd", {-3, 5, 6, 7, 8}, "-3|5|6|7|8"},
    {"%f|%.0f|%.1F|%g|%G|%e|%.2E", {1.5, 2.5, 0.25, 0.0001, 1e-5, 1234.5, 1234.5},
     "1.500000|3|0.3|0.0001|1E-05|1.234500e+03|1.23E+03"}, // an exact half rounds away from zero
    // flags and width
    {"%05d-%04d|%-4d|%3s|%-3s|", {42, 7, 5, QStringLiteral("a"), QStringLiteral("b")}, "00042-0007|5   |  a|b  |"},
    {"%5d|%-3d|%+d|% d|%05d|%+.1f", {42, 7, 3, 4, -42, 2.25}, "   42|7  |+3| 4|-0042|+2.3"},
    {"%#d|%#.0f", {12, 3.0}, "12|3."},
    // a percent sign
    {"100%% %s", {QStringLiteral("sicher")}, "100% sicher"},
    {"%%d %%s", {1, QStringLiteral("x")}, "%d %s"},
    {"50%", {}, "50%"},
    // a placeholder without its value stays as written
    {"kein Argument %d %s", {}, "kein Argument %d %s"},
    {"%d von %5.2f %s", {1}, "1 von %5.2f %s"},
    // more values than placeholders: the rest is ignored
    {"nur %d", {1, 2, QStringLiteral("drei")}, "nur 1"},
    {"ohne Platzhalter", {QStringLiteral("%s")}, "ohne Platzhalter"},
    // conversions that are not ours stay as written and take no value
    {"%n %x %p %c %s", {QStringLiteral("sicher")}, "%n %x %p %c sicher"},
    {"%5", {1}, "%5"},
    // a value is never a format: its "%" and "/n" stay
    {"Datei %s", {QStringLiteral("100%s %d %n /n.jpg")}, "Datei 100%s %d %n /n.jpg", SlashN::LineBreak},
    {"%s%s", {QStringLiteral("%"), QStringLiteral("s")}, "%s"},
    // "/n" of the text: kept for the caller, or a line break
    {"%d h/n%d min", {0, 4}, "0 h/n4 min"},
    {"%d h/n%d min", {0, 4}, "0 h\n4 min", SlashN::LineBreak},
    // a huge width or precision is bounded, not obeyed
    {"%99999999999d|", {1}, nullptr},
};

TEST(TextFormat, PlaceholdersFromValuesOnly)
{
    for (const Case &c : kCases) {
        const QString out = qb::FormatText(QString::fromUtf8(c.format), c.args, c.slashN);
        if (c.out)
            EXPECT_EQ(out, QString::fromUtf8(c.out)) << c.format;
        else
            EXPECT_EQ(out.size(), 1000) << c.format; // 999 wide and the "|"
    }
}

// The numbers are what printf itself writes for the same placeholder.
TEST(TextFormat, NumbersAsPrintfWritesThem)
{
    struct Number {
        const char *format;
        QVariant value;
        const char *printfValue;
    } cases[] = {
        {"%d", -17, "-17"},        {"%05d", -42, "-42"},       {"%+d", 3, "3"},
        {"% d", 4, "4"},           {"%-6d|", 12, "12"},        {"%.3d", 7, "7"},
        {"%u", 4000000000u, "4000000000"},                     {"%f", 1.5, "1.5"},
        {"%.2f", 6.75, "6.75"},  {"%8.3f", -3.14159, "-3.14159"},
        {"%g", 0.0001, "0.0001"},  {"%g", 123456789.0, "123456789"},
        {"%.3g", 2.71828, "2.71828"}, {"%e", 1234.5, "1234.5"}, {"%E", 0.5, "0.5"},
        {"%+.1e", -0.001, "-0.001"}, {"%10.4G", 1e-10, "1e-10"},
    };
    for (const Number &n : cases) {
        const auto r = qbtest::run("/usr/bin/printf " + qbtest::shellQuote(n.format) + " " + qbtest::shellQuote(n.printfValue));
        ASSERT_EQ(r.exitCode, 0) << n.format;
        EXPECT_EQ(qb::FormatText(QString::fromLatin1(n.format), {n.value}).toStdString(), r.out) << n.format;
    }
}

// A language with a decimal comma writes every fraction with it, and only
// fractions: a "." of the text itself or of a value filled in by %s stays.
TEST(TextFormat, DecimalSeparatorOfTheLanguage)
{
    struct Case {
        const char *format;
        QVariantList args;
        const char *comma, *point;
    } cases[] = {
        {"Größe der Auswahl: %.2f MB", {43.95}, "Größe der Auswahl: 43,95 MB", "Größe der Auswahl: 43.95 MB"},
        {"%.1f MB, %.1f MB", {50.0, 39.06}, "50,0 MB, 39,1 MB", "50.0 MB, 39.1 MB"},
        {"%e", {1234.5}, "1,234500e+03", "1.234500e+03"},
        {"v1.2: %d. %s", {7, QStringLiteral("a.b")}, "v1.2: 7. a.b", "v1.2: 7. a.b"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qb::FormatText(QString::fromUtf8(c.format), c.args, qb::SlashN::Keep, qb::DecimalSeparator(QStringLiteral(","))),
                  QString::fromUtf8(c.comma));
        EXPECT_EQ(qb::FormatText(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.point));
    }
    // A language file without the separator, or with more than one character there, keeps the point.
    for (const char *text : {"", ",,", "MainDecimalSeparator"})
        EXPECT_EQ(qb::DecimalSeparator(QString::fromLatin1(text)), QChar(u'.')) << text;
}

} // namespace
