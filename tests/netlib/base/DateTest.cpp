/*
 * Tests reading, writing and converting dates through DateParser, SysTime and UnixTime. Expected
 * values come from literal tables, from fixture files, and from GNU date and Python run as outside
 * judges, so those programs must be present. Text is parsed into a SysTime, whose fields are
 * compared by expectFields or whose instant is compared in Unix seconds. The time zone is state of
 * the whole process: tests that need a certain zone set it through ZoneGuard, which puts UTC back
 * afterwards.
 */
#include "TestUtil.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/DateParser.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// dow counts from Sunday as 0; a negative value tells expectFields to skip the weekday.
struct Fields {
    int y, mo, d, h, mi, s, dow;
};

void expectFields(const SysTime &t, const Fields &f, const std::string &what)
{
    EXPECT_EQ(t.m_year, f.y) << what;
    EXPECT_EQ(t.m_month, f.mo) << what;
    EXPECT_EQ(t.m_day, f.d) << what;
    EXPECT_EQ(t.m_hour, f.h) << what;
    EXPECT_EQ(t.m_minute, f.mi) << what;
    EXPECT_EQ(t.m_second, f.s) << what;
    if (f.dow >= 0) {
        EXPECT_EQ(t.m_dayOfWeek, f.dow) << what;
    }
}

