// The photo-book wizard: its sheet and six pages (format, theme, cover,
// pictures, captions of the CC formats, last page). The pages keep their
// choices in the plain structs of BookChoices.h and BookPictureCount.h.
#pragma once
#include <vector>
#include "wizards/BookChoices.h"
#include "wizards/BookGenerator.h"
#include "wizards/BookPictureCount.h"
#include "wizards/ProductWizardPage.h"
#include "wizards/WizardSheet.h"
#include "platform/TextKeys.h"

#include <QImage>
#include <QRect>
#include <QSizeF>
#include <array>
#include <functional>

class CDrelmoDoc;
struct ThemeRecord;
class CWizardThumbnailLoader;
class QLabel;
class QComboBox;
class QRadioButton;
class CColourPicker;
class CFontPreviewCombo;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTreeWidget;
namespace qb::wizard {
class CPictureListPane;
enum class ForWhatIsLeft;
enum class MadeFor;
}

// What every page of the book wizard adds to the wizards' page: its caption
// and header, and the fall-back of scrapbook formats when the user leaves.
class CBookWizardPage : public CProductWizardPage {
    Q_OBJECT
public:
    CBookWizardPage(CDrelmoDoc *doc, TextKey caption, TextKey welcome, TextKey intro);
    bool OnQueryCancel() override;
};

namespace qb::wizard {
// The scrapbook design picker of the side panels, run modally over `parent`;
// true after OK, with the chosen design in the document's theme. The program
// installs it at start-up.
using ScrapbookDesignPicker = std::function<bool(CDrelmoDoc &, QWidget *parent)>;
void SetScrapbookDesignPicker(ScrapbookDesignPicker picker);
} // namespace qb::wizard

class CAssistent_Buch0 : public CBookWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Buch0(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    bool OnQueryCancel() override;
    // Control handlers, public for tests.
    void OnFormatChanged(int format, bool normalList);
    void OnDesignFreely();
    void OnContinueWizard();
    void OnNormalFormats();
    void OnPhotoFormats();
    qb::wizard::BookFormatChoices m_choices;
    QListWidget *m_pNormal = nullptr, *m_pPhoto = nullptr;
    QPushButton *m_pFree = nullptr, *m_pWizard = nullptr, *m_pQuit = nullptr, *m_pTabNormal = nullptr,
                *m_pTabPhoto = nullptr;
    QLabel *m_pInfo = nullptr;

private:
    void SetPocket(bool pocket);
    // A scrapbook format's design chosen before the wizard is left; false when
    // the user closed the picker without one: the wizard stays as it was.
    bool ScrapbookDesignRoad();
    void ShowInfo();
};

class CAssistent_Buch1 : public CBookWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Buch1(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    bool OnQueryCancel() override;
    void SelectTheme(int theme);
    qb::wizard::BookThemeChoices m_choices;
    QTreeWidget *m_pTree = nullptr;
    // The design's cover and its left and right inner pages for the format.
    QLabel *m_pCover = nullptr, *m_pLeftPage = nullptr, *m_pRightPage = nullptr;
    QLabel *m_pLink = nullptr;

private:
    void ShowPreview();
    bool m_bFilling = false;
};

namespace qb::wizard {
// Where the cover spread lies in the cover page's preview box of 540 x 400
// pixels at (35, 100).
struct CoverGeometry {
    int W = 540, H = 400, offX = 0, offY = 0;
    int ox() const { return 35 + offX; }
    int oy() const { return 100 + offY; }
};
CoverGeometry ComputeCoverGeometry(int pictureWidth, int pictureHeight);
// The shapes the design's pictures take in the book, which the previews show
// them in: the chosen format's cover spread, and one page (half a spread).
// The pictures are stretched over them as the book stretches them; a format
// without a size keeps the picture's own shape.
QSize BookCoverShape(const CDrelmoDoc &doc, QSize picture);
QSize BookPageShape(const CDrelmoDoc &doc, QSize picture);
// A design frame (percent of the cover spread) in page pixels.
QRect CoverSlotRect(const CoverGeometry &g, float left, float top, float width, float height);
enum class PlaceholderKind { Picture, Text };
// The point size of an empty frame's caption: the search lowers the size from
// 20 while the measured text does not fit; `measure` gives the text's size at
// a point size. Picture captions stop at 1 point, text captions after 8.
int PlaceholderPointSize(PlaceholderKind kind, int w, int h, const std::function<QSizeF(int)> &measure);
} // namespace qb::wizard

