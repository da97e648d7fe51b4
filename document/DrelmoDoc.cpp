/*
 * Builds the one project document and puts it back to a blank project. The constructor runs the
 * start-up in a fixed order: texts and language, work folder, settings, product type from the
 * arguments, then SetUpProduct, which reads the formats and allocates the page slots.
 * OnNewDocument later refills those same slots, taking its sizes from format 0, so the two must
 * agree on page counts and defaults. The catalogue and calendar grids can wait for
 * CompleteStartUp, which serves a start without a main window. File-level statics hold the
 * arguments, the window hooks and the active document, and the first two have to be set before a
 * document is constructed.
 */
#include "document/DrelmoDoc.h"
#include "document/PictureLoading.h"

#include "platform/LanguageTexts.h"
#include "document/PictureObjList.h"
#include "pages/CatalogueXml.h"
#include "pages/Products.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/MessageBox.h"
#include "platform/ProjectsFolder.h"
#include "platform/Profile.h"
#include "platform/SystemLanguage.h"
#include "platform/TextFormat.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

namespace {

// Kept outside the document because the constructor already reads the arguments and the picture
// switch: setting either one later does not change a document that exists. The hooks in s_ui are
// looked up at each use instead.
QStringList s_commandLine;
bool s_windowPictures = true;
DocumentUi s_ui;
CDrelmoDoc *s_active = nullptr;

const QString kSettings = QStringLiteral("Settings");
constexpr int kBookSlots = 208;
// SetUpProduct pushes the two poster pages one by one rather than looping to this number, so
// change both together.
constexpr int kPosterSlots = 2;
constexpr int kCardSlots = 400;
constexpr int kCalendarMonthSlots = 13; // cover and twelve months get dates

// The pointer leads into the string's own buffer and is valid only while that string lives
// unchanged. The constructor therefore keeps the folder in the named local res instead of passing
// a temporary.
const char16_t *u16(const QString &s) { return reinterpret_cast<const char16_t *>(s.utf16()); }

// The fallback is text like the stored value, since both go through the same parse: "1" gives true
// and "0" gives false.
bool profileFlag(const QString &key, const QString &fallback)
{
    return qb::parseInt(qb::Profile::getString(kSettings, key, fallback)) != 0;
}

} // namespace

void CDrelmoDoc::SetCommandLine(const QStringList &args) { s_commandLine = args; }
QStringList CDrelmoDoc::CommandLine() { return s_commandLine; }
void CDrelmoDoc::SetWindowPictures(bool load) { s_windowPictures = load; }
bool CDrelmoDoc::WindowPictures() { return s_windowPictures; }
void CDrelmoDoc::SetUi(const DocumentUi &ui) { s_ui = ui; }
const DocumentUi &CDrelmoDoc::Ui() { return s_ui; }

CDrelmoDoc *activeDocument() { return s_active; }
void setActiveDocument(CDrelmoDoc *doc) { s_active = doc; }

