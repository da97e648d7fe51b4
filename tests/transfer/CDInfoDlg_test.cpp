// The CD instructions dialog: the shipped instructions in both languages, the
// order items put in place of the placeholder, the shop's address from a
// local server (main and partner host), and the printed instructions and
// label read back by pdftotext.
#include "../pages/DocFixture.h"
#include "ServerPort.h"
#include "app/QtTestApp.h"

#include "platform/LanguageTexts.h"
#include "platform/ShopConfig.h"

#include "transfer/CDInfoDlg.h"
#include "platform/EventLog.h"

#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

using qbtest::have;

// The launcher's one-reply server: answers every GET with a file's bytes
// and logs the paths it was asked for.
class ReplyServer {
public:
    // The reply file is created empty before the process starts, so its path already exists when
    // the script is given it. The port is not chosen here: it is read from the script's output,
    // and the tests check that it is above 0 before they build an address with it.
    ReplyServer()
    {
        qbtest::writeFile(m_dir / "reply", "");
        m_process.start(QStringLiteral("python3"), {QStringLiteral(QB_REPLY_SERVER), q(m_dir / "reply"), q(m_dir / "log")});
        m_port = qbtest::portFromFirstLine(m_process);
    }
    // kill() returns at once, so the wait gives the process up to 5000 ms to end. Members go in
    // reverse order: the QProcess is destroyed before m_dir, the folder holding the reply and log
    // files it was given.
    ~ReplyServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Rewriting the file changes the next answer without a restart, so one server on one port can
    // serve several requests with different replies in the same test.
    void setReply(const std::string &r) { qbtest::writeFile(m_dir / "reply", r); }
    std::string log() const { return qbtest::readFile(m_dir / "log"); }
    // The prefix becomes the start of the requested path and so shows up in the log: with "/main"
    // the request is logged as "/main/Drelmo/...", with "/partner" as "/partner/Drelmo/...". That
    // is how one server can play both hosts.
    QString url(const char *prefix) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(prefix)); }
    int port() const { return m_port; }

private:
    static QString q(const std::string &s) { return QString::fromStdString(s); }
    qbtest::TempDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Keeps one document active during each test. The dialogs are built without a document argument,
// so the texts, resource folder and partner flag a test sets on m_doc reach them through the
// active document.
class CDInfoDlgTest : public qbtest::DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        m_doc = makeDoc();
        setActiveDocument(m_doc.get());
        m_doc->m_strResFolder = qbtest::shippedData() + QStringLiteral("/res/Deutsch/");
    }
    void TearDown() override
    {
        // The hosts are set on the class and not on one dialog, and the shop settings are global
        // too. Both would carry over into the next test if they were not put back here.
        CCDInfoDlg::SetShopHosts(QString(), QString());
        qb::CurrentShopConfig(true);
        // setActiveDocument() was given a bare pointer, so it is cleared before the document is
        // destroyed; the other order would leave the active document dangling for a moment.
        setActiveDocument(nullptr);
        m_doc.reset();
        DocTest::TearDown();
    }
    // Error output is merged into the result so that a failed run explains itself. A non-zero exit
    // code is recorded but does not stop the test: the caller still gets the text and goes on with
    // its own checks.
    std::string pdfText(const std::string &pdf)
    {
        auto r = qbtest::run("pdftotext -layout " + qbtest::shellQuote(pdf) + " - 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return r.out;
    }
    // Must be called before the dialog starts to print, because QPrinter does not accept a new
    // format or file name while a job is active.
    static void toPdf(QPrinter &printer, const std::string &file)
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
    }
    std::unique_ptr<CDrelmoDoc> m_doc;
};

