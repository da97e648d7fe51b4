// The products of the shipped catalogue that choose their own ways through the
// designer, each reached as a user reaches it in the running program: a
// scrapbook poster chosen in the poster's properties and its designs dragged
// from the backgrounds pane, a book switched to the scrapbook format in the
// book's properties, and a ring-bound book walked through the wizard's
// caption page by clicks.
#include "WizardWindows.h"
#include "DesignerWindow.h"
#include "QtTestApp.h"

#include "app/DrelmoApp.h"
#include "panels/BuchProterity.h"
#include "platform/FileDialog.h"
#include "panels/DlgHGB.h"
#include "panels/DlgRahmen.h"
#include "panels/ScrapbookDesign.h"
#include "view/PreviewDlg.h"
#include "wizards/BookWizard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QRadioButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeWidget>

namespace {

using qbtest::WizardWindows;

class ShippedProducts : public WizardWindows {
protected:
    QPushButton *buttonWithText(QWidget *dialog, TextKey key) const
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == doc().m_pTexts->Text(key))
                return b;
        return nullptr;
    }
    // The entry with this text chosen in a closed combo box by the arrow keys.
    static void chooseByKeys(QComboBox *combo, const QString &text)
    {
        ASSERT_GE(combo->findText(text), 0) << text.toStdString();
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        while (combo->currentText() != text && combo->currentIndex() + 1 < combo->count())
            QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentText(), text);
    }
    // The properties dialog with `step` run on it, from the menu command; the
    // warning that the format changes confirmed when it comes.
    void properties(const std::function<void(CBuchProterity &)> &step, bool formatChanges = false)
    {
        bool ran = false;
        m_driver.then("CBuchProterity", [&](QWidget *w) {
            step(*static_cast<CBuchProterity *>(w));
            ran = true;
        });
        if (formatChanges)
            m_driver.then("CWarnungen2", [this](QWidget *w) {
                QPushButton *yes = buttonWithText(w, TextKey::ButtonYes);
                ASSERT_TRUE(yes || (yes = buttonWithText(w, TextKey::ButtonOK)));
                clickIn(w, yes);
            });
        frame()->OnCommand(ID_BOOK_PROPERTIES);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
        QTest::qWait(50);
    }
    // A drag of the backgrounds pane's entry `row` let go over the middle of the page view.
    void dropDesign(CDlgHGB &pane, int row)
    {
        QListWidget *list = pane.List();
        QListWidgetItem *item = list->item(row);
        ASSERT_TRUE(item);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        ASSERT_TRUE(item->isSelected());
        pane.ArmDrag(row); // what the list's drag start does before the drag runs
        ASSERT_TRUE(qbtest::dropEntry(frame()->windowHandle(), m_view->mapTo(frame(), m_view->rect().center()),
                                      CDlgHGB::kDesignMimeType, row));
        QTest::qWait(50);
    }
};

