// Card texts with the recipient's name: the card wizard walked by clicks with a
// list of names, one of them long, and a card text that ends in the name
// placeholder. Every card must show its whole text, with its own name, inside
// the text frame: no line left out, none drawn across the frame's edge.
#include "WizardWindows.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "wizards/CardWizard.h"
#include "wizards/WizardTextDialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {

using qbtest::WizardWindows;

// Keys typed into a window one by one, as its focus widget takes them.
void typeInto(QWindow *window, const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// A click at the middle of a widget of a dialog, made at that point of the dialog's window.
void clickInDialog(QWidget *dialog, QWidget *w)
{
    const QPoint at = dialog->mapFromGlobal(w->mapToGlobal(w->rect().center()));
    QTest::mousePress(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(20);
    QTest::mouseRelease(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(20);
}

TEST_F(WizardWindows, CardTextsWithNamesStayInsideTheirFrames)
{
    ASSERT_NO_FATAL_FAILURE(start("/karte"));
    const QStringList names = {QStringLiteral("Bo"),
                               QStringLiteral("Maximiliane Theodora Wilhelmine von Hohenstein-Ernstthal und Waldenburg"),
                               QStringLiteral("Anna-Lena Sommerfeld")};
    const QString greeting = QStringLiteral("Frohe Weihnachten und ein gutes neues Jahr, liebe ");
    bool generated = false;
    QStringList listed; // as the names page shows them, the first card's on top
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Kart &>(s);
        click(sheet, sheet.CountPage()->m_pCount);
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Up);
        click(sheet, sheet.CountPage()->m_pWizard);
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kNamesPage);
        CAssistent_Kart2 &namesPage = *sheet.NamesPage();
        QPushButton *add = nullptr;
        for (QPushButton *b : namesPage.findChildren<QPushButton *>())
            if (b->text() == doc().m_pTexts->Text(TextKey::Ass_Kart2Text8))
                add = b;
        ASSERT_TRUE(add);
        for (const QString &name : names) {
            click(sheet, namesPage.m_pEdit);
            QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            typeInto(sheet.windowHandle(), name);
            click(sheet, add);
        }
        ASSERT_EQ(namesPage.m_pNames->count(), names.size());
        listed = namesPage.Names();
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLayoutPage);
        CAssistent_Kart3 &layout = *sheet.LayoutPage();
        layout.grab(); // painted: the frames are clickable
        int textSlot = -1;
        for (int slot = 10; slot < 15 && textSlot < 0; ++slot)
            if (!layout.m_slotRegion[size_t(slot)].isEmpty())
                textSlot = slot;
        ASSERT_GE(textSlot, 0) << "the outside layout has a text frame";
        bool written = false;
        m_driver.then("CAssistentText", [&](QWidget *w) {
            auto &dlg = static_cast<CAssistentText &>(*w);
            clickInDialog(w, dlg.m_pEdit);
            typeInto(dlg.windowHandle(), greeting);
            ASSERT_EQ(dlg.m_pEdit->toPlainText(), greeting);
            clickInDialog(w, dlg.m_pNameButton);
            clickInDialog(w, dlg.m_pOk);
            written = true;
        });
        click(sheet, &layout, layout.m_slotRegion[size_t(textSlot)].center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return written; }, 10000)) << "no text dialog";
        ASSERT_EQ(layout.m_choices.m_strText[textSlot - 10], greeting + QStringLiteral("<NAME>"));
        ASSERT_NO_FATAL_FAILURE(editFirstCard(sheet));
        generated = sheet.IsEnded();
    });
    ASSERT_TRUE(generated);

    const bool twoSided = doc().m_formats[doc().m_nFormat].m_bDoublePage;
    int texts = 0;
    for (int p = 0; p < doc().m_nPageCount; ++p) {
        const int card = twoSided ? p / 2 : p;
        for (const CPictureObj *o : doc().m_pages[size_t(p)]->Objects()) {
            if (!o->m_bText || o->m_bPlaceholder)
                continue;
            SCOPED_TRACE(testing::Message() << "page " << p << ": " << o->m_strText.toStdString());
            ++texts;
            if (card < listed.size()) {
                EXPECT_EQ(o->m_strText, greeting + listed[card]);
            }
            EXPECT_FALSE(o->TextLeftOut()) << "a line of the text is not on the card";
            const PageRect frame = o->GetBoundsRect();
            const QRectF ink = o->m_path.bounds();
            EXPECT_GE(ink.top(), frame.top - 0.5);
            EXPECT_LE(ink.bottom(), frame.bottom + 0.5) << "the text reaches below its frame";
            EXPECT_GE(ink.left(), frame.left - 0.5);
            EXPECT_LE(ink.right(), frame.right + 0.5);
        }
    }
    EXPECT_GE(texts, names.size());
}

} // namespace
