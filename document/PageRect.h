// An integer rectangle in page units, kept as left, top, right, bottom: the
// form objects and project files store. The right and bottom edges lie outside
// the rectangle, so width = right - left.
#pragma once
#include <QPoint>
#include <QRect>
#include <algorithm>

struct PageRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr PageRect() = default;
    constexpr PageRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }

    void NormalizeRect()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    void InflateRect(int d)
    {
        left -= d;
        top -= d;
        right += d;
        bottom += d;
    }
    // Left and top edges inside, right and bottom edges outside.
    bool PtInRect(QPoint p) const { return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom; }
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    PageRect United(const PageRect &o) const
    {
        if (o.IsRectEmpty())
            return *this;
        if (IsRectEmpty())
            return o;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    QRectF toRectF() const { return QRectF(left, top, Width(), Height()); }

    friend bool operator==(const PageRect &, const PageRect &) = default;
};
