// The book generator on a 100-page book from 200 generated JPEG photos of 24
// megapixels (two a page), with the pictures decoded ahead on every core; and,
// for comparison, the same pictures loaded one after another on one core.
// Run by hand: build/bench/wizards/bench_book_generator [pictures] [megapixels]
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/DataFolder.h"
#include "wizards/BookGenerator.h"
#include "wizards/BookPictureCount.h"
#include "bench/order/BookBench.h"
#include "WizardBench.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

// Writes a few distinct encoded photos to a temporary folder under many names, builds the book
// wizard's choices from those paths and times GenerateBook on them. It then times a plain loop of
// LoadPicture over the same paths on the main thread, so both figures cover the same files. A
// document that fails to open ends the run with exit code 1 before anything is timed.
int main(int argc, char **argv)
{
    // Set before the QGuiApplication below, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    if (qgetenv("QUENBROOK_HOME").isEmpty())
        qputenv("QUENBROOK_HOME", QB_SOURCE_DIR "/data");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 200;
    const double megapixels = argc > 2 ? atof(argv[2]) : 24.0;
    // Sides in the ratio 3:2: for 24 megapixels, sqrt(24e6 * 1.5) = 6000 wide and 6000 / 1.5 =
    // 4000 high.
    const int w = int(std::sqrt(megapixels * 1e6 * 1.5)), h = int(w / 1.5);
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("generating %d JPEGs of %dx%d (%.1f MP)...\n", count, w, h, w * h / 1e6);
    const int distinct = std::min(count, 8);
    // Sized before the threads start: each writes only its own element, so no lock is needed as
    // long as the vector is not resized.
    std::vector<QByteArray> encoded(static_cast<size_t>(distinct), QByteArray());
    {
        std::vector<std::thread> t;
        for (int i = 0; i < distinct; ++i)
            t.emplace_back([&, i] {
                QBuffer buf(&encoded[size_t(i)]);
                buf.open(QIODevice::WriteOnly);
                bookbench::photo(w, h, i).save(&buf, "JPG", 90);
            });
        for (auto &th : t)
            th.join();
    }
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << dir.filePath(QStringLiteral("photo%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        QFile f(paths.back());
        f.open(QIODevice::WriteOnly);
        // With 200 files and 8 encodings, photo0009.jpg gets encoding 9 % 8 = 1.
        f.write(encoded[size_t(i % distinct)]);
    }

    CDrelmoDoc::SetCommandLine({QStringLiteral("/buch")});
    CDrelmoDoc doc;
    if (!wizardbench::openDocument(doc))
        return 1;

    qb::wizard::BookPictureChoices pictures = bookbench::bookChoices(doc, paths, 2);
    qb::wizard::BookInputs in;
    // Only a pointer is kept, so pictures must outlive the GenerateBook call.
    in.pictures = &pictures;

    QElapsedTimer t;
    t.start();
    const auto result = qb::wizard::GenerateBook(doc, in);
    const double generated = t.elapsed() / 1000.0;
    int placed = 0;
    // Counts objects that are neither text nor placeholder and have a picture path; page numbers
    // start at 1, so m_pages[0] is left out.
    for (int s = 1; s <= doc.m_nPageCount; ++s)
        for (const CPictureObj *o : doc.m_pages[size_t(s)]->Objects())
            placed += !o->m_bText && !o->m_bPlaceholder && !o->m_strPicturePath.isEmpty();
    std::printf("generator: %d inner pages, %d pictures placed in %.2f s (%s; pictures decoded on %d threads)\n",
                pictures.m_nPageCount, placed, generated, result == qb::wizard::BookResult::Done ? "done" : "not done",
                cores);

    t.restart();
    int loaded = 0;
    for (const QString &p : paths) {
        CPictureObj o;
        loaded += o.LoadPicture(p);
    }
    const double serial = t.elapsed() / 1000.0;
    std::printf("the same %d pictures loaded one after another on one core: %.2f s\n", loaded, serial);
    // doc is a local of main, so the active document is cleared before doc is destroyed.
    setActiveDocument(nullptr);
    return 0;
}
