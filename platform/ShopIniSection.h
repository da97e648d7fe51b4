// One section of the program folder's "shop.ini" (platform/ShopConfig.h reads
// [Shop]; the transfer routes read [Ftp] and [Http]). Every reader of it wants
// the same: texts that stay at a default when missing, numbers that keep their
// default when they are not numbers or out of range, and a pair of hosts where
// a shop with one server names it once.
#pragma once
#include "platform/IniFile.h"

#include <QString>
#include <utility>

namespace qb {

class ShopIniSection {
public:
    // Reads the section from iniPath; an unreadable file leaves every value at
    // its default (loaded() is then false).
    ShopIniSection(const QString &iniPath, const QString &section);
    // The program folder's shop.ini.
    static ShopIniSection programFolder(const QString &section);

    bool loaded() const { return m_loaded; }
    QString text(const char *key, const QString &fallback = QString()) const;
    // A whole number from low to high; anything else gives fallback.
    int number(const char *key, int fallback, int low, int high) const;
    int port(const char *key, int fallback) const { return number(key, fallback, 1, 65535); }
    // Two hosts; when one is missing the other serves as both.
    std::pair<QString, QString> hostPair(const char *first, const char *second) const;

private:
    IniFile m_ini;
    QString m_section;
    bool m_loaded = false;
};

} // namespace qb
