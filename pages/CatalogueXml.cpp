#include "pages/CatalogueXml.h"

#include "platform/DirList.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QRegularExpression>
#include <charconv>
#include <climits>

namespace qb {

CatalogueXml::CatalogueXml() : m_doc(true, tinyxml2::PRESERVE_WHITESPACE) {}

bool CatalogueXml::load(const QString &path)
{
    QString real = path;
    if (!QFile::exists(real))
        real = findPathCaseInsensitive(path);
    if (real.isEmpty())
        return false;
    QFile f(real);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    // tinyxml2 keeps the bytes as they are; the declaration tells how to read them.
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']utf-?8[\"']"),
                                         QRegularExpression::CaseInsensitiveOption);
    m_utf8 = bytes.startsWith("\xEF\xBB\xBF") || decl.match(QString::fromLatin1(bytes.left(200))).hasMatch();
    return m_doc.Parse(bytes.constData(), static_cast<size_t>(bytes.size())) == tinyxml2::XML_SUCCESS;
}

QString CatalogueXml::decode(const char *bytes) const
{
    if (!bytes)
        return QString();
    return m_utf8 ? QString::fromUtf8(bytes) : fromCp1252(QByteArray(bytes));
}

QString CatalogueXml::text(const tinyxml2::XMLElement *e) const
{
    if (!e || !e->FirstChild())
        return QString();
    return decode(e->FirstChild()->Value());
}

QString CatalogueXml::text(const tinyxml2::XMLElement *parent, const char *child) const
{
    return parent ? text(parent->FirstChildElement(child)) : QString();
}

QString CatalogueXml::attribute(const tinyxml2::XMLElement *e, const char *name) const
{
    return e ? decode(e->Attribute(name)) : QString();
}

static QByteArray numberPrefix(const QString &s)
{
    QByteArray b = s.toLatin1();
    qsizetype i = 0;
    while (i < b.size() && (b[i] == ' ' || (b[i] >= '\t' && b[i] <= '\r')))
        ++i;
    return b.mid(i);
}

int parseInt(const QString &s)
{
    const QByteArray b = numberPrefix(s);
    const char *p = b.constData();
    const char *end = p + b.size();
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-'))
        neg = *p++ == '-';
    long long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (neg)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<int>(v);
}

double parseDouble(const QString &s)
{
    QByteArray b = numberPrefix(s);
    const char *p = b.constData();
    const char *end = p + b.size();
    if (p < end && *p == '+')
        ++p;
    double v = 0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    return r.ec == std::errc() ? v : 0.0;
}

} // namespace qb
