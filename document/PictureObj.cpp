#include "document/PictureObj.h"

#include "platform/Graphics.h"
#include "platform/ImageLoader.h"
#include "platform/PictureVerdicts.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <limits>

CPictureObj::CPictureObj() = default;
CPictureObj::~CPictureObj() = default;

void CPictureObj::SetText(TextAttributes attrs)
{
    m_strFontName = std::move(attrs.fontName);
    m_strText = std::move(attrs.text);
    m_nFontSize = attrs.fontSize;
    m_nTextStyle = attrs.textStyle;
    m_crText = attrs.color;
}

qb::GpStatus CPictureObj::SetPath(const qb::GraphicsPath *path)
{
    m_path.clearPoints();
    m_path.setFillMode(qb::FillMode::Winding);
    if (!path)
        return qb::GpStatus::InvalidParameter;
    m_path.addPath(*path);
    return qb::GpStatus::Ok;
}

bool CPictureObj::SetCorners(QPointF p0, QPointF p1, QPointF p2, QPointF p3)
{
    m_path.clearPoints();
    m_path.addLine(p0, p1);
    m_path.addLine(p2, p3);
    m_path.closeFigure();
    return true;
}

void CPictureObj::FreeImage()
{
    if (m_bPlaceholder || m_bText)
        return;
    m_pPreview.reset();
}

QSize CPictureObj::PreviewSize(int pixelWidth, int pixelHeight)
{
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return QSize();
    // Single precision and truncation as the preview has always been sized, so
    // 333 x 1000 gives 1501 rows.
    const float scale = float(pixelWidth) / float(kPreviewWidth);
    const float height = float(pixelHeight) / scale;
    if (height > float(kMaxPreviewSide)) {
        // A very tall picture would ask for a preview of gigabytes: keep its
        // proportion at a capped height instead.
        const double width = double(kMaxPreviewSide) * pixelWidth / pixelHeight;
        return QSize(std::max(1, int(width)), kMaxPreviewSide);
    }
    return QSize(kPreviewWidth, std::max(1, int(height)));
}

ColorMatrix5 CPictureObj::GetColorMatrix() const
{
    ColorMatrix5 cm;
    const float factor = m_nContrast * 0.05f;
    const float offset = m_nBrightness * 0.05f;
    for (int i = 0; i < 3; ++i) {
        cm.m[i][i] = factor;
        cm.m[4][i] = offset;
    }
    cm.m[4][3] = 0.0001f;
    return cm;
}

int CPictureObj::LoadPicture(const QString &path, qb::PictureStatus *status)
{
    PreparedPicture prepared = PreparePicture(path, GetColorMatrix());
    if (status)
        *status = prepared.status;
    return AdoptPicture(std::move(prepared));
}

bool CPictureObj::PreparedPicture::Damaged() const
{
    return (status.fault == qb::PictureFault::Incomplete || status.fault == qb::PictureFault::Undecodable) &&
           !PreviewSize(status.size.width(), status.size.height()).isEmpty();
}

CPictureObj::PreparedPicture CPictureObj::PreparePicture(const QString &path, const ColorMatrix5 &cm)
{
    PreparedPicture out;
    out.path = path;
    const QSize pixels = qb::imageFileSize(path, &out.status);
    const QSize previewSize = PreviewSize(pixels.width(), pixels.height());
    if (previewSize.isEmpty()) {
        if (out.status.ok())
            out.status.fault = qb::PictureFault::NotPicture;
        return out;
    }
    const SourceIdentity file = qb::pictureFileIdentity(path);
    QImage preview = DecodePreviewPicture(path, previewSize, PreviewUser::Page, &out.status);
    if (preview.isNull())
        return out;
    // Packing an order takes this verdict rather than decoding the file again.
    qb::rememberSoundPictureIfUnchanged(path, file);
    preview = qb::applyColorMatrix(std::move(preview), cm.m).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (preview.isNull())
        return out;
    out.pixels = pixels;
    out.preview = std::move(preview);
    return out;
}

