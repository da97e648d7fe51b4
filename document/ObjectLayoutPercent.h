// Where an object lies in percent of its page, or of its half of a spread:
// the measure of the layouts the designer writes from a page (copying a page's
// arrangement to all pages, the layout export).
#pragma once
#include "document/PictureObj.h"

#include <QString>

namespace qb {

struct LayoutPercent {
    float left = 0, top = 0, width = 0, height = 0, angle = 0;
};

// Texts by their bounding rectangle, pictures and frames with their rotation
// taken out; background pictures, and products without a reference width,
// measure 0 in all five values.
LayoutPercent objectLayoutPercent(const CPictureObj &obj, int productType, const QString &formatCode, int pageWidth,
                                  int pageHeight);

} // namespace qb
