// The order windows' rows where the user reads them: "Datenupload" names a
// waiting poster order by its size as the language names it, whatever product
// is open, and its lists grow with the window the user makes larger; the
// order wizard's summary keeps a framed canvas's frame row clear of the
// account beside it, in German and in English.
#include "ModalDriver.h"
#include "QtTestApp.h"
#include "OrderWizardWalk.h"

#include "panels/DlgRahmen.h"
#include "platform/Archive.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "transfer/LeftoverOrdersDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QCheckBox>
#include <QRadioButton>

#include <set>

namespace {

using qbtest::ModalDriver;

struct Language {
    int id;
    const char *canvas, *scrapbook; // the poster sizes LW3040 and SBP3045 as the language names them
    int country;                    // the customer's country in the address page's list
    bool net;                       // there: prices without VAT
};
const Language kLanguages[] = {{1031, "Leinwand 30x40", "Scrapbook-Poster 30x45", 0, false},
                               {2057, "Canvas 30x40", "Scrapbook poster 30x45", 2, true}};

class OrderWindowsFit : public qbtest::OrderWizardWindow {
protected:
    void TearDown() override
    {
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("language"), QString());
        OrderWizardWindow::TearDown();
    }
    // A project made by qbtool from the shipped data: `what` is its kind,
    // pictures, path and options, as the tool takes them.
    void generate(const std::string &what)
    {
        const auto made = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                      qbtest::qbtool() + " generate " + what + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.out;
    }
    // The designer started in `l`'s language with `arguments`, its orders packed under the test's folder.
    void startIn(const Language &l, const QStringList &arguments)
    {
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), l.id);
        ASSERT_NO_FATAL_FAILURE(start(arguments));
        doc().m_strWorkFolder = qpath("work");
        QDir().mkpath(doc().m_strWorkFolder);
    }
    // The envelope and frame dialog, shown, with its second choice taken; then accepted.
    void takeSecondChoice(CDlgRahmen *dlg)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
        chooseIn(dlg, dlg->ChoiceCombo(), 1);
    }
    void accept(CDlgRahmen *dlg)
    {
        auto *box = dlg->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(box);
        for (QAbstractButton *b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                clickIn(dlg, b);
    }
    // The order wizard from its first page to the summary, the customer's
    // country chosen as `l` has it.
    static void summaryFrom(CBestellen &sheet, const Language &l)
    {
        auto *land = sheet.GetActivePage()->findChild<QComboBox *>(QStringLiteral("1015"));
        ASSERT_TRUE(land);
        chooseIn(&sheet, land, l.country);
        ASSERT_NO_FATAL_FAILURE(walkToSummary(sheet));
    }
    // An order packed earlier and never sent, as its folder holds it: its
    // description, and its packed project of `extension` holding `head`.
    void placeWaiting(const QString &number, int pid, const char *pages, const char *extension, const QByteArray &head)
    {
        doc().m_strWorkFolder = qpath("work");
        const QString folder = doc().OrderFolder() + QLatin1Char('/') + number;
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile description(folder + QLatin1Char('/') + number + QStringLiteral(".qbu"));
        ASSERT_TRUE(description.open(QIODevice::WriteOnly));
        description.write(QStringLiteral("PID %1\r\nVER 2.5.0\r\nPAG %2\r\nKVN Anna\r\nKNN Bauer\r\nKPL 10115\r\nKOR Berlin\r\n"
                                         "KLA Deutschland\r\nKVA 0")
                              .arg(pid)
                              .arg(QLatin1String(pages))
                              .toLatin1());
        QFile packed(folder + QLatin1Char('/') + number + QLatin1String(extension));
        ASSERT_TRUE(packed.open(QIODevice::WriteOnly));
        packed.write(head);
    }
    // A poster order: its packed project's head is not read.
    void placePosterOrder(const QString &number, const char *sizeCode, int kind)
    {
        placeWaiting(number, kind, sizeCode, ".qpb", QByteArray(64, '\0'));
    }
    // A book, calendar or card order, its packed project's head naming the
    // format as the formats file does.
    void placeOrder(const QString &number, int pid, const char *pages, const char *extension, const char *formatName)
    {
        qb::Archive head;
        head.writeString(QStringLiteral("2.5.0"));
        for (int i = 0; i < 4; ++i)
            head.writeInt32(0);
        head.writeString(QString::fromUtf8(formatName));
        placeWaiting(number, pid, pages, extension, head.data());
    }
    // "Datenupload" opened from the menu, `look` run on its window, which is then closed.
    void inTheUploadWindow(const std::function<void(CLeftoverOrdersDialog &)> &look)
    {
        ModalDriver driver;
        driver.then("CDialog_HTTP", [&](QWidget *w) {
            const auto close = qScopeGuard([w] { static_cast<QDialog *>(w)->reject(); });
            auto *dialog = dynamic_cast<CLeftoverOrdersDialog *>(w);
            ASSERT_TRUE(dialog);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
            look(*dialog);
        });
        chooseMenuCommand(ID_UPLOAD);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.seen.isEmpty() && driver.steps.empty(); }, 10000));
    }
};

