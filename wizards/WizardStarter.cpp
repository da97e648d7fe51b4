#include "wizards/WizardStarter.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/MessageBox.h"
#include "wizards/BookWizard.h"
#include "wizards/CardWizard.h"
#include "wizards/PosterWizard.h"
#include "wizards/WizardText.h"
#include "platform/Seam.h"

namespace qb::wizard {

namespace {
// "Save the current project?" answered yes: the project is written before it is replaced.
void saveProject(const StarterHooks &hooks)
{
    if (hooks.saveProject)
        hooks.saveProject();
    else
        qb::reportMissingSeam("StarterHooks::saveProject");
}
} // namespace

BookOutcome DecideBookOutcome(int result, bool generated, bool ccFormat, bool hasMainWindow)
{
    if (result == CWizardSheet::kResultFinish && !generated)
        return BookOutcome::Fill;
    if (!hasMainWindow || result == CWizardSheet::kResultQuit)
        return BookOutcome::Untouched;
    if (result == CWizardSheet::kResultCancel && ccFormat)
        return BookOutcome::CcProperties;
    if (ccFormat)
        return BookOutcome::CcAgain;
    if (result == CWizardSheet::kResultCancel && generated)
        return BookOutcome::ResetBook;
    return BookOutcome::Backgrounds;
}

namespace {
// A wizard run starts on a project of its own: what an earlier run generated
// (and may have previewed, put into the cart or ordered) is neither shown nor
// ordered again for the new run's choices.
void startNewProject(CDrelmoDoc &doc, const StarterHooks &hooks)
{
    doc.m_bWizardFinished = false;
    doc.OnNewDocument();
    if (hooks.invalidateView)
        hooks.invalidateView();
}
} // namespace

bool AskRestart(CDrelmoDoc &doc, const StarterHooks &hooks)
{
    if (hooks.firstStart) {
        // The program's first start asks nothing; when the wizard comes again
        // after a ring-bound book it made, that book makes room all the same.
        if (doc.m_bWizardFinished)
            startNewProject(doc, hooks);
        return true;
    }
    if (qb::messageBox(LineBreaks(Text(doc, TextKey::MessagesStrings10)), QLatin1String(CDrelmoDoc::kAppTitle),
                       qb::MsgButtons::YesNo, qb::MsgIcon::Information) != qb::MsgResult::Yes)
        return false;
    doc.m_bWizardFinished = false;
    if (qb::messageBox(Text(doc, TextKey::MessagesStrings11), QLatin1String(CDrelmoDoc::kAppTitle),
                       qb::MsgButtons::YesNo, qb::MsgIcon::Information) == qb::MsgResult::Yes)
        saveProject(hooks);
    startNewProject(doc, hooks);
    return true;
}

void ResetBook(CDrelmoDoc &doc)
{
    doc.m_nCurrentPage = 0;
    doc.m_nFormat = 0;
    doc.m_nTheme = 0;
    const FormatRecord &f = doc.m_formats[0];
    doc.m_nPageCount = f.m_nMinPages / 2 + 1;
    doc.SetPageSize();
    doc.m_bPageNumbers = true;
    doc.m_nPageNumberPosition = 1;
    doc.m_strPageNumberFont = QStringLiteral("Arial");
    doc.m_nPageNumberSize = 56;
    doc.m_crPageNumber = 0;
    for (size_t n = 0; n < doc.m_pages.size(); ++n) {
        CPictureObjList &page = *doc.m_pages[n];
        page.DeleteAll();
        page.m_clrBackground = 0xFFFFFF;
        if (n == 0)
            page.SetPageRect(0, 0, f.m_nCoverWidth, f.m_nCoverHeight);
        else
            page.SetPageRect(0, 0, f.m_nPageWidth, f.m_nPageHeight);
        page.SetBackgroundImages(QString(), QString());
    }
    doc.m_usedPictures.clear();
    doc.m_nUndoCount = -1;
    doc.m_nRedoCount = -1;
}

namespace {
// True when every page was filled.
bool defaultFill(CDrelmoDoc &doc, CAssisten_Buch &sheet, int *objectCounter)
{
    // Cancelled or not, the starter goes on to the page view: the book is what
    // the fill left (a cancelled fill leaves a fresh project).
    BookInputs inputs = sheet.Inputs();
    inputs.objectCounter = objectCounter;
    const bool done = GenerateBook(doc, inputs, BookRun::StarterFill) == BookResult::Done;
    // The fill read the photos' headers: their previews arrive in the editor.
    doc.LoadPendingPreviews();
    return done;
}
} // namespace

void RunBookWizard(CDrelmoDoc &doc, const StarterHooks &hooks)
{
    for (;;) {
        if (!AskRestart(doc, hooks))
            return;
        CAssisten_Buch sheet(QStringLiteral("Buch-Assistent"), &doc, hooks.parent, 0);
        sheet.m_finishHooks.preview = hooks.preview;
        sheet.m_finishHooks.addToCart = hooks.addToCart;
        sheet.m_finishHooks.orderOffline = hooks.orderOffline;
        const int result = hooks.runSheet ? hooks.runSheet(sheet) : sheet.DoModal();
        const bool generated = doc.m_bWizardFinished;
        const int formatIndex = qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1);
        const FormatRecord &format = doc.m_formats[formatIndex];
        const bool cc = IsCcFormat(format);
        const bool hasMain = hooks.hasMainWindow ? hooks.hasMainWindow() : true;
        switch (DecideBookOutcome(result, generated, cc, hasMain)) {
        case BookOutcome::Fill:
            sheet.PicturePage()->StopThumbnailThread();
            if (hooks.fillBook)
                hooks.fillBook(sheet);
            else if (defaultFill(doc, sheet, hooks.objectCounter))
                // The picture list shows which of its pictures the book now holds.
                doc.MarkUsedPictures(true);
            if (hooks.refreshPageStrip)
                hooks.refreshPageStrip();
            if (hooks.welcome)
                hooks.welcome();
            return;
        case BookOutcome::Untouched:
            return;
        case BookOutcome::CcProperties:
            doc.m_nCurrentPage = 0;
            doc.m_nFormat = 0;
            doc.m_nTheme = 0;
            doc.m_nPageCount = doc.m_formats[0].m_nMinPages / 2 + 1;
            doc.SetPageSize();
            if (hooks.bookProperties)
                hooks.bookProperties();
            else
                qb::reportMissingSeam("StarterHooks::bookProperties");
            return;
        case BookOutcome::CcAgain:
            qb::messageBox(doc.FormatName(formatIndex) + QLatin1String(" \n") + Text(doc, TextKey::BookPropertiesText8),
                           QLatin1String(CDrelmoDoc::kAppTitle));
            continue;
        case BookOutcome::ResetBook:
            ResetBook(doc);
            [[fallthrough]];
        case BookOutcome::Backgrounds:
            if (hooks.refreshPageStrip)
                hooks.refreshPageStrip();
            if (!doc.m_bScrapbook)
                doc.ApplyThemeBackgrounds();
            // A book the last page generated (previewed, then edited or
            // ordered) marks its pictures as the fill does; a reset book has none.
            if (generated)
                doc.MarkUsedPictures(true);
            return;
        }
        return;
    }
}

