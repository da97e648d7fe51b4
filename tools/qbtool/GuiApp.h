// The one place qbtool sets up its GUI application: fonts, images and painting
// on the offscreen platform, with what the designer sets at start-up that
// matters without a window (the picture decoding limit; message boxes printed
// to stderr as "message: TEXT" and answered with their first button), and the
// helper that writes an image as a PNG output file.
#pragma once
#include <QGuiApplication>
#include <QImage>
#include <memory>
#include <string>
#include <thread>

// The application for the running command, which holds it until it returns;
// null when one exists already.
// widgets: a QApplication, for commands that build widgets (the page view).
std::unique_ptr<QGuiApplication> qbGuiApp(bool widgets = false);

// Writes image as a PNG through the output file rules of Command.h.
bool qbWritePng(const QImage &image, const std::string &path, std::string *error = nullptr);

// Loads the font database and Qt's image format plug-ins on a thread of its
// own, for a command whose single-threaded start (the designer's data, the
// project) leaves a core idle and whose work then needs both: a packed order
// lays the book's page numbers, and its picture checks ask every plug-in
// whether it knows a picture's bytes. They are the same, only loaded sooner,
// and not in the middle of work that keeps every core busy; whoever asks for
// one first waits for it. The thread ends with the returned object, before
// the application goes.
std::jthread qbLoadFontsAndImagePluginsAside();
