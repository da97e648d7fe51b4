/*
 * Runs a wizard as a modal dialog: it keeps the pages in the order they were added, shows one and
 * turns button presses into calls on it. A press goes to the active page's handler first, and Step
 * then decides from the handler's answer and the shared index m_nActive where to go. Pages must be
 * added before Start or DoModal, which activates the first one. The ways out meet in EndSheet,
 * whose m_bEnded flag makes later presses and page changes do nothing until the next Start.
 */
#include "wizards/WizardSheet.h"

#include "platform/Seam.h"
#include "view/HyperLink.h"

#include <QCoreApplication>

#include <QLabel>

#include <QFrame>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <utility>

CWizardPage::CWizardPage(QWidget *parent) : QWidget(parent) {}

CWizardSheet::CWizardSheet(const QString &caption, QWidget *parent, int firstPage)
    : QDialog(parent), m_nFirstPage(firstPage), m_strCaption(caption)
{
    setWindowTitle(caption);
    setModal(true);
    m_pPageArea = new QWidget(this);
    m_pDivider = new QFrame(this);
    m_pDivider->setFrameShape(QFrame::HLine);
    m_pDivider->setFrameShadow(QFrame::Sunken);
    auto make = [this](int id, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setProperty("wizardId", id);
        // In a dialog push buttons are auto-default, so Enter could press one of them while the
        // user is typing in a page.
        b->setAutoDefault(false);
        return b;
    };
    m_pBack = make(kIdBack, tr("< Back"));
    m_pNext = make(kIdNext, tr("Next >"));
    m_pFinish = make(kIdFinish, tr("Finish"));
    m_pCancel = make(kIdCancel, tr("Cancel"));
    m_pHelp = make(kIdHelp, tr("Help"));
    // The wizards end only through their last page's own buttons.
    m_pFinish->hide();
    connect(m_pBack, &QPushButton::clicked, this, &CWizardSheet::PressBack);
    connect(m_pNext, &QPushButton::clicked, this, &CWizardSheet::PressNext);
    connect(m_pCancel, &QPushButton::clicked, this, &CWizardSheet::PressCancel);
    connect(m_pFinish, &QPushButton::clicked, this, [this] { EndSheet(kResultFinish); });
    connect(m_pHelp, &QPushButton::clicked, this, &CWizardSheet::HelpRequested);
    // Comes last because the resize handler places the widgets created above.
    resize(625, 603);
}

CWizardSheet::~CWizardSheet() = default;

void CWizardSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int w = width(), h = height();
    // At a height of 603 the buttons start at 538, and the page area ends at 524, where the
    // divider lies.
    const int y = h - 65;
    m_pPageArea->setGeometry(0, 0, w, y - 14);
    m_pDivider->setGeometry(0, y - 14, w - 5, 2);
    LayoutButtons();
    for (CWizardPage *p : m_pages)
        p->setGeometry(m_pPageArea->rect());
}

bool CWizardSheet::event(QEvent *event)
{
    // A button given a new text asks its parent for room.
    if (event->type() == QEvent::LayoutRequest)
        LayoutButtons();
    return QDialog::event(event);
}

void CWizardSheet::LayoutButtons()
{
    const int y = height() - 65;
    // The usual width is a minimum; a longer text widens its button and pushes those to its left
    // further left. At 625 wide with usual widths, Help starts at 534, Cancel at 420, Next at 305
    // and Back at 230.
    auto widthOf = [](QPushButton *b, int usual) { return std::max(usual, b->sizeHint().width()); };
    // From the right edge: Help, Cancel, then Next with Back joined to it.
    int right = width() - 16;
    const struct {
        QPushButton *button;
        int usual, gapBefore;
    } row[] = {{m_pHelp, 75, 0}, {m_pCancel, 110, 4}, {m_pNext, 110, 5}, {m_pBack, 75, 0}};
    for (const auto &b : row) {
        right -= b.gapBefore;
        const int w = widthOf(b.button, b.usual);
        // A hidden button keeps its place: the others do not jump about.
        b.button->setGeometry(right - w, y, w, 23);
        right -= w;
    }
}

void CWizardSheet::AddPage(CWizardPage *page)
{
    // Being a child of the page area, the page is deleted together with the sheet. The list holds
    // plain pointers, so a page must not be deleted earlier by anyone else.
    page->setParent(m_pPageArea);
    page->m_pSheet = this;
    page->hide();
    page->setGeometry(m_pPageArea->rect());
    m_pages.push_back(page);
}

CWizardPage *CWizardSheet::GetPage(int index) const
{
    // The initial index -1 also ends up here, so before the first activation there is simply no
    // active page.
    return index >= 0 && index < int(m_pages.size()) ? m_pages[size_t(index)] : nullptr;
}

bool CWizardSheet::SetActivePage(int index)
{
    CWizardPage *page = GetPage(index);
    if (!page || m_bEnded)
        return false;
    if (CWizardPage *old = GetActivePage(); old && old != page)
        old->hide();
    // Set before the handlers run, so that a handler asking for the active page gets this one, and
    // a handler that activates another page is not overruled afterwards.
    m_nActive = index;
    if (!page->m_bCreated) {
        // Marked before the call, so an OnInitPage that leads back to this page does not
        // initialise it twice.
        page->m_bCreated = true;
        page->OnInitPage();
    }
    page->setGeometry(m_pPageArea->rect());
    page->show();
    page->OnSetActive();
    // The handler may have moved on to another page: the title is the one shown.
    // A page without a title of its own shows the sheet's, never the title of
    // the page shown before it.
    if (CWizardPage *shown = GetActivePage()) {
        const QString title = shown->Title();
        setWindowTitle(title.isEmpty() ? m_strCaption : title);
    }
    LayoutButtons();
    return true;
}

