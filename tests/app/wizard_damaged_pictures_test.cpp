// A damaged photo (a JPEG cut in half, made here from a real one) in the
// wizards of the running designer, as a user meets it: the card wizard tells
// it when it is put into a card's picture frame in the words of the designer
// and the book wizard, keeps it, and the cards hold it as a missing picture
// without a second word; the book wizard's picture list shows it marked as
// damaged and named in those words, not as a blank thumbnail. A picture that
// cannot be used where it is chosen (a cover frame of the book or calendar
// wizard, a file that is no picture in the picture list) is named with what
// is wrong with it, never announced as a picture being loaded.
#include "WizardWindows.h"
#include "QtTestApp.h"

#include "TestUtil.h"
#include "document/PictureObjList.h"
#include "platform/FileDialog.h"
#include "platform/ImageLoader.h"
#include "wizards/BookWizard.h"
#include "wizards/CalendarWizard.h"
#include "wizards/CardWizard.h"
#include "wizards/PictureListPane.h"

#include <QFile>

namespace {

using qbtest::kLanguages;
using qbtest::Language;
using qbtest::WizardWindows;

class WizardDamagedPictures : public WizardWindows {
protected:
    void TearDown() override
    {
        qb::setFileDialogHandler(nullptr);
        WizardWindows::TearDown();
    }
    // A folder of photos and "halb.jpg", the first of them cut in half, which
    // djpeg judges damaged. Returns the cut file.
    QString cutJpegAmong(const QString &folder, int photos)
    {
        qbtest::makePictures(folder, photos);
        QFile whole(folder + QStringLiteral("/bild00.jpg"));
        EXPECT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        const QString cut = folder + QStringLiteral("/halb.jpg");
        QFile out(cut);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(bytes.size() / 2));
        out.close();
        if (qbtest::have("djpeg")) {
            const auto r = qbtest::run("djpeg " + qbtest::shellQuote(cut.toStdString()) + " >/dev/null 2>&1");
            EXPECT_NE(r.exitCode, 0) << "djpeg reads the cut file whole";
        }
        return cut;
    }
    // What the designer says of that picture when it is added to a page.
    QString designersWords(const QString &path) const
    {
        return doc().AddedPictureMessage(path, {qb::PictureFault::Incomplete, QSize(400, 300), {}});
    }
    // In each language: three photos and "halb.jpg" in the folder the profile
    // names, the designer started for `product`, `walk` run in its wizard
    // with what the designer says of the cut photo, the designer closed.
    void inEachLanguageWithACutPhoto(const char *product,
                                     const std::function<void(CWizardSheet &, const QString &said)> &walk)
    {
        for (const Language &language : kLanguages) {
            SCOPED_TRACE(language.folder);
            const QString cut = cutJpegAmong(qpath("fotos"), 3);
            qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qpath("fotos"));
            ASSERT_NO_FATAL_FAILURE(start(product, language));
            const QString said = designersWords(cut);
            runWizard([&](CWizardSheet &sheet) { walk(sheet, said); });
            frame()->close();
            m_app.reset();
        }
    }
    // The damaged photo's row of the folder list clicked and added by the
    // pane's add button: one picture chosen, the messages shown since kept
    // alone.
    void chooseDamaged(CWizardSheet &sheet, qb::wizard::CPictureListPane &pane, QListWidgetItem *damaged)
    {
        QListWidget *list = pane.m_pFolderList;
        list->clearSelection();
        list->scrollToItem(damaged);
        click(sheet, list->viewport(), list->visualItemRect(damaged).center());
        m_messages.clear();
        click(sheet, pane.m_pAdd);
        ASSERT_EQ(pane.m_pChosenList->count(), 1);
    }
};

