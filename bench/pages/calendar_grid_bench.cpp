// Building calendar grids: the font-fitting search runs for every text layer of
// every page, so a whole calendar is the unit that matters to the user (the
// wizard's generator and a change of fonts rebuild all pages at once).
#include "document/PictureObjList.h"
#include "document/CalendarGrid.h"
#include "document/CalendarPageSetup.h"
#include "pages/CalendarTime.h"
#include "pages/LayoutReader.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <array>
#include <iterator>
#include <limits>
#include <utility>
#include <memory>

namespace {

LayoutRecord layout(const char *name)
{
    LayoutRecord l;
    qb::readLayoutFile(QString(QB_SOURCE_DIR) + "/data/Layouts/Kalender/" + name, l);
    return l;
}

// A new calendar of count slots: slot 0 the cover, then the pages' month codes.
std::vector<std::unique_ptr<CPictureObjList>> calendar(const LayoutRecord &l, int count, bool weeks)
{
    std::vector<std::unique_ptr<CPictureObjList>> pages;
    const int weeksIn2016 = qb::isoWeeksInYear(2016);
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<CPictureObjList>();
        qb::setCalendarGeometry(*p, l, 2480, 3508);
        p->m_bShowWeekNumbers = true;
        p->m_nYear = 2016;
        if (i == 0)
            p->m_nMonthCode = 0;
        else if (!weeks)
            p->m_nMonthCode = i;
        else if (i <= weeksIn2016)
            p->m_nMonthCode = 100 + i;
        else
            p->m_nMonthCode = 100 + i - weeksIn2016, p->m_nYear = 2017;
        pages.push_back(std::move(p));
    }
    return pages;
}

void buildAll(benchmark::State &state, const char *layoutName, int count, bool weeks)
{
    const LayoutRecord l = layout(layoutName);
    const QStringList holidays = {"01.01.2016", "25.03.2016", "28.03.2016", "05.05.2016", "25.12.2016"};
    for (auto _ : state) {
        state.PauseTiming();
        auto pages = calendar(l, count, weeks); // fresh pages: every font size is fitted
        state.ResumeTiming();
        for (auto &p : pages)
            benchmark::DoNotOptimize(qb::CalendarGrid(*p, &holidays).BuildCalendarGrid());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_WeekCalendar56Pages(benchmark::State &state) { buildAll(state, "2p002.lpk", 56, true); }
void BM_MonthCalendar13Pages(benchmark::State &state) { buildAll(state, "1p001.lpk", 13, false); }

void BM_YearPage(benchmark::State &state)
{
    const LayoutRecord l = layout("3p001.lpk");
    for (auto _ : state) {
        CPictureObjList p;
        qb::setCalendarGeometry(p, l, 2480, 3508);
        p.m_nMonthCode = 1001;
        p.m_nYear = 2016;
        benchmark::DoNotOptimize(qb::CalendarGrid(p).BuildCalendarGrid());
    }
}

// Month codes and years from a damaged file at the ends of an int: each build
// is refused, and should be refused at once rather than after counting months.
void BM_ExtremeMonthCodesAndYears(benchmark::State &state)
{
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    const std::pair<int, int> cases[] = {{big, 2016}, {big, big},   {1001, big},   {1001, small}, {small, 2016},
                                         {big - 11, 0}, {5, big},   {5, small},    {120, big}};
    for (auto _ : state) {
        for (const auto &[code, year] : cases) {
            CPictureObjList p;
            p.m_nMonthCode = code;
            p.m_nYear = year;
            p.m_nGridSplit = 7;
            p.m_rcGrid = QRectF(100, 2000, 2100, 1200);
            p.m_bShowWeekNumbers = true;
            qb::CalendarGrid grid(p);
            benchmark::DoNotOptimize(grid.BuildCalendarGrid());
            benchmark::DoNotOptimize(grid.GetGridCellSize());
        }
    }
    state.SetItemsProcessed(state.iterations() * int(std::size(cases)));
}

void BM_FittingFontSize(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qb::CalendarGrid::GetFittingFontSize(300, 280, "Arial", "88"));
}

BENCHMARK(BM_WeekCalendar56Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthCalendar13Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtremeMonthCodesAndYears)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FittingFontSize)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
