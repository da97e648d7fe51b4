// The designer's first start on a new home, in the desktop's language: the
// program started with nothing in its settings, its menus and the folders it
// makes for good named in the language of LANG; a locale without a language
// file starts in the first language and stores no choice.
//
// Each start is a program of its own: the test runs its own executable for
// one case with the locale and a new home, as a desktop starts the program.
#include "ChildReport.h"
#include "DesignerFixture.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "app/MainFrame.h"
#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>

#include <cstdio>
#include <map>
#include <sstream>

namespace {

const char *const kChild = "QB_FIRST_START_CHILD";

// The start itself, run only inside the program the test below starts. Its
// home and settings are new (the fixture's), and unlike the other designer
// tests nothing is written to the settings before the program starts.
class FirstStartChild : public qbtest::DesignerTest {
protected:
    void SetUp() override { qbtest::DocTest::SetUp(); }
};

TEST_F(FirstStartChild, Report)
{
    if (!qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "started by FirstStart.TakesTheDesktopsLanguage";
    ASSERT_TRUE(QDir(qpath("config")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    qbtest::ModalDriver driver; // the product wizard the first start shows is cancelled
    ASSERT_NO_FATAL_FAILURE(startDesigner({QStringLiteral("/buch")}));
    QTest::qWait(300);
    QStringList menus;
    for (QAction *a : frame()->menuBar()->actions())
        menus << a->text();
    const QDir documents(qb::desktop().documentsFolder());
    std::printf("menus=%s\n", menus.join(QLatin1Char('|')).toUtf8().constData());
    std::printf("folders=%s\n",
                documents.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name).join(QLatin1Char('|')).toUtf8().constData());
    std::printf("orders=%s\n", QFileInfo(doc().OrderFolder()).fileName().toUtf8().constData());
    std::printf("language=%s\n",
                qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("language")).toUtf8().constData());
    std::fflush(stdout);
}

TEST(FirstStart, TakesTheDesktopsLanguage)
{
    if (qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP();
    const struct {
        const char *lang;
        const char *menus, *folders, *orders, *stored;
    } cases[] = {
        {"en_GB.UTF-8", "&File|&Edit|&Order|&Help", "quenbrook projects", "Orders", "2057"},
        {"de_DE.UTF-8", "&Datei|&Bearbeiten|B&estellen|&Hilfe", "quenbrook Projekte", "Bestellungen", "1031"},
        // No language file for it: the first language, and no choice is stored.
        {"fr_FR.UTF-8", "&Datei|&Bearbeiten|B&estellen|&Hilfe", "quenbrook Projekte", "Bestellungen", ""},
    };
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lang);
        const auto r = qbtest::run(std::string(kChild) + "=1 QB_TEST_OWN_LOCALE=1 LC_ALL= LC_MESSAGES= LANGUAGE= LANG=" + c.lang + " " +
                                   qbtest::shellQuote(self) + " --gtest_filter=FirstStartChild.Report 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        std::map<std::string, std::string> seen = qbtest::reportedValues(r.out);
        EXPECT_EQ(seen["menus"].substr(0, std::string(c.menus).size()), c.menus) << r.out;
        EXPECT_EQ(seen["folders"], c.folders);
        EXPECT_EQ(seen["orders"], c.orders);
        EXPECT_EQ(seen["language"], c.stored);
    }
}

} // namespace
