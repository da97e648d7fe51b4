#include "wizards/CalendarGenerator.h"
#include "wizards/BookGenerator.h"

#include "document/DrelmoDoc.h"
#include "document/PicturePrefetch.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/Warning.h"
#include "wizards/CalendarChoices.h"
#include "wizards/WizardText.h"

#include <QFileInfo>
#include <QHash>
#include <memory>

namespace qb::wizard {

namespace {

const QString kPageBackground = QStringLiteral("Seite");

bool isKph(const CDrelmoDoc &doc)
{
    return doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)].m_strCode == QLatin1String("KPH");
}

QString themeFile(const CDrelmoDoc &doc, bool cover)
{
    if (doc.m_nTheme < 0 || doc.m_nTheme >= doc.ThemeCount())
        return QString();
    const ThemeRecord &t = doc.m_themes[doc.m_nTheme];
    const size_t f = size_t(qBound(0, doc.m_nFormat, ThemeRecord::kEntries - 1));
    return cover ? t.m_coverFiles[f] : t.m_pageFiles[f];
}

// The design's picture, or the plain colour without one.
void setBackground(CDrelmoDoc &doc, CPictureObjList &page, const CalendarGeneratorInput &in, bool cover)
{
    page.SetPageRect(0, 0, doc.m_nPageWidth, doc.m_nPageHeight);
    if (!in.designFile.isEmpty()) {
        page.SetBackgroundImages(themeFile(doc, cover), kPageBackground);
    } else {
        page.m_clrBackground = in.background;
        page.SetBackgroundImages(QString(), QString());
    }
}

// A theme slot in page units; "KPH" puts every slot at 60 % of the width, 30 % wide.
PageRect slotRect(const CDrelmoDoc &doc, float x, float y, float w, float h)
{
    const int W = doc.m_nPageWidth, H = doc.m_nPageHeight;
    const int top = int(H * y / 100), height = int(H * h / 100);
    int left = int(W * x / 100), width = int(W * w / 100);
    if (isKph(doc)) {
        left = W * 60 / 100;
        width = W * 30 / 100;
    }
    return PageRect(left, top, left + width, top + height);
}

void setBoundsFromPath(CPictureObj &obj)
{
    const QRectF b = obj.m_path.bounds();
    const PageRect r(int(b.left()), int(b.top()), int(b.right()), int(b.bottom()));
    obj.SetBoundsRect(r);
    obj.SetAreaRect(r);
}

// The calendar's photos, each decoded once on the workers while the window's
// thread builds the pages; a photo placed twice (on the cover and a month)
// is kept for its later uses. Taken in the order the pages place them. A
// photo already found sound (the list's check judged it) is read by its
// header alone, as are all of them with headersOnly.
class DecodedAhead {
public:
    DecodedAhead(const QStringList &uses, qb::ProgressWindow *progress, bool headersOnly, qb::PictureVerdicts *verdicts)
        : m_progress(progress), m_bHeadersOnly(headersOnly), m_verdicts(verdicts)
    {
        if (headersOnly)
            return;
        QStringList distinct;
        for (const QString &path : uses) {
            if (m_judged.contains(path))
                continue;
            if (!m_index.contains(path)) {
                if (CPictureObj::FoundSound(path)) {
                    m_judged.insert(path);
                    continue;
                }
                m_index.insert(path, int(distinct.size()));
                distinct << path;
            }
            ++m_usesLeft[path];
        }
        m_prefetch = std::make_unique<CPicturePrefetch>(distinct, CPictureObj().GetColorMatrix(),
                                                        CPicturePrefetch::Waiting::User);
    }

    bool HeaderOnly(const QString &path) const { return m_bHeadersOnly || m_judged.contains(path); }
    // Where the list's photos' verdicts go, told later in one box; null: each told as it is taken.
    qb::PictureVerdicts *Verdicts() const { return m_verdicts; }

