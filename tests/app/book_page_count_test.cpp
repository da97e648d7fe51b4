// The book the wizard shows is the book made and ordered, walked as a user
// walks it in the running designer (English, the shipped catalogue): the
// pocket book of 45 pictures one a page is counted, priced, made and offered
// by the order wizard as one book of the pages its format sells, each picture
// once, also when pictures are chosen again; a book capped at its format's
// most pages is shown capped beside the note that says so, and made and
// ordered as shown; the ring-bound book counts one picture a page on its
// picture page as its refusal does.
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
    // Rows `first` to `last` of the folder list chosen as a user chooses them:
    // a click on the first, a shifted click on the last, then ">".
    void addRows(CAssisten_Buch &sheet, int first, int last)
    {
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        QListWidget *folder = pictures.m_pFolderList;
        folder->scrollToItem(folder->item(first));
        click(sheet, folder->viewport(), folder->visualItemRect(folder->item(first)).center());
        folder->scrollToItem(folder->item(last));
        const QPoint at =
            sheet.mapFromGlobal(folder->viewport()->mapToGlobal(folder->visualItemRect(folder->item(last)).center()));
        QTest::mouseClick(sheet.windowHandle(), Qt::LeftButton, Qt::ShiftModifier, at);
        QTest::qWait(20);
        ASSERT_EQ(folder->selectedItems().size(), last - first + 1);
        click(sheet, pictures.m_pPane->m_pAdd);
    }
    // From the picture page to the last page, whose "edit" makes the book.
    bool editBook(CAssisten_Buch &sheet)
    {
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kLastPage; ++i)
            next(sheet);
        if (sheet.GetActiveIndex() != CAssisten_Buch::kLastPage)
            return false;
        click(sheet, sheet.LastPage()->m_pEdit);
        return sheet.IsEnded();
    }
    // The pictures placed on the inner pages of the book made, in page order.
    QStringList placedPictures() const
    {
        QStringList placed;
        for (size_t s = 1; s < doc().m_pages.size(); ++s)
            for (const CPictureObj *o : doc().m_pages[s]->Objects())
                if (!o->m_bText && !o->m_bPlaceholder && !o->m_bBackground && !o->m_strPicturePath.isEmpty())
                    placed << o->m_strPicturePath;
        return placed;
    }
    // The book made has `pages` inner pages with `pictures` pictures, each on
    // one page only, and the order wizard, opened from the page view by its
    // key, offers that book at `price` (the shop's catalogue names the book
    // in its own words).
    void expectMadeAndOrdered(int pages, int pictures, const QString &price)
    {
        EXPECT_EQ(2 * doc().m_nPageCount - 2, pages);
        const QStringList placed = placedPictures();
        EXPECT_EQ(placed.size(), pictures) << placed.join(',').toStdString();
        EXPECT_EQ(QSet<QString>(placed.begin(), placed.end()).size(), placed.size()) << "a picture placed twice";
        QString offered, unitPrice;
        ASSERT_NO_FATAL_FAILURE(orderOffer(offered, unitPrice));
        EXPECT_TRUE(offered.endsWith(QStringLiteral(" (%1 %2)").arg(pages).arg(booksWord()))) << offered.toStdString();
        EXPECT_EQ(unitPrice, price);
    }
    // The order wizard opened from the page view with Ctrl+W and walked by its
    // Next button to the price page, past the remembered address and the
    // payment typed in: the book it offers and its price.
    void orderOffer(QString &offered, QString &unitPrice)
    {
        const std::pair<const char *, const char *> address[] = {{"Vorname", "Anna"},       {"Name", "Bauer"},
                                                                 {"Strasse", "Hauptweg 1"}, {"PLZ", "10115"},
                                                                 {"Ort", "Berlin"},         {"Email", "anna@example.org"}};
        for (const auto &[key, value] : address)
            qb::Profile::writeString(QStringLiteral("Bestellung"), QLatin1String(key), QLatin1String(value));
        int reached = -1;
        m_driver.then("CBestellen", [&](QWidget *w) {
            auto *sheet = static_cast<CBestellen *>(w);
            auto end = qScopeGuard([&] {
                if (!sheet->IsEnded())
                    sheet->EndSheet(CWizardSheet::kResultCancel);
            });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            auto forward = [&] { clickIn(sheet, sheet->Button(CWizardSheet::kIdNext)); };
            for (int i = 0; i < 3 && sheet->GetActiveIndex() < 1; ++i)
                forward();
            ASSERT_EQ(sheet->GetActiveIndex(), 1) << "the address page";
            forward();
            ASSERT_EQ(sheet->GetActiveIndex(), 2) << "the payment page";
            const std::pair<const char *, const char *> payment[] = {
                {"1315", "Anna Bauer"}, {"1319", "DE89370400440532013000"}, {"1320", "COBADEFFXXX"}, {"1321", "Testbank"}};
            for (const auto &[id, value] : payment) {
                auto *edit = sheet->GetActivePage()->findChild<QLineEdit *>(QLatin1String(id));
                ASSERT_TRUE(edit) << id;
                clickIn(sheet, edit);
                QTest::keyClick(sheet->windowHandle(), Qt::Key_A, Qt::ControlModifier);
                for (const char *c = value; *c; ++c)
                    QTest::keyClick(sheet->windowHandle(), *c);
                ASSERT_EQ(edit->text(), QLatin1String(value)) << id;
            }
            forward();
            reached = sheet->GetActiveIndex();
            ASSERT_EQ(reached, 3) << "the price page";
            offered = sheet->m_pPage3->findChild<QLabel *>(QStringLiteral("1158"))->text();
            unitPrice = sheet->m_pPage3->findChild<QLabel *>(QStringLiteral("1161"))->text();
        });
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
        const QPoint beside = m_view->Mapping().ToDeviceF(QPointF(-60, doc().m_nPageHeight / 2.0)).toPoint();
        const QPoint at = frame()->mapFromGlobal(m_view->mapToGlobal(beside));
        QTest::mouseClick(frame()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::keyClick(frame()->windowHandle(), Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.steps.empty() && !QApplication::activeModalWidget(); }, 20000))
            << m_driver.seen.join(',').toStdString();
        ASSERT_EQ(reached, 3) << m_messages.join('|').toStdString();
    }
    QString booksWord() const { return text(TextKey::MainText39); }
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

    expectMadeAndOrdered(48, 45, price);
}

