// The cart wizard's send page on the offscreen platform: what each hand-over
// mode shows, the item paths in the instructions, the HTTP send against the
// Python upload script ending the wizard with the sent slots emptied, and the
// address label as pdftotext reads it.
#include "transfer/Cart4.h"
#include "platform/Profile.h"
#include "platform/DataFolder.h"
#include "transfer/DialogFtpCd.h"

#include "OrderReceiver.h"
#include "TransferServers.h"
#include "app/QtTestApp.h"
#include "pages/DocFixture.h"
#include "platform/LanguageTexts.h"
#include "platform/Progress.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTextEdit>

using namespace qbtest;

namespace {

// Builds one page on a fresh document for each test. There is no wizard around it: the page's
// callbacks take the place of the sheet, the dialogs and the CD writer, and m_ended counts how
// often the page asked for the wizard to end.
class Cart4Test : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        qb::setProgressCancelAfter(-1);
        m_doc = makeDoc({QStringLiteral("/buch")});
        setActiveDocument(m_doc.get());
        m_page = std::make_unique<CCart4>(*m_doc);
        // The page reports the end through this callback, so a test can tell "ended once" from
        // "stayed open" by the count.
        m_page->m_endWizard = [this] { ++m_ended; };
    }
    void TearDown() override
    {
        // The page was built with a reference to the document, so it has to go first. The document
        // itself lives on until the fixture is destroyed, after the active pointer has been
        // cleared.
        m_page.reset();
        setActiveDocument(nullptr);
        DocTest::TearDown();
    }
    // Expected texts go through the same "/n" to line break conversion as the shown ones,
    // otherwise texts of several lines would never match.
    QString text(TextKey key) const { return m_doc->m_pTexts->Text(key).replace(QLatin1String("/n"), QLatin1String("\n")); }

    std::unique_ptr<CDrelmoDoc> m_doc;
    std::unique_ptr<CCart4> m_page;
    int m_ended = 0;
};

} // namespace

TEST_F(Cart4Test, EachHandOverModeShowsItsButtonsAndInstructions)
{
    // Mode 1 comes twice because express changes both the file and the sheet buttons: the express
    // order offers none, the normal one offers Back. In mode 2 the send button carries the label
    // caption, and in mode 3 it is hidden.
    struct Case {
        int mode;
        bool express;
        const char *file;
        bool httpShown;
        TextKey buttonText;
        int sheetButtons;
    } cases[] = {
        {1, true, "best_FTP_Expr.rtf", true, TextKey::Cart4Text10, CCart4::NoButtons},
        {1, false, "best_FTP.rtf", true, TextKey::Cart4Text10, CCart4::BackButton},
        {2, false, "best_CD.rtf", true, TextKey::Cart4Text4, CCart4::BackButton | CCart4::FinishButton},
        {3, false, "best_FTPs.rtf", false, TextKey::Cart4Text10, CCart4::BackButton | CCart4::FinishButton},
    };
    // One page runs through all the cases, so each activation has to replace what the last one
    // left: the caption changed for mode 2 must be back to the sending text in mode 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Cart4Inputs in;
        in.mode = c.mode;
        in.express = c.express;
        in.itemPaths = {QStringLiteral("/x/Bestellungen/1234.dqb")};
        // Inputs come before the activation, since file, buttons and instructions are set up from
        // them when the page becomes active.
        m_page->SetInputs(in);
        m_page->OnSetActive();
        EXPECT_EQ(m_page->InstructionsFile(), QString::fromLatin1(c.file));
        // The page itself is not shown in this test, so isVisible() would be false for each
        // button. isVisibleTo() asks whether the button would appear if the page did.
        EXPECT_FALSE(m_page->m_btnSendFtp->isVisibleTo(m_page.get()));
        EXPECT_FALSE(m_page->m_btnSendFtp->isEnabled());
        EXPECT_EQ(m_page->m_btnSendHttp->isVisibleTo(m_page.get()), c.httpShown);
        EXPECT_EQ(m_page->m_btnSendHttp->text(), text(c.buttonText));
        EXPECT_EQ(m_page->m_nWizardButtons, c.sheetButtons);
        // The shipped instructions of both languages exist and name the item.
        const QString shown = m_page->m_editInstructions->toPlainText();
        // More than 50 characters tells real instructions from an empty view after a file that
        // could not be read.
        EXPECT_GT(shown.size(), 50);
        EXPECT_FALSE(shown.contains(QLatin1String("****Path****")));
        // The CD instructions need not name the path; for mode 2 it is enough that no placeholder
        // is left.
        if (c.mode != 2) {
            EXPECT_TRUE(shown.contains(QLatin1String("/x/Bestellungen/1234.dqb"))) << shown.toStdString();
        }
    }
    EXPECT_EQ(m_page->m_btnPrint->text(), text(TextKey::Cart4Text3));
}

