// The document commands of the main window: saving through the file dialog,
// a failed save over an existing project, File > New through the launcher,
// the preferences and the product properties.
#include "pages/DocFixture.h"
#include "FileDialogPick.h"
#include "ModalDriver.h"
#include "order/FakeShop.h"

#include "app/DlgPreferences.h"
#include "app/Start.h"
#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/WidgetFileDialog.h"
#include "document/DrelmoDoc.h"
#include "order/Cart.h"
#include "panels/DlgClose.h"
#include "panels/SeitenVorschau.h"
#include "platform/CommandTarget.h"
#include "platform/Desktop.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/OrderSender.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/Warning.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "view/DrelmoView.h"
#include "view/PreviewView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUrl>

using qbtest::DocTest;

namespace {

// A new book opens with its wizard; these tests drive the commands, not the wizard.
class CommandTest : public DocTest {
protected:
    qbtest::NoSplash m_noSplash;
    void SetUp() override
    {
        DocTest::SetUp();
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
    }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(CommandTest, SaveAsAppendsTheExtensionAndAFailedSaveKeepsTheOldFile)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    qb::queueFileDialogAnswer(qpath("x"));
    app.OnCommand(ID_FILE_SAVE_AS);
    ASSERT_TRUE(QFileInfo::exists(qpath("x.qgb")));
    EXPECT_FALSE(QFileInfo::exists(qpath("x")));
    EXPECT_EQ(app.Document()->m_strPathName, qpath("x.qgb"));
    EXPECT_EQ(app.RecentFiles().Path(0), qpath("x.qgb"));
    const QByteArray before = readAll(qpath("x.qgb"));
    ASSERT_FALSE(before.isEmpty());

    // The same name chosen again, and the writing is cancelled half-way.
    app.Document()->m_nPageCount = 5;
    qb::queueFileDialogAnswer(qpath("x.qgb"));
    qb::setProgressCancelAfter(1);
    app.OnCommand(ID_FILE_SAVE_AS);
    qb::setProgressCancelAfter(-1);
    EXPECT_EQ(readAll(qpath("x.qgb")), before);

    // A cancelled dialog writes nothing.
    const int shown = qb::fileDialogsShown();
    EXPECT_FALSE(app.DoSave(QString(), true));
    EXPECT_EQ(qb::fileDialogsShown(), shown + 1);
}

TEST_F(CommandTest, FileNewStartsTheLauncherWithoutArgumentsAndCloses)
{
    const QString launcher = CDrelmoApp::LauncherPath();
    ASSERT_FALSE(QFileInfo::exists(launcher)) << "a launcher is already in the program folder";
    const QString marker = qpath("started");
    {
        QFile script(launcher);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Counts its arguments; a shell would have seen none either way, so
        // the first argument is echoed too.
        script.write(QStringLiteral("#!/bin/sh\necho \"$# $1\" > '%1'\n").arg(marker).toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    struct RemoveLauncher {
        QString path;
        ~RemoveLauncher() { QFile::remove(path); }
    } cleanup{launcher};

    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, true));
    ASSERT_TRUE(app.MainWindow()->isVisible());
    app.OnCommand(ID_FILE_NEW);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker) && QFileInfo(marker).size() > 0; }, 5000));
    EXPECT_EQ(readAll(marker).trimmed(), QByteArray("0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.MainWindow()->isVisible(); }, 2000));
}

class RefusingDesktop : public qb::Desktop {
public:
    bool launch(const QString &program, const QStringList &arguments) override
    {
        started << program;
        args << arguments;
        return false;
    }
    QStringList started;
    QList<QStringList> args;
};

TEST_F(CommandTest, FileNewWithoutALauncherSaysSoAndStaysOpen)
{
    RefusingDesktop desktop;
    qb::setDesktop(&desktop);
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, true));
    app.OnCommand(ID_FILE_NEW);
    QTest::qWait(200);
    qb::setDesktop(nullptr);
    EXPECT_TRUE(app.MainWindow()->isVisible());
    EXPECT_EQ(desktop.started, QStringList{CDrelmoApp::LauncherPath()});
    EXPECT_EQ(desktop.args, QList<QStringList>{QStringList{}});
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_TRUE(messages().last().startsWith(QStringLiteral("Fehler to run \"") + CDrelmoApp::LauncherPath()));
}

struct RunnerReset {
    ~RunnerReset() { CDrelmoApp::SetDialogRunner({}); }
};

