// Products of the shipped catalogue that take branches of their own, reached
// as a user reaches them in the running designer (the program's own start
// path and the shipped data): the slim weekly desk calendar's four-picture
// layout and the note on too few pictures, the long invitation card and the
// envelope that has no price for it, the pocket book whose first spine width
// is 0 and the ring-bound book whose pages are all pages. Clicks land at
// points of the top-level windows, keys go to them.
#include "WizardWindows.h"
#include "DesignerWindow.h"
#include "QtTestApp.h"

#include "document/DrelmoDoc.h"
#include "document/PriceText.h"
#include "order/OrderWizard.h"
#include "panels/BuchProterity.h"
#include "panels/DlgRahmen.h"
#include "panels/ScrapbookDesign.h"
#include "panels/SeitenVorschau.h"
#include "view/DrelmoView.h"
#include "wizards/BookWizard.h"
#include "wizards/CalendarWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace {

using qbtest::kLanguages;
using qbtest::Language;
using qbtest::WizardWindows;

class CatalogueBranches : public WizardWindows {
protected:
    // A press and release at a point of the main window.
    void clickMain(QWidget *w, QPoint local)
    {
        const QPoint at = frame()->mapFromGlobal(w->mapToGlobal(local));
        QWidget *under = frame()->childAt(at);
        ASSERT_TRUE(under && (under == w || w->isAncestorOf(under)));
        QTest::mousePress(frame()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(40);
        QTest::mouseRelease(frame()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(40);
    }
    // An entry of a drop-down list of a dialog chosen as a user does: the list
    // opens on the press, the arrow keys walk to the entry, Return takes it.
    // The dialog may refuse the entry: what the box holds is the caller's to check.
    static void chooseIn(QWidget *dialog, QComboBox *combo, int index)
    {
        qbtest::pickFromList(dialog->windowHandle(), dialog->mapFromGlobal(combo->mapToGlobal(combo->rect().center())),
                             index);
    }
    static void clickIn(QWidget *dialog, QWidget *w)
    {
        ASSERT_TRUE(w && w->isVisible());
        const QPoint at = dialog->mapFromGlobal(w->mapToGlobal(w->rect().center()));
        QTest::mousePress(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(20);
        QTest::mouseRelease(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(20);
    }
    // A project made by the command-line tool from a few pictures.
    QString generate(const char *product, const char *code, const QString &out)
    {
        const QString pictures = qbtest::makePictures(qpath("bilder"), 4);
        const auto r = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                   qbtest::qbtool() + " generate " + product + " " +
                                   qbtest::shellQuote(pictures.toStdString()) + " " +
                                   qbtest::shellQuote(out.toStdString()) + " --format " + code);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return out;
    }
    void endProgram()
    {
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
};

// The slim weekly desk calendar (KT6) offers its four-picture layout at the
// eighth place of the layout page. With it, Next on the picture page counts
// four pictures a calendar page and notes too few below that; the same
// pictures with the layout before it (one picture a page) are plenty. The
// wizard goes on to the last page either way.
TEST_F(CatalogueBranches, SlimWeekCalendarCountsFourPicturesAPageAtItsFourPictureLayout)
{
    const struct {
        int position; // on the layout page, from 0
        int pictures;
        bool tooFew;
    } cases[] = {
        {7, 211, true},
        {7, 212, false},
        {6, 211, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("layout " + std::to_string(c.position) + ", " + std::to_string(c.pictures) + " pictures");
        qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"),
                                 qbtest::makePictures(qpath("fotos"), c.pictures));
        ASSERT_NO_FATAL_FAILURE(start("/kalender"));
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Kal &>(s);
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, "KT6"));
            click(sheet, sheet.FormatPage()->m_pWizard);
            for (int page : {CAssisten_Kal::kCoverPage, CAssisten_Kal::kLayoutPage}) {
                next(sheet);
                ASSERT_EQ(sheet.GetActiveIndex(), page);
            }
            CAssistent_Kal25 &layouts = *sheet.LayoutPage();
            // The page opens on the format's recommended layout; the arrows walk from there.
            for (int i = 0; i < 10 && layouts.m_choices.m_nPosition != c.position; ++i) {
                QPushButton *arrow = layouts.m_choices.m_nPosition < c.position ? layouts.m_pNext : layouts.m_pPrevious;
                ASSERT_TRUE(arrow->isVisible()) << "at layout " << layouts.m_choices.m_nPosition;
                click(sheet, arrow);
            }
            ASSERT_EQ(layouts.m_choices.m_nPosition, c.position);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kPicturePage);
            CAssistent_Kal3 &pictures = *sheet.PicturePage();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 60000));
            ASSERT_EQ(doc().m_nPageCount, 53) << "a week calendar";
            click(sheet, pictures.m_pPane->m_pAddAll);
            ASSERT_EQ(pictures.m_pChosenList->count(), c.pictures);
            if (c.position == 7)
                EXPECT_EQ(pictures.m_pCount->text(), QStringLiteral("%1 / 212").arg(c.pictures))
                    << "four pictures a page fill the 53 weeks' frames";
            m_messages.clear();
            next(sheet);
            EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
            const QString tooFew = QString::fromUtf8(kLanguages[0].tooFew);
            EXPECT_EQ(m_messages.filter(tooFew).size(), c.tooFew ? 1 : 0) << m_messages.join('|').toStdString();
        });
        endProgram();
    }
}

