// A book whose photo lies on a stick, as an earlier session left it: made by
// the command-line tool, for the tests that open it in the program.
#pragma once
#include "DesignerWindow.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <initializer_list>
#include <string>

namespace qbtest {

// `image` saved at `photo` (at `quality`), its folder made, and a new book
// saved at `project` by `qbtool project` with the photo placed on each of
// `pages`; a failure carries what the tool said.
inline testing::AssertionResult makeBookWithPhoto(const QString &photo, const QString &project,
                                                  std::initializer_list<int> pages, const QImage &image,
                                                  int quality = -1)
{
    QDir().mkpath(QFileInfo(photo).path());
    if (!image.save(photo, nullptr, quality))
        return testing::AssertionFailure() << "the photo was not saved: " << photo.toStdString();
    const std::string tool = "QUENBROOK_HOME=" + shellQuote(shippedData().toStdString()) + " " + qbtool() + " project ";
    const std::string p = shellQuote(project.toStdString()), ph = shellQuote(photo.toStdString());
    std::string command = tool + "new book " + p + " 2>&1";
    for (int page : pages)
        command += " && " + tool + "place " + p + " " + std::to_string(page) + " " + ph + " 300 300 1500 1200 2>&1";
    const RunResult made = run(command);
    if (made.exitCode != 0)
        return testing::AssertionFailure() << made.out;
    return testing::AssertionSuccess();
}

// The same with a green photo of 640x480.
inline testing::AssertionResult makeBookWithGreenPhoto(const QString &photo, const QString &project,
                                                       std::initializer_list<int> pages)
{
    QImage green(640, 480, QImage::Format_RGB32);
    green.fill(QColor(0, 160, 0));
    return makeBookWithPhoto(photo, project, pages, green);
}

} // namespace qbtest
