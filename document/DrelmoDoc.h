// The one project document of the designer: one open project of one product
// type. It is created once per process, so its constructor is also the
// program's settings and language start-up; New and Open reuse it.
//
// Ownership: the document owns the language texts, every page slot and the ten
// undo-ring pages; they are created by the constructor and only reset later,
// never added or removed. Used on the user-interface thread; the picture
// list's fill thread only reads m_strPictureFolder and m_folderPictures while
// it runs (ScanPictureFolder stops it before changing them).
//
// The catalogue readers, holidays, page size and picture-folder operations are
// implemented in pages/; construction and the new-project reset here.
#pragma once
#include "document/Colorref.h"
#include "document/ImageList.h"
#include "document/PageRect.h"
#include "document/PictureObj.h"
#include "pages/ProductType.h"
#include "pages/ArticleRecord.h"
#include "pages/FormatRecord.h"
#include "pages/LayoutRecord.h"
#include "pages/ThemeRecord.h"
#include "platform/Progress.h"

#include <QHash>
#include <QSet>
#include <QDate>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

class CLanguageTexts;
class CPictureObj;
class CPictureObjList;
class DocumentObserver;
struct ProjectIo;
struct PendingPicture;
namespace qb {
class Archive;
class ProgressWindow;
}


// What the document asks of the windows once they exist. Every member may be
// empty: at start-up, in the command-line tool and in tests nothing is shown.
struct DocumentUi {
    // The main window exists (the new-project reset then refreshes panes and view).
    std::function<bool()> mainWindowExists;
    // After OnNewDocument: the product-specific refresh of strip, view and panes.
    std::function<void()> afterNewDocument;
    // Picture list pane: stop a running fill before its list changes, start one after.
    std::function<void()> stopPictureListFill;
    std::function<void()> startPictureListFill;
    // Redraws one picture list thumbnail with or without its placed mark.
    std::function<void(int index, bool placed)> updatePictureThumbnail;
    // The layout pane lists the layouts again (after the calendar pages changed).
    std::function<void()> refreshLayoutPane;
    // The page strip draws every page's thumbnail again (after many pages changed).
    std::function<void()> refreshPageStrip;
    // Previews of an opened project arrived for these pages (indexes into the
    // document's pages, rising): the view and the strip draw them again.
    std::function<void(const std::vector<int> &pages)> picturesArrived;
};

class CDrelmoDoc {
public:
    static constexpr int kFormats = 70;
    static constexpr int kArticles = 70;
    static constexpr int kCountries = 50;
    static constexpr int kUndoPages = 10;
    static constexpr int kTransferFiles = 50;
    static constexpr int kHolidayRules = 50;
    static constexpr int kLayoutIndexLarge = 200; // tables 1 to 3
    static constexpr int kLayoutIndexSmall = 100; // tables 4 to 8
    static constexpr int kCalendarSlots = 56;      // page slots of a calendar
    // The application's name: window title and message-box caption.
    static constexpr const char *kAppTitle = "quenbrookweb Designer";

    // The process's arguments without the program name; the constructor reads
    // them to fix the product type. Set before the document is created.
    static void SetCommandLine(const QStringList &args);
    static QStringList CommandLine();

    // Whether documents load the pictures only windows show: the order and
    // progress windows' bitmaps and the formats' thumbnails (on by default).
    // A command that writes files and opens no window turns it off: the first
    // of these pictures makes Qt scan and load every image format plug-in,
    // which costs such a command more than all else it does before its work.
    static void SetWindowPictures(bool load);
    static bool WindowPictures();

    // The window layer installs its hooks here before the document exists.
    static void SetUi(const DocumentUi &ui);
    static const DocumentUi &Ui();

    CDrelmoDoc();
    ~CDrelmoDoc();
    CDrelmoDoc(const CDrelmoDoc &) = delete;
    CDrelmoDoc &operator=(const CDrelmoDoc &) = delete;

