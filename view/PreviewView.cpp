#include "view/PreviewView.h"

#include "document/DrelmoDoc.h"
#include "document/PageUnits.h"
#include "document/PictureObjList.h"
#include "pages/BookPages.h"
#include "platform/Graphics.h"
#include "platform/GraphicsPath.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "view/DrelmoView.h"
#include "view/PrintMarks.h"

#include <algorithm>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QResizeEvent>
#include <QTimerEvent>

#include <cmath>

namespace {

const QColor kCutLine(214, 214, 214);
// The window around the page, and the whole window before the page is drawn.
const QColor kWindowGrey(233, 233, 233);
const QColor kHatch(177, 177, 177);


bool isClassicCover(const QString &code)
{
    return code == QLatin1String("Cb") || code == QLatin1String("Pb") || code == QLatin1String("Cbf")
           || code == QLatin1String("Pbf");
}

// A code with an "F" after its first character has a fold-out flap.
bool hasFoldMark(const QString &code) { return code.indexOf(QLatin1Char('F'), 1) >= 0; }

// The bleed as print shops mark it: opaque, a backward-diagonal hatch on white.
void hatch(QPainter &p, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    const QRect r(x, y, w, h);
    p.fillRect(r, Qt::white);
    QBrush brush(kHatch, Qt::BDiagPattern);
    // The pattern keeps its spacing on the screen, whatever the zoom.
    brush.setTransform(p.transform().inverted());
    p.fillRect(r, brush);
}

void dottedLine(QPainter &p, int x1, int y1, int x2, int y2) { p.drawLine(x1, y1, x2, y2); }

void dottedRect(QPainter &p, int l, int t, int r, int b) { p.drawRect(QRect(QPoint(l, t), QPoint(r, b)).normalized()); }

// The places of printed marks (the shop's logo, the flap, the card's strip),
// shown as labelled boxes.
void mark(QPainter &p, const QRectF &r, QColor fill, const QString &label)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(120, 120, 120), 0));
    p.setBrush(fill);
    p.drawRect(r);
    if (!label.isEmpty()) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(std::max(1, int(r.height() / 3)));
        p.setFont(font);
        p.setPen(QColor(90, 90, 90));
        p.drawText(r, Qt::AlignCenter, label);
    }
    p.restore();
}

PlaceholderCaptions captionsOf(const CDrelmoDoc &doc) { return doc.PlaceholderTexts(); }

} // namespace

const float CVorschauView::kZoomLevels[10] = {0.12f, 0.28f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.6f, 2.0f, 4.0f};
const float CVorschauView::kPosterZoomLevels[10] = {0.360576f, 0.841346f, 1.201923f, 1.802884f, 2.4038f,
                                                    3.0048f,   3.605723f, 4.8076f,   6.0096f,   12.0192f};

CVorschauView::CVorschauView(CDrelmoDoc *doc, QWidget *parent) : QZoomView(parent), m_doc(doc)
{
    SetBeep(kSilent);
    // The back buffer paints the whole window; nothing is erased first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    if (m_doc)
        m_doc->m_picturesArrivedHere = [this](const std::vector<int> &pages) { PicturesArrived(pages); };
}

CVorschauView::~CVorschauView()
{
    if (m_doc)
        m_doc->m_picturesArrivedHere = nullptr;
}

void CVorschauView::PicturesArrived(const std::vector<int> &pages)
{
    const auto changed = [&](int page) { return std::find(pages.begin(), pages.end(), page) != pages.end(); };
    m_rendered.remove_if([&](const Rendered &r) { return changed(r.page); });
    if (changed(m_nPage))
        viewport()->update();
}

bool CVorschauView::IsPoster() const { return m_doc && m_doc->m_nProductType == ProductPoster; }
bool CVorschauView::IsCards() const { return m_doc && m_doc->m_nProductType == ProductCards; }

