#include "document/PictureObjList.h"

#include "platform/Graphics.h"
#include "platform/ImageLoader.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <list>
#include <mutex>
#include <vector>

namespace {

const char *const kMonths[13] = {"",    "Januar", "Februar",   "März",    "April",    "Mai",     "Juni",
                                 "Juli", "August", "September", "Oktober", "November", "Dezember"};
const char *const kWeekdays[8] = {"", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

// Marker words in the right name: the left name then covers the whole page.
bool isWholePageMarker(const QString &right)
{
    return right == QLatin1String("Umschlag") || right == QLatin1String("Seite");
}

// The pages of a theme name a few files between them, so a background file
// is decoded once and shared, not once per page. A file is known by its name,
// time and length: one changed on disk is decoded again, and one changed in
// the last two seconds is not shared at all, since a second change within the
// clock's tick could leave the time and length as they were.
struct BackgroundFile {
    QString name;
    std::filesystem::file_time_type modified;
    std::uintmax_t length = 0;
    bool settled = false; // may be shared

    explicit BackgroundFile(const QString &file) : name(file)
    {
        std::error_code ec;
        const std::filesystem::path path(file.toStdString());
        modified = std::filesystem::last_write_time(path, ec);
        length = ec ? 0 : std::filesystem::file_size(path, ec);
        settled = !ec && modified < std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
    }
    bool operator==(const BackgroundFile &o) const
    {
        return name == o.name && modified == o.modified && length == o.length;
    }
};

// A background file decoded at a given size: a book of a hundred themed pages
// otherwise decoded the same two pictures a hundred times while it opened, and
// again for every sheet of its PDF proof. The cache is bounded by bytes and
// keeps no large picture, so full-resolution output never enters it.
QImage sharedBackgroundDecode(const QString &name, QSize size)
{
    struct Entry {
        BackgroundFile file;
        QSize size;
        QImage image;
    };
    static constexpr qsizetype kBudget = 24 << 20;
    static std::mutex mutex;
    static std::list<Entry> entries; // the most recently used first
    static qsizetype held = 0;

    const BackgroundFile file(name);
    if (file.settled) {
        const std::lock_guard lock(mutex);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->file == file && it->size == size) {
                entries.splice(entries.begin(), entries, it);
                return it->image;
            }
    }
    QImage image = qb::loadImageFileScaled(name, size);
    if (!file.settled || image.isNull() || image.sizeInBytes() > kBudget / 4)
        return image;
    const std::lock_guard lock(mutex);
    entries.push_front({file, size, image});
    held += image.sizeInBytes();
    while (held > kBudget && !entries.empty()) {
        held -= entries.back().image.sizeInBytes();
        entries.pop_back();
    }
    return image;
}

// What pages show while any of them shows it, shared between them and kept
// no longer than the last one holds it. Known by the files it is made of and
// the way it is made of them (`how`); made anew when a file changed on disk or
// is too fresh to be known by its time.
template <class Make>
QImage sharedWhileShown(const QString (&names)[2], int how, Make make)
{
    struct Entry {
        BackgroundFile files[2];
        int how;
        QImage image;
    };
    static std::mutex mutex;
    static std::vector<Entry> entries;

    const BackgroundFile files[2] = {BackgroundFile(names[0]), BackgroundFile(names[1])};
    const bool settled = files[0].settled && (names[1].isEmpty() || files[1].settled);
    {
        const std::lock_guard lock(mutex);
        // Detached: the last page showing it has let it go.
        std::erase_if(entries, [](const Entry &e) { return e.image.isDetached(); });
        if (settled)
            for (const Entry &e : entries)
                if (e.how == how && e.files[0] == files[0] && e.files[1] == files[1])
                    return e.image;
    }
    QImage image = make();
    if (settled && !image.isNull()) {
        const std::lock_guard lock(mutex);
        entries.push_back({{files[0], files[1]}, how, image});
    }
    return image;
}

// A cover or page picture ("Umschlag", "Seite") is shown at its own size, and
// a calendar's months or a card's pages name the same one. While any page
// holds it the others share that decode, where each used to hold a copy:
// thirteen months of a print-size theme held 880 MB.
QImage sharedWholeBackground(const QString &name)
{
    const QString names[2] = {name, QString()};
    return sharedWhileShown(names, -1, [&] { return qb::loadImageFile(name); });
}

// The height of a W x H picture drawn 250 pixels wide, in single precision and
// truncated; at least one row and never more than a preview may hold (the image
// is stretched onto the page anyway, so capping costs no proportion).
int scaledHalfHeight(QSize s)
{
    const float scale = float(s.width()) / 250.0f;
    const float h = float(s.height()) / scale;
    if (!(h >= 1.0f))
        return 1;
    return h > float(CPictureObj::kMaxPreviewSide) ? CPictureObj::kMaxPreviewSide : int(h);
}

std::unique_ptr<QImage> newCanvas(int w, int h)
{
    auto img = std::make_unique<QImage>(w, h, QImage::Format_ARGB32_Premultiplied);
    if (img->isNull())
        return nullptr;
    img->fill(Qt::transparent);
    return img;
}

} // namespace

