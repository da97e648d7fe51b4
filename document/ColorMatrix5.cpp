/*
 * Builds and applies 5x5 colour matrices that treat a colour as a row vector of red, green, blue,
 * alpha and an implied 1, so row 4 holds the offsets. The adjustments build a small matrix and
 * hand it to Multiply, which combines it with the existing effect. Hue changes also use two static
 * matrices, filled on first use and shared by all instances, that wrap a turn about the blue axis.
 */
#include "document/ColorMatrix5.h"

#include <algorithm>
#include <cmath>

using qb::GpStatus;

namespace {
// Single precision throughout, so results match the float arithmetic the
// adjustments were tuned with.
const float kPi = 4.0f * std::atan(1.0f);
const float kRadPerDeg = kPi / 180.0f;

const float kLumRed = 0.3086f;
const float kLumGreen = 0.6094f;
const float kLumBlue = 0.082f;

inline int limitByte(float v)
{
    // Clamps before truncating, so -3 gives 0, 254.9 gives 254 and 300 gives 255.
    return int(std::clamp(v, 0.0f, 255.0f));
}
} // namespace

ColorMatrix5 ColorMatrix5::s_preHue;
ColorMatrix5 ColorMatrix5::s_postHue;
bool ColorMatrix5::s_bHueInitialised = false;

void ColorMatrix5::Reset()
{
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            m[i][j] = i == j ? 1.0f : 0.0f;
}

GpStatus ColorMatrix5::Multiply(const ColorMatrix5 *other, MatrixOrder order)
{
    if (!other)
        return GpStatus::InvalidParameter;
    // With row vectors the left factor acts first: prepending applies other before this matrix,
    // appending applies it after.
    const ColorMatrix5 &l = order == MatrixOrderPrepend ? *other : *this;
    const ColorMatrix5 &r = order == MatrixOrderPrepend ? *this : *other;
    // The product needs its own buffer because l or r is this matrix, still being read.
    float t[5][4];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 5; ++k)
                s += l.m[i][k] * r.m[k][j];
            t[i][j] = s;
        }
    // Column 4 stays (0, 0, 0, 0, 1) for the affine matrices built here.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = t[i][j];
    return GpStatus::Ok;
}

GpStatus ColorMatrix5::TransformVector(float *v) const
{
    if (!v)
        return GpStatus::InvalidParameter;
    float t[4];
    for (int i = 0; i < 4; ++i) {
        float s = m[4][i];
        for (int j = 0; j < 4; ++j)
            s += v[j] * m[j][i];
        t[i] = s;
    }
    std::copy(t, t + 4, v);
    return GpStatus::Ok;
}

GpStatus ColorMatrix5::TransformColors(QRgb *colors, int count) const
{
    if (!colors)
        return GpStatus::InvalidParameter;
    for (int i = 0; i < count; ++i) {
        const QRgb c = colors[i];
        float v[4] = {float(qRed(c)), float(qGreen(c)), float(qBlue(c)), float(qAlpha(c))};
        TransformVector(v);
        colors[i] = qRgba(limitByte(v[0]), limitByte(v[1]), limitByte(v[2]), limitByte(v[3]));
    }
    return GpStatus::Ok;
}

GpStatus ColorMatrix5::Scale(float red, float green, float blue, float alpha, MatrixOrder order)
{
    ColorMatrix5 n;
    n.m[0][0] = red;
    n.m[1][1] = green;
    n.m[2][2] = blue;
    n.m[3][3] = alpha;
    return Multiply(&n, order);
}

GpStatus ColorMatrix5::Translate(float red, float green, float blue, float alpha, MatrixOrder order)
{
    ColorMatrix5 n;
    n.m[4][0] = red;
    n.m[4][1] = green;
    n.m[4][2] = blue;
    n.m[4][3] = alpha;
    return Multiply(&n, order);
}

