// The launcher: its text table, the product choice and layout, the designer's
// start through a stand-in program, and the update check against a local server.
#include "ServerPort.h"
#include "app/FileDialogPick.h"
#include "app/QtTestApp.h"
#include "app/WindowTexts.h"

#include "launcher/HoverButton.h"
#include "launcher/StarterDlg.h"
#include "launcher/StarterTexts.h"
#include "launcher/StarterWidgets.h"
#include "launcher/UpdateCheck.h"
#include "platform/DataFolder.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/QtTranslations.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>

using qbtest::TempDir;
using qbtest::writeFile;

namespace {

// Drives the start dialog, its text table, the update check and the picture button through real
// files, child processes and a local server, and compares what the user would see. The fixture
// resets the settings, the message record, the data folder and the start-up delay, which are
// process-wide, before each test of its group. Such a test writes its language files and settings
// first and constructs CStarterDlg afterwards, since the constructor picks language and texts and
// starts the check thread. Modal dialogs are answered from a polling timer, because the call that
// opens them returns only when they close.
const QString kSettings = QStringLiteral("Settings");

QString q(const std::string &s) { return QString::fromStdString(s); }

// A data folder with one language whose launcher section holds `section`.
struct DataFixture {
    TempDir dir;
    // Writes the language file first and then points the process-wide data folder at it, so a
    // dialog or text table built afterwards reads this language. The default options hold no
    // Version line; a test that depends on the installed version passes one itself.
    explicit DataFixture(const std::string &section, const std::string &options = "LanguageID=1031\n",
                         const std::string &language = "Deutsch")
    {
        writeFile(dir / ("res/" + language + "/quenbrook.lng"),
                  "[LangOptions]\n" + options + "[Drelmo_starten]\n" + section);
        qb::setDataFolder(q(dir.path().string()));
    }
    // The body runs before dir is destroyed, so the data folder is back on the shipped files by
    // the time the temporary one goes. Declare the fixture ahead of the dialogs that use it, so
    // that they are destroyed first.
    ~DataFixture() { qb::setDataFolder(QStringLiteral(QB_SOURCE_DIR "/data")); }
};

// Every test starts without settings, and the start-up check asks a closed port.
class Launcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writes still in memory go out as the store is dropped: drop it, then the file.
        qb::Profile::reset();
        QFile::remove(qb::Profile::profilePath());
        // Dropped once more so that the next access starts from the missing file and no value of
        // an earlier test survives.
        qb::Profile::reset();
        // This has to be stored before a dialog is built, because the constructor starts the check
        // thread, which looks up its server here.
        qb::Profile::writeString(kSettings, QStringLiteral("UpdateServer"), QStringLiteral("127.0.0.1:1"));
        qb::clearShownMessages();
        // Without a delay the start-up check is over quickly, which keeps the waits on
        // m_pUpdateThread short.
        CStarterDlg::s_nUpdateDelayMs = 0;
        qb::setDataFolder(QStringLiteral(QB_SOURCE_DIR "/data"));
    }
};

// The local update server, stopped with the object.
class UpdateServer {
public:
    // The script is given the paths of the reply and log files, not their contents, so setReply
    // can change the answer while the server runs. The port is read from the first line the script
    // prints. A port of 0 means that no server came up, which the tests assert against before they
    // go on.
    UpdateServer()
    {
        m_process.start(QStringLiteral("python3"), {QStringLiteral(QB_UPDATE_SERVER), q(m_dir / "reply"),
                                                      q(m_dir / "log")});
        setReply("");
        m_port = qbtest::portFromFirstLine(m_process);
    }
    // Kills the process and waits up to five seconds for its end, so that it no longer uses the
    // files in m_dir when the members go.
    ~UpdateServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    void setReply(const std::string &reply) { writeFile(m_dir / "reply", reply); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    std::string log() const { return qbtest::readFile(m_dir / "log"); }
    int port() const { return m_port; }

private:
    // Declared before m_process, so it is destroyed after it and the server's files outlive the
    // server.
    TempDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Builds an answer in the server's format: four fields joined by a break tag, each led by a
// five-character label. For example, version 1.5, address u and message Neu! give "ver: 1.5",
// "url: u", "txt: x" and "msg: Neu!". The txt field is fixed because no test looks at it.
std::string reply(const std::string &version, const std::string &url, const std::string &message)
{
    return "ver: " + version + "<br />url: " + url + "<br />txt: x<br />msg: " + message;
}

// Closes every update dialog that becomes modal while `action` runs, recording it.
struct SeenDialog {
    bool seen = false;
    QString text;
    QString url;
};
// Works although action blocks: a modal dialog runs its own event loop, and the timer fires inside
// that loop. accept() ends the loop and lets action return. A dialog that appears only after
// action has returned is not seen, so this suits the button's check but not the start-up check. If
// no dialog comes up, seen stays false and both texts stay empty.
template <class F>
SeenDialog watchUpdateDialog(F action)
{
    SeenDialog seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<CDilalogUpdateInfo *>(QApplication::activeModalWidget())) {
            seen.seen = true;
            seen.text = d->Text();
            seen.url = d->URL();
            d->accept();
        }
    });
    poll.start(20);
    action();
    return seen;
}