CPictureObjList::CPictureObjList()
{
    for (int i = 0; i < 13; ++i)
        m_astrMonthNames[i] = QString::fromUtf8(kMonths[i]);
    for (int i = 0; i < 8; ++i)
        m_astrWeekdayNames[i] = QString::fromUtf8(kWeekdays[i]);
    m_objects.reserve(10);
}

CPictureObjList::~CPictureObjList()
{
    m_pBackgroundImage.reset();
    DeleteAll();
}

CPictureObj *CPictureObjList::GetAt(int indexFromHead) const
{
    if (indexFromHead < 0 || indexFromHead >= GetCount())
        return nullptr;
    return m_objects[size_t(indexFromHead)].get();
}

CPictureObj *CPictureObjList::AddHead(std::unique_ptr<CPictureObj> obj)
{
    return InsertAt(0, std::move(obj));
}

CPictureObj *CPictureObjList::AddTail(std::unique_ptr<CPictureObj> obj)
{
    return InsertAt(GetCount(), std::move(obj));
}

CPictureObj *CPictureObjList::InsertAt(int indexFromHead, std::unique_ptr<CPictureObj> obj)
{
    if (!obj)
        return nullptr;
    indexFromHead = std::clamp(indexFromHead, 0, GetCount());
    CPictureObj *raw = obj.get();
    m_objects.insert(m_objects.begin() + indexFromHead, std::move(obj));
    return raw;
}

int CPictureObjList::IndexOf(const CPictureObj *obj) const
{
    for (size_t i = 0; i < m_objects.size(); ++i)
        if (m_objects[i].get() == obj)
            return int(i);
    return -1;
}

std::vector<CPictureObj *> CPictureObjList::Objects() const
{
    std::vector<CPictureObj *> out;
    out.reserve(m_objects.size());
    for (const auto &o : m_objects)
        out.push_back(o.get());
    return out;
}

void CPictureObjList::DeleteAll()
{
    for (auto &o : m_objects)
        o->FreeImage();
    m_objects.clear();
}

void CPictureObjList::SetMonthAndDayNames(const QString (&months)[13], const QString (&weekdays)[8],
                                          const QString &weekNumberForm)
{
    m_strWeekNumberForm = weekNumberForm;
    m_astrMonthNames[0].clear();
    m_astrWeekdayNames[0].clear();
    for (int i = 1; i <= 12; ++i)
        m_astrMonthNames[i] = months[i];
    for (int i = 1; i <= 7; ++i)
        m_astrWeekdayNames[i] = weekdays[i];
}

void CPictureObjList::CopyTo(CPictureObjList *dest, int productType) const
{
    if (!dest || dest == this)
        return;
    if (productType != ProductCards) {
        dest->m_clrBackground = m_clrBackground;
        dest->m_strBackgroundLeft = m_strBackgroundLeft;
        dest->m_strBackgroundRight = m_strBackgroundRight;
        dest->m_nDesign = m_nDesign;
        dest->m_rcBackground = m_rcBackground;
        // Shared like the pictures' previews: unchanged pixels are not copied.
        dest->m_pBackgroundImage = m_pBackgroundImage ? std::make_unique<QImage>(*m_pBackgroundImage) : nullptr;
        dest->m_bBackgroundPending = m_bBackgroundPending;
        dest->m_bOutputBuilt = m_bOutputBuilt;
        dest->m_outputDecodeSizes[0] = m_outputDecodeSizes[0];
        dest->m_outputDecodeSizes[1] = m_outputDecodeSizes[1];
    } else if (dest->m_bFullResolution != m_bFullResolution) {
        // A card keeps its own background, composed again in the mode it takes.
        dest->m_pBackgroundImage.reset();
        dest->m_bBackgroundPending = true;
        dest->m_bOutputBuilt = false;
    }
    dest->m_bFullResolution = m_bFullResolution;
    dest->DeleteAll();
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
        auto copy = std::make_unique<CPictureObj>();
        (*it)->CopyTo(copy.get());
        dest->AddHead(std::move(copy));
    }
}

