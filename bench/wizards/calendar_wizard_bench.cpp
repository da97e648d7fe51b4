// What the calendar wizard's user waits for, with 100 camera photos of 12
// megapixels (made once into the bench cache):
//  - ">>": from the click on "add every picture" on the picture page (at its
//    middle in the sheet's window), right after the folder was opened (its
//    thumbnails still loading, as a user goes), until the chosen list is
//    filled and the click's handling returns. The list takes the photos by
//    their headers; their full checks go on afterwards on the workers, and
//    are not in this figure;
//  - ">> and Next": from that click until the next page has been painted,
//    Next clicked in the window at once after it. The checks of the photos
//    the wall calendar places (its first 12 or 13) go on meanwhile; the last
//    page's buttons wait for what is left of them before the calendar is
//    made (bench_wizard_waits times that wait, for the week calendar and the
//    book too);
//  - "generate": the generator making every page of the calendar with every
//    photo's preview decoded, as the last page's preview and order buttons
//    make it, for a week calendar (54 pages) and a wall calendar (13 pages).
//    "Bearbeiten" no longer waits for the previews (they arrive in the
//    editor): bench/view/bench_wizard_edit times that wait.
// Each figure is the median of `runs` (default 3), beside the machine's core count.
// QB_BENCH_PROGRESSIVE=1: the same photos made progressive (jpegtran), which
// libjpeg decodes scan by scan at an eighth for each check.
// Run by hand: build/bench/wizards/bench_calendar_wizard [runs]
#include "document/DrelmoDoc.h"
#include "platform/MessageBox.h"
#include "platform/PictureVerdicts.h"
#include "platform/Profile.h"
#include "wizards/CalendarChoices.h"
#include "wizards/CalendarGenerator.h"
#include "wizards/CalendarWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "bench/order/BookBench.h"
#include "WizardBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <thread>

using namespace qb::wizard;

namespace {

void choose(CDrelmoDoc &doc, const char *code)
{
    CalendarFormatChoices c;
    InitCalendarFormats(c, doc);
    c.m_nSelectedItem = -1;
    ChooseCalendarFormat(c, doc, wizardbench::formatWithCode(doc, code), true);
    ChooseStartYear(doc, 2027 - kFirstWizardYear);
    ChooseStartPeriod(doc, 0);
    CalendarStartChoices s;
    ActivateStartPage(s, doc);
    CalendarLayoutChoices l;
    ActivateLayoutPage(l, doc);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    bookbench::useWindowBenchHome(dir.path());
    QApplication app(argc, argv);
    const int runs = std::max(1, argc > 1 ? atoi(argv[1]) : 3);
    const QStringList photos = qEnvironmentVariableIntValue("QB_BENCH_PROGRESSIVE")
                                   ? bookbench::progressiveCopies(bookbench::cachedPhotos(100, 12.0))
                                   : bookbench::cachedPhotos(100, 12.0);
    if (photos.isEmpty())
        return 1;
    const QString folder = QFileInfo(photos.front()).absolutePath();

    CDrelmoDoc::SetCommandLine({QStringLiteral("/kalender")});
    CDrelmoDoc doc;
    if (!wizardbench::openDocument(doc))
        return 1;
    std::printf("%u cores; 100 photos of 12 MP in %s\n", std::max(1u, std::thread::hardware_concurrency()),
                qPrintable(folder));

    std::vector<double> addAll, addAllAndNext;
    for (int r = 0; r < runs; ++r) {
        // Each run meets the photos for the first time: no verdict of an earlier run's decodes.
        qb::forgetPictureVerdicts();
        CAssisten_Kal sheet(QString(), &doc);
        sheet.show();
        sheet.Start();
        sheet.SetActivePage(CAssisten_Kal::kPicturePage);
        CPictureListPane *pane = sheet.PicturePage()->m_pPane;
        if (!QTest::qWaitForWindowExposed(&sheet))
            std::printf("  the sheet's window was not exposed\n");
        const wizardbench::AddAllAndNext run =
            wizardbench::timeAddAllAndNext(sheet, CAssisten_Kal::kPicturePage, *pane, folder);
        addAll.push_back(run.addAll);
        addAllAndNext.push_back(run.addAllAndNext);
        std::printf("  >> run %d: %d chosen (%d placed) in %.2f s, the next page %s after %.2f s\n", r + 1, run.chosen,
                    CalendarPicturesUsed(sheet.PicturePage()->m_choices, doc), run.addAll,
                    run.shown ? "painted" : "NOT shown", run.addAllAndNext);
        sheet.hide();
    }
    std::printf(">> (100 photos, the chosen list filled): %.2f s\n", wizardbench::median(addAll));
    std::printf(">> and Next (the placed photos judged, the next page painted): %.2f s\n", wizardbench::median(addAllAndNext));

    for (const char *code : {"KW1", "K7"}) {
        std::vector<double> made;
        int pages = 0;
        for (int r = 0; r < runs; ++r) {
            doc.OnNewDocument();
            choose(doc, code);
            CalendarGeneratorInput in;
            in.pageCount = doc.m_formats[wizardbench::formatWithCode(doc, code)].m_nMinPages;
            in.picturesPerPage = CalendarPicturesPerPage(doc, 0);
            in.pictures = photos.mid(0, in.pageCount * in.picturesPerPage);
            in.cover.pictures[0] = photos.front();
            in.askReport = false;
            QElapsedTimer t;
            t.start();
            const CalendarGenerated result = GenerateCalendar(doc, in);
            made.push_back(bookbench::seconds(t));
            pages = doc.m_nPageCount;
            if (result != CalendarGenerated::Done)
                std::printf("  %s: not done\n", code);
        }
        std::printf("generate %s (%d pages, made with every preview decoded): %.2f s\n", code, pages, wizardbench::median(made));
    }
    setActiveDocument(nullptr);
    return 0;
}
