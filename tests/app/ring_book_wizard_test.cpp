// Ring-bound books as a user makes and orders them in the running designer:
// - the designer started for a book with its wizard: a ring-bound book made,
//   ordered offline from the wizard's last page, and the wizard that comes up
//   again after it run for other ring-bound books of other pictures. Each
//   run's preview and order hold its own book, made from its own choices, and
//   nothing of the earlier one; the captions, drawn whole, are not named as
//   not fitting when the order is packed;
// - "Bestellen" on the last page when the shop cannot be reached leaves the
//   user on the last page with the chosen pictures and typed captions;
// - the page view's header counts a ring-bound book's pages as the strip and
//   the order do.
#include "ClosedShop.h"
#include "OrderWizardWalk.h"
#include "WizardWindows.h"

#include "app/ProgramSeams.h"

#include "order/Cart.h"
#include "order/OrderWizard.h"
#include "order/ShopRequest.h"
#include "platform/CommandTarget.h"
#include "platform/FileDialog.h"
#include "wizards/BookWizard.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTcpServer>
#include <QTimer>

namespace {

using qbtest::clickInSheet;

// Reads the packed book project of an order archive and prints each page's
// rectangle as "page left,top,right,bottom", one page a line, then the MD5 of
// each picture the archive carries as "picture <md5>".
const char *const kPacked = R"(
import hashlib, sys, zipfile
from packed_project import Packed
z = zipfile.ZipFile(sys.argv[1])
r = Packed(z.read([n for n in z.namelist() if n.endswith('.qgb')][0]))
n = r.head()
r.book_head()
for i in range(n + 1):
    r.string(); r.i32(); r.string(); r.string(); r.i32()
    print('page %d,%d,%d,%d' % r.take('iiii'))
    r.typed()
    for _ in range(r.i32()): r.obj()
assert r.p == len(r.d), 'bytes left over'
for n in z.namelist():
    if n.lower().endswith('.jpg'):
        print('picture', hashlib.md5(z.read(n)).hexdigest())
)";

using qbtest::ModalDriver;

