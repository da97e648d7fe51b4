// The document's commands that reach beyond reading and writing the file:
// File > New, saving through the file dialog, the preferences and the
// product properties.
#include "app/DrelmoApp.h"

#include "app/DlgPreferences.h"
#include "app/MainFrame.h"
#include "document/DrelmoDoc.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/OrderSender.h"
#include "platform/Profile.h"
#include "platform/Warning.h"
#include "view/DrelmoView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

const char *const kDefaultExtensions[] = {".qgb", ".qka", ".pos", ".qkr", ".qfo"};
const char *const kFilterLabels[] = {"quenbrook Buch", "quenbrook Kalender", "quenbrook Poster", "quenbrook Karten",
                                     "quenbrook Fotos"};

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

int runDialog(QDialog &dialog)
{
    if (dialogRunner())
        return dialogRunner()(dialog);
    return dialog.exec();
}

int productIndex(int type) { return type >= 0 && type <= 4 ? type : 0; }

// The name DoSave proposes for a project that was never saved.
QString saveDefaultName(const CDrelmoDoc &doc)
{
    const CLanguageTexts &t = *doc.m_pTexts;
    switch (doc.m_nProductType) {
    case ProductCalendar:
        return t.Text(TextKey::MainText33);
    case ProductPoster:
        return t.Text(TextKey::MainText34);
    case ProductCards:
        return t.Text(TextKey::MainText35);
    case ProductPhotoPrints:
        return QStringLiteral("Fotos");
    default:
        return t.Text(TextKey::MainText0);
    }
}

} // namespace

void CDrelmoApp::SetDialogRunner(DialogRunner runner) { dialogRunner() = std::move(runner); }
void CDrelmoApp::SetBookPropertiesDialog(BookPropertiesDialog dialog) { bookPropertiesDialog() = std::move(dialog); }
bool CDrelmoApp::HasBookPropertiesDialog() { return bool(bookPropertiesDialog()); }

QString CDrelmoApp::LauncherPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quenbrook_starten"));
}