    // --- change notification ---
    // Observers are not owned; one must be removed before it is destroyed.
    void AddObserver(DocumentObserver *observer);
    void RemoveObserver(DocumentObserver *observer);
    // Makes page the current page and tells the observers when it changed.
    void SetCurrentPage(int page);
    // For the document operations that change pages, layouts or the language.
    void NotifyPagesRebuilt();
    void NotifyLayoutApplied(int page);
    void NotifyLanguageSwitched();

    // Resets the document to a new project of its product type.
    bool OnNewDocument();
    // False when the product's formats could not be read during construction:
    // the program then ends, as the format reader's message announced.
    bool IsStartable() const { return m_bFormatsLoaded || m_nProductType == ProductPhotoPrints; }

    // --- project file ---
    enum class SerializeResult { Done, WrongFormat, Cancelled };
    // Writes or reads the whole project; the archive's file name selects the
    // product branch. A read throws qb::ArchiveError for a damaged file and then,
    // like a cancel, leaves the document as it was.
    SerializeResult Serialize(qb::Archive &ar);
    bool OnOpenDocument(const QString &path);
    // Whether this designer opens the file: a project of its own product.
    // Otherwise the user is told so ("Falsches Dateiformat") and false comes back.
    bool CheckProjectKind(const QString &path) const;
    bool OnSaveDocument(const QString &path);
    // Why a file could not be written (the system's error number), in the
    // interface's language where the language words it: a full disk, a
    // missing folder, no permission, a link in a folder's place; any other
    // reason as the system words it; empty for 0.
    QString WriteFaultText(int err) const;
    // Tells the user that the file at path could not be saved, and why.
    void ReportNotSaved(const QString &path, int err) const;
    // The project differs from its file: every edit, fill and generator sets
    // it; new, open and a successful save clear it. The close, new and open
    // paths ask before a modified project is dropped.
    void SetModifiedFlag(bool modified = true)
    {
        m_bModified = modified;
        if (modified)
            ++m_nEdits;
    }
    bool IsModified() const { return m_bModified; }
    // Counts the edits (every SetModifiedFlag(true)), so a window drawn from
    // the pages can tell a changed page from a mere repaint.
    quint64 EditCount() const { return m_nEdits; }
    // Opening reads the project and each picture's header, so the window can
    // show the document at once; the previews are decoded on worker threads and
    // taken in on this thread as they arrive (a timer polls), each page drawn
    // again through DocumentUi::picturesArrived. A picture whose file does not
    // decode becomes a missing picture, keeping its paths as the file had them.
    // New, open and the destructor drop what is still outstanding.
    bool PicturesLoading() const;
    // The previews not taken in yet (0 once all arrived).
    int PicturesOutstanding() const;
    // Takes in what has arrived; true when something did. The timer calls it.
    bool TakeArrivedPictures();
    // A window drawn from the pages besides the designer's (the preview) is
    // told of the pages whose pictures arrived, as long as it sets this.
    std::function<void(const std::vector<int> &pages)> m_picturesArrivedHere;
    // Waits, taking everything in, until every preview arrived: for callers
    // without an event loop (the command-line tool) and before output.
    void FinishPictureLoading();
    void CancelPictureLoading();
    // Loads, as opening does, the previews of every picture on the pages still
    // waiting for one (a generator that read only the photos' headers). Those
    // that turn out damaged are told in one box once all have arrived, but
    // for the ones m_damagedPicturesTold holds when it is called.
    void LoadPendingPreviews();
    // Tells now the pictures that loading found damaged or unusable so far,
    // in its one box's words, and not again when the rest have arrived: for
    // a caller that goes on before every preview is in.
    void TellArrivedPictureVerdicts();
    // The pictures of the opened project whose files turned out damaged while
    // their previews were decoded (each now a missing picture), with why.
    // New and open start it afresh.
    const qb::PictureVerdicts &DamagedPicturesOpened() const
    {
        return m_damagedOpened;
    }
    // Off, opening reads only each picture's header and decodes nothing: for
    // commands that only write output, which read every picture anyway (the
    // drawing at the size it covers, the order packing as it copies it) and
    // learn there whether it is damaged. Screen drawing then shows no pictures,
    // and the designs pane gets no thumbnails.
    bool m_bKeepPreviews = true;
    // A picture the user adds (a drop, a wizard's choice): 1 when the object
    // took it. A damaged picture is taken as a missing one (the page shows the
    // mark, packing names the file) and the user is told its name, what is
    // wrong and what to do; a picture refused (too large, no picture) leaves
    // the object as it was, and the user is told too.
    int AddPicture(CPictureObj &obj, const QString &path);
    // With `verdicts`, nothing is told: the picture's verdict joins them, for
    // the caller to tell every picture of a product made in one box
    // (PictureVerdictsMessage).
    int TakeAddedPicture(CPictureObj &obj, CPictureObj::PreparedPicture prepared, qb::PictureVerdicts *verdicts = nullptr);
    // One message naming each picture of `verdicts` that is damaged or cannot
    // be used, in the words a wizard's list uses, but for those `told` holds;
    // each one named joins `told`. Empty when none is left to name.
    QString PictureVerdictsMessage(const qb::PictureVerdicts &verdicts, QSet<QString> &told) const;
    // The verdicts a product's making collected (TakeAddedPicture), told in
    // one box: each damaged picture once (it joins m_damagedPicturesTold).
    // True when one of them cannot be used at all.
    bool TellPictureVerdicts(const qb::PictureVerdicts &verdicts);
    // The user's words for what keeps a picture from being used.
    QString PictureFaultText(const qb::PictureStatus &status) const;
    // The captions of empty frames and missing pictures on screen, in the user's language.
    PlaceholderCaptions PlaceholderTexts() const;
    // Why a missing picture does not show, naming its file (the page view's
    // tooltip over it); empty for anything else.
    QString MissingPictureTip(const CPictureObj &obj) const;
    // The same in the words of `texts` (English when there are none).
    static QString PictureFaultText(const CLanguageTexts *texts, const qb::PictureStatus &status);
    // What the user is told about a picture added with that status: damaged
    // (taken, marked as missing) or refused; empty for a sound picture.
    QString AddedPictureMessage(const QString &path, const qb::PictureStatus &status) const;
    // What the user is told about a chosen picture that cannot be used where
    // it was chosen (a wizard's cover frame, a product's picture list): its
    // name and what is wrong with it, damaged or not a picture at all. A
    // status that names no fault (the file passed its check, but its decode
    // gave up) is read as data that cannot be decoded.
    QString UnusablePictureMessage(const QString &path, qb::PictureStatus status) const;
    // The same for a file whose decode failed where it was chosen: the file
    // is checked for the reason.
    QString UnusablePictureMessage(const QString &path) const;
    // Damaged pictures the user was already told about when a wizard took
    // them into its list: their placing in the product says nothing more.
    // The wizard's list removes its own when it closes.
    QSet<QString> m_damagedPicturesTold;
    // Whether the designer keeps a picture of that status as a damaged one (cut
    // short or its data corrupt, yet its size known): marked as missing.
    static bool IsDamagedPicture(const qb::PictureStatus &status);
    // A picture the user chooses in a wizard, judged as it is chosen (its
    // structure, and a JPEG's data at an eighth of its size). A damaged one is
    // taken: `damagedMessage` receives the designer's message for it, and its
    // path joins m_damagedPicturesTold (the wizard removes it when it closes).
    // Any other fault refuses it; the status says which. `known` is a verdict
    // already reached for the file (its thumbnail's decode), so the file is
    // not read again for it.
    qb::PictureStatus JudgeChosenPicture(const QString &path, QString &damagedMessage,
                                         const qb::PictureStatus *known = nullptr);
    // Number of designs the catalogue loaded; design indexes are checked against it.
    int ThemeCount() const { return int(m_themes.size()); }
    // Whether the design's cover background for the current format names a
    // scrapbook picture ("scrapbook" after the file's first character).
    bool IsScrapbookDesign(int design) const
    {
        if (design < 0 || design >= ThemeCount() || m_nFormat < 0 || m_nFormat >= ThemeRecord::kEntries)
            return false;
        return m_themes[design].m_coverFiles[size_t(m_nFormat)].indexOf(QLatin1String("scrapbook"), 1) > 0;
    }
    QString m_strPathName;
    bool m_bModified = false;
    quint64 m_nEdits = 0;

