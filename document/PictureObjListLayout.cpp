// Putting a page layout or a design's frames on a page: the objects already on
// the target area move into the frames, missing ones become empty frames, and
// calendar pages take the layout's calendar boxes with fonts sized to them.
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A frame in page units: x, y, width, height and the angle in degrees.
struct Frame {
    float x = 0, y = 0, w = 0, h = 0, a = 0;
};

template <typename Rec>
Frame toPageUnits(const Rec &f, int W, int H, const PageRect &target, bool design)
{
    Frame r;
    r.x = float(W) * f.m_fLeft / 100.0f;
    r.y = float(H) * f.m_fTop / 100.0f;
    // A design's items are placed from the page's corner, not the target's.
    if (!design) {
        r.x += float(target.left);
        r.y += float(target.top);
    }
    r.w = float(W) * f.m_fWidth / 100.0f;
    r.h = float(H) * f.m_fHeight / 100.0f;
    r.a = f.m_fAngle;
    return r;
}

PageRect wholeUnits(const Frame &f)
{
    const int left = int(f.x);
    const int top = int(f.y);
    return PageRect(left, top, int(float(left) + f.w), int(float(top) + f.h));
}

// Turns the outline about the frame's centre, clockwise on the page for a
// positive angle, and returns the turned outline's enclosing whole-unit box.
PageRect turnAndBound(qb::GraphicsPath &path, const Frame &f)
{
    const float cx = f.x + f.w / 2.0f;
    const float cy = f.y + f.h / 2.0f;
    const QTransform t =
        QTransform::fromTranslate(-cx, -cy) * QTransform().rotate(f.a) * QTransform::fromTranslate(cx, cy);
    path.transform(t);
    const QRectF b = path.bounds();
    return PageRect(int(std::floor(b.left())), int(std::floor(b.top())), int(std::ceil(b.right())),
                    int(std::ceil(b.bottom())));
}

void placeInPictureFrame(CPictureObj &o, const Frame &f, bool placeholder)
{
    const PageRect r = wholeUnits(f);
    o.SetBoundsRect(r);
    o.SetAreaRect(r);
    o.SetTextFlag(0);
    o.m_bBackground = false;
    o.m_bPlaceholder = placeholder;
    o.SetCorners(QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom),
                 QPointF(r.left, r.bottom));
    const PageRect turned = turnAndBound(o.m_path, f);
    o.SetBoundsRect(turned);
    o.SetAreaRect(turned);
}

void makeEmptyTextFrame(CPictureObj &o, const Frame &f)
{
    const PageRect r = wholeUnits(f);
    o.SetBoundsRect(r);
    o.SetAreaRect(r);
    o.SetTextFlag(1);
    o.m_bBackground = false;
    o.m_bPlaceholder = true;
    o.SetText({QStringLiteral("Arial"), QString(), 200, TextAlignLeft, 0});
    o.SetCorners(QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom),
                 QPointF(r.left, r.bottom));
    const PageRect turned = turnAndBound(o.m_path, f);
    o.SetBoundsRect(turned);
    o.SetAreaRect(turned);
    o.m_nAngle = int(f.a);
}

// A typed text laid out anew in a frame, at its own letters' size.
void placeTextInFrame(CPictureObj &o, const Frame &f)
{
    const PageRect r = wholeUnits(f);
    o.SetBoundsRect(r);
    o.SetAreaRect(r);
    o.SetTextFlag(1);
    o.m_path.clearPoints();
    o.m_nAngle = int(f.a);
    o.BuildTextPath();
}

QRectF boxInTarget(const PercentRect &r, int W, int H, const PageRect &target)
{
    return QRectF(float(W) * r.fLeft / 100.0f + float(target.left), float(H) * r.fTop / 100.0f + float(target.top),
                  float(W) * r.fWidth / 100.0f, float(H) * r.fHeight / 100.0f);
}