CPictureObj::PreparedPicture CPictureObj::CheckPicture(const QString &path)
{
    PreparedPicture out;
    out.path = path;
    const QSize pixels = qb::imageFileSize(path, &out.status);
    const QSize previewSize = PreviewSize(pixels.width(), pixels.height());
    // The preview's own decode, so that "decodes" means what it means there.
    const SourceIdentity file = qb::pictureFileIdentity(path);
    if (previewSize.isEmpty() || qb::loadImageFileScaledStatus(path, previewSize, &out.status).isNull())
        return out;
    // Packing an order takes this verdict rather than decoding the file again.
    qb::rememberSoundPictureIfUnchanged(path, file);
    out.pixels = pixels;
    return out;
}

int CPictureObj::AdoptPicture(PreparedPicture prepared)
{
    if (prepared.preview.isNull() || prepared.pixels.isEmpty())
        return 0;
    m_strPicturePath = prepared.path;
    m_nPixelWidth = prepared.pixels.width();
    m_nPixelHeight = prepared.pixels.height();
    m_rcCrop = QRect(0, 0, m_nPixelWidth, m_nPixelHeight);
    m_pPreview = std::make_unique<QImage>(std::move(prepared.preview));
    m_strLoadedPath = prepared.path;
    m_bMissing = false;
    m_nDamage = qb::PictureFault::None;
    return 1;
}

int CPictureObj::AdoptDamagedPicture(const PreparedPicture &prepared)
{
    if (!prepared.Damaged())
        return 0;
    m_strPicturePath = prepared.path;
    m_strLoadedPath = prepared.path;
    m_nPixelWidth = prepared.status.size.width();
    m_nPixelHeight = prepared.status.size.height();
    m_rcCrop = QRect(0, 0, m_nPixelWidth, m_nPixelHeight);
    m_pPreview.reset();
    m_bPlaceholder = true;
    m_bMissing = true;
    m_nDamage = prepared.status.fault;
    return 1;
}

CPictureObj::PreparedPicture CPictureObj::ProbePicture(const QString &path)
{
    PreparedPicture out;
    out.path = path;
    const QSize pixels = qb::imageFileSize(path);
    if (!PreviewSize(pixels.width(), pixels.height()).isEmpty())
        out.pixels = pixels;
    return out;
}

bool CPictureObj::FoundSound(const QString &path) { return qb::knownSoundPicture(qb::pictureFileIdentity(path)); }

int CPictureObj::AdoptProbedPicture(const PreparedPicture &probed)
{
    if (probed.pixels.isEmpty())
        return 0;
    m_strPicturePath = probed.path;
    m_nPixelWidth = probed.pixels.width();
    m_nPixelHeight = probed.pixels.height();
    m_rcCrop = QRect(0, 0, m_nPixelWidth, m_nPixelHeight);
    m_pPreview.reset();
    m_strLoadedPath = probed.path;
    m_bMissing = false;
    m_nDamage = qb::PictureFault::None;
    return 1;
}

bool CPictureObj::TakePreview(const PreparedPicture &prepared)
{
    if (prepared.preview.isNull() || !PreviewPending() || m_strPicturePath != prepared.path)
        return false;
    // The crop read from the project stays: it is in the picture's pixels,
    // which the header gave already.
    m_pPreview = std::make_unique<QImage>(prepared.preview);
    return true;
}

int CPictureObj::ReloadPicture(bool flag)
{
    if (!flag)
        LoadPicture(m_strPicturePath);
    return 1;
}

