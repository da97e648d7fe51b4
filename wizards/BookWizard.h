// The photo-book wizard: its sheet and six pages (format, theme, cover,
// pictures, captions of the CC formats, last page). The pages keep their
// choices in the plain structs of BookChoices.h and BookPictureCount.h.
#pragma once
#include "wizards/BookChoices.h"
#include "wizards/BookPictureCount.h"
#include "wizards/WizardSheet.h"
#include "platform/TextKeys.h"

class CDrelmoDoc;
class CWizardThumbnailLoader;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTreeWidget;

// What every page of the book wizard shares: the document, the look of the
// page (grey client area, header band, blue texts) and the leave question.
class CBookWizardPage : public CWizardPage {
    Q_OBJECT
public:
    CBookWizardPage(CDrelmoDoc *doc, TextKey caption, TextKey welcome, TextKey intro);
    CDrelmoDoc &Doc() const { return *m_pDoc; }
    bool OnQueryCancel() override;
    void OnSetActive() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    QLabel *AddLabel(const QString &text, QRect r, int pointSize = 9, bool bold = false);
    CDrelmoDoc *m_pDoc;
    TextKey m_caption, m_welcome, m_intro;
};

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
    void ScrapbookDesignRoad();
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
    QLabel *m_pCover = nullptr;

private:
    void ShowPreview();
    bool m_bFilling = false;
};

// The cover page: its slots and texts come with the book generator's pages.
class CAssistent_Buch2 : public CBookWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Buch2(CDrelmoDoc *doc);
    int OnWizardBack() override;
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

    // The page's actions, public for tests.
    void SetFolder(const QString &folder);
    // Adds folder pictures (rows of the folder list) to the end of the chosen list.
    void AddPictures(const QList<int> &rows);
    void RemovePictures(const QList<int> &chosenRows);
    void SetPicturesPerPage(int count);
    bool StopThumbnailThread();
    void StartThumbnailThread();

    qb::wizard::BookPictureChoices m_choices;
    QString m_strFolder;
    CWizardThumbnailLoader *m_pLoader = nullptr;
    QListWidget *m_pFolderList = nullptr, *m_pChosenList = nullptr;
    QLineEdit *m_pFolderEdit = nullptr, *m_pPageInfo = nullptr;
    QSpinBox *m_pPerPage = nullptr;
    QLabel *m_pPrice = nullptr, *m_pLayoutName = nullptr, *m_pPreview = nullptr;
    int m_nThumbnailsDone = 0;

private:
    void Recount(bool messages);
    void ShowLayout();
    int ThemeOfSheet() const;
};

class CAssistent_Buch35 : public CBookWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Buch35(CDrelmoDoc *doc);
    int OnWizardNext() override;
};

// The last page: its buttons end the wizard.
class CAssistent_Buch4 : public CBookWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Buch4(CDrelmoDoc *doc);
    void OnSetActive() override;
    int OnWizardBack() override;
    void OnFinishBook();
};

class CAssisten_Buch : public CWizardSheet {
    Q_OBJECT
public:
    enum { kFormatPage, kThemePage, kCoverPage, kPicturePage, kCaptionPage, kLastPage };
    CAssisten_Buch(const QString &caption, CDrelmoDoc *doc, QWidget *parent = nullptr, int firstPage = 0);
    CAssistent_Buch0 *FormatPage() const { return static_cast<CAssistent_Buch0 *>(GetPage(kFormatPage)); }
    CAssistent_Buch1 *ThemePage() const { return static_cast<CAssistent_Buch1 *>(GetPage(kThemePage)); }
    CAssistent_Buch3 *PicturePage() const { return static_cast<CAssistent_Buch3 *>(GetPage(kPicturePage)); }
    CDrelmoDoc &Doc() const { return *m_pDoc; }

private:
    CDrelmoDoc *m_pDoc;
};
