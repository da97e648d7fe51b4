/*
 * Converts between date texts, SysTime fields and OLE day numbers. Both text readers split the
 * text into fields, check their ranges and then take the zone offset away to reach UTC.
 * parseRfc822Date walks a lowercased copy from left to right with one position shared by the
 * helpers, and hands texts shaped like 2024-01-31T... to parseIsoDateText. The OLE pair counts
 * days from 1899-12-30 and keeps the time of day in the fraction. Names come from fixed English
 * tables on output, so the results don't depend on the locale.
 */
#include "netlib/base/DateParser.h"
#include "netlib/base/AsciiCase.h"

#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Lower case, like the month tables for reading: the text must be lowercased before it is
// compared.
const char *const kDayRead[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char *const kDayWrite[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonthRead[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
// Tried when the English table gives no match (Romanian, Portuguese, German,
// Italian spellings seen in the wild).
const char *const kMonthRead2[12] = {"ian", "fev", "mar", "apr", "mai", "jun",
                                     "jul", "aug", "set", "okt", "nov", "dez"};
const char *const kMonthWrite[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Days before each month in a common year, indexed by month - 1: entry 2 is 59, for January and
// February. Users add the leap day themselves.
const int kCumDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

struct ZoneEntry {
    const char *word;
    const char *offset;
};
// Positive offsets carry no plus sign, because readOffset accepts only '-' ahead of the digits.
const ZoneEntry kZones[] = {
    {"ut", "0000"},    {"gmt", "0000"},   {"z", "0000"},     {"est", "-0500"}, {"edt", "-0400"},
    {"cst", "-0600"},  {"cdt", "-0500"},  {"mst", "-0700"},  {"mdt", "-0600"}, {"pst", "-0800"},
    {"pdt", "-0700"},  {"a", "-0100"},    {"m", "-1200"},    {"n", "0100"},    {"y", "1200"},
};

// Runs parallel to kLongZoneAbbr: the entry at the same index there is the short name that kZones
// knows.
const char *const kLongZones[8] = {"eastern standard time", "central standard time", "mountain standard time",
                                   "pacific standard time", "eastern daylight time", "central daylight time",
                                   "mountain daylight time", "pacific daylight time"};
const char *const kLongZoneAbbr[8] = {"est", "cst", "mst", "pst", "edt", "cdt", "mdt", "pdt"};

// Reads the word at pos (up to a blank, tab, newline or the end) and moves past it.
std::string takeWord(const std::string &s, size_t &pos)
{
    size_t start = pos;
    while (pos < s.size() && !isBlank(s[pos]) && s[pos] != '\n' && s[pos] != '\r')
        ++pos;
    return s.substr(start, pos - start);
}

void skipBlanks(const std::string &s, size_t &pos)
{
    while (pos < s.size() && isBlank(s[pos]))
        ++pos;
}

// Used between day, month and year, so that "02-Jan-2024" reads the same as "02 Jan 2024".
void skipBlanksDashes(const std::string &s, size_t &pos)
{
    while (pos < s.size() && (isBlank(s[pos]) || s[pos] == '-'))
        ++pos;
}

// Compares three letters only, so "sept" matches "sep". The answer is 0-based, or -1 for no match;
// "mai" misses the English table and gives 4 from the second one.
int lookupMonth(const std::string &word)
{
    if (word.size() < 3)
        return -1;
    for (int i = 0; i < 12; ++i)
        if (word.compare(0, 3, kMonthRead[i]) == 0)
            return i;
    for (int i = 0; i < 12; ++i)
        if (word.compare(0, 3, kMonthRead2[i]) == 0)
            return i;
    return -1;
}

// A decimal number read as sscanf's %d reads it (leading blanks, an optional
// sign, at least one digit), but saturating far beyond any field's range
// instead of overflowing: the range checks then refuse it.
bool scanNumber(const char *&p, int &value)
{
    // Works on a copy, so a failed scan leaves both p and value as they were.
    const char *q = p;
    while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r' || *q == '\f' || *q == '\v')
        ++q;
    bool negative = false;
    if (*q == '+' || *q == '-')
        negative = *q++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*q)))
        return false;
    long long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*q)); ++q)
        if (v < 1000000000)
            v = v * 10 + (*q - '0');
    value = static_cast<int>(negative ? -v : v);
    p = q;
    return true;
}

