// The small reusable controls: the hyperlink opens only web and file
// addresses through the desktop, and the font list offers the scalable
// families without vertical forms.
#include "QtTestApp.h"

#include "platform/DataFolder.h"
#include "platform/Desktop.h"
#include "platform/MessageBox.h"
#include "view/Buttons.h"
#include "view/FolderDialog.h"
#include "view/FontPreviewCombo.h"
#include "view/HyperLink.h"
#include "view/SplashScreenEx.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QFileDialog>
#include <QImage>
#include <QPainter>

#include <QFontDatabase>
#include <QTest>
#include <QTimer>
#include <QThread>

#include <algorithm>

namespace {

// Stands in for the real desktop: both calls are noted in lists and nothing is opened or started,
// so a test can count what a control asked for.
class RecordingDesktop : public qb::Desktop {
public:
    bool openAddress(const QUrl &address) override
    {
        // The address is noted before the answer is given, so an attempt made while answer is
        // false still appears in the list.
        opened << address;
        return answer;
    }
    // Reports failure and drops the arguments; a test needs just the program name to notice that
    // something tried to start one.
    bool launch(const QString &program, const QStringList &) override
    {
        started << program;
        return false;
    }
    QList<QUrl> opened;
    QStringList started;
    // Set to false, this plays a desktop that refuses an address the control itself found
    // acceptable.
    bool answer = true;
};

// Installs its own desktop for one scope. The destructor body runs before the member is destroyed,
// so the pointer given to setDesktop is withdrawn while it is still valid.
struct DesktopGuard {
    RecordingDesktop desktop;
    DesktopGuard() { qb::setDesktop(&desktop); }
    ~DesktopGuard() { qb::setDesktop(nullptr); }
};

TEST(HyperLink, OpensOnlyWebAndFileAddressesThroughTheDesktop)
{
    // The refused targets cover different reasons: another scheme, no scheme at all, a command
    // line, and a web scheme without a host. The upper-case HTTPS row shows that the scheme is
    // compared without regard to case.
    struct Case {
        const char *target;
        bool opened;
    } const cases[] = {
        {"http://www.quenbrook.de/agb", true},
        {"https://www.quenbrook.de", true},
        {"file:///tmp/preise.html", true},
        {"HTTPS://example.org/x", true},
        {"mailto:info@quenbrook.de", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},
        {"calc.exe", false},
        {"/usr/bin/xterm -e sh", false},
        {"http:///nohost", false},
        {"", false},
    };
    for (const Case &c : cases) {
        // A new guard for each case starts with empty lists, so the expected counts are exactly 1
        // or 0 and do not add up over the loop.
        DesktopGuard guard;
        // Shown messages are kept outside the link and outlive it; without this the message of an
        // earlier refused case would be counted again.
        qb::clearShownMessages();
        CHyperLink link(QStringLiteral("AGB"));
        link.SetURL(QString::fromLatin1(c.target));
        EXPECT_EQ(link.OpenTarget(), c.opened) << c.target;
        EXPECT_EQ(link.IsVisited(), c.opened) << c.target;
        EXPECT_EQ(guard.desktop.opened.size(), c.opened ? 1 : 0) << c.target;
        EXPECT_TRUE(guard.desktop.started.isEmpty());
        // Each target ends in one of two ways: one address passed on and no message, or no address
        // passed on and one message.
        EXPECT_EQ(qb::shownMessages().size(), c.opened ? 0 : 1) << c.target;
        if (!c.opened) {
            EXPECT_TRUE(qb::shownMessages().first().text.startsWith("Der Link ist nicht erreichbar:\n\n"));
        }
    }
}

TEST(HyperLink, ColoursFollowHoverAndVisitedAndAFailedOpenIsReported)
{
    DesktopGuard guard;
    // The address is acceptable, so the link gets as far as the desktop and fails there. That must
    // leave it unvisited and show one message, just as a refused scheme does.
    guard.desktop.answer = false;
    CHyperLink link;
    link.SetURL(QStringLiteral("https://www.quenbrook.de"));
    EXPECT_EQ(link.text(), "https://www.quenbrook.de"); // no text of its own: the target
    EXPECT_EQ(link.CurrentColour(), RGBref(0, 0, 238));
    qb::clearShownMessages();
    EXPECT_FALSE(link.OpenTarget());
    EXPECT_FALSE(link.IsVisited());
    EXPECT_EQ(qb::shownMessages().size(), 1);
    guard.desktop.answer = true;
    // The click takes the same path as OpenTarget. With the desktop now agreeing, the earlier
    // failure does not prevent the link from becoming visited and changing from blue to purple.
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(link.CurrentColour(), RGBref(85, 26, 139));

    // A link given only its text opens that text.
    CHyperLink bare(QStringLiteral("https://www.quenbrook.de/hilfe"));
    EXPECT_EQ(bare.GetURL(), "https://www.quenbrook.de/hilfe");
    EXPECT_TRUE(bare.OpenTarget());
    // The list already holds the failed attempt and the click, since the guard is shared by the
    // whole test; hence last() and not a count.
    EXPECT_EQ(guard.desktop.opened.last(), QUrl(QStringLiteral("https://www.quenbrook.de/hilfe")));

    // A known code gives its own sentence, including the trailing blank; a code without one falls
    // back to a general text that carries the number.
    EXPECT_EQ(CHyperLink::ErrorText(26), "A sharing violation occurred. ");
    EXPECT_EQ(CHyperLink::ErrorText(4), "Unknown Error (4) occurred.");
}

TEST(FontPreviewCombo, ListsTheScalableFamiliesWithoutVerticalForms)
{
    CFontPreviewCombo combo;
    combo.SetFontHeight(15, true);
    combo.SetPreviewStyle(CFontPreviewCombo::PreviewFaceName, true);
    QStringList listed;
    for (int i = 0; i < combo.count(); ++i)
        listed << combo.itemText(i);
    // Must stop the test here, because last() further down needs at least one entry.
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(combo.currentIndex(), 0);
    int scalable = 0;
    // Checks both directions: a wanted family must be listed and an unwanted one must not. The
    // count of wanted families is then compared with the list size, which would expose duplicates
    // and entries unknown to the font database.
    for (const QString &family : QFontDatabase::families()) {
        const bool wanted = QFontDatabase::isScalable(family) && !family.startsWith('@');
        scalable += wanted;
        EXPECT_EQ(listed.contains(family), wanted) << family.toStdString();
    }
    EXPECT_EQ(listed.size(), scalable);
    for (const QString &f : listed)
        EXPECT_FALSE(f.startsWith('@'));

    // Three letters may fit several families, so the test asks for an entry with that beginning
    // and not for the last family itself.
    combo.SelectFace(listed.last().left(3));
    EXPECT_TRUE(combo.currentText().startsWith(listed.last().left(3)));
    // The leading control character keeps the name from matching a family; a face that is not
    // found puts the selection on the first entry.
    combo.SelectFace(QStringLiteral("\x01no such face"));
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST(Splash, RegionLeavesOutTheTransparentPixels)
{
    const QRgb magenta = qRgb(255, 0, 255);
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    // Paints a 10 by 10 block in two opposite corners. For x = 0, y = 0 the second call sets (399,
    // 299), the very last pixel of the picture.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            img.setPixel(x, y, magenta);
            img.setPixel(399 - x, 299 - y, magenta);
        }
    // Row 150: only the last pixel opaque; row 151: the last pixel transparent.
    for (int x = 0; x < 399; ++x)
        img.setPixel(x, 150, magenta);
    // Together with row 150 this tests the right edge. An opaque run that begins at the last pixel
    // must still be added, and a run that ends one pixel before it must not be stretched to the
    // full width.
    img.setPixel(399, 151, magenta);

    const QRegion r = CSplashScreenEx::CreateRegionFromBitmap(img, magenta);
    EXPECT_FALSE(r.contains(QPoint(0, 0)));
    EXPECT_FALSE(r.contains(QPoint(399, 299)));
    // The first opaque pixel beside the corner block, which fixes the exact left edge of the run
    // in row 0.
    EXPECT_TRUE(r.contains(QPoint(10, 0)));
    EXPECT_TRUE(r.contains(QPoint(200, 100)));
    EXPECT_TRUE(r.contains(QPoint(399, 150)));
    EXPECT_FALSE(r.contains(QPoint(398, 150)));
    EXPECT_FALSE(r.contains(QPoint(399, 151)));
    EXPECT_TRUE(r.contains(QPoint(398, 151)));

    QTemporaryDir dir;
    // BMP keeps the colours exactly. A lossy format could shift the magenta, and the comparison
    // with the transparent colour would then miss pixels.
    const QString path = dir.filePath("splash.bmp");
    ASSERT_TRUE(img.save(path));
    auto *splash = new CSplashScreenEx;
    ASSERT_TRUE(splash->Create(nullptr, "x", 0, 15));
    // A file that cannot be loaded is reported by the return value, and the same splash still
    // accepts a good picture afterwards.
    EXPECT_FALSE(splash->SetBitmap(dir.filePath("missing.bmp"), 255, 0, 255));
    ASSERT_TRUE(splash->SetBitmap(path, 255, 0, 255));
    EXPECT_FALSE(splash->Region().contains(QPoint(0, 0)));
    // A red part of -1 switches the transparent colour off: the same picture now gives a region
    // that includes the corner left out before.
    ASSERT_TRUE(splash->SetBitmap(path, -1, 0, 255)); // rectangular
    EXPECT_TRUE(splash->Region().contains(QPoint(0, 0)));
    // This splash was neither shown nor hidden, so the test deletes it itself; the splashes in the
    // next tests free themselves after hiding.
    delete splash;
}

TEST(Splash, HidesAfterItsDisplayTimeOrOnInputAndFreesItself)
{
    QTemporaryDir dir;
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    ASSERT_TRUE(img.save(dir.filePath("s.bmp")));

    // QPointer turns null when its object is destroyed, which is how the test sees the splash free
    // itself. Deleting it here as well would be a second delete.
    QPointer<CSplashScreenEx> timed = new CSplashScreenEx;
    timed->Create(nullptr, "Laden", 200, CSplashScreenEx::SplashCentreOnScreen);
    timed->SetBitmap(dir.filePath("s.bmp"), 255, 0, 255);
    timed->Show();
    EXPECT_TRUE(timed->isVisible());
    // Waiting runs the event loop, which the display timer and the later destruction depend on.
    // The 3000 ms are an upper limit, not a fixed delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timed.isNull(); }, 3000));

    // A display time of 0 sets no end, so the click alone can be what closes this one.
    QPointer<CSplashScreenEx> onInput = new CSplashScreenEx;
    onInput->Create(nullptr, "Laden", 0, CSplashScreenEx::SplashHideOnInput);
    onInput->SetBitmap(dir.filePath("s.bmp"), 255, 0, 255);
    onInput->Show();
    QTest::mouseClick(onInput.data(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return onInput.isNull(); }, 2000));

