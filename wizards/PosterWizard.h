// The poster wizard: a poster or canvas from one photo in five steps
// (welcome, photo, format, fill or fit, preview or edit). Its rules and the
// poster builder live in PosterChoices.h; the texts are the program's own.
#pragma once
#include "document/Colorref.h"
#include "wizards/WizardSheet.h"

#include <QImage>
#include <functional>
#include <vector>

class CDrelmoDoc;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

class CPosterWizardPage : public CWizardPage {
    Q_OBJECT
public:
    CPosterWizardPage(CDrelmoDoc *doc, int step, std::vector<std::pair<QRect, QString>> texts);
    CDrelmoDoc &Doc() const { return *m_pDoc; }
    // "Schritt n aus 5".
    QString Title() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    CDrelmoDoc *m_pDoc;
    int m_nStep;
    std::vector<std::pair<QRect, QString>> m_texts;
};

class CAssistent_Pos1 : public CPosterWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Pos1(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    void OnDesignFreely();
    void OnOnePhoto();
    void OnDontShowAgain(bool ticked);
    int m_bDontShowAgain = 0;
    QCheckBox *m_pDontShow = nullptr;
};

class CAssistent_Pos2 : public CPosterWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Pos2(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnChoosePhoto();
    // The photo chosen in the dialog; false when it cannot be loaded.
    bool SetPhoto(const QString &path);
    // The path as the page shows it: long ones as "..." and their last 40 characters.
    static QString ShownPath(const QString &path);
    int m_nPhotoHeight = 0, m_nPhotoWidth = 0;
    QString m_strPhoto;
    QImage m_thumbnail;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class CAssistent_Pos3 : public CPosterWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Pos3(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    int OnWizardNext() override;
    void OnSelChangeCategory(int position);
    void OnSelChangeFormat(int row);
    int m_nFormatWidth = 0, m_nFormatHeight = 0;
    int m_nCategory = 0;
    std::vector<int> m_listFormats; // format index of each list row
    QComboBox *m_pCategories = nullptr;
    QListWidget *m_pFormats = nullptr;
};

class CAssistent_Pos4 : public CPosterWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Pos4(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    void OnFill();
    void OnFit();
    int m_bFit = 0;
    COLORREF m_crColour = 0xFFFFFF;
    QPushButton *m_pFill = nullptr, *m_pFit = nullptr, *m_pColour = nullptr;
};

class CAssistent_Pos5 : public CPosterWizardPage {
    Q_OBJECT
public:
    explicit CAssistent_Pos5(CDrelmoDoc *doc);
    void OnInitPage() override;
    void OnSetActive() override;
    void OnWizardFinish();
    void OnPreview();
    void OnEditPoster();
    bool m_bPreviewed = false;
    QPushButton *m_pPreview = nullptr, *m_pEdit = nullptr;
};

class CAssisten_Pos : public CWizardSheet {
    Q_OBJECT
public:
    enum { kWelcomePage, kPhotoPage, kFormatPage, kFillPage, kLastPage };
    CAssisten_Pos(const QString &caption, CDrelmoDoc *doc, QWidget *parent = nullptr, int firstPage = 0);
    CAssistent_Pos2 *PhotoPage() const { return static_cast<CAssistent_Pos2 *>(GetPage(kPhotoPage)); }
    CAssistent_Pos3 *FormatPage() const { return static_cast<CAssistent_Pos3 *>(GetPage(kFormatPage)); }
    CAssistent_Pos4 *FillPage() const { return static_cast<CAssistent_Pos4 *>(GetPage(kFillPage)); }
    CAssistent_Pos5 *LastPage() const { return static_cast<CAssistent_Pos5 *>(GetPage(kLastPage)); }
    CDrelmoDoc &Doc() const { return *m_pDoc; }
    // Shows the built poster; the application sets it (tests count).
    std::function<void()> showPreview;
    // The "Preise" button of the format page: the price list (the order
    // layer's terms-and-prices dialog, which the application hands in).
    std::function<void()> showPrices;
    // The page view's first-update handling, run again when the user goes on
    // to edit the built poster (the view sets itself up for the new page).
    std::function<void()> viewFirstUpdate;
    int m_nPreviews = 0;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CDrelmoDoc *m_pDoc;
};
