/*
 * Shows the pages of the project as a strip of thumbnails and lets the user select, insert, move,
 * swap and delete them. A full render (StartThumbnailThread) copies each page into a Job on the
 * user-interface thread, draws the jobs on one worker and posts each picture back as a queued
 * call. Single pages are drawn directly by UpdateThumbnail, either at once or through two timers
 * that gather edits and arrived pictures. m_nGeneration and m_drawnSince keep late worker results
 * from replacing newer pictures. Commands and drops change the document's m_pages first, then
 * redraw and send the view to the page.
 */
#include "panels/SeitenVorschau.h"
#include "document/PageCaptions.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Warning.h"
#include "view/DrelmoView.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// What the worker draws one item from: a copy of the page that nobody else
// sees, and the page's size as the user-interface thread found it.
struct CSeitenVorschau::Job {
    int item = 0;
    std::unique_ptr<CPictureObjList> page;
    // When either is 0, Render draws no page and the thumbnail stays a white box.
    int W = 0, H = 0;
    // 0 draws no fold, 1 a vertical line through the middle, 2 a horizontal one.
    int foldMark = 0;
    int productType = 0;
    bool scrapbook = false;
    // The half of a single page's spread that does not exist and is painted grey.
    bool greyLeft = false, greyRight = false;
    bool calendarAreas = false;
    PlaceholderCaptions captions;
};

namespace {

// The item a page would be dropped on is drawn as a selected one is.
class DropHighlight : public QStyledItemDelegate {
public:
    DropHighlight(const int &dropItem, QObject *parent) : QStyledItemDelegate(parent), m_dropItem(dropItem) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The option arrives const, so the highlight is set on a copy.
        QStyleOptionViewItem o(option);
        if (index.row() == m_dropItem)
            o.state |= QStyle::State_Selected | QStyle::State_Active;
        QStyledItemDelegate::paint(painter, o, index);
    }

private:
    // Refers to the list's own m_nDropItem and is read at each paint, so a change needs nothing
    // but a repaint. The list is the delegate's parent, and the reference holds as long as the
    // list lives.
    const int &m_dropItem;
};

// The strip's list: a thumbnail dragged onto another asks the strip to swap
// the two pages; while the drag runs a selection change moves no page, and
// the item under the cursor is highlighted as the drop's target.
class StripList : public QListWidget {
public:
    StripList(QWidget *parent, std::function<void(int, int)> drop) : QListWidget(parent), m_drop(std::move(drop))
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setItemDelegate(new DropHighlight(m_nDropItem, this));
    }
    bool m_bDragging = false;
    int m_nDropItem = -1;

    // Repaints the item that loses the highlight and the one that gains it. A row of -1 stands for
    // no target; item() gives null for it and nothing is repainted.
    void SetDropItem(int item)
    {
        if (item == m_nDropItem)
            return;
        const int old = m_nDropItem;
        m_nDropItem = item;
        for (int r : {old, item})
            if (QListWidgetItem *it = this->item(r))
                viewport()->update(visualItemRect(it));
    }

protected:
    // The drag carries the row as decimal text. exec() returns only when the drag has ended, so
    // m_bDragging is set during the whole drag, the drop included.
    void startDrag(Qt::DropActions) override
    {
        QListWidgetItem *item = currentItem();
        if (!item)
            return;
        auto *mime = new QMimeData;
        mime->setData(QLatin1String(CSeitenVorschau::kPageMimeType), QByteArray::number(row(item)));
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(item->icon().pixmap(QSize(100, 70)));
        m_bDragging = true;
        drag->exec(Qt::MoveAction);
        m_bDragging = false;
    }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (e->mimeData()->hasFormat(QLatin1String(CSeitenVorschau::kPageMimeType)))
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *e) override
    {
        if (!e->mimeData()->hasFormat(QLatin1String(CSeitenVorschau::kPageMimeType)))
            return;
        e->acceptProposedAction();
        // Between the items itemAt finds nothing and the row is -1, which takes the highlight
        // away.
        SetDropItem(row(itemAt(e->position().toPoint())));
    }
    void dragLeaveEvent(QDragLeaveEvent *e) override
    {
        SetDropItem(-1);
        QListWidget::dragLeaveEvent(e);
    }
    // The base class is not called, since it would move the list's own items; the pages are
    // swapped by the callback, which then redraws. A drop beside the items passes -1 as target,
    // and DropPage ignores it.
    void dropEvent(QDropEvent *e) override
    {
        SetDropItem(-1);
        const QByteArray from = e->mimeData()->data(QLatin1String(CSeitenVorschau::kPageMimeType));
        if (from.isEmpty())
            return;
        e->acceptProposedAction();
        const int to = row(itemAt(e->position().toPoint()));
        m_drop(from.toInt(), to);
    }

