// Drawing of one object, for the screen (from the preview, with captions and
// icons) and for output (pictures read again from their files at full size).
#include "document/PictureObj.h"
#include "document/QualityIcons.h"

#include "platform/Graphics.h"
#include "platform/ImageLoader.h"
#include "platform/WorkerThreads.h"

#include <QFont>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QLineF>
#include <QPaintDevice>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <utility>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Captions are sized in points of the printed page; page units are 1/300 inch.
constexpr double kPageUnitsPerPoint = 300.0 / 72.0;

bool isFiniteValue(double v)
{
    return std::isfinite(v);
}

// A caption's size is found by measuring it at every size from 200 points
// down; each size is a font engine of its own, which Qt's font cache does not
// keep for long, so every repaint of a placeholder loaded up to two hundred
// engines. The few caption texts are measured once per size and kept.
struct CaptionMetrics {
    qreal advance = 0, height = 0, ascent = 0;
};

QFont captionFont(int points)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(std::max(1, int(std::lround(points * kPageUnitsPerPoint))));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

CaptionMetrics captionMetrics(const QString &text, int points)
{
    static std::mutex lock;
    static QHash<QPair<QString, int>, CaptionMetrics> known;
    const QPair<QString, int> key(text, points);
    {
        const std::lock_guard<std::mutex> hold(lock);
        const auto it = known.constFind(key);
        if (it != known.constEnd())
            return *it;
    }
    const QFontMetricsF fm(captionFont(points));
    const CaptionMetrics m{fm.horizontalAdvance(text), fm.height(), fm.ascent()};
    const std::lock_guard<std::mutex> hold(lock);
    if (known.size() >= 4096) // captions come from the language table; anything else stays bounded
        known.clear();
    known.insert(key, m);
    return m;
}

// The outline's corners and the quantities derived from them.
struct Outline {
    QPointF p0, p1, p2, p3;
    double thetaDeg = 0; // direction of the top edge, clockwise on the page
    double cosT = 1, sinT = 0;
    double W = 0, H = 0; // signed extents; H < 0 means mirrored top to bottom

    explicit Outline(const qb::GraphicsPath &path)
    {
        p0 = path.point(0);
        p1 = path.point(1);
        p2 = path.point(2);
        p3 = path.point(3);
        const double t = std::atan2(p1.y() - p0.y(), p1.x() - p0.x());
        thetaDeg = t * 180.0 / kPi;
        cosT = std::cos(t);
        sinT = std::sin(t);
        W = p1.y() == p0.y() ? std::abs(p1.x() - p0.x()) : (p1.y() - p0.y()) / sinT;
        if (p3.y() == p0.y())
            H = thetaDeg == 90.0 ? -(p3.x() - p0.x()) : p3.x() - p0.x();
        else
            H = (p3.y() - p0.y()) / cosT;
    }
    QPointF along(double d) const { return QPointF(d * cosT, d * sinT); }  // first axis
    QPointF across(double d) const { return QPointF(-d * sinT, d * cosT); } // second axis
};

QPointF boundsCentre(const PageRect &r)
{
    return QPointF(r.left + r.Width() / 2, r.top + r.Height() / 2);
}

// Turns about a centre, in degrees clockwise on the page.
QTransform turnAbout(QPointF c, double deg)
{
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(deg);
    t.translate(-c.x(), -c.y());
    return t;
}

QRectF pixelSource(const CPictureObj &o, const QImage &img)
{
    if (o.m_nPixelWidth > 0 && o.m_nPixelHeight > 0)
        return QRectF(0, 0, o.m_nPixelWidth, o.m_nPixelHeight);
    return QRectF(0, 0, img.width(), img.height());
}

thread_local CPictureObj::ShownSizeOutput *t_shownSize = nullptr;

// The pixels the whole picture, placed with its corners at a, b (along the
// top edge) and c (down the left edge) in page units, covers on the device.
QSize deviceFootprint(const QPainter &g, QPointF a, QPointF b, QPointF c)
{
    const QTransform &t = g.transform();
    const QPointF A = t.map(a), B = t.map(b), C = t.map(c);
    const double w = std::hypot(B.x() - A.x(), B.y() - A.y());
    const double h = std::hypot(C.x() - A.x(), C.y() - A.y());
    if (!isFiniteValue(w) || !isFiniteValue(h))
        return {};
    return QSize(int(std::min(std::ceil(w), 1e6)), int(std::min(std::ceil(h), 1e6)));
}

} // namespace