// Up to three numbers as sscanf's "%d%d%d" reads them; answers how many.
int scanNumbers(const char *p, int &a, int &b, int &c)
{
    // Fields that are not reached keep the caller's values: "2024 01" answers 2 and leaves c
    // alone.
    int *fields[3] = {&a, &b, &c};
    int n = 0;
    while (n < 3 && scanNumber(p, *fields[n]))
        ++n;
    return n;
}

// The hours and minutes of a numeric zone: "hhmm", "h:mm" or "hh:mm", or
// hours alone ("h", "hh"); what follows the digits is not looked at. Other
// digit counts ("-2147483647") and values beyond 23 hours or 59 minutes
// ("+99:99") are no zone.
bool readZoneDigits(const char *p, int &h, int &m)
{
    auto digitsAt = [](const char *q) {
        int n = 0;
        while (std::isdigit(static_cast<unsigned char>(q[n])))
            ++n;
        return n;
    };
    const int first = digitsAt(p);
    auto value = [](const char *q, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i)
            v = v * 10 + (q[i] - '0');
        return v;
    };
    // The colon form has to be tried before hours alone, or "5:30" would be taken as 5 hours and
    // lose its minutes.
    if (first >= 1 && first <= 2 && p[first] == ':' && digitsAt(p + first + 1) == 2) {
        h = value(p, first);
        m = value(p + first + 1, 2);
    } else if (first == 4) {
        h = value(p, 2);
        m = value(p + 2, 2);
    } else if (first >= 1 && first <= 2) {
        h = value(p, first);
        m = 0;
    } else {
        return false;
    }
    return h <= 23 && m <= 59;
}

// A zone offset after an optional '-'.
bool readOffset(const std::string &text, bool &negative, int &seconds)
{
    const char *p = text.c_str();
    negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int h = 0, m = 0;
    if (!readZoneDigits(p, h, m))
        return false;
    // The magnitude only; the sign stays in negative. "-0530" gives 19800 and true.
    seconds = m * 60 + h * 3600;
    return true;
}

} // namespace

bool DateParser::isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Counts the leap years from 0 to year - 1; the leading 1 is year 0 itself. For 2024 that is 1 +
// 505 - 20 + 5 = 491.
int DateParser::leapDaysBefore(int year)
{
    if (year <= 0)
        return 0;
    const int y = year - 1;
    return 1 + y / 4 - y / 100 + y / 400;
}

// Answers 0 for Sunday to 6 for Saturday. A common year shifts the weekday by one (365 % 7), so
// year % 7 plus the leap days is enough. For 2024-01-01 the sum is 1 + 1 + 0 + 20 + 0 + 0 = 22,
// and 22 % 7 = 1, a Monday.
int DateParser::dayOfWeek(int year, int month, int day)
{
    if (month < 1 || month > 12)
        month = 1;
    int v = leapDaysBefore(year) % 7 + year % 7 + kCumDays[month - 1] + 20 + ((month >= 3 && isLeapYear(year)) ? 1 : 0) +
            day - 1;
    return ((v % 7) + 7) % 7;
}

