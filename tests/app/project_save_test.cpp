// A book saved with Ctrl+S in the running designer, as a user saves it: the
// warning after the save with its box "switch warnings off" ticked and closed,
// and a save that cannot be written, told in the interface's language.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "app/Warnungen.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

class ProjectSave : public qbtest::DesignerWindow {
protected:
    void TearDown() override
    {
        qb::setFileDialogHandler(nullptr);
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("language"), QString());
        DesignerWindow::TearDown();
    }
    // Ctrl+S on a new project, the name asked for answered with path.
    void saveAs(const QString &path)
    {
        qb::setFileDialogHandler([path](const qb::FileDialogRequest &) { return path; });
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
        QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
        QTest::qWait(50);
    }
};

// Ticked in the warning after the save, "switch warnings off" holds for the
// rest of the run and for the next start.
TEST_F(ProjectSave, WarningsSwitchedOffAfterTheSaveStayOffAtTheNextStart)
{
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Warnungen"), QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(startDesigner({QStringLiteral("/buch")}));
    ASSERT_TRUE(doc().m_bWarnings);
    qbtest::ModalDriver driver;
    bool ticked = false;
    driver.then("CWarnungen", [&](QWidget *w) {
        auto *box = static_cast<CWarnungBase *>(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        clickIn(box, box->CheckBox(), QPoint(6, box->CheckBox()->height() / 2));
        ticked = box->CheckBox()->isChecked();
        clickIn(box, box->OkButton());
    });
    const QString project = qpath("Reise.qgb");
    ASSERT_NO_FATAL_FAILURE(saveAs(project));
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.saw("CWarnungen") && driver.steps.empty(); }, 10000))
        << driver.seen.join(',').toStdString();
    ASSERT_TRUE(ticked);
    EXPECT_TRUE(QFileInfo::exists(project));
    EXPECT_FALSE(doc().m_bWarnings);
    EXPECT_EQ(qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("Warnungen")), QStringLiteral("0"));

    // The next start reads the setting back; saving again asks nothing.
    frame()->close();
    m_app.reset();
    ASSERT_NO_FATAL_FAILURE(startDesigner({project}));
    EXPECT_FALSE(doc().m_bWarnings);
    doc().SetModifiedFlag();
    frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
    QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc().IsModified(); }, 5000)) << "Ctrl+S saved the book";
    EXPECT_EQ(driver.seen, QStringList{QStringLiteral("CWarnungen")});
}

// A save into a folder that is not there: the user is told in the
// interface's language which file could not be saved and why.
TEST_F(ProjectSave, AFailedSaveIsToldInTheInterfacesLanguage)
{
    struct Case {
        int language;
        const char *said;
    } cases[] = {
        {1031, "Die Datei \"%1\" kann nicht gespeichert werden.\nDer Ordner ist nicht vorhanden."},
        {2057, "The file \"%1\" cannot be saved.\nThe folder does not exist."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), c.language);
        ASSERT_NO_FATAL_FAILURE(start("/buch"));
        const QString project = qpath("nicht da/Reise.qgb");
        ASSERT_NO_FATAL_FAILURE(saveAs(project));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_messages.isEmpty(); }, 5000));
        EXPECT_EQ(m_messages, QStringList{QString::fromUtf8(c.said).arg(project)});
        EXPECT_FALSE(QFileInfo::exists(project));
        EXPECT_TRUE(doc().IsModified() || !doc().m_bSavedOnce) << "the project is not taken for saved";
        doc().SetModifiedFlag(false);
        m_messages.clear();
        frame()->close();
        m_app.reset();
    }
}

} // namespace
