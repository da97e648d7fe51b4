// One run, not a timed test: `qbtool pack` of a book of 16 photos beside the
// same work done by outside tools, both pinned to the same two cores: the
// first two this bench may run on (so `taskset -c 6,7 bench_pack_check` keeps
// every run on 6 and 7, away from other work on the machine). Two books, one
// after the other, each measured the same way:
//   baseline        16 photos of 6 MP (noisy, as a camera's high-ISO
//                   pictures), one scan each, which the check reads quickly;
//   progressive     16 photos of 12 MP, the same kind made progressive by
//                   `jpegtran -progressive`: libjpeg decodes every scan of
//                   each at an eighth, as djpeg does (the figure that says
//                   whether a progressive photo is decoded once).
// The ways:
//   qbtool pack      reads the project (each picture's check as the designer
//                    makes it), copies every photo into the order's item
//                    folder, checking each on every core while the copy runs;
//                    the check walks every code of every block of the data
//                    (libjpeg decodes only what that finds wrong or unusual);
//   zip -0 + djpeg   `zip -0` of the same photos beside `djpeg -scale 1/8` of
//                    each (the same check by libjpeg: every block of the
//                    picture data decoded at an eighth), two djpeg at a time;
//   zip -0           the copy alone, the fair peer before pictures were checked;
//   PackOrder        in this process, as the cart packs in the designer:
//                    first taking the verdicts the preview decodes reached,
//                    then with them forgotten (every photo decoded again).
// Each run goes into a fresh folder removed afterwards. Two figures:
//   best of three   each way three times in turn, the best time of each; the
//                   cores are shared, so this favours whichever way happened
//                   to find them free;
//   pairs           qbtool pack and its peer (zip -0 + djpeg) run back to
//                   back, ours first, N times (9, or the second argument):
//                   the median time of each and the median of the pairs'
//                   ratios, which a load that comes and goes touches least;
//                   with an older build, it runs between the two in each
//                   round, and its ratio to the same peer is given too.
// Note the machine's load (uptime) beside the figures. QB_PACK_BOOKS=baseline
// or =progressive measures one book only.
// QB_OLD_QBTOOL, when set, names a second qbtool (an older build) measured the same way.
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "order/OrderPacking.h"
#include "platform/PictureVerdicts.h"
#include "BookBench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <vector>

using bookbench::seconds;
using bookbench::sh;

namespace {

int measureBook(const QStringList &photos, const char *kind, double megapixels, const QString &dir,
                const QString &keep, int pairs);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    bookbench::useTemporaryHome(dir);
    const QByteArray only = qgetenv("QB_PACK_BOOKS");
    const QString keep = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    if (only.isEmpty() || only == "baseline") {
        if (const int failed = measureBook(bookbench::cachedPhotos(16, 6.0, true), "baseline", 6.0,
                                           dir + QStringLiteral("/baseline"), keep, pairs))
            return failed;
    }
    if (only.isEmpty() || only == "progressive") {
        const QStringList progressive = bookbench::progressiveCopies(bookbench::cachedPhotos(16, 12.0, true));
        if (progressive.isEmpty()) {
            std::fprintf(stderr, "jpegtran could not make the progressive photos\n");
            return 1;
        }
        if (const int failed = measureBook(progressive, "progressive", 12.0, dir + QStringLiteral("/progressive"),
                                           keep.isEmpty() ? keep : keep + QStringLiteral(".progressive.qgb"), pairs))
            return failed;
    }
    return 0;
}

