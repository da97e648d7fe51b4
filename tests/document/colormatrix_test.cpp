/*
 * Checks colour matrices by what they do to pixels rather than by their coefficients. Small tables
 * of builder calls, hue turns and refused arguments are run through TransformColors or compared
 * with a saved copy of the matrix. The last test takes the matrix a picture object derives from
 * its contrast and brightness, applies it to a generated image and compares every pixel with
 * ImageMagick's result. Colour channels may differ by one step where two calculations round
 * differently, and by three for grey after a half turn of hue.
 */
#include "document/ColorMatrix5.h"
#include "document/PictureObj.h"
#include "platform/Graphics.h"

#include "TestUtil.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// TransformColors works in place; c is a copy, so the caller's colour stays as it was for the
// comparison.
QRgb transformed(const ColorMatrix5 &cm, QRgb c)
{
    cm.TransformColors(&c, 1);
    return c;
}

TEST(ColorMatrix5, BuildersTransformColours)
{
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*build)(ColorMatrix5 &);
        QRgb in;
        QRgb out;
    };
    const Case cases[] = {
        {"identity", [](ColorMatrix5 &) {}, qRgba(12, 200, 7, 99), qRgba(12, 200, 7, 99)},
        {"scale limits to 255", [](ColorMatrix5 &m) { m.Scale(2, 2, 2, 1, MatrixOrderAppend); },
         qRgba(200, 100, 50, 255), qRgba(255, 200, 100, 255)},
        {"translate limits to 0", [](ColorMatrix5 &m) { m.Translate(-10, 0, 0, 0, MatrixOrderAppend); },
         qRgba(5, 1, 2, 255), qRgba(0, 1, 2, 255)},
        {"saturation 0 is grey of equal luminance",
         [](ColorMatrix5 &m) { m.SetSaturation(0, MatrixOrderAppend); }, qRgba(255, 0, 0, 255),
         qRgba(78, 78, 78, 255)},
        {"saturation 1 keeps colours", [](ColorMatrix5 &m) { m.SetSaturation(1, MatrixOrderAppend); },
         qRgba(30, 60, 90, 255), qRgba(30, 60, 90, 255)},
        // Scaling appended after a translation doubles the offset; prepended it does not.
        {"append scales the offset",
         [](ColorMatrix5 &m) {
             // Worked through: (50 + 10) * 2 = 120.
             m.Translate(10, 10, 10, 0, MatrixOrderAppend);
             m.Scale(2, 2, 2, 1, MatrixOrderAppend);
         },
         qRgba(50, 50, 50, 255), qRgba(120, 120, 120, 255)},
        {"prepend keeps the offset",
         [](ColorMatrix5 &m) {
             // Here the scaling acts first, although it is called second: 50 * 2 + 10 = 110.
             m.Translate(10, 10, 10, 0, MatrixOrderAppend);
             m.Scale(2, 2, 2, 1, MatrixOrderPrepend);
         },
         qRgba(50, 50, 50, 255), qRgba(110, 110, 110, 255)},
        {"rotate blue 90 turns red into green", [](ColorMatrix5 &m) { m.RotateBlue(90, MatrixOrderAppend); },
         qRgba(100, 0, 0, 255), qRgba(0, 99, 0, 255)},
        {"shear blue adds red and green", [](ColorMatrix5 &m) { m.ShearBlue(0.5f, 0.25f, MatrixOrderAppend); },
         qRgba(100, 40, 10, 255), qRgba(100, 40, 70, 255)},
    };
    for (const Case &c : cases) {
        // Each case starts from a new matrix. The identity case, whose builder does nothing, shows
        // that a new matrix leaves colours alone.
        ColorMatrix5 m;
        c.build(m);
        const QRgb got = transformed(m, c.in);
        // Rotations go through single-precision sines: allow one step there.
        EXPECT_NEAR(qRed(got), qRed(c.out), 1) << c.name;
        EXPECT_NEAR(qGreen(got), qGreen(c.out), 1) << c.name;
        EXPECT_NEAR(qBlue(got), qBlue(c.out), 1) << c.name;
        // Alpha gets no tolerance, since none of the cases is meant to touch it.
        EXPECT_EQ(qAlpha(got), qAlpha(c.out)) << c.name;
    }
}