class RecordingDesktop : public qb::Desktop {
public:
    QList<QUrl> opened;
    // Returning true tells the caller that the page was opened, so no failure message follows.
    bool openAddress(const QUrl &address) override
    {
        opened << address;
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Text table

TEST_F(Launcher, TextsWithoutLanguageKeepTheGermanDefaults)
{
    // An empty folder gives a table without languages, so all three indexes tried below are out of
    // range. Load must then leave the built-in German texts alone, which is why the same values
    // are expected after each call. Text 33 is compared by its length only, which shows that the
    // long default is complete without repeating it here.
    TempDir empty;
    CStarterTexts texts(q(empty.path().string()), QStringLiteral("*.lng"));
    EXPECT_EQ(texts.GetLanguageCount(), 0);
    for (int index : {-1, 0, 5}) {
        texts.Load(index);
        EXPECT_EQ(texts.Text(20), QStringLiteral("Corvantis Karten"));
        EXPECT_EQ(texts.Text(30), QStringLiteral("Es liegt keine neue Version im Internet bereit"));
        EXPECT_EQ(texts.Text(0), QStringLiteral("15"));
        EXPECT_EQ(texts.Text(33).size(), 383);
        EXPECT_EQ(texts.m_strVersion, QStringLiteral("1.4.4"));
    }
    EXPECT_EQ(texts.GetLanguageFolder(-1), QStringLiteral("German(Deutsch)"));
}

TEST_F(Launcher, TextsAreCutToTheirFieldAndMissingKeysKeepDefaults)
{
    // Text 5 is 600 characters long and must come back as 255, while the short text 6 comes back
    // whole. Text 0 and the version are left out of the file on purpose, so both have to fall back
    // to their defaults.
    DataFixture data("Drelmo_startenText5=" + std::string(600, 'x') + "\nDrelmo_startenText6=six\n",
                     "LanguageID=1031\nLanguageName=Probe\n");
    CStarterTexts texts(qb::dataPath(QStringLiteral("res")), QStringLiteral("*.lng"));
    ASSERT_EQ(texts.GetLanguageCount(), 1);
    texts.Load(0);
    EXPECT_EQ(texts.Text(5), QString(255, QLatin1Char('x')));
    EXPECT_EQ(texts.Text(6), QStringLiteral("six"));
    EXPECT_EQ(texts.Text(0), QStringLiteral("15"));   // mask missing: calendar, cards, prints
    EXPECT_EQ(texts.m_strVersion, QStringLiteral("1.4.4"));
    // The default version 1.4.4 becomes 144, the number the update request sends.
    EXPECT_EQ(launcher::VersionNumber(texts.m_strVersion), 144);
    EXPECT_EQ(texts.m_strLanguageName, QStringLiteral("Probe"));
}

// Both shipped language files carry every launcher key, and the English texts
// the start dialog shows are English.
TEST_F(Launcher, ShippedLanguageFilesHoldTheLauncherSection)
{
    // The files are read as plain ini files and not through CStarterTexts, because the table fills
    // a missing key with its German default and would hide the gap.
    qb::IniFile de, en;
    ASSERT_TRUE(de.load(QStringLiteral(QB_SOURCE_DIR "/data/res/Deutsch/quenbrook.lng")));
    ASSERT_TRUE(en.load(QStringLiteral(QB_SOURCE_DIR "/data/res/English/quenbrook.lng")));
    const QString section = QStringLiteral("Drelmo_starten");
    for (int k = 0; k < CStarterTexts::kTextCount; ++k) {
        const QString key = QStringLiteral("Drelmo_startenText%1").arg(k);
        EXPECT_FALSE(de.value(section, key).isEmpty()) << key.toStdString();
        EXPECT_FALSE(en.value(section, key).isEmpty()) << key.toStdString();
    }
    // Only a chosen set must differ between the languages. Other entries may rightly be equal,
    // such as text 0, which is the product mask and not a sentence.
    for (int k : {1, 2, 4, 5, 6, 7, 12, 13, 14, 15, 16, 30})
        EXPECT_NE(de.value(section, QStringLiteral("Drelmo_startenText%1").arg(k)),
                  en.value(section, QStringLiteral("Drelmo_startenText%1").arg(k)))
            << k;
}

// ---------------------------------------------------------------------------
// Versions, replies, addresses

TEST(UpdateVersions, NumbersForTheRequestAndComponentComparison)
{
    // The digits of the components are put side by side and read as one number, so 1.4.10 gives
    // 1410 and 0.1.0 gives 10. Reading stops at the first character that is neither digit nor dot:
    // 1.4.4b gives 144 and x1.2 gives 0. The number is fit for the request but not for ordering,
    // as 1.5 gives 15, which is less than the 144 of the older 1.4.4.
    struct Case {
        const char *text;
        int number;
    } numbers[] = {{"1.4.4", 144}, {"1.4.4b", 144}, {"1.4.10", 1410}, {"1.5", 15}, {"", 0}, {"x1.2", 0},
                   {"0.1.0", 10}};
    for (const Case &c : numbers)
        EXPECT_EQ(launcher::VersionNumber(QLatin1String(c.text)), c.number) << c.text;

    // Ordering goes component by component and by value, so 1.4.10 is newer than 1.4.5 and 2 is
    // older than 10. A missing component counts as zero, which makes 1.4 equal to 1.4.0, and a
    // trailing letter does not count.
    struct Order {
        const char *a, *b;
        int sign;
    } orders[] = {{"1.5", "1.4.4", 1},   {"1.4.10", "1.4.5", 1}, {"1.4.5", "1.4.4", 1}, {"1.4.4", "1.4.4", 0},
                  {"1.4.4b", "1.4.4", 0}, {"1.4", "1.4.0", 0},    {"1.4.3", "1.4.4", -1}, {"2", "10", -1},
                  {"0.2.0", "0.1.0", 1}};
    for (const Order &o : orders) {
        const int r = launcher::CompareVersions(QLatin1String(o.a), QLatin1String(o.b));
        // Reduced to -1, 0 or 1, so CompareVersions is held to the sign of its result and not to
        // its size.
        EXPECT_EQ((r > 0) - (r < 0), o.sign) << o.a << " vs " << o.b;
    }
}

TEST(UpdateVersions, ReplyFieldsLoseTheirFirstFiveCharacters)
{
    // Fields are told apart by position, and each loses five characters whatever they are. Break
    // tags inside the message vanish and the rest is kept whole, so "a", a break and "b" give ab.
    // A reply without any break gives three empty fields, and one that ends early leaves the later
    // fields empty. The last two rows hold the same word in UTF-8 and in Latin-1 bytes, and both
    // must decode to it. Their literals are split before the e because it would otherwise be read
    // as part of the hex escape.
    struct Case {
        const char *reply;
        const char *version, *url, *message;
    } cases[] = {
        {"ver: 1.4.5<br />url: https://a/b<br />txt: t<br />msg: hello", "1.4.5", "https://a/b", "hello"},
        {"ver: 1.4.5<br />url: u<br />txt: t<br />msg: a<br />b", "1.4.5", "u", "ab"},
        {"ver: 1.4.5<br />url: u<br />txt: t<br />msg: ", "1.4.5", "u", ""},
        {"no separator here", "", "", ""},
        {"ver: 2.0<br />url: only", "2.0", "only", ""},
        {"ver: 2.0<br />url: u<br />txt: t<br />msg: Gr\xc3\xb6\xc3\x9f" "e", "2.0", "u", "Gr\u00f6\u00dfe"},
        {"ver: 2.0<br />url: u<br />txt: t<br />msg: Gr\xf6\xdf" "e", "2.0", "u", "Gr\u00f6\u00dfe"},
    };
    for (const Case &c : cases) {
        const launcher::UpdateReply r = launcher::SplitUpdateReply(QByteArray(c.reply));
        EXPECT_EQ(r.version, QLatin1String(c.version)) << c.reply;
        EXPECT_EQ(r.url, QLatin1String(c.url)) << c.reply;
        EXPECT_EQ(r.message, QString::fromUtf8(c.message)) << c.reply;
    }
    // Only the first 2999 bytes count.
    const QByteArray longReply = "ver: 9.9<br />url: u<br />txt: t<br />msg: " + QByteArray(4000, 'm');
    // The labels, values and breaks ahead of the message take 43 bytes, so 2956 of the 4000
    // letters fit under the limit.
    EXPECT_EQ(launcher::SplitUpdateReply(longReply).message.size(), 2999 - 43);
}

TEST(UpdateVersions, OnlyHttpsAddressesOfTheShopOpen)
{
    const QString shop = QStringLiteral("www.quenbrook.de");
    // An address passes when its scheme is https and its host is exactly the shop's, compared
    // without regard to case. Path and query are free. A host that merely begins with the shop's
    // name, a shop name in the path, a user name before the host and a port of its own are all
    // refused, and so is an empty address.
    struct Case {
        const char *url;
        bool ok;
    } cases[] = {{"https://www.quenbrook.de/download", true},     {"https://WWW.QUENBROOK.DE/x?y=1", true},
                 {"http://www.quenbrook.de/download", false},     {"https://www.quenbrook.de.evil.example/", false},
                 {"https://evil.example/www.quenbrook.de", false}, {"file:///etc/passwd", false},
                 {"https://user@www.quenbrook.de/", false},        {"javascript:alert(1)", false},
                 {"https://www.quenbrook.de:8443/", false},        {"", false}};
    for (const Case &c : cases)
        EXPECT_EQ(launcher::IsShopDownloadAddress(QLatin1String(c.url), shop), c.ok) << c.url;
}

// ---------------------------------------------------------------------------
// Product choice and layout

TEST(ProductMask, ChoosesProductsByValue)
{
    // The text is read as a leading number whose bits stand for products. 32 is the book, 16 the
    // poster and 2 the prints, so 48 shows book and poster, and 34abc is read as 34 and shows book
    // and prints. Bit 1 alone shows nothing. The row for 64 expects all five products although
    // none of their bits is set. Text without a leading number counts as 0 and shows none.
    struct Case {
        const char *mask;
        bool book, poster, calendar, cards, prints;
    } cases[] = {{"15", false, false, true, true, true}, {"62", true, true, true, true, true},
                 {"63", true, true, true, true, true},   {"64", true, true, true, true, true},
                 {"48", true, true, false, false, false}, {"16", false, true, false, false, false},
                 {"1", false, false, false, false, false}, {"0", false, false, false, false, false},
                 {"", false, false, false, false, false}, {"x32", false, false, false, false, false},
                 {"34abc", true, false, false, false, true}};
    for (const Case &c : cases) {
        const ProductChoice p = ProductsFromMask(QLatin1String(c.mask));
        const bool expected[] = {c.book, c.poster, c.calendar, c.cards, c.prints};
        // Counted from the expected row, so p.count is checked against the flags and not against
        // itself.
        int count = 0;
        for (int i = 0; i < ProductCount; ++i) {
            EXPECT_EQ(p.shown[i], expected[i]) << c.mask << " product " << i;
            count += expected[i];
        }
        EXPECT_EQ(p.count, count) << c.mask;
    }
}

TEST_F(Launcher, DialogShowsTheProductsItsLanguageFileEnables)
{
    // Positions depend on how many products are shown, not only on which: the poster stands at
    // 110,180 beside the book but at 60,240 when it is alone.
    struct Case {
        const char *mask;
        std::vector<std::pair<int, QRect>> shown;
    } cases[] = {
        {"48", {{ProductBook, {60, 300, 156, 71}}, {ProductPoster, {110, 180, 93, 97}}}},
        {"15", {{ProductCalendar, {5, 185, 123, 97}}, {ProductCards, {225, 180, 93, 97}},
                {ProductPrints, {225, 180, 93, 97}}}},
        {"16", {{ProductPoster, {60, 240, 93, 97}}}},
        {"0", {}},
    };
    for (const Case &c : cases) {
        DataFixture data(std::string("Drelmo_startenText0=") + c.mask + "\n");
        CStarterDlg dlg;
        // A child widget counts as visible only while its window is shown, so the dialog must be
        // up before isVisible is asked.
        dlg.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg.m_nProductCount, int(c.shown.size())) << c.mask;
        std::vector<bool> visible(ProductCount, false);
        for (const auto &[product, rect] : c.shown) {
            visible[product] = true;
            CHoverButton *b = dlg.ProductButton(product);
            // Only the corner is compared. The buttons take their size from the language folder's
            // pictures, and the fixture writes none.
            EXPECT_EQ(b->geometry().topLeft(), rect.topLeft()) << c.mask << " product " << product;
        }
        // Goes over all products, so one that the mask leaves out must be hidden and not merely
        // missing from the count.
        for (int p = 0; p < ProductCount; ++p) {
            EXPECT_EQ(dlg.ProductButton(p)->isVisible(), bool(visible[p])) << c.mask << " product " << p;
        }
        // Minimising and restoring lays out the same.
        const QRect before = dlg.ProductButton(c.shown.empty() ? 0 : c.shown.front().first)->geometry();
        // With no product shown, button 0 serves as the one to compare, since the list then has no
        // first entry.
        dlg.showMinimized();
        dlg.showNormal();
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg.ProductButton(c.shown.empty() ? 0 : c.shown.front().first)->geometry(), before);
    }
}