    CPictureObj::PreparedPicture Take(const QString &path, const CPictureObj &obj)
    {
        if (HeaderOnly(path))
            return CPictureObj::ProbePicture(path);
        if (const auto kept = m_kept.constFind(path); kept != m_kept.cend()) {
            CPictureObj::PreparedPicture out = *kept;
            if (--m_usesLeft[path] <= 0)
                m_kept.remove(path);
            return out;
        }
        const auto at = m_index.constFind(path);
        if (at == m_index.cend() || *at < m_nNext)
            return CPictureObj::PreparePicture(path, obj.GetColorMatrix());
        m_nNext = *at + 1;
        CPictureObj::PreparedPicture out = m_prefetch->Take(*at, [this] {
            if (m_progress)
                m_progress->PeekAndPump(true);
        });
        if (--m_usesLeft[path] > 0)
            m_kept.insert(path, out);
        return out;
    }

private:
    qb::ProgressWindow *m_progress;
    bool m_bHeadersOnly = false;
    qb::PictureVerdicts *m_verdicts = nullptr;
    std::unique_ptr<CPicturePrefetch> m_prefetch;
    QSet<QString> m_judged;
    QHash<QString, int> m_index, m_usesLeft;
    QHash<QString, CPictureObj::PreparedPicture> m_kept;
    int m_nNext = 0;
};

// The photos in the order the cover and the pages below place them.
QStringList placedPictures(const CDrelmoDoc &doc, const CalendarGeneratorInput &in)
{
    QStringList uses;
    const int N = std::max(0, in.pageCount);
    const int perPage = std::max(1, in.picturesPerPage);
    if (N == 0) {
        for (int l = 0; l < perPage && l < in.pictures.size(); ++l)
            uses << in.pictures[l];
        return uses;
    }
    const ThemeRecord *theme = doc.m_nTheme >= 0 && doc.m_nTheme < doc.ThemeCount() ? &doc.m_themes[doc.m_nTheme] : nullptr;
    for (int i = 0; i < kCoverSlots; ++i) {
        if (in.cover.pictures[size_t(i)].isEmpty())
            continue;
        const PictureFrameRecord item = theme ? theme->m_picItems[size_t(i)] : PictureFrameRecord{};
        if (!slotRect(doc, item.m_fLeft, item.m_fTop, item.m_fWidth, item.m_fHeight).IsRectEmpty())
            uses << in.cover.pictures[size_t(i)];
    }
    const int withPictures = CalendarPagesWithPictures(doc, N);
    for (int m = 1; m <= withPictures && m < int(doc.m_pages.size()); ++m) {
        for (int n = 0; n < perPage; ++n) {
            const int p = (m - 1) * perPage + n;
            if (p >= in.pictures.size())
                break;
            uses << in.pictures[p];
        }
    }
    return uses;
}

// A picture that cannot be decoded gets no object; its file still counts as
// placed. A photo of the list (`listed`) may have its verdict kept for later.
std::unique_ptr<CPictureObj> loadPicture(CDrelmoDoc &doc, const QString &path, DecodedAhead &ahead, bool listed)
{
    doc.m_usedPictures << path;
    auto obj = std::make_unique<CPictureObj>();
    const bool headerOnly = ahead.HeaderOnly(path);
    if (headerOnly && obj->AdoptProbedPicture(ahead.Take(path, *obj)))
        return obj;
    // A header that does not read is decoded here, for the reason the user is told.
    if (!doc.TakeAddedPicture(*obj,
                              headerOnly ? CPictureObj::PreparePicture(path, obj->GetColorMatrix())
                                         : ahead.Take(path, *obj),
                              listed ? ahead.Verdicts() : nullptr))
        return nullptr;
    return obj;
}