class CAssistentText;

// The cover page: a painted preview of the cover spread whose picture frames
// (slots 0-9), text frames (10-19) and spine strip (20) are clicked to choose
// pictures and texts; the choices wait in m_choices for the generator.
class CAssistent_Buch2 : public CBookWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Buch2(CDrelmoDoc *doc);
    void OnSetActive() override;
    int OnWizardBack() override;
    bool OnQueryCancel() override;

    // Actions, public for tests.
    void EditSlot(int slot);
    // Takes a picture for a picture slot; false (after telling the user) when
    // it cannot be decoded: nothing is stored then.
    bool SetSlotPicture(int slot, const QString &path);
    void OnDeleteSlot();
    int SlotAt(QPoint point) const;
    QRect SlotFrame(int slot) const;

    qb::wizard::BookCoverChoices m_choices;
    std::array<QImage, 21> m_slotImage;
    std::array<QRect, 21> m_slotRegion;
    QImage m_coverImage;
    qb::wizard::CoverGeometry m_geometry;
    int m_nFormat = 0, m_nTheme = 0, m_nMenuSlot = 0;
    // Runs the text dialog (tests answer it); without one it runs modally.
    std::function<int(CAssistentText &)> m_textDialog;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    const ThemeRecord *Theme() const;
    qb::wizard::CoverGeometry coverGeometry() const;
    float SlotAngle(int slot) const;
    void BuildPlaceholder(int slot, bool restored);
    void RenderText(int slot);
};

class CAssistent_Buch3 : public CBookWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Buch3(CDrelmoDoc *doc);
    ~CAssistent_Buch3() override;
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;
    // CC formats: Cancel starts the wizard over and keeps it open.
    bool OnQueryCancel() override;

    // The page's actions, public for tests.
    void SetFolder(const QString &folder);
    // Adds folder pictures (rows of the folder list) to the end of the chosen list.
    void AddPictures(const QList<int> &rows);
    void RemovePictures(const QList<int> &chosenRows);
    void OnMoveUp();
    void OnMoveDown();
    void SetPicturesPerPage(int count);
    bool StopThumbnailThread();
    void StartThumbnailThread();

    qb::wizard::BookPictureChoices m_choices;
    // The folder and chosen lists, shared with the calendar's picture page.
    qb::wizard::CPictureListPane *m_pPane = nullptr;
    CWizardThumbnailLoader *m_pLoader = nullptr;
    QListWidget *m_pFolderList = nullptr, *m_pChosenList = nullptr;
    QLineEdit *m_pFolderEdit = nullptr, *m_pPageInfo = nullptr;
    QSpinBox *m_pPerPage = nullptr;
    QPushButton *m_pAddAll = nullptr, *m_pMoveUp = nullptr, *m_pMoveDown = nullptr;
    QLabel *m_pPrice = nullptr, *m_pLayoutName = nullptr, *m_pPreview = nullptr;
    // The CC formats' options: file names as captions, page numbers.
    QWidget *m_pCcOptions = nullptr;
    QRadioButton *m_pCcFileNames = nullptr, *m_pCcPageNumbers = nullptr;

private:
    void Recount(bool messages);
    void ShowLayout();
    int ThemeOfSheet() const;
};

// The caption page of the CC formats: one picture a page, its rotation, a
// caption and its alignment, page by page.
class CAssistent_Buch35 : public CBookWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Buch35(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    bool OnQueryCancel() override;

    // Actions, public for tests.
    void OnPreviousPage();
    void OnNextPage();
    void OnRotate(int degrees);
    void OnFileNameCaption(bool on);
    void OnFullPathCaption(bool on);
    void OnCaptionChange(const QString &text);
    void OnAlign(int alignment);
    // Replaces the current page's picture (the double click's file dialog answered).
    void ReplacePicture(const QString &path);
    // The current page as it will look, 500 x 354 pixels.
    QImage DrawPagePreview(int page);

    qb::wizard::BookCaptionChoices m_choices;
    QLineEdit *m_pCaption = nullptr;
    QPushButton *m_pFileName = nullptr, *m_pFullPath = nullptr;
    QPushButton *m_pAlign[3] = {};
    QLabel *m_pPreview = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void ShowPage();
    void ShowAlignment(int alignment);
    QString PictureOf(int page) const;
    bool m_bSetting = false;
};

