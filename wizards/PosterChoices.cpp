/*
 * Turns the document's catalogue tables into the choices a poster can have, and a finished set of
 * choices into a picture on the first page. A category position becomes an id number, that number
 * selects format indices, and the chosen format's size reaches BuildPoster inside a PosterPlan.
 * BuildPoster gets the photo's placement from PosterOutline and reports back through PosterBuild.
 * No state is kept here; what changes is the document passed in.
 */
#include "wizards/PosterChoices.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/ProgramName.h"
#include "platform/MessageBox.h"
#include "platform/Warning.h"
#include "wizards/WizardText.h"

#include <algorithm>

namespace qb::wizard {

int PosterCategoryIdNr(const CDrelmoDoc &doc, int position) { return doc.PosterKindNumber(position); }

// A poster kind holds no name of its own here: its article index leads to the name in m_articles.
std::vector<QString> PosterCategoryNames(const CDrelmoDoc &doc)
{
    std::vector<QString> names;
    for (const CDrelmoDoc::PosterKind &kind : doc.PosterKinds())
        names.push_back(doc.m_articles[kind.article].m_strName);
    return names;
}

std::vector<int> PosterFormats(const CDrelmoDoc &doc, int idNr)
{
    std::vector<int> formats;
    // Table slots without a name are skipped even when their id number matches, so the result can
    // be empty.
    for (int i = 0; i < CDrelmoDoc::kFormats; ++i)
        if (!doc.m_formats[i].m_strName.isEmpty() && doc.m_formats[i].m_nIdNr == idNr)
            formats.push_back(i);
    return formats;
}

// Any number other than 9 gets the canvas title, including the -1 of a position beyond the list.
QString PosterTitle(int idNr) { return idNr == 9 ? QStringLiteral("Neues Poster") : QStringLiteral("Neue Leinwand"); }

QRectF PosterOutline(int pageWidth, int pageHeight, int photoWidth, int photoHeight, bool fit)
{
    const float W = float(pageWidth), H = float(pageHeight);
    // Keeps the ratios below from dividing by zero; the page rectangle itself is the answer then.
    if (W <= 0 || H <= 0 || photoWidth <= 0 || photoHeight <= 0)
        return QRectF(0, 0, W, H);
    const float rb = H / W, ri = float(photoHeight) / float(photoWidth);
    // Page 400 x 600 (rb 1.5) with photo 300 x 200 (ri 0.67): filling takes the else branch, w =
    // 900, h = 600, x0 = -250; fitting takes the full width, h = 267, y0 = 167. With equal ratios
    // both modes give the page rectangle.
    const bool fullWidth = fit ? rb > ri : ri > rb;
    float w, h, x0, y0;
    if (fullWidth) {
        w = W;
        h = W * ri;
        x0 = 0;
        y0 = (H - h) / 2;
    } else {
        w = H / ri;
        h = H;
        x0 = (W - w) / 2;
        y0 = 0;
    }
    return QRectF(x0, y0, w, h);
}

QString PosterQualityWarning()
{
    return QStringLiteral("Sie verwenden ein Foto,dessen Auflösung für den Druck gering ist. Dadurch kann es "
                          "passieren, dass die Wiedergabequalität dieses Fotos im gedruckten Poster geringer ist, "
                          "als es die Vorschau in %1 erwarten lässt!")
        .arg(QLatin1String(qb::kProgramName));
}

PosterBuild BuildPoster(CDrelmoDoc &doc, const PosterPlan &plan, bool preview)
{
    PosterBuild b;
    if (doc.m_pages.empty())
        return b;
    // The poster is the project's one shown page.
    CPictureObjList &page = *doc.m_pages[0];
    // Size and colour are written before the photo is loaded, so a caller that needs the old
    // values has to save them first.
    doc.m_nPageWidth = plan.formatWidth;
    doc.m_nPageHeight = plan.formatHeight;
    page.m_clrBackground = plan.fit ? plan.colour : 0xFFFFFF;
    const int W = doc.m_nPageWidth, H = doc.m_nPageHeight;
    if (preview) {
        page.SetPageRect(0, 0, W, H);
        page.SetBackgroundImages(QString(), QString());
    }
    auto obj = CPictureObj::CreateObject();
    if (!obj->LoadPicture(plan.photo)) {
        qb::messageBox(QStringLiteral("Fehler beim laden von Bild %1").arg(plan.photo), plan.photo);
        return b;
    }
    const PageRect whole(0, 0, W, H);
    obj->SetBoundsRect(whole);
    obj->SetAreaRect(whole);
    obj->SetTextFlag(0);
    const int pw = obj->m_nPixelWidth, ph = obj->m_nPixelHeight;
    const QRectF o = PosterOutline(W, H, pw, ph, plan.fit);
    obj->m_bBackground = true;
    obj->m_bFit = plan.fit;
    obj->SetCorners(o.topLeft(), o.topRight(), o.bottomRight(), o.bottomLeft());
    // A negative level counts as 0, which raises no warning below.
    b.quality = std::max(PrintQualityLevel(*obj), 0);
    if (!preview)
        obj->m_nQuality = b.quality;
    // The page takes the object over here, so everything read from or set on obj has to come
    // before this line.
    page.AddHead(std::move(obj));
    doc.m_usedPictures << plan.photo;
    doc.SetModifiedFlag();
    b.placed = true;
    if (b.quality > 0 && doc.m_bWarnings) {
        const qb::WarningAnswer a = qb::showWarning(PosterQualityWarning(), qb::WarningKind::Notice);
        if (a.dontShowAgain)
            qb::setWarningsShown(doc.m_bWarnings, false);
    }
    return b;
}

} // namespace qb::wizard
