// The product's formats file: Formate/<Word>/formate.fpg, root "formaten",
// one "format" element per format, read into the document's format table and
// the format thumbnails.
#include "platform/LanguageTexts.h"
#include "document/DrelmoDoc.h"
#include "pages/CatalogueXml.h"
#include "platform/DirList.h"
#include "platform/MessageBox.h"

#include <QFile>
#include <algorithm>
#include <vector>

using tinyxml2::XMLElement;

namespace {

// Catalogues are written on Windows: "Buch\\a.bmp" names Buch/a.bmp.
QString slashes(const QString &s) { return qb::fromWindowsPath(s); }

// Whether a format's numbers mean what they stand for: sizes of a page, and a
// minimum page count whose new project fits the product's pages (so the project
// the program then writes can be read again).
bool formatInRange(const FormatRecord &r, int productType, qint64 pageSlots)
{
    for (int size : {r.m_nPageWidth, r.m_nPageHeight, r.m_nCoverWidth, r.m_nCoverHeight, r.m_nPageBleed,
                     r.m_nCoverBleed, r.m_nPageEdges})
        if (size < 0 || size > FormatRecord::kMaxPageUnits)
            return false;
    if (r.m_nMinPages < 0)
        return false;
    const qint64 min = r.m_nMinPages;
    switch (productType) {
    case ProductBook: return min / 2 + 2 <= pageSlots; // the pages and the cover
    case ProductCalendar: return min + 1 <= pageSlots; // the months and the cover
    case ProductCards: return min * (r.m_bDoublePage ? 2 : 1) <= pageSlots;
    default: return true;
    }
}

} // namespace

bool CDrelmoDoc::LoadFormats(const QString &word)
{
    const QString path = GetProgramFile(QStringLiteral("Formate/") + word, QStringLiteral("formate"),
                                        QStringLiteral("fpg"));
    const QString base = GetProgramFile(QString(), QString(), QString());
    qb::CatalogueXml x;
    const XMLElement *root = x.load(path) ? x.root("formaten") : nullptr;
    if (!root) {
        // The program cannot work without its formats; the caller ends the start.
        qb::messageBox(m_pTexts ? m_pTexts->Text(TextKey::MessagesStrings1) : QStringLiteral("MessagesStrings1"),
                       QLatin1String(kAppTitle));
        return false;
    }

    // Read into a copy: a refused file leaves the table and thumbnails as they were.
    std::vector<FormatRecord> formats(std::begin(m_formats), std::end(m_formats));
    std::vector<std::pair<int, QImage>> thumbnails;
    int i = 0;
    for (const XMLElement *f = root->FirstChildElement("format"); f && i < kFormats;
         f = f->NextSiblingElement("format"), ++i) {
        FormatRecord &r = formats[size_t(i)];
        r.m_strName.clear();
        r.m_strCode.clear();
        r.m_nIdNr = 0;
        r.m_nMinPages = 1;
        r.m_nMaxPages = 1;
        r.m_nPageStep = r.m_nPageBleed = r.m_nPageEdges = 0;
        r.m_nPageWidth = r.m_nPageHeight = 0;
        r.m_nCoverWidth = r.m_nCoverHeight = r.m_nCoverBleed = 0;
        r.m_strThumbnail.clear();
        r.m_strThumbnailB.clear();
        r.m_nFolding = 0;
        r.m_bDoublePage = 0;

        qb::childText(f, "name", r.m_strName);
        qb::childText(f, "id", r.m_strCode);
        qb::readChildInt(f, "idNr", r.m_nIdNr);
        if (const XMLElement *n = f->FirstChildElement("seitenazahl")) {
            qb::readChildInt(n, "min", r.m_nMinPages);
            qb::readChildInt(n, "max", r.m_nMaxPages);
            qb::readChildInt(n, "schritt", r.m_nPageStep);
        }
        if (const XMLElement *c = f->FirstChildElement("umschlag")) {
            qb::readChildInt(c, "width", r.m_nCoverWidth);
            qb::readChildInt(c, "height", r.m_nCoverHeight);
            qb::readChildInt(c, "Beschnitt", r.m_nCoverBleed);
            if (const XMLElement *bt = c->FirstChildElement("backtext")) {
                for (int k = 0; k < FormatRecord::kBackTexts; ++k)
                    r.m_backTextX[k] = r.m_backTextY[k] = FormatRecord::kNoBackText;
                int k = 0;
                for (const XMLElement *s = bt->FirstChildElement("seite"); s && k < FormatRecord::kBackTexts;
                     s = s->NextSiblingElement("seite"), ++k)
                    qb::splitIntPair(x.text(s), r.m_backTextX[k], r.m_backTextY[k]); // threshold;spine width
            }
        }
        if (const XMLElement *p = f->FirstChildElement("seiten")) {
            qb::readChildInt(p, "width", r.m_nPageWidth);
            qb::readChildInt(p, "height", r.m_nPageHeight);
            qb::readChildInt(p, "Beschnitt", r.m_nPageBleed);
            qb::readChildInt(p, "Kanten", r.m_nPageEdges);
        }
        if (const XMLElement *e = f->FirstChildElement("folding")) {
            const QString fold = x.text(e);
            r.m_nFolding = fold == QLatin1String("vert") ? 1 : fold == QLatin1String("horz") ? 2 : 0;
        }
        if (const XMLElement *e = f->FirstChildElement("dpage"))
            r.m_bDoublePage = x.text(e) == QLatin1String("true") ? 1 : 0;
        if (const XMLElement *e = f->FirstChildElement("thumb")) {
            r.m_strThumbnail = base + QStringLiteral("Formate/") + word + QLatin1Char('/') + slashes(x.text(e));
            if (WindowPictures()) {
                const QImage img(qb::findPathCaseInsensitive(r.m_strThumbnail));
                if (!img.isNull())
                    thumbnails.emplace_back(i, img);
            }
        }
        if (const XMLElement *e = f->FirstChildElement("thumbB"))
            r.m_strThumbnailB = base + QStringLiteral("Formate/") + slashes(x.text(e));
        if (!formatInRange(r, m_nProductType, PageSlots(m_nProductType))) {
            qb::messageBox(m_pTexts ? m_pTexts->Text(TextKey::MessagesStrings1) : QStringLiteral("MessagesStrings1"),
                           QLatin1String(kAppTitle));
            return false;
        }
    }
    std::copy(formats.begin(), formats.end(), std::begin(m_formats));
    for (const auto &[index, img] : thumbnails) {
        m_ilFormats.SetImageCount(kFormats);
        m_ilFormats.Replace(index, img);
    }
    return true;
}
