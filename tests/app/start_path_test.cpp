// The program as a user starts it: the same start path as the program's main
// (every seam installed by the program, nothing by this test but a recording
// desktop, scripted answers to questions and file dialogs, and a driver that
// answers the modal windows a user would see), on the shipped data with a
// temporary home. Each case is a row; a seam the program forgets shows up as
// a "qb.seam" error, which fails the case.
#include "DesignerFixture.h"
#include "ModalDriver.h"
#include "WindowTexts.h"
#include "QtTestApp.h"
#include "pages/DocFixture.h"
#include "order/FakeShop.h"
#include "transfer/OrderReceiver.h"
#include "transfer/TransferServers.h"

#include "app/AboutDlg.h"
#include "app/DlgPreferences.h"
#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/PartnerInfo.h"
#include "app/ProgressDlg.h"
#include "app/ProgressWnd.h"
#include "app/ProgramSeams.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "order/Cart.h"
#include "order/OrderFiles.h"
#include "order/OrderWizard.h"
#include "panels/BuchProterity.h"
#include "panels/DlgHGB.h"
#include "panels/DlgLayout.h"
#include "platform/CommandTarget.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "transfer/DialogFtp.h"
#include "transfer/DialogHttp.h"
#include "transfer/LeftoverOrdersDialog.h"
#include "view/PreviewDlg.h"
#include "panels/DlgRahmen.h"
#include "view/SplashScreenEx.h"
#include "view/PreviewView.h"
#include "view/HyperLink.h"
#include "wizards/BookWizard.h"
#include "wizards/ProductWizardPage.h"
#include "wizards/WizardSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <deque>
#include <functional>
#include <optional>
#include <set>

using qbtest::DocTest;
using qbtest::ModalDriver;
using qbtest::RecordingDesktop;

namespace {

// Errors of the category "qb.seam" (a seam found empty) are collected.
QStringList &seamErrors()
{
    static QStringList errors;
    return errors;
}
QtMessageHandler previousHandler = nullptr;
void seamWatch(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category) == "qb.seam")
        seamErrors() << text;
    if (previousHandler)
        previousHandler(type, context, text);
}

// Commands a user may find greyed, and why (the state rules of the commands).
const std::map<int, const char *> kStateRules = {
    {ID_EDIT_UNDO, "nothing to undo"},
    {ID_EDIT_REDO, "nothing to redo"},
    {ID_CART, "no cart id stored"},
    {ID_DELETE_CART, "no cart id stored"},
    {ID_FILE_MRU_FILE1, "the most recent file is the open one (or there is none)"},
    {ID_EXPORT_PDF, "no PDF engine plug-in installed"},
    {ID_EDIT_CUT, "nothing selected"},
    {ID_EDIT_COPY, "nothing selected"},
    {ID_EDIT_PASTE, "nothing on the clipboard"},
};

class StartPathTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
        seamErrors().clear();
        previousHandler = qInstallMessageHandler(seamWatch);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        qb::setDesktop(nullptr);
        qb::setMessageHandler(nullptr);
        qb::setFileDialogHandler(nullptr);
        EXPECT_EQ(seamErrors(), QStringList()) << "a seam the program uses was not installed";
        DocTest::TearDown();
    }

    // The start without its splash (one test takes it back).
    std::optional<qbtest::NoSplash> m_noSplash{std::in_place};

    // The program's start, then the test's recorders in place of the desktop,
    // the questions and the file dialogs (installed by the start as widgets).
    bool start(CDrelmoApp &app, const QStringList &args)
    {
        if (!qb::startProgram(app, args, true))
            return false;
        qb::setDesktop(&m_desktop);
        qb::setMessageHandler([this](const qb::MsgRequest &r) {
            m_messages << r.text;
            if (!m_answers.empty()) {
                const qb::MsgResult a = m_answers.front();
                m_answers.pop_front();
                return a;
            }
            // Unscripted questions are declined.
            switch (r.buttons) {
            case qb::MsgButtons::YesNo:
                return qb::MsgResult::No;
            case qb::MsgButtons::Ok:
                return qb::MsgResult::Ok;
            default:
                return qb::MsgResult::Cancel;
            }
        });
        qb::setFileDialogHandler([this](const qb::FileDialogRequest &) {
            if (m_fileAnswers.isEmpty())
                return QString();
            return m_fileAnswers.takeFirst();
        });
        return true;
    }
    static CMainFrame *frameOf(CDrelmoApp &app) { return static_cast<CMainFrame *>(app.MainWindow()); }

    // The shipped program folder with a shop configuration of its own, made
    // the program's data folder (the test sets the shipped one back).
    void useShopIni(const QString &shopIni)
    {
        const QString data = qpath("programm");
        QDir().mkpath(data);
        for (const QFileInfo &fi : QDir(qbtest::shippedData()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (fi.fileName() != QLatin1String("shop.ini")) {
                ASSERT_TRUE(QFile::link(fi.absoluteFilePath(), data + QLatin1Char('/') + fi.fileName()));
            }
        QFile ini(data + QStringLiteral("/shop.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(shopIni.toUtf8());
        ini.close();
        qb::setDataFolder(data);
    }

    // Every command of every menu and toolbar with its action.
    static std::map<int, QAction *> commands(CMainFrame &frame)
    {
        std::map<int, QAction *> out;
        std::function<void(const QList<QAction *> &)> walk = [&](const QList<QAction *> &actions) {
            for (QAction *a : actions) {
                if (a->menu())
                    walk(a->menu()->actions());
                else if (!a->isSeparator() && a->isVisible() && a->data().toInt() > 0)
                    out[a->data().toInt()] = a;
            }
        };
        walk(frame.menuBar()->actions());
        for (QToolBar *bar : {frame.ToolBar(), frame.CartBar()})
            walk(bar->actions());
        return out;
    }

    RecordingDesktop m_desktop;
    QStringList m_messages;
    std::deque<qb::MsgResult> m_answers;
    QStringList m_fileAnswers;
};

// Picture folders for the generators and the wizards.
using qbtest::makePictures;

TEST_F(StartPathTest, EachProductStartsWithFilledPanelsAndEveryCommandHandled)
{
    // The book made by the command-line tool opens as a user's project.
    const QString generated = qpath("erzeugt.qgb");
    {
        QProcess tool;
        tool.start(QStringLiteral(QB_QBTOOL),
                   {"generate", "book", makePictures(qpath("bilder"), 8), generated, "--today", "2026-03-15"});
        ASSERT_TRUE(tool.waitForFinished(120000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    struct Row {
        const char *name;
        QStringList args;
        int type;
        bool layouts; // the layout pane lists the product's layouts
        bool designs; // the backgrounds pane lists the designs
        const char *ext;
        const char *wizard; // the sheet of Arbeit > Assistent (posters have none)
    } rows[] = {
        {"/buch", {"/buch"}, ProductBook, true, true, ".qgb", "CAssisten_Buch"},
        {"/kalender", {"/kalender"}, ProductCalendar, true, true, ".qka", "CAssisten_Kal"},
        {"/poster", {"/poster"}, ProductPoster, false, false, ".pos", nullptr},
        {"/karte", {"/karte"}, ProductCards, true, true, ".qkr", "CAssisten_Kart"},
        {"generated book", {generated}, ProductBook, true, true, ".qgb", "CAssisten_Buch"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ModalDriver driver;
        CDrelmoApp app;
        ASSERT_TRUE(start(app, row.args));
        CMainFrame &frame = *frameOf(app);
        ASSERT_EQ(app.Document()->m_nProductType, row.type);

        // The panels list the catalogue, each entry with its picture.
        auto pictured = [](QListWidget *list) {
            int n = 0;
            for (int i = 0; i < list->count(); ++i)
                n += !list->item(i)->icon().isNull() && !list->item(i)->icon().pixmap(16, 16).isNull();
            return n;
        };
        auto *layouts = frame.findChild<CDlgLayout *>();
        auto *designs = frame.findChild<CDlgHGB *>();
        ASSERT_TRUE(layouts && designs);
        if (row.layouts) {
            EXPECT_GT(layouts->List()->count(), 0);
            EXPECT_EQ(pictured(layouts->List()), layouts->List()->count());
        }
        if (row.designs) {
            EXPECT_GT(designs->List()->count(), 0);
            EXPECT_EQ(pictured(designs->List()), designs->List()->count());
        }
        // A calendar gives each month its own layout: no "für alle".
        EXPECT_EQ(layouts->ApplyToAllButton()->isEnabled(), row.type != ProductCalendar);
        // The index tables of the layouts start empty, not at layout 0.
        if (!row.layouts) {
            EXPECT_EQ(app.Document()->m_layoutIndex1[0], -1);
        }

        // The menus, toolbar and shortcuts show the commands' states from the
        // first moment, not only after the first idle update.
        std::map<int, bool> atStart;
        for (const auto &[id, action] : commands(frame))
            atStart[id] = action->isEnabled();
        for (const auto &[id, enabled] : atStart) {
            EXPECT_EQ(enabled, frame.UpdateCommand(id).m_bEnabled) << "command " << id << " at the start";
        }

        // Every visible command has a handler: it is enabled unless a state rule greys it.
        emit frame.fileMenuAboutToShow();
        frame.UpdateCommandStates();
        const auto all = commands(frame);
        EXPECT_GT(all.size(), 20u);
        for (const auto &[id, action] : all) {
            // Posters are started by their format dialog: no wizard command.
            const bool posterWizard = id == ID_WIZARD && row.type == ProductPoster;
            // Recent projects of another product are greyed (each product opens its own kind).
            const bool recent = id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST;
            if (!kStateRules.count(id) && !posterWizard && !recent) {
                EXPECT_TRUE(action->isEnabled()) << "command " << id << " \"" << action->text().toStdString() << "\"";
            }
        }

        // Every entry of the menus and toolbars triggered as a user would, each
        // with what the user must see. A new command adds a row.
        CDrelmoDoc &doc = *app.Document();
        const QString saved = qpath("gespeichert-" + std::to_string(row.type) + row.ext);
        const QString copy = qpath("kopie-" + std::to_string(row.type) + row.ext);
        QString firstPath, aboutText;
        bool aboutAtStart = false;
        bool flag = false;
        int messagesBefore = 0;
        auto fault = [](bool ok, const char *what) { return ok ? QString() : QLatin1String(what); };
        struct Effect {
            int id;
            const char *window;             // the modal window it opens, or null for none
            std::function<void()> before;   // what the user did first
            std::function<QString()> check; // what the user sees after: empty, or the fault
        };
        const std::vector<Effect> effects = {
            {ID_GRID, nullptr, [&] { flag = doc.m_bGrid; },
             [&] {
                 return fault(doc.m_bGrid != flag && qb::Profile::getString(QStringLiteral("Settings"), QStringLiteral("Raster")) ==
                                                       QLatin1String(doc.m_bGrid ? "1" : "0"),
                              "the grid did not switch");
             }},
            {ID_WARNINGS, nullptr, [&] { flag = doc.m_bWarnings; },
             [&] {
                 return fault(doc.m_bWarnings != flag && qb::Profile::getString(QStringLiteral("Settings"),
                                                                                QStringLiteral("Warnungen")) ==
                                                             QLatin1String(doc.m_bWarnings ? "1" : "0"),
                              "the warnings did not switch");
             }},
            {ID_RESET_WORKSPACE, nullptr, [&] { frame.MaximizeWorkspace(); },
             [&] {
                 int width = 0, minimum = 0;
                 frame.OuterSplitter().GetColumnInfo(0, width, minimum);
                 return fault(width > 0, "the tool panes stay hidden");
             }},
            {ID_SETTINGS, "CDlgPreferences", nullptr, nullptr},
            {ID_BOOK_PROPERTIES, "CBuchProterity", nullptr, nullptr},
            {ID_PREVIEW, "CVorschau", nullptr, nullptr},
            {ID_EDIT_UNDO, nullptr, nullptr, nullptr}, // greyed: nothing done yet
            {ID_EDIT_REDO, nullptr, nullptr, nullptr},
            {ID_HELP_FINDER, nullptr, [&] { m_desktop.opened.clear(); },
             [&] {
                 return fault(m_desktop.opened.size() == 1 && QFileInfo(m_desktop.opened[0].toLocalFile()).isFile(),
                              "no help page opened");
             }},
            {ID_TERMS, "CBestellenAGB", nullptr, nullptr},
            {ID_APP_ABOUT, "CAboutDlg",
             [&] {
                 driver.then([&](QWidget *w) {
                     if (auto *about = qobject_cast<CAboutDlg *>(w)) {
                         aboutText = about->Text()->toPlainText();
                         aboutAtStart = about->Text()->textCursor().position() == 0;
                     }
                     static_cast<QDialog *>(w)->accept();
                 });
             },
             [&] {
                 return fault(aboutText.contains(QLatin1String("quenbrookweb Designer")), "the About text is missing") +
                        fault(aboutAtStart, "the About text opens away from its beginning");
             }},
            {ID_UPLOAD, "CDialog_HTTP", nullptr, nullptr},
            {ID_BURN_CD, "CDialog_FTP", nullptr, nullptr},
            {ID_TRANSFER_FTP, "CDialog_FTP", nullptr, nullptr}, // no menu entry: sent by the program
            // No shop is running: the add-to-cart request says once that it found no connection.
            {ID_ADD_TO_CART, nullptr, [&] { messagesBefore = int(m_messages.size()); },
             [&] { return fault(m_messages.size() == messagesBefore + 1, "not one message about the missing connection"); }},
            {ID_CART, nullptr, nullptr, nullptr}, // greyed: no cart id (the cart test opens it)
            {ID_DELETE_CART, nullptr, nullptr, nullptr},
            {ID_FILE_SAVE, nullptr,
             [&] {
                 doc.SetModifiedFlag(true);
                 m_fileAnswers = {saved};
             },
             [&] {
                 firstPath = doc.m_strPathName;
                 return fault(!doc.IsModified() && QFileInfo(doc.m_strPathName).isFile() &&
                                  (row.name[0] == '/' ? doc.m_strPathName == saved : true),
                              "the project was not saved");
             }},
            {ID_FILE_SAVE_AS, nullptr, [&] { m_fileAnswers = {copy}; },
             [&] { return fault(doc.m_strPathName == copy && QFileInfo(copy).isFile(), "no copy was written"); }},
            {ID_FILE_OPEN, nullptr, [&] { m_fileAnswers = {firstPath}; },
             [&] { return fault(doc.m_strPathName == firstPath, "the chosen project did not open"); }},
            // The recent list holds the copy saved before: its entry opens it.
            {ID_FILE_MRU_FILE1, nullptr,
             [&] {
                 emit frame.fileMenuAboutToShow();
                 frame.UpdateCommandStates();
             },
             nullptr},
            {ID_WIZARD, row.wizard,
             [&] { m_answers = {qb::MsgResult::Yes, qb::MsgResult::No}; }, // start again? save first?
             nullptr},
            {ID_APP_EXIT, nullptr, [&] { m_answers = {qb::MsgResult::No}; }, // save the changes? No
             [&] {
                 const bool closed = !frame.isVisible();
                 frame.show();
                 return fault(closed, "the window stayed open");
             }},
            // A new project is made by the launcher; this designer then closes.
            {ID_FILE_NEW, nullptr,
             [&] {
                 m_desktop.started.clear();
                 m_answers = {qb::MsgResult::No};
             },
             [&] {
                 const bool launched = m_desktop.started == QStringList{CDrelmoApp::LauncherPath()};
                 const bool closed = QTest::qWaitFor([&] { return !frame.isVisible(); }, 5000);
                 return fault(launched && closed, "the launcher was not started, or the designer stayed open");
             }},
        };
        std::set<int> covered;
        for (const Effect &e : effects) {
            covered.insert(e.id);
            SCOPED_TRACE(e.id);
            if (e.before)
                e.before();
            frame.UpdateCommandStates();
            QAction *action = frame.Action(e.id);
            if (e.id == ID_FILE_MRU_FILE1) {
                // The first enabled recent entry (the open project's own is greyed).
                for (int id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_LAST && !(action && action->isEnabled()); ++id)
                    action = frame.Action(id);
                ASSERT_TRUE(action && action->isEnabled()) << "no recent project offered";
                const QString before = doc.m_strPathName;
                action->trigger();
                EXPECT_NE(doc.m_strPathName, before) << "the recent project did not open";
                EXPECT_TRUE(doc.m_strPathName == saved || doc.m_strPathName == copy || doc.m_strPathName == generated)
                    << doc.m_strPathName.toStdString();
                continue;
            }
            const bool inMenus = all.count(e.id) != 0;
            if (action && !action->isEnabled()) {
                EXPECT_TRUE(kStateRules.count(e.id) || (e.id == ID_WIZARD && row.type == ProductPoster))
                    << "greyed without a state rule";
                continue;
            }
            driver.seen.clear();
            if (inMenus)
                action->trigger();
            else
                EXPECT_TRUE(frame.OnCommand(e.id)) << "no handler";
            // A warning about the project (pages left empty) may come first; it is read and confirmed.
            driver.seen.removeAll(QStringLiteral("CWarnungen"));
            if (e.window) {
                EXPECT_EQ(driver.seen.value(0), QLatin1String(e.window));
            } else {
                EXPECT_TRUE(driver.seen.isEmpty()) << driver.seen.join(',').toStdString();
            }
            if (e.check) {
                const QString problem = e.check();
                EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            }
            m_answers.clear();
            m_fileAnswers.clear();
        }
        // A command without a row here is one nobody checked.
        for (const auto &[id, action] : all)
            EXPECT_TRUE(covered.count(id) || (id > ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST))
                << "command " << id << " \"" << action->text().toStdString() << "\" has no expected effect";
        EXPECT_TRUE(driver.steps.empty());
        frame.close();
    }
}

// The cart commands follow the stored cart id, and the cart button says so.
TEST_F(StartPathTest, CartCommandsFollowTheStoredCartId)
{
    ModalDriver driver;
    DeleteCart();
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/buch"}));
    CMainFrame &frame = *frameOf(app);
    frame.UpdateCommandStates();
    EXPECT_FALSE(frame.Action(ID_CART)->isEnabled());
    EXPECT_FALSE(frame.Action(ID_DELETE_CART)->isEnabled());
    EXPECT_EQ(frame.Action(ID_CART)->toolTip(), QStringLiteral("keine Projekte"));
    qb::Profile::writeMakerValue(QStringLiteral("cartID"), NewCartID());
    frame.UpdateCommandStates();
    EXPECT_TRUE(frame.Action(ID_CART)->isEnabled());
    EXPECT_TRUE(frame.Action(ID_DELETE_CART)->isEnabled());
    EXPECT_EQ(frame.Action(ID_CART)->toolTip(), QStringLiteral("sie haben Projekte"));
    // "Warenkorb" opens the cart sheet.
    frame.Action(ID_CART)->trigger();
    EXPECT_EQ(driver.seen.value(0), QStringLiteral("CCartOnline")) << driver.seen.join(',').toStdString();
    frame.Action(ID_DELETE_CART)->trigger();
    frame.UpdateCommandStates();
    EXPECT_FALSE(frame.Action(ID_CART)->isEnabled());
    frame.close();
}

// Closing with an order waiting asks the labelled question twice before the
// program ends without sending.
TEST_F(StartPathTest, ClosingWithAWaitingOrderAsksTheLabelledQuestion)
{
    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/buch"}));
    app.Document()->m_strWorkFolder = qpath("work");
    QDir().mkpath(app.OrderFolder());
    QFile order(app.OrderFolder() + QStringLiteral("/4711.dqb"));
    ASSERT_TRUE(order.open(QIODevice::WriteOnly));
    order.write("x");
    order.close();
    app.Document()->SetModifiedFlag(false);
    QStringList questions;
    auto answerLeft = [&](QWidget *w) {
        questions << static_cast<QLabel *>(w->findChild<QLabel *>())->text();
        QList<QPushButton *> buttons = w->findChildren<QPushButton *>();
        QStringList texts;
        for (QPushButton *b : buttons)
            texts << b->text();
        questions << texts.join(QLatin1Char('|'));
        static_cast<QDialog *>(w)->reject();
    };
    driver.then(answerLeft);
    driver.then(answerLeft);
    frameOf(app)->close();
    ASSERT_EQ(questions.size(), 4);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Es stehen noch Dateien")));
    EXPECT_TRUE(questions[1].contains(QStringLiteral("Abbruch")) && questions[1].contains(QStringLiteral("Daten übertragen")));
    EXPECT_TRUE(questions[3].contains(QStringLiteral("Programm beenden")));
    EXPECT_EQ(driver.seen, (QStringList{"CDlgClose", "CDlgClose"}));
    EXPECT_TRUE(QFileInfo::exists(order.fileName())) << "nothing is sent, nothing is lost";
}

// A packed order of each kind waits in the order folder: "Daten auf CD
// brennen" and "Datenupload" list it, and closing the program offers it;
// "Daten übertragen" sends it by FTP (a server on 127.0.0.1) under the
// transfer dialog, whose title shows the percentage and the file, and the
// digest check's dialog, whose cancel is greyed. The floating progress
// window is not used for the transfer.
TEST_F(StartPathTest, WaitingOrdersOfEveryProductAreOfferedAndSentUnderTheTransferDialog)
{
    qbtest::TransferServers servers;
    ASSERT_TRUE(servers.running());
    useShopIni(QStringLiteral("[Ftp]\nHost1=127.0.0.1\nMd5Host1=%1\nPort=%2\nUser=%3\nPassword=%4\n")
                   .arg(servers.md5Host())
                   .arg(servers.ftpPort())
                   .arg(QLatin1String(qbtest::TransferServers::kUser), QLatin1String(qbtest::TransferServers::kPassword)));
    struct Row {
        const char *product;
        const char *number;
        const char *archive; // what the product's order is packed as
    } rows[] = {{"/kalender", "5101", "5101.dqk"}, {"/karte", "5102", "5102.dqb"}, {"/poster", "5103", "5103.dqb"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.product);
        ModalDriver driver;
        CDrelmoApp app;
        ASSERT_TRUE(start(app, {row.product}));
        CDrelmoDoc &doc = *app.Document();
        doc.m_strWorkFolder = qpath("work");
        QDir().mkpath(app.OrderFolder());
        // The order as the offline wizard packs it.
        const OrderFiles::Result packed =
            OrderFiles::Write(doc, app.OrderFolder(), QLatin1String(row.number), QStringLiteral("KVA 0"));
        ASSERT_TRUE(packed.complete);
        ASSERT_EQ(QFileInfo(packed.orderPath).fileName(), QLatin1String(row.archive));
        doc.SetModifiedFlag(false);

        // Both leftover-order windows list it.
        QStringList listed;
        auto readList = [&](QWidget *w) {
            auto *d = dynamic_cast<CLeftoverOrdersDialog *>(w);
            ASSERT_TRUE(d);
            QStringList names;
            // Each row names the archive first, then what the order holds.
            for (int i = 0; i < d->OrderList()->count(); ++i)
                names << d->OrderList()->item(i)->text().section(QStringLiteral(" – "), 0, 0);
            listed << names.join(QLatin1Char(','));
            static_cast<QDialog *>(w)->reject();
        };
        driver.then("CDialog_FTP", readList);
        frameOf(app)->OnCommand(ID_BURN_CD);
        driver.then("CDialog_HTTP", readList);
        frameOf(app)->OnCommand(ID_UPLOAD);
        EXPECT_EQ(listed, QStringList({QLatin1String(row.archive), QLatin1String(row.archive)}));

        // Closing asks, "Daten übertragen" sends; the windows shown meanwhile
        // are watched: each title the transfer dialogs take, and whether the
        // floating window shows.
        QStringList transferTitles, checkStates;
        int floating = 0;
        struct Watch : QObject {
            std::function<void(QObject *, QEvent *)> seen;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                seen(o, e);
                return false;
            }
        } watch;
        watch.seen = [&](QObject *o, QEvent *e) {
            if (auto *dlg = qobject_cast<CProgressDlg *>(o); dlg && e->type() == QEvent::WindowTitleChange) {
                transferTitles << dlg->windowTitle();
                if (dlg->StatusText().contains(QLatin1String(row.number)) && !dlg->windowTitle().contains('/'))
                    checkStates << (dlg->CancelButton()->isEnabled() ? "cancel enabled" : "cancel greyed");
            }
            if (qobject_cast<CProgressWnd *>(o) && e->type() == QEvent::Show)
                ++floating;
        };
        qApp->installEventFilter(&watch);
        driver.then("CDlgClose", [](QWidget *w) { static_cast<QDialog *>(w)->accept(); });
        frameOf(app)->close();
        qApp->removeEventFilter(&watch);
        EXPECT_TRUE(driver.saw("CDlgClose")) << "closing did not offer the waiting order";
        EXPECT_EQ(qbtest::md5sum(servers.root(std::string("mervdata/") + row.archive)),
                  qbtest::md5sum(qpath("work/Bestellungen/abgeschlossenen Bestellungen/").toStdString() + row.archive + "_"))
            << m_messages.join('\n').toStdString();
        // The upload's title: the percentage and the file being sent.
        const QRegularExpression upload(QStringLiteral("^\\d+% .*/%1$").arg(QRegularExpression::escape(QLatin1String(row.archive))));
        EXPECT_FALSE(transferTitles.filter(upload).isEmpty()) << transferTitles.join('\n').toStdString();
        EXPECT_FALSE(checkStates.isEmpty()) << "no digest check dialog was seen";
        EXPECT_FALSE(checkStates.contains(QStringLiteral("cancel enabled")));
        EXPECT_EQ(floating, 0) << "the floating progress window showed during the transfer";
    }
    qb::setDataFolder(qbtest::shippedData());
}

// The one start with the splash: it comes up with the language's start text
// and shows the finished text at the end. The start does not wait for it: the
// main window stands and takes input while the splash still shows, and the
// splash then goes by itself.
TEST_F(StartPathTest, TheStartShowsItsSplashAndTakesItDown)
{
    m_noSplash.reset();
    struct SplashWatch : QObject {
        QStringList texts;
        QSize size;
        bool cornerCut = false;
        QImage shown;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            auto *s = qobject_cast<CSplashScreenEx *>(o);
            if (s && (e->type() == QEvent::Show || e->type() == QEvent::Hide))
                texts << s->Text();
            if (s && e->type() == QEvent::Show) {
                size = s->size();
                cornerCut = !s->Region().isEmpty() && !s->Region().contains(QPoint(0, 0));
                shown = s->grab().toImage();
            }
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    ModalDriver driver;
    CDrelmoApp app;
    const bool started = start(app, {"/kalender"});
    ASSERT_TRUE(started);
    QPointer<CSplashScreenEx> splash;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<CSplashScreenEx *>(w); s && s->isVisible())
            splash = s;
    EXPECT_TRUE(splash) << "the start waited until the splash went";
    EXPECT_TRUE(frameOf(app)->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 3000)) << "the splash stays up";
    qApp->removeEventFilter(&watch);
    const CLanguageTexts &t = *app.Document()->m_pTexts;
    ASSERT_EQ(watch.texts.size(), 2) << watch.texts.join(" | ").toStdString();
    EXPECT_EQ(watch.texts.front(), t.Text(TextKey::started));
    EXPECT_TRUE(watch.texts.back().startsWith(t.Text(TextKey::started) + QLatin1Char('\n')))
        << watch.texts.back().toStdString();
    EXPECT_TRUE(watch.texts.back().endsWith(t.Text(TextKey::finished))) << watch.texts.back().toStdString();
    // The shipped picture, not an empty window: its size, its cut corners and
    // the blue band over the light field the loading steps are written on.
    EXPECT_EQ(watch.size, QSize(440, 250));
    EXPECT_TRUE(watch.cornerCut);
    ASSERT_FALSE(watch.shown.isNull());
    const QColor band = watch.shown.pixelColor(watch.shown.width() / 10, watch.shown.height() / 5);
    const QColor field = watch.shown.pixelColor(watch.shown.width() - 20, watch.shown.height() - 20);
    EXPECT_TRUE(band.blue() > 140 && band.red() < 60) << band.name().toStdString();
    EXPECT_TRUE(field.lightness() > 230) << field.name().toStdString();
    frameOf(app)->close();
}

// A project file named on the command line that cannot be opened ends the start.
TEST_F(StartPathTest, AnUnopenableProjectEndsTheStart)
{
    ModalDriver driver;
    QFile bad(qpath("kaputt.qka"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a project");
    bad.close();
    CDrelmoApp app;
    EXPECT_FALSE(qb::startProgram(app, {bad.fileName()}, false));
}

// A path that names no project is refused before anything starts: one
// message in the user's language naming the file, no wizard, no window.
TEST_F(StartPathTest, APathThatIsNoProjectIsRefusedBeforeTheWizard)
{
    QFile notes(qpath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("a shopping list");
    notes.close();
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
    const struct {
        int languageId;
        const char *says;
    } rows[] = {{1031, "kein Projekt"}, {2057, "not a project"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.says);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), row.languageId);
        qb::clearShownMessages();
        ModalDriver driver; // answers the message box as a user would
        CDrelmoApp app;
        EXPECT_FALSE(qb::startProgram(app, {notes.fileName()}, true));
        QStringList shown;
        for (const qb::MsgRequest &r : qb::shownMessages())
            shown << r.text;
        ASSERT_EQ(shown.size(), 1) << shown.join(" | ").toStdString();
        EXPECT_TRUE(shown[0].contains(notes.fileName())) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QString::fromUtf8(row.says))) << shown[0].toStdString();
        for (const QString &window : driver.seen)
            EXPECT_FALSE(window.startsWith(QLatin1String("CAssist"))) << "a wizard ran: " << window.toStdString();
        EXPECT_EQ(app.MainWindow(), nullptr);
    }
}

// The partner notice, opened through its own function over the running
// program, in German and English: its texts drawn (none a key's name, no
// control empty or covering another); a click on the check box and OK (Enter
// or a click) remember "do not show again", a second click undoes the tick,
// and a notice closed without the tick remembers nothing.
TEST_F(StartPathTest, ThePartnerNoticeSpeaksTheLanguageAndRemembersTheTick)
{
    const struct {
        int languageId;
        const char *says;
        int clicks;
        Qt::Key closeWith;
        bool remembered;
    } rows[] = {{1031, "Corvantis KG ausgeführt", 1, Qt::Key_Return, true},
                {2057, "carried out by our partner", 1, Qt::Key_unknown, true},
                {1031, "Corvantis KG ausgeführt", 2, Qt::Key_Return, false},
                {2057, "carried out by our partner", 0, Qt::Key_Escape, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.says + std::string(" clicks ") + std::to_string(row.clicks));
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), row.languageId);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("Info"), 0);
        ModalDriver driver;
        CDrelmoApp app;
        ASSERT_TRUE(start(app, {"/buch"}));
        const CLanguageTexts &texts = *app.Document()->m_pTexts;
        QStringList drawn, empty, overlapping;
        QString title;
        bool ran = false;
        driver.then("CPartnerInfo", [&](QWidget *w) {
            ran = true;
            auto *notice = static_cast<CPartnerInfo *>(w);
            title = w->windowTitle();
            drawn = qbtest::drawnTexts(*w);
            empty = qbtest::emptyControls(*w);
            overlapping = qbtest::overlappingControls(*w);
            QCheckBox *box = notice->DontShowBox();
            QStyleOptionButton opt;
            opt.initFrom(box);
            const QPoint indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box).center();
            for (int i = 0; i < row.clicks; ++i)
                QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, box->mapTo(w, indicator));
            EXPECT_EQ(box->isChecked(), row.clicks % 2 == 1);
            if (row.closeWith == Qt::Key_unknown) // a click on OK
                QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                                  notice->OkButton()->mapTo(w, notice->OkButton()->rect().center()));
            else
                QTest::keyClick(w->windowHandle(), row.closeWith);
            if (w->isVisible()) {
                ADD_FAILURE() << "the notice stayed open";
                notice->reject();
            }
        });
        CPartnerInfo::ShowNotice();
        EXPECT_TRUE(ran) << driver.seen.join(',').toStdString();
        EXPECT_TRUE(drawn.join(' ').contains(QString::fromUtf8(row.says))) << drawn.join(" | ").toStdString();
        for (TextKey key : {TextKey::PartnerInfo1, TextKey::ButtonOK})
            EXPECT_TRUE(qbtest::wasDrawn(drawn, texts.Text(key))) << kTextKeys[int(key)].key;
        EXPECT_EQ(title, texts.Text(TextKey::PartnerInfo2));
        EXPECT_EQ(qbtest::KeyNameCheck(texts).keyNamesIn(drawn << title), QStringList());
        EXPECT_EQ(empty, QStringList());
        EXPECT_EQ(overlapping, QStringList());
        EXPECT_EQ(qb::Profile::getInt(QStringLiteral("Settings"), QStringLiteral("Info"), 0), row.remembered ? 1 : 0);
        frameOf(app)->close();
    }
}

