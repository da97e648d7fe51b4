// Photo prints in the designer, started as the launcher starts them
// ("/fotos"): the menus name photo prints, in German and in English, and grey
// what has nothing to do for them (the wizard, the product properties, undo,
// redo, the grid and the project file's commands) so that a click on them
// opens nothing; the preview shows the empty workspace at full size, not at
// the largest zoom there is; and no project file is ever written or emptied.
#include "DesignerWindow.h"
#include "QtTestApp.h"
#include "ModalDriver.h"
#include "order/FakeShop.h"

#include "order/Cart.h"

#include "platform/CommandTarget.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"
#include "view/Buttons.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QToolBar>

#include <memory>

namespace {

using qbtest::DesignerWindow;

using qbtest::bytesOf;

class PhotoPrints : public DesignerWindow {
protected:
    QString text(TextKey key) const { return doc().m_pTexts->Text(key); }
    // Every menu opened from the menu bar as a user opens it: the entries it
    // shows, by command, with their text and whether they can be chosen.
    struct Entry {
        QString text;
        bool enabled = false;
        QMenu *menu = nullptr;
        QAction *action = nullptr;
    };
    std::map<int, Entry> openEachMenu()
    {
        std::map<int, Entry> shown;
        QMenuBar *bar = frame()->menuBar();
        for (QAction *title : bar->actions()) {
            QMenu *menu = title->menu();
            if (!menu)
                continue;
            click(bar, bar->actionGeometry(title).center());
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 5000))
                << "the menu " << qPrintable(title->text()) << " opened";
            shown[-1 - int(shown.size())] = {title->text(), true, nullptr, title};
            for (QAction *a : menu->actions())
                if (!a->isSeparator() && a->isVisible())
                    shown[a->data().toInt()] = {a->text(), a->isEnabled(), menu, a};
            QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
            QTest::qWait(30);
        }
        return shown;
    }
    // A click on an entry of its open menu, the menu opened from the bar first.
    void clickEntry(const Entry &e)
    {
        QMenuBar *bar = frame()->menuBar();
        click(bar, bar->actionGeometry(e.menu->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == e.menu; }, 5000));
        QTest::mouseClick(e.menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, e.menu->actionGeometry(e.action).center());
        QTest::qWait(150);
        if (QApplication::activePopupWidget() == e.menu) // a greyed entry leaves its menu open
            QTest::keyClick(e.menu->windowHandle(), Qt::Key_Escape);
        QTest::qWait(30);
    }
};