CPictureObj::ShownSizeOutput::Use::Use(ShownSizeOutput &output) : m_previous(t_shownSize) { t_shownSize = &output; }

CPictureObj::ShownSizeOutput::Use::~Use() { t_shownSize = m_previous; }

struct CPictureObj::ShownSizeOutput::State {
    struct Request {
        QString key, path;
        QSize size;
        ColorMatrix5 cm;
    };
    mutable std::mutex mutex;
    std::condition_variable finished;
    QHash<QString, QImage> pictures; // key -> decoded, colour matrix applied
    QHash<QString, int> inFlight;    // keys workers decode now, how many for each
    // Keys decoded for the page being drawn, at the waiting thread's
    // priority, since the last Clear. A page turned to whose pictures are
    // still decoding ahead (below the user-interface thread, on a busy
    // machine possibly for seconds) starts them once more at this priority.
    QSet<QString> urgent;
    QHash<QString, QString> failed;  // key -> path: a worker could not read it
    std::vector<Request> wanted;     // noted while collecting
    QStringList standIns;            // keys drawn from a preview meanwhile
    bool collecting = false;
    bool standInsAllowed = false;
    int decodes = 0;
    quint64 generation = 0; // Clear drops results of decodes started before it
    // Last, so that they are destroyed first: their destructors wait for the
    // workers. The page being drawn waits for its decodes, which run at the
    // waiting thread's priority; decodes ahead of the user run below it.
    QThreadPool pool, aheadPool;

    State()
    {
        pool.setMaxThreadCount(qb::usableCores());
        aheadPool.setMaxThreadCount(qb::usableCores());
    }

    static QString keyOf(const QString &path, QSize size, const ColorMatrix5 &cm)
    {
        QString key = QStringLiteral("%1x%2:").arg(size.width()).arg(size.height());
        for (const auto &row : cm.m)
            for (float v : row)
                key += QString::number(double(v)) + QLatin1Char(',');
        return key + path;
    }
    static QImage decode(const QString &path, QSize size, const ColorMatrix5 &cm)
    {
        QImage img = qb::loadImageFileScaled(path, size);
        return img.isNull() ? img : qb::applyColorMatrix(std::move(img), cm.m);
    }
    // Under the lock.
    void keep(const QString &key, const QImage &img)
    {
        // Pictures at window size are small; a bound keeps a long browse at a
        // high zoom from holding every page's pictures.
        qint64 bytes = img.sizeInBytes();
        for (const QImage &kept : std::as_const(pictures))
            bytes += kept.sizeInBytes();
        if (bytes > (qint64(256) << 20))
            pictures.clear();
        pictures.insert(key, img);
    }
};

CPictureObj::ShownSizeOutput::ShownSizeOutput() : m_state(std::make_unique<State>()) {}

CPictureObj::ShownSizeOutput::~ShownSizeOutput() = default;

void CPictureObj::ShownSizeOutput::Clear()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pictures.clear();
    m_state->failed.clear();
    m_state->wanted.clear();
    m_state->urgent.clear();
    ++m_state->generation;
}

int CPictureObj::ShownSizeOutput::Decodes() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->decodes;
}

CPictureObj::ShownSizeOutput *CPictureObj::ShownSizeOutput::Active() { return t_shownSize; }

void CPictureObj::ShownSizeOutput::SetCollecting(bool on)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->collecting = on;
}

bool CPictureObj::ShownSizeOutput::Decoding() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return !m_state->inFlight.isEmpty();
}

void CPictureObj::ShownSizeOutput::SetStandInsAllowed(bool on)
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->standInsAllowed = on;
}

QStringList CPictureObj::ShownSizeOutput::TakeStandIns()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return std::exchange(m_state->standIns, {});
}

bool CPictureObj::ShownSizeOutput::Done(const QStringList &keys) const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    const State &s = *m_state;
    return std::all_of(keys.begin(), keys.end(), [&](const QString &k) {
        return s.pictures.contains(k) || s.failed.contains(k) || !s.inFlight.contains(k);
    });
}

