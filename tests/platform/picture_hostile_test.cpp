// Pictures made to hurt the reader, and what they cost. A decode is held to
// the memory bound by what it really takes, measured by the process's peak
// (the bytes allocated under the address sanitizer). A picture is read only
// to its end: bytes after a JPEG's end marker or a PNG's end chunk are never
// read, and what no walk tells comes from the one allowance. The verdicts
// that do not depend on the build are in picture_verdicts_test.cpp.
#include "PictureHostile.h"
#include "PictureCost.h"

#include <gtest/gtest.h>

using namespace qbtest;
using namespace hostile;

namespace {

// A file is judged as the format its decoder reads it as. Qt's JPEG reader
// takes any file that starts FF D8; with a third byte other than FF the JPEG
// checks were skipped, so a JPEG with 300 bytes of its data zeroed was drawn
// and ordered as sound once that one byte was changed, and one without its
// end marker was read on through a gigabyte of zeros. Both outside readers
// refuse each such file; every reader here does, having read little. And a
// sound TGA, which Qt by its content takes for an icon, was refused as
// damaged: it is read as the TGA it is, at its own size.
TEST_F(PictureHostile, AFileIsJudgedAsTheFormatItsDecoderReads)
{
    const std::string base = readFile(m_dir / "base.jpg");
    std::string zeroed = base;
    std::fill_n(zeroed.begin() + std::ptrdiff_t(dataMiddle(base)), 300, '\0');
    std::vector<std::string> mutants;
    for (const unsigned char third : {0x00, 0x01, 0x7F, 0xD8, 0xFE}) {
        for (const std::string *start : {&base, static_cast<const std::string *>(&zeroed)}) {
            std::string j = *start;
            j[2] = char(third);
            mutants.push_back(m_dir / ("third-" + std::to_string(third) + (start == &base ? "" : "-zeroed") + ".jpg"));
            writeFile(mutants.back(), j);
        }
    }
    const OutsideVerdicts outside = outsideVerdicts(mutants);
    ASSERT_EQ(outside.pil.size(), mutants.size()) << "PIL or ImageMagick is missing";
    for (size_t i = 0; i < mutants.size(); ++i) {
        SCOPED_TRACE(mutants[i]);
        ASSERT_FALSE(outside.pil[i]);
        ASSERT_FALSE(outside.identify[i]);
        expectRefusedByEveryReader(mutants[i]);
    }
    // Without its end marker, a gigabyte of zeros after it (sparse on disc).
    const std::string endless = m_dir / "endless.jpg";
    std::string cut = base.substr(0, base.size() - 2);
    cut[2] = '\0';
    writeFile(endless, cut);
    {
        QFile f(q(endless));
        ASSERT_TRUE(f.resize(qint64(cut.size()) + (qint64(1) << 30)));
    }
    qb::PictureStatus checked, whole;
    const Cost cost = costOf([&] {
        checked = qb::checkPictureFile(q(endless));
        qb::loadImageFileScaledStatus(q(endless), QSize(80, 60), &whole);
    });
    EXPECT_FALSE(checked.ok());
    EXPECT_FALSE(whole.ok());
    EXPECT_LT(cost.read, qint64(16) << 20);
    EXPECT_LT(cost.memory, qint64(32) << 20);

    const std::string script = R"(
import sys
from PIL import Image
im = Image.new('RGB', (64, 48))
im.putdata([((x * 7 + y) & 255, (x * 3) & 255, (y * 5) & 255) for y in range(48) for x in range(64)])
im.save(sys.argv[1] + '/rgb.tga')
im.convert('RGBA').save(sys.argv[1] + '/rgba.tga')
)";
    ASSERT_EQ(run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string())).exitCode, 0);
    for (const char *tga : {"rgb.tga", "rgba.tga"}) {
        SCOPED_TRACE(tga);
        const QString path = q(m_dir / tga);
        qb::PictureStatus status;
        EXPECT_EQ(qb::imageFileSize(path, &status), QSize(64, 48)) << status.text().toStdString();
        EXPECT_TRUE(qb::checkPictureFile(path).ok()) << qb::checkPictureFile(path).text().toStdString();
        const QImage img = qb::loadImageFile(path);
        ASSERT_EQ(img.size(), QSize(64, 48));
        EXPECT_EQ(qRed(img.pixel(10, 20)), (10 * 7 + 20) & 255);
        EXPECT_EQ(qBlue(img.pixel(10, 20)), (20 * 5) & 255);
        EXPECT_EQ(qb::loadImageFileScaled(path, QSize(32, 24)).size(), QSize(32, 24));
    }
}

// Small files that claim millions of pixels, read whole and at a preview's
// size under a bound each decode's own count keeps to: what the decode really
// takes (the process's peak, or the bytes held under the address sanitizer,
// whose quarantine keeps freed memory resident) stays within the bound, or the picture is
// refused for memory. Qt's reader held a 16-bit grey picture at two bytes a
// pixel and copied it to eight for the smooth scale; an 8-bit BMP took a
// 32-bit copy besides; an interlaced PNG was decoded whole by Qt.
TEST_F(PictureHostile, DecodesStayWithinTheMemoryBound)
{
    const std::string adam7 = m_dir / "adam7.png", adam7Colour = m_dir / "adam7-rgb16.png", tif = m_dir / "grey16.tif",
                      bmp = m_dir / "rle8.bmp";
    ASSERT_TRUE(writePng(adam7, 4000, 3000, 16, 0, true, false));
    ASSERT_TRUE(writePng(adam7Colour, 2000, 1500, 16, 2, true, false));
    QImage grey(4000, 3000, QImage::Format_Grayscale16);
    grey.fill(QColor(128, 128, 128));
    {
        QImageWriter writer(q(tif), "TIFF");
        writer.setCompression(1);
        ASSERT_TRUE(writer.write(grey));
    }
    ASSERT_EQ(QImageReader(q(tif)).imageFormat(), QImage::Format_Grayscale16);
    // Its runs cover every row: a bitmap its data leaves uncovered is damaged.
    writeFile(bmp, runLengthBmp(8000, 6000));
    ASSERT_LT(std::filesystem::file_size(bmp), 500u << 10);
    ASSERT_EQ(QImageReader(q(bmp)).size(), QSize(8000, 6000));

    const struct {
        std::string path;
        int limitMb; // above what the reader counted for the decode, below what it took
    } cases[] = {{adam7, 100}, {adam7Colour, 100}, {tif, 80}, {bmp, 242}};
    const int limit = QImageReader::allocationLimit();
    qb::loadImageFileScaled(q(bmp), QSize(40, 30)); // Qt's plug-ins loaded before any peak is taken
    for (const auto &c : cases) {
        QImageReader::setAllocationLimit(c.limitMb);
        for (const QSize size : {QSize(), QSize(400, 300)}) {
            SCOPED_TRACE(c.path + (size.isEmpty() ? " whole" : " preview"));
            qb::PictureStatus status;
            QImage img;
            const qint64 peak = costOf([&] {
                                    img = size.isEmpty() ? qb::loadImageFile(q(c.path), &status)
                                                         : qb::loadImageFileScaledStatus(q(c.path), size, &status);
                                }).memory;
            if (img.isNull()) {
                EXPECT_EQ(status.fault, qb::PictureFault::TooMuchMemory) << status.text().toStdString();
                EXPECT_GT(status.memory, qint64(c.limitMb) << 20);
            } else {
                EXPECT_LE(peak, (qint64(c.limitMb) + 6) << 20) << status.text().toStdString();
            }
            img = QImage();
        }
        // An interlaced PNG is gathered at the size it is drawn.
        if (c.path != tif && c.path != bmp) {
            QImage preview;
            const qint64 peak = costOf([&] { preview = qb::loadImageFileScaled(q(c.path), QSize(400, 300)); }).memory;
            ASSERT_FALSE(preview.isNull());
            EXPECT_LE(peak, qint64(12) << 20) << c.path;
            EXPECT_NEAR(qGray(preview.pixel(200, 150)), 128, 1);
        }
    }
    QImageReader::setAllocationLimit(limit);
}

