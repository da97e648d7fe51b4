// A photo of the picture list let go on the empty front cover of a photo
// book in the running designer, the book's format chosen in its product
// properties: the photo lies on the front cover, as large as the cover lets
// it be, and not over the spine onto the back. A 4000 x 3000 photo on the
// upright A4 book was placed at a page unit a pixel, one and a half times the
// front cover's width, while on the landscape book it filled the cover.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "app/MainFrame.h"
#include "panels/BuchProterity.h"
#include "panels/PicListForm.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"

#include <QComboBox>
#include <QListWidget>

namespace {

class BookCoverDrop : public qbtest::DesignerWindow {
protected:
    // The book's format chosen by its place in the product properties, OK clicked.
    void chooseFormat(int place)
    {
        bool ran = false;
        m_driver.then("CBuchProterity", [&](QWidget *w) {
            auto *dialog = static_cast<CBuchProterity *>(w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
            ASSERT_NO_FATAL_FAILURE(qbtest::chooseByKeys(dialog->FormatCombo(), place));
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->isVisible() && b->text() == doc().m_pTexts->Text(TextKey::ButtonOK))
                    clickIn(dialog, b);
            ran = true;
        });
        frame()->OnCommand(ID_BOOK_PROPERTIES);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000)) << m_driver.seen.join(',').toStdString();
        QTest::qWait(50);
    }

    qbtest::ModalDriver m_driver;
};

TEST_F(BookCoverDrop, APhotoLetGoOnTheFrontCoverLiesOnIt)
{
    const QString folder = qpath("fotos");
    QDir().mkpath(folder);
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(200, 120, 40));
    ASSERT_TRUE(photo.save(folder + QStringLiteral("/titel.jpg"), "JPEG", 85));
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    const struct {
        const char *code;
        int place; // in the format list of the product properties
    } books[] = {{"FBA4H", 0}, {"FBA4Q", 1}};
    for (const auto &book : books) {
        SCOPED_TRACE(book.code);
        ASSERT_NO_FATAL_FAILURE(start("/buch"));
        ASSERT_NO_FATAL_FAILURE(chooseFormat(book.place));
        ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(book.code));
        ASSERT_NO_FATAL_FAILURE(chooseSpread(0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc().m_folderPictures.contains(QStringLiteral("titel.jpg")); }, 10000));
        const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
        const int spine = m_view->SpineWidth();
        const int side = (W - spine) / 2;
        for (const CPictureObj *o : page().Objects())
            ASSERT_TRUE(o->m_bText || o->m_bBackground || o->m_bPlaceholder) << "the cover is empty";

        // The list's drag of the photo (its start arms the drop; offscreen it
        // ends at once), let go in the middle of the front cover.
        const int row = int(doc().m_folderPictures.indexOf(QStringLiteral("titel.jpg")));
        doc().m_bDragPicture = true;
        doc().m_nDragPicture = row;
        const QPoint front = m_view->Mapping().ToDeviceF(QPointF(W - side / 2.0, H / 2.0)).toPoint();
        ASSERT_TRUE(qbtest::dropEntry(window(), pointOver(m_view, front), CPicListForm::kPictureMimeType, row));
        QTest::qWait(50);
        const CPictureObj *placed = nullptr;
        for (const CPictureObj *o : page().Objects())
            if (!o->m_bText && o->m_strPicturePath.endsWith(QLatin1String("titel.jpg")))
                placed = o;
        ASSERT_TRUE(placed) << "the photo is on the cover";
        const PageRect r = placed->GetBoundsRect();
        EXPECT_GE(r.left, W - side) << "over the spine: " << r.left << " of a cover " << W << " wide";
        EXPECT_LE(r.right, W);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.bottom, H);
        // As large as the front cover lets it be, in its proportion.
        EXPECT_TRUE(r.Width() >= side - 2 || r.Height() >= H - 2) << r.Width() << " x " << r.Height();
        EXPECT_NEAR(double(r.Width()) / r.Height(), 4.0 / 3.0, 0.01);
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

} // namespace