QImage CPictureObj::ShownSizeOutput::Picture(const QString &path, QSize size, const ColorMatrix5 &cm, bool *standIn)
{
    State &s = *m_state;
    const QString key = State::keyOf(path, size, cm);
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (auto it = s.pictures.constFind(key); it != s.pictures.constEnd())
            return *it;
        // A collecting pass leaves the failure for the drawing pass to report.
        if (s.collecting && s.failed.contains(key))
            return {};
        if (s.failed.remove(key)) {
            lock.unlock();
            qb::noteOutputFailure(QStringLiteral("The picture \"%1\" cannot be read.").arg(path));
            return {};
        }
        // Collecting notes what to start; DecodeCollected knows what runs.
        if (s.collecting) {
            if (!s.urgent.contains(key) &&
                std::none_of(s.wanted.begin(), s.wanted.end(), [&](const State::Request &r) { return r.key == key; }))
                s.wanted.push_back({key, path, size, cm});
            return {};
        }
        if (!s.inFlight.contains(key))
            break;
        if (standIn && s.standInsAllowed) {
            *standIn = true;
            if (!s.standIns.contains(key))
                s.standIns << key;
            return {};
        }
        s.finished.wait(lock);
    }
    ++s.decodes;
    lock.unlock();
    QImage img = State::decode(path, size, cm);
    if (img.isNull()) {
        qb::noteOutputFailure(QStringLiteral("The picture \"%1\" cannot be read.").arg(path));
        return img;
    }
    lock.lock();
    s.keep(key, img);
    return img;
}

int CPictureObj::ShownSizeOutput::DecodeCollected(bool ahead)
{
    int started = 0;
    State &s = *m_state;
    const std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<State::Request> wanted = std::move(s.wanted);
    s.wanted.clear();
    for (State::Request &r : wanted) {
        // Ahead of the user, any decode of the picture serves; for the page
        // being drawn, only one at its own priority and of the pictures
        // still wanted (one started before a Clear is dropped when done).
        if (s.pictures.contains(r.key) || (ahead ? s.inFlight.contains(r.key) : s.urgent.contains(r.key)))
            continue;
        ++s.inFlight[r.key];
        if (!ahead)
            s.urgent.insert(r.key);
        ++s.decodes;
        ++started;
        (ahead ? s.aheadPool : s.pool).start([&s, r = std::move(r), generation = s.generation, ahead] {
            if (ahead)
                qb::runBelowUserInterface();
            const QImage img = State::decode(r.path, r.size, r.cm);
            const std::lock_guard<std::mutex> done(s.mutex);
            if (--s.inFlight[r.key] <= 0)
                s.inFlight.remove(r.key);
            if (generation == s.generation) {
                if (!ahead)
                    s.urgent.remove(r.key);
                if (!img.isNull())
                    s.keep(r.key, img);
                else if (!s.pictures.contains(r.key))
                    s.failed.insert(r.key, r.path);
            }
            s.finished.notify_all();
        });
    }
    return started;
}

QSize CPictureObj::OutputDecodeSize(const QPainter &g, QSize file, QSize extent, QPointF leftTop, QPointF rightTop,
                                    QPointF leftBottom)
{
    const QPaintDevice *device = g.device();
    if (!device || device->devType() != QInternal::Image || file.isEmpty())
        return QSize();
    const QTransform t = g.combinedTransform();
    const double w = QLineF(t.map(leftTop), t.map(rightTop)).length();
    const double h = QLineF(t.map(leftTop), t.map(leftBottom)).length();
    // The corners may carry the picture's recorded pixel size rather than the file's.
    const double sw = extent.width() > 0 ? extent.width() : file.width();
    const double sh = extent.height() > 0 ? extent.height() : file.height();
    const double wantW = std::ceil(w * file.width() / sw) + 1, wantH = std::ceil(h * file.height() / sh) + 1;
    if (!isFiniteValue(wantW) || !isFiniteValue(wantH) || wantW >= file.width() || wantH >= file.height())
        return QSize();
    return QSize(std::max(1, int(wantW)), std::max(1, int(wantH)));
}

