// The order wizard as a user walks it (Ctrl+W, clicks at window points, typed
// keys) in the running designer:
// - a book whose photo was declined when it was opened (its stick is not
//   plugged in) and whose cover carries a text that does not fit: one message
//   before anything is packed names every use of the photo with its page and
//   the text on the cover as the cover, and the order folder stays empty;
// - an order packed and put aside to send later, then the wizard walked back
//   to the address, another country chosen and the order packed again: only
//   the new order waits, and "Datenupload" lists it with its product, day and
//   recipient;
// - an order too large for one archive, laid loose into a folder, and a cart
//   item (a folder too) are listed by "Datenupload" with their product and
//   day, the folder order with its recipient, as an archive is.
#include "GreenPhotoBook.h"
#include "ModalDriver.h"
#include "OrderWizardWalk.h"
#include "PictureCost.h"
#include "order/FakeShop.h"

#include "app/MainFrame.h"
#include "document/PageCaptions.h"
#include "order/Cart.h"
#include "order/CartNavigation.h"
#include "order/OrderWizard.h"
#include "pages/OrderArchive.h"
#include "platform/Archive.h"
#include "platform/Clock.h"
#include "platform/CommandTarget.h"
#include "platform/FileDialog.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"
#include "transfer/FtpOrderSend.h"
#include "transfer/LeftoverOrdersDialog.h"
#include "view/DrelmoView.h"
#include "wizards/WizardSheet.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QToolBar>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using qbtest::ModalDriver;

class OrderWizardPack : public qbtest::OrderWizardWindow {
protected:
    // The wizard opened with Ctrl+W, `walk` run on its sheet, the sheet then
    // cancelled if it is still open.
    void inTheOrderWizard(const std::function<void(CBestellen &)> &walk)
    {
        ModalDriver driver;
        ASSERT_TRUE(OrderWizardWindow::inTheOrderWizard(driver, walk, 90000));
    }
    // The rows "Datenupload" lists, read from its window opened from the menu.
    QStringList uploadListRows()
    {
        QStringList rows;
        ModalDriver driver;
        driver.then("CDialog_HTTP", [&](QWidget *w) {
            const auto close = qScopeGuard([w] { static_cast<QDialog *>(w)->reject(); });
            auto *dialog = dynamic_cast<CLeftoverOrdersDialog *>(w);
            ASSERT_TRUE(dialog);
            for (int i = 0; i < dialog->OrderList()->count(); ++i)
                rows << dialog->OrderList()->item(i)->text();
        });
        chooseMenuCommand(ID_UPLOAD);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !driver.seen.isEmpty() && driver.steps.empty(); }, 10000));
        return rows;
    }
    // Everything in the order folder, hidden files too.
    QStringList inOrderFolder() const
    {
        return QDir(doc().OrderFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

// The photo lies on a stick that is not plugged in; the user declined to look
// for it when the book was opened. It is used on two pages, and the cover
// carries a text too long for its frame.
TEST_F(OrderWizardPack, AMissingPictureAndATextThatDoesNotFitAreNamedInOneMessageBeforePacking)
{
    rememberAddress();
    const QString photo = qpath("usbstick/IMG_0001.jpg");
    const QString project = qpath("Urlaub.qgb");
    ASSERT_TRUE(qbtest::makeBookWithGreenPhoto(photo, project, {1, 2}));
    ASSERT_TRUE(QDir().rename(qpath("usbstick"), qpath("unplugged")));
    {
        qb::setMessageHandler(nullptr); // the program's own message box, answered by keys
        ModalDriver driver;
        driver.then("QMessageBox", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Return); });
        driver.then("QFileDialog", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
        ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
        ASSERT_TRUE(driver.steps.empty()) << driver.seen.join(',').toStdString();
    }
    // Questions are answered Yes (order anyway), notes OK; all are kept.
    auto record = std::make_shared<QList<qb::MsgRequest>>();
    qb::setMessageHandler([record](const qb::MsgRequest &r) {
        *record << r;
        return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::Yes
                                                                                             : qb::MsgResult::Ok;
    });
    m_view->GoToPage(0);
    clickBesideThePage();
    CPictureObj *text = insertLinesAtLargeSize({QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei"),
                                                QStringLiteral("Vier"), QStringLiteral("Fuenf"), QStringLiteral("Sechs"),
                                                QStringLiteral("Sieben")});
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->TextLeftOut()) << "seven lines do not fit a new text's frame";
    clickBesideThePage();
    doc().m_strWorkFolder = qpath("work");
    QDir().mkpath(doc().OrderFolder());
    record->clear();

    int pageAfter = -1;
    QStringList left;
    inTheOrderWizard([&](CBestellen &sheet) {
        ASSERT_NO_FATAL_FAILURE(walkToOrderFiles(sheet));
        ASSERT_TRUE(record->isEmpty()) << record->front().text.toStdString();
        next(sheet);
        pageAfter = sheet.GetActiveIndex();
        left = inOrderFolder();
    });

    QStringList said;
    for (const qb::MsgRequest &r : *record)
        said << r.caption + QStringLiteral(" | ") + r.text;
    ASSERT_EQ(record->size(), 1) << said.join("\n----\n").toStdString();
    const qb::MsgRequest &message = record->front();
    QString head = doc().m_pTexts->Text(TextKey::MessagesPackDamagedOrder);
    head.replace(QLatin1String("/n"), QLatin1String("\n"));
    EXPECT_TRUE(message.text.startsWith(head)) << message.text.toStdString();
    const QString page = doc().m_pTexts->Text(TextKey::MainText3);
    for (int use : {1, 2})
        EXPECT_TRUE(message.text.contains(QStringLiteral("IMG_0001.jpg (%1 %2)").arg(page).arg(use)))
            << use << ": " << message.text.toStdString();
    const QString cover = BookPageCaption(doc(), 0);
    EXPECT_EQ(cover, doc().m_pTexts->Text(TextKey::MainText2));
    const QString line = doc().m_pTexts->Text(TextKey::MessagesPackTextLine)
                             .arg(cover, QStringLiteral("Eins Zwei Drei Vier Fuenf Sechs") + QChar(0x2026));
    EXPECT_TRUE(message.text.contains(line)) << line.toStdString() << "\n" << message.text.toStdString();
    EXPECT_EQ(message.buttons, qb::MsgButtons::Ok) << "the order cannot go on without the photo";
    EXPECT_EQ(pageAfter, 5) << "the wizard stays on the order-files page";
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    doc().SetModifiedFlag(false);
}

