// The document's holiday rules and ISO weeks. The Easter dates of the shipped
// holiday rules are checked against ncal for every year 1970-2100; Easter and
// the day arithmetic themselves are tested with the calendar arithmetic.
#include "pages/DocFixture.h"

#include "pages/CalendarTime.h"
#include "pages/Kalendarium.h"
#include "document/CalendarGrid.h"
#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "wizards/CalendarChoices.h"

#include <QDate>
#include <QFile>
#include <limits>
#include <map>
#include <set>

using qbtest::DocTest;

namespace {

TEST(Weeks, WeeksInYearAndIsoWeek)
{
    const std::map<int, int> weeks = {{2015, 53}, {2020, 53}, {2016, 52}, {2019, 52}, {2026, 53}, {2032, 53}};
    for (const auto &[year, n] : weeks)
        EXPECT_EQ(CDrelmoDoc::GetWeeksInYear(year), n) << year;
    struct Case {
        QDate date;
        int week;
    } cases[] = {{{2016, 1, 1}, 53}, {{2016, 1, 4}, 1}, {{2018, 12, 31}, 1}, {{2014, 12, 29}, 1},
                 {{2021, 1, 3}, 53}, {{2026, 6, 15}, 25}};
    for (const Case &c : cases)
        EXPECT_EQ(CDrelmoDoc::GetIsoWeek(c.date), c.week) << c.date.toString().toStdString();
    // Every day of a span agrees with Qt's own ISO week.
    for (QDate d(1999, 12, 1); d < QDate(2031, 1, 31); d = d.addDays(1))
        ASSERT_EQ(CDrelmoDoc::GetIsoWeek(d), d.weekNumber()) << d.toString().toStdString();
    EXPECT_THROW(CDrelmoDoc::GetWeeksInYear(1969), std::out_of_range);
}

class HolidayTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        doc = makeDoc({QStringLiteral("/buch")});
        doc->m_strResFolder = qpath("res") + "/";
        doc->m_nHolidayCountry = 1031;
    }
    void writeRules(const std::string &items)
    {
        qbtest::writeFile(path("res/holidays_public.xml"), "<HOLIDAYS_PUBLIC>" + items + "</HOLIDAYS_PUBLIC>");
    }
    static std::string item(const std::string &rule, const std::string &text, int country = 1031)
    {
        return "<HOLIDAYS_PUBLIC_ITEM country_id=\"" + std::to_string(country) + "\" rule=\"" + rule +
               "\" text=\"" + text + "\"/>";
    }
    std::unique_ptr<CDrelmoDoc> doc;
};

TEST_F(HolidayTest, RulesGiveDates)
{
    writeRules(item("01.05.", "Maifeiertag") + item("o+39", "Himmelfahrt") + item("o-2", "Minus als Praefix") +
               item("o+-2", "Karfreitag") + item("oj0", "Orthodoxe Ostern") + item("o+0", "Ostern") +
               item("26.10.", "Nationalfeiertag", 3079) + item("o", "Ohne Zahl"));
    doc->LoadHolidays(1031, 2016);
    EXPECT_EQ(doc->m_holidayDates, (QStringList{"01.05.2016", "05.05.2016", "29.03.2016", "25.03.2016",
                                                "01.05.2016", "27.03.2016", "27.03.2016"}));
    EXPECT_EQ(doc->m_holidayNames.first(), "Maifeiertag");
    EXPECT_EQ(doc->m_holidayNames.last(), "Ohne Zahl");
    EXPECT_EQ(doc->m_nHolidayRuleCount, 6);
    EXPECT_EQ(doc->m_strHolidayRules[0], "o+39");

    // Year 0 stands for next year; appending never empties the lists.
    doc->LoadHolidays(1031, 0);
    EXPECT_EQ(doc->m_holidayDates.size(), 14);
    EXPECT_EQ(doc->m_holidayDates[7], "01.05.2027");
}

