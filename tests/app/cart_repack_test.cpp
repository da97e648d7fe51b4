// A cart position packed again, as the user does it in the running designer
// (the program's own start path, the fake shop on 127.0.0.1, which names the
// same position each time): the product is put into the cart with the menu
// command; then a picture is deleted and the product put into the cart again
// in the earlier item's place: the item folder holds the new item alone, no
// copy of the deleted picture; then a picture is added, another one's file is
// gone from the disk, and the product is put in once more: the packing names
// the missing picture and the item folder keeps the item exactly as it was.
// The shop is told to take the earlier item out only once its replacement is
// packed: a failed packing leaves the earlier item in the cart, and the
// project names it still.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"
#include "order/FakeShop.h"

#include "order/Cart.h"
#include "order/OrderPacking.h"
#include "platform/CommandTarget.h"

#include <QPushButton>
#include <QRadioButton>

using qbtest::ModalDriver;

namespace {

class CartRepack : public qbtest::DesignerWindow {
protected:
    // A photo dropped on the page at a point of it (page units).
    void dropPhoto(const QString &file, QPointF at)
    {
        ASSERT_TRUE(qbtest::dropFiles(window(), pointOver(m_view, m_view->Mapping().ToDeviceF(at).toPoint()), {file}));
        ASSERT_TRUE(pictureOf(file)) << file.toStdString();
    }
    CPictureObj *pictureOf(const QString &file) const
    {
        for (CPictureObj *o : page().Objects())
            if (!o->m_bText && o->m_strPicturePath == file)
                return o;
        return nullptr;
    }
    static void press(QWidget *dialog, const char *button)
    {
        auto *b = dialog->findChild<QAbstractButton *>(QLatin1String(button));
        ASSERT_TRUE(b) << button;
        clickIn(dialog, b);
    }
    // The product put into the cart with the menu command, the cart's windows
    // answered by their buttons: on from the preview reminder, the name kept,
    // the earlier item replaced (when asked), the cart not opened now. True
    // once the cart's last window was answered; false once a message was
    // shown instead.
    bool addToCart(bool replacing)
    {
        ModalDriver driver;
        driver.then("CCart_Test_Preview", [](QWidget *w) { press(w, "id1"); });
        driver.then("CCartName", [](QWidget *w) { press(w, "id1"); });
        if (replacing)
            driver.then("CCartReplace", [](QWidget *w) { press(w, "id1"); });
        driver.then("CCartAdd", [](QWidget *w) {
            press(w, "id1041"); // later
            press(w, "id1");
        });
        const qsizetype said = m_messages.size();
        chooseMenuCommand(ID_ADD_TO_CART);
        EXPECT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty() || m_messages.size() > said; }, 30000))
            << driver.seen.join(',').toStdString();
        QTest::qWait(50);
        return driver.steps.empty() && m_messages.size() == said;
    }
    // The cart requests (method and whether they name the cart: the replace
    // takes the earlier item out by the cart's id, the undo of a new item
    // without it) that reached the shop since the first `since` requests.
    static QStringList cartRequests(const qbtest::FakeShop &shop, size_t since)
    {
        QStringList out;
        const std::vector<qbtest::ShopHit> hits = shop.hits();
        for (size_t i = since; i < hits.size(); ++i)
            if (hits[i].path == QLatin1String("/Drelmo/shopping_cart.php"))
                out << hits[i].value("method") + (hits[i].value("s_id").isEmpty() ? QString() : QStringLiteral(" of the cart"));
        return out;
    }
};

TEST_F(CartRepack, PackingThePositionAgainReplacesTheItemWholeOrLeavesItAsItWas)
{
    qbtest::FakeShop shop;
    ASSERT_TRUE(shop.start(qpath("shop")));
    DeleteCart();
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    doc().m_strWorkFolder = qpath("work");
    QDir().mkpath(doc().m_strWorkFolder);
    const QString pictures = qbtest::makePictures(qpath("bilder"), 4);
    auto photo = [&](int i) { return pictures + QStringLiteral("/bild%1.jpg").arg(i, 2, 10, QLatin1Char('0')); };
    ASSERT_NO_FATAL_FAILURE(chooseSpread(1));
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(dropPhoto(photo(i), QPointF(W * (i + 1) / 4.0, H / 2.0)));

    ASSERT_TRUE(addToCart(false)) << m_messages.join('|').toStdString();
    const QString item = OrderPacking::OrderFolder(doc()) + QStringLiteral("/123456-00042");
    const QStringList first = qbtest::filesWithBytesBelow(item).keys();
    ASSERT_TRUE(first.contains(QStringLiteral("Pix3.jpg"))) << first.join(' ').toStdString();

    // A picture deleted, and the product put into the cart again in the earlier item's place.
    CPictureObj *third = pictureOf(photo(2));
    click(m_view, m_view->Mapping().ToDeviceF(QPointF(W * 3 / 4.0, H / 2.0)).toPoint());
    ASSERT_EQ(m_view->Selected(), third);
    QTest::keyClick(window(), Qt::Key_Delete);
    QTest::qWait(30);
    ASSERT_FALSE(pictureOf(photo(2))) << "Entf did not delete it";
    size_t before = shop.hits().size();
    ASSERT_TRUE(addToCart(true)) << m_messages.join('|').toStdString();
    EXPECT_EQ(cartRequests(shop, before), (QStringList{"addItem of the cart", "deleteItem of the cart"}));
    const QMap<QString, QByteArray> replaced = qbtest::filesWithBytesBelow(item);
    QStringList expected = {QStringLiteral("123456-00042.qbu_"),
                            QStringLiteral("123456-00042.qgb"), QStringLiteral("upload_liste.txt")};
    for (const QString &e : doc().m_orderFileEntries) {
        expected << OrderPacking::EntryCopyName(e);
        QFile source(OrderPacking::EntrySource(e));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        EXPECT_EQ(replaced.value(OrderPacking::EntryCopyName(e)), source.readAll()) << e.toStdString();
    }
    expected.sort();
    EXPECT_EQ(replaced.keys(), expected) << "the new item alone";
    EXPECT_FALSE(replaced.contains(QStringLiteral("Pix3.jpg")));

    // A picture added, another one's file gone: the packing names it and leaves the item as it was.
    ASSERT_NO_FATAL_FAILURE(dropPhoto(photo(3), QPointF(W * 3 / 4.0, H / 2.0)));
    ASSERT_TRUE(QFile::remove(photo(0)));
    const qsizetype said = m_messages.size();
    const int number1 = doc().m_nCartNumber1, number2 = doc().m_nCartNumber2;
    before = shop.hits().size();
    EXPECT_FALSE(addToCart(true));
    EXPECT_EQ(cartRequests(shop, before), (QStringList{"addItem of the cart", "deleteItem"}))
        << "the new item taken back, the earlier one left in the cart";
    EXPECT_EQ(std::pair(doc().m_nCartNumber1, doc().m_nCartNumber2), std::pair(number1, number2));
    ASSERT_EQ(m_messages.size(), said + 1) << m_messages.join('|').toStdString();
    EXPECT_TRUE(m_messages.last().contains(QStringLiteral("bild00.jpg"))) << m_messages.last().toStdString();
    EXPECT_EQ(qbtest::changedFiles(replaced, qbtest::filesWithBytesBelow(item)), QStringList()) << "the item changed";
    QStringList beside; // the packing's own, left in the order folder
    for (const QString &name :
         QDir(OrderPacking::OrderFolder(doc())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.startsWith(QLatin1Char('.')))
            beside << name;
    EXPECT_EQ(beside, QStringList());
}

} // namespace