void CVorschauView::OnInitialUpdate()
{
    if (!m_doc)
        return;
    m_nPage = m_doc->m_nCurrentPage;
    SetModeCursor(0, QCursor(Qt::CrossCursor));
    SetModeCursor(1, QCursor(Qt::PointingHandCursor));
    SetModeCursor(2, QCursor(Qt::PointingHandCursor));
    SetModeCursor(3, QCursor(Qt::OpenHandCursor));
    SetModeCursor(4, QCursor(Qt::ClosedHandCursor));
    SetZoomLevels(IsPoster() ? kPosterZoomLevels : kZoomLevels, 10);
    RecalcLayout();
    SetMode(ModeZoomIn);
    m_nTool = 1;
    if (m_timer)
        killTimer(m_timer);
    m_timer = startTimer(10);
}

bool CVorschauView::PageSizeOf(int page, int &w, int &h) const
{
    if (!m_doc || m_doc->m_nFormat < 0 || m_doc->m_nFormat >= int(std::size(m_doc->m_formats)))
        return false;
    const FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
    w = f.m_nPageWidth, h = f.m_nPageHeight;
    if (m_doc->m_nProductType == ProductBook && page == 0) {
        w = f.m_nCoverWidth;
        h = f.m_nCoverHeight;
    } else if (m_doc->m_nProductType == ProductCalendar && page == 0 && f.m_strCode == QLatin1String("KPH")) {
        w += 650;
        h += 425;
    }
    return true;
}

void CVorschauView::RecalcLayout()
{
    int w = 0, h = 0;
    if (!PageSizeOf(m_nPage, w, h))
        return;
    if (w == m_nPageWidth && h == m_nPageHeight)
        return;
    m_nPageWidth = w;
    m_nPageHeight = h;
    SetTotalSize(QSizeF(w, h));
    ZoomToPage();
}

void CVorschauView::Fit()
{
    if (IsCards())
        SetZoomLevel(kFullSizeLevel);
    else
        ZoomToPage();
}

void CVorschauView::ZoomToPage()
{
    // A project without pages (photo prints) has no size to fit: it is shown
    // at full size rather than at whatever zoom the view had.
    if (m_nPageWidth <= 0 || m_nPageHeight <= 0)
        SetZoomLevel(kFullSizeLevel);
    else
        ZoomToFit(IsPoster());
}

int CVorschauView::OnPreviewCommand(int command, int value)
{
    switch (command) {
    case CmdZoomInTool:
    case CmdZoomOutTool:
    case CmdPanTool:
        m_nTool = command == CmdZoomInTool ? 1 : command == CmdZoomOutTool ? 2 : 3;
        SetMode(m_nTool);
        return 0;
    case CmdZoomLevel:
        SetZoomLevel(value);
        return 0;
    case CmdFit:
        ZoomToPage();
        return 0;
    case CmdFirstPage:
        m_nPage = 0;
        break;
    case CmdPrevPage:
        --m_nPage;
        break;
    case CmdPage:
        m_nPage = value;
        break;
    case CmdNextPage:
        ++m_nPage;
        break;
    case CmdLastPage:
        m_nPage = m_doc ? (IsCards() ? m_doc->m_nPageCount - 1 : m_doc->m_nPageCount) : 0;
        break;
    default:
        return 0;
    }
    // The dialog sends only pages within the project; a page the document
    // does not hold is never drawn all the same.
    m_nStandInRounds = 0;
    RecalcLayout();
    viewport()->update();
    return 0;
}

void CVorschauView::Tick()
{
    if (m_bFitPending) {
        m_bFitPending = false;
        Fit();
        m_fOpeningFit = Zoom();
        viewport()->update();
    }
    if (m_status) {
        m_status(StatusZoom, int(Zoom() * 10000));
        m_status(StatusPage, m_nPage);
    }
}

// The zoom field follows a zoom at once; the half-second tick alone let it
// show the level before for a while (a user zooming twice read the old one).
void CVorschauView::OnZoomChanged(float newZoom, float)
{
    if (m_status)
        m_status(StatusZoom, int(newZoom * 10000));
}

void CVorschauView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return QZoomView::timerEvent(event);
    killTimer(m_timer);
    m_timer = startTimer(500);
    Tick();
}

int CVorschauView::SpineWidth() const
{
    return m_doc->m_formats[m_doc->m_nFormat].SpineWidth(m_doc->m_nPageCount);
}