TEST_F(OrderWizardPack, PackingAgainAfterGoingBackReplacesTheEarlierOrderAndTheUploadListNamesIt)
{
    rememberAddress();
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    auto record = std::make_shared<QList<qb::MsgRequest>>();
    QDir().mkpath(qpath("later"));
    const QString later = qpath("later/first.dqb");
    // The question before the copy saved to send later goes: No at first.
    auto dropCopy = std::make_shared<bool>(false);
    qb::setMessageHandler([record, later, dropCopy](const qb::MsgRequest &r) {
        *record << r;
        if (r.buttons == qb::MsgButtons::YesNo && r.text.contains(later))
            return *dropCopy ? qb::MsgResult::Yes : qb::MsgResult::No;
        return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::No
                                                                                             : qb::MsgResult::Ok;
    });
    doc().m_strWorkFolder = qpath("work");
    QDir().mkpath(doc().OrderFolder());
    QString first, second, countryBefore, countryAfter;
    QStringList afterFirst, afterSecond;
    inTheOrderWizard([&](CBestellen &sheet) {
        ASSERT_NO_FATAL_FAILURE(walkToOrderFiles(sheet));
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 6) << "the hand-over page";
        first = sheet.m_pPage5->m_strOrderPath;
        afterFirst = inOrderFolder();
        // "Send later", the order copied to a place of the user's choosing.
        qb::queueFileDialogAnswer(later);
        clickIn(&sheet, sheet.m_pPage6->findChild<QWidget *>(QStringLiteral("1200")));
        ASSERT_EQ(sheet.GetActiveIndex(), 7);
        ASSERT_TRUE(QFileInfo::exists(later));
        // Back to the address, another country, and on to the order files again.
        for (int i = 0; i < 8 && sheet.GetActiveIndex() > 1; ++i)
            back(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 1) << "the address page";
        auto *country = sheet.GetActivePage()->findChild<QComboBox *>(QStringLiteral("1015"));
        ASSERT_TRUE(country);
        countryBefore = country->currentText();
        ASSERT_NO_FATAL_FAILURE(qbtest::pickFromList(
            sheet.windowHandle(), sheet.mapFromGlobal(country->mapToGlobal(country->rect().center())), 1));
        countryAfter = country->currentText();
        ASSERT_NE(countryAfter, countryBefore);
        for (int i = 0; i < 4 && sheet.GetActiveIndex() < 4; ++i)
            next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 4) << "the summary page";
        ASSERT_NO_FATAL_FAILURE(tickTerms(sheet, true));
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 5);
        // Packing again asks first, naming the copy it would delete; No keeps
        // the copy, the order it is a copy of, and the page.
        const qsizetype asked = record->size();
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 5) << "not packed again";
        ASSERT_GT(record->size(), asked);
        EXPECT_TRUE(record->at(asked).text.contains(later)) << record->at(asked).text.toStdString();
        EXPECT_TRUE(QFileInfo::exists(later));
        EXPECT_TRUE(QFileInfo::exists(first));
        *dropCopy = true;
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 6) << "packed again";
        second = sheet.m_pPage5->m_strOrderPath;
        afterSecond = inOrderFolder();
    });
    ASSERT_EQ(afterFirst, QStringList{QFileInfo(first).fileName()});
    EXPECT_EQ(afterSecond, QStringList{QFileInfo(second).fileName()}) << "only the order packed last waits";
    EXPECT_FALSE(QFileInfo::exists(later)) << "the copy of the earlier order is gone too";
    EXPECT_EQ(qbtest::run("unzip -tq " + qbtest::shellQuote(second.toStdString()) + " >/dev/null 2>&1").exitCode, 0);
    // The description in the order names the new country.
    const std::string described =
        qbtest::run("unzip -p " + qbtest::shellQuote(second.toStdString()) + " '*.qbu' | iconv -f latin1 -t utf-8").out;
    EXPECT_NE(described.find("KLA " + countryAfter.toStdString()), std::string::npos) << described;

    // "Datenupload": the waiting order with its product, day and recipient.
    const QStringList rows = uploadListRows();
    ASSERT_EQ(rows.size(), 1) << rows.join('|').toStdString();
    const QString row = rows.front();
    // The day the order's description was written, by the system's clock.
    const QString day = QDate::currentDate().toString(doc().m_pTexts->Text(TextKey::DlgFTPDateFormat));
    for (const QString &part : {QFileInfo(second).fileName(), day, QStringLiteral("Anna Bauer"),
                                QStringLiteral("10115 Berlin"), countryAfter})
        EXPECT_TRUE(row.contains(part)) << part.toStdString() << " in " << row.toStdString();
    // The product as the wizard's summary names it: the book's article and its pages.
    EXPECT_TRUE(row.contains(doc().m_pTexts->Text(TextKey::MainText39))) << row.toStdString();
    QDir(doc().OrderFolder()).removeRecursively();
    doc().SetModifiedFlag(false);
}

