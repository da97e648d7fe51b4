// The cart's small dialogs on the offscreen platform: what each returns for
// each way of closing it, and the settings the online/offline choice keeps.
#include "app/QtTestApp.h"

#include "order/CartDialogs.h"

#include "pages/DocFixture.h"
#include "platform/LanguageTexts.h"
#include "platform/Profile.h"

#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using namespace qbtest;

namespace {

// Runs modal dialogs without a user. A test builds a dialog, passes run() an action that finds
// controls by number through child() and clicks them or presses Esc, and then compares the result
// code with the fields the dialog kept. SetUp makes a new document for each test; its texts label
// the dialogs, so m_doc has to outlive the local dialogs that use them.
class CartDialogsTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        m_doc = makeDoc({QStringLiteral("/buch")});
    }
    // The document keeps ownership; the pointer holds only as long as m_doc does.
    const CLanguageTexts *texts() const { return m_doc->m_pTexts.get(); }

    template <class T> static T *child(QWidget &w, int id)
    {
        // Controls carry the object name "id" plus their number, so child<QRadioButton>(dlg, 1041)
        // looks for "id1041". Name and type must both match, at whatever depth the control sits.
        T *c = w.findChild<T *>(QStringLiteral("id%1").arg(id));
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    // Runs the dialog modally; action closes it once it is up.
    static int run(QDialog &dlg, const std::function<void()> &action)
    {
        // exec() blocks until the dialog closes, so the action has to be queued first. A zero
        // timer fires once exec() runs its event loop. An action that leaves the dialog open would
        // keep exec() waiting.
        QTimer::singleShot(0, &dlg, action);
        return dlg.exec();
    }
    static void escape(QDialog &dlg)
    {
        // sendEvent delivers the event before it returns and takes no ownership, so an event on
        // the stack is enough here.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &esc);
    }

    std::unique_ptr<CDrelmoDoc> m_doc;
};

TEST_F(CartDialogsTest, ReplaceEndsWithOneOfItsThreeAnswers)
{
    // Esc ends with 2, the same result as button 2, and not with Qt's usual QDialog::Rejected,
    // which is 0.
    struct Case {
        int button; // 0: Esc
        int result;
    } cases[] = {{1, 1}, {1271, 1271}, {2, 2}, {0, 2}};
    for (const Case &c : cases) {
        CCartReplace dlg(texts());
        const int r = run(dlg, [&] { c.button ? child<QPushButton>(dlg, c.button)->click() : escape(dlg); });
        EXPECT_EQ(r, c.result) << c.button;
    }
    CCartReplace dlg(texts());
    EXPECT_EQ(child<QPushButton>(dlg, 1)->text(), texts()->Text(TextKey::CartReplaceText5));
    EXPECT_EQ(child<QPushButton>(dlg, 1271)->text(), texts()->Text(TextKey::CartReplaceText6));
    EXPECT_EQ(child<QPushButton>(dlg, 2)->text(), texts()->Text(TextKey::ButtonCancel));
}

TEST_F(CartDialogsTest, AddReportsTheChosenOptionOnlyAfterOk)
{
    // Option 1040 is reported as choice 1 and 1041 as choice 2. The third case checks 1041 and
    // then presses Esc: the choice stays 0, so a checked option alone counts for nothing.
    struct Case {
        int option; // option to check before closing; 0 keeps the preset
        bool ok;
        int result, choice;
    } cases[] = {{0, true, QDialog::Accepted, 1}, {1041, true, QDialog::Accepted, 2}, {1041, false, 2, 0},
                 {1040, true, QDialog::Accepted, 1}};
    for (const Case &c : cases) {
        CCartAdd dlg(texts());
        EXPECT_TRUE(child<QRadioButton>(dlg, 1040)->isChecked());
        const int r = run(dlg, [&] {
            if (c.option)
                child<QRadioButton>(dlg, c.option)->setChecked(true);
            c.ok ? child<QPushButton>(dlg, 1)->click() : escape(dlg);
        });
        EXPECT_EQ(r, c.result) << c.option;
        EXPECT_EQ(dlg.m_nChoice, c.choice) << c.option;
    }
    CCartAdd dlg(texts());
    EXPECT_EQ(child<QRadioButton>(dlg, 1040)->text(), texts()->Text(TextKey::CartAdd3));
    EXPECT_EQ(child<QRadioButton>(dlg, 1041)->text(), texts()->Text(TextKey::CartAdd4));
    EXPECT_EQ(child<QPushButton>(dlg, 1)->text(), texts()->Text(TextKey::ButtonNext));
}

TEST_F(CartDialogsTest, NameKeepsThePresetOnEscAndTakesTheEditOnOk)
{
    // An empty name is accepted on OK and differs from Esc, which is why Esc is marked by nullptr.
    // Blanks around the name are kept, not trimmed.
    struct Case {
        const char *typed; // nullptr: Esc
        const char *name;
    } cases[] = {{nullptr, "Fotobuch A4"}, {"", ""}, {"  Mein Buch  ", "  Mein Buch  "}};
    for (const Case &c : cases) {
        CCartName dlg;
        // The name is set after construction, so the edit field must be filled from it by the time
        // the queued action looks.
        dlg.m_strName = QStringLiteral("Fotobuch A4");
        run(dlg, [&] {
            auto *edit = child<QLineEdit>(dlg, 1014);
            EXPECT_EQ(edit->text(), "Fotobuch A4");
            if (!c.typed) {
                // The text is changed before Esc to show that a discarded edit does not reach
                // m_strName.
                edit->setText(QStringLiteral("verworfen"));
                escape(dlg);
                return;
            }
            edit->setText(QString::fromUtf8(c.typed));
            child<QPushButton>(dlg, 1)->click();
        });
        EXPECT_EQ(dlg.m_strName, QString::fromUtf8(c.name));
    }
}

