// Puts a calendar layout's geometry on a page without the rest of the layout
// application (no picture or text frames, no fonts): the caption and grid boxes
// in page units from the layout's percentages, the split, line, position,
// alignment and frame values as they are. For previews, the command-line tool,
// tests and benchmarks, which need a calendar page without a document.
#pragma once
#include "pages/LayoutRecord.h"

class CPictureObjList;

namespace qb {

void setCalendarGeometry(CPictureObjList &page, const LayoutRecord &layout, int pageWidth, int pageHeight);

} // namespace qb
