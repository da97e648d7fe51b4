// Pictures made to hurt the reader, judged: a picture whose data a decoder
// refuses (a PNG with one compressed byte changed, a JPEG libjpeg gives up
// on, a GIF's or a run-length BMP's codes changed, a TIFF cut after its
// first page) is refused by every reader, the verdict for a chosen picture
// or an order as well as the preview, as the outside readers (djpeg, PIL,
// ImageMagick) judge it. Nothing here depends on the build: what a picture
// costs is measured in picture_hostile_test.cpp.
#include "PictureHostile.h"

#include <gtest/gtest.h>

using namespace qbtest;
using namespace hostile;

namespace {

// libjpeg gives up on each (djpeg exits 1), past the header: no decode draws
// them, so no reader may pass them on. Each was packed into an order as sound.
TEST_F(PictureHostile, JpegsLibjpegCannotReadAreRefusedByEveryReader)
{
    const std::string base = readFile(m_dir / "base.jpg"), prog = readFile(m_dir / "prog.jpg");
    const struct {
        const char *name;
        std::function<std::string()> make;
        const char *words; // libjpeg's, in the verdict
    } cases[] = {
        {"invalid progressive parameters",
         [&] {
             std::string j = prog; // the first scan (DC) ends at coefficient 0; now at 5
             const size_t sos = markerAt(j, 0xDA);
             j[sos + 5 + 2 * uint8_t(j[sos + 4]) + 1] = 5;
             return j;
         },
         "progressive"},
        {"bogus Huffman table",
         [&] {
             std::string j = prog; // a later scan's table: more codes of 16 bits than it holds
             j[laterTable(j) + 5 + 15] = char(200);
             return j;
         },
         "Huffman"},
        {"undefined quantization table",
         [&] {
             std::string j = base; // the first component asks for table 3
             j[markerAt(j, 0xC0) + 2 + 8 + 2] = 3;
             return j;
         },
         "Quantization table"},
        {"differential frame (SOF5) after the first scan",
         [&] {
             std::string j = prog;
             j[laterTable(j) + 1] = char(0xC5);
             return j;
         },
         "SOF type 0xc5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / "fatal.jpg";
        writeFile(path, c.make());
        ASSERT_EQ(djpeg(path), 1) << "libjpeg gives up on it";
        expectRefusedByEveryReader(path);
        const qb::PictureStatus status = qb::checkPictureFile(q(path));
        EXPECT_EQ(status.fault, qb::PictureFault::Undecodable);
        EXPECT_TRUE(status.detail.contains(QLatin1String(c.words))) << status.detail.toStdString();
    }
    for (const char *sound : {"base.jpg", "prog.jpg"}) {
        EXPECT_EQ(djpeg(m_dir / sound), 0);
        EXPECT_TRUE(qb::checkPictureFile(q(m_dir / sound)).ok()) << sound;
    }
}

// A PNG's compressed data with one byte changed: with its chunk's CRC made
// right again, only decoding the rows shows it; left wrong, the CRC does.
// Interlaced or not, grey or colour, 8 or 16 bits. PIL agrees, and pngcheck
// on the wrong CRCs.
TEST_F(PictureHostile, PngsWithDamagedDataAreRefusedByEveryReader)
{
    const struct {
        int bits, colour;
        bool interlaced;
    } kinds[] = {{8, 2, false}, {8, 2, true}, {16, 0, false}, {16, 0, true}, {16, 2, true}};
    std::vector<std::string> damaged, crcWrong;
    for (const auto &k : kinds) {
        const std::string name = std::to_string(k.bits) + "-" + std::to_string(k.colour) + (k.interlaced ? "-i" : "");
        SCOPED_TRACE(name);
        const std::string sound = m_dir / (name + ".png");
        ASSERT_TRUE(writePng(sound, 150, 110, k.bits, k.colour, k.interlaced, true));
        ASSERT_TRUE(qb::checkPictureFile(q(sound)).ok());
        ASSERT_FALSE(qb::loadImageFile(q(sound)).isNull());
        const std::string bytes = readFile(sound);
        for (const bool fixCrc : {true, false}) {
            const std::string path = m_dir / (name + (fixCrc ? "-damaged.png" : "-crc-wrong.png"));
            writeFile(path, pngDataByteChanged(bytes, fixCrc));
            (fixCrc ? damaged : crcWrong).push_back(path);
        }
    }
    std::vector<std::string> all = damaged;
    all.insert(all.end(), crcWrong.begin(), crcWrong.end());
    for (const std::string &path : all) {
        SCOPED_TRACE(path);
        expectRefusedByEveryReader(path);
    }
    if (havePil()) {
        const std::vector<int> pil =
            exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", all);
        ASSERT_EQ(pil.size(), all.size());
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_NE(pil[i], 0) << all[i];
    }
    if (have("pngcheck")) {
        const std::vector<int> codes = exitCodes("pngcheck -q", crcWrong);
        ASSERT_EQ(codes.size(), crcWrong.size());
        for (size_t i = 0; i < crcWrong.size(); ++i)
            EXPECT_NE(codes[i], 0) << crcWrong[i];
    }
}

// A CRC error in a PNG's ancillary chunk: libpng drops the chunk and goes
// on, so a palette picture whose transparency chunk was damaged was taken
// and drawn without it. PIL and ImageMagick refuse it; so does every reader
// here. The sound picture is taken.
TEST_F(PictureHostile, APngWithACrcErrorInAnAncillaryChunkIsRefused)
{
    const std::string script = R"(
import sys
from PIL import Image
im = Image.new('P', (32, 24))
im.putpalette([i % 256 for i in range(768)])
im.putdata([(x + y) % 4 for y in range(24) for x in range(32)])
im.save(sys.argv[1], transparency=0)
)";
    const std::string sound = m_dir / "palette.png", damaged = m_dir / "palette-crc.png";
    ASSERT_EQ(run(python() + " -c " + shellQuote(script) + " " + shellQuote(sound)).exitCode, 0) << "PIL is missing";
    std::string bytes = readFile(sound);
    const size_t at = bytes.find("tRNS");
    ASSERT_NE(at, std::string::npos);
    const size_t length = size_t(uint8_t(bytes[at - 2])) << 8 | uint8_t(bytes[at - 1]);
    bytes[at + 4 + length] ^= char(0xFF);
    writeFile(damaged, bytes);
    const OutsideVerdicts outside = outsideVerdicts({sound, damaged});
    ASSERT_EQ(outside.pil.size(), 2u) << "PIL or ImageMagick is missing";
    EXPECT_TRUE(outside.pil[0] && outside.identify[0]);
    EXPECT_FALSE(outside.pil[1] || outside.identify[1]);
    expectRefusedByEveryReader(damaged);
    const QImage img = qb::loadImageFile(q(sound));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_TRUE(qb::checkPictureFile(q(sound)).ok());
}

// Single bytes changed anywhere in a JPEG: whatever the verdict alone (a
// chosen picture, an order) says is what the preview's decode says, and
// djpeg agrees: what we refuse it does not read cleanly (exit 1 or 2), and
// what it cannot read at all (exit 1) we refuse.
TEST_F(PictureHostile, MutatedJpegsGetOneVerdictFromEveryReader)
{
    std::mt19937 random(93);
    std::vector<std::string> files, traces;
    for (const char *file : {"base.jpg", "prog.jpg"}) {
        const std::string sound = readFile(m_dir / file);
        const size_t headers = scanData(sound);
        for (int n = 0; n < 250; ++n) {
            std::string j = sound;
            // Mostly the headers, where libjpeg's errors come from.
            const size_t at = n % 3 ? 2 + random() % (headers - 2) : 2 + random() % (j.size() - 4);
            j[at] = char(random() % 256);
            files.push_back(m_dir / ("m" + std::to_string(files.size()) + ".jpg"));
            traces.push_back(std::string(file) + " byte " + std::to_string(at) + " = " + std::to_string(uint8_t(j[at])));
            writeFile(files.back(), j);
        }
    }
    const std::vector<int> judged = exitCodes("djpeg", files);
    ASSERT_EQ(judged.size(), files.size());
    int refused = 0, fatal = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(traces[i]);
        const qb::PictureStatus verdict = qb::checkPictureFile(q(files[i]));
        qb::PictureStatus drawn;
        const bool previewed = !qb::loadImageFileScaledStatus(q(files[i]), QSize(80, 60), &drawn).isNull();
        EXPECT_EQ(verdict.ok(), previewed) << verdict.text().toStdString() << " / " << drawn.text().toStdString();
        if (!verdict.ok() && verdict.fault != qb::PictureFault::NotPicture) {
            EXPECT_NE(judged[i], 0) << verdict.text().toStdString();
        }
        if (judged[i] == 1) {
            EXPECT_FALSE(verdict.ok());
        }
        refused += !verdict.ok();
        fatal += judged[i] == 1 && verdict.fault == qb::PictureFault::Undecodable;
    }
    // The sample reaches both kinds of fault, also libjpeg's errors past the header.
    EXPECT_GT(refused, 50);
    EXPECT_GT(fatal, 3);
}

