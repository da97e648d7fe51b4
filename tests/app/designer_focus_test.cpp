// The designer's main window as a user works in it, on the program's own
// start path and the shipped data: mouse presses and releases at points of
// the top-level window and keys typed into it, all routed by Qt to whatever
// lies under the point or holds the focus, with the event loop running in
// between as it does while a person's finger is on the button.
//
// Covered here: where the keyboard goes while the page view redraws (a new
// text typed into the text pane, the panes' colour pickers); the page view's
// placement buttons with their drop-down entries, its hover information
// window, and the preview's picture buttons.
#include "ModalDriver.h"
#include "DesignerWindow.h"
#include "QtTestApp.h"

#include "app/DrelmoApp.h"
#include "app/MainFrame.h"
#include "app/ProgramSeams.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "panels/DlgColor.h"
#include "panels/DlgHGB.h"
#include "panels/DlgKal.h"
#include "panels/DlgText.h"
#include "panels/SeitenVorschau.h"
#include <QListWidget>
#include "platform/CommandTarget.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "view/Buttons.h"
#include "view/ColourPicker.h"
#include "view/DrelmoView.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"
#include "view/ToolTip2.h"
#include "platform/DataFolder.h"
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <deque>
#include <optional>

namespace {

using qbtest::DesignerWindow;
using qbtest::dropFiles;
using qbtest::generateCalendar;

// With no text selected, a click into the text pane's field clears its hint
// and the typed keys stay there while the page view redraws; "Text einfügen"
// then puts exactly that text on the page. An arrow key typed into the field
// moves the cursor, not the picture selected on the page.
TEST_F(DesignerWindow, TextTypedIntoThePaneGoesOnThePage)
{
    start("/buch");
    m_view->GoToPage(2);
    clickBesideThePage();
    // A picture on the page is selected first, as a user may have left it.
    QImage photo(600, 400, QImage::Format_RGB32);
    photo.fill(QColor(40, 120, 200));
    const QString file = qpath("foto.jpg");
    ASSERT_TRUE(photo.save(file));
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    ASSERT_EQ(m_view->OnDropFiles({file}, m_view->Mapping().ToDeviceF(QPointF(W / 4.0, H / 2.0)).toPoint()), 1);
    CPictureObj *picture = nullptr;
    for (CPictureObj *o : page().Objects())
        if (!o->m_bText && o->m_strPicturePath == file)
            picture = o;
    ASSERT_TRUE(picture);
    const PageRect r = picture->GetBoundsRect();
    click(m_view, m_view->Mapping().ToDeviceF(QPointF((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0)).toPoint());
    ASSERT_EQ(m_view->Selected(), picture);
    const PageRect before = picture->GetBoundsRect();

    ASSERT_TRUE(paneSwitch(2));
    click(paneSwitch(2));
    auto *pane = frame()->findChild<CDlgText *>();
    ASSERT_TRUE(pane && pane->isVisible());
    ASSERT_FALSE(pane->TextBox()->toPlainText().isEmpty()) << "the hint stands in the field";
    click(pane->TextBox());
    EXPECT_TRUE(pane->TextBox()->toPlainText().isEmpty()) << "the hint is gone";
    type(QStringLiteral("Hallo Welt"));
    QTest::keyClick(window(), Qt::Key_Left);
    QTest::qWait(30);
    EXPECT_TRUE(pane->TextBox()->hasFocus());
    EXPECT_EQ(pane->TextBox()->toPlainText(), QStringLiteral("Hallo Welt"));
    EXPECT_EQ(picture->GetBoundsRect(), before) << "the arrow key did not reach the page";

    click(pane->InsertButton());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();
    CPictureObj *inserted = textObject(QStringLiteral("Hallo Welt"));
    ASSERT_TRUE(inserted) << "the typed text is on the page";
    EXPECT_EQ(m_view->Selected(), inserted);
}

// Every colour picker of the panes opens its colours on a mouse click, also
// while the page view had the keyboard before: the press must not cost the
// picker its click.
TEST_F(DesignerWindow, EachPaneColourPickerOpensOnAClick)
{
    struct Row {
        const char *product;
        int pane;
        const char *paneClass;
    };
    const Row rows[] = {
        {"/buch", 2, "CDlgText"},      {"/buch", 4, "CDlgHGB"},      {"/kalender", 2, "CDlgText"},
        {"/kalender", 4, "CDlgHGB"},   {"/kalender", 5, "CDlgKal"},  {"/kalender", 6, "CDlgColor"},
    };
    QString started;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.product) + " " + row.paneClass);
        if (started != QLatin1String(row.product)) {
            if (m_app) {
                frame()->close();
                m_app.reset();
            }
            start(row.product);
            started = QLatin1String(row.product);
            // A month page: the calendar panes edit its grid.
            m_view->GoToPage(1);
        }
        ASSERT_TRUE(paneSwitch(row.pane));
        click(paneSwitch(row.pane));
        QWidget *pane = nullptr;
        for (QWidget *w : frame()->findChildren<QWidget *>())
            if (w->inherits(row.paneClass))
                pane = w;
        ASSERT_TRUE(pane && pane->isVisible());
        // The colour pane's areas are filled only once switched on.
        if (auto *colours = qobject_cast<CDlgColor *>(pane))
            for (QComboBox *area : colours->findChildren<QComboBox *>())
                if (area->isEnabled() && area->currentIndex() != 0)
                    choose(area, 0);
        const auto pickers = pane->findChildren<CColourPicker *>();
        int tried = 0;
        for (CColourPicker *picker : pickers) {
            if (!picker->isVisible() || !picker->isEnabled())
                continue;
            ++tried;
            SCOPED_TRACE(picker->objectName().toStdString());
            clickBesideThePage();
            click(picker);
            EXPECT_TRUE(picker->IsPopupOpen()) << "the click opened the colours";
            if (CColourPopup *popup = picker->Popup()) {
                EXPECT_TRUE(popup->isVisible());
                popup->close(); // as a click outside it would
            }
            QTest::qWait(20);
        }
        EXPECT_GT(tried, 0) << "the pane shows a picker to click";
    }
}

