#include "wizards/BookGenerator.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "platform/Warning.h"
#include "document/PicturePrefetch.h"
#include "wizards/BookPictureCount.h"
#include "wizards/WizardText.h"

#include <QFileInfo>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

namespace qb::wizard {

const std::array<int, 30> kFitSizes = {12,  14,  16,  18,  20,  22,  24,  26,  28,  36,  40,  50,  60,  70,  80,
                                       90,  100, 120, 140, 160, 180, 200, 220, 240, 260, 280, 300, 350, 400, 450};

void BookCaptionChoices::Reset()
{
    for (int i = 0; i < kPages; ++i) {
        m_astrCaptions[size_t(i)].clear();
        m_anRotation[size_t(i)] = 0;
        m_abFileNameCaption[size_t(i)] = 0;
        m_abFullPathCaption[size_t(i)] = 0;
        m_anAlignment[size_t(i)] = 0;
        m_abPageNumber[size_t(i)] = 0;
    }
    m_nCurrentPage = 0;
}

QString TruncateCaption(const QString &text)
{
    if (text.size() <= BookCaptionChoices::kMaxCaption)
        return text;
    return text.left(72) + QLatin1String("...");
}

bool IsCenterInside(PageRect a, PageRect b)
{
    const int cx = a.left + a.Width() / 2;
    const int cy = a.top + a.Height() / 2;
    // A region of b: left and top edges inside, right and bottom outside.
    PageRect n = b;
    n.NormalizeRect();
    return cx >= n.left && cx < n.right && cy >= n.top && cy < n.bottom;
}

QString QualityReportHeader(const CDrelmoDoc &doc)
{
    QString t = Text(doc, TextKey::Ass4Text24);
    t.replace(QLatin1String("/n"), QLatin1String("\n"));
    t.replace(QLatin1String("/r"), QLatin1String("\r"));
    t.replace(QLatin1String("/t"), QLatin1String("\t"));
    return t;
}

QString QualityReportRow(const QString &picturePath, int page, const QString &verdict)
{
    const QFileInfo fi(picturePath);
    QString name = fi.completeBaseName();
    const QString suffix = fi.suffix();
    const QString ext = suffix.isEmpty() && !fi.fileName().endsWith(QLatin1Char('.')) ? QString()
                                                                                      : QLatin1Char('.') + suffix;
    if (name.size() > 12)
        name = name.left(12) + QLatin1String("...");
    // One tab between columns, as in the header: the warning sets its tab
    // stops from the widest entry of each column.
    return name + ext + QLatin1Char('\t') + QString::number(page) + QLatin1Char('\t') + verdict + QLatin1String("\r\n");
}

QString QualityReportLine(const QString &picturePath, int page, int level, const CDrelmoDoc &doc)
{
    return QualityReportRow(picturePath, page, Text(doc, level == 2 ? TextKey::Ass4Text25 : TextKey::Ass4Text26));
}

int SpineWidth(const FormatRecord &format, int pageSlotCount) { return format.SpineWidth(pageSlotCount); }

bool FormatHasSpine(const FormatRecord &format) { return format.m_backTextY[0] != 0; }

PageRect NaturalRect(int pw, int ph, int W, int H, bool right)
{
    // A picture without pixels keeps its own (empty) size: no ratio is made of nothing.
    const float rw = ph > 0 ? float(pw) / float(ph) : 0.0f;
    const float rh = pw > 0 ? float(ph) / float(pw) : 0.0f;
    const int half = W / 2;
    const int left = right ? half : 0;
    // A picture as tall as the page takes the page's height only while it then
    // fits its half; a wider one (3:2 photos on an A4 spread) takes the half's
    // width instead. Past its half its centre would lie on the other half or
    // off the spread, where the half's layout never finds it.
    if (ph >= H && ph > 0 && int(rw * float(H)) <= half)
        return PageRect(left, 0, left + int(rw * float(H)), H);
    if (pw >= half && pw > 0)
        return PageRect(left, 0, right ? W : half, int(rh * float(half)));
    if (!right)
        return PageRect(0, 0, pw, ph);
    return PageRect(half, 0, half + pw + 1, ph + 1);
}

int SpreadOfPage(int m) { return m % 2 ? (m + 1) / 2 : m / 2 + 1; }
bool IsRightPage(int m) { return m % 2 != 0; }

void ResetGeneratedBook(CDrelmoDoc &doc)
{
    const int theme = doc.m_nTheme, format = doc.m_nFormat;
    const bool scrapbook = doc.m_bScrapbook;
    doc.m_bWizardFinished = false;
    doc.OnNewDocument();
    doc.m_nTheme = theme;
    doc.m_nFormat = format;
    // A scrapbook stays a scrapbook: its pages follow the design page by page.
    doc.m_bScrapbook = scrapbook;
}

int FitCoverText(CPictureObj &obj, const QString &font, const QString &text, const PageRect &box, CoverTextFit fit,
                 int spineWidth)
{
    const bool fill = fit == CoverTextFit::FillSpine;
    const bool spine = fit != CoverTextFit::Frame;
    int index = 25;
    for (;;) {
        --index;
        obj.SetText(TextAttributes{font, text, kFitSizes[size_t(index)] * 4, TextAlignCenter, 0});
        obj.SetBoundsRect(box);
        obj.SetAreaRect(box);
        obj.m_path.clearPoints();
        obj.BuildTextPath();
        QRectF b = obj.m_path.bounds();
        // The fill treats an outline without extent as far too large.
        if (fill && (b.width() == 0 || b.height() == 0))
            b = QRectF(0, 0, 10000, 10000);
        bool fits;
        if (!spine)
            fits = b.width() + 200 <= box.Width() && b.height() + 200 <= box.Height();
        else if (fill)
            fits = b.width() <= box.Width() && b.height() + 10 <= spineWidth;
        else
            fits = b.width() <= box.Width() && b.height() <= box.Height();
        // A text with a line left out below its box does not fit, however small
        // the lines that are shown.
        if (index == 0 || (fits && !obj.TextLeftOut()))
            break;
    }
    return kFitSizes[size_t(std::max(0, index - 1))] * 4;
}

void PlaceCoverText(CPictureObj &obj, QString font, const QString &text, COLORREF colour, const PageRect &box, int angle)
{
    if (font.isEmpty())
        font = QStringLiteral("Arial");
    const int size = FitCoverText(obj, font, text, box, CoverTextFit::Frame, 0);
    obj.SetText(TextAttributes{font, text, size, TextAlignCenter, colour});
    obj.SetTextFlag(1);
    obj.SetBoundsRect(box);
    obj.SetAreaRect(box);
    obj.m_nAngle = angle;
    obj.m_path.clearPoints();
    obj.BuildTextPath();
}

namespace {

const ThemeRecord *themeOf(const CDrelmoDoc &doc)
{
    return doc.m_nTheme >= 0 && doc.m_nTheme < doc.m_themes.size() ? &doc.m_themes[doc.m_nTheme] : nullptr;
}

QString listEntry(const ThemeRecord *t, const ThemeRecord::FileList ThemeRecord::*list, int index)
{
    if (!t || index < 0 || index >= ThemeRecord::kEntries)
        return QString();
    return (t->*list)[size_t(index)];
}

PageRect boundsOf(const qb::GraphicsPath &path)
{
    const QRect r = path.bounds().toAlignedRect();
    return PageRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

class Generator {
public:
    Generator(CDrelmoDoc &doc, const BookInputs &in, BookRun run) : m_doc(doc), m_run(run)
    {
        m_pictures = in.pictures ? *in.pictures : BookPictureChoices{};
        if (!in.pictures) {
            m_pictures.chosen = doc.m_selectedPictures;
            m_pictures.m_nPageCount = doc.m_formats[chosenFormatIndex()].m_nMinPages;
        }
        m_cover = in.cover ? *in.cover : BookCoverChoices{};
        m_captions = in.captions ? *in.captions : BookCaptionChoices{};
        m_numbers = in.pageNumbers ? *in.pageNumbers : BookPageNumberChoices{};
        m_pCounter = in.objectCounter;
        m_verdicts = wizard() ? in.verdicts : nullptr;
        m_bPreviewsLater = in.previewsLater;
        if (m_pCounter)
            m_nNumber = *m_pCounter;
    }
    ~Generator()
    {
        if (m_pCounter)
            *m_pCounter = m_nNumber;
    }

    BookResult Run();

private:
    int chosenFormatIndex() const { return qBound(0, m_doc.m_nFormat, CDrelmoDoc::kFormats - 1); }
    const FormatRecord &format() const { return m_doc.m_formats[chosenFormatIndex()]; }
    CPictureObjList &slot(int s) { return *m_doc.m_pages[size_t(s)]; }
    int pageSlots() const { return int(m_doc.m_pages.size()); }
    bool wizard() const { return m_run == BookRun::Wizard; }

    std::unique_ptr<CPictureObj> newObject()
    {
        auto o = std::make_unique<CPictureObj>();
        o->m_nReserved1 = m_nNumber++;
        return o;
    }
    // The fill after Finish hands the pages to the editor at once: it reads
    // only each photo's header, which is all the layout needs, and leaves
    // the previews pending (CDrelmoDoc::LoadPendingPreviews), to arrive in
    // the editor. Decoding a hundred photos first kept the user waiting
    // seconds after "Bearbeiten".
    bool previewsLater() const { return m_run == BookRun::StarterFill || m_bPreviewsLater; }
    // The next chosen picture, decoded ahead (or its header read); false when it cannot be read.
    bool loadChosen(CPictureObj &obj, int index)
    {
        const QString path = m_pictures.chosen.value(index);
        m_doc.m_usedPictures.append(path);
        // The order's making decodes only the photos not judged yet: one the
        // list's check found sound is read by its header, as for the preview.
        const int at = index >= 0 && size_t(index) < m_decodedAt.size() ? m_decodedAt[size_t(index)] : -1;
        if (at < 0) {
            if (obj.AdoptProbedPicture(CPictureObj::ProbePicture(path)))
                return true;
            // A header that does not read is decoded here, for the reason the user is told.
            return m_doc.TakeAddedPicture(obj, CPictureObj::PreparePicture(path, obj.GetColorMatrix()),
                                          m_verdicts) != 0;
        }
        return m_doc.TakeAddedPicture(obj, m_prefetch->Take(at, [this] { m_progress->PeekAndPump(true); }),
                                      m_verdicts) != 0;
    }
    bool steps(int count)
    {
        for (int i = 0; i < count; ++i) {
            m_progress->StepIt();
            m_progress->PeekAndPump(true);
            if (m_progress->IsCancelled())
                return false;
        }
        return true;
    }
    void buildCover();
    void buildSpine(CPictureObjList &cover, int W, int H);
    void buildBackgrounds(int W, int H);
    void buildOrdinaryPage(int m, int W, int H);
    void layOutShortPage(CPictureObjList &spread, const std::vector<CPictureObj *> &placed, const PageRect &half);
    void buildScrapbookPage(int m, int W, int H, int &r);
    void ratePlaced(CPictureObj &obj);
    BookResult runCc();
    BookResult cancelled();
    bool picturesRefused();

    CDrelmoDoc &m_doc;
    BookRun m_run;
    BookPictureChoices m_pictures;
    BookCoverChoices m_cover;
    BookCaptionChoices m_captions;
    BookPageNumberChoices m_numbers;
    std::unique_ptr<qb::ProgressWindow> m_progress;
    std::unique_ptr<CPicturePrefetch> m_prefetch;
    // Each chosen picture's place among those decoded ahead; -1 (or none):
    // its header is read when it is placed.
    std::vector<int> m_decodedAt;
    qb::PictureVerdicts *m_verdicts = nullptr;
    bool m_bPreviewsLater = false;
    QStringList m_report;
    int m_nNumber = 0;
    int *m_pCounter = nullptr;
};

void Generator::ratePlaced(CPictureObj &obj)
{
    // The wizard's report and the fill after Finish rate as the page view
    // does, so a picture keeps its mark when the user first touches it.
    RateObjectQuality(&obj);
}

void Generator::buildCover()
{
    const int W = m_doc.m_nPageWidth, H = m_doc.m_nPageHeight;
    CPictureObjList &cover = slot(0);
    const ThemeRecord *theme = themeOf(m_doc);
    cover.SetPageRect(0, 0, W, H);
    cover.m_nDesign = m_doc.m_nTheme;
    const QString coverFile = listEntry(theme, &ThemeRecord::m_coverFiles, m_doc.m_nFormat);
    if (wizard() || !coverFile.contains(QLatin1String("keine")))
        cover.SetBackgroundImages(coverFile, QStringLiteral("Umschlag"));

    // The design's frames below take what lies on the cover in order, back-most
    // first. A frame the user left empty keeps its place with an empty frame,
    // so the picture chosen for a later frame (the front's) is not moved into
    // the empty one before it (the back's).
    int pictureFrames = 0, textFrames = 0;
    while (theme && pictureFrames < BookCoverChoices::kPictures && theme->m_picItems[size_t(pictureFrames)].m_fWidth != 0)
        ++pictureFrames;
    while (theme && textFrames < 10 && theme->m_textItems[size_t(textFrames)].m_fWidth != 0)
        ++textFrames;
    auto keepFrame = [&](int i, const auto &fr, bool text) {
        if (i >= (text ? textFrames : pictureFrames))
            return;
        auto obj = std::make_unique<CPictureObj>();
        obj->m_bPlaceholder = true;
        obj->SetTextFlag(text ? 1 : 0);
        const PageRect r(int(float(W) * fr.m_fLeft / 100), int(float(H) * fr.m_fTop / 100),
                         int(float(W) * (fr.m_fLeft + fr.m_fWidth) / 100), int(float(H) * (fr.m_fTop + fr.m_fHeight) / 100));
        obj->SetBoundsRect(r);
        obj->SetAreaRect(r);
        cover.AddHead(std::move(obj));
    };

    for (int i = 0; i < BookCoverChoices::kPictures; ++i) {
        const QString &path = m_cover.m_strPicture[size_t(i)];
        const PictureFrameRecord slotFrame = theme ? theme->m_picItems[size_t(i)] : PictureFrameRecord{};
        if (path.isEmpty()) {
            keepFrame(i, slotFrame, false);
            continue;
        }
        m_doc.m_usedPictures.append(path);
        auto obj = std::make_unique<CPictureObj>();
        if (!m_doc.AddPicture(*obj, path)) {
            keepFrame(i, slotFrame, false);
            continue;
        }
        obj->m_nReserved1 = m_nNumber++;
        const PictureFrameRecord fr = theme ? theme->m_picItems[size_t(i)] : PictureFrameRecord{};
        const float x = float(W) * fr.m_fLeft / 100, y = float(H) * fr.m_fTop / 100;
        const float w = float(W) * fr.m_fWidth / 100, h = float(H) * fr.m_fHeight / 100;
        const int pw = obj->m_nPixelWidth, ph = obj->m_nPixelHeight;
        // The visible part takes the frame's proportion, from the picture's top-left corner.
        if (w > 0 && h > 0) {
            if (float(ph) / float(pw) > h / w)
                obj->m_rcCrop = QRect(0, 0, pw, int(float(pw) * h / w));
            else
                obj->m_rcCrop = QRect(0, 0, int(float(ph) * w / h), ph);
        }
        const PageRect r(int(x), int(y), int(float(int(x)) + w), int(float(int(y)) + h));
        obj->SetBoundsRect(r);
        obj->SetAreaRect(r);
        obj->SetTextFlag(0);
        obj->SetCorners(QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h));
        const float cx = float(int(w / 2 + x)), cy = float(int(h / 2 + y));
        QTransform turn;
        turn.translate(cx, cy);
        turn.rotate(fr.m_fAngle);
        turn.translate(-cx, -cy);
        obj->m_path.transform(turn);
        const PageRect turned = boundsOf(obj->m_path);
        obj->SetBoundsRect(turned);
        obj->SetAreaRect(turned);
        if (!wizard())
            ratePlaced(*obj);
        cover.AddHead(std::move(obj));
    }

    for (int i = 0; i < 10; ++i) {
        const QString &text = m_cover.m_strText[size_t(i)];
        const TextFrameRecord fr = theme ? theme->m_textItems[size_t(i)] : TextFrameRecord{};
        if (text.isEmpty()) {
            keepFrame(i, fr, true);
            continue;
        }
        const float x = float(W) * fr.m_fLeft / 100, y = float(H) * fr.m_fTop / 100;
        const float w = float(W) * fr.m_fWidth / 100, h = float(H) * fr.m_fHeight / 100;
        const PageRect box(int(x), int(y), int(x + w), int(y + h));
        auto obj = newObject();
        PlaceCoverText(*obj, m_cover.m_strFont[size_t(i)], text, m_cover.m_crText[size_t(i)], box, int(fr.m_fAngle));
        cover.AddHead(std::move(obj));
    }

    // The design's frames on the cover. The design flag reads the design list,
    // so the index is taken only when that list holds it.
    if (theme)
        cover.ApplyLayout(m_doc, m_doc.m_nTheme, PageRect(0, 0, W, H), true);

    buildSpine(cover, W, H);
}

void Generator::buildSpine(CPictureObjList &cover, int W, int H)
{
    const QString &text = m_cover.m_strText[BookCoverChoices::kSpine];
    if (text.isEmpty() || !FormatHasSpine(format()))
        return;
    int v = SpineWidth(format(), m_doc.m_nPageCount);
    if (!wizard())
        v = format().m_strCode == QLatin1String("HL") ? 110 : (v == 0 ? 0 : v - 10);
    QString font = m_cover.m_strFont[BookCoverChoices::kSpine];
    if (font.isEmpty())
        font = QStringLiteral("Arial");
    auto obj = newObject();
    const PageRect box(0, 0, H * 95 / 100, v);
    const int size = FitCoverText(*obj, font, text, box, wizard() ? CoverTextFit::WizardSpine : CoverTextFit::FillSpine, v);
    obj->SetText(TextAttributes{font, text, size, TextAlignCenter, m_cover.m_crText[BookCoverChoices::kSpine]});
    const int b = format().m_nCoverBleed;
    const int margin = (W - (H - 2 * b)) / 2;
    // The text is laid out across the whole width it was fitted to: a frame
    // 20 narrower left the fitted line no room, and every spine text was
    // named as not fitting although it was printed whole.
    const PageRect r(margin, H / 2 - v / 2, W - margin, H / 2 - v / 2 + v);
    obj->SetBoundsRect(r);
    obj->SetAreaRect(r);
    obj->m_nAngle = -90;
    qb::GraphicsPath frame;
    const QRectF fr(r.left, r.top, r.Width(), r.Height());
    frame.addLine(fr.topLeft(), fr.topRight());
    frame.addLine(fr.topRight(), fr.bottomRight());
    frame.addLine(fr.bottomRight(), fr.bottomLeft());
    frame.closeFigure();
    const QPointF c(r.Width() / 2.0 + r.left, r.Height() / 2.0 + r.top);
    QTransform turn;
    turn.translate(c.x(), c.y());
    turn.rotate(-90);
    turn.translate(-c.x(), -c.y());
    frame.transform(turn);
    obj->SetBoundsRect(boundsOf(frame));
    obj->m_path.clearPoints();
    obj->BuildTextPath();
    obj->SetTextFlag(1);
    cover.AddHead(std::move(obj));
}

void Generator::buildBackgrounds(int W, int H)
{
    const ThemeRecord *theme = themeOf(m_doc);
    const int last = m_doc.m_nPageCount;
    const bool scrap = m_doc.m_bScrapbook;
    const int f = m_doc.m_nFormat;
    for (int k = 1; k <= last && k < pageSlots(); ++k) {
        CPictureObjList &page = slot(k);
        page.SetPageRect(0, 0, W, H);
        page.m_nDesign = m_doc.m_nTheme;
        QString left, right;
        if (k == 1) {
            right = listEntry(theme, &ThemeRecord::m_pageRightFiles, scrap ? k - 1 : f);
        } else if (k == last) {
            left = listEntry(theme, &ThemeRecord::m_pageFiles, scrap ? k - 2 : f);
        } else {
            left = listEntry(theme, &ThemeRecord::m_pageFiles, scrap ? k - 2 : f);
            right = listEntry(theme, &ThemeRecord::m_pageRightFiles, scrap ? k - 1 : f);
        }
        if (!wizard() && !scrap) {
            const QString &tested = k == 1 ? right : left;
            if (tested.contains(QLatin1String("keine")))
                continue;
        }
        page.SetBackgroundImages(left, right);
    }
}

void Generator::buildOrdinaryPage(int m, int W, int H)
{
    const int P = m_pictures.m_nPicturesPerPage;
    const bool right = IsRightPage(m);
    CPictureObjList &spread = slot(SpreadOfPage(m));
    const PageRect half = right ? PageRect(W / 2, 0, W, H) : PageRect(0, 0, W / 2, H);
    bool complete = true;
    std::vector<CPictureObj *> placed;
    for (int c = 0; c < P; ++c) {
        const int p = (m - 1) * P + c;
        if (p >= m_pictures.chosen.size()) {
            complete = false;
            continue;
        }
        complete = true;
        auto obj = std::make_unique<CPictureObj>();
        if (!loadChosen(*obj, p))
            continue;
        obj->m_nReserved1 = m_nNumber++;
        const PageRect r = NaturalRect(obj->m_nPixelWidth, obj->m_nPixelHeight, W, H, right);
        obj->SetBoundsRect(r);
        obj->SetAreaRect(r);
        obj->SetTextFlag(0);
        obj->SetCorners(QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom),
                        QPointF(r.left, r.bottom));
        if (!wizard()) {
            m_doc.SetModifiedFlag();
            if (!right)
                ratePlaced(*obj);
        }
        placed.push_back(spread.AddHead(std::move(obj)));
    }
    if (complete)
        spread.ApplyLayout(m_doc, m_pictures.m_nLayout, half, false);
    else if (!placed.empty())
        layOutShortPage(spread, placed, half);
    for (CPictureObj *o : spread.Objects()) {
        ratePlaced(*o);
        if (!wizard() || o->m_bText || !IsCenterInside(o->GetBoundsRect(), half))
            continue;
        if (o->m_nQuality == 1 || o->m_nQuality == 2)
            m_report << QualityReportLine(o->m_strPicturePath, m, o->m_nQuality, m_doc);
    }
}

// The last page, with fewer pictures than the others, is laid out as they
// are: by a layout with as many frames as it has pictures, else each picture
// centred in its share of the page's printable area (inside the bleed), never
// at its natural place over the page's edge and the design's border.
void Generator::layOutShortPage(CPictureObjList &spread, const std::vector<CPictureObj *> &placed, const PageRect &half)
{
    const int count = int(placed.size());
    for (int k = 0; k < m_doc.m_layouts.size(); ++k)
        if (LayoutHoldsPictures(m_doc.m_layouts[k], count)) {
            spread.ApplyLayout(m_doc, k, half, false);
            return;
        }
    const int bleed = std::max(0, format().m_nPageBleed);
    const bool right = half.left > 0;
    const QRectF area(right ? half.left : half.left + bleed, half.top + bleed,
                      half.Width() - bleed, half.Height() - 2 * bleed);
    const int columns = int(std::ceil(std::sqrt(double(count))));
    const int rows = (count + columns - 1) / columns;
    const double cellW = area.width() / columns, cellH = area.height() / rows;
    for (int i = 0; i < count; ++i) {
        CPictureObj &o = *placed[size_t(i)];
        const QRectF cell(area.left() + (i % columns) * cellW, area.top() + (i / columns) * cellH, cellW, cellH);
        const PageRect natural = o.GetBoundsRect();
        double w = natural.Width(), h = natural.Height();
        if (w <= 0 || h <= 0)
            continue;
        const double scale = std::min({1.0, cell.width() / w, cell.height() / h});
        w *= scale;
        h *= scale;
        const int left = int(cell.center().x() - w / 2), top = int(cell.center().y() - h / 2);
        const PageRect r(left, top, left + int(w), top + int(h));
        o.SetBoundsRect(r);
        o.SetAreaRect(r);
        o.SetCorners(QPointF(r.left, r.top), QPointF(r.right, r.top), QPointF(r.right, r.bottom),
                     QPointF(r.left, r.bottom));
    }
}

void Generator::buildScrapbookPage(int m, int W, int H, int &r)
{
    const ThemeRecord *theme = themeOf(m_doc);
    const QString wanted = listEntry(theme, &ThemeRecord::m_pageLayouts, m - 1);
    // Design entries may carry the layout's folder; the list holds bare names.
    const QString wantedFile = QFileInfo(wanted).fileName();
    int layout = 0;
    for (int k = 0; k < m_doc.m_layouts.size() && !wanted.isEmpty(); ++k) {
        if (m_doc.m_layouts[k].m_strFile == wanted || m_doc.m_layouts[k].m_strFile == wantedFile) {
            layout = k;
            break;
        }
    }
    const bool right = IsRightPage(m);
    CPictureObjList &spread = slot(SpreadOfPage(m));
    const PageRect half = right ? PageRect(W / 2, 0, W, H) : PageRect(0, 0, W / 2, H);
    const int frames = layout < m_doc.m_layouts.size() ? m_doc.m_layouts[layout].m_nImageCount : 0;
    for (int c = 0; c < frames && r < m_pictures.chosen.size(); ++c) {
        const int index = r++;
        auto obj = std::make_unique<CPictureObj>();
        if (!loadChosen(*obj, index))
            continue;
        obj->m_nReserved1 = m_nNumber++;
        const PageRect nr = NaturalRect(obj->m_nPixelWidth, obj->m_nPixelHeight, W, H, right);
        obj->SetBoundsRect(nr);
        obj->SetAreaRect(nr);
        obj->SetTextFlag(0);
        obj->SetCorners(QPointF(nr.left, nr.top), QPointF(nr.right, nr.top), QPointF(nr.right, nr.bottom),
                        QPointF(nr.left, nr.bottom));
        m_doc.SetModifiedFlag();
        if (!right)
            ratePlaced(*obj);
        spread.AddHead(std::move(obj));
    }
    if (layout < m_doc.m_layouts.size())
        spread.ApplyLayout(m_doc, layout, half, false);
    if (!wizard())
        for (CPictureObj *o : spread.Objects())
            ratePlaced(*o);
}

BookResult Generator::cancelled()
{
    if (wizard())
        qb::messageBox(Text(m_doc, TextKey::progressedabort), QLatin1String(CDrelmoDoc::kAppTitle));
    else
        qb::messageBox(Text(m_doc, TextKey::MessagesStrings12), QLatin1String(CDrelmoDoc::kAppTitle));
    m_progress.reset();
    m_prefetch.reset();
    // What was built so far is never kept: a later cart would order it.
    ResetGeneratedBook(m_doc);
    // Nothing was told of the photos: their list's checks go on.
    if (m_verdicts)
        m_verdicts->clear();
    return BookResult::Cancelled;
}

bool Generator::picturesRefused()
{
    if (!m_verdicts)
        return false;
    m_progress.reset();
    m_prefetch.reset();
    // Told before the quality report; the list tells none of them again.
    if (!m_doc.TellPictureVerdicts(*m_verdicts))
        return false;
    ResetGeneratedBook(m_doc);
    return true;
}

BookResult Generator::runCc()
{
    const bool ccg = format().m_strCode == QLatin1String("CCG");
    const int n = m_pictures.m_nPageCount;
    struct Frame {
        float x, y, w, h;
    };
    m_doc.m_bPageNumbers = false;
    m_doc.m_nPageCount = n - 1;
    for (int i = 0; i < n && i < pageSlots(); ++i) {
        const bool even = i % 2 == 0;
        m_progress->SetDetailText(FormatText(Text(m_doc, TextKey::progressedstatus), {i + 1, n}));
        CPictureObjList &page = slot(i);
        // Each leaf is a page of the book's own size: the pictures and
        // captions are laid on it, and the order carries it as its page.
        if (i == 0)
            page.SetPageRect(0, 0, format().m_nCoverWidth, format().m_nCoverHeight);
        else
            page.SetPageRect(0, 0, format().m_nPageWidth, format().m_nPageHeight);
        const Frame picture = ccg ? Frame{even ? 381.f : 210.f, 170, 4400, 3100}
                                  : Frame{even ? 190.5f : 104.9f, 87.57f, 1449, 1005.3f};
        const Frame caption = ccg ? Frame{even ? 381.f : 210.f, 3300, 4370, 180}
                                  : Frame{even ? 190.5f : 104.9f, 1130, 1449, 90};
        const Frame number = ccg ? Frame{even ? 4670.f : 90.f, 3430, 200, 180} : Frame{even ? 1600.f : 50.f, 1130, 100, 90};
        const int captionSize = ccg ? 100 : 37, numberSize = ccg ? 50 : 37;

        if (i < m_pictures.chosen.size() && !m_pictures.chosen[i].isEmpty()) {
            auto obj = std::make_unique<CPictureObj>();
            if (loadChosen(*obj, i)) {
                obj->m_nReserved1 = m_nNumber++;
                const int angle = i < BookCaptionChoices::kPages ? m_captions.m_anRotation[size_t(i)] : 0;
                const bool side = angle == 90 || angle == 270;
                const float bw = side ? picture.h : picture.w, bh = side ? picture.w : picture.h;
                const QRectF fit = CPictureObjList::GetFitRect(bh, bw, obj->m_nPixelHeight, obj->m_nPixelWidth);
                PageRect r;
                if (side) {
                    r.left = int(picture.x + float(fit.y()));
                    r.top = int(picture.y + float(fit.x()));
                    r.right = int(float(r.left) + float(fit.height()));
                    r.bottom = int(float(r.top) + float(fit.width()));
                } else {
                    r.left = int(picture.x + float(fit.x()));
                    r.top = int(picture.y + float(fit.y()));
                    r.right = int(float(r.left) + float(fit.width()));
                    r.bottom = int(float(r.top) + float(fit.height()));
                }
                obj->SetBoundsRect(r);
                obj->SetAreaRect(r);
                obj->SetTextFlag(0);
                const QPointF tl(r.left, r.top), tr(r.right, r.top), br(r.right, r.bottom), bl(r.left, r.bottom);
                switch (angle) {
                case 90:
                    obj->SetCorners(tr, br, bl, tl);
                    break;
                case 180:
                    obj->SetCorners(br, bl, tl, tr);
                    break;
                case 270:
                    obj->SetCorners(bl, tl, tr, br);
                    break;
                default:
                    obj->SetCorners(tl, tr, br, bl);
                    break;
                }
                page.AddHead(std::move(obj));
            }
        }

        // A caption and a page number are laid out by the text's own layout
        // in their frame, which stays their box: the drawing, the designer
        // and the order's check of whether a text fits then read one layout.
        // A box shrunk to the glyphs would hold no whole line of them, and
        // every caption would be named as not fitting while it is drawn whole.
        auto textObject = [&](const QString &text, int size, int style, const Frame &f) {
            auto obj = newObject();
            obj->SetText(TextAttributes{QStringLiteral("Tahoma"), text, size, style, 0});
            const float x = std::max(0.0f, f.x), y = std::max(0.0f, f.y);
            const PageRect box(int(x), int(y), int(x + f.w), int(y + f.h));
            obj->SetBoundsRect(box);
            obj->SetAreaRect(box);
            obj->m_path.clearPoints();
            obj->BuildTextPath();
            obj->SetTextFlag(1);
            page.AddHead(std::move(obj));
        };
        if (i < BookCaptionChoices::kPages && !m_captions.m_astrCaptions[size_t(i)].isEmpty()) {
            const int a = m_captions.m_anAlignment[size_t(i)];
            const int style = a == 1 ? TextAlignCenter : a == 2 ? TextAlignRight : TextAlignLeft;
            textObject(m_captions.m_astrCaptions[size_t(i)], captionSize, style, caption);
        }
        if (i < BookCaptionChoices::kPages && m_captions.m_abPageNumber[size_t(i)])
            textObject(QString::number(i + 1), numberSize, even ? TextAlignRight : TextAlignLeft, number);
        if (!steps(1000))
            return cancelled();
    }
    return BookResult::Done;
}

BookResult Generator::Run()
{
    const int n = m_pictures.m_nPageCount;
    const bool cc = IsCcFormat(format());
    qb::ProgressRequest request = m_doc.StandardProgress();
    m_progress = qb::createProgressWindow(request);
    m_progress->GoModal();
    const int perPage = wizard() ? 1000 : 200;
    m_progress->SetRange(0, std::max(1, n) * perPage, 1);
    m_progress->SetText(LineBreaks(Text(m_doc, TextKey::progressedassfinished)));

    // Only the pictures the pages can take are decoded ahead.
    QStringList ahead = m_pictures.chosen;
    if (cc)
        ahead = ahead.mid(0, std::max(0, n));
    else if (!m_doc.m_bScrapbook)
        ahead = ahead.mid(0, std::max(0, n * m_pictures.m_nPicturesPerPage));
    if (!previewsLater()) {
        QStringList decoded;
        for (const QString &path : ahead) {
            const bool judged = CPictureObj::FoundSound(path);
            m_decodedAt.push_back(judged ? -1 : int(decoded.size()));
            if (!judged)
                decoded << path;
        }
        m_prefetch = std::make_unique<CPicturePrefetch>(decoded, CPictureObj().GetColorMatrix(),
                                                        CPicturePrefetch::Waiting::User);
    }

    if (cc && wizard()) {
        BookResult r = runCc();
        if (r == BookResult::Done && picturesRefused())
            r = BookResult::PicturesRefused;
        if (r == BookResult::Done)
            m_doc.SetModifiedFlag();
        return r;
    }

    m_doc.m_nCurrentPage = 0;
    m_doc.SetPageSize();
    m_doc.m_nPageCount = n / 2 + 1;
    m_doc.m_bPageNumbers = m_numbers.m_bPageNumbers;
    m_doc.m_nPageNumberPosition = m_numbers.m_nPageNumberPos;
    m_doc.m_strPageNumberFont = m_numbers.m_strPageNumberFont;
    m_doc.m_nPageNumberSize = m_numbers.m_nPageNumberSize;
    m_doc.m_crPageNumber = m_numbers.m_crPageNumberColour;
    if (pageSlots() > 0)
        buildCover();

    m_doc.m_nCurrentPage = 1;
    m_doc.SetPageSize();
    const int W = m_doc.m_nPageWidth, H = m_doc.m_nPageHeight;
    buildBackgrounds(W, H);

    int running = 0;
    for (int m = 1; m <= n; ++m) {
        if (SpreadOfPage(m) >= pageSlots())
            break;
        if (m_doc.m_bScrapbook)
            buildScrapbookPage(m, W, H, running);
        else
            buildOrdinaryPage(m, W, H);
        if (!steps(perPage))
            return cancelled();
    }
    m_progress.reset();
    m_prefetch.reset();
    if (picturesRefused())
        return BookResult::PicturesRefused;

    if (wizard() && !m_report.isEmpty()) {
        const QString message = QualityReportHeader(m_doc) + m_report.join(QString());
        if (qb::showWarning(message, qb::WarningKind::Confirm).result != 1) {
            ResetGeneratedBook(m_doc);
            return BookResult::Declined;
        }
    }
    m_doc.m_nCurrentPage = 0;
    m_doc.SetPageSize();
    // A generated book is unsaved work, also when only its layouts placed pictures.
    m_doc.SetModifiedFlag();
    return BookResult::Done;
}

} // namespace

BookResult GenerateBook(CDrelmoDoc &doc, const BookInputs &inputs, BookRun run)
{
    const bool warnings = doc.m_bWarnings;
    doc.m_bWarnings = false;
    BookResult result = BookResult::Done;
    {
        Generator g(doc, inputs, run);
        result = g.Run();
    }
    doc.m_bWarnings = warnings;
    return result;
}

} // namespace qb::wizard
