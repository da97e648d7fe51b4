// Renders a calendar page to PNG: a month, week or year page of a calendar
// layout, with holidays, drawn as the designer draws calendar pages.
#include "Command.h"
#include "GuiApp.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "pages/ProductType.h"
#include "document/CalendarGrid.h"
#include "document/CalendarPageSetup.h"
#include "pages/LayoutReader.h"
#include "platform/DataFolder.h"
#include "platform/TextCodec.h"
#include "netlib/base/NumberText.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What parse() fills from the arguments. Zero in month, week, yearFrom or year, like an empty out,
// means the option was not given, and the final test in parse() relies on that.
struct GridOptions {
    std::string layout = "1p001.lpk", out, holidayFile;
    int month = 0, week = 0, yearFrom = 0, year = 0;
    int width = 2480, height = 3508; // A4 portrait in page units
    double scale = 0.2;
    bool weekNumbers = true, showYear = true, table = true, trace = false;
    QStringList holidays;
};

// Takes a whole decimal number and leaves out untouched when it refuses. The end pointer must
// reach the terminating null, so "12a" fails on its 'a'. The range test also catches strtol's
// clamped result for huge input and keeps the cast to int lossless.
bool gridNumber(const std::string &s, int &out)
{
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < -100000 || v > 100000)
        return false;
    out = int(v);
    return true;
}

bool parse(const QbArgs &a, GridOptions &o)
{
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string &k = a[i];
        const bool hasValue = i + 1 < a.size();
        const std::string v = hasValue ? a[i + 1] : std::string();
        // An option that needs a value starts out failed when it is the last argument; the
        // branches below can only keep or clear ok, never raise it.
        bool ok = hasValue;
        if (k == "--month")
            ok = ok && gridNumber(v, o.month);
        else if (k == "--week")
            ok = ok && gridNumber(v, o.week);
        else if (k == "--year-page")
            ok = ok && gridNumber(v, o.yearFrom);
        else if (k == "--year")
            ok = ok && gridNumber(v, o.year);
        else if (k == "--layout")
            o.layout = v;
        else if (k == "--out")
            o.out = v;
        else if (k == "--size") {
            // Splits at the first 'x': "2480x3508" gives 2480 and 3508, while "10x20x30" fails
            // because "20x30" is not a whole number. The npos test has to come first, since the
            // substr calls rely on a real position.
            const size_t x = v.find('x');
            ok = ok && x != std::string::npos && gridNumber(v.substr(0, x), o.width) && gridNumber(v.substr(x + 1), o.height) &&
                 o.width > 0 && o.height > 0 && o.width <= 20000 && o.height <= 20000;
        } else if (k == "--scale") {
            ok = ok && readDouble(v, o.scale) && o.scale > 0 && o.scale <= 1;
        } else if (k == "--holiday")
            o.holidays << QString::fromStdString(v);
        else if (k == "--holidays")
            o.holidayFile = v;
        else if (k == "--trace") {
            // Flags take no value, so they leave through continue, past both the ok test and the
            // extra step over a value.
            o.trace = true;
            continue;
        } else if (k == "--no-week-numbers" || k == "--no-year" || k == "--no-table") {
            (k == "--no-week-numbers" ? o.weekNumbers : k == "--no-year" ? o.showYear : o.table) = false;
            continue;
        } else
            return false;
        if (!ok)
            return false;
        // Steps over the value just used, so that it is not read as an option itself.
        ++i;
    }
    // Adds the three comparisons as 0 or 1, so exactly one kind of page must be chosen: --month 3
    // with --week 5 gives 2 and is refused, and --month 0 counts as no month.
    return !o.out.empty() && o.year != 0 && (o.month != 0) + (o.week != 0) + (o.yearFrom != 0) == 1;
}

} // namespace