// A scrapbook poster (the shipped kind 87) chosen in the poster's properties:
// the poster becomes a scrapbook, the backgrounds pane offers the poster
// designs alone, and each design dragged onto the poster gives it the
// design's background and the picture frames of the layout it names for the
// poster's format, which it keeps when it is saved and opened again.
TEST_F(ShippedProducts, ScrapbookPosterOffersItsDesigns)
{
    ASSERT_NO_FATAL_FAILURE(start("/poster"));
    properties([&](CBuchProterity &dialog) {
        QComboBox *kind = dialog.FormatCombo();
        ASSERT_NO_FATAL_FAILURE(chooseByKeys(kind, QStringLiteral("Scrapbook-Poster")));
        clickIn(&dialog, buttonWithText(&dialog, TextKey::ButtonOK));
    });
    const FormatRecord &format = doc().m_formats[doc().m_nFormat];
    ASSERT_EQ(format.m_nIdNr, 87) << format.m_strName.toStdString();
    EXPECT_TRUE(doc().m_bScrapbook);

    auto *pane = frame()->findChild<CDlgHGB *>();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->Picker()->isHidden());
    ASSERT_FALSE(pane->List()->isHidden()) << "the designs are not offered";
    QStringList offered;
    for (int row = 0; row < pane->List()->count(); ++row)
        offered << pane->List()->item(row)->text();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Rahmen"), QStringLiteral("Sammelalbum")}));

    for (int row = 0; row < pane->List()->count(); ++row) {
        const int design = pane->List()->item(row)->data(Qt::UserRole).toInt();
        const ThemeRecord &theme = doc().m_themes[size_t(design)];
        SCOPED_TRACE(theme.m_strName.toStdString());
        ASSERT_NO_FATAL_FAILURE(dropDesign(*pane, row));
        const CPictureObjList &poster = *doc().m_pages[0];
        EXPECT_EQ(poster.m_strBackgroundLeft, theme.m_coverFiles[size_t(doc().m_nFormat)]);
        EXPECT_TRUE(QFileInfo::exists(poster.m_strBackgroundLeft)) << poster.m_strBackgroundLeft.toStdString();
        // The layout the design names for this format, by the text before its ";".
        QString named;
        for (const QString &entry : theme.m_pageLayouts)
            if (entry.contains(format.m_strCode))
                named = entry.section(QLatin1Char(';'), 0, 0);
        ASSERT_FALSE(named.isEmpty());
        int frames = 0;
        for (const CPictureObj *o : poster.Objects())
            frames += !o->m_bText && !o->m_bBackground;
        const auto layout = std::find_if(doc().m_layouts.begin(), doc().m_layouts.end(),
                                         [&](const LayoutRecord &l) { return l.m_strFile == named; });
        ASSERT_NE(layout, doc().m_layouts.end()) << named.toStdString();
        EXPECT_EQ(frames, layout->m_nImageCount);
    }

    // Saved (File > Save as), the poster still shows the last design dropped,
    // and opened again (File > Open) it shows it with the frames it had; the
    // design has not become a picture of the poster.
    const QString design = doc().m_pages[0]->m_strBackgroundLeft;
    const int objects = doc().m_pages[0]->GetCount();
    qb::queueFileDialogAnswer(qpath("scrapbook"));
    ASSERT_TRUE(frame()->OnCommand(ID_FILE_SAVE_AS));
    ASSERT_TRUE(QFileInfo::exists(qpath("scrapbook.pos")));
    EXPECT_EQ(doc().m_pages[0]->m_strBackgroundLeft, design) << "saving took the design away";
    EXPECT_EQ(doc().m_pages[0]->GetCount(), objects);
    qb::queueFileDialogAnswer(qpath("scrapbook.pos"));
    ASSERT_TRUE(frame()->OnCommand(ID_FILE_OPEN));
    EXPECT_EQ(doc().m_strPathName, qpath("scrapbook.pos"));
    EXPECT_TRUE(doc().m_bScrapbook);
    EXPECT_EQ(doc().m_pages[0]->m_strBackgroundLeft, design) << "the design is lost";
    EXPECT_EQ(doc().m_pages[0]->GetCount(), objects);
    for (const CPictureObj *o : doc().m_pages[0]->Objects())
        EXPECT_FALSE(o->m_bBackground) << o->m_strPicturePath.toStdString();
    doc().SetModifiedFlag(false);
}