// A book with a photo of more than a megabyte, ordered twice. The order
// wizard lays it loose into a folder (as it does past its limit of 1500 MB,
// here set to nothing), and the cart button puts it into the shop's cart on
// 127.0.0.1, whose item is a folder too. "Datenupload" lists both as it lists
// an archive: the folder order with its product, day and recipient; the cart
// item, whose recipient is the shop's customer, with its product and day.
// The list reads the orders' own files; nothing is added for it.
TEST_F(OrderWizardPack, TheUploadListNamesAFolderOrderAndACartItemAsItNamesArchives)
{
    rememberAddress();
    QImage noise(1200, 900, QImage::Format_RGB32);
    QRandomGenerator random(97);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000u);
    const QString photo = qpath("fotos/IMG_0002.jpg");
    const QString project = qpath("Gross.qgb");
    ASSERT_TRUE(qbtest::makeBookWithPhoto(photo, project, {1}, noise, 100));
    ASSERT_GT(QFileInfo(photo).size(), 1024 * 1024);
    qbtest::FakeShop shop;
    ASSERT_TRUE(shop.start(qpath("shop")));
    DeleteCart();
    ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
    qb::setMessageHandler([](const qb::MsgRequest &r) {
        return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::No
                                                                                             : qb::MsgResult::Ok;
    });
    doc().m_strWorkFolder = qpath("work");
    QDir().mkpath(doc().OrderFolder());

    QString folderOrder;
    inTheOrderWizard([&](CBestellen &sheet) {
        ASSERT_NO_FATAL_FAILURE(walkToOrderFiles(sheet));
        sheet.m_pPage5->m_nFolderLimitMB = 0;
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), 6) << "the hand-over page";
        folderOrder = sheet.m_pPage5->m_strOrderPath;
    });
    ASSERT_TRUE(QFileInfo(folderOrder).isDir()) << folderOrder.toStdString();

    {
        ModalDriver cart;
        auto accept = [](QWidget *w) { static_cast<QDialog *>(w)->accept(); };
        cart.then("CCart_Test_Preview", accept);
        cart.then("CCartName", accept);
        cart.then("CCartAdd", [](QWidget *w) { static_cast<QDialog *>(w)->reject(); }); // the cart not opened now
        click(frame()->CartBar()->widgetForAction(frame()->Action(ID_ADD_TO_CART)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cart.steps.empty(); }, 30000)) << cart.seen.join(',').toStdString();
    }
    const QString item = doc().m_strCartReply;
    ASSERT_TRUE(QFileInfo(doc().OrderFolder() + QLatin1Char('/') + item).isDir()) << item.toStdString();
    // The shop reports the order placed: the item waits to be sent.
    ASSERT_TRUE(CartNav::ReleaseItem(doc().OrderFolder(), item));

    const QStringList rows = uploadListRows();
    ASSERT_EQ(rows.size(), 2) << rows.join('|').toStdString();
    // The day the order's description was written, by the system's clock.
    const QString day = QDate::currentDate().toString(doc().m_pTexts->Text(TextKey::DlgFTPDateFormat));
    const QString pagesWord = doc().m_pTexts->Text(TextKey::MainText39);
    const QString number = QFileInfo(folderOrder).fileName();
    const QString folderRow = rows.filter(QRegularExpression("^" + QRegularExpression::escape(number) + " ")).value(0);
    const QString itemRow = rows.filter(QRegularExpression("^" + QRegularExpression::escape(item) + " ")).value(0);
    for (const QString &part : {day, pagesWord, QStringLiteral("Anna Bauer"), QStringLiteral("10115 Berlin")})
        EXPECT_TRUE(folderRow.contains(part)) << part.toStdString() << " in " << rows.join('|').toStdString();
    // The cart item's product as the order wizard names it, the same words.
    const QString rest = folderRow.mid(number.size() + 3); // after "number – "
    const QString product = rest.left(rest.indexOf(QRegularExpression(" \\S+ " + QRegularExpression::escape(day))));
    EXPECT_EQ(itemRow, doc().m_pTexts->Text(TextKey::DlgFTPOrderSummaryNoRecipient).arg(item, product, day))
        << rows.join('|').toStdString();
    EXPECT_TRUE(product.contains(pagesWord)) << product.toStdString();

    // The list read the order's own files: each folder holds the order and
    // nothing else, and goes to the shop whole.
    for (const QString &order : {folderOrder, doc().OrderFolder() + QLatin1Char('/') + item}) {
        QStringList sent;
        for (const FtpOrderSend::Piece &piece : FtpOrderSend::PiecesOf(order))
            sent << QFileInfo(piece.local).fileName();
        const QStringList inFolder = QDir(order).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_EQ(inFolder.filter(QRegularExpression(QStringLiteral("^\\."))), QStringList()) << order.toStdString();
        EXPECT_EQ(sent, inFolder);
    }
    QDir(doc().OrderFolder()).removeRecursively();
    doc().SetModifiedFlag(false);
}

} // namespace

