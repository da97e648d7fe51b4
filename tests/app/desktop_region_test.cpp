// The designer on a desktop of a region, started as the desktop starts it:
// a customer's first order starts in the desktop's region where the shop
// ships there (a British desktop's in the United Kingdom, an Austrian one's
// in Austria), else in the first country as before; File > Open writes a
// file's date as the desktop writes dates where it speaks the program's
// language (a British desktop's day before its month).
//
// Each start is a program of its own: the test runs its own executable for
// one case with the locale and a new home, as a desktop starts the program.
#include "ChildReport.h"
#include "FileDialogPick.h"
#include "ModalDriver.h"
#include "OrderWizardWalk.h"
#include "QtTestApp.h"

#include "app/MainFrame.h"
#include "platform/CommandTarget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>

#include <cstdio>
#include <map>

namespace {

const char *const kChild = "QB_DESKTOP_REGION_CHILD";

// The start itself, run only inside the program the test below starts: the
// language is the desktop's, as on a first start; no order was made before.
class DesktopRegionChild : public qbtest::OrderWizardWindow {};

TEST_F(DesktopRegionChild, Report)
{
    if (!qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "started by DesktopRegion.FirstOrderAndFileDates";
    rememberAddress();
    ASSERT_FALSE(qb::Profile::contains(QStringLiteral("Bestellung"), QStringLiteral("Land")));
    const QString folder = qpath("projekte");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/urlaub.qgb");
    ASSERT_TRUE(qbtest::writeFileChangedAt(file, QDateTime(QDate(2025, 3, 5), QTime(10, 30))));
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    qb::setMessageHandler([](const qb::MsgRequest &r) {
        return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::No
                                                                                             : qb::MsgResult::Ok;
    });

    QString country;
    {
        // One driver at a time answers the windows: this one goes before File > Open's.
        qbtest::ModalDriver driver;
        ASSERT_TRUE(inTheOrderWizard(driver, [&](CBestellen &sheet) {
            for (int i = 0; i < 3 && sheet.GetActiveIndex() < 1; ++i)
                next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 1) << "the address page";
            auto *land = sheet.GetActivePage()->findChild<QComboBox *>(QStringLiteral("1015"));
            ASSERT_TRUE(land && land->isVisible());
            country = land->currentText();
        }, 60000));
    }

    QString date;
    if (qEnvironmentVariableIsSet("QB_DESKTOP_REGION_DATE")) {
        qbtest::ModalDriver files;
        files.then("QFileDialog", [&](QWidget *w) {
            auto *dialog = static_cast<QFileDialog *>(w);
            date = qbtest::dateShownFor(dialog, folder, file);
            dialog->reject();
        });
        chooseMenuCommand(ID_FILE_OPEN);
        ASSERT_TRUE(QTest::qWaitFor([&] { return files.steps.empty(); }, 30000)) << files.seen.join(',').toStdString();
    }
    std::printf("country=%s\n", country.toUtf8().constData());
    std::printf("date=%s\n", date.toUtf8().constData());
    std::fflush(stdout);
    doc().SetModifiedFlag(false);
}

TEST(DesktopRegion, FirstOrderAndFileDates)
{
    if (qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP();
    // The date as the desktop's locale writes it: for the British desktop
    // "05/03/2025 10:30", where English at large writes "3/5/25 10:30 AM".
    const QDateTime when(QDate(2025, 3, 5), QTime(10, 30));
    const struct {
        const char *lang;
        const char *country;
        bool desktopsDate; // File > Open looked at: the program speaks the desktop's language
    } cases[] = {
        {"en_GB.UTF-8", "United Kingdom", true},
        {"de_AT.UTF-8", "Österreich", false},
        {"de_DE.UTF-8", "Deutschland", false},
        // A region the shop does not ship to: the first country, as before
        // (the program speaks its first language, German).
        {"en_US.UTF-8", "Deutschland", false},
    };
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lang);
        const auto r = qbtest::run(std::string(kChild) + "=1 " + (c.desktopsDate ? "QB_DESKTOP_REGION_DATE=1 " : "") + "QB_TEST_OWN_LOCALE=1 QB_TEST_LOCALE= LC_ALL= LC_MESSAGES= LC_TIME= LANGUAGE= LANG=" +
                                   c.lang + " " + qbtest::shellQuote(self) + " --gtest_filter=DesktopRegionChild.Report 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        std::map<std::string, std::string> seen = qbtest::reportedValues(r.out);
        EXPECT_EQ(seen["country"], c.country) << r.out;
        if (c.desktopsDate) {
            const QString locale = QString::fromLatin1(c.lang).section(QLatin1Char('.'), 0, 0);
            EXPECT_EQ(seen["date"], QLocale(locale).toString(when, QLocale::ShortFormat).toStdString()) << r.out;
        }
    }
}

} // namespace