    // Path of an outside picture editor for the settings value "ExtProg".
    QString &FindExternalEditor(QString &path);

    // --- catalogue (pages/) ---
    bool LoadFormats(const QString &productFolderWord);
    bool LoadPriceCatalogue(int languageId, const QString &productWord);
    // The name the user is shown for a format: the name the price catalogue
    // of the interface's language gives the article with the format's code
    // (for a poster size: its kind's article, followed by the size), else the
    // formats file's name. Project and order files keep the formats
    // file's name (FormatRecord::m_strName), which no language changes.
    QString FormatName(int format) const;
    // The same for a format of any product, by its code, though that product
    // is not the one open (an order of it waiting in the order folder): from
    // that product's formats file and its price catalogue in the interface's
    // language; empty when its formats file has no format of that code.
    QString OtherProductFormatName(int productType, const QString &code) const;
    // The same by the name and number the formats file gives the format, which
    // a project keeps (a waiting order's packed project names its format so).
    QString OtherProductFormatName(int productType, const QString &storedName, int idNr) const;
    void LoadHolidayList();
    // Appends the "date;name" lines of a holiday list as they are written
    // (no date parsing); false when the file cannot be read.
    static bool ReadHolidayFile(const QString &path, QStringList &dates, QStringList &names);
    void LoadHolidays(int country, int year);
    static int GetWeeksInYear(int year);
    // A calendar week as the language words it ("7.KW", "Week 7"): the week
    // lists and the week pages' captions; empty for 0.
    QString WeekCaption(int week) const;
    // The month and weekday names and the week-number form, from the language texts.
    void ReadCalendarWords();
    static int GetIsoWeek(const QDate &date);