// Single bytes changed in the LZW codes of a GIF of two frames and in the
// runs of an 8-bit and a 4-bit run-length BMP, 120 of each. Qt's readers
// fill what they cannot decode and say nothing, so such pictures were shown
// and ordered as sound. Now what PIL and ImageMagick both refuse is refused
// by every reader, what both read is taken, and the verdict alone (a chosen
// picture, an order) is the preview's.
TEST_F(PictureHostile, MutatedGifsAndRunLengthBmpsGetTheOutsideReadersVerdict)
{
    const std::vector<std::string> walked = writeWalkedPictures(m_dir.path().string());
    ASSERT_FALSE(walked.empty()) << "python3's PIL is missing";
    writeFile(m_dir / "rle8.bmp", runLengthBmp(300, 48, 8));
    writeFile(m_dir / "rle4.bmp", runLengthBmp(300, 48, 4));
    const std::vector<std::string> sound = {"sound.gif", "rle8.bmp", "rle4.bmp"};
    std::mt19937 random(98);
    std::vector<std::string> files, traces;
    std::vector<size_t> kinds;
    for (size_t kind = 0; kind < sound.size(); ++kind) {
        const std::string bytes = readFile(m_dir / sound[kind]);
        const bool gif = kind == 0;
        const std::vector<size_t> codes = gif ? gifCodeBytes(bytes) : std::vector<size_t>();
        const size_t data = gif ? 0 : bmpDataAt(bytes);
        files.push_back(m_dir / sound[kind]);
        traces.push_back(sound[kind] + " as written");
        kinds.push_back(kind);
        for (int n = 0; n < 120; ++n) {
            std::string m = bytes;
            const size_t at = gif ? codes[random() % codes.size()] : data + random() % (bytes.size() - data);
            m[at] = char(random() % 256);
            files.push_back(m_dir / ("m" + std::to_string(files.size()) + (gif ? ".gif" : ".bmp")));
            traces.push_back(sound[kind] + " byte " + std::to_string(at) + " = " + std::to_string(uint8_t(m[at])));
            kinds.push_back(kind);
            writeFile(files.back(), m);
        }
    }
    const OutsideVerdicts outside = outsideVerdicts(files);
    if (outside.pil.empty())
        GTEST_SKIP() << "PIL or ImageMagick is missing";
    // Per kind: both refuse it (and how many of those were taken), both read
    // it (and how many were refused).
    AgainstOutside tally(sound.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(traces[i]);
        const qb::PictureStatus verdict = tally.judge(files[i], kinds[i], outside.pil[i], outside.identify[i]);
        if (!outside.pil[i] && !outside.identify[i]) {
            EXPECT_TRUE(verdict.ok() || verdict.fault == qb::PictureFault::Undecodable ||
                        verdict.fault == qb::PictureFault::Incomplete)
                << verdict.text().toStdString();
        }
    }
    for (size_t k = 0; k < sound.size(); ++k) {
        SCOPED_TRACE(sound[k]);
        // The sample reaches both kinds of mutation.
        EXPECT_GT(tally.bothRefuse[k], 10);
        EXPECT_GT(tally.bothRead[k], 30);
        EXPECT_EQ(tally.taken[k], 0) << "of " << tally.bothRefuse[k] << " both outside readers refuse";
        EXPECT_EQ(tally.refused[k], 0) << "of " << tally.bothRead[k] << " both outside readers read";
    }
}

