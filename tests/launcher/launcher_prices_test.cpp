// The launcher's "Produkte und Preise" clicked on its window: the language's
// price page opens in the desktop's browser, and where no program can show it
// the user is told so in the language, as the designer's Help tells it, the
// page named as the products and prices page, not as a help page.
#include "app/QtTestApp.h"

#include "launcher/StarterDlg.h"
#include "launcher/StarterWidgets.h"
#include "platform/DataFolder.h"
#include "platform/Desktop.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Opens nothing, or everything, and records what it was asked.
class Browser : public qb::Desktop {
public:
    bool present = true;
    QList<QUrl> asked;
    bool openAddress(const QUrl &address) override
    {
        asked << address;
        return present;
    }
};

TEST(LauncherPrices, ThePricePageOpensOrTheUserIsToldWhyNot)
{
    struct Row {
        int language;
        const char *folder;
        bool browser;
        const char *told; // the start of the message; null: none
    } rows[] = {
        {1031, "Deutsch", true, nullptr},
        {1031, "Deutsch", false, "Kein Programm auf diesem Rechner kann die Seite mit den Produkten und Preisen öffnen."},
        {2057, "English", false, "No program on this computer can open the products and prices page."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.folder + std::string(row.browser ? " with" : " without") + " a browser");
        qb::Profile::reset();
        QFile::remove(qb::Profile::profilePath());
        qb::Profile::reset();
        // The start-up check asks a closed port.
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("UpdateServer"), QStringLiteral("127.0.0.1:1"));
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), row.language);
        qb::setDataFolder(QStringLiteral(QB_SOURCE_DIR "/data"));
        qb::clearShownMessages();
        CStarterDlg::s_nUpdateDelayMs = 0;
        Browser browser;
        browser.present = row.browser;
        qb::setDesktop(&browser);
        {
            CStarterDlg dlg;
            dlg.m_pUpdateThread->wait();
            QCoreApplication::processEvents();
            dlg.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            auto *prices = dlg.findChild<QAbstractButton *>(QStringLiteral("prices"));
            ASSERT_TRUE(prices && prices->isVisible());
            QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              prices->mapTo(&dlg, prices->rect().center()));
        }
        qb::setDesktop(nullptr);
        const QString page = QStringLiteral(QB_SOURCE_DIR "/data/res/%1/videos.html").arg(QLatin1String(row.folder));
        ASSERT_EQ(browser.asked.size(), 1);
        EXPECT_EQ(QFileInfo(browser.asked[0].toLocalFile()).canonicalFilePath(), QFileInfo(page).canonicalFilePath());
        if (!row.told) {
            EXPECT_TRUE(qb::shownMessages().empty());
            continue;
        }
        ASSERT_EQ(qb::shownMessages().size(), 1u);
        const QString told = qb::shownMessages()[0].text;
        EXPECT_TRUE(told.startsWith(QString::fromUtf8(row.told))) << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1Char('\n'))) << "the path on a line of its own";
        EXPECT_FALSE(told.contains(QStringLiteral("/n"))) << told.toStdString();
        EXPECT_TRUE(told.endsWith(QStringLiteral("videos.html"))) << "the page to open by hand";
    }
    qb::Profile::reset();
}

// The same message in the launcher's own message box: over the launcher's
// window, not at the screen's corner, and titled with the program's name, not
// with the name of its executable.
TEST(LauncherPrices, TheMessageStandsOverTheLauncherUnderTheProgramsName)
{
    qb::Profile::reset();
    QFile::remove(qb::Profile::profilePath());
    qb::Profile::reset();
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("UpdateServer"), QStringLiteral("127.0.0.1:1"));
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 1031);
    qb::setDataFolder(QStringLiteral(QB_SOURCE_DIR "/data"));
    CStarterDlg::s_nUpdateDelayMs = 0;
    Browser browser;
    browser.present = false;
    qb::setDesktop(&browser);
    launcher::installWidgetDialogs();
    QString title;
    QPoint boxCentre, launcherCentre;
    bool seen = false;
    {
        CStarterDlg dlg;
        dlg.m_pUpdateThread->wait();
        QCoreApplication::processEvents();
        dlg.move(300, 200);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        launcherCentre = dlg.frameGeometry().center();
        // The box runs its own loop: looked at and closed from inside it.
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || seen)
                return;
            seen = true;
            title = box->windowTitle();
            boxCentre = box->frameGeometry().center();
            box->accept();
        });
        look.start(50);
        auto *prices = dlg.findChild<QAbstractButton *>(QStringLiteral("prices"));
        ASSERT_TRUE(prices && prices->isVisible());
        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier, prices->mapTo(&dlg, prices->rect().center()));
        (void)QTest::qWaitFor([&] { return seen; }, 5000); // judged below
    }
    qb::setDesktop(nullptr);
    qb::setMessageHandler(nullptr);
    qb::Profile::reset();
    ASSERT_TRUE(seen) << "a message box was shown";
    EXPECT_EQ(title, QStringLiteral("quenbrookweb"));
    EXPECT_LE((boxCentre - launcherCentre).manhattanLength(), 40)
        << boxCentre.x() << "," << boxCentre.y() << " against " << launcherCentre.x() << "," << launcherCentre.y();
}

} // namespace
