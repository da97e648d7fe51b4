// The program folder: where language files, formats, layouts, designs and pictures live.
// Resolved as $QUENBROOK_HOME when set, else the folder beside the executable that
// holds res/ (or its parent's data/, for a build tree), else <prefix>/share/quenbrook.
#pragma once
#include <QString>

namespace qb {

// The data folder, without a trailing '/'. Resolved once, then cached.
QString dataFolder();
// Overrides the resolution (tests, and the command-line tool's --home option).
void setDataFolder(const QString &folder);
// dataFolder() + "/" + relative, with '\' in relative turned into '/'.
QString dataPath(const QString &relative);
// One of the programs' own bitmaps by its number (the pictures of buttons and
// marks that a program carries rather than a language): "res/bitmaps/<id>.bmp"
// of the data folder.
QString programBitmapPath(int resourceId);
// The user's own data folder for files the program writes (XDG data home +
// "/quenbrook"); the program folder above may be read-only. Not created.
QString userDataFolder();
// A plug-in module the program loads at run time, by file name: `override`
// when one is given (tests; empty when it is no file), else the first found
// beside the executable, in the library folder of its installation
// (<bin>/../lib/quenbrook) or in the data folder. Empty when none is found.
QString findProgramModule(const QString &fileName, const QString &override = QString());

} // namespace qb
