/*
 * Checks the calendar arithmetic of PDF_KALENDARIUM, the qb date functions and the qbtool calendar
 * commands, partly against fixed dates and partly against python3 and ncal run as outside
 * programs, so those must be installed. The Easter helpers turn program output into maps keyed by
 * year, which the range test then looks up; the ISO week test reads its reference line by line
 * instead. Many methods under test hand their result back through the int arguments, so the tests
 * reload day, month and year before a further call and also check what a refused call leaves in
 * them.
 */
#include "pages/CalendarTime.h"
#include "pages/Kalendarium.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

namespace {

// Year comes first, so tables can write {2016, 3, 27}; several of the tested methods take day,
// month, year instead.
struct Ymd {
    int y, m, d;
};

// Easter as two outside programs compute it: python's dateutil, started once
// for every year, and ncal, which takes one year a run, from one shell for a
// whole golden-number cycle and the years around each century's leap-day
// rule, where the calendar corrections change. ncal prints
// mm/dd/yy; the year is known, day and month are what we compare.
std::map<int, Ymd> dateutilEaster(int from, int to, bool orthodox)
{
    // The range and the method travel as argv values, so the quoted script stays the same for both
    // calendars. Method 3 is the western Easter; 2 is the Orthodox one, already given as a
    // Gregorian date.
    const auto r = qbtest::run("python3 -c " + qbtest::shellQuote("import sys\n"
                                                                  "from dateutil.easter import easter\n"
                                                                  "for y in range(int(sys.argv[1]), int(sys.argv[2]) + 1):\n"
                                                                  "    d = easter(y, int(sys.argv[3]))\n"
                                                                  "    print(d.year, d.month, d.day)\n") +
                               " " + std::to_string(from) + " " + std::to_string(to) + (orthodox ? " 2" : " 3"));
    EXPECT_EQ(r.exitCode, 0);
    std::map<int, Ymd> out;
    std::istringstream in(r.out);
    Ymd e{};
    // A year is stored once all three numbers are read, so the failed read at the end of the
    // output adds nothing.
    while (in >> e.y >> e.m >> e.d)
        out[e.y] = e;
    // Both ends of the range count: 1970 to 2299 must give 330 entries. Missing output shows up
    // here even when the exit code is 0.
    EXPECT_EQ(out.size(), size_t(to - from + 1));
    return out;
}

std::map<int, Ymd> ncalEaster(const std::vector<int> &years, bool orthodox)
{
    // One shell loop puts the full year in front of each answer, giving lines such as "2016
    // 03/27/16". LC_ALL=C pins the date format that the scan below relies on.
    std::string cmd = "for y in";
    for (int y : years)
        cmd += " " + std::to_string(y);
    cmd += std::string("; do echo $y $(LC_ALL=C ncal ") + (orthodox ? "-o" : "-e") + " $y) || exit 1; done";
    const auto r = qbtest::run(cmd);
    EXPECT_EQ(r.exitCode, 0);
    std::map<int, Ymd> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        Ymd e{0, 0, 0};
        int yy = 0;
        // The two-digit year is read just to prove that the date is complete. A line holding
        // nothing but the echoed year scans to one field and fails here.
        EXPECT_EQ(std::sscanf(line.c_str(), "%d %d/%d/%d", &e.y, &e.m, &e.d, &yy), 4) << line;
        out[e.y] = e;
    }
    // The map folds repeated years together, so this holds only if the caller's list has no
    // duplicates.
    EXPECT_EQ(out.size(), years.size());
    return out;
}