// A click anywhere on a drawn thumbnail of the page strip shows that page,
// also when the strip laid its items out before the thumbnails arrived (as it
// does while the worker still draws them).
TEST_F(DesignerWindow, AClickOnAStripThumbnailShowsItsPage)
{
    start("/buch");
    auto *strip = frame()->findChild<CSeitenVorschau *>();
    ASSERT_TRUE(strip);
    QListWidget *list = strip->List();
    strip->StartThumbnailThread();
    list->visualItemRect(list->item(0)); // laid out now, before any thumbnail
    strip->WaitForThumbnails();
    QTest::qWait(50);
    ASSERT_GE(list->count(), 4);
    for (int item : {1, 2}) {
        const QRect r = list->visualItemRect(list->item(item));
        // The thumbnail is the item's upper 70 pixels, 100 wide, centred.
        const QRect picture(r.center().x() - 50, r.top() + 2, 100, 70);
        for (int k = 0; k <= 4; ++k) {
            m_view->GoToPage(3);
            const QPoint at(picture.left() + 4 + (picture.width() - 8) * k / 4, picture.top() + 20 + 8 * k);
            click(list->viewport(), at);
            EXPECT_EQ(doc().m_nCurrentPage, item) << "click at " << at.x() << "," << at.y() << " on item " << item;
        }
    }
}

// The page strip stands in its frame: the title band, the edges and the
// corners around the thumbnails, as the tool panes have theirs.
TEST_F(DesignerWindow, ThePageStripIsFramed)
{
    start("/buch");
    auto *strip = frame()->findChild<CSeitenVorschau *>();
    ASSERT_TRUE(strip && strip->isVisible());
    const QImage shot = strip->grab().toImage();
    const int W = shot.width(), H = shot.height();
    ASSERT_GT(W, 250);
    ASSERT_GT(H, 80);
    const QColor workspace(233, 233, 233);
    const struct {
        const char *piece;
        QPoint at;
    } pieces[] = {{"top left", {14, 20}},         {"top", {W - 50, 20}},        {"top right", {W - 12, 20}},
                  {"left", {14, H / 2}},          {"right", {W - 9, H / 2}},    {"bottom left", {14, H - 9}},
                  {"bottom", {W / 2, H - 9}},     {"bottom right", {W - 9, H - 9}}};
    for (const auto &piece : pieces)
        EXPECT_NE(shot.pixelColor(piece.at), workspace) << piece.piece << " at " << piece.at.x() << "," << piece.at.y();
    EXPECT_EQ(shot.pixelColor(4, H / 2), workspace) << "outside the frame the workspace shows";
}