TEST_F(CommandTest, PreferencesRelabelTheProgramAndStoreTheChoices)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    CDrelmoDoc &doc = *app.Document();
    int english = -1, german = -1;
    for (int i = 0; i < doc.m_pTexts->GetLanguageCount(); ++i) {
        if (doc.m_pTexts->LanguageID(i) == "2057")
            english = i;
        if (doc.m_pTexts->LanguageID(i) == "1031")
            german = i;
    }
    ASSERT_GE(english, 0);
    ASSERT_GE(german, 0);
    RunnerReset reset;
    auto fileMenuTitle = [&] { return app.MainWindow()->menuBar()->actions().first()->text(); };

    // Start in German; choosing English relabels the menu at once after OK.
    CDrelmoApp::SetDialogRunner([&](QDialog &d) {
        auto &dlg = dynamic_cast<CDlgPreferences &>(d);
        dlg.LanguageList()->setCurrentIndex(german);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(app.OnSettings());
    EXPECT_EQ(fileMenuTitle(), "&Datei");
    // Qt's own buttons speak the chosen language too.
    auto cancelButton = [] {
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::Cancel);
        return box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&'));
    };
    EXPECT_EQ(cancelButton(), "Abbrechen");

    int sortSeenInside = -1;
    CDrelmoApp::SetDialogRunner([&](QDialog &d) {
        auto &dlg = dynamic_cast<CDlgPreferences &>(d);
        EXPECT_EQ(dlg.LanguageList()->currentIndex(), german);
        EXPECT_EQ(dlg.LanguageList()->itemText(english), doc.m_pTexts->LanguageName(english));
        dlg.LanguageList()->setCurrentIndex(english);
        dlg.SortButtons()->button(3)->click();
        // Written the moment it is clicked, before the dialog ends.
        sortSeenInside = qb::Profile::getInt("Settings", "Sort_opt", -1);
        dlg.accept(); // OK as the button gives it
        return dlg.result();
    });
    ASSERT_TRUE(app.OnSettings());
    EXPECT_EQ(sortSeenInside, 3);
    EXPECT_EQ(doc.m_nSortOption, 3);
    EXPECT_EQ(doc.m_nLanguage, english);
    EXPECT_EQ(qb::Profile::getInt("Settings", "language", 0), 2057);
    EXPECT_EQ(fileMenuTitle(), "&File");
    EXPECT_EQ(cancelButton(), "Cancel");
    EXPECT_EQ(qb::Profile::getMakerValue("cart_q"), "1");

    // Cancel keeps the sort order clicked meanwhile and changes no language.
    CDrelmoApp::SetDialogRunner([&](QDialog &d) {
        auto &dlg = dynamic_cast<CDlgPreferences &>(d);
        dlg.LanguageList()->setCurrentIndex(german);
        dlg.SortButtons()->button(1)->click();
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(app.OnSettings());
    EXPECT_EQ(qb::Profile::getInt("Settings", "Sort_opt", -1), 1);
    EXPECT_EQ(doc.m_nLanguage, english);
    EXPECT_EQ(fileMenuTitle(), "&File");
}

// The real file dialog: each kind opens where it was last used, unless the
// caller names a folder of its own; the home folder counts as none.
TEST_F(CommandTest, FileDialogsReopenInTheFolderLastUsed)
{
    qb::installWidgetFileDialog();
    QDir().mkpath(qpath("pics/urlaub"));
    QDir().mkpath(qpath("own"));
    qbtest::writeFile(path("pics/urlaub/a.jpg"), "x");
    qbtest::writeFile(path("own/b.jpg"), "x");
    QStringList seen;
    QString answer;
    QTimer poll;
    QPointer<QFileDialog> answered;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        if (d != answered) {
            answered = d;
            polls = 0;
            seen << QDir::cleanPath(d->directory().absolutePath());
        }
        qbtest::pickInFileDialog(d, answer);
        // A dialog that does not take the answer fails the test instead of
        // waiting for ever.
        if (++polls > 500) {
            ADD_FAILURE() << "the file dialog did not accept " << answer.toStdString();
            d->reject();
        }
    });
    poll.start(20);
    qb::FileDialogRequest pictures;
    pictures.filter = QStringLiteral("Bilder|*.jpg|");
    pictures.initialName = QDir::homePath() + QLatin1Char('/');
    answer = qpath("pics/urlaub/a.jpg");
    EXPECT_EQ(qb::openFileDialog(pictures), answer);
    answer = qpath("pics/urlaub/a.jpg");
    EXPECT_EQ(qb::openFileDialog(pictures), answer);
    // A folder given only as a default (the projects folder of File > Open)
    // gives way to the folder last used.
    qb::FileDialogRequest byDefault = pictures;
    byDefault.initialName = qpath("own") + QLatin1Char('/');
    byDefault.initialIsDefault = true;
    answer = qpath("pics/urlaub/a.jpg");
    EXPECT_EQ(qb::openFileDialog(byDefault), answer);
    // Another kind of dialog keeps its own folder; a caller's own folder wins.
    qb::FileDialogRequest own = pictures;
    own.initialName = qpath("own") + QLatin1Char('/');
    answer = qpath("own/b.jpg");
    EXPECT_EQ(qb::openFileDialog(own), answer);
    poll.stop();
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[1], QDir::cleanPath(qpath("pics/urlaub"))) << "the second opens where the first ended";
    EXPECT_EQ(seen[2], QDir::cleanPath(qpath("pics/urlaub"))) << "a default folder outranked the one last used";
    EXPECT_EQ(seen[3], QDir::cleanPath(qpath("own")));
    qb::setFileDialogHandler(nullptr);
}

TEST_F(CommandTest, PreferencesCheckTheFirstSortButtonForAnUnknownValue)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    qb::Profile::writeInt("Settings", "Sort_opt", 7);
    CDlgPreferences dlg(*app.Document()->m_pTexts, app.Document()->m_nLanguage);
    EXPECT_EQ(dlg.SortButtons()->checkedId(), 0);
    dlg.OrderTypeBox()->setChecked(true);
    dlg.accept();
    EXPECT_EQ(qb::Profile::getMakerValue("cart_q"), "0");
}

struct PropertiesReset {
    ~PropertiesReset() { CDrelmoApp::SetBookPropertiesDialog({}); }
};