void CWizardSheet::SetWizardButtons(int flags)
{
    // The flags replace the whole state: a button not named is disabled. Finish stays hidden even
    // when enabled.
    m_pBack->setEnabled(flags & ButtonBack);
    m_pNext->setEnabled(flags & ButtonNext);
    m_pFinish->setEnabled(flags & ButtonFinish);
}

QPushButton *CWizardSheet::Button(int id) const
{
    switch (id) {
    case kIdBack: return m_pBack;
    case kIdNext: return m_pNext;
    case kIdFinish: return m_pFinish;
    case kIdCancel: return m_pCancel;
    case kIdHelp: return m_pHelp;
    default: return nullptr;
    }
}

void CWizardSheet::Step(int handlerResult, int direction)
{
    // Taken and cleared before any return, so a StepFrom from a handler that then stays cannot
    // divert a later press.
    const int from = std::exchange(m_nStepFrom, -1);
    if (m_bEnded || handlerResult == CWizardPage::kStay)
        return;
    // The handler may have made another page active, or passed one over:
    // step on from there.
    const int target = (from >= 0 ? from : m_nActive) + direction;
    // With page 2 active, StepFrom(3) and a Next step lead to page 4. A target before the first or
    // after the last page is ignored, and the current page stays.
    if (target >= 0 && target < PageCount())
        SetActivePage(target);
}

void CWizardSheet::PressNext()
{
    if (CWizardPage *p = GetActivePage(); p && !m_bEnded)
        Step(p->OnWizardNext(), +1);
}

void CWizardSheet::PressBack()
{
    if (CWizardPage *p = GetActivePage(); p && !m_bEnded)
        Step(p->OnWizardBack(), -1);
}

// Escape and the window's close button also arrive here, through reject, so they cannot get past
// the page's question.
void CWizardSheet::PressCancel()
{
    CWizardPage *p = GetActivePage();
    // Without an active page there is nobody to ask, and the sheet closes.
    if (m_bEnded || (p && !p->OnQueryCancel()))
        return;
    // Pages never activated have not run OnInitPage, so they get no OnCancel. The handlers run
    // while the sheet does not yet count as ended.
    for (CWizardPage *page : m_pages)
        if (page->m_bCreated)
            page->OnCancel();
    EndSheet(kResultCancel);
}

void CWizardSheet::EndSheet(int result)
{
    // The first result wins; a second call, such as one from a handler during closing, changes
    // nothing.
    if (m_bEnded)
        return;
    // Set before done, so that whatever the closing sets off already finds the sheet ended.
    m_bEnded = true;
    m_nResult = result;
    if (CWizardPage *p = GetActivePage())
        p->hide();
    done(result);
}

void CWizardSheet::Start()
{
    m_bEnded = false;
    m_nResult = kResultNone;
    if (m_nActive < 0)
        SetActivePage(m_nFirstPage);
}

int CWizardSheet::DoModal()
{
    Start();
    // The first page's handlers may already have ended the sheet inside Start; exec would then
    // open a dialog whose EndSheet no longer reacts.
    if (!m_bEnded)
        exec();
    return m_nResult;
}

QLabel *CWizardPage::AddLabel(const QString &text, QRect r, int pointSize, bool bold)
{
    auto *l = new QLabel(text, this);
    QFont f(QStringLiteral("Tahoma"), pointSize);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    // The transparent background lets what the page paints show through behind the text.
    l->setStyleSheet(QStringLiteral("color: rgb(0,85,160); background: transparent;"));
    l->setGeometry(r);
    return l;
}

CHyperLink *CWizardPage::AddLink(const CLanguageTexts *texts, const QString &text, const QString &target, QRect r,
                                  Qt::Alignment align)
{
    auto *l = new CHyperLink(text, this);
    l->SetTexts(texts);
    l->setFont(QFont(QStringLiteral("Tahoma"), 8));
    l->setAlignment(align);
    // The link fits itself to its text inside r, keeping r's alignment.
    l->setGeometry(r);
    l->SetURL(target);
    return l;
}

QPushButton *CWizardPage::AddQuitButton(QRect r, const QString &text)
{
    auto *b = new QPushButton(text, this);
    b->setGeometry(r);
    connect(b, &QPushButton::clicked, this, [this] {
        // Looked up at the click, since a page may create this button before AddPage has given it
        // a sheet.
        if (CWizardSheet *sheet = Sheet())
            sheet->QuitProgram();
    });
    return b;
}

namespace {
CWizardSheet::QuitHandler &quitHandler()
{
    // One handler serves all sheets of the program. Being a local static it is built at first use,
    // so it can be installed at any point of program start.
    static CWizardSheet::QuitHandler handler;
    return handler;
}
} // namespace

void CWizardSheet::SetQuitHandler(QuitHandler handler) { quitHandler() = std::move(handler); }

void CWizardSheet::QuitProgram()
{
    if (m_bEnded)
        return;
    // Without an installed handler nobody is asked: the gap is reported, the sheet ends, and the
    // application, if there is one, is told to quit.
    if (!quitHandler()) {
        qb::reportMissingSeam("CWizardSheet::QuitHandler");
        EndSheet(kResultQuit);
        if (QCoreApplication::instance())
            QCoreApplication::quit();
        return;
    }
    // When the handler returns false the user stays, and the sheet remains open on its page.
    if (quitHandler()())
        EndSheet(kResultQuit);
}
