// The designer's main window as a user works in it, for the tests that drive
// it: the program started on its own start path and the shipped data, mouse
// presses and releases at points of the top-level window and keys typed into
// it, all routed by Qt to whatever lies under the point or holds the focus,
// with the event loop running in between as it does while a person's finger
// is on the button.
#pragma once
#include "ComboKeys.h"
#include "DesignerFixture.h"

#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "panels/DlgText.h"
#include "panels/SeitenVorschau.h"
#include "view/Buttons.h"
#include "view/DrelmoView.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QListWidget>
#include <QColor>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <optional>

namespace qbtest {

// Projects made by the command-line tool, as a user's earlier work: a
// calendar of four pictures put into `pictures`.
inline QString generateCalendar(const QString &out, const char *format, const char *startAt, const QString &pictures)
{
    QDir().mkpath(pictures);
    for (int i = 0; i < 4; ++i) {
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 70, 160, 210));
        img.save(QStringLiteral("%1/bild%2.jpg").arg(pictures).arg(i));
    }
    const auto r = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                               qbtest::qbtool() + " generate calendar " + qbtest::shellQuote(pictures.toStdString()) +
                               " " + qbtest::shellQuote(out.toStdString()) + " --format " + format + " --start " +
                               startAt + " --today 2026-03-15");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return out;
}

// The mean colour of a picture over a rectangle of it (clipped to the picture).
inline QColor meanColour(const QImage &image, QRect area)
{
    const QRect box = area.intersected(image.rect());
    long sum[3] = {0, 0, 0}, n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x, ++n) {
            const QRgb c = image.pixel(x, y);
            sum[0] += qRed(c);
            sum[1] += qGreen(c);
            sum[2] += qBlue(c);
        }
    return n ? QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)) : QColor();
}

// Data let go over a point of the main window, delivered to the window as
// the platform delivers a drop: Qt passes it to the widget under the point.
inline bool dropData(QWindow *window, QPoint at, const QMimeData &data)
{
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

// Files let go over a point of the main window.
inline bool dropFiles(QWindow *window, QPoint at, const QStringList &files)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    return dropData(window, at, data);
}

// An entry of one of the designer's lists (its MIME type and row) let go over
// a point of the main window.
inline bool dropEntry(QWindow *window, QPoint at, const char *mimeType, int row)
{
    QMimeData data;
    data.setData(QLatin1String(mimeType), QByteArray::number(row));
    return dropData(window, at, data);
}

// The preview window as drawn once it has fitted the page and loaded the
// pictures: what it shows is kept, then the window is closed.
struct PreviewShot {
    QImage image;
    QTransform map; // page units to the pixels of the image
    int page = -1;
};
inline void takePreviewShot(QWidget *window, PreviewShot &shot)
{
    auto *dlg = static_cast<CVorschau *>(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    CVorschauView *view = dlg->View();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->FitPending(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->ShowsStandIns(); }, 10000));
    QTest::qWait(100);
    shot.page = view->Page();
    shot.image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.map = view->LogicalToDevice();
    dlg->reject();
}

