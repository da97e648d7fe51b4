// qbtool apply-layout, layout-all and rescale: layouts put on the pages of a
// saved project, and a project moved to another format, through the
// document's own operations; the result is saved as the designer saves it.
#include "Command.h"
#include "DocSession.h"

#include "document/PictureObjList.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <cstdio>
#include <cstdlib>

namespace {

bool parseIndex(const std::string &s, int &out)
{
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::atoi(s.c_str());
    return true;
}

int fail(const char *cmd, const QString &text)
{
    std::fprintf(stderr, "qbtool %s: %s\n", cmd, text.toUtf8().constData());
    return 1;
}

// Pages of the product that a project file holds.
int pagesInUse(const CDrelmoDoc &doc)
{
    switch (doc.m_nProductType) {
    case ProductPoster:
        return 1;
    case ProductCards:
        return doc.m_nPageCount;
    default:
        return doc.m_nPageCount + 1;
    }
}

int save(const char *cmd, CDrelmoDoc &doc, const std::string &out)
{
    doc.m_nCurrentPage = 0;
    doc.SetPageSize();
    const QString path = QString::fromLocal8Bit(out.c_str());
    if (!doc.OnSaveDocument(path))
        return fail(cmd, QStringLiteral("cannot write %1").arg(path));
    return 0;
}

void fixTheClock() { qb::setFixedNow(QDateTime(QDate(2026, 6, 1), QTime(12, 0))); }

} // namespace

static QbCommand cmdApplyLayout(
    "apply-layout", "apply-layout PROJECT PAGE LAYOUTINDEX OUT   (a layout of the product on a whole page slot)",
    [](const QbArgs &a) {
        int page = 0, layout = 0;
        if (a.size() != 4 || !parseIndex(a[1], page) || !parseIndex(a[2], layout))
            return qbUsage("apply-layout");
        fixTheClock();
        DocSession session("apply-layout");
        auto doc = session.openProject(a[0]);
        if (!doc)
            return 1;
        if (page >= pagesInUse(*doc) || page >= int(doc->m_pages.size()))
            return fail("apply-layout", QStringLiteral("no page %1 in this project").arg(page));
        if (layout >= int(doc->m_layouts.size()))
            return fail("apply-layout", QStringLiteral("no layout %1; the product has %2")
                                            .arg(layout)
                                            .arg(doc->m_layouts.size()));
        doc->m_nCurrentPage = page;
        doc->SetPageSize();
        CPictureObjList &p = *doc->m_pages[size_t(page)];
        p.ApplyLayout(*doc, layout, PageRect(0, 0, doc->m_nPageWidth, doc->m_nPageHeight), false);
        if (doc->m_nProductType == ProductCalendar)
            p.BuildCalendarGrid(&doc->m_holidayDates);
        return save("apply-layout", *doc, a[3]);
    });

static QbCommand cmdLayoutAll(
    "layout-all", "layout-all PROJECT PAGE OUT   (that page's arrangement on every page)", [](const QbArgs &a) {
        int page = 0;
        if (a.size() != 3 || !parseIndex(a[1], page))
            return qbUsage("layout-all");
        fixTheClock();
        DocSession session("layout-all");
        auto doc = session.openProject(a[0]);
        if (!doc)
            return 1;
        if (page >= pagesInUse(*doc) || page >= int(doc->m_pages.size()))
            return fail("layout-all", QStringLiteral("no page %1 in this project").arg(page));
        doc->m_nCurrentPage = page;
        doc->SetPageSize();
        doc->ApplyPageLayoutToAllPages(page, false);
        return save("layout-all", *doc, a[2]);
    });

static QbCommand cmdRescale(
    "rescale", "rescale PROJECT FORMATINDEX OUT   (the project in another format of its product)",
    [](const QbArgs &a) {
        int format = 0;
        if (a.size() != 3 || !parseIndex(a[1], format))
            return qbUsage("rescale");
        fixTheClock();
        DocSession session("rescale");
        auto doc = session.openProject(a[0]);
        if (!doc)
            return 1;
        if (format >= CDrelmoDoc::kFormats || doc->m_formats[format].m_strCode.isEmpty()
            || doc->m_formats[format].m_nPageWidth <= 0 || doc->m_formats[format].m_nPageHeight <= 0)
            return fail("rescale", QStringLiteral("no format %1 for this product").arg(format));
        const int old = doc->m_nFormat;
        doc->m_nFormat = format;
        // As the product properties change it; a scrapbook format lays its
        // pages out from its design.
        if (doc->m_nProductType == ProductBook) {
            doc->m_bScrapbook = CDrelmoDoc::IsScrapbookBook(doc->m_formats[format]);
            // A scrapbook book takes a scrapbook design: its own, else the
            // catalogue's first.
            for (int d = 0; doc->m_bScrapbook && !doc->IsScrapbookDesign(doc->m_nTheme) && d < doc->ThemeCount(); ++d)
                if (doc->IsScrapbookDesign(d))
                    doc->m_nTheme = d;
        } else if (doc->m_nProductType == ProductPoster) {
            doc->m_bScrapbook = CDrelmoDoc::IsScrapbookPoster(doc->m_formats[format]);
        }
        doc->ChangeFormat(old);
        return save("rescale", *doc, a[2]);
    });