private:
    std::function<void(int, int)> m_drop;
};

// An item's picture until its thumbnail is drawn: a blank box of the
// thumbnail's size. The list lays its items out once, from the size of what
// they show then; an item that got its picture only later would keep the
// narrow place of its caption, and a click on the picture would miss it.
QIcon blankThumbnail() { return QIcon(QPixmap::fromImage(CSeitenVorschau::MakeThumbnailBitmap(QImage(), 0, 0, 0))); }

// Makes the worker's own copy of a page, so that the user can go on editing the original. The
// paths are assigned one by one: a path added to the page and needed for drawing has to be added
// here too, unless one of the copy calls above carries it.
std::unique_ptr<CPictureObjList> deepCopy(const CPictureObjList &src)
{
    auto copy = std::make_unique<CPictureObjList>();
    src.CopyTo(copy.get(), ProductBook); // every product's background fields too
    src.CopyCalendarPresentationTo(*copy);
    copy->m_pathTitle = src.m_pathTitle;
    copy->m_pathWeekdays = src.m_pathWeekdays;
    copy->m_pathDays = src.m_pathDays;
    copy->m_pathTable = src.m_pathTable;
    copy->m_pathWeekNumbers = src.m_pathWeekNumbers;
    copy->m_pathWeekNumberCells = src.m_pathWeekNumberCells;
    copy->m_pathWeekdayCells = src.m_pathWeekdayCells;
    copy->m_pathHolidayCells = src.m_pathHolidayCells;
    copy->m_pathDayCells = src.m_pathDayCells;
    copy->m_pathNotes = src.m_pathNotes;
    return copy;
}

} // namespace

// Builds the list, the two timers and the five buttons. The document and the view are fetched
// through the functions at each use and may be null, so the methods ask again each time and do not
// keep the pointers.
CSeitenVorschau::CSeitenVorschau(QWidget *parent, std::function<CDrelmoDoc *()> doc,
                                 std::function<CDrelmoView *()> view)
    : QWidget(parent), m_doc(std::move(doc)), m_view(std::move(view))
{
    setObjectName(QStringLiteral("CSeitenVorschau"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(233, 233, 233));
    setPalette(pal);
    m_List = new StripList(this, [this](int from, int to) { DropPage(from, to); });
    m_List->setObjectName(QStringLiteral("pages1021"));
    m_List->setViewMode(QListView::IconMode);
    m_List->setFlow(QListView::LeftToRight);
    m_List->setWrapping(false);
    m_List->setIconSize(QSize(100, 70));
    m_List->setGridSize(kGrid);
    m_List->setMovement(QListView::Static);
    // A static movement switches dragging off again; the strip's own drag (a
    // page onto another swaps them) is switched on after it.
    m_List->setDragEnabled(true);
    m_List->setAcceptDrops(true);
    m_List->setDragDropMode(QAbstractItemView::DragDrop);
    m_List->viewport()->setAcceptDrops(true); // drops arrive at the viewport
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_List, &QListWidget::currentRowChanged, this, [this](int row) { OnItemChanged(row); });
    // A click on the item that is still the list's current one changes no row,
    // yet the view may show another page by now: the click goes there too.
    connect(m_List, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        const CDrelmoDoc *d = Doc();
        if (index.isValid() && d && d->m_nCurrentPage != index.row())
            OnItemChanged(index.row());
    });
    connect(m_List, &QWidget::customContextMenuRequested, this, &CSeitenVorschau::OnContextMenu);
    m_pSettle = new QTimer(this);
    m_pSettle->setSingleShot(true);
    m_pSettle->setInterval(kSettleMs);
    connect(m_pSettle, &QTimer::timeout, this, [this] {
        // The list is emptied before anything is drawn: UpdateThumbnail emits a signal, and an
        // edit noted by its receiver must neither disturb this loop nor get lost.
        const std::vector<int> items = std::move(m_settling);
        m_settling.clear();
        for (int item : items)
            UpdateThumbnail(item);
    });
    m_pArrivals = new QTimer(this);
    m_pArrivals->setSingleShot(true);
    m_pArrivals->setInterval(16); // one frame at 60 Hz
    connect(m_pArrivals, &QTimer::timeout, this, [this] { DrawArrivedThumbnails(); });
    const char *captions[5] = {"+>", "<+", ">", "<", "x"};
    for (int i = 0; i < 5; ++i) {
        // The index i is at once the button, the Command value, the entry in EnabledCommands and
        // the text counted from MainPopup19. The four have to stay in one order.
        auto *b = new QPushButton(QLatin1String(captions[i]), this);
        b->setObjectName(QStringLiteral("page%1").arg(1001 + i));
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, i] { RunCommand(Command(i)); });
        m_Buttons[size_t(i)] = b;
    }
    OnInitialUpdate();
}