// A project dropped on the main window opens, after the save question.
TEST_F(StartPathTest, ADroppedProjectOpens)
{
    ModalDriver driver;
    CDrelmoApp first;
    ASSERT_TRUE(start(first, {"/kalender"}));
    m_fileAnswers << qpath("mein.qka");
    ASSERT_TRUE(first.OnFileSave());
    frameOf(first)->close();

    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/kalender"}));
    CMainFrame &frame = *frameOf(app);
    app.Document()->SetModifiedFlag(true);
    m_answers.push_back(qb::MsgResult::No); // "save the changes?" No
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(qpath("mein.qka"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &drop);
    EXPECT_EQ(app.Document()->m_strPathName, qpath("mein.qka"));
    delete data;
    frame.close();
}

// The product wizards from the menu on a changed project: "save? Yes" writes
// the project before the new one starts, Help opens the language's page, and
// "Bestellen" on the last page starts the add-to-cart path (the fake shop on
// 127.0.0.1 takes the new cart; the preview reminder is the first question).
TEST_F(StartPathTest, WizardsSaveFirstOpenHelpAndOrderIntoTheCart)
{
    qbtest::FakeShop shop;
    ASSERT_TRUE(shop.start(qpath("shop")));
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), makePictures(qpath("fotos"), 14));
    struct Row {
        const char *name;
        const char *saveAs;
        const char *sheet;
    } rows[] = {{"/kalender", "alt.qka", "CAssisten_Kal"},
                {"/karte", "alt.qkr", "CAssisten_Kart"},
                {"/buch", "alt.qgb", "CAssisten_Buch"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DeleteCart();
        ModalDriver driver;
        CDrelmoApp app;
        ASSERT_TRUE(start(app, {row.name}));
        CMainFrame &frame = *frameOf(app);
        CDrelmoDoc &doc = *app.Document();
        doc.SetModifiedFlag(true);
        m_answers = {qb::MsgResult::Yes, qb::MsgResult::Yes}; // restart the wizard? save first?
        m_fileAnswers = {qpath(row.saveAs)};
        bool savedBeforeWizard = false, helpOpened = false, keptOnLastPage = false, orderReturned = false;
        QString orderText = doc.m_pTexts->Text(TextKey::Ass4Buttonorder);
        QPointer<CWizardSheet> wizard;
        driver.then(row.sheet, [&](QWidget *w) {
            savedBeforeWizard = QFileInfo::exists(qpath(row.saveAs));
            auto *sheet = qobject_cast<CWizardSheet *>(w);
            ASSERT_TRUE(sheet) << w->metaObject()->className();
            wizard = sheet;
            m_desktop.opened.clear();
            sheet->Button(CWizardSheet::kIdHelp)->click();
            helpOpened = m_desktop.opened.size() == 1 && QFileInfo(m_desktop.opened[0].toLocalFile()).isFile();
            sheet->SetActivePage(sheet->PageCount() - 1);
            for (QPushButton *b : sheet->GetActivePage()->findChildren<QPushButton *>())
                if (b->text() == orderText) {
                    b->click();
                    orderReturned = true;
                    return;
                }
            ADD_FAILURE() << "no order button on the last page";
            sheet->EndSheet(CWizardSheet::kResultCancel);
        });
        // The user has not checked the preview and says so: the product is not
        // put into the cart, and the wizard stays on its last page with what
        // the user chose, to be ordered again or left.
        driver.then("CCart_Test_Preview", [&](QWidget *w) {
            static_cast<QDialog *>(w)->reject();
            // Judged once the order button's work is over, not while it runs.
            auto *look = new QTimer(&driver);
            look->setInterval(15);
            QObject::connect(look, &QTimer::timeout, [&, look] {
                if (!orderReturned && wizard)
                    return;
                look->stop();
                if (!wizard)
                    return;
                keptOnLastPage = wizard->isVisible() && wizard->GetActiveIndex() == wizard->PageCount() - 1;
                wizard->EndSheet(CWizardSheet::kResultCancel);
            });
            look->start();
        });
        frame.OnCommand(ID_WIZARD);
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty(); }, 20000));
        EXPECT_TRUE(keptOnLastPage);
        EXPECT_TRUE(savedBeforeWizard);
        EXPECT_TRUE(helpOpened);
        EXPECT_FALSE(GetCartID().isEmpty()) << "the new cart was announced to the shop";
        EXPECT_TRUE(driver.saw("CCart_Test_Preview")) << driver.seen.join(',').toStdString();
        frame.close();
    }
}