TEST_F(CommandTest, ProductPropertiesCancelRestoresAndOkReshapesTheBook)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    CDrelmoDoc &doc = *app.Document();
    PropertiesReset reset;
    const int format = doc.m_nFormat, theme = doc.m_nTheme, pages = doc.m_nPageCount;
    const int height = doc.m_nPageHeight, width = doc.m_nPageWidth;
    doc.m_nCartNumber1 = 4;

    // The dialog writes into the document while open; Cancel takes it all back.
    CDrelmoApp::SetBookPropertiesDialog([](CDrelmoDoc &d, BookPropertiesAnswer &a) {
        d.m_nTheme += 1;
        d.m_nPageHeight += 100;
        d.m_nPageWidth += 100;
        d.m_nStartYear += 3;
        a.pageCountText = "40";
        return false;
    });
    const int year = doc.m_nStartYear;
    auto *frame = dynamic_cast<CMainFrame *>(app.MainWindow());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->UpdateCommand(ID_BOOK_PROPERTIES).m_bEnabled);
    EXPECT_TRUE(frame->UpdateCommand(ID_SETTINGS).m_bEnabled);
    EXPECT_TRUE(frame->UpdateCommand(ID_FILE_NEW).m_bEnabled);
    app.OnCommand(ID_BOOK_PROPERTIES);
    EXPECT_EQ(doc.m_nFormat, format);
    EXPECT_EQ(doc.m_nTheme, theme);
    EXPECT_EQ(doc.m_nPageCount, pages);
    EXPECT_EQ(doc.m_nPageHeight, height);
    EXPECT_EQ(doc.m_nPageWidth, width);
    EXPECT_EQ(doc.m_nStartYear, year);
    EXPECT_EQ(doc.m_nCartNumber1, 4);

    // OK with 24 pages: 24 / 2 + 1 pages in use, after the warning was confirmed.
    doc.m_bWarnings = true;
    qb::clearShownWarnings();
    CDrelmoApp::SetBookPropertiesDialog([](CDrelmoDoc &, BookPropertiesAnswer &a) {
        a.pageCountText = "24";
        return true;
    });
    app.OnCommand(ID_BOOK_PROPERTIES);
    EXPECT_EQ(doc.m_nPageCount, 13);
    EXPECT_EQ(doc.m_nCartNumber1, 0);
    EXPECT_EQ(doc.m_nUndoCount, -1);
    EXPECT_EQ(qb::shownWarnings().size(), pages == 13 ? 0 : 1);

    // A refused warning keeps the page count.
    qb::queueWarningAnswer(qb::WarningAnswer{2, 0});
    CDrelmoApp::SetBookPropertiesDialog([](CDrelmoDoc &, BookPropertiesAnswer &a) {
        a.pageCountText = "30";
        return true;
    });
    app.OnCommand(ID_BOOK_PROPERTIES);
    EXPECT_EQ(doc.m_nPageCount, 13);

    // Without a dialog the command is greyed and does nothing.
    CDrelmoApp::SetBookPropertiesDialog({});
    EXPECT_FALSE(frame->UpdateCommand(ID_BOOK_PROPERTIES).m_bEnabled);
    EXPECT_FALSE(app.OnBookProperties());
}

class RecordingSender : public qb::OrderSender {
public:
    bool sendOrderFiles(const QStringList &files) override
    {
        sent << files;
        return true;
    }
    QList<QStringList> sent;
};

TEST_F(CommandTest, ClosingOffersTheWaitingOrderFilesAndSendsOnlyWhenAsked)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    app.Document()->m_strWorkFolder = qpath("work");
    const QString folder = app.OrderFolder();
    EXPECT_TRUE(app.OnCloseDocument().isEmpty()); // nothing waiting: no question
    EXPECT_TRUE(messages().isEmpty());
    ASSERT_TRUE(QDir(folder).exists()); // made on the way
    for (const char *name : {"a.dqb", "b.DQB", "c.dqb.txt"}) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder).mkdir("sub.dqb"));

    // The question is the labelled two-button dialog: the right button
    // ("Daten übertragen") sends, the left one of the first question
    // ("Abbruch") asks again, that of the second ("Programm beenden") ends.
    std::vector<int> answers;
    QStringList asked;
    CDrelmoApp::SetDialogRunner([&](QDialog &d) {
        auto *close = qobject_cast<CDlgClose *>(&d);
        if (!close)
            return int(QDialog::Rejected);
        asked << close->Question()->text() + " [" + close->LeftButton()->text() + "|" + close->RightButton()->text() + "]";
        const int a = answers.empty() ? int(QDialog::Rejected) : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    });
    struct ResetRunner {
        ~ResetRunner() { CDrelmoApp::SetDialogRunner(nullptr); }
    } resetRunner;

    // The default sender sends nothing and the files stay.
    answers = {QDialog::Accepted};
    EXPECT_EQ(app.OnCloseDocument(), QStringList{QDir(folder).filePath("a.dqb")});
    EXPECT_EQ(asked, QStringList{"Es stehen noch Dateien zur Übermittlung an. Bitte starten Sie jetzt die "
                                 "Datenübermittlung. [Abbruch|Daten übertragen]"});
    EXPECT_FALSE(qb::orderSender().sendOrderFiles({QDir(folder).filePath("a.dqb")}));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("a.dqb")));

    RecordingSender sender;
    qb::setOrderSender(&sender);
    struct Case {
        std::vector<int> answers;
        bool sent;
        int questions;
    } const cases[] = {
        {{QDialog::Accepted}, true, 1},
        {{QDialog::Rejected, QDialog::Accepted}, true, 2},
        {{QDialog::Rejected, QDialog::Rejected}, false, 2},
    };
    for (const Case &c : cases) {
        sender.sent.clear();
        asked.clear();
        answers = c.answers;
        app.OnCloseDocument();
        EXPECT_EQ(asked.size(), c.questions);
        if (c.questions == 2) {
            EXPECT_EQ(asked[1], "Bei Abbruch der Datenübertragung können wir Ihren Auftrag nicht bearbeiten. "
                                "[Programm beenden|Daten übertragen]");
        }
        ASSERT_EQ(sender.sent.size(), c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_EQ(sender.sent.first(), QStringList{QDir(folder).filePath("a.dqb")});
        }
    }
    qb::setOrderSender(nullptr);
}

