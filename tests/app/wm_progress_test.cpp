// The program's progress and warning windows under a real window manager
// (openbox on Xvfb, started by tests/support/run_under_openbox.sh), driven
// through X as a user drives them (xdotool clicks). A progress window that
// asked the window manager for the focus on every pass of its pump flooded it:
// the manager spun, stopped mapping windows, and the order wizard after
// "Später senden" and the book wizard's quality warning looked frozen. Each
// case checks that the window manager stays idle-ish while the program works,
// that the windows that should be seen are mapped, and that the wizard still
// answers a click.
#include "ModalDriver.h"
#include "pages/DocFixture.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "document/DrelmoDoc.h"
#include "order/OrderWizard.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/CommandTarget.h"
#include "platform/Fonts.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "wizards/BookWizard.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardSheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <optional>
#include <gtest/gtest.h>

#include <unistd.h>

using qbtest::DocTest;
using qbtest::ModalDriver;

namespace {

// CPU seconds the window manager has used so far.
double wmCpuSeconds()
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(qEnvironmentVariable("QB_WM_PID")));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(f.value(11).toLongLong() + f.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// A click through X at the middle of the widget; does not wait for the program.
void clickThroughX(QWidget *w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    QProcess::startDetached(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                             QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"),
                             QStringLiteral("1")});
}

// Whether the window manager has mapped the window (it is viewable on the screen).
bool mappedByWm(QWidget *w)
{
    if (!w || !w->windowHandle())
        return false;
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w->winId())});
    info.waitForFinished(5000);
    return info.readAllStandardOutput().contains("IsViewable");
}

// Runs the event loop until done() or the time is up.
bool waitFor(const std::function<bool()> &done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

class WmProgressTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_GT(wmCpuSeconds(), -1) << "QB_WM_PID names no running window manager";
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
        m_noSplash.emplace();
    }
    void TearDown() override
    {
        qb::setMessageHandler(nullptr);
        qb::setFileDialogHandler(nullptr);
        m_noSplash.reset();
        DocTest::TearDown();
    }
    bool start(CDrelmoApp &app, const QStringList &args)
    {
        if (!qb::startProgram(app, args, true))
            return false;
        QWidget *frame = app.MainWindow();
        frame->resize(1100, 800);
        frame->move(0, 0);
        if (!QTest::qWaitForWindowExposed(frame, 10000))
            return false;
        // Questions are answered as a user who goes on would; the texts are kept.
        qb::setMessageHandler([this](const qb::MsgRequest &r) {
            m_messages << r.text;
            return r.buttons == qb::MsgButtons::YesNo ? qb::MsgResult::Yes : qb::MsgResult::Ok;
        });
        qb::setFileDialogHandler([this](const qb::FileDialogRequest &) {
            return m_fileAnswers.isEmpty() ? QString() : m_fileAnswers.takeFirst();
        });
        return true;
    }
    std::optional<qbtest::NoSplash> m_noSplash;
    QStringList m_messages;
    QStringList m_fileAnswers;
};