TEST_F(Launcher, ShippedLanguagesShowAllFiveProductsAndTheirTexts)
{
    struct Case {
        int id;
        const char *title;
        const char *quit;
    } cases[] = {{1031, "Bitte wählen Sie ein Projekt:", "Programm beenden"},
                 {2057, "Please choose a project:", "Quit"}};
    for (const Case &c : cases) {
        // Stored before the dialog is built, because the constructor reads the language; a later
        // change would not reach this dialog.
        qb::Profile::writeInt(kSettings, QStringLiteral("language"), c.id);
        CStarterDlg dlg;
        EXPECT_EQ(dlg.m_nProductCount, 5);
        EXPECT_EQ(dlg.m_pTexts->Text(1), QString::fromUtf8(c.title));
        EXPECT_EQ(dlg.m_pTexts->Text(15), QString::fromUtf8(c.quit));
        // The pictures of the language folder give the buttons their size.
        EXPECT_EQ(dlg.m_btnQuit.PictureSize(), QSize(113, 26));
        EXPECT_EQ(dlg.m_btnPoster.PictureSize(), QSize(93, 97));
        EXPECT_FALSE(dlg.m_bmpBackground.isNull());
        // Every product's name has a rectangle; with five products no description.
        for (int p = 0; p < ProductCount; ++p) {
            EXPECT_FALSE(dlg.NameRect(p).isEmpty()) << p;
            EXPECT_TRUE(dlg.DescriptionRect(p).isEmpty()) << p;
        }
    }
}