// The order of the steps matters. The language decides the resource folder, the calendar words and
// the names of new folders; the product type must be known before SetUpProduct chooses which
// formats to read and which pages to make.
CDrelmoDoc::CDrelmoDoc()
{
    const QString res = GetProgramFile(QStringLiteral("res"), QString(), QString());
    m_pTexts = std::make_unique<CLanguageTexts>(u16(res), u"*.lng");
    ChooseLanguage();

    // A language file that cannot be read or is refused as too large leaves the
    // built-in texts; no window can say so in a language we could not load.
    if (!m_pTexts->Load(m_nLanguage) && m_pTexts->GetLanguageCount() > 0)
        qWarning("quenbrook: the language file of %s was not loaded; the built-in texts are used",
                 qPrintable(m_pTexts->LanguageFolder(m_nLanguage)));
    SetResFolder(m_pTexts->GetLanguageCount() > 0 ? m_pTexts->LanguageFolder(m_nLanguage) : QString());
    // The language's ID doubles as the holiday country, which OnNewDocument passes to LoadHolidays
    // for a calendar.
    m_nHolidayCountry = qb::parseInt(m_pTexts->LanguageID(m_nLanguage));

    ReadCalendarWords();

    // The document can also be built without a window application or a screen; the scale then
    // stays 1. A screen of 120 dots per inch gives 120 / 96 = 1.25.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()); gui && gui->primaryScreen())
        m_fDpiScale = static_cast<float>(gui->primaryScreen()->logicalDotsPerInchY() / 96.0);

    SetUpWorkFolder();

    // Only an empty setting is filled, so an editor the user chose is kept. When no editor is
    // found the value stays empty and the next start searches again.
    if (qb::Profile::getString(kSettings, QStringLiteral("ExtProg")).isEmpty()) {
        QString editor;
        qb::Profile::writeString(kSettings, QStringLiteral("ExtProg"), FindExternalEditor(editor));
    }

    m_bWarnings = profileFlag(QStringLiteral("Warnungen"), QStringLiteral("1"));
    m_bGrid = profileFlag(QStringLiteral("Raster"), QStringLiteral("0"));
    m_bWizardAtStart = profileFlag(QStringLiteral("Assistent"), QStringLiteral("1"));
    m_bCopyPictures = 0;
    m_nSortOption = qb::Profile::getInt(kSettings, QStringLiteral("Sort_opt"), 0);
    m_nCartNumber1 = m_nCartNumber2 = 0;
    m_bNewCart = true;

    // Has to precede SetUpProduct, which reads m_nProductType.
    ReadProductFromCommandLine();

    m_bSavedOnce = false;
    m_ilFormats.Create(QSize(87, 50));
    for (CImageList *il : {&m_ilLayouts1, &m_ilLayouts2, &m_ilLayouts3, &m_ilLayouts4, &m_ilLayouts5,
                           &m_ilLayouts6, &m_ilLayouts8})
        il->Create(QSize(52, 74));
    m_ilLayouts7.Create(QSize(103, 74));
    m_ilThemes1.Create(QSize(50, 70));
    m_ilThemes2.Create(QSize(100, 70));
    m_ilThemes3.Create(QSize(50, 70));
    m_ilThemes4.Create(QSize(100, 70));
    // No layout is listed until the catalogue is loaded: every entry of the
    // index tables is empty (-1), none points at layout 0.
    for (int *table : {m_layoutIndex1, m_layoutIndex2, m_layoutIndex3})
        std::fill(table, table + kLayoutIndexLarge, -1);
    for (int *table : {m_layoutIndex4, m_layoutIndex5, m_layoutIndex6, m_layoutIndex7, m_layoutIndex8})
        std::fill(table, table + kLayoutIndexSmall, -1);

    // With the switch off these images stay null, so StandardProgress then hands out a request
    // with a null background.
    if (s_windowPictures) {
        m_bmpOrderHeader.load(m_strResFolder + QStringLiteral("images/Bestell_oben.bmp"));
        m_bmpLogo.load(m_strResFolder + QStringLiteral("images/Logo_gr.bmp"));
        m_bmpProgress.load(m_strResFolder + QStringLiteral("images/ProgressBk.bmp"));
    }

    // Comes after ReadCalendarWords as well, because new calendar pages are given the month and
    // weekday names at once.
    SetUpProduct();

    m_bPartner = false;
    m_nCalendarPeriods = 12;
}

CDrelmoDoc::~CDrelmoDoc()
{
    // The workers stop before the pages they were decoding for go.
    CancelPictureLoading();
    // Only this document's own registration is withdrawn; another document made active in the
    // meantime stays active.
    if (s_active == this)
        s_active = nullptr;
    // Pages and ring entries are raw pointers owned here and need an explicit delete. The other
    // pages of undo steps sit in unique_ptrs and go by themselves.
    for (CPictureObjList *page : m_pages)
        delete page;
    for (CPictureObjList *&page : m_undoRing) {
        delete page;
        page = nullptr;
    }
}

// Turns a language ID into m_nLanguage, the position among the language files found, as the two
// numbers differ: if the files carry the IDs 49 and 44, a stored 44 selects position 1. An ID that
// no file carries leaves position 0.
void CDrelmoDoc::ChooseLanguage()
{
    const QString key = QStringLiteral("language");
    int id = 0;
    bool fromSystem = false;
    // No stored choice, also on the first start, when nothing has written the
    // settings yet: the desktop's language, kept once a language file has it.
    if (!qb::Profile::contains(kSettings, key)) {
        id = qb::systemLanguageId();
        fromSystem = true;
    } else {
        id = qb::Profile::getInt(kSettings, key, 0);
    }
    m_nLanguage = 0;
    for (int i = 0; i < m_pTexts->GetLanguageCount(); ++i) {
        if (qb::parseInt(m_pTexts->LanguageID(i)) == id) {
            m_nLanguage = i;
            // The system's language is stored only after a match. Without one the setting stays
            // absent, and the next start asks the system again, so a language file added later is
            // still picked up.
            if (fromSystem)
                qb::Profile::writeInt(kSettings, key, id);
            break;
        }
    }
}

