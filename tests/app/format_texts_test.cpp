// The words of the format choices in German and in English, as a user reads
// them: the book wizard's format tabs, the pocket book's name, each book's
// own information text shown when its row is clicked; and the poster start's
// sizes named in the interface's language, the clicked one made.
#include "WizardWindows.h"

#include "app/DrelmoApp.h"
#include "app/ProgramSeams.h"
#include "panels/DlgFormatPoster.h"
#include "wizards/BookWizard.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <map>
#include <set>

namespace {

using qbtest::WizardWindows;

TEST_F(WizardWindows, BookFormatWordsSpeakTheLanguageAndEachBookTellsItsOwn)
{
    const struct {
        qbtest::Language language;
        const char *tabNormal, *tabPhoto, *pocketName;
    } rows[] = {{qbtest::kLanguages[0], "Normal", "Fotopapier", "Pocketbuch 15x15"},
                {qbtest::kLanguages[1], "Standard", "Photo paper", "Pocket book 15x15"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.language.folder);
        ASSERT_NO_FATAL_FAILURE(start("/buch", row.language));
        QString tabNormal, tabPhoto, pocketRow;
        std::map<std::string, QString> info;
        bool infoFits = true;
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Buch &>(s);
            CAssistent_Buch0 &page = *sheet.FormatPage();
            tabNormal = page.m_pTabNormal->text();
            tabPhoto = page.m_pTabPhoto->text();
            for (int r = 0; r < page.m_pNormal->count(); ++r)
                if (doc().m_formats[page.m_pNormal->item(r)->data(Qt::UserRole).toInt()].m_strCode == QLatin1String("PK15"))
                    pocketRow = page.m_pNormal->item(r)->text();
            for (const char *code : {"FBA4H", "CC", "CCG", "HL", "PK15", "Hp"}) {
                // The mouse comes to the row (the text follows the row under it), then clicks it.
                const int f = qbtest::formatWithCode(doc(), code);
                for (int r = 0; r < page.m_pNormal->count(); ++r) {
                    QListWidgetItem *item = page.m_pNormal->item(r);
                    if (item->data(Qt::UserRole).toInt() != f)
                        continue;
                    page.m_pNormal->scrollToItem(item);
                    const QRect at = page.m_pNormal->visualItemRect(item);
                    QTest::mouseMove(sheet.windowHandle(),
                                     page.m_pNormal->viewport()->mapTo(&sheet, at.center() - QPoint(0, 2)));
                    QTest::mouseMove(sheet.windowHandle(), page.m_pNormal->viewport()->mapTo(&sheet, at.center()));
                }
                QTest::qWait(20);
                ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, page.m_pNormal, code));
                QTest::qWait(20);
                info[code] = page.m_pInfo->text();
                // The whole text stands in its label.
                infoFits = infoFits && page.m_pInfo->heightForWidth(page.m_pInfo->width()) <= page.m_pInfo->height();
            }
            // Away from the pocket book, so the wizard may be cancelled.
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, page.m_pNormal, "FBA4H"));
            sheet.EndSheet(CWizardSheet::kResultCancel);
        });
        EXPECT_EQ(tabNormal, QString::fromUtf8(row.tabNormal));
        EXPECT_EQ(tabPhoto, QString::fromUtf8(row.tabPhoto));
        EXPECT_EQ(pocketRow, QString::fromUtf8(row.pocketName));
        EXPECT_TRUE(infoFits);
        // No book borrows another's text: the ring-bound, linen and pocket
        // books each say what they are.
        std::set<QString> distinct;
        for (const auto &[code, text] : info) {
            EXPECT_FALSE(text.isEmpty()) << code;
            distinct.insert(text);
        }
        EXPECT_EQ(distinct.size(), info.size());
        const bool de = row.language.id == 1031;
        EXPECT_TRUE(info["CC"].contains(QLatin1String(de ? "Ringbindung" : "Ring binding"))) << info["CC"].toStdString();
        EXPECT_TRUE(info["HL"].contains(QLatin1String(de ? "Leinen" : "Linen"))) << info["HL"].toStdString();
        EXPECT_FALSE(info["CC"].contains(QLatin1String(de ? "Fadenheftung" : "thread-stitched")));
        EXPECT_FALSE(info["PK15"].contains(QLatin1String(de ? "Fadenheftung" : "thread-stitched")));
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