// Ctrl+W on a card project with envelopes and on a canvas poster asks for the
// envelopes or the frame first; "Daten auf Postweg senden" shows the CD window.
TEST_F(StartPathTest, OfflineOrderAsksForTheOptionAndPostsByCd)
{
    struct Row {
        const char *name;
        int formatIdNr; // 0: the product's first format
    } rows[] = {{"/karte", 0}, {"/poster", 22}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ModalDriver driver;
        CDrelmoApp app;
        ASSERT_TRUE(start(app, {row.name}));
        CDrelmoDoc &doc = *app.Document();
        // The current format stands in for a canvas: the frame dialog keys on the format's number.
        if (row.formatIdNr)
            doc.m_formats[doc.m_nFormat].m_nIdNr = row.formatIdNr;
        QWidget *view = frameOf(app)->InnerSplitter().GetPane(0, 0);
        ASSERT_TRUE(view);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
        EXPECT_EQ(driver.seen.value(0), QStringLiteral("CDlgRahmen"))
            << "format " << doc.m_nFormat << " " << doc.m_formats[doc.m_nFormat].m_strCode.toStdString() << " id "
            << doc.m_formats[doc.m_nFormat].m_nIdNr;
        frameOf(app)->close();
    }

    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/buch"}));
    bool orderHelp = false;
    driver.then([&](QWidget *w) {
        auto *sheet = qobject_cast<CWizardSheet *>(w);
        ASSERT_TRUE(sheet) << w->metaObject()->className();
        m_desktop.opened.clear();
        sheet->Button(CWizardSheet::kIdHelp)->click();
        orderHelp = m_desktop.opened.size() == 1 && QFileInfo(m_desktop.opened[0].toLocalFile()).isFile();
        sheet->SetActivePage(6);
        auto *post = sheet->findChild<QPushButton *>(QStringLiteral("1201"));
        ASSERT_TRUE(post);
        post->click();
        sheet->EndSheet(CWizardSheet::kResultCancel);
    });
    QWidget *view = frameOf(app)->InnerSplitter().GetPane(0, 0);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(driver.seen.value(0), QStringLiteral("CBestellen"));
    EXPECT_EQ(driver.seen.value(1), QStringLiteral("CBurn_Dialog"));
    EXPECT_TRUE(orderHelp) << "the order sheet's Help opens the language's page";
    frameOf(app)->close();
}