CPictureObj *CPictureObj::CopyTo(CPictureObj *target) const
{
    if (!target || target == this)
        return target;
    CPictureObj &t = *target;
    t.m_nReserved1 = m_nReserved1;
    t.m_nReserved2 = m_nReserved2;
    t.m_strPicturePath = m_strPicturePath;
    t.m_strLoadedPath = m_strLoadedPath;
    t.m_nFlip = m_nFlip;
    t.m_nAngle = m_nAngle;
    t.m_bBackground = m_bBackground;
    t.m_bFit = m_bFit;
    t.m_bPlaceholderFit = m_bPlaceholderFit;
    // The copy shares the preview's pixels (QImage is implicitly shared): an
    // undo snapshot then costs what the edit changed, not a copy of every
    // picture on the page, and whichever side paints into its image later
    // detaches first.
    if (m_pPreview && !m_pPreview->isNull())
        t.m_pPreview = std::make_unique<QImage>(*m_pPreview);
    t.m_path.clearPoints();
    t.m_path.setFillMode(qb::FillMode::Winding);
    t.m_path.addPath(m_path);
    t.m_bPlaceholder = m_bPlaceholder;
    t.m_bMissing = m_bMissing;
    t.m_nDamage = m_nDamage;
    t.m_strFontName = m_strFontName;
    t.m_strText = m_strText;
    t.m_nFontSize = m_nFontSize;
    t.m_nTextStyle = m_nTextStyle;
    t.m_crText = m_crText;
    t.m_bText = m_bText;
    t.m_bMarked = m_bMarked;
    t.m_bVisible = m_bVisible;
    t.m_nQuality = m_nQuality;
    t.m_rcBounds = m_rcBounds;
    t.m_rcArea = m_rcArea;
    t.m_rcCrop = m_rcCrop;
    t.m_nPixelWidth = m_nPixelWidth;
    t.m_nPixelHeight = m_nPixelHeight;
    t.m_nReserved3 = m_nReserved3;
    t.m_bFineScaling = m_bFineScaling;
    t.m_nContrast = m_nContrast;
    t.m_nBrightness = m_nBrightness;
    t.m_crFrame = m_crFrame;
    t.m_nFrameInset = m_nFrameInset;
    t.m_nFrameWidth = m_nFrameWidth;
    t.m_nFrameReserved = m_nFrameReserved;
    t.m_bReservedFlag = m_bReservedFlag;
    return target;
}

namespace {

// The style less its alignment value, and the alignment it stands for.
int styleWithoutAlignment(int s, qb::TextAlign *align = nullptr, bool *justify = nullptr)
{
    qb::TextAlign a = qb::TextAlign::Near;
    bool j = false;
    if (s >= TextAlignJustify) {
        j = true;
        s -= TextAlignJustify;
    } else if (s >= TextAlignRight) {
        a = qb::TextAlign::Far;
        s -= TextAlignRight;
    } else if (s < TextAlignCenter) {
        if (s >= TextAlignLeft)
            s -= TextAlignLeft;
    } else {
        a = qb::TextAlign::Center;
        s -= TextAlignCenter;
    }
    if (align)
        *align = a;
    if (justify)
        *justify = j;
    return s;
}

bool angleIn(int angle, std::initializer_list<int> values)
{
    for (int v : values)
        if (angle == v)
            return true;
    return false;
}

} // namespace

bool CPictureObj::LinesLeftOut() const
{
    if (!m_bText || m_strText.isEmpty())
        return false;
    CPictureObj probe;
    CopyTo(&probe);
    probe.BuildTextPath();
    return probe.TextLeftOut();
}

