// Mutants of a sound picture of every format the designer reads, judged
// twice. Each row is one format and one way of damaging it (a byte changed,
// bytes put in or taken out, the file cut, zeros or garbage appended up to
// hundreds of MiB, a piece repeated thousands of times or taken out, a
// stated size, offset or count raised, a claim the file backs: an offset a
// GiB in with the data there, a part of many MiB, thousands of valid scans,
// a canvas larger than its picture, a picture named for another format);
// tests/support/picture_judges.py makes the row's mutants from a fixed seed
// and judges each with the two outside readers of its format (djpeg and PIL
// for a JPEG, PIL and ImageMagick for the others), keeping their verdicts in
// the build folder by each file's content.
//
// The verdict: what both outside readers refuse, the order's check and the
// drawing refuse; what both read whole, both take; and the check and the
// drawing agree with each other. A JPEG is judged by libjpeg fed in small
// pieces as well, as the reader's rule is libjpeg's careful one: what it
// finds damaged, or of more scans than libjpeg-turbo lets a file from
// outside have, is refused, and djpeg's file route, which passes some bad
// codes silently, reads a file whole only where it finds nothing. A JPEG's
// eighth, which the reader draws with its own code where it can, is
// libjpeg's, pixel for pixel. A picture past the pixel limit is refused as
// too large, whatever its frame claims. The cost: what the check copies into
// the order, the bytes it and the drawing read, and the most memory either
// holds stay within what the picture draws (its pixel data's largest coded
// size for its dimensions) and one allowance for everything else in the file;
// the processor time of the check and the drawing stays within a generous
// multiple of the sound picture's, measured in the same run, for as many
// pixels. Work is counted in bytes and in processor time against the sound
// picture, never in seconds of the clock.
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

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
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
// A format of no compression and no bound of its own (PPM, an icon, XPM, a
// TGA without its footer) may write a pixel out as text: the program's own
// bound for those.
qint64 codedBound(const std::string &format, qint64 w, qint64 h)
{
    const qint64 coded = 16 * w * h + 64 * 1024;
    return format == "ppm" || format == "ico" || format == "tga" ? std::max(coded, qint64(qb::picdata::plainCodedBound(w, h)))
                                                                   : coded;
}
// What a decode of a w x h picture holds: its 32-bit picture, a scaled or
// converted copy and the decoder's rows.
qint64 decodeBound(qint64 w, qint64 h) { return 3 * 4 * w * h + 4 * kMiB; }

// How many times the sound picture's processor time a mutant's check and
// drawing may take for as many pixels: a damaged file takes other paths (a
// decoder's error, a walk over appended data within the allowance), none of
// them hundreds of times the picture's own work.
constexpr double kCpuFactor = 60;

const char *const kFormats[] = {"jpeg-base", "jpeg-prog",  "jpeg-prog420", "jpeg-arith", "jpeg-restart", "jpeg-cmyk",
                                "png",       "png-apng",   "gif",          "bmp",        "bmp-rle8",     "bmp-rle4",
                                "tiff",      "tiff-pages", "tiff-tiled",   "tiff-jpeg",  "webp",         "webp-anim",
                                "tga",       "ppm",        "ico"};
const char *const kOperators[] = {"byte",   "insert", "remove", "cut",  "zeros",
                                  "garbage", "repeat", "raise",  "drop", "claim"};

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

// libjpeg's careful verdict on a JPEG, its eighth and where its picture
// ends. A file's first few MiB are judged: what a file holds past them
// (appended zeros, an appended picture, garbage) is no part of a picture
// that ends there; one that runs on past them is judged by the outside
// readers alone (Skipped).
struct CarefulJpeg {
    Libjpeg verdict = Libjpeg::Skipped;
    LibjpegEighth eighth;
    std::string bytes;
    size_t end = 0;
};
CarefulJpeg libjpegCarefully(const std::string &path)
{
    CarefulJpeg judged;
    std::ifstream in(path, std::ios::binary);
    // As much as the file holds, to the bound: a buffer of the whole bound
    // for each of a row's hundred small files cost more than judging them
    // (most under the address sanitizer, whose page faults are slow).
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    judged.bytes.resize(size_t(std::min<std::uintmax_t>(error ? 16 * kMiB : size, 16 * kMiB)));
    in.read(judged.bytes.data(), std::streamsize(judged.bytes.size()));
    judged.bytes.resize(size_t(in.gcount()));
    const bool whole = in.peek() == std::ifstream::traits_type::eof();
    const Libjpeg verdict = libjpegInPieces(reinterpret_cast<const unsigned char *>(judged.bytes.data()),
                                            judged.bytes.size(), 0, &judged.eighth, &judged.end);
    if (whole || judged.end < judged.bytes.size())
        judged.verdict = verdict;
    return judged;
}