class RingBooks : public qbtest::OrderWizardWindow {
protected:
    // `count` photos "<stem>00.jpg" on in a folder of their own.
    QString photos(const char *stem, int count)
    {
        const QString folder = qpath(stem);
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            QImage img(400, 300, QImage::Format_RGB32);
            img.fill(QColor::fromHsv((i * 25) % 360, 160, 210));
            img.save(QStringLiteral("%1/%2%3.jpg").arg(folder, QLatin1String(stem)).arg(i, 2, 10, QLatin1Char('0')));
        }
        return folder;
    }
    // Text typed on the sheet's window, key by key.
    static void typeIn(CWizardSheet &sheet, const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(sheet.windowHandle(), c.toLatin1());
    }
    // The format's row of the wizard's format list clicked.
    void chooseFormat(CAssisten_Buch &sheet, const char *code)
    {
        qbtest::chooseFormatRow(sheet, sheet.FormatPage()->m_pNormal, doc(), code);
    }
    // A ring book's way through the wizard to its last page: the format, the
    // folder typed into the picture page's folder line (Return), every
    // picture of it chosen, captions from the file names, and on the caption
    // page the second page's caption typed.
    void toLastPage(CAssisten_Buch &sheet, const char *code, const QString &folder, int count, const QString &caption)
    {
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
        ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, code));
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        if (pictures.m_pFolderEdit->text() != folder) {
            clickInSheet(sheet, pictures.m_pFolderEdit);
            QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            typeIn(sheet, folder);
            QTest::keyClick(sheet.windowHandle(), Qt::Key_Return);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 30000));
        ASSERT_EQ(pictures.m_pFolderList->count(), count);
        clickInSheet(sheet, pictures.m_pPane->m_pAddAll);
        ASSERT_EQ(pictures.m_pChosenList->count(), count);
        clickInSheet(sheet, pictures.m_pCcFileNames, QPoint(7, pictures.m_pCcFileNames->height() / 2));
        ASSERT_TRUE(pictures.m_pCcFileNames->isChecked());
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCaptionPage) << m_messages.join('|').toStdString();
        CAssistent_Buch35 &captions = *sheet.CaptionPage();
        QPushButton *forward = nullptr;
        for (QPushButton *b : captions.findChildren<QPushButton *>())
            if (b->text() == QLatin1String(">"))
                forward = b;
        ASSERT_TRUE(forward);
        clickInSheet(sheet, forward);
        clickInSheet(sheet, captions.m_pCaption);
        QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        typeIn(sheet, caption);
        ASSERT_EQ(captions.m_pCaption->text(), caption);
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
    }
    // The last page double-clicked with the right button where it shows
    // nothing, which offers the offline order, and that order clicked: the
    // order wizard walked to its packed order, the order kept to send later
    // ("Später senden", a place chosen in the file dialog) and "Fertigstellen"
    // clicked. What the packed archive holds: its pages' rectangles ("page
    // l,t,r,b") and its pictures' MD5 sums ("picture <md5>").
    QStringList orderOffline(CAssisten_Buch &sheet, ModalDriver &driver)
    {
        QStringList packed;
        CAssistent_Buch4 &last = *sheet.LastPage();
        EXPECT_TRUE(qbtest::rightDoubleClickLastPage(sheet, 5)) << "a bare point of the last page";
        EXPECT_TRUE(QTest::qWaitFor([&] { return last.m_pOffline->isVisible(); }, 2000));
        bool walked = false;
        // The order wizard comes before any window the driver waits for later.
        driver.steps.emplace_front(QStringLiteral("CBestellen"), [&](QWidget *w) {
            auto &order = *static_cast<CBestellen *>(w);
            auto end = qScopeGuard([&] {
                walked = true;
                if (!order.IsEnded())
                    order.EndSheet(CWizardSheet::kResultCancel);
            });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&order));
            ASSERT_NO_FATAL_FAILURE(walkToOrderFiles(order));
            next(order);
            ASSERT_EQ(order.GetActiveIndex(), 6) << "the hand-over page " << m_messages.join('|').toStdString();
            const QString archive = order.m_pPage5->m_strOrderPath;
            const auto read = qbtest::runPackedReader(kPacked, qbtest::shellQuote(archive.toStdString()) + " 2>&1");
            EXPECT_EQ(read.exitCode, 0) << read.out;
            packed = QString::fromStdString(read.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const QString later = qpath("spaeter/" + std::to_string(++m_nOrders));
            QDir().mkpath(QFileInfo(later).path());
            qb::setFileDialogHandler([later](const qb::FileDialogRequest &) { return later; });
            clickIn(&order, order.GetActivePage()->findChild<QPushButton *>(QStringLiteral("1200")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return order.GetActiveIndex() == 7; }, 10000))
                << m_messages.join('|').toStdString();
            QPushButton *finish = order.Button(CWizardSheet::kIdFinish);
            ASSERT_TRUE(finish && finish->isVisible()) << "Fertigstellen";
            clickIn(&order, finish);
            EXPECT_TRUE(QTest::qWaitFor([&] { return order.IsEnded(); }, 5000));
        });
        if (last.m_pOffline->isVisible())
            clickInSheet(sheet, last.m_pOffline);
        EXPECT_TRUE(QTest::qWaitFor([&] { return walked; }, 120000)) << driver.seen.join(',').toStdString();
        return packed;
    }
    // The lines of a packed order that begin with `kind`, without it.
    static QStringList linesOf(const QStringList &packed, const char *kind)
    {
        QStringList out;
        for (const QString &l : packed)
            if (l.startsWith(QLatin1String(kind) + QLatin1Char(' ')))
                out << l.mid(int(strlen(kind)) + 1);
        return out;
    }
    // The MD5 sums of the photos of a folder.
    static QStringList sumsOf(const QString &folder)
    {
        QStringList sums;
        for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files)) {
            QFile file(f.filePath());
            if (file.open(QIODevice::ReadOnly))
                sums << QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
        }
        sums.sort();
        return sums;
    }
    int m_nOrders = 0;
    // What the pages of the book hold: the photos' file names, the texts.
    QStringList photosOfBook() const
    {
        QStringList names;
        for (int n = 0; n <= doc().m_nPageCount && n < int(doc().m_pages.size()); ++n)
            for (const CPictureObj *o : doc().m_pages[size_t(n)]->Objects())
                if (!o->m_bText && !o->m_strPicturePath.isEmpty())
                    names << QFileInfo(o->m_strPicturePath).fileName();
        return names;
    }
    QStringList textsOfBook() const
    {
        QStringList texts;
        for (int n = 0; n <= doc().m_nPageCount && n < int(doc().m_pages.size()); ++n)
            for (const CPictureObj *o : doc().m_pages[size_t(n)]->Objects())
                if (o->m_bText)
                    texts << o->m_strText;
        return texts;
    }
    static int countWith(const QStringList &list, const char *part)
    {
        int n = 0;
        for (const QString &s : list)
            n += s.contains(QLatin1String(part));
        return n;
    }
};

