// Mutants of a sound picture of every format the designer reads, judged
// twice. Each row is one format and one way of damaging it (a byte changed,
// bytes put in or taken out, the file cut, zeros or garbage appended up to
// hundreds of MiB, a piece repeated thousands of times or taken out, a
// stated size, offset or count raised); tests/support/picture_judges.py makes
// the row's mutants from a fixed seed and judges each with the two outside
// readers of its format (djpeg and PIL for a JPEG, PIL and ImageMagick for the
// others).
//
// The verdict: what both outside readers refuse, the order's check and the
// drawing refuse; what both read whole, both take; and the check and the
// drawing agree with each other. A JPEG's eighth, which the reader draws
// with its own code where it can, is libjpeg's, pixel for pixel. The cost:
// what the check copies into the order, the bytes it and the drawing read,
// and the most memory either holds stay within what the picture draws (its
// pixel data's largest coded size for its dimensions) and one allowance for
// everything else in the file. Work is counted in bytes, never in seconds.
#include "platform/ImageLoader.h"
#include "platform/PictureCost.h"
#include "platform/PictureData.h"

#include "DamagedJpeg.h"
#include "PictureCost.h"
#include "TestUtil.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace qbtest;

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
// Everything a picture file may hold besides what it draws (metadata, the
// pictures a camera appends), once a file: the program's own allowance.
constexpr qint64 kAllowance = qb::picdata::kPictureAllowance;
// What the reader reads of any file before it knows its format.
constexpr qint64 kFirstRead = 64 * 1024;

// The largest coded size of the pixel data of a w x h picture, for any of
// the formats: 16 bytes a pixel lies above a JPEG's worst blocks (three
// components, every code at its longest, every byte stuffed), deflate's and
// LZW's worst expansion of 16-bit RGBA and a run-length coding that gives
// every pixel a run of its own; a few headers besides.
qint64 codedBound(qint64 w, qint64 h) { return 16 * w * h + 64 * 1024; }
// What a decode of a w x h picture holds: its 32-bit picture, a scaled or
// converted copy and the decoder's rows.
qint64 decodeBound(qint64 w, qint64 h) { return 3 * 4 * w * h + 4 * kMiB; }

const char *const kFormats[] = {"jpeg-base", "jpeg-prog", "jpeg-prog420", "jpeg-arith", "png",  "gif", "bmp",
                                "bmp-rle8",  "bmp-rle4",  "tiff",         "tiff-pages", "webp", "tga"};
const char *const kOperators[] = {"byte", "insert", "remove", "cut", "zeros", "garbage", "repeat", "raise", "drop"};

struct Row {
    std::string format, op;
};
// The row's name, not its bytes, where a test names its parameter.
[[maybe_unused]] void PrintTo(const Row &row, std::ostream *os) { *os << row.format << " x " << row.op; }

std::vector<Row> rows()
{
    std::vector<Row> all;
    for (const char *f : kFormats)
        for (const char *o : kOperators)
            all.push_back({f, o});
    return all;
}

// One mutant and the outside readers' verdicts on it.
struct Mutant {
    std::string path, what;
    bool pil = false, other = false;
};

unsigned char *keepRows(void *context, uint32_t width, uint32_t height, int bytesPerPixel, size_t *stride)
{
    auto *pixels = static_cast<std::vector<unsigned char> *>(context);
    *stride = size_t(width) * size_t(bytesPerPixel);
    pixels->assign(*stride * height, 0);
    return pixels->data();
}

// Whether the reader's eighth of a JPEG is libjpeg's, where both draw it.
bool sameEighthAsLibjpeg(const std::string &path)
{
    // What a file holds past a few MiB (appended zeros, mostly) draws nothing.
    std::error_code error;
    if (std::filesystem::file_size(path, error) > uint64_t(16 * kMiB) || error)
        return true;
    const std::string bytes = readFile(path);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    std::vector<unsigned char> ours;
    std::string why;
    if (qb::picdata::decodeJpeg(data, bytes.size(), 1, &keepRows, &ours, nullptr, &why) != qb::picdata::JpegDecode::Done)
        return true;
    LibjpegEighth theirs;
    if (libjpegInPieces(data, bytes.size(), 0, &theirs) != Libjpeg::Sound || theirs.channels == 0)
        return true;
    return sameEighth(ours.data(), ours.size(), theirs);
}

std::string mb(qint64 bytes)
{
    std::ostringstream s;
    s.precision(3);
    s << double(bytes) / double(kMiB) << " MiB";
    return s.str();
}

// Shapes whose fault is known and not mended yet, each with what is wrong.
// Their faults are reported, not counted; once no file of a shape fails, its
// line must go (the test says so), so the list cannot outlive the fault.
struct OpenShape {
    const char *formatPrefix, *what, *why;
};
const std::vector<OpenShape> kOpenShapes = {};
const OpenShape *openShape(const Row &row, const std::string &what)
{
    for (const OpenShape &o : kOpenShapes)
        if (row.format.rfind(o.formatPrefix, 0) == 0 && what.find(o.what) != std::string::npos)
            return &o;
    return nullptr;
}

class PictureMutants : public ::testing::TestWithParam<Row> {};