// A sound picture followed by a gigabyte (sparse on disc): every reader reads
// the picture alone, the bytes after its end never; the verdict gives the
// picture's bytes and the length of what follows, for a copy without it. Each
// format's end is its own: a JPEG's end marker, a PNG's end chunk, a GIF's
// trailer after two frames, the sizes of a BMP's header (rows, or run-length
// data to its end code or to its last row), what a TIFF's or BigTIFF's
// directories name (many strips, two pages, 300 pages), a WebP's RIFF size.
// PIL and ImageMagick read each picture so cut. What the readers read is
// counted in bytes, what they hold at once in memory: a walk that never ended
// read the gigabyte (a BMP without its end code took every two zeros for one
// more row), and one that stopped at its own bound (256 directories) cut a
// TIFF of 300 pages short.
TEST_F(PictureHostile, APictureIsReadToItsEndAndNoFurther)
{
    const std::string png = m_dir / "sound.png";
    ASSERT_TRUE(writePng(png, 160, 120, 8, 2, false, true));
    writeFile(m_dir / "rle8.bmp", runLengthBmp(300, 48));
    std::vector<std::string> files = {"base.jpg", "prog.jpg", "sound.png", "rle8.bmp"};
    const std::vector<std::string> walked = writeWalkedPictures(m_dir.path().string());
    ASSERT_FALSE(walked.empty()) << "python3's PIL is missing";
    files.insert(files.end(), walked.begin(), walked.end());
    if (run(python() + " -c " + shellQuote("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])") +
            " " + shellQuote(m_dir / "sound.png") + " " + shellQuote(m_dir / "sound.webp"))
            .exitCode == 0)
        files.push_back("sound.webp");
    std::vector<std::string> cut;
    constexpr qint64 kTail = qint64(1) << 30;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string sound = readFile(m_dir / file);
        const std::string path = m_dir / (std::string("tail-") + file);
        writeFile(path, sound);
        {
            QFile f(q(path));
            ASSERT_TRUE(f.resize(qint64(sound.size()) + kTail));
        }
        const QString p = q(path);
        QImage whole, preview;
        qb::PictureStatus checked;
        QByteArray picture;
        qint64 tail = -1;
        const Cost cost = costOf([&] {
            whole = qb::loadImageFile(p);
            preview = qb::loadImageFileScaled(p, QSize(80, 60));
            checked = qb::checkPictureFile(p, &picture, &tail);
            qb::imageFileSize(p);
        });
        EXPECT_FALSE(whole.isNull());
        EXPECT_FALSE(preview.isNull());
        EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
        const qsizetype unnamed = qsizetype(unnamedTiffEnd(file));
        EXPECT_EQ(tail, kTail + unnamed);
        EXPECT_TRUE(picture == QByteArray::fromStdString(sound).chopped(unnamed));
        // Four readers, each reading ahead of the picture's end at most a piece.
        EXPECT_LT(cost.read, qint64(16) << 20);
        EXPECT_LT(cost.memory, qint64(32) << 20);
        cut.push_back(m_dir / ("cut-" + file));
        writeFile(cut.back(), picture.toStdString());
    }
    const std::vector<int> pil =
        exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", cut);
    ASSERT_EQ(pil.size(), cut.size());
    for (size_t i = 0; i < cut.size(); ++i)
        EXPECT_EQ(pil[i], 0) << cut[i];
    if (have("identify")) {
        const std::vector<int> identified = exitCodes("identify -regard-warnings", cut);
        ASSERT_EQ(identified.size(), cut.size());
        for (size_t i = 0; i < cut.size(); ++i)
            EXPECT_EQ(identified[i], 0) << cut[i];
    }
}

