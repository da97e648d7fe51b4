#include "document/CalendarGrid.h"

#include "document/PictureObjList.h"
#include "pages/Kalendarium.h"
#include "platform/GraphicsPath.h"
#include "platform/TextFormat.h"

#include <QFont>
#include <QHash>
#include <QFontMetricsF>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>

namespace qb {

namespace {

constexpr int kSundayLines[] = {6, 13, 20, 27, 34};
constexpr int kMaxGridValue = 366;
// A poster is about 12000 page units high; the largest offered size is 1200 units.
constexpr qreal kMaxPageUnits = 1e6;
constexpr int kMaxEmSize = 10000;

// The month and year of a year page's month: `months` counted from January of
// `year`, January itself being 1. Codes and years come from files, so the sum is
// taken wide; a year beyond an int is outside the calendar like any other.
bool monthAfter(long long months, int year, int &month, int &outYear)
{
    const long long y = year + (months - 1) / 12;
    if (months < 1 || y > std::numeric_limits<int>::max())
        return false;
    month = int((months - 1) % 12 + 1);
    outYear = int(y);
    return true;
}

// Values from a broken layout or project file would otherwise ask for
// billions of cells; no calendar has more than a year of days in a row.
// Boxes are cut to whole units and sizes handed to the font engine: a box
// that is no number or far beyond any page, or an em size far beyond any
// offered size, is a damaged file too.
bool valuesInRange(const CPictureObjList &p)
{
    for (int v : {p.m_nGridSplit, p.m_nGridLines, p.m_nNotesSplit, p.m_nNotesLines})
        if (v < -kMaxGridValue || v > kMaxGridValue)
            return false;
    for (const QRectF *r : {&p.m_rcYear, &p.m_rcMonth, &p.m_rcGrid, &p.m_rcNotes})
        for (qreal v : {r->x(), r->y(), r->width(), r->height()})
            if (!(std::fabs(v) <= kMaxPageUnits))
                return false;
    for (int em : {p.m_nTitleFontSize, p.m_nWeekdayFontSize, p.m_nDayFontSize, p.m_nWeekNumberFontSize})
        if (em < -kMaxEmSize || em > kMaxEmSize)
            return false;
    return true;
}

bool isSundayLine(int line, int shift = 0)
{
    for (int s : kSundayLines)
        if (line == s - shift)
            return true;
    return false;
}

// The row and column of the index-th day cell of an R x C grid: along the rows
// when the grid is wider than high, else down the columns.
void gridCell(int index, int R, int C, int &row, int &col)
{
    const bool byRows = R < C;
    row = byRows ? index / C : index % R;
    col = byRows ? index % C : index / R;
}

qreal lineSpacing(const QString &family, int style, qreal em)
{
    QFont font(family);
    font.setPixelSize(std::max(1, int(std::lround(em))));
    font.setBold(style & FontBold);
    font.setItalic(style & FontItalic);
    font.setHintingPreference(QFont::PreferNoHinting);
    return QFontMetricsF(font).lineSpacing() * em / font.pixelSize();
}

// Lays text out in the box: lines at the "\n" breaks, each aligned horizontally
// (1 left, 2 centre, 3 right), the block aligned vertically (1 top, 2 middle,
// 3 bottom, anything else top). A box without size centres on its corner. When
// the family lacks the style, style + 1 and style + 2 are tried before the text
// is left out (false).
bool layText(GraphicsPath &path, const QString &text, const QString &family, int style, qreal em, const QRectF &box,
             int hAlign, int vAlign)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    // A style read from a file may be the largest int: it cannot be raised.
    for (int k = 0; k <= 2 && style <= std::numeric_limits<int>::max() - k; ++k) {
        const int st = style + k;
        GraphicsPath glyphs;
        const qreal spacing = lineSpacing(family, st, em);
        const qreal blockHeight = spacing * lines.size();
        qreal top = box.top();
        if (vAlign == 2)
            top += (box.height() - blockHeight) / 2;
        else if (vAlign == 3)
            top += box.height() - blockHeight;
        bool ok = true;
        for (int i = 0; i < lines.size() && ok; ++i) {
            const qreal w = measureTextWidth(lines[i], family, st, em);
            qreal x = box.left();
            if (hAlign == 2)
                x += (box.width() - w) / 2;
            else if (hAlign == 3)
                x += box.width() - w;
            ok = lines[i].isEmpty() ||
                 glyphs.addString(lines[i], family, st, em, QRectF(x, top + i * spacing, 0, 0), TextAlign::Near) ==
                     GpStatus::Ok;
        }
        if (ok) {
            path.addPath(glyphs);
            return true;
        }
    }
    return false;
}


// A page sets the same texts in boxes of the same size again and again (a year
// page's day numbers twelve times, the font fitting the same samples at the
// same sizes for every month), and every outline costs the font engine a glyph
// load. The outline depends on the box's size only; its corner moves it. So
// each text is laid out once per font, size and box size, at the origin, and
// translated into its box. Per thread, since fonts are per thread too.
struct LaidText {
    GraphicsPath glyphs;
    bool ok = false;
    // The outline's size, measured when first asked for: font fitting asks
    // for the same samples at the same sizes on every page.
    std::optional<QSizeF> size;
};

// What a laid-out text depends on. Numbers compare by their bits, as their
// exact text once did, so no two layouts share an entry.
struct LaidKey {
    QString text, family;
    int style, hAlign, vAlign;
    std::array<std::uint64_t, 3> numbers; // em, box width, box height

    bool operator==(const LaidKey &o) const
    {
        return numbers == o.numbers && style == o.style && hAlign == o.hAlign && vAlign == o.vAlign &&
               text == o.text && family == o.family;
    }
};

size_t qHash(const LaidKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.text, k.family, k.style, k.hAlign, k.vAlign, k.numbers[0], k.numbers[1], k.numbers[2]);
}

