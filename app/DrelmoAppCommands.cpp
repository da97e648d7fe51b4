// The document's commands that reach beyond reading and writing the file:
// File > New, saving through the file dialog, the preferences and the
// product properties.
#include "app/DrelmoApp.h"

#include "app/AboutDlg.h"
#include "app/DlgPreferences.h"
#include "app/MainFrame.h"
#include "platform/QtTranslations.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "order/Cart.h"
#include "order/OrderConfirmation.h"
#include "panels/DlgClose.h"
#include "panels/DlgHGB.h"
#include "panels/DlgLayout.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/OrderSender.h"
#include "platform/Profile.h"
#include "platform/Seam.h"
#include "platform/Warning.h"
#include "view/DrelmoView.h"
#include "pages/OrderArchive.h"
#include "pages/Products.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

CDrelmoApp::DialogRunner &dialogRunner()
{
    static CDrelmoApp::DialogRunner runner;
    return runner;
}

CDrelmoApp::BookPropertiesDialog &bookPropertiesDialog()
{
    static CDrelmoApp::BookPropertiesDialog dialog;
    return dialog;
}

CDrelmoApp::ScrapbookDesignDialog &scrapbookDesignDialog()
{
    static CDrelmoApp::ScrapbookDesignDialog dialog;
    return dialog;
}

CDrelmoApp::CartOpener &cartOpener()
{
    static CDrelmoApp::CartOpener opener;
    return opener;
}

CDrelmoApp::UploadOpener &uploadOpener()
{
    static CDrelmoApp::UploadOpener opener;
    return opener;
}

CDrelmoApp::TransferDialogOpener &transferDialogOpener()
{
    static CDrelmoApp::TransferDialogOpener opener;
    return opener;
}

int runDialog(QDialog &dialog)
{
    if (dialogRunner())
        return dialogRunner()(dialog);
    return dialog.exec();
}

// A name offered for a project that was never saved, with the product's extension.
QString defaultName(const CDrelmoDoc &doc, TextKey name)
{
    return doc.m_pTexts->Text(name) + QLatin1String(productLabels(doc.m_nProductType).extension);
}

} // namespace

void CDrelmoApp::SetDialogRunner(DialogRunner runner) { dialogRunner() = std::move(runner); }
int CDrelmoApp::RunDialog(QDialog &dialog) { return runDialog(dialog); }
void CDrelmoApp::SetBookPropertiesDialog(BookPropertiesDialog dialog) { bookPropertiesDialog() = std::move(dialog); }
bool CDrelmoApp::HasBookPropertiesDialog() { return bool(bookPropertiesDialog()); }

QString CDrelmoApp::LauncherPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quenbrook_starten"));
}

bool CDrelmoApp::OnFileNew()
{
    // One project per run: a new one is made by the launcher, and this
    // designer closes. Every question of the close comes first, in front of
    // this window (the launcher would cover them and leave it blocked behind):
    // Cancel leaves everything as it was and starts nothing.
    if (!SaveModified())
        return false;
    const bool unsaved = m_doc->IsModified(); // answered No: the close asks no more
    m_doc->SetModifiedFlag(false);
    OnCloseDocument(); // the orders still waiting
    const QString launcher = LauncherPath();
    if (!qb::desktop().startProgram(launcher, {})) {
        m_doc->SetModifiedFlag(unsaved);
        qb::messageBox(QStringLiteral("Fehler to run \"%1\", Error: %2").arg(launcher).arg(errno), QString(),
                       qb::MsgButtons::Ok, qb::MsgIcon::Warning);
        return false;
    }
    m_bCloseAsked = true;
    QTimer::singleShot(100, m_frame.get(), [this] {
        if (m_frame)
            m_frame->close();
    });
    return true;
}

bool CDrelmoApp::DoSave(const QString &path, bool replace)
{
    QString name = path;
    if (name.isEmpty()) {
        name = m_doc->m_strPathName;
        if (name.isEmpty() && replace)
            name = QDir(m_doc->m_strWorkFolder).filePath(defaultName(*m_doc, productLabels(m_doc->m_nProductType).saveName));
        name = PromptSaveName(name);
        if (name.isEmpty())
            return false;
    }
    return WriteProject(name, replace);
}

