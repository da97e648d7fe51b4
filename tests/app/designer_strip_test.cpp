// The page strip under the page view as a user works with it, on the
// program's own start path and the shipped data: clicks at points of the main
// window over the strip's thumbnails and buttons, its context menu, projects
// opened from files, and what the strip and the picture folder pane draw.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "app/MainFrame.h"
#include "document/Colorref.h"
#include "panels/DlgColor.h"
#include "panels/DlgFile.h"
#include "panels/DlgHGB.h"
#include "panels/DlgKal.h"
#include "panels/DlgLayout.h"
#include "panels/DlgText.h"
#include "panels/SeitenVorschau.h"
#include "platform/CommandTarget.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <map>

namespace {

using qbtest::DesignerWindow;

class PageStrip : public DesignerWindow {
protected:
    CSeitenVorschau *strip() const { return frame()->findChild<CSeitenVorschau *>(); }
    // The strip with every thumbnail drawn.
    CSeitenVorschau *settledStrip() const
    {
        CSeitenVorschau *s = strip();
        QTest::qWait(50);
        s->WaitForThumbnails();
        QTest::qWait(30);
        return s;
    }
    // A point of the item's drawn thumbnail, at fractions of its width and height.
    QPoint onThumbnail(int item, double fx = 0.5, double fy = 0.5) const
    {
        QListWidget *list = strip()->List();
        list->scrollToItem(list->item(item));
        const QRect r = list->visualItemRect(list->item(item));
        const QRect picture(r.center().x() - 50, r.top() + 2, 100, 70);
        return QPoint(picture.left() + int(picture.width() * fx), picture.top() + int(picture.height() * fy));
    }
    // Runs the command of the strip's context menu over an item, chosen with a click in the menu.
    void chooseFromContextMenu(int item, int command)
    {
        QString chosen;
        QTimer::singleShot(150, frame(), [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QList<QAction *> commands;
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    commands << a;
            QAction *a = commands.value(command);
            chosen = a ? a->text() : QString();
            if (!a) {
                menu->close();
                return;
            }
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
        });
        const QPoint at = pointOver(strip()->List()->viewport(), onThumbnail(item));
        QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, at);
        QTest::qWait(250);
        ASSERT_FALSE(chosen.isEmpty()) << "the context menu came up";
        EXPECT_EQ(chosen, doc().m_pTexts->Text(static_cast<TextKey>(static_cast<int>(TextKey::MainPopup19) + command)));
    }
    // Gives the pages plain colours of their own, as the backgrounds pane does.
    void colourPages(const std::vector<std::pair<int, QColor>> &colours)
    {
        for (const auto &[page, colour] : colours) {
            m_view->GoToPage(page);
            doc().SetCurrentPageColour(RGBref(colour.red(), colour.green(), colour.blue()));
        }
    }
    // The command actions are offered once the program has finished starting.
    void trigger(int command)
    {
        QAction *a = frame()->Action(command);
        ASSERT_TRUE(a);
        ASSERT_TRUE(QTest::qWaitFor([a] { return a->isEnabled(); }, 5000)) << "command " << command;
        a->trigger();
    }
};

QColor meanColour(const QImage &image, const QRectF &area)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const QRect r = area.toAlignedRect().intersected(img.rect());
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            sum[0] += qRed(c);
            sum[1] += qGreen(c);
            sum[2] += qBlue(c);
            ++n;
        }
    if (n == 0)
        return QColor();
    return QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
}