// A format reached with the arrow keys is the one the information tells
// about: each row's text, as the mouse over it shows it, follows the rows the
// keys go through while the mouse rests outside the list.
TEST_F(WizardWindows, BookFormatInformationFollowsTheKeys)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    QStringList hovered, keyed;
    QList<int> formats;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        CAssistent_Buch0 &page = *sheet.FormatPage();
        QListWidget *list = page.m_pNormal;
        const auto over = [&](int row) {
            QListWidgetItem *item = list->item(row);
            list->scrollToItem(item);
            const QRect at = list->visualItemRect(item);
            QTest::mouseMove(sheet.windowHandle(), list->viewport()->mapTo(&sheet, at.center() - QPoint(0, 2)));
            QTest::mouseMove(sheet.windowHandle(), list->viewport()->mapTo(&sheet, at.center()));
            QTest::qWait(20);
        };
        const QPoint outside = page.m_pInfo->mapTo(&sheet, page.m_pInfo->rect().center());
        for (int row = 0; row < list->count(); ++row) {
            over(row);
            hovered << page.m_pInfo->text();
        }
        // The first row clicked, the mouse taken off the list, then down the rows by the keys.
        list->scrollToItem(list->item(0));
        click(sheet, list->viewport(), list->visualItemRect(list->item(0)).center());
        QTest::mouseMove(sheet.windowHandle(), outside);
        QTest::qWait(20);
        keyed << page.m_pInfo->text();
        formats << doc().m_nFormat;
        for (int row = 1; row < list->count(); ++row) {
            QTest::keyClick(sheet.windowHandle(), Qt::Key_Down);
            QTest::qWait(10);
            keyed << page.m_pInfo->text();
            formats << doc().m_nFormat;
        }
        // Back up to the top with the keys, the first row's text again.
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Home);
        QTest::qWait(10);
        keyed << page.m_pInfo->text();
        formats << doc().m_nFormat;
        sheet.EndSheet(CWizardSheet::kResultCancel);
    });
    ASSERT_GE(hovered.size(), 3);
    ASSERT_NE(hovered[0], hovered[1]) << "neighbouring books tell different things";
    ASSERT_EQ(keyed.size(), hovered.size() + 1);
    for (int row = 0; row < hovered.size(); ++row) {
        if (row > 0)
            EXPECT_NE(formats[row], formats[row - 1]) << "the keys took row " << row;
        EXPECT_EQ(keyed[row], hovered[row]) << "row " << row;
    }
    EXPECT_EQ(formats.back(), formats.front());
    EXPECT_EQ(keyed.back(), hovered.front());
    doc().SetModifiedFlag(false);
}

// The book wizard's last page shows the page numbers' three positions side
// by side in both languages, each whole and clear of the next: "Outside" ran
// into "Centred". A click on the end of a position's words takes that
// position.
TEST_F(WizardWindows, BookLastPagePositionsStandApart)
{
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 24));
    for (const qbtest::Language &language : qbtest::kLanguages) {
        SCOPED_TRACE(language.folder);
        ASSERT_NO_FATAL_FAILURE(start("/buch", language));
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Buch &>(s);
            for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
                next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
            CAssistent_Buch3 &pictures = *sheet.PicturePage();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 30000));
            click(sheet, pictures.m_pPane->m_pAddAll);
            for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kLastPage; ++i)
                next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
            CAssistent_Buch4 &last = *sheet.LastPage();
            click(sheet, last.m_pOn); // the positions are offered with the numbers on
            QRect previous;
            for (int i = 0; i < 3; ++i) {
                QRadioButton *position = last.m_pPos[i];
                const QRect r(position->mapTo(&sheet, QPoint(0, 0)), position->size());
                EXPECT_LE(position->sizeHint().width(), position->width())
                    << position->text().toStdString() << " is cut";
                EXPECT_FALSE(r.intersects(previous)) << position->text().toStdString();
                EXPECT_LE(r.right(), sheet.width());
                previous = r;
                click(sheet, position, QPoint(position->sizeHint().width() - 4, position->height() / 2));
                EXPECT_EQ(last.m_numbers.m_nPageNumberPos, i) << position->text().toStdString();
            }
        });
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

// The poster start in English: the canvas sizes are "Canvas ...", and the
// size clicked is the one the project gets.
TEST_F(WizardWindows, PosterSizesAreNamedInTheLanguage)
{
    ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), 2057));
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
    QStringList sizes;
    QString clicked;
    bool ran = false;
    m_driver.then("CDlgFormatPoster", [&](QWidget *w) {
        auto *dialog = static_cast<CDlgFormatPoster *>(w);
        QComboBox *kinds = dialog->KindCombo();
        kinds->setFocus();
        QTest::keyClick(kinds, Qt::Key_Home);
        QTest::keyClick(kinds, Qt::Key_Down);
        ASSERT_EQ(kinds->currentText(), QStringLiteral("Canvas"));
        QListWidget *list = dialog->FormatList();
        for (int i = 0; i < list->count(); ++i)
            sizes << list->item(i)->text();
        ASSERT_GE(list->count(), 2);
        QListWidgetItem *second = list->item(1);
        clickIn(dialog, list->viewport(), list->visualItemRect(second).center());
        clicked = second->text();
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == doc().m_pTexts->Text(TextKey::ButtonNext)) {
                clickIn(dialog, b);
                break;
            }
        ran = true;
    });
    m_app = std::make_unique<CDrelmoApp>();
    ASSERT_TRUE(qb::startProgram(*m_app, {QStringLiteral("/poster")}, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 20000)) << m_driver.seen.join(',').toStdString();
    QTest::qWait(50);
    EXPECT_EQ(sizes, (QStringList{QStringLiteral("Canvas 30x40"), QStringLiteral("Canvas 40x60"),
                                  QStringLiteral("Canvas 60x90")}));
    EXPECT_EQ(clicked, QStringLiteral("Canvas 40x60"));
    EXPECT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QStringLiteral("LW4060"));
    doc().SetModifiedFlag(false);
}

} // namespace
