/*
 * Loads a catalogue XML file into a tinyxml2 document and reads texts, attributes and numbers from
 * it. load() brings the bytes to UTF-8 before parsing; the readers then turn the document's
 * strings into QString, and the number functions work on those. The readers accept null elements,
 * so lookups can be chained without a test at each step.
 */
#include "pages/CatalogueXml.h"

#include "platform/DirList.h"
#include "platform/TextCodec.h"
#include "netlib/base/NumberText.h"

#include <QFile>
#include <QRegularExpression>
#include <climits>
#include <cmath>
#include <limits>

namespace qb {

namespace {

bool declaresUtf8(const QByteArray &bytes)
{
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']\\s*utf-?8\\s*[\"']"),
                                         QRegularExpression::CaseInsensitiveOption);
    return decl.match(QString::fromLatin1(bytes.left(200))).hasMatch();
}

// Leading white space skipped as strtol and strtod skip it.
QByteArray numberPrefix(const QString &s)
{
    // Characters outside Latin-1 become '?', which ends a number like any other stray character.
    const QByteArray b = s.toLatin1();
    qsizetype i = 0;
    while (i < b.size() && (b[i] == ' ' || (b[i] >= '\t' && b[i] <= '\r')))
        ++i;
    return b.mid(i);
}

// Steps over one '+' or '-'; true for '-'.
bool takeSign(const char *&p, const char *end)
{
    if (p < end && (*p == '+' || *p == '-'))
        return *p++ == '-';
    return false;
}

} // namespace

// White space around texts is kept, so the number functions have to skip leading blanks
// themselves.
CatalogueXml::CatalogueXml() : m_doc(true, tinyxml2::PRESERVE_WHITESPACE) {}

bool CatalogueXml::load(const QString &path)
{
    const QString real = findPathCaseInsensitive(path);
    if (real.isEmpty())
        return false;
    QFile f(real);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    // tinyxml2 reads UTF-8 and does not act on the declared encoding, so any other file is
    // converted here and its declaration may stay as it is.
    const QByteArray utf8 = declaresUtf8(bytes) ? bytes : decodeTextFile(bytes).toUtf8();
    return m_doc.Parse(utf8.constData(), static_cast<size_t>(utf8.size())) == tinyxml2::XML_SUCCESS;
}

QString CatalogueXml::text(const tinyxml2::XMLElement *e)
{
    // Only a text that is the first child counts: an element that starts with a child element
    // gives an empty string, just as a missing one does.
    if (!e || !e->FirstChild() || !e->FirstChild()->ToText())
        return QString();
    return QString::fromUtf8(e->FirstChild()->Value());
}

QString CatalogueXml::text(const tinyxml2::XMLElement *parent, const char *child)
{
    return parent ? text(parent->FirstChildElement(child)) : QString();
}

QString CatalogueXml::attribute(const tinyxml2::XMLElement *e, const char *name)
{
    const char *value = e ? e->Attribute(name) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

// Tells a missing element from an empty one: missing returns false and leaves out untouched, empty
// returns true and clears it.
bool childText(const tinyxml2::XMLElement *parent, const char *name, QString &out)
{
    const tinyxml2::XMLElement *e = parent ? parent->FirstChildElement(name) : nullptr;
    if (!e)
        return false;
    out = CatalogueXml::text(e);
    return true;
}

// A missing element keeps the field's present value, so callers can set defaults first; an empty
// one sets 0.
void readChildInt(const tinyxml2::XMLElement *parent, const char *name, int &field)
{
    QString t;
    if (childText(parent, name, t))
        field = parseInt(t);
}

void readChildFloat(const tinyxml2::XMLElement *parent, const char *name, float &field)
{
    QString t;
    if (!childText(parent, name, t))
        return;
    // Compared as a double because converting a value outside float's range is undefined in C++.
    const double v = parseDouble(t);
    // No page position is beyond a float; such a number is a damaged file.
    field = std::fabs(v) > double(std::numeric_limits<float>::max()) ? 0.0f : float(v);
}

// Reads as far as the digits go: "12mm" gives 12, and a text without a leading number gives 0.
int parseInt(const QString &s)
{
    const QByteArray b = numberPrefix(s);
    const char *p = b.constData();
    const char *end = p + b.size();
    const bool neg = takeSign(p, end);
    long long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Held at INT_MAX + 1 after each digit, so v cannot overflow and "-2147483648" still comes
        // out exactly. A positive value is cut to INT_MAX below.
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (neg)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<int>(v);
}

double parseDouble(const QString &s) { return readLeadingDouble(s.toLatin1().toStdString()); }

// Neither output may be the same object as s, since before is written while s is still needed.
void splitAtSemicolon(const QString &s, QString &before, QString &after)
{
    const qsizetype semi = s.indexOf(QLatin1Char(';'));
    if (semi < 0) {
        before.clear();
        after = s;
    } else {
        before = s.left(semi);
        after = s.mid(semi + 1);
    }
}

// A single number lands in second: "5" gives 0 and 5. With "12;34;56" the split is at the first
// semicolon and parsing stops at the next, giving 12 and 34.
void splitIntPair(const QString &s, int &first, int &second)
{
    QString a, b;
    splitAtSemicolon(s, a, b);
    first = parseInt(a);
    second = parseInt(b);
}

} // namespace qb