TEST(EasterSunday, WesternAndOrthodoxEqualNcalFor1970To2299)
{
    // 19 consecutive years and ten single ones make 29 distinct years.
    std::vector<int> sample;
    for (int year = 2000; year < 2000 + 19; ++year)
        sample.push_back(year);
    for (int year : {1970, 1999, 2099, 2100, 2101, 2199, 2200, 2201, 2298, 2299})
        sample.push_back(year);
    PDF_KALENDARIUM k;
    for (bool orthodox : {false, true}) {
        const auto python = dateutilEaster(1970, 2299, orthodox);
        const auto ncal = ncalEaster(sample, orthodox);
        for (int year = 1970; year <= 2299; ++year) {
            int d = 0, m = 0, y = year;
            ASSERT_TRUE(k.GetEasterSunday(d, m, y, orthodox)) << year;
            // Easter never leaves its year, so the year passed in must come back unchanged.
            EXPECT_EQ(y, year);
            const auto want = python.find(year);
            ASSERT_NE(want, python.end()) << year;
            EXPECT_EQ(m, want->second.m) << year << (orthodox ? " orthodox" : " western");
            EXPECT_EQ(d, want->second.d) << year << (orthodox ? " orthodox" : " western");
            // ncal was asked for the sample alone; other years rest on dateutil.
            const auto judge = ncal.find(year);
            if (judge != ncal.end()) {
                EXPECT_EQ(m, judge->second.m) << year << (orthodox ? " orthodox" : " western") << " (ncal)";
                EXPECT_EQ(d, judge->second.d) << year << (orthodox ? " orthodox" : " western") << " (ncal)";
            }
        }
    }
}

TEST(EasterSunday, KnownDatesExceptionsAndRange)
{
    // Orthodox dates are expected in the Gregorian calendar, so 2016 gives 1 May. 1981 and 2076
    // would fall on 26 April, and 1954 and 2049 on 25 April, without the two exceptions to Gauss's
    // rule that move them a week earlier. 25 April 2038 is the latest date possible and must not
    // be moved.
    struct Case {
        int year;
        bool julian;
        int d, m;
    } cases[] = {
        {2000, false, 23, 4}, {2016, false, 27, 3}, {2024, false, 31, 3}, {2038, false, 25, 4},
        {1981, false, 19, 4}, {2076, false, 19, 4}, {1954, false, 18, 4}, {2049, false, 18, 4},
        {2016, true, 1, 5},   {2017, true, 16, 4},  {2024, true, 5, 5},   {1981, true, 26, 4},
        {2000, true, 30, 4},
    };
    PDF_KALENDARIUM k;
    for (const Case &c : cases) {
        int d = 0, m = 0, y = c.year;
        ASSERT_TRUE(k.GetEasterSunday(d, m, y, c.julian)) << c.year;
        EXPECT_EQ(d, c.d) << c.year << " julian " << c.julian;
        EXPECT_EQ(m, c.m) << c.year << " julian " << c.julian;
    }
    // The years just outside the accepted range, 1583 to 2299. The 7 and 8 are markers that show a
    // refused call writes nothing to day and month.
    for (int year : {1582, 2300}) {
        int d = 7, m = 8, y = year;
        EXPECT_FALSE(k.GetEasterSunday(d, m, y, false));
        EXPECT_EQ(d, 7);
        EXPECT_EQ(m, 8);
    }
}

TEST(JulianToGregorian, CenturyDifferenceAndCarry)
{
    PDF_KALENDARIUM k;
    // 20 February is still 13 days behind: 20 + 13 = 33, less the 28 days of the Gregorian
    // February, gives 5 March.
    int d = 20, m = 2, y = 2100;
    EXPECT_TRUE(k.JulianToGregorian(d, m, y));
    EXPECT_EQ(std::make_tuple(d, m, y), std::make_tuple(5, 3, 2100));
    // The Julian calendar has a 29 February in 2100 and the Gregorian has not, so from 1 March the
    // difference is 14 and the result is the 15th.
    d = 1, m = 3, y = 2100;
    k.JulianToGregorian(d, m, y);
    EXPECT_EQ(std::make_tuple(d, m, y), std::make_tuple(15, 3, 2100));
    d = 25, m = 12, y = 2016; // Orthodox Christmas
    k.JulianToGregorian(d, m, y);
    EXPECT_EQ(std::make_tuple(d, m, y), std::make_tuple(7, 1, 2017));
}