bool CDrelmoApp::OnFileNew()
{
    // One project per run: a new one is made by the launcher, and this
    // designer closes through its normal close path.
    const QString launcher = LauncherPath();
    if (!qb::desktop().startProgram(launcher, {})) {
        qb::messageBox(QStringLiteral("Fehler to run \"%1\", Error: %2").arg(launcher).arg(errno), QString(),
                       qb::MsgButtons::Ok, qb::MsgIcon::Warning);
        return false;
    }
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
            name = QDir(m_doc->m_strWorkFolder).filePath(saveDefaultName(*m_doc) +
                                                          QLatin1String(kDefaultExtensions[productIndex(m_doc->m_nProductType)]));
        qb::FileDialogRequest request;
        request.save = true;
        request.initialName = name;
        request.defaultExtension = QLatin1String(kDefaultExtensions[productIndex(m_doc->m_nProductType)] + 1);
        const QString pattern = QStringLiteral("*") + QLatin1String(kDefaultExtensions[productIndex(m_doc->m_nProductType)]);
        request.filter = QLatin1String(kFilterLabels[productIndex(m_doc->m_nProductType)]) +
                         QStringLiteral(" (%1)|%1|").arg(pattern);
        request.title = m_doc->m_pTexts->Text(TextKey::MainText26);
        name = qb::openFileDialog(request);
        if (name.isEmpty())
            return false;
    }
    name = WithExtension(name, m_doc->m_nProductType);
    const QString oldPath = m_doc->m_strPathName, oldDefault = m_doc->m_strDefaultName;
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
    } else { // a copy: the project keeps its own name
        m_doc->m_strPathName = oldPath;
        m_doc->m_strDefaultName = oldDefault;
    }
    return true;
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
    m_doc->NotifyLanguageSwitched();
    if (m_pView)
        m_pView->OnSettingsChanged();
    if (m_frame)
        m_frame->UpdateMenuTexts();
    return true;
}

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
    if (!bookPropertiesDialog()(doc, answer)) {
        restore();
        return false;
    }
    doc.m_nUndoCount = doc.m_nRedoCount = -1;
    doc.m_nCartNumber1 = doc.m_nCartNumber2 = 0; // the project no longer matches a cart item
    const CLanguageTexts &t = *doc.m_pTexts;
    QString message;
    bool changed = false;
    const bool formatChanged = doc.m_nFormat != oldFormat;
    if (doc.m_nProductType == ProductBook || doc.m_nProductType == ProductCards) {
        if (formatChanged) {
            changed = true;
            message += t.Text(TextKey::WarnungenText9) + QStringLiteral("\n\n");
        }
        if (doc.m_nProductType == ProductBook) {
            doc.m_nPageCount = answer.pageCountText.toInt() / 2 + 1;
            if (doc.m_nPageCount != oldPageCount) {
                changed = true;
                message += t.Text(doc.m_nPageCount > oldPageCount ? TextKey::WarnungenText10 : TextKey::WarnungenText11);
            }
        } else {
            const bool doublePage = doc.m_nFormat >= 0 && doc.m_formats[doc.m_nFormat].m_bDoublePage;
            doc.m_nPageCount = answer.pageCountText.toInt() * (doublePage ? 2 : 1);
        }
    } else if (doc.m_nProductType == ProductCalendar) {
        for (bool c : {formatChanged, doc.m_nStartYear != oldYear, doc.m_nStartMonth != oldMonth})
            if (c) {
                changed = true;
                message += t.Text(TextKey::WarnungenText15);
            }
    }
    if (changed && doc.m_bWarnings && doc.m_nProductType != ProductPoster) {
        const qb::WarningAnswer a = qb::showWarning(message, qb::WarningKind::Confirm);
        if (a.result != 1) {
            doc.m_nFormat = oldFormat;
            doc.m_nPageCount = oldPageCount;
            doc.m_nStartYear = oldYear;
            doc.m_nStartMonth = oldMonth;
            doc.m_bScrapbook = oldScrapbook;
            doc.SetPageSize();
            return false;
        }
        // A ticked box has switched the warnings off and stored that already.
    }
    if (changed || doc.m_nProductType == ProductPoster) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (formatChanged || doc.m_nProductType == ProductPoster)
            doc.ApplyThemeBackgrounds();
        if (formatChanged)
            doc.ScaleObjectsToFormat(oldFormat, doc.m_nFormat);
        if (doc.m_nProductType == ProductCalendar && !formatChanged)
            doc.AssignCalendarDates(doc.m_nFormat, false);
        doc.SetPageSize();
        QApplication::restoreOverrideCursor();
    }
    if (m_pView)
        m_pView->update();
    return true;
}

QString CDrelmoApp::OrderFolder() const
{
    const CLanguageTexts &t = *m_doc->m_pTexts;
    if (m_doc->m_strWorkFolder.isEmpty())
        return QDir(qb::desktop().documentsFolder()).filePath(t.Text(TextKey::MainText23));
    return QDir(m_doc->m_strWorkFolder).filePath(t.Text(TextKey::MainText24));
}

QStringList CDrelmoApp::OnCloseDocument()
{
    const QString folder = OrderFolder();
    if (!m_doc->m_strWorkFolder.isEmpty() && !QDir().mkpath(folder))
        qb::messageBox(m_doc->m_pTexts->Text(TextKey::MessagesStrings35));
    QStringList waiting;
    // The extension test is exact: "X.DQB" is not an order file.
    for (const QFileInfo &fi : QDir(folder).entryInfoList({QStringLiteral("*.dqb")}, QDir::Files, QDir::Name))
        if (fi.fileName().endsWith(QLatin1String(".dqb")))
            waiting << fi.absoluteFilePath();
    if (waiting.isEmpty())
        return waiting;
    const QString first =
        QStringLiteral("Es stehen noch Dateien zur Übermittlung an. Bitte starten Sie jetzt die Datenübermittlung.");
    const QString second = QStringLiteral("Bei Abbruch der Datenübertragung können wir Ihren Auftrag nicht bearbeiten.");
    // OK is "Daten übertragen", Cancel "Abbruch" and then "Programm beenden".
    bool send = qb::messageBox(first, QString(), qb::MsgButtons::OkCancel, qb::MsgIcon::Warning) == qb::MsgResult::Ok;
    if (!send)
        send = qb::messageBox(second, QString(), qb::MsgButtons::OkCancel, qb::MsgIcon::Warning) == qb::MsgResult::Ok;
    if (send)
        qb::orderSender().sendOrderFiles(waiting);
    return waiting;
}
