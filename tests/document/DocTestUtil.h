// Fixtures shared by the document tests: small generated pictures and objects.
#pragma once
#include "document/PictureObj.h"

#include "TestUtil.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTransform>
#include <cmath>
#include <memory>

namespace doctest {

// A picture in four quadrants: red left-top, green right-top, blue left-bottom,
// yellow right-bottom.
inline QImage quadrants(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return img;
}

inline QString save(const qbtest::TempDir &dir, const std::string &name, const QImage &img,
                    const char *format = "PNG")
{
    const QString path = QString::fromStdString(dir / name);
    img.save(path, format, 95);
    return path;
}

// Sets the outline of the rectangle turned by `angle` degrees (clockwise) about its centre.
inline void placeAt(CPictureObj &o, PageRect r, double angle = 0)
{
    o.SetBoundsRect(r);
    o.SetAreaRect(r);
    SetTurnedCorners(o, r, angle);
    o.m_nAngle = int(angle);
}

// Colours match when every component is within tol.
inline bool near(QRgb a, QColor b, int tol = 40)
{
    return std::abs(qRed(a) - b.red()) <= tol && std::abs(qGreen(a) - b.green()) <= tol
           && std::abs(qBlue(a) - b.blue()) <= tol;
}

inline std::string describe(QRgb c)
{
    return "rgb(" + std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c)) + ")";
}

} // namespace doctest