// Bytes put into or taken out of the run-length data of BMPs (8 and 4 bits a
// pixel, written here; 8 bits by ImageMagick; one whose data ends with its
// last row): the shifted codes could happen to cover the picture before an
// end code, and such a BMP was drawn as noise and ordered. The header's file
// size and data size say where the data ends: an end code elsewhere, or a
// size beyond the file, is damage. What PIL and ImageMagick both refuse is
// refused by every reader, what both read is taken.
TEST_F(PictureHostile, RunLengthBmpsWithBytesPutInOrTakenOutGetTheOutsideReadersVerdict)
{
    const std::vector<std::string> walked = writeWalkedPictures(m_dir.path().string());
    ASSERT_FALSE(walked.empty()) << "python3's PIL is missing";
    writeFile(m_dir / "rle8.bmp", runLengthBmp(300, 48, 8));
    writeFile(m_dir / "rle4.bmp", runLengthBmp(300, 48, 4));
    std::vector<std::string> sound = {"rle8.bmp", "rle4.bmp", "noend.bmp"};
    if (have("convert") &&
        run("convert " + shellQuote(m_dir / "sound.bmp") + " -colors 200 -compress RLE BMP3:" + shellQuote(m_dir / "magick.bmp"))
                .exitCode == 0)
        sound.push_back("magick.bmp");
    std::mt19937 random(104);
    std::vector<std::string> files, traces;
    std::vector<size_t> kinds;
    for (size_t kind = 0; kind < sound.size(); ++kind) {
        const std::string bytes = readFile(m_dir / sound[kind]);
        const size_t data = bmpDataAt(bytes);
        ASSERT_EQ(bytes.substr(30, 1), std::string(1, kind == 1 ? '\2' : '\1')) << sound[kind];
        files.push_back(m_dir / sound[kind]);
        traces.push_back(sound[kind] + " as written");
        kinds.push_back(kind);
        for (int n = 0; n < 80; ++n) {
            std::string m = bytes;
            const size_t at = data + random() % (bytes.size() - data), count = 1 + random() % 4;
            const bool put = n % 2 == 0;
            if (put) {
                for (size_t k = 0; k < count; ++k)
                    m.insert(m.begin() + std::ptrdiff_t(at), char(random() % 256));
            } else {
                m.erase(at, count);
            }
            files.push_back(m_dir / ("m" + std::to_string(files.size()) + ".bmp"));
            traces.push_back(sound[kind] + (put ? " put in at " : " taken out at ") + std::to_string(at) + ", " +
                             std::to_string(count));
            kinds.push_back(kind);
            writeFile(files.back(), m);
        }
    }
    const OutsideVerdicts outside = outsideVerdicts(files);
    ASSERT_FALSE(outside.pil.empty()) << "PIL or ImageMagick is missing";
    AgainstOutside tally(sound.size());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(traces[i]);
        tally.judge(files[i], kinds[i], outside.pil[i], outside.identify[i]);
    }
    for (size_t k = 0; k < sound.size(); ++k) {
        SCOPED_TRACE(sound[k]);
        EXPECT_GT(tally.bothRefuse[k], 30);
        EXPECT_EQ(tally.taken[k], 0) << "of " << tally.bothRefuse[k] << " both outside readers refuse";
        EXPECT_EQ(tally.refused[k], 0) << "of " << tally.bothRead[k] << " both outside readers read";
    }
}