void CPictureObjList::ClearMarks()
{
    for (auto &o : m_objects)
        o->m_bMarked = 0;
}

CPictureObj *CPictureObjList::GetMarkedObject() const
{
    for (const auto &o : m_objects)
        if (o->m_bMarked)
            return o.get();
    return nullptr;
}

CPictureObj *CPictureObjList::HitTest(QPoint point, int margin, bool textOnly) const
{
    for (const auto &o : m_objects) {
        if (textOnly && !o->m_bText)
            continue;
        PageRect r = o->GetBoundsRect();
        r.NormalizeRect();
        r.InflateRect(margin);
        if (r.PtInRect(point))
            return o.get();
    }
    return nullptr;
}

CPictureObj *CPictureObjList::GetObjectFromBack(int index) const
{
    return GetAt(GetCount() - 1 - index);
}

bool CPictureObjList::RemoveObject(CPictureObj *obj)
{
    const int i = IndexOf(obj);
    if (i < 0)
        return false;
    (void)m_objects[size_t(i)].release(); // ownership passes to the caller
    m_objects.erase(m_objects.begin() + i);
    return true;
}

PageRect CPictureObjList::GetObjectsBounds() const
{
    PageRect u;
    for (const auto &o : m_objects)
        u = u.United(o->GetBoundsRect());
    return u;
}

// Which pictures an output background is composed of, and the size each is
// decoded at. Each picture covers the whole page rectangle (a cover) or half
// of it: the composed image is stretched onto the rectangle.
struct CPictureObjList::OutputPlan {
    enum Kind { Plain, Whole, Halves, LeftOnly, RightOnly } kind = Plain;
    QString names[2];
    QSize sizes[2];
};

bool CPictureObjList::IsPlainBackground(const QString &left, const QString &right)
{
    return left.isEmpty() && (right.isEmpty() || right == QLatin1String("Seite"));
}

void CPictureObjList::SetPlainBackground()
{
    m_strBackgroundLeft.clear();
    m_strBackgroundRight.clear();
    m_pBackgroundImage = newCanvas(10, 10);
    if (m_pBackgroundImage)
        m_pBackgroundImage->fill(qb::colorFromRef(m_clrBackground));
}

// Both ways of naming a background start alike: what was built for the old
// names is gone, and a plain background needs no file at all.
bool CPictureObjList::StartBackground(const QString &left, const QString &right)
{
    m_pBackgroundImage.reset();
    m_bBackgroundPending = false;
    m_bOutputBuilt = false;
    if (!IsPlainBackground(left, right))
        return false;
    SetPlainBackground();
    return true;
}

bool CPictureObjList::PaperFileHasWindows(const QString &file)
{
    // A poster's paper is millions of pixels: decoding it again only to look
    // for its windows cost as much as the page's own decode.
    const bool heldWhole = m_pBackgroundImage && !m_bBackgroundPending && m_strBackgroundLeft == file &&
                           (m_strBackgroundRight.isEmpty() || isWholePageMarker(m_strBackgroundRight)) &&
                           m_pBackgroundImage->size() == qb::imageFileSize(file);
    return heldWhole ? BackgroundHasWindows() : PaperHasWindows(qb::loadImageFile(file));
}