// Ordering cards (Ctrl+W) asks for their envelopes first. The long invitation
// card (EKDL) has no price for the red envelope: choosing it says so and the
// choice goes back to the first envelope, whose price is shown and which the
// order then carries. The folded card takes the red envelope.
TEST_F(CatalogueBranches, EnvelopeWithoutAPriceForTheCardIsRefused)
{
    const struct {
        const char *code;
        bool refused;
    } rows[] = {{"EKDL", true}, {"KKA6H", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        const QByteArray project = generate("cards", row.code, qpath(std::string(row.code) + ".qkr")).toLocal8Bit();
        ASSERT_NO_FATAL_FAILURE(start(project.constData()));
        ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(row.code));
        QStringList offered, whileChoosing;
        QString shownPrice, firstPrice;
        bool chosen = false;
        QString option = QStringLiteral("(no order)");
        m_driver.then("CDlgRahmen", [&](QWidget *w) {
            auto *dlg = static_cast<CDlgRahmen *>(w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
            QComboBox *combo = dlg->ChoiceCombo();
            for (int i = 0; i < combo->count(); ++i)
                offered << combo->itemText(i);
            firstPrice = dlg->PriceLabel()->text();
            const int red = combo->findText(QStringLiteral("Festlich (Umschlag Rot)"));
            ASSERT_GT(red, 0);
            const qsizetype before = m_messages.size();
            ASSERT_NO_FATAL_FAILURE(chooseIn(dlg, combo, red));
            whileChoosing = m_messages.mid(before);
            EXPECT_EQ(combo->currentIndex(), row.refused ? 0 : red);
            shownPrice = dlg->PriceLabel()->text();
            chosen = true;
            auto *box = dlg->findChild<QDialogButtonBox *>();
            ASSERT_TRUE(box);
            QPushButton *go = nullptr;
            for (QAbstractButton *b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    go = qobject_cast<QPushButton *>(b);
            clickIn(dlg, go);
        });
        m_driver.then("CBestellen", [&](QWidget *w) {
            auto *sheet = static_cast<CBestellen *>(w);
            option = sheet->m_pPage0->m_strOption;
            sheet->EndSheet(CWizardSheet::kResultCancel);
        });
        frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
        // The page view takes the keys once clicked beside the page.
        clickMain(m_view, m_view->Mapping().ToDeviceF(QPointF(-60, doc().m_nPageHeight / 2.0)).toPoint());
        ASSERT_TRUE(m_view->hasFocus());
        QTest::keyClick(frame()->windowHandle(), Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.steps.empty() && !QApplication::activeModalWidget(); }, 20000))
            << m_driver.seen.join(',').toStdString();
        ASSERT_TRUE(chosen);
        EXPECT_EQ(offered, (QStringList{QStringLiteral("Elegant (Umschlag Creme)"), QStringLiteral("Festlich (Umschlag Rot)"),
                                        QStringLiteral("Schlicht (Umschlag Natur)")}));
        const QString refusal = doc().m_pTexts->Text(TextKey::DlgRahmenText9);
        ASSERT_FALSE(refusal.isEmpty());
        if (row.refused) {
            EXPECT_EQ(whileChoosing, QStringList{refusal}) << "said once";
            EXPECT_EQ(shownPrice, firstPrice) << "the first envelope's price again";
            EXPECT_NE(shownPrice, qb::priceText(doc(), 0)) << "the first envelope has a price";
            EXPECT_EQ(option, QStringLiteral("Umschlag Creme")) << "the article of the first envelope";
        } else {
            EXPECT_EQ(whileChoosing, QStringList());
            EXPECT_NE(shownPrice, firstPrice);
            EXPECT_EQ(option, QStringLiteral("Umschlag Rot"));
        }
        m_driver.steps.clear();
        endProgram();
    }
}

