// The user's desktop language as the language files name languages: the
// Windows language identifier of the locale (LANG, LC_ALL, LC_MESSAGES).
#pragma once

namespace qb {

// 0 when the locale's language is none the program could ship.
int systemLanguageId();

} // namespace qb