// File > Open of a month calendar over a week calendar shown on one of its
// later weeks: the view shows the opened project's first page with its own
// caption, the strip lists the month pages, and no week of the old project
// is left anywhere.
TEST_F(DesignerWindow, OpeningAnotherProjectShowsOnlyThatProject)
{
    const QString week = generateCalendar(qpath("woche.qka"), "KW1", "2026-W40", qpath("bilder"));
    const QString month = generateCalendar(qpath("monat.qka"), "K1", "2027-01", qpath("bilder"));
    start(QStringList{QStringLiteral("/kalender"), week});
    auto *strip = frame()->findChild<CSeitenVorschau *>();
    ASSERT_TRUE(strip);
    QTest::qWait(50);
    strip->WaitForThumbnails();
    ASSERT_GT(doc().m_nPageCount, 50);
    const QListWidget *list = strip->List();
    ASSERT_EQ(list->count(), doc().m_nPageCount + 1);
    // The user looks at a late week.
    m_view->GoToPage(40);
    ASSERT_TRUE(m_view->PageCaption().endsWith(QLatin1String("KW")));

    qb::setFileDialogHandler([&](const qb::FileDialogRequest &) { return month; });
    ASSERT_TRUE(frame()->Action(ID_FILE_OPEN));
    frame()->Action(ID_FILE_OPEN)->trigger();
    QTest::qWait(50);
    strip->WaitForThumbnails();
    qb::setFileDialogHandler(nullptr);

    EXPECT_EQ(doc().m_strPathName, month);
    ASSERT_LE(doc().m_nPageCount, 50);
    EXPECT_EQ(doc().m_nCurrentPage, 0) << "the opened project starts on its first page";
    EXPECT_EQ(m_view->PageCaption(), doc().m_pTexts->Text(TextKey::MainTextKal0));
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    EXPECT_EQ(shown, CSeitenVorschau::ItemCaptions(doc()));
    EXPECT_EQ(shown.filter(QStringLiteral("KW")), QStringList()) << "no week caption is left in the strip";
    // What the view draws is the opened project's cover: the same picture as
    // the project opened in a window of its own.
    const QImage shownNow = m_view->grab().toImage();
    const QSize frameSize = frame()->size();
    {
        CDrelmoApp fresh;
        frame()->close();
        m_app.reset();
        ASSERT_TRUE(qb::startProgram(fresh, {QStringLiteral("/kalender"), month}, true));
        auto *view = qobject_cast<CDrelmoView *>(static_cast<CMainFrame *>(fresh.MainWindow())->InnerSplitter().GetPane(0, 0));
        ASSERT_TRUE(view);
        fresh.MainWindow()->resize(frameSize);
        QTest::qWait(50);
        ASSERT_EQ(view->size(), shownNow.size());
        EXPECT_EQ(view->grab().toImage(), shownNow) << "the page view shows the opened project as it stands";
        fresh.MainWindow()->close();
    }
}