// The projects folder and its orders folder are named in the user's language
// when first made and keep those names: projects and waiting orders stay where
// they are when the language changes later.
void CDrelmoDoc::SetUpWorkFolder()
{
    const QString ordersKey = QStringLiteral("OrderFolderName");
    const QString stored = qb::storedProjectsFolder();
    if (!stored.isEmpty()) {
        m_strWorkFolder = stored;
    } else {
        m_strWorkFolder = qb::desktop().documentsFolder() + QLatin1Char('/') + m_pTexts->Text(TextKey::MainText23);
        // A Linux home need not have a documents folder yet: make both levels.
        if (!QFileInfo(m_strWorkFolder).isDir())
            QDir().mkpath(m_strWorkFolder);
        // The path is stored only once the folder really exists. If it could not be made,
        // m_strWorkFolder still names it for this run, and the next start tries again.
        if (QFileInfo(m_strWorkFolder).isDir())
            qb::storeProjectsFolder(m_strWorkFolder);
    }
    m_strOrderFolderName = qb::Profile::getString(kSettings, ordersKey);
    // A stored name is one folder's name, never a path out of the work folder.
    if (m_strOrderFolderName.isEmpty() || m_strOrderFolderName.contains(QLatin1Char('/')) ||
        m_strOrderFolderName == QLatin1String("..") || m_strOrderFolderName == QLatin1String(".")) {
        m_strOrderFolderName = m_pTexts->Text(TextKey::MainText24);
        qb::Profile::writeString(kSettings, ordersKey, m_strOrderFolderName);
    }
}

COLORREF CDrelmoDoc::SetCurrentPageColour(COLORREF colour)
{
    // The picker's default entry differs from black only in its top byte (black is 0x00000000), so
    // it is replaced before it can be stored as a page colour.
    if (colour == 0xFF000000u)
        colour = 0xFFFFFF;
    // Without a current page nothing is changed, but the caller still gets the colour, with the
    // default entry already turned into white.
    if (m_nCurrentPage < 0 || m_nCurrentPage >= int(m_pages.size()) || !m_pages[size_t(m_nCurrentPage)])
        return colour;
    CPictureObjList &page = *m_pages[size_t(m_nCurrentPage)];
    page.m_clrBackground = colour;
    const int W = m_nPageWidth, H = m_nPageHeight;
    // Slot 1 is the first spread after the cover and uses its right half, slot m_nPageCount is the
    // last and uses its left half. With a width of 4000 that is x from 2000 to 4000 on the first
    // and from 0 to 2000 on the last.
    if (m_nProductType == ProductBook && m_nCurrentPage == 1)
        page.SetPageRect(W / 2, 0, W / 2, H);
    else if (m_nProductType == ProductBook && m_nCurrentPage == m_nPageCount)
        page.SetPageRect(0, 0, W / 2, H);
    else
        page.SetPageRect(0, 0, W, H);
    // The design number and both background pictures are cleared together, so the page no longer
    // refers to the design whose background the colour replaces.
    page.m_nDesign = 0;
    page.SetBackgroundImages(QString(), QString());
    return colour;
}

QString CDrelmoDoc::OrderFolder() const
{
    if (m_strWorkFolder.isEmpty())
        return qb::desktop().documentsFolder() + QLatin1Char('/') + m_pTexts->Text(TextKey::MainText23);
    return m_strWorkFolder + QLatin1Char('/') +
           (m_strOrderFolderName.isEmpty() ? m_pTexts->Text(TextKey::MainText24) : m_strOrderFolderName);
}

QString &CDrelmoDoc::FindExternalEditor(QString &path)
{
    // The result is a reference to the caller's own string, so that string must outlive every use
    // of the result.
    path = qb::desktop().pictureEditor();
    return path;
}

