// The calendar wizard: its sheet and six pages (format, start date and design,
// cover, layout, pictures, last page) and the starter that runs it. The pages
// keep their choices in the plain structs of CalendarChoices.h; the last page
// and the starter fill the calendar with CalendarGenerator.h.
#pragma once
#include "platform/TextKeys.h"
#include "wizards/CalendarChoices.h"
#include "wizards/CalendarGenerator.h"
#include "wizards/ProductWizardPage.h"
#include "wizards/WizardSheet.h"

#include <QImage>
#include <array>
#include <functional>

class CAssisten_Kal;
class CDrelmoDoc;
class CWizardThumbnailLoader;
class CColourPicker;
class QButtonGroup;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;
namespace qb::wizard {
class CPictureListPane;
enum class ForWhatIsLeft;
enum class MadeFor;
}

// What every calendar page adds to the wizards' page: its header (the title
// upright) and the way to its sheet. Each page names itself in the sheet's title.
class CCalendarWizardPage : public CProductWizardPage {
    Q_OBJECT
public:
    CCalendarWizardPage(CDrelmoDoc *doc, TextKey caption, TextKey welcome, TextKey intro);

protected:
    CAssisten_Kal *CalendarSheet() const;
};

class CAssistent_Kal1 : public CCalendarWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Kal1(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    void OnCancel() override;
    // Control handlers, public for tests.
    void OnFormatChanged(int format, bool normalList);
    void OnDesignFreely();
    void OnContinueWizard();
    void OnNormalFormats();
    void OnPhotoFormats();
    qb::wizard::CalendarFormatChoices m_choices;
    QListWidget *m_pNormal = nullptr, *m_pPhoto = nullptr;
    QPushButton *m_pFree = nullptr, *m_pWizard = nullptr, *m_pQuit = nullptr, *m_pTabNormal = nullptr,
                *m_pTabPhoto = nullptr;
    QLabel *m_pInfo = nullptr;

private:
    void ShowInfo();
};

class CAssistent_Kal15 : public CCalendarWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Kal15(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnYearChanged(int row);
    void OnPeriodChanged(int row);
    void SelectTheme(int theme);
    void ChooseColour(COLORREF colour);
    qb::wizard::CalendarStartChoices m_choices;
    QImage m_preview;
    QComboBox *m_pYear = nullptr, *m_pPeriod = nullptr;
    QTreeWidget *m_pTree = nullptr;
    QPushButton *m_pColour = nullptr;
    QLabel *m_pPreview = nullptr, *m_pPeriodLabel = nullptr;

private:
    void FillPeriods();
    // The page size of the format chosen on the format page.
    QSize ChosenPageSize() const;
    // The chosen design's picture in that format's proportions.
    QImage DesignPreview() const;
    void ShowPreview();
    bool m_bFilling = false;
};

class CAssistent_Kal2 : public CCalendarWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Kal2(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    // A picture slot takes a file only when it can be decoded.
    bool SetSlotPicture(int slot, const QString &path);
    void SetSlotText(int slot, const QString &text, const QString &font, COLORREF colour);
    void DeleteSlot(int slot, bool text);
    // A text frame's text, font and colour in the wizards' text dialog.
    void EditText(int slot);
    // The theme's slots on the cover preview, in preview pixels.
    QRect PictureSlotRect(int slot) const;
    QRect TextSlotRect(int slot) const;
    std::array<QString, qb::wizard::kCoverSlots> m_strPicture, m_strText, m_strFont;
    std::array<COLORREF, qb::wizard::kCoverSlots> m_crText{};
    QImage m_coverImage;
    int m_nFormat = -1, m_nTheme = -1;
    // Pictures decoded for the cover (the design and the chosen pictures), for tests.
    int m_nDecodes = 0;
    // The box the cover is shown in.
    static constexpr QSize kCoverBox{540, 400};

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A chosen picture as its frame shows it, decoded at that frame's size.
    struct SlotPicture {
        QString path;
        QSize frame;
        QImage image;
    };
    const QImage &ShownSlotPicture(int slot, QSize frame);
    std::array<SlotPicture, qb::wizard::kCoverSlots> m_slotShown;
    QString m_strCoverDesign; // the design m_coverImage was decoded from
    // The frame under a point (text frames first); -1 when none.
    int SlotAt(QPoint pt, bool *text) const;
    QRect CoverRect() const;
    QRect SlotRect(float x, float y, float w, float h, bool text) const;
};

class CAssistent_Kal25 : public CCalendarWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Kal25(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;
    void ApplyDefaultLayout();
    void OnNextLayout();
    void OnPreviousLayout();
    void OnWeekdays(bool shown);
    void OnTable(bool shown);
    void OnWeekNumbers(bool shown);
    void OnSizeChanged(int element, int size);
    void OnFontChanged(int element, const QString &family);
    void OnColourSelEndOK();
    // The magnifier: page 1's calendar grid as set up so far, in its own window.
    void OnPreview();
    qb::wizard::CalendarLayoutChoices m_choices;
    QImage m_thumbnail{110, 128, QImage::Format_ARGB32};
    QImage m_calendarPreview{350, 128, QImage::Format_ARGB32};
    QPushButton *m_pNext = nullptr, *m_pPrevious = nullptr, *m_pDefault = nullptr, *m_pPreview = nullptr;
    std::array<QFontComboBox *, 4> m_fonts{};
    std::array<QComboBox *, 4> m_sizes{};
    // Title, weekday, day and week-number colours.
    std::array<CColourPicker *, 4> m_colours{};
    std::array<QRadioButton *, 6> m_radios{}; // weekdays yes/no, table yes/no, week numbers yes/no

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void ShowChoices();
    // After a recommendation: the boxes follow page 1, but for the year
    // planners the title box keeps the row it showed (or the title size of
    // page 1 before, on the first activation).
    void FillSizes();
    void DrawLayoutThumbnail();
    void DrawCalendarPreview();
};