// In both languages no entry, menu title or toolbar tip speaks of a book; the
// two entries that name the product name photo prints; what has nothing to
// do for photo prints is greyed, and clicking it opens no window; the page
// view offers no page arrows.
TEST_F(PhotoPrints, MenusNamePhotoPrintsAndGreyWhatDoesNothing)
{
    const QRegularExpression book(QStringLiteral("Buch|Bücher|\\b[Bb]ooks?\\b"));
    for (int language : {1031, 2057}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), language));
        ASSERT_NO_FATAL_FAILURE(start("/fotos"));
        ASSERT_EQ(doc().m_nProductType, ProductPhotoPrints);
        const std::map<int, Entry> shown = openEachMenu();
        ASSERT_TRUE(shown.count(ID_BOOK_PROPERTIES) && shown.count(ID_ADD_TO_CART) && shown.count(ID_WIZARD));

        for (const auto &[id, e] : shown)
            EXPECT_FALSE(book.match(e.text).hasMatch()) << "menu entry " << id << ": " << qPrintable(e.text);
        for (QToolBar *bar : frame()->findChildren<QToolBar *>())
            for (QAction *a : bar->actions())
                EXPECT_FALSE(book.match(a->toolTip()).hasMatch()) << qPrintable(a->toolTip());
        EXPECT_EQ(shown.at(ID_BOOK_PROPERTIES).text, text(TextKey::WorkPhotoPrintsProperties));
        EXPECT_EQ(shown.at(ID_ADD_TO_CART).text, text(TextKey::OrderPhotoPrints));

        const struct {
            int id;
            bool enabled;
        } states[] = {
            {ID_WIZARD, false},         {ID_BOOK_PROPERTIES, false}, {ID_EDIT_UNDO, false},
            {ID_EDIT_REDO, false},      {ID_FILE_OPEN, false},       {ID_FILE_SAVE, false},
            {ID_FILE_SAVE_AS, false},   {ID_PREVIEW, true},          {ID_SETTINGS, true},
            {ID_RESET_WORKSPACE, true}, {ID_ADD_TO_CART, true},
        };
        for (const auto &s : states)
            EXPECT_EQ(shown.at(s.id).enabled, s.enabled) << qPrintable(shown.at(s.id).text);
        EXPECT_FALSE(frame()->Action(ID_GRID)->isEnabled()) << "the grid button";
        // No pages to turn: the page view shows no page arrows.
        for (int id : {117, 118}) {
            QWidget *arrow = m_view->findChild<QWidget *>(QStringLiteral("ViewButton%1").arg(id));
            ASSERT_TRUE(arrow);
            EXPECT_FALSE(arrow->isVisible()) << id;
        }

        // The greyed entries clicked as a user clicks them: no window opens.
        qbtest::ModalDriver driver;
        for (int id : {ID_WIZARD, ID_BOOK_PROPERTIES, ID_FILE_SAVE_AS, ID_FILE_OPEN})
            ASSERT_NO_FATAL_FAILURE(clickEntry(shown.at(id)));
        QTest::qWait(100);
        EXPECT_EQ(driver.seen, QStringList());
        EXPECT_EQ(m_messages, QStringList());

        frame()->close();
        m_app.reset();
    }
}

// Photo prints come without a catalogue: the order wizard would have no
// price and no delivery country for them, and its address page could not be
// left. Ctrl+W says so in one message and names the way they are ordered,
// the shop's cart, by the menu's own words, in German and in English. "No"
// opens nothing, asks the shop nothing and leaves the stored country as it
// was; "Yes" goes the cart's way, as the menu entry does: the shop (on
// 127.0.0.1) gets the photo prints as an item and the item is packed.
TEST_F(PhotoPrints, CtrlWSaysPhotoPrintsAreOrderedThroughTheCartAndTakesThemThere)
{
    qbtest::FakeShop shop;
    ASSERT_TRUE(shop.start(qpath("shop")));
    const QString section = QStringLiteral("Bestellung");
    ASSERT_TRUE(qb::Profile::writeInt(section, QStringLiteral("Land"), 2)); // from an earlier order
    auto addItems = [&shop] {
        int n = 0;
        for (const qbtest::ShopHit &h : shop.shopHits())
            n += h.value("method") == QLatin1String("addItem");
        return n;
    };
    for (const bool yes : {false, true})
        for (int language : {1031, 2057}) {
            SCOPED_TRACE(testing::Message() << (yes ? "Yes " : "No ") << language);
            DeleteCart();
            shop.clearHits();
            ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), language));
            ASSERT_NO_FATAL_FAILURE(start("/fotos"));
            doc().m_strWorkFolder = qpath("work");
            // Kept alive by the handler, which outlives this pass when a check stops it.
            auto record = std::make_shared<QList<qb::MsgRequest>>();
            const QList<qb::MsgRequest> &asked = *record;
            qb::setMessageHandler([record, yes](const qb::MsgRequest &r) {
                *record << r;
                return r.buttons == qb::MsgButtons::YesNo ? (yes ? qb::MsgResult::Yes : qb::MsgResult::No)
                                                          : qb::MsgResult::Ok;
            });
            qbtest::ModalDriver driver;
            if (yes) {
                auto accept = [](QWidget *w) { static_cast<QDialog *>(w)->accept(); };
                driver.then("CCart_Test_Preview", accept);
                driver.then("CCartName", accept);
                driver.then("CCartAdd", [](QWidget *w) { static_cast<QDialog *>(w)->reject(); }); // the cart not opened now
            }
            m_view->setFocus();
            QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty() && driver.steps.empty(); }, 30000))
                << driver.seen.join(',').toStdString();
            QTest::qWait(100);

            // The menu's words as the menu shows them.
            QString menu;
            for (QAction *title : frame()->menuBar()->actions())
                if (title->menu() && title->menu()->actions().contains(frame()->Action(ID_ADD_TO_CART)))
                    menu = title->text().remove(QLatin1Char('&'));
            const QString entry = frame()->Action(ID_ADD_TO_CART)->text().remove(QLatin1Char('&'));
            ASSERT_FALSE(menu.isEmpty());
            QStringList told;
            for (const qb::MsgRequest &r : asked)
                told << r.text;
            ASSERT_EQ(asked.size(), 1) << told.join("\n--\n").toStdString();
            const QString said = asked.front().text;
            EXPECT_EQ(said, text(TextKey::MessagesPhotoPrintsOffline).replace("/n", "\n").arg(menu, entry));
            EXPECT_EQ(asked.front().buttons, qb::MsgButtons::YesNo);
            EXPECT_FALSE(said.contains(QLatin1String("MessagesPhotoPrintsOffline")));
            EXPECT_TRUE(said.contains(language == 1031 ? QStringLiteral("Warenkorb") : QStringLiteral("cart")))
                << said.toStdString();
            EXPECT_FALSE(driver.saw("CBestellen")) << "the order wizard";
            EXPECT_EQ(qb::Profile::getInt(section, QStringLiteral("Land"), -9), 2);
            if (yes) {
                EXPECT_EQ(driver.seen, QStringList({"CCart_Test_Preview", "CCartName", "CCartAdd"}));
                EXPECT_EQ(addItems(), 1);
                EXPECT_TRUE(QFileInfo(doc().OrderFolder() + QLatin1Char('/') + doc().m_strCartReply).isDir())
                    << "the item packed: " << doc().m_strCartReply.toStdString();
            } else {
                EXPECT_EQ(driver.seen, QStringList());
                EXPECT_EQ(addItems(), 0);
            }
            qb::setMessageHandler(nullptr);
            doc().SetModifiedFlag(false);
            frame()->close();
            m_app.reset();
            QDir(qpath("work")).removeRecursively();
        }
}