// First start for a book, "Ringbuch Kreativ 15x10" of 11 pictures ordered
// offline; the wizard comes again, and "Ringbuch Kreativ A3 Querformat" of 14
// other pictures is previewed and ordered; then the ring book 15x10 once more.
TEST_F(RingBooks, ANewRunMakesItsOwnBook)
{
    rememberAddress();
    const QString first = photos("alt", 11), second = photos("neu", 14), third = photos("dritt", 12);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), first);
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
    // The question whether to order texts that do not fit their frames is
    // answered yes (and kept), so the order is packed all the same; other
    // questions no. Installed once the program has put up its own answers.
    QStringList cutTextQuestions;
    const auto answer = [&] {
        qb::setMessageHandler([&](const qb::MsgRequest &r) {
            m_messages << r.text;
            const QString cut = doc().m_pTexts->Text(TextKey::MessagesPackTextsCut).section(QLatin1Char(':'), 0, 0);
            if (r.text.startsWith(cut)) {
                cutTextQuestions << r.text;
                return qb::MsgResult::Yes;
            }
            return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::No
                                                                                                 : qb::MsgResult::Ok;
        });
    };
    ModalDriver driver;
    QStringList firstOrder, secondOrder, thirdOrder, previewPhotos, previewTexts;
    QString previewCode;
    int runs = 0;
    // One run of the wizard: counted, and its sheet ended should the run stop
    // before the wizard does.
    const auto wizardRun = [&runs](std::function<void(CAssisten_Buch &)> body) {
        return [&runs, body](QWidget *w) {
            auto &sheet = *static_cast<CAssisten_Buch *>(w);
            ++runs;
            auto end = qScopeGuard([&] {
                if (!sheet.IsEnded())
                    sheet.EndSheet(CWizardSheet::kResultCancel);
            });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
            body(sheet);
        };
    };
    driver.then("CAssisten_Buch", wizardRun([&](CAssisten_Buch &sheet) {
        answer();
        doc().m_strWorkFolder = qpath("work");
        QDir().mkpath(doc().m_strWorkFolder);
        ASSERT_NO_FATAL_FAILURE(toLastPage(sheet, "CC", first, 11, QStringLiteral("Am See")));
        firstOrder = orderOffline(sheet, driver);
    }));
    driver.then("CAssisten_Buch", wizardRun([&](CAssisten_Buch &sheet) {
        ASSERT_NO_FATAL_FAILURE(toLastPage(sheet, "CCG", second, 14, QStringLiteral("Im Wald")));
        bool previewed = false;
        driver.steps.emplace_front(QStringLiteral("CVorschau"), [&](QWidget *p) {
            previewCode = doc().m_formats[doc().m_nFormat].m_strCode;
            previewPhotos = photosOfBook();
            previewTexts = textsOfBook();
            previewed = true;
            static_cast<QDialog *>(p)->reject();
        });
        clickInSheet(sheet, sheet.LastPage()->m_pPreviewButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return previewed; }, 60000)) << driver.seen.join(',').toStdString();
        secondOrder = orderOffline(sheet, driver);
    }));
    driver.then("CAssisten_Buch", wizardRun([&](CAssisten_Buch &sheet) {
        ASSERT_NO_FATAL_FAILURE(toLastPage(sheet, "CC", third, 12, QStringLiteral("Am Berg")));
        thirdOrder = orderOffline(sheet, driver);
    }));
    // The fourth run is left at once.
    driver.then("CAssisten_Buch", [&](QWidget *w) {
        ++runs;
        static_cast<CWizardSheet *>(w)->EndSheet(CWizardSheet::kResultCancel);
    });
    m_app = std::make_unique<CDrelmoApp>();
    ASSERT_TRUE(qb::startProgram(*m_app, {QStringLiteral("/buch")}, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 4; }, 400000)) << driver.seen.join(',').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, 10000));

    EXPECT_EQ(cutTextQuestions, QStringList()) << "the captions are drawn whole and fit";
    // What the "Vorschau" of the second run showed: its format, its 14 photos and its caption.
    EXPECT_EQ(previewCode, QStringLiteral("CCG"));
    EXPECT_EQ(countWith(previewPhotos, "neu"), 14) << previewPhotos.join(' ').toStdString();
    EXPECT_EQ(countWith(previewPhotos, "alt"), 0) << previewPhotos.join(' ').toStdString();
    EXPECT_TRUE(previewTexts.contains(QStringLiteral("Im Wald"))) << previewTexts.join('|').toStdString();
    EXPECT_FALSE(previewTexts.contains(QStringLiteral("Am See"))) << previewTexts.join('|').toStdString();
    // What the orders packed: each its own run's photos, and pages of its
    // book's own size (the order's page rectangle is 20 units short of it on
    // the right and at the bottom).
    const struct {
        const char *code;
        const QStringList &order;
        QString folder;
        int leaves;
    } orders[] = {{"CC", firstOrder, first, 36}, {"CCG", secondOrder, second, 14}, {"CC", thirdOrder, third, 36}};
    for (const auto &o : orders) {
        SCOPED_TRACE(o.folder.toStdString());
        QStringList pictures = linesOf(o.order, "picture");
        pictures.sort();
        EXPECT_EQ(pictures, sumsOf(o.folder)) << o.order.join(' ').toStdString();
        const FormatRecord &f = doc().m_formats[qbtest::formatWithCode(doc(), o.code)];
        const QString leaf = QStringLiteral("0,0,%1,%2").arg(f.m_nPageWidth - 20).arg(f.m_nPageHeight - 20);
        EXPECT_EQ(linesOf(o.order, "page"), QStringList(o.leaves, leaf));
    }
    // The orders are not left waiting to be sent when the program closes.
    QDir(doc().OrderFolder()).removeRecursively();
    doc().SetModifiedFlag(false);
}