// Sets the process's time zone for one test and restores UTC after it.
class ZoneGuard {
public:
    explicit ZoneGuard(const char *tz)
    {
        // Changing TZ is not enough, as the C library rereads it for certain at tzset. Both act on
        // the whole process, so guarded code must not run beside other threads that use local
        // time.
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        // Sets UTC whatever the zone was before, so guards do not nest: the inner one would end
        // the outer one's zone.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

} // namespace

TEST(DateParser, ReadsRfc822AndIsoForms)
{
    struct Case {
        const char *text;
        Fields want;
    };
    // Expected fields are in UTC, so the zone is subtracted: 10:30 at +0200 is 08:30, and 10:30
    // EDT, four hours behind, is 14:30. With pm and pacific daylight time, 22:30 plus 7 hours is
    // 05:30 on the next day. A lone +5 means hours. Short years count from 1900 or 2000: 99 is
    // 1999, 16 is 2016 and 100 is 2000.
    const Case cases[] = {
        {"Mon, 15 Aug 2016 10:30:00 +0200", {2016, 8, 15, 8, 30, 0, 1}},
        {"15 aug 2016 10:30:00 GMT", {2016, 8, 15, 10, 30, 0, 1}},
        {"15-Aug-16 10:30 EDT", {2016, 8, 15, 14, 30, 0, 1}},
        {"Mon, 15 Aug 2016 10:30:00 pm pacific daylight time", {2016, 8, 16, 5, 30, 0, 2}},
        {"Mon, 15 Aug 2016 10:30:00 pacific daylight time", {2016, 8, 15, 10, 30, 0, 1}},
        {"15 mai 2016 10:30:00", {2016, 5, 15, 10, 30, 0, 0}},
        {"15 Aug 2016 10:30:00 +0530", {2016, 8, 15, 5, 0, 0, 1}},
        {"15 Aug 2016 10:30:00 +5", {2016, 8, 15, 5, 30, 0, 1}},
        {"15 Aug 2016 12:10:00 am", {2016, 8, 15, 12, 10, 0, 1}},
        {"\"15 Aug 99 10:30:00 Z\"", {1999, 8, 15, 10, 30, 0, 0}},
        {"15 Aug 100 10:30:00", {2000, 8, 15, 10, 30, 0, 2}},
        {"2016-08-15T23:30:00-02:00", {2016, 8, 16, 1, 30, 0, -1}},
        {"2016-08-15T00:30:00+02:00", {2016, 8, 14, 22, 30, 0, -1}},
        {"2016-08-15T10:30:00Z", {2016, 8, 15, 10, 30, 0, 1}},
        {"Fri, 01 Jan 2100 00:00:00 GMT", {2100, 1, 1, 0, 0, 0, 5}},
        {"Sun, 16 Aug 1620 01:30:00 GMT", {1620, 8, 16, 1, 30, 0, 0}},  // four digits: no short form
    };
    for (const Case &c : cases) {
        SysTime t;
        ASSERT_TRUE(DateParser::parseRfc822Date(c.text, t)) << c.text;
        expectFields(t, c.want, c.text);
        EXPECT_EQ(t.m_isLocal, 0) << c.text;
    }
}

TEST(DateParser, FailuresLeaveNowOrTheRecord)
{
    // Reads that fail after the day name hold the current local time.
    for (const char *text : {"15 xyz 2016 10:30:00", "15 Aug 2016", "1234 Aug 2016 10:30", "15 August 2016 10:30",
                             "31 Apr 2016 10:30:00", "15 Aug 2016 25:10:00"}) {
        SysTime t;
        // An impossible year as a marker: finding the present year afterwards proves that the
        // record was overwritten.
        t.m_year = 1;
        EXPECT_FALSE(DateParser::parseRfc822Date(text, t)) << text;
        EXPECT_EQ(t.m_isLocal, 1) << text;
        EXPECT_GE(t.m_year, 2024) << text;
    }
    // Empty text or one that ends after its day name: the record stays.
    for (const char *text : {"", "   ", "Mon,  "}) {
        SysTime t;
        // The same kind of marker, but here it must survive, as these texts end before the date
        // proper begins.
        t.m_year = 7;
        EXPECT_FALSE(DateParser::parseRfc822Date(text, t)) << text;
        EXPECT_EQ(t.m_year, 7) << text;
    }
    SysTime t;
    // Null is refused like an unreadable date and leaves the current local time, unlike empty
    // text.
    EXPECT_FALSE(DateParser::parseRfc822Date(nullptr, t));
    EXPECT_EQ(t.m_isLocal, 1);
}

// Dates with fields out of range, numbers near INT_MAX and INT_MIN in every
// field, and impossible zones (one a line in the fixture): refused, as GNU
// date refuses them, and never read as some other time.
TEST(DateParser, OutOfRangeFieldsAreRefused)
{
    std::ifstream in(QB_SOURCE_DIR "/tests/data/dates_out_of_range.txt");
    std::vector<std::string> texts;
    for (std::string line; std::getline(in, line);)
        texts.push_back(line);
    // Without this a missing or emptied fixture would let the loops below pass with next to
    // nothing tested.
    ASSERT_GE(texts.size(), 20u);
    for (const std::string &t : texts) {
        // Just the exit code matters here, so the error text is thrown away.
        auto gnu = qbtest::run("TZ=UTC date -d " + qbtest::shellQuote(t) + " +%s 2>/dev/null");
        EXPECT_NE(gnu.exitCode, 0) << "GNU date reads " << t;
    }
    // Stricter than GNU date: zones stay within 23:59, years within the record.
    for (const char *t : {"2016-08-15T10:30:00+24:00", "Mon, 15 Aug 2016 10:30:00 +0575", "2147483647-08-15T10:30:00Z"})
        texts.push_back(t);
    // The three stricter texts were added after the GNU loop on purpose, since they are not held
    // to its verdict.
    for (const std::string &t : texts) {
        SysTime rfc;
        EXPECT_FALSE(DateParser::parseRfc822Date(t.c_str(), rfc)) << t;
        // A T marks the ISO form. Texts with a T elsewhere, as in GMT, pass through here too, and
        // the ISO reader has to refuse them as well.
        if (t.find('T') != std::string::npos) {
            SysTime iso;
            // parseIsoDate leaves the record alone on failure, while parseRfc822Date may put the
            // current time there, hence the separate record.
            iso.m_year = 7;
            EXPECT_FALSE(DateParser::parseIsoDate(StringBuffer(t.c_str()), iso)) << t;
            EXPECT_EQ(iso.m_year, 7) << "a refused date leaves the record's fields: " << t;
        }
    }
    // The edges themselves are dates.
    for (const char *t : {"2016-08-15T23:59:59+23:59", "2016-02-29T00:00:00-00:00", "Mon, 15 Aug 2016 23:59:59 -2359"}) {
        // 23:59 is the widest zone accepted in either direction. Acceptance is tested here, not
        // the resulting time.
        SysTime ok;
        EXPECT_TRUE(DateParser::parseRfc822Date(t, ok)) << t;
    }
}

// A fuzz finding: a date before 1900, written and read again, came back
// 1900 years later (a four-digit year was taken for a two-digit one).
TEST(DateParser, WrittenDatesReadBackAsTheSameInstant)
{
    std::ifstream in(QB_SOURCE_DIR "/tests/data/fuzz_date_year_1620_written_and_read.txt");
    std::string text;
    std::getline(in, text);
    // Ties the fixture to the intended text, so that an edited file cannot quietly test something
    // else.
    ASSERT_EQ(text, "1620-08-15T23:30:0-02:00");
    for (const char *t : {text.c_str(), "1601-01-01T00:00:00Z", "1899-12-31T23:59:59Z", "9999-12-31T23:59:59Z"}) {
        SysTime date;
        ASSERT_TRUE(DateParser::parseRfc822Date(t, date)) << t;
        StringBuffer written;
        // formatRfc822 may repair weekday and month in the record it is given, so it works on a
        // copy and date stays fit for the comparison.
        SysTime copy = date;
        DateParser::formatRfc822(copy, written);
        SysTime again;
        ASSERT_TRUE(DateParser::parseRfc822Date(written.getString(), again)) << written.getString();
        EXPECT_EQ(again.toUnixTime64(), date.toUnixTime64()) << written.getString();
        // GNU date reads the written text as well, because a reader and a writer with the same
        // error would agree with each other.
        auto gnu = qbtest::run("TZ=UTC date -d " + qbtest::shellQuote(written.getString()) + " +%s");
        EXPECT_EQ(gnu.out, std::to_string(date.toUnixTime64()) + "\n") << written.getString();
    }
}

TEST(DateParser, IsoReader)
{
    SysTime t;
    // The date may come without dashes, but the next two texts show that seconds are required and
    // that a zone must be numeric.
    StringBuffer sb("20160815T10:30:00");
    ASSERT_TRUE(DateParser::parseIsoDate(sb, t));
    expectFields(t, {2016, 8, 15, 10, 30, 0, 1}, sb.getString());
    StringBuffer bad("2016-08-15T10:30");
    EXPECT_FALSE(DateParser::parseIsoDate(bad, t));
    StringBuffer badZone("2016-08-15T10:30:00+xx");
    EXPECT_FALSE(DateParser::parseIsoDate(badZone, t));
    // Across a month and a year end.
    StringBuffer ny("2016-12-31T23:30:00-01:00");
    ASSERT_TRUE(DateParser::parseIsoDate(ny, t));
    expectFields(t, {2017, 1, 1, 0, 30, 0, -1}, ny.getString());
    EXPECT_EQ(t.m_isLocal, 0);
}

// qbtool date equals GNU date on a table of forms with zones.
TEST(DateParser, QbtoolDateEqualsGnuDate)
{
    // GNU date must be able to read a form for it to stand in this table, since its exit code is
    // asserted.
    const char *forms[] = {
        "Mon, 15 Aug 2016 10:30:00 +0200",   "15 aug 2016 10:30:00 GMT",       "15-Aug-16 10:30 EDT",
        "2016-08-15T23:30:00-02:00",         "2016-08-15T10:30:00Z",           "Tue, 01 Jan 2041 00:00:00 -0530",
        "1 Mar 2000 23:59:59 PST",           "Thu, 31 Dec 1998 23:59:59 +1100", "2099-02-28T23:30:00+01:00",
        "15 Aug 2016 10:30:00 CST",          "15 Aug 2016 10:30:00 UT",        "Sunday, 06 Nov 1994 08:49:37 GMT",
        "6 Nov 1994 08:49 +0545",            "15 Aug 2016 10:30:00 pm",        "2016-08-15T00:30:00+0530",
        "15 Aug 2016 10:30:00 MDT",          "29 Feb 2044 12:00:00 -0800",     "Wed, 19 Jan 2038 03:14:08 GMT",
    };
    for (const char *f : forms) {
        // The tool prints Unix seconds and a newline, the same as +%s, so the outputs are compared
        // as raw text.
        auto ours = qbtest::run(qbtest::qbtool() + " date PARSE " + qbtest::shellQuote(f));
        auto gnu = qbtest::run("TZ=UTC date -d " + qbtest::shellQuote(f) + " +%s");
        ASSERT_EQ(gnu.exitCode, 0) << f;
        EXPECT_EQ(ours.exitCode, 0) << f;
        EXPECT_EQ(ours.out, gnu.out) << f;
    }
    // Unreadable input gives exit code 1 and nothing on standard output, so a script cannot take a
    // message for a number.
    auto bad = qbtest::run(qbtest::qbtool() + " date PARSE 'no date' 2>/dev/null");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "");
}

