// What the picture tests of the command-line tool share: a qbtool run with
// its exit code and what it said, and a new book with one picture placed.
#pragma once
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qbtest {

struct Outcome {
    int code;
    std::string err;
};

inline Outcome tool(const std::string &args)
{
    const auto r = run(qbtool() + " " + args + " 2>&1 >/dev/null");
    return {r.exitCode, r.out};
}

// dir/book.qgb made anew, with `picture` placed on its first page.
inline std::string newBookWith(const TempDir &dir, const std::string &picture)
{
    const std::string project = dir / "book.qgb";
    std::filesystem::remove(project);
    EXPECT_EQ(tool("project new book " + shellQuote(project)).code, 0);
    const Outcome placed = tool("project place " + shellQuote(project) + " 1 " + shellQuote(picture) + " 100 100 900 700");
    EXPECT_EQ(placed.code, 0) << placed.err;
    return project;
}

} // namespace qbtest
