// The CD writing dialog on the offscreen platform over the file-backed drive:
// what the customer reads for each drive and medium, an order burnt through
// the dialog (read back by isoinfo), and a failed burn that keeps the orders
// on the transfer list.
#include "../pages/DocFixture.h"
#include "app/QtTestApp.h"
#include "app/WindowTexts.h"

#include "platform/LanguageTexts.h"

#include "support/FakeDrive.h"
#include "transfer/BurnDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

using burn::FakeDrive;
using burn::FakeDriveAccess;

namespace {

// Each test runs on a fresh document made active in SetUp, with one waiting order on disk, a
// folder of two files plus its .dqb file. dialog() then builds the dialog over a file-backed
// drive. Tests set m_nNeededBytes and m_strItems before calling OnInitDialog(), since the first
// medium check has already run and logged its verdict when that call returns.
class BurnDialogTest : public qbtest::DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        m_doc = makeDoc();
        setActiveDocument(m_doc.get());
        // text() dereferences m_pTexts without a check, so a document without texts ends the test
        // here and its body is not run.
        ASSERT_TRUE(m_doc->m_pTexts);
        orders = path("Bestellungen");
        // The sizes differ on purpose: 70000 bytes fill 34 sectors of 2048 and part of a 35th,
        // while 1234 bytes stay below a single sector.
        qbtest::writeFile(orders + "/Kalender 77/Monat 1.jpg", std::string(70000, 'm'));
        qbtest::writeFile(orders + "/Kalender 77/Monat 2.jpg", std::string(1234, 'n'));
        qbtest::writeFile(orders + "/Kalender 77.dqb", std::string(900, 'k'));
        items = {QString::fromStdString(orders + "/Kalender 77"), QString::fromStdString(orders + "/Kalender 77.dqb")};
        // 20000 sectors of 2048 bytes are 40,960,000 bytes; the room computed and the "39,1 MB"
        // expected in the medium check test both follow from this number.
        opts.capacitySectors = 20000;
    }
    void TearDown() override
    {
        // The active document is a raw pointer to m_doc, so it is cleared before m_doc is
        // destroyed.
        setActiveDocument(nullptr);
        m_doc.reset();
        DocTest::TearDown();
    }

    // Replaces the fixture's drive, and the dialog reaches that drive through a raw pointer. A
    // dialog from an earlier call must therefore be gone before the next call; the tests keep each
    // one in its own loop body or block.
    std::unique_ptr<CBurn_Dialog> dialog(FakeDrive::Options o)
    {
        drive = std::make_unique<FakeDrive>(path("disc.img"), o);
        auto access = std::make_unique<FakeDriveAccess>();
        access->add("/dev/sr0", drive.get());
        auto dlg = std::make_unique<CBurn_Dialog>(nullptr, std::move(access));
        dlg->Engine().setPollInterval(5);
        return dlg;
    }
    QString text(TextKey key) const { return m_doc->m_pTexts->Text(key); }
    // Runs the event loop until the burn has ended.
    static bool waitFinished(CBurn_Dialog &dlg)
    {
        // Burning goes on only while events are processed, so the loop pumps them in slices of up
        // to 20 ms. m_bFinished is set after a failed burn too: true means ended, not succeeded,
        // and false means that 60 seconds ran out.
        QElapsedTimer t;
        t.start();
        while (!dlg.m_bFinished && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return dlg.m_bFinished;
    }

    std::unique_ptr<CDrelmoDoc> m_doc;
    // Owned here and not by the dialog, so that a test can change the medium or read the recorded
    // sectors while the dialog is open and after it has closed.
    std::unique_ptr<FakeDrive> drive;
    FakeDrive::Options opts;
    std::string orders;
    QStringList items;
};

TEST_F(BurnDialogTest, MachineWithoutDrivesShowsTheNoWriterMessage)
{
    // The machine's own scan over a device folder without optical drives, in
    // both shipped languages.
    for (int language : {0, 1}) {
        ASSERT_TRUE(m_doc->m_pTexts->Load(language));
        qbtest::TempDir devices;
        CBurn_Dialog dlg(nullptr, std::make_unique<burn::SgDriveAccess>(devices.path().string()));
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.DriveList()->count(), 0);
        QString message = text(TextKey::CDBurnText13);
        // A text that equals the name of its own key counts as missing from the language file.
        EXPECT_NE(message, QStringLiteral("CDBurnText13")) << "language " << language << " has no text";
        EXPECT_EQ(dlg.LogText().trimmed(), message);
        EXPECT_FALSE(dlg.BurnButton()->isEnabled());
        EXPECT_EQ(dlg.BurnButton()->text(), text(TextKey::CDBurnText5));
        EXPECT_EQ(dlg.CancelButton()->text(), text(TextKey::ButtonCancel));
        EXPECT_TRUE(dlg.PercentLabel()->text().endsWith(QLatin1String(" 0%"))) << dlg.PercentLabel()->text().toStdString();
    }
    EXPECT_TRUE(m_doc->m_pTexts->Load(0));
}

