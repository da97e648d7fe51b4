// The program's small date calculator: Easter Sunday (Western, or the Orthodox
// Easter carried into the Gregorian calendar), day numbers counted from
// 1 January of year 1, year and month lengths and the shift of a date by days.
// The holiday reader builds one per Easter-relative rule. No operation keeps
// state (all are static, callable on an object or the class); the five
// parameters are plain stored values.
//
// Month lengths, weekdays and everything built on them (day numbers, AddDays
// with a non-zero shift, the Julian conversion, the n-th weekday) work only
// for the years 1970 to 3000 and throw qb::CalendarArgumentError or
// qb::CalendarRangeError (both std::logic_error) outside them.
#pragma once

class PDF_KALENDARIUM {
public:
    PDF_KALENDARIUM() = default;
    virtual ~PDF_KALENDARIUM() = default;

    // False (nothing written) for a year outside 1583-2299. With bJulian the
    // Orthodox Easter is computed and returned as a Gregorian date.
    static bool GetEasterSunday(int &nDay, int &nMonth, int &nYear, bool bJulian);
    // Converts a Julian-calendar date to the Gregorian calendar in place.
    static bool JulianToGregorian(int &nDay, int &nMonth, int &nYear);
    // Moves the date to the n-th given weekday (1 Sunday ... 7 Saturday) on or
    // after it; true when that lies in the same month. Arguments out of range:
    // false, date unchanged.
    static bool GetNthWeekday(int &nDay, int &nMonth, int &nYear, int nWeekday, int n);
    // False, date unchanged, for an invalid start date or a result before day 1.
    static bool AddDays(int &nYear, int &nMonth, int &nDay, int nDays);
    // Days from 1 January of year 1 (day 1); 0 for a day outside the month.
    static int GetDayNumber(const int &nYear, const int &nMonth, const int &nDay);
    static int GetDaysThroughYear(int nYear);
    static int GetDaysInYear(int nYear);
    static int GetDaysBeforeMonth(int nYear, int nMonth);
    static int GetDaysInMonth(int nYear, int nMonth);
    static double MmToPixels300(double mm);
    static int GetDigitValue(char c);

    // Each stores the new value unless it is -1 and returns the parameter.
    int Param1(int nValue);
    int Param2(int nValue);
    int Param4(int nValue);
    int Param5(int nValue);
    // Stores only when bStore is 1.
    int Param3(int nValue, int bStore);

private:
    int m_nParam1 = 0;
    int m_nParam2 = 0;
    int m_nParam3 = 0;
    int m_nParam4 = 0;
    int m_nParam5 = 0;
};
