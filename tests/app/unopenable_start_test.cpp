// The designer started on a file it cannot open, as the launcher's "open
// project" starts it: the message box says why in the interface's language,
// and once it is answered the launcher comes back for the user to choose
// again, instead of the program vanishing.
#include "DesignerFixture.h"
#include "ModalDriver.h"

#include "app/DrelmoApp.h"
#include "app/ProgramSeams.h"
#include "platform/Desktop.h"
#include "platform/Profile.h"

#include <QFile>
#include <QMessageBox>
#include <QTest>

namespace {

class UnopenableStart : public qbtest::DesignerTest {
protected:
    void TearDown() override
    {
        qb::setDesktop(nullptr);
        qbtest::DesignerTest::TearDown();
    }
    QString writeFile(const char *name, const QByteArray &bytes)
    {
        QFile f(qpath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

TEST_F(UnopenableStart, TheReasonSpeaksTheLanguageAndTheLauncherComesBack)
{
    // A book project cut off after its first bytes, and a file that is no
    // project at all; each in German and in English.
    const QString cut = writeFile("urlaub.qgb", QByteArray("\xff\xfe\xff\x04", 4));
    const QString notes = writeFile("notizen.txt", "Einkaufsliste");
    const struct {
        int languageId;
        QString file;
        const char *says;     // the reason, in the interface's words
        const char *notSays;  // what the other language would say
    } rows[] = {
        {1031, cut, "(die Datei endet, bevor ihre Daten vollständig sind)", "the file ends"},
        {2057, cut, "(the file ends before its data is complete)", "Datei endet"},
        {1031, notes, "ist kein Projekt dieses Programms", "not a project"},
        {2057, notes, "is not a project of this program", "kein Projekt"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.says);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), row.languageId);
        qbtest::RecordingDesktop desktop;
        qb::setDesktop(&desktop);
        qbtest::NoSplash noSplash;
        qbtest::ModalDriver driver;
        QString shown;
        QStringList startedWhileShown;
        driver.then("QMessageBox", [&](QWidget *w) {
            shown = static_cast<QMessageBox *>(w)->text();
            startedWhileShown = desktop.started;
            QTest::keyClick(w, Qt::Key_Return);
        });
        CDrelmoApp app;
        EXPECT_FALSE(qb::startProgram(app, {row.file}, true));
        EXPECT_TRUE(shown.contains(row.file)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(row.says))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QString::fromUtf8(row.notSays))) << shown.toStdString();
        // The endings it names are those of projects; photo prints have no project file.
        EXPECT_FALSE(shown.contains(QLatin1String(".qfo"))) << shown.toStdString();
        // The launcher comes once the message is read, not over it.
        EXPECT_TRUE(startedWhileShown.isEmpty());
        EXPECT_EQ(desktop.started, QStringList{CDrelmoApp::LauncherPath()});
        EXPECT_EQ(app.MainWindow() && app.MainWindow()->isVisible(), false);
        qb::setDesktop(nullptr);
    }
}

// A start that comes up starts no launcher beside it.
TEST_F(UnopenableStart, AStartThatComesUpStartsNoLauncher)
{
    qbtest::RecordingDesktop desktop;
    qb::setDesktop(&desktop);
    startDesigner({QStringLiteral("/buch")});
    EXPECT_TRUE(frame()->isVisible());
    EXPECT_EQ(desktop.started, QStringList());
}

} // namespace
