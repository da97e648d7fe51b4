// The sheet every product wizard is built on: a modal dialog that shows one of
// its pages at a time, with Back, Next, Cancel and Help buttons and a Finish
// button the wizards keep out of sight.
//
// A page's next or back handler may make another page active before it returns
// kDefaultStep; the sheet then steps on from the page that is active at that
// moment. A page skips a neighbour with StepFrom, which passes it over without
// activating it. kStay keeps the page.
// Cancel asks the active page; on yes every page created so far gets its
// cancel handler, and the modal run ends with kResultCancel.
//
// The sheet's title is the active page's own (set after the page's activation
// handler, so it always names the page shown), and the sheet's buttons are as
// wide as their texts need, however a page relabels them.
#pragma once
#include <QDialog>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class CHyperLink;
class CLanguageTexts;
class QPushButton;
class QFrame;
class CWizardSheet;

class CWizardPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultStep = 0;
    static constexpr int kStay = -1;

    explicit CWizardPage(QWidget *parent = nullptr);
    CWizardSheet *Sheet() const { return m_pSheet; }
    bool IsCreated() const { return m_bCreated; }

    // Once, before the page is first shown.
    virtual void OnInitPage() {}
    // Each time the page becomes the active one.
    virtual void OnSetActive() {}
    virtual int OnWizardNext() { return kDefaultStep; }
    virtual int OnWizardBack() { return kDefaultStep; }
    // The sheet's Cancel: true lets the sheet close.
    virtual bool OnQueryCancel() { return true; }
    // The sheet closes through Cancel; every created page hears it.
    virtual void OnCancel() {}
    // The sheet's title while this page is shown; empty keeps the sheet's own.
    virtual QString Title() const { return QString(); }

protected:
    // A word-wrapped label in the wizards' blue at r.
    QLabel *AddLabel(const QString &text, QRect r, int pointSize = 9, bool bold = false);
    // A link showing text that opens target (a web or file address only) at r.
    CHyperLink *AddLink(const CLanguageTexts *texts, const QString &text, const QString &target, QRect r,
                        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
    // The first pages' "Programm beenden" button: ends the program
    // (CWizardSheet::QuitProgram).
    QPushButton *AddQuitButton(QRect r, const QString &text);

private:
    friend class CWizardSheet;
    CWizardSheet *m_pSheet = nullptr;
    bool m_bCreated = false;
};

class CWizardSheet : public QDialog {
    Q_OBJECT
public:
    // The modal run's results the starters compare against.
    static constexpr int kResultFinish = 12325;
    static constexpr int kResultCancel = 2;
    static constexpr int kResultNone = 0;
    // The user quit the program from the wizard: the starters change nothing.
    static constexpr int kResultQuit = -1;
    // Button ids.
    static constexpr int kIdCancel = 2, kIdHelp = 9, kIdBack = 12323, kIdNext = 12324, kIdFinish = 12325;
    // Wizard button flags.
    enum : int { ButtonBack = 1, ButtonNext = 2, ButtonFinish = 4 };

    explicit CWizardSheet(const QString &caption, QWidget *parent = nullptr, int firstPage = 0);
    ~CWizardSheet() override;

    void AddPage(CWizardPage *page); // the sheet takes ownership
    int PageCount() const { return int(m_pages.size()); }
    CWizardPage *GetPage(int index) const;
    int GetActiveIndex() const { return m_nActive; }
    CWizardPage *GetActivePage() const { return GetPage(m_nActive); }
    // Makes a page active (creating it on its first activation).
    bool SetActivePage(int index);
    // From a next or back handler that returns kDefaultStep: the step goes on
    // from page `index` as if it were active, without showing it. A page
    // passed over runs no activation handler (the caption page's draws a
    // photo it would never show).
    void StepFrom(int index) { m_nStepFrom = index; }

    void SetWizardButtons(int flags);
    QPushButton *Button(int id) const;
    QWidget *PageArea() const { return m_pPageArea; }
    QFrame *Divider() const { return m_pDivider; }

    // What the buttons do; tests press them directly.
    void PressNext();
    void PressBack();
    void PressCancel();
    // Ends the modal run with a result (the last pages' buttons end with kResultFinish).
    void EndSheet(int result);
    // A page leaves the wizard without Finish and without Cancel.
    void DestroySheet() { EndSheet(kResultNone); }
    // The program is to end: the program's quit handler asks what closing the
    // program asks (an unsaved project, orders still waiting) and, unless the
    // user stays, has the program end once the wizard is down; the sheet then
    // ends with kResultQuit. A quit must work before the application's event
    // loop runs (the wizard at program start), where a quit request of the
    // loop itself would be lost.
    void QuitProgram();
    // Installed by the program; true: the program ends.
    using QuitHandler = std::function<bool()>;
    static void SetQuitHandler(QuitHandler handler);
    bool IsEnded() const { return m_bEnded; }
    int Result() const { return m_nResult; }

    // Shows the sheet modally on its first page; returns the result.
    int DoModal();
    // Without a modal loop (tests): shows the first page and returns.
    void Start();

signals:
    void HelpRequested();

protected:
    void reject() override { PressCancel(); }
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void Step(int handlerResult, int direction);
    // Places the buttons along the bottom edge, right-aligned, each at least
    // its usual width and wide enough for its text.
    void LayoutButtons();

    std::vector<CWizardPage *> m_pages;
    int m_nActive = -1;
    // Set by StepFrom for the step under way.
    int m_nStepFrom = -1;
    int m_nFirstPage = 0;
    // The sheet's own title, for a page that names none.
    QString m_strCaption;
    int m_nResult = kResultNone;
    bool m_bEnded = false;
    QWidget *m_pPageArea = nullptr;
    QFrame *m_pDivider = nullptr;
    QPushButton *m_pBack = nullptr, *m_pNext = nullptr, *m_pFinish = nullptr, *m_pCancel = nullptr,
                *m_pHelp = nullptr;
};