// A PNG's ancillary chunk need not be kept to decode it: a program's private
// chunk of 1.2 GB before the end chunk (sparse on disc) is left out of the
// picture, read by no reader and held by none, and the picture without it is
// a PNG PIL and ImageMagick read. Its bytes are counted as no part of the
// picture, for a copy without them. So are a camera's Exif and a colour
// profile beyond what any writer puts there: each of 1.2 GB was kept, read
// by the preview several times over (4.9 GB) and copied into the order,
// where both outside readers take the file. A small Exif chunk stays.
TEST_F(PictureHostile, APngsLargeAncillaryChunkIsLeftOut)
{
    const std::string sound = m_dir / "sound.png";
    ASSERT_TRUE(writePng(sound, 160, 120, 8, 2, false, true));
    const std::string soundBytes = readFile(sound);
    constexpr qint64 kChunk = qint64(1200) << 20;
    const struct {
        const char *type;
        bool afterHeader;
    } cases[] = {{"prVt", false}, {"eXIf", true}, {"iCCP", true}};
    std::vector<std::string> copies;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const std::string path = m_dir / (std::string(c.type) + ".png");
        ASSERT_TRUE(writePngWithZeroChunk(sound, path, c.type, kChunk, c.afterHeader));
        QImage whole, preview;
        QByteArray picture;
        qint64 tail = -1;
        qb::PictureStatus checked;
        const Cost cost = costOf([&] {
            whole = qb::loadImageFile(q(path));
            preview = qb::loadImageFileScaled(q(path), QSize(80, 60));
            checked = qb::checkPictureFile(q(path), &picture, &tail);
            qb::imageFileSize(q(path));
        });
        EXPECT_FALSE(whole.isNull());
        EXPECT_FALSE(preview.isNull());
        EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
        EXPECT_TRUE(picture == QByteArray::fromStdString(soundBytes));
        EXPECT_EQ(tail, kChunk + 12);
        EXPECT_LT(cost.read, qint64(16) << 20);
        EXPECT_LT(cost.memory, qint64(32) << 20);
        copies.push_back(m_dir / (std::string("copy-") + c.type + ".png"));
        writeFile(copies.back(), picture.toStdString());
    }
    // A camera's Exif (upright, in a TIFF directory of its own) comes along.
    std::string exif = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x01\0\0\0\0\0\0\0", 26);
    exif += std::string(30000, '\0');
    std::string withExif = soundBytes;
    const std::string chunk = std::string("\0\0", 2) + char(exif.size() >> 8) + char(exif.size() & 255) + "eXIf" + exif;
    const uint32_t crc = crc32Of(chunk, 4, chunk.size() - 4);
    withExif.insert(33, chunk + char(crc >> 24) + char(crc >> 16) + char(crc >> 8) + char(crc));
    writeFile(m_dir / "exif.png", withExif);
    QByteArray picture;
    EXPECT_TRUE(qb::checkPictureFile(q(m_dir / "exif.png"), &picture).ok());
    EXPECT_TRUE(picture == QByteArray::fromStdString(withExif));
    copies.push_back(m_dir / "exif.png");
    EXPECT_EQ(exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", copies),
              std::vector<int>(copies.size(), 0));
    if (have("identify")) {
        EXPECT_EQ(exitCodes("identify -regard-warnings", copies), std::vector<int>(copies.size(), 0));
    }
}

// A PNG's text chunks may be packed, and its reader unpacks each one: a file
// of 800 KB with a hundred packed text chunks of 8 KB, each of which unpacks to
// 8 MB, kept the preview busy for 15 seconds of processor time. The packed
// text is kept while it unpacks to little together, so a writer's comment and
// a packed metadata packet come along and the copy of such a file stays the
// file; the chunks beyond are left out, and the rest is a PNG that PIL and
// ImageMagick read.
TEST_F(PictureHostile, APngsPackedTextIsKeptOnlyWhileItUnpacksToLittle)
{
    const std::string sound = m_dir / "sound.png";
    ASSERT_TRUE(writePng(sound, 160, 120, 8, 2, false, true));
    const std::string script = R"(
import struct, sys, zlib
png, out, bombs = open(sys.argv[1], 'rb').read(), sys.argv[2], int(sys.argv[3])
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
text = chunk(b'zTXt', b'Comment\0\0' + zlib.compress(b'Taken on the beach at dawn'))
text += chunk(b'iTXt', b'XML:com.adobe.xmp\0\1\0\0\0' + zlib.compress(b'<x:xmpmeta>' + b' ' * 20000 + b'</x:xmpmeta>'))
bomb = zlib.compress(b'A' * (8 << 20), 9)
for i in range(bombs):
    text += chunk(b'zTXt', b'Comment%d\0\0' % i + bomb)
open(out, 'wb').write(png[:33] + text + png[33:])
)";
    const std::string comments = m_dir / "comments.png", bombs = m_dir / "bombs.png";
    for (const auto &[out, count] : {std::pair{comments, 0}, std::pair{bombs, 100}}) {
        const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(sound) + " " +
                                   shellQuote(out) + " " + std::to_string(count) + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.out;
    }
    auto processorTime = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    std::vector<std::string> copies;
    for (const std::string &path : {comments, bombs}) {
        SCOPED_TRACE(path);
        const double before = processorTime();
        const QImage whole = qb::loadImageFile(q(path));
        const QImage preview = qb::loadImageFileScaled(q(path), QSize(80, 60));
        QByteArray picture;
        const qb::PictureStatus checked = qb::checkPictureFile(q(path), &picture);
        EXPECT_EQ(qb::imageFileSize(q(path)), QSize(160, 120));
        EXPECT_LT(processorTime() - before, 2.0) << "seconds of processor time for the picture's reads";
        EXPECT_FALSE(whole.isNull());
        EXPECT_FALSE(preview.isNull());
        ASSERT_TRUE(checked.ok()) << checked.text().toStdString();
        if (path == comments)
            EXPECT_TRUE(picture == QByteArray::fromStdString(readFile(comments))) << "the comments are part of the copy";
        else
            EXPECT_LT(picture.size(), 64 << 10) << "the packed chunks left out";
        copies.push_back(m_dir / ("copy-" + std::to_string(copies.size()) + ".png"));
        writeFile(copies.back(), picture.toStdString());
    }
    EXPECT_EQ(exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", copies),
              std::vector<int>(copies.size(), 0));
    if (have("identify")) {
        EXPECT_EQ(exitCodes("identify -regard-warnings", copies), std::vector<int>(copies.size(), 0));
    }
}