// The cast holds because the constructor makes m_List a StripList.
int CSeitenVorschau::DropItem() const { return static_cast<StripList *>(m_List)->m_nDropItem; }

// The worker's lambda uses this object, and a std::thread destroyed while joinable ends the
// program, so the worker is joined first.
CSeitenVorschau::~CSeitenVorschau() { StopWorker(); }

void CSeitenVorschau::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    OnInitialUpdate();
}

void CSeitenVorschau::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_frame.Paint(p, size());
}

// Called from the constructor and again at each resize. The first call puts in one blank item and
// disables the buttons; later calls only set the layout.
void CSeitenVorschau::OnInitialUpdate()
{
    const CDrelmoDoc *d = Doc();
    if (m_bFirstUpdate) {
        m_bFirstUpdate = false;
        m_List->clear();
        m_List->addItem(new QListWidgetItem(blankThumbnail(), QStringLiteral("Cover")));
        for (QPushButton *b : m_Buttons)
            b->setEnabled(false);
    }
    const bool book = d && d->m_nProductType == ProductBook;
    const int x[5] = {21, 48, 81, 108, 141};
    for (int i = 0; i < 5; ++i) {
        m_Buttons[size_t(i)]->setGeometry(x[i], 10, 24, 20);
        m_Buttons[size_t(i)]->setVisible(book);
    }
    SetButtonTips();
    // The margins are 20 on the left and 15 on the right and below. With the buttons shown the
    // list starts at 37 and loses 37 + 15 = 52 in height, without them 12 + 15 = 27.
    m_List->setGeometry(20, book ? 37 : 12, std::max(0, width() - 35), std::max(0, height() - (book ? 52 : 27)));
}

// The number of captions is the number of items in the strip. Books and calendars count from 0 to
// N, so 10 pages give 11 items; cards have exactly N, a poster one, and an unknown product none.
QStringList CSeitenVorschau::ItemCaptions(const CDrelmoDoc &d)
{
    QStringList out;
    const int N = d.m_nPageCount;
    switch (d.m_nProductType) {
    case ProductBook:
        for (int i = 0; i <= N; ++i)
            out << BookPageCaption(d, i);
        break;
    case ProductCalendar:
        for (int i = 0; i <= N; ++i)
            out << CalendarPageCaption(d, i);
        break;
    case ProductPoster:
        out << QStringLiteral("Poster");
        break;
    case ProductCards:
        for (int i = 0; i < N; ++i)
            out << CardPageCaption(d, i);
        break;
    default:
        break;
    }
    return out;
}

// The entries stand for insert after, insert before, move right, move left and delete. With N = 6
// the cover (0) and the last item (6) allow nothing and item 1 only an insertion after it. Item 2
// cannot move left, item 5 can neither move right nor take a page after it, and items 3 and 4
// allow everything.
std::array<bool, 5> CSeitenVorschau::EnabledCommands(int item, int N)
{
    if (item <= 0 || item == N)
        return {false, false, false, false, false};
    if (item == 1)
        return {true, false, false, false, false};
    if (item == 2)
        return {true, true, true, false, true};
    if (item == N - 1)
        return {false, true, false, true, true};
    return {true, true, true, true, true};
}

