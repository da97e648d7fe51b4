// The quick reading of a JPEG's picture data, which spares the check of a
// picture (an order packed, a picture chosen) libjpeg's decode: it must take
// the files cameras and editors write, leave everything else to libjpeg, and
// never call whole what libjpeg's decode finds damaged. Fixtures come from
// cjpeg; libjpeg's own decode, fed the data a few bytes at a time, is the
// judge.
#include "platform/PictureData.h"

#include "DamagedJpeg.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qbtest;
using namespace qb::picdata;

namespace {

unsigned char *keepRows(void *context, uint32_t width, uint32_t height, int bytesPerPixel, size_t *stride)
{
    auto *pixels = static_cast<std::vector<unsigned char> *>(context);
    *stride = size_t(width) * size_t(bytesPerPixel);
    pixels->assign(*stride * height, 0);
    return pixels->data();
}

// libjpeg's decode at an eighth, as a picture is drawn at its smallest.
JpegDecode decoded(const std::string &jpeg)
{
    std::vector<unsigned char> pixels;
    std::string why;
    return decodeJpeg(reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), 1, &keepRows, &pixels,
                      nullptr, &why);
}

bool quicklyWhole(const std::string &jpeg)
{
    return jpegDrawsWhole(reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), 1);
}

struct Made {
    const char *name, *args;
    int width, height;
    bool quick; // read quickly, or left to libjpeg
};

const Made kMade[] = {
    {"base", "", 320, 240, true},
    {"full", "-sample 1x1", 320, 240, true},
    {"wide", "-sample 2x1", 320, 240, true},
    {"grey", "-grayscale", 320, 240, true},
    {"odd", "-sample 2x2", 331, 217, true},
    {"rows", "-restart 1", 320, 240, true},
    {"blocks", "-restart 3B", 331, 217, true},
    {"optimized", "-optimize -quality 98", 320, 240, true},
    {"progressive", "-progressive", 320, 240, false},
    {"arithmetic", "-arithmetic", 320, 240, false},
};

class JpegQuickScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cjpeg"))
            GTEST_SKIP() << "libjpeg-turbo-progs are missing";
    }
    std::string made(const Made &m)
    {
        const std::string ppm = m_dir / (std::string(m.name) + ".ppm"), jpg = m_dir / (std::string(m.name) + ".jpg");
        writeFile(ppm, detailPpm(m.width, m.height));
        EXPECT_EQ(run(std::string("cjpeg ") + m.args + " -outfile " + shellQuote(jpg) + " " + shellQuote(ppm)).exitCode,
                  0)
            << m.name;
        return readFile(jpg);
    }
    TempDir m_dir;
};

// Sound files of every common layout are read quickly (else the check pays
// for libjpeg's decode again); progressive and arithmetic-coded ones are left
// to libjpeg, which draws them.
TEST_F(JpegQuickScan, SoundFilesAreReadQuicklyWhereTheirCodingAllows)
{
    for (const Made &m : kMade) {
        SCOPED_TRACE(m.name);
        const std::string jpeg = made(m);
        ASSERT_EQ(decoded(jpeg), JpegDecode::Done);
        EXPECT_EQ(quicklyWhole(jpeg), m.quick);
    }
}

// Damage of every kind the quick reading meets: never whole where libjpeg's
// decode finds the data damaged or gives up, and the decode that draws
// agrees with libjpeg on each. Each file is changed byte by byte across its
// picture data, cut short, closed early, given bytes before its end marker,
// and its restart markers renumbered.
TEST_F(JpegQuickScan, NothingLibjpegRefusesIsWhole)
{
    int refusedByLibjpeg = 0, wholeAfterAChange = 0;
    for (const Made &m : kMade) {
        if (!m.quick)
            continue;
        SCOPED_TRACE(m.name);
        const std::string jpeg = made(m);
        const size_t from = scanData(jpeg), end = jpeg.size() - 2;
        std::vector<std::pair<std::string, std::string>> changed = {
            {"cut with its end marker", cutWithEnd(jpeg)},
            {"cut short", jpeg.substr(0, jpeg.size() / 2)},
            {"no end marker", jpeg.substr(0, end)},
            {"bytes before the end marker", jpeg.substr(0, end) + std::string("\x12\x34", 2) + jpeg.substr(end)},
            {"a marker before the end", jpeg.substr(0, end) + std::string("\xFF\xFE\x00\x04xy", 6) + jpeg.substr(end)},
        };
        for (size_t at = from; at < end; at += std::max<size_t>(1, (end - from) / 150)) {
            for (const unsigned char x : {0x01, 0x80, 0xFF}) {
                std::string s = jpeg;
                s[at] = char(uint8_t(s[at]) ^ x);
                changed.emplace_back("byte " + std::to_string(at) + " ^ " + std::to_string(x), s);
            }
        }
        for (size_t at = jpeg.find("\xFF\xD0", from); at != std::string::npos && at < end;
             at = jpeg.find("\xFF\xD", at + 2)) {
            const uint8_t code = uint8_t(jpeg[at + 1]);
            if (code < 0xD0 || code > 0xD7)
                continue;
            std::string s = jpeg;
            s[at + 1] = char(0xD0 + (code - 0xD0 + 3) % 8);
            changed.emplace_back("restart marker at " + std::to_string(at) + " renumbered", s);
        }
        for (const auto &[what, s] : changed) {
            SCOPED_TRACE(what);
            const Libjpeg judged = libjpegInPieces(s);
            const bool whole = quicklyWhole(s);
            EXPECT_EQ(decoded(s), judged == Libjpeg::Sound     ? JpegDecode::Done
                                  : judged == Libjpeg::Damaged ? JpegDecode::Damaged
                                                               : JpegDecode::Failed);
            if (judged != Libjpeg::Sound) {
                ++refusedByLibjpeg;
                EXPECT_FALSE(whole);
            }
            wholeAfterAChange += whole ? 1 : 0;
        }
        EXPECT_FALSE(quicklyWhole(cutWithEnd(jpeg)));
    }
    // The changes reach the data: libjpeg refuses many of them, and a change
    // that leaves the data decodable (a value's bit) is still read quickly.
    EXPECT_GT(refusedByLibjpeg, 500);
    EXPECT_GT(wholeAfterAChange, 50);
}

} // namespace
