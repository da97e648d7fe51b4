// Calendar dates (SysTime) and seconds since 1970 (UnixTime).
//
// What callers must know:
// - Both are plain values; copy them freely. Seconds are signed 64-bit, so
//   dates after 2038 and before 1970 convert like any other.
// - A SysTime says whether its fields are local time or UTC (isLocal). The
//   conversions to seconds honour that flag; comparisons (isAfter) and OLE
//   dates take the fields as they stand.
// - The three option bytes mean nothing here; they ride along unchanged
//   through every conversion between SysTime and UnixTime.
// - Local time follows the C library's time-zone data (TZ), initialised once.
#pragma once
#include <cstdint>
#include <ctime>

class DataBuffer;
class UnixTime;

// The first eight fields have the layout of the Windows SYSTEMTIME record.
struct SystemTimeFields {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

class SysTime {
public:
    SysTime() { clear(); }
    void clear();
    void copyFrom(const SysTime &other) { *this = other; }

    void getCurrentGmt();
    void getCurrentLocal();
    void fromSystemTime(const SystemTimeFields &st, bool isLocal);
    void toSystemTime(SystemTimeFields &st) const;

    // Seconds since 1970 of this date (local dates through the time-zone data).
    void toUnixTime(UnixTime &out) const;
    int64_t toUnixTime64() const;
    time_t toTimeT() const { return static_cast<time_t>(toUnixTime64()); }

    // A UTC date becomes the same instant in local time; a local one stays.
    void toLocalTime();
    // Seconds by which local time is ahead of UTC at this date.
    int getUtcOffsetSeconds() const;
    void computeDaylightFlag();

    double toOleDate() const;
    double toLocalOleDate();
    // Outside the OLE range (years 100 to 9999) the current UTC time is set.
    void fromOleDate(double ole);
    void addDays(int n);
    bool isAfter(const SysTime &other) const;

    uint16_t m_year;
    uint16_t m_month;
    uint16_t m_dayOfWeek;
    uint16_t m_day;
    uint16_t m_hour;
    uint16_t m_minute;
    uint16_t m_second;
    uint16_t m_milliseconds;
    uint8_t m_isLocal;
    uint8_t m_opt[3];
    int m_daylight; // -1 until determined, else the C library's tm_isdst
};

class UnixTime {
public:
    UnixTime() { clear(); }
    void clear()
    {
        m_seconds = 0;
        m_opt[0] = 1;
        m_opt[1] = 1;
        m_opt[2] = 0;
    }

    // FILETIME: 100-ns intervals since 1601-01-01 UTC.
    uint64_t toFileTime() const;
    void fromFileTime(uint64_t fileTime);
    void fromFileTimeParts(uint32_t low, uint32_t high) { fromFileTime((static_cast<uint64_t>(high) << 32) | low); }
    // A UTC SysTime; false (out cleared) beyond the calendar's range.
    bool toSysTime(SysTime &out) const;

    int64_t m_seconds;
    uint8_t m_opt[3];
};

uint32_t unixToFileTimeLow(int64_t seconds);
uint32_t unixToFileTimeHigh(int64_t seconds);
// Empties out and appends the current UTC time as a FILETIME count in 8
// little-endian bytes, from whole seconds.
void getCurrentFileTimeBytes(DataBuffer &out);

// Calendar arithmetic shared by the date code (proleptic Gregorian).
namespace qbcal {
// Days since 1970-01-01 of a civil date; month 1..12 (other values are not checked).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);
void civilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d);
int daysInMonth(int year, int month);
// The fields read as UTC, with the range checks Windows applies (years from
// 1601, valid month, day, hour, minute, second); false when they fail.
bool systemTimeToUnix(const SysTime &t, int64_t &out);
// The C library's time-zone data is read once per process before local conversions.
void ensureTimeZoneInit();
// Local broken-down time of a 64-bit time value; false when the C library cannot.
bool localtimeCopy(int64_t t, struct tm &out);
// Seconds since 1970 of local fields (tm_isdst -1 lets the C library decide).
int64_t mktimeLocal(struct tm &fields);
} // namespace qbcal