TEST(AddDays, ShiftsAcrossMonthsAndYears)
{
    // The first five shifts start from Easter 2016 and reach Good Friday, Easter Monday,
    // Ascension, Whit Sunday and Corpus Christi. The step from 1 January 1970 back to 1969 shows
    // that a result may lie before 1970, although a start there throws.
    struct Case {
        Ymd from;
        int shift;
        Ymd to;
    } cases[] = {
        {{2016, 3, 27}, -2, {2016, 3, 25}},  {{2016, 3, 27}, 1, {2016, 3, 28}},
        {{2016, 3, 27}, 39, {2016, 5, 5}},   {{2016, 3, 27}, 49, {2016, 5, 15}},
        {{2016, 3, 27}, 60, {2016, 5, 26}},  {{2016, 12, 31}, 1, {2017, 1, 1}},
        {{2016, 1, 1}, -1, {2015, 12, 31}},  {{2000, 2, 28}, 1, {2000, 2, 29}},
        {{2100, 2, 28}, 1, {2100, 3, 1}},    {{1970, 1, 1}, -1, {1969, 12, 31}},
        {{2016, 1, 1}, 366, {2017, 1, 1}},   {{2999, 12, 31}, -365 * 1000, {2000, 8, 30}},
        {{1970, 1, 1}, 20000, {2024, 10, 4}},
    };
    PDF_KALENDARIUM k;
    for (const Case &c : cases) {
        // AddDays takes year, month, day, the reverse of GetEasterSunday, and overwrites them; the
        // copies keep the case intact for the messages.
        int y = c.from.y, m = c.from.m, d = c.from.d;
        ASSERT_TRUE(k.AddDays(y, m, d, c.shift)) << c.from.y << "-" << c.from.m << "-" << c.from.d;
        EXPECT_EQ(std::make_tuple(y, m, d), std::make_tuple(c.to.y, c.to.m, c.to.d))
            << c.from.y << "-" << c.from.m << "-" << c.from.d << " + " << c.shift;
    }
}

TEST(AddDays, InvalidStartAndZeroShift)
{
    PDF_KALENDARIUM k;
    int y = 2016, m = 2, d = 30;
    EXPECT_TRUE(k.AddDays(y, m, d, 0)); // nothing is checked for a zero shift
    EXPECT_FALSE(k.AddDays(y, m, d, 1));
    EXPECT_EQ(std::make_tuple(y, m, d), std::make_tuple(2016, 2, 30));
    y = 2016, m = 1, d = 1;
    // 1 January 2016 is day 735964, so this shift ends below 1 and the date must stay as it was.
    EXPECT_FALSE(k.AddDays(y, m, d, -800000)); // before day 1
    EXPECT_EQ(std::make_tuple(y, m, d), std::make_tuple(2016, 1, 1));
}

TEST(DayNumbers, CountFromYearOneAndMatchTheCivilCalendar)
{
    PDF_KALENDARIUM k;
    EXPECT_EQ(k.GetDaysThroughYear(0), 0);
    EXPECT_EQ(k.GetDaysThroughYear(0) + k.GetDaysBeforeMonth(1, 1) + 1, 1); // 1 January 0001
    // 2016 * 365 = 735840, plus 504 - 20 + 5 = 489 leap days, gives 736329.
    EXPECT_EQ(k.GetDayNumber(2016, 12, 31), 736329);
    // Real dates count from 1, which leaves 0 free to mean that there is no such day.
    EXPECT_EQ(k.GetDayNumber(2016, 2, 30), 0);
    EXPECT_EQ(k.GetDayNumber(2016, 2, 0), 0);
    // Day numbers agree with the civil-date arithmetic for every day of a few years.
    const long long offset = k.GetDayNumber(1970, 1, 1) - qb::daysFromCivil(1970, 1, 1);
    // The two counts may start from different days, so the offset is taken once at 1 January 1970
    // and must then hold everywhere, including the century years 2000 and 2100.
    for (int y : {1970, 2000, 2016, 2100, 2999})
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= k.GetDaysInMonth(y, m); ++d)
                ASSERT_EQ(k.GetDayNumber(y, m, d), qb::daysFromCivil(y, m, d) + offset) << y << m << d;
}