// Whether the reader's eighth of a JPEG is libjpeg's, where both draw it.
bool sameEighthAsLibjpeg(const CarefulJpeg &judged)
{
    if (judged.verdict != Libjpeg::Sound || judged.eighth.channels == 0)
        return true;
    const auto *data = reinterpret_cast<const unsigned char *>(judged.bytes.data());
    std::vector<unsigned char> ours;
    std::string why;
    if (qb::picdata::decodeJpeg(data, judged.bytes.size(), 1, &keepRows, &ours, nullptr, &why) !=
        qb::picdata::JpegDecode::Done)
        return true;
    return sameEighth(ours.data(), ours.size(), judged.eighth);
}

// The processor time the process has spent, in seconds: every thread's,
// whatever else the machine runs meanwhile.
double processorTime()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Where the outside readers' verdicts are kept between runs: one folder for
// the build's runs and the sanitizer's (QB_PICTURE_VERDICTS names it).
std::string verdictFolder()
{
    const char *named = std::getenv("QB_PICTURE_VERDICTS");
    return named && *named ? named : QB_PICTURE_VERDICTS;
}

// The row's mutants and the outside readers' verdicts on them, as
// picture_judges.py lists them. Made in `dir`; where QB_PICTURE_MUTANTS
// names a folder (test.sh: a fresh one for its run, removed after it), made
// there once and kept with their list, so that the sanitizer run reads the
// same files again rather than making them anew. The files are only read.
struct RowMutants {
    bool ok = false;
    std::string listing; // or what went wrong
};
RowMutants rowMutants(const Row &row, const TempDir &dir)
{
    const std::string seed = "1";
    const char *keep = std::getenv("QB_PICTURE_MUTANTS");
    const bool kept = keep && *keep;
    const std::filesystem::path folder =
        kept ? std::filesystem::path(keep) / (row.format + "-" + row.op + "-" + seed) : dir.path();
    const std::filesystem::path list = folder / "list.txt";
    if (kept) {
        if (std::filesystem::exists(list))
            return {true, readFile(list)};
        std::error_code ec;
        std::filesystem::remove_all(folder, ec); // a run cut short before its list
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return {false, "cannot make " + folder.string() + ": " + ec.message()};
    }
    const RunResult made = run("/usr/bin/python3 " + shellQuote(QB_SOURCE_DIR "/tests/support/picture_judges.py") +
                               " " + row.format + " " + row.op + " " + seed + " " + shellQuote(folder.string()) + " " +
                               shellQuote(verdictFolder()));
    if (made.exitCode != 0)
        return {false, made.out};
    if (kept) {
        // The list last, whole or not at all: it says the files are there.
        const std::filesystem::path part = folder / "list.txt.part";
        writeFile(part, made.out);
        std::filesystem::rename(part, list);
    }
    return {true, made.out};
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
const std::vector<OpenShape> kOpenShapes = {
};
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
    const RowMutants made = rowMutants(row, dir);
    ASSERT_TRUE(made.ok) << made.listing;
    std::istringstream lines(made.listing);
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

    const bool jpeg = row.format.rfind("jpeg", 0) == 0;
    std::vector<std::string> faults, openFaults;
    std::map<const OpenShape *, bool> shapesMet; // whether any file of the shape failed
    int bothRefuse = 0, bothRead = 0;
    double seedTime = 0, mostTimes = 0;
    qint64 seedRead = 0;
    QByteArray picture;
    for (const Mutant &m : mutants) {
        const QString path = QString::fromStdString(m.path);
        qb::PictureStatus checked, drawn;
        qint64 tail = 0;
        QImage image;
        Cost check, draw;
        // The processor time of the check and the drawing: the sound
        // picture's the least of five runs, a file's the lesser of two where
        // the first is more than its bound, so that a first run's work for
        // the whole process (a plug-in loaded, a table made) counts for no
        // file.
        auto checkAndDraw = [&] {
            const double start = processorTime();
            check = costOf([&] { checked = qb::checkPictureFile(path, &picture, &tail); });
            draw = costOf([&] { image = qb::loadImageFile(path, &drawn); });
            return processorTime() - start;
        };
        double time = checkAndDraw();
        if (seedTime == 0)
            for (int again = 0; again < 4; ++again)
                time = std::min(time, checkAndDraw());

        // What it draws: the sound picture's size, or the larger one a
        // mutant states and is taken at (a GIF's screen is drawn whole), or
        // the canvas its header states within the pixel bound, which a
        // decoder allocates before it meets the damage that refuses it.
        qint64 w = seedWidth, h = seedHeight;
        for (const QSize s : {checked.ok() ? checked.size : QSize(), image.size(), qb::imageFileSize(path)})
            if (qint64(s.width()) * s.height() > w * h)
                w = s.width(), h = s.height();
        const qint64 bound = codedBound(row.format, w, h) + kAllowance;
        if (seedTime == 0) {
            seedTime = std::max(time, 1e-6);
            seedRead = std::max<qint64>(1, check.read + draw.read);
        }
        // The sound picture's work scaled to the pixels drawn or the bytes
        // read, whichever is more: reading within the bounds above costs
        // time for every byte, and only work beyond both is out of measure.
        const double workTimes = std::max({1.0, double(w * h) / double(seedWidth * seedHeight),
                                           double(check.read + draw.read) / double(seedRead)});
        for (int again = 0; again < 1 && time > kCpuFactor * seedTime * workTimes; ++again)
            time = std::min(time, checkAndDraw());
        mostTimes = std::max(mostTimes, time / seedTime / workTimes);

        std::vector<std::string> wrong;
        const std::string ours = checked.ok() ? "taken" : "refused (" + checked.text().toStdString() + ")";
        // libjpeg fed in small pieces is the reader's rule: what it finds
        // damaged is refused, and djpeg reads whole only what it passes.
        const CarefulJpeg careful = jpeg ? libjpegCarefully(m.path) : CarefulJpeg();
        const bool carefulDamaged =
            careful.verdict == Libjpeg::Damaged || careful.verdict == Libjpeg::TooManyScans;
        if (carefulDamaged && checked.ok())
            wrong.push_back(careful.verdict == Libjpeg::Damaged
                                ? "libjpeg fed in pieces finds its data damaged, the check takes it"
                                : "it has more scans than libjpeg lets a file from outside have, the check takes it");
        if (!m.pil && (!m.other || carefulDamaged)) {
            ++bothRefuse;
            if (checked.ok())
                wrong.push_back("both outside readers refuse it, the check takes it");
            if (!image.isNull())
                wrong.push_back("both outside readers refuse it, it is drawn");
        } else if (m.pil && m.other && !carefulDamaged) {
            ++bothRead;
            // A file larger than what its picture is worth may be refused
            // for what it carries besides, however readable.
            std::error_code error;
            const bool costly = checked.fault == qb::PictureFault::TooMuchBesides &&
                                qint64(std::filesystem::file_size(m.path, error)) > bound;
            if (!checked.ok() && !costly)
                wrong.push_back("both outside readers read it, the check " + ours);
            else if (image.isNull() && !costly)
                wrong.push_back("both outside readers read it, the drawing refuses it (" +
                                drawn.text().toStdString() + ")");
        }
        // A JPEG's eighth (the wizards' thumbnails, the pages' previews) is
        // drawn by the reader's own code where it can be: it must be what
        // libjpeg draws of the same file.
        if (jpeg && checked.ok() && !sameEighthAsLibjpeg(careful))
            wrong.push_back("its eighth is not libjpeg's, pixel for pixel");
        // Past the pixel limit a picture is too large, whatever its frame,
        // directory or first page claims: the canvas is what a decoder
        // allocates.
        if (w * h > qb::kMaxPicturePixels && (checked.ok() || !image.isNull()))
            wrong.push_back("a picture of " + std::to_string(w) + "x" + std::to_string(h) + " is " +
                            (checked.ok() ? "taken" : "drawn") + ", past the pixel limit");
        if (time > kCpuFactor * seedTime * workTimes)
            wrong.push_back("the check and the drawing take " + std::to_string(int(time / seedTime)) +
                            " times the sound picture's processor time for " + std::to_string(int(workTimes)) +
                            " times its pixels or bytes read");
        if (checked.ok() == image.isNull())
            wrong.push_back("the check (" + ours + ") and the drawing (" +
                            (image.isNull() ? "refused: " + drawn.text().toStdString() : std::string("drawn")) +
                            ") disagree");
        if (checked.ok() && picture.size() > bound)
            wrong.push_back("copies " + mb(picture.size()) + " into the order, bound " + mb(bound));
        // What a JPEG's copy keeps past its picture's end marker (appended
        // pictures, whatever an index names) is within the one allowance.
        else if (checked.ok() && careful.verdict == Libjpeg::Sound && picture.size() > qint64(careful.end) + kAllowance)
            wrong.push_back("copies " + mb(picture.size() - qint64(careful.end)) +
                            " past its picture's end into the order, allowance " + mb(kAllowance));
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
                             ", " + (jpeg ? "djpeg " : "identify ") + (m.other ? "reads" : "refuses") +
                             (carefulDamaged ? ", libjpeg in pieces refuses" : "") + "): " + why);
    }
    RecordProperty("mutants", int(mutants.size()));
    RecordProperty("most_times_seed_processor_time", int(mostTimes));
    std::cout << "most processor time of a file: " << mostTimes << " times the sound picture's for its work\n";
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