namespace {

int measureBook(const QStringList &photos, const char *kind, double megapixels, const QString &dir,
                const QString &keep, int pairs)
{
    QDir().mkpath(dir);
    qint64 bytes = 0;
    for (const QString &p : photos)
        bytes += QFileInfo(p).size();
    const std::string pics = QFileInfo(photos.front()).absolutePath().toStdString();

    CDrelmoDoc::SetCommandLine({QStringLiteral("/buch")});
    CDrelmoDoc doc;
    doc.OnNewDocument();
    doc.CompleteStartUp();
    doc.m_bWarnings = false;
    const int usable = std::min(8, int(doc.m_pages.size()) - 1);
    for (int i = 0; i < photos.size(); ++i) {
        CPictureObjList &page = *doc.m_pages[1 + (i % usable)];
        auto pic = CPictureObj::CreateObject();
        pic->LoadPicture(photos[i]);
        const int w = doc.m_nPageWidth / 3, slot = i / usable;
        const PageRect r(slot * w + 20, 100, slot * w + w - 20, 100 + w * 3 / 4);
        pic->SetBoundsRect(r);
        pic->SetCorners(QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom),
                        QPointF(r.left, r.bottom));
        page.AddHead(std::move(pic));
    }
    // A path given on the command line keeps the project for runs by hand.
    const QString project = !keep.isEmpty() ? keep : dir + QStringLiteral("/book.qgb");
    if (!doc.OnSaveDocument(project)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(project));
        return 1;
    }
    // The two cores every run is pinned to: the first two of this process's own.
    cpu_set_t given;
    CPU_ZERO(&given);
    sched_getaffinity(0, sizeof given, &given);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE && cores.size() < 2; ++c)
        if (CPU_ISSET(c, &given))
            cores.push_back(c);
    std::string coreList;
    for (int c : cores)
        coreList += (coreList.empty() ? "" : ",") + std::to_string(c);
    std::printf("\n%s book of %d photos of %.0f MP, %.1f MB, on two cores (taskset -c %s)\n", kind,
                int(photos.size()), megapixels, double(bytes) / 1e6, coreList.c_str());

    const std::string d = dir.toStdString();
    const std::string pin = "taskset -c " + coreList + " ";
    std::string names;
    for (const QString &p : photos)
        names += " '" + QFileInfo(p).fileName().toStdString() + "'";
    const std::string in = "cd '" + pics + "' && ";
    struct Way {
        const char *what;
        std::string cmd; // OUT stands for a fresh output path
    };
    std::vector<Way> ways = {
        {"qbtool pack", pin + "'" QB_QBTOOL "' pack '" + project.toStdString() + "' 4711 --into OUT 2>/dev/null"},
        {"zip -0 + djpeg -scale 1/8",
         pin + "sh -c \"" + in + "{ zip -0 -q OUT.zip" + names + " & printf '%s\\\\n'" + names +
             " | xargs -P 2 -I{} djpeg -scale 1/8 -outfile /dev/null {}; wait; }\""},
        {"zip -0", pin + "sh -c \"" + in + "zip -0 -q OUT.zip" + names + "\""},
    };
    // In the designer, as the cart packs: the preview decodes (LoadPicture
    // above) found every photo sound, and packing takes those verdicts; then
    // the same with the verdicts forgotten, every photo decoded by the packing.
    // This process is pinned to the same two cores for it.
    {
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int c : cores)
            CPU_SET(c, &two);
        sched_setaffinity(0, sizeof two, &two);
        doc.m_strWorkFolder = dir + QStringLiteral("/work");
        QDir().mkpath(doc.m_strWorkFolder);
        QElapsedTimer w;
        for (int k = 0; k < 2; ++k) {
            if (k == 1)
                qb::forgetPictureVerdicts();
            w.restart();
            const bool ok = OrderPacking::PackOrder(doc, QStringLiteral("90000%1").arg(k), QStringLiteral("Bench"));
            std::printf("%-28s %.2f s %s\n", k == 0 ? "PackOrder, verdicts taken" : "PackOrder, all decoded",
                        seconds(w), ok ? "" : "FAILED");
        }
        sched_setaffinity(0, sizeof given, &given);
    }

    const QByteArray old = qgetenv("QB_OLD_QBTOOL");
    if (!old.isEmpty())
        ways.insert(ways.begin() + 1, {"qbtool pack (older build)", pin + "'" + old.toStdString() + "' pack '" +
                                                                        project.toStdString() +
                                                                        "' 4711 --into OUT 2>/dev/null"});
    auto runWay = [&](size_t k, const std::string &tag) {
        const std::string out = d + "/out" + tag + "_" + std::to_string(k);
        std::string cmd = ways[k].cmd;
        for (size_t at; (at = cmd.find("OUT")) != std::string::npos;)
            cmd.replace(at, 3, "'" + out + "'");
        QElapsedTimer t;
        t.restart();
        const bool ok = sh(cmd);
        const double took = seconds(t);
        sh("rm -rf '" + out + "' '" + out + ".zip'");
        if (!ok)
            std::fprintf(stderr, "%s FAILED: %s\n", ways[k].what, cmd.c_str());
        return ok ? took : -1.0;
    };
    // Best of three of every way, in turn.
    std::vector<double> best(ways.size(), 1e30);
    for (int run = 0; run < 3; ++run) {
        for (size_t k = 0; k < ways.size(); ++k) {
            const double took = runWay(k, std::to_string(run));
            if (took < 0)
                return 1;
            best[k] = std::min(best[k], took);
        }
    }
    const double peer = best[old.isEmpty() ? 1 : 2];
    std::printf("best of three, each way in turn:\n");
    for (size_t k = 0; k < ways.size(); ++k)
        std::printf("%-28s %.2f s  (%.2fx zip -0 + djpeg)\n", ways[k].what, best[k], best[k] / std::max(1e-9, peer));
    // Best of three flatters whichever way last found the cores free: on a
    // shared machine the other work on cores 0 and 1 comes and goes. Pairs
    // run back to back (ours, then the peer, and so on) meet the same load;
    // the median of their ratios is the figure to compare, the medians of
    // the times beside it say what each took.
    const size_t ours = 0, peerWay = old.isEmpty() ? 1 : 2;
    // With an older build, each round runs it too, between ours and the peer,
    // so before and after meet the same load beside the same peer.
    std::vector<size_t> round = {ours};
    if (!old.isEmpty())
        round.push_back(1);
    round.push_back(peerWay);
    std::vector<std::vector<double>> times(round.size()), ratios(round.size());
    for (int i = 0; i < pairs; ++i) {
        std::vector<double> took;
        for (size_t k : round) {
            took.push_back(runWay(k, "p" + std::to_string(i)));
            if (took.back() < 0)
                return 1;
        }
        for (size_t r = 0; r < round.size(); ++r) {
            times[r].push_back(took[r]);
            ratios[r].push_back(took[r] / std::max(1e-9, took.back()));
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::printf("median of %d alternating %s (", pairs, round.size() == 2 ? "pairs" : "rounds");
    for (size_t k : round)
        std::printf("%s, ", ways[k].what);
    std::printf("...):\n");
    for (size_t r = 0; r < round.size(); ++r)
        std::printf("%-28s %.2f s\n", ways[round[r]].what, median(times[r]));
    for (size_t r = 0; r + 1 < round.size(); ++r)
        std::printf("%-28s %.2fx (median of the rounds' ratios to the peer)\n", ways[round[r]].what,
                    median(ratios[r]));
    return 0;
}

} // namespace