// The product comes from the argument list: an argument that is exactly a
// product switch, else the extension of the project path. Only the path's
// extension counts: a folder named "karte" in the path says nothing.
void CDrelmoDoc::ReadProductFromCommandLine()
{
    // These defaults hold for a plain start: a photo book and no project to open.
    m_nProductType = ProductBook;
    m_bOpenedFromCommandLine = false;
    m_strOpenPath.clear();
    if (s_commandLine.isEmpty())
        return;

    // -1 means that no switch was seen. The first switch and the first path win and later ones are
    // ignored; arguments starting with '-' are skipped, so an option is not taken for a path.
    int switchType = -1;
    QString path;
    for (const QString &arg : s_commandLine) {
        const int t = ProductFromSwitch(arg);
        if (t >= 0) {
            if (switchType < 0)
                switchType = t;
        } else if (path.isEmpty() && !arg.isEmpty() && !arg.startsWith(QLatin1Char('-'))) {
            path = arg;
        }
    }
    // The switch counts only when there is no path. With "/kalender" and a path ending in ".qgb"
    // the book type of the extension wins. A path with no known extension is kept in
    // m_strOpenPath, while the type stays book and m_bOpenedFromCommandLine stays false.
    if (path.isEmpty()) {
        if (switchType >= 0)
            m_nProductType = switchType;
        return;
    }
    // Walks the product types as consecutive numbers, so a new type has to lie between these two
    // ends to be recognised.
    for (int i = ProductBook; i <= ProductPhotoPrints; ++i) {
        if (path.endsWith(QLatin1String(productLabels(i).extension))) {
            m_nProductType = i;
            m_bOpenedFromCommandLine = true;
            m_strOpenPath = path;
            return;
        }
    }
    // Not a project: the start refuses it with a message naming the file, in
    // the user's language, before any window or wizard runs.
    m_strOpenPath = path;
}

// Matches the number of pages SetUpProduct allocates for each type. Other types, such as photo
// prints, have no page slots and give 0.
int CDrelmoDoc::PageSlots(int productType)
{
    switch (productType) {
    case ProductBook: return kBookSlots;
    case ProductCalendar: return kCalendarSlots;
    case ProductPoster: return kPosterSlots;
    case ProductCards: return kCardSlots;
    default: return 0;
    }
}

int CDrelmoDoc::CalendarStartYear() const
{
    // From June on a new calendar is for next year.
    const QDate today = qb::today();
    // In May 2030 a new calendar starts in 2030, in June 2030 it starts in 2031.
    return today.month() <= 5 ? today.year() : today.year() + 1;
}

