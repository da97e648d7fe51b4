// The "." and ".." records of every directory carry a recording date like
// the other records: "." the directory's own, ".." its parent's, the root's
// being the time the image was written. Judged by isoinfo in both trees.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

using qbtest::run;
using qbtest::shellQuote;
using qbtest::TempDir;

namespace {
namespace fs = std::filesystem;

// The date isoinfo -l shows for each record: "/SUB/ ." -> "May  6 2019".
std::map<std::string, std::string> listedDates(const std::string &listing)
{
    std::map<std::string, std::string> dates;
    std::istringstream in(listing);
    std::string line, dir;
    // Group 1 is the date, group 2 the name that follows the bracketed extent. The name must be
    // one run without blanks that ends the line, so a record whose name holds a space is passed
    // over.
    const std::regex record(R"(([A-Z][a-z]{2} [ 0-9]\d \d{4}) \[[^\]]*\]\s+(\S+)\s*$)");
    for (std::smatch m; std::getline(in, line);) {
        // The prefix is 21 characters long, so the rest of the line is the directory path. It
        // stays in force for the record lines below it until the next heading.
        if (line.rfind("Directory listing of ", 0) == 0)
            dir = line.substr(21);
        else if (std::regex_search(line, m, record))
            dates[dir + " " + m[2].str()] = m[1].str();
    }
    return dates;
}

void setTime(const std::string &path, int year, int month, int day)
{
    std::tm tm{};
    // Noon keeps the calendar day stable: a daylight-saving hour or the small gap between the two
    // now() calls below cannot push the time over midnight.
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day, tm.tm_hour = 12;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    // The file clock may count from another epoch than the system clock, so the time is carried
    // over as a distance from now.
    fs::last_write_time(path, fs::file_time_type::clock::now() + (when - std::chrono::system_clock::now()));
}
} // namespace

TEST(ImageDotRecordDate, DotAndDotDotCarryTheirDirectorysDate)
{
    if (run("command -v isoinfo").exitCode != 0)
        GTEST_SKIP() << "isoinfo (genisoimage) not installed";
    TempDir dir;
    const std::string src = dir / "src", iso = dir / "out.iso";
    qbtest::writeFile(src + "/sub/deeper/a.txt", "a");
    // The times are set after the file is written, because creating an entry updates the
    // modification time of the directory that holds it.
    setTime(src + "/sub/deeper", 2020, 2, 3);
    setTime(src + "/sub", 2019, 5, 6);
    auto r = run(shellQuote(qbtest::qbtool()) + " iso " + shellQuote(iso) + " " + shellQuote(src) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string thisYear = std::to_string(local.tm_year + 1900);
    for (const char *tree : {"", "-J "}) {
        SCOPED_TRACE(tree);
        r = run("isoinfo -l " + std::string(tree) + "-i " + shellQuote(iso) + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        auto dates = listedDates(r.out);
        const bool joliet = *tree != 0;
        const std::string sub = joliet ? "/sub/" : "/SUB/", deeper = joliet ? "/sub/deeper/" : "/SUB/DEEPER/";
        struct Case {
            // A record that is not listed yields an empty date from operator[]. That fails against
            // the fixed dates. Where both sides come from the map, two empty strings would match,
            // and the year check on the root after the loop catches a missing "/ .".
            std::string record, date;
        } cases[] = {
            {sub + " .", "May  6 2019"},
            {deeper + " .", "Feb  3 2020"},
            {deeper + " ..", "May  6 2019"},
            {sub + " ..", dates["/ ."]},
            {"/ ..", dates["/ ."]},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.record);
            EXPECT_EQ(dates[c.record], c.date) << r.out;
        }
        // The root's own date: when the image was written.
        EXPECT_NE(dates["/ ."].find(thisYear), std::string::npos) << r.out;
    }
}