// The inverse of boxInTarget.
PercentRect percentInTarget(const QRectF &r, int W, int H, const PageRect &target)
{
    if (W <= 0 || H <= 0)
        return {};
    return {float((r.left() - target.left) * 100.0 / W), float((r.top() - target.top) * 100.0 / H),
            float(r.width() * 100.0 / W), float(r.height() * 100.0 / H)};
}

QRectF frameBox(const Frame &f) { return QRectF(f.x, f.y, f.w, f.h); }

QRectF boundsBox(const CPictureObj &o) { return o.GetBoundsRect().toRectF(); }

// The order in which a reader meets the boxes: row by row from the top, each
// row from the left. Boxes whose heights overlap by half the smaller one share
// a row; boxes at the same place keep the order they were given in.
std::vector<size_t> readingOrder(const std::vector<QRectF> &boxes)
{
    std::vector<size_t> byTop(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
        byTop[i] = i;
    std::stable_sort(byTop.begin(), byTop.end(),
                     [&](size_t a, size_t b) { return boxes[a].top() < boxes[b].top(); });
    std::vector<size_t> out;
    for (size_t first = 0; first < byTop.size();) {
        const QRectF &lead = boxes[byTop[first]];
        size_t end = first + 1;
        while (end < byTop.size()) {
            const QRectF &b = boxes[byTop[end]];
            const double shared = std::min(lead.bottom(), b.bottom()) - std::max(lead.top(), b.top());
            if (b.top() != lead.top() && shared < std::min(lead.height(), b.height()) / 2.0)
                break;
            ++end;
        }
        std::vector<size_t> row(byTop.begin() + std::ptrdiff_t(first), byTop.begin() + std::ptrdiff_t(end));
        std::stable_sort(row.begin(), row.end(), [&](size_t a, size_t b) { return boxes[a].left() < boxes[b].left(); });
        out.insert(out.end(), row.begin(), row.end());
        first = end;
    }
    return out;
}

// Which of the objects on the target goes into which frame (nullptr: a new
// empty frame). A page that already has the layout keeps every picture in the
// frame it sits in, however the page list orders them; any other page hands
// its pictures to the frames in reading order, the top-left picture to the
// top-left frame. Objects that no frame takes stay where they are.
std::vector<CPictureObj *> picturesForFrames(const std::vector<CPictureObj *> &objects,
                                             const std::vector<Frame> &frames, const PageRect &target)
{
    std::vector<CPictureObj *> taken(frames.size(), nullptr);
    const size_t wanted = std::min(objects.size(), frames.size());
    if (wanted == 0)
        return taken;
    // A picture sits in a frame when their centres meet within a hundredth of
    // the target: turning a picture in place keeps its centre.
    const double tolX = std::max(2.0, target.Width() / 100.0), tolY = std::max(2.0, target.Height() / 100.0);
    std::vector<bool> used(objects.size(), false);
    size_t kept = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const QPointF fc = frameBox(frames[i]).center();
        size_t best = objects.size();
        double bestDistance = 0;
        for (size_t k = 0; k < objects.size(); ++k) {
            const QPointF oc = boundsBox(*objects[k]).center();
            const double dx = std::abs(oc.x() - fc.x()), dy = std::abs(oc.y() - fc.y());
            if (used[k] || dx > tolX || dy > tolY)
                continue;
            if (best == objects.size() || dx + dy < bestDistance) {
                best = k;
                bestDistance = dx + dy;
            }
        }
        if (best < objects.size()) {
            used[best] = true;
            taken[i] = objects[best];
            ++kept;
        }
    }
    if (kept == wanted)
        return taken;

    std::vector<QRectF> objectBoxes, frameBoxes;
    for (const CPictureObj *o : objects)
        objectBoxes.push_back(boundsBox(*o));
    for (const Frame &f : frames)
        frameBoxes.push_back(frameBox(f));
    const std::vector<size_t> objectOrder = readingOrder(objectBoxes), frameOrder = readingOrder(frameBoxes);
    std::fill(taken.begin(), taken.end(), nullptr);
    for (size_t n = 0; n < wanted; ++n)
        taken[frameOrder[n]] = objects[objectOrder[n]];
    return taken;
}

} // namespace