TEST_F(Launcher, LanguageChoiceFollowsTheSharedSetting)
{
    TempDir dir;
    // The folders are listed with Deutsch at index 0 and English at index 1. Text 1 differs
    // between the two files, so it shows which one was really loaded.
    writeFile(dir / "res/Deutsch/quenbrook.lng", "[LangOptions]\nLanguageID=1031\n[Drelmo_starten]\nDrelmo_startenText1=de\n");
    writeFile(dir / "res/English/quenbrook.lng", "[LangOptions]\nLanguageID=2057\n[Drelmo_starten]\nDrelmo_startenText1=en\n");
    qb::setDataFolder(q(dir.path().string()));
    const QString key = QStringLiteral("language");
    struct Case {
        const char *stored; // nullptr: missing
        int index;
        const char *after;
    } cases[] = {{"2057", 1, "2057"}, {"1031", 0, "1031"}, {"1033", 0, "1033"}, {"abc", 0, "abc"}};
    // 1033 and abc match no installed language, so the dialog falls back to index 0, yet the
    // stored value must stay as the user had it.
    for (const Case &c : cases) {
        qb::Profile::writeString(kSettings, key, QLatin1String(c.stored));
        CStarterDlg dlg;
        EXPECT_EQ(dlg.m_nLanguage, c.index) << c.stored;
        EXPECT_EQ(dlg.m_pTexts->Text(1), c.index ? QStringLiteral("en") : QStringLiteral("de")) << c.stored;
        EXPECT_EQ(qb::Profile::getString(kSettings, key), QLatin1String(c.after)) << c.stored;
    }
    // Missing: written, with an installed language's identifier.
    qb::Profile::reset();
    QFile::remove(qb::Profile::profilePath());
    qb::Profile::reset();
    // Removing the settings file also removed the server address that SetUp wrote, so it is
    // written again before the next dialog starts its check.
    qb::Profile::writeString(kSettings, QStringLiteral("UpdateServer"), QStringLiteral("127.0.0.1:1"));
    {
        CStarterDlg dlg;
        // The fallback of -1 tells a value that was never written from a real identifier. Either
        // installed language may be chosen, but the dialog must then use the same one: index 1 for
        // 2057, index 0 for 1031.
        const int written = qb::Profile::getInt(kSettings, key, -1);
        EXPECT_TRUE(written == 1031 || written == 2057) << written;
        EXPECT_EQ(dlg.m_nLanguage, written == 2057 ? 1 : 0);
    }
    // This test sets the data folder by hand, without DataFixture, so it also has to put it back
    // by hand.
    qb::setDataFolder(QStringLiteral(QB_SOURCE_DIR "/data"));
}

TEST_F(Launcher, PartnerNumberTakesTheLastUpperCasePnrLine)
{
    // The last matching line decides, even when it holds no number: PNR 7 followed by a bare PNR
    // leaves the number empty. Lines in lower case or with another word are passed over.
    struct Case {
        const char *file;
        const char *number;
    } cases[] = {{"PNR 1001\r\nXYZ 5\r\nPNR 2002\r\n", "2002"},
                 {"pnr 1001\n", ""},
                 {"PNR 7\nPNR\n", ""},
                 {"ABC 1\n", ""}};
    for (const Case &c : cases) {
        DataFixture data("Drelmo_startenText0=62\n");
        // Written into the language's folder before the dialog is built, since the number is
        // already there when the constructor returns.
        writeFile(data.dir / "res/Deutsch/dqgp.db", c.file);
        CStarterDlg dlg;
        EXPECT_EQ(dlg.m_strPartnerNumber, QLatin1String(c.number)) << c.file;
    }
}

// The shipped partner number is shown named as what it is, in the chosen
// language, never as a bare number.
TEST_F(Launcher, PartnerNumberIsShownWithItsName)
{
    const struct {
        int id;
        const char *shown;
    } cases[] = {{1031, "Partner-Nr. "}, {2057, "Partner no. "}};
    for (const auto &c : cases) {
        qb::Profile::writeInt(kSettings, QStringLiteral("language"), c.id);
        CStarterDlg dlg;
        // Needed for the check below: with an empty number the search would be satisfied by the
        // label alone.
        ASSERT_FALSE(dlg.m_strPartnerNumber.isEmpty());
        dlg.show();
        QCoreApplication::processEvents();
        // Label and number may be drawn in several pieces, so the drawn texts are joined with
        // spaces before the search.
        const QStringList drawn = qbtest::drawnTexts(dlg);
        EXPECT_TRUE(drawn.join(QLatin1Char(' ')).contains(QLatin1String(c.shown) + dlg.m_strPartnerNumber))
            << drawn.join('|').toStdString();
    }
}