// A WebP whose RIFF size claims more than its file holds is a file cut short
// (PIL and ImageMagick refuse it): it was read whole, 1.4 GB of zeros after
// its picture, and held twice by Qt's reader. Now it is refused by its
// header. Qt's reader copies a WebP's bytes: the copy counts against the
// memory a decode may take.
TEST_F(PictureHostile, AWebPIsReadToItsRiffSizeAndNoSizeBeyondTheFile)
{
    ASSERT_TRUE(writePng(m_dir / "sound.png", 160, 120, 8, 2, false, true));
    ASSERT_EQ(run(python() + " -c " + shellQuote("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])") +
                  " " + shellQuote(m_dir / "sound.png") + " " + shellQuote(m_dir / "sound.webp"))
                  .exitCode,
              0)
        << "python3's PIL is missing";
    std::string claims = readFile(m_dir / "sound.webp");
    claims.replace(4, 4, std::string("\xF0\xFF\xFF\xFF", 4));
    writeFile(m_dir / "claims.webp", claims);
    const OutsideVerdicts outside = outsideVerdicts({m_dir / "claims.webp"});
    ASSERT_EQ(outside.pil.size(), 1u) << "PIL or ImageMagick is missing";
    EXPECT_FALSE(outside.pil[0]);
    EXPECT_FALSE(outside.identify[0]);
    expectRefusedByEveryReader(m_dir / "claims.webp");
    {
        QFile f(q(m_dir / "claims.webp"));
        ASSERT_TRUE(f.resize(qint64(claims.size()) + (qint64(1400) << 20)));
    }
    qb::PictureStatus checked, previewed;
    const Cost cost = costOf([&] {
        checked = qb::checkPictureFile(q(m_dir / "claims.webp"));
        qb::loadImageFileScaledStatus(q(m_dir / "claims.webp"), QSize(80, 60), &previewed);
    });
    EXPECT_EQ(checked.fault, qb::PictureFault::Incomplete) << checked.text().toStdString();
    EXPECT_EQ(previewed.fault, qb::PictureFault::Incomplete) << previewed.text().toStdString();
    EXPECT_LT(cost.read, qint64(16) << 20);
    EXPECT_LT(cost.memory, qint64(32) << 20);

    // Its size within the file, the picture of more bytes than half the
    // bound (padded within its allowance): two copies would pass it.
    std::string padded = readFile(m_dir / "sound.webp");
    const uint32_t body = uint32_t(padded.size() - 8 + (6 << 20));
    padded.replace(4, 4, littleEndian(body, 4));
    padded += std::string(6 << 20, '\0');
    writeFile(m_dir / "padded.webp", padded);
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(10);
    const qb::PictureStatus bounded = qb::checkPictureFile(q(m_dir / "padded.webp"));
    QImageReader::setAllocationLimit(limit);
    EXPECT_EQ(bounded.fault, qb::PictureFault::TooMuchMemory) << bounded.text().toStdString();
    EXPECT_TRUE(qb::checkPictureFile(q(m_dir / "padded.webp")).ok());
}

// A file checked as an order takes it (its picture's bytes and the rest of
// the file), previewed and its size read, and what that costs, recorded
// under the file's name.
struct Taken {
    qb::PictureStatus checked, previewed;
    QByteArray picture;
    qint64 tail = -1;
    Cost cost;
};
Taken taken(const std::string &path)
{
    Taken t;
    t.cost = costOf([&] {
        t.checked = qb::checkPictureFile(q(path), &t.picture, &t.tail);
        qb::loadImageFileScaledStatus(q(path), QSize(32, 24), &t.previewed);
        qb::imageFileSize(q(path));
    });
    ::testing::Test::RecordProperty(std::filesystem::path(path).filename().string() + " read/held/copied",
                                    std::to_string(t.cost.read) + "/" + std::to_string(t.cost.memory) + "/" +
                                        std::to_string(t.picture.size()));
    return t;
}

// A camera's appended pictures come from the file's one allowance, and
// each is walked to its own end as a JPEG: an index naming 1 MiB of zeros
// between a start and an end marker, or 100 MiB of them, or a gigabyte
// behind a small arithmetic-coded picture of 4000 x 4000 (whose coded size
// bound the appended pictures before), was read and copied into the order
// whole. Now the picture is the first, a sound JPEG on its own, and what
// the index claims is left out unread. A camera's preview is kept with it,
// a small one or one larger than what is read of a file at first.
TEST_F(PictureHostile, AJpegsAppendedPicturesComeFromTheAllowance)
{
    const std::string flatScript = R"(
import sys
sys.stdout.buffer.write(b'P5 4000 4000 255\n' + bytes([128]) * (4000 * 4000))
)";
    ASSERT_EQ(run(python() + " -c " + shellQuote(flatScript) + " | cjpeg -arithmetic -grayscale -outfile " +
                  shellQuote(m_dir / "flat.jpg"))
                  .exitCode,
              0);
    const std::string base = readFile(m_dir / "base.jpg"), flat = readFile(m_dir / "flat.jpg");
    // A picture named by the index that starts and ends with a JPEG's
    // markers and holds zeros between them, sparse on disc.
    auto zeros = [&](const std::string &name, const std::string &first, qint64 size) {
        const std::string head = cameraJpeg(first, "", size);
        writeFile(m_dir / name, head + "\xFF\xD8");
        QFile f(q(m_dir / name));
        if (!f.resize(qint64(head.size()) + size - 2) || !f.open(QIODevice::Append) || f.write("\xFF\xD9", 2) != 2)
            return std::string();
        return head;
    };
    const std::string camera = cameraJpeg(base, readFile(m_dir / "prog.jpg"));
    writeFile(m_dir / "camera.jpg", camera);
    // A preview larger than the first bytes read: the walk's end is asked
    // for again once the rest is read (the index was met twice, and left
    // out of the copy with the preview as a second of its kind).
    writeFile(m_dir / "large.ppm", detailPpm(900, 600));
    ASSERT_EQ(run("cjpeg -quality 98 -outfile " + shellQuote(m_dir / "large.jpg") + " " + shellQuote(m_dir / "large.ppm"))
                  .exitCode,
              0);
    const std::string large = cameraJpeg(base, readFile(m_dir / "large.jpg"));
    ASSERT_GT(large.size(), size_t(256) << 10);
    writeFile(m_dir / "camera-large.jpg", large);
    const struct {
        const char *name;
        std::string first; // the picture's bytes: the file's start
    } cases[] = {
        {"camera.jpg", camera},
        {"camera-large.jpg", large},
        {"zeros.jpg", zeros("zeros.jpg", base, qint64(1) << 20)},
        {"zeros-100.jpg", zeros("zeros-100.jpg", flat, qint64(100) << 20)},
        {"claimed.jpg", zeros("claimed.jpg", flat, qint64(1) << 30)},
    };
    const ProgramsDecodeBound limit;
    std::vector<std::string> copies;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.first.empty());
        const std::string path = m_dir / c.name;
        const qint64 size = QFileInfo(q(path)).size();
        const auto [checked, previewed, picture, tail, cost] = taken(path);
        EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
        EXPECT_TRUE(previewed.ok()) << previewed.text().toStdString();
        EXPECT_TRUE(picture == QByteArray::fromStdString(c.first)) << picture.size() << " bytes kept";
        EXPECT_EQ(tail, size - qint64(c.first.size()));
        EXPECT_LT(cost.read, qint64(32) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        copies.push_back(m_dir / ("copy-" + std::string(c.name)));
        writeFile(copies.back(), picture.toStdString());
    }
    EXPECT_EQ(exitCodes("djpeg", copies), std::vector<int>(copies.size(), 0));
    EXPECT_EQ(exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", copies),
              std::vector<int>(copies.size(), 0));
}