// A project file let go anywhere over the main window opens, after the save
// question for the changed project shown: over the page, over the page strip
// and over a tool pane alike. Cancel keeps the project shown; a picture
// dropped with it still goes on the page first.
TEST_F(DesignerWindow, AProjectDroppedAnywhereOnTheWindowOpens)
{
    const QString project = generateCalendar(qpath("monat.qka"), "K1", "2027-01", qpath("bilder"));
    QImage photo(500, 400, QImage::Format_RGB32);
    photo.fill(QColor(200, 80, 40));
    const QString picture = qpath("foto.jpg");
    ASSERT_TRUE(photo.save(picture));
    struct Row {
        const char *where;
        qb::MsgResult answer; // to "save the changes?"
        bool withPicture;     // a picture in the same drop goes on the page first
        bool opens;
    };
    const Row rows[] = {{"page", qb::MsgResult::No, false, true},
                        {"page", qb::MsgResult::Cancel, false, false},
                        {"page", qb::MsgResult::No, true, true},
                        {"page", qb::MsgResult::Cancel, true, false},
                        {"strip", qb::MsgResult::No, false, true},
                        {"text field", qb::MsgResult::No, false, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.where) + (row.withPicture ? " with a picture" : ""));
        start("/kalender");
        std::deque<qb::MsgResult> answers{row.answer};
        qb::setMessageHandler([&](const qb::MsgRequest &r) {
            m_messages << r.text;
            if (answers.empty())
                return qb::MsgResult::Ok;
            const qb::MsgResult a = answers.front();
            answers.pop_front();
            return a;
        });
        m_view->GoToPage(1);
        const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
        QWidget *target = m_view;
        QPoint local = m_view->Mapping().ToDeviceF(QPointF(W / 2.0, H / 3.0)).toPoint();
        if (QLatin1String(row.where) == QLatin1String("strip")) {
            target = frame()->findChild<CSeitenVorschau *>()->List()->viewport();
            local = target->rect().center();
        } else if (QLatin1String(row.where) == QLatin1String("text field")) {
            click(paneSwitch(2));
            target = frame()->findChild<CDlgText *>()->TextBox()->viewport();
            local = target->rect().center();
        }
        const QPoint at = pointOver(target, local);
        const int objectsBefore = int(page().Objects().size());
        doc().SetModifiedFlag();
        m_messages.clear();
        EXPECT_TRUE(dropFiles(window(), at, row.withPicture ? QStringList{picture, project} : QStringList{project}));
        if (row.withPicture && !row.opens) {
            EXPECT_EQ(int(page().Objects().size()), objectsBefore + 1) << "the picture is on the page";
        }
        QTest::qWait(30);
        ASSERT_FALSE(m_messages.isEmpty());
        EXPECT_EQ(m_messages.front(), doc().m_pTexts->Text(TextKey::MessagesStrings4)) << "the save question comes first";
        for (const QString &m : m_messages)
            EXPECT_FALSE(m.contains(QFileInfo(project).fileName())) << "no refusal naming the project: " << m.toStdString();
        EXPECT_EQ(doc().m_strPathName == project, row.opens);
        EXPECT_EQ(doc().IsModified(), !row.opens);
        if (QLatin1String(row.where) == QLatin1String("text field")) {
            EXPECT_FALSE(frame()->findChild<CDlgText *>()->TextBox()->toPlainText().contains(QLatin1String("monat")))
                << "the field took no file name as text";
        }
        frame()->close();
        m_app.reset();
    }
}

// The preview's "+" picks the zoom-in tool; a click on the page then shows
// it larger about the clicked point, a drawn band fills the window.
TEST_F(DesignerWindow, ThePreviewsPlusToolZoomsWhereTheUserClicks)
{
    start("/buch");
    qbtest::ModalDriver driver;
    float fitted = 0, afterClick = 0;
    driver.then("CVorschau", [&](QWidget *w) {
        auto *dlg = static_cast<CVorschau *>(w);
        QTest::qWait(100); // fitted on its first tick
        CVorschauView *view = dlg->View();
        fitted = view->Zoom();
        QAbstractButton *plus = nullptr;
        for (QAbstractButton *b : dlg->findChildren<QAbstractButton *>())
            if (b->text() == QLatin1String("+"))
                plus = b;
        const QPoint onPlus = dlg->mapFromGlobal(plus->mapToGlobal(plus->rect().center()));
        QTest::mouseClick(dlg->windowHandle(), Qt::LeftButton, Qt::NoModifier, onPlus);
        QTest::qWait(30);
        const QPoint onPage = dlg->mapFromGlobal(view->viewport()->mapToGlobal(view->viewport()->rect().center() + QPoint(40, 20)));
        QTest::mousePress(dlg->windowHandle(), Qt::LeftButton, Qt::NoModifier, onPage);
        QTest::qWait(60);
        QTest::mouseRelease(dlg->windowHandle(), Qt::LeftButton, Qt::NoModifier, onPage);
        QTest::qWait(30);
        afterClick = view->Zoom();
        dlg->accept();
    });
    frame()->Action(ID_PREVIEW)->trigger();
    EXPECT_GT(fitted, 0.0f);
    EXPECT_GT(afterClick, fitted) << "a click with the zoom-in tool shows the page larger";
}