// The hint to choose the writer stands whole between the header band and the
// drive box it speaks of, in both shipped languages: none of its lines is
// drawn under the box, where only its last words would show.
TEST_F(BurnDialogTest, WriterHintStandsWholeAboveTheDriveBox)
{
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(m_doc->m_pTexts->Load(language));
        qbtest::TempDir devices;
        CBurn_Dialog dlg(nullptr, std::make_unique<burn::SgDriveAccess>(devices.path().string()));
        dlg.OnInitDialog();
        dlg.show();
        QCoreApplication::processEvents();
        // simplified() turns line breaks and runs of spaces into single spaces, so the hint can be
        // compared with its drawn lines joined by one space, however it was wrapped.
        const QString hint = text(TextKey::CDBurnText3).simplified();
        QStringList lines;
        for (const auto &[t, at] : qbtest::drawnTextsAt(dlg)) {
            // Other texts of the dialog are passed over. Pieces under four characters are skipped
            // as well, because they could occur inside the hint by chance; a hint wrapped to leave
            // so short a line would fail the comparison below.
            if (!hint.contains(t.simplified()) || t.simplified().size() < 4)
                continue;
            lines << t.simplified();
            EXPECT_GT(at.y(), 79) << t.toStdString() << " lies in the header band";
            EXPECT_LT(at.y(), dlg.DriveList()->y()) << t.toStdString() << " lies under the drive box";
        }
        EXPECT_EQ(lines.join(QLatin1Char(' ')), hint) << "the hint is not drawn whole";
    }
    EXPECT_TRUE(m_doc->m_pTexts->Load(0));
}

TEST_F(BurnDialogTest, MediumCheckDecidesWhetherBurningMayStart)
{
    const quint64 room = quint64(opts.capacitySectors) * 2048;
    struct Case {
        const char *what;
        uint16_t profile;
        bool writer;
        quint64 needed;
        // The first line expected in the log. A drive that only reads gets the same text as a
        // machine without drives, and a finalized disc the same as one with too little room.
        TextKey said;
        bool burnEnabled;
    } cases[] = {
        {"exactly enough room", 0x09, true, room, TextKey::CDBurnText14, true},
        {"one byte too much", 0x09, true, room + 1, TextKey::CDBurnText15, false},
        {"no disc", 0x00, true, 1000, TextKey::CDBurnText12, false},
        {"drive that only reads", 0x09, false, 1000, TextKey::CDBurnText13, false},
        {"finalized disc", 0x08, true, 1000, TextKey::CDBurnText15, false},
    };
    for (const Case &c : cases) {
        FakeDrive::Options o = opts;
        o.profile = c.profile;
        o.writer = c.writer;
        auto dlg = dialog(o);
        dlg->m_nNeededBytes = c.needed;
        dlg->OnInitDialog();
        ASSERT_EQ(dlg->DriveList()->count(), 1);
        EXPECT_EQ(dlg->DriveList()->itemText(0), QStringLiteral("/dev/sr0: QBFAKE File Recorder 1.0")) << c.what;
        QStringList log = dlg->LogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(log.isEmpty()) << c.what;
        // Only the first line is compared, because a disc with too little room adds a second line
        // with the sizes.
        EXPECT_EQ(log[0], text(c.said)) << c.what;
        EXPECT_EQ(dlg->BurnButton()->isEnabled(), c.burnEnabled) << c.what;
        EXPECT_EQ(dlg->m_bMediumAccepted, c.burnEnabled) << c.what;
    }

    // Too little room: the sizes follow in MB.
    {
        auto dlg = dialog(opts);
        // 50 * 1048576 bytes are needed against 40,960,000 available. 40,960,000 / 1048576 is
        // 39.06, shown as 39,1: the MB here are units of 1048576 bytes, written with a decimal
        // comma.
        dlg->m_nNeededBytes = 50u * 1024 * 1024;
        dlg->OnInitDialog();
        QStringList log = dlg->LogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(log.size(), 2);
        EXPECT_EQ(log[1], QStringLiteral("Benötigt: 50,0 MB, verfügbar: 39,1 MB"));
    }

    // A disc put in later is accepted by the periodic check, which then stops.
    {
        FakeDrive::Options o = opts;
        o.profile = 0;
        auto dlg = dialog(o);
        dlg->m_nNeededBytes = 1000;
        dlg->OnInitDialog();
        // The timer's handler is called directly, so the test need not wait for a real tick.
        dlg->OnMediumTimer();
        EXPECT_EQ(dlg->LogText().trimmed(), text(TextKey::CDBurnText12)) << "no disc: the check logs nothing more";
        drive->setMedium(0x09);
        dlg->OnMediumTimer();
        EXPECT_TRUE(dlg->BurnButton()->isEnabled());
        EXPECT_TRUE(dlg->LogText().trimmed().endsWith(text(TextKey::CDBurnText14)));
        QString before = dlg->LogText();
        // Once the disc is accepted, a further tick must not log the acceptance a second time.
        dlg->OnMediumTimer();
        EXPECT_EQ(dlg->LogText(), before);
    }
}