// With a book open, the poster orders waiting are named by their kind and
// size in the interface's language, not by the codes the shop reads.
TEST_F(OrderWindowsFit, APosterOrderIsNamedBySizeWhenAnotherProductIsOpen)
{
    for (const Language &l : kLanguages) {
        SCOPED_TRACE(l.id);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), l.id);
        ASSERT_NO_FATAL_FAILURE(start("/buch"));
        QDir(qpath("work")).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(placePosterOrder(QStringLiteral("4720"), "LW3040", 22));
        ASSERT_NO_FATAL_FAILURE(placePosterOrder(QStringLiteral("4721"), "SBP3045", 87));
        doc().SetModifiedFlag(false);
        QStringList rows;
        ASSERT_NO_FATAL_FAILURE(inTheUploadWindow([&](CLeftoverOrdersDialog &d) {
            for (int i = 0; i < d.OrderList()->count(); ++i)
                rows << d.OrderList()->item(i)->text();
        }));
        ASSERT_EQ(rows.size(), 2) << rows.join('|').toStdString();
        EXPECT_TRUE(rows[0].startsWith(QStringLiteral("4720 ")) && rows[0].contains(QString::fromUtf8(l.canvas)))
            << rows[0].toStdString();
        EXPECT_TRUE(rows[1].startsWith(QStringLiteral("4721 ")) && rows[1].contains(QString::fromUtf8(l.scrapbook)))
            << rows[1].toStdString();
        for (const QString &row : rows) {
            EXPECT_FALSE(row.contains(QStringLiteral("LW3040")) || row.contains(QStringLiteral("SBP3045")))
                << row.toStdString();
        }
        frame()->close();
        m_app.reset();
    }
}

// With a poster open, the book, calendar and card orders waiting are named as
// the interface's language names their formats, with their pages or pieces,
// never by the names the formats file gives them (a pocket book's is
// "pocket", the others' German); each row stands whole in the list.
TEST_F(OrderWindowsFit, OrdersOfOtherProductsAreNamedInTheLanguage)
{
    const struct {
        int language;
        const char *book, *calendar, *cards;
    } cases[] = {{1031, "Pocketbuch 15x15 (24 Seiten)", "Wandkalender A4 Hochformat", "Klappkarte quadratisch 14,5x14,5 (10 Stück)"},
                 {2057, "Pocket book 15x15 (24 pages)", "Wall calendar A4 portrait", "Folded card square 14.5x14.5 (10 pcs.)"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), c.language);
        ASSERT_NO_FATAL_FAILURE(start("/poster"));
        QDir(qpath("work")).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(placeOrder(QStringLiteral("AB-32400-7101"), 1014, "24", ".qgb", "pocket"));
        ASSERT_NO_FATAL_FAILURE(placeOrder(QStringLiteral("AB-32400-7102"), 2001, "12", ".qka", "Wandkalender A4 Hochformat"));
        ASSERT_NO_FATAL_FAILURE(
            placeOrder(QStringLiteral("AB-32400-7103"), 4003, "10", ".qkr", "Klappkarte quadratisch 14,5x14,5"));
        doc().SetModifiedFlag(false);
        QStringList rows;
        std::vector<int> cut;
        ASSERT_NO_FATAL_FAILURE(inTheUploadWindow([&](CLeftoverOrdersDialog &d) {
            QListWidget *orders = d.OrderList();
            const QFontMetrics metrics(orders->font());
            const int reach = orders->viewport()->width() + orders->horizontalScrollBar()->maximum();
            for (int i = 0; i < orders->count(); ++i) {
                QListWidgetItem *item = orders->item(i);
                rows << item->text();
                const QRect row = orders->visualItemRect(item);
                // The row's text beside its icon, and the list reaching the row's end.
                const int needed = metrics.horizontalAdvance(item->text()) + orders->iconSize().width();
                if (row.width() < needed || reach < row.width() || row.height() >= 2 * metrics.height())
                    cut.push_back(i);
            }
        }));
        ASSERT_EQ(rows.size(), 3) << rows.join('|').toStdString();
        const char *const wanted[] = {c.book, c.calendar, c.cards};
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(rows[i].contains(QStringLiteral(" – %1 ").arg(QString::fromUtf8(wanted[i])))) << rows[i].toStdString();
        EXPECT_FALSE(rows.join('|').contains(QStringLiteral("pocket"))) << rows.join('|').toStdString();
        EXPECT_TRUE(cut.empty()) << "rows cut: " << cut.size() << " of " << rows.join('|').toStdString();
        frame()->close();
        m_app.reset();
    }
}

