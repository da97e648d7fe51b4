// One run, not a timed test: the PDF proof of a photo book of PAGES pages with
// PHOTOS photos of 24 megapixels (default 100 and 300), exported through the
// real engine plug-in twice, in this process as the program's command does on
// its open document (previews held) and by `qbtool pdf` on the saved project,
// beside ImageMagick making a PDF of the same pictures, alternating, best of
// RUNS (default 3). Prints the times, the ratios, the peak memory of the
// program's export (VmHWM, reset before each export) and of the whole qbtool
// process (/usr/bin/time), and whether a page rendered back by pdftoppm shows
// the photos and is the same in both proofs.
//
// ImageMagick's work: per sheet, one `convert` reads the sheet's photos
// (told their size on the sheet, so that it too uses libjpeg's scaled
// decoding), scales them to the size they take on our sheet, sets them side by side on a
// white sheet of the same pixel size and writes it as a JPEG; the sheets run on
// as many processes as we draw sheets on threads; img2pdf puts them into one
// PDF as they are (Debian's ImageMagick policy forbids writing PDF itself).
//
// With --backgrounds (after the numbers) every page also gets a background
// of two of those photos, one per half, and the cover one as a whole (the
// ImageMagick peer draws no backgrounds; its ratio then says little), and
// `qbtool pack` of the project is timed as well. With --theme, the
// backgrounds are a theme's instead: the same two print-size PNG files
// (3543 x 3543, a 30 cm half at 300 dpi) on every page and a third on the
// cover, as a book the wizard filled with a theme has them.
//
// The photos are made once into a cache folder outside the repository
// ($XDG_CACHE_HOME or ~/.cache, quenbrook-bench/photos-6000x4000): 60 distinct
// noisy plasma photos (about 5 MB each), used in turn.
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "order/PdfExport.h"
#include "BookBench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using bookbench::seconds;
using bookbench::sh;

