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

#include <cstdio>
#include <string>
#include <utility>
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

// libjpeg's decode at an eighth, as a picture is drawn at its smallest;
// `why` gets its words.
JpegDecode decoded(const std::string &jpeg, std::string *why = nullptr)
{
    std::vector<unsigned char> pixels;
    std::string words;
    const JpegDecode result = decodeJpeg(reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), 1,
                                         &keepRows, &pixels, nullptr, &words);
    if (why)
        *why = words;
    return result;
}

// The verdict's words on damaged data, where the quick reading may have
// found the fault without libjpeg's decode.
std::string verdictWords(const std::string &jpeg)
{
    std::string why;
    jpegVerdict(reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), 0, &why);
    return why;
}

bool quicklyWhole(const std::string &jpeg)
{
    return jpegDrawsWhole(reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), 1);
}

struct Made {
    const char *name, *args;
    int width, height;
    bool quick;                // read quickly, or left to libjpeg
    const char *tran = nullptr; // then made over by jpegtran with these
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
    {"progressive", "-progressive", 320, 240, true},
    {"progressive-full", "-progressive -sample 1x1 -quality 95", 320, 240, true},
    {"progressive-grey", "-progressive -grayscale", 331, 217, true},
    {"progressive-odd", "-progressive -sample 2x2", 331, 217, true},
    {"progressive-rows", "-progressive -restart 1", 320, 240, true},
    {"progressive-blocks", "-progressive -restart 5B -sample 2x1", 331, 217, true},
    {"progressive-script", "-scans SCANS", 331, 217, true},
    {"jpegtran", "-quality 90", 331, 217, true, "-progressive"},
    {"jpegtran-restart", "-quality 90", 320, 240, true, "-progressive -restart 2"},
    {"one-colour-a-scan", "-scans SEQUENTIAL", 320, 240, true},
    {"arithmetic", "-arithmetic", 320, 240, false},
    {"arithmetic-progressive", "-arithmetic -progressive", 320, 240, false},
};

class JpegQuickScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("cjpeg") || !have("jpegtran"))
            GTEST_SKIP() << "libjpeg-turbo-progs are missing";
        writeFile(m_dir / "scans.txt", kUnusualScans);
        writeFile(m_dir / "sequential.txt", "0;\n1 2;\n");
    }
    std::string made(const Made &m)
    {
        const std::string ppm = m_dir / (std::string(m.name) + ".ppm"), jpg = m_dir / (std::string(m.name) + ".jpg");
        writeFile(ppm, detailPpm(m.width, m.height));
        std::string args = m.args;
        for (const auto &[name, file] : {std::pair<std::string, std::string>{"SCANS", "scans.txt"},
                                         std::pair<std::string, std::string>{"SEQUENTIAL", "sequential.txt"}})
            if (const size_t at = args.find(name); at != std::string::npos)
                args.replace(at, name.size(), shellQuote(m_dir / file));
        EXPECT_EQ(run("cjpeg " + args + " -outfile " + shellQuote(jpg) + " " + shellQuote(ppm)).exitCode, 0) << m.name;
        if (m.tran) {
            const std::string before = jpg + ".before";
            std::rename(jpg.c_str(), before.c_str());
            EXPECT_EQ(run(std::string("jpegtran ") + m.tran + " -outfile " + shellQuote(jpg) + " " + shellQuote(before))
                          .exitCode,
                      0)
                << m.name;
        }
        return readFile(jpg);
    }
    TempDir m_dir;
};

// The marker segments after a JPEG's first scan header that begin a segment
// (tables, restart intervals, the next scans' headers), each as where it
// begins and how long it is.
std::vector<std::pair<size_t, size_t>> segmentsBetweenScans(const std::string &jpeg)
{
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t at = scanData(jpeg); at + 4 <= jpeg.size(); ++at) {
        if (uint8_t(jpeg[at]) != 0xFF)
            continue;
        const uint8_t code = uint8_t(jpeg[at + 1]);
        if (code == 0xC4 || code == 0xDA || code == 0xDD)
            found.emplace_back(at, 2 + (size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3])));
    }
    return found;
}

// Sound files of every common layout are read quickly (else the check pays
// for libjpeg's decode again, and a progressive one is decoded whole into
// libjpeg's coefficients first): progressive ones of every script, and ones
// of a scan for each colour, too. Arithmetic-coded ones are left to libjpeg,
// which draws them.
TEST_F(JpegQuickScan, SoundFilesAreReadQuicklyWhereTheirCodingAllows)
{
    for (const Made &m : kMade) {
        SCOPED_TRACE(m.name);
        const std::string jpeg = made(m);
        ASSERT_EQ(decoded(jpeg), JpegDecode::Done);
        ASSERT_EQ(libjpegInPieces(jpeg), Libjpeg::Sound);
        EXPECT_EQ(quicklyWhole(jpeg), m.quick);
    }
}

