// The designer in English shows no German in its file dialogs and notes:
// opening and saving a project, the external program of the settings, the
// background pane's own picture, and the note after saving a book that its
// pictures must stay where they are.
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "app/DlgPreferences.h"
#include "panels/DlgHGB.h"
#include "platform/CommandTarget.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/Warning.h"

#include <QAbstractButton>
#include <QRegularExpression>

namespace {

using qbtest::DesignerWindow;

TEST_F(DesignerWindow, EnglishFileDialogsAndNotesShowNoGerman)
{
    ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 2057));
    start("/buch");
    ASSERT_EQ(doc().m_pTexts->LanguageFolder(doc().m_nLanguage), QLatin1String("English"));
    // What each dialog offers, by the action that opened it.
    QStringList shown;
    QString action;
    // Save As names a file, so the book is saved and its note shows (and is confirmed).
    qb::setFileDialogHandler([&](const qb::FileDialogRequest &r) {
        shown << action + QLatin1String(": ") + r.filter;
        return r.save ? qpath("album.qgb") : QString();
    });
    qbtest::ModalDriver driver;
    action = QStringLiteral("open");
    frame()->OnCommand(ID_FILE_OPEN);
    qb::clearShownWarnings();
    doc().m_bWarnings = true;
    action = QStringLiteral("save as");
    frame()->OnCommand(ID_FILE_SAVE_AS);
    ASSERT_EQ(qb::shownWarnings().size(), 1);
    const QString note = QStringLiteral("note: ") + qb::shownWarnings()[0].message;

    action = QStringLiteral("external program");
    driver.then("CDlgPreferences", [&](QWidget *w) {
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
            if (b->text() == doc().m_pTexts->Text(TextKey::attitudeText10)) {
                const QPoint at = w->mapFromGlobal(b->mapToGlobal(b->rect().center()));
                QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            }
        static_cast<QDialog *>(w)->reject();
    });
    frame()->OnCommand(ID_SETTINGS);

    action = QStringLiteral("own background");
    m_view->GoToPage(2);
    auto *backgrounds = frame()->findChild<CDlgHGB *>();
    ASSERT_TRUE(backgrounds);
    if (!backgrounds->isVisible()) {
        for (int pane = 0; pane < 10 && !backgrounds->isVisible(); ++pane)
            if (paneSwitch(pane))
                click(paneSwitch(pane));
    }
    ASSERT_TRUE(backgrounds->OwnBackgroundButton()->isVisible());
    click(backgrounds->OwnBackgroundButton());
    ASSERT_EQ(shown.size(), 4) << qPrintable(shown.join('\n'));
    shown << note;

    const QRegularExpression german(QStringLiteral("\\b(Buch|Bilder?|Alle|Dateien|Programme?|Externe|Bitte|verschieben|Fotobuch)\\b"));
    for (const QString &s : shown)
        EXPECT_FALSE(german.match(s).hasMatch()) << qPrintable(s);
}

} // namespace
