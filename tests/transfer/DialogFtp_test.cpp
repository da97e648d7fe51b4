// The leftover-order dialog on the offscreen platform: which files it lists,
// how the selection and its size follow ">" and the Delete key, the folder
// browser, and a send against pyftpdlib that empties the selection and closes.
#include "transfer/DialogFtp.h"

#include "TransferServers.h"
#include "app/QtTestApp.h"
#include "pages/DocFixture.h"
#include "platform/LanguageTexts.h"
#include "transfer/TransferText.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>

using namespace qbtest;

namespace {

class DialogFtpTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        m_doc = makeDoc({QStringLiteral("/buch")});
        m_doc->m_strWorkFolder = QString::fromStdString(m_tmp2.path().string());
        m_orders = m_doc->m_strWorkFolder + QLatin1Char('/') + m_doc->m_pTexts->Text(TextKey::MainText24);
        QDir().mkpath(m_orders);
    }
    void put(const char *name, size_t size)
    {
        writeFile((m_orders + QLatin1Char('/') + QLatin1String(name)).toStdString(), std::string(size, 'o'));
    }
    static QStringList rows(const QListWidget *l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
    // The size as the German window writes it: with a decimal comma.
    static QString sizeText(const char *mb)
    {
        return QStringLiteral("Größe der Auswahl: %1 MB").arg(QLatin1String(mb));
    }
    TempDir m_tmp2;
    std::unique_ptr<CDrelmoDoc> m_doc;
    QString m_orders;
};

} // namespace

TEST_F(DialogFtpTest, ListsOnlyWaitingOrdersAndTracksTheSelection)
{
    put("1.dqb", 1048576);
    put("2.dqb", 524288);
    put("3.dqb_", 10);
    put("4.txt", 10);
    put("5.DQB", 10);
    CDialog_FTP dlg(*m_doc);
    dlg.OnInitDialog();
    EXPECT_EQ(rows(dlg.OrderList()), (QStringList{"1.dqb", "2.dqb"}));
    EXPECT_EQ(dlg.m_strSizeText, sizeText("0,00"));
    EXPECT_EQ(dlg.windowTitle(), m_doc->m_pTexts->Text(TextKey::DlgFTPCaption));

    dlg.AddSelectedOrders(); // nothing chosen: nothing changes
    EXPECT_TRUE(dlg.m_selected.isEmpty());
    dlg.OrderList()->item(0)->setSelected(true);
    dlg.OrderList()->item(1)->setSelected(true);
    dlg.AddSelectedOrders();
    EXPECT_EQ(dlg.m_selected, (QStringList{m_orders + "/1.dqb", m_orders + "/2.dqb"}));
    EXPECT_TRUE(dlg.OrderList()->selectedItems().isEmpty());
    dlg.AddSelectedOrders(); // deselected: a second ">" adds nothing
    EXPECT_EQ(dlg.m_selected.size(), 2);
    dlg.OrderList()->item(0)->setSelected(true);
    dlg.OrderList()->item(1)->setSelected(true);
    dlg.AddSelectedOrders(); // the same orders again: four entries, counted twice
    EXPECT_EQ(rows(dlg.SelectionList()), (QStringList{"1.dqb", "2.dqb", "1.dqb", "2.dqb"}));
    EXPECT_EQ(dlg.m_nTotalSize, 2u * (1048576 + 524288));
    EXPECT_EQ(dlg.m_strSizeText, sizeText("3,00"));

    // The Delete key takes out exactly the selected entry.
    dlg.SelectionList()->clearSelection();
    dlg.SelectionList()->item(1)->setSelected(true);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(dlg.SelectionList(), &del);
    EXPECT_EQ(rows(dlg.SelectionList()), (QStringList{"1.dqb", "1.dqb", "2.dqb"}));
    EXPECT_EQ(dlg.m_selected, (QStringList{m_orders + "/1.dqb", m_orders + "/1.dqb", m_orders + "/2.dqb"}));
    EXPECT_EQ(dlg.m_nTotalSize, 2u * 1048576 + 524288);

    // Another folder: the list follows, the selection keeps what it had.
    const QString other = QString::fromStdString(m_tmp2 / "other");
    writeFile((other + "/9.dqb").toStdString(), "x");
    dlg.m_chooseFolder = [&](const QString &, const QString &start) {
        EXPECT_EQ(start, m_orders);
        return other;
    };
    dlg.OnFolderSetFocus();
    EXPECT_EQ(rows(dlg.OrderList()), QStringList{"9.dqb"});
    EXPECT_EQ(dlg.m_selected.size(), 3);
    dlg.grab(); // paints without a language key left showing
}

TEST_F(DialogFtpTest, SendEmptiesTheSelectionAndCloses)
{
    TransferServers srv;
    ASSERT_TRUE(srv.running());
    put("11.dqb", 3000);
    put("12.dqb", 5000);
    const std::string sum = md5sum((m_orders + "/12.dqb").toStdString());
    CDialog_FTP dlg(*m_doc);
    for (FtpServerEntry &s : dlg.m_config.servers)
        s = {QStringLiteral("127.0.0.1"), srv.md5Host()};
    dlg.m_config.port = srv.ftpPort();
    dlg.m_config.user = QString::fromLatin1(TransferServers::kUser);
    dlg.m_config.password = QString::fromLatin1(TransferServers::kPassword);
    dlg.OnInitDialog();
    dlg.show();
    dlg.OrderList()->selectAll();
    dlg.AddSelectedOrders();
    dlg.OnSendButton();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.m_selected.isEmpty());
    EXPECT_EQ(dlg.SelectionList()->count(), 0);
    EXPECT_TRUE(rows(dlg.OrderList()).isEmpty()); // both moved to the finished orders
    EXPECT_EQ(md5sum(srv.root("mervdata/12.dqb")), sum);
    EXPECT_EQ(messages(), QStringList{m_doc->m_pTexts->Text(TextKey::MessagesStrings38).replace("/n", "\n")});

    // CD mode: orders go through the CD writing dialog; a burn that was
    // cancelled or failed changes nothing.
    put("13.dqb", 10);
    CDialog_FTP cd(*m_doc);
    EXPECT_TRUE(bool(cd.m_burn)) << "the CD writing dialog is there by default";
    cd.m_burn = [](const QStringList &, quint64) { return false; };
    cd.m_bCD = 1;
    cd.OnInitDialog();
    EXPECT_EQ(cd.windowTitle(), m_doc->m_pTexts->Text(TextKey::DlgFTPCaptionCD));
    cd.OrderList()->selectAll();
    cd.AddSelectedOrders();
    cd.OnSendButton();
    EXPECT_TRUE(QFileInfo::exists(m_orders + "/13.dqb"));
    QStringList burnt, instructed;
    EXPECT_TRUE(bool(cd.m_cdInfo)) << "the posting instructions follow a written CD by default";
    cd.m_cdInfo = [&](const QStringList &items) { instructed = items; };
    cd.m_burn = [&](const QStringList &paths, quint64 total) {
        burnt = paths;
        EXPECT_EQ(total, 10u);
        return true;
    };
    cd.OnSendButton();
    EXPECT_EQ(burnt, QStringList{m_orders + "/13.dqb"});
    EXPECT_EQ(instructed, burnt);
    EXPECT_TRUE(QFileInfo::exists(m_orders + "/abgeschlossenen Bestellungen/13.dqb_"));
}
