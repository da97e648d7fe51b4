/*
 * Reads an ini file once, at construction, and answers typed lookups in one section of it from
 * memory. The number and host lookups both build on the plain text values.
 */
#include "platform/ShopIniSection.h"

#include "platform/DataFolder.h"

namespace qb {

// m_ini is declared before m_loaded and so is constructed first, which the load call here relies
// on; keep that order.
ShopIniSection::ShopIniSection(const QString &iniPath, const QString &section)
    : m_section(section), m_loaded(m_ini.load(iniPath))
{
}

ShopIniSection ShopIniSection::programFolder(const QString &section)
{
    return ShopIniSection(dataPath(QStringLiteral("shop.ini")), section);
}

QString ShopIniSection::text(const char *key, const QString &fallback) const
{
    return m_ini.value(m_section, QString::fromLatin1(key), fallback);
}

int ShopIniSection::number(const char *key, int fallback, int low, int high) const
{
    bool ok = false;
    const int v = m_ini.value(m_section, QString::fromLatin1(key)).toInt(&ok);
    // For a port, "70000" and "abc" both give the fallback; the value is never clamped to the
    // nearest bound.
    return ok && v >= low && v <= high ? v : fallback;
}

std::pair<QString, QString> ShopIniSection::hostPair(const char *first, const char *second) const
{
    std::pair<QString, QString> hosts{text(first), text(second)};
    if (hosts.first.isEmpty())
        hosts.first = hosts.second;
    if (hosts.second.isEmpty())
        hosts.second = hosts.first;
    return hosts;
}

} // namespace qb