int CPictureObj::BuildTextPath()
{
    const QRectF box(m_rcBounds.left, m_rcBounds.top, m_rcArea.Width(), m_rcArea.Height());
    qb::TextAlign align;
    bool justify;
    int style = styleWithoutAlignment(m_nTextStyle, &align, &justify);
    const QString text = justify ? JustifyText() : m_strText;

    // A style the font lacks is raised step by step, and the raised value stays.
    // Only whole lines are laid out: a line that would reach below the box is
    // left out rather than drawn across the frame's edge, and the text is marked
    // as not fitting.
    auto layOut = [&](qb::GraphicsPath &path, const QRectF &rect, bool *leftOut, bool wholeLines = true) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (path.addString(text, m_strFontName, style, m_nFontSize, rect, align, wholeLines, leftOut) ==
                qb::GpStatus::Ok)
                return;
            // A style read from a file may be the largest int: it cannot be raised.
            if (attempt < 2 && m_nTextStyle < std::numeric_limits<int>::max()) {
                ++style;
                ++m_nTextStyle;
            }
        }
    };
    m_path.setFillMode(qb::FillMode::Winding);
    bool cut = false;
    qb::GraphicsPath lines;
    layOut(lines, box, &cut);
    const bool noLine = lines.isEmpty();
    m_path.addPath(lines);
    // A line taller than its frame whose letters all lie inside it (a spine
    // text fitted to the spine's width: the line's room for accents and
    // descenders is wider than the strip) is printed whole, so nothing is cut.
    bool shownWhole = false;
    if (cut && noLine) {
        // Not even the first line fits (a frame made smaller, a format changed):
        // rather than nothing, what of that line lies inside the frame.
        // Every line of the text, laid out without a bottom: a second line
        // below the frame is left out however the first one fits.
        qb::GraphicsPath all;
        layOut(all, QRectF(box.left(), box.top(), box.width(), 0), nullptr);
        const QPainterPath letters = all.toPainterPath();
        shownWhole = !letters.isEmpty() && box.contains(letters.boundingRect());
        if (shownWhole) {
            m_path.addPainterPath(letters);
        } else {
            qb::GraphicsPath first;
            layOut(first, box, nullptr, false);
            QPainterPath frame;
            frame.addRect(box);
            m_path.addPainterPath(first.toPainterPath().intersected(frame));
        }
    }

    // The measuring layout: whether every line fits. It runs after the glyphs'
    // layout and raises a style the font lacks once more; saved projects hold
    // the style so raised, so the order stays.
    bool leftOut = false;
    qb::GraphicsPath measure;
    layOut(measure, box, &leftOut);
    m_nQuality = leftOut && !shownWhole ? 2 : 0;

    const QPointF corner(m_rcBounds.left, m_rcBounds.top);
    QTransform turn;
    turn.translate(corner.x(), corner.y());
    turn.rotate(m_nAngle);
    turn.translate(-corner.x(), -corner.y());
    m_path.transform(turn);

    const QRectF b = m_path.bounds();
    const int a = m_nAngle;
    if (angleIn(a, {0, 360, 720, 1080, -360, -720, -1080})) {
        // already in place
    } else if (angleIn(a, {90, -270, 450, -630})) {
        m_path.translate(m_rcBounds.left - b.x(), 0);
    } else if (angleIn(a, {-90, 270, -450, 630})) {
        m_path.translate(m_rcBounds.left - b.x(), m_rcBounds.Height());
    } else if (angleIn(a, {180, 540, 900, 1260, -180, -540, -900, -1260})) {
        m_path.translate(m_rcBounds.Width(), m_rcBounds.top - b.y());
    } else {
        m_path.translate(m_rcBounds.left - b.x(), m_rcBounds.top - b.y());
    }
    return 0;
}