namespace {

// A picture read for output and the part of it that maps onto the outline's
// corners.
struct OutputPicture {
    QImage image;
    QRectF source;
};

// Output never falls back to the small preview: a picture that cannot be
// decoded is reported and left out, so the output fails visibly.
OutputPicture loadForOutput(const CPictureObj &o, QPainter &g, QPointF leftTop, QPointF rightTop, QPointF leftBottom)
{
    const QString &path = o.m_strPicturePath;
    const QSize file = qb::imageFileSize(path);
    const QSize scaled = CPictureObj::OutputDecodeSize(g, file, o.GetImageSize(), leftTop, rightTop, leftBottom);
    QString why;
    OutputPicture out;
    out.image = scaled.isEmpty() ? qb::loadImageFile(path, &why) : qb::loadImageFileScaledWhy(path, scaled, &why);
    if (out.image.isNull()) {
        if (why.isEmpty())
            why = QStringLiteral("not a readable picture");
        qb::noteOutputFailure(QStringLiteral("The picture \"%1\" cannot be read at full resolution: %2").arg(path, why));
        return out;
    }
    out.image = qb::applyColorMatrix(std::move(out.image), o.GetColorMatrix().m);
    const QRectF whole = pixelSource(o, out.image);
    if (scaled.isEmpty())
        out.source = whole;
    else
        out.source = QRectF(0, 0, whole.width() * out.image.width() / file.width(),
                            whole.height() * out.image.height() / file.height());
    return out;
}

// The picture for output drawn with its whole extent on a, b, c. Within a
// shown-size scope it is decoded at the size it covers on the device, rounded
// up to whole steps of 64 pixels so that small zoom changes find it decoded,
// and kept for the next paint; otherwise as loadForOutput reads it.
OutputPicture outputPicture(const CPictureObj &o, QPainter &g, QPointF a, QPointF b, QPointF c)
{
    CPictureObj::ShownSizeOutput *shown = t_shownSize;
    const int pw = o.m_nPixelWidth, ph = o.m_nPixelHeight;
    if (!shown || pw <= 0 || ph <= 0)
        return loadForOutput(o, g, a, b, c);
    const QSize cover = deviceFootprint(g, a, b, c);
    if (cover.isEmpty())
        return {};
    double s = std::max(double(cover.width()) / pw, double(cover.height()) / ph);
    const int longSide = std::max(pw, ph);
    const double stepped = std::ceil(s * longSide / 64.0) * 64.0;
    s = std::min(1.0, stepped / longSide);
    if (s >= 1.0)
        return loadForOutput(o, g, a, b, c);
    const QSize size(std::max(1, int(std::lround(pw * s))), std::max(1, int(std::lround(ph * s))));
    OutputPicture out;
    // The preview, with the same colours, shows while the picture decodes;
    // one whose preview is still loading (a product made from its photos'
    // headers) shows nothing meanwhile rather than keep the window waiting.
    const QImage *preview = o.GetPreview();
    bool standIn = false;
    out.image = shown->Picture(o.m_strPicturePath, size, o.GetColorMatrix(),
                               preview || o.PreviewPending() ? &standIn : nullptr);
    if (standIn)
        out.image = preview ? *preview : QImage();
    // Decoded smaller than its pixels, the whole image stands for the whole picture.
    out.source = QRectF(out.image.rect());
    return out;
}

} // namespace

void CPictureObj::Draw(QPainter *dc, int pageWidth, int pageHeight, bool showMarks, bool output,
                       const PlaceholderCaptions &captions)
{
    if (!dc)
        return;
    QPainter &g = *dc;
    g.save();
    g.setRenderHint(QPainter::SmoothPixmapTransform, !output);
    if (m_bVisible) {
        if (!m_bText)
            DrawPicturePart(g, pageWidth, pageHeight, showMarks, output, captions);
        else
            DrawTextPart(g, output, captions);
    }
    g.restore();
}