// A TIFF of two pages (LZW, written by PIL) cut anywhere after its first
// page's data, or with a byte changed there: a directory or strip beyond the
// file's end was passed over, so a cut file was taken and its copy cut
// further (to what the first page names, its pointer to the second page
// beyond the copy's end). Now such a file is damaged; what PIL and
// ImageMagick both refuse is refused by every reader, what both read is
// taken, and the copy of a file taken is one both read.
TEST_F(PictureHostile, TiffsCutOrDamagedAfterTheirFirstPageGetTheOutsideReadersVerdict)
{
    const std::string script = R"(
import sys
from PIL import Image
w, h = 120, 90
def detail(seed):
    im = Image.new('RGB', (w, h))
    im.putdata([(((x * 7 + y * 13 + seed) * (x ^ y)) & 255, (x * 3 + seed) & 255, (y * 5) & 255)
                for y in range(h) for x in range(w)])
    return im
detail(0).save(sys.argv[1], save_all=True, append_images=[detail(77)], compression='tiff_lzw')
)";
    const std::string sound = m_dir / "pages.tif";
    ASSERT_EQ(run(python() + " -c " + shellQuote(script) + " " + shellQuote(sound)).exitCode, 0) << "PIL is missing";
    const std::string bytes = readFile(sound);
    const size_t from = bytes.size() / 2;
    std::mt19937 random(5);
    std::vector<std::string> files = {sound}, traces = {"as written"};
    for (int n = 0; n < 90; ++n) {
        std::string m = bytes;
        const size_t at = from + random() % (bytes.size() - from);
        if (n % 3 == 0) {
            m.resize(at);
            traces.push_back("cut at " + std::to_string(at));
        } else {
            m[at] = char(random() % 256);
            traces.push_back("byte " + std::to_string(at) + " = " + std::to_string(uint8_t(m[at])));
        }
        files.push_back(m_dir / ("m" + std::to_string(files.size()) + ".tif"));
        writeFile(files.back(), m);
    }
    const OutsideVerdicts outside = outsideVerdicts(files);
    ASSERT_FALSE(outside.pil.empty()) << "PIL or ImageMagick is missing";
    ASSERT_TRUE(outside.pil[0] && outside.identify[0]);
    int bothRefuse = 0, taken = 0, cutTaken = 0;
    std::vector<std::string> copies;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(traces[i]);
        QByteArray picture;
        const qb::PictureStatus verdict = qb::checkPictureFile(q(files[i]), &picture);
        qb::PictureStatus drawn;
        const bool previewed = !qb::loadImageFileScaledStatus(q(files[i]), QSize(80, 60), &drawn).isNull();
        EXPECT_EQ(verdict.ok(), previewed) << verdict.text().toStdString() << " / " << drawn.text().toStdString();
        if (!outside.pil[i] && !outside.identify[i]) {
            ++bothRefuse;
            taken += verdict.ok();
            cutTaken += verdict.ok() && traces[i].starts_with("cut");
        } else if (outside.pil[i] && outside.identify[i]) {
            EXPECT_TRUE(verdict.ok()) << "PIL and ImageMagick read it: " << verdict.text().toStdString();
        }
        if (verdict.ok()) {
            copies.push_back(m_dir / ("copy" + std::to_string(i) + ".tif"));
            writeFile(copies.back(), picture.toStdString());
        }
    }
    EXPECT_GT(bothRefuse, 30);
    EXPECT_EQ(cutTaken, 0) << "of the cut files both outside readers refuse";
    EXPECT_EQ(taken, 0) << "of " << bothRefuse << " both outside readers refuse";
    const OutsideVerdicts copied = outsideVerdicts(copies);
    for (size_t i = 0; i < copied.identify.size(); ++i)
        EXPECT_TRUE(copied.identify[i]) << copies[i];
}