int colourDistance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Move right and move left swap the selected spread with its neighbour; the
// selected place stays current, now showing the neighbour that came into it,
// in the view, the strip's selection and the buttons alike. Through the
// buttons and through the context menu.
TEST_F(PageStrip, MovingASpreadKeepsTheSelectedPlaceCurrent)
{
    struct Case {
        const char *how;
        CSeitenVorschau::Command command;
        int selected;
        bool menu;
    };
    const Case cases[] = {{"button >", CSeitenVorschau::MoveRight, 3, false},
                          {"button <", CSeitenVorschau::MoveLeft, 4, false},
                          {"menu >", CSeitenVorschau::MoveRight, 2, true},
                          {"menu <", CSeitenVorschau::MoveLeft, 5, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        start("/buch");
        const QColor colours[] = {Qt::white, Qt::white, QColor(200, 30, 30), QColor(30, 160, 40),
                                  QColor(40, 60, 200), QColor(220, 200, 30), QColor(150, 40, 160)};
        colourPages({{2, colours[2]}, {3, colours[3]}, {4, colours[4]}, {5, colours[5]}, {6, colours[6]}});
        m_view->GoToPage(0);
        CSeitenVorschau *s = strip();
        s->StartThumbnailThread();
        s = settledStrip();
        const int N = doc().m_nPageCount;
        ASSERT_GE(N, 8);
        const std::vector<CPictureObjList *> before(doc().m_pages.begin(), doc().m_pages.end());
        const int S = c.selected;
        const int other = c.command == CSeitenVorschau::MoveRight ? S + 1 : S - 1;

        click(s->List()->viewport(), onThumbnail(S));
        ASSERT_EQ(doc().m_nCurrentPage, S) << "the click on the thumbnail chose the spread";
        if (c.menu) {
            ASSERT_NO_FATAL_FAILURE(chooseFromContextMenu(S, c.command));
        } else {
            QPushButton *button = s->Button(c.command);
            ASSERT_TRUE(button->isEnabled());
            click(button);
        }
        s->WaitForThumbnails();
        QTest::qWait(30);

        EXPECT_EQ(doc().m_pages[size_t(S)], before[size_t(other)]) << "the neighbour came into the selected place";
        EXPECT_EQ(doc().m_pages[size_t(other)], before[size_t(S)]);
        EXPECT_EQ(doc().m_nCurrentPage, S) << "the selected place stays current";
        EXPECT_EQ(s->List()->currentRow(), S);
        EXPECT_EQ(m_view->PageCaption(), CSeitenVorschau::ItemCaptions(doc())[S]);
        const std::array<bool, 5> on = CSeitenVorschau::EnabledCommands(S, N);
        for (int b = CSeitenVorschau::InsertAfter; b <= CSeitenVorschau::Delete; ++b)
            if (b != CSeitenVorschau::InsertAfter && b != CSeitenVorschau::InsertBefore) { // these also ask for room
                EXPECT_EQ(s->Button(CSeitenVorschau::Command(b))->isEnabled(), on[size_t(b)]) << "button " << b;
            }
        // The view and both thumbnails show the pages where they now are.
        const QImage shot = m_view->grab().toImage();
        const QPointF inPage = m_view->Mapping().ToDeviceF(QPointF(doc().m_nPageWidth * 0.75, doc().m_nPageHeight * 0.5));
        EXPECT_LT(colourDistance(shot.pixelColor(inPage.toPoint()), colours[other]), 8);
        EXPECT_LT(colourDistance(s->Thumbnail(S).pixelColor(75, 35), colours[other]), 8);
        EXPECT_LT(colourDistance(s->Thumbnail(other).pixelColor(75, 35), colours[S]), 8);
        frame()->close();
        m_app.reset();
    }
}

// A saved project opened again, from the command line and with File > Open in
// a running window: a page without pictures shows its design or its own
// colour in the strip as in the page view, and a click on the drawn half of
// the first single page chooses it.
TEST_F(PageStrip, AnOpenedProjectsThumbnailsShowThePageBackgrounds)
{
    QDir().mkpath(qpath("bilder"));
    for (int i = 0; i < 2; ++i) {
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 120, 160, 210));
        ASSERT_TRUE(img.save(QStringLiteral("%1/bild%2.jpg").arg(qpath("bilder")).arg(i)));
    }
    const QString designed = qpath("design.qgb");
    const auto r = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                               qbtest::qbtool() + " generate book " + qbtest::shellQuote(qpath("bilder").toStdString()) +
                               " " + qbtest::shellQuote(designed.toStdString()) + " --design 1");
    ASSERT_EQ(r.exitCode, 0) << r.out;

    // Every item whose page holds nothing: its thumbnail looks as the page view
    // shows the page (the page's own half of the first and last single pages).
    auto compare = [&](const char *how) {
        SCOPED_TRACE(how);
        CSeitenVorschau *s = settledStrip();
        ASSERT_EQ(s->List()->count(), doc().m_nPageCount + 1);
        int compared = 0;
        for (int item = 1; item <= doc().m_nPageCount; ++item) {
            if (doc().m_pages[size_t(item)]->GetCount() != 0)
                continue;
            m_view->GoToPage(item);
            const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
            // The page's own part, away from its edges.
            const double from = item == 1 ? 0.6 : 0.1, to = item == doc().m_nPageCount ? 0.4 : 0.9;
            const QRectF part(QPointF(W * from, H * 0.1), QPointF(W * to, H * 0.9));
            const QImage shot = m_view->grab().toImage();
            const QRectF inView(m_view->Mapping().ToDeviceF(part.topLeft()), m_view->Mapping().ToDeviceF(part.bottomRight()));
            // The thumbnail box holds the page by its proportion, centred.
            const double rh = double(H) / W;
            const QRectF box = rh > 0.7 ? QRectF((100 - 70 / rh) / 2, 0, 70 / rh, 70) : QRectF(0, (70 - 100 * rh) / 2, 100, 100 * rh);
            const QRectF inThumb(box.left() + box.width() * part.left() / W, box.top() + box.height() * part.top() / H,
                                 box.width() * part.width() / W, box.height() * part.height() / H);
            const QColor view = meanColour(shot, inView), thumb = meanColour(s->Thumbnail(item), inThumb);
            EXPECT_LT(colourDistance(view, thumb), 24)
                << "item " << item << ": view " << qPrintable(view.name()) << ", strip " << qPrintable(thumb.name());
            ++compared;
        }
        EXPECT_GE(compared, 4);
        // The drawn right half of "Seite 1".
        m_view->GoToPage(3);
        click(s->List()->viewport(), onThumbnail(1, 0.75, 0.4));
        EXPECT_EQ(doc().m_nCurrentPage, 1) << "a click on the drawn page chose it";
    };

    start(QStringList{QStringLiteral("/buch"), designed});
    ASSERT_EQ(doc().m_strPathName, designed);
    ASSERT_NO_FATAL_FAILURE(compare("design, from the command line"));

    // Some pages get plain colours of their own and the project is saved.
    colourPages({{2, QColor(200, 40, 40)}, {4, QColor(40, 150, 60)}, {doc().m_nPageCount, QColor(60, 60, 190)}});
    const QString coloured = qpath("farben.qgb");
    qb::setFileDialogHandler([&](const qb::FileDialogRequest &) { return coloured; });
    ASSERT_NO_FATAL_FAILURE(trigger(ID_FILE_SAVE_AS));
    ASSERT_TRUE(QFile::exists(coloured));
    frame()->close();
    m_app.reset();

    // Opened in a window that shows a new project.
    start("/buch");
    settledStrip();
    qb::setFileDialogHandler([&](const qb::FileDialogRequest &) { return coloured; });
    ASSERT_NO_FATAL_FAILURE(trigger(ID_FILE_OPEN));
    qb::setFileDialogHandler(nullptr);
    ASSERT_EQ(doc().m_strPathName, coloured);
    ASSERT_NO_FATAL_FAILURE(compare("colours and design, with File > Open"));
}

