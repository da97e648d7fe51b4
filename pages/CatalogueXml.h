// What every catalogue reader (formats, prices, holidays, layouts, designs,
// design index) shares: loading an XML file with entities decoded and white
// space kept, element and attribute texts, and numbers read as the C library
// reads them in its default locale, whatever locale the program runs in.
//
// Catalogue texts are Windows-1252 unless the file says otherwise (a UTF-8 or
// UTF-16 byte-order mark, or an XML declaration naming UTF-8). The file is
// turned into UTF-8 before tinyxml2 parses it, so a character entity and the
// same character written as an 8-bit byte come out alike.
#pragma once
#include <QString>
#include <tinyxml2.h>

#include <array>
#include <cstddef>

namespace qb {

class CatalogueXml {
public:
    CatalogueXml();
    // False when the file cannot be read or is not well-formed XML. A missing
    // file is looked up case-insensitively first (catalogues come from Windows).
    bool load(const QString &path);
    const tinyxml2::XMLDocument &doc() const { return m_doc; }
    const tinyxml2::XMLElement *root(const char *name) const { return m_doc.FirstChildElement(name); }

    // The text of an element: its first child when that is text, else empty
    // (also for a missing element).
    static QString text(const tinyxml2::XMLElement *e);
    static QString text(const tinyxml2::XMLElement *parent, const char *child);
    static QString attribute(const tinyxml2::XMLElement *e, const char *name);

private:
    tinyxml2::XMLDocument m_doc;
};

// The child's text into out; false (out unchanged) when there is no such child.
bool childText(const tinyxml2::XMLElement *parent, const char *name, QString &out);
// The field from the child's text when the child exists (parseInt / parseDouble).
void readChildInt(const tinyxml2::XMLElement *parent, const char *name, int &field);
void readChildFloat(const tinyxml2::XMLElement *parent, const char *name, float &field);

// Reads nothing more of a frame than its box and angle.
struct FrameBoxOnly {
    template <typename Frame>
    void operator()(const tinyxml2::XMLElement *, Frame &) const
    {
    }
};

// The itemName children of items (which may be missing), as many as fit, each
// into the next frame: its bounds_rect (left, top, width, height), its angle,
// then what more reads.
template <typename Frame, std::size_t N, typename More = FrameBoxOnly>
void readFrames(const tinyxml2::XMLElement *items, const char *itemName, std::array<Frame, N> &frames,
                More more = {})
{
    if (!items)
        return;
    std::size_t n = 0;
    for (const tinyxml2::XMLElement *it = items->FirstChildElement(itemName); it && n < N;
         it = it->NextSiblingElement(itemName), ++n) {
        Frame &f = frames[n];
        const tinyxml2::XMLElement *b = it->FirstChildElement("bounds_rect");
        readChildFloat(b, "left", f.m_fLeft);
        readChildFloat(b, "top", f.m_fTop);
        readChildFloat(b, "width", f.m_fWidth);
        readChildFloat(b, "height", f.m_fHeight);
        readChildFloat(it, "angle", f.m_fAngle);
        more(it, f);
    }
}

// atoi: leading blanks, an optional sign, decimal digits; anything after is
// ignored, no digits give 0; values beyond int saturate.
int parseInt(const QString &s);
// atof for "12.50": leading blanks, an optional sign, digits with a point and
// an exponent; no digits give 0. A number no float or double can hold (an
// overflow, "inf", "nan") gives 0 too: no catalogue value is infinite, such a
// text is a damaged file.
double parseDouble(const QString &s);

// The text before the first ';' and the text after it; without a ';' the
// first part is empty and the whole text is the second.
void splitAtSemicolon(const QString &s, QString &before, QString &after);
// Both parts as numbers: "24;350" is 24 and 350, "350" alone is 0 and 350.
void splitIntPair(const QString &s, int &first, int &second);

} // namespace qb
