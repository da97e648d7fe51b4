// Where the designer's keys go and what its commands do first, as a user
// works in the main window on the program's own start path: clicks at points
// of the top-level window, keys typed into it.
//
// Covered here: a click in a pane gives that pane the keyboard; every key a
// menu entry names works wherever the focus is; a run of arrow keys is one
// undo step; File > New asks the close questions before the launcher starts;
// a project of another product is refused before the save question; the
// folder pane shows where the pictures came from; an opened project keeps
// nothing of the one before.
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "app/MainFrame.h"
#include "app/RecentFileList.h"
#include "document/PictureObj.h"
#include "panels/DlgFile.h"
#include "panels/DlgHGB.h"
#include "panels/DlgText.h"
#include "panels/PicListForm.h"
#include "panels/SeitenVorschau.h"
#include "platform/CommandTarget.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"
#include "view/ColourPicker.h"
#include "view/SplashScreenEx.h"
#include "wizards/PictureListPane.h"
#include "wizards/WizardSheet.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include <deque>
#include <unistd.h>
#include <functional>

namespace {

using qbtest::dropFiles;
using qbtest::generateCalendar;
using qbtest::makePictures;

// A launcher that cannot be started: File > New then says so and the
// designer stays. The modal windows shown before a start are recorded.
class Launcher : public qbtest::RecordingDesktop {
public:
    bool starts = false;
    std::function<QStringList()> windowsSoFar;
    QStringList windowsBeforeStart;
    bool launch(const QString &program, const QStringList &args) override
    {
        if (windowsSoFar)
            windowsBeforeStart = windowsSoFar();
        RecordingDesktop::launch(program, args);
        return starts;
    }
};

class DesignerKeys : public qbtest::DesignerWindow {
protected:
    void TearDown() override
    {
        qb::setDesktop(nullptr);
        qb::setFileDialogHandler(nullptr);
        DesignerWindow::TearDown();
    }
    // A photo on the left page of spread 2, selected with a click: the arrow
    // keys now move it while the page has the keyboard.
    CPictureObj *selectedPhoto(const QString &name = QStringLiteral("foto.jpg"))
    {
        m_view->GoToPage(2);
        clickBesideThePage();
        const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
        CPictureObj *photo = placePhoto(name, QColor(40, 120, 200), QPointF(W / 4.0, H / 2.0));
        if (!photo)
            return nullptr;
        click(m_view, middleOf(*photo));
        EXPECT_EQ(m_view->Selected(), photo);
        EXPECT_TRUE(m_view->hasFocus());
        return photo;
    }

    // The panes a user clicks into: the widget that takes the keys and the point clicked.
    struct Place {
        const char *name;
        int toolPane; // the tool pane brought to the front first (0: none)
        std::function<QAbstractScrollArea *()> widget;
    };
    std::vector<Place> panes()
    {
        return {
            {"folder tree", 1, [this] { return frame()->findChild<CDlgFile *>()->Tree(); }},
            {"page strip", 0, [this] { return frame()->findChild<CSeitenVorschau *>()->List(); }},
            {"picture list", 0, [this] { return frame()->findChild<CPicListForm *>()->List(); }},
            {"backgrounds pane", 4, [this] { return frame()->findChild<CDlgHGB *>()->List(); }},
        };
    }
    // A click on the first row of the pane's list (its middle when it is empty).
    QWidget *clickInto(const Place &place)
    {
        if (place.toolPane) {
            click(paneSwitch(place.toolPane));
        }
        QAbstractScrollArea *area = place.widget();
        EXPECT_TRUE(area && area->isVisible()) << place.name;
        if (!area)
            return nullptr;
        QPoint at = area->viewport()->rect().center();
        if (auto *view = qobject_cast<QAbstractItemView *>(area)) {
            // The folder tree lists the file system as it reads it.
            (void)QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; }, 3000);
            const QModelIndex row = view->currentIndex().isValid() ? view->currentIndex()
                                                                    : view->model()->index(0, 0, view->rootIndex());
            view->scrollTo(row);
            const QRect r = view->visualRect(row);
            if (r.isValid() && view->viewport()->rect().contains(r.center()))
                at = r.center();
        }
        click(area->viewport(), at);
        // The program goes on drawing: the preview pictures arrive, the view repaints.
        m_view->update();
        QTest::qWait(150);
        return area;
    }
    static bool holds(QWidget *pane)
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == pane || pane->isAncestorOf(focus));
    }
};

