/*
 * Turns XML files into UTF-8 for the parser and the texts of their elements into strings and
 * numbers. loadCatalogueXml prepares and parses the bytes; the readChild functions then go through
 * childText and xmlText to cInt or cFloat, which share numberStart for blanks and sign.
 */
#include "pages/XmlReading.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <limits>

namespace qb {

// Looks no further than "?>", so an encoding named later in the document has no effect. A file
// starting with a byte-order mark fails the first test and goes through decodeTextFile.
static bool declaresUtf8(const QByteArray &bytes)
{
    if (!bytes.startsWith("<?xml"))
        return false;
    const int end = bytes.indexOf("?>");
    if (end < 0)
        return false;
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']\\s*utf-?8\\s*[\"']"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(QString::fromLatin1(bytes.left(end))).hasMatch();
}

bool loadCatalogueXml(const QString &path, tinyxml2::XMLDocument &doc)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    const QByteArray utf8 = declaresUtf8(bytes) ? bytes : decodeTextFile(bytes).toUtf8();
    return doc.Parse(utf8.constData(), size_t(utf8.size())) == tinyxml2::XML_SUCCESS;
}

QString xmlText(const tinyxml2::XMLElement *element)
{
    if (!element || !element->FirstChild() || !element->FirstChild()->ToText())
        return QString();
    return QString::fromUtf8(element->FirstChild()->Value());
}

bool childText(const tinyxml2::XMLElement *parent, const char *name, QString &out)
{
    const tinyxml2::XMLElement *e = parent ? parent->FirstChildElement(name) : nullptr;
    if (!e)
        return false;
    out = xmlText(e);
    return true;
}

// Skips leading white space and an optional sign as strtol/strtod do.
static QByteArray numberStart(const QString &text, bool &negative)
{
    QByteArray s = text.toUtf8();
    int i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    return s.mid(i);
}

// from_chars takes neither leading blanks nor a plus sign, hence numberStart. Values outside int
// are clamped: "3000000000" gives 2147483647. "12abc" gives 12, and without digits v stays 0.
int cInt(const QString &text)
{
    bool negative = false;
    const QByteArray s = numberStart(text, negative);
    long long v = 0;
    const auto r = std::from_chars(s.constData(), s.constData() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range)
        return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

float cFloat(const QString &text)
{
    bool negative = false;
    const QByteArray s = numberStart(text, negative);
    double v = 0;
    // from_chars expects a decimal point in any locale, so "1,5" gives 1. It also accepts "inf"
    // and "nan", which the test below turns into 0.
    std::from_chars(s.constData(), s.constData() + s.size(), v);
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
        v = 0; // no page position is infinite; such a number is a broken file
    return float(negative ? -v : v);
}

// A missing child leaves field alone, but a child that is present and empty sets it to 0.
void readChildInt(const tinyxml2::XMLElement *parent, const char *name, int &field)
{
    QString t;
    if (childText(parent, name, t))
        field = cInt(t);
}

void readChildFloat(const tinyxml2::XMLElement *parent, const char *name, float &field)
{
    QString t;
    if (childText(parent, name, t))
        field = cFloat(t);
}

} // namespace qb