TEST_F(Cart4Test, EveryPlaceholderGetsTheItemPaths)
{
    TempDir res;
    writeFile(res / "best_FTP.rtf", "{\\rtf1\\ansi A ****Path****\\par B\\par C ****Path****\\par}");
    // The file name is appended directly to this folder, so the closing slash is needed.
    m_doc->m_strResFolder = QString::fromStdString(res.path().string()) + QLatin1Char('/');
    Cart4Inputs in;
    in.mode = 1;
    // Empty slots leave no blank line: slots 0 and 3 give "/o/1.dqb" and "/o/2" on two lines, and
    // both placeholders in the file receive that same block.
    in.itemPaths = {QStringLiteral("/o/1.dqb"), QString(), QString(), QStringLiteral("/o/2")};
    m_page->SetInputs(in);
    m_page->OnSetActive();
    EXPECT_EQ(m_page->m_editInstructions->toPlainText(),
              QStringLiteral("A /o/1.dqb\n/o/2\nB\nC /o/1.dqb\n/o/2\n"));
    in.itemPaths.clear();
    m_page->SetInputs(in);
    m_page->OnSetActive();
    // Without items the placeholder is replaced by nothing, so "A " keeps just its blank.
    // CCDInfoDlg differs here: it leaves the placeholder standing.
    EXPECT_EQ(m_page->m_editInstructions->toPlainText(), QStringLiteral("A \nB\nC \n"));
}

TEST_F(Cart4Test, SendingOnlineEmptiesTheSentSlotsAndEndsTheWizard)
{
    OrderReceiver srv;
    ASSERT_TRUE(srv.running());
    const std::string orders = path("Bestellungen");
    // The two files differ in length and letter, so a mixed-up or cut transfer shows in the
    // comparison below.
    writeFile(orders + "/11.dqb", std::string(5000, 'a'));
    writeFile(orders + "/12.dqb", std::string(7000, 'b'));
    writeFile(orders + "/13/13.qbu", "q");
    Cart4Inputs in;
    in.mode = 1;
    // Slot 1 is empty in the middle, so sending must step over gaps and not stop at the first one.
    // The last slot is a folder, not a file. Names and paths belong together by index.
    in.itemPaths = {QString::fromStdString(orders + "/11.dqb"), QString(), QString::fromStdString(orders + "/12.dqb"),
                    QString::fromStdString(orders + "/13")};
    in.itemNames = {"Buch", "", "Kalender", "Poster"};
    m_page->SetInputs(in);
    // Points the upload at the local receiver; the short poll interval and the zero wait keep the
    // test from spending time on pauses.
    m_page->m_HTTPUpload.m_config.host = QStringLiteral("127.0.0.1");
    m_page->m_HTTPUpload.m_config.port = srv.port();
    m_page->m_HTTPUpload.m_nPollMs = 5;
    m_page->m_nHttpWaitMs = 0;
    m_page->OnSendHttp();
    EXPECT_EQ(m_ended, 1);
    for (const QString &p : m_page->Inputs().itemPaths)
        EXPECT_TRUE(p.isEmpty()) << p.toStdString();
    EXPECT_EQ(srv.received("12", "12.dqb"), std::string(7000, 'b'));
    // A sent order folder is found under "abgeschlossenen Bestellungen" afterwards, with its
    // contents.
    EXPECT_TRUE(QFileInfo(qpath("Bestellungen/abgeschlossenen Bestellungen/13/13.qbu")).isFile());
    EXPECT_EQ(messages(), QStringList{text(TextKey::MessagesStrings38)});
}