// Reads the product's catalogue data and allocates its page slots and undo ring. It appends to
// m_pages without emptying it, so it may run only once per document. Photo prints return at once
// and have neither pages nor formats loaded here.
void CDrelmoDoc::SetUpProduct()
{
    if (m_nProductType < ProductBook || m_nProductType > ProductCards)
        return;
    m_bFormatsLoaded = LoadFormats(ProductFolderWord(m_nProductType));
    // Without formats the start ends; one message is enough.
    if (m_bFormatsLoaded)
        LoadPriceCatalogue(0, ProductWord(m_nProductType));
    // The holiday list is read here; the holidays of single years follow in OnNewDocument, once
    // the start year is set.
    if (m_bFormatsLoaded && m_nProductType == ProductCalendar)
        LoadHolidayList();

    // A new project begins in the first format. When the formats failed to load the pages are
    // still made from this record, and IsStartable reports the failure.
    const FormatRecord &f = m_formats[0];
    const int pw = f.m_nPageWidth, ph = f.m_nPageHeight;
    m_nPageHeight = ph;
    m_nPageWidth = pw;
    m_nCurrentPage = m_nFormat = m_nTheme = 0;
    m_bScrapbook = false;

    // The caller owns the page returned. The last argument is false where the background is set
    // later, as for calendars, or not set here, as for cards.
    auto newPage = [](int w, int h, bool backgrounds) {
        auto *page = new CPictureObjList;
        page->m_clrBackground = 0xFFFFFF;
        page->SetPageRect(0, 0, w, h);
        if (backgrounds)
            page->SetBackgroundImages(QString(), QString());
        return page;
    };

    switch (m_nProductType) {
    case ProductBook:
        // A book entry is a spread of two pages, and the count leaves out the cover in slot 0. A
        // minimum of 26 pages gives 26 / 2 + 1 = 14, so slots 1 to 14 are in use and SheetCount
        // reports 15.
        m_nPageCount = f.m_nMinPages / 2 + 1;
        m_bPageNumbers = false;
        m_nPageNumberPosition = 1;
        m_strPageNumberFont = QStringLiteral("Arial");
        m_nPageNumberSize = 56;
        m_crPageNumber = 0;
        // Ring entry 0 gets the cover's size like page slot 0, the others get the size of an inner
        // spread.
        for (int i = 0; i < kUndoPages; ++i)
            m_undoRing[i] = i == 0 ? newPage(f.m_nCoverWidth, f.m_nCoverHeight, true) : newPage(pw, ph, true);
        for (int i = 0; i < kBookSlots; ++i)
            m_pages.push_back(i == 0 ? newPage(f.m_nCoverWidth, f.m_nCoverHeight, true) : newPage(pw, ph, true));
        break;
    case ProductCalendar: {
        m_nPageCount = f.m_nMinPages;
        m_nStartMonth = 1;
        m_nStartYear = CalendarStartYear();
        auto calendarPage = [&] {
            CPictureObjList *page = newPage(pw, ph, false);
            // -1 in both fields marks a page without a date. ApplyCalendarDefaults writes the same
            // pair for slots past the month pages.
            page->m_nYear = -1;
            page->m_nMonthCode = -1;
            page->SetMonthAndDayNames(m_strMonthNames, m_strWeekdayNames, m_strWeekNumberForm);
            page->SetBackgroundImages(QString(), QString());
            return page;
        };
        for (int i = 0; i < kUndoPages; ++i)
            m_undoRing[i] = calendarPage();
        for (int i = 0; i < kCalendarSlots; ++i)
            m_pages.push_back(calendarPage());
        break;
    }
    case ProductPoster:
        m_nPageCount = 1;
        for (int i = 0; i < kUndoPages; ++i)
            m_undoRing[i] = newPage(pw, ph, true);
        m_pages.push_back(newPage(pw, ph, true));
        // The second poster slot is a bare page: no size, colour or background is given to it
        // here.
        m_pages.push_back(new CPictureObjList);
        break;
    case ProductCards:
        // Cards that open as double pages take two slots each: a minimum of 10 gives 20. No
        // separate cover is added, which is why SheetCount returns this number unchanged.
        m_nPageCount = f.m_nMinPages * (f.m_bDoublePage ? 2 : 1);
        for (int i = 0; i < kUndoPages; ++i)
            m_undoRing[i] = newPage(pw, ph, true);
        for (int i = 0; i < kCardSlots; ++i)
            m_pages.push_back(newPage(pw, ph, false));
        break;
    default:
        break;
    }
}

// Empties a page but keeps the object, so pointers to the slot stay valid. A null page is ignored.
// Calendar settings are not touched here; ApplyCalendarDefaults has to follow for those.
void CDrelmoDoc::ResetPage(CPictureObjList *page, int width, int height, bool clearBackground)
{
    if (!page)
        return;
    page->DeleteAll();
    page->m_clrBackground = 0xFFFFFF;
    page->SetPageRect(0, 0, width, height);
    if (clearBackground)
        page->SetBackgroundImages(QString(), QString());
}

