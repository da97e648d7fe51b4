// One page of a product: the ordered list of its objects, front-most first (the
// head), with the page's background colour, its one or two background pictures
// and the image composed from them, and for calendar pages the calendar settings
// and the paths of the calendar grid.
//
// Ownership: the page owns its objects and its background image. RemoveObject
// hands an object's ownership to the caller.
// Threads: pages are built and changed on the user-interface thread only. Drawing
// changes objects (pending mirroring and the like), so a worker that draws pages
// (page-strip thumbnails) draws copies made with CopyTo on that thread.
#pragma once
#include "document/Colorref.h"
#include "document/PageRect.h"
#include "document/PictureObj.h"
#include "pages/LayoutRecord.h"
#include "pages/ProductType.h"
#include "platform/GraphicsPath.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

class CDrelmoDoc;
class QPainter;
struct ProjectIo;
namespace qb {
class Archive;
class CalendarDate;
}

class CPictureObjList {
public:
    CPictureObjList();
    ~CPictureObjList();
    CPictureObjList(const CPictureObjList &) = delete;
    CPictureObjList &operator=(const CPictureObjList &) = delete;
    static std::unique_ptr<CPictureObjList> CreateObject() { return std::make_unique<CPictureObjList>(); }

    // The list. Index 0 is the head (front-most); objects added take ownership.
    int GetCount() const { return int(m_objects.size()); }
    bool IsEmpty() const { return m_objects.empty(); }
    CPictureObj *GetAt(int indexFromHead) const;
    CPictureObj *GetHead() const { return GetAt(0); }
    CPictureObj *GetTail() const { return GetAt(GetCount() - 1); }
    CPictureObj *AddHead(std::unique_ptr<CPictureObj> obj);
    CPictureObj *AddTail(std::unique_ptr<CPictureObj> obj);
    CPictureObj *InsertAt(int indexFromHead, std::unique_ptr<CPictureObj> obj);
    int IndexOf(const CPictureObj *obj) const; // -1 when not on this page
    // Head to tail, as plain pointers the page keeps owning.
    std::vector<CPictureObj *> Objects() const;

    // Frees every object; background and calendar settings stay.
    void DeleteAll();
    void SetMonthAndDayNames(const QString (&months)[13], const QString (&weekdays)[8], const QString &weekNumberForm);
    // Makes dest a deep copy of this page. Card pages (productType 3) keep their
    // own background in dest. Calendar settings are not copied.
    void CopyTo(CPictureObjList *dest, int productType) const;
    void ClearMarks();
    CPictureObj *GetMarkedObject() const;
    // The front-most object whose normalised bounds, grown by margin on every side,
    // hold the point (right and bottom edges outside); only texts with textOnly.
    CPictureObj *HitTest(QPoint point, int margin, bool textOnly) const;
    CPictureObj *GetObjectFromBack(int index) const;
    // Takes the object out of the list; the caller then owns and deletes it.
    bool RemoveObject(CPictureObj *obj);
    PageRect GetObjectsBounds() const;

    void SetPageRect(int x, int y, int width, int height) { m_rcBackground = QRect(x, y, width, height); }
    // Composes the 500-pixel-wide background preview from the two names; false
    // (and no background image) when a named picture cannot be read.
    bool SetBackgroundImages(QString left, QString right);
    // Takes the names as SetBackgroundImages does, reading no picture: the
    // image is composed when the page is first drawn or put into output mode,
    // in the mode it is in then. For documents opened only to be written out
    // (packed, exported), which would otherwise build previews nobody sees.
    // A plain background is made at once; it reads no file.
    void SetBackgroundNames(QString left, QString right);
    // Names set, image not composed yet.
    bool BackgroundPending() const { return m_bBackgroundPending; }
    // The preview, or (fullResolution) the background for output. Output drawn
    // onto a bitmap through `output` (a sheet, a render) decodes each picture
    // at the size it covers there, by CPictureObj::OutputDecodeSize; without a
    // painter, or on a printer, at the pictures' own resolution. An output
    // background is kept while the sizes it was decoded at still hold.
    void SetBackgroundMode(bool fullResolution, const QPainter *output = nullptr);
    // The background at the pictures' own resolution, for output. A page marked
    // "Seite" without a picture shows its plain colour, as on screen.
    bool LoadFullResolutionBackground();
    // The one rule for a background of the page's colour only: no left picture
    // and no right one, or the page marker "Seite" alone.
    static bool IsPlainBackground(const QString &left, const QString &right);