// The two placement buttons below the page open their entries on a click at
// the button; the entry picked runs its placement on the selected picture and
// becomes the button's current item, which carries the check mark the next
// time the entries open. A menu closed with Esc changes and runs nothing.
TEST_F(DesignerWindow, PlacementButtonsRunThePickedEntryAndCheckIt)
{
    start("/buch");
    m_view->GoToPage(2);
    clickBesideThePage();
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    CPictureObj *picture = placePhoto(QStringLiteral("foto.jpg"), QColor(40, 120, 200), QPointF(W / 3.0, H / 3.0));
    ASSERT_TRUE(picture);
    click(m_view, middleOf(*picture));
    ASSERT_EQ(m_view->Selected(), picture);
    const int bleed = doc().m_formats[doc().m_nFormat].m_nPageBleed;

    // Each button shows its picture (the yellow of its glyph) while enabled.
    for (int id : {115, 116}) {
        CChoiceButton *b = m_view->ChoiceButton(id);
        ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << id;
        const QImage face = b->grab().toImage();
        bool yellow = false;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x)
                yellow = yellow || face.pixelColor(x, y) == QColor(240, 190, 60);
        EXPECT_TRUE(yellow) << "button " << id << " shows its picture";
    }

    enum Expect { CentreLeft, CentreMiddle, CentreRight, Unchanged, FillLeft, FitRight, NotMaximised };
    struct Row {
        int button;
        int pick; // entry position; -1 closes the menu with Esc
        int checkedAtOpen;
        Expect expect;
    };
    const Row rows[] = {
        {116, 2, 0, CentreRight},   {116, 0, 2, CentreLeft},  {116, -1, 0, Unchanged},
        {116, 1, 0, CentreMiddle},  {115, 2, 0, FillLeft},    {115, 9, 2, FitRight},
        {115, 0, 9, NotMaximised},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("button " + std::to_string(row.button) + " entry " + std::to_string(row.pick));
        CChoiceButton *button = m_view->ChoiceButton(row.button);
        ASSERT_TRUE(button->isEnabled());
        const PageRect before = picture->GetBoundsRect();
        const int undoBefore = doc().m_nUndoCount;
        const int selBefore = button->GetCurSel();
        // While the entries stand open (the press waits for them), the user
        // looks at the check mark and picks one.
        int checked = -2, checks = 0;
        bool opened = false;
        // Looked for until it stands, however long a busy machine takes to show it.
        QTimer look;
        look.setInterval(20);
        // A menu left standing by a failed pick is closed; the timer is this
        // row's own, so it never reaches the next row's opening of the same menu.
        QTimer closeLeftOver;
        closeLeftOver.setSingleShot(true);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            look.stop();
            opened = true;
            const QList<QAction *> entries = menu->actions();
            for (int i = 0; i < entries.size(); ++i)
                if (entries[i]->isChecked()) {
                    checked = i;
                    ++checks;
                }
            if (row.pick < 0)
                QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
            else
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  menu->actionGeometry(entries[row.pick]).center());
            QObject::connect(&closeLeftOver, &QTimer::timeout, menu, &QMenu::close);
            closeLeftOver.start(100);
        });
        look.start();
        click(button);
        EXPECT_TRUE(QTest::qWaitFor([&] { return opened && !QApplication::activePopupWidget(); }, 20000));
        look.stop();
        ASSERT_TRUE(opened) << "the click opened the entries";
        EXPECT_EQ(checked, row.checkedAtOpen) << "the check mark stands at the current item";
        EXPECT_EQ(checks, 1);
        EXPECT_FALSE(QApplication::activePopupWidget()) << "the entries closed";

        const int current = row.pick < 0 ? selBefore : row.pick;
        EXPECT_EQ(button->GetCurSel(), current);
        EXPECT_EQ(button->text(), button->Menu()->actions().at(current)->text());
        EXPECT_TRUE(button->Menu()->actions().at(current)->isChecked());

        const PageRect r = picture->GetBoundsRect();
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        switch (row.expect) {
        case CentreLeft:
            EXPECT_LE(std::abs(cx - W / 4), bleed) << "centred on the left page";
            EXPECT_LE(std::abs(cy - H / 2), 1);
            break;
        case CentreMiddle:
            EXPECT_LE(std::abs(cx - W / 2), 1);
            EXPECT_LE(std::abs(cy - H / 2), 1);
            break;
        case CentreRight:
            EXPECT_LE(std::abs(cx - 3 * W / 4), bleed) << "centred on the right page";
            EXPECT_LE(std::abs(cy - H / 2), 1);
            break;
        case Unchanged:
            EXPECT_EQ(r, before);
            EXPECT_EQ(doc().m_nUndoCount, undoBefore) << "no step to undo";
            break;
        case FillLeft:
            EXPECT_TRUE(picture->m_bBackground);
            EXPECT_FALSE(picture->m_bFit);
            EXPECT_EQ(r, PageRect(0, 0, W / 2, H));
            break;
        case FitRight:
            EXPECT_TRUE(picture->m_bBackground);
            EXPECT_TRUE(picture->m_bFit);
            EXPECT_EQ(r, PageRect(W / 2, 0, W, H));
            break;
        case NotMaximised:
            EXPECT_FALSE(picture->m_bBackground);
            break;
        }
    }
}