// A click in a pane gives it the keyboard, and the page's arrow keys stay
// with the page: the folder tree's Down walks the tree, not the picture.
TEST_F(DesignerKeys, AClickInAPaneGivesItTheKeyboard)
{
    start("/buch");
    for (const Place &place : panes()) {
        SCOPED_TRACE(place.name);
        CPictureObj *photo = selectedPhoto(QString::fromLatin1(place.name).replace(' ', '_') + ".jpg");
        ASSERT_TRUE(photo);
        const PageRect before = photo->GetBoundsRect();
        const int undoBefore = doc().m_nUndoCount;
        QWidget *pane = clickInto(place);
        ASSERT_TRUE(pane);
        EXPECT_TRUE(holds(pane)) << "the click gave the pane the keyboard, not "
                                 << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "nobody");
        QTest::keyClick(window(), Qt::Key_Down);
        QTest::qWait(60);
        EXPECT_TRUE(holds(pane)) << "the pane keeps the keyboard while the page redraws";
        EXPECT_EQ(photo->GetBoundsRect(), before) << "the arrow key did not reach the page";
        EXPECT_LE(doc().m_nUndoCount, undoBefore) << "no step to undo";
        click(paneSwitch(2)); // back to the text pane as at the start
    }
}

// Each key a menu entry names runs that entry, wherever the keyboard is in
// the main window. A text field keeps its own Ctrl+Z and Ctrl+Y: there they
// take back the typing.
TEST_F(DesignerKeys, EveryMenuKeyWorksWhereverTheFocusIs)
{
    Launcher launcher;
    qb::setDesktop(&launcher);
    start("/buch");
    qb::setFileDialogHandler([](const qb::FileDialogRequest &) { return QString(); });
    // The entries whose text names a key, and the key.
    std::vector<std::pair<QAction *, QKeySequence>> entries;
    for (QAction *title : frame()->menuBar()->actions())
        for (QAction *a : title->menu()->actions()) {
            const QString hint = a->text().section(QLatin1Char('\t'), 1);
            if (hint.isEmpty())
                continue;
            const QKeySequence keys = QKeySequence::fromString(QString(hint).replace(QLatin1String("Strg"), QLatin1String("Ctrl")));
            ASSERT_FALSE(keys.isEmpty()) << hint.toStdString();
            EXPECT_TRUE(a->shortcuts().contains(keys)) << "the entry's key is its shortcut: " << hint.toStdString();
            entries.emplace_back(a, keys);
        }
    ASSERT_EQ(entries.size(), 5u) << "New, Open, Save, Undo and Redo name their keys";

    struct Where {
        const char *name;
        std::function<QWidget *()> focus; // clicks into the place
        bool textField;
    };
    const std::vector<Place> places = panes();
    std::vector<Where> wheres = {{"page", [&] { clickBesideThePage(); return static_cast<QWidget *>(m_view); }, false},
                                 {"text field", [&] {
                                      click(paneSwitch(2));
                                      auto *pane = frame()->findChild<CDlgText *>();
                                      click(pane->TextBox());
                                      return static_cast<QWidget *>(pane->TextBox());
                                  }, true}};
    for (const Place &p : places)
        wheres.push_back({p.name, [&, p] { return static_cast<QWidget *>(clickInto(p)); }, false});

    for (const Where &where : wheres) {
        SCOPED_TRACE(where.name);
        m_view->GoToPage(2);
        QWidget *focus = where.focus();
        ASSERT_TRUE(focus);
        ASSERT_TRUE(holds(focus));
        // Something to undo and something to redo on the page shown.
        m_view->TakeUndoSnapshot();
        m_view->TakeUndoSnapshot();
        m_view->Undo();
        frame()->UpdateCommandStates();
        for (const auto &[action, keys] : entries) {
            SCOPED_TRACE(keys.toString().toStdString());
            if (where.textField && (keys == QKeySequence::fromString("Ctrl+Z") || keys == QKeySequence::fromString("Ctrl+Y")))
                continue;
            ASSERT_TRUE(action->isEnabled());
            QSignalSpy ran(action, &QAction::triggered);
            const int redo = doc().m_nRedoCount;
            QTest::keySequence(window(), keys);
            QTest::qWait(30);
            EXPECT_EQ(ran.count(), 1) << "the key ran its entry";
            if (action == frame()->Action(ID_EDIT_REDO)) {
                EXPECT_EQ(doc().m_nRedoCount, redo - 1) << "redone";
            }
            EXPECT_TRUE(frame()->isVisible());
        }
    }
    EXPECT_EQ(launcher.started.size(), wheres.size()) << "Ctrl+N asked for the launcher each time";
}

