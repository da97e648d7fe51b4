// The windows for orders waiting in the order folder, opened from the menu as
// a user does ("Datenupload", "Daten auf CD brennen"): their send button
// pressed with nothing chosen says once how to choose and leaves the window
// open for it; an order chosen with ">" goes on to the CD writer.
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "platform/CommandTarget.h"
#include "transfer/LeftoverOrdersDialog.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QListWidget>
#include <QScrollBar>
#include <QPushButton>
#include <QScopeGuard>

namespace {

class NothingChosen : public qbtest::DesignerWindow {
protected:
    // The program started with an order waiting in its order folder.
    void startWithAWaitingOrder()
    {
        ASSERT_NO_FATAL_FAILURE(start("/buch"));
        m_order = placeWaitingOrder();
        doc().SetModifiedFlag(false);
    }
    QString m_order;
    static QPushButton *button(QWidget *dialog, const QString &text)
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

TEST_F(NothingChosen, TheSendButtonSaysOnceHowToChooseAndTheWindowStaysOpen)
{
    struct Row {
        int command;
        const char *window;
        const char *sendButton;
        bool choose;            // an order chosen with ">" first
        const char *nextWindow; // the window the send opens, none: none opens
    } rows[] = {
        {ID_UPLOAD, "CDialog_HTTP", "Daten senden", false, nullptr},
        {ID_BURN_CD, "CDialog_FTP", "CD brennen", false, nullptr},
        {ID_BURN_CD, "CDialog_FTP", "CD brennen", true, "CBurn_Dialog"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.window) + (row.choose ? " with an order chosen" : " with nothing chosen"));
        ASSERT_NO_FATAL_FAILURE(startWithAWaitingOrder());
        qbtest::ModalDriver driver;
        QStringList messages;
        bool openAfterSend = false;
        int listed = 0;
        driver.then(row.window, [&](QWidget *w) {
            // Closed however the step ends, so a failed check does not leave the menu command waiting.
            const auto close = qScopeGuard([w] { static_cast<QDialog *>(w)->reject(); });
            auto *dialog = dynamic_cast<CLeftoverOrdersDialog *>(w);
            ASSERT_TRUE(dialog);
            listed = dialog->OrderList()->count();
            if (row.choose && listed) {
                QListWidget *orders = dialog->OrderList();
                clickIn(w, orders->viewport(), orders->visualItemRect(orders->item(0)).center());
                clickIn(w, button(w, QStringLiteral(">")));
            }
            QPushButton *send = button(w, QLatin1String(row.sendButton));
            ASSERT_TRUE(send);
            messages = m_messages;
            clickIn(w, send);
            QTest::qWait(200); // a window the send opens is seen (and closed) meanwhile
            messages = m_messages.mid(messages.size());
            openAfterSend = w->isVisible();
        });
        chooseMenuCommand(row.command);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.seen.isEmpty() && driver.steps.empty(); }, 5000));
        EXPECT_EQ(listed, 1) << "the waiting order is listed";
        QStringList windows{QLatin1String(row.window)};
        if (row.nextWindow)
            windows << QLatin1String(row.nextWindow);
        EXPECT_EQ(driver.seen, windows);
        EXPECT_TRUE(openAfterSend) << "the window stays open for the user to choose";
        if (row.choose)
            EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        else
            EXPECT_EQ(messages, QStringList{QStringLiteral("Markieren Sie Bestellungen und fügen Sie sie mit \">\" der "
                                                           "Auswahl hinzu.")});
        EXPECT_TRUE(QFileInfo::exists(m_order)) << "the order still waits";
        frame()->close();
        m_app.reset();
    }
}

// An order whose name is longer than the list is wide stands on one line of
// the "Datenupload" window's list, whole: the row is as wide as its text and
// one line high, and the list scrolls sideways to it.
TEST_F(NothingChosen, AWaitingOrderIsListedOnOneLineWhole)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    const QString order = placeWaitingOrder();
    const QString longName = QFileInfo(order).absolutePath() + QStringLiteral("/AB-32400-7096_Fotobuch_A4_Hochformat vom 16.12.2026 für Anna Muster.dqb");
    ASSERT_TRUE(QFile::rename(order, longName));
    doc().SetModifiedFlag(false);
    qbtest::ModalDriver driver;
    int rowWidth = 0, textWidth = -1, rowHeight = 0, lineHeight = 0, reach = 0;
    driver.then("CDialog_HTTP", [&](QWidget *w) {
        const auto close = qScopeGuard([w] { static_cast<QDialog *>(w)->reject(); });
        auto *dialog = dynamic_cast<CLeftoverOrdersDialog *>(w);
        ASSERT_TRUE(dialog);
        QListWidget *orders = dialog->OrderList();
        ASSERT_EQ(orders->count(), 1);
        QListWidgetItem *item = orders->item(0);
        EXPECT_TRUE(item->text().contains(QFileInfo(longName).fileName()));
        const QFontMetrics metrics(orders->font());
        rowWidth = orders->visualItemRect(item).width();
        textWidth = metrics.horizontalAdvance(item->text());
        rowHeight = orders->visualItemRect(item).height();
        lineHeight = metrics.height();
        reach = orders->viewport()->width() + orders->horizontalScrollBar()->maximum();
    });
    chooseMenuCommand(ID_UPLOAD);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.seen.isEmpty() && driver.steps.empty(); }, 5000));
    EXPECT_GE(rowWidth, textWidth) << "the row holds its whole text";
    EXPECT_LT(rowHeight, 2 * lineHeight) << "one line";
    EXPECT_GE(reach, rowWidth) << "the list scrolls to its end";
    frame()->close();
    m_app.reset();
}

} // namespace