// Pictures of 64 x 48 whose files claim far more than such a picture is
// worth, as a whole or in many parts: what a picture costs (bytes read, held
// and copied into an order, and the time its walk takes) follows what it
// draws, plus one allowance for all the rest of its file. Beyond it, what the
// format can go without is left out of the picture, and otherwise the
// picture is refused for it. Each of these was read, held and copied whole
// (up to a gigabyte, 1.3 GB for the Exif chunks) or walked for seconds.
// Ordinary files with metadata (text and a colour profile, a camera's Exif,
// a phone's appended preview, a comment) are taken as they are, and every
// copy is a picture PIL and ImageMagick read.
TEST_F(PictureHostile, WhatAPictureCostsFollowsWhatItDraws)
{
    const std::string script = R"(
import io, struct, sys, zlib
from PIL import Image, ImageCms, PngImagePlugin
d = sys.argv[1]
im = Image.new('RGB', (64, 48))
im.putdata([((x * 7 + y * 13) & 255, (x * 3) & 255, (y * 5) & 255) for y in range(48) for x in range(64)])
def save(name, **kw):
    b = io.BytesIO()
    im.save(b, **kw)
    open(d + '/' + name, 'wb').write(b.getvalue())
    return b.getvalue()
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
tiff = b'MM\0*\0\0\0\x08\0\0\0\0\0\0'
icc = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
png = save('small.png', format='PNG')
info = PngImagePlugin.PngInfo()
info.add_text('Comment', 'Taken on the beach at dawn')
info.add_itxt('XML:com.adobe.xmp', '<x:xmpmeta>' + ' ' * 20000 + '</x:xmpmeta>', zip=True)
save('ordinary.png', format='PNG', pnginfo=info, icc_profile=icc)
# 2000 Exif chunks of 64 KiB, their zeros not written (sparse on disc).
body = tiff + bytes(65536 - len(tiff))
crc = struct.pack('>I', zlib.crc32(b'eXIf' + body) & 0xffffffff)
with open(d + '/exifs.png', 'wb') as f:
    f.write(png[:33])
    for i in range(2000):
        f.write(struct.pack('>I', len(body)) + b'eXIf' + tiff)
        f.seek(len(body) - len(tiff), 1)
        f.write(crc)
    f.write(png[33:])
open(d + '/exifs-copy.png', 'wb').write(png[:33] + chunk(b'eXIf', body) + png[33:])
pair = chunk(b'gAMA', struct.pack('>I', 45455)) + chunk(b'tIME', struct.pack('>HBBBBB', 2026, 12, 16, 18, 0, 0))
open(d + '/settings.png', 'wb').write(png[:33] + pair * 500000 + png[33:])
open(d + '/noend.png', 'wb').write(png[:-12])
gif = save('small.gif', format='GIF')
save('comment.gif', format='GIF', comment=b'Taken on the beach at dawn')
open(d + '/gif-zeros.gif', 'wb').write(gif[:-1])
with open(d + '/gif-zeros-trailer.gif', 'wb') as f:
    f.write(gif[:-1])
    f.seek(1 << 30, 1)
    f.write(b';')
open(d + '/gif-copy.gif', 'wb').write(gif[:-1])
bmp = save('small.bmp', format='BMP')
open(d + '/stated.bmp', 'wb').write(bmp[:2] + struct.pack('<I', len(bmp) + (200 << 20)) + bmp[6:])
webp = save('small.webp', format='WEBP', exif=tiff, icc_profile=icc)
body = struct.unpack('<I', webp[4:8])[0]
open(d + '/claims.webp', 'wb').write(webp[:4] + struct.pack('<I', body + (600 << 20)) + webp[8:])
open(d + '/chunk.webp', 'wb').write(webp[:4] + struct.pack('<I', body + 8 + (100 << 20)) + webp[8:] +
                                    b'ZZZZ' + struct.pack('<I', 100 << 20))
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const std::string base = readFile(m_dir / "base.jpg"), preview = readFile(m_dir / "prog.jpg");
    writeFile(m_dir / "camera.jpg", cameraJpeg(base, preview));
    const std::string claimed = cameraJpeg(base, "", qint64(1) << 30); // its picture not there: zeros
    writeFile(m_dir / "mpf.jpg", claimed);
    const std::string rle = runLengthBmp(300, 48);
    writeFile(m_dir / "rle.bmp", rle);
    std::string stated = rle;
    stated.replace(2, 4, littleEndian(uint32_t(rle.size() + (200 << 20)), 4));
    writeFile(m_dir / "stated-rle.bmp", stated);
    // A comment of 32 KiB put in 1000 times: those beyond what the picture
    // keeps of its parts are left out, and the copy is the picture with the
    // first of them.
    const std::string comment = std::string("\xFF\xFE\x80\x02", 4) + std::string(32 * 1024, 'c');
    const qint64 keptComments = qb::picdata::PartsKeep::kOthers / qint64(comment.size());
    std::string comments, commentsKept;
    for (int k = 0; k < 1000; ++k)
        (k < keptComments ? commentsKept : comments) += comment;
    comments = commentsKept + comments;
    writeFile(m_dir / "comments.jpg", base.substr(0, 2) + comments + base.substr(2));
    writeFile(m_dir / "comments-copy.jpg", base.substr(0, 2) + commentsKept + base.substr(2));
    // The same in a GIF, after its screen and colour table.
    std::string gifComment = "\x21\xFE";
    for (int k = 0; k < 128; ++k)
        gifComment += '\xFF' + std::string(255, 'c');
    gifComment += '\0';
    const qint64 keptGifComments = qb::picdata::PartsKeep::kOthers / qint64(gifComment.size());
    const std::string gif = readFile(m_dir / "small.gif");
    const size_t blocks = 13 + (gif[10] & 0x80 ? size_t(3) << ((gif[10] & 7) + 1) : 0);
    std::string gifComments, gifCommentsKept;
    for (int k = 0; k < 1000; ++k)
        (k < keptGifComments ? gifCommentsKept : gifComments) += gifComment;
    writeFile(m_dir / "comments.gif", gif.substr(0, blocks) + gifCommentsKept + gifComments + gif.substr(blocks));
    writeFile(m_dir / "comments-copy.gif", gif.substr(0, blocks) + gifCommentsKept + gif.substr(blocks));
    // The files of hundreds of megabytes made sparse: each is the size its
    // header claims, its zeros there.
    const struct {
        const char *name;
        qint64 size; // 0: as written
        qb::PictureFault fault;
        const char *copy; // the picture's bytes, as this file's
        qint64 tail;
    } cases[] = {
        {"exifs.png", 0, qb::PictureFault::None, "exifs-copy.png", 1999 * (65536 + 12)},
        {"settings.png", 0, qb::PictureFault::TooMuchBesides, nullptr, 0},
        {"noend.png", qint64(256) << 20, qb::PictureFault::Incomplete, nullptr, 0},
        {"mpf.jpg", qint64(claimed.size()) + (qint64(1) << 30), qb::PictureFault::None, "mpf.jpg", qint64(1) << 30},
        {"gif-zeros.gif", qint64(readFile(m_dir / "gif-copy.gif").size()) + (qint64(1) << 30), qb::PictureFault::None,
         "gif-copy.gif", qint64(1) << 30},
        {"gif-zeros-trailer.gif", 0, qb::PictureFault::None, "gif-copy.gif", (qint64(1) << 30) + 1},
        {"stated.bmp", qint64(readFile(m_dir / "small.bmp").size()) + (200 << 20), qb::PictureFault::None, "small.bmp",
         200 << 20},
        {"stated-rle.bmp", qint64(rle.size()) + (200 << 20), qb::PictureFault::None, "rle.bmp", 200 << 20},
        {"claims.webp", qint64(readFile(m_dir / "small.webp").size()) + (600 << 20), qb::PictureFault::TooMuchBesides,
         nullptr, 0},
        {"chunk.webp", qint64(readFile(m_dir / "small.webp").size()) + 8 + (100 << 20), qb::PictureFault::None,
         "small.webp", 8 + (100 << 20)},
        {"comments.jpg", 0, qb::PictureFault::None, "comments-copy.jpg", (1000 - keptComments) * qint64(comment.size())},
        {"comments.gif", 0, qb::PictureFault::None, "comments-copy.gif",
         (1000 - keptGifComments) * qint64(gifComment.size())},
        // Ordinary files, taken as they are.
        {"ordinary.png", 0, qb::PictureFault::None, "ordinary.png", 0},
        {"camera.jpg", 0, qb::PictureFault::None, "camera.jpg", 0},
        {"comment.gif", 0, qb::PictureFault::None, "comment.gif", 0},
        {"small.bmp", 0, qb::PictureFault::None, "small.bmp", 0},
        {"rle.bmp", 0, qb::PictureFault::None, "rle.bmp", 0},
        {"small.webp", 0, qb::PictureFault::None, "small.webp", 0},
    };
    const ProgramsDecodeBound limit;
    std::vector<std::string> copies;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        std::string copy = c.copy ? readFile(m_dir / c.copy) : std::string();
        if (c.size > 0) {
            QFile f(q(path));
            ASSERT_TRUE(f.resize(c.size));
        }
        const auto [checked, previewed, picture, tail, cost] = taken(path);
        EXPECT_EQ(checked.fault, c.fault) << checked.text().toStdString();
        EXPECT_EQ(previewed.fault, c.fault) << previewed.text().toStdString();
        EXPECT_LT(cost.read, qint64(32) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        if (c.fault == qb::PictureFault::TooMuchBesides) {
            EXPECT_NE(checked.text().indexOf(QStringLiteral("8 MB")), -1) << checked.text().toStdString();
        }
        if (!c.copy)
            continue;
        EXPECT_EQ(picture.size(), qsizetype(copy.size()));
        EXPECT_TRUE(picture == QByteArray::fromStdString(copy)) << "the picture's bytes are not the copy's";
        EXPECT_EQ(tail, c.tail);
        copies.push_back(m_dir / ("copy-" + std::string(c.name)));
        writeFile(copies.back(), picture.toStdString());
    }
    EXPECT_EQ(exitCodes(python() + " -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()'", copies),
              std::vector<int>(copies.size(), 0));
    if (have("identify")) {
        EXPECT_EQ(exitCodes("identify -regard-warnings", copies), std::vector<int>(copies.size(), 0));
    }
    for (const std::string &copy : copies) {
        if (copy.ends_with(".jpg")) {
            EXPECT_EQ(djpeg(copy), 0) << copy;
        }
    }
}