// "Bestellen" on the last page of a ring-bound book while the shop cannot be
// reached: the user is told, and stays on the last page with the pictures
// chosen and the caption typed; the book's preview shows them.
TEST_F(RingBooks, AFailedCartKeepsTheUserOnTheLastPage)
{
    ASSERT_TRUE(qbtest::useClosedShop(qpath("shop.ini")));
    const auto resetShop = qScopeGuard([] { Shop::CurrentConfig(true); });
    DeleteCart();
    const QString folder = photos("fotos", 3);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    // Start the wizard again: yes; save the untouched project first: no.
    qb::setMessageHandler([this](const qb::MsgRequest &r) {
        m_messages << r.text;
        if (r.buttons != qb::MsgButtons::YesNo)
            return qb::MsgResult::Ok;
        return r.text == doc().m_pTexts->Text(TextKey::MessagesStrings11) ? qb::MsgResult::No : qb::MsgResult::Yes;
    });
    ModalDriver driver;
    bool walked = false;
    driver.then("CAssisten_Buch", [&](QWidget *w) {
        auto &sheet = *static_cast<CAssisten_Buch *>(w);
        auto end = qScopeGuard([&] {
            walked = true;
            if (!sheet.IsEnded())
                sheet.EndSheet(CWizardSheet::kResultCancel);
        });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        ASSERT_NO_FATAL_FAILURE(toLastPage(sheet, "CC", folder, 3, QStringLiteral("Am See")));
        const qsizetype said = m_messages.size();
        clickInSheet(sheet, sheet.LastPage()->m_pOrder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages.size() > said || sheet.IsEnded(); }, 60000));
        QTest::qWait(100);
        EXPECT_GT(m_messages.size(), said) << "the user is told that the shop cannot be reached";
        ASSERT_FALSE(sheet.IsEnded()) << "the wizard ended: " << m_messages.mid(said).join('|').toStdString();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
        EXPECT_EQ(sheet.PicturePage()->m_pChosenList->count(), 3);
        EXPECT_EQ(sheet.CaptionPage()->m_choices.m_astrCaptions[1], QStringLiteral("Am See"));
        // The book made for the cart is what the preview shows.
        bool previewed = false;
        QStringList shown;
        driver.then("CVorschau", [&](QWidget *p) {
            shown = textsOfBook();
            previewed = true;
            static_cast<QDialog *>(p)->reject();
        });
        clickInSheet(sheet, sheet.LastPage()->m_pPreviewButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return previewed; }, 30000)) << driver.seen.join(',').toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Am See"))) << shown.join('|').toStdString();
        EXPECT_EQ(countWith(photosOfBook(), "fotos"), 3);
    });
    chooseMenuCommand(ID_WIZARD);
    ASSERT_TRUE(QTest::qWaitFor([&] { return walked; }, 120000)) << driver.seen.join(',').toStdString();
    QTest::qWait(50);
    doc().SetModifiedFlag(false);
}