// Damage of every kind the quick reading meets: never whole where libjpeg's
// decode finds the data damaged or gives up, and the decode that draws
// agrees with libjpeg on each, in its words. Each file is changed byte by byte across its
// picture data, cut short, closed early, given bytes before its end marker,
// its restart markers renumbered, cut and given bits no code has; the segments between a progressive
// file's scans are taken out or changed (tables, bands, steps), and whole
// scans left out.
TEST_F(JpegQuickScan, NothingLibjpegRefusesIsWhole)
{
    int refusedByLibjpeg = 0, wholeAfterAChange = 0;
    for (const Made &m : kMade) {
        if (!m.quick)
            continue;
        SCOPED_TRACE(m.name);
        const std::string jpeg = made(m);
        int fileRefused = 0, fileWhole = 0, refusedWhole = 0;
        const size_t from = scanData(jpeg), end = jpeg.size() - 2;
        std::vector<std::pair<std::string, std::string>> changed = {
            {"cut with its end marker", cutWithEnd(jpeg)},
            {"cut short", jpeg.substr(0, jpeg.size() / 2)},
            {"no end marker", jpeg.substr(0, end)},
            {"bytes before the end marker", jpeg.substr(0, end) + std::string("\x12\x34", 2) + jpeg.substr(end)},
            {"a marker before the end", jpeg.substr(0, end) + std::string("\xFF\xFE\x00\x04xy", 6) + jpeg.substr(end)},
        };
        for (size_t at = from; at < end; at += std::max<size_t>(1, (end - from) / 200)) {
            for (const unsigned char x : {0x01, 0x80, 0xFF}) {
                std::string s = jpeg;
                s[at] = char(uint8_t(s[at]) ^ x);
                changed.emplace_back("byte " + std::to_string(at) + " ^ " + std::to_string(x), s);
            }
        }
        // Cut, then bits no code has (all ones, sixteen or more), with the
        // end marker or without: libjpeg tells a bad code only after
        // seventeen bits of data, else the end of the data, and where the
        // file ends it may meet its end first.
        for (size_t at = from + 1; at < end; at += std::max<size_t>(1, (end - from) / 60)) {
            for (const int bytes : {2, 3}) {
                std::string tail;
                for (int i = 0; i < bytes; ++i)
                    tail += std::string("\xFF\x00", 2); // a stuffed byte of ones
                const std::string what = "cut at " + std::to_string(at) + ", then " + std::to_string(bytes) + " bytes of ones";
                changed.emplace_back(what, jpeg.substr(0, at) + tail + "\xFF\xD9");
                changed.emplace_back(what + ", no end marker", jpeg.substr(0, at) + tail);
                // Fill bytes to the file's end, many more than libjpeg reads
                // ahead: it passes over them all and meets the end.
                changed.emplace_back(what + ", then fill bytes to the file's end", jpeg.substr(0, at) + tail + std::string(40, '\xFF'));
                changed.emplace_back(what + ", then fill bytes, a stuffed byte and the file's end",
                                     jpeg.substr(0, at) + tail + std::string(20, '\xFF') + std::string("\x00\xFF", 2));
            }
        }
        // Each segment between the scans taken out, and each scan's header
        // with its data up to the next segment (a scan left out).
        const std::vector<std::pair<size_t, size_t>> segments = segmentsBetweenScans(jpeg);
        for (size_t i = 0; i < segments.size(); ++i) {
            const auto [at, length] = segments[i];
            std::string s = jpeg;
            changed.emplace_back("segment at " + std::to_string(at) + " taken out", s.erase(at, length));
            if (jpeg[at + 1] == '\xDA') {
                const size_t next = i + 1 < segments.size() ? segments[i + 1].first : end;
                changed.emplace_back("scan at " + std::to_string(at) + " left out",
                                     jpeg.substr(0, at) + jpeg.substr(next));
            }
            // Its tables or progression changed: the byte after the
            // component list (where a scan's band begins) and its last.
            for (const size_t byte : {at + length - 3, at + length - 1}) {
                for (const unsigned char x : {0x01, 0x10, 0x11}) {
                    std::string t = jpeg;
                    t[byte] = char(uint8_t(t[byte]) ^ x);
                    changed.emplace_back("header byte " + std::to_string(byte) + " ^ " + std::to_string(x), t);
                }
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
            std::string drawnWhy;
            EXPECT_EQ(decoded(s, &drawnWhy), judged == Libjpeg::Sound     ? JpegDecode::Done
                                             : judged == Libjpeg::Damaged ? JpegDecode::Damaged
                                                                          : JpegDecode::Failed);
            if (judged == Libjpeg::Damaged)
                EXPECT_EQ(verdictWords(s), drawnWhy); // libjpeg's words, however the fault was found
            if (judged != Libjpeg::Sound) {
                ++refusedByLibjpeg;
                ++fileRefused;
                refusedWhole += whole ? 1 : 0;
                EXPECT_FALSE(whole);
            }
            wholeAfterAChange += whole ? 1 : 0;
            fileWhole += whole ? 1 : 0;
        }
        EXPECT_FALSE(quicklyWhole(cutWithEnd(jpeg)));
        std::printf("%-20s %4zu changes, %4d refused by libjpeg (%d of them whole), %4d read quickly as whole\n",
                    m.name, changed.size(), fileRefused, refusedWhole, fileWhole);
    }
    // The changes reach the data: libjpeg refuses many of them, and a change
    // that leaves the data decodable (a value's bit) is still read quickly.
    EXPECT_GT(refusedByLibjpeg, 500);
    EXPECT_GT(wholeAfterAChange, 50);
}

// Where the pixels go, and whether the decode asked for them.
struct RowsTaken {
    bool asked = false;
    std::vector<unsigned char> pixels;
    static unsigned char *take(void *context, uint32_t width, uint32_t height, int bytesPerPixel, size_t *stride)
    {
        auto *t = static_cast<RowsTaken *>(context);
        t->asked = true;
        return keepRows(&t->pixels, width, height, bytesPerPixel, stride);
    }
};

// A frame header whose sides are raised claims more blocks than the data
// holds. Where its bytes cannot hold two bits a block (the least a block of
// Huffman codes takes), the picture is damaged before its rows are taken: a
// file of a few kilobytes does not get the claimed picture's memory. Where
// they could, libjpeg's decode finds it short, as before. Arithmetic codes
// take less than a bit a block, so no size tells: an arithmetic-coded
// picture is judged before its rows are taken, and one libjpeg finds damaged
// gets none. Either way libjpeg's words, the check's and the drawing's alike.
TEST_F(JpegQuickScan, AFrameClaimingMoreBlocksThanItsDataHoldsIsDamagedBeforeItsRowsAreTaken)
{
    const std::string huffman = made(kMade[0]); // 320 x 240, 4:2:0
    const size_t frame = huffman.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    const std::string path = m_dir / "damaged.jpg";
    const auto djpegRefuses = [&](const std::string &jpeg) {
        writeFile(path, jpeg);
        return run("djpeg -outfile /dev/null " + shellQuote(path) + " 2>/dev/null").exitCode != 0;
    };
    const auto drawn = [](const std::string &jpeg, RowsTaken &taken, std::string *why) {
        return decodeJpeg(reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), 1, &RowsTaken::take,
                          &taken, nullptr, why);
    };
    const struct {
        int width, height;
        bool rowsTaken;
    } cases[] = {{4000, 3000, false}, {320, 480, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::string raised = huffman;
        raised[frame + 5] = char(c.height >> 8);
        raised[frame + 6] = char(c.height & 255);
        raised[frame + 7] = char(c.width >> 8);
        raised[frame + 8] = char(c.width & 255);
        ASSERT_EQ(c.rowsTaken, raised.size() * 8 >= 2 * size_t((c.width + 15) / 16 * ((c.height + 15) / 16)) * 6)
            << "the case's bytes are not on the side of the bound it is meant for";
        EXPECT_TRUE(djpegRefuses(raised));
        RowsTaken taken;
        std::string why;
        EXPECT_EQ(drawn(raised, taken, &why), JpegDecode::Damaged);
        EXPECT_EQ(taken.asked, c.rowsTaken);
        EXPECT_NE(why.find("premature end of data segment"), std::string::npos) << why;
        EXPECT_EQ(verdictWords(raised), why);
        // Damaged before any rows: also where the verdict has a size bound
        // that the claimed picture passes (the drawing has none of its own),
        // so that the two agree.
        if (!c.rowsTaken) {
            std::string boundWhy;
            EXPECT_TRUE(jpegDataDamaged(reinterpret_cast<const unsigned char *>(raised.data()), raised.size(),
                                        int64_t(c.width) * c.height - 1, &boundWhy));
            EXPECT_EQ(boundWhy, why);
        }
    }

    const std::string arithmetic = made(kMade[18]);
    ASSERT_EQ(std::string(kMade[18].name), "arithmetic");
    RowsTaken sound;
    EXPECT_EQ(drawn(arithmetic, sound, nullptr), JpegDecode::Done);
    EXPECT_TRUE(sound.asked);
    int refused = 0;
    for (size_t at = scanData(arithmetic) + 40; at + 40 < arithmetic.size(); at += 300) {
        SCOPED_TRACE("arithmetic, 12 bytes taken out at " + std::to_string(at));
        std::string cut = arithmetic;
        cut.erase(at, 12);
        RowsTaken taken;
        std::string why;
        const JpegDecode result = drawn(cut, taken, &why);
        if (!djpegRefuses(cut)) {
            EXPECT_EQ(result, JpegDecode::Done);
            continue;
        }
        ++refused;
        EXPECT_NE(result, JpegDecode::Done);
        EXPECT_FALSE(taken.asked) << "rows taken for a picture libjpeg refuses";
        if (result == JpegDecode::Damaged)
            EXPECT_EQ(verdictWords(cut), why);
    }
    EXPECT_GT(refused, 0);
}

} // namespace