bool CPictureObjList::SetBackgroundImages(QString left, QString right)
{
    if (StartBackground(left, right))
        return true;
    if (!left.isEmpty() && !right.isEmpty()) {
        if (left != right && isWholePageMarker(right)) {
            QImage whole = sharedWholeBackground(left);
            m_strBackgroundLeft = left;
            m_strBackgroundRight = right;
            if (whole.isNull())
                return false;
            m_pBackgroundImage = std::make_unique<QImage>(std::move(whole));
            return true;
        }
        m_strBackgroundLeft = left;
        m_strBackgroundRight = right;
        const QString names[2] = {left, right};
        QImage both = sharedWhileShown(names, 0, [&] {
            const QSize ls = qb::imageFileSize(left);
            const QSize rs = qb::imageFileSize(right);
            if (ls.isEmpty() || rs.isEmpty())
                return QImage();
            const int h = scaledHalfHeight(ls);
            const QImage l = sharedBackgroundDecode(left, QSize(250, h));
            const QImage r = sharedBackgroundDecode(right, QSize(250, h));
            auto canvas = newCanvas(500, h);
            if (l.isNull() || r.isNull() || !canvas)
                return QImage();
            QPainter p(canvas.get());
            p.drawImage(QRect(0, 0, 250, h), l);
            p.drawImage(QRect(250, 0, 250, h), r);
            p.end();
            return std::move(*canvas);
        });
        if (both.isNull())
            return false;
        m_pBackgroundImage = std::make_unique<QImage>(std::move(both));
        return true;
    }
    // One half only; the other half is white, overlapping the middle by a pixel
    // so that no seam of another colour shows.
    const bool leftOnly = !left.isEmpty();
    const QString names[2] = {leftOnly ? left : right, QString()};
    QImage composed = sharedWhileShown(names, leftOnly ? 1 : 2, [&] {
        const QSize s = qb::imageFileSize(names[0]);
        if (s.isEmpty())
            return QImage();
        const int h = scaledHalfHeight(s);
        const QImage half = sharedBackgroundDecode(names[0], QSize(250, h));
        auto canvas = newCanvas(500, h);
        if (half.isNull() || !canvas)
            return QImage();
        QPainter p(canvas.get());
        if (leftOnly) {
            p.fillRect(QRect(249, 0, 251, h), Qt::white);
            p.drawImage(QRect(0, 0, 250, h), half);
        } else {
            p.fillRect(QRect(0, 0, 251, h), Qt::white);
            p.drawImage(QRect(250, 0, 250, h), half);
        }
        p.end();
        return std::move(*canvas);
    });
    if (composed.isNull())
        return false;
    m_pBackgroundImage = std::make_unique<QImage>(std::move(composed));
    m_strBackgroundLeft = leftOnly ? left : QString();
    m_strBackgroundRight = leftOnly ? QString() : right;
    return true;
}

void CPictureObjList::SetBackgroundNames(QString left, QString right)
{
    if (StartBackground(left, right))
        return;
    m_strBackgroundLeft = std::move(left);
    m_strBackgroundRight = std::move(right);
    m_bBackgroundPending = true;
}

void CPictureObjList::SetBackgroundMode(bool fullResolution, const QPainter *output)
{
    if (!fullResolution) {
        if (!m_bFullResolution)
            return;
        m_bFullResolution = false;
        m_bOutputBuilt = false;
        if (!m_bBackgroundPending)
            SetBackgroundImages(m_strBackgroundLeft, m_strBackgroundRight);
        return;
    }
    const OutputPlan plan = PlanOutputBackground(output);
    if (m_bFullResolution && m_bOutputBuilt && !m_bBackgroundPending && plan.sizes[0] == m_outputDecodeSizes[0] &&
        plan.sizes[1] == m_outputDecodeSizes[1])
        return;
    m_bFullResolution = true;
    ComposeOutputBackground(plan);
}

void CPictureObjList::ComposePendingBackground(const QPainter *output)
{
    if (m_bFullResolution)
        ComposeOutputBackground(PlanOutputBackground(output));
    else
        SetBackgroundImages(m_strBackgroundLeft, m_strBackgroundRight);
}

bool CPictureObjList::LoadFullResolutionBackground() { return ComposeOutputBackground(PlanOutputBackground(nullptr)); }

CPictureObjList::OutputPlan CPictureObjList::PlanOutputBackground(const QPainter *output) const
{
    OutputPlan plan;
    const QString &left = m_strBackgroundLeft, &right = m_strBackgroundRight;
    if (IsPlainBackground(left, right))
        return plan;
    if (!left.isEmpty() && !right.isEmpty())
        plan.kind = left != right && isWholePageMarker(right) ? OutputPlan::Whole : OutputPlan::Halves;
    else
        plan.kind = left.isEmpty() ? OutputPlan::RightOnly : OutputPlan::LeftOnly;
    if (plan.kind != OutputPlan::RightOnly)
        plan.names[0] = left;
    if (plan.kind == OutputPlan::Halves || plan.kind == OutputPlan::RightOnly)
        plan.names[1] = right;
    if (!output)
        return plan;
    const QRectF r(m_rcBackground);
    const double w = plan.kind == OutputPlan::Whole ? r.width() : r.width() / 2;
    for (int k = 0; k < 2; ++k) {
        if (plan.names[k].isEmpty())
            continue;
        const QPointF leftTop(r.left() + k * w, r.top());
        plan.sizes[k] = CPictureObj::OutputDecodeSize(*output, qb::imageFileSize(plan.names[k]), QSize(), leftTop,
                                                      leftTop + QPointF(w, 0), leftTop + QPointF(0, r.height()));
    }
    return plan;
}