QString CPictureObj::JustifyText() const
{
    if (m_nFontSize <= 0)
        return m_strText; // nothing can be measured, so nothing can be widened
    const int style = styleWithoutAlignment(m_nTextStyle);
    const qreal W = m_rcArea.Width();
    auto width = [&](const QString &s) { return qb::measureTextWidth(s, m_strFontName, style, m_nFontSize); };
    auto endsWithBreak = [](const QString &s) { return s.endsWith(QLatin1Char('\n')); };

    // Words; one that holds a carriage return ends its line.
    QStringList words;
    const QString source = m_strText.trimmed() + QLatin1Char(' ');
    for (QString w : source.split(QRegularExpression(QStringLiteral("[ \t\n]")), Qt::SkipEmptyParts)) {
        if (w.contains(QLatin1Char('\r'))) {
            qsizetype i = 0;
            while (i < w.size() && w[i].isSpace() && w[i] != QLatin1Char('\r'))
                ++i;
            w = w.mid(i) + QLatin1Char('\n');
        }
        words << w;
    }
    if (words.isEmpty())
        return m_strText;

    // Greedy filling of lines.
    QStringList lines;
    auto storeLine = [&](QString line) {
        QString brk;
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) {
            brk.prepend(line.back());
            line.chop(1);
        }
        lines << line.trimmed() + brk;
    };
    qsizetype i = 0;
    while (i < words.size()) {
        QStringList cand{words[i]};
        qsizetype next = i + 1;
        qreal measured = width(cand.join(QLatin1Char(' ')).trimmed());
        bool hasBreak = endsWithBreak(cand.last());
        while (measured < W && !hasBreak && next < words.size()) {
            cand << words[next++];
            measured = width(cand.join(QLatin1Char(' ')).trimmed());
            hasBreak = endsWithBreak(cand.last());
        }
        if (hasBreak || (next == words.size() && measured < W) || cand.size() == 1) {
            storeLine(cand.join(QLatin1Char(' ')));
            i = next;
        } else {
            cand.removeLast();
            storeLine(cand.join(QLatin1Char(' ')));
            i = next - 1;
        }
    }

    // Widen every line but the last, and those that end at a line break.
    QString result;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        QString line = lines[k];
        if (k == lines.size() - 1) {
            result += line;
            break;
        }
        if (endsWithBreak(line)) {
            result += line;
            continue;
        }
        int g = 1;
        qsizetype p = 0;
        // Each pass adds one blank; the line's length bounds the passes, so a
        // box that no widening can fill ends the loop too.
        const qsizetype limit = line.size() + 4 * qsizetype(W) + 64;
        for (qsizetype pass = 0; pass < limit; ++pass) {
            if (line.indexOf(QLatin1Char(' '), 1) < 0)
                break;
            const qsizetype run = line.indexOf(QString(g, QLatin1Char(' ')), p);
            if (run < 0) {
                p = 0;
                ++g;
            } else {
                line.insert(run, QLatin1Char(' '));
                p = run + g + 2;
            }
            if (width(line) >= W)
                break;
        }
        if (line.indexOf(QLatin1Char(' '), 1) >= 0)
            line.remove(line.indexOf(QLatin1Char(' ')), 1);
        result += line + QLatin1Char(' ');
    }
    return result;
}

