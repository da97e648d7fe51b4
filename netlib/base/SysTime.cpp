/*
 * Converts points in time between calendar fields, Unix seconds, OLE dates and file times counted
 * in 100 ns units since 1601. UTC conversions mostly use the day arithmetic at the top, while
 * local time goes through the C library, after the time zone has been set up once. The m_isLocal
 * flag of a SysTime decides which of the two ways toUnixTime64 takes, so it must match the fields.
 * A daylight value of -1 means not yet determined; the functions that refill a record set it back
 * to that, and computeDaylightFlag works it out on demand.
 */
#include "netlib/base/SysTime.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/DateParser.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace qbcal {

// Howard Hinnant's days-from-civil: exact for the whole int64 range we use.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // The year is taken to begin in March, so January and February count to the year before and a
    // leap day is the last day of its year.
    y -= m <= 2;
    // Rounds down for negative years too, so yoe is always 0 to 399. An era is 400 years, or
    // 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: for
    // April 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 1 March of year 0 to 1970-01-01. For that date era is 4
    // and doe is 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the final correction it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year, which undoes the shift made in
    // daysFromCivil.
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

int daysInMonth(int year, int month)
{
    static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && DateParser::isLeapYear(year))
        return 29;
    return len[month - 1];
}

void ensureTimeZoneInit()
{
    // tzset twice is harmless, so a plain flag suffices.
    static std::atomic<bool> done{false};
    // localtime_r, unlike localtime, need not read the time zone setting by itself, so tzset has
    // to run before it.
    if (!done.load(std::memory_order_acquire)) {
        tzset();
        done.store(true, std::memory_order_release);
    }
}

bool localtimeCopy(int64_t t, struct tm &out)
{
    ensureTimeZoneInit();
    time_t tt = static_cast<time_t>(t);
    return localtime_r(&tt, &out) != nullptr;
}

// mktime normalises the caller's fields in place and fills in tm_isdst, which computeDaylightFlag
// relies on. Its error result -1 looks the same as the second before 1970 began.
int64_t mktimeLocal(struct tm &fields)
{
    ensureTimeZoneInit();
    return static_cast<int64_t>(mktime(&fields));
}

} // namespace qbcal

namespace {

} // namespace

// SYSTEMTIME-style fields read as UTC; false when Windows would refuse them
// (the range checks of SystemTimeToFileTime).
bool qbcal::systemTimeToUnix(const SysTime &t, int64_t &out)
{
    if (t.m_year < 1601 || t.m_month < 1 || t.m_month > 12 || t.m_day < 1 ||
        t.m_day > qbcal::daysInMonth(t.m_year, t.m_month) || t.m_hour > 23 || t.m_minute > 59 ||
        t.m_second > 59 || t.m_milliseconds > 999)
        return false;
    // Milliseconds are checked above but do not enter the result. For 1970-01-02 01:00:00 this is
    // (1 * 24 + 1) * 3600 = 90000.
    out = ((qbcal::daysFromCivil(t.m_year, t.m_month, t.m_day) * 24 + t.m_hour) * 60 + t.m_minute) * 60 + t.m_second;
    return true;
}

namespace {

// Fields read as UTC without range checks (normalising arithmetic), for the
// local-time offset computation where the fields came from the C library.
int64_t utcFieldsLoose(const SysTime &t)
{
    int64_t y = t.m_year;
    // A month or day of 0 is read as 1. A day past the end of the month simply runs on, so 32
    // January counts as 1 February.
    int64_t mon = t.m_month ? t.m_month : 1;
    return ((qbcal::daysFromCivil(y, static_cast<unsigned>(mon), 1) + (t.m_day ? t.m_day - 1 : 0)) * 24 + t.m_hour) * 3600 +
           t.m_minute * 60 + t.m_second;
}

struct tm toTm(const SysTime &t)
{
    struct tm tmv {};
    tmv.tm_sec = t.m_second;
    tmv.tm_min = t.m_minute;
    tmv.tm_hour = t.m_hour;
    tmv.tm_mday = t.m_day;
    tmv.tm_mon = t.m_month - 1;
    tmv.tm_year = t.m_year - 1900;
    tmv.tm_wday = t.m_dayOfWeek;
    // -1 leaves it to mktime to find out whether daylight saving time applies.
    tmv.tm_isdst = -1;
    return tmv;
}

// Leaves m_isLocal, the option bytes and m_daylight alone; callers set those to suit the source of
// the fields.
void setFromTm(SysTime &t, const struct tm &tmv)
{
    t.m_year = static_cast<uint16_t>(tmv.tm_year + 1900);
    t.m_month = static_cast<uint16_t>(tmv.tm_mon + 1);
    t.m_dayOfWeek = static_cast<uint16_t>(tmv.tm_wday);
    t.m_day = static_cast<uint16_t>(tmv.tm_mday);
    t.m_hour = static_cast<uint16_t>(tmv.tm_hour);
    t.m_minute = static_cast<uint16_t>(tmv.tm_min);
    // A leap second is reported as 60, which systemTimeToUnix would refuse, so it becomes 59.
    t.m_second = static_cast<uint16_t>(tmv.tm_sec > 59 ? 59 : tmv.tm_sec);
    t.m_milliseconds = 0;
}

void setNow(SysTime &t, bool local)
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmv {};
    if (local) {
        qbcal::localtimeCopy(ts.tv_sec, tmv);
    } else {
        time_t tt = ts.tv_sec;
        gmtime_r(&tt, &tmv);
    }
    setFromTm(t, tmv);
    // Has to follow setFromTm, which sets the milliseconds to 0.
    t.m_milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    t.m_isLocal = local ? 1 : 0;
    t.m_opt[0] = 1;
    t.m_opt[1] = 1;
    t.m_opt[2] = 0;
    t.m_daylight = -1;
}