TEST_F(WizardDamagedPictures, CardWizardTellsItInTheDesignersWords)
{
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.folder);
        const QString cut = cutJpegAmong(qpath("fotos"), 1);
        ASSERT_NO_FATAL_FAILURE(start("/karte", language));
        const QString said = designersWords(cut);
        ASSERT_TRUE(said.contains(QLatin1String("halb.jpg")));
        ASSERT_TRUE(said.contains(doc().PictureFaultText({qb::PictureFault::Incomplete, {}, {}})));
        int asked = 0;
        qb::setFileDialogHandler([&](const qb::FileDialogRequest &) {
            ++asked;
            return cut;
        });
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Kart &>(s);
            click(sheet, sheet.CountPage()->m_pWizard);
            for (int page : {CAssisten_Kart::kNamesPage, CAssisten_Kart::kLayoutPage}) {
                next(sheet);
                ASSERT_EQ(sheet.GetActiveIndex(), page);
            }
            CAssistent_Kart3 &layout = *sheet.LayoutPage();
            int slot = -1;
            for (int k = 0; k < 10 && slot < 0; ++k)
                if (!layout.m_slotRegion[size_t(k)].isEmpty() && layout.SlotAt(layout.m_slotRegion[size_t(k)].center()) == k)
                    slot = k;
            ASSERT_GE(slot, 0) << "a picture frame to click";
            m_messages.clear();
            click(sheet, &layout, layout.m_slotRegion[size_t(slot)].center());
            ASSERT_EQ(asked, 1) << "the click asked for a picture";
            ASSERT_EQ(m_messages.size(), 1) << m_messages.join('|').toStdString();
            EXPECT_EQ(m_messages[0], said);
            EXPECT_EQ(layout.m_choices.m_strPicture[size_t(slot)], cut) << "the damaged picture is kept";

            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLastPage);
            QPushButton *edit = nullptr;
            for (QPushButton *b : sheet.LastPage()->findChildren<QPushButton *>())
                if (b->text() == doc().m_pTexts->Text(TextKey::Ass4Buttonwork))
                    edit = b;
            ASSERT_TRUE(edit);
            m_messages.clear();
            click(sheet, edit);
        });
        EXPECT_EQ(m_messages, QStringList()) << "making the cards says it again";
        int marked = 0;
        for (const auto &page : doc().m_pages)
            for (CPictureObj *o : page ? page->Objects() : std::vector<CPictureObj *>())
                if (!o->m_bText && o->m_strPicturePath == cut) {
                    EXPECT_TRUE(o->m_bMissing);
                    ++marked;
                }
        EXPECT_GT(marked, 0) << "the cards hold the damaged picture, marked as missing";
        frame()->close();
        m_app.reset();
    }
}

TEST_F(WizardDamagedPictures, BookListMarksItAndNamesIt)
{
    inEachLanguageWithACutPhoto("/buch", [&](CWizardSheet &s, const QString &said) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
            next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        qb::wizard::CPictureListPane &pane = *sheet.PicturePage()->m_pPane;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.m_pLoader->IsRunning(); }, 20000));
        QListWidget *list = pane.m_pFolderList;
        QListWidgetItem *damaged = nullptr, *sound = nullptr;
        for (int row = 0; row < list->count(); ++row)
            (list->item(row)->text() == QLatin1String("halb.jpg") ? damaged : sound) = list->item(row);
        ASSERT_TRUE(damaged && sound);
        EXPECT_EQ(damaged->toolTip(), said) << "named in the designer's words";
        EXPECT_TRUE(sound->toolTip().isEmpty() || sound->toolTip() == sound->text());
        // Its thumbnail is no blank box: the mark has the grey of a
        // missing picture, which neither a white box nor a photo shows.
        const QSize size(CWizardThumbnailLoader::kWidth, CWizardThumbnailLoader::kHeight);
        const QImage mark = damaged->icon().pixmap(size).toImage();
        ASSERT_FALSE(mark.isNull());
        EXPECT_EQ(QColor(mark.pixel(size.width() / 2, 3)), QColor(200, 200, 200));
        std::set<QRgb> colours;
        for (int y = 0; y < mark.height(); ++y)
            for (int x = 0; x < mark.width(); ++x)
                colours.insert(mark.pixel(x, y));
        EXPECT_GT(colours.size(), 2u) << "the mark holds words";

        // Chosen, it keeps its mark and its words in the list of the book's pictures.
        ASSERT_NO_FATAL_FAILURE(chooseDamaged(sheet, pane, damaged));
        EXPECT_EQ(pane.m_pChosenList->item(0)->toolTip(), said);
        EXPECT_EQ(m_messages, QStringList{said});
    });
}

// The calendar wizard's picture list tells a damaged photo as the book's
// does: marked and named in the designer's words in the folder list, and told
// once when it is chosen.
TEST_F(WizardDamagedPictures, CalendarListTellsItAsTheBookDoes)
{
    inEachLanguageWithACutPhoto("/kalender", [&](CWizardSheet &s, const QString &said) {
        auto &sheet = static_cast<CAssisten_Kal &>(s);
        ASSERT_NO_FATAL_FAILURE(toPicturePage(sheet, "K5"));
        qb::wizard::CPictureListPane &pane = *sheet.PicturePage()->m_pPane;
        QListWidget *list = pane.m_pFolderList;
        QListWidgetItem *damaged = nullptr;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text() == QLatin1String("halb.jpg"))
                damaged = list->item(row);
        ASSERT_TRUE(damaged);
        EXPECT_EQ(damaged->toolTip(), said) << "named in the designer's words";
        ASSERT_NO_FATAL_FAILURE(chooseDamaged(sheet, pane, damaged));
        EXPECT_EQ(m_messages, QStringList{said}) << "told when chosen";
    });
}

