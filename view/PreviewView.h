// The zoomable view inside the preview dialog: one page or spread of the open
// project drawn as it will be printed (background, objects, texts and the cut
// overlays, no editing aids), at a zoom the user chooses. It keeps its own
// page index and size, so browsing in the preview never moves the designer.
#pragma once
#include "document/PictureObj.h"
#include "view/ZoomView.h"

#include <QImage>
#include <QTransform>
#include <functional>
#include <list>

class CDrelmoDoc;

class CVorschauView : public QZoomView {
    Q_OBJECT
public:
    // Commands of the preview dialog (the dialog's control ids).
    enum Command {
        CmdZoomInTool = 1022,
        CmdZoomOutTool = 1023,
        CmdZoomLevel = 1024,
        CmdPanTool = 1025,
        CmdFit = 1026,
        CmdFirstPage = 1027,
        CmdPrevPage = 1028,
        CmdPage = 1029,
        CmdNextPage = 1030,
        CmdLastPage = 1031,
    };
    // What the view reports twice a second: its zoom factor x 10000 and its page.
    enum Status { StatusZoom = 1, StatusPage = 2 };
    using StatusSink = std::function<void(int kind, int value)>;

    explicit CVorschauView(CDrelmoDoc *doc, QWidget *parent = nullptr);
    ~CVorschauView() override;

    void SetStatusSink(StatusSink sink) { m_status = std::move(sink); }
    // Starts at the document's current page: tables, page size, the zoom-in
    // tool; the page is fitted on the first timer tick, 10 ms later.
    void OnInitialUpdate();
    int OnPreviewCommand(int command, int value);
    // The page size of the shown page; re-fits only when it changed.
    void RecalcLayout();
    // The first timer tick's fit and the status report, also for tests.
    void Tick();

    int Page() const { return m_nPage; }
    int PageWidth() const { return m_nPageWidth; }
    int PageHeight() const { return m_nPageHeight; }
    int Tool() const { return m_nTool; }
    bool FitPending() const { return m_bFitPending; }

    // Pages drawn since the window opened (the page cache's misses), and the
    // pictures decoded for them; for tests and benches.
    int PagesRendered() const { return m_nRendered; }
    // Whether the shown page still shows previews for pictures being decoded.
    bool ShowsStandIns() const;
    int PicturesDecoded() const { return m_pictures.Decodes(); }
    // Renders the pages beside the shown one now, as the idle time after a
    // page turn does.
    void PrefetchNeighbours();
    // Whether the page is drawn for the window as it is now, with all its
    // pictures (turning to it draws nothing); for tests.
    bool HasDrawn(int page) const;
    // Forgets the drawn pages and decoded pictures: the document changed (the
    // modal window is opened again, or a caller changed the document under it).
    void DropRenderedPages();
    // The previews of these pages' pictures arrived while the window is open
    // (a product made from its photos' headers): a picture found damaged is
    // now marked, so those pages are drawn again.
    void PicturesArrived(const std::vector<int> &pages);

    static const float kZoomLevels[10];
    static const float kPosterZoomLevels[10];
    // The level the zoom field calls 100 % in both tables.
    static constexpr int kFullSizeLevel = 4;

protected:
    void OnDraw(QPainter &p) override;
    void timerEvent(QTimerEvent *event) override;
    void OnZoomChanged(float newZoom, float oldZoom) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One rendered window: the page at a zoom and scroll position.
    struct Rendered {
        int page = 0;
        QTransform map;
        QSize size;
        QImage image;
        // Pictures drawn from their previews while they decode: the page is
        // drawn again once they are in.
        QStringList standIns;
    };
    // standIns: pictures still decoding may show their previews meanwhile.
    const QImage &PageImage(int page, const QTransform &map, QSize size, bool standIns = false);
    // Drops the pages drawn with stand-ins whose pictures are in, and shows
    // the page again; looks again shortly while any is still decoding.
    void RefineStandIns();
    // A drawing pass of the page that only learns its pictures, then starts
    // decoding those not decoded yet on workers; how many it started.
    int CollectPictures(QPainter &p, int page, bool ahead = false);
    void DrawPage(QPainter &p, int page);
    bool PageSizeOf(int page, int &w, int &h) const;
    bool IsPoster() const;
    bool IsCards() const;
    void Fit();
    // The whole page in the window.
    void ZoomToPage();
    void DrawCutOverlay(QPainter &p);
    void DrawCalendarCoverOverlay(QPainter &p);
    void DrawPosterDimensions(QPainter &p, int margin);
    void DrawPageNumbers(QPainter &p);
    void DrawBindingMarks(QPainter &p);
    void DrawBindingMarksLarge(QPainter &p);
    void DrawProductMarkers(QPainter &p);
    int SpineWidth() const;

    CDrelmoDoc *m_doc;
    StatusSink m_status;
    int m_timer = 0;
    int m_nTool = 1;
    bool m_bFitPending = true;
    // The zoom the opening fit chose, while nobody has zoomed since (0 after).
    float m_fOpeningFit = 0;
    int m_nPage = 0;
    int m_nPageWidth = 0;
    int m_nPageHeight = 0;
    // A page-number position without a layout is reported once, after the
    // paint that met it, never from inside painting.
    bool m_bPageNumberErrorShown = false;
    // Pictures decoded at the size shown, and the last pages drawn, newest
    // first: turning back and forth redraws nothing.
    CPictureObj::ShownSizeOutput m_pictures;
    std::list<Rendered> m_rendered;
    int m_nRendered = 0;
    bool m_bPrefetchQueued = false;
    bool m_bRefineQueued = false;
    // Drawings with stand-ins in a row for the shown page; bounded, so that a
    // page whose pictures never stay decoded (the memory bound) still ends.
    int m_nStandInRounds = 0;
};
