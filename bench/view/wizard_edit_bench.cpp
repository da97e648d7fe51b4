// What the user waits for after "Bearbeiten" on a wizard's last page, in the
// running designer (the program's own start path, the wizard from the menu
// command, its sheet driven as the tests drive it), with 100 camera photos of
// 12 megapixels (made once into the bench cache):
//  - a week calendar (KW1, 54 pages) and a wall calendar (K7, 13 pages), every
//    photo of the folder chosen with ">>";
//  - a book of the book wizard's first format and design, every photo chosen.
// Each figure runs from the click on "Bearbeiten" until the wizard is gone and
// the designer's page view has finished a paint in which every picture of
// the page shown has its preview (no grey stand-in): the editor with its
// pictures drawn. Beside it: when the wizard's command returned (the product
// made), when the last preview of the project arrived (the pages not shown
// yet included), and the interface thread's processor time until the editor.
// The designer's picture pane (the folder's cards) is idle at each click.
// QB_BENCH_AT_ONCE=1: as a quick user goes instead: ">>" clicked as soon as
// the folder is listed (its thumbnails still being made), Next at once, and
// "Bearbeiten" the moment the last page is there, so the photos' checks are
// still running when the clock starts (no verdict of an earlier run kept).
// QB_BENCH_PROGRESSIVE=1: the same photos made progressive (jpegtran).
// Each figure is the median of `runs` (default 3) wizard runs in one program.
// Run by hand, pinned to two quiet cores as the figures are meant:
//   taskset -c 6,7 build/bench/view/bench_wizard_edit [runs] [KW1|K7|book]
#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "bench/order/BookBench.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "panels/PicListForm.h"
#include "panels/ThumbnailLoader.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/PictureVerdicts.h"
#include "platform/Profile.h"
#include "view/DrelmoView.h"
#include "wizards/BookWizard.h"
#include "wizards/CalendarWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>