TEST(DateParser, WritesRfc822)
{
    SysTime t;
    t.m_year = 2016;
    t.m_month = 8;
    t.m_day = 15;
    // The weekday is set by hand because the writer prints the record's value and does not work it
    // out from the date. Further down Sun is printed for 15 Jan 2016, which was a Friday.
    t.m_dayOfWeek = 1;
    t.m_hour = 10;
    t.m_minute = 30;
    StringBuffer out("old");
    DateParser::formatRfc822(t, out);
    EXPECT_STREQ(out.getString(), "Mon, 15 Aug 2016 10:30:00 GMT");

    // Out-of-range day of week and month are repaired in the record.
    t.m_dayOfWeek = 9;
    t.m_month = 13;
    DateParser::formatRfc822(t, out);
    EXPECT_STREQ(out.getString(), "Sun, 15 Jan 2016 10:30:00 GMT");
    EXPECT_EQ(t.m_dayOfWeek, 0);
    EXPECT_EQ(t.m_month, 1);

    struct ZoneCase {
        const char *tz;
        int month;
        const char *suffix;
    };
    // POSIX zone strings count the other way round from mail dates: CET-1 is an hour ahead of UTC
    // and gives +0100, EST5 gives -0500. January and August fall on either side of the summer time
    // rule, and a zero offset is written as GMT.
    for (const ZoneCase &z : {ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", 1, "+0100"},
                              ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", 8, "+0200"},
                              ZoneCase{"IST-5:30", 8, "+0530"}, ZoneCase{"EST5", 8, "-0500"},
                              ZoneCase{"UTC0", 8, "GMT"}}) {
        // Built inside the loop, so that UTC is back before the next zone is set.
        ZoneGuard g(z.tz);
        SysTime local;
        local.m_year = 2016;
        local.m_month = static_cast<uint16_t>(z.month);
        local.m_day = 15;
        local.m_dayOfWeek = 1;
        local.m_hour = 10;
        // Marks the fields as local time, which makes the writer add the zone's offset; the record
        // written above without it ended in GMT.
        local.m_isLocal = 1;
        DateParser::formatRfc822(local, out);
        std::string s = out.getString();
        EXPECT_EQ(s.substr(s.size() - std::string(z.suffix).size()), z.suffix) << z.tz;
    }

    StringBuffer now;
    DateParser::currentGmtRfc822(now);
    // The current time is written with +0000 where formatRfc822 writes GMT, and the parser must
    // read both.
    EXPECT_TRUE(std::string(now.getString()).ends_with(" +0000"));
    SysTime back;
    EXPECT_TRUE(DateParser::parseRfc822Date(now.getString(), back));
    // Two seconds of slack cover the time that passes between the two clock readings.
    EXPECT_LE(std::llabs(back.toUnixTime64() - static_cast<int64_t>(time(nullptr))), 2);
}