// Resting the mouse on a picture of the page shows the view's own tip window
// with the picture's description 10 pixels right of and below the mouse; it
// goes after two seconds, or at once with a click. Resting on another picture
// while a tip stands moves the tip there with that picture's text. A text
// given while the tip stands is what it paints, at the new text's size.
TEST_F(DesignerWindow, HoverInformationShowsInTheViewsTipWindow)
{
    start("/buch");
    m_view->GoToPage(2);
    clickBesideThePage();
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    CPictureObj *left = placePhoto(QStringLiteral("links.jpg"), QColor(200, 60, 40), QPointF(W / 4.0, H / 2.0));
    CPictureObj *right = placePhoto(QStringLiteral("rechts_mit_langem_namen.jpg"), QColor(40, 160, 60),
                                    QPointF(3 * W / 4.0, H / 2.0));
    ASSERT_TRUE(left && right);
    clickBesideThePage();
    CToolTip2 &tip = m_view->HoverTip();
    ASSERT_FALSE(tip.IsShown());

    // What a tip with this text looks like when shown from the start.
    auto lookOf = [&](const QString &text) {
        CToolTip2 reference;
        reference.Create(m_view);
        reference.SetText(text);
        reference.Show(QPoint(0, 0));
        QTest::qWait(20);
        return reference.grab().toImage();
    };
    // (The mouse must move for the view to hear of it: a nudge picks another point.)
    auto restOn = [&](const CPictureObj &o, QPoint nudge = QPoint()) {
        const QPoint at = pointOver(m_view, middleOf(o) + nudge);
        QTest::mouseMove(window(), at);
        return m_view->mapFrom(frame(), at);
    };
    auto tipShowsFor = [&](const CPictureObj &o, QPoint at) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return tip.IsShown() && tip.isVisible(); }, 2500)) << "the tip came";
        const QString text = m_view->GetHoverInfoText(at);
        EXPECT_TRUE(text.contains(QFileInfo(o.m_strPicturePath).fileName())) << text.toStdString();
        EXPECT_EQ(tip.Text(), text);
        EXPECT_EQ(tip.geometry().topLeft(), m_view->mapToGlobal(at + QPoint(10, 10)) + QPoint(1, 1));
        QTest::qWait(20);
        EXPECT_EQ(tip.grab().toImage(), lookOf(text)) << "the tip paints that text";
    };

    QElapsedTimer rest;
    rest.start();
    QPoint at = restOn(*left);
    tipShowsFor(*left, at);
    EXPECT_GE(rest.elapsed(), 900) << "the tip waits for the mouse to rest";

    // A new text while the tip stands: painted at its own size.
    rest.restart();
    const QString changed = QStringLiteral("Eine neue Zeile\nund eine zweite, deutlich längere Zeile\ndrei");
    const QImage oldLook = tip.grab().toImage();
    tip.SetText(changed);
    QTest::qWait(30);
    EXPECT_EQ(tip.size(), tip.LayoutSize(changed));
    const QImage newLook = tip.grab().toImage();
    EXPECT_NE(newLook, oldLook);
    EXPECT_EQ(newLook, lookOf(changed));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tip.isVisible(); }, 3500)) << "the tip went by itself";
    EXPECT_FALSE(tip.IsShown());

    // From one picture to the next while the first one's tip stands.
    at = restOn(*left, QPoint(4, 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip.IsShown(); }, 2500));
    at = restOn(*right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tip.Text() == m_view->GetHoverInfoText(at); }, 2500));
    tipShowsFor(*right, at);

    // A click on the page takes the tip away at once.
    ASSERT_TRUE(tip.IsShown());
    click(m_view, middleOf(*left));
    EXPECT_FALSE(tip.IsShown());
    EXPECT_FALSE(tip.isVisible());
}