TEST_F(Launcher, OpenProjectFilterListsTheShownProducts)
{
    // The filter is a row of label and pattern pairs, each part ended by a bar. The first pair
    // covers all shown products together, and one pair for each product follows. Mask 48 therefore
    // gives three pairs, mask 2 gives two, and mask 0 gives an empty filter.
    struct Case {
        const char *mask;
        const char *filter;
    } cases[] = {
        {"48", "Alle Corvantis Projekte(*.qgb*.pos)|*.qgb;*.pos|Corvantis Fotobücher(*.qgb)|*.qgb|"
               "Corvantis Poster(*.pos)|*.pos|"},
        {"2", "Alle Corvantis Projekte(*.qfo)|*.qfo;|Corvantis Fotoabzüge(*.qfo)|*.qfo|"},
        {"0", ""},
    };
    for (const Case &c : cases) {
        DataFixture data(std::string("Drelmo_startenText0=") + c.mask + "\n");
        CStarterDlg dlg;
        EXPECT_EQ(dlg.OpenProjectFilter(), QString::fromUtf8(c.filter)) << c.mask;
    }
}

// ---------------------------------------------------------------------------
// Starting the designer

// The five products side by side, each launcher with a stand-in designer of
// its own, so their seconds before closing pass together.
TEST_F(Launcher, ProductButtonStartsTheDesignerAndClosesAfterOneSecond)
{
    // Mask 62 shows all five products, so each button clicked below is on its dialog.
    DataFixture data("Drelmo_startenText0=62\n");
    struct Case {
        int product;
        const char *args;
    } cases[] = {{ProductBook, "/buch\n"}, {ProductPoster, "/poster\n"}, {ProductCalendar, "/kalender\n"},
                 {ProductCards, "/karte\n"}, {ProductPrints, "/fotos\n"}};
    constexpr size_t n = std::size(cases);
    std::array<TempDir, n> programs;
    std::array<std::unique_ptr<CStarterDlg>, n> dialogs;
    std::array<QElapsedTimer, n> clocks;
    // Zero means not yet seen closed, so the array has to start zeroed.
    std::array<qint64, n> closedAfter{};
    for (size_t i = 0; i < n; ++i) {
        const std::string stand_in = programs[i] / "quenbrook";
        // The script writes its arguments, one to a line, into args.txt beside itself. As each
        // dialog has a program folder of its own, the five results cannot overwrite each other.
        writeFile(stand_in, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
        // Without the execute permission the start would fail, and the test would meet the error
        // message instead.
        ASSERT_EQ(chmod(stand_in.c_str(), 0755), 0);
        dialogs[i] = std::make_unique<CStarterDlg>(q(programs[i].path().string()));
        dialogs[i]->show();
    }
    for (size_t i = 0; i < n; ++i) {
        clocks[i].start();
        QTest::mouseClick(dialogs[i]->ProductButton(cases[i].product), Qt::LeftButton);
        // The click returns while the launcher is still open; closing is left to a timer.
        EXPECT_TRUE(dialogs[i]->isVisible()) << cases[i].product;
    }
    // Each launcher's closing time is taken when the wait first sees it hidden.
    const bool allClosed = QTest::qWaitFor(
        [&] {
            bool all = true;
            for (size_t i = 0; i < n; ++i) {
                // The loop does not stop at the first open dialog, so a dialog that closed in the
                // meantime gets its time in the same pass and not later than need be.
                if (closedAfter[i] == 0 && !dialogs[i]->isVisible())
                    closedAfter[i] = clocks[i].elapsed();
                all = all && closedAfter[i] != 0;
            }
            return all;
        },
        60000);
    ASSERT_TRUE(allClosed);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(programs.begin(), programs.end(),
                               [](const TempDir &p) { return std::filesystem::exists(p / "args.txt"); });
        },
        60000));
    // The shell creates args.txt before printf fills it, so the file can exist and still be empty
    // for a moment.
    QTest::qWait(100);
    for (size_t i = 0; i < n; ++i) {
        // A little under 1000 ms, as Qt's coarse timers may fire up to five percent early. There
        // is no upper bound, because the time is taken by polling and a busy machine adds to it.
        EXPECT_GE(closedAfter[i], 950) << cases[i].product;
        EXPECT_EQ(qbtest::readFile(programs[i] / "args.txt"), cases[i].args) << cases[i].product;
    }
    EXPECT_TRUE(qb::shownMessages().isEmpty());
}

TEST_F(Launcher, MissingDesignerIsReportedAndTheLauncherStays)
{
    DataFixture data("Drelmo_startenText0=62\n");
    TempDir program;
    CStarterDlg dlg(q(program.path().string()));
    dlg.show();
    dlg.OnKalender();
    // Longer than the one second after which a successful start closes the launcher, so a close
    // that was scheduled in spite of the failure would show here.
    QTest::qWait(1300);
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].caption, QStringLiteral("Fehler"));
    // Compared only up to the error number, so the test does not depend on which one the system
    // reports.
    EXPECT_TRUE(qb::shownMessages()[0].text.startsWith(QStringLiteral("Fehler to run \"") + dlg.DesignerPath() +
                                                       QStringLiteral("\", Error: ")));
}

TEST_F(Launcher, OpenProjectStartsTheDesignerWithThePath)
{
    DataFixture data("Drelmo_startenText0=62\n");
    TempDir program;
    const std::string stand_in = program / "quenbrook";
    writeFile(stand_in, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    ASSERT_EQ(chmod(stand_in.c_str(), 0755), 0);
    CStarterDlg dlg(q(program.path().string()));
    dlg.show();
    // The answer is queued before OnOpenProject, which asks for a file and then takes this one
    // without showing a dialog.
    qb::queueFileDialogAnswer(QStringLiteral("/tmp/my album; rm -rf x.qgb"));
    dlg.OnOpenProject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(program / "args.txt"); }, 5000));
    QTest::qWait(100);
    // The script prints one line for each argument. A single line with its blanks and semicolon
    // intact shows that the path went over as one argument and that no shell took it apart.
    EXPECT_EQ(qbtest::readFile(program / "args.txt"), "/tmp/my album; rm -rf x.qgb\n");
}