    // Puts a page layout (or, with design set, a design's picture and text
    // items) on the target area of the page: objects already there move into
    // the frames, frames that find none get empty placeholders and empty text
    // frames; calendar pages also take the layout's calendar boxes and fonts.
    // The layout comes from the active document's lists, or from the one given.
    // A page without a month code or year is left alone. A layout that
    // completes a calendar page (its whole page, or the register calendar's
    // right half) is fitted to print on it (CDrelmoDoc::FitCalendarPageToPrint).
    // The caller rebuilds the calendar grid and redraws.
    void ApplyLayout(int layoutIndex, PageRect target, bool design);
    void ApplyLayout(const CDrelmoDoc &doc, int layoutIndex, PageRect target, bool design);
    // One page of a scrapbook's spread laid out by the page layout its design
    // names for it: the empty picture frames of the layout the page had go,
    // the layout's picture frames take the page's pictures and its text frames
    // the page's texts, and the picture frames no picture fills take the texts
    // left over (the typed ones first, then empty caption frames). The page
    // keeps what it held, each in a frame of the design: a caption is neither
    // left lying across the edge of a frame (and of the paper's window there)
    // nor joined by an empty frame beside it. Only frames nothing fills stay
    // empty. Returns whether `keep` was one of the empty frames removed.
    bool ApplyScrapbookLayout(const CDrelmoDoc &doc, int layoutIndex, PageRect target,
                              const CPictureObj *keep = nullptr);

    // Gives dest this page's calendar presentation: fonts, em and point sizes,
    // text and area colours, fills, switches and the whole calendar geometry;
    // not its date, names or objects.
    void CopyCalendarPresentationTo(CPictureObjList &dest) const;
    // Writes this page's calendar areas into a layout's calendar values so that
    // applying the layout to the same target gives the areas back unchanged.
    void StoreCalendarItem(LayoutRecord &layout, PageRect target) const;

    static bool IsCentreInside(PageRect object, PageRect area);
    // Deletes the empty frames (no picture, no text, no background) whose centre
    // lies inside area, or all of them when area is null, before a layout or
    // design lays new frames there; with TextsToo the empty text frames as
    // well. A missing or damaged picture is a picture and stays: dropping its
    // frame would lose the path the project keeps for it. Returns whether
    // keep was among the deleted (the caller's pointer to it is then stale).
    enum class EmptyFrames { Pictures, TextsToo };
    bool RemoveEmptyFrames(const PageRect *area, const CPictureObj *keep = nullptr,
                           EmptyFrames which = EmptyFrames::Pictures);
    // The largest rectangle of the picture's proportion centred in a box at 0,0.
    // An empty rectangle when the box or picture has no width.
    static QRectF GetFitRect(float boxHeight, float boxWidth, int pictureHeight, int pictureWidth);
    // Copies a file over an existing target. Copying a file onto itself succeeds
    // and leaves it alone.
    static bool CopyPictureFile(QString source, QString target);

    // Writes or reads the page's record of a project file; a read first frees
    // the page's objects. Throws qb::ArchiveError for a damaged record.
    void Serialize(qb::Archive &ar, ProjectIo &io);

    // Drawing in page units on a painter the caller has set up. A pending
    // background is composed first, in the page's mode, for this painter.
    void DrawBackgroundImage(QPainter *dc);
    bool FillCalendarAreas(QPainter *dc) const;
    void Draw(int productType, QPainter *dc, int pageWidth, int pageHeight, bool showMarks, bool output,
              bool scrapbook, const PlaceholderCaptions &captions = {});

