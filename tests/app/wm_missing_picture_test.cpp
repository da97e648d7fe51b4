// Opening a book whose photo was moved, under a real window manager (openbox
// on Xvfb, started by tests/support/run_under_openbox.sh), as a user opens it:
// the program started on the project, the questions answered through X (a
// click on OK, keys typed into the file dialog). The loading progress window
// stays on top of other windows; the "picture not found" message and the file
// dialog that follow came up behind it, only the message's OK showing. Each
// must be the window on top at its own centre, the dialog must start where the
// photo was (or, that folder gone, in the project's folder), and a photo the
// book uses twice is asked for once.
#include "ModalDriver.h"
#include "pages/DocFixture.h"

#include "app/DrelmoApp.h"
#include "app/ProgramSeams.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObjList.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

#include <xcb/xcb.h>

namespace {

// The X tool's answer; empty when it failed.
QString xtool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The window's X id now: the window system's window is made anew when its
// stacking hints change.
QString idOf(QWidget *w) { return w->windowHandle() ? QString::number(w->windowHandle()->winId()) : QString(); }

// Whether the window manager has mapped the window (it is viewable).
bool viewable(QWidget *w)
{
    return w && w->windowHandle() &&
           xtool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), idOf(w)}).contains("IsViewable");
}

// Asks the X server directly: which top-level window lies on top at a point of
// the screen (the pointer is moved there, as a person looks there), and which
// top-level window (the window manager's frame) holds a window of ours.
class XServer {
public:
    XServer() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_c))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~XServer() { xcb_disconnect(m_c); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    uint32_t onTopAt(QPoint global)
    {
        xcb_warp_pointer(m_c, XCB_NONE, m_root, 0, 0, 0, 0, int16_t(global.x()), int16_t(global.y()));
        xcb_query_pointer_reply_t *r = xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr);
        const uint32_t child = r ? r->child : 0;
        free(r);
        return child;
    }
    uint32_t topLevelOf(uint32_t window)
    {
        for (int depth = 0; window && depth < 16; ++depth) {
            xcb_query_tree_reply_t *r = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
            const uint32_t parent = r ? r->parent : 0;
            free(r);
            if (parent == m_root)
                return window;
            window = parent;
        }
        return 0;
    }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_root = 0;
};

// The loading progress window while it is on the screen.
QWidget *shownProgressWindow()
{
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->inherits("CProgressWnd") && t->isVisible())
            return t;
    return nullptr;
}

// A click through X at the middle of the widget; does not wait for the program.
void clickOverX(QWidget *w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    QProcess::startDetached(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                             QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"), QStringLiteral("1")});
}

// Text typed through X into the window that has the keyboard, then Return.
void typeThroughX(const QString &text)
{
    QProcess::startDetached(QStringLiteral("sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("xdotool type --delay 30 \"$0\" && sleep 0.3 && xdotool key Return"), text});
}

// What a window of the program showed when it came up.
struct Seen {
    bool mapped = false;
    bool progressUp = false;   // the progress window was on the screen meanwhile
    bool overlapped = false;   // and lay over part of this window
    uint32_t onTop = 0;        // the top-level window on top at this window's centre
    uint32_t self = 0;         // the top-level window that holds this one
    QString folder;            // a file dialog's folder
};