// The file dialog of "open project", as the launcher's button opens it,
// writes a file's date in the language the launcher speaks, not in the
// system's: German when German is chosen, English when English is.
TEST_F(Launcher, FileDialogDatesSpeakTheLaunchersLanguage)
{
    TempDir folder;
    const QString dir = q(folder.path().string());
    const QString file = dir + QStringLiteral("/urlaub.qgb");
    writeFile(folder / "urlaub.qgb", "x");
    const QDateTime when(QDate(2025, 3, 5), QTime(10, 30));
    {
        // In a block of its own, so that the file is closed, with its date set, before a dialog
        // lists it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    launcher::installWidgetDialogs(); // as the launcher's start does
    const struct {
        const char *id;
        QLocale locale;
    } languages[] = {{"1031", QLocale(QLocale::German, QLocale::Germany)}, {"2057", QLocale(QLocale::English)}};
    for (const auto &lang : languages) {
        SCOPED_TRACE(lang.id);
        qb::Profile::writeString(kSettings, QStringLiteral("language"), QString::fromLatin1(lang.id));
        CStarterDlg dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        auto *open = dlg.findChild<QAbstractButton *>(QStringLiteral("open"));
        ASSERT_TRUE(open);
        QString shown;
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || seen)
                return;
            // Set before the waits below, because they run the event loop and the timer fires
            // again inside them; the second call must turn back at once.
            seen = true;
            dialog->setDirectory(dir);
            auto *files = dialog->findChild<QFileSystemModel *>();
            if (files && dialog->proxyModel()) {
                // The file model reads folders in the background, so the entry may not exist yet
                // when the directory has just been set.
                if (!QTest::qWaitFor([&] { return files->index(file).isValid(); }, 5000))
                    ADD_FAILURE() << "the file never appeared in the dialog";
                // Column 3 of a QFileSystemModel is the modification date. It is read through the
                // dialog's proxy model, where the text in the launcher's language is expected; the
                // plain model would give its own wording.
                const QModelIndex date = dialog->proxyModel()->mapFromSource(files->index(file, 3));
                if (!QTest::qWaitFor([&] { return !date.data().toString().isEmpty(); }, 5000))
                    ADD_FAILURE() << "the date column stayed empty";
                shown = date.data().toString();
            }
            dialog->reject();
        });
        poll.start(20);
        // Sent to the window at the button's position, so the press takes the way a user's click
        // takes. The call returns only when the timer's handler has rejected the dialog.
        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier, open->mapTo(&dlg, open->rect().center()));
        poll.stop();
        EXPECT_TRUE(seen) << "no file dialog came up";
        EXPECT_EQ(shown, lang.locale.toString(when.toLocalTime(), QLocale::ShortFormat));
        dlg.m_pUpdateThread->wait();
    }
    // The dialog handlers and translations hold for the whole process, so they are put back for
    // the tests that follow.
    qb::setFileDialogHandler(nullptr);
    qb::setMessageHandler(nullptr);
    qb::applyQtTranslations(QString());
}

// "vorh. Projekt öffnen" clicked on the launcher's window opens the file
// dialog in the projects folder the designer keeps, not in whatever folder
// the launcher was started from; once a project was opened from elsewhere,
// the next click starts where that one was.
TEST_F(Launcher, OpenProjectStartsInTheProjectsFolderThenWhereTheUserWas)
{
    TempDir home;
    const QString projects = q(home / "Projekte");
    const QString elsewhere = q(home / "USB-Stick");
    writeFile(home / "Projekte/urlaub.qgb", "x");
    writeFile(home / "USB-Stick/hochzeit.qgb", "x");
    qb::Profile::writeString(kSettings, QStringLiteral("ProjectFolder"), projects);
    TempDir program; // no designer there: the start fails and the launcher stays
    launcher::installWidgetDialogs();
    // Has to follow installWidgetDialogs, which would otherwise show the failed start in a real
    // message box and wait there for an answer.
    qb::setMessageHandler([](const qb::MsgRequest &) { return qb::MsgResult::Ok; });
    CStarterDlg dlg(q(program.path().string()));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto *open = dlg.findChild<QAbstractButton *>(QStringLiteral("open"));
    ASSERT_TRUE(open);
    // Clicks "open", notes the folder the dialog shows and picks `pick` there.
    auto openDialog = [&](const QString &pick) {
        QString shownFolder;
        int polls = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Taken on the first poll only, because picking a file elsewhere changes the dialog's
            // directory.
            if (shownFolder.isEmpty())
                shownFolder = QDir::cleanPath(dialog->directory().absolutePath());
            // A dialog that does not take the answer fails the test instead
            // of waiting for ever.
            if (pick.isEmpty() || ++polls > 250) {
                if (!pick.isEmpty())
                    ADD_FAILURE() << "the file dialog did not take " << pick.toStdString();
                dialog->reject();
                return;
            }
            qbtest::pickInFileDialog(dialog, pick);
        });
        poll.start(20);
        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier, open->mapTo(&dlg, open->rect().center()));
        poll.stop();
        return shownFolder;
    };
    // The first dialog starts in the stored project folder and picks a file from the other one. No
    // designer is there to start, so the launcher stays open and can be clicked again. The second
    // dialog must then start in the other folder, which shows that the choice is remembered even
    // though the start failed.
    EXPECT_EQ(openDialog(elsewhere + QStringLiteral("/hochzeit.qgb")), projects);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(openDialog(QString()), elsewhere);
    dlg.m_pUpdateThread->wait();
    qb::setFileDialogHandler(nullptr);
    qb::setMessageHandler(nullptr);
}

// ---------------------------------------------------------------------------
// Update check against a local server