// The text laid out at the origin in a box of this size; the reference holds
// until the next call.
LaidText &laidOut(const QString &text, const QString &family, int style, qreal em, const QSizeF &boxSize, int hAlign,
                  int vAlign)
{
    thread_local QHash<LaidKey, LaidText> cache;
    LaidKey key{text, family, style, hAlign, vAlign,
                {std::bit_cast<std::uint64_t>(double(em)), std::bit_cast<std::uint64_t>(double(boxSize.width())),
                 std::bit_cast<std::uint64_t>(double(boxSize.height()))}};
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() >= 4096)
            cache.clear(); // a bound, not a policy: a calendar uses a few hundred
        LaidText laid;
        laid.ok = layText(laid.glyphs, text, family, style, em, QRectF(QPointF(0, 0), boxSize), hAlign, vAlign);
        it = cache.insert(std::move(key), std::move(laid));
    }
    return *it;
}

bool addText(GraphicsPath &path, const QString &text, const QString &family, int style, qreal em, const QRectF &box,
             int hAlign, int vAlign)
{
    const LaidText &laid = laidOut(text, family, style, em, box.size(), hAlign, vAlign);
    if (!laid.ok)
        return false;
    path.addPath(laid.glyphs, box.topLeft());
    return true;
}

QSizeF textSize(const QString &family, const QString &text, int em)
{
    LaidText &laid = laidOut(text, family, 0, em, QSizeF(0, 0), 2, 2);
    if (!laid.ok)
        return QSizeF(0, 0);
    if (!laid.size)
        laid.size = laid.glyphs.bounds().size();
    return *laid.size;
}

void addRect(GraphicsPath &path, qreal x, qreal y, qreal w, qreal h)
{
    QPainterPath p;
    p.addRect(x, y, w, h);
    path.addPainterPath(p);
}

int smallestOfferedAbove(int size)
{
    for (int s : CPictureObjList::m_anFontSizes)
        if (s > size)
            return s;
    return -1;
}

int largestOfferedNotAbove(int size, int count = int(CPictureObjList::m_anFontSizes.size()), bool strictly = false)
{
    int best = -1;
    for (int i = 0; i < count; ++i) {
        const int s = CPictureObjList::m_anFontSizes[size_t(i)];
        if (strictly ? s < size : s <= size)
            best = s;
    }
    return best;
}

} // namespace

// How the days of one month (or week) are laid out, and where the headers go.
struct CalendarGrid::Shape {
    int L = 0; // days of the month
    int wF = 0, wE = 0;
    int firstWeekday = 1; // platform weekday (1 Sunday) of the 1st
    int R = 0, C = 0;
    int dayRow = 0, dayCol = 0, wdRow = 0, wdCol = 0, wnRow = 0, wnCol = 0, extraRows = 0, extraCols = 0;
};

CalendarGrid::CalendarGrid(CPictureObjList &page, const QStringList *holidayDates)
    : m_page(page)
{
    // Each day of a page asks; a sorted list of numbers answers without
    // building a date text per day and comparing it with every holiday. Every
    // build of every page reads the same list: it is read once per thread
    // until it changes. A text that names no real day marks none.
    if (!holidayDates)
        return;
    thread_local QStringList readList;
    thread_local std::vector<long long> readKeys;
    if (readKeys.empty() || readList != *holidayDates) {
        readKeys.clear();
        readKeys.reserve(size_t(holidayDates->size()));
        for (const QString &date : *holidayDates)
            if (const std::optional<CalendarDate> d = dayFromDayMonthYear(date))
                readKeys.push_back(dateKey(d->day(), d->month(), d->year()));
        std::sort(readKeys.begin(), readKeys.end());
        readList = *holidayDates;
    }
    m_holidays = readKeys;
}

void CalendarGrid::place(GraphicsPath &path, const char *layer, const QString &text, const QString &family, int style,
                         int em, const QRectF &box, int hAlign, int vAlign)
{
    addText(path, text, family, style, em, box, hAlign, vAlign);
    if (m_trace)
        m_trace->push_back(PlacedText{QString::fromLatin1(layer), text, box, style});
}

int CalendarGrid::GetFittingFontSize(int width, int height, const QString &family, const QString &text)
{
    // Every page of a calendar fits the same samples into boxes of the same
    // size (the days' "88" of a year's 365 days in a handful of cell sizes):
    // each fit is made once per thread, as the outlines are.
    thread_local QHash<QString, int> fitted;
    const QString key = QStringLiteral("%1\x1f%2\x1f%3\x1f").arg(width).arg(height).arg(family) + text;
    if (const auto it = fitted.constFind(key); it != fitted.constEnd())
        return *it;
    if (fitted.size() >= 4096)
        fitted.clear(); // a bound, not a policy
    const int size = fitFontSize(width, height, family, text);
    fitted.insert(key, size);
    return size;
}

int CalendarGrid::fitFontSize(int width, int height, const QString &family, const QString &text)
{
    const int maxW = width / 3 * 2;
    const int maxH = height / 3 * 2;
    if (maxW < 0 || maxH < 0)
        return 0;
    auto fits = [&](int size) {
        const QSizeF b = textSize(family, text, size);
        return b.width() <= maxW && b.height() <= maxH;
    };
    // The outline grows with the em size, so the first size that fits counting
    // down from 499 is found from an estimate and checked against its neighbour,
    // in a few path builds instead of hundreds.
    const QSizeF big = textSize(family, text, 499);
    if (big.width() <= maxW && big.height() <= maxH)
        return 499;
    double ratio = std::numeric_limits<double>::infinity();
    if (big.width() > 0)
        ratio = std::min(ratio, maxW / big.width());
    if (big.height() > 0)
        ratio = std::min(ratio, maxH / big.height());
    int size = std::clamp(int(499 * ratio), 0, 498);
    while (size < 498 && fits(size + 1))
        ++size;
    while (size > 0 && !fits(size))
        --size;
    return size;
}