TEST(MonthAndYearLengths, LeapRules)
{
    PDF_KALENDARIUM k;
    EXPECT_EQ(k.GetDaysInMonth(2000, 2), 29);
    EXPECT_EQ(k.GetDaysInMonth(2100, 2), 28);
    EXPECT_EQ(k.GetDaysInMonth(2016, 2), 29);
    EXPECT_EQ(k.GetDaysInMonth(2016, 4), 30);
    EXPECT_EQ(k.GetDaysInMonth(3000, 12), 31);
    EXPECT_EQ(k.GetDaysInYear(2000), 366);
    // Year lengths are answered for 1900 too, whereas GetDaysInMonth throws for years before 1970.
    EXPECT_EQ(k.GetDaysInYear(1900), 365);
    // 31 + 29 days come before March in a leap year, 31 + 28 otherwise.
    EXPECT_EQ(k.GetDaysBeforeMonth(2016, 3), 60);
    EXPECT_EQ(k.GetDaysBeforeMonth(2015, 3), 59);
}

TEST(CalendarRange, ConversionsOutsideTheRangeThrow)
{
    PDF_KALENDARIUM k;
    // Two kinds of refusal: 1899 or month 13 is an argument error, while 1969 and 3001 are range
    // errors just outside 1970 to 3000.
    EXPECT_THROW(k.GetDaysInMonth(1899, 5), qb::CalendarArgumentError);
    EXPECT_THROW(k.GetDaysInMonth(2016, 13), qb::CalendarArgumentError);
    EXPECT_THROW(k.GetDaysInMonth(1969, 5), qb::CalendarRangeError);
    EXPECT_THROW(k.GetDaysInMonth(3001, 1), qb::CalendarRangeError);
    int y = 1960, m = 4, d = 1;
    // EXPECT_THROW also accepts derived types, so callers can rely on catching std::logic_error
    // here.
    EXPECT_THROW(k.AddDays(y, m, d, 5), std::logic_error);
    EXPECT_THROW(qb::isoWeeksInYear(1969), std::out_of_range);
    EXPECT_NO_THROW(qb::CalendarDate(1970, 1, 1));
    EXPECT_NO_THROW(qb::CalendarDate(3000, 12, 31));
    EXPECT_THROW(qb::CalendarDate(3000, 12, 32), qb::CalendarArgumentError);
}

TEST(NthWeekday, MovesAndReportsTheMonth)
{
    PDF_KALENDARIUM k;
    int d = 1, m = 5, y = 2016;
    // The weekday comes before the count, and 1 is Sunday. 1 May 2016 is itself a Sunday and
    // counts as the first, so the second is the 8th.
    EXPECT_TRUE(k.GetNthWeekday(d, m, y, 1, 2));
    EXPECT_EQ(std::make_tuple(d, m, y), std::make_tuple(8, 5, 2016));
    d = 1, m = 5, y = 2016;
    EXPECT_TRUE(k.GetNthWeekday(d, m, y, 1, 5));
    EXPECT_EQ(d, 29);
    d = 1, m = 2, y = 2015;
    // February 2015 starts on a Sunday and has 28 days, so a fifth one would be 1 + 28, which is 1
    // March. The call returns false but still moves the date there.
    EXPECT_FALSE(k.GetNthWeekday(d, m, y, 1, 5));
    EXPECT_EQ(std::make_tuple(d, m, y), std::make_tuple(1, 3, 2015));
    d = 1, m = 5, y = 2016;
    EXPECT_TRUE(k.GetNthWeekday(d, m, y, 2, 1)); // first Monday
    EXPECT_EQ(d, 2);
    // Weekdays outside 1 to 7 and counts outside 1 to 5 also return false, but leave the date
    // alone; the return value by itself does not tell the two failures apart.
    for (auto [wd, n] : {std::pair{0, 1}, {8, 1}, {1, 0}, {1, 6}}) {
        d = 1, m = 5, y = 2016;
        EXPECT_FALSE(k.GetNthWeekday(d, m, y, wd, n));
        EXPECT_EQ(std::make_tuple(d, m, y), std::make_tuple(1, 5, 2016));
    }
}