// A CC book's Cancel opens the product properties; Finish shows the welcome
// window while the profile has not switched it off.
TEST_F(StartPathTest, BookWizardEndsInPropertiesOrWelcome)
{
    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/buch"}));
    CDrelmoDoc &doc = *app.Document();
    // The shipped catalogue sells no CC book; its first format stands in for one.
    const QString code = doc.m_formats[0].m_strCode;
    m_answers = {qb::MsgResult::Yes, qb::MsgResult::No};
    driver.then([&](QWidget *w) {
        doc.m_nFormat = 0;
        doc.m_formats[0].m_strCode = QStringLiteral("CC");
        static_cast<CWizardSheet *>(w)->EndSheet(CWizardSheet::kResultCancel);
    });
    frameOf(app)->OnCommand(ID_WIZARD);
    EXPECT_EQ(driver.seen, (QStringList{"CAssisten_Buch", "CBuchProterity"}));

    doc.m_formats[0].m_strCode = code;
    driver.seen.clear();
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("Start"), 0);
    m_answers = {qb::MsgResult::Yes, qb::MsgResult::No};
    driver.then([&](QWidget *w) {
        doc.m_nFormat = 0;
        static_cast<CWizardSheet *>(w)->EndSheet(CWizardSheet::kResultFinish);
    });
    frameOf(app)->OnCommand(ID_WIZARD);
    EXPECT_EQ(driver.seen.value(0), QStringLiteral("CAssisten_Buch"));
    EXPECT_TRUE(driver.saw("CStart")) << driver.seen.join(',').toStdString();
    frameOf(app)->close();
}

