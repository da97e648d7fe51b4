// "qbtool generate calendar": a calendar generated from a folder of pictures
// as the calendar wizard generates one, without a window: the format, the
// start, the first design, the recommended layout and every picture of the
// folder in name order.
#include "DocSession.h"
#include "Generate.h"

#include "document/PictureObjList.h"
#include "platform/Clock.h"
#include "wizards/CalendarChoices.h"
#include "wizards/CalendarGenerator.h"

#include "pages/CalendarTime.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

const char *const kCalendarUsage =
    "generate calendar FOLDER OUT.qka --format CODE --start YYYY-MM|YYYY-Www [--today YYYY-MM-DD]   "
    "(a calendar of the folder's pictures, as the wizard generates it)";

int usageCalendar()
{
    // Exit code 2 marks a command line that cannot be used, 1 (from fail) a run that failed.
    std::fprintf(stderr, "usage: qbtool %s\n", kCalendarUsage);
    return 2;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "qbtool generate: %s\n", text.toUtf8().constData());
    return 1;
}

// Accepts one to four digits and nothing else, so std::stoi can neither throw nor overflow: "07"
// gives 7, while "-1", "" and "12345" are refused. On refusal out keeps its old value.
bool number(const std::string &s, int &out)
{
    if (s.empty() || s.size() > 4)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    out = std::stoi(s);
    return true;
}