    // Layouts and designs of the product. Each reader appends (a second call
    // lists everything twice); on a file that cannot be read it says which and
    // returns false, keeping what it read before. Formats must be loaded.
    bool LoadLayouts();
    // Position of the layout file among the layouts of the chosen format; 0 when
    // none of them has that name.
    int GetLayoutIndex(const QString &layoutFile) const;
    bool LoadThemes();
    // Renames, regroups and hides ("keine") the loaded designs by the current
    // language's design index; false, nothing changed, without an index.
    bool LoadThemeIndex();
    // What the page view's first update does once the project stands, before
    // the main window is shown: loads the layouts, the designs and the design
    // index and draws their thumbnails (only the first time), and builds the grids of a calendar's pages,
    // which a new project leaves to it while there is no main window.
    // Opening a project loads the catalogue first when it is not loaded yet,
    // so a project opened at start-up keeps its design.
    void CompleteStartUp();
    // Set once layouts, designs and the design index are loaded (by the page
    // view's first update or by the stand-in above), so nothing loads twice.
    bool m_bCatalogueLoaded = false;

    // A poster format of the scrapbook kind (its designs make the whole poster).
    static bool IsScrapbookPoster(const FormatRecord &format) { return format.m_nIdNr == 87; }
    // A book format whose pages its scrapbook design lays out: "Scrapbook"
    // after the name's first character.
    static bool IsScrapbookBook(const FormatRecord &format) { return IsScrapbookBookName(format.m_strName); }
    static bool IsScrapbookBookName(const QString &name) { return name.indexOf(QLatin1String("Scrapbook"), 1) > 0; }
    // A large poster, mounted with corner pieces that take a margin of the page.
    static bool IsLargePosterNumber(int idNr) { return idNr > 1034; }
    static bool IsLargePoster(const FormatRecord &format) { return IsLargePosterNumber(format.m_nIdNr); }
    // The poster kinds the price catalogue offers, in its order: every named
    // article that is no option, with the number its formats carry. Today's
    // catalogues give a kind's article that number; the older ones, whose
    // first kind's article carries "1031", number their six kinds from 1031
    // on in order (-1 past them). Every list of poster kinds goes by this.
    struct PosterKind {
        int article = -1;
        int number = -1;
    };
    std::vector<PosterKind> PosterKinds() const;
    // The format number of the kind at that place of the list; -1 for none.
    int PosterKindNumber(int place) const;