// With only [Http] in shop.ini the order wizard's send page offers the HTTP
// button (1329) in place of the FTP one, and the order goes to the shop's
// upload script (on 127.0.0.1).
TEST_F(StartPathTest, OrderWizardSendsByHttpWhenTheShopSaysSo)
{
    qbtest::OrderReceiver receiver;
    ASSERT_TRUE(receiver.running());
    useShopIni(QStringLiteral("[Ftp]\nHost1=\n[Http]\nHost=127.0.0.1\nPort=%1\n").arg(receiver.port()));
    // An order packed before, waiting in the order folder.
    const QString order = qpath("work/Bestellungen/7007.dqb");
    QDir().mkpath(QFileInfo(order).path());
    QFile packed(order);
    ASSERT_TRUE(packed.open(QIODevice::WriteOnly));
    packed.write(QByteArray(2048, 'q'));
    packed.close();

    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/buch"}));
    app.Document()->m_strWorkFolder = qpath("work");
    bool httpOffered = false, ftpHidden = false;
    driver.then("CBestellen", [&](QWidget *w) {
        auto *sheet = static_cast<CBestellen *>(w);
        sheet->m_pPage5->m_strOrderPath = order;
        sheet->SetActivePage(6);
        sheet->findChild<QPushButton *>(QStringLiteral("1199"))->click(); // "over the Internet"
        auto *http = sheet->findChild<QPushButton *>(QStringLiteral("1329"));
        auto *ftp = sheet->findChild<QPushButton *>(QStringLiteral("1065"));
        httpOffered = http && http->isVisible() && http->isEnabled();
        ftpHidden = ftp && !ftp->isVisible();
        if (http)
            http->click();
        if (sheet->isVisible())
            sheet->EndSheet(CWizardSheet::kResultCancel);
    });
    QWidget *view = frameOf(app)->InnerSplitter().GetPane(0, 0);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(httpOffered);
    EXPECT_TRUE(ftpHidden);
    EXPECT_TRUE(receiver.hasReceived("7007", "7007.dqb")) << m_messages.join('\n').toStdString();
    frameOf(app)->close();
    qb::setDataFolder(qbtest::shippedData());
}

// "Produkt in Warenkorb einfügen" with the shop on 127.0.0.1: a canvas poster
// asks for its frame before anything else, and cards, once in the cart, are
// offered envelopes, which the same choice dialog then offers.
TEST_F(StartPathTest, TheServerCartOffersFramesAndEnvelopes)
{
    qbtest::FakeShop shop;
    ASSERT_TRUE(shop.start(qpath("shop")));
    struct Row {
        const char *product;
        int formatIdNr;        // 0: the product's first format
        bool envelopeQuestion; // asked before the choice dialog
    } rows[] = {{"/karte", 0, true}, {"/poster", 22, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.product);
        DeleteCart();
        ModalDriver driver;
        CDrelmoApp app;
        ASSERT_TRUE(start(app, {row.product}));
        CDrelmoDoc &doc = *app.Document();
        // The current format stands in for a canvas: the frame dialog keys on the format's number.
        if (row.formatIdNr)
            doc.m_formats[doc.m_nFormat].m_nIdNr = row.formatIdNr;
        auto accept = [](QWidget *w) { static_cast<QDialog *>(w)->accept(); };
        if (row.envelopeQuestion) {
            driver.then("CCart_Test_Preview", accept);
            driver.then("CCartName", accept);
            m_answers = {qb::MsgResult::Yes}; // envelopes with the cards? Yes
        }
        QStringList offered;
        driver.then("CDlgRahmen", [&](QWidget *w) {
            for (QComboBox *c : w->findChildren<QComboBox *>())
                for (int i = 0; i < c->count(); ++i)
                    offered << c->itemText(i);
            static_cast<QDialog *>(w)->reject();
        });
        const qsizetype asked = m_messages.size();
        EXPECT_TRUE(CurrentCartUi().checkPreview && CurrentCartUi().chooseFrame) << "the cart's dialogs are not all installed";
        frameOf(app)->OnCommand(ID_ADD_TO_CART);
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty(); }, 20000))
            << driver.seen.join(',').toStdString() << " | " << m_messages.join('|').toStdString();
        EXPECT_TRUE(driver.saw("CDlgRahmen")) << driver.seen.join(',').toStdString();
        EXPECT_FALSE(offered.isEmpty()) << "the choice dialog offers nothing";
        if (row.envelopeQuestion) {
            EXPECT_TRUE(m_messages.mid(asked).join('\n').contains(QStringLiteral("Umschläge")))
                << m_messages.mid(asked).join('\n').toStdString();
        } else {
            EXPECT_EQ(driver.seen.value(0), QStringLiteral("CDlgRahmen")) << "the frame comes first";
        }
        frameOf(app)->close();
    }
}

// A canvas poster from the shipped catalogue, chosen in the poster's
// properties: the kinds offered there are the catalogue's poster kinds, its
// priced frames not among them. Ordering it (Ctrl+W) asks for the frame
// first, and the frame dialog shows the price the shipped catalogue gives the
// first frame for this canvas size.
TEST_F(StartPathTest, ACanvasOrderShowsTheShippedFramePrice)
{
    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/poster"}));
    CDrelmoDoc &doc = *app.Document();
    QStringList kinds;
    driver.then("CBuchProterity", [&](QWidget *w) {
        QComboBox *kind = nullptr;
        for (QComboBox *c : w->findChildren<QComboBox *>())
            if (c->isVisible() && c->findText(QStringLiteral("Leinwand")) >= 0)
                kind = c;
        ASSERT_TRUE(kind) << "no poster kind list";
        for (int i = 0; i < kind->count(); ++i)
            kinds << kind->itemText(i);
        kind->setFocus();
        QTest::keyClick(kind, Qt::Key_Home);
        while (kind->currentText() != QLatin1String("Leinwand") && kind->currentIndex() + 1 < kind->count())
            QTest::keyClick(kind, Qt::Key_Down);
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == doc.m_pTexts->Text(TextKey::ButtonOK)) {
                QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, b->mapTo(w, b->rect().center()));
                return;
            }
        ADD_FAILURE() << "no OK button";
    });
    frameOf(app)->OnCommand(ID_BOOK_PROPERTIES);
    ASSERT_TRUE(driver.steps.empty()) << driver.seen.join(',').toStdString();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("Poster"), QStringLiteral("Leinwand"), QStringLiteral("Scrapbook-Poster"),
                                  QString::fromUtf8("Gro\u00dfposter")}));
    const FormatRecord &canvas = doc.m_formats[doc.m_nFormat];
    ASSERT_EQ(canvas.m_nIdNr, 22) << canvas.m_strName.toStdString();
    ASSERT_EQ(canvas.m_strCode, QStringLiteral("LW3040"));

    QString choice, price;
    bool priceShown = false;
    driver.then("CDlgRahmen", [&](QWidget *w) {
        auto *dialog = static_cast<CDlgRahmen *>(w);
        QApplication::processEvents();
        choice = dialog->m_strChoice;
        price = dialog->PriceLabel()->text();
        priceShown = dialog->PriceLabel()->isVisibleTo(dialog);
        dialog->reject();
    });
    QWidget *view = frameOf(app)->InnerSplitter().GetPane(0, 0);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty(); }, 10000)) << driver.seen.join(',').toStdString();
    EXPECT_EQ(choice, QStringLiteral("Eiche (Rahmen Eiche)"));
    EXPECT_TRUE(priceShown);
    // The shipped catalogue's price of the oak frame for the 30x40 canvas.
    EXPECT_EQ(price, QStringLiteral("24,95 ") + doc.m_strCurrency);
    doc.SetModifiedFlag(false);
    frameOf(app)->close();
}