int CalendarGrid::layerEmSize(int &emField, int &pointsField, const QString &family, const QString &sample, int w,
                              int h, int autoBelow, AutoRule rule, bool cap, bool pointsFallback)
{
    // The fit depends on nothing but its inputs; the second and third fits of
    // a layer are the first one's result.
    const int fitted = GetFittingFontSize(w, h, family, sample);
    int em = emField;
    if (emField < autoBelow) {
        if (rule == AutoRule::FittedOnly) {
            em = fitted;
        } else {
            const int s = rule == AutoRule::SmallestAbove ? smallestOfferedAbove(fitted) : largestOfferedNotAbove(fitted);
            if (s >= 0)
                em = emField = s;
        }
    }
    const int points = largestOfferedNotAbove(fitted / 4, 29, true);
    if (points >= 0)
        pointsField = points;
    if (cap && em > 4 * pointsField)
        em = emField = 4 * pointsField;
    if (pointsFallback && pointsField == 0)
        pointsField = fitted;
    return em;
}

int CalendarGrid::GetMonthOfWeek(int day, int week, int year)
{
    if (day == 0) {
        const CalendarDate jan1(year, 1, 1);
        const int k = jan1.isoWeek() == 1 ? 0 : 7;
        return jan1.addDays(7 * week - jan1.isoWeekday() - 3 + k).month();
    }
    for (int m = 12; m >= 1; --m)
        if (CalendarDate(year, m, day).isoWeek() == week)
            return m;
    return 1;
}

int CalendarGrid::GetYearOfWeek(bool keepYear, int week, int year)
{
    if (keepYear)
        return year;
    const CalendarDate jan1(year, 1, 1);
    const int k = jan1.isoWeek() == 1 ? 0 : 7;
    return jan1.addDays(7 * week - jan1.isoWeekday() - 3 + k).year();
}

CalendarDate CalendarGrid::mondayOfWeek(int week, int year)
{
    const CalendarDate jan1(year, 1, 1);
    const int k = jan1.isoWeek() == 1 ? 0 : 7;
    return jan1.addDays(7 * week - jan1.isoWeekday() - 6 + k);
}

bool CalendarGrid::IsHoliday(int day, int month, int year) const
{
    return std::binary_search(m_holidays.begin(), m_holidays.end(), dateKey(day, month, year));
}

bool CalendarGrid::DrawTableLines(int rows, int cols, float rh, float cw, float x, float y, int mask)
{
    if (rows == 0 || cols == 0)
        return true;
    auto horizontalLine = [&](int k) { addRect(m_page.m_pathTable, x, y + k * rh, cols * cw + 3, 3); };
    auto verticalLine = [&](int k) { addRect(m_page.m_pathTable, x + k * cw, y, 3, rows * rh); };
    if (mask == 0 || mask == 63) {
        for (int k = 0; k <= rows; ++k)
            horizontalLine(k);
        for (int k = 0; k <= cols; ++k)
            verticalLine(k);
        return true;
    }
    if (mask & 32)
        for (int k = 1; k < rows; ++k)
            horizontalLine(k);
    if (mask & 16)
        for (int k = 1; k < cols; ++k)
            verticalLine(k);
    if (mask & 8)
        horizontalLine(0);
    if (mask & 4)
        horizontalLine(rows);
    if (mask & 2)
        verticalLine(cols);
    if (mask & 1)
        verticalLine(0);
    return true;
}

bool CalendarGrid::DrawWeekdayNames(int R, int C, float rh, float cw, float x, float y, int f, int hAlign, int vAlign,
                                    int endedAt)
{
    CPictureObjList &p = m_page;
    p.m_pathWeekdays.setFillMode(FillMode::Winding);
    const int em = layerEmSize(p.m_nWeekdayFontSize, p.m_nWeekdayFontPoints, p.m_strWeekdayFont,
                               p.m_astrWeekdayNames[1], int(cw), int(rh), 10, AutoRule::SmallestAbove, true, true);
    if (hAlign < 1 || hAlign > 3)
        return false;
    // The layouts whose days run on without a gap (one or two columns, one
    // row) name the weekdays from the first day beside them, as the days
    // layer counts them; the others always begin on a Monday.
    const int e = (C == 1 || C == 2 || C > 27) ? (f == 1 ? 6 : f - 2) : 0;
    auto name = [&](int n, QRectF cell) {
        n %= 7;
        if (n == 0)
            n = 7;
        place(p.m_pathWeekdays, "weekdays", p.m_astrWeekdayNames[n], p.m_strWeekdayFont, n == 7 ? FontBold : 0, em,
              cell, hAlign, vAlign);
        addRect(p.m_pathWeekdayCells, cell.x(), cell.y(), cell.width(), cell.height());
    };
    if (R < C) {
        for (int i = 0; i < C; ++i)
            name(i + 1 + e, QRectF(x + i * cw, y, cw, rh));
        if (C == 4 && vAlign != 2)
            for (int i = 0; i <= 2; ++i)
                name(i + e + 5, QRectF(x + i * cw, y + rh, cw, rh));
    } else {
        // Past the end of the column beside, the day in the row is the one a
        // column (R days) earlier; R % 7 back, kept positive for the wrap.
        for (int i = 0; i < R; ++i)
            name(i + 1 + e + (endedAt >= 0 && i >= endedAt ? 7 - R % 7 : 0), QRectF(x, y + i * rh, cw, rh));
    }
    return true;
}