// Animations of 64 x 48 whose second frame is repeated to 20 MB: the
// picture is its first frame, worth one frame's largest pixel data, and the
// further frames come from the file's one allowance. Beyond it the frames
// are left out (a GIF ends before the frame that passes it, a WebP goes
// without such frames' chunks); the copy is an animation both outside
// readers read, its first frame the file's.
TEST_F(PictureHostile, AnAnimationsFurtherFramesComeFromTheAllowance)
{
    const std::string script = R"(
import io, random, struct, sys
from PIL import Image
d = sys.argv[1]
rnd = random.Random(7)
frames = [Image.frombytes('RGB', (64, 48), bytes(rnd.randrange(256) for _ in range(64 * 48 * 3))) for _ in range(2)]
def animation(**kw):
    b = io.BytesIO()
    frames[0].save(b, save_all=True, append_images=[frames[1]], duration=100, **kw)
    return b.getvalue()
gif = animation(format='GIF', loop=0)
second = gif.rindex(b'\x21\xf9\x04')
piece = gif[second:-1]
open(d + '/frames.gif', 'wb').write(gif[:-1] + piece * (20000000 // len(piece)) + b';')
webp = animation(format='WEBP', lossless=True)
second = webp.rindex(b'ANMF')
piece = webp[second:]
body = webp[12:] + piece * (20000000 // len(piece))
open(d + '/frames.webp', 'wb').write(b'RIFF' + struct.pack('<I', len(body) + 4) + b'WEBP' + body)
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const ProgramsDecodeBound limit;
    std::vector<std::string> copies;
    for (const char *name : {"frames.gif", "frames.webp"}) {
        SCOPED_TRACE(name);
        const std::string path = m_dir / name;
        const qint64 size = qint64(readFile(path).size());
        const auto [checked, previewed, picture, tail, cost] = taken(path);
        EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
        EXPECT_TRUE(previewed.ok()) << previewed.text().toStdString();
        EXPECT_LT(cost.read, qint64(48) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        EXPECT_LT(picture.size(), qb::picdata::kPictureAllowance + (qint64(1) << 20));
        EXPECT_GT(picture.size(), qb::picdata::kPictureAllowance / 4) << "the frames within the allowance are kept";
        EXPECT_EQ(tail, size - picture.size());
        copies.push_back(m_dir / ("copy-" + std::string(name)));
        writeFile(copies.back(), picture.toStdString());
        const QImage first = qb::loadImageFile(q(path), static_cast<QString *>(nullptr));
        EXPECT_FALSE(first.isNull());
        EXPECT_TRUE(qb::loadImageFile(q(copies.back()), static_cast<QString *>(nullptr)) == first);
    }
    expectOutsideReadersRead(copies);
}

// Files of gigabytes (sparse on disc) that are no picture, or whose
// picture's end no walk finds, are judged having read little and held
// little: one that is no picture by its first bytes; a JPEG without its end
// marker followed by zeros (its scan cannot be longer than its blocks could
// make it, coded by Huffman or arithmetically); a TIFF of more pages than the walk reads, followed by a
// gigabyte: refused for its pages before the rest is read.
TEST_F(PictureHostile, AFileThatIsNoPictureIsRefusedByItsFirstBytes)
{
    const std::string jpeg = readFile(m_dir / "base.jpg");
    ASSERT_TRUE(writeTiffPages(m_dir / "pages.tif", int(qb::picdata::PictureEndWalk::kTiffDirectories) + 1, false));
    // Arithmetic-coded: its scan was read to the end of the file.
    ASSERT_EQ(run("cjpeg -arithmetic -outfile " + shellQuote(m_dir / "arithmetic.jpg") + " " + shellQuote(m_dir / "d.ppm"))
                  .exitCode,
              0);
    const std::string arithmetic = readFile(m_dir / "arithmetic.jpg");
    ASSERT_EQ(djpeg(m_dir / "arithmetic.jpg"), 0);
    EXPECT_TRUE(qb::checkPictureFile(q(m_dir / "arithmetic.jpg")).ok());
    const struct {
        const char *name;
        std::string start;
        qint64 size;
        qb::PictureFault fault;
    } cases[] = {
        {"large.jpg", "no picture at all", qint64(3) << 30, qb::PictureFault::NotPicture},
        {"endless.jpg", jpeg.substr(0, jpeg.size() - 2), qint64(3) << 30, qb::PictureFault::Incomplete},
        {"arithmetic.jpg", arithmetic.substr(0, arithmetic.size() - 2), qint64(1) << 30, qb::PictureFault::Incomplete},
        {"pages.tif", readFile(m_dir / "pages.tif"), qint64(1) << 30, qb::PictureFault::TooMuchBesides},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        writeFile(path, c.start);
        {
            QFile f(q(path));
            ASSERT_TRUE(f.resize(c.size));
        }
        qb::PictureStatus status, whole;
        QByteArray picture;
        const Cost cost = costOf([&] {
            status = qb::checkPictureFile(q(path), &picture);
            qb::loadImageFile(q(path), &whole);
        });
        EXPECT_EQ(status.fault, c.fault) << status.text().toStdString();
        EXPECT_EQ(whole.fault, c.fault) << whole.text().toStdString();
        EXPECT_LT(cost.read, qint64(64) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
    }
}

// Pictures 64 x 48 in formats whose end no walk tells, followed by a
// gigabyte of zeros (sparse on disc): a TGA without the footer of TGA 2.0,
// as ImageMagick writes it, and a PPM, an icon and an XPM under a JPEG's
// name. Each was read whole for every drawing and copied whole into an
// order (1 GB a read). A picture keeps no more than a picture of its canvas
// can take, plus the one allowance, and nothing past that is read: the TGA
// ends with its pixels, the others where that bound ends. Both outside
// readers read each file, and each copy.
TEST_F(PictureHostile, APictureWhoseEndNoWalkTellsIsReadNoFurtherThanItsCanvasIsWorth)
{
    const std::string script = std::string(kPictureScript) + R"(
tga = save(format='TGA')
assert tga.endswith(b'TRUEVISION-XFILE.\0')
open(d + '/plain.tga', 'wb').write(tga[:-26])
open(d + '/ppm.jpg', 'wb').write(save(format='PPM'))
open(d + '/ico.jpg', 'wb').write(save(format='ICO', sizes=[(64, 48)]))
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    {
        QImage xpm(64, 48, QImage::Format_Indexed8);
        xpm.setColorCount(16);
        for (int i = 0; i < 16; ++i)
            xpm.setColor(i, qRgb(i * 16, 255 - i * 16, i * 5));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                xpm.setPixel(x, y, uint((x + y) % 16));
        ASSERT_TRUE(xpm.save(q(m_dir / "xpm.jpg"), "XPM"));
    }
    const ProgramsDecodeBound limit;
    const qint64 bound = qb::picdata::pictureByteBound(qb::picdata::plainCodedBound(64, 48));
    const struct {
        const char *name;
        const char *format;
        qint64 copy; // the copy's size: -1 the file's without the zeros
    } cases[] = {
        {"plain.tga", "tga", -1},
        {"ppm.jpg", "ppm", bound},
        {"ico.jpg", "ico", bound},
        {"xpm.jpg", "xpm", bound},
    };
    std::vector<std::string> copies;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / c.name;
        const qint64 size = qint64(readFile(path).size());
        const QImage sound = qb::loadImageFile(q(path), static_cast<QString *>(nullptr));
        ASSERT_EQ(sound.size(), QSize(64, 48));
        {
            QFile f(q(path));
            ASSERT_TRUE(f.resize(size + (qint64(1) << 30)));
        }
        const auto [checked, previewed, picture, tail, cost] = taken(path);
        EXPECT_TRUE(checked.ok()) << checked.text().toStdString();
        EXPECT_TRUE(previewed.ok()) << previewed.text().toStdString();
        qb::PictureStatus sized;
        EXPECT_EQ(qb::imageFileSize(q(path), &sized), QSize(64, 48)) << sized.text().toStdString();
        EXPECT_LT(cost.read, qint64(32) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        EXPECT_EQ(picture.size(), c.copy < 0 ? size : c.copy);
        EXPECT_EQ(tail, size + (qint64(1) << 30) - picture.size());
        EXPECT_EQ(qb::pictureFormat(picture), QByteArray(c.format));
        EXPECT_TRUE(qb::loadImageFile(q(path), static_cast<QString *>(nullptr)) == sound);
        // Named by their format, which ImageMagick takes an icon's by.
        copies.push_back(m_dir / ("copy-" + std::string(c.name) + "." + c.format));
        writeFile(copies.back(), picture.toStdString());
    }
    expectOutsideReadersRead(copies);
}

// Pictures whose decoder allocates more than their header's first size
// says: a GIF whose 64 x 48 frame lies on a logical screen of 16000 x 16000
// (Qt's reader allocates the screen: 1 GB a read, and the file was packed),
// and icons whose directory says 64 x 64 while the picture it points to is
// a PNG of 16000 x 16000, or of 14000 x 14000 under Qt's allocation limit of
// 256 MB (959 MB a read under the program's). Each is judged by the canvas
// its decoder allocates, before it runs: too large, in those words, having
// held little (the screen was refused as damaged). Their sound kin, the
// same files with the canvas their header says, are taken.
TEST_F(PictureHostile, APicturesCanvasIsWhatItsDecoderAllocates)
{
    const std::string script = std::string(kPictureScript) + R"(
def png(w, h):
    z = zlib.compressobj(9)
    data = b''.join(z.compress(b'\0' * (w + 1)) for _ in range(h)) + z.flush()
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)) +
            chunk(b'IDAT', data) + chunk(b'IEND', b''))
def icon(inner):
    return struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 64, 64, 0, 0, 1, 32, len(inner), 22) + inner
open(d + '/huge.ico', 'wb').write(icon(png(16000, 16000)))
open(d + '/large.ico', 'wb').write(icon(png(14000, 14000)))
open(d + '/small.ico', 'wb').write(icon(png(64, 64)))
gif = save(format='GIF')
open(d + '/small.gif', 'wb').write(gif)
open(d + '/screen.gif', 'wb').write(gif[:6] + struct.pack('<HH', 16000, 16000) + gif[10:])
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const ProgramsDecodeBound program;
    const int programsLimit = QImageReader::allocationLimit();
    const struct {
        const char *name;
        int limitMb; // Qt's allocation limit: 0 the program's
        qb::PictureFault fault;
        QSize size;
    } cases[] = {
        {"screen.gif", 0, qb::PictureFault::TooLarge, QSize(16000, 16000)},
        {"huge.ico", 0, qb::PictureFault::TooLarge, QSize(16000, 16000)},
        {"large.ico", 256, qb::PictureFault::TooMuchMemory, QSize(14000, 14000)},
        {"small.gif", 0, qb::PictureFault::None, QSize(64, 48)},
        {"small.ico", 256, qb::PictureFault::None, QSize(64, 64)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QImageReader::setAllocationLimit(c.limitMb ? c.limitMb : programsLimit);
        const std::string path = m_dir / c.name;
        qb::PictureStatus sized;
        const auto [checked, previewed, picture, tail, cost] = taken(path);
        const QSize size = qb::imageFileSize(q(path), &sized);
        RecordProperty(std::string(c.name) + " read/held", std::to_string(cost.read) + "/" + std::to_string(cost.memory));
        EXPECT_EQ(checked.fault, c.fault) << checked.text().toStdString();
        EXPECT_EQ(previewed.fault, c.fault) << previewed.text().toStdString();
        EXPECT_EQ(checked.size, c.size);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        if (c.fault == qb::PictureFault::TooLarge) {
            EXPECT_EQ(sized.fault, c.fault);
            EXPECT_TRUE(checked.text().startsWith(QStringLiteral("%1 x %2 pixels").arg(c.size.width()).arg(c.size.height())))
                << checked.text().toStdString();
        } else if (c.fault == qb::PictureFault::None) {
            EXPECT_EQ(size, c.size) << sized.text().toStdString();
        }
    }
}

// Files the outside readers judge by their first parts, which were read
// whole or judged apart: a BMP of a compression no decoder reads (an
// embedded JPEG or PNG) stating 200 MiB of data, read whole by the packing
// before it was refused; a PNG with a chunk before its header, small (drawn,
// refused by the order) or of 2 MiB (left out, both took it); a WebP without
// the extended header whose first chunk is no image, drawn when that chunk
// was large. Each gets one verdict from the drawing and the order, the one
// the outside readers give (PIL takes the PNGs; libpng, which ImageMagick
// and pngcheck use, refuses them; the copy starts with the header, which all
// of them read), having read little.
TEST_F(PictureHostile, WhatComesFirstInAFileIsJudgedAsTheOutsideReadersJudgeIt)
{
    const std::string script = std::string(kPictureScript) + R"(
bmp = save(format='BMP')
# 9000 x 8000: its rows could take the 200 MiB.
for compression in (4, 5):
    with open(d + '/embedded%d.bmp' % compression, 'wb') as f:
        f.write(bmp[:2] + struct.pack('<I', 54 + (200 << 20)) + bmp[6:18] + struct.pack('<ii', 9000, 8000) + bmp[26:30] +
                struct.pack('<II', compression, 200 << 20) + bmp[38:54])
        f.truncate(54 + (200 << 20))
png = save(format='PNG')
open(d + '/png.png', 'wb').write(png)
open(d + '/first-small.png', 'wb').write(png[:8] + chunk(b'tEXt', b'Comment\0Taken at dawn') + png[8:])
open(d + '/first-large.png', 'wb').write(png[:8] + chunk(b'tEXt', b'Comment\0' + b' ' * (2 << 20)) + png[8:])
webp = save(format='WEBP')
for name, size in (('first-small.webp', 16), ('first-large.webp', 2 << 20)):
    body = b'ZZZZ' + struct.pack('<I', size) + bytes(size) + webp[12:]
    open(d + '/' + name, 'wb').write(b'RIFF' + struct.pack('<I', len(body) + 4) + b'WEBP' + body)
)";
    const RunResult made = run(python() + " -c " + shellQuote(script) + " " + shellQuote(m_dir.path().string()) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const ProgramsDecodeBound limit;
    const std::string png = readFile(m_dir / "png.png");
    const struct {
        const char *name;
        bool taken;
    } cases[] = {
        {"embedded4.bmp", false},  {"embedded5.bmp", false},   {"first-small.png", true},
        {"first-large.png", true}, {"first-small.webp", false}, {"first-large.webp", false},
    };
    std::vector<std::string> files, copies;
    for (const auto &c : cases)
        files.push_back(m_dir / c.name);
    const OutsideVerdicts outside = outsideVerdicts(files);
    for (size_t i = 0; i < files.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        if (!outside.pil.empty()) {
            EXPECT_EQ(outside.pil[i], c.taken) << "PIL";
            EXPECT_FALSE(outside.identify[i]) << "ImageMagick";
        }
        const auto [checked, previewed, picture, tail, cost] = taken(files[i]);
        EXPECT_EQ(checked.ok(), c.taken) << checked.text().toStdString();
        EXPECT_EQ(previewed.ok(), c.taken) << previewed.text().toStdString();
        EXPECT_EQ(checked.fault, previewed.fault);
        EXPECT_LT(cost.read, qint64(16) << 20);
        EXPECT_LT(cost.memory, qint64(64) << 20);
        if (c.taken) {
            EXPECT_TRUE(picture == QByteArray::fromStdString(png)) << "the copy is the picture from its header on";
            copies.push_back(m_dir / ("copy-" + std::string(c.name)));
            writeFile(copies.back(), picture.toStdString());
        }
    }
    expectOutsideReadersRead(copies);
}
} // namespace