// Gives the page its true proportion back inside a 100 x 70 box, since Render draws it stretched.
// A page of 200 x 100 has r = 0.5 and becomes 100 x 50 at (0, 10); one of 100 x 200 has r = 2 and
// becomes 35 x 70 at (32, 0). Without a size the white box alone is returned, which serves as the
// blank thumbnail.
QImage CSeitenVorschau::MakeThumbnailBitmap(const QImage &drawn, int W, int H, int foldMark)
{
    QImage box(100, 70, QImage::Format_RGB32);
    box.fill(Qt::white);
    if (W <= 0 || H <= 0)
        return box;
    const float r = float(H) / float(W);
    int x, y, w, h;
    if (r > 0.7f) {
        w = int(70 / r);
        h = 70;
        x = (100 - w) / 2;
        y = 0;
    } else {
        w = 100;
        h = int(100 * r);
        x = 0;
        y = (70 - h) / 2;
    }
    QPainter p(&box);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRect(x, y, w, h), drawn);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(214, 214, 214));
    // The outline ends at x + w - 1 and y + h - 1, the last pixels of the picture, so it stays
    // inside the box.
    const QPoint outline[5] = {{x, y}, {x, y + h - 1}, {x + w - 1, y + h - 1}, {x + w - 1, y}, {x, y}};
    p.drawPolyline(outline, 5);
    if (foldMark == 2)
        p.drawLine(x, y + h / 2, x + w - 1, y + h / 2);
    else if (foldMark == 1)
        p.drawLine(x + w / 2, y, x + w / 2, y + h - 1);
    return box;
}

static void markDrawn(std::vector<bool> &drawn, int item)
{
    if (item >= 0 && size_t(item) < drawn.size())
        drawn[size_t(item)] = true;
}

// Has to run on the user-interface thread, because it reads the document and for a moment changes
// its current page. Returns null without a document or when the item has no page in m_pages.
std::unique_ptr<CSeitenVorschau::Job> CSeitenVorschau::MakeJob(int item)
{
    CDrelmoDoc *d = Doc();
    if (!d || item < 0 || size_t(item) >= d->m_pages.size())
        return nullptr;
    auto job = std::make_unique<Job>();
    job->item = item;
    job->productType = d->m_nProductType;
    job->scrapbook = d->m_bScrapbook && (d->m_nProductType == ProductBook || d->m_nProductType == ProductCards);
    // The page's size as the view would set it; the current page is back
    // before anything can draw.
    const int current = d->m_nCurrentPage;
    // A poster has one item; its size is taken with the current page left as it is, and its
    // content comes from page 0.
    const int page = d->m_nProductType == ProductPoster ? current : item;
    d->m_nCurrentPage = page;
    d->SetPageSize();
    job->W = d->m_nPageWidth;
    job->H = d->m_nPageHeight;
    d->m_nCurrentPage = current;
    // Restoring the index alone is not enough: the document's page width and height were set for
    // the other page and have to be computed again.
    d->SetPageSize();
    job->page = deepCopy(*d->m_pages[size_t(d->m_nProductType == ProductPoster ? 0 : item)]);
    switch (d->m_nProductType) {
    case ProductBook:
        job->foldMark = 1;
        job->greyLeft = item == 1;
        // Item N is the last single page, so its right half is missing. When N is 1 the item
        // already has its left half grey, and the right one stays.
        job->greyRight = item == d->m_nPageCount && item != 1;
        break;
    case ProductCalendar:
        job->calendarAreas = true;
        break;
    case ProductCards:
        job->foldMark = d->m_nFormat >= 0 && d->m_nFormat < CDrelmoDoc::kFormats ? d->m_formats[d->m_nFormat].m_nFolding : 0;
        break;
    default:
        break;
    }
    job->captions = d->PlaceholderTexts();
    return job;
}

