// A book of photos opened on the program's start path and turned at once by a
// key pressed on the main window, while the previews still load: every photo
// is read once, by a worker, for both its preview on the pages and its card in
// the picture pane, and the interface thread decodes nothing. Every libjpeg
// decompression in the program is counted (JpegDecodeCount.h); each photo has
// a width of its own, which names it.
// The same for a book the book wizard makes from a folder typed into its
// folder box with a slash at its end: the book keeps its photos' paths as
// the wizard wrote them, the picture pane names them by its cleaned folder.
// For that book and a calendar the calendar wizard makes, "Bearbeiten" brings
// the editor before the photos' previews are decoded, which then arrive in it.
#include "DesignerWindow.h"
#include "JpegDecodeCount.h"
#include "QtTestApp.h"
#include "WizardWindows.h"

#include "panels/PicListForm.h"
#include "panels/SeitenVorschau.h"
#include "panels/ThumbnailLoader.h"

#include <QListWidget>
#include <QLineEdit>

namespace {

using qbtest::DesignerWindow;

class BookPageTurn : public DesignerWindow {};

TEST_F(BookPageTurn, EachPhotoIsReadOnceByAWorker)
{
    constexpr int kPhotos = 12;
    const QString folder = qpath("reise");
    const std::vector<unsigned> widths = qbtest::writeCountedPhotos(folder, kPhotos);
    ASSERT_EQ(widths.size(), size_t(kPhotos));
    const QString book = qpath("reise.qgb");
    const auto made = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                  qbtest::qbtool() + " generate book " + qbtest::shellQuote(folder.toStdString()) + " " +
                                  qbtest::shellQuote(book.toStdString()) + " --today 2026-03-15");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    qbtest::takeDecodes(); // the photos were written, not read

    start(QStringList{QStringLiteral("/buch"), book});
    // Counted when the window was up: waiting for it to be shown and
    // active lets a fast machine finish the previews meanwhile.
    ASSERT_GT(m_picturesOutstandingAtStart, 0) << "the previews load after the window is there";
    // The page strip takes the keyboard with a click on the cover's picture;
    // the arrow key turns to the next spread.
    auto *strip = frame()->findChild<CSeitenVorschau *>();
    ASSERT_TRUE(strip);
    QListWidget *list = strip->List();
    click(list->viewport(), list->visualItemRect(list->item(doc().m_nCurrentPage)).center());
    const int before = doc().m_nCurrentPage;
    QTest::keyClick(window(), Qt::Key_Right);
    ASSERT_EQ(doc().m_nCurrentPage, before + 1) << "the key turned the page";
    QTest::keyClick(window(), Qt::Key_Right);
    ASSERT_EQ(doc().m_nCurrentPage, before + 2);

    // Everything loaded: the previews on the pages and the cards in the pane.
    auto *pane = frame()->findChild<CPicListForm *>();
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc().PicturesOutstanding() == 0 && !pane->Loader().IsRunning(); }, 60000));
    QTest::qWait(100);
    int shown = 0;
    for (CPictureObjList *page : doc().m_pages) {
        if (!page)
            continue;
        for (CPictureObj *o : page->Objects())
            shown += !o->m_bText && o->GetPreview() ? 1 : 0;
    }
    EXPECT_EQ(shown, kPhotos) << "every photo of the book has its preview";
    EXPECT_EQ(pane->List()->count(), kPhotos) << "the pane shows the book's folder";

    std::map<unsigned, qbtest::Decodes> decodes = qbtest::takeDecodes();
    for (unsigned w : widths) {
        const qbtest::Decodes d = decodes[w];
        EXPECT_EQ(d.all, 1) << "photo " << w << " pixels wide: read once for its preview and its card";
        EXPECT_EQ(d.onInterfaceThread, 0) << "photo " << w << " pixels wide: decoded on the interface thread";
    }
    EXPECT_EQ(decodes.size(), widths.size()) << "no other picture decoded";
}