QString CDrelmoApp::FileFilter(int productType) const
{
    const ProductLabels &product = productLabels(productType);
    const QString pattern = QStringLiteral("*") + QLatin1String(product.extension);
    return m_doc->m_pTexts->Text(product.filter) + QStringLiteral(" (%1)|%1|").arg(pattern);
}

QString CDrelmoApp::PromptSaveName(const QString &initialName) const
{
    const int type = m_doc->m_nProductType;
    qb::FileDialogRequest request;
    request.save = true;
    request.initialName = initialName;
    request.defaultExtension = QLatin1String(productLabels(type).extension + 1);
    request.filter = FileFilter(type);
    request.title = m_doc->m_pTexts->Text(TextKey::MainText26);
    return qb::openFileDialog(request);
}

bool CDrelmoApp::WriteProject(const QString &chosen, bool replace)
{
    const QString name = WithExtension(chosen, m_doc->m_nProductType);
    const QString oldPath = m_doc->m_strPathName, oldDefault = m_doc->m_strDefaultName;
    const bool oldModified = m_doc->IsModified();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The document writes the whole file or nothing, so a failure leaves an
    // existing project of that name intact; nothing is deleted here.
    const bool ok = m_doc->OnSaveDocument(name);
    QApplication::restoreOverrideCursor();
    if (!ok)
        return false;
    if (replace) {
        m_recent.Add(QFileInfo(name).absoluteFilePath());
        m_recent.WriteList();
        OnUpdateRecentFileMenu();
    } else { // a copy: the project keeps its own name, and its changes stay unsaved
        m_doc->m_strPathName = oldPath;
        m_doc->m_strDefaultName = oldDefault;
        m_doc->SetModifiedFlag(oldModified);
    }
    if (m_frame)
        m_frame->UpdateTitle();
    return true;
}

bool CDrelmoApp::OnFileSave(const QString &proposed)
{
    const QString path = m_doc->m_strPathName;
    if (!path.isEmpty() && QFileInfo(path).isWritable())
        return WriteProject(path, true);
    // No file yet, or it went missing or is read-only: ask, proposing the
    // project's own path before any default name.
    QString name = path.isEmpty() ? proposed : path;
    if (name.isEmpty())
        return DoSave(QString(), true);
    name = PromptSaveName(name);
    return !name.isEmpty() && WriteProject(name, true);
}

bool CDrelmoApp::SaveModified()
{
    if (!m_doc || !m_doc->IsModified())
        return true;
    const qb::MsgResult answer =
        qb::messageBox(m_doc->m_pTexts->Text(TextKey::MessagesStrings4), QLatin1String(CDrelmoDoc::kAppTitle),
                       qb::MsgButtons::YesNoCancel, qb::MsgIcon::Question);
    if (answer == qb::MsgResult::Cancel)
        return false;
    if (answer != qb::MsgResult::Yes)
        return true;
    // A project that was never saved is offered under the product's name in
    // the work folder; one with a file keeps it.
    return OnFileSave(QDir(m_doc->m_strWorkFolder).filePath(defaultName(*m_doc, productLabels(m_doc->m_nProductType).askName)));
}

bool CDrelmoApp::OnSettings()
{
    CDlgPreferences dialog(*m_doc->m_pTexts, m_doc->m_nLanguage, m_frame.get());
    if (runDialog(dialog) != QDialog::Accepted)
        return false;
    m_doc->m_bCopyPictures = 0;
    const int sort = qb::Profile::getInt(QStringLiteral("Settings"), QStringLiteral("Sort_opt"), 0);
    if (sort != m_doc->m_nSortOption) {
        m_doc->m_nSortOption = sort;
        m_doc->ScanPictureFolder(
            qb::Profile::getString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qb::desktop().documentsFolder()),
            false);
    }
    CLanguageTexts &texts = *m_doc->m_pTexts;
    m_doc->m_nLanguage = dialog.m_nSelLanguage;
    if (dialog.m_nSelLanguage >= 0 && dialog.m_nSelLanguage < texts.GetLanguageCount())
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"),
                              texts.LanguageID(dialog.m_nSelLanguage).toInt());
    texts.Load(m_doc->m_nLanguage);
    qb::applyQtTranslations(texts.Text(TextKey::LanguageExt));
    m_doc->NotifyLanguageSwitched();
    if (m_pView)
        m_pView->OnSettingsChanged();
    if (m_frame)
        m_frame->UpdateMenuTexts();
    return true;
}