// The backgrounds pane of a poster: a plain poster offers its colour, the
// pipette and an own picture but no design list (posters have no design
// backgrounds); a scrapbook poster, chosen in the product properties, offers
// its designs only; a plain poster opened afterwards has its colours back.
TEST_F(StartPathTest, PosterBackgroundsPaneFollowsTheScrapbookMode)
{
    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/poster"}));
    CDrelmoDoc &doc = *app.Document();
    auto *pane = frameOf(app)->findChild<CDlgHGB *>();
    ASSERT_TRUE(pane);
    struct Shown {
        bool picker, pipette, own, list;
        bool operator==(const Shown &) const = default;
    };
    auto shown = [&] {
        return Shown{!pane->Picker()->isHidden(), !pane->PipetteButton()->isHidden(),
                     !pane->OwnBackgroundButton()->isHidden(), !pane->List()->isHidden()};
    };
    EXPECT_FALSE(doc.m_bScrapbook);
    EXPECT_EQ(shown(), (Shown{true, true, true, false})) << "a plain poster";
    EXPECT_TRUE(pane->ApplyToAllButton()->isHidden());
    const QString plain = qpath("schlicht.pos");
    m_fileAnswers = {plain};
    ASSERT_TRUE(app.OnFileSave());

    // The shipped catalogue sells no scrapbook poster; the current format's kind stands in for one.
    const int kind = doc.m_formats[doc.m_nFormat].m_nIdNr;
    auto standIn = [&](bool scrapbook) {
        const int from = scrapbook ? kind : 87, to = scrapbook ? 87 : kind;
        for (int f = 0; f < CDrelmoDoc::kFormats; ++f)
            if (doc.m_formats[f].m_nIdNr == from)
                doc.m_formats[f].m_nIdNr = to;
        for (int a = 0; a < CDrelmoDoc::kArticles; ++a)
            if (doc.m_articles[a].m_strId.toInt() == from)
                doc.m_articles[a].m_strId = QString::number(to);
    };
    standIn(true);
    auto clickOk = [&](QWidget *w) {
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == doc.m_pTexts->Text(TextKey::ButtonOK)) {
                QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, b->mapTo(w, b->rect().center()));
                return;
            }
        ADD_FAILURE() << "no OK button";
    };
    driver.then("CBuchProterity", clickOk);
    frameOf(app)->OnCommand(ID_BOOK_PROPERTIES);
    ASSERT_TRUE(driver.steps.empty());
    EXPECT_TRUE(doc.m_bScrapbook);
    EXPECT_EQ(shown(), (Shown{false, false, false, true})) << "a scrapbook poster";

    const QString scrap = qpath("scrap.pos");
    m_fileAnswers = {scrap};
    frameOf(app)->OnCommand(ID_FILE_SAVE_AS);
    ASSERT_EQ(doc.m_strPathName, scrap);

    // Posters opened from their files: the plain one gives the pane its
    // colours back, the scrapbook one takes them away again.
    for (const auto &[file, scrapbook] : {std::pair{plain, false}, std::pair{scrap, true}}) {
        SCOPED_TRACE(file.toStdString());
        standIn(scrapbook); // the catalogue as it was when the file was saved
        m_answers = {qb::MsgResult::No}; // save the changes? No
        m_fileAnswers = {file};
        frameOf(app)->OnCommand(ID_FILE_OPEN);
        EXPECT_EQ(doc.m_strPathName, file);
        EXPECT_EQ(doc.m_bScrapbook, scrapbook);
        EXPECT_EQ(shown(), scrapbook ? (Shown{false, false, false, true}) : (Shown{true, true, true, false}));
    }
    frameOf(app)->close();
}

// The book wizard's picture page previews each offered layout with its
// picture frames and its text frames; the user types the pictures per page
// and steps through the layouts with ">".
TEST_F(StartPathTest, BookLayoutPreviewShowsTextFrames)
{
    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/buch"}));
    CDrelmoDoc &doc = *app.Document();
    int checked = 0;
    driver.then("CAssisten_Buch", [&](QWidget *w) {
        auto *sheet = qobject_cast<CWizardSheet *>(w);
        ASSERT_TRUE(sheet);
        sheet->SetActivePage(3);
        auto *page = qobject_cast<CAssistent_Buch3 *>(sheet->GetActivePage());
        ASSERT_TRUE(page);
        QPushButton *next = nullptr;
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->text() == QLatin1String(">"))
                next = b;
        ASSERT_TRUE(next);
        for (int perPage = 1; perPage <= 6; ++perPage) {
            page->m_pPerPage->setFocus();
            QTest::keyClick(sheet->windowHandle(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(sheet->windowHandle(), char('0' + perPage));
            std::set<QString> seen;
            // The page shows no file name; the layout shown is the page's choice.
            auto shownName = [&] {
                const int k = qb::wizard::ShownLayout(page->m_choices);
                return k < 0 ? QString() : doc.m_layouts[k].m_strFile;
            };
            for (int step = 0; step < 40 && seen.insert(shownName()).second; ++step) {
                const QString name = shownName();
                const QImage preview = page->m_pPreview->pixmap().toImage();
                for (const LayoutRecord &l : doc.m_layouts) {
                    if (l.m_strFile != name || l.m_nImageCount != perPage)
                        continue;
                    for (const TextFrameRecord &f : l.m_textFrames) {
                        if (f.m_fWidth < 5 || f.m_fHeight < 5 || f.m_fAngle != 0)
                            continue;
                        const QPoint corner =
                            qb::wizard::LayoutThumbnailRect(f.m_fLeft, f.m_fTop, f.m_fWidth, f.m_fHeight).topLeft().toPoint() +
                            QPoint(2, 2);
                        if (!preview.rect().contains(corner))
                            continue;
                        EXPECT_EQ(preview.pixelColor(corner), QColor(96, 112, 136))
                            << name.toStdString() << " text frame at " << corner.x() << "," << corner.y();
                        ++checked;
                    }
                }
                QTest::mouseClick(sheet->windowHandle(), Qt::LeftButton, {}, next->mapTo(sheet, next->rect().center()));
            }
        }
        sheet->EndSheet(CWizardSheet::kResultCancel);
    });
    m_answers = {qb::MsgResult::Yes, qb::MsgResult::No};
    frameOf(app)->OnCommand(ID_WIZARD);
    EXPECT_TRUE(driver.steps.empty());
    EXPECT_GT(checked, 0) << "no offered layout with a text frame was previewed";
    frameOf(app)->close();
}

// The wizards' links open their addresses through the desktop when clicked,
// each its own; the designs link is on the book, calendar and card wizards.
TEST_F(StartPathTest, WizardLinksOpenTheirAddressesWhenClicked)
{
    const std::pair<const char *, const char *> rows[] = {
        {"/buch", "CAssisten_Buch"}, {"/kalender", "CAssisten_Kal"}, {"/karte", "CAssisten_Kart"}};
    for (const auto &[product, sheetClass] : rows) {
        SCOPED_TRACE(product);
        ModalDriver driver;
        CDrelmoApp app;
        ASSERT_TRUE(start(app, {product}));
        CDrelmoDoc &doc = *app.Document();
        QStringList opened, links;
        driver.then(sheetClass, [&](QWidget *w) {
            auto *sheet = qobject_cast<CWizardSheet *>(w);
            ASSERT_TRUE(sheet) << w->metaObject()->className();
            for (int i = 0; i < sheet->PageCount(); ++i) {
                sheet->SetActivePage(i);
                QApplication::processEvents();
                for (CHyperLink *link : sheet->GetActivePage()->findChildren<CHyperLink *>()) {
                    if (!link->isVisible())
                        continue;
                    links << link->GetURL();
                    m_desktop.opened.clear();
                    QTest::mouseClick(sheet->windowHandle(), Qt::LeftButton, {},
                                      link->mapTo(sheet, link->rect().center()));
                    EXPECT_EQ(m_desktop.opened.size(), 1) << link->text().toStdString();
                    if (!m_desktop.opened.isEmpty())
                        opened << m_desktop.opened.first().toString();
                }
            }
            sheet->EndSheet(CWizardSheet::kResultCancel);
        });
        m_answers = {qb::MsgResult::Yes, qb::MsgResult::No, qb::MsgResult::Yes};
        frameOf(app)->OnCommand(ID_WIZARD);
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty(); }, 20000));
        EXPECT_EQ(opened, links);
        const QString designs = doc.m_pTexts->Text(std::string_view(product) == "/kalender" ? TextKey::Ass_Kal15Link
                                                                                             : TextKey::Ass1Link);
        EXPECT_TRUE(opened.contains(designs)) << opened.join(' ').toStdString();
        frameOf(app)->close();
    }
}