// A holiday on a weekday of a month: the weekday (ISO, Monday 1) on or after
// a date, whatever weekday that date falls on; broken rules add nothing.
TEST_F(HolidayTest, WeekdayRulesGiveTheWeekdayOnOrAfterTheirDate)
{
    writeRules(item("w1&gt;=01.05.", "Early May", 2057) + item("w1&gt;=25.05.", "Spring", 2057) +
               item("w1&gt;=25.08.", "Summer", 2057) + item("w7&gt;=08.05.", "Second Sunday", 2057) +
               item("w8&gt;=01.05.", "No weekday", 2057) + item("w1&gt;=01.13.", "No month", 2057) +
               item("w1=01.05.", "No on-or-after", 2057));
    struct Case {
        int year;
        QStringList dates;
    } cases[] = {
        {2025, {"05.05.2025", "26.05.2025", "25.08.2025", "11.05.2025"}},
        {2026, {"04.05.2026", "25.05.2026", "31.08.2026", "10.05.2026"}},
        {2027, {"03.05.2027", "31.05.2027", "30.08.2027", "09.05.2027"}},
    };
    for (const Case &c : cases) {
        doc->m_holidayDates.clear();
        doc->LoadHolidays(2057, c.year);
        EXPECT_EQ(doc->m_holidayDates, c.dates) << c.year;
        // Each date is the weekday its rule names, as Qt counts it.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(QDate::fromString(c.dates[i], "dd.MM.yyyy").dayOfWeek(), 1) << c.dates[i].toStdString();
    }
}

TEST_F(HolidayTest, OutOfRangeYearsSkipEachRuleAlone)
{
    writeRules(item("01.01.", "Neujahr") + item("o+1", "Ostermontag") + item("24.12.", "Heiligabend"));
    doc->LoadHolidays(1031, 1960); // no calendar date before 1970
    EXPECT_TRUE(doc->m_holidayDates.isEmpty());
    doc->LoadHolidays(1031, 2400); // no Easter known for the year: only its Easter rule is skipped
    EXPECT_EQ(doc->m_holidayDates, (QStringList{"01.01.2400", "24.12.2400"}));
}

// Offsets and countries at the ends of an int and beyond: the rule gives no
// date (the day lies outside the calendar) and the reading goes on; no sum overflows.
TEST_F(HolidayTest, ExtremeOffsetsAndCountriesGiveNoDate)
{
    // "nan" reads as 0, as atoi reads it; a day beyond the year 3000 is left out alone.
    writeRules(item("o+2147483647", "Ende") + item("o+-2147483648", "Anfang") + item("oj2147483647", "Julianisch") +
               item("o+99999999999", "Zu gross") + item("o+nan", "Keine Zahl") +
               item("01.05.", "Fremd", std::numeric_limits<int>::max()) + item("o+1", "Ostermontag") +
               item("o+2146000000", "Fast am Ende") + item("o+2", "Danach"));
    doc->LoadHolidays(1031, 2016);
    EXPECT_EQ(doc->m_holidayDates, (QStringList{"27.03.2016", "28.03.2016", "29.03.2016"}));
    doc->m_holidayDates.clear();
    doc->LoadHolidays(std::numeric_limits<int>::max(), 2016);
    EXPECT_EQ(doc->m_holidayDates, QStringList{"01.05.2016"});
    doc->m_holidayDates.clear();
    doc->LoadHolidays(1031, std::numeric_limits<int>::max());
    EXPECT_TRUE(doc->m_holidayDates.isEmpty());
}

