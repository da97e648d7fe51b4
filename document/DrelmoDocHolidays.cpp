// Holidays of a calendar: the dated list "holiday.csv" and the rule file
// "holidays_public.xml" of the language folder, and the ISO week arithmetic.
// Dates are kept as "dd.mm.yyyy" text; the calendar grid compares them as text.
#include "document/DrelmoDoc.h"
#include "pages/CatalogueXml.h"
#include "pages/CalendarTime.h"
#include "pages/Kalendarium.h"
#include "platform/Clock.h"
#include "platform/DirList.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <stdexcept>

using tinyxml2::XMLElement;

namespace {

// Every year outside the calendar's range fails alike, whatever the date's other parts.
void requireCalendarYear(int year)
{
    if (year < qb::kFirstCalendarYear || year > qb::kLastCalendarYear)
        throw qb::CalendarRangeError("year outside the calendar range");
}

// A holiday that names no day of the calendar is left out alone: the log
// says which, and the holidays before and after it stay.
void skipped(const char *source, const QString &what, const QString &name)
{
    qWarning("quenbrook: holiday %s \"%s\" (%s) names no day of the calendar; it is left out", source,
             qPrintable(what), qPrintable(name));
}

} // namespace

bool CDrelmoDoc::ReadHolidayFile(const QString &path, QStringList &dates, QStringList &names)
{
    const QString real = qb::findPathCaseInsensitive(path);
    QFile f(real);
    if (real.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = qb::decodeTextFile(f.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        QString date, name;
        qb::splitAtSemicolon(line, date, name);
        // A date in numbers that names no day ("101.02.2027" would count on
        // into March) is left out; any other text is kept and never matches.
        if (qb::looksLikeDayMonthYear(date) && !qb::dayFromDayMonthYear(date)) {
            skipped("date", date, name);
            continue;
        }
        dates.append(date);
        names.append(name);
    }
    return true;
}

void CDrelmoDoc::LoadHolidayList()
{
    ReadHolidayFile(m_strResFolder + QStringLiteral("holiday.csv"), m_holidayDates, m_holidayNames);
    // A week calendar spans the turn of the year on both sides.
    if (m_formats[0].m_nMinPages <= 50) {
        LoadHolidays(m_nHolidayCountry, m_nStartYear);
    } else {
        for (int y = m_nStartYear - 1; y <= m_nStartYear + 2; ++y)
            LoadHolidays(m_nHolidayCountry, y);
    }
}

void CDrelmoDoc::LoadHolidays(int country, int year)
{
    m_nHolidayRuleCount = 0;
    if (year <= 1900)
        year = qb::today().year() + 1;

    qb::CatalogueXml x;
    const XMLElement *root = x.load(m_strResFolder + QStringLiteral("holidays_public.xml"))
                                 ? x.root("HOLIDAYS_PUBLIC")
                                 : nullptr;
    if (!root)
        return;
    for (const XMLElement *item = root->FirstChildElement("HOLIDAYS_PUBLIC_ITEM"); item;
         item = item->NextSiblingElement("HOLIDAYS_PUBLIC_ITEM")) {
        if (qb::parseInt(x.attribute(item, "country_id")) != country)
            continue;
        const QString rule = x.attribute(item, "rule");
        const QString name = x.attribute(item, "text");
        // Each rule on its own: one that names no day of this year is left
        // out, and the rules after it are read all the same.
        try {
            if (rule.startsWith(QLatin1Char('w'))) {
                // "w1>=25.05.": the first Monday (ISO weekday 1-7) on or after
                // 25 May - a country's holidays that fall on a weekday, such
                // as the last Monday of a month, whatever the year.
                const int weekday = qb::parseInt(rule.mid(1, 1));
                const int day = qb::parseInt(rule.mid(4, 2)), month = qb::parseInt(rule.mid(7, 2));
                if (weekday < 1 || weekday > 7 || rule.mid(2, 2) != QLatin1String(">=") ||
                    !qb::isCalendarDay(year, month, day)) {
                    skipped("rule", rule, name);
                    continue;
                }
                const qb::CalendarDate from(year, month, day);
                m_holidayDates.append(from.addDays((weekday - from.isoWeekday() + 7) % 7).toDayMonthYear());
                m_holidayNames.append(name);
                if (m_nHolidayRuleCount < kHolidayRules)
                    m_strHolidayRules[m_nHolidayRuleCount++] = rule;
                continue;
            }
            const qsizetype o = rule.indexOf(QLatin1Char('o'));
            if (o < 0) {
                const QString date = rule + QString::number(year);
                if (!qb::dayFromDayMonthYear(date)) {
                    skipped("rule", rule, name);
                    continue;
                }
                m_holidayDates.append(date);
                m_holidayNames.append(name);
                continue;
            }
            // "o+39", "o+-2", "oj0": the character after 'o' belongs to the
            // prefix, a 'j' there asks for the Orthodox Easter.
            const bool julian = rule.mid(o + 1, 1) == QLatin1String("j");
            const int offset = qb::parseInt(rule.mid(o + 2));
            requireCalendarYear(year);
            PDF_KALENDARIUM k;
            int d = 0, m = 0, y = year;
            // No Easter date known for this year, or an offset that leaves the calendar.
            if (!k.GetEasterSunday(d, m, y, julian) || !k.AddDays(y, m, d, offset) || !qb::isCalendarDay(y, m, d)) {
                skipped("rule", rule, name);
                continue;
            }
            m_holidayDates.append(qb::CalendarDate(y, m, d).toDayMonthYear());
            m_holidayNames.append(name);
            if (m_nHolidayRuleCount < kHolidayRules)
                m_strHolidayRules[m_nHolidayRuleCount++] = rule;
        } catch (const std::exception &) {
            skipped("rule", rule, name);
        }
    }
}

int CDrelmoDoc::GetWeeksInYear(int year)
{
    requireCalendarYear(year);
    return qb::isoWeeksInYear(year);
}

int CDrelmoDoc::GetIsoWeek(const QDate &date)
{
    requireCalendarYear(date.year());
    return qb::CalendarDate(date.year(), date.month(), date.day()).isoWeek();
}
