// The page strip under the page view: every page or spread of the project as a
// 100 x 70 thumbnail with its caption. A click makes the page current through
// the view's page change; photo books also get five page commands (insert
// after, insert before, move right, move left, delete) as buttons and as a
// context menu.
//
// Thumbnails are drawn from deep copies of the pages: the user-interface thread
// copies every page (and notes its size) and a worker draws the copies, handing
// each finished thumbnail back by a queued call. Only the user-interface thread
// touches the document; a newer render makes the older one's results void.
// Inserting a page grows the product by one page step of its format, so no
// content leaves the product; at the format's maximum the insert is refused.
#pragma once
#include "panels/PaneFrame.h"

#include <QImage>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CDrelmoDoc;
class CDrelmoView;
class CPictureObjList;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;

class CSeitenVorschau : public QWidget {
    Q_OBJECT
public:
    // The page commands in button order (1001 ... 1005, commands 32771 ... 32775).
    enum Command { InsertAfter, InsertBefore, MoveRight, MoveLeft, Delete };
    // Grey of the missing half of a book's first and last spread.
    static constexpr QRgb kMissingHalf = qRgb(222, 222, 231);
    static constexpr const char *kPageMimeType = "application/x-quenbrook-strip-page";

    CSeitenVorschau(QWidget *parent, std::function<CDrelmoDoc *()> doc, std::function<CDrelmoView *()> view);
    ~CSeitenVorschau() override;

    void OnInitialUpdate();
    // The captions of the items of the document's product.
    static QStringList ItemCaptions(const CDrelmoDoc &doc);
    // Which page commands an item allows (the enabling table), N being the page count.
    static std::array<bool, 5> EnabledCommands(int item, int pageCount);
    // A page drawn at 200 x 140 reduced into the 100 x 70 box by its proportion
    // W:H, outlined, with fold mark 1 (vertical) or 2 (horizontal) through the middle.
    static QImage MakeThumbnailBitmap(const QImage &drawn, int W, int H, int foldMark);

    // Items and captions anew, then every thumbnail on the worker.
    void StartThumbnailThread();
    // Blocks until the running render has delivered or been dropped (tests, closing).
    void WaitForThumbnails();
    // One item drawn again here and now.
    void UpdateThumbnail(int item);
    // The item's page was edited: its thumbnail is drawn again from the page
    // (never from the view, so no handles or grid) once the edits have
    // settled, that is when none followed for SettleDelay() ms. A run of
    // arrow-key moves costs one thumbnail, not one per move.
    void ScheduleThumbnail(int item);
    // Pictures of these items' pages arrived (a project opening). The
    // thumbnails are drawn at most once a frame, as many as fit in a part of
    // it, so a burst of arrivals never holds the user's input.
    void PicturesArrived(const std::vector<int> &items);
    // Whether arrived items still wait for their thumbnails.
    bool ArrivalsPending() const { return !m_arrived.empty(); }
    // Whether edited items wait for their thumbnails.
    bool ThumbnailsSettling() const;
    static constexpr int kSettleMs = 250;
    int SettleDelay() const;
    // 0 draws after the edit's own repaint, within the same turn of events (the bench).
    void SetSettleDelay(int ms);
    void UpdateButtons();
    void UpdateCaptions();
    // The page commands on the selected item.
    void RunCommand(Command c);
    // A thumbnail dragged from item S onto item T (-1: onto no item).
    void DropPage(int S, int T);

    QListWidget *List() const { return m_List; }
    // The item highlighted as the target of a page dragged over the strip (-1: none).
    int DropItem() const;
    QPushButton *Button(Command c) const { return m_Buttons[size_t(c)]; }
    QImage Thumbnail(int item) const;
    // The menu of the page commands for an item (not shown).
    QMenu *BuildContextMenu(int item);

signals:
    void thumbnailsDone();
    // An item's thumbnail was drawn here, on this thread (an edit settled, a
    // preview arrived, a page moved).
    void thumbnailDrawn(int item);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // A cell of the strip at least: the thumbnail with its caption below.
    static constexpr QSize kGrid{115, 90};
    void FitGridToCaptions();
    // The page buttons' tips in the project's language.
    void SetButtonTips();
    struct Job;
    CDrelmoDoc *Doc() const { return m_doc ? m_doc() : nullptr; }
    CDrelmoView *View() const { return m_view ? m_view() : nullptr; }
    std::unique_ptr<Job> MakeJob(int item);
    static QImage Render(const Job &job);
    void SetThumbnail(int item, const QImage &thumb);
    void StopWorker();
    void OnItemChanged(int item);
    void SwapPages(int a, int b);
    bool InsertPage(int at);
    void OnContextMenu(const QPoint &pos);

    std::function<CDrelmoDoc *()> m_doc;
    std::function<CDrelmoView *()> m_view;
    CPaneFrame m_frame;
    QListWidget *m_List = nullptr;
    std::array<QPushButton *, 5> m_Buttons{};
    std::vector<QImage> m_images;
    std::vector<bool> m_drawnSince; // drawn here after the running render copied the pages
    QTimer *m_pSettle = nullptr;
    std::vector<int> m_settling; // edited items waiting for the edits to settle
    QTimer *m_pArrivals = nullptr;
    std::vector<int> m_arrived; // items whose pictures arrived, oldest first
    void DrawArrivedThumbnails();
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_nGeneration = 0;
    int m_nPending = 0;
    bool m_bFirstUpdate = true;
};