    // Neither a time nor the input style: the click and 100 ms of event loop must leave it alive,
    // and an explicit Hide has to end it.
    QPointer<CSplashScreenEx> stays = new CSplashScreenEx;
    stays->Create(nullptr, "Laden", 0, 0);
    stays->SetBitmap(dir.filePath("s.bmp"), 255, 0, 255);
    stays->Show();
    QTest::mouseClick(stays.data(), Qt::LeftButton);
    QTest::qWait(100);
    // An assertion and not an expectation, since the next lines use the pointer.
    ASSERT_FALSE(stays.isNull());
    stays->SetText("Fertig");
    EXPECT_EQ(stays->Text(), "Fertig");
    stays->Hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stays.isNull(); }, 2000));
}

} // namespace

#include "view/Buttons.h"

#include <QSignalSpy>

namespace {

TEST(Buttons, HoverButtonShowsPressedBeforeHover)
{
    // The strip holds three states side by side, so a width of 90 gives a button 30 wide. By the
    // checks below, state 0 is normal, 1 pressed and 2 hover.
    QPixmap states(90, 20);
    states.fill(Qt::gray);
    CHoverButton b;
    ASSERT_TRUE(b.LoadBitmap(states));
    EXPECT_EQ(b.size(), QSize(30, 20));
    EXPECT_EQ(b.StateShown(), 0);
    // The event is sent directly to the button, so the result does not depend on where the real
    // mouse pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.StateShown(), 2);
    // The pointer is still over the button here, so both conditions hold, and pressed must win
    // over hover.
    b.setDown(true);
    EXPECT_EQ(b.StateShown(), 1);
    b.setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.StateShown(), 0);
}