// The frame around the page strip and every tool pane is made of its eight
// shipped pieces: the corners as they stand, the edges stretched along their
// length; outside it the workspace shows. Each tool pane is brought up with
// its switch, as a user does.
TEST_F(PageStrip, ThePanesStandInTheirFrame)
{
    std::map<int, QImage> pieces;
    for (int n = 153; n <= 160; ++n) {
        pieces[n].load(qbtest::shippedData() + QStringLiteral("/images/frame%1.bmp").arg(n));
        ASSERT_FALSE(pieces[n].isNull()) << "piece " << n;
    }
    auto framed = [&](QWidget *pane) {
        SCOPED_TRACE(pane->metaObject()->className());
        const QImage shot = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int W = shot.width(), H = shot.height();
        ASSERT_GT(W, 150);
        ASSERT_GT(H, 100);
        // Where each piece shows, clear of the pieces painted after it; along a
        // stretched edge every pixel is the piece's first row or column.
        enum Stretch { None, Along, Down };
        const struct {
            int piece;
            QRect area, at; // area in the pane; at: where the piece's (0, 0) goes
            Stretch stretch;
        } shown[] = {
            {153, QRect(10, 7, 25, 33), QRect(10, 7, 25, 40), None},
            {154, QRect(35, 7, W - 66, 30), QRect(35, 7, W - 40, 30), Along},
            {155, QRect(W - 30, 7, 25, 33), QRect(W - 30, 7, 25, 40), None},
            {156, QRect(10, 48, 10, H - 73), QRect(10, 40, 10, H - 60), Down},
            {157, QRect(W - 15, 48, 10, H - 73), QRect(W - 15, 40, 10, H - 58), Down},
            {158, QRect(10, H - 25, 20, 20), QRect(10, H - 25, 20, 20), None},
            {159, QRect(30, H - 15, W - 55, 10), QRect(30, H - 15, W - 40, 10), Along},
            {160, QRect(W - 25, H - 25, 20, 20), QRect(W - 25, H - 25, 20, 20), None},
        };
        // The pane's own area, inside the frame, is the pane's to paint.
        const QRect own(20, 37, W - 35, H - 52);
        for (const auto &s : shown) {
            const QImage &piece = pieces[s.piece];
            int compared = 0, wrong = 0;
            for (int y = s.area.top(); y <= s.area.bottom(); ++y)
                for (int x = s.area.left(); x <= s.area.right(); ++x) {
                    if (own.contains(x, y) || pane->childAt(x, y))
                        continue; // a switch, a control or the list lies over it
                    const int px = s.stretch == Along ? 0 : x - s.at.left();
                    const int py = s.stretch == Down ? 0 : y - s.at.top();
                    ++compared;
                    wrong += shot.pixel(x, y) != piece.pixel(px, py);
                }
            EXPECT_GT(compared, 40) << "piece " << s.piece << " is seen";
            EXPECT_EQ(wrong, 0) << "piece " << s.piece;
        }
        EXPECT_EQ(shot.pixelColor(4, H / 2), QColor(233, 233, 233)) << "outside the frame the workspace shows";
        EXPECT_EQ(shot.pixelColor(W - 2, H - 2), QColor(233, 233, 233));
    };
    const struct {
        const char *product;
        std::vector<int> toolPanes;
    } products[] = {{"/buch", {1, 2, 3, 4}}, {"/kalender", {5, 6}}};
    for (const auto &product : products) {
        SCOPED_TRACE(product.product);
        start(product.product);
        framed(strip());
        for (int n : product.toolPanes) {
            SCOPED_TRACE(n);
            QPushButton *sw = paneSwitch(n);
            ASSERT_TRUE(sw);
            click(sw);
            QWidget *shown = nullptr;
            for (QWidget *w : std::initializer_list<QWidget *>{
                     frame()->findChild<CDlgFile *>(), frame()->findChild<CDlgText *>(), frame()->findChild<CDlgLayout *>(),
                     frame()->findChild<CDlgHGB *>(), frame()->findChild<CDlgKal *>(), frame()->findChild<CDlgColor *>()})
                if (w && w->isVisible() && paneSwitch(n) && w->isAncestorOf(paneSwitch(n)))
                    shown = w;
            ASSERT_TRUE(shown) << "the pane came up";
            framed(shown);
        }
        frame()->close();
        m_app.reset();
    }
}