// Thirty presses of an arrow key that walk a picture into place are one step
// to undo; an Undo, another selection or another edit between the presses
// starts a new step.
TEST_F(DesignerKeys, ARunOfArrowKeysIsOneUndoStep)
{
    start("/buch");
    CPictureObj *photo = selectedPhoto();
    ASSERT_TRUE(photo);
    const PageRect start = photo->GetBoundsRect();
    const int undo0 = doc().m_nUndoCount;
    auto press = [&](Qt::Key key, int times) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(window(), key);
        QTest::qWait(20);
    };
    press(Qt::Key_Right, 30);
    EXPECT_EQ(photo->GetBoundsRect().left, start.left + 150);
    EXPECT_EQ(doc().m_nUndoCount, undo0 + 1) << "one step for the run";
    press(Qt::Key_Down, 4);
    EXPECT_EQ(doc().m_nUndoCount, undo0 + 1) << "another direction, the same run";
    QTest::keySequence(window(), QKeySequence::fromString("Ctrl+Z"));
    QTest::qWait(30);
    // Undo copies the page back: the picture is a new object, selected again with a click.
    CPictureObj *back = nullptr;
    for (CPictureObj *o : page().Objects())
        if (!o->m_bText && o->m_strPicturePath == photo->m_strPicturePath)
            back = o;
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetBoundsRect(), start) << "one Undo takes the whole run back";
    click(m_view, middleOf(*back));
    ASSERT_EQ(m_view->Selected(), back);
    const int undo1 = doc().m_nUndoCount;
    press(Qt::Key_Left, 3);
    EXPECT_EQ(doc().m_nUndoCount, undo1 + 1) << "a new run after the Undo";
    // Another edit between two presses: each run its own step.
    ASSERT_TRUE(m_view->Button(105) && m_view->Button(105)->isEnabled());
    click(m_view->Button(105)); // turns the picture by 15 degrees
    const int undo2 = doc().m_nUndoCount;
    ASSERT_EQ(undo2, undo1 + 2) << "the turn is a step of its own";
    ASSERT_EQ(m_view->Selected(), back);
    press(Qt::Key_Left, 2);
    EXPECT_EQ(doc().m_nUndoCount, undo2 + 1);
    EXPECT_TRUE(doc().IsModified());
}

// Ctrl+N with an order waiting: the close questions come while this window
// is in front, and only then the launcher starts; Cancel of the save question
// starts nothing and asks nothing more.
TEST_F(DesignerKeys, NewAsksTheCloseQuestionsBeforeTheLauncherStarts)
{
    struct Row {
        const char *name;
        qb::MsgResult save; // the answer to "save the changes?"
        bool launches;
    };
    const Row rows[] = {{"no", qb::MsgResult::No, true}, {"cancel", qb::MsgResult::Cancel, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        qbtest::ModalDriver driver;
        Launcher launcher;
        launcher.starts = true;
        launcher.windowsSoFar = [&] { return driver.seen; };
        qb::setDesktop(&launcher);
        start("/buch");
        const QString order = placeWaitingOrder();
        m_view->TakeUndoSnapshot(); // a change to save or not
        QStringList asked;
        qb::setMessageHandler([&](const qb::MsgRequest &r) {
            asked << r.text;
            return row.save;
        });
        QTest::keySequence(window(), QKeySequence::fromString("Ctrl+N"));
        if (row.launches) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !frame()->isVisible(); }, 3000)) << "the designer closed";
            EXPECT_EQ(launcher.started, QStringList{CDrelmoApp::LauncherPath()});
            EXPECT_EQ(launcher.windowsBeforeStart, (QStringList{"CDlgClose", "CDlgClose"}))
                << "both order questions before the launcher";
            EXPECT_EQ(driver.seen, (QStringList{"CDlgClose", "CDlgClose"})) << "and none after it";
        } else {
            QTest::qWait(300);
            EXPECT_TRUE(frame()->isVisible());
            EXPECT_TRUE(launcher.started.isEmpty());
            EXPECT_TRUE(driver.seen.isEmpty()) << driver.seen.join(',').toStdString();
        }
        EXPECT_EQ(asked.size(), 1) << asked.join('\n').toStdString();
        if (m_app && frame()->isVisible()) {
            doc().SetModifiedFlag(false);
            QFile::remove(order);
            frame()->close();
        }
        m_app.reset();
        qb::setDesktop(nullptr);
    }
}