// A strip by the program's bitmap number sizes the button to one state; a
// number without a strip leaves a plain button that shows its text and
// still clicks, as in a damaged installation.
TEST(Buttons, HoverButtonByNumberAndWithoutItsStrip)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // The data folder is a setting of the whole program. It is kept here and put back at the end,
    // so that later tests do not look into a deleted temporary folder.
    const QString previous = qb::dataFolder();
    qb::setDataFolder(data.path());
    // QImage::save does not create folders, so the path must exist before the strip is written.
    ASSERT_TRUE(QDir().mkpath(data.path() + QStringLiteral("/res/bitmaps")));
    QImage strip(60, 19, QImage::Format_RGB32);
    strip.fill(QColor(10, 20, 30));
    // The path is built from the data folder, so this must come after setDataFolder. The strip is
    // 60 wide, hence the expected state of 20 by 19.
    ASSERT_TRUE(strip.save(qb::programBitmapPath(184), "BMP"));

    // Declared before the buttons, so it is destroyed after them and does not try to delete
    // children that live on the stack.
    QWidget parent;
    CHoverButton found(&parent), missing(&parent);
    missing.setText(QStringLiteral("<"));
    EXPECT_TRUE(found.LoadBitmap(184));
    EXPECT_EQ(found.sizeHint(), QSize(20, 19));
    EXPECT_FALSE(missing.LoadBitmap(183));
    EXPECT_FALSE(missing.HasBitmap());
    // No layout sets the size here, and the button needs an area to be clicked and painted.
    missing.resize(missing.sizeHint());
    parent.show();
    QSignalSpy clicked(&missing, &QAbstractButton::clicked);
    QTest::mouseClick(&missing, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    // Its face is the style's button with the sign, not an empty square.
    const QImage face = missing.grab().toImage();
    // An image of the same size filled with the corner pixel. If the button had painted one flat
    // colour, the two would be equal.
    QImage blank(face.size(), face.format());
    blank.fill(face.pixel(0, 0));
    EXPECT_NE(face, blank);
    qb::setDataFolder(previous);
}