// The entry at `index` of the drop-down list that a press at a point of a
// window opens: the keys walk to it, Return takes it, and the button goes up
// after the list closed. The list's owner may refuse the entry, so what the
// box holds then is left to the caller.
inline void pickFromList(QWindow *window, QPoint at, int index)
{
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    QWidget *list = QApplication::activePopupWidget();
    ASSERT_TRUE(list) << "the list opened";
    QTest::keyClick(list->windowHandle(), Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(list->windowHandle(), Qt::Key_Down);
    QTest::keyClick(list->windowHandle(), Qt::Key_Return);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(30);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Return closed the list";
}

class DesignerWindow : public qbtest::DesignerTest {
protected:
    // The program started for a product, its window shown and active.
    void start(const char *product) { start(QStringList{QLatin1String(product)}); }
    void start(const QStringList &args)
    {
        ASSERT_NO_FATAL_FAILURE(startDesigner(args));
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
        doc().m_bWarnings = false;
    }
    QWindow *window() const { return frame()->windowHandle(); }
    // A book of the format made by `qbtool generate` from four photos, as a
    // user's earlier work; its project's path, or an empty one if the tool failed.
    QString generateBook(const char *code)
    {
        const QString pictures = qbtest::makePictures(qpath("bilder"), 4);
        const QString project = qpath(std::string(code) + ".qgb");
        const auto made = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                      qbtest::qbtool() + " generate book " + qbtest::shellQuote(pictures.toStdString()) +
                                      " " + qbtest::shellQuote(project.toStdString()) + " --format " + code + " 2>&1");
        EXPECT_EQ(made.exitCode, 0) << made.out;
        return made.exitCode == 0 ? project : QString();
    }
    // The spread chosen with a click on its picture in the page strip.
    void chooseSpread(int spread)
    {
        auto *strip = frame()->findChild<CSeitenVorschau *>();
        ASSERT_TRUE(strip);
        QListWidget *list = strip->List();
        ASSERT_LT(spread, list->count());
        list->scrollToItem(list->item(spread));
        QTest::qWait(30);
        const QRect item = list->visualItemRect(list->item(spread));
        click(list->viewport(), QPoint(item.center().x(), item.top() + 30));
        ASSERT_EQ(doc().m_nCurrentPage, spread);
    }
    // An order packed earlier and never sent, waiting in the order folder of
    // the work folder "work"; returns its path.
    QString placeWaitingOrder()
    {
        doc().m_strWorkFolder = qpath("work");
        QDir().mkpath(doc().OrderFolder());
        QFile order(doc().OrderFolder() + QStringLiteral("/4711.dqb"));
        EXPECT_TRUE(order.open(QIODevice::WriteOnly));
        order.write("x");
        return order.fileName();
    }

    // The window point over a widget's local point; the widget must be what
    // the user sees there.
    QPoint pointOver(QWidget *w, QPoint local) const
    {
        const QPoint at = frame()->mapFromGlobal(w->mapToGlobal(local));
        QWidget *under = frame()->childAt(at);
        EXPECT_TRUE(under && (under == w || w->isAncestorOf(under)))
            << "at " << at.x() << "," << at.y() << " lies " << (under ? qPrintable(under->objectName()) : "nothing")
            << ", not " << qPrintable(w->objectName());
        return at;
    }
    // A click as a person makes it: the button is held for a moment, and
    // whatever the press starts (repaints, focus changes) happens before the release.
    void click(QWidget *w, std::optional<QPoint> local = std::nullopt)
    {
        pressAndRelease(window(), pointOver(w, local.value_or(w->rect().center())));
    }
    // The same in another top-level window (a dialog, a wizard, an open menu).
    static void clickIn(QWidget *topLevel, QWidget *w, std::optional<QPoint> local = std::nullopt)
    {
        ASSERT_TRUE(w->isVisible());
        pressAndRelease(topLevel->windowHandle(), topLevel->mapFromGlobal(w->mapToGlobal(local.value_or(w->rect().center()))));
    }
    static void pressAndRelease(QWindow *window, QPoint at)
    {
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(80);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(40);
    }
    void type(const QString &text)
    {
        for (QChar c : text) {
            QTest::keyClick(window(), c.toLatin1());
            QTest::qWait(15); // the view repaints in between
        }
    }
    // The "T", "H", "K" ... switch of the pane in front.
    QPushButton *paneSwitch(int pane) const
    {
        for (auto *b : frame()->findChildren<QPushButton *>(QStringLiteral("switch%1").arg(1000 + pane)))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    // The text pane brought to the front with its "T" switch.
    CDlgText *openTextPane()
    {
        QPushButton *t = paneSwitch(2);
        EXPECT_TRUE(t);
        if (!t)
            return nullptr;
        click(t);
        auto *pane = frame()->findChild<CDlgText *>();
        EXPECT_TRUE(pane && pane->isVisible());
        return pane && pane->isVisible() ? pane : nullptr;
    }
    // Lines typed into the text pane at a size of at least 36 points (one line
    // fills a new text's frame), a Return between them, and put on the page
    // with its insert button; the new text.
    CPictureObj *insertLinesAtLargeSize(const QStringList &lines)
    {
        CDlgText *pane = openTextPane();
        if (!pane)
            return nullptr;
        int size = -1;
        for (int i = 0; i < pane->SizeBox()->count() && size < 0; ++i)
            if (pane->SizeBox()->itemText(i).toInt() >= 36)
                size = i;
        EXPECT_GE(size, 0) << "a size of 36 points or more";
        if (size < 0)
            return nullptr;
        choose(pane->SizeBox(), size);
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        click(pane->TextBox());
        for (const QString &line : lines) {
            if (line != lines.first())
                QTest::keyClick(window(), Qt::Key_Return);
            type(line);
        }
        click(pane->InsertButton());
        CPictureObj *text = nullptr;
        for (CPictureObj *o : page().Objects())
            if (o->m_bText && o->m_strText.startsWith(lines.first()))
                text = o;
        return text;
    }
    // A text typed into the text pane's box and put on the page with "Text einfügen".
    void insertText(CDlgText &pane, const QString &text)
    {
        click(pane.TextBox());
        type(text);
        click(pane.InsertButton());
    }
    // A press on the grey workspace beside the page: the view has the keyboard, nothing is selected.
    void clickBesideThePage()
    {
        const QPoint beside = m_view->Mapping().ToDeviceF(QPointF(-60, doc().m_nPageHeight / 2.0)).toPoint();
        click(m_view, beside);
        ASSERT_TRUE(m_view->hasFocus());
        ASSERT_EQ(m_view->Selected(), nullptr);
    }
    // An entry of a drop-down list chosen as a user does: the list opens on the
    // press, the keys walk to the entry, Return takes it.
    // The button goes up only after Return closed the list. A release over the
    // open list takes the entry under the pointer and closes the list once the
    // list's double-click time has run out in its event loop, and a busy
    // machine lets that happen even in a press that is followed at once by
    // its release; after Return the release lands on the closed box and
    // chooses nothing, however late it comes.
    // The list may stand in the main window or in a dialog over it.
    void choose(QComboBox *combo, int index)
    {
        QWidget *top = combo->window();
        if (top == frame())
            chooseAt(window(), pointOver(combo, combo->rect().center()), combo, index);
        else
            chooseIn(top, combo, index);
    }
    // The same in another top-level window.
    static void chooseIn(QWidget *topLevel, QComboBox *combo, int index)
    {
        chooseAt(topLevel->windowHandle(), topLevel->mapFromGlobal(combo->mapToGlobal(combo->rect().center())), combo,
                 index);
    }
    static void chooseAt(QWindow *window, QPoint at, QComboBox *combo, int index)
    {
        ASSERT_NO_FATAL_FAILURE(qbtest::pickFromList(window, at, index));
        ASSERT_EQ(combo->currentIndex(), index);
    }
    // A menu command chosen as a user does: the menu's title clicked in the
    // menu bar, then the command in the menu that opened.
    void chooseMenuCommand(int id)
    {
        QMenuBar *bar = frame()->menuBar();
        for (QAction *title : bar->actions()) {
            QMenu *menu = title->menu();
            for (QAction *a : menu ? menu->actions() : QList<QAction *>()) {
                if (a->data().toInt() != id)
                    continue;
                click(bar, bar->actionGeometry(title).center());
                ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 5000))
                    << "the menu opened";
                ASSERT_TRUE(a->isEnabled()) << qPrintable(a->text());
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                return;
            }
        }
        FAIL() << "no menu command " << id;
    }
    // A photo of its own colour placed on the current page at a point (page units).
    CPictureObj *placePhoto(const QString &name, QColor colour, QPointF at, QSize pixels = QSize(600, 400))
    {
        QImage photo(pixels, QImage::Format_RGB32);
        photo.fill(colour);
        const QString file = qpath(name.toStdString());
        EXPECT_TRUE(photo.save(file));
        EXPECT_EQ(m_view->OnDropFiles({file}, m_view->Mapping().ToDeviceF(at).toPoint()), 1);
        for (CPictureObj *o : page().Objects())
            if (!o->m_bText && o->m_strPicturePath == file)
                return o;
        return nullptr;
    }
    // The view's point over the middle of an object.
    QPoint middleOf(const CPictureObj &o) const
    {
        const PageRect r = o.GetBoundsRect();
        return m_view->Mapping().ToDeviceF(QPointF((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0)).toPoint();
    }
    // Words written into the text pane and put on the current page with its
    // insert button, as a user does; the new text is then selected.
    CPictureObj *insertText(const QString &words)
    {
        QPushButton *textSwitch = paneSwitch(2);
        EXPECT_TRUE(textSwitch);
        if (!textSwitch)
            return nullptr;
        click(textSwitch);
        auto *pane = frame()->findChild<CDlgText *>();
        EXPECT_TRUE(pane && pane->isVisible());
        if (!pane)
            return nullptr;
        click(pane->TextBox());
        type(words);
        click(pane->InsertButton());
        CPictureObj *text = textObject(words);
        EXPECT_TRUE(text && m_view->Selected() == text) << "the new text is on the page and selected";
        return text;
    }
    CPictureObj *textObject(const QString &text) const
    {
        for (CPictureObj *o : page().Objects())
            if (o->m_bText && o->m_strText == text)
                return o;
        return nullptr;
    }
};

} // namespace qbtest