// The window opens as wide as an order's row needs, as far as the screen
// has room, and is made larger at its size grip: both lists grow with it.
TEST_F(OrderWindowsFit, TheUploadListsGrowWithTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    QDir(qpath("work")).removeRecursively();
    ASSERT_NO_FATAL_FAILURE(placePosterOrder(QStringLiteral("AB-32400-7096"), "LW3040", 22));
    doc().SetModifiedFlag(false);
    QSize before, after, selectionBefore, selectionAfter;
    int sideways = -1, rowWidth = 0, opened = 0, room = 0;
    QRect ordersArea, selectionArea, window;
    const QPoint by(30, 80);
    ASSERT_NO_FATAL_FAILURE(inTheUploadWindow([&](CLeftoverOrdersDialog &d) {
        QListWidget *orders = d.OrderList();
        ASSERT_EQ(orders->count(), 1);
        opened = d.width();
        room = d.screen()->availableGeometry().width();
        sideways = orders->horizontalScrollBar()->maximum();
        before = orders->size();
        selectionBefore = d.SelectionList()->size();
        rowWidth = QFontMetrics(orders->font()).horizontalAdvance(orders->item(0)->text());
        auto *grip = d.findChild<QSizeGrip *>();
        ASSERT_TRUE(grip && grip->isVisible()) << "the window has a size grip";
        // Dragged to the right and down a few pixels a step, the button held:
        // the window's corner follows the pointer.
        const QPoint from = d.mapFromGlobal(grip->mapToGlobal(grip->rect().center()));
        QTest::mousePress(d.windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
        const int steps = 20;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(d.windowHandle(), from + by * i / steps, 10);
        QTest::mouseRelease(d.windowHandle(), Qt::LeftButton, Qt::NoModifier, from + by, 10);
        QTest::qWait(50);
        after = orders->size();
        selectionAfter = d.SelectionList()->size();
        ordersArea = orders->geometry();
        selectionArea = d.SelectionList()->geometry();
        window = d.rect();
    }));
    // Opened: the row whole in the list, or the window as wide as the screen lets it be.
    EXPECT_TRUE(sideways == 0 || opened >= room * 9 / 10 - 2)
        << "a row " << rowWidth << " px wide in a window " << opened << " px wide, on a screen " << room << " px wide";
    EXPECT_GE(before.width(), qMin(rowWidth, (room * 9 / 10 - 312) / 2));
    // Made larger: each list takes half the width and all the height added.
    EXPECT_GE(after.width(), before.width() + by.x() / 2 - 2) << before.width() << " -> " << after.width();
    EXPECT_GE(selectionAfter.width(), selectionBefore.width() + by.x() / 2 - 2);
    EXPECT_GE(after.height(), before.height() + by.y() - 2) << before.height() << " -> " << after.height();
    EXPECT_EQ(selectionAfter.height(), after.height());
    EXPECT_FALSE(ordersArea.intersects(selectionArea));
    EXPECT_TRUE(window.contains(ordersArea) && window.contains(selectionArea));
}

// A canvas ordered with a frame: on the summary page the frame's row,
// "Rahmen Schwarz (1 Stück): …", keeps to its column beside the account's and
// shows whole; the product line closes the size without a space; a customer
// in Switzerland, who pays no VAT, is told here too that the prices are net.
TEST_F(OrderWindowsFit, TheSummarysFrameRowKeepsClearOfTheAccount)
{
    const QString pictures = qbtest::makePictures(qpath("bilder"), 1);
    const QString project = qpath("Leinwand.pos");
    ASSERT_NO_FATAL_FAILURE(generate("poster " + qbtest::shellQuote((pictures + QStringLiteral("/bild00.jpg")).toStdString()) +
                                     " " + qbtest::shellQuote(project.toStdString()) + " --format LW3040"));
    rememberAddress();
    for (const Language &l : kLanguages) {
        SCOPED_TRACE(l.id);
        ASSERT_NO_FATAL_FAILURE(startIn(l, QStringList{project}));
        ModalDriver driver;
        driver.then("CDlgRahmen", [&](QWidget *w) {
            auto *dlg = static_cast<CDlgRahmen *>(w);
            ASSERT_NO_FATAL_FAILURE(takeSecondChoice(dlg));
            ASSERT_NO_FATAL_FAILURE(accept(dlg));
        });
        QString option, product, netNote;
        std::vector<std::pair<int, QRect>> account;
        QRect optionArea;
        bool whole = false;
        const auto walk = [&](CBestellen &sheet) {
            ASSERT_NO_FATAL_FAILURE(summaryFrom(sheet, l));
            QWidget *page = sheet.GetActivePage();
            if (auto *note = page->findChild<QLabel *>(QStringLiteral("1329")); note && note->isVisible()) {
                netNote = note->text();
                account.emplace_back(1329, note->geometry());
            }
            if (auto *line = page->findChild<QLabel *>(QStringLiteral("1176")))
                product = line->text();
            auto *row = page->findChild<QLabel *>(QStringLiteral("1196"));
            ASSERT_TRUE(row && row->isVisible());
            option = row->text();
            optionArea = row->geometry();
            // The whole text fits the row's place as the label lays it out.
            const QRect room = row->contentsRect();
            const QRect needed = QFontMetrics(row->font()).boundingRect(
                room, int(row->alignment()) | (row->wordWrap() ? Qt::TextWordWrap : 0), option);
            whole = room.contains(needed);
            for (int id : {1172, 1322, 1323, 1324, 1325, 1326, 1327, 1328})
                if (auto *w = page->findChild<QWidget *>(QString::number(id)); w && w->isVisible())
                    account.emplace_back(id, w->geometry());
        };
        ASSERT_TRUE(inTheOrderWizard(driver, walk, 120000));
        EXPECT_TRUE(driver.saw("CDlgRahmen"));
        // The size in the product line, closed without a space before ")".
        EXPECT_TRUE(product.endsWith(QStringLiteral("(30 cm x 40 cm)"))) << product.toStdString();
        EXPECT_TRUE(option.contains(QLatin1String(": "))) << option.toStdString();
        EXPECT_TRUE(whole) << option.toStdString() << " in " << optionArea.width() << " px";
        // Net prices are called net here as on the price page, clear of the rows.
        EXPECT_EQ(netNote, l.net ? doc().m_pTexts->Text(TextKey::Bestellen3Net) : QString());
        EXPECT_EQ(account.size(), l.net ? 9u : 8u);
        for (const auto &[id, area] : account)
            EXPECT_FALSE(area.intersects(optionArea)) << option.toStdString() << " runs into " << id;
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

// Every label of the order wizard's pages shows its whole text in its place,
// in German and in English: a text cut at its label's edge ("Customer
// number" without its colon) reads as another word.
TEST_F(OrderWindowsFit, EveryLabelOfTheWizardsPagesShowsItsWholeText)
{
    rememberAddress();
    qb::Profile::writeString(QStringLiteral("Bestellung"), QStringLiteral("KundenNr"), QStringLiteral("123456789"));
    for (const Language &l : kLanguages) {
        SCOPED_TRACE(l.id);
        ASSERT_NO_FATAL_FAILURE(startIn(l, QStringList{QStringLiteral("/buch")}));
        ModalDriver driver;
        QStringList cut;
        std::set<int> pagesSeen;
        const auto look = [&](CWizardSheet &sheet) {
            QWidget *page = sheet.GetActivePage();
            pagesSeen.insert(sheet.GetActiveIndex());
            for (QLabel *label : page->findChildren<QLabel *>()) {
                if (!label->isVisible() || label->text().isEmpty() || label->wordWrap() ||
                    label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()))
                    continue;
                const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
                if (needed > label->contentsRect().width())
                    cut << QStringLiteral("page %1, %2 \"%3\": %4 px in %5 px")
                               .arg(sheet.GetActiveIndex())
                               .arg(label->objectName(), label->text())
                               .arg(needed)
                               .arg(label->contentsRect().width());
            }
            // Boxes and choices: the square or circle and the whole text.
            for (QAbstractButton *b : page->findChildren<QAbstractButton *>()) {
                if (!b->isVisible() || b->text().isEmpty() ||
                    !(qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)))
                    continue;
                if (b->sizeHint().width() > b->width())
                    cut << QStringLiteral("page %1, box %2 \"%3\": %4 px in %5 px")
                               .arg(sheet.GetActiveIndex())
                               .arg(b->objectName(), b->text())
                               .arg(b->sizeHint().width())
                               .arg(b->width());
            }
        };
        const auto walk = [&](CBestellen &sheet) {
            for (int i = 0; i < 3 && sheet.GetActiveIndex() < 1; ++i)
                next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 1) << "the address page";
            look(sheet);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 2) << "the payment page";
            ASSERT_NO_FATAL_FAILURE(fillPayment(sheet));
            look(sheet);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 3) << "the price page" << m_messages.join(QLatin1Char('|')).toStdString();
            look(sheet);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 4) << "the summary page";
            look(sheet);
            ASSERT_NO_FATAL_FAILURE(tickTerms(sheet));
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 5) << "the order-files page";
            look(sheet);
        };
        ASSERT_TRUE(inTheOrderWizard(driver, walk, 120000));
        EXPECT_EQ(pagesSeen, (std::set<int>{1, 2, 3, 4, 5}));
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

