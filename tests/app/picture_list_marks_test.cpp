// The picture list's card of a file it cannot read, in the running designer
// showing the user's remembered folder: marked as the page marks a damaged
// picture, a red edge and the page's word in red, where it showed "0 x 0"
// over an empty box like a picture without pixels; the card of a sound
// photo beside it carries no such mark.
#include "DesignerWindow.h"
#include "QtTestApp.h"

#include "panels/PicListForm.h"
#include "panels/ThumbnailLoader.h"
#include "platform/LanguageTexts.h"

#include <QFile>
#include <QListWidget>

namespace {

class PictureListMarks : public qbtest::DesignerWindow {
protected:
    // The pixels of a card, as the list shows it, of the colour the page's
    // damaged mark is drawn in.
    int redPixelsOfCard(QListWidget *list, int row)
    {
        list->scrollToItem(list->item(row));
        QTest::qWait(30);
        const QImage shown = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect item = list->visualItemRect(list->item(row)).intersected(shown.rect());
        int n = 0;
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = item.left(); x <= item.right(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                n += c.red() > 170 && c.green() < 40 && c.blue() < 40;
            }
        return n;
    }
};

TEST_F(PictureListMarks, AFileThatCannotBeReadIsMarkedAsThePageMarksIt)
{
    const QString folder = qpath("fotos");
    QDir().mkpath(folder);
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(40, 140, 90));
    ASSERT_TRUE(photo.save(folder + QStringLiteral("/a_gut.jpg")));
    QFile broken(folder + QStringLiteral("/b_kaputt.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\xFF\xD8 no picture follows");
    broken.close();
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    for (const int language : {1031, 2057}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), language));
        ASSERT_NO_FATAL_FAILURE(start("/buch"));
        auto *pane = frame()->findChild<CPicListForm *>();
        ASSERT_TRUE(pane);
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc().m_folderPictures.size() == 2 && !pane->Loader().IsRunning(); }, 20000));
        QTest::qWait(100);
        QListWidget *list = pane->List();
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(pane->CardPixelSize(0), QSize(640, 480));
        EXPECT_EQ(redPixelsOfCard(list, 0), 0) << "the sound photo is marked";
        // The edge alone is some 340 pixels, the word more.
        EXPECT_GT(redPixelsOfCard(list, 1), 340) << "the unreadable file is not marked";
        // The word is the page's, in the program's language.
        const QString word = doc().m_pTexts->Text(TextKey::PictureMarkDamaged);
        EXPECT_EQ(word, QString::fromUtf8(language == 1031 ? "besch\u00e4digt" : "damaged"));
        frame()->close();
        m_app.reset();
    }
}

} // namespace
