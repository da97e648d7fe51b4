// Page backgrounds: design files per format, a background picture of the
// user's, copying either to every page, and fitting a picture to a page area.
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/LanguageTexts.h"
#include "platform/Warning.h"
#include "pages/ThemeReader.h"

#include <cmath>

namespace {

// Puts design files or a single marked picture behind a page's content. A picture's outline is
// worked out in FitPictureIntoRect, while design file names are looked up in a ThemeRecord by
// format and stored on the page. Copying to all pages takes the picture route if the source page
// has a background picture and the design route otherwise. A book's cover, page 1 and last page
// are treated apart from its spreads. FitPictureToArea measures with m_nPageWidth and
// m_nPageHeight, so the target page must be current and SetPageSize called before it.
const QString kCover = QStringLiteral("Umschlag");
const QString kPage = QStringLiteral("Seite");

// A design's file lives in a scrapbook folder (not at the name's very start).
bool inScrapbook(const QString &file) { return file.indexOf(QLatin1String("scrapbook")) > 0; }

// The member pointer selects which list of the design is read. A null design or an index outside 0
// to kEntries - 1 gives an empty string, so callers can pass a computed index such as n - 2
// untested.
QString entry(const ThemeRecord *t, const ThemeRecord::FileList ThemeRecord::*list, int index)
{
    if (!t || index < 0 || index >= ThemeRecord::kEntries)
        return QString();
    return (t->*list)[size_t(index)];
}

// Upper limit of the slots a product's loops visit. Callers take the smaller of this and the size
// of m_pages; a product type not listed gives 0, so its loops do nothing.
int backgroundSlots(int productType)
{
    switch (productType) {
    case ProductBook:
        return 100;
    case ProductCalendar:
        return 56;
    case ProductPoster:
        return 1;
    case ProductCards:
        return 400;
    default:
        return 0;
    }
}

} // namespace

// Fits a picture into a part of the current page: 1 is the left half, 3 the right, 4 the upper, 5
// the lower, and numbers without a case mean the whole page. Placeholders and text objects stay
// untouched.
void CDrelmoDoc::FitPictureToArea(CPictureObj *obj, int area, bool fill)
{
    if (!obj || obj->m_bPlaceholder || obj->m_bText)
        return;
    const int W = m_nPageWidth, H = m_nPageHeight;
    PageRect r;
    switch (area) {
    case 0:
        // Area 0 turns a background back into an ordinary object, at its own pixel size in the
        // page's origin. This rectangle has the picture's own proportion, so fill makes no
        // difference to the outline.
        r = PageRect(0, 0, obj->m_nPixelWidth, obj->m_nPixelHeight);
        obj->m_bBackground = false;
        break;
    case 1:
        r = PageRect(0, 0, W / 2, H);
        break;
    case 3:
        r = PageRect(W / 2, 0, W, H);
        break;
    case 4:
        r = PageRect(0, 0, W, H / 2);
        break;
    case 5:
        r = PageRect(0, H / 2, W, H);
        break;
    default:
        r = PageRect(0, 0, W, H);
        break;
    }
    obj->SetBoundsRect(r);
    // The ratio is height over width. In float a width of 0 yields infinity or NaN, which
    // FitPictureIntoRect turns away, where an integer division would fail.
    FitPictureIntoRect(*obj, r, fill, float(obj->m_nPixelHeight) / float(obj->m_nPixelWidth));
}

// Centres the outline on the area and keeps the picture's proportion. For a square picture (ratio
// 1) in an area 200 wide and 100 high, fill gives a height of 200 from -50 to 150, overlapping
// above and below; fit gives a width of 100 from 50 to 150, leaving room at the sides.
void CDrelmoDoc::FitPictureIntoRect(CPictureObj &obj, const PageRect &r, bool fill, float pictureRatio)
{
    const int w = r.Width(), h = r.Height();
    float left = float(r.left), top = float(r.top), right = float(r.right), bottom = float(r.bottom);
    // An empty area or a picture without pixels has no proportion to keep:
    // the outline is the area itself.
    if (w > 0 && h > 0 && std::isfinite(pictureRatio) && pictureRatio > 0) {
        const float areaRatio = float(h) / float(w);
        obj.m_bFit = !fill;
        // The full width is kept when filling with a picture relatively taller than the area, or
        // when fitting one relatively flatter. In the other cases the height is kept and the width
        // follows from it.
        const bool fullWidth = fill ? pictureRatio > areaRatio : areaRatio > pictureRatio;
        if (fullWidth) {
            const float newH = float(w) * pictureRatio;
            top = float(r.top) - (newH - float(h)) / 2.0f;
            bottom = top + newH;
        } else {
            const float newW = float(h) / pictureRatio;
            left = float(r.left) - (newW - float(w)) / 2.0f;
            right = left + newW;
        }
    } else {
        obj.m_bFit = !fill;
    }
    obj.SetCorners(QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom));
}

