// Reading and writing date texts: RFC 822 style dates (which also accepts
// ISO 8601), the RFC 822 writer, OLE automation dates and a small
// strftime-style formatter. All texts are English.
//
// What callers must know:
// - parseRfc822Date answers a UTC date. A failed read leaves the current local
//   time in the record (callers that go on anyway hold "now"), except for a
//   text that is empty or ends after its day name, which leaves it untouched.
// - Zone words outside the fixed table count as GMT.
// - Stateless; any thread may call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

class StringBuffer;
class SysTime;

class DateParser {
public:
    DateParser() = default;
    virtual ~DateParser() = default;

    static bool parseRfc822Date(const char *text, SysTime &out);
    static bool parseIsoDate(const StringBuffer &text, SysTime &out);
    static bool parseIsoDateText(const char *text, SysTime &out);
    // Repairs a day of week above 6 and a month outside 1..12 in the record.
    static void formatRfc822(SysTime &date, StringBuffer &out);
    static void currentGmtRfc822(StringBuffer &out);

    // Invalid input gives false and 2.0.
    static bool toOleDate(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                          uint16_t second, double &out);
    // Accepts -657434 to 2958465 (years 100 to 9999). tm_year is years since 1900.
    static bool fromOleDate(double ole, struct tm &out);

    static int dayOfWeek(int year, int month, int day);
    static int leapDaysBefore(int year);
    static bool isLeapYear(int year);
};

// strftime-style writing with %a %b %d %Y %H %M %S only; stops at the end of
// the buffer (always NUL-terminated when size > 0). Answers the characters written.
size_t formatTimeStruct(char *buf, size_t size, const char *pattern, const struct tm &t);
