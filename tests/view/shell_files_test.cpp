// Picture files from outside the designer: a file manager's drop of files onto
// the page, and the outside picture program whose saves the watcher brings back
// onto the pages. ImageMagick's convert edits the files as an outside program
// would.
#include "ViewFixture.h"

#include "platform/Desktop.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "view/PictureWatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>

namespace qbtest {
namespace {

// What the view would start, without starting it.
struct RecordingDesktop : qb::Desktop {
    // One entry for each launch, the program and its arguments joined with a bar, so a test can
    // compare a whole start as one string such as "/opt/editor|" followed by the picture's path.
    QStringList started;
    // What launch reports back. Setting it to false plays a program that cannot be started.
    bool answer = true;
    bool launch(const QString &program, const QStringList &args) override
    {
        started << (program + QLatin1Char('|') + args.join(QLatin1Char('|')));
        return answer;
    }
};

// The view's host, recording the picture list's thumbnail redraws.
struct ThumbnailHost : RecordingHost {
    // One line per call in call order: the bare file name, then 1 for placed or 0 for no longer
    // placed. The folder is dropped, so one file reached through two paths gives equal lines.
    QStringList thumbnails;
    void UpdatePictureThumbnail(const QString &path, bool placed) override
    {
        thumbnails << QStringLiteral("%1 %2").arg(QFileInfo(path).fileName()).arg(placed);
    }
    // The prefix keeps a thumbnail that must be decoded again apart from one whose placed mark
    // alone changes; both end up in the same list, so their order is kept too.
    void ReloadPictureThumbnail(const QString &path, bool placed) override
    {
        thumbnails << QStringLiteral("decoded again: %1 %2").arg(QFileInfo(path).fileName()).arg(placed);
    }
};

// True only when the program started, ended by itself within 60 seconds and returned 0. A test
// asserts on this before it looks at the file.
bool runConvert(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A picture with a gradient, so a rotation or a crop changes its contents.
QString gradientPicture(const QString &path, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    // Red grows from left to right and green from top to bottom. In a 400 x 200 picture the pixel
    // at 200,100 gets red 127 and green 127, with blue fixed at 90.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 90));
    img.save(path, "PNG");
    return path;
}

// Drives the view through real drop events and real watcher runs. The host and the desktop only
// record, so a test can compare what the view asked for without a thumbnail list or an outside
// program.
class ShellFilesTest : public ViewTest {
protected:
    void SetUp() override
    {
        // The list of shown messages outlives a single test, so it is emptied here; otherwise the
        // message counts below would include those of an earlier test.
        ViewTest::SetUp();
        qb::clearShownMessages();
    }
    void TearDown() override
    {
        // The recording desktop is a member of the fixture, so the global pointer to it has to go
        // before the fixture does. Tests that never installed one are not affected.
        qb::setDesktop(nullptr);
        ViewTest::TearDown();
    }

    // A book's inner spread with nothing on it, the host recording thumbnails.
    void startEmptySpread()
    {
        start("/buch");
        // The host is exchanged only after start, so the thumbnail list holds nothing from opening
        // the project.
        m_view->SetHost(&m_thumbs);
        m_doc->m_nCurrentPage = 2;
        m_doc->SetPageSize();
        page().DeleteAll();
    }

    // Rounds to a whole widget pixel. Mapping the result back may give a slightly different page
    // point, so exact expectations must start from the mapped-back point and not from the one
    // passed in.
    QPoint clientOf(QPoint pagePoint) const { return m_view->Mapping().ToDeviceF(pagePoint).toPoint(); }

    // Sends a file manager's drop of these files at a page point through the widget.
    void dropFiles(const QStringList &files, QPoint pagePoint)
    {
        // The events carry only a pointer to this data. sendEvent delivers them before it returns,
        // so a local object lives long enough.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &f : files)
            urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
        ASSERT_TRUE(data.hasFormat(QStringLiteral("text/uri-list")));
        // As a file manager drags: enter (the view takes the drag), then the drop.
        QDragEnterEvent enter(clientOf(pagePoint), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(clientOf(pagePoint)), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    }

    // One watcher run to its end.
    bool watcherRun()
    {
        // The spy is connected before the run starts, so the end of a quick run is not missed. The
        // watcher must already exist, which in these tests means that an edit command was accepted
        // first.
        QSignalSpy done(m_view->Watcher(), &CPictureWatcher::runFinished);
        if (!m_view->StartWatcherRun())
            return false;
        // Waiting turns the event loop, and gives false if the run has not ended within 10
        // seconds.
        return done.wait(10000);
    }

    ThumbnailHost m_thumbs;
    RecordingDesktop m_desktop;
};

TEST_F(ShellFilesTest, ThreePicturesOnEmptySpaceBecomeThreeObjectsTheLastInFront)
{
    startEmptySpread();
    const QStringList files = {pictureFile("a.png", Qt::red, QSize(300, 240)), pictureFile("b.png", Qt::green, QSize(600, 400)),
                               pictureFile("c.jpg", Qt::blue, QSize(150, 120))};
    // Cleared just before the drop, so the modified flag checked below can only come from the
    // drop.
    m_doc->SetModifiedFlag(false);
    const QPoint at(1000, 800);
    dropFiles(files, at);

    // Index 0 is the front of the stack. Each file goes in front of the one before it, so the
    // stack holds the files in reverse order of the drop.
    ASSERT_EQ(page().GetCount(), 3);
    EXPECT_EQ(page().GetAt(0)->m_strPicturePath, files[2]) << "the last file is front-most";
    EXPECT_EQ(page().GetAt(1)->m_strPicturePath, files[1]);
    EXPECT_EQ(page().GetAt(2)->m_strPicturePath, files[0]);
    // The point as the view gets it, after the rounding to a widget pixel and back.
    const QPoint dropped = m_view->Mapping().ToPage(clientOf(at));
    for (CPictureObj *o : page().Objects()) {
        const PageRect b = o->m_rcBounds;
        // The 150 x 120 picture shows the rule for small ones: its corner lies 75 and 60 units
        // before the point, half its own size, and both sides then grow to 200 to the right and
        // downwards, ending 125 and 140 units past the point.
        const PageRect expected = CDrelmoView::NewPictureRect(dropped.x(), dropped.y(), o->m_nPixelWidth, o->m_nPixelHeight,
                                                              m_doc->m_nPageWidth, m_doc->m_nPageHeight);
        EXPECT_EQ(b, expected) << o->m_strPicturePath.toStdString();
        EXPECT_EQ(o->m_rcArea, b);
        EXPECT_FALSE(o->m_bText);
        // A new object shows its whole picture; nothing is cut off.
        EXPECT_EQ(o->m_rcCrop, QRect(0, 0, o->m_nPixelWidth, o->m_nPixelHeight));
    }
    // The small one is raised to 200 units on both sides, around the point.
    EXPECT_EQ(page().GetAt(0)->m_rcBounds, PageRect(dropped.x() - 75, dropped.y() - 60, dropped.x() + 125, dropped.y() + 140));
    EXPECT_EQ(m_view->Selected(), nullptr) << "a dropped picture is not selected";
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_FALSE(m_doc->m_bDragPicture);
    // The used list keeps the order of the drop, the opposite of the stacking order.
    EXPECT_EQ(m_doc->m_usedPictures, files);
    EXPECT_EQ(m_thumbs.thumbnails, (QStringList{"a.png 1", "b.png 1", "c.jpg 1"}));
    EXPECT_TRUE(qb::shownMessages().isEmpty());

    // Each placed picture is one undo step.
    m_view->Undo();
    EXPECT_EQ(page().GetCount(), 2);
}

// One photo placed twice, named once through a linked folder: taking one off
// its page leaves the card marked; the mark goes with the last placement.
TEST_F(ShellFilesTest, ThePlacedMarkFollowsTheFileHoweverItsPlacementsNameIt)
{
    startEmptySpread();
    ASSERT_TRUE(QDir().mkpath(qpath("pics")));
    const QString file = pictureFile("pics/a.png", Qt::red, QSize(300, 240));
    // A symbolic link to the folder gives the same file a second path. The two path strings
    // differ, so comparing them as text would take them for two pictures.
    ASSERT_TRUE(QFile::link(qpath("pics"), qpath("linked")));
    const QString other = qpath("linked/a.png");
    // The two points lie 800 units apart and the picture is 300 wide, so the second drop misses
    // the first object and adds one instead of replacing its picture.
    dropFiles({file}, QPoint(600, 800));
    dropFiles({other}, QPoint(1400, 800));
    ASSERT_EQ(page().GetCount(), 2);
    EXPECT_EQ(m_thumbs.thumbnails, (QStringList{"a.png 1", "a.png 1"}));

    for (const QString &gone : {file, other}) {
        CPictureObj *o = nullptr;
        // Each placement keeps the path it was dropped with, so the exact string finds the one
        // that is meant.
        for (CPictureObj *p : page().Objects())
            if (p->m_strPicturePath == gone)
                o = p;
        ASSERT_TRUE(o) << gone.toStdString();
        m_view->Select(o);
        m_view->DeleteSelection();
    }
    // The first deletion adds no entry, because the other path still places the same file. Only
    // the second one adds "a.png 0".
    EXPECT_EQ(m_thumbs.thumbnails, (QStringList{"a.png 1", "a.png 1", "a.png 0"}))
        << "the mark went while the file was still placed, or stayed after";
    // Asked by the first path although the placement removed last carried the linked one: the
    // answer must hold for the file, not for one spelling of its name.
    EXPECT_FALSE(m_doc->IsPictureUsed(file));
}

TEST_F(ShellFilesTest, AFileThatIsNoPictureIsRefusedWithItsNameAndTheOthersStillCome)
{
    startEmptySpread();
    // A name that a format function would read as directives stays as it is.
    const QString odd = qpath("50%s off %n%d.txt");
    QFile f(odd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just text\n");
    f.close();
    const QString pic = pictureFile("p.png", Qt::red, QSize(400, 300));
    // The refused file comes first on purpose, so the picture arrives only if the drop goes on
    // after a refusal.
    dropFiles({odd, pic}, QPoint(1500, 900));

    ASSERT_EQ(page().GetCount(), 1) << "the picture after the refused file still comes";
    EXPECT_EQ(page().GetHead()->m_strPicturePath, pic);
    ASSERT_EQ(qb::shownMessages().size(), 1);
    const qb::MsgRequest &m = qb::shownMessages().front();
    EXPECT_EQ(m.icon, qb::MsgIcon::Error);
    EXPECT_TRUE(m.text.contains(odd)) << m.text.toStdString();
    // The text shown must hold real line breaks and not the two characters slash and n.
    EXPECT_FALSE(m.text.contains(QLatin1String("/n")));
    EXPECT_TRUE(m.text.contains(QLatin1Char('\n')));
    EXPECT_EQ(m.text, m_view->NotAPictureText(odd));
    // Both languages have a real text with one placeholder for the name.
    for (const char *language : {"Deutsch", "English"}) {
        // Read straight from the source tree, so both languages are checked whichever one the test
        // runs in.
        QFile lng(QString::fromLatin1(QB_SOURCE_DIR "/data/res/%1/quenbrook.lng").arg(QLatin1String(language)));
        ASSERT_TRUE(lng.open(QIODevice::ReadOnly)) << language;
        const QString all = QString::fromUtf8(lng.readAll());
        const qsizetype at = all.indexOf(QLatin1String("MessagesStrings13="));
        ASSERT_GE(at, 0) << language;
        // Cuts out the one entry, from its key up to the end of its line.
        const QString line = all.mid(at, all.indexOf(QLatin1Char('\n'), at) - at);
        EXPECT_EQ(line.count(QLatin1String("%s")), 1) << line.toStdString();
        // The key with its equals sign takes 18 characters, so more than 40 leaves at least 23 for
        // the message itself.
        EXPECT_GT(line.size(), 40) << line.toStdString();
    }
}

TEST_F(ShellFilesTest, TheFirstFileReplacesThePictureUnderThePointTheSecondIsNew)
{
    startEmptySpread();
    // A landscape frame with a picture placed twice in the project.
    const QString old = pictureFile("old.png", Qt::gray, QSize(800, 400));
    // The frame is 800 x 400 units, so 2:1, and the drop point 900,700 is its exact centre.
    CPictureObj *frame = place(old, PageRect(500, 500, 1300, 900));
    // Two entries stand for two placements. Replacing one must take a single entry off the list,
    // which leaves the old picture marked as placed.
    m_doc->m_usedPictures = {old, old};
    const QString portrait = pictureFile("portrait.png", Qt::red, QSize(300, 600));
    const QString second = pictureFile("second.png", Qt::blue, QSize(400, 300));
    dropFiles({portrait, second}, QPoint(900, 700));

    ASSERT_EQ(page().GetCount(), 2);
    // The second file is dropped at the same point but becomes a new object at the front, which
    // moves the frame from index 0 to index 1 without changing its place among the older objects.
    EXPECT_EQ(page().GetAt(1), frame) << "the hit frame stays where it was in the stack";
    EXPECT_EQ(frame->m_strPicturePath, portrait);
    EXPECT_EQ(frame->m_rcBounds, PageRect(500, 500, 1300, 900)) << "the frame keeps its place";
    // The full width of 300 pixels is used, and 2:1 then gives a height of 300 * 400 / 800 = 150
    // of the 600 pixels.
    EXPECT_EQ(frame->m_rcCrop, QRect(0, 0, 300, 150)) << "the middle of the portrait picture, in the frame's proportions";
    EXPECT_EQ(page().GetHead()->m_strPicturePath, second);
    // One of the two old entries is gone and the new pictures follow in the order of the drop.
    EXPECT_EQ(m_doc->m_usedPictures, (QStringList{old, portrait, second}));
    // The old picture is still placed once, so it keeps its mark.
    EXPECT_EQ(m_thumbs.thumbnails, (QStringList{"portrait.png 1", "second.png 1"}));
}

TEST_F(ShellFilesTest, ADropThatCannotBeUsedChangesNothing)
{
    startEmptySpread();
    const QString old = pictureFile("old.png", Qt::gray, QSize(800, 400));
    place(old, PageRect(500, 500, 1300, 900));
    m_doc->m_usedPictures = {old};
    m_doc->m_strTextContent = QStringLiteral("Titel");
    // The text object is made from the content set just before and lands at the front, where
    // GetHead finds it.
    m_view->InsertTextObject();
    CPictureObj *text = page().GetHead();
    ASSERT_TRUE(text->m_bText);
    const PageRect textRect = text->m_rcBounds;
    QFile bad(qpath("broken.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The data begins with the PNG signature but no picture follows. A look at the first bytes or
    // at the suffix would accept it; only decoding shows that it is broken.
    bad.write("\x89PNG\r\n\x1a\n this is no picture");
    bad.close();
    const QString good = pictureFile("good.png", Qt::red);

    struct Case {
        const char *what;
        QStringList files;
        // The page point of the drop: 900,700 lies inside the old picture, 3000,1500 outside it,
        // and the third point is the middle of the text.
        QPoint at;
    } cases[] = {
        {"an unreadable picture onto a picture", {qpath("broken.png")}, QPoint(900, 700)},
        {"an unreadable picture onto empty space", {qpath("broken.png")}, QPoint(3000, 1500)},
        {"a picture onto a text", {good}, QPoint((textRect.left + textRect.right) / 2, (textRect.top + textRect.bottom) / 2)},
    };
    for (const Case &c : cases) {
        const QString before = fingerprint(page());
        const QStringList used = m_doc->m_usedPictures;
        // Reset for each case, as the setup or an earlier case may have left the flag set.
        m_doc->SetModifiedFlag(false);
        const int undo = m_doc->m_nUndoCount;
        dropFiles(c.files, c.at);
        EXPECT_EQ(fingerprint(page()), before) << c.what;
        EXPECT_EQ(m_doc->m_usedPictures, used) << c.what;
        EXPECT_FALSE(m_doc->IsModified()) << c.what;
        EXPECT_EQ(m_doc->m_nUndoCount, undo) << c.what << ": no undo step";
    }
    // No case may touch the picture list either, neither to set a mark nor to take one away.
    EXPECT_TRUE(m_thumbs.thumbnails.isEmpty());
}

TEST_F(ShellFilesTest, OnlyLocalFilesAreTakenFromADrop)
{
    QMimeData data;
    // The local path comes back with its plain space, not in URL encoding, and the web address is
    // left out.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.png")), QUrl(QStringLiteral("https://example.org/x.png"))});
    EXPECT_EQ(CDrelmoView::DroppedFiles(&data), QStringList{QStringLiteral("/tmp/a b.png")});
    QMimeData text;
    // A path given as plain text is not a list of files, even though it looks like one.
    text.setText(QStringLiteral("/tmp/a.png"));
    EXPECT_TRUE(CDrelmoView::DroppedFiles(&text).isEmpty());
}

TEST_F(ShellFilesTest, TheEditorGetsThePathAsOneArgumentWhateverItHolds)
{
    startEmptySpread();
    // A program that writes each argument it gets on a line of its own.
    const QString script = qpath("editor.sh");
    const QString out = qpath("args.txt");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The arguments go to a temporary name that is renamed at the end. The loop below waits
        // only for the file to exist, and so cannot read a half-written one.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                    .arg(out)
                    .toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("ExtProg"), script);
    // Spaces, quotes, a semicolon and a command substitution: a command line split at spaces or
    // passed through a shell would break the name up or run part of it.
    const QString picture = pictureFile("my \"best\" photo; $(touch gone).png", Qt::red, QSize(200, 100));
    m_view->Select(place(picture, PageRect(100, 100, 500, 300)));

    EXPECT_TRUE(m_view->OnEditWithProgram());
    // The program runs on its own and nothing here is told when it ends, so its output file is
    // polled for up to 10 seconds.
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(out) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One line holding the complete path means exactly one argument; a split name would give
    // several lines.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), picture + QLatin1Char('\n'));
    // A shell that ran the substitution in the name would have left this file in the current
    // directory.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("gone"))));
    EXPECT_TRUE(qb::shownMessages().isEmpty());
    ASSERT_NE(m_view->Watcher(), nullptr) << "the watcher looks for the program's saves";
}

TEST_F(ShellFilesTest, TheEditorCommandOnlyForAPlainPictureAndAFailedStartIsReported)
{
    startEmptySpread();
    qb::setDesktop(&m_desktop);
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("ExtProg"), QStringLiteral("/opt/editor"));
    CPictureObj *pic = place(pictureFile("p.png", Qt::red, QSize(200, 100)), PageRect(100, 100, 500, 300));
    CPictureObj *empty = place(pictureFile("e.png", Qt::red, QSize(200, 100)), PageRect(600, 100, 900, 300));
    empty->m_bPlaceholder = true;
    CPictureObj *background = place(pictureFile("b.png", Qt::red, QSize(200, 100)), PageRect(0, 0, 1000, 1000));
    background->m_bBackground = true;
    m_doc->m_strTextContent = QStringLiteral("Titel");
    m_view->InsertTextObject();
    CPictureObj *text = page().GetHead();

    // The cast gives the null entry the same type as the others, which the braced list needs. It
    // stands for having nothing selected.
    for (CPictureObj *o : {text, empty, background, static_cast<CPictureObj *>(nullptr)}) {
        m_view->Select(o);
        EXPECT_FALSE(m_view->OnEditWithProgram());
    }
    EXPECT_TRUE(m_desktop.started.isEmpty());
    // A refused command does not even create the watcher.
    EXPECT_EQ(m_view->Watcher(), nullptr);

    m_view->Select(pic);
    // Goes through the command number this time, so the command's route to the same action is
    // covered as well.
    ASSERT_TRUE(m_view->RunObjectCommand(CDrelmoView::CmdEditWithProgram));
    EXPECT_EQ(m_desktop.started, QStringList{QStringLiteral("/opt/editor|") + pic->m_strPicturePath});
    EXPECT_TRUE(qb::shownMessages().isEmpty());

    m_desktop.answer = false;
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("ExtProg"), QString());
    EXPECT_FALSE(m_view->OnEditWithProgram());
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages().front().text, QStringLiteral("Error! External program can not be started."));
    EXPECT_NE(m_view->Watcher(), nullptr) << "the watcher runs all the same";
}

TEST_F(ShellFilesTest, ThePicturesSavedByTheOutsideProgramAreReloadedOnEveryPage)
{
    startEmptySpread();
    qb::setDesktop(&m_desktop);
    // A 2:1 frame showing a 400 x 200 picture whole, and a user's own crop.
    struct Case {
        const char *what;
        // Only the options; the input file goes before them and the output file after them.
        QStringList convert; // the edit, between input and output file
        QSize pixels;
        // The user's crop stays when the pixel size is unchanged. With a new size it is replaced
        // by the largest area in the frame's 2:1 shape: 200 x 400 gives 200 x 100, 300 x 200 gives
        // 300 x 150, and 400 x 100 is limited by its height to 200 x 100.
        bool cropKept;
        QRect crop; // when not kept
    } cases[] = {
        {"same size, other colours", {"-negate"}, QSize(400, 200), true, {}},
        {"rotated by 90 degrees", {"-rotate", "90"}, QSize(200, 400), false, QRect(0, 0, 200, 100)},
        {"narrower, same height", {"-crop", "300x200+0+0", "+repage"}, QSize(300, 200), false, QRect(0, 0, 300, 150)},
        {"lower, same width", {"-crop", "400x100+0+0", "+repage"}, QSize(400, 100), false, QRect(0, 0, 200, 100)},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new file name for each case, so the watcher has not seen the file before and the first
        // run only takes its stamp.
        const QString file = gradientPicture(qpath("edit" + std::to_string(n++) + ".png"), QSize(400, 200));
        m_doc->m_nCurrentPage = 2;
        CPictureObj *obj = place(file, PageRect(100, 100, 900, 500));
        obj->m_rcCrop = QRect(20, -10, 300, 150);
        // The same picture far back in the project: every page is watched.
        const int last = int(m_doc->m_pages.size()) - 1;
        auto other = std::make_unique<CPictureObj>();
        ASSERT_EQ(other->LoadPicture(file), 1);
        other->SetBoundsRect(PageRect(0, 0, 800, 400));
        SetTurnedCorners(*other, PageRect(0, 0, 800, 400), 0);
        other->m_rcCrop = QRect(20, -10, 300, 150);
        // The page takes over the object; the plain pointer stays good until that page is emptied
        // at the end of the case.
        CPictureObj *far = m_doc->m_pages[size_t(last)]->AddHead(std::move(other));
        m_view->Select(obj);
        ASSERT_TRUE(m_view->OnEditWithProgram());

        ASSERT_TRUE(watcherRun());
        EXPECT_EQ(obj->m_nPixelWidth, 400) << "nothing changed yet";

        // Lets the clock move on, so the saved file gets a later modification time than the one
        // the first run saw.
        QThread::msleep(20);
        QStringList args{file};
        args << c.convert << file;
        ASSERT_TRUE(runConvert(args));
        // Cleared after the placing and before the run, so the flag checked below comes from the
        // reload.
        m_doc->SetModifiedFlag(false);
        ASSERT_TRUE(watcherRun());
        for (CPictureObj *o : {obj, far}) {
            EXPECT_EQ(QSize(o->m_nPixelWidth, o->m_nPixelHeight), c.pixels);
            EXPECT_EQ(o->m_rcCrop, c.cropKept ? QRect(20, -10, 300, 150) : c.crop);
        }
        EXPECT_EQ(obj->m_rcBounds, PageRect(100, 100, 900, 500)) << "the frame stays";
        EXPECT_TRUE(m_doc->IsModified());

        // The next run finds nothing new.
        obj->m_rcCrop = QRect(1, 1, 2, 2);
        ASSERT_TRUE(watcherRun());
        EXPECT_EQ(obj->m_rcCrop, QRect(1, 1, 2, 2));
        // The view lets go of the picture before the pages drop theirs.
        m_view->Select(nullptr);
        // Both pages are emptied, so the next case does not meet objects of this one.
        page().DeleteAll();
        m_doc->m_pages[size_t(last)]->DeleteAll();
    }
}

TEST_F(ShellFilesTest, APictureStillBeingWrittenIsTakenWhenItIsWhole)
{
    startEmptySpread();
    qb::setDesktop(&m_desktop);
    const QString file = gradientPicture(qpath("w.png"), QSize(400, 200));
    // The picture list shows the folder; the file is placed once.
    m_doc->m_strPictureFolder = QFileInfo(file).absolutePath();
    m_doc->m_folderPictures = {QStringLiteral("w.png"), QStringLiteral("other.png")};
    gradientPicture(qpath("other.png"), QSize(10, 10));
    CPictureObj *obj = place(file, PageRect(100, 100, 900, 500));
    // One placement, which is why the thumbnail line at the end carries a 1.
    m_doc->m_usedPictures = {file};
    m_view->Select(obj);
    ASSERT_TRUE(m_view->OnEditWithProgram());
    // The first run takes the stamp of the whole file; without it the later runs would have
    // nothing to compare with.
    ASSERT_TRUE(watcherRun());

    // Half a file: the object keeps its picture and the file is looked at again.
    QFile f(file);
    const QByteArray whole = [&] { f.open(QIODevice::ReadOnly); QByteArray b = f.readAll(); f.close(); return b; }();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Sixty bytes reach past the PNG signature and the header chunk, 33 bytes together, so the
    // picture's size can still be read but its contents are cut off.
    f.write(whole.left(60));
    f.close();
    ASSERT_TRUE(watcherRun());
    EXPECT_EQ(obj->m_strPicturePath, file);
    EXPECT_EQ(obj->m_nPixelWidth, 400);
    // The picture list must not decode the half file either.
    EXPECT_TRUE(m_thumbs.thumbnails.isEmpty());

    // The program finishes writing (a rotated picture) between two runs.
    ASSERT_TRUE(runConvert({qpath("other.png"), QStringLiteral("-resize"), QStringLiteral("100x300!"), file}));
    ASSERT_TRUE(watcherRun());
    // The exclamation mark in the size makes convert ignore the proportions, so the 10 x 10
    // picture really becomes 100 x 300.
    EXPECT_EQ(QSize(obj->m_nPixelWidth, obj->m_nPixelHeight), QSize(100, 300));
    // In the 2:1 frame a width of 100 pixels gives a height of 50.
    EXPECT_EQ(obj->m_rcCrop, QRect(0, 0, 100, 50));
    EXPECT_EQ(m_thumbs.thumbnails, QStringList{QStringLiteral("decoded again: w.png 1")});
}

TEST(PictureWatcher, ReportsAChangeOnceAndOnlyAfterItFirstSawTheFile)
{
    TempDir tmp;
    const QString a = QString::fromStdString(tmp / "a.png"), b = QString::fromStdString(tmp / "b.png");
    gradientPicture(a, QSize(20, 10));
    gradientPicture(b, QSize(20, 10));
    CPictureWatcher w;
    QStringList reported;
    QObject::connect(&w, &CPictureWatcher::filesChanged, [&](const QStringList &p) { reported << p; });
    // An ASSERT in here leaves only this lambda; the test itself goes on to its next check.
    auto run = [&](const QStringList &paths) {
        QSignalSpy done(&w, &CPictureWatcher::runFinished);
        ASSERT_TRUE(w.StartRun(paths));
        EXPECT_FALSE(w.StartRun(paths)) << "one run at a time";
        ASSERT_TRUE(done.wait(10000));
    };
    const QString missing = QString::fromStdString(tmp / "missing.png");
    // A missing file and an empty path may be in the list: the run still ends and neither is
    // reported.
    run({a, b, missing, QString()});
    EXPECT_TRUE(reported.isEmpty()) << "first sight only takes the stamps";
    EXPECT_FALSE(w.Stamp(a).isEmpty());
    EXPECT_TRUE(w.Stamp(missing).isEmpty());

    QThread::msleep(20);
    gradientPicture(b, QSize(30, 10));
    // The changed file is named twice but must be reported once.
    run({a, b, b});
    EXPECT_EQ(reported, QStringList{b});
    // The list gathers the reports of all runs, so it is emptied before the next expectation.
    reported.clear();
    run({a, b});
    EXPECT_TRUE(reported.isEmpty());

    // Forgetting is not the same as never having seen: a new file is stamped silently, while a
    // forgotten one is reported by the next run even though it has not changed.
    w.Forget(a);
    run({a, b});
    EXPECT_EQ(reported, QStringList{a}) << "a forgotten file is reported again";
}

} // namespace
} // namespace qbtest