// Local times convert through the time-zone data in every year, 2038 and
// later included, and a UTC instant comes back as the same local fields.
TEST(SysTime, LocalTimesBeyond2038)
{
    // A rule string applies the same summer time dates to each year, so the July times below are
    // two hours ahead in 1975 as in 2100.
    ZoneGuard g("CET-1CEST,M3.5.0,M10.5.0/3");
    for (int year : {1975, 2016, 2037, 2038, 2040, 2100}) {
        SysTime local;
        local.m_year = static_cast<uint16_t>(year);
        local.m_month = 7;
        local.m_day = 1;
        local.m_hour = 12;
        local.m_isLocal = 1;
        // The same fields taken as UTC name an instant 7200 seconds later, because local noon is
        // 10:00 UTC.
        SysTime utc = local;
        utc.m_isLocal = 0;
        EXPECT_EQ(local.toUnixTime64(), utc.toUnixTime64() - 7200) << year;
        EXPECT_EQ(local.getUtcOffsetSeconds(), 7200) << year;
        SysTime back = utc;
        back.m_hour = 10;
        back.toLocalTime();
        EXPECT_EQ(back.m_hour, 12) << year;
        EXPECT_EQ(back.m_isLocal, 1);
        local.computeDaylightFlag();
        EXPECT_EQ(local.m_daylight, 1) << year;
    }
}