// Adds a picture as the current page's background. A page holds one at a time, so an existing one
// leads to a notice and false, before the path is recorded as used.
bool CDrelmoDoc::SetBackgroundPicture(const QString &path, bool fill)
{
    if (m_nCurrentPage < 0 || m_nCurrentPage >= int(m_pages.size()))
        return false;
    CPictureObjList &page = *m_pages[size_t(m_nCurrentPage)];
    for (const CPictureObj *o : page.Objects()) {
        if (o->m_bBackground) {
            qb::showWarning(m_pTexts->Text(TextKey::WarnungenText6), qb::WarningKind::Notice);
            return false;
        }
    }
    auto obj = std::make_unique<CPictureObj>();
    m_usedPictures.append(path);
    if (obj->LoadPicture(path)) {
        obj->m_bBackground = true;
        const PageRect r(0, 0, m_nPageWidth, m_nPageHeight);
        obj->SetBoundsRect(r);
        obj->SetAreaRect(r);
        obj->SetTextFlag(0);
        // The picture's halves, each taken whole, give its proportion here.
        const int hw = obj->m_nPixelWidth / 2, hh = obj->m_nPixelHeight / 2;
        // With whole halves a 5 by 3 picture counts as 2 by 1, a ratio of 0.5 and not 0.6. A width
        // below 2 has no half, and the ratio 0 makes the outline the page itself.
        FitPictureIntoRect(*obj, r, fill, hw > 0 ? float(hh) / float(hw) : 0.0f);
        page.AddTail(std::move(obj));
        SetModifiedFlag();
    }
    MarkUsedPictures(true);
    return true;
}