// The fuzz target's property that a picture's end is the same read whole or
// in growing pieces, as a file is read (and a TIFF's verdict the same with
// its directories read out of order), over a seeded table: the fuzzer's
// findings (a JPEG scan past its bound whose bytes run out at a marker's
// first byte or without one: whole it was "more wanted", in pieces broken),
// and sound pictures of each walked format with bytes changed, put in,
// taken out or cut off.
TEST_F(PictureHostile, APicturesEndIsTheSameReadWholeOrInPieces)
{
    std::vector<std::string> pictures;
    for (const auto &entry : std::filesystem::directory_iterator(QB_SOURCE_DIR "/tests/data"))
        if (entry.path().filename().string().starts_with("picture_"))
            pictures.push_back(readFile(entry.path()));
    ASSERT_GE(pictures.size(), 2u);
    const size_t findings = pictures.size();
    std::vector<std::string> sound = {"base.jpg", "prog.jpg"};
    const std::vector<std::string> walked = writeWalkedPictures(m_dir.path().string());
    sound.insert(sound.end(), walked.begin(), walked.end());
    for (const std::string &name : sound)
        pictures.push_back(readFile(m_dir / name));
    pictures.push_back(runLengthBmp(300, 48, 8));
    pictures.push_back(runLengthBmp(300, 48, 4));
    std::mt19937 random(2027);
    for (size_t k = findings, count = pictures.size(); k < count; ++k) {
        for (int n = 0; n < 150; ++n) {
            std::string m = pictures[k];
            const size_t at = random() % m.size();
            switch (n % 4) {
            case 0: m[at] = char(random() % 256); break;
            case 1: m.insert(m.begin() + std::ptrdiff_t(at), char(random() % 256)); break;
            case 2: m.erase(at, 1 + random() % 8); break;
            default: m.resize(at); break;
            }
            pictures.push_back(m);
        }
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        const char *fault = qb::picdata::pictureEndPiecesFault(
            reinterpret_cast<const unsigned char *>(pictures[i].data()), pictures[i].size());
        EXPECT_EQ(fault, nullptr) << "picture " << i << ": " << fault;
    }
}

// The end of a JPEG's entropy-coded data is found many bytes at a time: it
// must be the first FF that begins a marker (not a stuffed FF 00, a restart
// marker D0-D7 or a fill FF before the marker) wherever it lies against the
// blocks the search takes, and with none, the search goes on from the end,
// or from a last FF whose next byte has not come yet. Data thick with FF,
// 00, restart and end markers, searched from every offset to every length.
TEST_F(PictureHostile, AJpegScansEndIsTheFirstMarkerWhereverItLies)
{
    auto plain = [](const unsigned char *b, int64_t from, int64_t n) -> int64_t {
        for (int64_t i = from; i + 1 < n; ++i)
            if (b[i] == 0xFF && b[i + 1] != 0x00 && b[i + 1] != 0xFF && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7))
                return i;
        return -1 - (n > from && b[n - 1] == 0xFF ? n - 1 : n);
    };
    std::mt19937 random(4711);
    const unsigned char thick[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xD0, 0xD7, 0xD9, 0xD8, 0xC4, 0xCF, 0xE0, 0x37};
    int ends = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> data(size_t(random() % 72));
        // Mostly bytes that go on, so that an end lies anywhere, rarely early.
        const unsigned stop = 2 + random() % 40;
        for (unsigned char &c : data) {
            c = thick[random() % 7];
            if (random() % stop == 0)
                c = thick[7 + random() % 6];
        }
        const int64_t n = int64_t(data.size());
        for (int64_t from = 0; from <= n; ++from) {
            const int64_t want = plain(data.data(), from, n);
            ASSERT_EQ(qb::picdata::jpegScanEnd(data.data(), from, n), want) << "round " << round << " from " << from;
            ends += want >= 0;
        }
    }
    EXPECT_GT(ends, 1000) << "too few ends among the data to tell";
}