TEST(Buttons, CaptionsAreCutAfterTwentyCharactersAndFollowTheState)
{
    // Twenty characters still fit. With 21, the first 17 are kept and three dots added, so the
    // result is again 20 long.
    EXPECT_EQ(CBitmapButtonT::ShownCaption("12345678901234567890"), "12345678901234567890");
    EXPECT_EQ(CBitmapButtonT::ShownCaption("123456789012345678901"), "12345678901234567...");
    QWidget parent;
    CBitmapButtonT b(&parent);
    QPixmap pic(120, 20);
    pic.fill(Qt::white);
    // The pictures are in the order normal, pressed, focus, disabled. The focus picture is left
    // null on purpose, so that the caption has to follow the picture actually shown.
    b.SetBitmaps(pic, pic, QPixmap(), pic);
    b.SetCaptions("normal", "gedrückt", "Fokus", "aus");
    parent.show();
    b.setFocus();
    EXPECT_EQ(b.CurrentCaption(), "normal"); // no focus picture: the normal one
    b.setDown(true);
    EXPECT_EQ(b.CurrentCaption(), "gedrückt");
    b.setDown(false);
    b.setEnabled(false);
    EXPECT_EQ(b.CurrentCaption(), "aus");
}

TEST(Buttons, ChoiceButtonPicksItemsAndIgnoresADismissedMenu)
{
    CChoiceButton b;
    b.resize(60, 20);
    QSignalSpy picked(&b, &CChoiceButton::picked);
    // A separator with nothing above it is dropped and takes no index, so the first item still
    // gets 0.
    b.AddSeparator(); // before any item: nothing
    EXPECT_FALSE(b.HasItems());
    EXPECT_TRUE(b.ArrowRect().isNull());
    EXPECT_EQ(b.GetCurSel(), -1);
    EXPECT_EQ(b.AddItem("Links"), 0);
    EXPECT_EQ(b.text(), "Links");
    EXPECT_EQ(b.GetCurSel(), 0);
    b.AddSeparator();
    // Separators count as positions: Links is 0, the separator 1, Mitte 2, the next separator 3,
    // Rechts 4 and Oben 5.
    EXPECT_EQ(b.AddItem("Mitte"), 2);
    b.AddSeparator();
    b.AddItem("Rechts");
    EXPECT_EQ(b.AddItem("Oben"), 5);
    // The arrow part takes the right 20 of the 60 pixels, so it begins at x = 40. Without items it
    // is a null rectangle.
    EXPECT_EQ(b.ArrowRect(), QRect(40, 0, 20, 20));

    // Hands over the chosen action directly, because running the real menu would block the test.
    b.OnMenuChoice(b.Menu()->actions().at(5));
    EXPECT_EQ(b.GetCurSel(), 5);
    EXPECT_EQ(b.text(), "Oben");
    // One signal for the menu choice; the automatic selection of the first item while filling the
    // list sent none.
    ASSERT_EQ(picked.count(), 1);
    // A null action stands for a menu closed without a choice: the selection stays and no signal
    // is sent.
    b.OnMenuChoice(nullptr);
    EXPECT_EQ(b.GetCurSel(), 5);
    EXPECT_EQ(picked.count(), 1);
    b.SelectItem(1); // a separator changes nothing
    EXPECT_EQ(b.GetCurSel(), 5);
    // Renames the menu entry alone. The button keeps the caption it took when the entry was
    // selected, even though that entry is still the current one.
    EXPECT_TRUE(b.SetItemText(5, "Top"));
    EXPECT_EQ(b.text(), "Oben");
    EXPECT_EQ(b.GetCurSel(), 5);
}

} // namespace