// A book project dropped on the card designer is refused at once: no save
// question for a project that could never be replaced by it.
TEST_F(DesignerKeys, AProjectOfAnotherProductIsRefusedBeforeTheSaveQuestion)
{
    const QString book = qpath("album.qgb");
    {
        QFile f(book);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not read");
    }
    start("/karte");
    m_view->TakeUndoSnapshot(); // a change that would be asked about
    const QString before = doc().m_strPathName;
    const QPoint over = pointOver(m_view, m_view->rect().center());
    dropFiles(window(), over, {book});
    QTest::qWait(50);
    EXPECT_EQ(m_messages, QStringList{doc().m_pTexts->Text(TextKey::MessagesStrings55)});
    EXPECT_EQ(doc().m_strPathName, before);
    EXPECT_TRUE(doc().IsModified());
}

// The folder pane opens where the pictures came from: after opening a
// project, the folder of its pictures; after a wizard, the wizard's picture
// folder. The picture list lists that folder with the project's pictures.
TEST_F(DesignerKeys, TheFolderPaneShowsWhereThePicturesCameFrom)
{
    const QString first = QDir::cleanPath(qpath("urlaub"));
    const QString project = generateCalendar(qpath("urlaub.qka"), "K1", "2027-01", first);
    start("/kalender");
    auto *pane = frame()->findChild<CDlgFile *>();
    auto *list = frame()->findChild<CPicListForm *>();
    ASSERT_TRUE(pane && pane->isVisible() && list);
    auto showsFolder = [&](const QString &folder) {
        EXPECT_EQ(pane->Folder(), folder);
        auto *model = qobject_cast<QFileSystemModel *>(pane->Tree()->model());
        EXPECT_EQ(model->filePath(pane->Tree()->currentIndex()), folder) << "the tree's row";
        QStringList names;
        for (int i = 0; i < list->List()->count(); ++i)
            names << list->List()->item(i)->text();
        EXPECT_EQ(names.size(), QDir(folder).entryList({"*.jpg"}).size()) << names.join(',').toStdString();
    };

    qb::setFileDialogHandler([&](const qb::FileDialogRequest &) { return project; });
    frame()->Action(ID_FILE_OPEN)->trigger();
    QTest::qWait(50);
    {
        SCOPED_TRACE("opened");
        showsFolder(first);
    }

    // The calendar wizard from the menu, its folder chosen as the user types it.
    const QString second = makePictures(qpath("wizard_bilder"), 3);
    qbtest::ModalDriver driver;
    driver.then([&](QWidget *w) {
        auto *folders = w->findChild<qb::wizard::CPictureListPane *>();
        ASSERT_TRUE(folders);
        folders->ChooseFolder(second);
        static_cast<CWizardSheet *>(w)->EndSheet(CWizardSheet::kResultCancel);
    });
    // "Start a new calendar?" yes, "save this one first?" no.
    std::deque<qb::MsgResult> answers{qb::MsgResult::Yes, qb::MsgResult::No};
    qb::setMessageHandler([&](const qb::MsgRequest &) {
        if (answers.empty())
            return qb::MsgResult::Ok;
        const qb::MsgResult a = answers.front();
        answers.pop_front();
        return a;
    });
    frame()->OnCommand(ID_WIZARD);
    QTest::qWait(50);
    ASSERT_EQ(driver.seen.value(0), QStringLiteral("CAssisten_Kal")) << driver.seen.join(',').toStdString();
    SCOPED_TRACE("after the wizard");
    showsFolder(QDir::cleanPath(second));
}

