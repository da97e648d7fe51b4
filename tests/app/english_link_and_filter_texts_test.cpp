// The designer in English shows no German when a link cannot be opened (the
// wizard's designs link clicked on a desktop where nothing opens addresses)
// nor when a poster's picture is missing and asked for again.
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "platform/CommandTarget.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "view/HyperLink.h"
#include "wizards/WizardSheet.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

using qbtest::DesignerWindow;

// No browser or default program takes the address.
class NoOpenerDesktop : public qb::Desktop {
public:
    // Records each address and reports failure, so a click on a link takes the path that tells the
    // user it cannot be reached.
    bool openAddress(const QUrl &address) override
    {
        asked << address;
        return false;
    }
    QList<QUrl> asked;
};

TEST_F(DesignerWindow, EnglishUnreachableLinkSaysSoInEnglish)
{
    ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 2057));
    start("/buch");
    ASSERT_EQ(doc().m_pTexts->LanguageFolder(doc().m_nLanguage), QLatin1String("English"));
    NoOpenerDesktop desktop;
    qb::setDesktop(&desktop);
    int clicked = 0;
    qbtest::ModalDriver driver;
    driver.then("CAssisten_Buch", [&](QWidget *w) {
        auto *sheet = qobject_cast<CWizardSheet *>(w);
        ASSERT_TRUE(sheet);
        // The search stops after the first page with a visible link, but every visible link on
        // that page is clicked, so later checks compare with the count instead of expecting one.
        for (int i = 0; i < sheet->PageCount() && clicked == 0; ++i) {
            sheet->SetActivePage(i);
            QApplication::processEvents();
            for (CHyperLink *link : sheet->GetActivePage()->findChildren<CHyperLink *>()) {
                if (!link->isVisible())
                    continue;
                // The click goes to the sheet's window, so the link's centre is mapped into the
                // sheet's coordinates.
                QTest::mouseClick(sheet->windowHandle(), Qt::LeftButton, {}, link->mapTo(sheet, link->rect().center()));
                ++clicked;
            }
        }
        sheet->EndSheet(CWizardSheet::kResultCancel);
    });
    // The wizard asks first whether to start anew: yes.
    QStringList notes;
    qb::setMessageHandler([&](const qb::MsgRequest &r) {
        // Only plain OK messages count as notes; the question about starting anew is answered but
        // left out, which lets the notes match the clicks one to one.
        if (r.buttons == qb::MsgButtons::Ok)
            notes << r.text;
        return r.buttons == qb::MsgButtons::Ok ? qb::MsgResult::Ok : qb::MsgResult::Yes;
    });
    frame()->OnCommand(ID_WIZARD);
    // The desktop is a local object, so it is withdrawn before any assertion below can leave the
    // test.
    qb::setDesktop(nullptr);
    ASSERT_TRUE(driver.steps.empty()) << "the wizard opened";
    ASSERT_GE(clicked, 1) << "the wizard's designs link";
    EXPECT_EQ(desktop.asked.size(), qsizetype(clicked));
    ASSERT_EQ(notes.size(), clicked) << qPrintable(notes.join('\n'));
    for (const QString &m : notes) {
        EXPECT_TRUE(m.startsWith(QLatin1String("The link cannot be reached:\n\n"))) << qPrintable(m);
        EXPECT_FALSE(m.contains(QLatin1String("nicht"))) << qPrintable(m);
    }
}

TEST_F(DesignerWindow, EnglishPosterAsksForItsMissingPictureInEnglish)
{
    ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 2057));
    start("/poster");
    ASSERT_EQ(doc().m_pTexts->LanguageFolder(doc().m_nLanguage), QLatin1String("English"));
    ASSERT_TRUE(placePhoto(QStringLiteral("plakat.jpg"), Qt::red, QPointF(doc().m_nPageWidth / 2.0, doc().m_nPageHeight / 2.0)));
    const QString project = qpath("plakat-englisch");
    QString saved;
    qb::setFileDialogHandler([&](const qb::FileDialogRequest &r) { return r.save ? project : QString(); });
    frame()->OnCommand(ID_FILE_SAVE_AS);
    // The path given to the dialog has no extension, so the name actually used is read back from
    // the document.
    saved = doc().m_strPathName;
    ASSERT_TRUE(QFileInfo::exists(saved)) << qPrintable(saved);
    // The picture and any copy the project keeps of it are gone.
    ASSERT_TRUE(QFile::remove(qpath("plakat.jpg")));
    // The folder beside the project that bears its name without the last suffix goes too, so no
    // copy in it can replace the deleted picture.
    const QFileInfo info(saved);
    QDir(info.absolutePath() + QLatin1Char('/') + info.completeBaseName()).removeRecursively();

    QStringList filters;
    qb::setFileDialogHandler([&](const qb::FileDialogRequest &r) {
        if (r.save)
            return QString();
        filters << r.filter;
        // The request is already appended here: size 1 is the project's dialog, and size 2, the
        // picture's, gets an empty answer, which cancels it.
        return filters.size() == 1 ? saved : QString(); // the project, then no new place for the picture
    });
    // Messages from the start and the save are dropped, so those checked below come from opening.
    m_messages.clear();
    frame()->OnCommand(ID_FILE_OPEN);
    ASSERT_EQ(filters.size(), 2) << qPrintable(filters.join('\n'));
    EXPECT_TRUE(filters[1].startsWith(QLatin1String("All pictures("))) << qPrintable(filters[1]);
    EXPECT_TRUE(filters[1].contains(QLatin1String("|All files|*.*|"))) << qPrintable(filters[1]);
    ASSERT_FALSE(m_messages.isEmpty());
    // Matches whole words in this exact case only.
    const QRegularExpression german(QStringLiteral("\\b(Alle|Bilder|Dateien|Foto|wurde|nicht|Klicken)\\b"));
    for (const QString &s : QStringList{filters[1], m_messages.join('\n')})
        EXPECT_FALSE(german.match(s).hasMatch()) << qPrintable(s);
}

} // namespace