    // --- calendar pages ---
    // Builds the grid of every calendar page slot and the register pages of a
    // "KPH" calendar, then lets the layout pane list its layouts again.
    bool RebuildCalendarPages();

    // --- layouts and designs on pages ---
    // The layout thumbnails by kind (lists 1 to 8 with their index tables into
    // m_layouts; a calendar lists the chosen format's layouts in list 1) and
    // the design thumbnails of the product. Only list 1 is emptied first:
    // lists 2 to 8 keep their images and take new ones after them.
    void FillLayoutImageList();
    void FillThemeImageLists();
    // Month code and year of every calendar slot from the start year and start
    // month (week); a week calendar starting in a week of the previous year
    // moves the start values back to it. With rebuild the grids follow.
    void AssignCalendarDates(int format, bool rebuild);
    // The calendar format's default layout on its first calendar page. Reads
    // the layout tables: refresh them first when the format changed.
    void ApplyCalendarDefaultLayouts(int format);
    // The layout tables (and the layout pane, when one is shown) follow the
    // current format.
    void RefreshLayoutTables();
    // A calendar in the format m_nFormat now holds, coming from oldFormat:
    // the new format's page count, layouts, backgrounds and default layout,
    // its objects scaled to the new page, the dates, and every month or week
    // page arranged as the first. The user's "no" to the table, weekday names,
    // week numbers or year stays no.
    void ChangeCalendarFormat(int oldFormat);
    // What a calendar page prints must lie on it, and below the format's wire
    // binding (the holes and the hanger notch along the top), where nothing
    // is punched through: its pictures, frames and texts (their letters
    // included) and, on a month, week or year page, its calendar's boxes with
    // the month name, year, days and table drawn in them. A page whose
    // printed extent does not fit there moves, as one piece, by one
    // translation and one scale factor (never more than 1): a side that
    // crossed a border comes to it, along a direction it crossed no border in
    // it keeps its middle, and its letters shrink with the boxes to a size
    // the text and calendar panes offer. An upright month name or year in a
    // flat box is set across when that asks less shrinking. Objects wholly
    // off the page (parked there) neither count nor move. The calendar grid
    // is built again, with the document's holidays. Runs where a calendar
    // page gets its arrangement: a layout on the whole page, the to-all-pages
    // commands, the calendar wizard's pages, a format change.
    void FitCalendarPageToPrint(int page, QSizeF size);
    void FitCalendarPageToPrint(CPictureObjList &page, QSizeF size) const;
    // Every calendar page in use, each at its own size.
    void FitCalendarPagesToPrint();
    // The size of a calendar page slot: the format's page, the register
    // calendar's ("KPH") cover larger, as it wraps the register tabs.
    QSize CalendarPageSize(int page) const;
    // Every other month or week page takes the first one's arrangement and
    // calendar design, without asking (after a new calendar format or a free
    // start from the wizard).
    void SpreadFirstCalendarPage();
    // The default layout file of a calendar format code and the page it goes
    // on; empty for a code without one (the format's first layout is used then).
    static QString DefaultCalendarLayoutFile(const QString &formatCode, int *page = nullptr);
    // Copy one page's calendar presentation to every other calendar page, after
    // a warning the user can switch off; always true.
    bool ApplyCalendarFontsToAllPages(int sourcePage, bool refreshStrip);
    bool ApplyCalendarLayoutToAllPages(int sourcePage, bool refreshStrip);
    // Measures the source page's frames into two new layouts ("eigene Links",
    // "eigene Rechts", appended to m_layouts) and applies them to every page;
    // with undoable the change of the pages is one undo step.
    bool ApplyPageLayoutToAllPages(int sourcePage, bool refreshStrip, bool undoable = false);
    // Design backgrounds of every page for the current format and design.
    void ApplyThemeBackgrounds();
    // The picture file as the current page's background picture; false when
    // the page has one already.
    bool SetBackgroundPicture(const QString &path, bool fill);
    bool ApplyBackgroundPictureToAllPages(int sourcePage, bool refreshStrip);
    // Places a picture into page area 0 (own size), 1 left half, 2 page,
    // 3 right half, 4 upper half or 5 lower half, filling or fitting it.
    void FitPictureToArea(CPictureObj *obj, int area, bool fill);
    // After a format change: pictures, frames and texts follow the new page
    // size, each onto the page (of a spread or a cover) it lay on, background
    // pictures are fitted again.
    void ScaleObjectsToFormat(int oldFormat, int newFormat);
    // A book or cards in the format m_nFormat now holds, coming from
    // oldFormat (m_bScrapbook already set for it): the objects scaled onto the
    // new pages, then the design's backgrounds (and a scrapbook's layouts) of
    // the new format. A calendar goes the calendar's way (ChangeCalendarFormat).
    void ChangeFormat(int oldFormat);