TEST(SmallHelpers, PixelsDigitsParameters)
{
    PDF_KALENDARIUM k;
    // 300 pixels to the inch of 25.4 mm: 10 * 300 / 25.4 = 118.1102.
    EXPECT_NEAR(k.MmToPixels300(10), 118.1102, 1e-4);
    EXPECT_DOUBLE_EQ(k.MmToPixels300(25.4), 300.0);
    EXPECT_EQ(k.GetDigitValue('7'), 7);
    EXPECT_EQ(k.GetDigitValue('0'), 0);
    EXPECT_EQ(k.GetDigitValue('x'), 0);
    // This character is negative where char is signed, and must still count as no digit.
    EXPECT_EQ(k.GetDigitValue('\xe9'), 0);
    // The order of these three calls matters: -1 asks for the remembered value, which is 0 in a
    // new object and 5 once 5 has been passed.
    EXPECT_EQ(k.Param1(-1), 0);
    EXPECT_EQ(k.Param1(5), 5);
    EXPECT_EQ(k.Param1(-1), 5);
    // A second argument of 0 gives 0 and 1 gives the first argument; here -1 comes back as itself
    // and recalls nothing.
    EXPECT_EQ(k.Param3(9, 0), 0);
    EXPECT_EQ(k.Param3(9, 1), 9);
    EXPECT_EQ(k.Param3(-1, 1), -1);
}

// Python's isocalendar() is the reference for every day from 1970 to 2100.
TEST(IsoWeeks, EveryDayAndYearEqualsPythonIsocalendar)
{
    // Prints four numbers for a day and two for a year. 28 December always lies in the last ISO
    // week, so its week number is the number of weeks in the year.
    const auto r = qbtest::run(
        "python3 -c \"import datetime as t\n"
        "d=t.date(1970,1,1)\n"
        "while d.year<=2100:\n"
        "  print(d.year,d.month,d.day,d.isocalendar()[1]); d+=t.timedelta(1)\n"
        "for y in range(1970,2101): print(y, t.date(y,12,28).isocalendar()[1])\"");
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream in(r.out);
    std::string line;
    int days = 0, years = 0;
    while (std::getline(in, line)) {
        int y, m, d, w;
        // The four-field form has to be tried first, because a day line would also satisfy the
        // two-field scan.
        if (std::sscanf(line.c_str(), "%d %d %d %d", &y, &m, &d, &w) == 4) {
            ASSERT_EQ(qb::CalendarDate(y, m, d).isoWeek(), w) << line;
            ++days;
        } else if (std::sscanf(line.c_str(), "%d %d", &y, &w) == 2) {
            ASSERT_EQ(qb::isoWeeksInYear(y), w) << line;
            ++years;
        }
    }
    // Without these counts, empty output would pass with nothing compared. 1970 to 2100 is 131
    // years, and their leap days push the total above 131 * 365.
    EXPECT_EQ(years, 131);
    EXPECT_GT(days, 131 * 365);
}