// The preview of photo prints: no page, so nothing to fit. The zoom field
// reads 100 % (not 2500 %), the fit button keeps it there, the page list and
// its arrows are not offered, and the window shows the plain grey workspace.
TEST_F(PhotoPrints, PreviewShowsTheEmptyWorkspaceAtFullSize)
{
    ASSERT_NO_FATAL_FAILURE(start("/fotos"));
    qbtest::ModalDriver driver;
    bool looked = false;
    driver.then("CVorschau", [&](QWidget *w) {
        auto *dlg = static_cast<CVorschau *>(w);
        CVorschauView *view = dlg->View();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->FitPending(); }, 5000));
        QTest::qWait(600); // the status reaches the zoom field on the view's ticks
        EXPECT_EQ(dlg->ZoomCombo()->currentText(), QStringLiteral("100%"));
        EXPECT_FLOAT_EQ(view->Zoom(), CVorschauView::kZoomLevels[CVorschauView::kFullSizeLevel]);

        // Zoomed in, then the fit button: back to full size.
        clickIn(dlg, dlg->ToolButton(0));
        clickIn(dlg, view->viewport());
        QTest::qWait(50);
        EXPECT_GT(view->Zoom(), CVorschauView::kZoomLevels[CVorschauView::kFullSizeLevel]);
        clickIn(dlg, dlg->ToolButton(3));
        QTest::qWait(600);
        EXPECT_FLOAT_EQ(view->Zoom(), CVorschauView::kZoomLevels[CVorschauView::kFullSizeLevel]);
        EXPECT_EQ(dlg->ZoomCombo()->currentText(), QStringLiteral("100%"));

        for (QComboBox *combo : dlg->findChildren<QComboBox *>())
            if (combo != dlg->ZoomCombo()) {
                EXPECT_FALSE(combo->isVisible()) << "a page list with no pages";
            }
        for (CHoverButton *b : dlg->findChildren<CHoverButton *>()) {
            bool tool = false;
            for (int t = 0; t < 4; ++t)
                tool = tool || b == dlg->ToolButton(t);
            if (!tool) {
                EXPECT_FALSE(b->isVisible()) << "a page arrow with no pages: " << qPrintable(b->toolTip());
            }
        }

        const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb workspace = shown.pixel(shown.width() / 2, shown.height() / 2);
        EXPECT_EQ(qRed(workspace), qGreen(workspace)) << "the workspace is grey";
        EXPECT_EQ(qGreen(workspace), qBlue(workspace)) << "the workspace is grey";
        EXPECT_LT(qRed(workspace), 250) << "not a white page";
        int other = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                other += shown.pixel(x, y) != workspace;
        EXPECT_EQ(other, 0) << "nothing but the workspace is drawn";
        looked = true;
        QTest::keyClick(dlg->windowHandle(), Qt::Key_Escape);
    });
    chooseMenuCommand(ID_PREVIEW);
    EXPECT_TRUE(QTest::qWaitFor([&] { return looked && !QApplication::activeModalWidget(); }, 10000));
}