TEST_F(CommandTest, StartWindowIsSwitchedOffOnlyWhenTheBoxStaysTicked)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    const CLanguageTexts &t = *app.Document()->m_pTexts;
    EXPECT_TRUE(CStart::ShouldShow());
    {
        CStart start(t);
        EXPECT_EQ(start.NextButton()->text(), t.Text(TextKey::ButtonNext));
        EXPECT_FALSE(start.NextButton()->text().isEmpty());
        start.show();
        start.DontShowBox()->click();
        start.DontShowBox()->click(); // ticked and unticked again
        start.NextButton()->click();
        EXPECT_EQ(start.result(), int(QDialog::Rejected));
    }
    EXPECT_TRUE(CStart::ShouldShow());
    {
        CStart start(t);
        start.show();
        start.DontShowBox()->setFocus();
        QTest::keyClick(start.DontShowBox(), Qt::Key_Space);
        QTest::keyClick(&start, Qt::Key_Escape);
    }
    EXPECT_FALSE(CStart::ShouldShow());
    EXPECT_EQ(qb::Profile::getInt("Settings", "Start", 0), 1);
}


// The page view of the designer's main window.
CDrelmoView *pageView(CDrelmoApp &app) { return app.MainWindow()->findChild<CDrelmoView *>(); }

// An edit as the user makes it: the page colour chosen in the view.
void editPage(CDrelmoApp &app, COLORREF colour = 0x3366CC)
{
    CDrelmoView *view = pageView(app);
    ASSERT_NE(view, nullptr);
    view->OnColourSelEndOK(colour);
}

TEST_F(CommandTest, EditsMarkTheProjectAndNewOpenAndSaveClearIt)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    CDrelmoDoc &doc = *app.Document();
    EXPECT_FALSE(doc.IsModified()) << "a new project has nothing to save";
    CDrelmoView *view = pageView(app);
    ASSERT_NE(view, nullptr);

    // Each way the page view changes a page marks the project.
    struct Edit {
        const char *name;
        std::function<void()> run;
    } const edits[] = {
        {"page colour", [&] { view->OnColourSelEndOK(0x112233); }},
        {"undo", [&] { view->Undo(); }},
        {"redo", [&] { view->Redo(); }},
        {"calendar attribute", [&] { view->SetCalendarAttribute({5, QString(), 0, 0x0000FF}); }},
        {"page layout to all pages", [&] { doc.ApplyPageLayoutToAllPages(2, false); }},
    };
    for (const Edit &e : edits) {
        doc.SetModifiedFlag(false);
        e.run();
        EXPECT_TRUE(doc.IsModified()) << e.name;
    }

    qb::queueFileDialogAnswer(qpath("marked"));
    app.OnCommand(ID_FILE_SAVE_AS);
    EXPECT_FALSE(doc.IsModified());
    editPage(app);
    EXPECT_TRUE(app.OpenProject(qpath("marked.qgb")));
    EXPECT_FALSE(doc.IsModified());
    editPage(app);
    doc.OnNewDocument();
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(CommandTest, ClosingAModifiedProjectAsksAndCancelKeepsEverything)
{
    struct Case {
        const char *name;
        bool edit;
        bool savedBefore;
        qb::MsgResult answer;
        bool closes;
        bool fileWritten; // the project's file holds the edit afterwards
    } const cases[] = {
        {"unmodified", false, true, qb::MsgResult::Yes, true, false},
        {"cancel", true, true, qb::MsgResult::Cancel, false, false},
        {"no", true, true, qb::MsgResult::No, true, false},
        {"yes, saved before", true, true, qb::MsgResult::Yes, true, true},
        {"yes, never saved", true, false, qb::MsgResult::Yes, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qb::clearShownMessages();
        CDrelmoApp app;
        ASSERT_TRUE(app.InitInstance({}, true));
        CDrelmoDoc &doc = *app.Document();
        doc.m_strWorkFolder = qpath("work");
        QDir().mkpath(doc.m_strWorkFolder);
        const QString own = qpath(std::string("own-") + std::to_string(&c - cases) + ".qgb");
        QByteArray before;
        if (c.savedBefore) {
            ASSERT_TRUE(app.SaveProject(own));
            before = readAll(own);
        }
        if (c.edit)
            editPage(app);
        const int dialogs = qb::fileDialogsShown();
        const QString proposed = QDir(doc.m_strWorkFolder).filePath(doc.m_pTexts->Text(TextKey::MainText0) + ".qgb");
        QString offered;
        qb::setFileDialogHandler([&](const qb::FileDialogRequest &r) {
            offered = r.initialName;
            return r.initialName;
        });
        qb::queueMessageAnswer(c.answer);
        EXPECT_EQ(app.MainWindow()->close(), c.closes);
        qb::setFileDialogHandler({});
        EXPECT_EQ(app.MainWindow()->isVisible(), !c.closes);

        const QStringList shown = messages();
        const int questions = int(shown.count(doc.m_pTexts->Text(TextKey::MessagesStrings4)));
        EXPECT_EQ(questions, c.edit ? 1 : 0);
        if (c.savedBefore) {
            // The project keeps its own path: no dialog, no default name.
            EXPECT_EQ(qb::fileDialogsShown(), dialogs);
            EXPECT_EQ(doc.m_strPathName, own);
            EXPECT_EQ(readAll(own) != before, c.fileWritten);
        } else {
            EXPECT_EQ(qb::fileDialogsShown(), dialogs + 1);
            EXPECT_EQ(offered, proposed);
            EXPECT_TRUE(QFileInfo::exists(proposed));
        }
        EXPECT_EQ(doc.IsModified(), c.edit && !c.fileWritten);
        if (!c.closes) {
            EXPECT_EQ(doc.m_pages[size_t(doc.m_nCurrentPage)]->m_clrBackground, COLORREF(0x3366CC));
        }
    }
}

TEST_F(CommandTest, AFailedSaveAtCloseKeepsTheOldFileAndTheDesignerOpen)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, true));
    const QString own = qpath("kept.qgb");
    ASSERT_TRUE(app.SaveProject(own));
    const QByteArray before = readAll(own);
    app.Document()->m_nPageCount = 5;
    editPage(app);
    qb::queueMessageAnswer(qb::MsgResult::Yes);
    qb::setProgressCancelAfter(1); // the writing stops half-way
    const bool closed = app.MainWindow()->close();
    qb::setProgressCancelAfter(-1);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(app.MainWindow()->isVisible());
    EXPECT_EQ(readAll(own), before);
    EXPECT_TRUE(app.Document()->IsModified());
}