void CPictureObj::DrawPicturePart(QPainter &g, int pageWidth, int pageHeight, bool showMarks, bool output,
                                  const PlaceholderCaptions &captions)
{
    if (m_path.pointCount() < 4)
        return;
    if (m_bPlaceholder) {
        DrawPlaceholder(g, output, captions);
        return;
    }

    // Pending mirroring is carried out once, into the outline.
    {
        const Outline o(m_path);
        if (m_nFlip == 1)
            SetCorners(o.p1, o.p0, o.p3, o.p2);
        else if (m_nFlip == 2)
            SetCorners(o.p3, o.p2, o.p1, o.p0);
        m_nFlip = 0;
    }
    const Outline o(m_path);
    const QPointF C = boundsCentre(m_rcBounds);
    const qb::Interpolation interp = output ? qb::Interpolation::NearestNeighbor : qb::Interpolation::Bilinear;
    const QRectF pageRect(0, 0, pageWidth, pageHeight);

    if (m_bBackground) {
        g.save();
        if (!output) {
            g.setClipRect(m_rcBounds.toRectF(), Qt::IntersectClip);
            if (m_pPreview)
                qb::drawImageOnPoints(g, *m_pPreview, m_pPreview->rect(), o.p0, o.p1, o.p3, interp);
            else if (PreviewPending())
                g.fillPath(m_path.toPainterPath(), QColor::fromRgb(kLoadingFill));
        } else {
            g.setClipRect(pageRect, Qt::IntersectClip);
            g.save();
            g.setClipRect(m_rcBounds.toRectF(), Qt::IntersectClip);
            const OutputPicture pic = outputPicture(*this, g, o.p0, o.p1, o.p3);
            if (!pic.image.isNull())
                qb::drawImageOnPoints(g, pic.image, pic.source, o.p0, o.p1, o.p3, interp);
            g.restore();
        }
        g.restore();
        if (showMarks) {
            if (m_bFit)
                DrawCornerIcon(g);
            else
                DrawUnturnedIcon(g, QualityIconForLevel(m_nQuality));
        }
        return;
    }

    m_bFineScaling = false;
    g.save();
    g.setClipPath(m_path.toPainterPath(), Qt::IntersectClip);

    // Where the whole picture lands so that the crop fills the outline.
    QPointF dest[3];
    bool haveDest = false;
    const int X = m_rcCrop.x(), Y = m_rcCrop.y(), Wc = m_rcCrop.width(), Hc = m_rcCrop.height();
    if (m_nPixelWidth > 0 && m_nPixelHeight > 0 && Wc != 0 && Hc != 0) {
        const double vx = o.W * X / m_nPixelWidth;
        const double vy = o.H * Y / m_nPixelHeight;
        const QPointF v(vx * o.cosT - vy * o.sinT, vx * o.sinT + vy * o.cosT);
        QTransform t = QTransform::fromTranslate(-v.x(), -v.y());
        t *= QTransform::fromTranslate(-C.x(), -C.y());
        t *= QTransform().rotate(-o.thetaDeg);
        t *= QTransform::fromScale(double(m_nPixelWidth) / Wc, double(m_nPixelHeight) / Hc);
        t *= QTransform().rotate(o.thetaDeg);
        t *= QTransform::fromTranslate(C.x(), C.y());
        dest[0] = t.map(o.p0);
        dest[1] = t.map(o.p1);
        dest[2] = t.map(o.p3);
        haveDest = isFiniteValue(dest[0].x()) && isFiniteValue(dest[1].x()) && isFiniteValue(dest[2].x()) && isFiniteValue(dest[0].y())
                   && isFiniteValue(dest[1].y()) && isFiniteValue(dest[2].y());
    }

    auto drawFrame = [&]() {
        if (m_nFrameWidth == 0)
            return;
        const double F = std::abs(o.W), G = std::abs(o.H);
        if (!(F > 0) || !(G > 0) || !isFiniteValue(F) || !isFiniteValue(G))
            return;
        const double m = std::min(F, G);
        const int i = m_nFrameInset;
        int f = m_nFrameWidth;
        if (2.0 * i + 2.0 * f > m) {
            // An over-wide frame fills the picture.
            const double reduced = (m - 2.0 * i) / 2.0 + 10.0;
            if (!(std::abs(reduced) < 1e9))
                return;
            f = int(reduced);
            m_nFrameWidth = f;
        }
        if (f <= 0)
            return;
        const double c = 2.0 * i + f;
        QTransform t = QTransform::fromTranslate(-C.x(), -C.y());
        t *= QTransform().rotate(-o.thetaDeg);
        t *= QTransform::fromScale((F - c) / F, (G - c) / G);
        t *= QTransform().rotate(o.thetaDeg);
        t *= QTransform::fromTranslate(C.x(), C.y());
        QPolygonF line;
        for (int k = 0; k < 4; ++k)
            line << t.map(m_path.point(k));
        line << line[0] << line[1];
        QPen pen(qb::colorFromRef(m_crFrame), f);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        g.setPen(pen);
        g.setBrush(Qt::NoBrush);
        g.drawPolyline(line);
    };

    if (!output) {
        if (m_pPreview && haveDest)
            qb::drawImageOnPoints(g, *m_pPreview, m_pPreview->rect(), dest[0], dest[1], dest[2], interp);
        else if (PreviewPending())
            g.fillPath(m_path.toPainterPath(), QColor::fromRgb(kLoadingFill));
        drawFrame();
    } else {
        g.save();
        g.setClipRect(pageRect, Qt::IntersectClip);
        if (haveDest) {
            const OutputPicture pic = outputPicture(*this, g, dest[0], dest[1], dest[2]);
            if (!pic.image.isNull())
                qb::drawImageOnPoints(g, pic.image, pic.source, dest[0], dest[1], dest[2], interp);
        }
        drawFrame();
        g.restore();
    }
    if (showMarks)
        DrawCornerIcon(g); // still clipped to the outline
    g.restore();
}

