// A book of photos opened on the program's start path and turned at once by a
// key pressed on the main window, while the previews still load: every photo
// is read once, by a worker, for both its preview on the pages and its card in
// the picture pane, and the interface thread decodes nothing. Every libjpeg
// decompression in the program is counted here by standing in for
// jpeg_start_decompress (the linker exports it from the test program, so the
// libjpeg the program links and Qt's JPEG plug-in bind to it); each photo has
// a width of its own, which names it.
#include "DesignerWindow.h"
#include "QtTestApp.h"

#include "panels/PicListForm.h"
#include "panels/SeitenVorschau.h"
#include "panels/ThumbnailLoader.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QThread>

#include <dlfcn.h>
#include <map>
#include <mutex>

#include <jpeglib.h>

namespace {
struct Decodes {
    int all = 0;
    int onInterfaceThread = 0;
};
std::mutex g_mutex;
std::map<unsigned, Decodes> g_decodes; // by the picture's stored width
} // namespace

extern "C" boolean jpeg_start_decompress(j_decompress_ptr cinfo)
{
    using Start = boolean (*)(j_decompress_ptr);
    static const Start real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "jpeg_start_decompress"));
    const QCoreApplication *app = QCoreApplication::instance();
    const bool interfaceThread = app && QThread::currentThread() == app->thread();
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        Decodes &d = g_decodes[cinfo->image_width];
        ++d.all;
        d.onInterfaceThread += interfaceThread ? 1 : 0;
    }
    return real(cinfo);
}

namespace {

using qbtest::DesignerWindow;

class BookPageTurn : public DesignerWindow {};

TEST_F(BookPageTurn, EachPhotoIsReadOnceByAWorker)
{
    // Photos of a camera's proportion, large enough that a decode takes a
    // while, each of its own width.
    constexpr int kPhotos = 12;
    const QString folder = qpath("reise");
    QDir().mkpath(folder);
    std::vector<unsigned> widths;
    for (int i = 0; i < kPhotos; ++i) {
        widths.push_back(unsigned(3000 + 16 * i));
        QImage img(int(widths.back()), 2000, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgb((x / 7 + i * 20) & 255, (y / 5) & 255, ((x ^ y) + i) & 255);
        }
        ASSERT_TRUE(img.save(QStringLiteral("%1/foto%2.jpg").arg(folder).arg(i, 2, 10, QLatin1Char('0')), "JPG", 85));
    }
    const QString book = qpath("reise.qgb");
    const auto made = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                  qbtest::qbtool() + " generate book " + qbtest::shellQuote(folder.toStdString()) + " " +
                                  qbtest::shellQuote(book.toStdString()) + " --today 2026-03-15");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_decodes.clear(); // the photos were written, not read
    }

    start(QStringList{QStringLiteral("/buch"), book});
    // Counted when the window was up: waiting for it to be shown and
    // active lets a fast machine finish the previews meanwhile.
    ASSERT_GT(m_picturesOutstandingAtStart, 0) << "the previews load after the window is there";
    // The page strip takes the keyboard with a click on the cover's picture;
    // the arrow key turns to the next spread.
    auto *strip = frame()->findChild<CSeitenVorschau *>();
    ASSERT_TRUE(strip);
    QListWidget *list = strip->List();
    click(list->viewport(), list->visualItemRect(list->item(doc().m_nCurrentPage)).center());
    const int before = doc().m_nCurrentPage;
    QTest::keyClick(window(), Qt::Key_Right);
    ASSERT_EQ(doc().m_nCurrentPage, before + 1) << "the key turned the page";
    QTest::keyClick(window(), Qt::Key_Right);
    ASSERT_EQ(doc().m_nCurrentPage, before + 2);

    // Everything loaded: the previews on the pages and the cards in the pane.
    auto *pane = frame()->findChild<CPicListForm *>();
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc().PicturesOutstanding() == 0 && !pane->Loader().IsRunning(); }, 60000));
    QTest::qWait(100);
    int shown = 0;
    for (CPictureObjList *page : doc().m_pages) {
        if (!page)
            continue;
        for (CPictureObj *o : page->Objects())
            shown += !o->m_bText && o->GetPreview() ? 1 : 0;
    }
    EXPECT_EQ(shown, kPhotos) << "every photo of the book has its preview";
    EXPECT_EQ(pane->List()->count(), kPhotos) << "the pane shows the book's folder";

    const std::lock_guard<std::mutex> lock(g_mutex);
    for (unsigned w : widths) {
        const Decodes d = g_decodes[w];
        EXPECT_EQ(d.all, 1) << "photo " << w << " pixels wide: read once for its preview and its card";
        EXPECT_EQ(d.onInterfaceThread, 0) << "photo " << w << " pixels wide: decoded on the interface thread";
    }
    EXPECT_EQ(g_decodes.size(), widths.size()) << "no other picture decoded";
}

} // namespace
