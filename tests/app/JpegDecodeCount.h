// Every libjpeg decompression in the test program, counted by the picture's
// stored width and by thread, by standing in for jpeg_start_decompress: the
// linker exports it from the test program, so the libjpeg the program links
// and Qt's JPEG plug-in bind to it. Give each photo a width of its own, and
// the count names it. Include it in one source file of a test program.
// A decode on a thread lowered below the user-interface thread (a higher nice
// value than the process's first thread) is counted apart as well.
#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QThread>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>
#include <map>
#include <mutex>
#include <vector>

#include <jpeglib.h>

namespace qbtest {
struct Decodes {
    int all = 0;
    int onInterfaceThread = 0;
    int belowInterface = 0;
};
inline std::mutex g_decodeMutex;
inline std::map<unsigned, Decodes> g_decodes; // by the picture's stored width

inline std::map<unsigned, Decodes> takeDecodes()
{
    const std::lock_guard<std::mutex> lock(g_decodeMutex);
    std::map<unsigned, Decodes> taken;
    taken.swap(g_decodes);
    return taken;
}

// Photos of a camera's proportion, large enough that a decode takes a while,
// each of its own width (3000, 3016, ...), as foto00.jpg ... in folder; the widths.
inline std::vector<unsigned> writeCountedPhotos(const QString &folder, int count)
{
    QDir().mkpath(folder);
    std::vector<unsigned> widths;
    for (int i = 0; i < count; ++i) {
        widths.push_back(unsigned(3000 + 16 * i));
        QImage img(int(widths.back()), 2000, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgb((x / 7 + i * 20) & 255, (y / 5) & 255, ((x ^ y) + i) & 255);
        }
        if (!img.save(QStringLiteral("%1/foto%2.jpg").arg(folder).arg(i, 2, 10, QLatin1Char('0')), "JPG", 85))
            return {};
    }
    return widths;
}
} // namespace qbtest

extern "C" boolean jpeg_start_decompress(j_decompress_ptr cinfo)
{
    using Start = boolean (*)(j_decompress_ptr);
    static const Start real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "jpeg_start_decompress"));
    const QCoreApplication *app = QCoreApplication::instance();
    const bool interfaceThread = app && QThread::currentThread() == app->thread();
    const bool below = getpriority(PRIO_PROCESS, id_t(gettid())) > getpriority(PRIO_PROCESS, id_t(getpid()));
    {
        const std::lock_guard<std::mutex> lock(qbtest::g_decodeMutex);
        qbtest::Decodes &d = qbtest::g_decodes[cinfo->image_width];
        ++d.all;
        d.onInterfaceThread += interfaceThread ? 1 : 0;
        d.belowInterface += below ? 1 : 0;
    }
    return real(cinfo);
}