TEST_F(CommandTest, NewOpenAndRecentFilesAskBeforeDroppingTheProject)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    CDrelmoDoc &doc = *app.Document();
    ASSERT_TRUE(app.SaveProject(qpath("other.qgb"))); // white pages, now on the recent list
    app.Document()->m_strPathName = qpath("mine.qgb");
    ASSERT_TRUE(app.SaveProject(qpath("mine.qgb")));
    const QString mine = doc.m_strPathName;
    auto colour = [&] { return doc.m_pages[size_t(doc.m_nCurrentPage)]->m_clrBackground; };

    RefusingDesktop desktop;
    qb::setDesktop(&desktop);
    struct Case {
        const char *name;
        std::function<void()> run;
        bool needsFileAnswer;
    } const commands[] = {
        {"open", [&] { app.OnCommand(ID_FILE_OPEN); }, true},
        {"recent", [&] { app.OnCommand(ID_FILE_MRU_FILE1 + 1); }, false},
        {"new", [&] { app.OnCommand(ID_FILE_NEW); }, false},
    };
    for (const Case &c : commands) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(app.OpenProject(mine));
        editPage(app, 0x00FF00);
        if (c.needsFileAnswer)
            qb::queueFileDialogAnswer(qpath("other.qgb"));
        qb::queueMessageAnswer(qb::MsgResult::Cancel);
        desktop.started.clear();
        c.run();
        EXPECT_EQ(colour(), COLORREF(0x00FF00)) << "Cancel keeps the edited project";
        EXPECT_EQ(doc.m_strPathName, mine);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_TRUE(desktop.started.isEmpty()) << "nothing is started after Cancel";
    }
    // No: the other project replaces the edited one, which is not written.
    const QByteArray mineBefore = readAll(mine);
    qb::queueFileDialogAnswer(qpath("other.qgb"));
    qb::queueMessageAnswer(qb::MsgResult::No);
    app.OnCommand(ID_FILE_OPEN);
    EXPECT_EQ(doc.m_strPathName, qpath("other.qgb"));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(readAll(mine), mineBefore);
    qb::setDesktop(nullptr);
}


TEST_F(CommandTest, TheStartWindowsFilmButtonIsHiddenAndItsCommandOpensTheFilm)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    RefusingDesktop desktop;
    qb::setDesktop(&desktop);
    struct Opened : RefusingDesktop {
        QList<QUrl> urls;
        bool openAddress(const QUrl &u) override
        {
            urls << u;
            return false; // a film that does not open is not reported
        }
    } opened;
    qb::setDesktop(&opened);
    CStart start(*app.Document()->m_pTexts);
    start.show();
    EXPECT_FALSE(start.FilmButton()->isVisible());
    EXPECT_FALSE(start.FilmButton()->isEnabled());
    EXPECT_EQ(start.FilmButton()->text(), "Film starten");
    qb::clearShownMessages();
    start.OnStartFilm();
    qb::setDesktop(nullptr);
    EXPECT_FALSE(start.isVisible());
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(CStart::FilmPath())});
    EXPECT_TRUE(CStart::FilmPath().endsWith("/inetdownload.avi"));
    EXPECT_TRUE(opened.started.isEmpty()) << "no program is started for it";
    EXPECT_TRUE(messages().isEmpty());
}

struct ScrapbookReset {
    ~ScrapbookReset()
    {
        CDrelmoApp::SetBookPropertiesDialog({});
        CDrelmoApp::SetScrapbookDesignDialog({});
    }
};