// A camera's JPEG with a second picture appended (a preview, named by the
// multi-picture index in its APP2 "MPF" segment): the file's picture ends
// after the second, so the order's copy holds both, where it was cut after
// the first and its index named a picture the copy no longer had. What
// follows the last picture is still left out, and so is what the index names
// where the file holds no whole picture (zeros, or one cut short).
TEST_F(PictureHostile, AJpegsAppendedPicturesAreKeptWithIt)
{
    const std::string base = readFile(m_dir / "base.jpg"), second = readFile(m_dir / "prog.jpg");
    const std::string camera = cameraJpeg(base, second);
    const size_t first = camera.size() - second.size();
    const std::string path = m_dir / "camera.jpg";
    writeFile(path, camera + std::string(100000, '\0'));
    QByteArray picture;
    qint64 tail = -1;
    const qb::PictureStatus status = qb::checkPictureFile(q(path), &picture, &tail);
    EXPECT_TRUE(status.ok()) << status.text().toStdString();
    EXPECT_TRUE(picture == QByteArray::fromStdString(camera));
    EXPECT_EQ(tail, 100000);
    EXPECT_FALSE(qb::loadImageFileScaled(q(path), QSize(80, 60)).isNull());
    // An index that names a picture beyond the file, or one the file holds
    // only zeros for or a picture cut short: the first picture alone.
    for (const std::string &file :
         {camera.substr(0, first + 100), camera.substr(0, first) + std::string(second.size(), '\0'),
          camera.substr(0, camera.size() - 2) + std::string(2, '\0')}) {
        writeFile(path, file);
        EXPECT_TRUE(qb::checkPictureFile(q(path), &picture, &tail).ok());
        EXPECT_EQ(picture.size(), qsizetype(first));
        EXPECT_EQ(tail, qint64(file.size() - first));
    }
}

// A GIF of w x h, four colours, whose one frame's LZW data is `codes`, each
// of three bits (code size 2: clear 4, end 5), so that no more than two
// entries are made between clears.
std::string gifWithCodes(int w, int h, const std::vector<int> &codes)
{
    std::string data;
    uint32_t held = 0;
    int bits = 0;
    for (const int c : codes) {
        held |= uint32_t(c) << bits;
        bits += 3;
        for (; bits >= 8; bits -= 8, held >>= 8)
            data += char(held & 0xFF);
    }
    if (bits > 0)
        data += char(held & 0xFF);
    std::string blocks;
    for (size_t at = 0; at < data.size(); at += 255)
        blocks += char(std::min<size_t>(255, data.size() - at)) + data.substr(at, 255);
    auto le = littleEndian;
    return "GIF89a" + le(uint32_t(w), 2) + le(uint32_t(h), 2) + "\x81" + std::string(2, '\0') +
           std::string("\0\0\0\xFF\0\0\0\xFF\0\0\0\xFF", 12) + "," + le(0, 4) + le(uint32_t(w), 2) +
           le(uint32_t(h), 2) + std::string(1, '\0') + "\x02" + blocks + std::string(1, '\0') + ";";
}

// `count` pixels as literals, a clear code before every second one.
std::vector<int> literalCodes(int count)
{
    std::vector<int> codes;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0)
            codes.push_back(4);
        codes.push_back(i % 4);
    }
    return codes;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where PIL and ImageMagick part, the judgement is ours, and these cases