namespace {
// Pages kept drawn: the shown one and its neighbours both ways, and a few more.
constexpr size_t kRenderedPages = 6;
// How often a page shown with previews looks whether its pictures are in.
constexpr int kRefinePollMs = 10;
// Drawings with previews in a row before the page waits for its pictures.
constexpr int kStandInRounds = 3;
} // namespace

bool CVorschauView::ShowsStandIns() const
{
    for (const Rendered &r : m_rendered)
        if (r.page == m_nPage && !r.standIns.isEmpty())
            return true;
    return false;
}

void CVorschauView::RefineStandIns()
{
    bool waiting = false, dropped = false;
    for (auto it = m_rendered.begin(); it != m_rendered.end();) {
        if (it->standIns.isEmpty()) {
            ++it;
        } else if (m_pictures.Done(it->standIns)) {
            dropped = dropped || it->page == m_nPage;
            it = m_rendered.erase(it);
        } else {
            waiting = waiting || it->page == m_nPage;
            ++it;
        }
    }
    if (dropped) {
        // Drawn again from what is in now; a picture dropped meanwhile may
        // stand in once more, a few times at most.
        ++m_nStandInRounds;
        viewport()->update();
    } else if (waiting && !m_bRefineQueued) {
        m_bRefineQueued = true;
        QTimer::singleShot(kRefinePollMs, this, [this] {
            m_bRefineQueued = false;
            RefineStandIns();
        });
    }
}

void CVorschauView::OnDraw(QPainter &p)
{
    // Until the first tick has fitted the page to the window as it is shown,
    // any page drawn would be at a zoom for a window not laid out yet, and
    // while it is drawn the screen would keep what lay there before (the
    // designer). A plain fill shows at once; the page follows the fit.
    if (m_bFitPending) {
        p.resetTransform();
        p.fillRect(viewport()->rect(), kWindowGrey);
        return;
    }
    const QTransform map = p.transform();
    const QImage &image = PageImage(m_nPage, map, viewport()->size(), m_nStandInRounds < kStandInRounds);
    p.resetTransform();
    p.drawImage(0, 0, image);
    p.setTransform(map);
    if (!m_rendered.front().standIns.isEmpty() && !m_bRefineQueued) {
        m_bRefineQueued = true;
        QTimer::singleShot(kRefinePollMs, this, [this] {
            m_bRefineQueued = false;
            RefineStandIns();
        });
    }
    // The neighbours are drawn when the window is idle, so that the next turn
    // finds them ready; input that arrives meanwhile comes first.
    if (!m_bPrefetchQueued) {
        m_bPrefetchQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_bPrefetchQueued = false;
            PrefetchNeighbours();
        });
    }
}

void CVorschauView::DropRenderedPages()
{
    m_rendered.clear();
    m_pictures.Clear();
    m_nStandInRounds = 0;
    viewport()->update();
}

// The window may reach its shown size only after the opening fit (maximised
// late on a busy machine): the page is fitted to the size it got, until the
// user zooms.
void CVorschauView::resizeEvent(QResizeEvent *event)
{
    QZoomView::resizeEvent(event);
    if (m_bFitPending || m_fOpeningFit == 0)
        return;
    if (Zoom() != m_fOpeningFit) {
        m_fOpeningFit = 0;
        return;
    }
    Fit();
    m_fOpeningFit = Zoom();
    viewport()->update();
}

void CVorschauView::showEvent(QShowEvent *event)
{
    DropRenderedPages();
    QZoomView::showEvent(event);
}

bool CVorschauView::HasDrawn(int page) const
{
    const QTransform map = LogicalToDevice();
    const QSize size = viewport()->size();
    return std::any_of(m_rendered.begin(), m_rendered.end(),
                       [&](const Rendered &r) {
                           return r.page == page && r.map == map && r.size == size && r.standIns.isEmpty();
                       });
}