TEST_F(CommandTest, AScrapbookFormatWithoutAScrapbookDesignRunsTheDesignPicker)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    CDrelmoDoc &doc = *app.Document();
    ScrapbookReset reset;
    // Two designs of our own: one with a scrapbook cover for every format, one without.
    ThemeRecord plain, scrap;
    plain.m_strName = QStringLiteral("Einfach");
    scrap.m_strName = QStringLiteral("Sammelalbum");
    for (int f = 0; f < ThemeRecord::kEntries; ++f) {
        plain.m_coverFiles[size_t(f)] = QStringLiteral("/d/plain_cover.jpg");
        scrap.m_coverFiles[size_t(f)] = QStringLiteral("/d/scrapbook_cover.jpg");
    }
    doc.m_themes.append(plain);
    const int plainIndex = doc.ThemeCount() - 1;
    doc.m_themes.append(scrap);
    const int scrapIndex = doc.ThemeCount() - 1;
    doc.m_nTheme = plainIndex;
    doc.SetModifiedFlag(false);
    const int format = doc.m_nFormat, pages = doc.m_nPageCount, width = doc.m_nPageWidth, height = doc.m_nPageHeight;

    // The dialog picks another (scrapbook) format and changes the page size while open.
    CDrelmoApp::SetBookPropertiesDialog([&](CDrelmoDoc &d, BookPropertiesAnswer &a) {
        d.m_nFormat = format + 1;
        d.m_bScrapbook = true;
        d.m_nPageWidth += 300;
        d.m_nPageHeight += 200;
        a.pageCountText = "30";
        return true;
    });
    struct Case {
        const char *name;
        bool picker;     // a picker is there
        int choice;      // the design it chooses; -1 cancels
        bool done;
        bool message;
    } const cases[] = {
        {"no picker", false, -1, false, false},
        {"picker cancelled", true, -1, false, false},
        {"still no scrapbook design", true, plainIndex, false, true},
        {"a scrapbook design", true, scrapIndex, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qb::clearShownMessages();
        int picked = 0;
        if (c.picker)
            CDrelmoApp::SetScrapbookDesignDialog([&](CDrelmoDoc &d) {
                ++picked;
                if (c.choice < 0)
                    return false;
                d.m_nTheme = c.choice;
                return true;
            });
        else
            CDrelmoApp::SetScrapbookDesignDialog({});
        EXPECT_EQ(app.OnBookProperties(), c.done);
        EXPECT_EQ(picked, c.picker ? 1 : 0);
        EXPECT_EQ(messages().contains(doc.m_pTexts->Text(TextKey::Ass1error1)), c.message);
        // Without a design nothing changes, and the user is told so.
        EXPECT_EQ(messages().contains(doc.m_pTexts->Text(TextKey::WarnungenBookUnchanged)), c.choice < 0);
        if (!c.done) {
            // Everything the command remembered is back, the design and the page size included.
            EXPECT_EQ(doc.m_nFormat, format);
            EXPECT_EQ(doc.m_nTheme, plainIndex);
            EXPECT_EQ(doc.m_nPageCount, pages);
            EXPECT_FALSE(doc.m_bScrapbook);
            EXPECT_EQ(doc.m_nPageWidth, width);
            EXPECT_EQ(doc.m_nPageHeight, height);
            EXPECT_FALSE(doc.IsModified());
        } else {
            EXPECT_EQ(doc.m_nTheme, scrapIndex);
            EXPECT_TRUE(doc.m_bScrapbook);
            EXPECT_TRUE(doc.IsModified());
        }
    }
}


TEST_F(CommandTest, CalendarPropertiesMoveTheDatesAndAdoptANewFormat)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({"/kalender"}, false));
    CDrelmoDoc &doc = *app.Document();
    PropertiesReset reset;
    doc.m_bWarnings = false; // applied without a question
    doc.SetModifiedFlag(false);
    const int year = doc.m_nStartYear;

    // A new start year: the pages take the new dates, nothing else changes.
    CDrelmoApp::SetBookPropertiesDialog([](CDrelmoDoc &d, BookPropertiesAnswer &) {
        d.m_nStartYear += 1;
        return true;
    });
    ASSERT_TRUE(app.OnBookProperties());
    EXPECT_EQ(doc.m_nStartYear, year + 1);
    EXPECT_EQ(doc.m_pages[1]->m_nYear, year + 1);
    EXPECT_TRUE(doc.IsModified());

    // Another format: its own page count and page size.
    int other = -1;
    for (int i = 0; i < CDrelmoDoc::kFormats && !doc.m_formats[i].m_strName.isEmpty(); ++i)
        if (i != doc.m_nFormat && doc.m_formats[i].m_nMinPages != doc.m_formats[doc.m_nFormat].m_nMinPages &&
            doc.m_formats[i].m_nMinPages < 50)
            other = i;
    ASSERT_GE(other, 0) << "the shipped calendar formats differ in their page counts";
    doc.SetModifiedFlag(false);
    CDrelmoApp::SetBookPropertiesDialog([other](CDrelmoDoc &d, BookPropertiesAnswer &) {
        d.m_nFormat = other;
        return true;
    });
    ASSERT_TRUE(app.OnBookProperties());
    EXPECT_EQ(doc.m_nFormat, other);
    EXPECT_EQ(doc.m_nPageCount, doc.m_formats[other].m_nMinPages);
    EXPECT_EQ(doc.m_nPageWidth, doc.m_formats[other].m_nPageWidth);
    EXPECT_EQ(doc.m_nPageHeight, doc.m_formats[other].m_nPageHeight);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.m_nUndoCount, -1);
}

} // namespace