// keep it: damage in the data is refused when either reader sees it, and
// what only one reader's own way of reading refuses is taken (a bare
// end-of-line code, the BMP's way of leaving a row blank, which PIL loses; a
// row's pixels given one by one that run into the next row after a lost
// end of line, which ImageMagick refuses while PIL, like us, places them
// there). Cases where both agree stand beside them. Each was taken before,
// the damaged ones as sound.
TEST_F(PictureHostile, GifAndRunLengthBmpJudgementsWhereTheOutsideReadersPart)
{
    const std::string row = std::string("\xFF\x05\x2D\x09\0\0", 6); // 255 + 45 pixels, end of line
    auto rows = [&](int n) {
        std::string r;
        for (int k = 0; k < n; ++k)
            r += row;
        return r;
    };
    const std::string eob("\0\1", 2), eol("\0\0", 2);
    std::string lostLineEnd = runLengthBmp(300, 48);
    lostLineEnd[bmpDataAt(lostLineEnd) + 20 * 12 + 10] = char(160); // row 21's end of line a run of 160
    std::string unwrapped;
    for (int k = 0; k < 48; ++k)
        unwrapped += row.substr(0, 4);
    const struct {
        const char *name;
        std::string bytes;
        bool pil, identify, taken;
    } cases[] = {
        {"GIF: a code the table does not hold yet", gifWithCodes(8, 4, literalCodes(16) + std::vector<int>{4, 1, 7} + literalCodes(16) + std::vector<int>{5}),
         false, true, false},
        {"GIF: the end code one pixel early", gifWithCodes(8, 4, literalCodes(31) + std::vector<int>{5}), false, false, false},
        {"GIF: codes after the frame is whole", gifWithCodes(8, 4, literalCodes(40) + std::vector<int>{5}), true, true, true},
        {"GIF: no end code after the last pixel", gifWithCodes(8, 4, literalCodes(32)), true, true, true},
        {"GIF: zeros between its frame and its trailer", [] {
             std::string g = gifWithCodes(8, 4, literalCodes(32) + std::vector<int>{5});
             return g.insert(g.size() - 1, std::string(3, '\0'));
         }(), true, true, true},
        {"GIF: its frame whole, no trailer", [] {
             std::string g = gifWithCodes(8, 4, literalCodes(32) + std::vector<int>{5});
             g.pop_back();
             return g;
         }(), true, true, true},
        {"BMP: a row left blank by its end-of-line code alone", bmpWithRuns(300, 48, 8, rows(10) + eol + rows(37) + eob),
         false, true, true},
        {"BMP: a lost end of line", lostLineEnd, true, false, true},
        {"BMP: rows without end-of-line codes, each filled exactly", bmpWithRuns(300, 48, 8, unwrapped + eob), false,
         true, false},
        {"BMP: a run of one colour past its row's end",
         bmpWithRuns(300, 48, 8, [&] {
             std::string r;
             for (int k = 0; k < 48; ++k)
                 r += std::string("\xFF\x05\xFF\x09\0\0", 6);
             return r + eob;
         }()),
         true, true, true},
        {"BMP: a row after the last, no end-of-picture code", bmpWithRuns(300, 48, 8, rows(49)), true, true, true},
        {"BMP: the end-of-picture code half way", bmpWithRuns(300, 48, 8, rows(24) + eob), false, false, false},
        {"BMP: 4 bits, the end-of-picture code at once", runLengthBmp(300, 48, 4, false), false, false, false},
    };
    const std::vector<std::string> files = writeCasesOutsideReadersJudge(
        m_dir.path().string(), cases, [](const auto &c) { return c.bytes; },
        [](const auto &c) { return c.name[0] == 'G' ? ".gif" : ".bmp"; });
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const qb::PictureStatus verdict = qb::checkPictureFile(q(files[i]));
        qb::PictureStatus drawn;
        const bool previewed = !qb::loadImageFileScaledStatus(q(files[i]), QSize(80, 60), &drawn).isNull();
        EXPECT_EQ(verdict.ok(), cases[i].taken) << verdict.text().toStdString();
        EXPECT_EQ(previewed, cases[i].taken) << drawn.text().toStdString();
        if (!cases[i].taken) {
            EXPECT_EQ(verdict.fault, qb::PictureFault::Undecodable) << verdict.text().toStdString();
            EXPECT_TRUE(verdict.text().startsWith(QLatin1String("damaged"))) << verdict.text().toStdString();
        }
    }
}

// An interlaced PNG read in passes is the picture Qt's reader gives, whole,
// and at a small size the mean of the pixels on each output pixel.
TEST_F(PictureHostile, InterlacedPngsAreThePictureQtsReaderGives)
{
    for (const int bits : {8, 16}) {
        for (const int colour : {0, 2}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, colour type " + std::to_string(colour));
            const std::string path = m_dir / "i.png";
            ASSERT_TRUE(writePng(path, 37, 23, bits, colour, true, true));
            const QImage mine = qb::loadImageFile(q(path));
            ASSERT_FALSE(mine.isNull());
            const QImage qts = QImage(q(path)).convertToFormat(mine.format());
            EXPECT_TRUE(mine == qts);
            // An eighth of each side: each output pixel the mean of the pixels
            // that fall on it, gathered over the passes.
            const QImage small = qb::loadImageFileScaled(q(path), QSize(5, 3));
            ASSERT_EQ(small.size(), QSize(5, 3));
            for (int oy = 0; oy < 3; ++oy)
                for (int ox = 0; ox < 5; ++ox) {
                    int sum[3] = {}, n = 0;
                    for (int y = 0; y < 23; ++y)
                        for (int x = 0; x < 37; ++x)
                            if (y * 3 / 23 == oy && x * 5 / 37 == ox) {
                                const QRgb px = mine.pixel(x, y);
                                sum[0] += qRed(px), sum[1] += qGreen(px), sum[2] += qBlue(px);
                                ++n;
                            }
                    const QRgb got = small.pixel(ox, oy);
                    EXPECT_NEAR(qRed(got), (sum[0] + n / 2) / n, 1) << ox << "," << oy;
                    EXPECT_NEAR(qGreen(got), (sum[1] + n / 2) / n, 1) << ox << "," << oy;
                    EXPECT_NEAR(qBlue(got), (sum[2] + n / 2) / n, 1) << ox << "," << oy;
                }
        }
    }
}

