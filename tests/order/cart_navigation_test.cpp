// What the cart wizard reads from the shop's addresses and does with the
// packed order files: which addresses count as the shop's watched scripts,
// how the success page's item list is read, how an item's files get their
// final names, and how page 3 finds and sizes an order.
#include "TestUtil.h"

#include "order/CartNavigation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qbtest;
using CartNav::Script;

namespace {

const QUrl kShop(QStringLiteral("https://shop.example:8443"));

TEST(CartNavigation, OnlyTheShopsOwnWatchedScriptsCount)
{
    struct Case {
        const char *address;
        Script script;
    } cases[] = {
        {"https://shop.example:8443/Drelmo/drelmo_success.php?item_names=123456-00042;", Script::Success},
        {"https://SHOP.example:8443/Drelmo/drelmo_success.php", Script::Success},
        {"https://shop.example:8443/Drelmo/new_client_saved.php?cl_id=4711", Script::NewClientSaved},
        {"https://shop.example:8443/Drelmo/checkout.php", Script::Checkout},
        {"https://shop.example:8443/Drelmo/drelmo_closeWindow.php", Script::CloseWindow},
        {"https://shop.example:8443/Drelmo/x/../drelmo_closeWindow.php", Script::CloseWindow},
        // Another scheme, host or port is another site.
        {"http://shop.example:8443/Drelmo/drelmo_success.php", Script::None},
        {"https://shop.example/Drelmo/drelmo_success.php", Script::None},
        {"https://evil.example:8443/Drelmo/drelmo_success.php", Script::None},
        {"https://shop.example.evil.example:8443/Drelmo/drelmo_success.php", Script::None},
        // The script name somewhere else in the address.
        {"https://evil.example/drelmo_success.php", Script::None},
        {"https://evil.example/x?next=https://shop.example:8443/Drelmo/drelmo_success.php", Script::None},
        {"https://shop.example:8443/Drelmo/payment.php?back=drelmo_success.php", Script::None},
        {"https://shop.example:8443/Drelmo/payment.php#drelmo_closeWindow.php", Script::None},
        {"https://shop.example:8443/drelmo_success.php", Script::None},
        {"https://shop.example:8443/Drelmo/drelmo_success.php.bak", Script::None},
        {"https://shop.example:8443/Drelmo/xdrelmo_success.php", Script::None},
        {"https://shop.example:8443/drelmo/drelmo_success.php", Script::None},
        {"drelmo_success.php", Script::None},
    };
    for (const Case &c : cases)
        EXPECT_EQ(int(CartNav::Classify(QUrl(QString::fromLatin1(c.address)), kShop)), int(c.script)) << c.address;
    // The standard port may be written or left out.
    EXPECT_EQ(CartNav::Classify(QUrl(QStringLiteral("https://shop.example:443/Drelmo/checkout.php")),
                                QUrl(QStringLiteral("https://shop.example"))),
              Script::Checkout);
}

TEST(CartNavigation, SuccessPageNamesItemsAndFlags)
{
    struct Case {
        const char *tail;
        std::vector<const char *> items; // slots from 0
        bool prepayment, express;
        int refused;
    } cases[] = {
        {"?item_names=123456-00042;654321-00001;", {"123456-00042", "654321-00001"}, false, false, 0},
        // No ";" after the second name: only the first is an item.
        {"?item_names=123456-00042;654321-00001", {"123456-00042"}, false, false, 0},
        {"?item_names=123456-00042;&prepayment=1&express_delivery=1", {"123456-00042"}, true, true, 0},
        // The flag inside the skipped characters is not seen.
        {"?prepayment=1", {}, false, false, 0},
        // Names that are no item numbers must not become file names.
        {"?item_names=../../etc/passwd;123456-00042;x y;", {"", "123456-00042", ""}, false, false, 2},
        {"?item_names=;123456-00042;", {"", "123456-00042"}, false, false, 0},
    };
    for (const Case &c : cases) {
        const CartNav::Success s = CartNav::ParseSuccess(QString::fromLatin1(c.tail));
        for (int i = 0; i < CartNav::kItems; ++i)
            EXPECT_EQ(s.items[i], i < int(c.items.size()) ? QString::fromLatin1(c.items[size_t(i)]) : QString())
                << c.tail << " slot " << i;
        EXPECT_EQ(s.prepayment, c.prepayment) << c.tail;
        EXPECT_EQ(s.express, c.express) << c.tail;
        EXPECT_EQ(s.refused.size(), c.refused) << c.tail;
    }

    // 51 items: the first 50 are taken.
    QString tail = QStringLiteral("?item_names=");
    for (int i = 0; i < 51; ++i)
        tail += QStringLiteral("100000-%1;").arg(i, 5, 10, QLatin1Char('0'));
    const CartNav::Success many = CartNav::ParseSuccess(tail);
    EXPECT_EQ(many.items[49], "100000-00049");
    EXPECT_EQ(CartNav::NewClientNumber(QStringLiteral("?cl_id=4711")), "4711");
}

class OrderFolderTest : public ::testing::Test {
protected:
    QString folder() const { return QString::fromStdString(m_tmp.path().string()); }
    void write(const QString &rel, qint64 bytes)
    {
        const QString path = folder() + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    bool exists(const QString &rel) const { return QFileInfo::exists(folder() + QLatin1Char('/') + rel); }
    TempDir m_tmp;
};

TEST_F(OrderFolderTest, ReleasingAnItemRenamesItsDescriptionElseItsOrderFile)
{
    // With a description: only that loses its underscore.
    write(QStringLiteral("123456-00001/123456-00001.qbu_"), 10);
    write(QStringLiteral("123456-00001/123456-00001.dqb_"), 10);
    EXPECT_TRUE(CartNav::ReleaseItem(folder(), QStringLiteral("123456-00001")));
    EXPECT_TRUE(exists(QStringLiteral("123456-00001/123456-00001.qbu")));
    EXPECT_TRUE(exists(QStringLiteral("123456-00001/123456-00001.dqb_")));
    // Only an order file.
    write(QStringLiteral("123456-00002/123456-00002.dqb_"), 10);
    EXPECT_TRUE(CartNav::ReleaseItem(folder(), QStringLiteral("123456-00002")));
    EXPECT_TRUE(exists(QStringLiteral("123456-00002/123456-00002.dqb")));
    // The envelopes' marker beside the item folders.
    write(QStringLiteral("123456-00003.dqb_"), 0);
    EXPECT_TRUE(CartNav::ReleaseItem(folder(), QStringLiteral("123456-00003")));
    EXPECT_TRUE(exists(QStringLiteral("123456-00003.dqb")));
    // Nothing to release, or a name that is no item number.
    EXPECT_FALSE(CartNav::ReleaseItem(folder(), QStringLiteral("123456-00004")));
    write(QStringLiteral("x/x.qbu_"), 1);
    EXPECT_FALSE(CartNav::ReleaseItem(folder(), QStringLiteral("x")));
    EXPECT_TRUE(exists(QStringLiteral("x/x.qbu_")));
}

TEST_F(OrderFolderTest, ScanFindsSizesAndDropsEmptyOrders)
{
    write(QStringLiteral("100000-00001.dqb"), 1000);
    write(QStringLiteral("100000-00001.dqk"), 7); // the order file wins
    write(QStringLiteral("100000-00002.dqk"), 0);  // an empty calendar file still counts
    write(QStringLiteral("100000-00003/a.jpg"), 300);
    write(QStringLiteral("100000-00003/100000-00003.qbu"), 20);
    write(QStringLiteral("100000-00003/sub/deep.jpg"), 5000); // subfolders are not entered
    write(QStringLiteral("100000-00004.dqb"), 0);              // dropped, though a folder exists
    write(QStringLiteral("100000-00004/a.jpg"), 1);
    QString items[CartNav::kItems], paths[CartNav::kItems], transfer[CartNav::kItems];
    items[0] = QStringLiteral("100000-00001");
    items[1] = QStringLiteral("100000-00002");
    items[2] = QStringLiteral("100000-00003");
    items[3] = QStringLiteral("100000-00004");
    items[4] = QStringLiteral("100000-00005"); // missing
    paths[4] = QStringLiteral("kept");
    QStringList missing;
    EXPECT_EQ(CartNav::ScanItems(folder(), items, paths, transfer, &missing), 1000u + 0u + 320u);
    EXPECT_EQ(paths[0], folder() + QStringLiteral("/100000-00001.dqb"));
    EXPECT_EQ(paths[1], folder() + QStringLiteral("/100000-00002.dqk"));
    EXPECT_EQ(paths[2], folder() + QStringLiteral("/100000-00003"));
    EXPECT_TRUE(paths[3].isEmpty());
    EXPECT_TRUE(items[3].isEmpty());
    EXPECT_FALSE(exists(QStringLiteral("100000-00004.dqb")));
    EXPECT_EQ(paths[4], "kept");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(transfer[i], paths[i]);
    EXPECT_EQ(missing, QStringList{QStringLiteral("100000-00005")});
    EXPECT_EQ(CartNav::FindItemPath(folder(), QStringLiteral("100000-00003")), paths[2]);
    EXPECT_TRUE(CartNav::FindItemPath(folder(), QStringLiteral("100000-00005")).isEmpty());
}

// What anyone put into the orders folder under an item's name: a FIFO in the
// order file's place, a FIFO and a link to /dev/zero in an item folder. The
// cart's scan looks at them without opening them: nothing waits, and none
// counts as an order or as bytes to send.
TEST_F(OrderFolderTest, PlantedFifosAndDevicesAreNoOrdersAndHoldNothing)
{
    write(QStringLiteral("100000-00007/100000-00007.qbu"), 20);
    QStringList fifos{folder() + QStringLiteral("/100000-00006.dqb"), folder() + QStringLiteral("/100000-00007/a.jpg")};
    for (const QString &fifo : fifos)
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(folder() + QStringLiteral("/100000-00007/b.jpg")).constData()), 0);
    // A scan that waits on a FIFO is let go after a while, and the wait is told.
    std::atomic<bool> done{false}, waited{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 60 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!done) {
            for (const QString &fifo : fifos)
                if (const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK); w >= 0) {
                    waited = true;
                    ::close(w);
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    QString items[CartNav::kItems], paths[CartNav::kItems], transfer[CartNav::kItems];
    items[0] = QStringLiteral("100000-00006");
    items[1] = QStringLiteral("100000-00007");
    QStringList missing;
    const quint64 total = CartNav::ScanItems(folder(), items, paths, transfer, &missing);
    const QString found = CartNav::FindItemPath(folder(), QStringLiteral("100000-00006"));
    done = true;
    watchdog.join();
    EXPECT_FALSE(waited) << "the scan waited for a FIFO's writer";
    EXPECT_EQ(total, 20u);
    EXPECT_EQ(missing, QStringList{QStringLiteral("100000-00006")});
    EXPECT_EQ(paths[1], folder() + QStringLiteral("/100000-00007"));
    EXPECT_TRUE(found.isEmpty()) << found.toStdString();
}

TEST(CartNavigation, TransferTimesAtBothLineSpeeds)
{
    struct Case {
        quint64 total;
        quint64 h192, m192, h64, m64;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {1474560, 0, 1, 0, 3}, // 11,520 kilobits: 60 s and 180 s
        {quint64(128) * 192 * 3600 * 2 + quint64(128) * 192 * 60 * 5, 2, 5, 6, 15},
    };
    for (const Case &c : cases) {
        quint64 h = 9, m = 9;
        CartNav::TransferTime(c.total, 192, h, m);
        EXPECT_EQ(h, c.h192) << c.total;
        EXPECT_EQ(m, c.m192) << c.total;
        CartNav::TransferTime(c.total, 64, h, m);
        EXPECT_EQ(h, c.h64) << c.total;
        EXPECT_EQ(m, c.m64) << c.total;
    }
}

} // namespace