bool CalendarGrid::DrawWeekNumbers(int R, int C, float rh, float cw, float x, float y, int w, int f)
{
    CPictureObjList &p = m_page;
    p.m_pathWeekdays.setFillMode(FillMode::Winding);
    const int em = layerEmSize(p.m_nWeekNumberFontSize, p.m_nWeekNumberFontPoints, p.m_strWeekNumberFont,
                               qb::FormatText(p.m_strWeekNumberForm, {53}), int(cw), int(rh), 10, AutoRule::SmallestAbove,
                               false, false);
    const int d = f == 1 ? 7 : f - 1;
    const bool lastIsWeekOne = p.m_nLastWeek == 1;
    int count = 0;
    int number = w;
    // The next number: 1 after a first number of the previous year's last week,
    // and 1 after 52 when the month's end lies in week 1 of the next year.
    auto next = [&](bool afterFiftyTwo) {
        if (count == 1 && number > 51)
            number = 1;
        else if (afterFiftyTwo && lastIsWeekOne && number == 52)
            number = 1;
        else
            ++number;
    };
    auto put = [&](QRectF cell) {
        place(p.m_pathWeekNumbers, "weeknumbers", qb::FormatText(p.m_strWeekNumberForm, {number}), p.m_strWeekNumberFont, 0,
              em, QRectF(cell.center(), QSizeF(0, 0)), 2, 2);
        addRect(p.m_pathWeekNumberCells, cell.x(), cell.y(), cell.width(), cell.height());
        ++count;
    };
    if (C == 1) {
        put(QRectF(x, y, cw, rh));
        for (int row = 8 - d; row < R; row += 7) {
            next(true);
            put(QRectF(x, y + row * rh, cw, rh));
        }
    } else if (R == 7 || C == 7) {
        const int n = R == 7 ? C : R;
        if (R == 7)
            addRect(p.m_pathWeekNumberCells, x - cw, y, cw, rh);
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                next(false);
            if (i == n - 1 && i > 0 && lastIsWeekOne)
                number = 1;
            put(R == 7 ? QRectF(x + i * cw, y, cw, rh) : QRectF(x, y + i * rh, cw, rh));
        }
    } else if (C <= 31) {
        put(QRectF(x, y, cw, rh));
        for (int col = 8 - d; col < C; col += 7) {
            next(true);
            put(QRectF(x + col * cw, y, cw, rh));
        }
    } else {
        return false;
    }
    return true;
}

bool CalendarGrid::DrawMonthDays(int R, int C, float rh, float cw, float x, float y, int m, int year, int hAlign,
                                 int vAlign)
{
    CPictureObjList &p = m_page;
    const int em = layerEmSize(p.m_nDayFontSize, p.m_nDayFontPoints, p.m_strDayFont, QStringLiteral("88"), int(cw),
                               int(rh), 8, AutoRule::LargestNotAbove, false, false);
    if (hAlign < 1 || hAlign > 3)
        return false;
    const CalendarDate first(year, m, 1);
    const int L = PDF_KALENDARIUM::GetDaysInMonth(year, m);
    const int s = first.isoWeekday() - 1;
    const bool continuous = C == 1 || C == 2 || C > 27;
    const int start = continuous ? 0 : s;
    const bool byRows = R < C;
    // The Sunday lines are columns (rows of days) or rows (columns of days); in a
    // continuous layout they move with the weekday of the 1st, and each further
    // column of a column layout starts two weekdays later.
    auto sundayShift = [&](int col) { return continuous ? s + (byRows ? 0 : 2 * col) : 0; };
    int k = -s;
    for (int index = 0; index < R * C; ++index) {
        int row, col;
        gridCell(index, R, C, row, col);
        ++k;
        const bool sunday = byRows ? isSundayLine(col, sundayShift(0)) : isSundayLine(row, sundayShift(col));
        addRect(sunday && k <= L ? p.m_pathHolidayCells : p.m_pathDayCells, x + col * cw, y + row * rh, cw, rh);
    }
    for (int day = 1; day <= L; ++day) {
        int row, col;
        gridCell(start + day - 1, R, C, row, col);
        const bool sunday = byRows ? isSundayLine(col, sundayShift(0)) : isSundayLine(row, sundayShift(col));
        placeDay(QRectF(x + col * cw, y + row * rh, cw, rh), day, m, year, sunday, em, hAlign, vAlign);
    }
    return true;
}

void CalendarGrid::placeDay(const QRectF &cell, int day, int month, int year, bool sunday, int em, int hAlign,
                            int vAlign)
{
    CPictureObjList &p = m_page;
    int style = 0;
    if (p.m_bShowYear && sunday) {
        style = FontBold;
    } else if (p.m_bShowYear && IsHoliday(day, month, year)) {
        addRect(p.m_pathHolidayCells, cell.x(), cell.y(), cell.width(), cell.height());
        style = FontBold;
    }
    place(p.m_pathDays, "days", QString::number(day), p.m_strDayFont, style, em, cell, hAlign, vAlign);
}

bool CalendarGrid::DrawWeekDays(int R, int C, float rh, float cw, float x, float y, int W, int year, int hAlign,
                                int vAlign)
{
    CPictureObjList &p = m_page;
    const int em = layerEmSize(p.m_nDayFontSize, p.m_nDayFontPoints, p.m_strDayFont, QStringLiteral("88"), int(cw),
                               int(rh), 8, AutoRule::LargestNotAbove, true, false);
    if (hAlign < 1 || hAlign > 3)
        return false;
    const CalendarDate monday = mondayOfWeek(W, year);
    const bool byRows = R < C;
    for (int index = 0; index < R * C; ++index) {
        int row, col;
        gridCell(index, R, C, row, col);
        bool sunday;
        if (byRows)
            sunday = (R == 2 && C == 4) ? (row == 1 && col == 2) : isSundayLine(col);
        else
            sunday = isSundayLine(row);
        addRect(sunday ? p.m_pathHolidayCells : p.m_pathDayCells, x + col * cw, y + row * rh, cw, rh);
    }
    for (int i = 0; i < 7; ++i) {
        int row, col;
        gridCell(i, R, C, row, col);
        const CalendarDate date = monday.addDays(i);
        placeDay(QRectF(x + col * cw, y + row * rh, cw, rh), date.day(), date.month(), date.year(),
                 isSundayLine(byRows ? col : row), em, hAlign, vAlign);
    }
    return true;
}

bool CalendarGrid::DrawMonthCaption(int m, int x, int y, int w, int h, bool vertical, int align)
{
    CPictureObjList &p = m_page;
    if (m > 12)
        m = 12;
    QString text = p.m_astrMonthNames[std::max(m, 0)];
    if (vertical) {
        QString broken;
        for (QChar c : text)
            broken += c + QLatin1Char('\n');
        text = broken;
    }
    int em = layerEmSize(p.m_nTitleFontSize, p.m_nTitleFontPoints, p.m_strTitleFont, text, w, h, 10,
                         AutoRule::FittedOnly, false, false);
    if (m_monthNamesEm > 0)
        em = std::min(em, m_monthNamesEm);
    if (align < 1 || align > 3)
        return false;
    place(p.m_pathTitle, "title", text, p.m_strTitleFont, 0, em, QRectF(x, y, w, h), align, 2);
    return true;
}

