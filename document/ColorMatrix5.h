// A 5 x 5 colour matrix in the layout picture colour adjustments take: a colour
// is the row vector (red, green, blue, alpha, 1), multiplied from the left, so
// row 4 holds the offsets and the diagonal the scale factors. The builders
// combine a new matrix N with this one: prepend makes N act first
// (this = N x this), append makes it act afterwards (this = this x N).
//
// The hue operations fill two shared matrices on first use without a lock: use
// them from one thread.
#pragma once
#include "platform/GpStatus.h"

#include <QRgb>

enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };

class ColorMatrix5 {
public:
    ColorMatrix5() { Reset(); }

    void Reset();
    qb::GpStatus Multiply(const ColorMatrix5 *other, MatrixOrder order = MatrixOrderPrepend);
    // (red, green, blue, alpha) in place, with an implicit fifth component 1.
    qb::GpStatus TransformVector(float *v) const;
    // ARGB colours with 8-bit components used as they are (0-255, not 0-1); results
    // are limited to 0-255 and truncated.
    qb::GpStatus TransformColors(QRgb *colors, int count) const;

    qb::GpStatus Scale(float red, float green, float blue, float alpha, MatrixOrder order = MatrixOrderPrepend);
    qb::GpStatus Translate(float red, float green, float blue, float alpha, MatrixOrder order = MatrixOrderPrepend);
    // Turns components x and y by the angle (degrees) in their plane.
    qb::GpStatus RotateColor(float angle, int x, int y, MatrixOrder order = MatrixOrderPrepend);
    qb::GpStatus RotateRed(float angle, MatrixOrder order = MatrixOrderPrepend);
    qb::GpStatus RotateGreen(float angle, MatrixOrder order = MatrixOrderPrepend);
    qb::GpStatus RotateBlue(float angle, MatrixOrder order = MatrixOrderPrepend);
    // Component x gains d1 x component y1 plus d2 x component y2.
    qb::GpStatus ShearColor(int x, int y1, float d1, int y2, float d2, MatrixOrder order = MatrixOrderPrepend);
    qb::GpStatus ShearBlue(float red, float green, MatrixOrder order = MatrixOrderPrepend);
    // 1 keeps the colours, 0 turns them to grey of the same luminance.
    qb::GpStatus SetSaturation(float s, MatrixOrder order = MatrixOrderPrepend);

    static void InitHue();
    // Turns the hue, keeping the luminance; always appends.
    qb::GpStatus RotateHue(float angle);
    qb::GpStatus ScaleAlongHue(float angle, float amount);

    float m[5][5];

    static ColorMatrix5 s_preHue;
    static ColorMatrix5 s_postHue;
    static bool s_bHueInitialised;
};