// Copies the source page's background to the product's other slots: its background picture if it
// has one, or else its design files or colour. A source outside the page list changes nothing and
// still returns true.
bool CDrelmoDoc::ApplyBackgroundPictureToAllPages(int source, bool refreshStrip)
{
    const int nSlots = std::min<int>(backgroundSlots(m_nProductType), int(m_pages.size()));
    if (source < 0 || source >= int(m_pages.size()))
        return true;
    CPictureObjList &src = *m_pages[size_t(source)];
    const CPictureObj *picture = nullptr;
    for (const CPictureObj *o : src.Objects()) {
        if (o->m_bBackground) {
            picture = o;
            break;
        }
    }
    // Area 0 clears the background mark, so an earlier background picture stays on the page as an
    // ordinary one and does not compete with the new background.
    auto demote = [this](CPictureObjList &page) {
        for (CPictureObj *o : page.Objects())
            if (o->m_bBackground)
                FitPictureToArea(o, 0, false);
    };
    // SetPageSize follows the change of page because FitPictureToArea works with the current
    // page's size, and a cover can differ from the inner pages.
    auto makeCurrent = [this](int slot) {
        m_nCurrentPage = slot;
        SetPageSize();
    };

    if (picture) {
        const int current = m_nCurrentPage;
        const bool fill = !picture->m_bFit;
        for (int i = 0; i < nSlots; ++i) {
            if (i == source)
                continue;
            CPictureObjList &page = *m_pages[size_t(i)];
            demote(page);
            auto copy = std::make_unique<CPictureObj>();
            picture->CopyTo(copy.get());
            if (m_nProductType == ProductBook) {
                // -1 keeps the outline copied from the source. With m_nPageCount 10 and source 4,
                // slot 1 gets the right half, slot 10 the left half, slot 0 its whole page, and
                // slot 5 keeps the copied outline. From the cover, the spreads are fitted afresh
                // too.
                int area = -1;
                if (i == 1)
                    area = 3;
                else if (i == m_nPageCount)
                    area = 1;
                else if (i == 0 || source == 0)
                    area = 2;
                if (area >= 0) {
                    makeCurrent(i);
                    FitPictureToArea(copy.get(), area, fill);
                }
            }
            page.AddTail(std::move(copy));
        }
        // The loop may have moved the current page, so both the number and the size that goes with
        // it are put back.
        m_nCurrentPage = current;
        SetPageSize();
        SetModifiedFlag();
        PagesRebuilt(true);
        return true;
    }

    const FormatRecord &format = m_formats[m_nFormat >= 0 && m_nFormat < kFormats ? m_nFormat : 0];
    const ThemeRecord *design =
        src.m_nDesign >= 0 && src.m_nDesign < int(m_themes.size()) ? &m_themes[src.m_nDesign] : nullptr;
    const QString cover = entry(design, &ThemeRecord::m_coverFiles, m_nFormat);
    const QString left = entry(design, &ThemeRecord::m_pageFiles, m_nFormat);
    const QString right = entry(design, &ThemeRecord::m_pageRightFiles, m_nFormat);
    // A book's page 1 carries just a right file and its last page just a left one, so either side
    // counts as a design. The other products are judged by the left name alone.
    const bool bookFiles = !src.m_strBackgroundLeft.isEmpty() || !src.m_strBackgroundRight.isEmpty();
    const bool designFiles = !src.m_strBackgroundLeft.isEmpty();
    for (int j = 0; j < nSlots; ++j) {
        CPictureObjList &page = *m_pages[size_t(j)];
        // The source page may pass through here as well: this route is reached when it has no
        // background picture, so there is nothing on it to demote.
        demote(page);
        if (j == source)
            continue;
        // With files the page takes the names and the design number and keeps its colour. Without
        // them it takes the colour, and its names are cleared so that no old design remains.
        auto takeDesign = [&](const QString &a, const QString &b, bool withFiles) {
            if (withFiles) {
                page.SetBackgroundImages(a, b);
                page.m_nDesign = src.m_nDesign;
            } else {
                page.m_clrBackground = src.m_clrBackground;
                page.SetBackgroundImages(QString(), QString());
            }
        };
        switch (m_nProductType) {
        case ProductBook:
            if (j == 0)
                page.SetPageRect(0, 0, format.m_nCoverWidth, format.m_nCoverHeight);
            else
                page.SetPageRect(0, 0, format.m_nPageWidth, format.m_nPageHeight);
            if (j == 0)
                takeDesign(cover, kCover, bookFiles);
            else if (j == 1)
                takeDesign(QString(), right, bookFiles);
            else if (j == m_nPageCount)
                takeDesign(left, QString(), bookFiles);
            else
                takeDesign(left, right, bookFiles);
            break;
        case ProductCalendar:
            page.SetPageRect(0, 0, format.m_nPageWidth, format.m_nPageHeight);
            takeDesign(left, kPage, designFiles);
            break;
        case ProductCards:
            // On double-page cards a design goes to slots of the source's parity: source 3 reaches
            // slots 1, 5 and 7, but not 2 or 4.
            if (format.m_bDoublePage && j % 2 != source % 2)
                break;
            page.SetPageRect(0, 0, format.m_nPageWidth, format.m_nPageHeight);
            takeDesign(format.m_bDoublePage && j % 2 == 1 ? left : cover, kPage, designFiles);
            break;
        default:
            break;
        }
    }
    SetModifiedFlag();
    PagesRebuilt(refreshStrip);
    return true;
}

// With last set, the search runs on to the final match: for matches at 2 and 7 it gives 7,
// otherwise 2. An unknown name gives 0, which a caller cannot tell from a match at layout 0.
int CDrelmoDoc::FindLayoutByName(const QString &name, bool last) const
{
    int found = -1;
    for (int i = 0; i < int(m_layouts.size()); ++i) {
        if (m_layouts[i].m_strFile == name) {
            found = i;
            if (!last)
                break;
        }
    }
    return found < 0 ? 0 : found;
}

