// The one help lookup of the program: every Help button and menu entry opens
// the language's help page through it. The language file names a compiled
// help file ("LanguageHelp"); no viewer for that exists here, so an HTML page
// of the same base name in the language's data folder serves instead.
#pragma once
#include "platform/TextKeys.h"

#include <QString>

class CLanguageTexts;

namespace qb {

// The help page to open: the named file when it exists, else the .html or
// .htm page of the same base name; empty when none exists.
QString helpPage(const QString &resFolder, const QString &helpName);
// Opens the page in the desktop's browser. When there is no page, or no
// program could open it, the user is told which, with the page's path, in the
// language of `texts`. False when nothing was opened.
bool openHelp(const CLanguageTexts *texts, const QString &resFolder, const QString &helpName);
// The same for another page of the language's data folder, the messages
// naming it: `missing` when there is no page, `noProgram` when nothing could
// open it (each with the path for its "%s").
bool openPage(const CLanguageTexts *texts, const QString &resFolder, const QString &pageName, TextKey missing,
              TextKey noProgram);

} // namespace qb
