// The offline order as a user without a network meets it in the running
// designer:
// - "Bestellen" on the last page of the book, calendar and card wizards while
//   the computer is offline: the message names the offline order and how to
//   reach it, in the user's language, and offers it as a button. "OK" leaves
//   the user on the last page; the button starts the offline order (its first
//   window), and the wizard ends as after the book's own offline button;
// - the book's offline button, shown by a right double-click on the last
//   page, covers nothing the page showed there, on a ring-bound book's page
//   and on every other book's.
#include "ClosedShop.h"
#include "QtTestApp.h"
#include "WizardWindows.h"

#include "app/WidgetMessageBox.h"
#include "order/Cart.h"
#include "order/ShopRequest.h"

#include <QMessageBox>
#include <QRegularExpression>

namespace {

using qbtest::kLanguages;
using qbtest::Language;
using qbtest::WizardWindows;

class OfflineOrder : public WizardWindows {
protected:
    void SetUp() override
    {
        WizardWindows::SetUp();
        qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"),
                                 qbtest::makePictures(qpath("fotos"), 13));
    }
    void TearDown() override
    {
        Shop::CurrentConfig(true);
        WizardWindows::TearDown();
    }
    // The shop and the log on a port on which nothing listens, and no probe
    // address that could answer: the computer is offline. No cart yet, so
    // that the cart's first request is what fails.
    void goOffline()
    {
        ASSERT_TRUE(qbtest::useClosedShop(qpath("shop.ini")));
        DeleteCart();
    }
    QString text(TextKey key) const { return doc().m_pTexts->Text(key).replace(QLatin1String("/n"), QLatin1String("\n")); }
    // The program's questions answered again as the fixture answers them,
    // once the real message box has had its turn.
    void answerQuietly()
    {
        qb::setMessageHandler([this](const qb::MsgRequest &r) {
            m_messages << r.text;
            return r.buttons == qb::MsgButtons::YesNo ? qb::MsgResult::No : qb::MsgResult::Ok;
        });
    }
    void restart()
    {
        answerQuietly();
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
        m_messages.clear();
    }
    // A click at the middle of a button of a message box, at that point of its window.
    static void clickInBox(QMessageBox &box, QAbstractButton *button)
    {
        ASSERT_TRUE(button && button->isVisible());
        const QPoint at = box.mapFromGlobal(button->mapToGlobal(button->rect().center()));
        ASSERT_EQ(box.childAt(at), button) << "something else lies over the button";
        QTest::mouseClick(box.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // The book's last page double-clicked with the right button at a point
    // where it shows nothing.
    static void rightDoubleClickBare(CAssisten_Buch &sheet)
    {
        ASSERT_TRUE(qbtest::rightDoubleClickLastPage(sheet, 100)) << "a bare point of the last page";
    }
};

// Each product's wizard to its last page, "Bestellen" clicked there twice
// while offline: first "OK" is clicked in the message, then the offline
// order's button. The German and the English program.
TEST_F(OfflineOrder, OrderingOfflineNamesAndOffersTheOfflineOrder)
{
    struct Row {
        const char *product;
        const char *format; // the row of the format list clicked; null: the first format as it stands
        const Language &language;
        const char *shortcut; // the designer's key for the offline order, as the language writes it
        const char *firstWindow; // the offline order's first window
    };
    const Row rows[] = {
        {"/buch", "CC", kLanguages[0], "Strg+W", "CBestellen"},
        {"/buch", nullptr, kLanguages[1], "Ctrl+W", "CBestellen"},
        {"/kalender", "K7", kLanguages[1], "Ctrl+W", "CBestellen"},
        {"/kalender", "KT4", kLanguages[0], "Strg+W", "CBestellen"},
        // Cards ask for their envelopes before the order's sheet.
        {"/karte", "KKA6H", kLanguages[0], "Strg+W", "CDlgRahmen"},
        {"/karte", "KKA6H", kLanguages[1], "Ctrl+W", "CDlgRahmen"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.product << " " << (row.format ? row.format : "first") << " "
                                        << row.language.folder);
        m_driver.steps.clear();
        ASSERT_NO_FATAL_FAILURE(goOffline());
        ASSERT_NO_FATAL_FAILURE(start(row.product, row.language));
        const QString button = text(TextKey::ButtonOrderOffline);
        const QString expected = text(TextKey::MessagesStrings51) + QStringLiteral("\n\n") + text(TextKey::MessagesStrings52) +
                                 QStringLiteral("\n\n") + text(TextKey::MessagesOfflineOrder).arg(button);
        QStringList told;
        bool ended = false;
        runWizard([&](CWizardSheet &s) {
            QPushButton *order = nullptr;
            if (auto *book = qobject_cast<CAssisten_Buch *>(&s)) {
                if (row.format) {
                    ASSERT_NO_FATAL_FAILURE(chooseFormat(*book, book->FormatPage()->m_pNormal, row.format));
                }
                ASSERT_NO_FATAL_FAILURE(chooseAllToLastPage(*book, 13));
                order = book->LastPage()->m_pOrder;
            } else if (auto *calendar = qobject_cast<CAssisten_Kal *>(&s)) {
                ASSERT_NO_FATAL_FAILURE(toPicturePage(*calendar, row.format));
                click(*calendar, calendar->PicturePage()->m_pPane->m_pAddAll);
                next(*calendar);
                ASSERT_EQ(calendar->GetActiveIndex(), CAssisten_Kal::kLastPage);
                order = calendar->LastPage()->m_pOrder;
            } else {
                auto &cards = static_cast<CAssisten_Kart &>(s);
                ASSERT_NO_FATAL_FAILURE(chooseFormat(cards, cards.CountPage()->m_pFormats, row.format));
                click(cards, cards.CountPage()->m_pWizard);
                for (int i = 0; i < 4 && cards.GetActiveIndex() != CAssisten_Kart::kLastPage; ++i)
                    next(cards);
                ASSERT_EQ(cards.GetActiveIndex(), CAssisten_Kart::kLastPage);
                order = cards.findChild<QPushButton *>(QStringLiteral("card2"));
            }
            ASSERT_TRUE(order);
            ASSERT_EQ(order->text(), doc().m_pTexts->Text(TextKey::Ass4Buttonorder));
            // From here the program's own message box shows, as the user sees it.
            qb::installWidgetMessageBox();
            const auto quiet = qScopeGuard([this] { answerQuietly(); });
            for (const bool offline : {false, true}) {
                SCOPED_TRACE(offline ? "the offline order chosen" : "OK");
                bool answered = false;
                QStringList buttons;
                // The report on the photos' print quality (they are small) is
                // taken as it is; then comes the message.
                qbtest::ModalDriver::Step answer = [&](QWidget *w) {
                    if (w->inherits("CWarnungen2")) {
                        m_driver.steps.emplace_front(QString(), answer);
                        static_cast<QDialog *>(w)->accept();
                        return;
                    }
                    ASSERT_TRUE(w->inherits("QMessageBox")) << w->metaObject()->className();
                    auto &box = *static_cast<QMessageBox *>(w);
                    const auto done = qScopeGuard([&] {
                        answered = true;
                        if (box.isVisible())
                            box.reject();
                    });
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
                    told << box.text();
                    QAbstractButton *chosen = offline ? nullptr : box.button(QMessageBox::Ok);
                    for (QAbstractButton *b : box.buttons()) {
                        buttons << b->text().remove(QLatin1Char('&'));
                        if (offline && buttons.back() == button)
                            chosen = b;
                    }
                    ASSERT_NO_FATAL_FAILURE(clickInBox(box, chosen));
                };
                m_driver.then(answer);
                const qsizetype seenBefore = m_driver.seen.size();
                if (offline)
                    m_driver.then(row.firstWindow, [](QWidget *w) {
                        if (auto *sheet = qobject_cast<CWizardSheet *>(w))
                            sheet->EndSheet(CWizardSheet::kResultCancel);
                        else
                            static_cast<QDialog *>(w)->reject();
                    });
                click(s, order);
                ASSERT_TRUE(QTest::qWaitFor([&] { return answered && (!offline || s.IsEnded()); }, 60000))
                    << m_driver.seen.join(',').toStdString();
                ASSERT_FALSE(told.isEmpty());
                EXPECT_EQ(told.back(), expected);
                EXPECT_TRUE(told.back().contains(QLatin1String(row.shortcut))) << told.back().toStdString();
                EXPECT_FALSE(told.back().contains(QLatin1String("MessagesOfflineOrder"))) << told.back().toStdString();
                EXPECT_TRUE(buttons.contains(button)) << buttons.join('|').toStdString();
                const QStringList after = m_driver.seen.mid(seenBefore).filter(QRegularExpression(QStringLiteral("^(?!CWarnungen2$)")));
                if (offline) {
                    EXPECT_EQ(after, QStringList({QStringLiteral("QMessageBox"), QLatin1String(row.firstWindow)}));
                    EXPECT_TRUE(s.IsEnded()) << "the offline order ends the wizard";
                } else {
                    EXPECT_EQ(after, QStringList(QStringLiteral("QMessageBox")));
                    ASSERT_FALSE(s.IsEnded()) << "OK leaves the user on the last page";
                    EXPECT_EQ(s.GetActiveIndex(), s.PageCount() - 1);
                }
            }
            ended = s.IsEnded();
        });
        EXPECT_TRUE(ended);
        EXPECT_EQ(told.size(), 2) << told.join("\n--\n").toStdString();
        restart();
    }
}

// The offline button shown by a right double-click on the book's last page
// lies where the page showed nothing before: no line, no text, no control
// under it, on the ring-bound book's page and on another book's.
TEST_F(OfflineOrder, TheBooksOfflineButtonCoversNothing)
{
    for (const char *format : {"CC", "CCG", static_cast<const char *>(nullptr)}) {
        for (const Language &language : kLanguages) {
            SCOPED_TRACE(testing::Message() << (format ? format : "first") << " " << language.folder);
            ASSERT_NO_FATAL_FAILURE(start("/buch", language));
            runWizard([&](CWizardSheet &s) {
                auto &sheet = static_cast<CAssisten_Buch &>(s);
                if (format) {
                    ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, format));
                }
                ASSERT_NO_FATAL_FAILURE(chooseAllToLastPage(sheet, 13));
                CAssistent_Buch4 &last = *sheet.LastPage();
                ASSERT_FALSE(last.m_pOffline->isVisible());
                QTest::qWait(50);
                const QImage before = last.grab().toImage().convertToFormat(QImage::Format_RGB32);
                ASSERT_NO_FATAL_FAILURE(rightDoubleClickBare(sheet));
                ASSERT_TRUE(QTest::qWaitFor([&] { return last.m_pOffline->isVisible(); }, 2000));
                // The button and a margin around it, in the page's pixels.
                const QRect shown = last.m_pOffline->geometry();
                ASSERT_TRUE(last.rect().contains(shown));
                const QRect around = shown.adjusted(-3, -3, 3, 3).intersected(before.rect());
                const QRgb bare = before.pixel(around.topLeft());
                QStringList marks;
                for (int y = around.top(); y <= around.bottom(); ++y)
                    for (int x = around.left(); x <= around.right(); ++x)
                        if (before.pixel(x, y) != bare && marks.size() < 5)
                            marks << QStringLiteral("%1,%2").arg(x).arg(y);
                EXPECT_EQ(marks, QStringList()) << "the page showed something under the button at " << shown.x() << ","
                                                << shown.y();
                // No control or text of the page reaches under it (a widget
                // that only groups others is not seen).
                QStringList under;
                for (QWidget *w : last.findChildren<QWidget *>()) {
                    if (w == last.m_pOffline || last.m_pOffline->isAncestorOf(w) || !w->isVisible() ||
                        !w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty())
                        continue;
                    const QRect r(w->mapTo(&last, QPoint(0, 0)), w->size());
                    if (r.intersects(shown))
                        under << QStringLiteral("%1 %2,%3 %4x%5")
                                     .arg(QLatin1String(w->metaObject()->className()))
                                     .arg(r.x())
                                     .arg(r.y())
                                     .arg(r.width())
                                     .arg(r.height());
                }
                EXPECT_EQ(under, QStringList());
                // What a click there meets is the button.
                for (const QPoint corner : {shown.topLeft(), shown.topRight(), shown.bottomLeft(), shown.bottomRight(),
                                            shown.center()}) {
                    QWidget *under = sheet.childAt(sheet.mapFromGlobal(last.mapToGlobal(corner)));
                    EXPECT_TRUE(under == last.m_pOffline || last.m_pOffline->isAncestorOf(under))
                        << corner.x() << "," << corner.y() << ": " << (under ? under->metaObject()->className() : "nothing");
                }
            });
            restart();
        }
    }
}

} // namespace