class WmMissingPicture : public qbtest::DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
        m_noSplash.emplace();
        // The program's own message boxes and file dialog, as a user meets them.
        qb::setMessageHandler(nullptr);
        qb::setFileDialogHandler(nullptr);
    }
    void TearDown() override
    {
        m_noSplash.reset();
        qb::setMessageHandler(nullptr);
        qb::setFileDialogHandler(nullptr);
        DocTest::TearDown();
    }
    // A book with one photo placed twice on its first inner page.
    QString makeBook(const QString &photo)
    {
        QDir().mkpath(QFileInfo(photo).path());
        QImage green(640, 480, QImage::Format_RGB32);
        green.fill(QColor(0, 160, 0));
        EXPECT_TRUE(green.save(photo));
        QDir().mkpath(qpath("Projekte"));
        const QString project = qpath("Projekte/Urlaub.qgb");
        const std::string tool = "QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                 qbtest::qbtool() + " project ";
        const std::string p = qbtest::shellQuote(project.toStdString()), f = qbtest::shellQuote(photo.toStdString());
        const auto made = qbtest::run(tool + "new book " + p + " 2>&1 && " + tool + "place " + p + " 1 " + f +
                                      " 300 300 1500 1200 2>&1 && " + tool + "place " + p + " 1 " + f +
                                      " 2000 300 3200 1200 2>&1");
        EXPECT_EQ(made.exitCode, 0) << made.out;
        return project;
    }
    // Looks at a window of the program once the window manager shows it.
    static Seen look(QWidget *w)
    {
        Seen s;
        s.mapped = QTest::qWaitFor([&] { return viewable(w); }, 10000);
        XServer x;
        s.self = x.topLevelOf(uint32_t(w->windowHandle()->winId()));
        QTest::qWait(400); // the window manager stacks it
        QWidget *progress = shownProgressWindow();
        s.progressUp = progress && viewable(progress);
        s.overlapped = progress && progress->frameGeometry().intersects(w->frameGeometry());
        s.onTop = x.onTopAt(w->mapToGlobal(w->rect().center()));
        if (auto *d = qobject_cast<QFileDialog *>(w))
            s.folder = QDir::cleanPath(d->directory().absolutePath());
        return s;
    }
    // The designer started on the project; the message is confirmed with a
    // click on OK, and the file dialog gets `answer` typed (empty: Escape).
    void open(CDrelmoApp &app, const QString &project, const QString &answer)
    {
        m_box.clear();
        m_dialog.clear();
        qbtest::ModalDriver driver;
        auto seeBox = [this](QWidget *w) {
            m_box << look(w);
            auto *box = static_cast<QMessageBox *>(w);
            QAbstractButton *ok = box->button(QMessageBox::Ok);
            if (ok)
                clickOverX(ok);
        };
        auto seeDialog = [this, answer](QWidget *w) {
            m_dialog << look(w);
            if (answer.isEmpty())
                QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
            else
                typeThroughX(answer);
        };
        for (int i = 0; i < 3; ++i) {
            driver.then("QMessageBox", seeBox);
            driver.then("QFileDialog", seeDialog);
        }
        // A question that no longer answers X is closed after a while: the
        // case fails, it does not hang.
        QTimer guard;
        guard.setInterval(30000);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                d->reject();
        });
        guard.start();
        ASSERT_TRUE(qb::startProgram(app, {project}, true));
        guard.stop();
        m_seen = driver.seen;
    }
    static void expectOnTop(const Seen &s, const char *what)
    {
        SCOPED_TRACE(what);
        EXPECT_TRUE(s.mapped) << "the window manager never showed it";
        EXPECT_TRUE(s.progressUp) << "the progress window was not up meanwhile";
        EXPECT_TRUE(s.overlapped) << "the progress window lay beside it: nothing to cover";
        EXPECT_NE(s.self, 0u);
        EXPECT_EQ(s.onTop, s.self) << "another window (the progress window?) lies over its centre";
    }

    std::optional<qbtest::NoSplash> m_noSplash;
    QList<Seen> m_box, m_dialog;
    QStringList m_seen;
};

// The photo's folder was moved away: the message and the dialog come up in
// front of the progress window, the dialog starts in the project's folder,
// and the photo the book uses twice is asked for once when declined.
TEST_F(WmMissingPicture, FolderMovedQuestionsInFrontAskedOnce)
{
    const QString photo = qpath("Fotos/Urlaub/IMG_0001.jpg");
    const QString project = makeBook(photo);
    ASSERT_TRUE(QDir().rename(qpath("Fotos"), qpath("Fotos_alt")));
    CDrelmoApp app;
    open(app, project, QString());
    EXPECT_EQ(m_box.size(), 1) << m_seen.join(',').toStdString();
    EXPECT_EQ(m_dialog.size(), 1) << m_seen.join(',').toStdString();
    if (!m_box.isEmpty())
        expectOnTop(m_box[0], "message");
    if (!m_dialog.isEmpty()) {
        expectOnTop(m_dialog[0], "file dialog");
        EXPECT_EQ(m_dialog[0].folder, QDir::cleanPath(qpath("Projekte")));
    }
    ASSERT_TRUE(app.MainWindow());
    int missing = 0;
    for (const CPictureObj *o : app.Document()->m_pages[1]->Objects())
        missing += !o->m_bText && o->m_bMissing && o->m_strPicturePath == photo;
    EXPECT_EQ(missing, 2) << "both uses keep the photo's name, marked missing";
    app.MainWindow()->close();
}

// The photo was renamed in its folder: the dialog starts in that folder, the
// new name typed there brings the photo back in both places.
TEST_F(WmMissingPicture, RenamedStartsInItsFolderAndIsTakenForBoth)
{
    const QString photo = qpath("Fotos/Urlaub/IMG_0001.jpg");
    const QString project = makeBook(photo);
    const QString renamed = qpath("Fotos/Urlaub/Strand.jpg");
    ASSERT_TRUE(QFile::rename(photo, renamed));
    CDrelmoApp app;
    open(app, project, renamed);
    EXPECT_EQ(m_box.size(), 1) << m_seen.join(',').toStdString();
    ASSERT_EQ(m_dialog.size(), 1) << m_seen.join(',').toStdString();
    expectOnTop(m_box.value(0), "message");
    expectOnTop(m_dialog[0], "file dialog");
    EXPECT_EQ(m_dialog[0].folder, QDir::cleanPath(qpath("Fotos/Urlaub")));
    ASSERT_TRUE(app.MainWindow());
    int found = 0;
    for (const CPictureObj *o : app.Document()->m_pages[1]->Objects())
        found += !o->m_bText && !o->m_bMissing && !o->m_bPlaceholder && o->m_strLoadedPath == renamed;
    EXPECT_EQ(found, 2) << "both uses show the renamed photo";
    app.MainWindow()->close();
}

} // namespace
