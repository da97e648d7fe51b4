// The PDF proof of a project: one landscape sheet per page or spread, each the
// page drawn as in the page view with its guide lines, scaled onto the sheet
// as one bitmap, with a caption line and the scale above it. The PDF itself is
// written by the engine plug-in (PdfEngine.h).
#pragma once
#include <QImage>
#include <QString>

class CDrelmoDoc;
class CPdfEngine;
class QPainter;

namespace PdfExport {

// The sheet in engine units (close to landscape A4 in hundredths of an inch).
constexpr int kSheetWidth = 1169;
constexpr int kSheetHeight = 828;
constexpr int kStepsPerSheet = 50;

// Where a page of W x H page units goes on the sheet, and its scale in percent.
struct Placement {
    int x = 0, y = 0, w = 0, h = 0;
    float scale = 0;
};
Placement PlaceOnSheet(int W, int H);

// The caption line of sheet i.
QString SheetCaption(const CDrelmoDoc &doc, int i);
// The file name offered in the save dialog. The project keeps its own name.
QString ProposedName(const QString &projectFileName);

// Draws page i in page units on a painter set up by the caller: the page,
// the product's overlays and the guide lines. Makes page i current. Draws a
// copy of the page: the document's page is left as it was.
void DrawPage(CDrelmoDoc &doc, int i, QPainter &p);
// The sheet bitmap of page i: white, the page placed and framed.
QImage DrawSheet(CDrelmoDoc &doc, int i, Placement *placement = nullptr);
// How many sheets the export draws at once: one per core.
int DrawingThreads();

enum class Result { Done, Cancelled, NoEngine, Failed };

// Writes the proof to path through the engine library (a path, or empty for
// the plug-in in the program folder). The file appears only when complete; a
// failure or cancel leaves an existing file at path untouched and nothing
// else behind. The current page is restored. Why it failed in *error.
// threads: sheets drawn at once (0: DrawingThreads()); the sheets come out
// the same whatever the number. User-interface thread only: the workers draw
// copies of the pages and never see the document.
Result Export(CDrelmoDoc &doc, const QString &path, const QString &engineLibrary, QString *error, int threads = 0);

// True when the engine plug-in is in the program folder (the export is offered).
bool IsAvailable();

// The command: save dialog, export with progress, message on failure or
// cancel, and the finished file handed to the desktop to open.
void OnExportPdf(CDrelmoDoc &doc);

} // namespace PdfExport
