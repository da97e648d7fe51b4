// What a wizard's user waits for at Next on the picture page, with 100
// camera photos of 12 megapixels (made once into the bench cache), the
// folder just opened (its thumbnails still loading, as a user goes):
//  - ">>": from the click on "add every picture" (at its middle in the
//    sheet's window) until that click's handling returns with the chosen
//    list filled from the photos' headers;
//  - ">> and Next": from that click until the page after the picture page
//    has been painted, Next clicked (at its middle in the window) as soon as
//    ">>" returned. The last page shows none of the photos, so Next waits
//    for none of their checks (a ring book's caption page would);
//  - "Edit": the last page's "edit" clicked `ms` after that page was painted
//    (default 0, at once), from the click until it returned with the wizard
//    closed. It waits for none of the checks still running (the editor
//    judges each photo it places as it loads its preview); the product is
//    made after the wizard has closed, which is not timed here
//    (bench/view/bench_wizard_edit times the editor);
//  - with QB_BENCH_PREVIEW=1, "Preview" in place of "Edit": from the click
//    until the preview window (the designer's own) shows its first page
//    with photos (past a cover without any, by its "next page" button) with
//    every picture on it drawn sharp: the product is made from the
//    photos' headers and the window opens; the pictures of the page shown
//    are decoded for it while the previews of every placed photo load (and
//    judge them) behind it. The bench also says when those have all
//    arrived ("all judged"), which the packing of an order made after the
//    preview no longer has to decode again;
//  - with QB_BENCH_PREVIEW=1 and QB_BENCH_ORDER=1, also "Order after the
//    preview": the preview's window closed once its first page of photos is
//    sharp, "order" clicked at once, from that click until the product was
//    handed to the cart. The previews go on loading behind; the order takes
//    what they found so far and waits for none of them;
//  - with QB_BENCH_ORDER=1, "Order" in place of "Edit": from the click
//    until the product made for the order was handed to the cart (which
//    takes nothing here, so the click returns). The making reads each
//    placed photo's header and decodes none; the photos the list's checks
//    have not found sound by then are judged by the packing of the order
//    (its check of every picture, under its own progress window, after the
//    cart's dialogs), which is not timed here, and their previews load once
//    the cart has answered. `ms` is the time the user spends on the last
//    page;
//  - the process's peak memory (resident set) at the end.
// Products: wall (the calendar wizard's wall calendar), week (its week
// calendar), book (the book wizard, whose Next is "Weiter"). Each run meets
// the photos for the first time (no verdict of an earlier run kept), though
// the file cache holds them. Figures are medians of `runs` (default 3).
// QB_BENCH_PROGRESSIVE=1: the same photos made progressive (jpegtran).
// Run by hand: build/bench/wizards/bench_wizard_waits wall|week|book [runs] [ms]
#include "WizardBench.h"
#include "document/DrelmoDoc.h"
#include "platform/MessageBox.h"
#include "platform/PictureVerdicts.h"
#include "wizards/BookWizard.h"
#include "wizards/CalendarChoices.h"
#include "wizards/CalendarWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "bench/order/BookBench.h"
#include "view/PreviewDlg.h"
#include "view/Buttons.h"
#include "view/PreviewView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <thread>