// A book switched to the shipped scrapbook format in the book's properties:
// the design picker comes up, offers the scrapbook design, and the design
// chosen there is taken (its cover lies in the scrapbook folder) - the switch
// is not refused with "no such design for this format" once the user has
// chosen it. The picker previews the design's cover and inner pages.
TEST_F(ShippedProducts, BookSwitchesToTheScrapbookFormat)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    const int scrapbook = qbtest::formatWithCode(doc(), "Sb");
    ASSERT_GE(scrapbook, 0);
    QStringList designsOffered;
    bool picked = false;
    m_driver.then("CBuchProterity", [&](QWidget *w) {
        auto *dialog = static_cast<CBuchProterity *>(w);
        ASSERT_NO_FATAL_FAILURE(chooseByKeys(dialog->FormatCombo(), doc().m_formats[scrapbook].m_strName));
        clickIn(dialog, buttonWithText(dialog, TextKey::ButtonOK));
    });
    m_driver.then("CScrapbookDesign", [&](QWidget *w) {
        auto *picker = static_cast<CScrapbookDesign *>(w);
        QTreeWidget *tree = picker->Tree();
        tree->expandAll();
        QTreeWidgetItem *retro = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() >= 0) {
                designsOffered << (*it)->text(0);
                if ((*it)->text(0) == QLatin1String("Retro"))
                    retro = *it;
            }
        ASSERT_TRUE(retro);
        tree->scrollToItem(retro);
        clickIn(picker, tree->viewport(), tree->visualItemRect(retro).center());
        ASSERT_EQ(tree->currentItem(), retro);
        // The picker shows the design's cover and its left and right inner pages.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(picker->Image(i).isNull()) << "preview " << i << " empty";
        clickIn(picker, buttonWithText(picker, TextKey::ButtonOK));
        picked = true;
    });
    const qsizetype earlier = m_messages.size();
    frame()->OnCommand(ID_BOOK_PROPERTIES);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked; }, 10000)) << m_driver.seen.join(',').toStdString();
    EXPECT_EQ(designsOffered, QStringList{QStringLiteral("Retro")});
    // The picker opens on the first scrapbook design, the book's own having no
    // scrapbook cover, without a word; after the choice nothing is refused.
    EXPECT_EQ(m_messages.mid(earlier), QStringList()) << m_messages.join('|').toStdString();
    EXPECT_EQ(doc().m_nFormat, scrapbook);
    EXPECT_TRUE(doc().m_bScrapbook);
    ASSERT_GE(doc().m_nTheme, 0);
    EXPECT_EQ(doc().m_themes[size_t(doc().m_nTheme)].m_strName, QStringLiteral("Retro"));
    // The scrapbook's pages take the design's papers: the first inner page its first right-hand one.
    EXPECT_EQ(QFileInfo(doc().m_pages[1]->m_strBackgroundRight).fileName(), QStringLiteral("retro_2.png"))
        << doc().m_pages[1]->m_strBackgroundRight.toStdString();
    doc().SetModifiedFlag(false);
}

