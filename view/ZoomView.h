// A scrolling view that shows its content at a zoom factor between 0.05 and
// 20: a table of preferred levels, three mouse modes (zoom in, zoom out, pan),
// Ctrl+wheel zoom, zoom to a dragged band, zoom to fit, and centring of
// content smaller than the window. A derived view draws in its own logical
// units (tenths of a millimetre at factor 1, y downward) and hears of every
// zoom change through OnZoomChanged.
#pragma once
#include <QAbstractScrollArea>
#include <QCursor>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

class QSelectTracker;
enum class TrackMessage;

class QZoomView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr float kMinZoom = 0.05f;
    static constexpr float kMaxZoom = 20.0f;
    // The beep that stands for "silent".
    static constexpr unsigned kSilent = 0xFFFF;
    enum Mode { ModeNone = 0, ModeZoomIn = 1, ModeZoomOut = 2, ModePan = 3 };
    // Mode cursor entries: 0 dragging a band, 1 zoom in, 2 zoom out, 3 pan
    // ready, 4 panning.
    static constexpr int kCursorEntries = 5;

    explicit QZoomView(QWidget *parent = nullptr);
    ~QZoomView() override;

    // Refused (false, nothing changes) unless the table is strictly ascending
    // within 0.05..20; the current level becomes the entry equal to 1.0, or -1.
    // The factor itself is not changed.
    bool SetZoomLevels(const float *levels, int count);
    // Clamps into 0.05..20 and applies the factor when it differs; resets the
    // wheel accumulator in every case. Returns the previous factor.
    float SetZoom(float factor);
    // The level's factor, keeping `point` (logical) or the window's centre at
    // the centre. Ignored for an index outside the table.
    void SetZoomLevel(int index, const QPointF *point = nullptr);
    // One level up or down the table about point (or the centre); false with a
    // beep at the end of the table.
    bool ZoomIn(const QPointF *point = nullptr);
    bool ZoomOut(const QPointF *point = nullptr);
    // The logical rectangle fills the window and is centred; level -1.
    void ZoomToRect(const QRectF &rect);
    // The whole content with room around it: 300 units each way with both
    // margins, else 100 to the right only. Content without a size has
    // nothing to fit: the zoom stays as it is.
    void ZoomToFit(bool bothMargins);
    // Scrolls so that the logical point comes to the window's centre.
    void CenterOnPoint(const QPointF &point);
    int SetMode(int mode);
    int Mode() const { return m_mode; }

    // The content's logical size (the scroll range at factor 1).
    void SetTotalSize(const QSizeF &logical);
    QSizeF TotalSize() const { return m_total; }

    float Zoom() const { return m_zoom; }
    int CurrentLevel() const { return m_level; }
    int LevelCount() const { return int(m_levels.size()); }
    float Level(int i) const { return m_levels[size_t(i)]; }
    int WheelAccumulator() const { return m_wheel; }
    void SetBeep(unsigned beep) { m_beep = beep; }

    // The process-wide mode cursors; an entry left empty leaves the cursor as it is.
    static void SetModeCursor(int entry, const QCursor &cursor);

    // Logical to viewport pixels, with the scroll position and the centring.
    QTransform LogicalToDevice() const;
    QPointF ToLogical(const QPoint &viewportPoint) const;
    // Viewport pixels per logical unit at the current factor.
    double Scale() const;

signals:
    void zoomChanged(float newZoom, float oldZoom);

protected:
    virtual void OnZoomChanged(float newZoom, float oldZoom);
    // Draws the content in logical units; the painter is already mapped.
    virtual void OnDraw(QPainter &painter);
    // Pixels per logical unit at factor 1 (tenths of a millimetre on this screen).
    double UnitScale() const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;

private:
    enum class Drag { None, Band, Pan };
    // The band gesture: a mouse event handed to it, its end with the tracker's
    // result, and the end of any drag (cursor back, band gone).
    void FeedBand(TrackMessage message, QMouseEvent *event);
    void BandEnded(int result, Qt::KeyboardModifiers modifiers);
    void EndDrag();
    void UpdateScrollBars();
    void UpdateModeCursor();
    int EffectiveMode(Qt::KeyboardModifiers modifiers, bool spaceDown) const;
    void Beep() const;
    // The centring offset of content smaller than the viewport.
    QPointF Origin() const;
    QSizeF DeviceTotal() const;

    float m_zoom = 1.0f;
    int m_level = -1;
    int m_mode = ModeNone;
    std::vector<float> m_levels;
    int m_wheel = 0;
    unsigned m_beep = 16;
    QSizeF m_total{0, 0};
    bool m_spaceDown = false;

    Drag m_drag = Drag::None;
    int m_dragMode = ModeNone;
    QPoint m_pressPoint;
    QPoint m_lastPoint;
    // The zoom band, in viewport pixels while it is dragged.
    std::unique_ptr<QSelectTracker> m_band;
    std::optional<QCursor> m_savedCursor;
};