void CPictureObj::DrawPlaceholder(QPainter &g, bool output, const PlaceholderCaptions &captions)
{
    const Outline o(m_path);
    if (!output) {
        g.fillPath(m_path.toPainterPath(), QColor(200, 200, 200, 150));
        if (m_bMissing)
            DrawMissingMark(g, captions);
        else
            DrawCaption(g, captions.picture, 140, o.thetaDeg);
    }
    if (m_nPixelWidth == 0)
        return;

    // A picture shown in the placeholder, fitted or filling it.
    const double W = std::hypot(o.p1.x() - o.p0.x(), o.p1.y() - o.p0.y());
    const double Hp = o.p3.y() == o.p0.y() ? std::abs(o.p3.x() - o.p0.x()) : (o.p3.y() - o.p0.y()) / o.cosT;
    if (!(W > 0) || !isFiniteValue(Hp) || m_nPixelWidth <= 0 || m_nPixelHeight <= 0)
        return;
    const QSizeF drawn = PlaceholderPictureSize(W, Hp, m_nPixelWidth, m_nPixelHeight, m_bPlaceholderFit);
    const double w = drawn.width(), h = drawn.height();
    // Centred on the frame along both axes.
    const QPointF p0 = o.p0 + o.along((W - w) / 2) + o.across((Hp - h) / 2);
    RateObjectQuality(this);
    if (!m_pPreview)
        return;
    g.save();
    g.setClipPath(m_path.toPainterPath(), Qt::IntersectClip);
    qb::drawImageOnPoints(g, *m_pPreview, m_pPreview->rect(), p0, p0 + o.along(w), p0 + o.across(h),
                          output ? qb::Interpolation::NearestNeighbor : qb::Interpolation::Bilinear);
    g.restore();
}