constexpr int64_t kFileTimeEpochSeconds = 11644473600LL; // 1601-01-01 to 1970-01-01
// The same distance in 100 ns units: 11644473600 * 10000000.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

} // namespace

void SysTime::clear()
{
    m_year = m_month = m_dayOfWeek = m_day = m_hour = m_minute = m_second = m_milliseconds = 0;
    m_isLocal = 0;
    m_opt[0] = 1;
    m_opt[1] = 1;
    m_opt[2] = 0;
    m_daylight = -1;
}

void SysTime::getCurrentGmt() { setNow(*this, false); }
void SysTime::getCurrentLocal() { setNow(*this, true); }

// The option bytes keep their values, since SystemTimeFields has nothing to fill them from.
void SysTime::fromSystemTime(const SystemTimeFields &st, bool isLocal)
{
    m_year = st.wYear;
    m_month = st.wMonth;
    m_dayOfWeek = st.wDayOfWeek;
    m_day = st.wDay;
    m_hour = st.wHour;
    m_minute = st.wMinute;
    m_second = st.wSecond;
    m_milliseconds = st.wMilliseconds;
    m_isLocal = isLocal ? 1 : 0;
    m_daylight = -1;
}

void SysTime::toSystemTime(SystemTimeFields &st) const
{
    st.wYear = m_year;
    st.wMonth = m_month;
    st.wDayOfWeek = m_dayOfWeek;
    st.wDay = m_day;
    st.wHour = m_hour;
    st.wMinute = m_minute;
    st.wSecond = m_second;
    st.wMilliseconds = m_milliseconds;
}

int64_t SysTime::toUnixTime64() const
{
    if (!m_isLocal) {
        int64_t s = 0;
        if (qbcal::systemTimeToUnix(*this, s))
            return s;
        // Fields Windows would refuse: fall back to normalising arithmetic
        // rather than an arbitrary value.
        return utcFieldsLoose(*this);
    }
    struct tm tmv = toTm(*this);
    return qbcal::mktimeLocal(tmv);
}

void SysTime::toUnixTime(UnixTime &out) const
{
    out.m_seconds = toUnixTime64();
    out.m_opt[0] = m_opt[0];
    out.m_opt[1] = m_opt[1];
    out.m_opt[2] = m_opt[2];
}

void SysTime::toLocalTime()
{
    if (m_isLocal)
        return;
    struct tm tmv {};
    // If the C library cannot convert the time, the record stays unchanged and still counts as
    // UTC.
    if (!qbcal::localtimeCopy(toUnixTime64(), tmv))
        return;
    setFromTm(*this, tmv);
    m_isLocal = 1;
    m_daylight = -1;
}

int SysTime::getUtcOffsetSeconds() const
{
    SysTime local(*this);
    if (!local.m_isLocal)
        local.toLocalTime();
    struct tm tmv = toTm(local);
    int64_t asLocal = qbcal::mktimeLocal(tmv);
    // Reading the local fields as if they were UTC and subtracting the true time leaves the
    // offset, positive east of Greenwich: 13:00 in a UTC+1 zone is really 12:00 UTC, which gives
    // 3600.
    return static_cast<int>(utcFieldsLoose(local) - asLocal);
}