// Works from the job alone and touches neither document nor widgets, which lets both the worker
// and UpdateThumbnail call it. The background comes first, then the grey halves and calendar
// areas, then the page's content over them.
QImage CSeitenVorschau::Render(const Job &job)
{
    QImage drawn(200, 140, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    if (job.W > 0 && job.H > 0 && job.page) {
        // The painter ends with this block, before the finished image is handed on.
        QPainter p(&drawn);
        // The page always fills 200 x 140, whatever its proportion.
        p.scale(200.0 / job.W, 140.0 / job.H);
        CPictureObjList &page = *job.page;
        if (!job.scrapbook)
            page.DrawBackgroundImage(&p);
        if (job.greyLeft)
            p.fillRect(QRect(0, 0, job.W / 2, job.H), QColor(kMissingHalf));
        // The right half takes the odd unit: a width of 201 is split into 100 and 101.
        if (job.greyRight)
            p.fillRect(QRect(job.W / 2, 0, job.W - job.W / 2, job.H), QColor(kMissingHalf));
        if (job.calendarAreas)
            page.FillCalendarAreas(&p);
        page.Draw(job.productType, &p, job.W, job.H, false, false, job.scrapbook, job.captions);
    }
    return MakeThumbnailBitmap(drawn, job.W, job.H, job.foldMark);
}

// The worker looks at the flag between two items, so the wait lasts no longer than the item being
// drawn. Results already posted are not withdrawn; their generation number makes them void once a
// new render has begun. Calling this with no worker running does nothing.
void CSeitenVorschau::StopWorker()
{
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
    m_cancel.reset();
}

// Rebuilds the whole strip and draws each page anew. The old worker has to be stopped first,
// because assigning to a joinable std::thread ends the program.
void CSeitenVorschau::StartThumbnailThread()
{
    StopWorker();
    // The full render copies every page as it stands now.
    m_settling.clear();
    m_pSettle->stop();
    CDrelmoDoc *d = Doc();
    const int generation = ++m_nGeneration;
    {
        // Blocked so that rebuilding the list does not run OnItemChanged and move the view.
        const QSignalBlocker block(m_List);
        m_List->clear();
    }
    m_images.clear();
    if (!d)
        return;
    const QStringList captions = ItemCaptions(*d);
    std::vector<std::unique_ptr<Job>> jobs;
    for (int i = 0; i < captions.size(); ++i) {
        {
            const QSignalBlocker block(m_List);
            m_List->addItem(new QListWidgetItem(blankThumbnail(), captions[i]));
        }
        // An item without a page keeps its blank box. Jobs, not items, are counted in m_nPending
        // for that reason.
        if (auto job = MakeJob(i))
            jobs.push_back(std::move(job));
    }
    FitGridToCaptions();
    m_images.resize(size_t(captions.size()));
    // The copies were made just now, so no item has a thumbnail newer than its copy yet.
    m_drawnSince.assign(size_t(captions.size()), false);
    m_nPending = int(jobs.size());
    // Each run has its own flag, shared with the worker: the worker can still read it whatever
    // happens to m_cancel.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    m_worker = std::thread([this, cancel, generation, jobs = std::move(jobs)]() mutable {
        for (auto &job : jobs) {
            if (cancel->load())
                return;
            const QImage thumb = Render(*job);
            const int item = job->item;
            job.reset(); // the copy goes with the worker
            // Icons and list items may be touched only on the user-interface thread, so the
            // picture travels there as a queued call.
            QMetaObject::invokeMethod(
                this,
                [this, generation, item, thumb] {
                    // Checked before the counter, so that results of an earlier run do not count
                    // down the pending jobs of this one.
                    if (generation != m_nGeneration)
                        return; // a newer render has started
                    // An item drawn here since the copies were made (an edit,
                    // a preview that arrived) keeps that newer thumbnail.
                    if (size_t(item) >= m_drawnSince.size() || !m_drawnSince[size_t(item)])
                        SetThumbnail(item, thumb);
                    // A thumbnail that was passed over still counts as done.
                    if (--m_nPending == 0)
                        emit thumbnailsDone();
                },
                Qt::QueuedConnection);
        }
    });
    if (CDrelmoView *v = View())
        v->update();
}

