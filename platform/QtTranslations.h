// Qt's own texts (standard buttons of message boxes, the file dialogs) in the
// language the designer shows, from Qt's translation catalogues of the system
// (Debian: qt6-translations-l10n).
#pragma once
#include <QString>

namespace qb {

// Installs Qt's catalogue for the language code ("de", "en" ...), replacing
// the one installed before; English, or a language Qt has no catalogue for,
// leaves Qt's built-in English. The language's locale becomes QLocale's
// default. False when a catalogue was wanted but missing.
bool applyQtTranslations(const QString &languageCode);

} // namespace qb