// The shipped ring-bound books walked through the wizard by clicks: the format
// chosen on the format page leads past the design and cover pages to the
// pictures; the picture page offers the ring book's options (captions from
// the file names, page numbers); the caption page shows each page with the
// binding holes of the format, lets the user turn a picture and type a
// caption; the last page's preview builds the book: one picture a page, the
// typed and the file-name captions, the page numbers.
TEST_F(ShippedProducts, RingBookCaptionPageByClicks)
{
    const QString folder = qbtest::makePictures(qpath("fotos"), 3);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    const struct {
        const char *code;
        int holes; // binding holes in the caption page's picture of a page
    } rows[] = {{"CC", 12}, {"CCG", 37}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        int previews = 0;
        QImage firstPage, secondPage;
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Buch &>(s);
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, row.code));
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage) << "the design and cover pages are passed";
            CAssistent_Buch3 &pictures = *sheet.PicturePage();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 30000));
            click(sheet, pictures.m_pPane->m_pAddAll);
            ASSERT_EQ(pictures.m_pChosenList->count(), 3);
            // "Yes" to captions from the file names and to page numbers, clicked on their round marks.
            for (QRadioButton *yes : {pictures.m_pCcFileNames, pictures.m_pCcPageNumbers}) {
                click(sheet, yes, QPoint(7, yes->height() / 2));
                ASSERT_TRUE(yes->isChecked());
            }
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCaptionPage) << m_messages.join('|').toStdString();
            CAssistent_Buch35 &captions = *sheet.CaptionPage();
            QPushButton *forward = nullptr, *turn = nullptr;
            for (QPushButton *b : captions.findChildren<QPushButton *>()) {
                if (b->text() == QLatin1String(">"))
                    forward = b;
                if (b->text() == doc().m_pTexts->Text(TextKey::Ass35Text3))
                    turn = b;
            }
            ASSERT_TRUE(forward && turn);
            EXPECT_EQ(captions.m_pCaption->text(), QStringLiteral("bild00.jpg"));
            firstPage = captions.m_pPreview->pixmap().toImage();
            click(sheet, forward);
            click(sheet, turn);
            click(sheet, captions.m_pCaption);
            QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            for (const char c : std::string("Am See"))
                QTest::keyClick(sheet.windowHandle(), c);
            secondPage = captions.m_pPreview->pixmap().toImage();
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
            m_driver.then("CVorschau", [&](QWidget *w) {
                ++previews;
                static_cast<QDialog *>(w)->reject();
            });
            click(sheet, sheet.LastPage()->m_pPreviewButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return previews == 1; }, 60000)) << m_messages.join('|').toStdString();
            // What the preview showed: the book as generated.
            const FormatRecord &format = doc().m_formats[doc().m_nFormat];
            EXPECT_EQ(format.m_strCode, QLatin1String(row.code));
            // A "CC" book has its 36 pages; a "CCG" book at least its smallest number of pictures.
            EXPECT_EQ(doc().m_nPageCount + 1, format.m_strCode == QLatin1String("CC") ? 36 : format.m_nMinPages / 2 + 2);
            EXPECT_FALSE(doc().m_bPageNumbers) << "the numbers are the pages' own objects";
            const QStringList texts[] = {{QStringLiteral("bild00.jpg"), QStringLiteral("1")},
                                         {QStringLiteral("Am See"), QStringLiteral("2")},
                                         {QStringLiteral("bild02.jpg"), QStringLiteral("3")}};
            for (int slot = 0; slot < 3; ++slot) {
                SCOPED_TRACE(slot);
                QStringList shown;
                int photos = 0;
                for (const CPictureObj *o : doc().m_pages[size_t(slot)]->Objects()) {
                    if (o->m_bText)
                        shown << o->m_strText;
                    else if (!o->m_strPicturePath.isEmpty())
                        ++photos;
                    const PageRect b = o->GetBoundsRect();
                    EXPECT_TRUE(b.left >= 0 && b.right <= format.m_nPageWidth) << "past the page's width";
                }
                EXPECT_EQ(photos, 1);
                shown.sort();
                QStringList wanted = texts[slot];
                wanted.sort();
                EXPECT_EQ(shown, wanted);
            }
        });
        ASSERT_EQ(previews, 1);
        // The binding holes along the page's edge in the caption page's picture: dark dots on white.
        for (const QImage &page : {firstPage, secondPage}) {
            ASSERT_FALSE(page.isNull());
            int holes = 0;
            for (int x = 0; x < page.width() && !holes; ++x) {
                bool inHole = false;
                int count = 0;
                for (int y = 3; y < page.height() - 8; ++y) { // inside the sheet's outline
                    const bool dark = qGray(page.pixel(x, y)) < 140;
                    count += dark && !inHole;
                    inHole = dark;
                }
                if (count == row.holes)
                    holes = count;
            }
            EXPECT_EQ(holes, row.holes);
        }
        QTest::qWait(50);
        m_driver.steps.clear();
    }
}