GpStatus ColorMatrix5::RotateColor(float angle, int x, int y, MatrixOrder order)
{
    if (x < 0 || x > 4 || y < 0 || y > 4)
        return GpStatus::InvalidParameter;
    const float theta = angle * kRadPerDeg;
    ColorMatrix5 n;
    // A positive angle turns channel y towards channel x: RotateRed(90) passes x 2 and y 1, so
    // green moves to blue.
    n.m[x][x] = std::cos(theta);
    n.m[y][y] = std::cos(theta);
    n.m[y][x] = std::sin(theta);
    n.m[x][y] = -std::sin(theta);
    return Multiply(&n, order);
}

GpStatus ColorMatrix5::RotateRed(float angle, MatrixOrder order)
{
    return RotateColor(angle, 2, 1, order);
}

GpStatus ColorMatrix5::RotateGreen(float angle, MatrixOrder order)
{
    return RotateColor(angle, 0, 2, order);
}

GpStatus ColorMatrix5::RotateBlue(float angle, MatrixOrder order)
{
    return RotateColor(angle, 1, 0, order);
}

GpStatus ColorMatrix5::ShearColor(int x, int y1, float d1, int y2, float d2, MatrixOrder order)
{
    if (x < 0 || x > 4 || y1 < 0 || y1 > 4 || y2 < 0 || y2 > 4)
        return GpStatus::InvalidParameter;
    ColorMatrix5 n;
    // Adds d1 times channel y1 and d2 times channel y2 to channel x.
    n.m[y1][x] = d1;
    n.m[y2][x] = d2;
    return Multiply(&n, order);
}

GpStatus ColorMatrix5::ShearBlue(float red, float green, MatrixOrder order)
{
    return ShearColor(2, 0, red, 1, green, order);
}

GpStatus ColorMatrix5::SetSaturation(float s, MatrixOrder order)
{
    // The weights sum to 1, so greys keep their value. With s 1 the matrix is the identity; with s
    // 0 pure red 255 becomes 78 in all three channels.
    const float r = kLumRed * (1.0f - s);
    const float g = kLumGreen * (1.0f - s);
    const float b = kLumBlue * (1.0f - s);
    ColorMatrix5 n;
    const float rows[3][3] = {{r + s, r, r}, {g, g + s, g}, {b, b, b + s}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            n.m[i][j] = rows[i][j];
    return Multiply(&n, order);
}

void ColorMatrix5::InitHue()
{
    // The steps below multiply onto the shared matrices, so a second run would corrupt them.
    if (s_bHueInitialised)
        return;
    s_bHueInitialised = true;
    // Turn the grey axis onto the blue axis ...
    s_preHue.RotateRed(45.0f, MatrixOrderPrepend);
    s_preHue.RotateGreen(-35.0f, MatrixOrderAppend);
    // ... and shear so that turning about it keeps the luminance.
    float lum[4] = {kLumRed, kLumGreen, kLumBlue, 1.0f};
    s_preHue.TransformVector(lum);
    // After a shear by these ratios the blue component is proportional to luminance, which a turn
    // about blue leaves unchanged.
    const float red = lum[0] / lum[2];
    const float green = lum[1] / lum[2];
    s_preHue.ShearBlue(red, green, MatrixOrderAppend);

    // Undoes the shear and both turns in reverse order, so a hue turn of 0 changes nothing beyond
    // rounding.
    s_postHue.ShearBlue(-red, -green, MatrixOrderPrepend);
    s_postHue.RotateGreen(35.0f, MatrixOrderAppend);
    s_postHue.RotateRed(-45.0f, MatrixOrderAppend);
}

GpStatus ColorMatrix5::RotateHue(float angle)
{
    InitHue();
    Multiply(&s_preHue, MatrixOrderAppend);
    RotateBlue(angle, MatrixOrderAppend);
    return Multiply(&s_postHue, MatrixOrderAppend);
}

GpStatus ColorMatrix5::ScaleAlongHue(float angle, float amount)
{
    RotateHue(angle);
    // Blue is scaled while the hue is turned, then the turn is undone; amount 0.5 gives 1.5 times
    // blue, -1 removes it.
    Scale(1.0f, 1.0f, 1.0f + amount, 1.0f, MatrixOrderAppend);
    return RotateHue(-angle);
}
