// Preview creation for 24-megapixel JPEGs against djpeg (and vipsthumbnail when
// installed) decoding the same files to a preview scale, and the output
// rendering of a two-page spread at 300 dpi. The pictures are made at start with
// ImageMagick in a temporary folder; nothing large is kept.
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Filled once by makePictures before the benchmarks run and only read by them. The files belong to
// the temporary folder in main.
std::vector<std::string> g_pictures;
bool g_haveVips = false;

// Goes through the shell and waits for the command. The peers' times therefore include starting a
// shell and a process in each call.
bool run(const std::string &cmd)
{
    return std::system(cmd.c_str()) == 0;
}

// Plasma upscaled to 6000 x 4000: smooth areas and detail, like a photo.
bool makePictures(const QString &folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::string path = (folder + QStringLiteral("/photo%1.jpg").arg(i)).toStdString();
        // The seed differs per picture, so the files differ from each other while a rerun asks for
        // the same ones. The exclamation mark forces exactly 6000 x 4000, and the single quotes
        // keep the shell from touching it.
        const std::string cmd = "convert -seed " + std::to_string(i + 1)
                                + " -size 600x400 plasma:fractal -resize '6000x4000!' -quality 90 '" + path + "'";
        if (!run(cmd))
            return false;
        g_pictures.push_back(path);
    }
    return true;
}

void BM_LoadPicturePreview(benchmark::State &state)
{
    for (auto _ : state) {
        for (const std::string &p : g_pictures) {
            // A new object for each picture, so no preview from an earlier load can be reused.
            CPictureObj o;
            if (!o.LoadPicture(QString::fromStdString(p))) {
                state.SkipWithError("picture not loaded");
                return;
            }
            benchmark::DoNotOptimize(o.GetPreview());
        }
    }
    // One iteration handles the whole list, so pictures are iterations times list size: 10
    // iterations over 3 pictures count as 30, and kIsRate divides that by the measured time.
    state.counters["pictures/s"] =
        benchmark::Counter(double(state.iterations() * g_pictures.size()), benchmark::Counter::kIsRate);
}

// Scale 1/8 turns 6000 x 4000 into 750 x 500. The output is discarded, so no disk writing is
// measured.
void BM_PeerDjpegScale8(benchmark::State &state)
{
    for (auto _ : state)
        for (const std::string &p : g_pictures)
            if (!run("djpeg -scale 1/8 '" + p + "' > /dev/null")) {
                state.SkipWithError("djpeg failed");
                return;
            }
    state.counters["pictures/s"] =
        benchmark::Counter(double(state.iterations() * g_pictures.size()), benchmark::Counter::kIsRate);
}

void BM_PeerVipsthumbnail500(benchmark::State &state)
{
    if (!g_haveVips) {
        state.SkipWithError("vipsthumbnail not installed");
        return;
    }
    // Removed with its contents when the benchmark returns. vipsthumbnail replaces %s with the
    // input's base name, so later iterations overwrite the same few files.
    QTemporaryDir out;
    for (auto _ : state)
        for (const std::string &p : g_pictures)
            if (!run("vipsthumbnail -s 500 -o '" + out.path().toStdString() + "/%s.jpg' '" + p + "'")) {
                state.SkipWithError("vipsthumbnail failed");
                return;
            }
    state.counters["pictures/s"] =
        benchmark::Counter(double(state.iterations() * g_pictures.size()), benchmark::Counter::kIsRate);
}