TEST_F(Cart4Test, OtherModesSendNothing)
{
    // The handlers are called directly, so it is not the hidden or disabled button that stops the
    // sending. The named file is not created either; an attempt to send it would have to show up
    // as a message or an ended wizard.
    for (int mode : {0, 3}) {
        Cart4Inputs in;
        in.mode = mode;
        in.itemPaths = {qpath("none.dqb")};
        m_page->SetInputs(in);
        m_page->OnSendHttp();
        m_page->OnSendFtp();
    }
    EXPECT_EQ(m_ended, 0);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(Cart4Test, AddressLabelCarriesSenderAndShop)
{
    const QString pdf = qpath("label.pdf");
    Cart4Inputs in;
    in.mode = 2;
    in.deliveryAddress = QStringLiteral("Erika Mustermann\r\nHauptstr. 1\r\n12345 Musterstadt");
    m_page->SetInputs(in);
    // The address comes from this callback, so no shop is asked and the label text is fixed.
    m_page->m_shopAddress = [] { return QStringLiteral("Druckerei Beispiel\r\nPostfach 9\r\n54321 Druckstadt"); };
    // Takes the place of the print dialog: it sets the printer up for a PDF, and returning true
    // lets the printing go on.
    m_page->m_preparePrinter = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    m_page->OnSendHttp(); // mode 2: the button prints the label
    // Printing the label is not sending: the customer stays on the page.
    EXPECT_EQ(m_ended, 0);
    const RunResult r = run("pdftotext -layout " + shellQuote(pdf.toStdString()) + " -");
    ASSERT_EQ(r.exitCode, 0);
    for (const QString &expected : {text(TextKey::Cart4Text7), text(TextKey::Cart4Text8), text(TextKey::Cart4Text9),
                                    QStringLiteral("Hauptstr. 1"), QStringLiteral("54321 Druckstadt")})
        EXPECT_NE(QString::fromStdString(r.out).indexOf(expected), -1) << expected.toStdString() << "\n" << r.out;
    // A cancelled print dialog prints nothing.
    QFile::remove(pdf);
    // The first label was removed just before, so a file found at the end could only come from
    // this cancelled call.
    m_page->m_preparePrinter = [](QPrinter &) { return false; };
    EXPECT_FALSE(m_page->PrintAddressLabel());
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// The shop's address from the shop data file of the customer's country (the
// invoice address's country when there is one); a missing file says so.
TEST_F(Cart4Test, ShopAddressFromTheCountrysDataFile)
{
    // The index in this table is the country number used in the settings below; from the expected
    // addresses, entry 0 leads to the German file and entry 1 to the English one.
    m_doc->m_nCountryCodes[0] = 1031;
    m_doc->m_nCountryCodes[1] = 2057;
    for (const auto &[lang, content] :
         {std::pair{"Deutsch", "FFI Laden DE\nFBA Bank\nFST Strasse 1\r\nFPL 10115\nFOR Berlin\nFLA Deutschland\n"},
          std::pair{"English", "FFI Shop UK\nFPL SW1\nFOR London\n"}})
        writeFile(path(std::string("data/res/") + lang + "/dqgp.db"), content);
    // Must point at the folder holding the files just written, since the page looks up
    // "res/<language>/dqgp.db" under the data folder.
    qb::setDataFolder(qpath("data"));
    const QString b = QStringLiteral("Bestellung");
    // The invoice country counts only while "Rechnung" is set: in the first case it is 1 but
    // ignored, so Land 0 gives the German shop; in the third it wins over Land 0. Each line loses
    // its three-letter mark, FBA is left out, and lines the English file lacks leave no gap. Line
    // ends with and without CR are both accepted.
    struct Case {
        int land, invoice, invoiceLand;
        const char *address;
    } cases[] = {
        {0, 0, 1, "Laden DE\r\nStrasse 1\r\n10115\r\nBerlin\r\nDeutschland"},
        {1, 0, 0, "Shop UK\r\nSW1\r\nLondon"},
        {0, 1, 1, "Shop UK\r\nSW1\r\nLondon"},
    };
    for (const Case &c : cases) {
        qb::Profile::writeInt(b, "Land", c.land);
        qb::Profile::writeInt(b, "Rechnung", c.invoice);
        qb::Profile::writeInt(b, "RechnungLand", c.invoiceLand);
        EXPECT_EQ(m_page->ReadShopAddressFromDb(), QString::fromUtf8(c.address)) << c.land << c.invoice;
    }
    EXPECT_TRUE(messages().isEmpty());
    // The settings of the last case still stand, but no dqgp.db is left for either language: the
    // address is empty and one message is shown.
    std::filesystem::remove_all(path("data/res"));
    std::filesystem::create_directories(path("data/res/Deutsch"));
    EXPECT_EQ(m_page->ReadShopAddressFromDb(), QString());
    EXPECT_EQ(messages(), QStringList{text(TextKey::MessagesStrings32)});
}

// The page's FTP route (kept for the leftover path): only the filled slots go,
// each confirmed by the digest check asked from the cart's place.
TEST_F(Cart4Test, FtpRouteSendsTheFilledSlotsWithTheCheck)
{
    TransferServers srv;
    ASSERT_TRUE(srv.running()) << "pyftpdlib did not start (tools/install-deps.sh installs python3-pyftpdlib)";
    const std::string a = srv.local("Bestellungen/21.dqb"), b = srv.local("Bestellungen/24.dqb");
    writeFile(a, std::string(3000, 'x'));
    writeFile(b, std::string(5000, 'y'));
    // Taken before the transfer, so the comparison does not depend on what happens to the local
    // file afterwards.
    const std::string sumB = md5sum(b);
    // Every server entry leads to the local one, so whichever index the choice below returns, the
    // transfer and its digest check stay on this machine.
    for (FtpServerEntry &s : m_page->m_ftpConfig.servers)
        s = {QStringLiteral("127.0.0.1"), srv.md5Host()};
    m_page->m_ftpConfig.port = srv.ftpPort();
    m_page->m_ftpConfig.user = QString::fromLatin1(TransferServers::kUser);
    m_page->m_ftpConfig.password = QString::fromLatin1(TransferServers::kPassword);
    m_page->m_chooseFtpServer = [] { return 1; };
    Cart4Inputs in;
    in.mode = 1;
    in.itemPaths = {QString::fromStdString(a), QString(), QString(), QString::fromStdString(b)};
    in.itemNames = {"Buch", "", "", "Kalender"};
    m_page->SetInputs(in);
    m_page->OnSendFtp();
    EXPECT_EQ(m_ended, 1);
    // Path and name of a sent slot are both cleared; checking slot 0 for one and slot 3 for the
    // other also covers the gap between them.
    EXPECT_TRUE(m_page->Inputs().itemPaths[0].isEmpty());
    EXPECT_TRUE(m_page->Inputs().itemNames[3].isEmpty());
    EXPECT_EQ(md5sum(srv.root("mervdata/24.dqb")), sumB);
    EXPECT_NE(srv.requests().find("&stelle=Warenkorb&"), std::string::npos) << srv.requests();
    EXPECT_EQ(messages(), QStringList{text(TextKey::MessagesStrings38)});
}

// A transfer error on the cart's FTP route: the question names the cart's
// items; choosing the CD writes the rest and ends the wizard, a CD that was not
// written keeps the page open with the unsent items in place.
TEST_F(Cart4Test, FtpFailureOffersTheCdAndEndsOnlyWhenWritten)
{
    TransferServers srv;
    ASSERT_TRUE(srv.running()) << "pyftpdlib did not start (tools/install-deps.sh installs python3-pyftpdlib)";
    const std::string a = srv.local("Bestellungen/31.dqb"), f = srv.local("Bestellungen/32.dqf");
    writeFile(a, std::string(2000, 'a'));
    writeFile(f, std::string(3000, 'f')); // the server has no photo folder: this one fails
    for (FtpServerEntry &s : m_page->m_ftpConfig.servers)
        s = {QStringLiteral("127.0.0.1"), srv.md5Host()};
    m_page->m_ftpConfig.port = srv.ftpPort();
    m_page->m_ftpConfig.user = QString::fromLatin1(TransferServers::kUser);
    m_page->m_ftpConfig.password = QString::fromLatin1(TransferServers::kPassword);
    m_page->m_chooseFtpServer = [] { return 0; };
    QString asked;
    // Rejected is the answer for the CD, as the CD button of the question dialog gives it. The
    // question text is kept to check which items it names.
    m_page->m_askFtpOrCd = [&](const QString &q) { asked = q; return int(QDialog::Rejected); };
    bool written = false;
    QStringList onCd;
    // "written" is captured by reference, so changing it later changes the outcome of the next
    // attempt without a new callback.
    m_page->m_burnCd = [&](const QStringList &cdItems, quint64) { onCd = cdItems; return written; };
    Cart4Inputs in;
    in.mode = 1;
    in.itemPaths = {QString::fromStdString(a), QString::fromStdString(f)};
    in.itemNames = {"Fotobuch", "Abzüge"};
    m_page->SetInputs(in);

    m_page->OnSendFtp();
    EXPECT_TRUE(asked.contains(QStringLiteral("Fotobuch\n"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("Abzüge\n"))) << asked.toStdString();
    // The page's 50 slots: only the photo order, at its own index.
    EXPECT_EQ(onCd.mid(0, 2), (QStringList{QString(), QString::fromStdString(f)}));
    // All the remaining slots joined together must be empty, so nothing else went along to the CD.
    EXPECT_TRUE(onCd.mid(2).join(QString()).isEmpty());
    EXPECT_EQ(m_ended, 0); // not written: the page stays
    EXPECT_TRUE(m_page->Inputs().itemPaths[0].isEmpty()); // the sent one left the cart
    EXPECT_EQ(m_page->Inputs().itemNames[1], QStringLiteral("Abzüge"));

    // The second attempt starts from the inputs the first one left, with the photo order alone. It
    // fails on FTP again, goes to the CD at the same index 1, and this time the page ends the
    // wizard.
    written = true;
    m_page->OnSendFtp();
    EXPECT_EQ(onCd.value(1), QString::fromStdString(f));
    EXPECT_EQ(m_ended, 1);
}

// The question after a failed FTP transfer: the summary and the two ways on.
TEST_F(Cart4Test, QuestionDialogShowsTheSummaryAndTheTwoWays)
{
    CDialog_FTP_CD dlg;
    dlg.m_strText = QStringLiteral("Übertragen:\nBuch\n");
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.TextLabel()->text(), dlg.m_strText);
    EXPECT_EQ(dlg.FtpButton()->text(), text(TextKey::Bestellen6Text5));
    EXPECT_EQ(dlg.CdButton()->text(), text(TextKey::Bestellen6Text12));
    // The comparison with the text table would also hold for a bare key name on both sides; this
    // makes sure a real caption was loaded.
    EXPECT_FALSE(dlg.FtpButton()->text().startsWith(QLatin1String("Bestellen6")));
    dlg.FtpButton()->click();
    // The result code is all the caller gets: Accepted stands for FTP and Rejected for the CD.
    // Swapping them would send the customer the other way.
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    dlg.CdButton()->click();
    EXPECT_EQ(dlg.result(), int(QDialog::Rejected));
}
