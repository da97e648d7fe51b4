// One run, not a timed test: "Später senden" copies an order archive of SIZE
// megabytes (default 95) to a chosen place through the order wizard's copy,
// beside `cp` of the same file into the same folder, and beside `cp` followed
// by `sync` of the copy (ours, like every file the program writes, is on the
// disk before it takes its name; plain cp leaves it in the page cache). Each
// is run RUNS times (default 5), alternating, and the medians are printed
// with their ratios. The
// progress window is a stand-in that pumps the event loop as the real one
// does, so the copy pays for every progress update it makes.
//   build/bench/order/bench_copy [SIZE_MB RUNS]
#include "document/DrelmoDoc.h"
#include "order/OrderFiles.h"
#include "platform/Progress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class PumpingProgress : public qb::ProgressWindow {
public:
    static inline long updates = 0;
    bool GoModal() override { return true; }
    void SetRange(int, int, int) override {}
    int SetPos(int p) override
    {
        ++updates;
        return std::exchange(m_pos, p);
    }
    int StepIt() override { return SetPos(m_pos + 1); }
    void SetText(const QString &) override {}
    void SetDetailText(const QString &) override {}
    void PeekAndPump(bool) override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    bool IsCancelled() const override { return false; }

private:
    int m_pos = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 95;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Beside the build, on the disk the program would write to, not in a RAM folder.
    QTemporaryDir tmp(QCoreApplication::applicationDirPath() + QStringLiteral("/copybench-XXXXXX"));
    const QString source = tmp.filePath(QStringLiteral("4711.dqb"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < megabytes; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    qb::setProgressFactory([](const qb::ProgressRequest &) { return std::make_unique<PumpingProgress>(); });
    CDrelmoDoc doc;
    std::vector<double> ours, cp, cpSync;
    for (int r = 0; r < runs; ++r) {
        const QString a = tmp.filePath(QStringLiteral("ours.dqb")), b = tmp.filePath(QStringLiteral("cp.dqb"));
        const QString c = tmp.filePath(QStringLiteral("cpsync.dqb"));
        QFile::remove(a);
        QFile::remove(b);
        QFile::remove(c);
        QElapsedTimer t;
        t.start();
        if (OrderFiles::CopyForLater(doc, source, a) != OrderFiles::CopyResult::Copied)
            return 2;
        ours.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        if (QProcess::execute(QStringLiteral("cp"), {source, b}) != 0)
            return 3;
        cp.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        if (QProcess::execute(QStringLiteral("cp"), {source, c}) != 0 ||
            QProcess::execute(QStringLiteral("sync"), {c}) != 0)
            return 3;
        cpSync.push_back(t.nsecsElapsed() / 1e9);
        if (QFileInfo(a).size() != QFileInfo(source).size())
            return 4;
    }
    const double o = median(ours), c = median(cp), cs = median(cpSync);
    std::printf("copy of %lld MB, median of %d runs\n", static_cast<long long>(megabytes), runs);
    std::printf("ours: %.3f s (%.0f MB/s), %ld progress updates in all\n", o, double(megabytes) / o,
                PumpingProgress::updates);
    std::printf("cp:   %.3f s (%.0f MB/s)\n", c, double(megabytes) / c);
    std::printf("cp + sync of the copy: %.3f s (%.0f MB/s)\n", cs, double(megabytes) / cs);
    std::printf("ratio ours/cp: %.2f, ours/(cp + sync): %.2f\n", o / c, o / cs);
    return 0;
}
