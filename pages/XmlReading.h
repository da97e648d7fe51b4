// Reading the catalogue's XML files (formats, prices, layouts, designs, design
// index). Their texts are Windows-1252 unless the file says otherwise (a UTF-8
// or UTF-16 byte-order mark, or an XML declaration naming UTF-8); the file is
// turned into UTF-8 before tinyxml2 parses it, so character entities and 8-bit
// texts come out as the same characters. Numbers are read as the C library
// reads them in its default locale, whatever locale the process runs in.
#pragma once
#include <QString>
#include <tinyxml2.h>

namespace qb {

// Loads and parses the file (entities decoded, white space kept). False when it
// cannot be read or is not well-formed XML.
bool loadCatalogueXml(const QString &path, tinyxml2::XMLDocument &doc);

// The text of an element's first child when that is text; empty otherwise.
QString xmlText(const tinyxml2::XMLElement *element);
// The child's text; nullopt-like: returns false when the child is missing.
bool childText(const tinyxml2::XMLElement *parent, const char *name, QString &out);
// atoi / atof of a text: leading blanks, a sign, as many digits as there are; 0 for none.
int cInt(const QString &text);
float cFloat(const QString &text);

// Sets the field from the child's text when the child exists.
void readChildInt(const tinyxml2::XMLElement *parent, const char *name, int &field);
void readChildFloat(const tinyxml2::XMLElement *parent, const char *name, float &field);

} // namespace qb