    // --- page size, picture folder, paths (pages/) ---
    void SetPageSize();
    void ScanPictureFolder(const QString &folder, bool wizard);
    static bool IsPictureFile(const QString &name);
    // The extension of a product's project files (".qgb" for books; photo
    // books for a type that is none), and whether a name ends in the extension
    // of any product's projects, in any case.
    static QString ProjectExtension(int productType);
    static bool IsProjectFile(const QString &name);
    void SetResFolder(const QString &subFolder);
    static QString GetProgramFile(const QString &subFolder, const QString &name, const QString &extension);
    void RemoveFromTransferList(const QString &name);

    // The name sorts move the times along when given, so a listing's two
    // lists stay parallel whatever its order.
    static void SortNamesAscending(QStringList &names, int first, int last, std::vector<qint64> *times = nullptr);
    static void SortNamesDescending(QStringList &names, int first, int last, std::vector<qint64> *times = nullptr);
    static void SortByDateAscending(QStringList &names, int first, int last, std::vector<qint64> &times);
    static void SortByDateDescending(QStringList &names, int first, int last, std::vector<qint64> &times);

    // The product of a command-line switch ("/kalender" is 1); -1 for any other text.
    static int ProductFromSwitch(const QString &arg);
    // Product words: the formats folder ("Buch") and the price catalogue ("buch").
    static QString ProductFolderWord(int productType);
    // How many page entries (cover included) a project of the product can hold.
    static int PageSlots(int productType);
    static QString ProductWord(int productType);

    // --- product and catalogue ---
    int m_nProductType = ProductBook;
    FormatRecord m_formats[kFormats];
    QVector<ThemeRecord> m_themes;
    QVector<LayoutRecord> m_layouts;
    ArticleRecord m_articles[kArticles];
    // Article names by article id from the last price catalogue read for the
    // interface's language (not one read for a customer's country).
    QHash<QString, QString> m_catalogueNames;

    // --- picture lists ---
    QStringList m_wizardPictures;
    QStringList m_selectedPictures;
    QString m_strPictureFolder;
    QStringList m_folderPictures;
    std::vector<qint64> m_folderPictureTimes; // last write, ms since the epoch, parallel to m_folderPictures
    QStringList m_usedPictures;
    QStringList m_themeCategories;
    QStringList m_orderFileEntries;

    // --- language, paths and settings ---
    std::unique_ptr<CLanguageTexts> m_pTexts;
    int m_nLanguage = 0;
    QString m_strResFolder; // ends with '/'
    bool m_bOpenedFromCommandLine = false;
    QString m_strOpenPath; // the project path of the command line, when there is one
    float m_fDpiScale = 1.0f;
    QString m_strWorkFolder;
    // The name of the orders folder inside the work folder, fixed once made:
    // a change of language must not leave waiting orders in a folder that is
    // no longer looked at. Empty: the language's name.
    QString m_strOrderFolderName;
    // Where packed orders wait to be sent: the one place every part of the
    // program looks for them.
    QString OrderFolder() const;
    // The sheets the project prints: books and calendars the cover and every
    // page after it (N + 1), posters 1, cards N.
    int SheetCount() const;
    // Gives the current page a plain colour in place of its design's
    // background, over the page's own half of a book's first and last spread.
    // The colour pickers' default entry (0xFF000000, no colour of its own)
    // gives white, the colour of a new page. Returns the colour given.
    COLORREF SetCurrentPageColour(COLORREF colour);
    QString m_strVersion;
    bool m_bGrid = false;
    bool m_bWarnings = true;
    bool m_bWizardAtStart = true;
    int m_bCopyPictures = 0;
    int m_nSortOption = 0;
    bool m_bWizardFinished = false;
    int m_nPictureListState = 1;
    QString m_strDefaultName;