// What the last page's buttons hand to the windows around the wizard. Each
// may be empty (tests, no main window): the step is then skipped.
struct BookFinishHooks {
    std::function<void()> preview;     // the project's preview dialog
    // The shop cart with the finished book; true when it is in, or when the
    // shop could not be reached and the offline order ran in its place.
    std::function<bool()> addToCart;
    std::function<void()> orderOffline; // the offline order wizard
};

// The last page: page numbers, then edit, preview, cart or offline order.
class CAssistent_Buch4 : public CBookWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Buch4(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardBack() override;
    bool OnQueryCancel() override;

    // The buttons, public for tests.
    void OnEdit();
    void OnPreview();
    void OnAddToCart();
    void OnOrderOffline();
    void RevealOfflineOrder();
    void OnPageNumbers(bool on);
    void OnFontSize(const QString &size);
    // Builds the book from the sheet's pages once per wizard-generated flag;
    // false when it was cancelled or its report declined. A book made for
    // the preview is taken by the order as it is, once the loading of its
    // previews has judged its photos; one that cannot be used is taken out
    // of the list and the book made again.
    bool GenerateOnce(qb::wizard::MadeFor purpose);
    // The chosen pictures judged before the book is made of them (the
    // picture page's Next leaves the rest to the workers, which go on while
    // this page is read); false when the wait was cancelled. `left` says
    // whether the checks still open are waited for or left to the editor.
    bool PicturesJudged(qb::wizard::ForWhatIsLeft left);

    qb::wizard::BookPageNumberChoices m_numbers;
    bool m_bOfflineOrder = false;
    int m_nGenerations = 0;
    // The book was made from the photos' headers for the preview, and its
    // previews' verdicts have not been given to the list yet.
    bool m_bMadeFromHeaders = false;
    QPushButton *m_pEdit = nullptr, *m_pPreviewButton = nullptr, *m_pOrder = nullptr, *m_pOffline = nullptr;
    QWidget *m_pNumberControls = nullptr;
    CFontPreviewCombo *m_pFont = nullptr;
    QComboBox *m_pSize = nullptr;
    CColourPicker *m_pColour = nullptr;
    QRadioButton *m_pOn = nullptr, *m_pOff = nullptr, *m_pPos[3] = {};
    // What only one of the two layouts shows: the CC formats' steps picture,
    // its captions and help link; the other formats' words over their buttons.
    std::vector<QWidget *> m_ccOnly, m_otherOnly;
    QLabel *m_pInfoPicture = nullptr, *m_pHelpLink = nullptr;
    // The legend's three marks: good, fair, poor.
    std::array<QLabel *, 3> m_qualityMarks{};

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool IsCc() const;
    // The offline order's button, where it covers nothing on either layout.
    static constexpr QRect kOfflineOrderPlace{375, 228, 225, 23};
    void PlaceOfflineOrder();
};

class CAssisten_Buch : public CWizardSheet {
    Q_OBJECT
public:
    enum { kFormatPage, kThemePage, kCoverPage, kPicturePage, kCaptionPage, kLastPage };
    CAssisten_Buch(const QString &caption, CDrelmoDoc *doc, QWidget *parent = nullptr, int firstPage = 0);
    CAssistent_Buch0 *FormatPage() const { return static_cast<CAssistent_Buch0 *>(GetPage(kFormatPage)); }
    CAssistent_Buch1 *ThemePage() const { return static_cast<CAssistent_Buch1 *>(GetPage(kThemePage)); }
    CAssistent_Buch2 *CoverPage() const { return static_cast<CAssistent_Buch2 *>(GetPage(kCoverPage)); }
    CAssistent_Buch3 *PicturePage() const { return static_cast<CAssistent_Buch3 *>(GetPage(kPicturePage)); }
    CAssistent_Buch35 *CaptionPage() const { return static_cast<CAssistent_Buch35 *>(GetPage(kCaptionPage)); }
    CAssistent_Buch4 *LastPage() const { return static_cast<CAssistent_Buch4 *>(GetPage(kLastPage)); }
    // The generator's inputs: the choices of the picture, cover, caption and last pages.
    qb::wizard::BookInputs Inputs() const;
    // The CC formats' start-over: a new project, nothing chosen, the format page.
    void RestartCc();
    BookFinishHooks m_finishHooks;
    CDrelmoDoc &Doc() const { return *m_pDoc; }

private:
    CDrelmoDoc *m_pDoc;
};
