// What the catalogue readers (formats, prices, holidays) share: loading an XML
// file with entities decoded and white space kept, element and attribute texts
// in the file's 8-bit encoding, and numbers read as the C library reads them
// in its default locale, whatever locale the program runs in.
#pragma once
#include <QString>
#include <tinyxml2.h>

namespace qb {

class CatalogueXml {
public:
    CatalogueXml();
    // False when the file cannot be read or parsed. A missing file is looked
    // up case-insensitively first (catalogues come from Windows).
    bool load(const QString &path);
    const tinyxml2::XMLDocument &doc() const { return m_doc; }
    const tinyxml2::XMLElement *root(const char *name) const { return m_doc.FirstChildElement(name); }

    // Text of an element (its first child's value); empty for a missing
    // element or one without content.
    QString text(const tinyxml2::XMLElement *e) const;
    QString text(const tinyxml2::XMLElement *parent, const char *child) const;
    QString attribute(const tinyxml2::XMLElement *e, const char *name) const;

    // The 8-bit text decoded: UTF-8 when the declaration says so, else Windows-1252.
    QString decode(const char *bytes) const;

private:
    tinyxml2::XMLDocument m_doc;
    bool m_utf8 = false;
};

// atoi: leading blanks, an optional sign, decimal digits; anything after is
// ignored, no digits give 0; values beyond int saturate.
int parseInt(const QString &s);
// atof for "12.50": leading blanks, sign, digits with a point; no digits give 0.
double parseDouble(const QString &s);

} // namespace qb