TEST_F(Launcher, UpdateDialogOnlyForANewerVersion)
{
    UpdateServer server;
    ASSERT_GT(server.port(), 0);
    DataFixture data("Drelmo_startenText0=62\n", "LanguageID=1031\nVersion=1.4.4\n");
    struct Case {
        const char *version;
        bool dialog;
    } cases[] = {{"1.4.5", true}, {"1.5", true}, {"1.4.10", true}, {"1.4.4", false}, {"1.4.3", false},
                 {"0.9", false}};
    for (const Case &c : cases) {
        server.setReply(reply(c.version, "https://www.quenbrook.de/download", "Neu!"));
        // The start-up check asks the closed port; the button asks the server.
        qb::Profile::writeString(kSettings, QStringLiteral("UpdateServer"), QStringLiteral("127.0.0.1:1"));
        CStarterDlg dlg;
        // Lets the start-up check end and its outcome be delivered while the closed port is still
        // set, so that it cannot mix with the button's check.
        dlg.m_pUpdateThread->wait();
        QCoreApplication::processEvents();
        qb::Profile::writeString(kSettings, QStringLiteral("UpdateServer"), server.address());
        qb::clearShownMessages();
        // OnUpdate checks while it runs and does not return before its dialog is closed, so the
        // watcher covers the whole check.
        const SeenDialog seen = watchUpdateDialog([&] { dlg.OnUpdate(); });
        EXPECT_EQ(seen.seen, c.dialog) << c.version;
        if (c.dialog) {
            EXPECT_EQ(seen.text, QStringLiteral("Neu!"));
            EXPECT_EQ(seen.url, QStringLiteral("https://www.quenbrook.de/download"));
            EXPECT_TRUE(qb::shownMessages().isEmpty());
        } else {
            // The button answers in either case: with the dialog for a newer version, otherwise
            // with exactly one message.
            ASSERT_EQ(qb::shownMessages().size(), 1) << c.version;
            EXPECT_EQ(qb::shownMessages()[0].text, QStringLiteral("Es liegt keine neue Version im Internet bereit"));
        }
    }
    // The request carries the installed version's number and the user agent.
    EXPECT_NE(server.log().find("/zerbal_version_console/designer/update.php?ver=144\tMozilla/4.0 (compatible; "
                                "MSIE 6.0b; Windows NT 5.0; .NET CLR 1.0.2914)"),
              std::string::npos)
        << server.log();
}

TEST_F(Launcher, WorkerCheckShowsTheDialogOnTheInterfaceThread)
{
    UpdateServer server;
    ASSERT_GT(server.port(), 0);
    // Stored before the dialog is built, as here the start-up check itself is to reach the server.
    qb::Profile::writeString(kSettings, QStringLiteral("UpdateServer"), server.address());
    DataFixture data("Drelmo_startenText0=62\n", "LanguageID=1031\nVersion=1.4.4\n");
    server.setReply(reply("1.4.5", "http://www.quenbrook.de/download", ""));
    QThread *shownOn = nullptr;
    SeenDialog seen;
    QTimer poll;
    // Does not use watchUpdateDialog, because this dialog comes up only once the event loop runs
    // after the constructor, and its thread has to be noted too.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *d = qobject_cast<CDilalogUpdateInfo *>(QApplication::activeModalWidget())) {
            seen.seen = true;
            seen.text = d->Text();
            seen.url = d->URL();
            shownOn = d->thread();
            d->accept();
        }
    });
    poll.start(20);
    CStarterDlg dlg;
    // Runs the event loop, which is what lets the worker's result arrive and the dialog open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.seen; }, 10000));
    // Qt allows widgets only on the interface thread, so the worker has to hand its result over
    // and must not open the dialog itself.
    EXPECT_EQ(shownOn, QThread::currentThread());
    // No message in the reply: the built-in one; a plain-http address is not offered.
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("Es liegt eine neuere Version des quenbrook Designers vor.")));
    EXPECT_TRUE(seen.text.endsWith(QStringLiteral("www.quenbrook.de herunter.")));
    EXPECT_TRUE(seen.url.isEmpty());
}

TEST_F(Launcher, NoServerMeansNoUpdate)
{
    DataFixture data("Drelmo_startenText0=62\n");
    CStarterDlg dlg;
    // -1 stands for a check that could not be made, which the caller can tell apart from an answer
    // without a newer version.
    const SeenDialog seen = watchUpdateDialog([&] { EXPECT_EQ(dlg.CheckForUpdate(), -1); });
    EXPECT_FALSE(seen.seen);
}

// The button's check that could not be made says so, never "no new version":
// a closed port, and a server whose reply names no version.
TEST_F(Launcher, FailedCheckIsReportedAsFailed)
{
    UpdateServer server;
    ASSERT_GT(server.port(), 0);
    DataFixture data("Drelmo_startenText0=62\n", "LanguageID=1031\nVersion=1.4.4\n");
    CStarterDlg dlg;
    // The start-up check has to be over first, or its outcome could fall into one of the cases
    // below.
    dlg.m_pUpdateThread->wait();
    QCoreApplication::processEvents();
    // The text's "/n" is a line break.
    const QString failed = QString(dlg.m_pTexts->Text(37)).replace(QStringLiteral("/n"), QStringLiteral("\n"));
    ASSERT_TRUE(failed.startsWith(QStringLiteral("Die Prüfung auf Updates ist fehlgeschlagen")));
    ASSERT_TRUE(failed.contains(QLatin1Char('\n')) && !failed.contains(QStringLiteral("/n")));
    // The third row has a break but no version: "Internal error" without its first five characters
    // is "nal error", which has no leading number. The last row is a check that worked and found
    // the installed version, so it gets the other message.
    struct Case {
        bool reachable;
        std::string reply;
        QString said;
    } cases[] = {
        {false, "", failed},
        {true, "", failed},
        {true, "Internal error<br />", failed},
        {true, reply("1.4.4", "https://www.quenbrook.de/download", "x"), dlg.m_pTexts->Text(30)},
    };
    for (const Case &c : cases) {
        server.setReply(c.reply);
        qb::Profile::writeString(kSettings, QStringLiteral("UpdateServer"),
                                 c.reachable ? server.address() : QStringLiteral("127.0.0.1:1"));
        qb::clearShownMessages();
        const SeenDialog seen = watchUpdateDialog([&] { dlg.OnUpdate(); });
        EXPECT_FALSE(seen.seen);
        ASSERT_EQ(qb::shownMessages().size(), 1) << c.reply;
        EXPECT_EQ(qb::shownMessages()[0].text, c.said) << c.reply;
    }
}