void CPictureObjList::ApplyLayout(int layoutIndex, PageRect target, bool design)
{
    if (const CDrelmoDoc *doc = activeDocument())
        ApplyLayout(*doc, layoutIndex, target, design);
}

void CPictureObjList::ApplyLayout(const CDrelmoDoc &doc, int layoutIndex, PageRect target, bool design)
{
    LayOut(doc, layoutIndex, target, design, false);
}

bool CPictureObjList::ApplyScrapbookLayout(const CDrelmoDoc &doc, int layoutIndex, PageRect target,
                                           const CPictureObj *keep)
{
    const bool removedKeep = RemoveEmptyFrames(&target, keep);
    LayOut(doc, layoutIndex, target, false, true);
    return removedKeep;
}

void CPictureObjList::LayOut(const CDrelmoDoc &doc, int layoutIndex, PageRect target, bool design,
                             bool textsFillPictureFrames)
{
    if (layoutIndex < 0 || m_nYear <= 0 || m_nMonthCode <= 0)
        return;
    const LayoutRecord *layout = layoutIndex < doc.m_layouts.size() ? &doc.m_layouts[layoutIndex] : nullptr;
    const ThemeRecord *theme = layoutIndex < doc.m_themes.size() ? &doc.m_themes[layoutIndex] : nullptr;
    // An index past the list names nothing: nothing to apply.
    if (design ? !theme : !layout)
        return;
    const int W = target.Width();
    const int H = target.Height();

    if (doc.m_nProductType == ProductCalendar && layout)
        ApplyCalendarItem(*layout, W, H, target);

    // Pictures and frames: reuse what already lies on the target, back-most first.
    bool reuse = false;
    for (const auto &o : m_objects)
        reuse = reuse || IsCentreInside(o->GetBoundsRect(), target);
    auto tailFirst = [this] {
        std::vector<CPictureObj *> walk;
        for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it)
            walk.push_back(it->get());
        return walk;
    };
    auto newPlaceholder = [this](const Frame &f) {
        auto o = std::make_unique<CPictureObj>();
        placeInPictureFrame(*o, f, true);
        AddHead(std::move(o));
    };

    std::vector<Frame> frames;
    for (int i = 0; i < LayoutRecord::kFrames; ++i) {
        const Frame f = design ? toPageUnits(theme->m_picItems[size_t(i)], W, H, target, true)
                               : toPageUnits(layout->m_imageFrames[size_t(i)], W, H, target, false);
        if (f.w == 0)
            break;
        frames.push_back(f);
    }
    std::vector<CPictureObj *> onTarget;
    if (reuse)
        for (CPictureObj *o : tailFirst())
            if (IsCentreInside(o->GetBoundsRect(), target) && !o->m_bText && !o->m_bBackground)
                onTarget.push_back(o);
    const std::vector<CPictureObj *> taken = picturesForFrames(onTarget, frames, target);
    // The frames no picture fills; with textsFillPictureFrames they wait for
    // the texts the text frames leave.
    std::vector<size_t> unfilled;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        CPictureObj *found = taken[i];
        if (!found && textsFillPictureFrames) {
            unfilled.push_back(i);
        } else if (!found) {
            newPlaceholder(f);
        } else if (found->m_bPlaceholder) {
            placeInPictureFrame(*found, f, true);
        } else {
            found->m_path.clearPoints();
            found->m_rcCrop = CropToFrame(found->m_nPixelWidth, found->m_nPixelHeight, f.w, f.h);
            placeInPictureFrame(*found, f, false);
        }
    }

    // Text frames: the walk starts again at the back, over what the page holds now.
    std::vector<CPictureObj *> walk = tailFirst();
    std::vector<const CPictureObj *> framedTexts;
    size_t next = 0;
    for (int j = 0; j < LayoutRecord::kFrames; ++j) {
        const Frame f = design ? toPageUnits(theme->m_textItems[size_t(j)], W, H, target, true)
                               : toPageUnits(layout->m_textFrames[size_t(j)], W, H, target, false);
        if (f.w == 0)
            break;
        CPictureObj *found = nullptr;
        while (next < walk.size() && !found) {
            CPictureObj *o = walk[next++];
            if (o->m_bText && IsCentreInside(o->GetBoundsRect(), target))
                found = o;
        }
        if (found && !found->m_bBackground)
            framedTexts.push_back(found);
        if (found && !found->m_bBackground && !found->m_bPlaceholder) {
            placeTextInFrame(*found, f);
        } else if (found && !found->m_bBackground) {
            makeEmptyTextFrame(*found, f);
        } else {
            auto o = std::make_unique<CPictureObj>();
            makeEmptyTextFrame(*o, f);
            AddHead(std::move(o));
        }
    }

    if (!unfilled.empty()) {
        // The texts no text frame took go into the picture frames left over:
        // what the user typed first, then the empty caption frames of the
        // layout the page had. A text already in one of those frames stays in it.
        std::vector<CPictureObj *> typed, empty;
        for (CPictureObj *o : tailFirst())
            if (o->m_bText && !o->m_bBackground && IsCentreInside(o->GetBoundsRect(), target) &&
                std::find(framedTexts.begin(), framedTexts.end(), o) == framedTexts.end())
                (o->m_bPlaceholder ? empty : typed).push_back(o);
        for (const std::vector<CPictureObj *> *texts : {&typed, &empty}) {
            std::vector<Frame> open;
            for (size_t i : unfilled)
                open.push_back(frames[i]);
            const std::vector<CPictureObj *> placed = picturesForFrames(*texts, open, target);
            std::vector<size_t> still;
            for (size_t k = 0; k < unfilled.size(); ++k) {
                CPictureObj *text = placed[k];
                if (!text)
                    still.push_back(unfilled[k]);
                else if (text->m_bPlaceholder)
                    makeEmptyTextFrame(*text, frames[unfilled[k]]);
                else
                    placeTextInFrame(*text, frames[unfilled[k]]);
            }
            unfilled = std::move(still);
        }
        for (size_t i : unfilled)
            newPlaceholder(frames[i]);
    }

    // A layout that completes a calendar page (the whole page, or the
    // register calendar's right half after its left) is fitted to print on it:
    // the layouts were drawn without the binding, and some run off the page.
    if (doc.m_nProductType == ProductCalendar && !design) {
        QSize size(doc.m_nPageWidth, doc.m_nPageHeight);
        for (size_t i = 0; i < doc.m_pages.size(); ++i)
            if (doc.m_pages[i] == this)
                size = doc.CalendarPageSize(int(i));
        if (target.top <= 0 && target.right >= size.width() && target.bottom >= size.height())
            doc.FitCalendarPageToPrint(*this, QSizeF(size));
    }
}