// The page view's header names a book with its pages as the page strip, the
// order and the catalogue count them: a ring-bound book its leaves.
TEST_F(RingBooks, TheHeaderCountsTheBooksPages)
{
    const struct {
        const char *code;
        bool ringBound;
    } rows[] = {{"CC", true}, {"FBA4H", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        const QString project = generateBook(row.code);
        ASSERT_FALSE(project.isEmpty());
        ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
        ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(row.code));
        if (row.ringBound) {
            ASSERT_EQ(doc().m_nPageCount, 35) << "the ring-bound book's 36 leaves";
        }
        // A ring-bound book's leaves one a slot; another book's inner pages two a spread.
        const int pages = row.ringBound ? 36 : 2 * doc().m_nPageCount - 2;
        // What the view draws in its header.
        EXPECT_EQ(m_view->SummaryText(), QStringLiteral("%1, %2 %3")
                                             .arg(doc().FormatName(doc().m_nFormat))
                                             .arg(pages)
                                             .arg(doc().m_pTexts->Text(TextKey::MainText39)));
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

// The designer started for a book in English with the wizard off; the wizard
// opened from the menu while the program's loop runs, a ring-bound book of 5
// pictures made and ordered offline ("Später senden"). The wizard comes again
// (its questions answered: start again, do not save), and "Quit the program"
// is clicked on its first page: the order still waiting is offered for
// sending (declined twice), the wizard ends, and the program's run ends by
// itself with 0, no window left; the order stays in the order folder.
TEST_F(RingBooks, QuitFromTheWizardThatComesAgainAfterItsOrderEndsTheProgram)
{
    rememberAddress();
    const QString folder = photos("fotos", 5);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 2057));
    ModalDriver driver;
    bool ordered = false, clicked = false, endedByClick = false, giveUp = false;
    QString orderFolder;
    QStringList waitingAtQuit, seenBeforeQuit;
    driver.then("CAssisten_Buch", [&](QWidget *w) {
        auto &sheet = *static_cast<CAssisten_Buch *>(w);
        auto end = qScopeGuard([&] {
            if (!sheet.IsEnded())
                sheet.EndSheet(CWizardSheet::kResultCancel);
            giveUp = !ordered;
        });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        doc().m_strWorkFolder = qpath("work");
        QDir().mkpath(doc().m_strWorkFolder);
        ASSERT_NO_FATAL_FAILURE(toLastPage(sheet, "CC", folder, 5, QStringLiteral("Am See")));
        ASSERT_FALSE(orderOffline(sheet, driver).isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.IsEnded(); }, 10000)) << "the order ends the wizard";
        ordered = true;
    });
    driver.then("CAssisten_Buch", [&](QWidget *w) {
        auto &sheet = *static_cast<CAssisten_Buch *>(w);
        auto end = qScopeGuard([&] {
            clicked = true;
            giveUp = !endedByClick;
            if (!sheet.IsEnded())
                sheet.EndSheet(CWizardSheet::kResultCancel);
        });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
        orderFolder = doc().OrderFolder();
        waitingAtQuit = QDir(orderFolder).entryList({QStringLiteral("*.dqb")}, QDir::Files);
        seenBeforeQuit = driver.seen;
        QPushButton *quit = sheet.FormatPage()->m_pQuit;
        ASSERT_EQ(quit->text(), QStringLiteral("Quit the program"));
        clickInSheet(sheet, quit);
        endedByClick = QTest::qWaitFor([&] { return sheet.IsEnded(); }, 10000);
    });
    // The wizard opened from the menu once the window is up; should the
    // program go on after all, its window is closed for it, so that the run
    // comes back and says so.
    bool opened = false;
    QTimer user;
    user.setInterval(50);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QMainWindow *window = m_app ? m_app->MainWindow() : nullptr;
        if (!window || !window->isVisible() || QApplication::activeModalWidget())
            return;
        if (giveUp) {
            doc().SetModifiedFlag(false);
            window->close();
        } else if (!opened) {
            opened = true;
            // The program has put up its own answers by now.
            qb::setMessageHandler([this](const qb::MsgRequest &r) {
                m_messages << r.text;
                if (r.buttons == qb::MsgButtons::Ok)
                    return qb::MsgResult::Ok;
                // Start the wizard again: yes; save the project first: no.
                return r.text == doc().m_pTexts->Text(TextKey::MessagesStrings11) ? qb::MsgResult::No
                                                                                : qb::MsgResult::Yes;
            });
            chooseMenuCommand(ID_WIZARD);
        }
    });
    user.start();
    m_app = std::make_unique<CDrelmoApp>();
    const int code = qb::runProgram(*m_app, {QStringLiteral("/buch")});
    user.stop();

    EXPECT_TRUE(ordered) << m_messages.join('|').toStdString();
    EXPECT_TRUE(clicked) << driver.seen.join(',').toStdString();
    EXPECT_TRUE(endedByClick) << "the click left the wizard open";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(waitingAtQuit.size(), 1) << "the order waits to be sent";
    EXPECT_EQ(driver.seen.mid(seenBeforeQuit.size()), QStringList({QStringLiteral("CDlgClose"), QStringLiteral("CDlgClose")}))
        << "the waiting order offered for sending, declined twice";
    EXPECT_EQ(QDir(orderFolder).entryList({QStringLiteral("*.dqb")}, QDir::Files), waitingAtQuit) << "the order is kept";
    QStringList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << QLatin1String(w->metaObject()->className());
    EXPECT_EQ(shown, QStringList()) << "windows left";
    QDir(orderFolder).removeRecursively();
    doc().SetModifiedFlag(false);
}

} // namespace