void CDrelmoApp::SetScrapbookDesignDialog(ScrapbookDesignDialog dialog) { scrapbookDesignDialog() = std::move(dialog); }

bool CDrelmoApp::OnBookProperties()
{
    if (!bookPropertiesDialog())
        return false;
    CDrelmoDoc &doc = *m_doc;
    const int oldFormat = doc.m_nFormat, oldPageCount = doc.m_nPageCount, oldTheme = doc.m_nTheme;
    const bool oldScrapbook = doc.m_bScrapbook;
    const int oldHeight = doc.m_nPageHeight, oldWidth = doc.m_nPageWidth;
    const int oldYear = doc.m_nStartYear, oldMonth = doc.m_nStartMonth;
    // Everything remembered comes back on Cancel, the calendar start included:
    // the dialog has written its choices into the document already.
    auto restore = [&] {
        doc.m_nFormat = oldFormat;
        doc.m_nPageCount = oldPageCount;
        doc.m_nTheme = oldTheme;
        doc.m_bScrapbook = oldScrapbook;
        doc.m_nPageHeight = oldHeight;
        doc.m_nPageWidth = oldWidth;
        doc.m_nStartYear = oldYear;
        doc.m_nStartMonth = oldMonth;
    };
    BookPropertiesAnswer answer;
    answer.pageCountText = QString::number(qMax(0, (oldPageCount - 1) * 2));
    answer.pageNumbers = doc.m_bPageNumbers;
    answer.pageNumberPosition = doc.m_nPageNumberPosition;
    answer.pageNumberFont = doc.m_strPageNumberFont;
    answer.pageNumberSize = doc.m_nPageNumberSize;
    answer.pageNumberColour = doc.m_crPageNumber;
    if (!bookPropertiesDialog()(doc, answer)) {
        restore();
        return false;
    }
    doc.m_nUndoCount = doc.m_nRedoCount = -1;
    doc.m_nCartNumber1 = doc.m_nCartNumber2 = 0; // the project no longer matches a cart item
    const CLanguageTexts &t = *doc.m_pTexts;
    const int type = doc.m_nProductType;

    if (type == ProductBook && doc.m_bScrapbook && !doc.IsScrapbookDesign(doc.m_nTheme)) {
        // A scrapbook format needs a scrapbook design: the picker chooses one.
        const bool chosen = scrapbookDesignDialog() && scrapbookDesignDialog()(doc);
        if (!chosen || !doc.IsScrapbookDesign(doc.m_nTheme)) {
            // The user has said OK to the new format already: a closed picker
            // leaves the book as it was, and says so.
            qb::messageBox(t.Text(chosen ? TextKey::Ass1error1 : TextKey::WarnungenBookUnchanged),
                           QLatin1String(CDrelmoDoc::kAppTitle), qb::MsgButtons::Ok,
                           chosen ? qb::MsgIcon::Warning : qb::MsgIcon::Information);
            restore();
            doc.SetPageSize();
            return false;
        }
    }
    if (type == ProductBook) {
        doc.m_nCartNumber1 = doc.m_nCartNumber2 = 0;
        doc.m_bPageNumbers = answer.pageNumbers;
        doc.m_nPageNumberPosition = answer.pageNumberPosition;
        doc.m_strPageNumberFont = answer.pageNumberFont;
        doc.m_nPageNumberSize = answer.pageNumberSize;
        doc.m_crPageNumber = answer.pageNumberColour;
    }

    QString message;
    bool changed = false;
    const bool formatChanged = doc.m_nFormat != oldFormat;
    if (type == ProductBook || type == ProductCards) {
        if (formatChanged) {
            changed = true;
            message += t.Text(TextKey::WarnungenText9) + QStringLiteral("\n\n");
        }
        if (type == ProductBook) {
            doc.m_nPageCount = answer.pageCountText.toInt() / 2 + 1;
            if (doc.m_nPageCount != oldPageCount) {
                changed = true;
                message += t.Text(doc.m_nPageCount > oldPageCount ? TextKey::WarnungenText10 : TextKey::WarnungenText11);
            }
        } else {
            const bool doublePage = doc.m_nFormat >= 0 && doc.m_formats[doc.m_nFormat].m_bDoublePage;
            const bool oldDoublePage =
                oldFormat >= 0 && oldFormat < CDrelmoDoc::kFormats && doc.m_formats[oldFormat].m_bDoublePage;
            const int cards = answer.pageCountText.toInt(), oldCards = oldPageCount / (oldDoublePage ? 2 : 1);
            doc.m_nPageCount = cards * (doublePage ? 2 : 1);
            changed = changed || doc.m_nPageCount != oldPageCount;
            if (cards != oldCards)
                message += t.Text(cards > oldCards ? TextKey::WarnungenCardsAdded : TextKey::WarnungenCardsRemoved);
        }
    } else if (type == ProductCalendar) {
        for (bool c : {formatChanged, doc.m_nStartYear != oldYear, doc.m_nStartMonth != oldMonth})
            if (c) {
                changed = true;
                message += t.Text(TextKey::WarnungenText15);
            }
    }
    const FormatRecord &format = doc.m_formats[qBound(0, doc.m_nFormat, CDrelmoDoc::kFormats - 1)];
    const bool horizontalFold = format.m_nFolding == 2;

    // The panes that show what changed: the page strip, the view's hint texts
    // and menus, and for a new calendar format the layout pane.
    auto refresh = [&](bool strip) {
        if (!m_pView)
            return;
        m_pView->ForgetSelection();
        if (strip)
            m_pView->Host().StartThumbnailRender();
        if (type == ProductCards)
            m_pView->UpdateMenuTexts(horizontalFold);
        m_pView->BuildHintTextPaths();
        m_pView->update();
    };

    // A scrapbook book takes its design's backgrounds whatever else changed;
    // in a new format its objects go onto the new pages before the design
    // lays them out.
    if (type == ProductBook && doc.m_bScrapbook) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool redrawn = formatChanged || doc.m_nTheme != oldTheme;
        if (formatChanged)
            doc.ChangeFormat(oldFormat);
        else if (redrawn)
            doc.ApplyThemeBackgrounds();
        if (redrawn)
            doc.SetPageSize();
        doc.SetModifiedFlag();
        QApplication::restoreOverrideCursor();
        refresh(redrawn);
        return true;
    }

    if (changed && doc.m_bWarnings && type != ProductPoster) {
        const qb::WarningAnswer a = qb::showWarning(message, qb::WarningKind::Confirm);
        if (a.result != 1) {
            doc.m_nFormat = oldFormat;
            doc.m_nPageCount = oldPageCount;
            doc.m_nStartYear = oldYear;
            doc.m_nStartMonth = oldMonth;
            doc.m_bScrapbook = oldScrapbook;
            doc.SetPageSize();
            refresh(false);
            return false;
        }
        // A ticked box has switched the warnings off and stored that already.
    }
    if (!changed && type != ProductPoster) {
        if (type == ProductBook)
            doc.SetModifiedFlag(); // the page numbers may have changed
        refresh(type == ProductCards);
        return true;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (type == ProductPoster) {
        doc.m_bScrapbook = CDrelmoDoc::IsScrapbookPoster(format);
        if (!doc.m_strDefaultName.contains(QLatin1String(".pos")))
            doc.m_strDefaultName = t.Text(CDrelmoDoc::IsLargePoster(format) ? TextKey::MainText31 : TextKey::MainText30);
        doc.ApplyThemeBackgrounds();
        // The backgrounds pane follows: designs only for a scrapbook poster.
        if (m_pBackgroundPane)
            m_pBackgroundPane->SetDesignMode(doc.m_bScrapbook);
    } else if (formatChanged) {
        doc.ChangeFormat(oldFormat);
    } else if (type == ProductCalendar) {
        doc.AssignCalendarDates(doc.m_nFormat, true);
    }
    doc.SetPageSize();
    if (type == ProductBook && doc.m_nPageCount != oldPageCount && oldPageCount >= 0 &&
        oldPageCount < int(doc.m_pages.size())) {
        // The page that was the last one is an inner page now (or again): it
        // takes the inner page size and its design's two backgrounds.
        CPictureObjList &page = *doc.m_pages[size_t(oldPageCount)];
        page.SetPageRect(0, 0, format.m_nPageWidth, format.m_nPageHeight);
        const int design = page.m_nDesign;
        if (!page.m_strBackgroundLeft.isEmpty() && design >= 0 && design < doc.ThemeCount() &&
            doc.m_nFormat < ThemeRecord::kEntries) {
            const ThemeRecord &d = doc.m_themes[design];
            page.SetBackgroundImages(d.m_pageFiles[size_t(doc.m_nFormat)], d.m_pageRightFiles[size_t(doc.m_nFormat)]);
        } else {
            page.SetBackgroundImages(QString(), QString());
        }
    }
    doc.SetModifiedFlag();
    QApplication::restoreOverrideCursor();
    refresh(type != ProductPoster);
    return true;
}