// "Später senden" of a large order: the copy runs under its progress window,
// the window goes, the wizard shows its last page and ends on a click on
// Finish; the window manager is not kept busy meanwhile.
TEST_F(WmProgressTest, SendLaterLeavesTheWizardAnswering)
{
    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {QStringLiteral("/buch")}));
    CDrelmoDoc &doc = *app.Document();
    doc.m_strWorkFolder = qpath("work");
    const QString order = qpath("work/Bestellungen/4711.dqb");
    QDir().mkpath(QFileInfo(order).path());
    {
        QFile f(order);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'q');
        for (int i = 0; i < 160; ++i)
            f.write(block);
    }
    QDir().mkpath(qpath("stick"));
    m_fileAnswers = {qpath("stick/4711.dqb")};

    QPointer<CBestellen> wizard;
    double wmBefore = 0;
    QElapsedTimer elapsed;
    bool lastPage = false, ended = false;
    driver.then("CBestellen", [&](QWidget *w) {
        wizard = static_cast<CBestellen *>(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard, 10000));
        wizard->m_pPage5->m_strOrderPath = order;
        wizard->m_pPage5->m_nOrderSize = uint64_t(QFileInfo(order).size());
        wizard->SetActivePage(6);
        wmBefore = wmCpuSeconds();
        elapsed.start();
        clickThroughX(wizard->findChild<QPushButton *>(QStringLiteral("1200"))); // "Später senden"
        // Then Finish on the send page, as soon as it is there.
        auto *poll = new QTimer(wizard);
        poll->setInterval(100);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (!wizard || wizard->GetActiveIndex() != 7 || QApplication::activeModalWidget() != wizard)
                return;
            poll->stop();
            lastPage = true;
            QPushButton *finish = wizard->Button(CWizardSheet::kIdFinish);
            ASSERT_TRUE(finish && finish->isVisible() && finish->isEnabled());
            clickThroughX(finish);
        });
        poll->start();
    });
    QWidget *view = static_cast<CMainFrame *>(app.MainWindow())->InnerSplitter().GetPane(0, 0);
    view->setFocus();
    // The wizard's run returns when it has ended; a wizard that no longer
    // answers is ended from here after a minute, and the case fails.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (wizard)
            wizard->EndSheet(CWizardSheet::kResultCancel);
    });
    guard.start(60000);
    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    ended = guard.isActive();
    guard.stop();
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    const double wm = wmCpuSeconds() - wmBefore;

    EXPECT_TRUE(lastPage) << "the wizard never showed its send page";
    EXPECT_TRUE(ended) << "the wizard did not answer the click on Finish";
    EXPECT_EQ(QFileInfo(qpath("stick/4711.dqb")).size(), QFileInfo(order).size());
    EXPECT_LT(wm, 0.25 * seconds + 0.5) << "the window manager used " << wm << " s of CPU in " << seconds << " s";
    // No progress window is left on the screen.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("CProgressWnd")) {
            EXPECT_FALSE(mappedByWm(w)) << "a progress window is still mapped";
        }
    }
    app.MainWindow()->close();
}

// The book wizard generating a book of pictures too small for print: the
// progress window goes, the quality warning is mapped by the window manager
// and answers a click, and the wizard goes on.
TEST_F(WmProgressTest, QualityWarningAfterGenerationIsShownAndAnswers)
{
    ModalDriver driver;
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {QStringLiteral("/buch")}));
    CDrelmoDoc &doc = *app.Document();
    const QString folder = qpath("klein");
    QDir().mkpath(folder);
    for (int i = 0; i < 24; ++i) {
        QImage img(160, 120, QImage::Format_RGB32);
        img.fill(QColor::fromHsv((i * 15) % 360, 160, 200));
        ASSERT_TRUE(img.save(QStringLiteral("%1/bild%2.jpg").arg(folder).arg(i, 2, 10, QLatin1Char('0'))));
    }
    QPointer<CAssisten_Buch> wizard;
    double wmBefore = 0;
    QElapsedTimer elapsed;
    bool warningMapped = false, warningAnswered = false;
    driver.then("CAssisten_Buch", [&](QWidget *w) {
        wizard = static_cast<CAssisten_Buch *>(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard, 10000));
        int normal = -1;
        for (int i = 0; i < CDrelmoDoc::kFormats && !doc.m_formats[i].m_strName.isEmpty(); ++i)
            if (!doc.m_formats[i].m_strCode.startsWith(QLatin1String("CC")) && normal < 0 &&
                doc.m_formats[i].m_nMinPages > 0)
                normal = i;
        ASSERT_GE(normal, 0);
        wizard->FormatPage()->OnFormatChanged(normal, true);
        wizard->PressNext();
        wizard->PressNext();
        wizard->PressNext();
        ASSERT_EQ(wizard->GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 *pictures = wizard->PicturePage();
        pictures->SetFolder(folder);
        ASSERT_TRUE(waitFor([&] { return !pictures->m_pLoader->IsRunning(); }, 30000));
        QList<int> all;
        for (int i = 0; i < pictures->m_pFolderList->count(); ++i)
            all << i;
        pictures->AddPictures(all);
        wizard->PressNext();
        while (wizard->GetActiveIndex() != CAssisten_Buch::kLastPage && wizard->GetActiveIndex() >= 0)
            wizard->PressNext();
        wmBefore = wmCpuSeconds();
        elapsed.start();
        clickThroughX(wizard->LastPage()->m_pPreviewButton);
    });
    // The quality warning: the window manager maps it, and it takes a click.
    driver.then("CWarnungen2", [&](QWidget *w) {
        warningMapped = waitFor([&] { return mappedByWm(w); }, 10000);
        QPointer<QWidget> warning(w);
        QList<QPushButton *> buttons = w->findChildren<QPushButton *>();
        for (QPushButton *b : buttons)
            if (b->isDefault() || buttons.size() == 1) {
                clickThroughX(b);
                break;
            }
        warningAnswered = waitFor([&] { return !warning || !warning->isVisible(); }, 20000);
        if (warning && warning->isVisible())
            static_cast<QDialog *>(warning.data())->reject();
    });
    // The preview shows, then the wizard is left.
    driver.then([&](QWidget *w) {
        static_cast<QDialog *>(w)->reject();
        if (wizard)
            QTimer::singleShot(0, wizard, [&] { wizard->EndSheet(CWizardSheet::kResultCancel); });
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget *m = QApplication::activeModalWidget(); m && m != wizard)
            static_cast<QDialog *>(m)->reject();
        if (wizard)
            wizard->EndSheet(CWizardSheet::kResultCancel);
    });
    guard.start(120000);
    m_messages.clear();
    static_cast<CMainFrame *>(app.MainWindow())->OnCommand(ID_WIZARD);
    guard.stop();
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    const double wm = wmCpuSeconds() - wmBefore;
    EXPECT_TRUE(driver.saw("CWarnungen2")) << driver.seen.join(',').toStdString();
    EXPECT_TRUE(warningMapped) << "the window manager did not map the quality warning";
    EXPECT_TRUE(warningAnswered) << "the quality warning did not answer the click";
    EXPECT_LT(wm, 0.25 * seconds + 0.5) << "the window manager used " << wm << " s of CPU in " << seconds << " s";
    app.MainWindow()->close();
}