    // Whether a scrapbook paper has windows (pixels that are not opaque), where
    // the pictures it lies over show through. One without covers no picture.
    static bool PaperHasWindows(const QImage &paper);
    // The same of the paper file `file`: from the page's own decode of it
    // where the page holds it whole, else from the file.
    bool PaperFileHasWindows(const QString &file);

    // The composed background image; null when the page has none or it is
    // still pending.
    const QImage *GetBackgroundImage() const { return m_pBackgroundImage.get(); }

    // The calendar grid: the page's ten calendar paths built from its month
    // code, year and calendar geometry (qb::CalendarGrid does the work). Days
    // are marked as holidays from a document's "%d.%m.%Y" list: the active
    // document's, or the one given; without a document no day is a holiday.
    // User-interface thread only; fonts need a QGuiApplication.
    bool BuildCalendarGrid();
    bool BuildCalendarGrid(const QStringList *holidayDates);
    static int GetFittingFontSize(int width, int height, const QString &family, const QString &text);
    bool SetPageCaptions(int pageWidth, int pageHeight, const QString &left, const QString &right);
    QSize GetGridCellSize() const;
    static int GetIsoWeek(const qb::CalendarDate &date);
    // The ISO week a week page carries, from its own week code, the one rule
    // the page strip, the preview's page list and the page view's header share
    // (CDrelmoDoc::WeekCaption words it); 0 for a page that carries no week.
    int WeekNumber() const;
    static int GetMonthOfWeek(int day, int week, int year);
    static int GetYearOfWeek(bool keepYear, int week, int year);
    bool IsHoliday(int day, int month, int year) const;
    // The layers of a build, for the register captions and tests.
    bool DrawTableLines(int rows, int cols, float rowHeight, float colWidth, float x, float y, int mask);
    bool DrawWeekdayNames(int rows, int cols, float rowHeight, float colWidth, float x, float y, int firstWeekday,
                          int hAlign, int vAlign);
    bool DrawWeekNumbers(int rows, int cols, float rowHeight, float colWidth, float x, float y, int firstWeek,
                         int firstWeekday);
    bool DrawMonthDays(int rows, int cols, float rowHeight, float colWidth, float x, float y, int month, int year,
                       int hAlign, int vAlign);
    bool DrawWeekDays(int rows, int cols, float rowHeight, float colWidth, float x, float y, int week, int year,
                      int hAlign, int vAlign);
    bool DrawMonthCaption(int month, int x, int y, int w, int h, bool vertical, int align);
    bool DrawYearCaption(int value, int x, int y, int w, int h, bool vertical, int align, bool yearPage);

    COLORREF m_clrBackground = 0xFFFFFF;
    QString m_strBackgroundLeft;
    QString m_strBackgroundRight;
    int m_nDesign = 0;
    QRect m_rcBackground{0, 0, 0, 0}; // X, Y, Width, Height
    std::unique_ptr<QImage> m_pBackgroundImage;
    bool m_bFullResolution = false;
    bool m_bBackgroundPending = false;
    // What the output background was composed for: the decode size of the
    // left and right picture (empty: every pixel). Valid while m_bOutputBuilt.
    bool m_bOutputBuilt = false;
    QSize m_outputDecodeSizes[2];

    qb::GraphicsPath m_pathTitle;
    qb::GraphicsPath m_pathWeekdays;
    qb::GraphicsPath m_pathDays;
    qb::GraphicsPath m_pathTable;
    qb::GraphicsPath m_pathWeekNumbers;
    qb::GraphicsPath m_pathWeekNumberCells;
    qb::GraphicsPath m_pathWeekdayCells;
    qb::GraphicsPath m_pathHolidayCells;
    qb::GraphicsPath m_pathDayCells;
    qb::GraphicsPath m_pathNotes;