// The cart commands against the fake shop: "Warenkorb" and "Warenkorb löschen"
// are greyed while no cart id is stored, and adding the project runs the
// cart's questions through to opening the cart, which stores one.
TEST_F(CommandTest, CartCommandsFollowTheCartIdAndAddingAProjectOpensTheCart)
{
    qbtest::FakeShop shop;
    ASSERT_TRUE(shop.start(qpath("shop")));
    QFile::remove(qb::Profile::makerPath());
    qb::Profile::reset();
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    auto *frame = dynamic_cast<CMainFrame *>(app.MainWindow());
    ASSERT_NE(frame, nullptr);
    frame->UpdateCommandStates();
    for (int id : {ID_ADD_TO_CART, ID_UPLOAD})
        EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
    for (int id : {ID_CART, ID_DELETE_CART})
        EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;
    EXPECT_EQ(frame->Action(ID_CART)->toolTip(), QStringLiteral("keine Projekte"));
    int uploads = 0;
    CDrelmoApp::SetUploadOpener([&](CDrelmoDoc &doc) { uploads += &doc == app.Document(); });
    frame->OnCommand(ID_UPLOAD);
    EXPECT_EQ(uploads, 1);
    CDrelmoApp::SetUploadOpener(nullptr);

    app.Document()->m_strWorkFolder = qpath("work");
    QDir().mkpath(qpath("work"));
    QStringList asked;
    CartUi ui;
    ui.checkPreview = [&](CDrelmoDoc &) { asked << "preview"; return int(kCartOk); };
    ui.askName = [&](CDrelmoDoc &, const QString &preset) { asked << "name"; return preset; };
    ui.askOpenCart = [&](CDrelmoDoc &, int &choice) { asked << "open?"; choice = 1; return int(kCartOk); };
    ui.openCart = [&](CDrelmoDoc &) { app.OnCart(); };
    SetCartUi(ui);
    int opened = 0;
    CDrelmoApp::SetCartOpener([&](CDrelmoDoc &) { ++opened; });
    frame->OnCommand(ID_ADD_TO_CART);
    EXPECT_EQ(asked, (QStringList{"preview", "name", "open?"}));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(GetCartID().size(), 32);
    EXPECT_EQ(app.Document()->m_nCartNumber1, 123456);
    frame->UpdateCommandStates();
    for (int id : {ID_CART, ID_DELETE_CART})
        EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
    EXPECT_EQ(frame->Action(ID_CART)->toolTip(), QStringLiteral("sie haben Projekte"));

    frame->OnCommand(ID_DELETE_CART);
    EXPECT_TRUE(GetCartID().isEmpty());
    CDrelmoApp::SetCartOpener(nullptr);
    SetCartUi(CartUi{});
}

namespace {

// Paint events of a widget, counted.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// Pixels of the pictures' own red in the view.
int redPixels(QWidget *view)
{
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            n += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
        }
    return n;
}

} // namespace

// File > Open shows the project at once: the window holds the document before
// any preview is decoded, the previews arrive from the workers and the view
// draws them, and the project saved afterwards is the file that was opened.
TEST_F(CommandTest, FileOpenShowsTheDocumentFirstAndThePicturesAsTheyArrive)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, true));
    CDrelmoDoc &doc = *app.Document();
    QDir().mkpath(qpath("pics"));
    QImage red(1200, 900, QImage::Format_RGB32);
    doc.m_nPageCount = 8;
    int placed = 0;
    for (int page = 0; page <= doc.m_nPageCount; ++page)
        for (int k = 0; k < 2; ++k) {
            red.fill(QColor(255, 0, 0));
            red.setPixel(k, page, qRgb(254, 0, 0)); // each file its own
            const QString file = qpath("pics/red" + std::to_string(page) + "-" + std::to_string(k) + ".png");
            ASSERT_TRUE(red.save(file));
            auto pic = CPictureObj::CreateObject();
            ASSERT_EQ(pic->LoadPicture(file), 1);
            const PageRect box(200 + k * 2200, 200, 2200 + k * 2200, 1700);
            pic->SetBoundsRect(box);
            SetTurnedCorners(*pic, box, 0.0);
            doc.m_pages[size_t(page)]->AddHead(std::move(pic));
            ++placed;
        }
    doc.m_bWarnings = false;
    ASSERT_TRUE(app.SaveProject(qpath("album.qgb")));
    const QByteArray original = readAll(qpath("album.qgb"));
    doc.OnNewDocument();
    doc.m_bWarnings = false;
    CDrelmoView *view = pageView(app);
    ASSERT_NE(view, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(redPixels(view), 0);

    qb::queueFileDialogAnswer(qpath("album.qgb"));
    app.OnCommand(ID_FILE_OPEN);
    ASSERT_EQ(doc.m_strPathName, qpath("album.qgb"));
    // The window shows the document; no preview has been decoded into it yet.
    EXPECT_TRUE(app.MainWindow()->isVisible());
    EXPECT_TRUE(doc.PicturesLoading());
    int pictures = 0, withPreview = 0;
    auto count = [&] {
        pictures = withPreview = 0;
        for (const CPictureObjList *page : doc.m_pages)
            for (const CPictureObj *o : page->Objects())
                if (!o->m_bText && !o->m_bPlaceholder) {
                    ++pictures;
                    withPreview += o->GetPreview() != nullptr;
                }
    };
    count();
    EXPECT_EQ(pictures, placed);
    EXPECT_EQ(withPreview, 0);
    EXPECT_EQ(redPixels(view), 0) << "the page shows before its pictures";
    // Until its preview arrives a picture is a plain grey on the page and in
    // the strip: neither the page behind it nor a missing picture's mark.
    {
        view->GoToPage(2); // a spread without cover or end-page overlays
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const CPictureObj *first = doc.m_pages[size_t(doc.m_nCurrentPage)]->Objects().front();
        const PageRect box = first->GetBoundsRect();
        const QPoint centre = view->Mapping().ToDeviceF(QPointF((box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0)).toPoint();
        ASSERT_TRUE(shot.rect().contains(centre));
        EXPECT_EQ(shot.pixel(centre), CPictureObj::kLoadingFill) << "page " << doc.m_nCurrentPage;
        EXPECT_FALSE(first->m_bMissing || first->m_bPlaceholder);
        auto *strip = app.MainWindow()->findChild<CSeitenVorschau *>();
        ASSERT_NE(strip, nullptr);
        strip->StartThumbnailThread();
        strip->WaitForThumbnails();
        ASSERT_TRUE(doc.PicturesLoading()) << "nothing was taken in meanwhile";
        for (int item = 0; item <= doc.m_nPageCount; ++item) {
            const QImage thumb = strip->Thumbnail(item).convertToFormat(QImage::Format_RGB32);
            int grey = 0;
            for (int y = 0; y < thumb.height(); ++y)
                for (int x = 0; x < thumb.width(); ++x)
                    grey += thumb.pixel(x, y) == CPictureObj::kLoadingFill;
            EXPECT_GT(grey, 100) << "strip item " << item;
        }
    }

    PaintCounter painted;
    view->installEventFilter(&painted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc.PicturesLoading(); }, 120000));
    QCoreApplication::processEvents();
    view->removeEventFilter(&painted);
    count();
    EXPECT_EQ(withPreview, placed) << "every preview arrived";
    EXPECT_GT(painted.paints, 0) << "the view drew the arrived pictures";
    EXPECT_GT(redPixels(view), 1000);
    // The strip's thumbnails were drawn again with the pictures.
    auto *strip = app.MainWindow()->findChild<CSeitenVorschau *>();
    ASSERT_NE(strip, nullptr);
    strip->WaitForThumbnails();
    // Arrived pictures are drawn into the strip a few per frame, so under
    // load some are still waiting when the last picture has been taken in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip->ArrivalsPending(); }, 60000));
    for (int item = 0; item <= doc.m_nPageCount; ++item) {
        const QImage thumb = strip->Thumbnail(item).convertToFormat(QImage::Format_RGB32);
        int reds = 0;
        for (int y = 0; y < thumb.height(); ++y)
            for (int x = 0; x < thumb.width(); ++x)
                reds += qRed(thumb.pixel(x, y)) > 200 && qGreen(thumb.pixel(x, y)) < 60;
        EXPECT_GT(reds, 0) << "strip item " << item;
    }

    qb::queueFileDialogAnswer(qpath("album-again.qgb"));
    app.OnCommand(ID_FILE_SAVE_AS);
    EXPECT_EQ(readAll(qpath("album-again.qgb")), original);
}