#include "view/ToolTip2.h"

namespace {

TEST(ToolTip2, SizeFollowsTheTextAndASecondShowIsIgnored)
{
    QWidget view;
    view.resize(400, 300);
    view.show();
    CToolTip2 tip;
    ASSERT_TRUE(tip.Create(&view));
    EXPECT_FALSE(tip.Show(QPoint(5, 5))); // empty text
    // Must match the font the tip uses, because the expected sizes are measured with it. The tip
    // adds 7 to the text width and 2 to the height.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(15);
    const QFontMetrics fm(f);
    EXPECT_EQ(tip.LayoutSize("Bild 1"), QSize(fm.horizontalAdvance("Bild 1") + 7, fm.height() + 2));
    // With several lines the widest one decides the width, here the second.
    const QSize two = tip.LayoutSize("kurz\neine lange Zeile");
    EXPECT_EQ(two.width(), fm.horizontalAdvance("eine lange Zeile") + 7);
    EXPECT_GT(two.height(), fm.height() + 2);
    EXPECT_EQ(tip.LayoutSize("\nab").height(), fm.height() + 2); // a leading line feed: one line

    tip.SetText("Bild 1");
    ASSERT_TRUE(tip.Show(QPoint(10, 20)));
    // While the tip is shown, another Show is refused and does not move it; the position stays at
    // (10, 20) until Hide allows a new one.
    EXPECT_FALSE(tip.Show(QPoint(50, 60)));
    EXPECT_EQ(tip.ShownAt(), QPoint(10, 20));
    EXPECT_EQ(tip.size(), tip.LayoutSize("Bild 1"));
    tip.Hide();
    EXPECT_FALSE(tip.IsShown());
    EXPECT_TRUE(tip.Show(QPoint(50, 60)));
}


TEST(Buttons, ChoiceButtonEntriesMeasuresAndPushedLook)
{
    CChoiceButton b;
    b.resize(60, 20);
    EXPECT_FALSE(b.EnableItem(0, false)) << "no items: nothing to switch";
    b.AddItem("Links");
    b.AddSeparator();
    b.AddItem("Ganz rechts außen");
    // The return value is the former state, not success: true here because the item was enabled,
    // false in the next call because it was disabled. False also comes back when there are no
    // items.
    EXPECT_TRUE(b.EnableItem(2, false));
    EXPECT_FALSE(b.EnableItem(2, true)) << "it was disabled";
    EXPECT_TRUE(b.Menu()->actions().at(2)->isEnabled());

    // Width: extra + two margins + the widest item + the drop-down part.
    const int widest = QFontMetrics(b.font()).horizontalAdvance("Ganz rechts außen");
    b.SizeToContent(3);
    // With 3 extra, margins of 4 on each side and an arrow part of 20, the width is the widest
    // text plus 31. The height is left alone.
    EXPECT_EQ(b.width(), 3 + 2 * 4 + widest + 20);
    EXPECT_EQ(b.height(), 20);
    b.SetArrowWidth(10); // never narrower than two margins and the glyph
    // Two margins of 4 and a glyph 7 pixels wide make 15, so the requested 10 is raised to that.
    EXPECT_EQ(b.ArrowWidth(), 15);
    b.SetArrowWidth(24);
    EXPECT_EQ(b.ArrowWidth(), 24);

    // Removes the separator, and the entries behind it move up: the item at index 2 is now at 1.
    // Indexes kept from before a deletion are no longer valid.
    b.DeleteItem(1);
    ASSERT_EQ(b.Menu()->actions().size(), 2);
    EXPECT_EQ(b.Menu()->actions().at(1)->text(), "Ganz rechts außen");

    // Like EnableItem, this returns the former state, so switching on gives false and switching
    // off gives true.
    EXPECT_FALSE(b.SetPushedState(true));
    EXPECT_TRUE(b.IsPushed());
    EXPECT_TRUE(b.SetPushedState(false));
    // Affects the button and its arrow part together, and clearing it releases both.
    b.SetPushedLook(true);
    EXPECT_TRUE(b.IsPushed());
    EXPECT_TRUE(b.ArrowPushed());
    b.SetPushedLook(false);
    EXPECT_FALSE(b.IsPushed());
    EXPECT_FALSE(b.ArrowPushed());
}

TEST(Buttons, ChoiceButtonGlyphIsATriangleOfOddRows)
{
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The painter lives in this inner block so that painting has ended before the pixels are
        // read.
        QPainter p(&img);
        CChoiceButton::DrawArrow(p, QPoint(10, 10), Qt::black);
    }
    // Rows from the tip up: 1, 3, 5 and 7 pixels, all centred on x = 9.
    const struct {
        int y, first, count;
    } rows[] = {{12, 9, 1}, {11, 8, 3}, {10, 7, 5}, {9, 6, 7}};
    // Comparing the first black pixel as well as the count catches a row of the right length in
    // the wrong place. Row 9, for example, begins at x = 6 and has 7 pixels, so it ends at 12.
    for (const auto &r : rows) {
        int first = -1, count = 0;
        for (int x = 0; x < 20; ++x)
            if (img.pixelColor(x, r.y) == QColor(Qt::black)) {
                if (first < 0)
                    first = x;
                ++count;
            }
        EXPECT_EQ(first, r.first) << "row " << r.y;
        EXPECT_EQ(count, r.count) << "row " << r.y;
    }
    // The rows directly above and below must stay white, which proves the triangle has no fifth
    // row.
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(img.pixelColor(x, 13), QColor(Qt::white));
        EXPECT_EQ(img.pixelColor(x, 8), QColor(Qt::white));
    }
}