void CPictureObjList::ApplyCalendarItem(const LayoutRecord &l, int W, int H, PageRect target)
{
    m_rcYear = boxInTarget(l.m_rcYear, W, H, target);
    m_bYearVertical = l.m_bYearVertical;
    m_nYearAlign = l.m_nYearAlign;
    m_rcMonth = boxInTarget(l.m_rcMonth, W, H, target);
    m_bMonthVertical = l.m_bMonthVertical;
    m_nMonthAlign = l.m_nMonthAlign;
    m_nGridSplit = l.m_nCalSplit;
    m_nGridLines = l.m_nCalLines;
    m_rcGrid = boxInTarget(l.m_rcCal, W, H, target);
    m_nWeekdayPos = l.m_nWeekdayPos;
    m_nWeekNumberPos = l.m_nWeekNrPos;
    m_nGridAlign = l.m_nCalAlign;
    m_nGridVAlign = l.m_nCalVAlign;
    m_nGridFrame = l.m_nCalFrame;
    m_nNotesSplit = l.m_nTabSplit;
    m_nNotesLines = l.m_nTabLines;
    m_rcNotes = boxInTarget(l.m_rcTab, W, H, target);
    m_nNotesFrame = l.m_nTabFrame;

    m_bShowWeekdays = m_nWeekdayPos != 0;
    m_bShowWeekNumbers = m_nWeekNumberPos != 0;
    if (!m_bShowYear)
        m_bShowWeekdays = m_bShowWeekNumbers = false;

    // The largest offered size below a quarter of the fitted em size.
    auto pick = [](int em, int &points, int &emField) {
        const int p = em / 4;
        for (int s : m_anFontSizes) {
            if (s < p) {
                points = s;
                emField = 4 * s;
            }
        }
    };
    const bool twelveMonths = l.m_nImageCount == 3;
    if (twelveMonths) {
        const int mw = int(m_rcMonth.width()), mh = int(m_rcMonth.height());
        const bool tall = m_rcGrid.height() > m_rcGrid.width();
        pick(GetFittingFontSize(tall ? mw : mw / 12, tall ? mh / 12 : mh, m_strTitleFont, QStringLiteral("September")),
             m_nTitleFontPoints, m_nTitleFontSize);
        m_strTitleFont = QStringLiteral("Arial Black");
    } else {
        pick(GetFittingFontSize(int(m_rcYear.width()), int(m_rcYear.height()), m_strTitleFont,
                                QString::asprintf("%d", m_nYear)),
             m_nTitleFontPoints, m_nTitleFontSize);
    }

    const QSize cell = GetGridCellSize();
    int cw = cell.width(), ch = cell.height();
    if (twelveMonths) {
        if (m_rcGrid.width() > m_rcGrid.height())
            cw /= 12;
        else
            ch /= 12;
    } else if (l.m_nImageCount == 2) {
        if (m_nGridSplit == 1 && m_nGridLines == 0 && m_nNotesLines == 0 && m_nNotesSplit == 1)
            ch = int(ch * 4.5);
        else if (m_nGridSplit == 7 && m_nGridLines == 0 && m_nNotesSplit == 7)
            ch = int(ch * 3.5);
        else if (m_nGridSplit == 7 && m_nGridLines == 0 && m_nNotesSplit == 0)
            ch *= 2;
        else if (m_nGridSplit == 4 && m_nGridLines == 2 && m_nNotesSplit == 2)
            ch *= 2;
    }
    pick(GetFittingFontSize(cw, ch, m_strWeekdayFont, QStringLiteral("Mo")), m_nWeekdayFontPoints,
         m_nWeekdayFontSize);
    pick(GetFittingFontSize(cw, ch, m_strDayFont, QStringLiteral("28")), m_nDayFontPoints, m_nDayFontSize);
    if (twelveMonths && m_nTitleFontSize < m_nDayFontSize)
        m_nDayFontSize = m_nTitleFontSize;
    pick(GetFittingFontSize(cw, ch, m_strWeekNumberFont, QStringLiteral("53.")), m_nWeekNumberFontPoints,
         m_nWeekNumberFontSize);
    if (twelveMonths && m_nDayFontSize < m_nWeekNumberFontSize)
        m_nWeekNumberFontSize = m_nDayFontSize;

    // The old layout's empty frames go before the new frames are placed.
    RemoveEmptyFrames(nullptr, nullptr, EmptyFrames::TextsToo);
}