TEST(ColorMatrix5, HueRotationKeepsColoursAtZeroAndFullTurn)
{
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(10, 200, 90), qRgb(128, 128, 128), qRgb(0, 0, 0)};
    // Zero and a full turn must both come out as no change, for a pure colour, a mixed one, grey
    // and black.
    for (float angle : {0.0f, 360.0f}) {
        ColorMatrix5 m;
        EXPECT_EQ(m.RotateHue(angle), qb::GpStatus::Ok);
        for (QRgb c : colours) {
            const QRgb got = transformed(m, c);
            EXPECT_NEAR(qRed(got), qRed(c), 1) << angle;
            EXPECT_NEAR(qGreen(got), qGreen(c), 1) << angle;
            EXPECT_NEAR(qBlue(got), qBlue(c), 1) << angle;
        }
    }
    // A half turn moves a saturated colour round the hue circle and leaves grey
    // (nearly) grey.
    ColorMatrix5 half;
    half.RotateHue(180);
    const QRgb red = transformed(half, qRgb(255, 0, 0));
    // Loose bounds on purpose: they show that red has moved to the opposite side, towards cyan,
    // without fixing exact values.
    EXPECT_LT(qRed(red), 100);
    EXPECT_GT(qGreen(red), 100);
    EXPECT_GT(qBlue(red), 100);
    const QRgb grey = transformed(half, qRgb(128, 128, 128));
    EXPECT_NEAR(qRed(grey), 128, 3);
    EXPECT_NEAR(qGreen(grey), 128, 3);
    EXPECT_NEAR(qBlue(grey), 128, 3);
}

TEST(ColorMatrix5, NullArgumentsAreRefusedAndChangeNothing)
{
    ColorMatrix5 m;
    // Starts away from the identity, so that a refused call which reset the matrix would be
    // noticed as well.
    m.Scale(3, 3, 3, 1);
    const ColorMatrix5 before = m;
    EXPECT_EQ(m.Multiply(nullptr), qb::GpStatus::InvalidParameter);
    EXPECT_EQ(m.TransformVector(nullptr), qb::GpStatus::InvalidParameter);
    EXPECT_EQ(m.TransformColors(nullptr, 3), qb::GpStatus::InvalidParameter);
    // No pointer is involved here; numbers out of range must be refused in the same way.
    EXPECT_EQ(m.RotateColor(10, 7, 0), qb::GpStatus::InvalidParameter);
    // Compared bit for bit, so even a change too small to alter a colour would fail.
    EXPECT_EQ(0, memcmp(before.m, m.m, sizeof m.m));
}

// The contrast and brightness matrix of a picture object against ImageMagick's
// -color-matrix on the same pixels.
TEST(ColorMatrix5, ObjectMatrixMatchesImageMagick)
{
    qbtest::TempDir dir;
    QImage src(64, 16, QImage::Format_RGB32);
    // Red climbs by 4 per column from 0 to 252, blue falls by 3 from 255 to 66, and green changes
    // with both row and column, wrapping past 255. The channels thus meet many different values,
    // including ones the matrix pushes over the limits.
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            src.setPixel(x, y, qRgb((x * 4) & 255, (y * 16 + x) & 255, (255 - x * 3) & 255));
    // PNG is lossless, so ImageMagick starts from the same pixels.
    const std::string in = dir / "in.png";
    ASSERT_TRUE(src.save(QString::fromStdString(in)));

    const struct {
        int contrast, brightness;
    } settings[] = {{20, 0}, {30, 0}, {12, 3}, {25, -4}, {40, 10}};
    for (const auto &s : settings) {
        CPictureObj obj;
        obj.m_nContrast = s.contrast;
        obj.m_nBrightness = s.brightness;
        const ColorMatrix5 cm = obj.GetColorMatrix();
        const QImage ours = qb::applyColorMatrix(src, cm.m).convertToFormat(QImage::Format_RGB32);

        // ImageMagick's rows are output channels (R G B K A offset): the transpose.
        const float f = cm.m[0][0], o = cm.m[4][0];
        char matrix[256];
        // One factor f and one offset o serve all three channels. If the object's matrix treated
        // them differently or mixed them, the images would differ and the test would fail. The
        // offset from row 4 goes to the last of six columns, as K takes a place before A.
        std::snprintf(matrix, sizeof matrix,
                      "6x6: %g 0 0 0 0 %g  0 %g 0 0 0 %g  0 0 %g 0 0 %g  0 0 0 1 0 0  0 0 0 0 1 0  0 0 0 0 0 1", f,
                      o, f, o, f, o);
        const std::string out = dir / "im.png";
        // The quotes keep the matrix, which contains blanks, one argument. The test needs
        // ImageMagick's convert; without it the exit code check fails.
        const auto r = qbtest::run("convert " + qbtest::shellQuote(in) + " -color-matrix '" + matrix + "' -depth 8 "
                                   + qbtest::shellQuote(out) + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const QImage theirs = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
        // Also catches a result that could not be loaded, whose size would be empty, before the
        // loop reads its pixels.
        ASSERT_EQ(theirs.size(), ours.size());
        // Keeps the largest difference over all pixels and channels, so each setting gives one
        // verdict instead of a message per pixel.
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 1) << "contrast " << s.contrast << " brightness " << s.brightness;
    }
}

} // namespace