// A card order (Ctrl+W) starts with the envelope choice for the cards sold
// without envelopes; the shipped envelope cards K15 to K18 bring theirs and go straight to the
// order sheet.
TEST_F(ShippedProducts, EnvelopeCardsOrderWithoutTheEnvelopeChoice)
{
    ASSERT_NO_FATAL_FAILURE(start("/karte"));
    const struct {
        const char *code;
        const char *first; // the first window of the order
    } rows[] = {{"KKA6H", "CDlgRahmen"}, {"EKDL", "CDlgRahmen"}, {"K15", "CBestellen"},
                {"K16", "CBestellen"},   {"K17", "CBestellen"},  {"K18", "CBestellen"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        const int f = qbtest::formatWithCode(doc(), row.code);
        ASSERT_GE(f, 0);
        ASSERT_NO_FATAL_FAILURE(properties(
            [&](CBuchProterity &dialog) {
                ASSERT_NO_FATAL_FAILURE(chooseByKeys(dialog.FormatCombo(), doc().m_formats[f].m_strName));
                clickIn(&dialog, buttonWithText(&dialog, TextKey::ButtonOK));
            },
            f != doc().m_nFormat));
        ASSERT_EQ(doc().m_nFormat, f) << m_messages.join("|").toStdString() << " seen " << m_driver.seen.join(",").toStdString();
        m_driver.seen.clear();
        m_view->setFocus();
        QTest::keyClick(m_view, Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_driver.seen.isEmpty() && !QApplication::activeModalWidget(); }, 10000));
        EXPECT_EQ(m_driver.seen.value(0), QLatin1String(row.first)) << m_driver.seen.join(',').toStdString();
    }
    doc().SetModifiedFlag(false);
}

// The order wizard's payment page for a customer of each shop: a customer in
// a country the German shop serves pays the German shop and is priced with
// the German catalogue; one in a country the English shop serves (the United
// Kingdom) pays the English shop and is priced with its catalogue - also in
// the German designer.
TEST_F(ShippedProducts, PaymentPageNamesTheShopOfTheCustomersCountry)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    const struct {
        const char *country; // as the address page lists it in German
        const char *shop;    // the account holder the payment page shows
        const char *article; // the first book's name in the catalogue then used
    } rows[] = {{"Deutschland", "quenbrook Fotobuch GmbH", "Fotobuch A4 Hochformat"},
                {"\u00d6sterreich", "quenbrook Fotobuch GmbH", "Fotobuch A4 Hochformat"},
                {"Gro\u00dfbritannien", "quenbrook Photo Books Ltd", "Photo book A4 portrait"}};
    const QString s = QStringLiteral("Bestellung");
    const std::pair<const char *, const char *> address[] = {
        {"Vorname", "Anna"}, {"Name", "Bauer"}, {"Strasse", "Hauptstra\u00dfe 1"}, {"PLZ", "10115"},
        {"Ort", "Berlin"},   {"Email", "anna@example.org"}, {"Telefon", "030 123"}};
    for (const auto &[key, value] : address)
        qb::Profile::writeString(s, QLatin1String(key), QString::fromUtf8(value));
    qb::Profile::writeInt(s, QStringLiteral("Anrede"), 1);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.country);
        QString holder, article;
        bool walked = false;
        m_driver.then("CBestellen", [&](QWidget *w) {
            auto &sheet = *static_cast<CWizardSheet *>(w);
            auto finish = qScopeGuard([&] {
                walked = true;
                if (!sheet.IsEnded())
                    sheet.EndSheet(CWizardSheet::kResultCancel);
            });
            for (int i = 0; i < 3 && sheet.GetActiveIndex() < 1; ++i)
                next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 1) << "the address page";
            auto *country = sheet.GetActivePage()->findChild<QComboBox *>(QStringLiteral("1015"));
            ASSERT_TRUE(country);
            ASSERT_NO_FATAL_FAILURE(chooseByKeys(country, QString::fromUtf8(row.country)));
            ASSERT_EQ(country->currentText(), QString::fromUtf8(row.country));
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), 2) << m_messages.join('|').toStdString() << " " << m_driver.seen.join(',').toStdString();
            auto *label = sheet.GetActivePage()->findChild<QLabel *>(QStringLiteral("1148"));
            ASSERT_TRUE(label);
            holder = label->text();
            article = doc().m_articles[0].m_strName;
        });
        m_view->setFocus();
        QTest::keyClick(m_view, Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return walked; }, 20000)) << m_driver.seen.join(',').toStdString();
        EXPECT_EQ(holder, QString::fromUtf8(row.shop));
        EXPECT_EQ(article, QString::fromUtf8(row.article));
    }
}

} // namespace
