// What a page record reads and changes of the project while one project file is
// written or read. The document fills it before the pages and takes the results
// (used pictures, the version an older calendar switched to, the remembered
// picture folder) only when the whole file was read, so a failed or cancelled
// open leaves the open project as it was.
#pragma once
#include "document/ColorMatrix5.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class CLanguageTexts;
class CPictureObj;

// A picture read with its header only, whose preview is still to be decoded.
// The object belongs to a page the reader made; stored and second are the
// paths as the file holds them, which the picture keeps should the file turn
// out not to decode.
struct PendingPicture {
    CPictureObj *obj = nullptr;
    QString path;
    ColorMatrix5 cm;
    QString stored;
    QString second;
};

struct ProjectIo {
    int productType = 0;
    QString version;          // the branch's version on writing, the file's on reading
    int copyPictures = 0;     // the copy-pictures option of the writer
    QString projectPath;      // full path of the project file
    const CLanguageTexts *texts = nullptr;

    // Missing-picture search: once the user pointed at a moved picture, the
    // others are looked for with the same start of the path replaced.
    QString searchFrom;
    QString searchTo;
    // What the user answered for each picture asked for, by the path shown
    // (empty: declined), so that a picture used twice is asked for once.
    QHash<QString, QString> answers;

    // The program folder whose designs ("Themen") stand in for a design file
    // the project names in another program folder (another installation,
    // another machine) that is not there; empty: none.
    QString programFolder;
    // The code of the project's format ("SBP3045"), whose own design files
    // stand in for the one file a design once had for every format; empty:
    // not known.
    QString formatCode;

    QStringList usedPictures; // pictures the read pages use, in reading order

    // The document's holiday dates, which mark the days of the calendar grids
    // the reader rebuilds; null marks none.
    const QStringList *holidayDates = nullptr;

    // Reading leaves the previews to worker threads: each picture's header is
    // read (so sizes, quality and the missing-picture search are as before) and
    // the picture listed here. Off, pictures are decoded while they are read.
    bool deferPreviews = false;
    std::vector<PendingPicture> pendingPictures;
};

// The parts of a project path the records combine, on the '/' separated form:
// folder (with a trailing '/'), name and extension (with its dot).
struct SplitPath {
    QString folder;
    QString name;
    QString extension;
};
SplitPath splitPath(const QString &path);

// A design file as stored in a project ("<program folder>/Themen/Buch/x.png"),
// or the same file of this program folder's designs when the stored one is not
// there and this one is; failing that, the format's own file of the design
// beside it ("x_<formatCode>.png"), which replaced a file made once for every
// format; anything else as it stands. The project keeps the stored name until
// it is saved again.
QString designFileHere(const QString &stored, const QString &programFolder, const QString &formatCode);

// Whether QRect(x, y, w, h) can hold the rectangle: it keeps the far edges as
// x + w - 1 and y + h - 1, which must fit an int like the sizes themselves.
bool fitsQRect(qint64 x, qint64 y, qint64 w, qint64 h);