    QString m_strTitleFont = QStringLiteral("Arial");
    QString m_strWeekdayFont = QStringLiteral("Arial");
    QString m_strDayFont = QStringLiteral("Arial");
    QString m_strWeekNumberFont = QStringLiteral("Arial");
    int m_nTitleFontSize = 0;
    int m_nWeekdayFontSize = 0;
    int m_nDayFontSize = 0;
    int m_nWeekNumberFontSize = 0;
    COLORREF m_clrTitle = 0;
    COLORREF m_clrWeekdays = 0;
    COLORREF m_clrDays = 0;
    COLORREF m_clrWeekNumbers = 0;
    COLORREF m_clrTable = 0;
    COLORREF m_clrWeekNumberCells = 0xFFFFFF;
    COLORREF m_clrWeekdayCells = 0xFFFFFF;
    COLORREF m_clrHolidayCells = 0xCBC0FF;
    COLORREF m_clrDayCells = 0xFFFFFF;
    COLORREF m_clrNotes = 0xFFFFFF;
    bool m_bFillWeekNumberCells = false;
    bool m_bFillWeekdayCells = false;
    bool m_bFillHolidayCells = false;
    bool m_bFillDayCells = false;
    bool m_bFillNotes = false;
    int m_nMonthCode = 1;
    int m_nYear = 2008;
    bool m_bShowTable = false;
    bool m_bShowWeekdays = true;
    bool m_bShowWeekNumbers = false;
    int m_nCalendarPeriods = 0;
    int m_nLastWeek = 0;
    bool m_bShowYear = true;
    QRectF m_rcYear;
    bool m_bYearVertical = false;
    int m_nYearAlign = 0;
    QRectF m_rcMonth;
    bool m_bMonthVertical = false;
    int m_nMonthAlign = 0;
    int m_nGridSplit = 0;
    int m_nGridLines = 0;
    QRectF m_rcGrid;
    int m_nWeekdayPos = 0;
    int m_nWeekNumberPos = 0;
    int m_nGridAlign = 0;
    int m_nGridVAlign = 0;
    int m_nGridFrame = 0;
    int m_nNotesSplit = 0;
    int m_nNotesLines = 0;
    QRectF m_rcNotes;
    int m_nNotesFrame = 0;
    int m_nTitleFontPoints = 0;
    int m_nWeekdayFontPoints = 0;
    int m_nDayFontPoints = 0;
    int m_nWeekNumberFontPoints = 0;
    QString m_astrMonthNames[13];
    QString m_astrWeekdayNames[8];
    QString m_strWeekNumberForm = QStringLiteral("%d."); // the week-number cell's text, "%d" the number
    // The sizes the calendar pane offers for the calendar's letters, in
    // points; an em size is four times its points.
    static constexpr std::array<int, 30> kCalendarPointSizes = {6,   8,   10,  12,  14,  16,  18,  20,  22,  24,
                                                               26,  28,  36,  40,  50,  60,  70,  80,  90,  100,
                                                               120, 140, 160, 180, 200, 220, 240, 260, 280, 300};
    static constexpr std::array<int, 30> m_anFontSizes = {4,  5,  6,  8,  10, 12,  14,  16,  18,  20,
                                                         22, 24, 26, 28, 36, 40,  50,  60,  70,  80,
                                                         90, 100, 120, 140, 160, 180, 200, 240, 280, 300};

private:
    bool BackgroundHasWindows();
    qint64 m_nPaperKey = 0;
    bool m_bPaperWindows = false;
    void ApplyCalendarItem(const LayoutRecord &layout, int width, int height, PageRect target);
    void LayOut(const CDrelmoDoc &doc, int layoutIndex, PageRect target, bool design, bool textsFillPictureFrames);
    void SerializeCalendar(qb::Archive &ar, ProjectIo &io);
    void SetPlainBackground();
    bool StartBackground(const QString &left, const QString &right);
    struct OutputPlan;
    OutputPlan PlanOutputBackground(const QPainter *output) const;
    bool ComposeOutputBackground(const OutputPlan &plan);
    void ComposePendingBackground(const QPainter *output);
    std::vector<std::unique_ptr<CPictureObj>> m_objects;
};