// A project that cannot be opened, named on the command line, is refused with
// a message box while the start picture is still up. The box outlives the
// start picture, which hides and deletes itself meanwhile; the start then
// ends, as nothing else was asked for.
TEST_F(PageStrip, AProjectRefusedAtStartIsReportedOverTheStartPicture)
{
    const QString missing = qpath("nirgends.qgb");
    qbtest::ModalDriver driver;
    bool answered = false;
    QString text;
    bool overSplash = false;
    driver.then("QMessageBox", [&](QWidget *w) {
        auto *box = static_cast<QMessageBox *>(w);
        text = box->text();
        overSplash = box->parentWidget() && box->parentWidget()->windowType() == Qt::SplashScreen;
        // Read for a while: the start picture goes meanwhile.
        QTimer::singleShot(1500, box, [box, &answered] {
            answered = true;
            box->accept();
        });
    });
    m_app = std::make_unique<CDrelmoApp>();
    EXPECT_FALSE(qb::startProgram(*m_app, {QStringLiteral("/buch"), missing}, true));
    EXPECT_TRUE(answered);
    EXPECT_FALSE(overSplash);
    EXPECT_TRUE(text.contains(QLatin1String("nirgends.qgb"))) << text.toStdString();
    QTest::qWait(600); // whatever the start left to do is done
}

// The page view's workspace tab under its title bar shows a picture, not the
// "D" its pictures were once named by. A click on it gives the page view the
// window (the panes and the strip fold away), a second brings them back; its
// arrow turns with each.
TEST_F(PageStrip, TheWorkspaceTabShowsAPictureAndFoldsThePanesAway)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    CDrelmoView *view = m_view;
    auto *tab = view->findChild<QToolButton *>(QStringLiteral("ViewButton119"));
    ASSERT_TRUE(tab);
    ASSERT_TRUE(tab->isVisible());
    EXPECT_TRUE(tab->text().isEmpty());
    ASSERT_FALSE(tab->icon().isNull());
    const QImage enlarge = tab->icon().pixmap(33, 9).toImage();
    const QSize normal = view->size();
    click(tab);
    QApplication::processEvents();
    EXPECT_GT(view->width(), normal.width());
    EXPECT_GT(view->height(), normal.height());
    const QImage back = tab->icon().pixmap(33, 9).toImage();
    EXPECT_NE(back, enlarge);
    ASSERT_TRUE(tab->isVisible());
    click(tab);
    QApplication::processEvents();
    EXPECT_LT(view->width(), frame()->width() - 100) << "the panes came back";
    EXPECT_EQ(tab->icon().pixmap(33, 9).toImage(), enlarge);
}

} // namespace