int CalendarGrid::monthNamesFitting(int em, int w, int h, bool vertical) const
{
    // Fitted as every calendar text is fitted to its box (two thirds of it),
    // which leaves each name a margin to its neighbours.
    const CPictureObjList &p = m_page;
    int fitting = em;
    for (int m = 1; m <= 12; ++m) {
        QString text = p.m_astrMonthNames[m];
        if (vertical) {
            QString broken;
            for (QChar c : text)
                broken += c + QLatin1Char('\n');
            text = broken;
        }
        fitting = std::min(fitting, GetFittingFontSize(w, h, p.m_strTitleFont, text));
    }
    return std::max(fitting, 1);
}

CalendarGrid::NamesBeside CalendarGrid::weekdayBesideNames(const Shape &sh, int month, int year) const
{
    const int pos = m_page.m_nWeekdayPos;
    // A column of names right of the days stands beside their last column.
    const bool right = pos != 1 && pos != 2 && pos != 3;
    int day = 1;
    if (right && sh.R >= sh.C && (sh.C == 1 || sh.C == 2))
        day = 1 + (sh.C - 1) * sh.R;
    if (day > sh.L)
        day = 1;
    NamesBeside beside;
    beside.firstWeekday = CalendarDate(year, month, day).weekdaySunday1();
    // A last column shorter than the others ends before the names do.
    if (day > 1 && day + sh.R - 1 > sh.L)
        beside.endedAt = sh.L - day + 1;
    return beside;
}

bool CalendarGrid::DrawYearCaption(int v, int x, int y, int w, int h, bool vertical, int align, bool yearPage)
{
    CPictureObjList &p = m_page;
    QString text = v <= 3000 ? QString::number(v) : QStringLiteral("%1/%2").arg(v / 2).arg((v + 1) / 2);
    if (vertical) {
        QString broken;
        for (QChar c : text)
            broken += c + QLatin1Char('\n');
        text = broken;
    }
    int em;
    if (yearPage) {
        em = GetFittingFontSize(w, h, p.m_strTitleFont, text);
    } else {
        em = layerEmSize(p.m_nTitleFontSize, p.m_nTitleFontPoints, p.m_strTitleFont, text, w, h, 10,
                         AutoRule::SmallestAbove, true, false);
    }
    if (align < 1 || align > 3)
        return false;
    place(p.m_pathTitle, "title", text, p.m_strTitleFont, 0, em, QRectF(x, y, w, h), align, 2);
    return true;
}

bool CalendarGrid::monthShape(int m, int y, bool yearPage, Shape &sh) const
{
    const int split = m_page.m_nGridSplit;
    const CalendarDate first(y, m, 1);
    const CalendarDate last(y, m, PDF_KALENDARIUM::GetDaysInMonth(y, m));
    sh = Shape();
    sh.L = last.day();
    sh.wF = first.isoWeek();
    sh.wE = last.isoWeek();
    sh.firstWeekday = first.weekdaySunday1();
    int n;
    if (sh.wF < 52 && sh.wE >= 2) {
        n = sh.wE - sh.wF + 1;
    } else if (sh.wF < 52) {
        // The month ends in week 1 of the next year: count to its last day outside week 1.
        int tries = 0;
        CalendarDate d = last.addDays(-1);
        while (d.isoWeek() == 1) {
            if (++tries > 10)
                return false;
            d = d.addDays(-1);
        }
        n = d.isoWeek() - sh.wF + 2;
    } else {
        n = sh.wE + 1;
    }
    if (split == 6) {
        sh.R = 7;
        sh.C = n;
    } else {
        sh.C = split;
        sh.R = (7 * n + split - 1) / split;
    }
    if (split == 1) {
        sh.C = 1;
        sh.R = yearPage ? 31 : sh.L;
    } else if (split == 2) {
        sh.R = 16;
    } else if (split == 31) {
        sh.C = sh.L;
        sh.R = 1;
    }
    return true;
}

void CalendarGrid::countHeaders(Shape &sh, bool yearPage)
{
    CPictureObjList &p = m_page;
    if (p.m_bShowWeekdays) {
        switch (p.m_nWeekdayPos) {
        case 0: p.m_bShowWeekdays = false; break;
        case 1: sh.dayRow = 1; sh.extraRows = 1; sh.wnRow = 1; break;
        case 2: sh.extraRows = 1; sh.wdRow = sh.R; break;
        case 3: sh.dayCol = 1; sh.extraCols = 1; sh.wnCol = 1; break;
        default: sh.extraCols = 1; sh.wdCol = sh.C; break;
        }
    }
    if (yearPage && !p.m_bShowWeekNumbers && p.m_rcGrid.y() == p.m_rcMonth.y() && p.m_nWeekNumberPos == 1)
        p.m_bShowWeekNumbers = true;
    if (p.m_bShowWeekNumbers) {
        switch (p.m_nWeekNumberPos) {
        case 0: p.m_bShowWeekNumbers = false; break;
        case 1: ++sh.dayRow; ++sh.extraRows; ++sh.wdRow; sh.wnRow = 0; break;
        case 2: ++sh.extraRows; sh.wnRow += sh.R; break;
        case 3: ++sh.dayCol; ++sh.extraCols; ++sh.wdCol; sh.wnCol = 0; break;
        default: ++sh.extraCols; sh.wnCol = sh.C; break;
        }
    }
    const int lines = p.m_nGridLines;
    if (lines > 0) {
        sh.dayRow += lines;
        sh.wdRow += lines;
        sh.wnRow += lines;
    }
    if (yearPage && p.m_nGridSplit == 1 && lines == 1) {
        sh.extraCols = 0;
        sh.wnCol = 0;
    }
}