QString CDrelmoApp::OrderFolder() const { return m_doc->OrderFolder(); }

QStringList CDrelmoApp::OnCloseDocument()
{
    const QString folder = OrderFolder();
    if (!m_doc->m_strWorkFolder.isEmpty() && !QDir().mkpath(folder))
        qb::messageBox(m_doc->m_pTexts->Text(TextKey::MessagesStrings35));
    QStringList waiting;
    // The extension test is exact: "X.DQB" is not an order file.
    for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        if (qb::isOrderArchiveName(fi.fileName()))
            waiting << fi.absoluteFilePath();
    if (waiting.isEmpty())
        return waiting;
    // The right button sends ("Daten übertragen"); the left one of the first
    // question ("Abbruch") asks once more, that of the second ("Programm beenden") sends nothing.
    const CLanguageTexts &t = *m_doc->m_pTexts;
    auto ask = [&t](const QString &question, const QString &left) {
        CDlgClose dialog;
        dialog.m_strQuestion = question;
        dialog.m_strLeft = left;
        dialog.m_strRight = t.Text(TextKey::ButtonSendData);
        dialog.OnInitDialog();
        return runDialog(dialog) == QDialog::Accepted;
    };
    bool send = ask(t.Text(TextKey::MessagesStrings57), t.Text(TextKey::ButtonAbort));
    if (!send)
        send = ask(t.Text(TextKey::MessagesStrings58), t.Text(TextKey::ButtonQuit));
    if (send)
        qb::orderSender().sendOrderFiles(waiting);
    return waiting;
}