// File > Open of another calendar: the pictures of the one before are no
// longer marked as placed, and the text pane starts over with its first
// size and colour.
TEST_F(DesignerKeys, AnOpenedProjectKeepsNothingOfTheOneBefore)
{
    const QString a = generateCalendar(qpath("a.qka"), "K1", "2027-01", qpath("bilder_a"));
    const QString b = generateCalendar(qpath("b.qka"), "K1", "2028-01", qpath("bilder_b"));
    start(QStringList{QStringLiteral("/kalender"), a});
    ASSERT_FALSE(doc().m_usedPictures.filter(QStringLiteral("bilder_a")).isEmpty());

    click(paneSwitch(2));
    auto *text = frame()->findChild<CDlgText *>();
    ASSERT_TRUE(text && text->isVisible());
    auto *size = text->findChild<QComboBox *>(QStringLiteral("size1016"));
    auto *picker = text->findChild<CColourPicker *>();
    ASSERT_TRUE(size && picker);
    const int firstSize = size->currentIndex();
    const COLORREF firstColour = picker->GetColour();
    choose(size, 20);
    picker->SetColour(0x0000FF);
    click(text->TextBox()); // the pane has the keyboard ...
    clickBesideThePage();   // ... and gives its settings to the project on leaving

    qb::setFileDialogHandler([&](const qb::FileDialogRequest &) { return b; });
    frame()->Action(ID_FILE_OPEN)->trigger();
    QTest::qWait(50);
    ASSERT_EQ(doc().m_strPathName, b);
    EXPECT_TRUE(doc().m_usedPictures.filter(QStringLiteral("bilder_a")).isEmpty())
        << doc().m_usedPictures.join(',').toStdString();
    EXPECT_FALSE(doc().m_usedPictures.filter(QStringLiteral("bilder_b")).isEmpty());
    EXPECT_EQ(size->currentIndex(), firstSize);
    EXPECT_EQ(picker->GetColour(), firstColour);
    EXPECT_EQ(doc().m_nTextSize, size->currentText().toInt() * 4) << "a new text gets the size shown";
    EXPECT_EQ(doc().m_crText, firstColour);
}

} // namespace

namespace {

// A project named on the command line that is not there is reported before
// the start shows anything (no splash, no window), under its full path.
TEST_F(DesignerKeys, AMissingProjectIsReportedBeforeTheStart)
{
    CDrelmoView::SetSplashShown(true); // as the program starts
    // The start puts in the program's own message box: answered as a user does.
    QStringList shown;
    qbtest::ModalDriver driver;
    driver.then("QMessageBox", [&](QWidget *box) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != box && w->isVisible())
                shown << QLatin1String(w->metaObject()->className());
        m_messages << static_cast<QMessageBox *>(box)->text();
        static_cast<QMessageBox *>(box)->accept();
    });
    const QString cwd = QDir::currentPath();
    QDir().mkpath(qpath("projekte"));
    QDir::setCurrent(qpath("projekte"));
    m_app = std::make_unique<CDrelmoApp>();
    const bool started = qb::startProgram(*m_app, {QStringLiteral("/buch"), QStringLiteral("nirgends.qgb")}, true);
    QDir::setCurrent(cwd);
    EXPECT_FALSE(started);
    ASSERT_EQ(m_messages.size(), 1) << m_messages.join('\n').toStdString();
    EXPECT_TRUE(m_messages[0].contains(QDir::cleanPath(qpath("projekte/nirgends.qgb")))) << m_messages[0].toStdString();
    EXPECT_EQ(shown, QStringList()) << "nothing of the start was up";
    EXPECT_EQ(m_app->MainWindow(), nullptr);
    m_app.reset();
}