// Reads an optional day name, then day, month, year, time, an optional am or pm and an optional
// zone. A null text answers false with the current local time in out.
bool DateParser::parseRfc822Date(const char *text, SysTime &out)
{
    if (!text) {
        out.getCurrentLocal();
        return false;
    }
    std::string s(text);
    if (!s.empty() && s[0] == '"') {
        std::string t;
        for (char c : s)
            if (c != '"')
                t += c;
        s = t;
    }
    if (s.size() > 199)
        s.resize(199);
    // Must run before the lowercasing below, since this test and parseIsoDateText both look for a
    // capital 'T'. The length check comes first because it makes the three index reads valid.
    if (s.size() > 10 && s[10] == 'T' && s[4] == '-' && s[7] == '-')
        return parseIsoDateText(s.c_str(), out);

    for (char &c : s)
        c = asciiLower(c);
    size_t pos = 0;
    skipBlanks(s, pos);
    if (pos >= s.size())
        return false;

    int dow = 0;
    for (int i = 0; i < 7; ++i) {
        // Three letters decide, and the rest of the word is skipped, so "Tue" and "Tuesday," both
        // work. A text without a day name goes straight on to the day.
        if (s.compare(pos, 3, kDayRead[i]) == 0) {
            dow = i;
            while (pos < s.size() && asciiIsAlpha(s[pos]))
                ++pos;
            skipBlanks(s, pos);
            if (pos < s.size() && s[pos] == ',')
                ++pos;
            skipBlanks(s, pos);
            if (pos >= s.size())
                return false;
            break;
        }
    }
    (void)dow; // the written day name is not trusted; the date decides

    // Each failure from here on leaves the current local time in out. The earlier returns for a
    // blank text, or one with nothing behind the day name, leave out untouched.
    auto fail = [&out]() {
        out.getCurrentLocal();
        return false;
    };

    // Day: up to three digits.
    int day = 0, nd = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        if (++nd > 3)
            return fail();
        day = day * 10 + (s[pos++] - '0');
    }
    skipBlanksDashes(s, pos);

    // Month: a word of at most five characters.
    size_t mstart = pos;
    while (pos < s.size() && !isBlank(s[pos]) && s[pos] != '\n' && s[pos] != '-') {
        // "march" just fits; "august" fails at its sixth letter.
        if (pos - mstart >= 5)
            return fail();
        ++pos;
    }
    const int month = lookupMonth(s.substr(mstart, pos - mstart));
    if (month < 0)
        return fail();
    skipBlanksDashes(s, pos);

    // Year: up to six digits; two-digit years around 1950.
    int year = 0;
    // The digit count is needed after the loop to tell short years from full ones: "49" becomes
    // 2049 and "50" becomes 1950, while "0049" stays 49.
    nd = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        if (++nd > 6)
            return fail();
        year = year * 10 + (s[pos++] - '0');
    }
    // Two- and three-digit years are short forms (RFC 5322, 4.3); a year
    // written with four digits is that year, also before 1900.
    if (nd <= 3 && year < 1900)
        year += year > 49 ? 1900 : 2000;
    skipBlanks(s, pos);

    // "%d:%d:%d", else "%d:%d" with seconds 0.
    int hour = 0, minute = 0, second = 0;
    // tp reads ahead while pos stays at the start of the time; takeWord below then steps over the
    // time as one word.
    const char *tp = s.c_str() + pos;
    if (!scanNumber(tp, hour) || *tp != ':' || !scanNumber(++tp, minute))
        return fail();
    if (*tp == ':' && !scanNumber(++tp, second))
        second = 0;
    if (hour < 0 || minute < 0 || second < 0)
        return fail();
    takeWord(s, pos);
    skipBlanks(s, pos);
    // A plus sign is dropped here, so "+0200" arrives below as "0200" and is recognized by its
    // first digit. A minus sign is kept.
    if (pos < s.size() && s[pos] == '+')
        ++pos;
    std::string zone = takeWord(s, pos);
    if (zone.empty())
        zone = "gmt";

    // Here the word was not the zone, so the zone is read again from the next word. 1 pm becomes
    // 13, and 12 pm stays 12.
    if (zone == "pm" || zone == "am") {
        if (zone == "pm" && hour < 12)
            hour += 12;
        skipBlanks(s, pos);
        if (pos < s.size() && s[pos] == '+')
            ++pos;
        // Long zone names contain blanks and takeWord stops at the first one, so the start is
        // remembered and the whole rest of the text is compared. Anything behind the name prevents
        // a match.
        const size_t zpos = pos;
        zone = takeWord(s, pos);
        if (zone.empty())
            zone = "gmt";
        if (zone == "eastern" || zone == "central" || zone == "pacific" || zone == "mountain") {
            const std::string rest = s.substr(zpos);
            for (int i = 0; i < 8; ++i)
                if (rest == kLongZones[i]) {
                    zone = kLongZoneAbbr[i];
                    break;
                }
        }
    }

    std::string offsetText;
    // zone is never empty here, because a missing one became "gmt". A name not found in kZones
    // counts as offset 0.
    if (zone[0] == '-' || std::isdigit(static_cast<unsigned char>(zone[0]))) {
        offsetText = zone;
    } else {
        offsetText = "0000";
        for (const ZoneEntry &z : kZones)
            if (zone == z.word) {
                offsetText = z.offset;
                break;
            }
    }
    bool negative = false;
    int offset = 0;
    if (!readOffset(offsetText, negative, offset))
        return fail();

    SysTime fields;
    // Values are capped before they are narrowed to 16 bits: year 67560 would otherwise wrap to
    // 2024 and look valid.
    fields.m_year = static_cast<uint16_t>(year > 65535 ? 65535 : year);
    fields.m_month = static_cast<uint16_t>(month + 1);
    fields.m_day = static_cast<uint16_t>(day);
    fields.m_hour = static_cast<uint16_t>(hour < 0 || hour > 65535 ? 65535 : hour);
    fields.m_minute = static_cast<uint16_t>(minute < 0 || minute > 65535 ? 65535 : minute);
    fields.m_second = static_cast<uint16_t>(second < 0 || second > 65535 ? 65535 : second);
    int64_t secs = 0;
    // Fields out of range (day 0, 31 April, hour 25) make no date: the read fails.
    if (!qbcal::systemTimeToUnix(fields, secs))
        return fail();
    // Local time minus offset is UTC, so a negative offset is added: 10:00 -0500 becomes 15:00.
    secs += negative ? offset : -offset;
    UnixTime ut;
    ut.m_seconds = secs;
    SysTime result;
    if (!ut.toSysTime(result))
        return fail();
    out = result;
    return true;
}