// The runner is shared by all folder dialogs and the tests' runners capture local variables by
// reference, so it has to be cleared before a test's scope is gone, also when an assertion leaves
// early.
struct FolderRunnerReset {
    ~FolderRunnerReset() { CFolderDialog::SetRunner({}); }
};

TEST(FolderDialog, ReturnsFoldersOnlyAndOpensOnAnExistingStart)
{
    FolderRunnerReset reset;
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("Bilder/Urlaub"));
    const QString start = tmp.filePath("Bilder"), chosen = tmp.filePath("Bilder/Urlaub");
    // A real file beside the folder, so that the third case picks something that exists and is
    // refused for not being a folder.
    QFile file(tmp.filePath("Bilder/foto.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case {
        const char *name;
        QString initial;
        QString pick; // empty: cancel
        int result;
        QString path;
    } const cases[] = {
        {"a folder", start, chosen, CFolderDialog::IDOK, chosen},
        {"cancelled", start, QString(), CFolderDialog::IDCANCEL, QString()},
        {"a file is no folder", start, file.fileName(), CFolderDialog::NoFileSystemPath, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString openedOn;
        // Takes the place of the modal loop inside DoModal. It notes where the browser opened
        // before it picks anything, since selecting a path may change the directory.
        CFolderDialog::SetRunner([&](CFolderDialog &d) {
            openedOn = d.Browser()->directory().absolutePath();
            if (c.pick.isEmpty())
                return int(QDialog::Rejected);
            d.Browser()->selectFile(c.pick);
            return int(QDialog::Accepted);
        });
        CFolderDialog dlg(QStringLiteral("Ordner wählen"), c.initial);
        // Accepting is not enough: a picked file gives NoFileSystemPath and leaves the chosen path
        // empty, as after cancelling.
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.GetChosenPath(), c.path);
        EXPECT_EQ(openedOn, QDir(start).absolutePath());
    }

    // A start folder that does not exist leaves the browser where it opens itself.
    QString openedOn;
    CFolderDialog::SetRunner([&](CFolderDialog &d) {
        openedOn = d.Browser()->directory().absolutePath();
        return int(QDialog::Rejected);
    });
    CFolderDialog missing(QStringLiteral("Ordner"), tmp.filePath("gibt-es-nicht"));
    EXPECT_EQ(missing.DoModal(), CFolderDialog::IDCANCEL);
    // The start folder must be checked for existence before it is handed to the browser; otherwise
    // the missing name would show up in its directory.
    EXPECT_FALSE(openedOn.contains("gibt-es-nicht"));
}

