/*
 * Sets up Qt for a command and writes images as PNG files. qbGuiApp picks the platform before it
 * builds the application, because Qt reads the variable at that moment, and then sets the decoding
 * limit and the message handler. The font and plug-in loader is for use once that application
 * exists.
 */
#include "GuiApp.h"

#include "Command.h"
#include "platform/ImageLoader.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QBuffer>
#include <QFontDatabase>
#include <QImageReader>
#include <cstdio>

std::unique_ptr<QGuiApplication> qbGuiApp(bool widgets)
{
    // Qt allows one application object per process, so a command run inside another gets null and
    // works in the outer one.
    if (QCoreApplication::instance())
        return nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps references to argc and argv, so they must live as long as the application does.
    static int argc = 1;
    static char name[] = "qbtool";
    static char *argv[] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
    if (widgets)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QGuiApplication>(argc, argv);
    qb::setImageAllocationLimitFromMemory();
    qb::setMessageHandler([](const qb::MsgRequest &r) {
        std::fprintf(stderr, "message: %s\n", r.text.toUtf8().constData());
        return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::Yes
                                                                                             : qb::MsgResult::Ok;
    });
    return app;
}

bool qbWritePng(const QImage &image, const std::string &path, std::string *error)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded in memory first, so a failed encoding leaves the file at path as it
    // was.
    if (!image.save(&buffer, "PNG")) {
        if (error)
            *error = "cannot encode the image as PNG";
        return false;
    }
    return qbWriteFile(path, png.toStdString(), error);
}

std::jthread qbLoadFontsAndImagePluginsAside()
{
    // The application font is resolved here first: it creates the platform's
    // font database object, which the loading thread then only fills.
    (void)QGuiApplication::font();
    return std::jthread([] {
        (void)QFontDatabase::families();
        // Bytes no format has: every plug-in is loaded to be asked.
        QBuffer nothing;
        nothing.open(QIODevice::ReadOnly);
        (void)QImageReader(&nothing).format();
    });
}