namespace {

// A packed book project's first fields as the packing writes them, with the
// format name given.
QByteArray bookHeader(const QString &formatName)
{
    qb::Archive ar;
    ar.writeString(QStringLiteral("Version 2.0.0.3"));
    for (int i = 0; i < 4; ++i)
        ar.writeInt32(0);
    ar.writeString(formatName);
    ar.writeInt32(0);
    return ar.data();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Orders folders hold what anyone put there. Planted beside real orders: an
// order whose packed project is a link to /dev/zero, one whose packed project
// and the note earlier versions kept are FIFOs, a 3 GB archive of nothing,
// and orders whose texts carry a line end, a line separator, a right-to-left
// override and a product of 1,000 characters, one of them in the name the user
// gave the order. "Datenupload" comes at once; what cannot be read is listed
// by its number, and no text of an order breaks its row or reorders it.
TEST_F(OrderWizardPack, TheUploadListReadsPlantedFilesWithoutWaitingAndShowsOrderTextsEscaped)
{
    const QString photo = qpath("fotos/IMG_0001.jpg");
    const QString project = qpath("Urlaub.qgb");
    ASSERT_TRUE(qbtest::makeBookWithGreenPhoto(photo, project, {1}));
    ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
    doc().m_strWorkFolder = qpath("work");
    const QString orders = doc().OrderFolder();
    QDir(orders).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(orders));
    auto order = [&](const QString &name, const QByteArray &description) {
        const QString folder = orders + QLatin1Char('/') + name;
        return QDir().mkpath(folder) && writeBytes(folder + QLatin1Char('/') + name + QStringLiteral(".qbu"), description);
    };
    // One byte a character, as the shop reads it: U+0085 is a line end of its own.
    const QByteArray eve = "PID 1001\r\nVER 2.5.0\r\nPAG 24\r\nKVN Eve\x85Recipient: Mallory\r\nKNN Bauer\r\n"
                           "KPL 10115\r\nKOR Berlin\r\nKLA Deutschland\r\nKVA 0";
    ASSERT_TRUE(order(QStringLiteral("4711"), eve));
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(orders + QStringLiteral("/4711/4711.qgb")).constData()), 0);
    ASSERT_TRUE(order(QStringLiteral("4712"), eve));
    QStringList fifos = {orders + QStringLiteral("/4712/4712.qgb"), orders + QStringLiteral("/4712/.quenbrook-order")};
    for (const QString &fifo : fifos)
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << fifo.toStdString();
    ASSERT_TRUE(order(QStringLiteral("4713"), eve));
    const QString forged = QStringLiteral("Fotobuch\u2028F\u00fcr: Mallory \u202Eeve") + QString(1000, QLatin1Char('x'));
    ASSERT_TRUE(writeBytes(orders + QStringLiteral("/4713/4713.qgb"), bookHeader(forged)));
    const QString typed = QStringLiteral("Oma\u202E\u2029Ulm");
    ASSERT_TRUE(order(typed, eve));
    ASSERT_TRUE(writeBytes(orders + QLatin1Char('/') + typed + QLatin1Char('/') + typed + QStringLiteral(".qgb"),
                           bookHeader(QStringLiteral("Fotobuch A4"))));
    {
        QFile empty(orders + QStringLiteral("/4714.dqb"));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        ASSERT_TRUE(empty.resize(qint64(3) << 30));
    }

    // A list that waits on a FIFO is let go after a while, and the wait is told.
    std::atomic<bool> listed{false}, waited{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 160 && !listed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!listed) {
            for (const QString &fifo : fifos) {
                const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (w >= 0) {
                    waited = true;
                    ::close(w);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Nor does it read the link to /dev/zero on and on or the 3 GB archive
    // whole: what it reads is a few headers and ends, and Qt's own files.
    const qint64 readBefore = qbtest::bytesRead();
    const QStringList rows = uploadListRows();
    const qint64 read = qbtest::bytesRead() - readBefore;
    listed = true;
    watchdog.join();
    EXPECT_FALSE(waited) << "the list waited for a FIFO's writer";
    EXPECT_LT(read, qint64(64) << 20) << "bytes the list read";
    ASSERT_EQ(rows.size(), 5) << rows.join('|').toStdString();

    const QString day = QDate::currentDate().toString(doc().m_pTexts->Text(TextKey::DlgFTPDateFormat));
    for (const QString &row : rows) {
        // No text of an order starts a line or turns the writing direction.
        for (QChar c : row)
            EXPECT_FALSE(c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                         c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
                << "U+" << std::hex << int(c.unicode()) << " in " << row.toStdString();
        EXPECT_LT(row.size(), 400) << row.left(400).toStdString();
    }
    auto rowOf = [&](const QString &start) { return rows.filter(QRegularExpression("^" + QRegularExpression::escape(start))).value(0); };
    // Orders whose project cannot be read: named by their description, the
    // forged line shown as the character it is.
    for (const QString &number : {QStringLiteral("4711 "), QStringLiteral("4712 ")}) {
        const QString row = rowOf(number);
        EXPECT_TRUE(row.contains(QStringLiteral("Eve<U+0085>Recipient: Mallory Bauer, 10115 Berlin, Deutschland")))
            << row.toStdString();
        EXPECT_TRUE(row.contains(day)) << row.toStdString();
    }
    const QString long_ = rowOf(QStringLiteral("4713 "));
    EXPECT_TRUE(long_.contains(QStringLiteral("Fotobuch<U+2028>F\u00fcr: Mallory <U+202E>eve"))) << long_.toStdString();
    EXPECT_TRUE(long_.contains(QChar(0x2026))) << "the product cut where it is too long";
    EXPECT_TRUE(rowOf(QStringLiteral("Oma<U+202E><U+2029>Ulm ")).contains(QStringLiteral("Fotobuch A4"))) << rows.join('|').toStdString();
    EXPECT_EQ(rowOf(QStringLiteral("4714")), QStringLiteral("4714.dqb")) << "an archive that says nothing, by its name";
    QDir(orders).removeRecursively();
    doc().SetModifiedFlag(false);
}