    // --- thumbnail image lists ---
    CImageList m_ilFormats;
    CImageList m_ilLayouts1, m_ilLayouts2, m_ilLayouts3, m_ilLayouts4;
    CImageList m_ilLayouts5, m_ilLayouts6, m_ilLayouts7, m_ilLayouts8;
    int m_layoutIndex1[kLayoutIndexLarge] = {};
    int m_layoutIndex2[kLayoutIndexLarge] = {};
    int m_layoutIndex3[kLayoutIndexLarge] = {};
    int m_layoutIndex4[kLayoutIndexSmall] = {};
    int m_layoutIndex5[kLayoutIndexSmall] = {};
    int m_layoutIndex6[kLayoutIndexSmall] = {};
    int m_layoutIndex7[kLayoutIndexSmall] = {};
    int m_layoutIndex8[kLayoutIndexSmall] = {};
    CImageList m_ilThemes1, m_ilThemes2, m_ilThemes3, m_ilThemes4;

    // --- drag, text pane and frame states shared by panes and view ---
    bool m_bDragPicture = false;
    int m_nDragPicture = 0;
    int m_nDragLayout = 0;
    bool m_bDragLayout = false;
    QPoint m_ptDrop;
    bool m_bDragDoubleLayout = false;
    bool m_bDragBackground = false;
    int m_nDragBackground = 0;
    bool m_bTextSelected = false;
    QString m_strTextFont;
    QString m_strTextContent;
    int m_nTextSize = 10;
    int m_nTextStyle = 0;
    COLORREF m_crText = 0;
    int m_nLastFrameInset = 0;
    int m_nLastFrameWidth = 0;
    COLORREF m_crLastFrameColour = 0;
    QString m_strPictureSearchFolder;

    // --- page numbers ---
    bool m_bPageNumbers = false;
    int m_nPageNumberPosition = 0;
    QString m_strPageNumberFont;
    int m_nPageNumberSize = 0;
    COLORREF m_crPageNumber = 0;

    // --- undo ring ---
    // One undo step before an edit: the current page's snapshot goes into the
    // ring; with otherPages every other page of the project is kept in the
    // same step (an edit of all pages at once is undone as one).
    void TakeUndoSnapshot(bool otherPages = false);
    // Undo or Redo of a step's other pages (ring slot `slot`): they and the
    // project's pages change places. The current page is the view's part.
    void ExchangeUndoOtherPages(int slot);
    void ForgetUndoOtherPages();
    CPictureObjList *m_undoRing[kUndoPages] = {};
    // The other pages of a step, by page index, with the ring slot of its current page.
    std::vector<std::pair<int, std::unique_ptr<CPictureObjList>>> m_undoOtherPages[kUndoPages];
    int m_nUndoCount = -1;
    int m_nRedoCount = -1;
    int m_nUndoPos = 0;
    // Counts every snapshot taken, whoever took it (the view, or a pane that
    // changes every page), so a run of edits can tell that another edit came
    // between its steps.
    quint64 m_nUndoSnapshotsTaken = 0;

    // --- pages and format ---
    std::vector<CPictureObjList *> m_pages;
    int m_nCurrentPage = 0;
    int m_nPageHeight = 0;
    int m_nPageWidth = 0;
    int m_nFormat = 0;
    int m_nTheme = 0;
    int m_nPageCount = 0;
    bool m_bScrapbook = false;
    bool m_bSavedOnce = false;

    // --- price catalogue data ---
    QString m_strCountries[kCountries];
    bool m_bCountryFlags[kCountries] = {};
    int m_nCountryCodes[kCountries] = {};
    float m_fVat = 0;
    QString m_strCurrency;

