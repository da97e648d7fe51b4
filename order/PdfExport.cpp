#include "order/PdfExport.h"
#include "platform/WorkerThreads.h"

#include "document/DrelmoDoc.h"
#include "document/PageCaptions.h"
#include "document/PictureObjList.h"
#include "document/PicturePrefetch.h"
#include "order/PdfEngine.h"
#include "pages/BookPages.h"
#include "pages/FormatRecord.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/Graphics.h"
#include "platform/GraphicsPath.h"
#include "platform/ImageLoader.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "view/DrelmoView.h"
#include "view/PrintMarks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <future>
#include <memory>

namespace PdfExport {

namespace {

QString text(const CDrelmoDoc &doc, TextKey key) { return doc.m_pTexts ? doc.m_pTexts->Text(key) : QString(); }

const FormatRecord &formatOf(const CDrelmoDoc &doc)
{
    static const FormatRecord none;
    return doc.m_nFormat >= 0 && doc.m_nFormat < CDrelmoDoc::kFormats ? doc.m_formats[doc.m_nFormat] : none;
}

// The closed line through (d, d), (d, H - d), (W - d, H - d), (W - d, d).
void inset(QPainter &p, int W, int H, int d)
{
    p.drawPolyline(QPolygon({{d, d}, {d, H - d}, {W - d, H - d}, {W - d, d}, {d, d}}));
}
void outline(QPainter &p, int W, int H) { inset(p, W, H, 0); }
void rectLine(QPainter &p, int l, int t, int r, int b)
{
    p.drawPolyline(QPolygon({{l, t}, {l, b}, {r, b}, {r, t}, {l, t}}));
}

} // namespace

// Everything one sheet is drawn from, taken on the user-interface thread: the
// page's size and the document's settings as they were, and a copy of the page
// that nobody else sees. Drawing a page changes it (its background is composed
// into it at the size it covers on the sheet, pending mirroring and over-wide
// frames are settled in its objects), so a worker never draws the document's
// own page.
struct SheetJob {
    int index = 0;
    int W = 0, H = 0, N = 0;
    int productType = 0;
    bool scrapbook = false;
    FormatRecord format;
    std::unique_ptr<CPictureObjList> page;
    QPainterPath pageNumbers;
    QColor pageNumberColour;
    Placement at;
};

namespace {

// The stretched picture with halftone smoothing.
void stretch(QPainter &p, const QRect &to, const QImage &picture)
{
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(to, picture);
    p.restore();
}

// The guide lines of a page: edges, bleed, spine and folds.
void drawGuides(const SheetJob &job, QPainter &p)
{
    const FormatRecord &f = job.format;
    const int i = job.index, W = job.W, H = job.H, N = job.N;
    const int b = f.m_nPageBleed, c = f.m_nCoverBleed, e = f.m_nPageEdges;
    const QString code = f.m_strCode;
    p.save();
    QPen pen(Qt::black, 0, Qt::SolidLine);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (job.productType) {
    case ProductBook:
        outline(p, W, H);
        if (i != 0) {
            p.drawLine(W / 2, 0, W / 2, H);
            const int shift = e == 4 ? b : 0;
            if (e == 3 || e == 4) {
                if (i != N)
                    rectLine(p, W / 2 + shift, b, W - b, H - b);
                if (i != 1)
                    rectLine(p, b, b, W / 2 - shift, H - b);
            }
        } else {
            const int s = f.SpineWidth(N);
            if (code == QLatin1String("Sb") || code == QLatin1String("Sbc"))
                rectLine(p, c - s / 2 + 62, c, W + s / 2 - c - 62, H - c);
            else
                inset(p, W, H, c);
            p.drawLine(W / 2 - s / 2, c, W / 2 - s / 2, H - c);
            p.drawLine(W / 2 + s / 2, c, W / 2 + s / 2, H - c);
            if (code == QLatin1String("FG") || code == QLatin1String("QX")) {
                p.drawLine(W / 2 - s / 2 - 320, c, W / 2 - s / 2 - 320, H - c);
                p.drawLine(W / 2 + s / 2 + 320, c, W / 2 + s / 2 + 320, H - c);
            }
            // The middle of the back cover near its foot, where the shop prints its imprint.
            stretch(p, QRect((W / 2 - s / 2 - c) / 2 + c - 188, H - c - 248, 375, 189), qb::marks::backCoverMark());
        }
        break;
    case ProductCalendar:
        outline(p, W, H);
        for (const QLine &l : qb::marks::calendarFoldLines(code, i == 0, W, H, b))
            p.drawLine(l);
        if (e == 4)
            inset(p, W, H, code == QLatin1String("KPH") && i == 0 ? b + 154 : b);
        break;
    case ProductPoster:
        outline(p, W, H);
        inset(p, W, H, f.m_nIdNr == 1031 || f.m_nIdNr == 1032 ? 0 : 197);
        break;
    case ProductCards:
        if (code == QLatin1String("K18") && i % 2 == 0)
            stretch(p, QRect(0, H - 272, W, 272), qb::marks::cardImprintStrip());
        outline(p, W, H);
        inset(p, W, H, 35);
        if (f.m_nFolding == 2)
            p.drawLine(0, H / 2, W, H / 2);
        else if (f.m_nFolding == 1)
            p.drawLine(W / 2, 0, W / 2, H);
        break;
    default:
        break;
    }
    p.restore();
}

// The hanging calendar's own guides: the hanger's slot on the cover, the fold
// of the other pages.
void drawKphGuides(const SheetJob &job, QPainter &p)
{
    const FormatRecord &f = job.format;
    const int W = job.W, H = job.H, b = f.m_nPageBleed;
    p.save();
    QPen pen(Qt::black, 0, Qt::SolidLine);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    outline(p, W, H);
    int d = b;
    if (job.index == 0) {
        d = b + 154;
        p.drawLine(W / 2 - 41, d, W / 2 - 41, H - d);
        p.drawLine(W / 2 + 41, d, W / 2 + 41, H - d);
        stretch(p, QRect((W / 2 - 41 - d) / 2 + d - 188, H - d - 248, 375, 189), qb::marks::backCoverMark());
    } else {
        p.drawLine(W / 2 - 2, 0, W / 2 - 2, H);
    }
    if (f.m_nPageEdges == 4)
        inset(p, W, H, d);
    p.restore();
}

void drawCalendarBindingMarks(const SheetJob &job, QPainter &p)
{
    const FormatRecord &f = job.format;
    const int W = job.W;
    qb::marks::fillHangerNotch(p, qb::marks::hangerNotch(f.m_strCode, W / 2, f.m_nPageBleed));
    qb::marks::fillHoles(p, qb::marks::calendarWireHoles(f.m_strCode, W / 2, W - 100));
}

void drawBookOverlays(const SheetJob &job, QPainter &p)
{
    const FormatRecord &f = job.format;
    const QString code = f.m_strCode;
    const int i = job.index, W = job.W, H = job.H, N = job.N;
    if (qb::isRingBoundBook(code)) {
        // Ring binding: the page's outline and the punched holes.
        p.save();
        QPen pen(QColor(214, 214, 214), 0, Qt::DotLine);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        outline(p, W, H);
        p.restore();
        qb::marks::fillHoles(p, qb::marks::ringBookHoles(code, i));
        return;
    }
    // The half of the first and last spread that is not printed.
    if (i == 1)
        p.fillRect(QRect(0, 0, W / 2, H), QColor(192, 192, 192));
    if (i == N)
        p.fillRect(QRect(W / 2, 0, W - W / 2, H), QColor(192, 192, 192));
    if (!job.pageNumbers.isEmpty()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(job.pageNumbers, job.pageNumberColour);
        p.restore();
    }
    if (code == QLatin1String("HL") && i != 0)
        qb::marks::fillHoles(p, qb::marks::bindingHoles(W / 2, 70, 123, 32, std::numeric_limits<int>::max(), i != N,
                                                        i != 1));
    if ((code == QLatin1String("FG") || code == QLatin1String("QX")) && i == 0)
        qb::marks::fillHoles(p, qb::marks::largeBindingHoles(W));
}

// Draws the job's page in page units; touches nothing but the job.
void drawJobPage(SheetJob &job, QPainter &p)
{
    if (!job.page)
        return;
    CPictureObjList &page = *job.page;
    const int W = job.W, H = job.H, N = job.N, i = job.index;
    p.save();
    p.setClipRect(QRect(0, 0, W, H), p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p.fillRect(QRect(0, 0, W, H), Qt::white);
    switch (job.productType) {
    case ProductBook:
        page.SetBackgroundMode(true, &p);
        if (!job.scrapbook)
            page.DrawBackgroundImage(&p);
        if (i == 1)
            p.fillRect(QRect(0, 0, W / 2, H), Qt::white);
        if (i == N)
            p.fillRect(QRect(W / 2, 0, W - W / 2, H), Qt::white);
        page.Draw(job.productType, &p, W, H, false, true, job.scrapbook);
        drawBookOverlays(job, p);
        drawGuides(job, p);
        break;
    case ProductCalendar:
        drawGuides(job, p);
        page.SetBackgroundMode(true, &p);
        page.DrawBackgroundImage(&p);
        page.FillCalendarAreas(&p);
        page.Draw(job.productType, &p, W, H, false, true, false);
        if (job.format.m_strCode == QLatin1String("KPH"))
            drawKphGuides(job, p);
        else
            drawCalendarBindingMarks(job, p);
        drawGuides(job, p);
        break;
    case ProductPoster:
        page.DrawBackgroundImage(&p);
        page.Draw(job.productType, &p, W, H, false, true, false);
        drawGuides(job, p);
        break;
    case ProductCards:
        page.SetBackgroundMode(true, &p);
        page.DrawBackgroundImage(&p);
        page.Draw(job.productType, &p, page.m_rcBackground.width(), page.m_rcBackground.height(), false, true,
                  false);
        drawGuides(job, p);
        break;
    default:
        break;
    }
    p.restore();
}

} // namespace

Placement PlaceOnSheet(int W, int H)
{
    Placement r;
    if (W <= 0 || H <= 0)
        return r;
    if (H / 3 < kSheetHeight && W / 3 < kSheetWidth) {
        r.w = W / 3;
        r.h = H / 3;
        r.x = (kSheetWidth - r.w) / 2;
        r.y = (kSheetHeight - r.h) / 2;
        r.scale = 100.0f;
    } else if (float(H) / float(W) > float(kSheetHeight) / float(kSheetWidth)) {
        r.w = int(float(kSheetHeight) / (float(H) / float(W)));
        r.x = (kSheetWidth - r.w) / 2;
        r.y = 25;
        r.h = kSheetHeight - 50;
        r.scale = float(kSheetHeight) * 100.0f / float(H / 3);
    } else {
        r.x = 25;
        r.w = kSheetWidth - 50;
        r.h = int(float(kSheetWidth) * float(H) / float(W));
        r.y = (kSheetHeight - r.h) / 2 + 25;
        r.h -= 50;
        r.scale = float(kSheetWidth) * 100.0f / float(W / 3);
    }
    return r;
}

QString SheetCaption(const CDrelmoDoc &doc, int i)
{
    const int N = doc.m_nPageCount;
    const FormatRecord &f = formatOf(doc);
    switch (doc.m_nProductType) {
    case ProductBook: {
        // A ring-bound book has no cover: its sheets are its pages, named as the designer names them.
        if (qb::isRingBoundBook(f.m_strCode))
            return BookPageCaption(doc, i);
        const QString page = text(doc, TextKey::MainText3);
        if (i == 0)
            return doc.m_strDefaultName + QLatin1Char(' ') + text(doc, TextKey::MainText2);
        if (i == 1)
            return page + QStringLiteral(" 1");
        if (i < N)
            return QStringLiteral("%1 %2+%3").arg(page).arg(2 * i - 2).arg(2 * i - 1);
        return QStringLiteral("%1 %2").arg(page).arg(2 * N - 2);
    }
    case ProductCalendar: {
        if (i == 0)
            return text(doc, TextKey::MainTextKal0);
        if (i <= 12) {
            int m = doc.m_nStartMonth + i - 1;
            if (m > 12)
                m -= 12;
            return m >= 1 && m <= 12 ? doc.m_strMonthNames[m] : QString();
        }
        return text(doc, TextKey::MainTextKal1);
    }
    case ProductPoster:
        return doc.m_strDefaultName;
    case ProductCards: {
        // A two-up format shows the outside and the inside of each card on two sheets.
        const bool twoUp = f.m_bDoublePage != 0;
        const int card = twoUp ? (i % 2 == 1 ? (i + 1) / 2 : i / 2 + 1) : i + 1;
        return QStringLiteral("%1. %2 %3").arg(card).arg(f.m_strName, text(doc, TextKey::Ass_Kart3Text18));
    }
    default:
        return QString();
    }
}

QString ProposedName(const QString &projectFileName)
{
    const int dot = projectFileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return projectFileName;
    return projectFileName.left(dot) + QStringLiteral(".pdf");
}

namespace {

// The job of sheet i. Makes page i current to learn its size; the caller
// restores the current page. *numbersLaid is false when the page-number
// position has no layout.
std::unique_ptr<SheetJob> makeJob(CDrelmoDoc &doc, int i, bool *numbersLaid = nullptr)
{
    doc.m_nCurrentPage = i;
    doc.SetPageSize();
    auto job = std::make_unique<SheetJob>();
    job->index = i;
    job->W = doc.m_nPageWidth;
    job->H = doc.m_nPageHeight;
    job->N = doc.m_nPageCount;
    job->productType = doc.m_nProductType;
    job->scrapbook = doc.m_bScrapbook;
    job->format = formatOf(doc);
    job->at = PlaceOnSheet(job->W, job->H);
    if (i >= 0 && i < int(doc.m_pages.size()) && doc.m_pages[size_t(i)]) {
        const CPictureObjList &src = *doc.m_pages[size_t(i)];
        job->page = std::make_unique<CPictureObjList>();
        src.CopyTo(job->page.get(), ProductBook); // every product's background fields too
        src.CopyCalendarPresentationTo(*job->page);
        job->page->m_pathTitle = src.m_pathTitle;
        job->page->m_pathWeekdays = src.m_pathWeekdays;
        job->page->m_pathDays = src.m_pathDays;
        job->page->m_pathTable = src.m_pathTable;
        job->page->m_pathWeekNumbers = src.m_pathWeekNumbers;
        job->page->m_pathWeekNumberCells = src.m_pathWeekNumberCells;
        job->page->m_pathWeekdayCells = src.m_pathWeekdayCells;
        job->page->m_pathHolidayCells = src.m_pathHolidayCells;
        job->page->m_pathDayCells = src.m_pathDayCells;
        job->page->m_pathNotes = src.m_pathNotes;
    }
    // Page numbers of photo books, laid out here where the document may be read.
    const FormatRecord &f = job->format;
    const bool ringBound = qb::isRingBoundBook(f.m_strCode);
    if (job->productType == ProductBook && !ringBound && doc.m_bPageNumbers) {
        qb::GraphicsPath numbers;
        const bool laid = CDrelmoView::LayPageNumbers(doc, i, job->W, job->H, numbers);
        if (numbersLaid)
            *numbersLaid = laid;
        if (laid)
            job->pageNumbers = numbers.toPainterPath();
        job->pageNumberColour = qb::colorFromRef(doc.m_crPageNumber);
    }
    return job;
}

// The sheet bitmap of a job; runs on any thread.
QImage renderSheet(SheetJob &job)
{
    const Placement &at = job.at;
    QImage sheet(kSheetWidth, kSheetHeight, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    if (at.w <= 0 || at.h <= 0 || job.W <= 0 || job.H <= 0)
        return sheet;
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The page is drawn straight at sheet scale rather than at one pixel per
    // page unit and shrunk: the same picture without a bitmap of up to a
    // hundred megabytes per page.
    p.save();
    p.translate(at.x, at.y);
    p.scale(double(at.w) / job.W, double(at.h) / job.H);
    drawJobPage(job, p);
    p.restore();
    p.setPen(QColor(192, 192, 192));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(at.x, at.y, at.w - 1, at.h - 1));
    return sheet;
}

// Sheets drawn ahead of the engine on worker threads, handed out in order.
// At most `window` sheets are drawn or waiting at a time, so memory stays
// bounded for books of any length.
class SheetPipeline {
public:
    SheetPipeline(CDrelmoDoc &doc, int sheets, int threads) : m_doc(doc), m_sheets(sheets), m_window(threads) {}
    ~SheetPipeline()
    {
        m_cancel->store(true);
        for (auto &f : m_pending)
            if (f.valid())
                f.wait();
    }
    // Whether a page-number position without layout was met so far.
    bool numbersFailed() const { return m_numbersFailed; }
    // The next sheet, in order; pump() runs while it is drawn.
    QImage take(Placement *at, const std::function<void()> &pump)
    {
        fill();
        if (m_pending.empty())
            return QImage();
        std::future<QImage> f = std::move(m_pending.front());
        m_pending.pop_front();
        *at = m_placements.front();
        m_placements.pop_front();
        fill(); // the next sheet starts while this one is finished and handed over
        while (f.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            pump();
        return f.get();
    }

private:
    void fill()
    {
        while (m_next < m_sheets && int(m_pending.size()) < m_window) {
            bool laid = true;
            std::shared_ptr<SheetJob> job = makeJob(m_doc, m_next, &laid);
            m_numbersFailed = m_numbersFailed || !laid;
            m_placements.push_back(job->at);
            auto cancel = m_cancel;
            m_pending.push_back(std::async(std::launch::async, [job, cancel] {
                return cancel->load() ? QImage() : renderSheet(*job);
            }));
            ++m_next;
        }
    }
    CDrelmoDoc &m_doc;
    const int m_sheets;
    const int m_window;
    int m_next = 0;
    bool m_numbersFailed = false;
    std::deque<std::future<QImage>> m_pending;
    std::deque<Placement> m_placements;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

void DrawPage(CDrelmoDoc &doc, int i, QPainter &p)
{
    auto job = makeJob(doc, i);
    drawJobPage(*job, p);
}

QImage DrawSheet(CDrelmoDoc &doc, int i, Placement *placement)
{
    auto job = makeJob(doc, i);
    if (placement)
        *placement = job->at;
    return renderSheet(*job);
}

int DrawingThreads() { return qb::usableCores(); }

bool IsAvailable() { return !CPdfEngine::FindLibrary().isEmpty(); }

namespace {

// Puts the current page back as it was, whichever way the export ends.
struct PageRestorer {
    CDrelmoDoc &doc;
    int page;
    ~PageRestorer()
    {
        doc.m_nCurrentPage = page;
        doc.SetPageSize();
    }
};

} // namespace


namespace {

// A project opened without previews has not decoded its pictures. The proof
// leaves out one that does not decode, as the designer shows it missing once
// its preview fails: found here, each file decoded once on every core.
void LeaveOutUndecodablePictures(CDrelmoDoc &doc)
{
    if (doc.m_bKeepPreviews)
        return;
    QStringList paths;
    std::vector<std::vector<CPictureObj *>> users;
    for (CPictureObjList *page : doc.m_pages)
        for (CPictureObj *o : page ? page->Objects() : std::vector<CPictureObj *>{}) {
            if (o->m_bText || o->m_bPlaceholder || o->m_strPicturePath.isEmpty())
                continue;
            qsizetype k = paths.indexOf(o->m_strPicturePath);
            if (k < 0) {
                k = paths.size();
                paths << o->m_strPicturePath;
                users.emplace_back();
            }
            users[size_t(k)].push_back(o);
        }
    std::vector<CPicturePrefetch::Job> jobs;
    for (const QString &p : paths)
        jobs.push_back({p, ColorMatrix5(), false});
    CPicturePrefetch check(std::move(jobs), CPicturePrefetch::Waiting::User);
    for (int k = 0; k < check.Count(); ++k)
        if (check.Take(k).pixels.isEmpty())
            for (CPictureObj *o : users[size_t(k)]) {
                o->m_bPlaceholder = true;
                o->m_bMissing = true;
            }
}

} // namespace

Result Export(CDrelmoDoc &doc, const QString &path, const QString &engineLibrary, QString *error, int threads)
{
    auto fail = [&](Result r, const QString &why) {
        if (error)
            *error = why;
        return r;
    };
    PageRestorer restore{doc, doc.m_nCurrentPage};
    CPdfEngine engine(engineLibrary.isEmpty() ? QString::fromLatin1(CPdfEngine::kLibraryName) : engineLibrary);
    if (!engine.IsReady())
        return fail(Result::NoEngine, engine.ErrorText());
    // An engine without the start the export needs, or one that refuses the
    // block, makes no document: said as plainly as a missing engine.
    if (!engine.InitializeEx(PdfEngineParams::ForExport()) || !engine.HasEngine())
        return fail(Result::NoEngine, engine.ErrorText());

    // The engine writes a temporary file beside the target; only a complete
    // document is renamed over it, so a failure leaves the old file alone.
    const QFileInfo target(path);
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return fail(Result::Failed, temp.errorString());
    const QString tempPath = temp.fileName();
    temp.close();
    if (engine.BeginDoc(tempPath, 0) == 0)
        return fail(Result::Failed, QStringLiteral("the PDF engine refused %1").arg(path));

    const int sheets = doc.SheetCount();
    qb::ProgressRequest req = doc.StandardProgress();
    auto progress = qb::createProgressWindow(req);
    progress->GoModal();
    progress->SetRange(0, kStepsPerSheet * (doc.m_nPageCount + 1), 1);
    progress->SetText(text(doc, TextKey::progressedPDF) + QLatin1Char('\n') + text(doc, TextKey::progressedwait));

    LeaveOutUndecodablePictures(doc);
    // The sheets are drawn on all cores from copies of the pages; the engine
    // takes them here, in order, on the user-interface thread.
    qb::takeOutputFailures(); // only this export's count
    SheetPipeline pipeline(doc, sheets, threads > 0 ? threads : DrawingThreads());
    bool numbersReported = false;
    for (int i = 0; i < sheets; ++i) {
        engine.StartPageEx(kSheetWidth, kSheetHeight, 0);
        Placement at;
        const QImage sheet = pipeline.take(&at, [&] { progress->PeekAndPump(); });
        if (pipeline.numbersFailed() && !numbersReported) {
            // Once per export rather than once per sheet.
            numbersReported = true;
            qb::messageBox(QStringLiteral("Fehler: Seitenanzahl"), QString(), qb::MsgButtons::OkCancel);
        }
        engine.DrawBMP(0, 0, kSheetWidth, kSheetHeight, sheet);
        engine.TextOut(at.x, at.y - 20, SheetCaption(doc, i));
        engine.TextRect(at.x, at.y - 20, at.w, 20, text(doc, TextKey::Ass4TextCC9), 2);
        engine.TextRect(at.x, at.y - 20, at.w, 20, QString::asprintf("%.2f %%", double(at.scale)), 1);
        engine.EndPage();
        for (int k = 0; k < kStepsPerSheet; ++k) {
            progress->StepIt();
            progress->PeekAndPump();
            if (progress->IsCancelled())
                return fail(Result::Cancelled, text(doc, TextKey::progressedabort));
        }
    }
    // A picture that could not be read would be missing from the proof.
    if (const QStringList unreadable = qb::takeOutputFailures(); !unreadable.isEmpty())
        return fail(Result::Failed, unreadable.join(QLatin1Char('\n')));
    if (engine.EndDoc() == 0)
        return fail(Result::Failed, QStringLiteral("the PDF engine could not complete %1").arg(path));
    engine.Finalize();
    QFile::remove(path);
    if (!QFile::rename(tempPath, path))
        return fail(Result::Failed, QStringLiteral("cannot write %1").arg(path));
    temp.setAutoRemove(false);
    return Result::Done;
}

void OnExportPdf(CDrelmoDoc &doc)
{
    if (!IsAvailable()) {
        qb::messageBox(text(doc, TextKey::MessagesStrings39));
        return;
    }
    qb::FileDialogRequest req;
    req.defaultExtension = QStringLiteral("pdf");
    req.filter = QStringLiteral("PDF-Datei|*.pdf|");
    req.save = true;
    // The proposal is offered only; the project keeps its own name.
    req.initialName = QDir(doc.m_strWorkFolder).filePath(ProposedName(doc.m_strDefaultName));
    const QString path = qb::openFileDialog(req);
    if (path.isEmpty())
        return;
    QString why;
    switch (Export(doc, path, QString(), &why)) {
    case Result::Done:
        qb::desktop().openAddress(QUrl::fromLocalFile(path));
        break;
    case Result::Cancelled:
        qb::messageBox(QStringLiteral("Storage Error"), text(doc, TextKey::progressedabort));
        break;
    case Result::NoEngine:
        qb::messageBox(text(doc, TextKey::MessagesStrings39) + QStringLiteral("\n") + why);
        break;
    case Result::Failed:
        qb::messageBox(text(doc, TextKey::MessagesStrings40) + QStringLiteral("\n") + why);
        break;
    }
}

} // namespace PdfExport