void CVorschauView::PrefetchNeighbours()
{
    for (int page : {m_nPage + 1, m_nPage - 1}) {
        if (!m_doc || page < 0 || page >= int(m_doc->m_pages.size()))
            continue;
        if (HasDrawn(page))
            continue;
        const QTransform map = LogicalToDevice();
        const QSize size = viewport()->size();
        // The neighbour's pictures are decoded on workers while the user
        // looks; it is drawn here only once they are in, which takes no
        // longer than drawing. One step per idle turn: a click waiting behind
        // it is taken first.
        int delay = 0;
        if (m_pictures.Decoding()) {
            delay = 15;
        } else {
            QImage scratch(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
            QPainter sp(&scratch);
            sp.setTransform(map);
            if (CollectPictures(sp, page, true) > 0) {
                delay = 15;
            } else {
                // A neighbour shown earlier while its pictures were decoding
                // is still kept drawn from their previews: it is drawn again
                // whole, or the idle time would ask for it for ever.
                m_rendered.remove_if([&](const Rendered &r) { return r.page == page && r.map == map && r.size == size; });
                PageImage(page, map, size);
            }
        }
        if (!m_bPrefetchQueued) {
            m_bPrefetchQueued = true;
            QTimer::singleShot(delay, this, [this] {
                m_bPrefetchQueued = false;
                PrefetchNeighbours();
            });
        }
        return;
    }
}

int CVorschauView::CollectPictures(QPainter &p, int page, bool ahead)
{
    m_pictures.SetCollecting(true);
    {
        const CPictureObj::ShownSizeOutput::Use use(m_pictures);
        DrawPage(p, page);
    }
    m_pictures.SetCollecting(false);
    return m_pictures.DecodeCollected(ahead);
}

const QImage &CVorschauView::PageImage(int page, const QTransform &map, QSize size, bool standIns)
{
    for (auto it = m_rendered.begin(); it != m_rendered.end(); ++it) {
        if (it->page == page && it->map == map && it->size == size) {
            m_rendered.splice(m_rendered.begin(), m_rendered, it);
            return m_rendered.front().image;
        }
    }
    Rendered r;
    r.page = page;
    r.map = map;
    r.size = size;
    r.image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    {
        QPainter ip(&r.image);
        ip.setTransform(map);
        // The page's pictures decode side by side; the drawing waits for
        // each, or shows its preview meanwhile and is drawn again later.
        CollectPictures(ip, page);
        m_pictures.TakeStandIns();
        m_pictures.SetStandInsAllowed(standIns);
        const CPictureObj::ShownSizeOutput::Use use(m_pictures);
        DrawPage(ip, page);
        m_pictures.SetStandInsAllowed(false);
        r.standIns = m_pictures.TakeStandIns();
    }
    if (r.standIns.isEmpty() && page == m_nPage)
        m_nStandInRounds = 0;
    ++m_nRendered;
    m_rendered.push_front(std::move(r));
    if (m_rendered.size() > kRenderedPages)
        m_rendered.pop_back();
    return m_rendered.front().image;
}

void CVorschauView::DrawPage(QPainter &p, int pageIndex)
{
    // The window around the page.
    const QTransform map = p.transform();
    p.resetTransform();
    p.fillRect(QRect(QPoint(0, 0), p.device() ? QSize(p.device()->width(), p.device()->height()) : QSize()),
               kWindowGrey);
    p.setTransform(map);
    if (!m_doc || pageIndex < 0 || pageIndex >= int(m_doc->m_pages.size()) || !m_doc->m_pages[size_t(pageIndex)])
        return;
    // The page's own size (the cover and the calendar's cover differ).
    const int shownPage = m_nPage;
    m_nPage = pageIndex;
    const int shownWidth = m_nPageWidth, shownHeight = m_nPageHeight;
    PageSizeOf(pageIndex, m_nPageWidth, m_nPageHeight);
    struct Restore {
        CVorschauView *v;
        int page, w, h;
        ~Restore() { v->m_nPage = page, v->m_nPageWidth = w, v->m_nPageHeight = h; }
    } restore{this, shownPage, shownWidth, shownHeight};
    CDrelmoDoc &doc = *m_doc;
    CPictureObjList &page = *doc.m_pages[size_t(m_nPage)];
    const FormatRecord &f = doc.m_formats[doc.m_nFormat];
    const QString code = f.m_strCode;
    const int W = m_nPageWidth, H = m_nPageHeight, N = doc.m_nPageCount;
    const PlaceholderCaptions captions = captionsOf(doc);
    p.fillRect(QRect(0, 0, W, H), Qt::white);
    switch (doc.m_nProductType) {
    case ProductBook:
        page.SetBackgroundMode(true, &p);
        if (!doc.m_bScrapbook)
            page.DrawBackgroundImage(&p);
        // The back cover of the classic bindings is black; the objects show on it.
        if (m_nPage == 0 && isClassicCover(code))
            p.fillRect(QRect(0, 0, W / 2, H), Qt::black);
        else if (m_nPage == 1)
            p.fillRect(QRect(0, 0, W / 2, H), Qt::white);
        else if (m_nPage == N)
            p.fillRect(QRect(W / 2, 0, W - W / 2, H), Qt::white);
        page.Draw(doc.m_nProductType, &p, W, H, false, true, doc.m_bScrapbook, captions);
        if (qb::isRingBoundBook(code)) {
            p.save();
            QPen pen(kCutLine, 0, Qt::DotLine);
            pen.setCosmetic(true);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygon({{0, 0}, {0, H}, {W, H}, {W, 0}, {0, 0}}));
            p.restore();
            // The punched holes of the ring binding.
            qb::marks::fillHoles(p, qb::marks::ringBookHoles(code, m_nPage));
        } else {
            auto hatchHalf = [&](const QRect &r) {
                p.fillRect(r, Qt::white);
                QBrush brush(QColor(233, 233, 233), Qt::DiagCrossPattern);
                brush.setTransform(p.transform().inverted());
                p.fillRect(r, brush);
            };
            if (m_nPage == 1)
                hatchHalf(QRect(0, 0, W / 2, H));
            else if (m_nPage == N && N > 1)
                hatchHalf(QRect(W / 2, 0, W - W / 2, H));
            if (doc.m_bPageNumbers)
                DrawPageNumbers(p);
            DrawCutOverlay(p);
            if (isClassicCover(code))
                DrawBindingMarks(p);
            else if (code == QLatin1String("FG") || code == QLatin1String("QX"))
                DrawBindingMarksLarge(p);
        }
        break;
    case ProductCalendar:
        DrawCutOverlay(p);
        page.SetBackgroundMode(true, &p);
        page.DrawBackgroundImage(&p);
        // The page's own drawing fills the calendar areas, as in the page view.
        page.Draw(doc.m_nProductType, &p, W, H, false, true, false, captions);
        if (code == QLatin1String("KPH")) {
            DrawCalendarCoverOverlay(p);
        } else {
            DrawCutOverlay(p);
            DrawProductMarkers(p);
        }
        break;
    case ProductPoster:
        page.DrawBackgroundImage(&p);
        page.Draw(doc.m_nProductType, &p, W, H, false, true, false, captions);
        DrawCutOverlay(p);
        break;
    case ProductCards:
        page.SetBackgroundMode(true, &p);
        page.DrawBackgroundImage(&p);
        page.Draw(doc.m_nProductType, &p, page.m_rcBackground.width(), page.m_rcBackground.height(), false, true, false,
                  captions);
        DrawCutOverlay(p);
        break;
    default:
        break;
    }
}