bool CPictureObjList::ComposeOutputBackground(const OutputPlan &plan)
{
    m_pBackgroundImage.reset();
    m_bBackgroundPending = false;
    m_bOutputBuilt = true;
    m_outputDecodeSizes[0] = plan.sizes[0];
    m_outputDecodeSizes[1] = plan.sizes[1];
    auto read = [&plan](int k) {
        return plan.sizes[k].isEmpty() ? qb::loadImageFile(plan.names[k])
                                       : sharedBackgroundDecode(plan.names[k], plan.sizes[k]);
    };
    switch (plan.kind) {
    case OutputPlan::Plain:
        SetPlainBackground();
        return true;
    case OutputPlan::Whole: {
        QImage whole = read(0);
        if (whole.isNull())
            return false;
        m_pBackgroundImage = std::make_unique<QImage>(std::move(whole));
        return true;
    }
    case OutputPlan::LeftOnly:
    case OutputPlan::RightOnly: {
        const bool leftOnly = plan.kind == OutputPlan::LeftOnly;
        const QImage half = read(leftOnly ? 0 : 1);
        if (half.isNull())
            return false;
        const int W = half.width(), H = half.height();
        auto canvas = newCanvas(2 * W, H);
        if (!canvas)
            return false;
        QPainter p(canvas.get());
        if (leftOnly) {
            p.fillRect(QRect(W - 1, 0, W, H), Qt::white);
            p.drawImage(QRect(0, 0, W, H), half);
        } else {
            p.fillRect(QRect(0, 0, W + 1, H), Qt::white);
            p.drawImage(QRect(W, 0, W, H), half);
        }
        p.end();
        m_pBackgroundImage = std::move(canvas);
        return true;
    }
    case OutputPlan::Halves:
        break;
    }
    const QImage l = read(0);
    if (l.isNull())
        return false;
    const QImage r = read(1);
    if (r.isNull())
        return false;
    const int W = l.width(), H = l.height();
    auto canvas = newCanvas(2 * W, H);
    if (!canvas)
        return false;
    QPainter p(canvas.get());
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRect(0, 0, W, H), l);
    p.drawImage(QRect(W, 0, W, H), r);
    p.end();
    m_pBackgroundImage = std::move(canvas);
    return true;
}

bool CPictureObjList::RemoveEmptyFrames(const PageRect *area, const CPictureObj *keep, EmptyFrames which)
{
    bool removedKeep = false;
    for (CPictureObj *o : Objects()) {
        if (!o->IsEmptyFrame() || (o->m_bText && which == EmptyFrames::Pictures) || o->m_bBackground)
            continue;
        if (area && !IsCentreInside(o->GetBoundsRect(), *area))
            continue;
        removedKeep = removedKeep || o == keep;
        RemoveObject(o);
        delete o;
    }
    return removedKeep;
}

bool CPictureObjList::IsCentreInside(PageRect object, PageRect area)
{
    const QPoint c(object.left + object.Width() / 2, object.top + object.Height() / 2);
    return area.PtInRect(c);
}

QRectF CPictureObjList::GetFitRect(float boxHeight, float boxWidth, int pictureHeight, int pictureWidth)
{
    if (boxWidth == 0.0f || pictureWidth == 0)
        return QRectF();
    const float rb = boxHeight / boxWidth;
    const float rp = float(pictureHeight) / float(pictureWidth);
    if (rp > rb) {
        const float w = boxHeight / rp;
        return QRectF((boxWidth - w) / 2.0f, 0.0f, w, boxHeight);
    }
    const float h = boxWidth * rp;
    return QRectF(0.0f, (boxHeight - h) / 2.0f, boxWidth, h);
}

bool CPictureObjList::CopyPictureFile(QString source, QString target)
{
    const QFileInfo src(source), dst(target);
    if (!src.isFile())
        return false;
    if (dst.exists() && src.canonicalFilePath() == dst.canonicalFilePath())
        return true;
    // Written through a temporary file renamed into place, so a failed copy
    // never leaves a truncated picture under the target's name.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFile::NoError)
        return false;
    return qb::writeFileAtomically(target, bytes);
}