TEST(IsoWeeks, KnownYearsAndDays)
{
    // A year has 53 weeks if it starts on a Thursday, as 2015 does, or is a leap year starting on
    // a Wednesday, like 2020.
    EXPECT_EQ(qb::isoWeeksInYear(2015), 53);
    EXPECT_EQ(qb::isoWeeksInYear(2020), 53);
    EXPECT_EQ(qb::isoWeeksInYear(2016), 52);
    EXPECT_EQ(qb::isoWeeksInYear(2019), 52);
    // 1 January 2016 is a Friday and belongs to the last week of 2015. The reverse happens on 31
    // December 2018, a Monday that opens week 1 of 2019.
    EXPECT_EQ(qb::CalendarDate(2016, 1, 1).isoWeek(), 53);
    EXPECT_EQ(qb::CalendarDate(2016, 1, 4).isoWeek(), 1);
    EXPECT_EQ(qb::CalendarDate(2018, 12, 31).isoWeek(), 1);
    EXPECT_EQ(qb::CalendarDate(2014, 12, 29).isoWeek(), 1);
    EXPECT_EQ(qb::CalendarDate(2016, 5, 1).toDayMonthYear(), QString("01.05.2016"));
    // Day 31 is accepted in a 30-day month and rolls over into the next, unlike day 32, which
    // throws.
    EXPECT_EQ(qb::CalendarDate(2016, 4, 31).toDayMonthYear(), QString("01.05.2016"));
}

TEST(Qbtool, CalendarCommands)
{
    const std::string q = qbtest::qbtool();
    // Exit code 1 goes with a well-formed value that is refused, such as 30 February, and 2 with a
    // missing or misformatted argument, such as a month without its leading zero. Both leave
    // standard output empty.
    struct Case {
        std::string args, out;
        int code;
    } cases[] = {
        {"easter 2016", "27.03.2016\n", 0},   {"easter 2016 --julian", "01.05.2016\n", 0},
        {"easter 2000 --julian", "30.04.2000\n", 0}, {"weeks 2015", "53\n", 0},
        {"weeks 2016", "52\n", 0},            {"isoweek 2016-01-01", "53\n", 0},
        {"isoweek 2014-12-29", "1\n", 0},     {"easter 1582", "", 1},
        {"weeks 1969", "", 1},                {"isoweek 2016-02-30", "", 1},
        {"isoweek 2016-1-1", "", 2},          {"easter", "", 2},
    };
    // The first case on its own command line, every case through one batch.
    const auto first = qbtest::run(q + " " + cases[0].args + " 2>/dev/null");
    EXPECT_EQ(first.exitCode, cases[0].code);
    EXPECT_EQ(first.out, cases[0].out);
    std::vector<std::vector<std::string>> lines;
    for (const Case &c : cases)
        lines.push_back(qbtest::words(c.args));
    const auto results = qbtest::runBatch(lines);
    // Results are matched to cases by position, so a different count has to stop the test before
    // the loop indexes both.
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, cases[i].code) << cases[i].args;
        EXPECT_EQ(results[i].out, cases[i].out) << cases[i].args;
    }
}

} // namespace

// Shifts that reach the end of the day numbers an int holds: the years there
// are counted without overflowing, and a shift beyond them is refused.
TEST(AddDays, ShiftsToTheEndOfTheDayNumbers)
{
    PDF_KALENDARIUM k;
    const int start = k.GetDayNumber(2016, 3, 27);
    int y = 2016, m = 3, d = 27;
    // 27 March 2016 is day 736050; subtracting it from the maximum cannot overflow, and the sum
    // lands exactly on the largest int.
    ASSERT_TRUE(k.AddDays(y, m, d, std::numeric_limits<int>::max() - start));
    EXPECT_EQ(std::make_tuple(y, m, d), std::make_tuple(5879611, 7, 11)); // day number 2147483647
    // The first shift would overflow, the second goes far below zero, and -start ends on day 0,
    // one before the first valid day.
    for (int shift : {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), -start}) {
        y = 2016, m = 3, d = 27;
        EXPECT_FALSE(k.AddDays(y, m, d, shift)) << shift;
        EXPECT_EQ(std::make_tuple(y, m, d), std::make_tuple(2016, 3, 27));
    }
    // The last year that ends within an int: 192 more days, to 11 July of the next year, reach
    // 2147483647.
    EXPECT_EQ(k.GetDaysThroughYear(5879610), 2147483455);
    // Beyond that the count stays at the maximum and does not wrap.
    EXPECT_EQ(k.GetDaysThroughYear(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
}