TEST_F(CartDialogsTest, PreviewReminderOpensThePreviewAsOftenAsAskedAndOnlyButtonOneLeadsOn)
{
    int previews = 0;
    // The runner is shared by the whole class, not held by one dialog, and this one captures the
    // local counter by reference. It is therefore cleared again at the end of the test.
    CCart_Test_Preview::SetPreviewRunner([&](CDrelmoDoc *doc) {
        EXPECT_EQ(doc, m_doc.get());
        ++previews;
    });
    CCart_Test_Preview dlg(m_doc.get());
    EXPECT_EQ(run(dlg, [&] {
                  child<QPushButton>(dlg, 1201)->click();
                  child<QPushButton>(dlg, 1201)->click();
                  // Button 1201 starts the preview but must leave the reminder open, or the click
                  // on button 1 would have no running dialog to accept.
                  EXPECT_TRUE(dlg.isVisible());
                  child<QPushButton>(dlg, 1)->click();
              }),
              QDialog::Accepted);
    EXPECT_EQ(previews, 2);
    CCart_Test_Preview esc(m_doc.get());
    EXPECT_EQ(run(esc, [&] { escape(esc); }), 2);
    CCart_Test_Preview::SetPreviewRunner(nullptr);
}

TEST_F(CartDialogsTest, SelectReadsAndStoresTheOnlineChoice)
{
    // A number other than 0 selects 1040, as "5" shows. Text that is no number counts like "0" and
    // selects 1041, while a value that was never stored falls back to 1040.
    struct Case {
        const char *stored; // nullptr: no value
        int checked;
    } cases[] = {{"0", 1041}, {"1", 1040}, {"5", 1040}, {"abc", 1041}, {nullptr, 1040}};
    for (const Case &c : cases) {
        qb::Profile::writeMakerValue(QStringLiteral("cart_select"), c.stored ? QString::fromLatin1(c.stored) : QString());
        if (!c.stored) {
            // This case needs the key to be absent, not stored as an empty string, so the whole
            // file is deleted.
            QFile::remove(qb::Profile::makerPath());
            qb::Profile::reset();
        }
        CCartSelect dlg(texts());
        EXPECT_TRUE(child<QRadioButton>(dlg, c.checked)->isChecked()) << (c.stored ? c.stored : "none");
        EXPECT_FALSE(child<QRadioButton>(dlg, c.checked == 1040 ? 1041 : 1040)->isChecked());
    }
    // The second pass has to replace the "1" left by the first with "0", so a value that is not
    // rewritten would be noticed.
    for (int option : {1040, 1041}) {
        CCartSelect dlg(texts());
        EXPECT_EQ(run(dlg, [&] {
                      child<QRadioButton>(dlg, option)->setChecked(true);
                      child<QPushButton>(dlg, 1)->click();
                  }),
                  QDialog::Accepted);
        const QString v = option == 1040 ? QStringLiteral("1") : QStringLiteral("0");
        EXPECT_EQ(dlg.m_nSelect, option == 1040 ? 1 : 0);
        // OK writes the same value under both keys; a change to one has to keep the other in step.
        EXPECT_EQ(qb::Profile::getMakerValue(QStringLiteral("cart_select")), v);
        EXPECT_EQ(qb::Profile::getMakerValue(QStringLiteral("cart_q")), v);
    }
}

TEST_F(CartDialogsTest, PaintedTextsShowTheLanguageFilesWordingOnTwoLinesWhereAsked)
{
    // The mark for a line break is the two characters "/n", with a forward slash, not a C escape.
    EXPECT_EQ(CCartDialogBase::Multiline(QStringLiteral("eins/nzwei")), "eins\nzwei");
    // Every key these dialogs paint or label has real wording, not its own name.
    for (TextKey key : {TextKey::CartAdd1, TextKey::CartAdd2, TextKey::CartAdd3, TextKey::CartAdd4, TextKey::CartAdd5,
                        TextKey::CartReplaceText1, TextKey::CartReplaceText2, TextKey::CartReplaceText3,
                        TextKey::CartReplaceText4, TextKey::CartReplaceText5, TextKey::CartReplaceText6,
                        TextKey::CartSelectText1, TextKey::CartSelectText9, TextKey::CartSelectText10,
                        TextKey::Cart0Text8, TextKey::Cart0Text9, TextKey::MessagesStrings51,
                        TextKey::MessagesStrings52}) {
        const QString t = texts()->Text(key);
        EXPECT_FALSE(t.isEmpty());
        // Catches a key name shown in place of its wording: "CartAdd1" fails on the prefix "Cart",
        // "Cart0Text8" also on "Text". The comparison is case-sensitive.
        EXPECT_FALSE(t.contains(QStringLiteral("Text")) || t.startsWith(QStringLiteral("Cart")) ||
                     t.startsWith(QStringLiteral("Messages")))
            << t.toStdString();
    }
    // The painted band and background colours.
    CCartAdd dlg(texts());
    dlg.resize(dlg.size());
    const QImage img = dlg.grab().toImage();
    // Both samples lie 3 pixels from the right edge, row 5 in the band and row 200 in the
    // background below it.
    EXPECT_EQ(img.pixelColor(img.width() - 3, 5), QColor(214, 214, 214));
    EXPECT_EQ(img.pixelColor(img.width() - 3, 200), QColor(233, 233, 233));
}

} // namespace
