// The poster wizard's rules as plain data: the format categories and their
// formats, the product title of a category, and the poster builder that puts
// one photo onto the poster page filling or fitting it. The pages only show
// them; the command-line tool builds posters with the same builder.
#pragma once
#include "document/Colorref.h"

#include <QRectF>
#include <QString>
#include <vector>

class CDrelmoDoc;

namespace qb::wizard {

// The format number a category position stands for: the catalogue's poster
// kind at that place; -1 for a position beyond them.
int PosterCategoryIdNr(const CDrelmoDoc &doc, int position);
// The names of the category list: the catalogue's poster kinds, in its order.
std::vector<QString> PosterCategoryNames(const CDrelmoDoc &doc);
// The format indices of a category's format list, in table order.
std::vector<int> PosterFormats(const CDrelmoDoc &doc, int idNr);
// The product title a category gives the project.
QString PosterTitle(int idNr);

// The photo's outline on a W x H poster: filled (covering the page, cut at its
// edges) or fitted (inside the page, with two equal margins).
QRectF PosterOutline(int pageWidth, int pageHeight, int photoWidth, int photoHeight, bool fit);
// The warning shown for a photo of level 1 or 2.
QString PosterQualityWarning();

struct PosterPlan {
    QString photo;
    int formatWidth = 0, formatHeight = 0; // page units
    bool fit = false;
    COLORREF colour = 0xFFFFFF; // the page colour around a fitted photo
};
struct PosterBuild {
    bool placed = false;  // false: the photo could not be loaded (the user was told)
    int quality = 0;
};
// Puts the photo onto the poster's page as its background picture, sizes the
// page to the format and colours it. With preview the page is first emptied of
// its background files and gets its page rectangle; for editing the photo
// keeps its quality rating.
PosterBuild BuildPoster(CDrelmoDoc &doc, const PosterPlan &plan, bool preview);

} // namespace qb::wizard