TEST_F(BurnDialogTest, BurntOrdersLeaveTheTransferListAndTheDiscHoldsThem)
{
    // The orders sit in slots 3 and 4 of the transfer list but in slots 0 and 7 of the dialog,
    // with a foreign order in slot 0 of the list. Clearing by slot number would remove the wrong
    // entry; only a match by path passes.
    for (int i = 0; i < items.size(); ++i)
        m_doc->m_strTransferFiles[i + 3] = items[i];
    m_doc->m_strTransferFiles[0] = QStringLiteral("/elsewhere/Poster 5.dqb");
    // An order folder packed by an older version still holds the waiting
    // lists' note: the shop gets the order without it, on disc as by upload.
    qbtest::writeFile(orders + "/Kalender 77/.quenbrook-order", "Kalender 77\n2026-06-01\n");

    auto dlg = dialog(opts);
    dlg->m_strItems[0] = items[0];
    dlg->m_strItems[7] = items[1];   // empty items between are skipped
    dlg->m_nNeededBytes = 80000;
    dlg->OnInitDialog();
    ASSERT_TRUE(dlg->BurnButton()->isEnabled());
    // The click only starts the burn and returns. The two checks that follow see the locked
    // controls before waitFinished() lets the burn run to its end.
    dlg->BurnButton()->click();
    EXPECT_FALSE(dlg->CancelButton()->isEnabled());
    EXPECT_FALSE(dlg->DriveList()->isEnabled());
    ASSERT_TRUE(waitFinished(*dlg));

    QStringList log = dlg->LogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The whole log is compared, so an extra line, a missing one or a changed order fails.
    EXPECT_EQ(log, (QStringList{text(TextKey::CDBurnText14), text(TextKey::CDBurnText7), text(TextKey::CDBurnText8),
                                text(TextKey::CDBurnText9)}));
    EXPECT_EQ(dlg->PercentLabel()->text(), QStringLiteral("Fertiggestellt: 100%"));
    EXPECT_EQ(dlg->BurnButton()->text(), text(TextKey::ButtonFinish));
    EXPECT_TRUE(dlg->BurnButton()->isEnabled());
    EXPECT_FALSE(dlg->CancelButton()->isEnabled());
    EXPECT_TRUE(drive->trayOpen()) << "the disc is ejected for the customer";
    EXPECT_TRUE(m_doc->m_strTransferFiles[3].isEmpty());
    EXPECT_TRUE(m_doc->m_strTransferFiles[4].isEmpty());
    EXPECT_EQ(m_doc->m_strTransferFiles[0], QStringLiteral("/elsewhere/Poster 5.dqb"));

    // Cancel does nothing now; the finish button closes with success.
    dlg->CancelButton()->setEnabled(true);
    // A click on a disabled button has no effect, so Cancel was enabled by hand to reach its
    // handler after the burn.
    dlg->CancelButton()->click();
    EXPECT_EQ(dlg->result(), 0);
    dlg->BurnButton()->click();
    EXPECT_EQ(dlg->result(), int(QDialog::Accepted));
    EXPECT_TRUE(dlg->Engine().project().files().empty());

    auto r = qbtest::run("isoinfo -J -f -i " + qbtest::shellQuote(path("disc.img")) + " 2>&1");
    // 127 is the shell's status for a command it cannot find. The checks on the dialog have run by
    // then; only reading the disc back is skipped.
    if (r.exitCode == 127)
        GTEST_SKIP() << "isoinfo not installed";
    ASSERT_EQ(r.exitCode, 0) << r.out;
    QStringList listed = QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listed.sort();
    // The list is exact, so the .quenbrook-order note written into the folder above must not turn
    // up on the disc.
    EXPECT_EQ(listed, (QStringList{"/Kalender 77", "/Kalender 77.dqb", "/Kalender 77/Monat 1.jpg",
                                   "/Kalender 77/Monat 2.jpg"}));
    // A pipeline ends with the status of its last command, here cmp, so 0 means that the extracted
    // bytes equal the source file.
    auto x = qbtest::run("isoinfo -J -i " + qbtest::shellQuote(path("disc.img")) +
                         " -x '/Kalender 77/Monat 1.jpg' | cmp - " +
                         qbtest::shellQuote(orders + "/Kalender 77/Monat 1.jpg"));
    EXPECT_EQ(x.exitCode, 0) << x.out;
}