// The preview's zoom band as the user drags it with the "+" tool: a plain
// band zooms to its middle, Alt grows it about the press point, Space moves
// it on with the mouse, and Esc or the right button give it up.
TEST_F(StartPathTest, PreviewZoomBandFollowsTheKeys)
{
    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/buch"}));
    struct Case {
        const char *name;
        Qt::KeyboardModifiers modifiers; // held while the band is dragged
        bool space;                      // Space held for the second move
        int cancel;                      // 0, Qt::Key_Escape or Qt::RightButton
    } cases[] = {
        {"plain", Qt::NoModifier, false, 0},
        {"Alt", Qt::AltModifier, false, 0},
        {"Space", Qt::NoModifier, true, 0},
        {"Esc", Qt::NoModifier, false, Qt::Key_Escape},
        {"right button", Qt::NoModifier, false, Qt::RightButton},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool ran = false;
        driver.then("CVorschau", [&](QWidget *w) {
            auto *dlg = static_cast<CVorschau *>(w);
            QWindow *win = dlg->windowHandle();
            QZoomView *view = dlg->View();
            QWidget *port = view->viewport();
            auto at = [&](QWidget *child, QPoint p) { return child->mapTo(dlg, p); };
            QAbstractButton *plus = nullptr;
            for (QAbstractButton *b : dlg->findChildren<QAbstractButton *>())
                if (b->text() == QLatin1String("+"))
                    plus = b;
            ASSERT_TRUE(plus);
            QTest::mouseClick(win, Qt::LeftButton, {}, at(plus, plus->rect().center()));
            view->setFocus();
            // The preview fits the page once it stands; the band starts after that.
            float settled = -1;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const float z = view->Zoom();
                    QTest::qWait(150);
                    const bool still = z == settled && z == view->Zoom() && z > 0.05f;
                    settled = z;
                    return still;
                },
                10000));
            const float before = view->Zoom();
            const QPoint a = port->rect().center() - QPoint(60, 40), b = a + QPoint(80, 50), moved = b + QPoint(30, 20);
            const QPointF la = view->ToLogical(a), lb = view->ToLogical(b), lm = view->ToLogical(moved);
            QTest::mousePress(win, Qt::LeftButton, c.modifiers, at(port, a));
            QTest::mouseEvent(QTest::MouseMove, win, Qt::NoButton, c.modifiers, at(port, a + QPoint(40, 25)));
            QTest::mouseEvent(QTest::MouseMove, win, Qt::NoButton, c.modifiers, at(port, b));
            if (c.space) {
                QTest::keyPress(win, Qt::Key_Space);
                QTest::mouseEvent(QTest::MouseMove, win, Qt::NoButton, c.modifiers, at(port, moved));
            }
            if (c.cancel == Qt::Key_Escape)
                QTest::keyClick(win, Qt::Key_Escape);
            if (c.cancel == Qt::RightButton)
                QTest::mousePress(win, Qt::RightButton, {}, at(port, b));
            QTest::mouseRelease(win, Qt::LeftButton, c.modifiers, at(port, c.space ? moved : b));
            if (c.cancel == Qt::RightButton)
                QTest::mouseRelease(win, Qt::RightButton, {}, at(port, b));
            if (c.space)
                QTest::keyRelease(win, Qt::Key_Space);
            QApplication::processEvents();
            ran = true;
            if (c.cancel) {
                EXPECT_EQ(view->Zoom(), before) << "a given-up band zoomed";
            } else {
                EXPECT_GT(view->Zoom(), before);
                // The band's middle: between press and release, the press
                // point itself with Alt, shifted by the last move with Space.
                QPointF want = (la + lb) / 2;
                if (c.modifiers & Qt::AltModifier)
                    want = la;
                if (c.space)
                    want += lm - lb;
                const QPointF got = view->ToLogical(port->rect().center());
                const double tolerance = (lb.x() - la.x()) / 8;
                EXPECT_NEAR(got.x(), want.x(), tolerance);
                EXPECT_NEAR(got.y(), want.y(), tolerance);
            }
            dlg->reject();
        });
        frameOf(app)->OnCommand(ID_PREVIEW);
        EXPECT_TRUE(ran);
    }
    frameOf(app)->close();
}

// A new calendar format chosen in the product properties, as a user does it
// (the format list by keys, then OK, the warning confirmed): the layout pane
// lists the new format's layouts, and every month takes January's new
// arrangement and calendar areas instead of keeping the old frames scaled.
TEST_F(StartPathTest, ACalendarFormatChangeReachesEveryMonth)
{
    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/kalender"}));
    CDrelmoDoc &doc = *app.Document();
    const QString wanted = QStringLiteral("Tischkalender A5 Querformat");
    int format = -1;
    for (int f = 0; f < CDrelmoDoc::kFormats && format < 0; ++f)
        if (doc.m_formats[f].m_strName == wanted)
            format = f;
    ASSERT_GE(format, 0);
    ASSERT_NE(doc.m_nFormat, format);
    bool chosen = false;
    driver.then("CBuchProterity", [&](QWidget *w) {
        auto *dlg = static_cast<CBuchProterity *>(w);
        QComboBox *combo = dlg->FormatCombo();
        const int row = combo->findText(wanted);
        ASSERT_GE(row, 0);
        combo->setFocus();
        QTest::keyClick(dlg->windowHandle(), Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(dlg->windowHandle(), Qt::Key_Down);
        chosen = combo->currentText() == wanted;
        QPushButton *ok = nullptr;
        for (QPushButton *b : dlg->findChildren<QPushButton *>())
            if (b->text() == doc.m_pTexts->Text(TextKey::ButtonOK))
                ok = b;
        ASSERT_TRUE(ok);
        QTest::mouseClick(dlg->windowHandle(), Qt::LeftButton, {}, ok->mapTo(dlg, ok->rect().center()));
    });
    // "The calendar will be laid out anew": OK.
    driver.then("CWarnungen2", [](QWidget *w) { static_cast<QDialog *>(w)->accept(); });
    frameOf(app)->OnCommand(ID_BOOK_PROPERTIES);
    ASSERT_TRUE(driver.steps.empty());
    EXPECT_TRUE(chosen);
    ASSERT_EQ(doc.m_nFormat, format) << driver.seen.join(',').toStdString() << " | " << m_messages.join('|').toStdString();

    auto *layouts = frameOf(app)->findChild<CDlgLayout *>();
    ASSERT_TRUE(layouts);
    const QStringList ofFormat = qbtest::layoutsOfFormat(doc.m_layouts, doc.m_formats[format].m_nIdNr);
    ASSERT_GT(ofFormat.size(), 0);
    EXPECT_EQ(layouts->List()->count(), ofFormat.size()) << "the pane lists the old format's layouts";

    const int W = doc.m_formats[format].m_nPageWidth, H = doc.m_formats[format].m_nPageHeight;
    const CPictureObjList &january = *doc.m_pages[1];
    auto frames = [](const CPictureObjList &page) {
        std::vector<PageRect> out;
        for (const CPictureObj *o : page.Objects())
            if (!o->m_bBackground)
                out.push_back(o->GetBoundsRect());
        // The copied frames may stand in the page's list in another order.
        std::sort(out.begin(), out.end(), [](const PageRect &a, const PageRect &b) {
            return std::tie(a.left, a.top, a.right) < std::tie(b.left, b.top, b.right);
        });
        return out;
    };
    const std::vector<PageRect> first = frames(january);
    ASSERT_FALSE(first.empty());
    for (const PageRect &r : first)
        EXPECT_TRUE(r.left >= -2 && r.top >= -2 && r.right <= W + 2 && r.bottom <= H + 2) << "January's frame off the page";
    for (int month = 2; month <= 12; ++month) {
        SCOPED_TRACE(month);
        const CPictureObjList &page = *doc.m_pages[size_t(month)];
        const std::vector<PageRect> got = frames(page);
        ASSERT_EQ(got.size(), first.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].left, first[i].left, 2);
            EXPECT_NEAR(got[i].top, first[i].top, 2);
            EXPECT_NEAR(got[i].right, first[i].right, 2);
            EXPECT_NEAR(got[i].bottom, first[i].bottom, 2);
        }
        EXPECT_EQ(page.m_rcGrid, january.m_rcGrid);
    }
    frameOf(app)->close();
}

// A language switch in the preferences fills the design list again instead of
// adding the designs a second time, and keeps their pictures.
TEST_F(StartPathTest, ALanguageSwitchRefillsTheDesignList)
{
    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {"/buch"}));
    auto *designs = frameOf(app)->findChild<CDlgHGB *>();
    ASSERT_TRUE(designs);
    const int before = designs->List()->count();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 2; ++round) {
        driver.then("CDlgPreferences", [](QWidget *w) {
            auto *prefs = static_cast<CDlgPreferences *>(w);
            QComboBox *languages = prefs->LanguageList();
            languages->setCurrentIndex((languages->currentIndex() + 1) % languages->count());
            prefs->accept();
        });
        frameOf(app)->OnCommand(ID_SETTINGS);
        EXPECT_TRUE(driver.steps.empty());
        EXPECT_EQ(designs->List()->count(), before);
        EXPECT_FALSE(designs->List()->item(before - 1)->icon().isNull());
    }
    frameOf(app)->close();
}

} // namespace