bool DateParser::parseIsoDate(const StringBuffer &text, SysTime &out) { return parseIsoDateText(text.getString(), out); }

// Needs a date as yyyy-mm-dd or yyyymmdd, a 'T' and a time with seconds; the zone is optional and
// defaults to UTC. Weekday and milliseconds are cleared even when the read fails, but the other
// fields are written only after all checks have passed.
bool DateParser::parseIsoDateText(const char *text, SysTime &out)
{
    out.m_dayOfWeek = 0;
    out.m_milliseconds = 0;
    const std::string s = text ? text : "";
    const size_t tpos = s.find('T');
    std::string datePart = s.substr(0, tpos);
    // Without this, scanNumber would take the hyphen in "2024-01-31" as a sign and read month -1.
    for (char &c : datePart)
        if (c == '-')
            c = ' ';
    int y = 0, m = 0, d = 0;
    // A single number means the compact form: "20240131" scans as one value, so it is split again
    // by the field widths 4, 2 and 2.
    int n = scanNumbers(datePart.c_str(), y, m, d);
    if (n == 1)
        n = std::sscanf(datePart.c_str(), "%04d%02d%02d", &y, &m, &d);
    if (n != 3)
        return false;
    // Fields out of range make no date (month 13, 30 February).
    if (y < 0 || y > 9999 || m < 1 || m > 12 || d < 1 || d > qbcal::daysInMonth(y, m))
        return false;

    const std::string after = tpos == std::string::npos ? std::string() : s.substr(tpos + 1);
    std::string timePart = after;
    // Cuts the zone off the time; after keeps the full text, because the zone is read from it
    // further down.
    timePart = timePart.substr(0, timePart.find('-'));
    timePart = timePart.substr(0, timePart.find('+'));
    if (!timePart.empty() && timePart.back() == 'Z')
        timePart.pop_back();
    for (char &c : timePart)
        if (c == ':')
            c = ' ';
    int hh = 0, mm = 0, ss = 0;
    // All three numbers are required, so "10:30" fails. In "10:30:45.250" the scan stops at the
    // point, and the fraction is dropped.
    if (scanNumbers(timePart.c_str(), hh, mm, ss) != 3)
        return false;
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59)
        return false;

    size_t zpos = after.find('+');
    if (zpos == std::string::npos)
        zpos = after.find('-');
    int zoneMinutes = 0;
    bool zoneNegative = false;
    if (zpos != std::string::npos) {
        std::string zone;
        // "+05:30" becomes "0530", the four-digit form for readZoneDigits. The '-' is kept, as the
        // sign is tested next.
        for (char c : after.substr(zpos))
            if (c != ':' && c != '+')
                zone += c;
        const char *p = zone.c_str();
        if (*p == '-') {
            zoneNegative = true;
            ++p;
        }
        int zh = 0, zm = 0;
        if (!readZoneDigits(p, zh, zm))
            return false;
        zoneMinutes = zh * 60 + zm;
    }
    out.m_year = static_cast<uint16_t>(y);
    out.m_month = static_cast<uint16_t>(m);
    out.m_day = static_cast<uint16_t>(d);
    out.m_dayOfWeek = static_cast<uint16_t>(dayOfWeek(y, m, d));
    // The time and the zone are each at most 1439 minutes, so the result lies between -1439 and
    // 2878 and a single day of carry is enough. 01:00 +02:00 gives -60, which becomes 1380: 23:00
    // on the day before. The date fields must already be set, since addDays moves them.
    int minutes = hh * 60 + mm + (zoneNegative ? zoneMinutes : -zoneMinutes);
    out.m_isLocal = 0;
    if (minutes < 0) {
        minutes += 1440;
        out.addDays(-1);
    } else if (minutes > 1439) {
        minutes -= 1440;
        out.addDays(1);
    }
    out.m_hour = static_cast<uint16_t>(minutes / 60);
    out.m_minute = static_cast<uint16_t>(minutes % 60);
    out.m_second = static_cast<uint16_t>(ss);
    out.m_isLocal = 0;
    return true;
}