// Gives one calendar slot its date, fonts, colours and boxes. m_nStartMonth, m_nStartYear and the
// calendar words must be set beforehand, since they are copied into the page.
void CDrelmoDoc::ApplyCalendarDefaults(CPictureObjList *page, int slot)
{
    if (slot < kCalendarMonthSlots) {
        // Slot 1 is the start month. With start month 3, slot 10 is month 12, and slot 11 comes to
        // 13, which becomes month 1 of the following year.
        int month = slot + m_nStartMonth - 1;
        int year = m_nStartYear;
        if (month > 12) {
            month -= 12;
            ++year;
        }
        // Slot 0 is the cover: it gets month code 0 but keeps the start year, so the year can be
        // shown on it.
        page->m_nMonthCode = slot == 0 ? 0 : month;
        page->m_nYear = year;
    } else {
        page->m_nYear = -1;
        page->m_nMonthCode = -1;
    }
    page->SetMonthAndDayNames(m_strMonthNames, m_strWeekdayNames, m_strWeekNumberForm);
    const QString arial = QStringLiteral("Arial");
    page->m_strTitleFont = page->m_strWeekdayFont = page->m_strDayFont = page->m_strWeekNumberFont = arial;
    page->m_nWeekdayFontSize = page->m_nDayFontSize = page->m_nWeekNumberFontSize = 0;
    page->m_clrTitle = page->m_clrDays = 0x000000;
    page->m_clrWeekdays = page->m_clrWeekNumbers = page->m_clrTable = 0x7C7C7C;
    page->m_bShowTable = page->m_bShowWeekdays = page->m_bShowYear = true;
    page->m_bShowWeekNumbers = false;
    page->m_clrHolidayCells = 0xCBC0FF;
    page->m_clrWeekNumberCells = page->m_clrWeekdayCells = page->m_clrDayCells = page->m_clrNotes = 0xFFFFFF;
    page->m_bFillWeekNumberCells = page->m_bFillWeekdayCells = page->m_bFillHolidayCells = false;
    page->m_bFillDayCells = page->m_bFillNotes = false;

    // The boxes are given in percent of the page of format 0, the format a new project starts in.
    // On a page of 2000 x 3000, box(10, 70, 80, 22) is x 200, y 2100, width 1600 and height 660.
    const double w = m_formats[0].m_nPageWidth, h = m_formats[0].m_nPageHeight;
    auto box = [&](double x, double y, double bw, double bh) {
        return QRectF(w * x / 100, h * y / 100, w * bw / 100, h * bh / 100);
    };
    // Year and month share one line: the month runs from 9 to 59 percent of the width, the year
    // from 60 to 91. The line ends at 69 percent of the height, just above the grid at 70.
    page->m_rcYear = box(60, 62, 31, 7);
    page->m_bYearVertical = false;
    page->m_nYearAlign = 3;
    page->m_rcMonth = box(9, 62, 50, 7);
    page->m_bMonthVertical = false;
    page->m_nMonthAlign = 1;
    page->m_nGridSplit = 14;
    page->m_nGridLines = 0;
    page->m_rcGrid = box(10, 70, 80, 22);
    page->m_nWeekdayPos = 1;
    page->m_nWeekNumberPos = 0;
    page->m_nGridAlign = 2;
    page->m_nGridVAlign = 2;
    page->m_nGridFrame = page->m_nNotesSplit = page->m_nNotesLines = page->m_nNotesFrame = 0;
    page->m_rcNotes = QRectF(0, 0, 0, 0);
    // Must stay after the year box, the title font and the year, since the size is measured from
    // these three. The month title has no size of its own here.
    page->m_nTitleFontSize = CPictureObjList::GetFittingFontSize(static_cast<int>(page->m_rcYear.width()),
                                                                 static_cast<int>(page->m_rcYear.height()),
                                                                 page->m_strTitleFont, QString::number(page->m_nYear));
}