// A rule or a listed date that names no day of the calendar, between sound
// ones: it alone is left out, with a line in the log, and it marks no day of
// the grid (a day 101 of February counted on to 1 March, a Monday "on or
// after 31 February" fell in March, an Easter offset past the year 3000 ended
// the reading and dropped every later rule).
TEST_F(HolidayTest, ARuleOrDateOutsideTheCalendarIsSkippedAloneWithALogLine)
{
    struct Case {
        const char *rule;       // in the rule file, between two sound rules
        const char *listed;     // in the holiday list, between two sound dates
        const char *neverMarks; // a day it must not mark in 2027
    } cases[] = {
        {"101.02.", "101.02.2027", "01.03.2027"},
        {"29.02.", "29.02.2027", "01.03.2027"},
        {"31.04.", "31.04.2027", "01.05.2027"},
        {"00.01.", "00.01.2027", "31.12.2026"},
        {"01.13.", "01.13.2027", "01.01.2028"},
        {"w1>=31.02.", "31.02.2027", "08.03.2027"},
        {"w1>=30.02.", "30.02.2027", "01.03.2027"},
        {"o+1000000", "01.01.4765", "01.01.4765"},
        {"o+-1000000", "01.01.1969", "01.01.1969"},
    };
    static QStringList logged;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        logged.clear();
        doc->m_holidayDates.clear();
        doc->m_holidayNames.clear();
        writeRules(item("01.01.", "Neujahr") + item(c.rule, "Kaputt") + item("o+1", "Ostermontag"));
        qbtest::writeFile(path("res/holiday.csv"),
                          std::string("14.02.2027;Valentinstag\r\n") + c.listed + ";Kaputt\r\n24.12.2027;Heiligabend\r\n");
        doc->m_nStartYear = 2027;
        doc->m_formats[0].m_nMinPages = 13;
        doc->LoadHolidayList();
        EXPECT_EQ(doc->m_holidayDates,
                  (QStringList{"14.02.2027", "24.12.2027", "01.01.2027", "29.03.2027"}));
        EXPECT_EQ(doc->m_holidayNames, (QStringList{"Valentinstag", "Heiligabend", "Neujahr", "Ostermontag"}));
        ASSERT_EQ(logged.size(), 2) << logged.join("\n").toStdString();
        EXPECT_TRUE(logged[0].contains(QLatin1String(c.listed)) && logged[0].contains("Kaputt"));
        EXPECT_TRUE(logged[1].contains(QLatin1String(c.rule)) && logged[1].contains("Kaputt"));
        // Nor does the text, should it reach a grid, mark a day.
        CPictureObjList page;
        const QStringList dates{QString::fromLatin1(c.listed)};
        const qb::CalendarGrid grid(page, &dates);
        const QDate never = QDate::fromString(QString::fromLatin1(c.neverMarks), "dd.MM.yyyy");
        if (never.isValid() && never.year() >= 1970 && never.year() <= 3000)
            EXPECT_FALSE(grid.IsHoliday(never.day(), never.month(), never.year()));
    }
    qInstallMessageHandler(previous);
    // A date written without leading zeros names its day.
    const QStringList shortDates{QStringLiteral("5.5.2027")};
    CPictureObjList page;
    EXPECT_TRUE(qb::CalendarGrid(page, &shortDates).IsHoliday(5, 5, 2027));
}

// The English calendars mark the bank holidays of England and Wales as GOV.UK
// lists them, and no other day: Christmas Eve, New Year's Eve, Valentine's
// Day and Halloween are working days, and a bank holiday on a weekend is
// followed by its substitute day (28 December 2026; 27 and 28 December 2027;
// 3 January 2028). Every day of 2027 is asked, and the turns of the year.
TEST_F(HolidayTest, EnglishCalendarsMarkTheBankHolidaysOfEnglandAndWales)
{
    doc->m_strResFolder = qbtest::shippedData() + "/res/English/";
    doc->m_nHolidayCountry = 2057;
    doc->m_nStartYear = 2027;
    doc->m_formats[0].m_nMinPages = 54; // a week calendar reads the rules of 2026 to 2029
    doc->LoadHolidayList();
    const std::set<QDate> bankHolidays{{2026, 12, 25}, {2026, 12, 26}, {2026, 12, 28}, {2027, 1, 1},
                                       {2027, 3, 7}, // Mothering Sunday, a Sunday as every year
                                       {2027, 3, 26},  {2027, 3, 29},  {2027, 5, 3},   {2027, 5, 31},
                                       {2027, 8, 30},  {2027, 12, 25}, {2027, 12, 26}, {2027, 12, 27},
                                       {2027, 12, 28}, {2028, 1, 1},   {2028, 1, 3}};
    CPictureObjList page;
    const qb::CalendarGrid grid(page, &doc->m_holidayDates);
    for (QDate d(2026, 12, 15); d < QDate(2028, 1, 10); d = d.addDays(1))
        EXPECT_EQ(grid.IsHoliday(d.day(), d.month(), d.year()), bankHolidays.count(d) == 1)
            << d.toString(Qt::ISODate).toStdString();
}