TEST_F(CDInfoDlgTest, ShowsTheInstructionsOfTheLanguage)
{
    struct Case {
        const char *folder;
        int language;
        const char *heading;
    } cases[] = {{"Deutsch", 0, "So senden Sie Ihre Bestell-CD an uns"}, {"English", 1, "How to send us your order CD"}};
    // Texts and resource folder are switched together: the button captions come from the loaded
    // texts, the instructions from the folder. Changing just one would mix the two languages.
    for (const Case &c : cases) {
        ASSERT_TRUE(m_doc->m_pTexts->Load(c.language));
        m_doc->m_strResFolder = qbtest::shippedData() + QStringLiteral("/res/") + QLatin1String(c.folder) + QLatin1Char('/');
        CCDInfoDlg dlg;
        dlg.OnInitDialog();
        QString shown = dlg.Instructions()->toPlainText();
        EXPECT_TRUE(shown.startsWith(QLatin1String(c.heading))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QLatin1String("****Path****"))) << "no items given: the placeholder stays";
        EXPECT_EQ(dlg.PrintInstructionsButton()->text(), m_doc->m_pTexts->Text(TextKey::Cart4Text3));
        EXPECT_EQ(dlg.PrintLabelButton()->text(), m_doc->m_pTexts->Text(TextKey::Cart4Text4));
        // The comparison above would also hold if both sides carried the bare key name, so this
        // rules out a label text that was not found.
        EXPECT_NE(dlg.PrintLabelButton()->text(), QStringLiteral("Cart4Text4"));
        // The cursor stands at the start after filling, so a long text opens at its heading and
        // not at its end.
        EXPECT_EQ(dlg.Instructions()->textCursor().position(), 0);
        EXPECT_EQ(dlg.pos(), QPoint(0, 0));
    }
    // The loop ended with English, so both settings go back to German before the next dialogs are
    // built.
    m_doc->m_pTexts->Load(0);
    m_doc->m_strResFolder = qbtest::shippedData() + QStringLiteral("/res/Deutsch/");

    CCDInfoDlg withItems;
    // Two items share one placeholder and come out on a line each, in list order: "Kalender 77",
    // then "Kalender 77.dqb".
    withItems.m_strItemPaths = {QStringLiteral("Kalender 77"), QStringLiteral("Kalender 77.dqb")};
    withItems.OnInitDialog();
    QString shown = withItems.Instructions()->toPlainText();
    EXPECT_FALSE(shown.contains(QLatin1String("****Path****")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Kalender 77\nKalender 77.dqb")))
        << shown.toStdString();

    // Without the file the dialog still opens, empty.
    m_doc->m_strResFolder = QString::fromStdString(path("nowhere/"));
    CCDInfoDlg missing;
    missing.OnInitDialog();
    EXPECT_TRUE(missing.Instructions()->toPlainText().isEmpty());
}

TEST_F(CDInfoDlgTest, AsksTheShopForItsAddress)
{
    ReplyServer server;
    ASSERT_GT(server.port(), 0);
    CCDInfoDlg::SetShopHosts(server.url("/main"), server.url("/partner"));
    CCDInfoDlg dlg;

    // Blanks and line breaks around the address are cut off, those between its lines stay: the
    // leading blanks with CR LF and the trailing CR LF with a blank are gone from the expected
    // text.
    server.setReply("  \r\nquenbrookweb GmbH\nPostfach 12\n12345 Musterstadt\r\n ");
    EXPECT_EQ(dlg.GetShopAddress(QStringLiteral("/Drelmo/getCorvantisAddress.php")),
              QStringLiteral("quenbrookweb GmbH\nPostfach 12\n12345 Musterstadt"));
    m_doc->m_bPartner = true;
    // A long reply is cut: of 600 characters 511 are kept. The same dialog object is used after
    // the partner flag changed, so the flag has to be read at each request and not once at
    // construction.
    server.setReply(std::string(600, 'x'));
    EXPECT_EQ(dlg.GetShopAddress(QStringLiteral("/Drelmo/getCorvantisAddress.php")), QString(511, QLatin1Char('x')));
    m_doc->m_bPartner = false;
    std::string log = server.log();
    // A log line holds the path, a tab and then the browser identification, so this one search
    // checks both the main host's path and the identification sent with it.
    EXPECT_NE(log.find("/main/Drelmo/getCorvantisAddress.php\tMozilla/4.0 (compatible; MSIE 6.0b;"), std::string::npos)
        << log;
    EXPECT_NE(log.find("/partner/Drelmo/getCorvantisAddress.php\t"), std::string::npos) << log;
    EXPECT_TRUE(messages().isEmpty());

    // No shop: the customer is told, the label goes without an address.
    CCDInfoDlg::SetShopHosts(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(dlg.GetShopAddress(QStringLiteral("/Drelmo/getCorvantisAddress.php")), QString());
    ASSERT_EQ(messages().size(), 1);
    // The text files write a line break as "/n"; the expected text is converted the same way
    // before it is compared with the message shown.
    EXPECT_EQ(messages()[0], m_doc->m_pTexts->Text(TextKey::Cart0Text9).replace(QLatin1String("/n"), QLatin1String("\n")));
}

// The address request is framed in the shop's event log like every other:
// "Information S" with the path before it reaches the server, "Information E"
// with the reply after.
TEST_F(CDInfoDlgTest, AddressRequestIsFramedInTheEventLog)
{
    ReplyServer server;
    ASSERT_GT(server.port(), 0);
    CCDInfoDlg::SetShopHosts(server.url("/main"), server.url("/partner"));
    struct Entry {
        QString kind, entry;
        std::string serverLogBefore;
    };
    std::vector<Entry> log;
    // Each entry is stored with the server's log as it stood at that moment, which is what lets
    // the test tell whether an entry came before or after the request. The lambda holds references
    // to two locals, so it is taken out again at the end of the test.
    qb::setEventLogger([&](const QString &kind, const QString &entry) { log.push_back({kind, entry, server.log()}); });
    CCDInfoDlg dlg;
    server.setReply("quenbrookweb GmbH\n12345 Musterstadt\n");
    EXPECT_EQ(dlg.GetShopAddress(QStringLiteral("/Drelmo/getCorvantisAddress.php")),
              QStringLiteral("quenbrookweb GmbH\n12345 Musterstadt"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, QStringLiteral("Information S"));
    EXPECT_EQ(log[0].entry, QStringLiteral("/Drelmo/getCorvantisAddress.php"));
    EXPECT_EQ(log[0].serverLogBefore.find("getCorvantisAddress"), std::string::npos); // logged before it was asked
    EXPECT_EQ(log[1].kind, QStringLiteral("Information E"));
    // The reply ended with a line break and the entry does not: the cleaned address is logged, the
    // same text the caller gets.
    EXPECT_EQ(log[1].entry, QStringLiteral("quenbrookweb GmbH\n12345 Musterstadt"));
    EXPECT_NE(log[1].serverLogBefore.find("getCorvantisAddress"), std::string::npos);

    // No shop: the failure closes the frame too.
    log.clear();
    // The list was emptied just before, so the indexes below count from this request alone.
    CCDInfoDlg::SetShopHosts(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(dlg.GetShopAddress(QStringLiteral("/Drelmo/getCorvantisAddress.php")), QString());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, QStringLiteral("Information S"));
    EXPECT_EQ(log[1].kind, QStringLiteral("Information E"));
    // The wording of the failure is left open; the closing entry just has to say something.
    EXPECT_FALSE(log[1].entry.isEmpty());
    qb::setEventLogger(nullptr);
}

// Without addresses of its own the dialog asks the shop of "shop.ini": the
// partner shop over HTTP at the file's host and port; the main shop over HTTPS.
TEST_F(CDInfoDlgTest, AsksTheShopOfTheShopFile)
{
    // These two checks build address strings and send nothing; the requests below go to the local
    // server.
    const qb::ShopConfig shipped = qb::LoadShopConfig(qbtest::shippedData() + QStringLiteral("/shop.ini"));
    EXPECT_EQ(qb::ShopBaseAddress(shipped, false), QStringLiteral("https://shop.quenbrook.example"));
    EXPECT_EQ(qb::ShopBaseAddress(shipped, true), QStringLiteral("http://partner.quenbrook.example"));

    ReplyServer server;
    ASSERT_GT(server.port(), 0);
    // Both shops get the same host and port, so the partner flag alone decides between the two
    // outcomes below: plain HTTP works against this server, HTTPS cannot.
    qbtest::writeFile(path("shop.ini"), "[Shop]\nShopHost=127.0.0.1\nShopPort=" + std::to_string(server.port()) +
                                            "\nPartnerHost=127.0.0.1\nPartnerPort=" + std::to_string(server.port()) +
                                            "\nTimeoutMs=5000\n");
    qb::UseShopConfig(qb::LoadShopConfig(qpath("shop.ini")));
    CCDInfoDlg dlg;
    server.setReply("quenbrookweb GmbH\n12345 Musterstadt\n");
    m_doc->m_bPartner = true;
    EXPECT_EQ(dlg.GetShopAddress(QStringLiteral("/Drelmo/getCorvantisAddress.php")),
              QStringLiteral("quenbrookweb GmbH\n12345 Musterstadt"));
    EXPECT_NE(server.log().find("/Drelmo/getCorvantisAddress.php\t"), std::string::npos) << server.log();
    EXPECT_TRUE(messages().isEmpty());

    // The main shop is asked over HTTPS: a server without TLS gives no address.
    m_doc->m_bPartner = false;
    EXPECT_EQ(dlg.GetShopAddress(QStringLiteral("/Drelmo/getCorvantisAddress.php")), QString());
    EXPECT_EQ(messages().size(), 1);
}

TEST_F(CDInfoDlgTest, PrintsInstructionsAndLabel)
{
    if (!have("pdftotext"))
        GTEST_SKIP() << "pdftotext (poppler-utils) not installed";
    CCDInfoDlg dlg;
    dlg.m_strItemPaths = {QStringLiteral("Kalender 77.dqb")};
    dlg.OnInitDialog();
    {
        // The inner block ends the printer's life before pdftotext opens the file, so no print job
        // can still be holding it.
        QPrinter printer(QPrinter::HighResolution);
        toPdf(printer, path("anleitung.pdf"));
        dlg.PrintInstructions(printer);
    }
    std::string text = pdfText(path("anleitung.pdf"));
    EXPECT_NE(text.find("So senden Sie Ihre Bestell-CD an uns"), std::string::npos) << text;
    EXPECT_NE(text.find("Kalender 77.dqb"), std::string::npos) << text;

    {
        QPrinter printer(QPrinter::HighResolution);
        toPdf(printer, path("label.pdf"));
        // The address is passed in, so printing the label needs no server and no request.
        dlg.PrintLabel(printer, QStringLiteral("quenbrookweb GmbH\nPostfach 12\n12345 Musterstadt"));
    }
    text = pdfText(path("label.pdf"));
    for (TextKey key : {TextKey::Cart4Text7, TextKey::Cart4Text8, TextKey::Cart4Text9})
        EXPECT_NE(text.find(m_doc->m_pTexts->Text(key).toStdString()), std::string::npos) << text;
    EXPECT_NE(text.find("12345 Musterstadt"), std::string::npos) << text;

    // A text of at most 118 characters prints no page.
    dlg.Instructions()->setPlainText(QString(118, QLatin1Char('a')));
    {
        QPrinter printer(QPrinter::HighResolution);
        toPdf(printer, path("short.pdf"));
        dlg.PrintInstructions(printer);
    }
    // QPrinter creates its PDF when painting begins, so a missing file shows that no print job was
    // started at all, not just that a page stayed blank.
    EXPECT_FALSE(std::filesystem::exists(path("short.pdf")));
}

} // namespace