bool CDrelmoDoc::OnNewDocument()
{
    // Comes first because the workers decode previews for objects that ResetPage is about to
    // delete.
    CancelPictureLoading();
    // -1 stands for no step to undo or redo. The ring's pages may keep old content, as these
    // counters decide whether it can be reached.
    m_nUndoCount = m_nRedoCount = -1;
    // A new project has no file until the user names one: Save then asks for
    // a name instead of writing it over the project that was open before.
    m_strPathName.clear();
    // The further pages kept with a step belong to the old project and would otherwise stay in
    // memory with it.
    ForgetUndoOtherPages();
    m_bSavedOnce = false;
    m_bModified = false;
    m_nCartNumber1 = m_nCartNumber2 = 0;
    m_nLastFrameInset = m_nLastFrameWidth = 0;
    m_crLastFrameColour = 0;

    const FormatRecord &f = m_formats[0];
    const int pw = f.m_nPageWidth, ph = f.m_nPageHeight;
    auto text = [this](TextKey k) { return m_pTexts->Text(k); };
    // Limits a loop to the slots that exist, so a page list shorter than the product's usual
    // number is never indexed past its end.
    auto slotCount = [this](int n) { return std::min<int>(n, static_cast<int>(m_pages.size())); };

    switch (m_nProductType) {
    case ProductBook:
        m_strVersion = QStringLiteral("Version 2.0.0.3");
        m_strDefaultName = text(TextKey::MainText1);
        m_nCurrentPage = m_nFormat = m_nTheme = 0;
        m_bScrapbook = false;
        m_nPageCount = f.m_nMinPages / 2 + 1;
        SetPageSize();
        m_bPageNumbers = false;
        m_nPageNumberPosition = 1;
        m_strPageNumberFont = QStringLiteral("Arial");
        m_nPageNumberSize = 56;
        m_crPageNumber = 0;
        for (int i = 0; i < slotCount(kBookSlots); ++i)
            ResetPage(m_pages[i], i == 0 ? f.m_nCoverWidth : pw, i == 0 ? f.m_nCoverHeight : ph, true);
        break;
    case ProductCalendar:
        m_strVersion = QStringLiteral("Version 1.0.0.2");
        m_strDefaultName = text(TextKey::MainText29);
        m_nCurrentPage = m_nFormat = m_nTheme = 0;
        m_nPageCount = f.m_nMinPages;
        m_nStartMonth = 1;
        m_nStartYear = CalendarStartYear();
        SetPageSize();
        // Covers four years, from the one before the start year to two after it: a start in 2031
        // loads 2030 to 2033.
        for (int y = m_nStartYear - 1; y <= m_nStartYear + 2; ++y)
            LoadHolidays(m_nHolidayCountry, y);
        for (int i = 0; i < slotCount(kCalendarSlots); ++i) {
            // The page is emptied first and then given its calendar settings. The start month and
            // year were set above because each slot's date is computed from them.
            ResetPage(m_pages[i], pw, ph, true);
            ApplyCalendarDefaults(m_pages[i], i);
        }
        break;
    case ProductPoster:
        m_strVersion = QStringLiteral("Version 1.1.6");
        m_strDefaultName = text(TextKey::MainText30);
        m_nPageHeight = ph;
        m_nPageWidth = pw;
        m_nCurrentPage = m_nFormat = m_nTheme = 0;
        m_bScrapbook = false;
        m_nPageCount = 1;
        if (!m_pages.empty())
            ResetPage(m_pages[0], pw, ph, true);
        for (CPictureObjList *page : m_undoRing)
            ResetPage(page, pw, ph, true);
        break;
    case ProductCards:
        m_strVersion = QStringLiteral("Version 1.0.0.5");
        m_strDefaultName = text(TextKey::MainText32);
        m_nCurrentPage = m_nFormat = m_nTheme = 0;
        m_bScrapbook = false;
        m_bPageNumbers = false;
        m_nPageCount = f.m_nMinPages * (f.m_bDoublePage ? 2 : 1);
        SetPageSize();
        for (int i = 0; i < slotCount(kCardSlots); ++i)
            ResetPage(m_pages[i], pw, ph, true);
        break;
    default:
        break;
    }
    // Without a main window (at start-up) the view's first update does this.
    if (m_nProductType != ProductPhotoPrints && s_ui.mainWindowExists && s_ui.mainWindowExists()) {
        // The hook is tested separately, as a window layer may report a main window without
        // installing a refresh.
        if (s_ui.afterNewDocument)
            s_ui.afterNewDocument();
        if (m_nProductType == ProductCalendar)
            RebuildCalendarPages();
    }

    // Has to run before the list is cleared: MarkUsedPictures finds the thumbnails to redraw
    // through m_usedPictures and returns at once when it is empty.
    MarkUsedPictures(false);
    m_usedPictures.clear();

    // Set a second time because the refresh hook and the calendar rebuild ran in between.
    m_nUndoCount = m_nRedoCount = -1;
    m_nCartNumber1 = m_nCartNumber2 = 0;
    m_bModified = false; // the refresh above may have touched pages: a new project has nothing to save
    // Observers are told last, when pages, counters and the modified flag have their final values,
    // as they may read the document during the call.
    NotifyPagesRebuilt();
    return true;
}

void CDrelmoDoc::MarkUsedPictures(bool placed) const
{
    if (!s_ui.updatePictureThumbnail || m_usedPictures.isEmpty())
        return;
    // The set is built once for the whole folder, and it compares files rather than spellings. The
    // index passed to the hook is the picture's position in m_folderPictures.
    const CPictureObj::FileSet used(m_usedPictures);
    for (qsizetype i = 0; i < m_folderPictures.size(); ++i)
        if (used.Contains(m_strPictureFolder + QLatin1Char('/') + m_folderPictures[i]))
            s_ui.updatePictureThumbnail(static_cast<int>(i), placed);
}