class BookWizardReadOnce : public DesignerWindow {
protected:
    qbtest::ModalDriver m_driver;
};

TEST_F(BookWizardReadOnce, AFolderTypedWithASlashAtItsEndIsReadOnceFromEdit)
{
    constexpr int kPhotos = 8;
    const QString folder = qpath("reise");
    const std::vector<unsigned> widths = qbtest::writeCountedPhotos(folder, kPhotos);
    ASSERT_EQ(widths.size(), size_t(kPhotos));
    // The wizard's picture page starts in the folder chosen last; the
    // welcome window after the book is switched off.
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("Start"), 1);
    start("/buch");
    auto *pane = frame()->findChild<CPicListForm *>();
    ASSERT_TRUE(pane);
    qbtest::answerWizardQuestions(doc(), m_messages);

    bool walked = false;
    m_driver.then("CAssisten_Buch", [&](QWidget *w) {
        auto &sheet = *static_cast<CAssisten_Buch *>(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        auto finish = qScopeGuard([&] {
            walked = true;
            if (!sheet.IsEnded())
                sheet.EndSheet(CWizardSheet::kResultCancel);
        });
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
            qbtest::clickInSheet(sheet, sheet.Button(CWizardSheet::kIdNext));
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        QLineEdit *box = pictures.m_pFolderEdit;
        ASSERT_EQ(box->text(), folder);
        // A slash typed at the end of the folder's name, and Enter.
        qbtest::clickInSheet(sheet, box);
        QTest::keyClick(sheet.windowHandle(), Qt::Key_End);
        QTest::keyClick(sheet.windowHandle(), '/');
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Return);
        ASSERT_EQ(box->text(), folder + QLatin1Char('/'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 30000));
        ASSERT_EQ(pictures.m_pFolderList->count(), kPhotos);
        qbtest::clickInSheet(sheet, pictures.m_pPane->m_pAddAll);
        ASSERT_EQ(pictures.m_pChosenList->count(), kPhotos);
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kLastPage; ++i)
            qbtest::clickInSheet(sheet, sheet.Button(CWizardSheet::kIdNext));
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
        // What the wizard's own cards and the designer's pane read before is not counted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->Loader().IsRunning(); }, 30000));
        qbtest::takeDecodes();
        qbtest::clickInSheet(sheet, sheet.LastPage()->m_pEdit); // the book is made and opened in the designer
    });
    frame()->OnCommand(ID_WIZARD);
    ASSERT_TRUE(QTest::qWaitFor([&] { return walked; }, 60000));
    // The wizard's command has returned: the book stands in the editor.
    ASSERT_GE(doc().m_nPageCount, 1) << m_messages.join('|').toStdString();
    EXPECT_GT(doc().PicturesOutstanding(), 0) << "the editor waited for every photo's preview";

    // The pane shows the wizard's folder, its cards drawn; the pages have
    // their previews. The cards are decoded side by side: the last need not
    // arrive last.
    const auto everyCardDecoded = [&] {
        for (int i = 0; i < kPhotos; ++i)
            if (!pane->IsCardDecoded(i))
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return doc().PicturesOutstanding() == 0 && !pane->Loader().IsRunning() && pane->List()->count() == kPhotos &&
                   everyCardDecoded();
        },
        60000));
    QTest::qWait(100);
    for (int i = 0; i < kPhotos; ++i)
        EXPECT_TRUE(pane->IsCardDecoded(i)) << "card " << i;
    std::map<unsigned, qbtest::Decodes> decodes = qbtest::takeDecodes();
    for (unsigned w : widths)
        EXPECT_EQ(decodes[w].all, 1) << "photo " << w << " pixels wide: read once for its preview and its card";
    EXPECT_EQ(decodes.size(), widths.size()) << "no other picture decoded";

    // Every photo is in the book: every card is marked placed. A photo taken
    // off its page (clicked, Entf) loses its card's mark, though the book
    // names it with the doubled slash and the pane without.
    for (int i = 0; i < kPhotos; ++i)
        EXPECT_TRUE(pane->IsCardPlaced(i)) << "card " << i;
    ASSERT_NO_FATAL_FAILURE(chooseSpread(1));
    CPictureObj *photo = nullptr;
    for (CPictureObj *o : page().Objects())
        if (!o->m_bText && !o->m_bBackground && !photo)
            photo = o;
    ASSERT_TRUE(photo);
    const QString name = QFileInfo(photo->m_strPicturePath).fileName();
    ASSERT_TRUE(photo->m_strPicturePath.contains(QStringLiteral("//"))) << photo->m_strPicturePath.toStdString();
    click(m_view, middleOf(*photo));
    ASSERT_EQ(m_view->Selected(), photo);
    QTest::keyClick(window(), Qt::Key_Delete);
    QTest::qWait(30);
    const int card = int(doc().m_folderPictures.indexOf(name));
    ASSERT_GE(card, 0) << name.toStdString();
    EXPECT_FALSE(pane->IsCardPlaced(card)) << name.toStdString() << " was taken off its page";
    for (int i = 0; i < kPhotos; ++i)
        if (i != card)
            EXPECT_TRUE(pane->IsCardPlaced(i)) << "card " << i;
}