namespace {

double clockMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
double nowMs() { return clockMs(CLOCK_MONOTONIC); }

bool atOnce() { return qEnvironmentVariableIntValue("QB_BENCH_AT_ONCE") != 0; }

bool waitFor(const std::function<bool()> &done, int ms)
{
    const double until = nowMs() + ms;
    while (!done()) {
        if (nowMs() > until)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// A press and a release at a point of a widget.
void clickAt(QWidget *w, QPoint at)
{
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
}
void click(QWidget *w) { clickAt(w, w->rect().center()); }

void next(CWizardSheet &sheet) { click(sheet.Button(CWizardSheet::kIdNext)); }

bool chooseRow(QListWidget *list, int format)
{
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        if (item->data(Qt::UserRole).toInt() != format)
            continue;
        list->scrollToItem(item);
        clickAt(list->viewport(), list->visualItemRect(item).center());
        return true;
    }
    return false;
}

int formatWithCode(const CDrelmoDoc &doc, const char *code)
{
    for (int i = 0; i < CDrelmoDoc::kFormats; ++i)
        if (doc.m_formats[i].m_strCode == QLatin1String(code))
            return i;
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The page view's paints after the click: the first, and the end of the
// first in which every picture of the page shown has its preview.
struct PaintProbe : QObject {
    CDrelmoDoc *doc = nullptr;
    double armed = -1, first = -1, sharp = -1;
    bool ended = false; // the wizard's command returned: the product is made
    int photosShown = 0;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (armed < 0 || !ended || e->type() != QEvent::Paint || !qobject_cast<CDrelmoView *>(o) || sharp >= 0 ||
            QApplication::activeModalWidget())
            return false;
        bool allSharp = true;
        int pictures = 0;
        if (doc->m_nCurrentPage >= 0 && size_t(doc->m_nCurrentPage) < doc->m_pages.size())
            for (CPictureObj *obj : doc->m_pages[size_t(doc->m_nCurrentPage)]->Objects()) {
                const bool photo = !obj->m_bText && !obj->m_bPlaceholder;
                pictures += photo;
                allSharp = allSharp && (!photo || obj->GetPreview());
            }
        // The paint runs once this returns; the timer fires after it.
        QTimer::singleShot(0, this, [this, allSharp, pictures] {
            if (first < 0)
                first = nowMs();
            // A page without photos (a calendar's cover of a design without
            // one) is drawn whole at its first paint.
            if (allSharp && sharp < 0) {
                sharp = nowMs();
                photosShown = pictures;
            }
        });
        return false;
    }
};

struct Figure {
    double sharp = -1, first = -1, threadCpu = 0, made = -1, allIn = -1;
    int pages = 0, photos = 0;
};

// One wizard run from the menu command; `drive` takes the sheet to its last
// page and returns the "Bearbeiten" button, which is clicked with the clock
// started.
Figure runWizard(CDrelmoApp &app, const std::function<QPushButton *(CWizardSheet &)> &drive)
{
    CDrelmoDoc &doc = *app.Document();
    CPicListForm *pane = app.MainWindow()->findChild<CPicListForm *>();
    PaintProbe probe;
    probe.doc = &doc;
    double cpuAtClick = 0;
    bool driven = false;
    QTimer poll;
    poll.setInterval(15);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *sheet = qobject_cast<CWizardSheet *>(QApplication::activeModalWidget());
        if (!sheet || driven)
            return;
        driven = true;
        poll.stop();
        std::printf("  driving %s\n", sheet->metaObject()->className());
        QPushButton *edit = drive(*sheet);
        if (!edit) {
            std::printf("  the wizard did not reach its last page\n");
            sheet->EndSheet(CWizardSheet::kResultCancel);
            return;
        }
        // Settled: nothing of the wizard's own pages, nor the designer's
        // picture pane behind it, still decoding on the two cores.
        if (!atOnce()) {
            waitFor([&] { return !pane || !pane->Loader().IsRunning(); }, 60000);
            waitFor([] { return false; }, 300);
        }
        probe.armed = nowMs();
        cpuAtClick = clockMs(CLOCK_THREAD_CPUTIME_ID);
        click(edit);
    });
    poll.start();
    qApp->installEventFilter(&probe);
    if (atOnce()) {
        // Each run meets the photos for the first time: no verdict of an
        // earlier run, nor of the picture pane's cards, spares a check.
        waitFor([&] { return !pane || !pane->Loader().IsRunning(); }, 60000);
        qb::forgetPictureVerdicts();
    }
    static_cast<CMainFrame *>(app.MainWindow())->OnCommand(ID_WIZARD);
    // The sheet ends at the click; the product is made before the command
    // returns, and the paints meanwhile show the old project.
    probe.ended = true;
    const double returned = nowMs();
    if (probe.armed >= 0)
        waitFor([&] { return probe.sharp >= 0; }, 60000);
    Figure f;
    f.threadCpu = clockMs(CLOCK_THREAD_CPUTIME_ID) - cpuAtClick;
    qApp->removeEventFilter(&probe);
    if (probe.armed < 0 || probe.sharp < 0) {
        QWidget *modal = QApplication::activeModalWidget();
        std::printf("  FAILED: the editor with its pictures was not seen (clicked %d, first paint %.0f ms, modal %s, "
                    "page %d, outstanding %d)\n",
                    probe.armed >= 0, probe.first < 0 ? -1.0 : probe.first - probe.armed,
                    modal ? modal->metaObject()->className() : "none", doc.m_nCurrentPage, doc.PicturesOutstanding());
        return f;
    }
    f.sharp = probe.sharp - probe.armed;
    f.made = returned - probe.armed;
    f.first = probe.first - probe.armed;
    f.pages = doc.m_nPageCount;
    f.photos = probe.photosShown;
    // What loads after the editor is there (the picture pane's cards) is not
    // part of this wait; it must not run into the next run.
    waitFor([&] { return doc.PicturesOutstanding() == 0; }, 60000);
    f.allIn = nowMs() - probe.armed;
    waitFor([&] { return !pane || !pane->Loader().IsRunning(); }, 60000);
    waitFor([] { return false; }, 500);
    return f;
}

QPushButton *calendarToEdit(CWizardSheet &s, CDrelmoDoc &doc, const char *code, const QString &folder)
{
    auto &sheet = static_cast<CAssisten_Kal &>(s);
    const int format = formatWithCode(doc, code);
    if (!chooseRow(sheet.FormatPage()->m_pNormal, format) && !chooseRow(sheet.FormatPage()->m_pPhoto, format))
        return nullptr;
    click(sheet.FormatPage()->m_pWizard);
    for (int i = 0; i < 6 && sheet.GetActiveIndex() != CAssisten_Kal::kPicturePage; ++i)
        next(sheet);
    if (sheet.GetActiveIndex() != CAssisten_Kal::kPicturePage)
        return nullptr;
    CAssistent_Kal3 &pictures = *sheet.PicturePage();
    if (pictures.m_pPane->m_strFolder != folder)
        pictures.m_pPane->ChooseFolder(folder);
    if (!atOnce())
        waitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 60000);
    click(pictures.m_pPane->m_pAddAll);
    for (int i = 0; i < 3 && sheet.GetActiveIndex() != CAssisten_Kal::kLastPage; ++i)
        next(sheet);
    return sheet.GetActiveIndex() == CAssisten_Kal::kLastPage ? sheet.LastPage()->m_pEdit : nullptr;
}

