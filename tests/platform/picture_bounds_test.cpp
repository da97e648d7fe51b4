// The picture reader's bounds: a header whose numbers no integer holds is
// refused without undefined behaviour (a sanitizer build stops on any), and a
// decode is held to the memory bound with the bytes a pixel takes, reading a
// PNG row by row at the size it is drawn.
#include "platform/ImageLoader.h"
#include "platform/PictureData.h"
#include "platform/RunDataCheck.h"

#include "TestUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

TEST(PictureBounds, HostileHeadersAreRefusedWithoutOverflow)
{
    const std::string data = QB_SOURCE_DIR "/tests/data/";
    const struct {
        const char *file;
        qb::PictureFault fault;
    } cases[] = {
        // 54 bytes claiming 2^31 x 2^31 pixels at 65535 bits: the rows the
        // size check counted did not fit 64 bits.
        {"picture_bmp_row_size_overflows.bmp", qb::PictureFault::Incomplete},
        {"picture_png_data_length_beyond_file.png", qb::PictureFault::Incomplete},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = q(data + c.file);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(qb::checkPictureData(f.readAll()).fault, c.fault);
        qb::PictureStatus status;
        EXPECT_TRUE(qb::loadImageFile(path, &status).isNull());
        EXPECT_EQ(status.fault, c.fault);
        EXPECT_TRUE(qb::loadImageFileScaledStatus(path, QSize(10, 10), &status).isNull());
        EXPECT_EQ(status.fault, c.fault);
    }
}

// 16-bit pictures take two (grey) or eight (colour) bytes a pixel where Qt's
// reader holds them whole; read row by row they take the drawn size only.
TEST(PictureBounds, DecodesAreHeldToTheMemoryBound)
{
    qbtest::TempDir dir;
    QImage grey(1200, 900, QImage::Format_Grayscale16);
    for (int y = 0; y < grey.height(); ++y) {
        auto *row = reinterpret_cast<quint16 *>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x)
            row[x] = x < 600 ? 0x2000 : 0xE000;
    }
    const QString path = q(dir / "grey16.png");
    ASSERT_TRUE(grey.save(path, "PNG"));
    ASSERT_EQ(QImageReader(path).imageFormat(), QImage::Format_Grayscale16);

    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(3); // megabytes; the whole picture at 32 bits needs 4.1
    qb::PictureStatus whole;
    const QImage refused = qb::loadImageFile(path, &whole);
    qb::PictureStatus small;
    const QImage preview = qb::loadImageFileScaledStatus(path, QSize(400, 300), &small);
    QImageReader::setAllocationLimit(limit);

    EXPECT_TRUE(refused.isNull());
    EXPECT_EQ(whole.fault, qb::PictureFault::TooMuchMemory);
    EXPECT_EQ(whole.size, QSize(1200, 900));
    // The picture at 32 bits, and the file's bytes held while it is decoded.
    EXPECT_EQ(whole.memory, qint64(1200) * 900 * 4 + QFileInfo(path).size());
    EXPECT_NE(whole.text().indexOf(QStringLiteral("5 MB")), -1) << whole.text().toStdString();
    ASSERT_TRUE(small.ok()) << small.text().toStdString();
    ASSERT_EQ(preview.size(), QSize(400, 300));
    // Each half keeps its grey: 0x2000 and 0xE000 of 0xFFFF.
    EXPECT_EQ(qGray(preview.pixel(10, 150)), 32);
    EXPECT_EQ(qGray(preview.pixel(390, 150)), 223);
    EXPECT_EQ(qAlpha(preview.pixel(10, 150)), 255);

    // Whole, within the bound, the row-by-row reading gives what Qt's reader gives.
    const QImage mine = qb::loadImageFile(path);
    QImage qts(path);
    ASSERT_FALSE(mine.isNull());
    qts = qts.convertToFormat(mine.format());
    EXPECT_EQ(mine, qts);
}

} // namespace

// An extension may carry any label, the frame descriptor's 0x2C among them:
// such an extension at the end of a file is no frame, whose descriptor the
// walks would read past the file's end (the sanitizer build reads each of
// these from a heap block of exactly its size).
TEST(PictureBounds, AGifExtensionLabelledLikeAFrameIsNoFrame)
{
    const std::string screen("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13);
    const struct {
        const char *name;
        std::string bytes;
        bool incomplete;
    } cases[] = {
        {"at the end", screen + std::string("\x21\x2C\x00", 3), true},
        {"cut after its label", screen + std::string("\x21\x2C", 2), true},
        {"whole, a trailer after it", screen + std::string("\x21\x2C\x01\x07\x00\x3B", 6), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> heap(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(qb::picdata::structureIncomplete(heap.data(), heap.size()), c.incomplete);
        std::string why;
        qb::picdata::runDataVerdict(heap.data(), heap.size(), &why);
    }
}