// A photo-book spread of two A4 pages at 300 dpi (page units are 1/300 inch),
// one picture on each page with a frame, a text, and the background colour.
void BM_OutputSpread300dpi(benchmark::State &state)
{
    const int pageW = 2 * 2480, pageH = 3508;
    CPictureObjList page;
    page.SetPageRect(0, 0, pageW, pageH);
    page.m_clrBackground = 0xE0F0FF;
    page.SetBackgroundImages(QString(), QString());
    for (int side = 0; side < 2; ++side) {
        auto o = std::make_unique<CPictureObj>();
        // Side 0 spans 200 to 2280 and side 1 spans 2680 to 4760. Both are 2080 x 1387, close to
        // the 3:2 shape of the test pictures.
        const PageRect r{side * 2480 + 200, 400, side * 2480 + 2280, 400 + 1387};
        o->SetBoundsRect(r);
        o->SetAreaRect(r);
        SetTurnedCorners(*o, r, side ? 5.0 : 0.0);
        // The modulo lets the spread work with a single picture, which then appears on both sides.
        // An empty list would divide by zero, so main must have made the pictures first.
        if (!o->LoadPicture(QString::fromStdString(g_pictures[size_t(side) % g_pictures.size()]))) {
            state.SkipWithError("picture not loaded");
            return;
        }
        o->m_nFrameInset = 20;
        o->m_nFrameWidth = 30;
        // Ownership moves to the page; o is empty afterwards, so everything must be set on it
        // before this line.
        page.AddHead(std::move(o));
    }
    auto text = std::make_unique<CPictureObj>();
    const PageRect tr{300, 2200, 2200, 2800};
    text->SetTextFlag(1);
    text->SetBoundsRect(tr);
    text->SetAreaRect(tr);
    text->SetText({QStringLiteral("Liberation Serif"), QStringLiteral("Sommer am See\r\nzwei Wochen Sonne"), 150, 16, 0x202020});
    text->BuildTextPath();
    page.AddHead(std::move(text));
    page.SetBackgroundMode(true);

    // Page and image are set up once outside the loop, so loading the pictures is not part of the
    // measured time.
    QImage out(pageW, pageH, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&out);
        // The background goes first, as drawing it later would cover the objects.
        page.DrawBackgroundImage(&p);
        page.Draw(ProductBook, &p, pageW, pageH, false, true, false);
    }
    state.counters["spreads/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// The picture folder's four sorts over 200,000 names that arrive already in
// name order, as camera folders do: a sort that turns quadratic there shows.
void BM_SortSortedPictureNames(benchmark::State &state)
{
    const int n = 200000;
    QStringList sorted;
    // Padding to six digits makes text order equal number order, from IMG_000000 to IMG_199999.
    for (int i = 0; i < n; ++i)
        sorted << QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
    for (auto _ : state) {
        // Preparing the list and the rising times, one per name, is kept out of the measurement.
        // Each iteration has to start again from the sorted list, because the sorts below reorder
        // it.
        state.PauseTiming();
        QStringList names = sorted;
        std::vector<qint64> times(n);
        for (int i = 0; i < n; ++i)
            times[size_t(i)] = i;
        state.ResumeTiming();
        // The bounds are inclusive, hence n - 1. Each sort starts from the order the one before it
        // left, so changing their sequence changes what is measured.
        CDrelmoDoc::SortNamesAscending(names, 0, n - 1);
        CDrelmoDoc::SortNamesDescending(names, 0, n - 1);
        CDrelmoDoc::SortByDateDescending(names, 0, n - 1, times);
        CDrelmoDoc::SortByDateAscending(names, 0, n - 1, times);
        benchmark::DoNotOptimize(names.first());
    }
}

BENCHMARK(BM_SortSortedPictureNames)->Unit(benchmark::kMillisecond);
// Wall time is used from here on because the peers work in child processes, whose processor time
// would not be counted for this one. The preview and spread benchmarks use it too, so that the
// figures compare.
BENCHMARK(BM_LoadPicturePreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerDjpegScale8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerVipsthumbnail500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutputSpread300dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Takes the benchmark flags out of argv before Qt reads the rest.
    benchmark::Initialize(&argc, argv);
    // Must be set before the QGuiApplication is created, which picks its platform then. A value
    // from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Lives until main returns, so the pictures exist for all the runs and are deleted afterwards.
    QTemporaryDir dir;
    if (!dir.isValid() || !makePictures(dir.path(), 3)) {
        std::fprintf(stderr, "cannot make the test pictures (ImageMagick's convert is needed)\n");
        return 1;
    }
    // Checked before the run starts, since the vipsthumbnail benchmark reads the flag to decide
    // whether to skip itself.
    g_haveVips = run("command -v vipsthumbnail > /dev/null 2>&1");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