// A folder dialog that shows each folder passed over as its status.
class StatusFolderDialog : public CFolderDialog {
public:
    using CFolderDialog::CFolderDialog;
    QStringList seen;

protected:
    void OnBrowseSelChange(const QString &path) override
    {
        // The base class sets the status text, so it has to run first; read earlier, the text
        // would belong to the previous folder.
        CFolderDialog::OnBrowseSelChange(path);
        seen << StatusText();
    }
};

TEST(FolderDialog, StatusTextOnlyWhenAskedFor)
{
    FolderRunnerReset reset;
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("a"));
    for (unsigned flags : {CFolderDialog::BIF_RETURNONLYFSDIRS, CFolderDialog::BIF_RETURNONLYFSDIRS | CFolderDialog::BIF_STATUSTEXT}) {
        CFolderDialog::SetRunner([&](CFolderDialog &d) {
            // Raises the browser's own signal in place of a user moving through the list, which
            // also tests that it is connected to OnBrowseSelChange.
            emit d.Browser()->currentChanged(tmp.filePath("a"));
            return int(QDialog::Rejected);
        });
        StatusFolderDialog dlg(QStringLiteral("Ordner"), tmp.path(), nullptr, flags);
        dlg.DoModal();
        const bool status = flags & CFolderDialog::BIF_STATUSTEXT;
        ASSERT_FALSE(dlg.seen.isEmpty());
        // The change is reported with either set of flags; without BIF_STATUSTEXT the status text
        // just stays empty.
        EXPECT_EQ(dlg.seen.last(), status ? tmp.filePath("a") : QString());
    }
}