void makeCover(CDrelmoDoc &doc, const CalendarGeneratorInput &in, int &number, DecodedAhead &ahead)
{
    CPictureObjList &cover = *doc.m_pages[0];
    cover.m_nDesign = doc.m_nTheme;
    setBackground(doc, cover, in, true);
    const ThemeRecord *theme = doc.m_nTheme >= 0 && doc.m_nTheme < doc.ThemeCount() ? &doc.m_themes[doc.m_nTheme] : nullptr;
    for (int i = 0; i < kCoverSlots; ++i) {
        if (in.cover.pictures[size_t(i)].isEmpty())
            continue;
        const PictureFrameRecord item = theme ? theme->m_picItems[size_t(i)] : PictureFrameRecord{};
        const PageRect slot = slotRect(doc, item.m_fLeft, item.m_fTop, item.m_fWidth, item.m_fHeight);
        // A slot without extent holds nothing: no empty object on the cover.
        if (slot.IsRectEmpty())
            continue;
        auto obj = loadPicture(doc, in.cover.pictures[size_t(i)], ahead, false);
        if (!obj)
            continue;
        const QRectF fit = CPictureObjList::GetFitRect(float(slot.Height()), float(slot.Width()),
                                                       obj->m_nPixelHeight, obj->m_nPixelWidth);
        const PageRect r(slot.left + int(fit.left()), slot.top + int(fit.top()), slot.left + int(fit.right()),
                         slot.top + int(fit.bottom()));
        obj->SetBoundsRect(r);
        obj->SetAreaRect(r);
        obj->SetTextFlag(0);
        obj->m_nReserved1 = number++;
        // The fitted picture is centred in its slot: turning it about its own
        // centre turns it about the slot's.
        SetTurnedCorners(*obj, r, item.m_fAngle);
        setBoundsFromPath(*obj);
        cover.AddHead(std::move(obj));
    }
    for (int j = 0; j < kCoverSlots; ++j) {
        const QString &text = in.cover.texts[size_t(j)];
        if (text.isEmpty())
            continue;
        const TextFrameRecord item = theme ? theme->m_textItems[size_t(j)] : TextFrameRecord{};
        const PageRect slot = slotRect(doc, item.m_fLeft, item.m_fTop, item.m_fWidth, item.m_fHeight);
        if (slot.IsRectEmpty())
            continue;
        auto obj = std::make_unique<CPictureObj>();
        obj->SetBoundsRect(slot);
        obj->SetAreaRect(slot);
        const int size = CoverTextLadderSize([&](int ladder) {
            obj->SetText({in.cover.fonts[size_t(j)], text, 4 * ladder, TextAlignCenter, 0});
            obj->m_path.reset();
            obj->BuildTextPath();
            // Lines below the slot are left out of the path: the rating tells them.
            const QRectF b = obj->m_path.bounds();
            return obj->m_nQuality != 2 && b.width() <= slot.Width() && b.height() <= slot.Height();
        });
        obj->SetText({in.cover.fonts[size_t(j)], text, 4 * size, TextAlignCenter, in.cover.colours[size_t(j)]});
        obj->m_nReserved1 = number++;
        obj->SetTextFlag(1);
        obj->SetBoundsRect(slot);
        obj->SetAreaRect(slot);
        obj->m_nAngle = int(item.m_fAngle);
        obj->m_path.reset();
        obj->BuildTextPath();
        cover.AddHead(std::move(obj));
    }
}

// The first size of a page picture: the page's full width (portrait page) or
// height (other pages) for a picture at least as large as the page.
std::unique_ptr<CPictureObj> makePagePicture(CDrelmoDoc &doc, const QString &path, int &number, DecodedAhead &ahead)
{
    auto obj = loadPicture(doc, path, ahead, true);
    if (!obj)
        return nullptr;
    const int W = doc.m_nPageWidth, H = doc.m_nPageHeight;
    const int iw = obj->m_nPixelWidth, ih = obj->m_nPixelHeight;
    int w = iw, h = ih;
    if (iw > 0 && ih > 0 && (iw >= W || ih >= H)) {
        if (H > W) {
            w = W;
            h = int(qint64(ih) * W / iw);
        } else {
            h = H;
            w = int(qint64(iw) * H / ih);
        }
    }
    const PageRect r(0, 0, w, h);
    obj->SetBoundsRect(r);
    obj->SetAreaRect(r);
    obj->SetTextFlag(0);
    obj->m_bPlaceholder = obj->m_bMissing; // a damaged picture stays marked
    obj->m_nReserved1 = number++;
    obj->SetCorners(QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h));
    return obj;
}

int rate(CPictureObj &o)
{
    if (o.m_bText || o.m_bPlaceholder || o.m_nPixelWidth <= 0)
        return 0;
    RateObjectQuality(&o);
    return o.m_nQuality;
}

bool pump(qb::ProgressWindow &progress, CDrelmoDoc &doc)
{
    for (int s = 0; s < 100; ++s) {
        progress.StepIt();
        progress.PeekAndPump();
        if (progress.IsCancelled()) {
            qb::messageBox(Text(doc, TextKey::progressedabort), QLatin1String(CDrelmoDoc::kAppTitle));
            return false;
        }
    }
    return true;
}