// For callers that need the finished strip at once; has to be called on the user-interface thread.
// Joining alone would not do: the pictures are still waiting as queued calls, which are delivered
// here.
void CSeitenVorschau::WaitForThumbnails()
{
    if (m_worker.joinable())
        m_worker.join();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void CSeitenVorschau::SetThumbnail(int item, const QImage &thumb)
{
    if (item < 0 || size_t(item) >= m_images.size())
        return;
    // The image is kept beside the icon so that Thumbnail can return it as drawn.
    m_images[size_t(item)] = thumb;
    if (QListWidgetItem *it = m_List->item(item))
        it->setIcon(QIcon(QPixmap::fromImage(thumb)));
}

QImage CSeitenVorschau::Thumbnail(int item) const
{
    return item >= 0 && size_t(item) < m_images.size() ? m_images[size_t(item)] : QImage();
}

// Draws one item at once, on the calling thread. Marking it as drawn keeps a worker that still
// holds an older copy of the page from overwriting it.
void CSeitenVorschau::UpdateThumbnail(int item)
{
    if (auto job = MakeJob(item)) {
        SetThumbnail(item, Render(*job));
        markDrawn(m_drawnSince, item);
        emit thumbnailDrawn(item);
    }
}

// Gathers edits: an item is noted once however often it changes, and it is drawn when no further
// edit has come for the length of the delay.
void CSeitenVorschau::ScheduleThumbnail(int item)
{
    if (item < 0)
        return;
    if (std::find(m_settling.begin(), m_settling.end(), item) == m_settling.end())
        m_settling.push_back(item);
    m_pSettle->start(); // every further edit postpones the drawing
}

void CSeitenVorschau::PicturesArrived(const std::vector<int> &items)
{
    for (int item : items)
        if (item >= 0 && std::find(m_arrived.begin(), m_arrived.end(), item) == m_arrived.end())
            m_arrived.push_back(item);
    // Unlike the settling timer, a running one is not started again, so a steady stream of
    // pictures cannot keep putting off the drawing.
    if (!m_arrived.empty() && !m_pArrivals->isActive())
        m_pArrivals->start();
}

void CSeitenVorschau::DrawArrivedThumbnails()
{
    // A third of a frame for thumbnails; the rest stays for input and painting.
    constexpr qint64 kBudgetNs = 5'000'000;
    QElapsedTimer spent;
    spent.start();
    // The time is checked between items, and one slow thumbnail can overrun it. At 2 ms each,
    // three are drawn (begun at 0, 2 and 4 ms) and the rest wait for the next timer run.
    while (!m_arrived.empty() && spent.nsecsElapsed() < kBudgetNs) {
        const int item = m_arrived.front();
        // Taken out before drawing, so that a picture arriving for the same item during the
        // drawing's signal is noted again.
        m_arrived.erase(m_arrived.begin());
        UpdateThumbnail(item);
    }
    if (!m_arrived.empty())
        m_pArrivals->start();
}

bool CSeitenVorschau::ThumbnailsSettling() const { return !m_settling.empty(); }

int CSeitenVorschau::SettleDelay() const { return m_pSettle->interval(); }

// A negative delay counts as 0, which draws as soon as the event loop gets to the timer.
void CSeitenVorschau::SetSettleDelay(int ms) { m_pSettle->setInterval(std::max(0, ms)); }

void CSeitenVorschau::SetButtonTips()
{
    const CDrelmoDoc *d = Doc();
    if (!d || !d->m_pTexts)
        return;
    for (int i = 0; i < 5; ++i)
        m_Buttons[size_t(i)]->setToolTip(d->m_pTexts->Text(static_cast<TextKey>(static_cast<int>(TextKey::MainPopup19) + i)));
}

void CSeitenVorschau::FitGridToCaptions()
{
    // The list shortens a caption wider than its cell with "…" ("Doppelseite
    // 10…"): the cells are as wide as the widest caption needs by the list's
    // font, with the margin the list keeps beside an item's text.
    const int margin = 2 * (m_List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_List) + 1);
    int widest = 0;
    for (int i = 0; i < m_List->count(); ++i)
        widest = std::max(widest, m_List->fontMetrics().horizontalAdvance(m_List->item(i)->text()) + margin);
    // Measured from kGrid and not from the present grid, so the cells become narrower again when
    // the captions get shorter.
    const QSize grid(std::max(kGrid.width(), widest), kGrid.height());
    if (grid != m_List->gridSize())
        m_List->setGridSize(grid);
}

void CSeitenVorschau::UpdateCaptions()
{
    const CDrelmoDoc *d = Doc();
    if (!d)
        return;
    SetButtonTips(); // a language switch renames the buttons too
    const QStringList captions = ItemCaptions(*d);
    // The strip may hold a different number of items than the document now has captions for; only
    // those present in both are renamed.
    for (int i = 0; i < m_List->count() && i < captions.size(); ++i)
        m_List->item(i)->setText(captions[i]);
    FitGridToCaptions();
    if (CDrelmoView *v = View())
        v->GoToPage(d->m_nCurrentPage);
}

void CSeitenVorschau::OnItemChanged(int item)
{
    // Row -1 comes when the list has no current item. During a drag the selection may change, but
    // the view stays on its page.
    if (item < 0 || static_cast<StripList *>(m_List)->m_bDragging)
        return;
    if (CDrelmoView *v = View())
        v->GoToPage(item);
    UpdateButtons();
}