TEST(SysTime, FileTimeAndUnixSeconds)
{
    UnixTime u;
    // File times count 100-nanosecond ticks from 1601, so the Unix epoch is 11644473600 seconds
    // times 10000000.
    EXPECT_EQ(u.toFileTime(), 116444736000000000ULL);
    // A nonzero start proves that the zero below was written by the call.
    u.m_seconds = 12345;
    u.fromFileTime(116444736000000000ULL);
    EXPECT_EQ(u.m_seconds, 0);
    // Division toward zero before 1970.
    u.fromFileTime(116444736000000000ULL - 5);
    EXPECT_EQ(u.m_seconds, 0);
    u.fromFileTimeParts(unixToFileTimeLow(4102444800LL), unixToFileTimeHigh(4102444800LL));
    EXPECT_EQ(u.m_seconds, 4102444800LL);

    SysTime t;
    // The optional fields have to travel with the time, from UnixTime to SysTime and back.
    u.m_opt[2] = 7;
    ASSERT_TRUE(u.toSysTime(t));
    expectFields(t, {2100, 1, 1, 0, 0, 0, 5}, "2100");
    EXPECT_EQ(t.m_opt[2], 7);
    UnixTime back;
    t.toUnixTime(back);
    EXPECT_EQ(back.m_seconds, 4102444800LL);
    EXPECT_EQ(back.m_opt[2], 7);
    EXPECT_EQ(t.toTimeT(), static_cast<time_t>(4102444800LL));

    u.m_seconds = -86400;
    ASSERT_TRUE(u.toSysTime(t));
    expectFields(t, {1969, 12, 31, 0, 0, 0, 3}, "1969");

    DataBuffer db;
    db.append("xx", 2);
    // The two bytes already there are replaced: eight bytes come out, not ten.
    getCurrentFileTimeBytes(db);
    ASSERT_EQ(db.getSize(), 8u);
    uint64_t ft = 0;
    // The bytes are stored lowest first, so building the number starts from byte 7.
    for (int i = 7; i >= 0; --i)
        ft = (ft << 8) | db.getData()[i];
    UnixTime now;
    now.fromFileTime(ft);
    EXPECT_LE(std::llabs(now.m_seconds - static_cast<int64_t>(time(nullptr))), 2);
    // The value has whole-second resolution: no ticks are left below 10000000.
    EXPECT_EQ(ft % 10000000ULL, 0u);
}

TEST(DateParser, OleDates)
{
    double d = 0;
    // Day zero is 30 December 1899, so noon on 1 January 1900 is two days and a half, 2.5.
    EXPECT_TRUE(DateParser::toOleDate(1899, 12, 30, 0, 0, 0, d));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(DateParser::toOleDate(1900, 1, 1, 12, 0, 0, d));
    EXPECT_EQ(d, 2.5);
    EXPECT_FALSE(DateParser::toOleDate(2016, 2, 30, 0, 0, 0, d));
    // A refused date still writes the output, here 2.0, so the return value has to be checked.
    EXPECT_EQ(d, 2.0);
    EXPECT_FALSE(DateParser::toOleDate(10000, 1, 1, 0, 0, 0, d));
    EXPECT_TRUE(DateParser::toOleDate(2016, 2, 29, 0, 0, 0, d));
    // Before day zero the whole part counts days back, but the fraction is still the time of day
    // going forward: one day back at 06:00 is -1.25, not -0.75.
    EXPECT_TRUE(DateParser::toOleDate(1899, 12, 29, 6, 0, 0, d));
    EXPECT_EQ(d, -1.25);

    struct tm t {};
    // The fraction 0.4375 of 24 hours is 10.5 hours, hence 10:30.
    ASSERT_TRUE(DateParser::fromOleDate(42597.4375, t));
    EXPECT_EQ(t.tm_year + 1900, 2016);
    EXPECT_EQ(t.tm_mon + 1, 8);
    EXPECT_EQ(t.tm_mday, 15);
    EXPECT_EQ(t.tm_hour, 10);
    EXPECT_EQ(t.tm_min, 30);
    EXPECT_EQ(t.tm_wday, 1);
    ASSERT_TRUE(DateParser::fromOleDate(-1.25, t));
    EXPECT_EQ(t.tm_year + 1900, 1899);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_hour, 6);
    // One day more than 2958465, the highest value that the comparison with Python reads.
    EXPECT_FALSE(DateParser::fromOleDate(2958466.0, t));
    EXPECT_FALSE(DateParser::fromOleDate(-657435.0, t));

    SysTime st;
    st.fromOleDate(3e7);
    EXPECT_EQ(st.m_isLocal, 0); // out of range: the current UTC time
    st.fromOleDate(42597.4375);
    EXPECT_EQ(st.m_isLocal, 1);
    // 200 days after 15 August 2016 is 3 March 2017. 200 leaves 4 when divided by 7, so Monday
    // moves to Friday, and the time of day stays.
    SysTime later = st;
    later.addDays(200);
    EXPECT_TRUE(later.isAfter(st));
    EXPECT_FALSE(st.isAfter(later));
    expectFields(later, {2017, 3, 3, 10, 30, 0, 5}, "addDays");
}