CardOutcome DecideCardOutcome(int result, bool generated)
{
    if (result == CWizardSheet::kResultFinish && !generated)
        return CardOutcome::SetPageSize;
    if (result == CWizardSheet::kResultCancel && generated)
        return CardOutcome::Discard;
    return CardOutcome::Keep;
}

// The card starter asks the book's and calendar's questions, in the chosen language.
bool AskCardRestart(CDrelmoDoc &doc, const StarterHooks &hooks) { return AskRestart(doc, hooks); }

void RunCardWizard(CDrelmoDoc &doc, const StarterHooks &hooks)
{
    if (!AskCardRestart(doc, hooks))
        return;
    int result = CWizardSheet::kResultNone;
    {
        CAssisten_Kart sheet(QStringLiteral("Karten-Assistent"), &doc, hooks.parent, 0);
        sheet.showPreview = hooks.preview;
        sheet.addToCart = hooks.addToCart;
        result = hooks.runCardSheet ? hooks.runCardSheet(sheet) : sheet.DoModal();
    }
    if (result == CWizardSheet::kResultQuit)
        return; // the program ends: the project stays as the user left it
    switch (DecideCardOutcome(result, doc.m_bWizardFinished)) {
    case CardOutcome::SetPageSize:
        doc.SetPageSize();
        break;
    case CardOutcome::Discard:
        doc.OnNewDocument();
        break;
    case CardOutcome::Keep:
        break;
    }
    if (hooks.refreshPageStrip)
        hooks.refreshPageStrip();
    doc.ApplyThemeBackgrounds();
    if (hooks.invalidateView)
        hooks.invalidateView();
    if (hooks.updateMenuTexts)
        hooks.updateMenuTexts(doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)].m_nFolding == 2);
}

void RunPosterWizard(CDrelmoDoc &doc, const StarterHooks &hooks)
{
    if (hooks.posterFormatDialog) {
        hooks.posterFormatDialog();
    } else {
        CAssisten_Pos sheet(QStringLiteral("Poster-Assistent"), &doc, hooks.parent, 0);
        sheet.showPreview = hooks.preview;
        sheet.showPrices = hooks.showPrices;
        sheet.viewFirstUpdate = hooks.viewFirstUpdate;
        if (hooks.runPosterSheet)
            hooks.runPosterSheet(sheet);
        else
            sheet.DoModal();
    }
    // The kind chosen decides, as when it is chosen in the properties or read
    // from a file: a scrapbook poster is laid out by its design.
    if (doc.m_nFormat >= 0 && doc.m_nFormat < CDrelmoDoc::kFormats)
        doc.m_bScrapbook = CDrelmoDoc::IsScrapbookPoster(doc.m_formats[doc.m_nFormat]);
    if (hooks.refreshPageStrip)
        hooks.refreshPageStrip();
    doc.ApplyThemeBackgrounds();
    if (hooks.invalidateView)
        hooks.invalidateView();
}

} // namespace qb::wizard