// The book wizard's cover page shows the strip on the spine, which takes the
// spine's text, only for a book whose first spine width is not 0: the pocket
// book (stapled at its smallest size) has none, and a click where the strip
// would lie opens no text dialog; the square photo book has it and the click
// opens the dialog.
TEST_F(CatalogueBranches, CoverPageOffersTheSpineOnlyWhenTheBookHasOne)
{
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 4));
    const struct {
        const char *code;
        bool spine;
    } rows[] = {{"PK15", false}, {"FB30", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        ASSERT_NO_FATAL_FAILURE(start("/buch"));
        bool textDialog = false;
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Buch &>(s);
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, row.code));
            const FormatRecord &format = doc().m_formats[doc().m_nFormat];
            ASSERT_EQ(format.m_backTextY[0] != 0, row.spine) << "the shipped format's first spine width";
            click(sheet, sheet.FormatPage()->m_pWizard);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
            CAssistent_Buch2 &cover = *sheet.CoverPage();
            cover.grab(); // painted once, as the user sees it
            EXPECT_EQ(!cover.m_slotImage[20].isNull(), row.spine);
            // Where the strip lies on a book with a spine: along the middle of
            // the cover spread, just right of its centre line.
            const qb::wizard::CoverGeometry &g = cover.m_geometry;
            const QPoint onSpine(g.ox() + g.W * 48 / 100 + g.W * 2 / 100, g.oy() + g.H / 2);
            m_driver.then("CAssistentText", [&](QWidget *w) {
                textDialog = true;
                static_cast<QDialog *>(w)->reject();
            });
            click(sheet, &cover, onSpine);
            QTest::qWait(200);
            EXPECT_EQ(textDialog, row.spine);
            m_driver.steps.clear();
        });
        endProgram();
    }
}

// A ring-bound book (CC, CCG) has single pages and no cover: the page strip,
// the page view's header and the sheets of its PDF proof number its pages
// from 1, the first page too, as the preview does; in both languages.
TEST_F(CatalogueBranches, RingBoundBookNamesItsFirstPageAPage)
{
    for (const Language &language : kLanguages) {
        for (const char *code : {"CC", "CCG"}) {
            SCOPED_TRACE(std::string(language.folder) + " " + code);
            const QByteArray project =
                generate("book", code, qpath(std::string(code) + ".qgb")).toLocal8Bit();
            ASSERT_NO_FATAL_FAILURE(start(project.constData(), language));
            ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(code));
            const QString page = doc().m_pTexts->Text(TextKey::MainText3);
            ASSERT_EQ(page, QLatin1String(language.id == 1031 ? "Seite" : "Page"));
            auto *strip = frame()->findChild<CSeitenVorschau *>();
            ASSERT_TRUE(strip);
            strip->WaitForThumbnails();
            QListWidget *list = strip->List();
            const int N = doc().m_nPageCount;
            ASSERT_EQ(list->count(), N + 1);
            QStringList want, shown;
            for (int i = 0; i <= N; ++i) {
                want << QStringLiteral("%1 %2").arg(page).arg(i + 1);
                shown << list->item(i)->text();
            }
            EXPECT_EQ(shown, want);
            // The header over the page as the user turns to the second page
            // by its thumbnail, and back to the first.
            EXPECT_EQ(m_view->PageCaption(), want[0]);
            for (int i : {1, 0}) {
                list->scrollToItem(list->item(i));
                clickMain(list->viewport(), list->visualItemRect(list->item(i)).center());
                ASSERT_EQ(doc().m_nCurrentPage, i);
                EXPECT_EQ(m_view->PageCaption(), want[i]);
            }
            const QString cover = doc().m_pTexts->Text(TextKey::MainText2);
            endProgram();
            // The PDF proof of the project (qbtool pdf) names its sheets so too.
            const std::string pdf = qpath(std::string(code) + ".pdf").toStdString();
            const auto made = qbtest::run(qbtest::qbtool() + " pdf " + qbtest::shellQuote(project.toStdString()) + " " +
                                          qbtest::shellQuote(pdf) + " --engine " + qbtest::shellQuote(QB_PDFENGINE) +
                                          " 2>&1");
            ASSERT_EQ(made.exitCode, 0) << made.out;
            for (int sheet : {1, 2}) {
                const auto text = qbtest::run("pdftotext -f " + std::to_string(sheet) + " -l " + std::to_string(sheet) +
                                              " " + qbtest::shellQuote(pdf) + " - 2>&1");
                ASSERT_EQ(text.exitCode, 0) << text.out;
                const QStringList lines = QString::fromStdString(text.out).split(QLatin1Char('\n'));
                EXPECT_TRUE(lines.contains(want[sheet - 1])) << "sheet " << sheet << ": " << text.out;
                EXPECT_FALSE(QString::fromStdString(text.out).contains(cover)) << text.out;
            }
        }
    }
}