// Sets the buttons by the document's current page, not by the list's row, so the view has to have
// gone to the page before.
void CSeitenVorschau::UpdateButtons()
{
    const CDrelmoDoc *d = Doc();
    if (!d)
        return;
    std::array<bool, 5> on = EnabledCommands(d->m_nCurrentPage, d->m_nPageCount);
    const FormatRecord *f =
        d->m_nFormat >= 0 && d->m_nFormat < CDrelmoDoc::kFormats ? &d->m_formats[d->m_nFormat] : nullptr;
    // At the format's maximum there is no room for one more page step.
    const int step = f ? std::max(2, f->m_nPageStep) : 2;
    // The N items after the cover make 2 * N - 2 pages, as the first and the last are single. With
    // N = 13, a step of 4 and a maximum of 28 there are 24 pages and one more step fits; with N =
    // 15 it no longer does. A maximum of 0 sets no limit.
    if (f && f->m_nMaxPages > 0 && 2 * d->m_nPageCount - 2 + step > f->m_nMaxPages)
        on[InsertAfter] = on[InsertBefore] = false;
    for (int i = 0; i < 5; ++i)
        m_Buttons[size_t(i)]->setEnabled(on[size_t(i)]);
}

// Exchanges the pointers only and checks nothing: the caller makes sure that the document exists
// and both indexes lie in m_pages.
void CSeitenVorschau::SwapPages(int a, int b)
{
    CDrelmoDoc *d = Doc();
    std::swap(d->m_pages[size_t(a)], d->m_pages[size_t(b)]);
}

// Puts an empty white page at index "at" and returns true. All refusals come before the first
// change, so after false the document is as it was.
bool CSeitenVorschau::InsertPage(int at)
{
    CDrelmoDoc *d = Doc();
    const FormatRecord &f = d->m_formats[d->m_nFormat >= 0 && d->m_nFormat < CDrelmoDoc::kFormats ? d->m_nFormat : 0];
    const int step = std::max(2, f.m_nPageStep);
    const int spreads = step / 2;
    // Asked again here because the context menu enables its entries without looking at the
    // format's maximum.
    if (f.m_nMaxPages > 0 && 2 * d->m_nPageCount - 2 + step > f.m_nMaxPages)
        return false;
    // The last item's index after the insertion must still lie in the array: with 100 slots, page
    // count and spreads together may reach 99.
    if (size_t(d->m_nPageCount + spreads) >= d->m_pages.size())
        return false;
    // The array keeps its length: the slot given up is the last, beyond the
    // product, and only when nothing is on it.
    const CPictureObjList *spare = d->m_pages.back();
    if (spare->GetCount() != 0 || !spare->m_strBackgroundLeft.isEmpty() || !spare->m_strBackgroundRight.isEmpty())
        return false;
    // The array holds owning raw pointers, so the page is deleted before its slot goes.
    delete d->m_pages.back();
    d->m_pages.pop_back();
    auto *page = new CPictureObjList;
    page->m_clrBackground = 0xFFFFFF;
    page->SetPageRect(0, 0, f.m_nPageWidth, f.m_nPageHeight);
    page->SetBackgroundImages(QString(), QString());
    d->m_pages.insert(d->m_pages.begin() + at, page);
    d->m_nPageCount += spreads;
    return true;
}

// Acts on the list's current row, for buttons and context menu alike. After a change the strip is
// rebuilt as a whole, because an insertion or deletion shifts the pages behind it.
void CSeitenVorschau::RunCommand(Command c)
{
    CDrelmoDoc *d = Doc();
    const int S = m_List->currentRow();
    if (!d || S < 0 || d->m_nProductType != ProductBook || size_t(S) >= d->m_pages.size())
        return;
    auto confirm = [&](TextKey key) {
        QString text = d->m_pTexts ? d->m_pTexts->Text(key) : QString();
        // The texts carry line breaks written out as the characters "/r/n"; they become real ones
        // here.
        text.replace(QLatin1String("/r/n"), QLatin1String("\n"));
        return qb::showWarning(text, qb::WarningKind::Confirm).result == 1;
    };
    const int N = d->m_nPageCount;
    // Checked again because the buttons were set for the view's page, which need not be the list's
    // row.
    if (!EnabledCommands(S, N)[size_t(c)])
        return;
    // Every command leaves the selected place current; after a move that
    // place shows the neighbour that came into it.
    switch (c) {
    case InsertAfter:
    case InsertBefore:
        if (!confirm(TextKey::WarnungenText13))
            return;
        // Inserting before puts the new page at S itself and moves the old one to S + 1; inserting
        // after leaves the page at S.
        if (!InsertPage(c == InsertAfter ? S + 1 : S))
            return;
        break;
    case MoveRight:
        if (S <= 1 || S + 1 > N)
            return;
        SwapPages(S, S + 1);
        break;
    case MoveLeft:
        if (S <= 2)
            return;
        SwapPages(S - 1, S);
        break;
    case Delete:
        if (!confirm(TextKey::WarnungenText12))
            return;
        // A worker still running is not affected, as it draws from its own copies.
        delete d->m_pages[size_t(S)];
        d->m_pages.erase(d->m_pages.begin() + S);
        // An empty page at the end keeps the array's length after the pages behind S have moved
        // down by one.
        d->m_pages.push_back(new CPictureObjList);
        break;
    }
    d->SetModifiedFlag();
    StartThumbnailThread();
    const QSignalBlocker block(m_List);
    // Rebuilding cleared the selection. The signal is blocked and the view is sent to the page
    // directly, so it goes there once.
    m_List->setCurrentRow(S);
    if (CDrelmoView *v = View())
        v->GoToPage(S);
    UpdateButtons();
}