// Changes its argument: a local date gets its daylight flag computed, and an out-of-range weekday
// or month is reset to Sunday or January so that the name tables are indexed within bounds.
void DateParser::formatRfc822(SysTime &date, StringBuffer &out)
{
    char zone[16] = "GMT";
    if (date.m_isLocal) {
        date.computeDaylightFlag();
        const int m = date.getUtcOffsetSeconds() / 60;
        // An offset of -330 minutes splits into -5 and 30 and prints as "-0530"; an offset of 0
        // keeps "GMT".
        if (m != 0)
            std::snprintf(zone, sizeof zone, "%+.2d%.2d", m / 60, std::abs(m) % 60);
    }
    if (date.m_dayOfWeek > 6)
        date.m_dayOfWeek = 0;
    if (date.m_month == 0 || date.m_month > 12)
        date.m_month = 1;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %d %02d:%02d:%02d %s", kDayWrite[date.m_dayOfWeek], date.m_day,
                  kMonthWrite[date.m_month - 1], date.m_year, date.m_hour, date.m_minute, date.m_second, zone);
    out.setString(buf);
}

void DateParser::currentGmtRfc822(StringBuffer &out)
{
    time_t now = time(nullptr);
    struct tm t {};
    gmtime_r(&now, &t);
    char buf[200];
    formatTimeStruct(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", t);
    out.setString(buf);
}

// A bad date answers false and leaves 2.0 in out, which is 1900-01-01. A bad hour, minute or
// second is replaced by 0 instead.
bool DateParser::toOleDate(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                           uint16_t second, double &out)
{
    out = 2.0;
    if (year > 9999 || month < 1 || month > 12)
        return false;
    if (second > 59)
        second = 0;
    if (minute > 59)
        minute = 0;
    if (hour > 23)
        hour = 0;
    const bool leap = isLeapYear(year);
    if (day < 1 || day > qbcal::daysInMonth(year, month))
        return false;
    // The division terms already include the leap day of the year itself, so it is taken back for
    // January and February. 1900-01-01 gives 693500 + 475 - 19 + 4 + 0 + 1 = 693961, and minus
    // 693959 that is day 2.
    long days = static_cast<long>(year) * 365 + year / 4 - year / 100 + year / 400 + kCumDays[month - 1] + day;
    if (leap && month <= 2)
        days -= 1;
    days -= 693959;
    const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before day 0 the fraction still counts forward in time but is subtracted from the number:
    // 06:00 on 1899-12-29 is -1.25.
    out = days >= 0 ? days + frac : days - frac;
    return true;
}

bool DateParser::fromOleDate(double ole, struct tm &out)
{
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(ole >= -657434.0 && ole <= 2958465.0))
        return false;
    // Half a second is added away from zero so that the cuts below round to the nearest second. A
    // value a hair under 0.25 would otherwise give 05:59:59 instead of 06:00:00.
    const double half = 0.5 / 86400.0;
    const double v = ole + (ole >= 0 ? half : -half);
    const int64_t whole = static_cast<int64_t>(v); // toward zero: the fraction is the time of day
    const double frac = std::fabs(v - static_cast<double>(whole));
    int secsOfDay = static_cast<int>(frac * 86400.0);
    if (secsOfDay > 86399)
        secsOfDay = 86399;
    const int64_t serial = whole + 693959; // days since 0000-12-31 of the OLE count
    int64_t y;
    unsigned m, d;
    qbcal::civilFromDays(whole + qbcal::daysFromCivil(1899, 12, 30), y, m, d);
    out = {};
    out.tm_year = static_cast<int>(y) - 1900;
    out.tm_mon = static_cast<int>(m) - 1;
    out.tm_mday = static_cast<int>(d);
    out.tm_hour = secsOfDay / 3600;
    out.tm_min = secsOfDay / 60 % 60;
    out.tm_sec = secsOfDay % 60;
    // serial is at least 36525 in the accepted range, so the remainder is not negative. Day 2
    // gives 693960 % 7 = 1, a Monday.
    out.tm_wday = static_cast<int>((serial - 1) % 7);
    out.tm_yday = static_cast<int>(qbcal::daysFromCivil(y, m, d) - qbcal::daysFromCivil(y, 1, 1));
    // A negative value says that it is not known whether daylight time applies.
    out.tm_isdst = -1;
    return true;
}