// The design picker of a scrapbook book (the book's properties, "Design
// ändern"): every text it paints stands whole in its own place - the
// heading "Vorschau" over no line of the instruction, no text under the tree,
// the pictures, the link or the button - in both languages.
TEST_F(CatalogueBranches, DesignPickerTextsStandClearOfEachOther)
{
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.folder);
        const QByteArray project = generate("book", "Sb", qpath("scrapbook.qgb")).toLocal8Bit();
        ASSERT_NO_FATAL_FAILURE(start(project.constData(), language));
        ASSERT_TRUE(doc().m_bScrapbook);
        struct Drawn {
            QString text;
            QRect rect;
            QRect box;
            bool white;
        };
        std::vector<Drawn> drawn;
        std::vector<std::pair<QString, QRect>> widgets;
        QSize pickerSize;
        bool picked = false;
        m_driver.then("CBuchProterity", [&](QWidget *w) {
            auto *dlg = static_cast<CBuchProterity *>(w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
            clickIn(dlg, dlg->DesignButton());
            dlg->reject();
        });
        m_driver.then("CScrapbookDesign", [&](QWidget *w) {
            auto *picker = static_cast<CScrapbookDesign *>(w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
            pickerSize = picker->size();
            for (const CScrapbookDesign::Text &t : picker->Texts())
                drawn.push_back({t.text, QFontMetrics(t.font).boundingRect(t.box, t.flags, t.text), t.box,
                                 t.colour == QColor(Qt::white)});
            for (QWidget *child : picker->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (child->isVisible())
                    widgets.emplace_back(QLatin1String(child->metaObject()->className()), child->geometry());
            // The cover and the two inner pages.
            widgets.emplace_back(QStringLiteral("cover"), QRect(255, 185, 295, 140));
            widgets.emplace_back(QStringLiteral("left page"), QRect(255, 355, 145, 140));
            widgets.emplace_back(QStringLiteral("right page"), QRect(405, 355, 145, 140));
            picked = true;
            static_cast<QDialog *>(w)->accept();
        });
        frame()->OnCommand(ID_BOOK_PROPERTIES);
        ASSERT_TRUE(QTest::qWaitFor([&] { return picked && !QApplication::activeModalWidget(); }, 20000))
            << m_driver.seen.join(',').toStdString();
        ASSERT_EQ(drawn.size(), 7u);
        const auto where = [](const QRect &r) {
            return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
        };
        bool preview = false;
        for (size_t i = 0; i < drawn.size(); ++i) {
            const Drawn &a = drawn[i];
            SCOPED_TRACE(a.text.toStdString() + " " + where(a.rect));
            ASSERT_FALSE(a.text.isEmpty());
            preview = preview || a.text == doc().m_pTexts->Text(TextKey::Ass1Text7);
            EXPECT_TRUE(a.box.contains(a.rect)) << "cut in its box " << where(a.box);
            EXPECT_TRUE(QRect(QPoint(0, 0), pickerSize).contains(a.rect));
            // The white text stands on the grey band at the top, the others below it.
            EXPECT_EQ(a.rect.bottom() < 90, a.white);
            for (size_t j = i + 1; j < drawn.size(); ++j)
                EXPECT_FALSE(a.rect.intersects(drawn[j].rect)) << "over " << drawn[j].text.toStdString() << " "
                                                               << where(drawn[j].rect);
            for (const auto &[name, rect] : widgets)
                EXPECT_FALSE(a.rect.intersects(rect)) << "over the " << name.toStdString() << " " << where(rect);
        }
        EXPECT_TRUE(preview);
        endProgram();
    }
}

} // namespace