QPushButton *bookToEdit(CWizardSheet &s, const QString &folder)
{
    auto &sheet = static_cast<CAssisten_Buch &>(s);
    for (int i = 0; i < 6 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
        next(sheet);
    if (sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage)
        return nullptr;
    CAssistent_Buch3 &pictures = *sheet.PicturePage();
    if (pictures.m_pPane->m_strFolder != folder)
        pictures.m_pPane->ChooseFolder(folder);
    if (!atOnce())
        waitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 60000);
    click(pictures.m_pPane->m_pAddAll);
    for (int i = 0; i < 6 && sheet.GetActiveIndex() != CAssisten_Buch::kLastPage; ++i)
        next(sheet);
    return sheet.GetActiveIndex() == CAssisten_Buch::kLastPage ? sheet.LastPage()->m_pEdit : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    bookbench::useWindowBenchHome(dir.path());
    QApplication qapp(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A window the bench does not drive would hold it: named every 10 s.
    QTimer watchdog;
    watchdog.setInterval(10000);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        QWidget *modal = QApplication::activeModalWidget();
        std::printf("  (waiting; modal window: %s)\n", modal ? modal->metaObject()->className() : "none");
    });
    watchdog.start();
    const int runs = std::max(1, argc > 1 ? atoi(argv[1]) : 3);
    const bool progressive = qEnvironmentVariableIntValue("QB_BENCH_PROGRESSIVE") != 0;
    const QStringList photos = progressive ? bookbench::progressiveCopies(bookbench::cachedPhotos(100, 12.0))
                                           : bookbench::cachedPhotos(100, 12.0);
    if (photos.isEmpty())
        return 1;
    const QString folder = QFileInfo(photos.front()).absolutePath();
    // No wizard at the start and no welcome window after the book: the menu
    // command opens the wizard; the clock stops at the editor.
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("Start"), 1);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    std::printf("%u cores seen; 100 %sphotos of 12 MP in %s; %d runs each%s\n",
                std::max(1u, std::thread::hardware_concurrency()), progressive ? "progressive " : "",
                qPrintable(folder), runs, atOnce() ? "; Bearbeiten clicked at once" : "");

    const struct {
        const char *product, *code, *label;
    } cases[] = {{"/kalender", "KW1", "week calendar KW1"},
                 {"/kalender", "K7", "wall calendar K7"},
                 {"/buch", nullptr, "book (first format and design)"}};
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    for (const auto &c : cases) {
        if (!only.isEmpty() && only != QLatin1String(c.code ? c.code : "book"))
            continue;
        CDrelmoApp app;
        if (!qb::startProgram(app, {QLatin1String(c.product)})) {
            std::printf("FAILED: the program did not start for %s\n", c.product);
            return 1;
        }
        CDrelmoDoc &doc = *app.Document();
        doc.m_bWarnings = false;
        // Questions are answered yes (start the wizard again) but for saving
        // the untouched project first; notes are confirmed.
        qb::setMessageHandler([&doc](const qb::MsgRequest &r) {
            if (r.buttons != qb::MsgButtons::YesNo)
                return qb::MsgResult::Ok;
            return r.text == doc.m_pTexts->Text(TextKey::MessagesStrings11) ? qb::MsgResult::No : qb::MsgResult::Yes;
        });
        waitFor([] { return false; }, 1000);
        std::vector<double> sharp, first, cpu, made, allIn;
        int pages = 0;
        for (int r = 0; r < runs; ++r) {
            const Figure f = runWizard(app, [&](CWizardSheet &sheet) {
                return c.code ? calendarToEdit(sheet, doc, c.code, folder) : bookToEdit(sheet, folder);
            });
            if (f.sharp < 0)
                return 1;
            std::printf("  %s run %d: pictures drawn %.0f ms (made %.0f ms, first paint %.0f ms, every preview in "
                        "%.0f ms), interface thread %.0f ms cpu, %d pages, %d photos on the page shown\n",
                        c.label, r + 1, f.sharp, f.made, f.first, f.allIn, f.threadCpu, f.pages, f.photos);
            sharp.push_back(f.sharp);
            first.push_back(f.first);
            made.push_back(f.made);
            allIn.push_back(f.allIn);
            cpu.push_back(f.threadCpu);
            pages = f.pages;
        }
        std::printf("%-34s Bearbeiten to the editor with its pictures drawn %6.0f ms (made %6.0f ms, every "
                    "preview in %6.0f ms, interface thread %6.0f ms cpu), %d pages; goal <= 1000 ms\n",
                    c.label, median(sharp), median(made), median(allIn), median(cpu), pages);
        // Closed without saving what was made.
        doc.SetModifiedFlag(false);
        qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::No; });
        if (app.MainWindow())
            app.MainWindow()->close();
        qb::setMessageHandler(nullptr);
    }
    return 0;
}