void CVorschauView::DrawCutOverlay(QPainter &p)
{
    const FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
    const QString code = f.m_strCode;
    const int W = m_nPageWidth, H = m_nPageHeight, N = m_doc->m_nPageCount;
    const int b = f.m_nPageBleed, e = f.m_nPageEdges;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    QPen pen(kCutLine, 0, Qt::DotLine);
    pen.setCosmetic(true);
    p.setPen(pen);
    switch (m_doc->m_nProductType) {
    case ProductBook:
        if (m_nPage != 0) {
            const bool first = m_nPage == 1, last = !first && m_nPage == N;
            if (e == 3 || e == 4) {
                for (const QRect &r : qb::marks::bookSpreadBleed(W, H, b, first, last))
                    hatch(p, r.x(), r.y(), r.width(), r.height());
            }
            dottedRect(p, 0, 0, W, H);
            dottedLine(p, W / 2, 0, W / 2, H);
            if (e == 3 || e == 4) {
                const int inset = e == 4 ? b : 0;
                if (!last)
                    dottedRect(p, W / 2 + inset, b, W - b, H - b);
                if (!first)
                    dottedRect(p, b, b, W / 2 - inset, H - b);
            }
            if (last && e == 3 && hasFoldMark(code))
                mark(p, QRectF(W - b - 130, H - b - 288, 106, 264), QColor(230, 230, 230, 200), QStringLiteral("F"));
        } else {
            const int cb = f.m_nCoverBleed, s = SpineWidth();
            hatch(p, 0, 0, W, cb);
            hatch(p, 0, H - cb, W, cb);
            if (s < 1) {
                hatch(p, 0, cb, cb, H - 2 * cb);
                hatch(p, W - cb, cb, cb, H - 2 * cb);
            } else {
                hatch(p, 0, cb, cb - s / 2 + 62, H - 2 * cb - s / 2 + 62);
                hatch(p, W + s / 2 - cb - 62, cb, cb - s / 2 + 62, H - 2 * cb);
            }
            dottedRect(p, 0, 0, W, H);
            if (s < 1)
                dottedRect(p, cb, cb, W - cb, H - cb);
            else
                dottedRect(p, cb - s / 2 + 62, cb, W + s / 2 - cb - 62, H - cb);
            dottedLine(p, W / 2 - s / 2, cb, W / 2 - s / 2, H - cb);
            dottedLine(p, W / 2 + s / 2, cb, W / 2 + s / 2, H - cb);
            if (code == QLatin1String("FG") || code == QLatin1String("QX")) {
                dottedLine(p, W / 2 - s / 2 - 320, cb, W / 2 - s / 2 - 320, H - cb);
                dottedLine(p, W / 2 + s / 2 + 320, cb, W / 2 + s / 2 + 320, H - cb);
            }
            if (!isClassicCover(code))
                mark(p, QRectF((W / 2 - s / 2 - cb) / 2 + cb - 188, H - cb - 248, 375, 189), QColor(255, 255, 255, 200),
                     QStringLiteral("quenbrook"));
            if (hasFoldMark(code))
                mark(p, QRectF(cb + 106, m_doc->m_nPageHeight - cb - 264, 106, 264), QColor(230, 230, 230, 200),
                     QStringLiteral("F"));
        }
        break;
    case ProductCalendar:
        for (const QRect &r : qb::marks::calendarCutMargin(f, W, H))
            hatch(p, r.x(), r.y(), r.width(), r.height());
        dottedRect(p, 0, 0, W, H);
        // A single calendar sheet has no fold: the line only where the page view draws one.
        for (const QLine &l : qb::marks::calendarFoldLines(code, m_nPage == 0, W, H, b))
            dottedLine(p, l.x1(), l.y1(), l.x2(), l.y2());
        if (e == 4)
            dottedRect(p, b, b, W - b, H - b);
        break;
    case ProductPoster: {
        dottedRect(p, 0, 0, W, H);
        const int m = CDrelmoDoc::IsLargePoster(f) ? 197 : 0;
        dottedRect(p, m, m, W - m, H - m);
        DrawPosterDimensions(p, m);
        break;
    }
    case ProductCards:
        if (code == QLatin1String("K18") && m_nPage % 2 == 0)
            mark(p, QRectF(0, H - 272, W, 272), QColor(200, 200, 200, 200), QString());
        dottedRect(p, 0, 0, W, H);
        dottedRect(p, 35, 35, W - 35, H - 35);
        if (f.m_nFolding == 2)
            dottedLine(p, 0, H / 2, W, H / 2);
        else if (f.m_nFolding == 1)
            dottedLine(p, W / 2, 0, W / 2, H);
        break;
    default:
        break;
    }
    p.restore();
}