namespace {

constexpr int kDistinctPhotos = 60;

std::string photoCache()
{
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    const std::string base = xdg && *xdg ? std::string(xdg) : std::string(home ? home : "/tmp") + "/.cache";
    return base + "/quenbrook-bench/photos-6000x4000";
}

// Makes the photos the cache lacks; false when ImageMagick failed.
bool fillPhotoCache(const std::string &dir, int processes)
{
    QDir().mkpath(QString::fromStdString(dir));
    QElapsedTimer t;
    t.start();
    const std::string gen = "cd '" + dir + "' && seq 0 " + std::to_string(kDistinctPhotos - 1) + " | xargs -P " +
                            std::to_string(processes) +
                            " -I{} sh -c 'test -s p{}.jpg || { convert -limit thread 1 -seed {} -size 400x300 "
                            "plasma:fractal -resize 6000x4000! -attenuate 0.4 +noise Gaussian -quality 88 "
                            "p{}.part.jpg && mv p{}.part.jpg p{}.jpg; }'";
    if (!sh(gen)) {
        std::fprintf(stderr, "ImageMagick could not make the photos in %s\n", dir.c_str());
        return false;
    }
    std::printf("photos: %d of 6000x4000 ready in %s (%.1f s)\n", kDistinctPhotos, dir.c_str(), seconds(t));
    return true;
}

std::string photo(const std::string &dir, int i) { return dir + "/p" + std::to_string(i % kDistinctPhotos) + ".jpg"; }

// A size from /proc/self/status ("VmHWM:", the peak since the last reset, or
// "VmRSS:"), in MB.
double statusMb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}
double peakMb() { return statusMb("VmHWM:"); }
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The grey pixels of page `page` of a PDF, rendered back by pdftoppm; empty
// when it could not.
std::string pageGreys(const std::string &pdf, int page, const std::string &tmp)
{
    const std::string base = tmp + "/back";
    QFile::remove(QString::fromStdString(base + ".pgm"));
    if (!sh("pdftoppm -gray -r 36 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
            pdf + "' '" + base + "'"))
        return {};
    std::ifstream in(base + ".pgm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxv = 0;
    in >> magic >> w >> h >> maxv;
    in.get();
    if (magic != "P5" || w <= 0 || h <= 0)
        return {};
    std::string px(size_t(w) * size_t(h), '\0');
    in.read(px.data(), std::streamsize(px.size()));
    return px;
}

// Share of pixels darker than near-white on page `page` of a PDF, rendered back.
double inkOnPage(const std::string &pdf, int page, const std::string &tmp)
{
    const std::string px = pageGreys(pdf, page, tmp);
    if (px.empty())
        return -1;
    const long dark = std::count_if(px.begin(), px.end(), [](char c) { return static_cast<unsigned char>(c) < 235; });
    return double(dark) / double(px.size());
}

// The peak resident size in MB and the seconds /usr/bin/time wrote ("%e %M").
bool readTime(const std::string &file, double *secondsTaken, double *peak)
{
    std::ifstream in(file);
    double kb = 0;
    if (!(in >> *secondsTaken >> kb))
        return false;
    *peak = kb / 1024.0;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string cache = photoCache(); // before the private home replaces HOME
    QGuiApplication app(argc, argv);
    bool backgrounds = false, theme = false;
    int numbers = argc;
    for (int a = 1; a < argc; ++a)
        if (std::strcmp(argv[a], "--backgrounds") == 0 || std::strcmp(argv[a], "--theme") == 0) {
            backgrounds = true;
            theme = theme || std::strcmp(argv[a], "--theme") == 0;
            numbers = std::min(numbers, a);
        }
    const int pages = numbers > 1 ? std::atoi(argv[1]) : 100;
    const int photos = std::max(1, numbers > 2 ? std::atoi(argv[2]) : 300);
    const int runs = numbers > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const int cores = PdfExport::DrawingThreads();
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const std::string tmpDir = dir.toStdString();
    bookbench::useTemporaryHome(dir);
    if (!fillPhotoCache(cache, cores))
        return 1;

    QElapsedTimer t;
    CDrelmoDoc::SetCommandLine({QStringLiteral("/buch")});
    CDrelmoDoc doc;
    doc.OnNewDocument();
    doc.CompleteStartUp();
    doc.m_bWarnings = false;
    doc.m_bPageNumbers = true;
    doc.m_strWorkFolder = dir + QStringLiteral("/work");
    QDir().mkpath(doc.m_strWorkFolder);
    const int usable = std::min(pages, int(doc.m_pages.size()) - 1);
    doc.m_nPageCount = usable;
    doc.m_nCurrentPage = 1;
    doc.SetPageSize();
    const int perPage = (photos + usable - 1) / usable;
    const int boxW = doc.m_nPageWidth / perPage;
    t.start();
    for (int i = 0; i < photos; ++i) {
        CPictureObjList &page = *doc.m_pages[size_t(1 + (i % usable))];
        auto pic = CPictureObj::CreateObject();
        pic->LoadPicture(QString::fromStdString(photo(cache, i)));
        const int slot = i / usable;
        const PageRect box(slot * boxW + 20, 100, slot * boxW + boxW - 20, 100 + boxW * 2 / 3);
        pic->SetBoundsRect(box);
        // The outline is what output draws through.
        pic->SetCorners(QPointF(box.left, box.top), QPointF(box.right, box.top), QPointF(box.right, box.bottom),
                        QPointF(box.left, box.bottom));
        page.AddHead(std::move(pic));
    }
    const double placing = seconds(t);
    QString themeFiles[3];
    if (theme) {
        // Smooth gradients with some detail, as a designed background is;
        // written an hour back, as files installed with a theme are.
        for (int k = 0; k < 3; ++k) {
            QImage img(3543, 3543, QImage::Format_RGB32);
            for (int y = 0; y < img.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x)
                    line[x] = qRgb((x / 14 + 40 * k) & 255, (y / 14) & 255, ((x ^ y) >> 4) & 255);
            }
            themeFiles[k] = dir + QStringLiteral("/theme%1.png").arg(k);
            if (!img.save(themeFiles[k], "PNG"))
                return 1;
            const std::filesystem::path f = themeFiles[k].toStdString();
            std::filesystem::last_write_time(f, std::filesystem::last_write_time(f) - std::chrono::hours(1));
        }
    }
    t.restart();
    if (theme) {
        doc.m_pages[0]->SetBackgroundImages(themeFiles[2], QStringLiteral("Umschlag"));
        for (int i = 1; i <= usable; ++i)
            doc.m_pages[size_t(i)]->SetBackgroundImages(themeFiles[0], themeFiles[1]);
    } else if (backgrounds) {
        doc.m_pages[0]->SetBackgroundImages(QString::fromStdString(photo(cache, 0)), QStringLiteral("Umschlag"));
        for (int i = 1; i <= usable; ++i)
            doc.m_pages[size_t(i)]->SetBackgroundImages(QString::fromStdString(photo(cache, 2 * i)),
                                                        QString::fromStdString(photo(cache, 2 * i + 1)));
    }
    std::printf("placing %d photos on %d pages: %.2f s", photos, usable, placing);
    if (backgrounds)
        std::printf("; their %s backgrounds: %.2f s", theme ? "theme's" : "photos as", seconds(t));
    std::printf(", peak so far %.0f MB\n", peakMb());
    // The same book as a project file for the command-line tool.
    const QString project = dir + QStringLiteral("/book.qgb");
    if (!doc.OnSaveDocument(project)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(project));
        return 1;
    }

    // ImageMagick's sheets: the photos of page k at the size ours draws them.
    PdfExport::Placement at;
    doc.m_nCurrentPage = 1;
    doc.SetPageSize();
    at = PdfExport::PlaceOnSheet(doc.m_nPageWidth, doc.m_nPageHeight);
    const int peerW = std::max(1, at.w / perPage - 8), peerH = std::max(1, peerW * 2 / 3);
    {
        std::ofstream list(tmpDir + "/sheets.txt");
        for (int k = 0; k < usable; ++k) {
            list << k;
            for (int s = 0; s < perPage; ++s)
                if (k + s * usable < photos)
                    list << ' ' << photo(cache, k + s * usable);
            list << '\n';
        }
    }
    QDir().mkpath(dir + QStringLiteral("/im"));
    const std::string peer =
        "cd '" + tmpDir + "/im' && rm -f *.jpg && xargs -P " + std::to_string(cores) +
        " -L 1 sh -c 'n=$0; convert -define jpeg:size=" + std::to_string(peerW) + "x" + std::to_string(peerH) +
        " \"$@\" -resize " + std::to_string(peerW) + "x" + std::to_string(peerH) +
        "! -bordercolor white -border 4 +append -background white -gravity center -extent " +
        std::to_string(PdfExport::kSheetWidth) + "x" + std::to_string(PdfExport::kSheetHeight) +
        " -units PixelsPerInch -density 100 -quality 90 s$(printf %05d $n).jpg' < ../sheets.txt"
        " && img2pdf s*.jpg -o ../magick.pdf";

    const std::string ours = tmpDir + "/proof.pdf", tools = tmpDir + "/tool.pdf";
    const std::string tool = "XDG_RUNTIME_DIR='" + tmpDir + "' /usr/bin/time -f '%e %M' -o '" + tmpDir +
                             "/time.txt' '" QB_QBTOOL "' pdf '" + project.toStdString() + "' '" + tools +
                             "' --engine '" QB_PDFENGINE "'";
    double best[3] = {1e30, 1e30, 1e30};
    double peak = 0, before = 0, toolPeak = 0;
    for (int r = 0; r < runs; ++r) {
        for (int k = 0; k < 3; ++k) {
            t.restart();
            if (k == 0) {
                resetPeak();
                before = std::max(before, statusMb("VmRSS:"));
                QString why;
                const PdfExport::Result res =
                    PdfExport::Export(doc, QString::fromStdString(ours), QStringLiteral(QB_PDFENGINE), &why, cores);
                if (res != PdfExport::Result::Done) {
                    std::fprintf(stderr, "export FAILED: %s\n", qPrintable(why));
                    return 1;
                }
                peak = std::max(peak, peakMb());
            } else if (k == 1) {
                double took = 0, rss = 0;
                if (!sh(tool) || !readTime(tmpDir + "/time.txt", &took, &rss)) {
                    std::fprintf(stderr, "qbtool pdf FAILED\n");
                    return 1;
                }
                toolPeak = std::max(toolPeak, rss);
            } else if (!sh(peer)) {
                std::fprintf(stderr, "ImageMagick FAILED\n");
                return 1;
            }
            const double s = seconds(t);
            best[k] = std::min(best[k], s);
            std::printf("run %d %-12s %.2f s\n", r + 1, k == 0 ? "program" : k == 1 ? "qbtool pdf" : "ImageMagick",
                        s);
        }
    }
    // Packing the same project as `qbtool pack` does: opened without previews,
    // it never draws a page, so its backgrounds need not be composed at all.
    double packBest = 1e30, packPeak = 0;
    for (int r = 0; backgrounds && r < runs; ++r) {
        const std::string pack = "XDG_RUNTIME_DIR='" + tmpDir + "' /usr/bin/time -f '%e %M' -o '" + tmpDir +
                                 "/time.txt' '" QB_QBTOOL "' pack '" + project.toStdString() + "' 4711 --into '" +
                                 tmpDir + "/pack" + std::to_string(r) + "'";
        double took = 0, rss = 0;
        if (!sh(pack) || !readTime(tmpDir + "/time.txt", &took, &rss)) {
            std::fprintf(stderr, "qbtool pack FAILED\n");
            return 1;
        }
        std::printf("run %d %-12s %.2f s\n", r + 1, "qbtool pack", took);
        packBest = std::min(packBest, took);
        packPeak = std::max(packPeak, rss);
    }
    sh("pdfinfo '" + ours + "' | grep -E '^(Pages|Page size|File size)'");
    // A proof without its photos would be fast and useless: page 2 must show them.
    const double ink = inkOnPage(ours, 2, tmpDir), peerInk = inkOnPage(tmpDir + "/magick.pdf", 2, tmpDir);
    std::printf("page 2 rendered back: %.1f %% of pixels drawn (ImageMagick's: %.1f %%)\n", ink * 100, peerInk * 100);
    // The tool opens the project without previews; its proof must not differ.
    const bool same = pageGreys(ours, 2, tmpDir) == pageGreys(tools, 2, tmpDir);
    std::printf("page 2 of qbtool's proof %s the program's\n", same ? "equals" : "DIFFERS from");
    std::printf("PDF export of %d pages with %d photos of 24 MP%s, %d threads/processes, best of %d\n", usable, photos,
                theme ? " and a theme's backgrounds (PNG, 3543 x 3543)"
                      : backgrounds ? " and backgrounds of 2 x 24 MP" : "",
                cores, runs);
    std::printf("program %.2f s, qbtool pdf %.2f s, ImageMagick %.2f s; ratios %.2f and %.2f\n", best[0], best[1],
                best[2], best[0] / best[2], best[1] / best[2]);
    // The document's own previews stay resident whatever the export does.
    std::printf("program: peak memory during the export %.0f MB: the document before it %.0f MB, the export %.0f MB\n",
                peak, before, peak - before);
    std::printf("qbtool pdf: peak memory of the whole process %.0f MB\n", toolPeak);
    if (backgrounds)
        std::printf("qbtool pack: %.2f s, peak memory of the whole process %.0f MB\n", packBest, packPeak);
    if (ink < 0.05) {
        std::fprintf(stderr, "FAILED: the proof's page 2 is (nearly) blank\n");
        return 1;
    }
    if (!same) {
        std::fprintf(stderr, "FAILED: qbtool's proof differs from the program's on page 2\n");
        return 1;
    }
    return 0;
}