TEST_P(PictureMutants, VerdictAgreesWithOutsideReadersAndCostStaysBounded)
{
    const Row &row = GetParam();
    if (!have("identify") || !have("djpeg") || !have("cjpeg") ||
        run("/usr/bin/python3 -c 'import PIL' 2>/dev/null").exitCode != 0)
        GTEST_SKIP() << "an outside reader is missing";
    const TempDir dir;
    const RunResult made = run("/usr/bin/python3 " + shellQuote(QB_SOURCE_DIR "/tests/support/picture_judges.py") +
                               " " + row.format + " " + row.op + " 1 " + shellQuote(dir.path().string()));
    ASSERT_EQ(made.exitCode, 0) << made.out;
    std::istringstream lines(made.out);
    std::string word;
    qint64 seedWidth = 0, seedHeight = 0;
    lines >> word >> seedWidth >> seedHeight;
    ASSERT_EQ(word, "seed");
    lines.ignore(1);
    std::vector<Mutant> mutants;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Mutant m;
        std::string pil, other;
        std::getline(fields, m.path, '\t');
        std::getline(fields, pil, '\t');
        std::getline(fields, other, '\t');
        std::getline(fields, m.what);
        m.pil = pil == "1";
        m.other = other == "1";
        mutants.push_back(m);
    }
    ASSERT_GT(mutants.size(), 1u);
    ASSERT_TRUE(mutants[0].pil && mutants[0].other) << "the outside readers read the sound picture";

    std::vector<std::string> faults, openFaults;
    std::map<const OpenShape *, bool> shapesMet; // whether any file of the shape failed
    int bothRefuse = 0, bothRead = 0;
    double slowest = 0;
    QByteArray picture;
    for (const Mutant &m : mutants) {
        const QString path = QString::fromStdString(m.path);
        qb::PictureStatus checked, drawn;
        qint64 tail = 0;
        QImage image;
        const auto start = std::chrono::steady_clock::now();
        const Cost check = costOf([&] { checked = qb::checkPictureFile(path, &picture, &tail); });
        const Cost draw = costOf([&] { image = qb::loadImageFile(path, &drawn); });
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

        // What it draws: the sound picture's size, or the larger one a
        // mutant states and is taken at (a GIF's screen is drawn whole).
        qint64 w = seedWidth, h = seedHeight;
        for (const QSize s : {checked.ok() ? checked.size : QSize(), image.size()})
            if (qint64(s.width()) * s.height() > w * h)
                w = s.width(), h = s.height();
        const qint64 bound = codedBound(w, h) + kAllowance;
        std::vector<std::string> wrong;
        const std::string ours = checked.ok() ? "taken" : "refused (" + checked.text().toStdString() + ")";
        if (!m.pil && !m.other) {
            ++bothRefuse;
            if (checked.ok())
                wrong.push_back("both outside readers refuse it, the check takes it");
            if (!image.isNull())
                wrong.push_back("both outside readers refuse it, it is drawn");
        } else if (m.pil && m.other) {
            ++bothRead;
            if (!checked.ok())
                wrong.push_back("both outside readers read it, the check " + ours);
            else if (image.isNull())
                wrong.push_back("both outside readers read it, the drawing refuses it (" +
                                drawn.text().toStdString() + ")");
        }
        // A JPEG's eighth (the wizards' thumbnails, the pages' previews) is
        // drawn by the reader's own code where it can be: it must be what
        // libjpeg draws of the same file.
        if (row.format.rfind("jpeg", 0) == 0 && checked.ok() && !sameEighthAsLibjpeg(m.path))
            wrong.push_back("its eighth is not libjpeg's, pixel for pixel");
        if (checked.ok() == image.isNull())
            wrong.push_back("the check (" + ours + ") and the drawing (" +
                            (image.isNull() ? "refused: " + drawn.text().toStdString() : std::string("drawn")) +
                            ") disagree");
        if (checked.ok() && picture.size() > bound)
            wrong.push_back("copies " + mb(picture.size()) + " into the order, bound " + mb(bound));
        if (check.read > bound + kFirstRead)
            wrong.push_back("the check reads " + mb(check.read) + ", bound " + mb(bound));
        if (draw.read > bound + kFirstRead)
            wrong.push_back("the drawing reads " + mb(draw.read) + ", bound " + mb(bound));
        const qint64 memoryBound = bound + decodeBound(w, h);
        if (check.memory > memoryBound)
            wrong.push_back("the check holds " + mb(check.memory) + ", bound " + mb(memoryBound));
        if (draw.memory > memoryBound)
            wrong.push_back("the drawing holds " + mb(draw.memory) + ", bound " + mb(memoryBound));
        if (const OpenShape *open = openShape(row, m.what)) {
            shapesMet[open] |= !wrong.empty();
            if (!wrong.empty())
                openFaults.push_back(m.path.substr(m.path.rfind('/') + 1) + " (" + m.what + "): " + open->why);
            continue;
        }
        for (const std::string &why : wrong)
            faults.push_back(m.path.substr(m.path.rfind('/') + 1) + " (" + m.what + ", PIL " + (m.pil ? "reads" : "refuses") +
                             ", " + (row.format.rfind("jpeg", 0) == 0 ? "djpeg " : "identify ") +
                             (m.other ? "reads" : "refuses") + "): " + why);
    }
    RecordProperty("mutants", int(mutants.size()));
    RecordProperty("slowest_mutant_ms", int(slowest * 1000));
    for (const auto &[shape, failed] : shapesMet)
        if (!failed)
            faults.push_back(std::string("no file of the open shape \"") + shape->what +
                             "\" fails now: take it off the list of open shapes");
    for (const std::string &f : openFaults)
        std::cout << "open: " << f << "\n";
    std::string report;
    for (const std::string &f : faults)
        report += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << row.format << " x " << row.op << ": " << faults.size() << " faults in "
                                << mutants.size() << " files (both outside readers refuse " << bothRefuse
                                << ", both read " << bothRead << ")" << report;
}

INSTANTIATE_TEST_SUITE_P(Rows, PictureMutants, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             std::string name = info.param.format + "_" + info.param.op;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