TEST_F(Launcher, LinkOpensOnlyTheShopsHttpsPages)
{
    RecordingDesktop desktop;
    qb::setDesktop(&desktop);
    CDilalogUpdateInfo dlg;
    dlg.SetURL(QStringLiteral("https://www.quenbrook.de/download"));
    dlg.OpenLink();
    dlg.SetURL(QStringLiteral("https://evil.example/download"));
    dlg.OpenLink();
    // Taken back before the assertions, because a failed ASSERT leaves the test at once and the
    // process would keep a pointer to a local object.
    qb::setDesktop(nullptr);
    // A message with markup is shown as it stands.
    dlg.SetText(QStringLiteral("<img src=\"http://evil.example/x.png\"><b>neu</b>"));
    EXPECT_EQ(dlg.findChild<QLabel *>(QStringLiteral("message"))->textFormat(), Qt::PlainText);
    // Two links were tried and one address arrived, so the foreign host was turned away before the
    // desktop was asked.
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0], QUrl(QStringLiteral("https://www.quenbrook.de/download")));
}

// ---------------------------------------------------------------------------
// Hover button

TEST(HoverButton, ShowsNormalHoverAndPressedPictures)
{
    TempDir dir;
    // Three pictures side by side, each 93 wide, which makes 279. They stand in the order normal,
    // pressed, hover, and the button takes a third of the width as its own.
    QImage strip(279, 97, QImage::Format_RGB32);
    const QColor normal(10, 20, 30), pressed(40, 50, 60), hover(70, 80, 90);
    // Each painter is a temporary that ends with its statement, so none is still active on the
    // image when it is saved.
    QPainter(&strip).fillRect(0, 0, 93, 97, normal);
    QPainter(&strip).fillRect(93, 0, 93, 97, pressed);
    QPainter(&strip).fillRect(186, 0, 93, 97, hover);
    const QString path = q(dir / "strip.bmp");
    ASSERT_TRUE(strip.save(path));
    CHoverButton button;
    EXPECT_TRUE(button.LoadBitmapFile(path));
    EXPECT_EQ(button.size(), QSize(93, 97));
    // grab draws the button into a picture without showing it, and 50,50 lies well inside the 93
    // by 97 area.
    auto colour = [&] { return button.grab().toImage().pixelColor(50, 50); };
    EXPECT_EQ(colour(), normal);
    // Enter and leave are sent by hand, so the result does not depend on where the real mouse
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(colour(), hover);
    button.setDown(true);
    // The button is still hovered here, so pressed must win over hover.
    EXPECT_EQ(colour(), pressed);
    button.setDown(false);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(colour(), normal);
    // A file that cannot be read keeps the button as it was.
    EXPECT_TRUE(button.LoadBitmapFile(q(dir / "missing.bmp")));
    EXPECT_EQ(button.PictureSize(), QSize(93, 97));
}

// The offline order program: started without arguments, the launcher closes
// at once; a missing program is reported and the launcher stays.
TEST_F(Launcher, OfflineProgramStartsAndTheLauncherClosesAtOnce)
{
    DataFixture data("Drelmo_startenText0=62\n");
    TempDir program;
    CStarterDlg missing(q(program.path().string()));
    missing.show();
    EXPECT_FALSE(missing.StartOfflineProgram());
    QTest::qWait(50);
    EXPECT_TRUE(missing.isVisible());
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].caption, QStringLiteral("Error"));
    // The text carries the path tried and the system's error number, which is ENOENT for a program
    // that does not exist.
    EXPECT_EQ(qb::shownMessages()[0].text,
              QStringLiteral("Error to run \"%1\", Error: %2").arg(missing.OfflineProgramPath()).arg(ENOENT));
    // Emptied so that the check at the end sees only messages from the successful start.
    qb::clearShownMessages();

    const std::string stand_in = program / "quenbrook_offline";
    // The script writes the number of its arguments, which is expected to be 0.
    writeFile(stand_in, "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/started.txt\"\n");
    ASSERT_EQ(chmod(stand_in.c_str(), 0755), 0);
    CStarterDlg dlg(q(program.path().string()));
    dlg.show();
    EXPECT_TRUE(dlg.StartOfflineProgram());
    // Closed at once, not after the designer's one second.
    QTest::qWait(300);
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(program / "started.txt"); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(qbtest::readFile(program / "started.txt"), "0\n"); // no arguments
    EXPECT_TRUE(qb::shownMessages().isEmpty());
}

// The picture button's other loader and its tips: one of the program's
// bitmaps by number, a tip by text or by the number of a launcher text, shown
// and hidden.
TEST_F(Launcher, HoverButtonBitmapByNumberAndTips)
{
    DataFixture data("Drelmo_startenText0=62\nDrelmo_startenText12=Projekt oeffnen\n");
    QImage strip(90, 40, QImage::Format_RGB32);
    strip.fill(QColor(1, 2, 3));
    // The fixture creates only the language's folder, so the one for the numbered bitmaps has to
    // be made first.
    std::filesystem::create_directories(data.dir / "res/bitmaps");
    ASSERT_TRUE(strip.save(q(data.dir / "res/bitmaps/322.bmp")));
    CHoverButton button;
    EXPECT_TRUE(button.LoadBitmap(322));
    // A third of the strip's 90 pixels gives the width of 30.
    EXPECT_EQ(button.PictureSize(), QSize(30, 40));
    EXPECT_TRUE(button.LoadBitmap(999)); // none: the button stays as it was
    EXPECT_EQ(button.PictureSize(), QSize(30, 40));

    button.ActivateTooltip(true); // no tip yet: nothing
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.SetTooltipText(QString());
    EXPECT_TRUE(button.TooltipText().isEmpty());
    // With false the text is kept but not yet shown. TooltipText holds what is kept and toolTip
    // what Qt shows, so the tip can be switched on and off without setting its text again.
    button.SetTooltipText(QStringLiteral("Poster"), false);
    EXPECT_EQ(button.TooltipText(), QStringLiteral("Poster"));
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.ActivateTooltip(true);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Poster"));
    button.ActivateTooltip(false);
    EXPECT_TRUE(button.toolTip().isEmpty());

    // By text number: the start dialog hands its text table over.
    CStarterDlg dlg;
    CHoverButton other;
    other.SetTooltipText(12, true);
    EXPECT_EQ(other.toolTip(), QStringLiteral("Projekt oeffnen"));
    other.SetTooltipText(999, true); // no such text: the tip stays
    EXPECT_EQ(other.toolTip(), QStringLiteral("Projekt oeffnen"));
}