// Handles a small set of strftime's letters. Output that doesn't fit is cut off without notice;
// the result is terminated whenever size is above 0, and the answer is its length without the
// terminator. A null pattern gives an empty string.
size_t formatTimeStruct(char *buf, size_t size, const char *pattern, const struct tm &t)
{
    if (!buf || size == 0)
        return 0;
    size_t n = 0;
    auto put = [&](const char *s) {
        // n + 1 < size keeps one byte free for the terminator, here and in the main loop.
        while (*s && n + 1 < size)
            buf[n++] = *s++;
    };
    char tmp[16];
    for (const char *p = pattern ? pattern : ""; *p && n + 1 < size; ++p) {
        if (*p != '%' || !p[1]) {
            buf[n++] = *p;
            continue;
        }
        ++p;
        switch (*p) {
        case 'a':
            // The double remainder keeps the index within the table for negative values too: -1
            // becomes 6.
            put(kDayWrite[(t.tm_wday % 7 + 7) % 7]);
            break;
        case 'b':
            put(kMonthWrite[(t.tm_mon % 12 + 12) % 12]);
            break;
        case 'd':
            std::snprintf(tmp, sizeof tmp, "%02d", t.tm_mday);
            put(tmp);
            break;
        case 'Y':
            std::snprintf(tmp, sizeof tmp, "%04d", t.tm_year + 1900);
            put(tmp);
            break;
        case 'H':
            std::snprintf(tmp, sizeof tmp, "%02d", t.tm_hour);
            put(tmp);
            break;
        case 'M':
            std::snprintf(tmp, sizeof tmp, "%02d", t.tm_min);
            put(tmp);
            break;
        case 'S':
            std::snprintf(tmp, sizeof tmp, "%02d", t.tm_sec);
            put(tmp);
            break;
        default:
            // An unknown letter is copied together with its percent sign. The first byte fits by
            // the loop condition, but the second needs its own check.
            buf[n++] = '%';
            if (n + 1 < size)
                buf[n++] = *p;
        }
    }
    buf[n] = 0;
    return n;
}