void SetTurnedCorners(CPictureObj &obj, const PageRect &r, double angle)
{
    const QPointF c(r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(angle);
    t.translate(-c.x(), -c.y());
    obj.SetCorners(t.map(QPointF(r.left, r.top)), t.map(QPointF(r.right, r.top)), t.map(QPointF(r.right, r.bottom)),
                   t.map(QPointF(r.left, r.bottom)));
}

int RateQuality(double placedWidth, double placedHeight, int pixelWidth, int pixelHeight)
{
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return 0;
    const double h = std::abs(placedHeight) / pixelHeight;
    const double w = std::abs(placedWidth) / pixelWidth;
    if (h >= 3.0 || w >= 3.0)
        return 2;
    if (h > 1.5 || w > 1.5)
        return 1;
    return 0;
}

QRect CropToFrame(int pixelWidth, int pixelHeight, double frameWidth, double frameHeight)
{
    if (pixelWidth <= 0 || pixelHeight <= 0 || frameWidth <= 0 || frameHeight <= 0)
        return QRect(0, 0, pixelWidth, pixelHeight);
    if (double(pixelHeight) / pixelWidth > frameHeight / frameWidth)
        return QRect(0, 0, pixelWidth, int(pixelWidth * frameHeight / frameWidth));
    return QRect(0, 0, int(pixelHeight * frameWidth / frameHeight), pixelHeight);
}

QSizeF FrameSides(const qb::GraphicsPath &path)
{
    if (path.pointCount() < 4)
        return QSizeF();
    // Measured on the corners as a project file keeps them, in single
    // precision: a photo sized to just 1.5 page units a pixel and turned was
    // marked one way while edited and the other once opened again.
    auto stored = [&](int i) {
        const QPointF p = path.point(i);
        return QPointF(double(float(p.x())), double(float(p.y())));
    };
    const QPointF p0 = stored(0), p1 = stored(1), p3 = stored(3);
    const double t = std::atan2(p1.y() - p0.y(), p1.x() - p0.x());
    // Read off the turned sides without the rounding of a square root where a side is level.
    const double w = p1.y() == p0.y() ? std::abs(p1.x() - p0.x()) : std::abs((p1.y() - p0.y()) / std::sin(t));
    const double h = p3.y() == p0.y() ? std::abs(p3.x() - p0.x()) : std::abs((p3.y() - p0.y()) / std::cos(t));
    return QSizeF(w, h);
}

QSizeF PlaceholderPictureSize(double frameWidth, double frameHeight, int pixelWidth, int pixelHeight, bool fit)
{
    if (pixelWidth <= 0 || pixelHeight <= 0 || !(frameWidth > 0))
        return QSizeF();
    const double r = double(pixelHeight) / pixelWidth;
    const double a = frameHeight / frameWidth;
    // Fitted, the picture's longer side meets the frame; filling, its shorter one.
    if ((r > a) == fit)
        return QSizeF(frameHeight / r, frameHeight);
    return QSizeF(frameWidth, frameWidth * r);
}

int PrintQualityLevel(const CPictureObj &obj)
{
    if (obj.m_bText || obj.m_nPixelWidth <= 0 || obj.m_nPixelHeight <= 0 || obj.m_path.pointCount() < 4)
        return -1;
    // Rated is what is printed: page units per picture pixel where the whole
    // picture is drawn, whatever part of it the frame or the page shows.
    const QSizeF sides = FrameSides(obj.m_path);
    if (obj.m_bPlaceholder) {
        const QSizeF drawn =
            PlaceholderPictureSize(sides.width(), sides.height(), obj.m_nPixelWidth, obj.m_nPixelHeight, obj.m_bPlaceholderFit);
        return RateQuality(drawn.width(), drawn.height(), obj.m_nPixelWidth, obj.m_nPixelHeight);
    }
    if (obj.m_bBackground) {
        // Drawn onto its outline; its bounds, the page or a half of it, only
        // clip it: a fitted picture leaves the rest of them empty.
        return RateQuality(sides.width(), sides.height(), obj.m_nPixelWidth, obj.m_nPixelHeight);
    }
    // The crop spread over the frame: a picture cropped to half its width
    // shows half its pixels across the same frame.
    const QRect crop = obj.m_rcCrop;
    const int shownWidth = crop.width() > 0 ? crop.width() : obj.m_nPixelWidth;
    const int shownHeight = crop.height() > 0 ? crop.height() : obj.m_nPixelHeight;
    return RateQuality(sides.width(), sides.height(), shownWidth, shownHeight);
}

void RateObjectQuality(CPictureObj *obj)
{
    if (!obj)
        return;
    const int level = PrintQualityLevel(*obj);
    if (level >= 0)
        obj->m_nQuality = level;
}

void FitPictureToFrame(CPictureObj &obj)
{
    if (obj.m_path.pointCount() < 4)
        return;
    const QSizeF sides = FrameSides(obj.m_path);
    obj.m_rcCrop = CropToFrame(obj.m_nPixelWidth, obj.m_nPixelHeight, sides.width(), sides.height());
    RateObjectQuality(&obj);
}