// The preview's eight tool buttons are pictures of three states: the normal
// picture at rest, the lit one under the mouse and the sunk one while
// pressed; each click runs its command.
TEST_F(DesignerWindow, PreviewToolButtonsArePicturesOfThreeStates)
{
    start("/buch");
    m_view->GoToPage(2);
    const int last = doc().m_nPageCount;
    ASSERT_GT(last, 4);
    qbtest::ModalDriver driver;
    bool ran = false;
    driver.then("CVorschau", [&](QWidget *w) {
        auto *dlg = static_cast<CVorschau *>(w);
        CVorschauView *view = dlg->View();
        QWindow *win = dlg->windowHandle();
        QTest::qWait(100); // fitted on its first tick
        enum What { Tool, Zoom, Page };
        struct Row {
            const char *name;
            CHoverButton *button;
            int bitmap;
            What what;
            int value; // the tool, or the page shown after the click
        };
        const Row rows[] = {
            {"zoom out", dlg->ToolButton(1), 175, Tool, 2},  {"pan", dlg->ToolButton(2), 179, Tool, 3},
            {"zoom in", dlg->ToolButton(0), 177, Tool, 1},   {"fit", dlg->ToolButton(3), 208, Zoom, 0},
            {"next", dlg->NavigationButton(2), 183, Page, 3}, {"previous", dlg->NavigationButton(1), 184, Page, 2},
            {"last", dlg->NavigationButton(3), 182, Page, last}, {"first", dlg->NavigationButton(0), 181, Page, 0},
        };
        const QPoint away = dlg->mapFromGlobal(dlg->PageCombo()->mapToGlobal(QPoint(2, 2))) + QPoint(-40, 30);
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            ASSERT_TRUE(row.button && row.button->isVisible());
            const QImage strip = QImage(qb::programBitmapPath(row.bitmap)).convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(strip.size(), QSize(60, 20));
            auto state = [&](int third) { return strip.copy(third * 20, 0, 20, 20); };
            auto shown = [&] { return row.button->grab().toImage().convertToFormat(QImage::Format_RGB32); };
            float zoomedIn = 0;
            if (row.what == Zoom) {
                dlg->SendToView(CVorschauView::CmdZoomLevel, 9);
                zoomedIn = view->Zoom();
            }
            QTest::mouseMove(win, away);
            QTest::qWait(20);
            EXPECT_EQ(shown(), state(0)) << "at rest";
            const QPoint at = dlg->mapFromGlobal(row.button->mapToGlobal(row.button->rect().center()));
            QTest::mouseMove(win, at);
            QTest::qWait(20);
            EXPECT_EQ(shown(), state(2)) << "under the mouse";
            view->setFocus();
            QWidget *keyboard = QApplication::focusWidget();
            QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, at);
            QTest::qWait(20);
            EXPECT_EQ(shown(), state(1)) << "pressed";
            QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, at);
            QTest::qWait(20);
            EXPECT_EQ(shown(), state(2)) << "released, the mouse still on it";
            switch (row.what) {
            case Tool: EXPECT_EQ(view->Tool(), row.value); break;
            case Zoom: {
                // The whole page in the window again.
                EXPECT_LT(view->Zoom(), zoomedIn);
                const QRectF page = view->LogicalToDevice().mapRect(QRectF(0, 0, view->PageWidth(), view->PageHeight()));
                EXPECT_TRUE(QRectF(view->viewport()->rect()).adjusted(-1, -1, 1, 1).contains(page));
                break;
            }
            case Page:
                EXPECT_EQ(view->Page(), row.value);
                EXPECT_EQ(dlg->PageCombo()->currentIndex(), row.value);
                break;
            }
            EXPECT_EQ(QApplication::focusWidget(), keyboard) << "the keyboard stays with the preview";
        }
        ran = true;
        dlg->accept();
    });
    frame()->Action(ID_PREVIEW)->trigger();
    EXPECT_TRUE(ran);
}

} // namespace