struct WarningsOff {
    CDrelmoDoc &doc;
    bool saved;
    explicit WarningsOff(CDrelmoDoc &d) : doc(d), saved(d.m_bWarnings) { d.m_bWarnings = false; }
    ~WarningsOff() { doc.m_bWarnings = saved; }
};

} // namespace

QString CalendarReportLine(const QString &path, int page, const QString &text) { return QualityReportRow(path, page, text); }

void ResetCalendarKeepingChoices(CDrelmoDoc &doc)
{
    const int theme = doc.m_nTheme, format = doc.m_nFormat, count = doc.m_nPageCount;
    const int year = doc.m_nStartYear, start = doc.m_nStartMonth;
    doc.m_bWizardFinished = false;
    doc.OnNewDocument();
    doc.m_nTheme = theme;
    doc.m_nFormat = format;
    doc.m_nPageCount = count;
    doc.m_nStartYear = year;
    doc.m_nStartMonth = start;
    // The new project's pages have the first format's size: give them the kept one.
    doc.m_nCurrentPage = 0;
    doc.SetPageSize();
    const int coverWidth = doc.m_nPageWidth, coverHeight = doc.m_nPageHeight;
    doc.m_nCurrentPage = 1;
    doc.SetPageSize();
    for (size_t i = 0; i < doc.m_pages.size(); ++i)
        doc.m_pages[i]->SetPageRect(0, 0, i == 0 ? coverWidth : doc.m_nPageWidth, i == 0 ? coverHeight : doc.m_nPageHeight);
    doc.m_nCurrentPage = 0;
    doc.SetPageSize();
}