// S is the page dragged, T the one it was dropped on. It runs while the drag is still under way,
// so OnItemChanged would do nothing; the view and the buttons are therefore updated here.
void CSeitenVorschau::DropPage(int S, int T)
{
    CDrelmoDoc *d = Doc();
    if (!d || T < 0)
        return;
    const int N = d->m_nPageCount;
    auto refuse = [d] {
        qb::messageBox(d->m_pTexts ? d->m_pTexts->Text(TextKey::MessagesStrings14) : QString(), QString(),
                       qb::MsgButtons::Ok);
    };
    int limit = 0;
    switch (d->m_nProductType) {
    case ProductBook:
        // The cover and the two single pages keep their places.
        for (int i : {0, 1, N})
            if (S == i || T == i)
                return refuse();
        limit = 99;
        break;
    case ProductCalendar:
        // Month pages stay among month pages, notes among notes.
        if ((S >= N) != (T >= N) || (S >= 13) != (T >= 13))
            return refuse();
        limit = 99;
        break;
    case ProductCards:
        limit = 399;
        // Cards have no cover, so item 0 may be swapped too; the other products start at 1. A page
        // dropped on itself changes nothing.
        if (S < 0 || T < 0 || S > limit || T > limit || S == T || size_t(std::max(S, T)) >= d->m_pages.size())
            return;
        SwapPages(S, T);
        break;
    default:
        return;
    }
    if (d->m_nProductType != ProductCards) {
        if (S < 1 || T < 1 || S > limit || T > limit || S == T || size_t(std::max(S, T)) >= d->m_pages.size())
            return;
        SwapPages(S, T);
    }
    d->SetModifiedFlag();
    // A swap shifts no other page, so two thumbnails are drawn at once and a full render is
    // spared.
    UpdateThumbnail(S);
    UpdateThumbnail(T);
    const QSignalBlocker block(m_List);
    // The selection follows the dragged page to its new place.
    m_List->setCurrentRow(T);
    if (CDrelmoView *v = View())
        v->GoToPage(T);
    UpdateButtons();
}

// Returns null when there is nothing to offer: no book, no document or no item. Otherwise the
// caller runs the menu and disposes of it.
QMenu *CSeitenVorschau::BuildContextMenu(int item)
{
    const CDrelmoDoc *d = Doc();
    if (!d || d->m_nProductType != ProductBook || item < 0)
        return nullptr;
    auto *menu = new QMenu(this);
    const std::array<bool, 5> on = EnabledCommands(item, d->m_nPageCount);
    for (int i = 0; i < 5; ++i) {
        // The separators divide the entries into the two insertions, the two moves and the
        // deletion.
        if (i == 2 || i == 4)
            menu->addSeparator();
        QAction *a = menu->addAction(
            d->m_pTexts ? d->m_pTexts->Text(static_cast<TextKey>(static_cast<int>(TextKey::MainPopup19) + i)) : QString());
        a->setEnabled(on[size_t(i)]);
        connect(a, &QAction::triggered, this, [this, i] { RunCommand(Command(i)); });
    }
    return menu;
}

void CSeitenVorschau::OnContextMenu(const QPoint &pos)
{
    const int item = m_List->row(m_List->itemAt(pos));
    // The commands act on the current row, so the item under the cursor is made current before the
    // menu opens.
    if (item >= 0)
        m_List->setCurrentRow(item);
    if (QMenu *menu = BuildContextMenu(item)) {
        menu->exec(m_List->viewport()->mapToGlobal(pos));
        // Deleted later, from the event loop, and not while the menu's own events may still be in
        // progress.
        menu->deleteLater();
    }
}