// Builds a new set on each call; a loop over many paths does better with one set of its own, as in
// MarkUsedPictures.
bool CDrelmoDoc::IsPictureUsed(const QString &path) const { return CPictureObj::FileSet(m_usedPictures).Contains(path); }

bool CDrelmoDoc::ReleaseUsedPicture(const QString &path)
{
    // An entry spelled exactly alike is preferred; only without one does the search below take the
    // first entry naming the same file in another way. A file with no entry returns false.
    qsizetype at = m_usedPictures.indexOf(path);
    if (at < 0) {
        const CPictureObj::FileSet file({path});
        for (at = 0; at < m_usedPictures.size() && !file.Contains(m_usedPictures[at]); ++at) {
        }
        if (at == m_usedPictures.size())
            return false;
    }
    // Only one entry goes, since the list holds one per placement. For a picture placed twice the
    // first call returns false and the second true, which is when its placed mark can go.
    m_usedPictures.removeAt(at);
    return !IsPictureUsed(path);
}

void CDrelmoDoc::LoadCatalogueOnce()
{
    // The readers append: a second start must not list everything twice.
    if (m_bCatalogueLoaded)
        return;
    // Set before the readers run, so a reader that fails is not called again, which would list a
    // second time what the others had appended.
    m_bCatalogueLoaded = true;
    LoadLayouts();
    LoadThemes();
    LoadThemeIndex();
    // The panes offer the layouts and designs as thumbnails; posters offer
    // no layouts, and their designs only as a scrapbook.
    if (m_nProductType != ProductPoster && m_nProductType != ProductPhotoPrints)
        FillLayoutImageList();
    // The designs' thumbnails are drawn by the designs pane as it fills its
    // list (FillDesignList): drawn here as well, every design picture was
    // decoded twice at the designer's start, and by every command of the
    // tool, which shows no pane.
}

// Only the catalogue is guarded against a second load; a calendar's grids are built anew on each
// call.
void CDrelmoDoc::CompleteStartUp()
{
    LoadCatalogueOnce();
    if (m_nProductType == ProductCalendar)
        RebuildCalendarPages();
}

qb::ProgressRequest CDrelmoDoc::StandardProgress() const
{
    qb::ProgressRequest request;
    // Without language texts the title, the label and the question keep the request's own
    // defaults.
    if (m_pTexts) {
        request.title = m_pTexts->Text(TextKey::progressed);
        request.cancelLabel = m_pTexts->Text(TextKey::ButtonCancel);
        request.confirm = m_pTexts->Text(TextKey::MessagesStrings17);
    }
    request.background = m_bmpProgress;
    return request;
}

void CDrelmoDoc::ReadCalendarWords()
{
    // Names count from 1, so month and weekday numbers index them directly and entry 0 stays
    // empty.
    m_strMonthNames[0].clear();
    m_strWeekdayNames[0].clear();
    // Relies on the twelve month keys being consecutive in TextKey: month 3 is read from the first
    // key plus 2. The seven weekday keys below need the same.
    for (int m = 1; m <= 12; ++m)
        m_strMonthNames[m] = m_pTexts->Text(static_cast<TextKey>(static_cast<int>(TextKey::MainMonthnames1) + m - 1));
    for (int d = 1; d <= 7; ++d)
        m_strWeekdayNames[d] =
            m_pTexts->Text(static_cast<TextKey>(static_cast<int>(TextKey::MainDaysOfWeek1) + d - 1));
    // A language file's form without a number in it would leave the cells without one.
    m_strWeekNumberForm = m_pTexts->Text(TextKey::MainWeekNumberCell);
    if (!m_strWeekNumberForm.contains(QLatin1String("%d")))
        m_strWeekNumberForm = QStringLiteral("%d.");
}

QString CDrelmoDoc::WeekCaption(int week) const
{
    if (week < 1)
        return {};
    return qb::FormatText(m_pTexts ? m_pTexts->Text(TextKey::MainText41) : QStringLiteral("%d.KW"), {week});
}

int CDrelmoDoc::SheetCount() const
{
    switch (m_nProductType) {
    case ProductBook:
    case ProductCalendar:
        // m_nPageCount leaves out the cover, so a calendar with a count of 12 prints 13 sheets.
        return m_nPageCount + 1;
    case ProductPoster:
        return 1;
    case ProductCards:
        return m_nPageCount;
    default:
        return 0;
    }
}