// Positive OLE dates read like Python's datetime(1899,12,30) + timedelta(days).
TEST(DateParser, OleDatesEqualPython)
{
    // Some values lie close to a second's edge: 0.0000058 of a day is about 0.501 seconds and must
    // round up to 1, and 0.999988 is about 86398.96, which must round to 23:59:59.
    const char *values[] = {"0", "1", "2.5", "60", "61", "36526.999988", "42597.4375", "43831.0000058",
                            "50000.123456", "73050.5", "2958465"};
    std::string list;
    for (const char *v : values)
        list += std::string(v) + ",";
    // Half a second is added before strftime cuts off the fraction, which amounts to rounding to
    // the nearest second.
    auto py = qbtest::run("python3 -c " + qbtest::shellQuote(
        "from datetime import datetime, timedelta\n"
        "for v in [" + list + "]:\n"
        "    d = datetime(1899,12,30) + timedelta(days=v)\n"
        "    d = d + timedelta(microseconds=500000)\n"
        "    print(d.strftime('%Y-%m-%d %H:%M:%S'))\n"));
    ASSERT_EQ(py.exitCode, 0);
    std::string ours;
    for (const char *v : values) {
        struct tm t {};
        ASSERT_TRUE(DateParser::fromOleDate(std::atof(v), t)) << v;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
        ours += buf;
    }
    EXPECT_EQ(ours, py.out);
}

TEST(DateParser, CalendarArithmeticAndFormatter)
{
    EXPECT_EQ(DateParser::dayOfWeek(2016, 8, 15), 1);
    // These two dates and the one below cross the century rule: 2000 has a 29 February, 1900 has
    // none.
    EXPECT_EQ(DateParser::dayOfWeek(2000, 2, 29), 2);
    EXPECT_EQ(DateParser::dayOfWeek(2000, 3, 1), 3);
    EXPECT_EQ(DateParser::dayOfWeek(1900, 1, 1), 1);
    EXPECT_TRUE(DateParser::isLeapYear(2000));
    EXPECT_FALSE(DateParser::isLeapYear(1900));
    EXPECT_EQ(DateParser::leapDaysBefore(0), 0);
    // Year 0 counts as a leap year, so one leap day lies before year 1.
    EXPECT_EQ(DateParser::leapDaysBefore(1), 1);

    struct tm t {};
    // struct tm counts years from 1900 and months from 0, so 116 and 7 mean August 2016.
    t.tm_year = 116;
    t.tm_mon = 7;
    t.tm_mday = 5;
    t.tm_wday = 5;
    t.tm_hour = 9;
    t.tm_min = 8;
    t.tm_sec = 7;
    char buf[64];
    EXPECT_EQ(formatTimeStruct(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S x", t), 27u);
    EXPECT_STREQ(buf, "Fri, 05 Aug 2016 09:08:07 x");
    char small[6];
    // Six bytes hold five characters and the terminator. The text is cut and its cut length
    // returned, where strftime would return 0.
    EXPECT_EQ(formatTimeStruct(small, sizeof small, "%a, %d", t), 5u);
    EXPECT_STREQ(small, "Fri, ");
}