void CDrelmoApp::SetCartOpener(CartOpener opener) { cartOpener() = std::move(opener); }

void CDrelmoApp::SetUploadOpener(UploadOpener opener) { uploadOpener() = std::move(opener); }

void CDrelmoApp::OnUpload()
{
    if (uploadOpener()) {
        uploadOpener()(*m_doc);
        return;
    }
    qb::reportMissingSeam("CDrelmoApp::UploadOpener");
    qb::messageBox(QStringLiteral("Der Datenupload ist in dieser Version nicht verfügbar."), QString(),
                   qb::MsgButtons::Ok, qb::MsgIcon::Information);
}

void CDrelmoApp::OnAddToCart()
{
    ::OnAddToCart(*m_doc);
}

void CDrelmoApp::OnCart()
{
    if (cartOpener()) {
        cartOpener()(*m_doc);
        return;
    }
    qb::reportMissingSeam("CDrelmoApp::CartOpener");
    qb::messageBox(QStringLiteral("Der Warenkorb kann in dieser Version nicht geöffnet werden."), QString(),
                   qb::MsgButtons::Ok, qb::MsgIcon::Information);
}

void CDrelmoApp::SetTransferDialogOpener(TransferDialogOpener opener) { transferDialogOpener() = std::move(opener); }

void CDrelmoApp::OnTransferDialog(bool cd)
{
    if (transferDialogOpener()) {
        transferDialogOpener()(*m_doc, cd);
        return;
    }
    qb::reportMissingSeam("CDrelmoApp::TransferDialogOpener");
    qb::messageBox(QStringLiteral("Die Datenübertragung ist in dieser Version nicht verfügbar."), QString(),
                   qb::MsgButtons::Ok, qb::MsgIcon::Information);
}

void CDrelmoApp::OnTerms()
{
    CBestellenAGB dialog(*m_doc, 0, m_frame.get());
    runDialog(dialog);
}

void CDrelmoApp::OnAppAbout()
{
    CAboutDlg dialog(*m_doc, m_frame.get());
    dialog.OnInitDialog();
    runDialog(dialog);
}
