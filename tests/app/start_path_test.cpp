// The program as a user starts it: the same start path as the program's main
// (every seam installed by the program, nothing by this test but a recording
// desktop, scripted answers to questions and file dialogs, and a driver that
// answers the modal windows a user would see), on the shipped data with a
// temporary home. Each case is a row; a seam the program forgets shows up as
// a "qb.seam" error, which fails the case.
#include "ModalDriver.h"
#include "QtTestApp.h"
#include "pages/DocFixture.h"
#include "order/FakeShop.h"
#include "transfer/OrderReceiver.h"

#include "app/AboutDlg.h"
#include "app/DlgPreferences.h"
#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "document/DrelmoDoc.h"
#include "order/Cart.h"
#include "order/OrderWizard.h"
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
#include "view/SplashScreenEx.h"
#include "wizards/WizardSheet.h"

#include <QAbstractButton>
#include <QApplication>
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
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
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

// A picture folder for the book generator.
QString makePictures(const QString &folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(QColor::fromHsv((i * 40) % 360, 180, 200));
        img.save(QStringLiteral("%1/bild%2.jpg").arg(folder).arg(i, 2, 10, QLatin1Char('0')));
    }
    return folder;
}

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
                     if (auto *about = qobject_cast<CAboutDlg *>(w))
                         aboutText = about->Text()->toPlainText();
                     static_cast<QDialog *>(w)->accept();
                 });
             },
             [&] { return fault(aboutText.contains(QLatin1String("quenbrookweb Designer")), "the About text is missing"); }},
            {ID_UPLOAD, "CDialog_HTTP", nullptr, nullptr},
            {ID_BURN_CD, "CDialog_FTP", nullptr, nullptr},
            {ID_TRANSFER_FTP, "CDialog_FTP", nullptr, nullptr}, // no menu entry: sent by the program
            // No shop is running: the add-to-cart request says it found no connection.
            {ID_ADD_TO_CART, nullptr, [&] { messagesBefore = int(m_messages.size()); },
             [&] { return fault(m_messages.size() > messagesBefore, "no message about the missing connection"); }},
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

// The one start with the splash: it comes up with the language's start text
// and shows the finished text at the end. The start does not wait for it: the
// main window stands and takes input while the splash still shows, and the
// splash then goes by itself.
TEST_F(StartPathTest, TheStartShowsItsSplashAndTakesItDown)
{
    m_noSplash.reset();
    struct SplashWatch : QObject {
        QStringList texts;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            auto *s = qobject_cast<CSplashScreenEx *>(o);
            if (s && (e->type() == QEvent::Show || e->type() == QEvent::Hide))
                texts << s->Text();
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
        bool savedBeforeWizard = false, helpOpened = false;
        QString orderText = doc.m_pTexts->Text(TextKey::Ass4Buttonorder);
        driver.then(row.sheet, [&](QWidget *w) {
            savedBeforeWizard = QFileInfo::exists(qpath(row.saveAs));
            auto *sheet = qobject_cast<CWizardSheet *>(w);
            ASSERT_TRUE(sheet) << w->metaObject()->className();
            m_desktop.opened.clear();
            sheet->Button(CWizardSheet::kIdHelp)->click();
            helpOpened = m_desktop.opened.size() == 1 && QFileInfo(m_desktop.opened[0].toLocalFile()).isFile();
            sheet->SetActivePage(sheet->PageCount() - 1);
            for (QPushButton *b : sheet->GetActivePage()->findChildren<QPushButton *>())
                if (b->text() == orderText) {
                    b->click();
                    return;
                }
            ADD_FAILURE() << "no order button on the last page";
            sheet->EndSheet(CWizardSheet::kResultCancel);
        });
        frame.OnCommand(ID_WIZARD);
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty(); }, 20000));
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
        // The shipped catalogue sells no canvas; the current format stands in for one.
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
    // The shipped program folder with a shop configuration of its own.
    const QString data = qpath("programm");
    QDir().mkpath(data);
    for (const QFileInfo &fi : QDir(qbtest::shippedData()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (fi.fileName() != QLatin1String("shop.ini")) {
            ASSERT_TRUE(QFile::link(fi.absoluteFilePath(), data + QLatin1Char('/') + fi.fileName()));
        }
    QFile ini(data + QStringLiteral("/shop.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Ftp]\nHost1=\n[Http]\nHost=127.0.0.1\nPort=%1\n").arg(receiver.port()).toUtf8());
    ini.close();
    qb::setDataFolder(data);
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