namespace {

// Every paint of a preview window's page area, as it was painted, with
// whether the view had fitted the page to the window by then. The window is
// closed after its first fitted paint.
struct PreviewPaints : QObject {
    std::vector<QImage> shots;
    std::vector<bool> fitted;
    bool rendering = false;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Paint || rendering)
            return false;
        auto *view = qobject_cast<CVorschauView *>(o->parent());
        if (!view || o != view->viewport())
            return false;
        rendering = true;
        QImage shot(view->viewport()->size(), QImage::Format_RGB32);
        shot.fill(Qt::black);
        view->viewport()->render(&shot);
        rendering = false;
        shots.push_back(shot);
        fitted.push_back(!view->FitPending());
        if (fitted.back())
            QTimer::singleShot(0, view->window(), [w = view->window()] { static_cast<QDialog *>(w)->reject(); });
        return false;
    }
};

} // namespace

// The Preview command's window shows the page it was asked for from its first
// paint: a plain fill until the page is drawn for the window as laid out, then
// the page, never a page drawn for a window not laid out yet.
TEST_F(CommandTest, PreviewFirstShowsAPlainFillThenTheCurrentPage)
{
    CDrelmoApp app;
    ASSERT_TRUE(app.InitInstance({}, true));
    CDrelmoDoc &doc = *app.Document();
    doc.m_bWarnings = false;
    QImage red(1200, 900, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(qpath("red.png")));
    CDrelmoView *view = pageView(app);
    ASSERT_NE(view, nullptr);
    view->GoToPage(3);
    auto pic = CPictureObj::CreateObject();
    ASSERT_EQ(pic->LoadPicture(qpath("red.png")), 1);
    const PageRect box(200, 200, 4200, 3200);
    pic->SetBoundsRect(box);
    SetTurnedCorners(*pic, box, 0.0);
    doc.m_pages[3]->AddHead(std::move(pic));
    view->repaint();

    PreviewPaints paints;
    qApp->installEventFilter(&paints);
    // Should the window never paint fitted, it is closed all the same.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("CVorschau"))
                static_cast<QDialog *>(w)->reject();
    });
    guard.start(20000);
    static_cast<CMainFrame *>(app.MainWindow())->OnCommand(ID_PREVIEW);
    qApp->removeEventFilter(&paints);
    ASSERT_FALSE(paints.shots.empty());
    ASSERT_TRUE(paints.fitted.back()) << "the page was never drawn fitted";
    auto reds = [](const QImage &shot) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += qRed(shot.pixel(x, y)) > 200 && qGreen(shot.pixel(x, y)) < 60;
        return n;
    };
    const QImage &last = paints.shots.back();
    EXPECT_GT(reds(last), last.width() * last.height() / 20) << "spread 3 with its red picture";
    for (size_t i = 0; i + 1 < paints.shots.size(); ++i) {
        if (paints.fitted[i])
            continue;
        const QImage &shot = paints.shots[i];
        int other = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                other += (shot.pixel(x, y) & 0xFFFFFF) != 0xE9E9E9;
        EXPECT_EQ(other, 0) << "paint " << i << " before the fit shows more than a plain fill";
    }
    EXPECT_EQ(doc.m_nCurrentPage, 3);
}
