// JPEGs damaged inside, dragged from the picture list onto a page on the
// program as a user starts it: each is taken as a damaged picture the moment
// it is added (marked like a missing one, the damaged-picture message naming
// it), as a cut JPEG is; djpeg judges each fixture damaged. The sound
// original is placed without a word.
#include "DesignerDropsFixture.h"

#include "TestUtil.h"
#include "document/PictureObjList.h"
#include "platform/ImageLoader.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace {

class DesignerDamagedJpeg : public qbtest::DesignerDrops {};

TEST_F(DesignerDamagedJpeg, IsMarkedAndNamedWhenAdded)
{
    startBook();
    m_view->GoToPage(2);
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    doc().m_strPictureFolder = qpath("bilder");
    QDir().mkpath(doc().m_strPictureFolder);
    QImage img(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7 + y * 3) & 255, (x * y) & 255, (y * 5) & 255));
    const QString folder = doc().m_strPictureFolder + QLatin1Char('/');
    ASSERT_TRUE(img.save(folder + QStringLiteral("ganz.jpg"), "JPEG", 90));
    QFile in(folder + QStringLiteral("ganz.jpg"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    const qsizetype middle = whole.size() / 2;
    QByteArray zeroed = whole, changed = whole;
    for (qsizetype i = middle; i < middle + 100; ++i) {
        zeroed[i] = 0;
        changed[i] = char((i * 131 + 17) % 255);
    }
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"genullt.jpg", zeroed},
        {"verwuerfelt.jpg", changed},
        {"gekappt.jpg", whole.left(middle) + QByteArray("\xFF\xD9")},
    };
    doc().m_folderPictures = {QStringLiteral("ganz.jpg")};
    for (const auto &c : cases) {
        QFile out(folder + QLatin1String(c.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.data);
        out.close();
        if (qbtest::have("djpeg")) {
            ASSERT_EQ(qbtest::run("djpeg " + qbtest::shellQuote(out.fileName().toStdString()) + " >/dev/null 2>&1").exitCode, 2)
                << c.name << ": djpeg judges it damaged";
        }
        doc().m_folderPictures << QLatin1String(c.name);
    }
    auto placed = [this](const QString &path) -> const CPictureObj * {
        for (const CPictureObj *o : page().Objects())
            if (!o->m_bText && o->m_strPicturePath == path)
                return o;
        return nullptr;
    };

    m_messages.clear();
    dropPicture(0, QPoint(W / 4, H / 2));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(placed(folder + QStringLiteral("ganz.jpg")));
    EXPECT_FALSE(placed(folder + QStringLiteral("ganz.jpg"))->m_bMissing);

    for (int k = 0; k < int(std::size(cases)); ++k) {
        SCOPED_TRACE(cases[k].name);
        const QString path = folder + QLatin1String(cases[k].name);
        m_messages.clear();
        dropPicture(k + 1, QPoint(3 * W / 4, H / 4 + k * H / 6));
        expectTakenAsDamaged(placed(path), QSize(320, 240), QLatin1String(cases[k].name), qb::PictureFault::Undecodable);
    }
}

} // namespace