// The start's splash ends with its finished text alone and is gone before the
// product wizard shows.
TEST_F(DesignerKeys, TheSplashIsGoneBeforeTheWizard)
{
    CDrelmoView::SetSplashShown(true); // as the program starts
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
    struct SplashTexts : QObject {
        QStringList texts;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (auto *s = qobject_cast<CSplashScreenEx *>(o); s && e->type() == QEvent::Hide)
                texts << s->Text();
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    qbtest::ModalDriver driver;
    QStringList splashesOverTheWizard;
    driver.then("CAssisten_Kal", [&](QWidget *w) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<CSplashScreenEx *>(top) && top->isVisible())
                splashesOverTheWizard << QStringLiteral("splash");
        static_cast<CWizardSheet *>(w)->EndSheet(CWizardSheet::kResultCancel);
    });
    m_app = std::make_unique<CDrelmoApp>();
    qb::startProgram(*m_app, {QStringLiteral("/kalender")}, true);
    qApp->removeEventFilter(&watch);
    ASSERT_TRUE(driver.saw("CAssisten_Kal")) << driver.seen.join(',').toStdString();
    EXPECT_EQ(splashesOverTheWizard, QStringList());
    ASSERT_EQ(watch.texts.size(), 1);
    const CLanguageTexts &t = *m_app->Document()->m_pTexts;
    EXPECT_TRUE(watch.texts[0].endsWith(t.Text(TextKey::finished)));
    EXPECT_FALSE(watch.texts[0].contains(t.Text(TextKey::procedure))) << "no \"please wait\" when done";
    m_app->Document()->SetModifiedFlag(false); // the free calendar is not to be saved
}

// Two designer windows share the recent-file list: each one's write keeps
// what the other stored meanwhile, and a later write of the first does not
// push its older entry over the second's newer one.
TEST_F(DesignerKeys, TwoWindowsKeepEachOthersRecentFiles)
{
    CRecentFileList first, second;
    first.Add(QStringLiteral("/p/alt.qgb"));
    first.WriteList();
    first.ReadList();
    second.ReadList();
    first.Add(QStringLiteral("/p/erstes.qgb"));
    first.WriteList();
    second.Add(QStringLiteral("/p/zweites.qgb"));
    second.WriteList();
    first.WriteList(); // the first window closes last
    CRecentFileList stored;
    stored.ReadList();
    ASSERT_EQ(stored.GetSize(), 3);
    EXPECT_EQ(stored.Path(0), QStringLiteral("/p/zweites.qgb"));
    EXPECT_EQ(stored.Path(1), QStringLiteral("/p/erstes.qgb"));
    EXPECT_EQ(stored.Path(2), QStringLiteral("/p/alt.qgb"));
    EXPECT_EQ(first.Path(0), QStringLiteral("/p/zweites.qgb")) << "the menu shows the merged list";
}

} // namespace

namespace {

// Run by root, the designer's start lets the shop pages' browser engine do
// without the sandbox it cannot have there (the engine would end the whole
// program at the first shop page); for other users the sandbox stays.
TEST_F(DesignerKeys, TheShopPagesCanStartWhenRunByRoot)
{
    const QByteArray before = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    start("/buch");
    const bool set = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    if (before.isNull())
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    else
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", before);
    EXPECT_EQ(set, ::geteuid() == 0);
}

} // namespace

namespace {

// Hilfe > AGB, "Drucken" on a machine without a printer: a message says so.
TEST_F(DesignerKeys, PrintingTheTermsWithoutAPrinterSaysSo)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is set up here";
    start("/buch");
    qbtest::ModalDriver driver;
    driver.then([&](QWidget *w) {
        auto *print = w->findChild<QPushButton *>(QStringLiteral("1033"));
        ASSERT_TRUE(print && print->isVisible());
        const QPoint at = print->mapTo(w, print->rect().center());
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(30);
        static_cast<QDialog *>(w)->reject();
    });
    frame()->Action(ID_TERMS)->trigger();
    EXPECT_EQ(driver.seen.value(0), QStringLiteral("CBestellenAGB"));
    EXPECT_EQ(m_messages, QStringList{doc().m_pTexts->MessageText(TextKey::MessagesNoPrinter)});
}

} // namespace