CalendarGenerated GenerateCalendar(CDrelmoDoc &doc, const CalendarGeneratorInput &in, CalendarReport *reportOut,
                                   qb::PictureVerdicts *verdicts)
{
    CalendarReport report;
    report.text = QualityReportHeader(doc);
    if (doc.m_pages.size() < size_t(CDrelmoDoc::kCalendarSlots))
        return CalendarGenerated::Refused;
    // A format without layouts has nothing to put the pictures in.
    if (!FormatHasLayouts(doc)) {
        qb::messageBox(Text(doc, TextKey::Ass3Text12), QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok,
                       qb::MsgIcon::Warning);
        return CalendarGenerated::Refused;
    }

    WarningsOff warningsOff(doc);
    qb::ProgressRequest request;
    request.title = Text(doc, TextKey::progressed);
    request.cancelLabel = Text(doc, TextKey::ButtonCancel);
    request.confirm = Text(doc, TextKey::MessagesStrings17);
    request.background = doc.m_bmpProgress;
    std::unique_ptr<qb::ProgressWindow> progress = qb::createProgressWindow(request);
    progress->GoModal();
    const int N = std::max(0, in.pageCount);
    progress->SetRange(0, 100 * std::max(1, N), 1);
    progress->SetText(LineBreaks(Text(doc, TextKey::progressedassfinished)));

    auto cancelled = [&] {
        progress.reset();
        ResetCalendarKeepingChoices(doc);
        // Nothing was told of the photos: their list's checks go on.
        if (verdicts)
            verdicts->clear();
        return CalendarGenerated::Cancelled;
    };

    doc.m_nCurrentPage = 0;
    doc.SetPageSize();
    doc.m_nPageCount = N;
    int number = 0;
    DecodedAhead ahead(placedPictures(doc, in), progress.get(), in.previewsLater, verdicts);
    if (N != 0)
        makeCover(doc, in, number, ahead);

    doc.m_nCurrentPage = 1;
    doc.SetPageSize();
    // Page 1's grid settings as the layout page left them; the layouts below
    // recompute sizes, which are put back before the fonts go to every page.
    CPictureObjList saved;
    doc.m_pages[1]->CopyCalendarPresentationTo(saved);

    // Dates: the document's one rule for every calendar.
    doc.AssignCalendarDates(doc.m_nFormat, false);
    const bool kph = isKph(doc);
    const int withPictures = CalendarPagesWithPictures(doc, N);
    for (int k = 1; k <= N && k < int(doc.m_pages.size()); ++k) {
        CPictureObjList &page = *doc.m_pages[size_t(k)];
        if (k > withPictures) {
            page.m_nDesign = doc.m_nTheme;
            page.SetPageRect(0, 0, doc.m_nPageWidth, doc.m_nPageHeight);
            page.m_clrBackground = 0xFFFFFF;
            page.SetBackgroundImages(QString(), QString());
            page.m_nYear = -1;
            page.m_nMonthCode = -1;
            continue;
        }
        // Week pages keep the week count of their own year, set with their date.
        if (N <= 50) {
            page.m_nDesign = doc.m_nTheme;
            page.m_nCalendarPeriods = doc.m_nCalendarPeriods;
        }
        setBackground(doc, page, in, false);
    }

    const int perPage = std::max(1, in.picturesPerPage);
    const int layout = CalendarLayoutAt(doc, in.layoutPosition) >= 0 ? CalendarLayoutAt(doc, in.layoutPosition)
                                                                       : CalendarLayoutAt(doc, 0);
    const PageRect R(0, 0, doc.m_nPageWidth, doc.m_nPageHeight);
    if (N != 0) {
        const int total = kph ? 2 * N - 2 : N;
        for (int m = 1; m <= N && m < int(doc.m_pages.size()); ++m) {
            progress->SetDetailText(FormatText(Text(doc, TextKey::progressedstatus), {m, total}));
            CPictureObjList &page = *doc.m_pages[size_t(m)];
            if (m <= withPictures) {
                for (int n = 0; n < perPage; ++n) {
                    const int p = (m - 1) * perPage + n;
                    if (p >= in.pictures.size())
                        break;
                    if (auto obj = makePagePicture(doc, in.pictures[p], number, ahead))
                        page.AddHead(std::move(obj));
                }
                if (m == 1)
                    page.RemoveEmptyFrames(&R, nullptr, CPictureObjList::EmptyFrames::TextsToo);
                page.ApplyLayout(doc, layout, R, false);
                for (CPictureObj *o : page.Objects()) {
                    if (!CPictureObjList::IsCentreInside(o->GetBoundsRect(), R))
                        continue;
                    const int level = rate(*o);
                    if (level == 2 || level == 1) {
                        report.warnings = true;
                        report.text += CalendarReportLine(o->m_strPicturePath, m,
                                                          Text(doc, level == 2 ? TextKey::Ass4Text25 : TextKey::Ass4Text26));
                    }
                }
            }
            if (!pump(*progress, doc))
                return cancelled();
        }
    } else {
        CPictureObjList &page = *doc.m_pages[0];
        page.m_nDesign = doc.m_nTheme;
        setBackground(doc, page, in, true);
        for (int l = 0; l < perPage; ++l) {
            if (l < in.pictures.size()) {
                if (auto obj = makePagePicture(doc, in.pictures[l], number, ahead))
                    page.AddHead(std::move(obj));
            }
            page.ApplyLayout(doc, layout, R, false);
        }
        for (CPictureObj *o : page.Objects())
            rate(*o);
        if (!pump(*progress, doc))
            return cancelled();
    }

    // Page 1's grid settings back, and on to every calendar page.
    CPictureObjList &first = *doc.m_pages[1];
    saved.CopyCalendarPresentationTo(first);
    first.BuildCalendarGrid(&doc.m_holidayDates);
    doc.ApplyCalendarFontsToAllPages(1, false);
    // The fonts went to every page without a question only with warnings
    // off; whatever the answer, every page prints on its page.
    doc.FitCalendarPagesToPrint();
    doc.SetModifiedFlag();
    progress.reset();
    // Told before the quality report; the list tells none of them again.
    if (ahead.Verdicts() && doc.TellPictureVerdicts(*ahead.Verdicts())) {
        ResetCalendarKeepingChoices(doc);
        return CalendarGenerated::PicturesRefused;
    }

    if (reportOut)
        *reportOut = report;
    if (report.warnings && in.askReport) {
        if (qb::showWarning(report.text, qb::WarningKind::Confirm).result == 1)
            return CalendarGenerated::Done;
        ResetCalendarKeepingChoices(doc);
        return CalendarGenerated::Declined;
    }
    if (report.warnings)
        return CalendarGenerated::Done;
    doc.m_nCurrentPage = 0;
    doc.SetPageSize();
    doc.RebuildCalendarPages();
    return CalendarGenerated::Done;
}

} // namespace qb::wizard
