// Damaged JPEGs of every common layout, judged by djpeg reading the file (an
// outside decoder, fed from a file as a user runs it): whatever djpeg refuses
// is refused by the check of a picture (a picture chosen, an order packed) and
// by the decode that draws it, whole and at a preview's size. The damage is a
// small deterministic mutation of the picture data: a byte changed, or ten
// bytes taken out, at places spread over the data. About one change in a
// hundred turns a code into one no table holds; libjpeg's decode fed from
// memory maps such a code to nothing and goes on silently, which is what the
// table is for.
#include "platform/ImageLoader.h"

#include "DamagedJpeg.h"
#include "TestUtil.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace qbtest;

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

enum class Change { Byte, TenBytesOut };

struct Layout {
    const char *name;
    const char *cjpeg; // cjpeg's arguments; nullptr: ImageMagick's CMYK
    int width, height;
    Change change;
    int mutants;
};

// Sizes kept small: every mutant is decoded three times and by djpeg.
const Layout kLayouts[] = {
    {"baseline-2x2", "-sample 2x2", 160, 120, Change::TenBytesOut, 200},
    {"optimized-q100", "-quality 100 -optimize", 240, 180, Change::Byte, 400},
    {"h4v1", "-sample 4x1", 240, 160, Change::Byte, 150},
    {"grey-restarts", "-grayscale -restart 2", 200, 150, Change::Byte, 100},
    {"sequential-scans", "-scans seq.txt", 160, 120, Change::Byte, 150},
    {"progressive", "-progressive", 160, 120, Change::Byte, 100},
    {"cmyk", nullptr, 160, 120, Change::Byte, 300},
};

// A small generator of its own, so that every run makes the same files.
struct Steps {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

class JpegDamageTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cjpeg") || !have("djpeg"))
            GTEST_SKIP() << "libjpeg-turbo-progs are missing";
        // Three scans of one component each, every one whole: a sequential
        // (not progressive) picture of several scans.
        writeFile(m_dir / "seq.txt", "0;\n1;\n2;\n");
    }
    std::string made(const Layout &l)
    {
        const std::string ppm = m_dir / (std::string(l.name) + ".ppm"), jpg = m_dir / (std::string(l.name) + ".jpg");
        writeFile(ppm, detailPpm(l.width, l.height));
        const std::string cmd = l.cjpeg ? "cd " + shellQuote(m_dir.path().string()) + " && cjpeg " + l.cjpeg +
                                              " -outfile " + shellQuote(jpg) + " " + shellQuote(ppm)
                                        : "convert " + shellQuote(ppm) + " -colorspace CMYK " + shellQuote(jpg);
        if (run(cmd + " 2>/dev/null").exitCode != 0)
            return {};
        return readFile(jpg);
    }
    // djpeg's verdict on each file of `dir`, read from the file: refused when
    // it exits with a fault (2: corrupt data it went on through; 1: gave up).
    std::map<std::string, bool> djpegRefuses(const std::string &dir)
    {
        const RunResult r = run("cd " + shellQuote(dir) +
                                " && for f in *.jpg; do djpeg -outfile /dev/null \"$f\" 2>/dev/null; echo \"$f $?\"; done");
        std::map<std::string, bool> refused;
        std::istringstream lines(r.out);
        std::string name;
        int code = 0;
        while (lines >> name >> code)
            refused[name] = code != 0;
        return refused;
    }
    TempDir m_dir;
};

// Every mutant djpeg refuses is refused by the check and by the decode that
// draws it (whole, and at a quarter of its size); a sound file is taken.
TEST_F(JpegDamageTable, WhatDjpegRefusesEveryPathRefuses)
{
    int refusedByDjpeg = 0;
    for (const Layout &l : kLayouts) {
        SCOPED_TRACE(l.name);
        if (!l.cjpeg && !have("convert"))
            continue;
        const std::string jpeg = made(l);
        ASSERT_FALSE(jpeg.empty());
        const std::string sound = m_dir / (std::string(l.name) + ".jpg");
        ASSERT_TRUE(qb::checkPictureFile(q(sound)).ok());
        ASSERT_FALSE(qb::loadImageFile(q(sound)).isNull());

        const std::string dir = m_dir / (std::string("mutants-") + l.name);
        const size_t from = scanData(jpeg), end = jpeg.size() - 2;
        Steps steps{uint32_t(l.width * 7919 + l.height)};
        for (int i = 0; i < l.mutants; ++i) {
            std::string s = jpeg;
            const size_t at = from + steps.next() % (end - from);
            if (l.change == Change::Byte)
                s[at] = char(uint8_t(s[at]) ^ uint8_t(1 + steps.next() % 255));
            else
                s.erase(at, std::min<size_t>(10, end - at));
            writeFile(dir + "/" + std::to_string(i) + ".jpg", s);
        }
        const std::map<std::string, bool> djpeg = djpegRefuses(dir);
        ASSERT_EQ(int(djpeg.size()), l.mutants);
        const QSize quarter(l.width / 4, l.height / 4);
        for (const auto &[name, refused] : djpeg) {
            if (!refused)
                continue;
            ++refusedByDjpeg;
            SCOPED_TRACE(name);
            const QString path = q(dir + "/" + name);
            const qb::PictureStatus checked = qb::checkPictureFile(path);
            EXPECT_FALSE(checked.ok());
            qb::PictureStatus whole, scaled;
            EXPECT_TRUE(qb::loadImageFile(path, &whole).isNull());
            EXPECT_TRUE(qb::loadImageFileScaledStatus(path, quarter, &scaled).isNull());
            // Told alike by every path, in libjpeg's words.
            EXPECT_EQ(whole.text(), checked.text());
            EXPECT_EQ(scaled.text(), checked.text());
        }
    }
    // The changes reach the data: djpeg refuses most of them.
    EXPECT_GT(refusedByDjpeg, 500);
}

} // namespace