using namespace qb::wizard;

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    bookbench::useWindowBenchHome(dir.path());
    QApplication app(argc, argv);
    const char *product = argc > 1 ? argv[1] : "wall";
    const bool book = std::strcmp(product, "book") == 0, week = std::strcmp(product, "week") == 0;
    if (!book && !week && std::strcmp(product, "wall") != 0) {
        std::printf("usage: %s wall|week|book [runs] [ms on the last page]\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, argc > 2 ? atoi(argv[2]) : 3);
    const int readMs = std::max(0, argc > 3 ? atoi(argv[3]) : 0);
    const bool progressive = qEnvironmentVariableIntValue("QB_BENCH_PROGRESSIVE") != 0;
    const bool preview = qEnvironmentVariableIntValue("QB_BENCH_PREVIEW") != 0;
    const bool order = !preview && qEnvironmentVariableIntValue("QB_BENCH_ORDER") != 0;
    const bool orderAfterPreview = preview && qEnvironmentVariableIntValue("QB_BENCH_ORDER") != 0;
    const char *wayOutName = preview ? "Preview" : order ? "Order" : "Edit";
    const char *wayOutEnd = preview ? "the preview's first page of photos sharp"
                            : order ? "the product handed to the cart"
                                    : "the wizard closed";
    // The cart takes nothing: the wizard stays, its product made.
    int cartAsked = 0;
    const auto cart = [&cartAsked] {
        ++cartAsked;
        return false;
    };
    const QStringList photos = progressive ? bookbench::progressiveCopies(bookbench::cachedPhotos(100, 12.0))
                                           : bookbench::cachedPhotos(100, 12.0);
    if (photos.isEmpty())
        return 1;
    const QString folder = QFileInfo(photos.front()).absolutePath();

    CDrelmoDoc::SetCommandLine({QString::fromLatin1(book ? "/buch" : "/kalender")});
    CDrelmoDoc doc;
    if (!wizardbench::openDocument(doc))
        return 1;
    std::printf("%s, %u cores; 100 %sphotos of 12 MP in %s\n", product,
                std::max(1u, std::thread::hardware_concurrency()), progressive ? "progressive " : "",
                qPrintable(folder));

    std::vector<double> addAll, addAllAndNext, wayOut, allJudged, orderAfter;
    // The preview's window, shown until its first page is sharp.
    const auto showPreview = [&] {
        // Over the wizard as the designer shows it (modal, as its exec does).
        CVorschau window(&doc);
        window.setWindowModality(Qt::ApplicationModal);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::printf("  the preview's window was not exposed\n");
        CVorschauView *view = window.View();
        const auto sharp = [&] { return view && view->HasDrawn(view->Page()) && !view->ShowsStandIns(); };
        // A cover without photos: on to the first page that has some, by the
        // window's "next page" button, clicked at its middle.
        for (int turns = 0; turns < 3; ++turns) {
            if (!QTest::qWaitFor(sharp, 120000)) {
                std::printf("  the preview's page %d was not drawn\n", view->Page());
                return;
            }
            if (view->PicturesDecoded() > 0)
                break;
            QWidget *nextPage = window.NavigationButton(2);
            const QPoint at = window.mapFromGlobal(nextPage->mapToGlobal(nextPage->rect().center()));
            const int before = view->Page();
            // A hover button: the pointer comes over it first.
            QTest::mouseMove(window.windowHandle(), at);
            QTest::qWait(20);
            QTest::mousePress(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            if (!QTest::qWaitFor([&] { return view->Page() != before; }, 5000)) {
                std::printf("  the preview's page did not turn\n");
                return;
            }
        }
        std::printf("  the preview's page %d drawn sharp, %d pictures decoded for it\n", view->Page(),
                    view->PicturesDecoded());
    };
    for (int r = 0; r < runs; ++r) {
        qb::forgetPictureVerdicts();
        doc.m_bWizardFinished = false; // the product of the run before is made again
        doc.m_damagedPicturesTold.clear();
        std::unique_ptr<CWizardSheet> sheet;
        CPictureListPane *pane = nullptr;
        int picturePage = 0, placed = 0;
        if (book) {
            auto *s = new CAssisten_Buch(QString(), &doc);
            sheet.reset(s);
            s->show();
            s->Start();
            picturePage = CAssisten_Buch::kPicturePage;
            s->SetActivePage(picturePage);
            pane = s->PicturePage()->m_pPane;
            s->m_finishHooks.preview = showPreview;
            s->m_finishHooks.addToCart = cart;
        } else {
            auto *s = new CAssisten_Kal(QString(), &doc);
            sheet.reset(s);
            s->show();
            s->Start();
            if (week) {
                CalendarFormatChoices &c = s->FormatPage()->m_choices;
                ChooseCalendarFormat(c, doc, wizardbench::formatWithCode(doc, "KW1"), true);
            }
            picturePage = CAssisten_Kal::kPicturePage;
            s->SetActivePage(picturePage);
            pane = s->PicturePage()->m_pPane;
            s->LastPage()->showPreview = showPreview;
            s->LastPage()->addToCart = cart;
        }
        if (!QTest::qWaitForWindowExposed(sheet.get()))
            std::printf("  the sheet's window was not exposed\n");
        const auto edit = [&]() -> QWidget * {
            if (book) {
                CAssistent_Buch4 &last = *static_cast<CAssisten_Buch &>(*sheet).LastPage();
                return preview ? static_cast<QWidget *>(last.m_pPreviewButton)
                       : order ? static_cast<QWidget *>(last.m_pOrder)
                               : last.m_pEdit;
            }
            CAssistent_Kal4 &last = *static_cast<CAssisten_Kal &>(*sheet).LastPage();
            return preview ? static_cast<QWidget *>(last.m_pPreviewButton)
                   : order ? static_cast<QWidget *>(last.m_pOrder)
                           : last.m_pEdit;
        };
        const int asked = cartAsked;
        const wizardbench::AddAllAndNext run =
            wizardbench::timeAddAllAndNext(*sheet, picturePage, *pane, folder, edit, readMs);
        if (order && cartAsked == asked)
            std::printf("  the cart was NOT asked\n");
        if (!book)
            placed = CalendarPicturesUsed(static_cast<CAssisten_Kal &>(*sheet).PicturePage()->m_choices, doc);
        else
            placed = run.chosen;
        addAll.push_back(run.addAll);
        addAllAndNext.push_back(run.addAllAndNext);
        wayOut.push_back(run.wayOut);
        if (orderAfterPreview) {
            QWidget *orderButton = book ? static_cast<QWidget *>(static_cast<CAssisten_Buch &>(*sheet).LastPage()->m_pOrder)
                                        : static_cast<CAssisten_Kal &>(*sheet).LastPage()->m_pOrder;
            const int before = cartAsked;
            QElapsedTimer clicked;
            clicked.start();
            wizardbench::clickInSheet(*sheet, orderButton);
            orderAfter.push_back(clicked.elapsed() / 1000.0);
            std::printf("  Order after the preview: the product handed to the cart after %.2f s%s\n",
                        orderAfter.back(), cartAsked == before ? " (the cart was NOT asked)" : "");
        }
        if (preview) {
            // The loading started with the product: its time counts from the click.
            QElapsedTimer judging;
            judging.start();
            while (doc.PicturesLoading())
                if (!doc.TakeArrivedPictures())
                    QTest::qWait(2);
            allJudged.push_back(run.wayOut + judging.elapsed() / 1000.0);
            std::printf("  all placed photos judged %.2f s after the click\n", allJudged.back());
        }
        doc.CancelPictureLoading();
        std::printf("  run %d: %d chosen (%d placed) in %.2f s, Next's click returned after %.2f s, the next page %s "
                    "after %.2f s; %s %d ms later returned after %.2f s, %s\n",
                    r + 1, run.chosen, placed, run.addAll, run.nextReturned, run.shown ? "painted" : "NOT shown",
                    run.addAllAndNext, wayOutName, readMs, run.wayOut,
                    preview || order ? (doc.m_bWizardFinished ? "the product made" : "the product NOT made")
                            : (sheet->IsEnded() ? "the wizard closed" : "the wizard NOT closed"));
        sheet->hide();
        sheet.reset();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s >> (the chosen list filled): %.2f s\n", product, wizardbench::median(addAll));
    std::printf("%s >> and Next (the next page painted): %.2f s\n", product, wizardbench::median(addAllAndNext));
    std::printf("%s %s %d ms after the last page was painted (%s): %.2f s\n", product, wayOutName, readMs,
                wayOutEnd, wizardbench::median(wayOut));
    if (preview)
        std::printf("%s Preview: all placed photos judged (what the list's checks and the previews needed): %.2f s\n", product,
                    wizardbench::median(allJudged));
    if (orderAfterPreview)
        std::printf("%s Order clicked at once after the preview (the product handed to the cart): %.2f s\n", product,
                    wizardbench::median(orderAfter));
    std::printf("%s peak memory: %ld MB\n", product, usage.ru_maxrss / 1024);
    setActiveDocument(nullptr);
    return 0;
}