int generate(const QbArgs &a)
{
    if (a.size() < 2)
        return usageCalendar();
    std::string code, start, todayText;
    // Options are read in pairs of name and value, so a name left without a value at the end gives
    // the usage text.
    for (size_t i = 2; i < a.size(); i += 2) {
        if (i + 1 >= a.size())
            return usageCalendar();
        if (a[i] == "--format")
            code = a[i + 1];
        else if (a[i] == "--start")
            start = a[i + 1];
        else if (a[i] == "--today")
            todayText = a[i + 1];
        else
            return usageCalendar();
    }
    if (code.empty() || start.empty())
        return usageCalendar();
    // A fixed default instead of the real day, so the same command does not depend on when it is
    // run.
    QDate today(2026, 6, 1);
    if (!todayText.empty()) {
        today = QDate::fromString(QString::fromStdString(todayText), Qt::ISODate);
        if (!today.isValid())
            return usageCalendar();
    }
    // The length and the separators tell the two forms apart: "2026-W07" has 8 characters,
    // "2026-07" has 7.
    const bool weekForm = start.size() == 8 && start[4] == '-' && start[5] == 'W';
    const bool monthForm = start.size() == 7 && start[4] == '-';
    int year = 0, period = 0;
    // The form is tested first because substr throws when it starts beyond the end of a short
    // text. The period starts after the "W" at index 6, or at index 5 for a month: "2026-W07"
    // gives 2026 and 7.
    if ((!weekForm && !monthForm) || !number(start.substr(0, 4), year) || !number(start.substr(weekForm ? 6 : 5), period))
        return usageCalendar();
    const QString out = QString::fromLocal8Bit(a[1].c_str());
    if (!out.endsWith(QLatin1String(".qka"), Qt::CaseInsensitive))
        return usageCalendar();
    const QString folder = QString::fromLocal8Bit(a[0].c_str());
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("no picture folder %1").arg(folder));
    // The wizard offers these years; the pages reach a year back and two ahead.
    if (year < qb::wizard::kFirstWizardYear || year >= qb::wizard::kFirstWizardYear + qb::wizard::kWizardYears)
        return fail(QStringLiteral("start year outside %1 to %2")
                        .arg(qb::wizard::kFirstWizardYear)
                        .arg(qb::wizard::kFirstWizardYear + qb::wizard::kWizardYears - 1));

    // Set before the session and the project exist, so that what they read from this clock is
    // already the chosen day.
    qb::setFixedNow(QDateTime(today, QTime(12, 0)));
    DocSession session("generate");
    auto doc = session.newProject(QStringLiteral("/kalender"));
    if (!doc)
        return 1;

    using namespace qb::wizard;
    CalendarFormatChoices formats;
    InitCalendarFormats(formats, *doc);
    const int f = DocSession::formatWithCode(*doc, QString::fromStdString(code));
    if (f < 0) {
        std::fprintf(stderr, "qbtool generate: no calendar format with the code %s\n", code.c_str());
        return 2;
    }
    // Tells ChooseCalendarFormat whether the index is in the list of normal formats; it was only
    // looked up by code, not picked from a list.
    const bool normal = std::find(formats.normalFormats.begin(), formats.normalFormats.end(), f) !=
                        formats.normalFormats.end();
    // Format 0 is chosen already: choosing it again changes nothing, so its
    // page count and periods are set as a list choice would set them.
    formats.m_nSelectedItem = -1;
    ChooseCalendarFormat(formats, *doc, f, normal);
    // Whether START must name a week or a month depends on the format, so this can be checked only
    // once the format is chosen.
    const bool weekCalendar = IsWeekCalendar(*doc);
    if (weekCalendar != weekForm) {
        std::fprintf(stderr, "qbtool generate: %s is a %s calendar: START is %s\n", code.c_str(),
                     weekCalendar ? "week" : "month", weekCalendar ? "YYYY-Www" : "YYYY-MM");
        return 2;
    }
    // An ISO year has 52 or 53 weeks, so the upper limit depends on the year: W53 exists in 2026
    // but not in 2025. Months always end at 12.
    int periods = 12;
    try {
        periods = weekForm ? qb::isoWeeksInYear(year) : 12;
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (period < 1 || period > periods)
        return fail(weekForm ? QStringLiteral("%1 has no week %2").arg(year).arg(period)
                             : QStringLiteral("no month %1").arg(period));

    // The start page: year, month or week, the first design.
    ChooseStartYear(*doc, year - kFirstWizardYear);
    // Both choices count from zero: the year as its distance from the first wizard year, the
    // period one less than typed, so month 7 is passed as 6.
    ChooseStartPeriod(*doc, period - 1);
    CalendarStartChoices startChoices;
    ActivateStartPage(startChoices, *doc);

    CalendarLayoutChoices layout;
    ActivateLayoutPage(layout, *doc);
    if (!FormatHasLayouts(*doc))
        return fail(QStringLiteral("the format %1 offers no layout").arg(QString::fromStdString(code)));

    CalendarPictureChoices pictures;
    // The scan leaves bare file names in m_wizardPictures. They are joined to the absolute folder,
    // so the stored paths do not depend on the working folder.
    doc->ScanPictureFolder(QFileInfo(folder).absoluteFilePath(), true);
    for (const QString &name : doc->m_wizardPictures)
        pictures.chosen << QFileInfo(folder).absoluteFilePath() + QLatin1Char('/') + name;
    // The number per page comes from the layout chosen above and must be in the struct before the
    // page count is worked out from it.
    pictures.m_nPicturesPerPage = CalendarPicturesPerPage(*doc, layout.m_nPosition);
    UpdateCalendarPageCount(pictures, *doc);

    CalendarGeneratorInput in;
    in.designFile = startChoices.m_strDesignFile;
    in.background = startChoices.m_crBackground;
    in.pageCount = pictures.m_nPageCount;
    in.picturesPerPage = pictures.m_nPicturesPerPage;
    in.layoutPosition = layout.m_nPosition;
    in.pictures = pictures.chosen;
    in.askReport = false;
    doc->m_bWizardFinished = true;
    const CalendarGenerated result = GenerateCalendar(*doc, in);
    if (result != CalendarGenerated::Done)
        return fail(QStringLiteral("the calendar was not generated"));
    // Generation may leave another page current; the project goes back to its first page, and its
    // page size and calendar pages are brought up to date before saving.
    doc->m_nCurrentPage = 0;
    doc->SetPageSize();
    doc->RebuildCalendarPages();
    if (!doc->OnSaveDocument(out))
        return fail(QStringLiteral("cannot write %1").arg(out));
    return 0;
}

} // namespace

static QbGenerateKind calendarKind("calendar", kCalendarUsage, generate);