// A bank holiday of England and Wales on a weekend has its substitute
// working day in every year a calendar of the calendar wizard can show, the
// first to the last start year it offers and the year a week calendar begun
// in the last reaches into: Christmas and Boxing Day on a weekend move to the
// next working days after them, New Year's Day to the Monday after it. The
// list stopped at 3 January 2033.
TEST_F(HolidayTest, EnglishSubstituteDaysCoverEveryYearTheWizardOffers)
{
    doc->m_strResFolder = qbtest::shippedData() + "/res/English/";
    doc->m_nHolidayCountry = 2057;
    doc->m_nStartYear = qb::wizard::kFirstWizardYear;
    doc->LoadHolidayList();
    CPictureObjList page;
    const qb::CalendarGrid grid(page, &doc->m_holidayDates);
    const auto weekend = [](QDate d) { return d.dayOfWeek() >= 6; };
    const int last = qb::wizard::kFirstWizardYear + qb::wizard::kWizardYears - 1;
    int substitutes = 0;
    for (int year = qb::wizard::kFirstWizardYear; year <= last + 1; ++year) {
        SCOPED_TRACE(year);
        // Christmas and Boxing Day: as many working days after them as of the two fell on a weekend.
        int owed = weekend(QDate(year, 12, 25)) + weekend(QDate(year, 12, 26));
        for (QDate d(year, 12, 27); owed > 0; d = d.addDays(1))
            if (!weekend(d)) {
                EXPECT_TRUE(grid.IsHoliday(d.day(), d.month(), d.year())) << d.toString(Qt::ISODate).toStdString();
                --owed;
                ++substitutes;
            }
        const QDate newYear(year, 1, 1);
        if (weekend(newYear)) {
            const QDate monday = newYear.addDays(8 - newYear.dayOfWeek());
            EXPECT_TRUE(grid.IsHoliday(monday.day(), monday.month(), monday.year()))
                << monday.toString(Qt::ISODate).toStdString();
            ++substitutes;
        }
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GT(substitutes, 30);
}

// The dated lists name their days in every year a calendar can show: each
// start year `qbtool calendar new` takes, with its pages a year back and two
// ahead, lies in the calendar's range, and the lists once ended with 2031
// while the tool took 2032. Mother's Day is the second Sunday of May in the
// German list; Mothering Sunday, three weeks before ncal's Easter, in the
// English one.
TEST_F(HolidayTest, TheDatedListsNameTheirDaysInEveryYearOfTheCalendar)
{
    if (!qbtest::have("ncal"))
        GTEST_SKIP() << "ncal is not installed";
    const auto r = qbtest::run("for y in $(seq " + std::to_string(qb::kFirstCalendarYear) + " " +
                               std::to_string(qb::kLastCalendarYear) + "); do LC_ALL=C ncal -e $y; done");
    ASSERT_EQ(r.exitCode, 0);
    const QStringList easters = QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(easters.size(), qb::kLastCalendarYear - qb::kFirstCalendarYear + 1);
    std::map<QString, QStringList> lists;
    for (const char *language : {"Deutsch", "English"}) {
        QStringList dates, names;
        ASSERT_TRUE(CDrelmoDoc::ReadHolidayFile(qbtest::shippedData() + "/res/" + language + "/holiday.csv", dates, names));
        for (qsizetype i = 0; i < dates.size(); ++i)
            lists[QLatin1String(language)] << names[i] + QLatin1Char('=') + dates[i];
    }
    const auto named = [&](const char *language, const QString &name, QDate d) {
        return lists[QLatin1String(language)].contains(name + QLatin1Char('=') + d.toString(QStringLiteral("dd.MM.yyyy")));
    };
    for (int year = qb::kFirstCalendarYear; year <= qb::kLastCalendarYear; ++year) {
        SCOPED_TRACE(year);
        const QDate e = QDate::fromString(easters[year - qb::kFirstCalendarYear].trimmed(), QStringLiteral("MM/dd/yy"));
        ASSERT_TRUE(e.isValid());
        const QDate easter(year, e.month(), e.day());
        QDate mothersDay(year, 5, 1);
        mothersDay = mothersDay.addDays(7 - mothersDay.dayOfWeek() + 7);
        EXPECT_TRUE(named("Deutsch", QStringLiteral("Muttertag"), mothersDay));
        EXPECT_TRUE(named("Deutsch", QStringLiteral("Valentinstag"), QDate(year, 2, 14)));
        EXPECT_TRUE(named("Deutsch", QStringLiteral("Heiligabend"), QDate(year, 12, 24)));
        EXPECT_TRUE(named("Deutsch", QStringLiteral("Silvester"), QDate(year, 12, 31)));
        EXPECT_TRUE(named("English", QStringLiteral("Mothering Sunday"), easter.addDays(-21)));
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST_F(HolidayTest, RuleTableDoesNotOverflow)
{
    std::string items;
    for (int i = 0; i < 60; ++i)
        items += item("o+" + std::to_string(i), "Tag");
    writeRules(items);
    doc->LoadHolidays(1031, 2020);
    EXPECT_EQ(doc->m_holidayDates.size(), 60);
    EXPECT_EQ(doc->m_nHolidayRuleCount, CDrelmoDoc::kHolidayRules);
    EXPECT_EQ(doc->m_strHolidayRules[49], "o+49");
}

TEST_F(HolidayTest, ListFileThenOneOrFourYears)
{
    qbtest::writeFile(path("res/holiday.csv"), "01.01.2016;Neujahr\r\n1.1.2016;Kurz\r\nohne Datum\r\n24.12.2016;"
                                               "Gr\xFC\xDF" "e\r\n");
    writeRules(item("03.10.", "Einheit"));
    doc->m_nStartYear = 2016;
    doc->m_formats[0].m_nMinPages = 13;
    doc->LoadHolidayList();
    EXPECT_EQ(doc->m_holidayDates, (QStringList{"01.01.2016", "1.1.2016", "", "24.12.2016", "03.10.2016"}));
    EXPECT_EQ(doc->m_holidayNames[2], "ohne Datum");
    EXPECT_EQ(doc->m_holidayNames[3], QString::fromUtf8("Grüße")); // Windows-1252 text

    doc->m_holidayDates.clear();
    doc->m_formats[0].m_nMinPages = 54; // a week calendar spans the turn of the year
    std::filesystem::remove(path("res/holiday.csv"));
    doc->LoadHolidayList();
    EXPECT_EQ(doc->m_holidayDates, (QStringList{"03.10.2015", "03.10.2016", "03.10.2017", "03.10.2018"}));
}

// The shipped German rules give Germany's public holidays, Easter-dependent
// ones from ncal's Easter date.
TEST_F(HolidayTest, ShippedGermanHolidaysMatchNcal)
{
    if (!qbtest::have("ncal"))
        GTEST_SKIP() << "ncal is not installed";
    doc->m_strResFolder = qbtest::shippedData() + "/res/Deutsch/";
    for (int year = 1970; year <= 2100; ++year) {
        const auto r = qbtest::run("LC_ALL=C ncal -e " + std::to_string(year));
        QDate e = QDate::fromString(QString::fromStdString(r.out).trimmed(), QStringLiteral("MM/dd/yy"));
        e = QDate(year, e.month(), e.day());
        auto fmt = [](QDate d) { return d.toString(QStringLiteral("dd.MM.yyyy")); };
        const QString y = QString::number(year);
        const QStringList expected = {"01.01." + y,     fmt(e.addDays(-2)), fmt(e),          fmt(e.addDays(1)),
                                      "01.05." + y,     fmt(e.addDays(39)), fmt(e.addDays(49)), fmt(e.addDays(50)),
                                      "03.10." + y,     "25.12." + y,       "26.12." + y};
        doc->m_holidayDates.clear();
        doc->m_holidayNames.clear();
        doc->LoadHolidays(1031, year);
        ASSERT_EQ(doc->m_holidayDates, expected) << year;
        EXPECT_EQ(doc->m_holidayNames[1], "Karfreitag");
    }
}

// Each language's rules are read for that language's own country identifier
// only; a rule shipped under another identifier would lie in the data folder
// and never reach a calendar. Every shipped rule must be read by the language
// that ships it.
TEST_F(HolidayTest, EveryShippedRuleIsReadByItsLanguage)
{
    ASSERT_GE(doc->m_pTexts->GetLanguageCount(), 2);
    for (int i = 0; i < doc->m_pTexts->GetLanguageCount(); ++i) {
        const QString folder = doc->m_pTexts->LanguageFolder(i);
        doc->SetResFolder(folder);
        QFile f(doc->m_strResFolder + QStringLiteral("holidays_public.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const int shipped = QString::fromLatin1(f.readAll()).count(QStringLiteral("<HOLIDAYS_PUBLIC_ITEM"));
        ASSERT_GT(shipped, 0) << folder.toStdString();
        doc->m_holidayDates.clear();
        doc->m_holidayNames.clear();
        doc->LoadHolidays(doc->m_pTexts->LanguageID(i).toInt(), 2027);
        EXPECT_EQ(doc->m_holidayDates.size(), shipped) << folder.toStdString();
    }
}

} // namespace