// What the screen shows of a window now, as the X server holds it: taken by
// another program while this one does not pump, as while it works.
QImage onScreen(QWidget *w)
{
    const QString file = QDir::temp().filePath(QStringLiteral("qb-onscreen-%1.png").arg(QCoreApplication::applicationPid()));
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(w->winId()), file});
    QImage image(file);
    QFile::remove(file);
    return image;
}

// Pixels of the progress window's text colour in an area.
int textPixels(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - 0) < 40 && std::abs(c.green() - 85) < 40 && std::abs(c.blue() - 160) < 40;
        }
    return n;
}

// The progress window of the wizards' generation and of order packing, as the
// callers use it: they create it, give it its texts and work, pumping only
// between pieces of work. The window is on the screen with its heading before
// the first pump, and a new detail line shows before the next one, not one
// piece of work late (the window was empty, black on most desktops, while a
// generator or the packing worked on its first pictures).
TEST_F(WmProgressTest, ProgressWindowShowsItsTextsWhileTheCallerWorks)
{
    CDrelmoApp app;
    ASSERT_TRUE(start(app, {QStringLiteral("/kalender")}));
    auto progress = qb::createProgressWindow(app.Document()->StandardProgress());
    QWidget *window = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->inherits("CProgressWnd") && t->isVisible())
            window = t;
    ASSERT_TRUE(window);
    progress->GoModal();
    progress->SetRange(0, 100 * 13, 1);
    progress->SetText(QStringLiteral("Der Kalender wird erstellt.\nBitte warten."));
    const QRect heading(15, 10, 385, 60), detail(15, 105, 385, 30);
    // No pump from here on: the caller is at work.
    const QImage first = onScreen(window);
    ASSERT_FALSE(first.isNull());
    EXPECT_GT(textPixels(first, heading), 80) << "the heading is not on the screen";
    EXPECT_LT(textPixels(first, detail), 10);
    progress->SetDetailText(QStringLiteral("Seite 1 von 13"));
    QThread::msleep(300);
    EXPECT_GT(textPixels(onScreen(window), detail), 40) << "the detail line is not on the screen";
    for (int k = 0; k < 100; ++k) {
        progress->StepIt();
        progress->PeekAndPump();
    }
    progress.reset();
    app.MainWindow()->close();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qb::installFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