// Sets page sizes and background files anew for the current format. Outside a scrapbook a page's
// stored names mostly serve as a sign of which sides have a design; the names themselves are
// looked up again for m_nFormat.
void CDrelmoDoc::ApplyThemeBackgrounds()
{
    const FormatRecord &format = m_formats[m_nFormat >= 0 && m_nFormat < kFormats ? m_nFormat : 0];
    const int pw = format.m_nPageWidth, ph = format.m_nPageHeight;
    auto designOf = [this](int index) -> const ThemeRecord * {
        return index >= 0 && index < int(m_themes.size()) ? &m_themes[index] : nullptr;
    };
    const ThemeRecord *docDesign = designOf(m_nTheme);
    // Where a scrapbook's papers go, the book keeps no design: the design that
    // says so where there is one, and never one the user did not pick.
    const int noDesign = std::max(0, qb::noneDesignIndex(m_themes));
    const int nSlots = std::min<int>(backgroundSlots(m_nProductType), int(m_pages.size()));

    switch (m_nProductType) {
    case ProductBook:
        if (!m_bScrapbook) {
            for (int n = 0; n < nSlots; ++n) {
                CPictureObjList &page = *m_pages[size_t(n)];
                // The cover and the last page are judged by their left name, page 1 and the
                // spreads by their right. The test for n != 1 keeps page 1 a right-hand page even
                // when m_nPageCount is 1.
                const bool coverOrLast = n == 0 || (n != 1 && n == m_nPageCount);
                const QString &tested = coverOrLast ? page.m_strBackgroundLeft : page.m_strBackgroundRight;
                // Kept as a value because the name it was read from may be cleared just below, and
                // the cover branch still needs the answer.
                const bool scrapbookPaper = inScrapbook(tested);
                if (scrapbookPaper) {
                    m_nTheme = noDesign;
                    page.m_nDesign = noDesign;
                    if (n == 0 || (n != 1 && n != m_nPageCount))
                        page.m_strBackgroundLeft.clear(), page.m_strBackgroundRight.clear();
                    else if (n == 1)
                        page.m_strBackgroundRight.clear();
                    else
                        page.m_strBackgroundLeft.clear();
                }
                const ThemeRecord *design = designOf(page.m_nDesign);
                // Read after the clearing above, so a side that has lost its scrapbook paper
                // counts as empty.
                const bool hasLeft = !page.m_strBackgroundLeft.isEmpty();
                const bool hasRight = !page.m_strBackgroundRight.isEmpty();
                if (n == 0) {
                    page.SetPageRect(0, 0, format.m_nCoverWidth, format.m_nCoverHeight);
                    // A cover with both names set follows its own design, one that has just lost
                    // scrapbook paper stays empty, and the rest follow the document's theme,
                    // unless that file name contains "keine".
                    if (hasLeft && hasRight) {
                        page.SetBackgroundImages(entry(design, &ThemeRecord::m_coverFiles, m_nFormat), kCover);
                    } else if (scrapbookPaper) {
                        page.SetBackgroundImages(QString(), QString());
                    } else {
                        const QString c = entry(designOf(m_nTheme), &ThemeRecord::m_coverFiles, m_nFormat);
                        page.SetBackgroundImages(c.contains(QLatin1String("keine")) ? QString() : c, kCover);
                    }
                    continue;
                }
                page.SetPageRect(0, 0, pw, ph);
                if (n == 1)
                    page.SetBackgroundImages(QString(), hasRight ? entry(design, &ThemeRecord::m_pageRightFiles, m_nFormat)
                                                                 : QString());
                else if (n == m_nPageCount)
                    page.SetBackgroundImages(hasLeft ? entry(design, &ThemeRecord::m_pageFiles, m_nFormat) : QString(),
                                             QString());
                else if (hasLeft && hasRight)
                    page.SetBackgroundImages(entry(design, &ThemeRecord::m_pageFiles, m_nFormat),
                                             entry(design, &ThemeRecord::m_pageRightFiles, m_nFormat));
                else
                    page.SetBackgroundImages(QString(), QString());
            }
        } else {
            for (int n = 0; n <= m_nPageCount && n < int(m_pages.size()); ++n) {
                CPictureObjList &page = *m_pages[size_t(n)];
                const ThemeRecord *d = docDesign;
                auto layoutAt = [&](int k) { return FindLayoutByName(entry(d, &ThemeRecord::m_pageLayouts, k), true); };
                // Each page of a spread by the layout the design names for it.
                auto applyIn = [&](const PageRect &r, int layout) { page.ApplyScrapbookLayout(*this, layout, r); };
                const PageRect leftHalf(0, 0, pw / 2, ph), rightHalf(pw / 2, 0, pw, ph);
                if (n == 0) {
                    const PageRect r(0, 0, format.m_nCoverWidth, format.m_nCoverHeight);
                    page.SetPageRect(0, 0, r.right, r.bottom);
                    page.SetBackgroundImages(entry(d, &ThemeRecord::m_coverFiles, m_nFormat), kCover);
                    page.RemoveEmptyFrames(&r);
                    // The cover's layout is chosen by the theme's number, whereas the inner pages
                    // look theirs up by name.
                    page.ApplyLayout(*this, m_nTheme, r, true);
                    continue;
                }
                page.SetPageRect(0, 0, pw, ph);
                if (n == 1) {
                    page.SetBackgroundImages(QString(), entry(d, &ThemeRecord::m_pageRightFiles, 0));
                    applyIn(rightHalf, layoutAt(0));
                } else if (n == m_nPageCount) {
                    page.SetBackgroundImages(entry(d, &ThemeRecord::m_pageFiles, n - 2), QString());
                    applyIn(leftHalf, layoutAt(2 * n - 3));
                } else {
                    // Page files start with slot 2, right files with slot 1, and layouts run
                    // through both sides. Slot 1 uses right file 0 and layout 0; slot 2 uses page
                    // file 0, right file 1 and layouts 1 and 2; slot 3 uses page file 1, right
                    // file 2 and layouts 3 and 4.
                    page.SetBackgroundImages(entry(d, &ThemeRecord::m_pageFiles, n - 2),
                                             entry(d, &ThemeRecord::m_pageRightFiles, n - 1));
                    applyIn(leftHalf, layoutAt(2 * n - 3));
                    applyIn(rightHalf, layoutAt(2 * n - 2));
                }
            }
        }
        break;
    case ProductCalendar:
        for (int n = 0; n < nSlots; ++n) {
            CPictureObjList &page = *m_pages[size_t(n)];
            const QSize size = CalendarPageSize(n);
            page.SetPageRect(0, 0, size.width(), size.height());
            const ThemeRecord *design = designOf(page.m_nDesign);
            // An empty left name marks a page without a design, which must not gain one through a
            // change of format.
            if (page.m_strBackgroundLeft.isEmpty())
                page.SetBackgroundImages(QString(), QString());
            else if (n == 0)
                page.SetBackgroundImages(entry(design, &ThemeRecord::m_coverFiles, m_nFormat), kPage);
            else
                page.SetBackgroundImages(entry(design, &ThemeRecord::m_pageFiles, m_nFormat), kPage);
        }
        break;
    case ProductPoster: {
        if (m_pages.empty())
            break;
        CPictureObjList &page = *m_pages[0];
        page.RemoveEmptyFrames(nullptr);
        page.SetPageRect(0, 0, pw, ph);
        if (!m_bScrapbook) {
            page.SetBackgroundImages(QString(), QString());
            break;
        }
        // The poster's design comes from m_nDragBackground, not from m_nTheme.
        const ThemeRecord *d = designOf(m_nDragBackground);
        page.SetBackgroundImages(entry(d, &ThemeRecord::m_coverFiles, m_nFormat), kCover);
        int layout = 0;
        // An entry belongs to the format if it contains the format's code, and the part before the
        // first semicolon is the layout file. The last matching entry wins; with none, layout 0
        // stays.
        for (int k = 0; d && k < ThemeRecord::kEntries; ++k) {
            const QString &e = d->m_pageLayouts[size_t(k)];
            if (!format.m_strCode.isEmpty() && e.contains(format.m_strCode))
                layout = FindLayoutByName(e.section(QLatin1Char(';'), 0, 0), false);
        }
        // As many objects stay as the layout has images. With 3 images and 5 objects, the first 3
        // stay and the last 2 are removed; texts count towards the 3 but keep their outline.
        const int keep = layout < int(m_layouts.size()) ? m_layouts[layout].m_nImageCount : 0;
        int counted = 0;
        for (CPictureObj *o : page.Objects()) {
            if (counted < keep) {
                ++counted;
                if (!o->m_bText) {
                    o->SetCorners(QPointF(0, 0), QPointF(400, 0), QPointF(400, 400), QPointF(0, 400));
                    o->SetBoundsRect(PageRect(0, 0, 400, 400));
                }
                continue;
            }
            // Path and kind are copied first, since the object is deleted before they are used.
            const QString path = o->m_strPicturePath;
            const bool picture = !o->m_bText;
            page.RemoveObject(o);
            delete o;
            if (picture && ReleaseUsedPicture(path) && Ui().updatePictureThumbnail) {
                const CPictureObj::FileSet file({path});
                for (qsizetype i = 0; i < m_folderPictures.size(); ++i)
                    if (file.Contains(m_strPictureFolder + QLatin1Char('/') + m_folderPictures[i]))
                        Ui().updatePictureThumbnail(int(i), false);
            }
        }
        page.ApplyLayout(*this, layout, PageRect(0, 0, pw, ph), false);
        break;
    }
    case ProductCards:
        for (int n = 0; n < nSlots; ++n) {
            CPictureObjList &page = *m_pages[size_t(n)];
            page.SetPageRect(0, 0, pw, ph);
            const ThemeRecord *design = designOf(page.m_nDesign);
            if (page.m_strBackgroundLeft.isEmpty())
                page.SetBackgroundImages(QString(), QString());
            else if (format.m_bDoublePage && n % 2 == 1)
                page.SetBackgroundImages(entry(design, &ThemeRecord::m_pageFiles, m_nFormat), kPage);
            else
                page.SetBackgroundImages(entry(design, &ThemeRecord::m_coverFiles, m_nFormat), kPage);
        }
        break;
    default:
        break;
    }
}