void CVorschauView::DrawPosterDimensions(QPainter &p, int m)
{
    const int W = m_nPageWidth, H = m_nPageHeight;
    p.save();
    QPen solid(Qt::black, 0);
    solid.setCosmetic(true);
    p.setPen(solid);
    // Width: ticks above the page and a line with arrow heads between them.
    p.drawLine(m, 0, m, -100);
    p.drawLine(W - m, 0, W - m, -100);
    p.drawLine(m, -50, W - m, -50);
    p.drawLine(m, -50, m + 50, -80);
    p.drawLine(m, -50, m + 50, -20);
    p.drawLine(W - m, -50, W - m - 50, -80);
    p.drawLine(W - m, -50, W - m - 50, -20);
    // Height: ticks left of the page.
    p.drawLine(0, m, -100, m);
    p.drawLine(0, H - m, -100, H - m);
    p.drawLine(-50, m, -50, H - m);
    p.drawLine(-50, m, -80, m + 50);
    p.drawLine(-50, m, -20, m + 50);
    p.drawLine(-50, H - m, -80, H - m - 50);
    p.drawLine(-50, H - m, -20, H - m - 50);
    // The printed size in centimetres (the inner size for the mounted formats).
    const int formatNumber = m_doc->m_formats[m_doc->m_nFormat].m_nIdNr;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(120);
    p.setFont(font);
    p.drawText(QRect(0, -200, W, 150), Qt::AlignCenter | Qt::TextSingleLine,
               QString::asprintf("%.1f cm", qb::posterPrintedCm(W, formatNumber)));
    p.drawText(QRect(-1500, 0, 1400, H), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
               QString::asprintf("%.1f cm", qb::posterPrintedCm(H, formatNumber)));
    p.restore();
}