void CalendarGrid::addHeaderRowsAndColumns(Shape &sh) const
{
    const CPictureObjList &p = m_page;
    if (p.m_bShowWeekdays)
        (p.m_nWeekdayPos == 1 || p.m_nWeekdayPos == 2 ? sh.R : sh.C) += 1;
    if (p.m_bShowWeekNumbers)
        (p.m_nWeekNumberPos == 1 || p.m_nWeekNumberPos == 2 ? sh.R : sh.C) += 1;
}

bool CalendarGrid::buildMonthPage()
{
    CPictureObjList &p = m_page;
    const int m = p.m_nMonthCode, y = p.m_nYear;
    const QRectF g = p.m_rcGrid;
    if (p.m_nGridSplit <= 0) {
        // Without a split there is no day grid to arrange; the captions stay.
        if (p.m_bShowYear)
            DrawYearCaption(y, int(p.m_rcYear.x()), int(p.m_rcYear.y()), int(p.m_rcYear.width()),
                            int(p.m_rcYear.height()), p.m_bYearVertical, p.m_nYearAlign, false);
        DrawMonthCaption(m, int(p.m_rcMonth.x()), int(p.m_rcMonth.y()), int(p.m_rcMonth.width()),
                         int(p.m_rcMonth.height()), p.m_bMonthVertical, p.m_nMonthAlign);
        return true;
    }
    Shape sh;
    if (!monthShape(m, y, false, sh))
        return false;
    countHeaders(sh, false);
    const float rh = float(g.height() / (sh.R + sh.extraRows));
    const float cw = float(g.width() / (sh.C + sh.extraCols));
    const float gx = float(g.x()), gy = float(g.y());
    p.m_nLastWeek = sh.wE;
    DrawMonthDays(sh.R, sh.C, rh, cw, gx + sh.dayCol * cw, gy + sh.dayRow * rh + 2, m, y, p.m_nGridAlign,
                  p.m_nGridVAlign);
    if (p.m_bShowWeekdays) {
        const NamesBeside beside = weekdayBesideNames(sh, m, y);
        DrawWeekdayNames(sh.R, sh.C, rh, cw, gx + sh.wdCol * cw, gy + sh.wdRow * rh + 2, beside.firstWeekday, 2, 2,
                         beside.endedAt);
    }
    if (p.m_bShowWeekNumbers)
        DrawWeekNumbers(sh.R, sh.C, rh, cw, gx + sh.wnCol * cw, gy + sh.wnRow * rh + 2, sh.wF, sh.firstWeekday);
    if (p.m_bShowYear)
        DrawYearCaption(y, int(p.m_rcYear.x()), int(p.m_rcYear.y()), int(p.m_rcYear.width()),
                        int(p.m_rcYear.height()), p.m_bYearVertical, p.m_nYearAlign, false);
    DrawMonthCaption(m, int(p.m_rcMonth.x()), int(p.m_rcMonth.y()), int(p.m_rcMonth.width()),
                     int(p.m_rcMonth.height()), p.m_bMonthVertical, p.m_nMonthAlign);
    addHeaderRowsAndColumns(sh);
    DrawTableLines(sh.R + p.m_nGridLines, sh.C, rh, cw, gx, gy, p.m_nGridFrame);
    if (p.m_nNotesSplit > 0 && sh.R + p.m_nNotesLines > 0) {
        const QRectF n = p.m_rcNotes;
        const int ncw = int(n.width() / p.m_nNotesSplit);
        DrawTableLines(sh.R + p.m_nNotesLines, p.m_nNotesSplit, rh, float(ncw), float(n.x()), float(n.y()),
                       p.m_nNotesFrame);
        addRect(p.m_pathNotes, n.x() - 1, n.y() + 1.2, ncw * p.m_nNotesSplit + 3,
                (sh.R + p.m_nNotesLines) * rh + 0.8);
    }
    return true;
}