// Pocket book, no design: 36 of the 45 pictures chosen first (the ring-bound
// book's count), then ">>" for all of them. The list holds each picture once,
// so the book is the 45 pictures on 48 pages, as the page says without a word
// about a limit; no picture is placed twice, and the order offers those 48
// pages at the price shown.
TEST_F(BookPageCount, PicturesChosenAgainAreInTheBookOnce)
{
    const QString folder = qbtest::makePictures(qpath("fotos"), 45);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    ASSERT_NO_FATAL_FAILURE(start("/buch", kLanguages[1]));
    QString firstLine, pageLine, priceLine;
    int chosen = -1;
    QStringList told;
    bool made = false;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        ASSERT_NO_FATAL_FAILURE(toPicturePage(sheet, "PK15"));
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        ASSERT_NO_FATAL_FAILURE(addRows(sheet, 0, 35));
        firstLine = pictures.m_pPageInfo->text();
        const qsizetype before = m_messages.size();
        click(sheet, pictures.m_pPane->m_pAddAll);
        told = m_messages.mid(before);
        chosen = pictures.m_pChosenList->count();
        pageLine = pictures.m_pPageInfo->text();
        priceLine = pictures.m_pPrice->text();
        made = editBook(sheet);
    });
    ASSERT_TRUE(made) << m_messages.join('|').toStdString();
    EXPECT_EQ(firstLine, QStringLiteral("36 pages of pictures, book of 36 pages"));
    EXPECT_EQ(chosen, 45) << "each picture once in the chosen list";
    EXPECT_EQ(told, QStringList()) << "45 pages fit the format";
    EXPECT_EQ(pageLine, QStringLiteral("45 pages of pictures, book of 48 pages"));
    const QString price = qb::priceText(doc(), 17.35f);
    EXPECT_TRUE(priceLine.contains(QStringLiteral("48 pages: ") + price)) << priceLine.toStdString();

    expectMadeAndOrdered(48, 45, price);
}

// More pictures than the pocket book's 60 pages take: the note on the limit
// comes while the page already shows the capped book (60 pages at its price),
// that book is made and ordered, each of its first 60 pictures once, and the
// 5 pictures beyond stay in the chosen list.
TEST_F(BookPageCount, ACappedBookIsShownWithItsNoteAndMadeAsShown)
{
    const QString folder = qbtest::makePictures(qpath("fotos"), 65);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    ASSERT_NO_FATAL_FAILURE(start("/buch", kLanguages[1]));
    // The note's first line: the key's text up to its line break.
    const QString capped = text(TextKey::Ass3Text14).section(QLatin1String("/n"), 0, 0);
    QStringList linesAtNote, pricesAtNote;
    int chosen = -1;
    bool made = false;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        ASSERT_NO_FATAL_FAILURE(toPicturePage(sheet, "PK15"));
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        qb::setMessageHandler([&](const qb::MsgRequest &r) {
            m_messages << r.text;
            if (r.text.startsWith(capped)) {
                linesAtNote << pictures.m_pPageInfo->text();
                pricesAtNote << pictures.m_pPrice->text();
            }
            if (r.buttons != qb::MsgButtons::YesNo)
                return qb::MsgResult::Ok;
            return r.text == text(TextKey::MessagesStrings11) ? qb::MsgResult::No : qb::MsgResult::Yes;
        });
        click(sheet, pictures.m_pPane->m_pAddAll);
        chosen = pictures.m_pChosenList->count();
        made = editBook(sheet);
    });
    ASSERT_TRUE(made) << m_messages.join('|').toStdString();
    EXPECT_EQ(chosen, 65) << "the pictures beyond the book stay in the list";
    const QString price = qb::priceText(doc(), 18.55f);
    ASSERT_EQ(linesAtNote.size(), 1) << m_messages.join('|').toStdString();
    EXPECT_EQ(linesAtNote[0], QStringLiteral("60 pages of pictures, book of 60 pages"));
    EXPECT_TRUE(pricesAtNote[0].contains(QStringLiteral("60 pages: ") + price)) << pricesAtNote[0].toStdString();

    expectMadeAndOrdered(60, 60, price);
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