// The envelope dialog before the order comes before the customer's country is
// known: it shows the catalogue's price and says that it includes VAT. The
// summary then shows the same price to a customer in Germany, and to one in
// the United Kingdom, who pays no VAT, a smaller one that it calls net.
TEST_F(OrderWindowsFit, TheEnvelopeDialogSaysItsPriceIsGross)
{
    const QString pictures = qbtest::makePictures(qpath("bilder"), 4);
    const QString project = qpath("Karten.qkr");
    ASSERT_NO_FATAL_FAILURE(generate("cards " + qbtest::shellQuote(pictures.toStdString()) + " " +
                                     qbtest::shellQuote(project.toStdString()) + " --format KKA6H"));
    rememberAddress();
    for (const Language &l : kLanguages) {
        SCOPED_TRACE(l.id);
        ASSERT_NO_FATAL_FAILURE(startIn(l, QStringList{project}));
        ModalDriver driver;
        QString price, note;
        bool noteShown = false;
        driver.then("CDlgRahmen", [&](QWidget *w) {
            auto *dlg = static_cast<CDlgRahmen *>(w);
            ASSERT_NO_FATAL_FAILURE(takeSecondChoice(dlg));
            price = dlg->PriceLabel()->isVisible() ? dlg->PriceLabel()->text() : QString();
            for (QLabel *label : dlg->findChildren<QLabel *>())
                if (label->isVisible() && label->text() == doc().m_pTexts->Text(TextKey::DlgRahmenGross)) {
                    noteShown = true;
                    note = label->text();
                }
            ASSERT_NO_FATAL_FAILURE(accept(dlg));
        });
        QString option, netNote;
        const auto walk = [&](CBestellen &sheet) {
            ASSERT_NO_FATAL_FAILURE(summaryFrom(sheet, l));
            QWidget *page = sheet.GetActivePage();
            if (auto *row = page->findChild<QLabel *>(QStringLiteral("1196")); row && row->isVisible())
                option = row->text();
            if (auto *n = page->findChild<QLabel *>(QStringLiteral("1329")); n && n->isVisible())
                netNote = n->text();
        };
        ASSERT_TRUE(inTheOrderWizard(driver, walk, 120000));
        ASSERT_TRUE(driver.saw("CDlgRahmen"));
        ASSERT_FALSE(price.isEmpty());
        EXPECT_TRUE(noteShown) << "the dialog says its price includes VAT";
        EXPECT_FALSE(note.isEmpty());
        ASSERT_FALSE(option.isEmpty());
        // Gross in the dialog: the German customer's summary shows that price,
        // the British customer's a net one, called so.
        EXPECT_EQ(option.endsWith(QLatin1String(": ") + price), !l.net) << option.toStdString() << " / " << price.toStdString();
        EXPECT_EQ(netNote.isEmpty(), !l.net);
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

} // namespace