bool CalendarGrid::buildYearPage()
{
    CPictureObjList &p = m_page;
    const QRectF g = p.m_rcGrid, n = p.m_rcNotes, mb = p.m_rcMonth;
    const float gx = float(g.x()), gy = float(g.y());
    const bool sideBySide = g.height() <= g.width();
    const int lines = p.m_nGridLines;
    const int split = p.m_nGridSplit;
    if (split <= 0)
        return true;
    bool twelfthInYear = true;
    for (int i = 0; i < 12; ++i) {
        int m = 0, y = 0;
        if (!monthAfter(static_cast<long long>(p.m_nMonthCode) - 1000 + i, p.m_nYear, m, y))
            return false;
        twelfthInYear = y == p.m_nYear;
        Shape sh;
        if (!monthShape(m, y, true, sh))
            return false;
        p.m_nLastWeek = sh.wE;
        countHeaders(sh, true);
        float rh, cw, dx = 0, dy = 0;
        if (sideBySide) {
            rh = float(g.height() / (sh.R + sh.extraRows));
            cw = float(g.width() / (sh.C + sh.extraCols) / 12);
            dx = i * cw * (sh.C + sh.extraCols);
        } else {
            rh = float(g.height() / (sh.R + sh.extraRows) / 12);
            cw = float(g.width() / (sh.C + sh.extraCols));
            dy = i * rh * (sh.R + sh.extraRows);
        }
        DrawMonthDays(sh.R, sh.C, rh, cw, gx + sh.dayCol * cw + dx, gy + sh.dayRow * rh + 2 + dy, m, y,
                      p.m_nGridAlign, p.m_nGridVAlign);
        if (p.m_bShowWeekdays) {
            const NamesBeside beside = weekdayBesideNames(sh, m, y);
            DrawWeekdayNames(sh.R, sh.C, rh, cw, gx + sh.wdCol * cw + dx, gy + sh.wdRow * rh + 2 + dy,
                             beside.firstWeekday, 2, 2, beside.endedAt);
        }
        if (sideBySide) {
            if (p.m_bShowWeekNumbers) {
                if (split == 1 && lines == 1) {
                    DrawWeekNumbers(sh.L, sh.C, rh, cw, gx + sh.wnCol * cw + dx + cw / 3, gy + sh.wnRow * rh + 2,
                                    sh.wF, sh.firstWeekday);
                    p.m_pathWeekNumberCells.clearPoints();
                } else {
                    DrawWeekNumbers(sh.R, sh.C, rh, cw, gx + sh.wnCol * cw + dx, gy + sh.wnRow * rh + 2, sh.wF,
                                    sh.firstWeekday);
                }
            }
            // Twelve names side by side: the page's title size would run
            // each into its neighbour's twelfth.
            if (i == 0 && p.m_nTitleFontSize >= 10)
                m_monthNamesEm = monthNamesFitting(p.m_nTitleFontSize, int(mb.width() / 12), int(mb.height()),
                                                   p.m_bMonthVertical);
            DrawMonthCaption(m, int(mb.x() + dx), int(mb.y()), int(mb.width() / 12), int(mb.height()),
                             p.m_bMonthVertical, p.m_nMonthAlign);
        } else {
            // One name a row: no name higher than the shortest month's row.
            if (p.m_nTitleFontSize >= 10) {
                const int fitting = monthNamesFitting(p.m_nTitleFontSize, int(mb.width()), int(rh), p.m_bMonthVertical);
                m_monthNamesEm = m_monthNamesEm > 0 ? std::min(m_monthNamesEm, fitting) : fitting;
            }
            DrawMonthCaption(m, int(mb.x()), int(mb.y() + dy), int(mb.width()), int(rh), p.m_bMonthVertical,
                             p.m_nMonthAlign);
        }
        if (i == 11 && p.m_bShowYear) {
            const int v = twelfthInYear ? p.m_nYear : p.m_nYear + (p.m_nYear + 1);
            DrawYearCaption(v, int(p.m_rcYear.x()), int(p.m_rcYear.y()), int(p.m_rcYear.width()),
                            int(p.m_rcYear.height()), p.m_bYearVertical, p.m_nYearAlign, true);
        }
        addHeaderRowsAndColumns(sh);
        if (split == 1 && lines == 1)
            sh.C = 1;
        if (sideBySide)
            DrawTableLines(sh.R + lines, sh.C, rh, cw, gx + i * cw * sh.C, gy, p.m_nGridFrame);
        else
            DrawTableLines(sh.R + lines, sh.C, rh, cw, gx, gy + i * rh * sh.R, p.m_nGridFrame);
        if (p.m_nNotesSplit <= 0 || p.m_nNotesLines <= 0)
            continue;
        if (sideBySide) {
            const float nrh = float(n.height() / p.m_nNotesLines);
            const float ncw = float(n.width() / p.m_nNotesSplit / 12);
            const float nx = float(n.x()) + i * ncw * p.m_nNotesSplit;
            DrawTableLines(p.m_nNotesLines, p.m_nNotesSplit, nrh, ncw, nx, float(n.y()), p.m_nNotesFrame);
            addRect(p.m_pathNotes, nx, n.y(), p.m_nNotesSplit * ncw, nrh + 0.8);
        } else {
            const float ncw = float(n.width() / p.m_nNotesSplit);
            const float ny = float(n.y()) + i * rh * sh.R;
            DrawTableLines(p.m_nNotesLines, p.m_nNotesSplit, rh + 0.9f, ncw, float(n.x()), ny, p.m_nNotesFrame);
            addRect(p.m_pathNotes, n.x(), ny, p.m_nNotesSplit * ncw, rh + 1.2);
        }
    }
    return true;
}

void CalendarGrid::buildWeekPage()
{
    CPictureObjList &p = m_page;
    const int W = p.m_nMonthCode - 100, y = p.m_nYear;
    const int split = p.m_nGridSplit, lines = p.m_nGridLines;
    const QRectF g = p.m_rcGrid, n = p.m_rcNotes;
    const float gx = float(g.x()), gy = float(g.y());
    Shape sh;
    sh.C = split;
    switch (split) {
    case 1: sh.R = 7; break;
    case 2: sh.R = 4; break;
    case 4: sh.R = 2; break;
    case 7: sh.R = 1; break;
    case 14:
    case 31: sh.C = 1; sh.R = 7; break;
    default: sh.R = 7; break;
    }
    if (sh.C <= 0)
        sh.C = 1; // no split: one column of seven days
    countHeaders(sh, false);
    const bool layoutA = split == 4 && lines == 2;
    const bool layoutB = !layoutA && split == 1 && lines == 0 && p.m_nNotesLines == 1 && p.m_nNotesSplit == 2;
    const bool layoutC = !layoutA && !layoutB && split == 7 && lines == 0 && p.m_nNotesSplit == 7;
    if (layoutA) {
        sh.dayRow = sh.dayCol = sh.wdRow = sh.wdCol = sh.extraRows = sh.extraCols = 0;
        sh.wnRow = 1;
        sh.wnCol = 3;
    } else if (layoutB) {
        sh.dayRow = 1, sh.dayCol = 0, sh.wdRow = 1, sh.wdCol = 1, sh.wnRow = 0, sh.wnCol = 0;
        sh.extraRows = 1, sh.extraCols = 1;
    } else if (layoutC) {
        sh.dayRow = sh.dayCol = sh.wdRow = sh.wdCol = sh.wnRow = sh.wnCol = sh.extraRows = sh.extraCols = 0;
    }
    const float rh = float(g.height() / (sh.R + sh.extraRows));
    const float cw = float(g.width() / (sh.C + sh.extraCols));
    DrawWeekDays(sh.R, sh.C, rh, cw, gx + sh.dayCol * cw, gy + sh.dayRow * rh + 2, W, y, p.m_nGridAlign,
                 p.m_nGridVAlign);
    const bool rowOfSeven = split == 7 && lines == 0 && p.m_nGridVAlign == 1 && p.m_nGridAlign == 1;
    if (p.m_bShowWeekdays) {
        int ha = 2, va = 2;
        if (layoutA)
            ha = 1, va = 1;
        else if (layoutB)
            ha = 3, va = 3;
        else if (rowOfSeven && p.m_nNotesSplit == 0)
            ha = 1, va = 3;
        else if (layoutC)
            ha = 1, va = 1;
        DrawWeekdayNames(sh.R, sh.C, rh, cw, gx + sh.wdCol * cw, gy + sh.wdRow * rh + 2, 2, ha, va);
    }
    if (p.m_bShowWeekNumbers) {
        float nrh = rh, ncw = cw;
        if (layoutA)
            nrh = rh / 2, ncw = cw / 2;
        else if (layoutB)
            nrh = rh / 2;
        else if (rowOfSeven)
            nrh = 2 * rh;
        DrawWeekNumbers(sh.R, sh.C, nrh, ncw, gx + sh.wnCol * cw, gy + sh.wnRow * rh + 2, W, 2);
    }
    if (p.m_bShowYear)
        DrawYearCaption(y, int(p.m_rcYear.x()), int(p.m_rcYear.y()), int(p.m_rcYear.width()),
                        int(p.m_rcYear.height()), p.m_bYearVertical, p.m_nYearAlign, false);
    DrawMonthCaption(GetMonthOfWeek(0, W, y), int(p.m_rcMonth.x()), int(p.m_rcMonth.y()), int(p.m_rcMonth.width()),
                     int(p.m_rcMonth.height()), p.m_bMonthVertical, p.m_nMonthAlign);
    addHeaderRowsAndColumns(sh);
    if (layoutA)
        sh.R = 0, sh.C = 4;
    else if (layoutB)
        sh.R = 8, sh.C = 2;
    else if (layoutC)
        sh.R = 1, sh.C = 7;
    DrawTableLines(sh.R + lines, sh.C, rh, cw, gx, gy, p.m_nGridFrame);
    if (layoutB || layoutC)
        sh.R = 0;
    const int notesRows = sh.R + p.m_nNotesLines;
    if (p.m_nNotesSplit > 0 && notesRows > 0) {
        const float nrh = float(n.height() / notesRows);
        const float ncw = float(n.width() / p.m_nNotesSplit);
        DrawTableLines(notesRows, p.m_nNotesSplit, nrh, ncw, float(n.x()), float(n.y()), p.m_nNotesFrame);
        addRect(p.m_pathNotes, n.x() + 1, n.y() + 1, p.m_nNotesSplit * ncw, notesRows * nrh);
    }
}

