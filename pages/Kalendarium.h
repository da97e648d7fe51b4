// The designer's small date calculator: Easter Sunday (Western, or the
// Orthodox Easter carried into the Gregorian calendar), day numbers counted
// from 1 January of year 1, month lengths and the shift of a date by days.
// The holiday reader builds one per Easter rule.
//
// Month lengths are valid for the years 1970 to 3000 only, the range the
// program's calendar time covers; outside it they throw std::out_of_range
// (a year before 1900 or a month outside 1-12: std::invalid_argument). The
// holiday reader stops at the first such error.
#pragma once

class PDF_KALENDARIUM {
public:
    // False outside 1583-2299 (nothing written).
    bool GetEasterSunday(int &day, int &month, int &year, bool julian) const;
    bool JulianToGregorian(int &day, int &month, int &year) const;
    // False when the start date is invalid or the result would lie before day 1.
    bool AddDays(int &year, int &month, int &day, int days) const;
    int GetDayNumber(int year, int month, int day) const;
    static int GetDaysThroughYear(int year);
    static int GetDaysInYear(int year);
    static int GetDaysBeforeMonth(int year, int month);
    static int GetDaysInMonth(int year, int month);
};