void CPictureObjList::StoreCalendarItem(LayoutRecord &l, PageRect target) const
{
    const int W = target.Width(), H = target.Height();
    l.m_rcYear = percentInTarget(m_rcYear, W, H, target);
    l.m_bYearVertical = m_bYearVertical;
    l.m_nYearAlign = m_nYearAlign;
    l.m_rcMonth = percentInTarget(m_rcMonth, W, H, target);
    l.m_bMonthVertical = m_bMonthVertical;
    l.m_nMonthAlign = m_nMonthAlign;
    l.m_nCalSplit = m_nGridSplit;
    l.m_nCalLines = m_nGridLines;
    l.m_rcCal = percentInTarget(m_rcGrid, W, H, target);
    l.m_nWeekdayPos = m_nWeekdayPos;
    l.m_nWeekNrPos = m_nWeekNumberPos;
    l.m_nCalAlign = m_nGridAlign;
    l.m_nCalVAlign = m_nGridVAlign;
    l.m_nCalFrame = m_nGridFrame;
    l.m_nTabSplit = m_nNotesSplit;
    l.m_nTabLines = m_nNotesLines;
    l.m_rcTab = percentInTarget(m_rcNotes, W, H, target);
    l.m_nTabFrame = m_nNotesFrame;
}

void CPictureObjList::CopyCalendarPresentationTo(CPictureObjList &d) const
{
    d.m_strTitleFont = m_strTitleFont;
    d.m_strWeekdayFont = m_strWeekdayFont;
    d.m_strDayFont = m_strDayFont;
    d.m_strWeekNumberFont = m_strWeekNumberFont;
    d.m_nTitleFontSize = m_nTitleFontSize;
    d.m_nWeekdayFontSize = m_nWeekdayFontSize;
    d.m_nDayFontSize = m_nDayFontSize;
    d.m_nWeekNumberFontSize = m_nWeekNumberFontSize;
    d.m_clrTitle = m_clrTitle;
    d.m_clrWeekdays = m_clrWeekdays;
    d.m_clrDays = m_clrDays;
    d.m_clrWeekNumbers = m_clrWeekNumbers;
    d.m_clrTable = m_clrTable;
    d.m_clrWeekNumberCells = m_clrWeekNumberCells;
    d.m_clrWeekdayCells = m_clrWeekdayCells;
    d.m_clrHolidayCells = m_clrHolidayCells;
    d.m_clrDayCells = m_clrDayCells;
    d.m_clrNotes = m_clrNotes;
    d.m_bFillWeekNumberCells = m_bFillWeekNumberCells;
    d.m_bFillWeekdayCells = m_bFillWeekdayCells;
    d.m_bFillHolidayCells = m_bFillHolidayCells;
    d.m_bFillDayCells = m_bFillDayCells;
    d.m_bFillNotes = m_bFillNotes;
    d.m_bShowTable = m_bShowTable;
    d.m_bShowWeekdays = m_bShowWeekdays;
    d.m_bShowWeekNumbers = m_bShowWeekNumbers;
    d.m_bShowYear = m_bShowYear;
    d.m_rcYear = m_rcYear;
    d.m_bYearVertical = m_bYearVertical;
    d.m_nYearAlign = m_nYearAlign;
    d.m_rcMonth = m_rcMonth;
    d.m_bMonthVertical = m_bMonthVertical;
    d.m_nMonthAlign = m_nMonthAlign;
    d.m_nGridSplit = m_nGridSplit;
    d.m_nGridLines = m_nGridLines;
    d.m_rcGrid = m_rcGrid;
    d.m_nWeekdayPos = m_nWeekdayPos;
    d.m_nWeekNumberPos = m_nWeekNumberPos;
    d.m_nGridAlign = m_nGridAlign;
    d.m_nGridVAlign = m_nGridVAlign;
    d.m_nGridFrame = m_nGridFrame;
    d.m_nNotesSplit = m_nNotesSplit;
    d.m_nNotesLines = m_nNotesLines;
    d.m_rcNotes = m_rcNotes;
    d.m_nNotesFrame = m_nNotesFrame;
    d.m_nTitleFontPoints = m_nTitleFontPoints;
    d.m_nWeekdayFontPoints = m_nWeekdayFontPoints;
    d.m_nDayFontPoints = m_nDayFontPoints;
    d.m_nWeekNumberFontPoints = m_nWeekNumberFontPoints;
}