bool CalendarGrid::BuildCalendarGrid()
{
    CPictureObjList &p = m_page;
    p.m_nLastWeek = 0;
    for (GraphicsPath *path : {&p.m_pathTitle, &p.m_pathWeekdays, &p.m_pathDays, &p.m_pathTable,
                               &p.m_pathWeekNumbers, &p.m_pathWeekNumberCells, &p.m_pathWeekdayCells,
                               &p.m_pathHolidayCells, &p.m_pathDayCells, &p.m_pathNotes})
        path->reset();
    p.m_pathHolidayCells.setFillMode(FillMode::Winding);
    const int code = p.m_nMonthCode;
    if (code == 0 || code == -1 || !valuesInRange(p))
        return false;
    try {
        if (code >= 101 && code <= 999) {
            buildWeekPage();
            return true;
        }
        if (code >= 1001)
            return buildYearPage();
        return buildMonthPage();
    } catch (const std::logic_error &) {
        // A month code outside the table or a year outside 1970-3000.
        return false;
    }
}

bool CalendarGrid::SetPageCaptions(int W, int H, const QString &left, const QString &right)
{
    if (left.isEmpty() && right.isEmpty())
        return true;
    CPictureObjList &p = m_page;
    p.m_pathTable.reset();
    const int mx = (W / 2) * 10 / 100;
    const int my = (H / 2) * 10 / 100;
    const int rows = (H - my - 70) / 70;
    const int leftX = mx / 2 + 45, rightX = (W + mx) / 2;
    // The columns are as wide as half the page is high; on a page taller than
    // wide the right one would run past the edge, so it then ends as far from
    // the right edge as the left one starts from the left (lines are 3 longer).
    int columnWidth = H / 2 - my;
    if (rightX + columnWidth + 3 > W)
        columnWidth = std::max(0, W - leftX - rightX - 3);
    DrawTableLines(rows, 1, 70, float(columnWidth), float(leftX), float(my / 2 + 70), 36);
    DrawTableLines(rows, 1, 70, float(columnWidth), float(rightX), float(my / 2 + 70), 36);
    const QString arial = QStringLiteral("Arial");
    place(p.m_pathTable, "captions", left, arial, 0, 70, QRectF(mx / 2 + 27, my, 0, 0), 1, 2);
    place(p.m_pathTable, "captions", right, arial, 0, 70, QRectF(W - mx / 2 - 34, my, 0, 0), 3, 2);
    return true;
}

QSize CalendarGrid::GetGridCellSize() const
{
    const CPictureObjList &p = m_page;
    const int code = p.m_nMonthCode;
    int month, year = p.m_nYear;
    if (!valuesInRange(p))
        return QSize(0, 0);
    try {
        if (code <= 100) {
            month = code;
        } else if (code <= 999) {
            const CalendarDate jan1(year, 1, 1);
            month = jan1.addDays(7 * (code - 100) - 2 - jan1.weekdaySunday1()).month();
        } else {
            month = code - 1000;
            if (month > 12 && !monthAfter(month, year, month, year))
                return QSize(0, 0);
        }
        Shape sh;
        if (p.m_nGridSplit <= 0 || !monthShape(month, year, false, sh))
            return QSize(0, 0);
        int headerRows = 0, headerCols = 0;
        if (p.m_bShowWeekdays && p.m_nWeekdayPos != 0)
            (p.m_nWeekdayPos == 1 || p.m_nWeekdayPos == 2 ? headerRows : headerCols) += 1;
        if (p.m_bShowWeekNumbers && p.m_nWeekNumberPos != 0)
            (p.m_nWeekNumberPos == 1 || p.m_nWeekNumberPos == 2 ? headerRows : headerCols) += 1;
        return QSize(int(p.m_rcGrid.width() / (sh.C + headerCols)), int(p.m_rcGrid.height() / (sh.R + headerRows)));
    } catch (const std::logic_error &) {
        return QSize(0, 0);
    }
}

} // namespace qb