void SysTime::computeDaylightFlag()
{
    // A value already worked out is kept, so code that changes the fields must set m_daylight back
    // to -1. The fields are taken as local time.
    if (m_daylight != -1)
        return;
    struct tm tmv = toTm(*this);
    tmv.tm_yday = 0;
    qbcal::mktimeLocal(tmv);
    m_daylight = tmv.tm_isdst;
}

double SysTime::toOleDate() const
{
    double d = 2.0;
    DateParser::toOleDate(m_year, m_month, m_day, m_hour, m_minute, m_second, d);
    return d;
}

double SysTime::toLocalOleDate()
{
    // Changes this record to local time for good, not just for the result.
    toLocalTime();
    return toOleDate();
}

void SysTime::fromOleDate(double ole)
{
    struct tm tmv {};
    // A value that DateParser refuses turns the record into the current UTC time; an accepted one
    // is marked as local.
    if (!DateParser::fromOleDate(ole, tmv)) {
        getCurrentGmt();
        return;
    }
    clear();
    setFromTm(*this, tmv);
    m_isLocal = 1;
}

void SysTime::addDays(int n)
{
    // Keep what the record says about itself (local or UTC, option bytes):
    // moving a date by days does not change its meaning.
    const uint8_t local = m_isLocal;
    const uint8_t o0 = m_opt[0], o1 = m_opt[1], o2 = m_opt[2];
    // An OLE date counts in days, so adding n moves the date by n days, backwards if negative. The
    // round trip resets the flag and the option bytes, hence the copies above.
    fromOleDate(toOleDate() + n);
    m_isLocal = local;
    m_opt[0] = o0;
    m_opt[1] = o1;
    m_opt[2] = o2;
    m_daylight = -1;
}

// Compares the fields as they stand, with no conversion between local and UTC, so both records
// should be of the same kind.
bool SysTime::isAfter(const SysTime &other) const { return toOleDate() > other.toOleDate(); }

uint64_t UnixTime::toFileTime() const
{
    return static_cast<uint64_t>(m_seconds + kFileTimeEpochSeconds) * 10000000ULL;
}

void UnixTime::fromFileTime(uint64_t fileTime)
{
    // Whatever lies below a full second is lost.
    m_seconds = (static_cast<int64_t>(fileTime) - kFileTimeUnixEpoch) / 10000000LL;
}

bool UnixTime::toSysTime(SysTime &out) const
{
    // FileTimeToSystemTime covers 1601 to 30827.
    const int64_t days = (m_seconds >= 0 ? m_seconds : m_seconds - 86399) / 86400;
    // days is rounded down, so secs is always 0 to 86399. For -1 second, days is -1 and secs is
    // 86399, which gives 1969-12-31 23:59:59.
    const int64_t secs = m_seconds - days * 86400;
    int64_t y;
    unsigned mo, d;
    qbcal::civilFromDays(days, y, mo, d);
    // Clearing comes before the range check, so a failed call leaves an empty record and not old
    // fields. It also marks the result as UTC.
    out.clear();
    if (y < 1601 || y > 30827)
        return false;
    out.m_year = static_cast<uint16_t>(y);
    out.m_month = static_cast<uint16_t>(mo);
    out.m_day = static_cast<uint16_t>(d);
    // days % 7 can be as low as -6; adding 11 keeps the sum positive. Day 0 gives 11 % 7 = 4,
    // Thursday when Sunday is 0.
    out.m_dayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    out.m_hour = static_cast<uint16_t>(secs / 3600);
    out.m_minute = static_cast<uint16_t>(secs / 60 % 60);
    out.m_second = static_cast<uint16_t>(secs % 60);
    out.m_opt[0] = m_opt[0];
    out.m_opt[1] = m_opt[1];
    out.m_opt[2] = m_opt[2];
    return true;
}

// This and unixToFileTimeHigh return the two halves of one 64-bit value, so both must be given the
// same seconds.
uint32_t unixToFileTimeLow(int64_t seconds)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds * 10000000LL + kFileTimeUnixEpoch));
}

uint32_t unixToFileTimeHigh(int64_t seconds)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds * 10000000LL + kFileTimeUnixEpoch) >> 32);
}

void getCurrentFileTimeBytes(DataBuffer &out)
{
    out.clear();
    // The clock is read once for both halves; two readings could fall on either side of a carry.
    // The eight bytes go out lowest first, in whole seconds.
    const int64_t now = static_cast<int64_t>(time(nullptr));
    unsigned char b[8];
    const uint32_t lo = unixToFileTimeLow(now), hi = unixToFileTimeHigh(now);
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<unsigned char>(lo >> (8 * i));
        b[4 + i] = static_cast<unsigned char>(hi >> (8 * i));
    }
    out.append(b, 8);
}