// The splash blends in when shown and out when hidden, and casts a shadow
// only with the shadow style. Neither blend holds the caller: Show and Hide
// return at once, the blend goes on from the event loop and, while the
// caller loads and runs none, from each text change.
TEST(Splash, FadesInAndOutWithoutHoldingTheCallerAndCastsAShadowOnlyWhenAsked)
{
    QTemporaryDir dir;
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    ASSERT_TRUE(img.save(dir.filePath("s.bmp")));
    EXPECT_EQ(CSplashScreenEx::FadeInTime(15), 500);
    EXPECT_EQ(CSplashScreenEx::FadeOutTime(15), 200);

    struct Case {
        unsigned style;
        bool fadesIn, fadesOut, shadow;
    } const cases[] = {
        {CSplashScreenEx::SplashFadeIn | CSplashScreenEx::SplashFadeOut | CSplashScreenEx::SplashDropShadow, true,
         true, true},
        {CSplashScreenEx::SplashFadeIn, true, false, false},
        {CSplashScreenEx::SplashFadeOut | CSplashScreenEx::SplashDropShadow, false, true, true},
        {0, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        QPointer<CSplashScreenEx> splash = new CSplashScreenEx;
        ASSERT_TRUE(splash->Create(nullptr, "Laden", 0, c.style));
        // Qt's flag is negative, it switches the shadow off, hence the negation before comparing.
        EXPECT_EQ(!splash->windowFlags().testFlag(Qt::NoDropShadowWindowHint), c.shadow);
        ASSERT_TRUE(splash->SetBitmap(dir.filePath("s.bmp"), 255, 0, 255));
        splash->Show();
        EXPECT_TRUE(splash->isVisible());
        // Back from Show with the blend still to come.
        EXPECT_EQ(splash->windowOpacity() < 0.5, c.fadesIn) << "Show waited for its blend";
        QList<qreal> seen{splash->windowOpacity()};
        // A loading caller: no event loop, only text changes.
        for (int step = 0; step < 6; ++step) {
            // Blocks the thread without running the event loop, so no timer can move the blend on.
            // A rise between the samples therefore comes from SetText, which works out the
            // progress after at least 30 ms each time.
            QThread::msleep(30);
            splash->SetText(QStringLiteral("Schritt %1").arg(step));
            seen << splash->windowOpacity();
        }
        if (c.fadesIn) {
            EXPECT_LT(seen.first(), 0.5);
            EXPECT_GT(seen.last(), seen.first()) << "the text changes carry the blend";
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "opacity only rises";
        } else {
            EXPECT_DOUBLE_EQ(seen.last(), 1.0);
        }
        // Now the event loop runs and finishes the blend. Full opacity has to be reached before
        // Hide, so that the falling samples start from the top.
        EXPECT_TRUE(QTest::qWaitFor([&] { return splash->windowOpacity() == 1.0; }, 2000));

        seen.clear();
        splash->Hide();
        // Read before the event loop runs again: with the fade-out style the window is still
        // there, without it Hide has removed it at once.
        EXPECT_EQ(splash->isVisible(), c.fadesOut) << "Hide waited for its blend";
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            // The splash frees itself while the timer is still ticking, so the pointer is tested
            // before each use.
            if (splash && splash->isVisible())
                seen << splash->windowOpacity();
        });
        sampler.start(5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 2000));
        sampler.stop();
        if (c.fadesOut) {
            // Too few samples would make the order check below meaningless, as a single value
            // counts as sorted.
            ASSERT_GE(seen.size(), 3);
            EXPECT_GT(seen.first(), 0.5);
            EXPECT_LT(seen.last(), 0.5);
            // Read from the back, falling values rise: 0.9, 0.5, 0.1 becomes 0.1, 0.5, 0.9. Equal
            // neighbours are accepted.
            EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << "opacity only falls";
        } else {
            // Hidden at once, the window was not visible at any tick, so nothing was sampled.
            EXPECT_TRUE(seen.isEmpty());
        }
    }
}

} // namespace