class CAssistent_Kal3 : public CCalendarWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Kal3(CDrelmoDoc *doc);
    ~CAssistent_Kal3() override;
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    void SetFolder(const QString &folder);
    void AddPictures(const QList<int> &rows);
    void RemovePictures(const QList<int> &rows);
    void MovePictures(bool up);
    bool StopThumbnailThread();
    // The pictures the calendar places judged before it is made of them (the
    // list's checks go on after Next, while the last page is read): waited
    // for, those that cannot be used taken out and told, and the note of too
    // few pictures given when the calendar now falls short. False when the
    // wait was cancelled. With ForWhatIsLeft::Placing only the verdicts
    // reached are taken: whatever places the rest judges them.
    bool JudgePlacedPictures(qb::wizard::ForWhatIsLeft left);
    // The verdicts the calendar's making reached, already told
    // (CPictureListPane::TakeToldVerdicts); true when a photo was taken out.
    bool TakeMadeVerdicts(const qb::PictureVerdicts &verdicts, bool checkOn = true);
    qb::wizard::CalendarPictureChoices m_choices;
    // The folder and chosen lists, shared with the book's picture page.
    qb::wizard::CPictureListPane *m_pPane = nullptr;
    CWizardThumbnailLoader *m_pLoader = nullptr;
    QListWidget *m_pFolderList = nullptr, *m_pChosenList = nullptr;
    QLineEdit *m_pFolderEdit = nullptr;
    QLabel *m_pCount = nullptr;

private:
    void Recount();
    int LayoutPosition() const;
    void TellTooFew();
};

class CAssistent_Kal4 : public CCalendarWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Kal4(CDrelmoDoc *doc);
    void OnSetActive() override;
    int OnWizardBack() override;
    void OnEdit();
    void OnPreview();
    void OnAddToCart();
    // Generates from the sheet's pages, unless the calendar stands (the
    // wizard-generated flag); false when cancelled or declined. A calendar
    // made for the preview is taken by the order as it is, once the loading
    // of its previews has judged its photos; one that cannot be used is taken
    // out of the list and the calendar made again.
    bool GenerateCalendar(qb::wizard::MadeFor purpose);
    // The calendar was made from the photos' headers for the preview, and its
    // previews' verdicts have not been given to the list yet.
    bool m_bMadeFromHeaders = false;
    // The preview window and the cart come from the windows around the wizard.
    // The cart's answer is true when the calendar is in it (or the offline
    // order ran in its place): a failed cart leaves the user on the last page
    // with everything chosen.
    std::function<void()> showPreview;
    std::function<bool()> addToCart;
    QPushButton *m_pEdit = nullptr, *m_pPreviewButton = nullptr, *m_pOrder = nullptr;
    // The legend's marks: good, medium, poor.
    std::array<QLabel *, 3> m_qualityMarks{};
    // The fixed words over the edit, preview and order buttons.
    std::array<QLabel *, 3> m_wayCaptions{};
};

class CAssisten_Kal : public CWizardSheet {
    Q_OBJECT
public:
    enum { kFormatPage, kStartPage, kCoverPage, kLayoutPage, kPicturePage, kLastPage };
    CAssisten_Kal(const QString &caption, CDrelmoDoc *doc, QWidget *parent = nullptr, int firstPage = 0);
    CAssistent_Kal1 *FormatPage() const { return static_cast<CAssistent_Kal1 *>(GetPage(kFormatPage)); }
    CAssistent_Kal15 *StartPage() const { return static_cast<CAssistent_Kal15 *>(GetPage(kStartPage)); }
    CAssistent_Kal2 *CoverPage() const { return static_cast<CAssistent_Kal2 *>(GetPage(kCoverPage)); }
    CAssistent_Kal25 *LayoutPage() const { return static_cast<CAssistent_Kal25 *>(GetPage(kLayoutPage)); }
    CAssistent_Kal3 *PicturePage() const { return static_cast<CAssistent_Kal3 *>(GetPage(kPicturePage)); }
    CAssistent_Kal4 *LastPage() const { return static_cast<CAssistent_Kal4 *>(GetPage(kLastPage)); }
    CDrelmoDoc &Doc() const { return *m_pDoc; }
    // The generator's input from the pages' choices.
    qb::wizard::CalendarGeneratorInput GeneratorInput() const;

private:
    CDrelmoDoc *m_pDoc;
};

namespace qb::wizard {

struct CalendarStarterHooks {
    QWidget *parent = nullptr;
    bool firstStart = false;
    std::function<void()> saveProject;
    std::function<void()> refreshPageStrip;
    std::function<void()> invalidateView;
    std::function<void()> showPreview;
    std::function<bool()> addToCart; // true when the calendar is in the cart (or ordered offline)
    // Runs the sheet and returns its result; without one, the sheet runs modally.
    std::function<int(CAssisten_Kal &)> runSheet;
};

// The calendar starter: the restart questions, the wizard, then the fill
// after Finish or the free design of the chosen format.
void RunCalendarWizard(CDrelmoDoc &doc, const CalendarStarterHooks &hooks);
// Leaving the wizard without Finish and without a generated calendar: the
// chosen format with its default layout on every page and the design's backgrounds.
void PrepareFreeCalendar(CDrelmoDoc &doc);

} // namespace qb::wizard