static QbCommand cmdGrid(
    "grid",
    "grid (--month M | --week W | --year-page FIRST-MONTH) --year Y --out FILE.png [--layout NAME.lpk] "
    "[--size WxH] [--scale S] [--holiday DD.MM.YYYY]... [--holidays holiday.csv] [--no-week-numbers] [--no-year] "
    "[--no-table] [--trace]   (--trace: one line per text placed: layer, text, box, style)",
    [](const QbArgs &a) {
        GridOptions o;
        if (!parse(a, o))
            return qbUsage("grid");
        QStringList holidayNames;
        if (!o.holidayFile.empty() &&
            !CDrelmoDoc::ReadHolidayFile(QString::fromStdString(o.holidayFile), o.holidays, holidayNames)) {
            return qbFail("grid", "cannot read %s", o.holidayFile.c_str());
        }
        // Qt needs its GUI application object before fonts can be used, so this comes ahead of the
        // grid and the painter.
        auto app = qbGuiApp();

        LayoutRecord layout;
        const QString path = qb::dataPath(QStringLiteral("Layouts/Kalender/") + QString::fromStdString(o.layout));
        if (!qb::readLayoutFile(path, layout)) {
            return qbFail("grid", "cannot read layout %s", path.toUtf8().constData());
        }
        CPictureObjList page;
        qb::setCalendarGeometry(page, layout, o.width, o.height);
        // One number carries both the kind of page and its position: month 5 stays 5, week 5
        // becomes 105, and a year page starting in month 5 becomes 1005.
        page.m_nMonthCode = o.month ? o.month : o.week ? 100 + o.week : 1000 + o.yearFrom;
        page.m_nYear = o.year;
        page.m_bShowWeekNumbers = o.weekNumbers;
        page.m_bShowYear = o.showYear;
        page.m_bShowTable = o.table;
        page.m_bFillHolidayCells = true;
        page.m_bFillWeekdayCells = true;
        page.m_clrWeekdayCells = 0xEEEEEE;
        page.m_clrTable = 0x808080;
        page.m_clrTitle = 0x402000;
        qb::CalendarGrid grid(page, &o.holidays);
        std::vector<qb::PlacedText> placed;
        // Set before the build, so that placed can be read after it; it is handed over on every
        // run, and --trace decides only whether it is printed.
        grid.setTrace(&placed);
        if (!grid.BuildCalendarGrid()) {
            return qbFail("grid", "no calendar for this page");
        }
        // The cast drops fractions: at the default scale 2480 by 3508 page units give 496 by 701
        // pixels, the height being cut from 701.6.
        QImage image(int(o.width * o.scale), int(o.height * o.scale), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is written; a QPainter should be
            // finished with its device before that is used elsewhere.
            QPainter painter(&image);
            // Drawing stays in page units, hence the unscaled width and height passed to Draw.
            painter.scale(o.scale, o.scale);
            page.Draw(ProductCalendar, &painter, o.width, o.height, false, true, false);
        }
        std::string why;
        if (!qbWritePng(image, o.out, &why))
            return qbFail("grid", "%s", why.c_str());
        // Runs only once the PNG is written. Line breaks inside a text become '|' so that each
        // placed text keeps to one output line.
        if (o.trace)
            for (const qb::PlacedText &t : placed)
                std::printf("%s\t%s\t%s,%s,%s,%s\t%d\n", t.layer.toUtf8().constData(),
                            QString(t.text).replace(QLatin1Char('\n'), QLatin1Char('|')).toUtf8().constData(),
                            fixedText(t.box.x(), 1).c_str(), fixedText(t.box.y(), 1).c_str(),
                            fixedText(t.box.width(), 1).c_str(), fixedText(t.box.height(), 1).c_str(), t.style);
        std::printf("%s\t%d\t%d\tlast week %d\tday em %d\tweekday em %d\n", o.out.c_str(), image.width(),
                    image.height(), page.m_nLastWeek, page.m_nDayFontSize, page.m_nWeekdayFontSize);
        return 0;
    });