// The cut photo put into a cover frame of the book and the calendar wizard,
// and a file that holds no picture chosen in the book's picture list: each is
// named with what is wrong with it, in the designer's words for a picture it
// cannot use, and none is taken.
TEST_F(WizardDamagedPictures, UnusablePicturesAreNamedWithTheirFault)
{
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.folder);
        const QString cut = cutJpegAmong(qpath("fotos"), 3);
        const QString noPicture = qpath("fotos/kaputt.jpg");
        qbtest::writeFile(noPicture.toStdString(), std::string("Dies ist kein Bild, nur ein paar Worte.\n"));
        qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qpath("fotos"));
        int asked = 0;
        const auto answerWithTheCutPhoto = [&] {
            qb::setFileDialogHandler([&](const qb::FileDialogRequest &) {
                ++asked;
                return cut;
            });
        };

        ASSERT_NO_FATAL_FAILURE(start("/buch", language));
        answerWithTheCutPhoto();
        const QString loading = doc().m_pTexts->Text(TextKey::MainText21);
        const QString cutWords = doc().UnusablePictureMessage(cut, {qb::PictureFault::Incomplete, {}, {}});
        ASSERT_TRUE(cutWords.contains(QLatin1String("halb.jpg")));
        ASSERT_TRUE(cutWords.contains(doc().PictureFaultText({qb::PictureFault::Incomplete, {}, {}})));
        const QString noPictureWords = doc().UnusablePictureMessage(noPicture, {qb::PictureFault::NotPicture, {}, {}});
        ASSERT_TRUE(noPictureWords.contains(QLatin1String("kaputt.jpg")));
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Buch &>(s);
            click(sheet, sheet.FormatPage()->m_pWizard);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
            CAssistent_Buch2 &cover = *sheet.CoverPage();
            cover.grab();
            int slot = -1;
            for (int k = 0; k < 10 && slot < 0; ++k)
                if (!cover.SlotFrame(k).isEmpty() && cover.SlotAt(cover.SlotFrame(k).center()) == k)
                    slot = k;
            ASSERT_GE(slot, 0) << "a picture frame on the cover";
            m_messages.clear();
            click(sheet, &cover, cover.SlotFrame(slot).center());
            ASSERT_EQ(asked, 1) << "the click asked for a picture";
            EXPECT_EQ(m_messages, QStringList{cutWords});
            EXPECT_TRUE(cover.m_choices.m_strPicture[size_t(slot)].isEmpty()) << "the cover does not take it";

            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
            qb::wizard::CPictureListPane &pane = *sheet.PicturePage()->m_pPane;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.m_pLoader->IsRunning(); }, 20000));
            QListWidgetItem *item = nullptr;
            for (int row = 0; row < pane.m_pFolderList->count(); ++row)
                if (pane.m_pFolderList->item(row)->text() == QLatin1String("kaputt.jpg"))
                    item = pane.m_pFolderList->item(row);
            ASSERT_TRUE(item);
            pane.m_pFolderList->clearSelection();
            pane.m_pFolderList->scrollToItem(item);
            click(sheet, pane.m_pFolderList->viewport(), pane.m_pFolderList->visualItemRect(item).center());
            m_messages.clear();
            click(sheet, pane.m_pAdd);
            EXPECT_EQ(pane.m_pChosenList->count(), 0) << "the list does not take it";
            EXPECT_EQ(m_messages, QStringList{noPictureWords});
        });
        frame()->close();
        m_app.reset();

        asked = 0;
        ASSERT_NO_FATAL_FAILURE(start("/kalender", language));
        answerWithTheCutPhoto();
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Kal &>(s);
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, "K5"));
            click(sheet, sheet.FormatPage()->m_pWizard);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kCoverPage);
            CAssistent_Kal2 &cover = *sheet.CoverPage();
            cover.grab();
            int slot = -1;
            // A picture frame whose middle lies in no text frame (text frames are hit first).
            for (int k = 0; k < qb::wizard::kCoverSlots && slot < 0; ++k) {
                const QPoint middle = cover.PictureSlotRect(k).center();
                bool overText = false;
                for (int j = 0; j < qb::wizard::kCoverSlots; ++j)
                    overText = overText || cover.TextSlotRect(j).contains(middle);
                if (!cover.PictureSlotRect(k).isEmpty() && !overText)
                    slot = k;
            }
            ASSERT_GE(slot, 0) << "a picture frame on the calendar's cover";
            m_messages.clear();
            click(sheet, &cover, cover.PictureSlotRect(slot).center());
            ASSERT_EQ(asked, 1) << "the click asked for a picture";
            EXPECT_EQ(m_messages, QStringList{cutWords});
            EXPECT_TRUE(cover.m_strPicture[size_t(slot)].isEmpty()) << "the cover does not take it";
        });
        EXPECT_FALSE(m_messages.join('|').contains(loading));
        frame()->close();
        m_app.reset();
    }
}

} // namespace
