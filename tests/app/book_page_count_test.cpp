// The book the wizard shows is the book made and ordered, walked as a user
// walks it in the running designer (English, the shipped catalogue): the
// pocket book of 45 pictures one a page is counted, priced, made and offered
// by the order wizard as one book of the pages its format sells, each picture
// once; the ring-bound book counts one picture a page on its picture page as
// its refusal does.
#include "WizardWindows.h"
#include "QtTestApp.h"

#include "document/PictureObjList.h"
#include "document/PriceText.h"
#include "order/OrderWizard.h"
#include "wizards/BookWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>

namespace {

using qbtest::kLanguages;
using qbtest::WizardWindows;

class BookPageCount : public WizardWindows {
protected:
    QString text(TextKey key) const { return doc().m_pTexts->Text(key); }
    // The book wizard's picture page reached from the format page, the
    // format's row clicked, the first entry of the design tree (the none
    // design) for a book that has designs.
    void toPicturePage(CAssisten_Buch &sheet, const char *code)
    {
        ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, code));
        next(sheet);
        if (sheet.GetActiveIndex() == CAssisten_Buch::kThemePage) {
            QTreeWidget *tree = sheet.ThemePage()->m_pTree;
            QTreeWidgetItem *none = tree->topLevelItem(0);
            ASSERT_TRUE(none);
            ASSERT_EQ(none->text(0), QStringLiteral("No design"));
            click(sheet, tree->viewport(), tree->visualItemRect(none).center());
            for (int i = 0; i < 3 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
                next(sheet);
        }
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.PicturePage()->m_pLoader->IsRunning(); }, 60000));
    }
};

// Pocket book, no design, 45 pictures one a page: the format sells 24 to 60
// pages in steps of 4, so the book is 48 pages, as qbtool makes it. The
// picture page says so without a word about a limit, the book made has 48
// pages with every picture once, and the order wizard opened on it offers
// 48 pages at the price the picture page showed.
TEST_F(BookPageCount, ThePocketBookShownIsTheBookMadeAndOrdered)
{
    const QString folder = qbtest::makePictures(qpath("fotos"), 45);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    ASSERT_NO_FATAL_FAILURE(start("/buch", kLanguages[1]));
    const int f = qbtest::formatWithCode(doc(), "PK15");
    ASSERT_EQ(doc().m_formats[f].m_nMaxPages, 60);
    QString pageLine, priceLine;
    QStringList told;
    bool made = false;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        ASSERT_NO_FATAL_FAILURE(toPicturePage(sheet, "PK15"));
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        const qsizetype before = m_messages.size();
        click(sheet, pictures.m_pPane->m_pAddAll);
        ASSERT_EQ(pictures.m_pChosenList->count(), 45);
        told = m_messages.mid(before);
        pageLine = pictures.m_pPageInfo->text();
        priceLine = pictures.m_pPrice->text();
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kLastPage; ++i)
            next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
        click(sheet, sheet.LastPage()->m_pEdit);
        made = sheet.IsEnded();
    });
    ASSERT_TRUE(made) << m_messages.join('|').toStdString();
    EXPECT_EQ(told, QStringList()) << "no word of a limit: 45 pages fit the format";
    EXPECT_EQ(pageLine, QStringLiteral("45 pages of pictures, book of 48 pages"));
    const QString price = qb::priceText(doc(), 17.35f);
    EXPECT_TRUE(priceLine.contains(QStringLiteral("48 pages: ") + price)) << priceLine.toStdString();

    // The book made: 48 inner pages, each picture on one page only.
    EXPECT_EQ(2 * doc().m_nPageCount - 2, 48);
    QStringList placed;
    for (size_t s = 1; s < doc().m_pages.size(); ++s)
        for (const CPictureObj *o : doc().m_pages[s]->Objects())
            if (!o->m_bText && !o->m_bPlaceholder && !o->m_bBackground && !o->m_strPicturePath.isEmpty())
                placed << o->m_strPicturePath;
    EXPECT_EQ(placed.size(), 45) << placed.join(',').toStdString();
    EXPECT_EQ(QSet<QString>(placed.begin(), placed.end()).size(), 45) << "a picture placed twice";

    // The order wizard, opened from the page view by its key, offers that book at that price.
    QString offered, unitPrice;
    m_driver.then("CBestellen", [&](QWidget *w) {
        auto *sheet = static_cast<CBestellen *>(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // The price page, past the address and payment pages (each shown once).
        for (int page = 1; page <= 3; ++page)
            sheet->SetActivePage(page);
        offered = sheet->m_pPage3->findChild<QLabel *>(QStringLiteral("1158"))->text();
        unitPrice = sheet->m_pPage3->findChild<QLabel *>(QStringLiteral("1161"))->text();
        sheet->EndSheet(CWizardSheet::kResultCancel);
    });
    frame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
    const QPoint beside = m_view->Mapping().ToDeviceF(QPointF(-60, doc().m_nPageHeight / 2.0)).toPoint();
    const QPoint at = frame()->mapFromGlobal(m_view->mapToGlobal(beside));
    QTest::mouseClick(frame()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::keyClick(frame()->windowHandle(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.steps.empty() && !QApplication::activeModalWidget(); }, 20000))
        << m_driver.seen.join(',').toStdString();
    // The order is priced from the shop's own catalogue, which names the book in its own words.
    EXPECT_TRUE(offered.endsWith(QStringLiteral(" (48 %1)").arg(text(TextKey::MainText39)))) << offered.toStdString();
    EXPECT_EQ(unitPrice, price);
}

// The ring-bound book takes one picture a page: 45 pictures with 2 typed as
// the pictures a page are still 45 pages on the picture page, the field
// shows 1 and takes no other count, and Next refuses the pictures beyond 36
// as the count said.
TEST_F(BookPageCount, TheRingBookCountsItsPicturesAsItsRefusalDoes)
{
    const QString folder = qbtest::makePictures(qpath("fotos"), 45);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    ASSERT_NO_FATAL_FAILURE(start("/buch", kLanguages[1]));
    QString pageLine;
    bool perPageOpen = true;
    int shownPerPage = -1, pageAfterNext = -1;
    QStringList refusal;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        ASSERT_NO_FATAL_FAILURE(toPicturePage(sheet, "CC"));
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        click(sheet, pictures.m_pPane->m_pAddAll);
        ASSERT_EQ(pictures.m_pChosenList->count(), 45);
        // 2 typed into the pictures-a-page field, where a user would.
        perPageOpen = pictures.m_pPerPage->isEnabled();
        if (perPageOpen) {
            click(sheet, pictures.m_pPerPage);
            QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(sheet.windowHandle(), '2');
            QTest::qWait(20);
        }
        shownPerPage = pictures.m_pPerPage->value();
        pageLine = pictures.m_pPageInfo->text();
        const qsizetype before = m_messages.size();
        next(sheet);
        pageAfterNext = sheet.GetActiveIndex();
        refusal = m_messages.mid(before);
    });
    EXPECT_FALSE(perPageOpen) << "a ring-bound book takes one picture a page";
    EXPECT_EQ(shownPerPage, 1);
    EXPECT_EQ(pageLine, QStringLiteral("45 pages of pictures, book of 36 pages"));
    EXPECT_EQ(pageAfterNext, CAssisten_Buch::kPicturePage);
    ASSERT_EQ(refusal.size(), 1);
    EXPECT_TRUE(refusal[0].contains(QStringLiteral("36"))) << refusal[0].toStdString();
}

} // namespace