void CVorschauView::DrawCalendarCoverOverlay(QPainter &p)
{
    const FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
    const int W = m_nPageWidth, H = m_nPageHeight;
    p.save();
    p.setBrush(Qt::NoBrush);
    QPen pen(kCutLine, 0, Qt::DotLine);
    pen.setCosmetic(true);
    p.setPen(pen);
    dottedRect(p, 0, 0, W, H);
    int k = f.m_nPageBleed;
    if (m_nPage == 0) {
        k = f.m_nPageBleed + 154;
        dottedLine(p, W / 2 - 41, k, W / 2 - 41, H - k);
        dottedLine(p, W / 2 + 41, k, W / 2 + 41, H - k);
        mark(p, QRectF((W / 2 - 41 - k) / 2 + k - 188, H - k - 248, 375, 189), QColor(255, 255, 255, 200),
             QStringLiteral("quenbrook"));
    } else {
        dottedLine(p, W / 2 - 2, 0, W / 2 - 2, H);
    }
    if (f.m_nPageEdges == 4)
        dottedRect(p, k, k, W - k, H - k);
    p.restore();
}

void CVorschauView::DrawPageNumbers(QPainter &p)
{
    qb::GraphicsPath numbers;
    if (!CDrelmoView::LayPageNumbers(*m_doc, m_nPage, m_nPageWidth, m_nPageHeight, numbers)) {
        if (!m_bPageNumberErrorShown) {
            m_bPageNumberErrorShown = true;
            QTimer::singleShot(0, this, [] {
                qb::messageBox(QStringLiteral("Fehler: Seitenanzahl"), QString(), qb::MsgButtons::OkCancel);
            });
        }
        return;
    }
    if (numbers.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(numbers.toPainterPath(), qb::colorFromRef(m_doc->m_crPageNumber));
    p.restore();
}

void CVorschauView::DrawBindingMarks(QPainter &p)
{
    // The preview's hole columns sit two units nearer the spine than the page
    // view's; the rows still end at the document's page height.
    qb::marks::drawBindingHoles(p, m_nPageWidth / 2, 70, 123, m_doc->m_nPageHeight - 99,
                                m_nPage != m_doc->m_nPageCount || m_nPage == 0, m_nPage != 1);
}

void CVorschauView::DrawBindingMarksLarge(QPainter &p)
{
    if (m_nPage == 0)
        qb::marks::drawLargeBindingHoles(p, m_nPageWidth);
}

void CVorschauView::DrawProductMarkers(QPainter &p)
{
    // The centre is the shown page's; the rows end where the document's page does.
    qb::marks::drawProductMarkers(p, m_doc->m_formats[m_doc->m_nFormat], m_nPageWidth, m_doc->m_nPageWidth - 100);
}