    // --- bitmaps of the language's data folder ---
    QImage m_bmpOrderHeader;
    QImage m_bmpLogo;
    QImage m_bmpProgress;
    // Every long task's progress window: the program's title, picture and the
    // question asked before a cancel.
    qb::ProgressRequest StandardProgress() const;

    // --- cart and calendar ---
    int m_nCartNumber1 = 0;
    int m_nCartNumber2 = 0;
    int m_nStartYear = 0;
    int m_nStartMonth = 0;
    QString m_strMonthNames[13];
    QString m_strWeekdayNames[8];
    // How a calendar's week-number cell writes its number ("%d." in German, "%d" in English).
    QString m_strWeekNumberForm;
    QStringList m_holidayDates;
    QStringList m_holidayNames;
    int m_nHolidayCountry = 0;

    // --- order transmission ---
    int m_nUploadPartNo = 0;
    int m_bServerErrorSeen = 0;
    int m_bMd5Retry = 0;
    QString m_strTransferFiles[kTransferFiles];
    bool m_bPartner = false;
    int m_nCalendarPeriods = 12;
    QString m_strHolidayRules[kHolidayRules];
    int m_nHolidayRuleCount = 0;
    QString m_strCartReply;
    bool m_bNewCart = true;

    // Redraws the picture list's cards of the pictures the project uses, with
    // or without their placed mark (the list shows the picture folder).
    void MarkUsedPictures(bool placed) const;
    // The project's placements of a file, however each names it (the wizard
    // writes its folder as typed, the picture pane as cleaned): the placed
    // mark follows the file, not the spelling of its name.
    bool IsPictureUsed(const QString &path) const;
    // Forgets one placement of the file (the one named alike first); true
    // when it had one and none is left.
    bool ReleaseUsedPicture(const QString &path);

private:
    // A format of another product, the first its formats file gives that is
    // `wanted`, named as OtherProductFormatName names it.
    QString OtherProductFormatName(int productType, const std::function<bool(const FormatRecord &)> &wanted) const;
    SerializeResult Store(qb::Archive &ar);
    SerializeResult Load(qb::Archive &ar);
    std::unique_ptr<qb::ProgressWindow> CreateFileProgress(bool storing, int range) const;
    void ChooseLanguage();
    void ReadProductFromCommandLine();
    void SetUpProduct();
    void SetUpWorkFolder();
    void ResetPage(CPictureObjList *page, int width, int height, bool clearBackground);
    void ApplyCalendarDefaults(CPictureObjList *page, int slot);
    int CalendarStartYear() const;

    std::vector<DocumentObserver *> m_observers;

    struct PictureLoading;
    std::unique_ptr<PictureLoading> m_pictureLoading;
    qb::PictureVerdicts m_damagedOpened;
    void StartPictureLoading(std::vector<PendingPicture> pending);

    void LoadCatalogueOnce();
    void SetRegisterCaptions(int pageWidth, int pageHeight);
    void SetRegisterCaption(int page, int pageWidth, int pageHeight);
    // Shows the warning before a calendar presentation is copied to all pages
    // while warnings are on; false when the user cancelled. shown tells
    // whether the dialog came up.
    bool ConfirmCopyToAllPages(bool &shown);
    void PagesRebuilt(bool refreshStrip) const;
    // The outline of a picture filled into or fitted in the rectangle.
    static void FitPictureIntoRect(CPictureObj &obj, const PageRect &rect, bool fill, float pictureRatio);
    // The layout of that file name (the last or the first of that name); 0 when none.
    int FindLayoutByName(const QString &name, bool last) const;
    // The register captions at the size of page 1; current page and size stay.
    void RegisterCaptionsAtFirstPageSize();
    QString ProgramFolder() const;

    bool m_bFormatsLoaded = false;
};

// The document that dialogs, panes and the view work on. The application sets
// it once the document exists; tests set it without a main window.
CDrelmoDoc *activeDocument();
void setActiveDocument(CDrelmoDoc *doc);