// A TIFF of as many directories as the walk reads is taken whole, never what
// the directories walked so far name (the copy of such a file lost its last
// pages); one of more is refused for them (it was read whole, whatever its
// size, with no bound). The camera's directories count as pages do.
// ImageMagick reads every page of the copy.
TEST_F(PictureHostile, ATiffOfMoreDirectoriesThanTheWalkReadsIsRefused)
{
    const int bound = int(qb::picdata::PictureEndWalk::kTiffDirectories);
    const struct {
        const char *name;
        int pages;
        bool exif;
        qb::PictureFault fault;
    } cases[] = {
        {"pages.tif", bound, false, qb::PictureFault::None},
        {"camera.tif", bound / 2, true, qb::PictureFault::None},
        {"more-pages.tif", bound + 1, false, qb::PictureFault::TooMuchBesides},
        {"more-camera.tif", bound / 2 + 1, true, qb::PictureFault::TooMuchBesides},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        ASSERT_TRUE(writeTiffPages(path, c.pages, c.exif));
        QByteArray picture;
        qint64 tail = -1;
        const qb::PictureStatus status = qb::checkPictureFile(q(path), &picture, &tail);
        EXPECT_EQ(status.fault, c.fault) << status.text().toStdString();
        if (c.fault != qb::PictureFault::None)
            continue;
        EXPECT_EQ(tail, 0);
        EXPECT_TRUE(picture == QByteArray::fromStdString(readFile(path)));
        if (have("identify")) {
            writeFile(m_dir / "copy.tif", picture.toStdString());
            const RunResult pages = run("identify -regard-warnings " + shellQuote(m_dir / "copy.tif") + " | wc -l");
            EXPECT_EQ(pages.exitCode, 0);
            EXPECT_EQ(std::atoi(pages.out.c_str()), c.pages);
        }
    }
}

// An animated PNG whose frames together are more than its picture keeps of
// what it shows nothing of: its copy kept every frame's control and left out
// some of their data (PIL refused the copy). The copy keeps the animation
// whole or leaves it out whole: a sound still picture, its pixels the
// file's, that PIL and pngcheck take. A small animation is copied as it is.
TEST_F(PictureHostile, AnAnimatedPngsCopyKeepsItsAnimationWholeOrNotAtAll)
{
    const std::string script = std::string(kPictureScript) + R"(
import random
rnd = random.Random(5)
def frames(n, w, h):
    return [Image.frombytes('RGB', (w, h), bytes(rnd.randrange(256) for _ in range(w * h * 3))) for _ in range(n)]
big = frames(35, 120, 90)
big[0].save(d + '/many.png', save_all=True, append_images=big[1:], duration=100)
small = frames(3, 32, 24)
small[0].save(d + '/few.png', save_all=True, append_images=small[1:], duration=100)
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    std::vector<std::string> copies;
    for (const char *name : {"many.png", "few.png"}) {
        SCOPED_TRACE(name);
        const std::string path = m_dir / name;
        const std::string file = readFile(path);
        ASSERT_NE(file.find("fdAT"), std::string::npos);
        QByteArray picture;
        qint64 tail = -1;
        const qb::PictureStatus checked = qb::checkPictureFile(q(path), &picture, &tail);
        ASSERT_TRUE(checked.ok()) << checked.text().toStdString();
        const bool whole = picture == QByteArray::fromStdString(file);
        if (std::string(name) == "few.png") {
            EXPECT_TRUE(whole) << "a small animation is copied as it is";
        } else {
            EXPECT_FALSE(whole);
            for (const char *kind : {"acTL", "fcTL", "fdAT"}) {
                EXPECT_EQ(picture.indexOf(kind), -1) << kind << " of an animation left out";
            }
            EXPECT_EQ(tail, qint64(file.size()) - picture.size());
        }
        copies.push_back(m_dir / ("copy-" + std::string(name)));
        writeFile(copies.back(), picture.toStdString());
        EXPECT_TRUE(qb::loadImageFile(q(copies.back()), static_cast<QString *>(nullptr)) ==
                    qb::loadImageFile(q(path), static_cast<QString *>(nullptr)));
    }
    expectOutsideReadersRead(copies);
}

} // namespace