int CPictureObj::CaptionPoints(const QString &text, int widthMargin, int boxWidth, int boxHeight)
{
    // The largest size from 200 points down at which the caption fits with
    // its margins (or is narrower than 5 units, or is 5 points); the size
    // drawn is one below it. A caption grows with its size, so the sizes that
    // stop the search are all those below some size, found by halving: a first
    // paint of placeholders otherwise loaded a font engine for each of up to
    // two hundred sizes.
    auto stops = [&](int points) {
        if (points <= 5)
            return true;
        const CaptionMetrics m = captionMetrics(text, points);
        return m.advance < 5 || !(m.advance + widthMargin > boxWidth || m.height + 40 > boxHeight);
    };
    int low = 5, high = 200; // stops(low) holds; the answer lies in [low, high]
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (stops(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low - 1;
}

void CPictureObj::DrawCaption(QPainter &g, const QString &text, int widthMargin, double angle) const
{
    if (text.isEmpty())
        return;
    const int size = CaptionPoints(text, widthMargin, m_rcBounds.Width(), m_rcBounds.Height());
    const QFont font = captionFont(size);
    const CaptionMetrics fm = captionMetrics(text, size);
    const QPointF centre(m_rcBounds.Width() / 2.0 + m_rcBounds.left, m_rcBounds.Height() / 2.0 + m_rcBounds.top);
    QPainterPath glyphs;
    glyphs.addText(QPointF(centre.x() - fm.advance / 2, centre.y() - fm.height / 2 + fm.ascent), font, text);
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setTransform(turnAbout(boundsCentre(m_rcBounds), angle), true);
    g.fillPath(glyphs, QColor(0, 0, 0, 150));
    g.restore();
}

void CPictureObj::DrawMissingMark(QPainter &g, const PlaceholderCaptions &captions) const
{
    // Not the empty frame's "drag a picture here": the user would take the
    // picture for never placed and learn of it only when packing refuses it.
    // A red edge, the file's name and a word for why it does not show.
    const Outline o(m_path);
    const QPainterPath outline = m_path.toPainterPath();
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setClipPath(outline, Qt::IntersectClip);
    QPen edge(QColor(200, 0, 0), 2 * qb::deviceToLogical(g, 3).width());
    edge.setJoinStyle(Qt::MiterJoin);
    g.strokePath(outline, edge);

    QString file = MissingFile();
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    const bool damaged = m_nDamage != qb::PictureFault::None;
    const QString word = damaged ? captions.damaged : captions.missing;
    // Two lines in the middle, each at most a quarter of the frame high, so
    // that the frame still reads as an empty one around them.
    const int W = m_rcBounds.Width(), H = m_rcBounds.Height();
    int size = CaptionPoints(word, 140, W, H / 4);
    if (!name.isEmpty())
        size = std::min(size, CaptionPoints(name, 140, W, H / 4));
    size = std::max(size, 4);
    const QFont font = captionFont(size);
    const QPointF centre(W / 2.0 + m_rcBounds.left, H / 2.0 + m_rcBounds.top);
    g.setTransform(turnAbout(boundsCentre(m_rcBounds), o.thetaDeg), true);
    auto line = [&](const QString &text, double top, const QColor &colour) {
        const CaptionMetrics fm = captionMetrics(text, size);
        QPainterPath glyphs;
        glyphs.addText(QPointF(centre.x() - fm.advance / 2, top + fm.ascent), font, text);
        g.fillPath(glyphs, colour);
        return fm.height;
    };
    const double height = captionMetrics(word, size).height;
    if (!name.isEmpty())
        line(name, centre.y() - height, QColor(0, 0, 0, 170));
    line(word, name.isEmpty() ? centre.y() - height / 2 : centre.y(), QColor(200, 0, 0));
    g.restore();
}

void CPictureObj::DrawTextPart(QPainter &g, bool output, const PlaceholderCaptions &captions)
{
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!m_bPlaceholder) {
        m_bFineScaling = false;
        if (!output && m_nQuality == 2)
            DrawUnturnedIcon(g, IconQualityPoor);
        g.fillPath(m_path.toPainterPath(), qb::colorFromRef(m_crText));
    } else if (!output) {
        g.fillPath(m_path.toPainterPath(), QColor(60, 60, 60, 150));
        DrawCaption(g, captions.text, 200, m_nAngle);
    }
    g.restore();
}

void CPictureObj::DrawCornerIcon(QPainter &g) const
{
    const QImage &icon = QualityIcon(QualityIconForLevel(m_nQuality));
    if (icon.isNull() || m_path.pointCount() < 4)
        return;
    const Outline o(m_path);
    const double iw = qb::deviceToLogical(g, 16).width();
    const QTransform turn = turnAbout(o.p1, o.thetaDeg);
    const QPointF lt = turn.map(QPointF(o.p1.x() - iw, o.p1.y()));
    const QPointF lb = turn.map(QPointF(o.p1.x() - iw, o.p1.y() + iw));
    qb::drawImageOnPoints(g, icon, icon.rect(), lt, o.p1, lb, qb::Interpolation::NearestNeighbor);
}

void CPictureObj::DrawUnturnedIcon(QPainter &g, int resourceId) const
{
    const QImage &icon = QualityIcon(resourceId);
    if (icon.isNull())
        return;
    const QSizeF s = qb::deviceToLogical(g, 16);
    const QPointF lt(m_rcBounds.right - s.width(), m_rcBounds.top);
    qb::drawImageOnPoints(g, icon, icon.rect(), lt, lt + QPointF(s.width(), 0), lt + QPointF(0, s.height()),
                          qb::Interpolation::NearestNeighbor);
}

void CPictureObj::DrawQualityIcon(QPainter *dc, bool show) const
{
    if (!dc || !show || m_bBackground || m_bPlaceholder)
        return;
    DrawCornerIcon(*dc);
}