// Photo prints have no project file. Ctrl+S asks for no name and writes
// nothing; a save on closing, should the project be marked changed, offers
// the photo prints' name and refuses the file chosen with the wrong-format
// message, leaving an existing file as it was; a ".qfo" file opened from the
// desktop is refused with the same message (the start ends there, as for any
// project that cannot be opened) and left as it was.
TEST_F(PhotoPrints, NoProjectFileIsWrittenOrEmptied)
{
    const QByteArray earlier = "an earlier file of the user's";
    const QString existing = qpath("Fotos.qfo");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }

    ASSERT_NO_FATAL_FAILURE(start("/fotos"));
    doc().m_strWorkFolder = qpath("work");
    QDir().mkpath(doc().m_strWorkFolder);
    QStringList asked;
    qb::setFileDialogHandler([&](const qb::FileDialogRequest &r) {
        asked << r.initialName + QLatin1String(" | ") + r.filter;
        return existing;
    });
    QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
    QTest::qWait(100);
    EXPECT_EQ(asked, QStringList()) << "Ctrl+S asked for a name";
    EXPECT_EQ(QDir(doc().m_strWorkFolder).entryList(QDir::Files), QStringList());

    doc().SetModifiedFlag(true);
    qb::setMessageHandler([&](const qb::MsgRequest &r) {
        m_messages << r.text;
        return r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::Yes : qb::MsgResult::Ok;
    });
    frame()->close();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QDir(doc().m_strWorkFolder).filePath(text(TextKey::MainPhotoPrintsName) + ".qfo")))
        << qPrintable(asked[0]);
    EXPECT_TRUE(asked[0].contains(text(TextKey::MainProjectFilter4) + " (*.qfo)")) << qPrintable(asked[0]);
    EXPECT_TRUE(m_messages.contains(text(TextKey::MessagesStrings55))) << qPrintable(m_messages.join('\n'));
    EXPECT_EQ(bytesOf(existing), earlier);
    doc().SetModifiedFlag(false);
    frame()->close();
    m_app.reset();
    qb::setFileDialogHandler(nullptr);

    // Opened from the desktop: the program's own message, confirmed with Return.
    qb::setMessageHandler(nullptr);
    qbtest::ModalDriver driver;
    QString refused;
    driver.then("QMessageBox", [&](QWidget *w) {
        refused = static_cast<QMessageBox *>(w)->text();
        QTest::keyClick(w, Qt::Key_Return);
    });
    m_app = std::make_unique<CDrelmoApp>();
    EXPECT_FALSE(qb::startProgram(*m_app, {existing}, true)) << "the start ends on a project it cannot open";
    EXPECT_EQ(doc().m_nProductType, ProductPhotoPrints);
    EXPECT_EQ(refused, text(TextKey::MessagesStrings55));
    EXPECT_EQ(bytesOf(existing), earlier);
}

} // namespace
