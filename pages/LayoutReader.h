// Reading the layout files of a product ("Layouts/<product>/*.lpg", calendars
// "*.lpk") into LayoutRecords, and finding a layout's position among those of
// one format. The document's LoadLayouts and GetLayoutIndex are these.
#pragma once
#include "pages/LayoutRecord.h"

#include <QString>
#include <QVector>

namespace qb {

// The folder word of a product's catalogue files ("Buch", "Kalender", "Poster",
// "Karte"); empty for photo prints and unknown types.
QString productFolderWord(int productType);

// The folder below the program folder and the file mask of a product's layouts;
// false for a product without layouts (photo prints).
bool layoutFolderOf(int productType, QString &subFolder, QString &mask);

// Parses one layout file; false when it cannot be read or parsed. The record is
// reset first; m_strFile is left to the caller.
bool readLayoutFile(const QString &path, LayoutRecord &record);

// Appends one record per layout file of the product, in sorted name order. On a
// file that cannot be read: shows failText followed directly by the file's path
// (OK only) and returns false; the records appended so far stay. Calling it
// twice lists every layout twice.
bool loadLayouts(const QString &programFolder, int productType, const QString &failText,
                 QVector<LayoutRecord> &layouts);

// Position of the named layout among the layouts whose product ids contain the
// format number as text (a substring match: "11;12" serves format 1); 0 when
// no such layout has that name.
int getLayoutIndex(const QVector<LayoutRecord> &layouts, int formatIdNr, const QString &name);

} // namespace qb
