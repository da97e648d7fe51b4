// The user's desktop language as the language files name languages: the
// Windows language identifier of the locale (LANG, LC_ALL, LC_MESSAGES), and
// the region the desktop's locale names.
#pragma once
#include <QStringList>

namespace qb {

// 0 when the locale's language is none the program could ship.
int systemLanguageId();

// The names of the desktop's region ("en_GB": "United Kingdom"): in English,
// as the region's locale writes it, and in the language the program speaks
// (QLocale's default) where that language has a locale there; none when the
// locale names no region.
QStringList systemRegionNames();

} // namespace qb