TEST_F(BurnDialogTest, FailedBurnKeepsTheOrdersAndReportsFailure)
{
    struct Case {
        const char *what;
        // -1 stands for no write error; with 10 the drive fails at that sector, when the burn is
        // already under way. That case therefore makes no claim about the recorded sectors, while
        // the other two must record none.
        int64_t failAt;
        bool missingItem;
        bool linkOut;
    } cases[] = {
        {"write error", 10, false, false},
        {"an item vanished before the burn", -1, true, false},
        {"a link out of the order folder", -1, false, true},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < items.size(); ++i)
            m_doc->m_strTransferFiles[i] = items[i];
        FakeDrive::Options o = opts;
        o.failWriteAtLba = c.failAt;
        auto dlg = dialog(o);
        dlg->m_strItems[0] = items[0];
        // The missing path goes into the dialog only. The transfer list keeps the real items,
        // which must still be there after the failure.
        dlg->m_strItems[1] = c.missingItem ? QString::fromStdString(orders + "/Fehlt 1.dqb") : items[1];
        std::string link = orders + "/Kalender 77/passwd.jpg";
        if (c.linkOut) {
            ASSERT_EQ(symlink("/etc/passwd", link.c_str()), 0);
        }
        dlg->OnInitDialog();
        dlg->BurnButton()->click();
        ASSERT_TRUE(waitFinished(*dlg)) << c.what;
        if (c.linkOut) {
            EXPECT_TRUE(dlg->LogText().contains(QStringLiteral("passwd.jpg"))) << dlg->LogText().toStdString();
            EXPECT_EQ(drive->recordedSectors(), 0u) << "nothing written for a refused tree";
            // Removed only once the burn has ended, and before a further case could find the link
            // in the shared order folder.
            unlink(link.c_str());
        }
        EXPECT_TRUE(dlg->LogText().contains(text(TextKey::CDBurnText17))) << c.what;
        EXPECT_FALSE(dlg->LogText().contains(text(TextKey::CDBurnText9))) << c.what;
        EXPECT_EQ(m_doc->m_strTransferFiles[0], items[0]) << c.what;
        EXPECT_EQ(m_doc->m_strTransferFiles[1], items[1]) << c.what;
        if (c.missingItem) {
            EXPECT_EQ(drive->recordedSectors(), 0u) << "nothing written for an incomplete order set";
        }
        // The button that closes with Accepted after a good burn closes with Rejected here, so the
        // caller can tell the two apart.
        dlg->BurnButton()->click();
        EXPECT_EQ(dlg->result(), int(QDialog::Rejected)) << c.what;
    }
}

TEST_F(BurnDialogTest, CancelBeforeBurningCloses)
{
    auto dlg = dialog(opts);
    dlg->OnInitDialog();
    // Before a burn Cancel closes the dialog at once, unlike after one, and the drive must not
    // have recorded a single sector.
    dlg->CancelButton()->click();
    EXPECT_EQ(dlg->result(), int(QDialog::Rejected));
    EXPECT_EQ(drive->recordedSectors(), 0u);
}

} // namespace