class CalendarWizardEdit : public qbtest::WizardWindows {};

TEST_F(CalendarWizardEdit, TheEditorComesBeforeThePhotosPreviewsWhichArriveReadOnce)
{
    constexpr int kPhotos = 14;
    const QString folder = qpath("fotos");
    const std::vector<unsigned> widths = qbtest::writeCountedPhotos(folder, kPhotos);
    ASSERT_EQ(widths.size(), size_t(kPhotos));
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    ASSERT_NO_FATAL_FAILURE(start("/kalender"));
    auto *pane = frame()->findChild<CPicListForm *>();
    ASSERT_TRUE(pane);
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Kal &>(s);
        ASSERT_NO_FATAL_FAILURE(toPicturePage(sheet, "K7"));
        CAssistent_Kal3 &pictures = *sheet.PicturePage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 30000));
        click(sheet, pictures.m_pPane->m_pAddAll);
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
        // What the wizard's cards and the designer's pane read before is not counted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->Loader().IsRunning(); }, 30000));
        qbtest::takeDecodes();
        click(sheet, sheet.LastPage()->m_pEdit);
    });
    // The wizard's command has returned: the calendar stands in the editor.
    ASSERT_GE(doc().m_nPageCount, 12) << m_messages.join('|').toStdString();
    EXPECT_GT(doc().PicturesOutstanding(), 0) << "the editor waited for every photo's preview";

    ASSERT_TRUE(QTest::qWaitFor([&] { return doc().PicturesOutstanding() == 0 && !pane->Loader().IsRunning(); }, 60000));
    QTest::qWait(100);
    int photos = 0, shown = 0;
    for (CPictureObjList *page : doc().m_pages) {
        if (!page)
            continue;
        for (const CPictureObj *o : page->Objects()) {
            if (o->m_bText || o->m_bBackground || o->m_bPlaceholder || o->m_strPicturePath.isEmpty())
                continue;
            ++photos;
            shown += o->GetPreview() ? 1 : 0;
        }
    }
    EXPECT_GE(photos, 12);
    EXPECT_EQ(shown, photos) << "every photo of the calendar has its preview";
    // Placed or not, each photo of the folder is read once: its preview and
    // its card in the pane share the decode.
    std::map<unsigned, qbtest::Decodes> decodes = qbtest::takeDecodes();
    for (unsigned w : widths) {
        EXPECT_EQ(decodes[w].all, 1) << "photo " << w << " pixels wide";
        EXPECT_EQ(decodes[w].onInterfaceThread, 0) << "photo " << w << " pixels wide: decoded on the interface thread";
    }
}

} // namespace
