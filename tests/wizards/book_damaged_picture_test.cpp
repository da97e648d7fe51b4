// A damaged photo chosen in the book wizard: a JPEG cut short and one whose
// picture data is corrupt (djpeg judges it damaged) are taken into the list
// and told at once, in the words the designer uses for a damaged picture;
// the book holds them as missing pictures (an empty frame that keeps the
// file, so packing names it), without telling the user a second time.
#include "app/QtTestApp.h"
#include "ProductFixture.h"
#include "pages/DocFixture.h"

#include "TestUtil.h"
#include "document/PictureObjList.h"
#include "platform/ImageLoader.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Warning.h"
#include "wizards/BookWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardStarter.h"

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace qb::wizard;

namespace {

class BookDamagedPicture : public qbtest::ProductTest {
protected:
    BookDamagedPicture() : ProductTest("/buch") {}
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TEST_F(BookDamagedPicture, IsToldWhenChosenAndMarkedAsMissingInTheBook)
{
    CDrelmoDoc &doc = this->doc();
    int normal = -1;
    for (int i = 0; i < CDrelmoDoc::kFormats && !doc.m_formats[i].m_strName.isEmpty(); ++i)
        if (!IsCcFormat(doc.m_formats[i]) && !IsScrapbookFormat(doc.m_formats[i]) && normal < 0)
            normal = i;
    ASSERT_GE(normal, 0);
    qbtest::TempDir pics;
    const QString folder = QString::fromStdString(pics.path().string());
    // Detail everywhere, so that the data is spread over the whole file.
    QImage img(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7 + y * 3) & 255, (x * y) & 255, (y * 5) & 255));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(img.save(folder + QStringLiteral("/bild%1.jpg").arg(i), "JPG"));
    const QByteArray whole = fileBytes(folder + QStringLiteral("/bild0.jpg"));
    putBytes(folder + QStringLiteral("/halb.jpg"), whole.left(whole.size() / 2));
    QByteArray corrupt = whole;
    for (qsizetype i = corrupt.size() / 2; i < corrupt.size() / 2 + 100; ++i)
        corrupt[i] = 0;
    putBytes(folder + QStringLiteral("/verdorben.jpg"), corrupt);
    putBytes(folder + QStringLiteral("/defekt.jpg"), QByteArray("\xff\xd8 broken"));
    if (qbtest::have("djpeg")) {
        const std::string bad = qbtest::shellQuote((pics / "verdorben.jpg"));
        ASSERT_EQ(qbtest::run("djpeg " + bad + " >/dev/null 2>&1").exitCode, 2) << "djpeg judges it damaged";
    }
    const QStringList damagedNames = {QStringLiteral("halb.jpg"), QStringLiteral("verdorben.jpg")};
    const qb::PictureStatus cut{qb::PictureFault::Incomplete, {}, {}};
    const qb::PictureStatus corruptData{qb::PictureFault::Undecodable, {}, {}};

    QStringList toldWhenChosen, toldWhenMade;
    StarterHooks hooks;
    hooks.firstStart = true;
    hooks.runSheet = [&](CAssisten_Buch &sheet) {
        sheet.Start();
        sheet.FormatPage()->OnFormatChanged(normal, true);
        while (sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage)
            sheet.PressNext();
        CAssistent_Buch3 *pictures = sheet.PicturePage();
        pictures->SetFolder(folder);
        qbtest::waitForThumbnails(pictures->m_pLoader);
        QList<int> all;
        for (int r = 0; r < pictures->m_pFolderList->count(); ++r)
            all << r;
        EXPECT_EQ(all.size(), 6);
        qb::clearShownMessages();
        pictures->AddPictures(all);
        toldWhenChosen = messages();
        // The damaged ones are taken, the one that is no picture is not.
        EXPECT_EQ(pictures->m_choices.chosen.size(), 5);
        for (const QString &name : damagedNames)
            EXPECT_TRUE(pictures->m_choices.chosen.contains(folder + QLatin1Char('/') + name)) << name.toStdString();
        qb::clearShownMessages();
        while (sheet.GetActiveIndex() != CAssisten_Buch::kLastPage)
            sheet.PressNext();
        sheet.GetActivePage()->findChild<QPushButton *>()->click();
        toldWhenMade = messages();
        return sheet.Result();
    };
    RunBookWizard(doc, hooks);

    // Told when chosen, as the designer tells a damaged picture.
    const QString said = toldWhenChosen.join(QLatin1Char('\n'));
    for (const QString &name : damagedNames) {
        qb::PictureStatus status = name == damagedNames[0] ? cut : corruptData;
        status.size = QSize(320, 240);
        EXPECT_TRUE(said.contains(doc.AddedPictureMessage(folder + QLatin1Char('/') + name, status)))
            << name.toStdString() << ": " << said.toStdString();
    }
    EXPECT_TRUE(said.contains(QStringLiteral("defekt.jpg"))) << said.toStdString();
    for (const QString &m : toldWhenMade)
        for (const QString &name : damagedNames)
            EXPECT_FALSE(m.contains(name)) << "told again while the book is made: " << m.toStdString();

    // In the book, once the previews the editor loads are in (the fill read
    // only the headers): empty frames that keep their files, as missing pictures.
    doc.FinishPictureLoading();
    int marked = 0;
    for (const CPictureObjList *page : doc.m_pages)
        for (const CPictureObj *o : page->Objects())
            for (const QString &name : damagedNames)
                if (o->m_strPicturePath.endsWith(QLatin1Char('/') + name)) {
                    ++marked;
                    EXPECT_TRUE(o->m_bMissing) << name.toStdString();
                    EXPECT_TRUE(o->m_bPlaceholder) << name.toStdString();
                    EXPECT_EQ(o->GetPreview(), nullptr) << name.toStdString();
                }
    EXPECT_EQ(marked, 2);
    EXPECT_TRUE(doc.m_damagedPicturesTold.isEmpty()) << "the list forgets what it told when it closes";
}

} // namespace
