// Pictures that are not there as the project says, on the program as a user
// starts it.
//
// A damaged photo (a JPEG cut in half) let go on a page was drawn as the
// ordinary empty "drag a picture here" frame, naming nothing, and its frame
// could be neither selected nor deleted. It is marked with its file's name and
// a word for what is wrong, a rest of the pointer over it says why, and it is
// selected by a click, deleted with Entf and replaced by a drop as any picture.
//
// A project made with another installation's designs (its program folder
// elsewhere, gone here) lost its design: its backgrounds name that folder.
// The same design files of this installation stand in, unasked; the project
// file stays as it was until the user saves it, which then names this
// installation's files.
#include "DesignerDropsFixture.h"
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "DamagedJpeg.h"
#include "TestUtil.h"
#include "document/PictureObjList.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <fstream>

namespace {

// Pixels of the missing-picture mark's red in an area of an image.
int redPixels(const QImage &image, const QRect &area)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
        }
    return n;
}

class DamagedPictureFrame : public qbtest::DesignerDrops {
protected:
    QWindow *window() const { return frame()->windowHandle(); }
    // The main window's point over a point of the view.
    QPoint overView(QPoint client) const { return frame()->mapFromGlobal(m_view->mapToGlobal(client)); }
    QPoint middleOf(const CPictureObj &o) const
    {
        const PageRect r = o.GetBoundsRect();
        return m_view->Mapping().ToDeviceF(QPointF((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0)).toPoint();
    }
    QRect onScreen(const CPictureObj &o) const
    {
        const PageRect r = o.GetBoundsRect();
        return QRectF(m_view->Mapping().ToDeviceF(QPointF(r.left, r.top)),
                      m_view->Mapping().ToDeviceF(QPointF(r.right, r.bottom)))
            .normalized()
            .toAlignedRect();
    }
    void clickAt(QPoint client)
    {
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, overView(client));
        QTest::qWait(80);
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, overView(client));
        QTest::qWait(40);
    }
    // The page's picture object named so; null when there is none.
    const CPictureObj *named(const QString &path) const
    {
        for (const CPictureObj *o : page().Objects())
            if (!o->m_bText && o->m_strPicturePath == path)
                return o;
        return nullptr;
    }
};

} // namespace

TEST_F(DamagedPictureFrame, IsMarkedNamedAndHandledAsAPicture)
{
    const struct {
        int language; // 0: the first start's German
        const char *why;
    } languages[] = {{0, "die Bilddaten lassen sich nicht lesen"}, {2057, "the picture data cannot be decoded"}};
    for (const auto &l : languages) {
        SCOPED_TRACE(l.why);
        if (l.language)
            qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), l.language);
        ASSERT_NO_FATAL_FAILURE(startBook());
        m_view->GoToPage(2);
        const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
        doc().m_strPictureFolder = qpath("bilder");
        QDir().mkpath(doc().m_strPictureFolder);
        const QString folder = doc().m_strPictureFolder + QLatin1Char('/');
        const std::string ppm = path("bilder/detail.ppm");
        std::ofstream(ppm, std::ios::binary) << qbtest::detailPpm();
        ASSERT_EQ(qbtest::run("cjpeg -quality 90 " + qbtest::shellQuote(ppm) + " > " +
                              qbtest::shellQuote(path("bilder/ganz.jpg")))
                      .exitCode,
                  0);
        ASSERT_TRUE(
            qbtest::writeHalfJpeg(path("bilder/ganz.jpg"), path("bilder/gekappt.jpg"), qbtest::HalfCut::DataWithEnd));
        ASSERT_EQ(qbtest::run("djpeg " + qbtest::shellQuote(path("bilder/gekappt.jpg")) + " >/dev/null 2>&1").exitCode, 2)
            << "djpeg judges it damaged";
        doc().m_folderPictures = {QStringLiteral("ganz.jpg"), QStringLiteral("gekappt.jpg")};
        const QString damaged = folder + QStringLiteral("gekappt.jpg"), sound = folder + QStringLiteral("ganz.jpg");

        dropPicture(1, QPoint(W / 4, H / 2));
        const CPictureObj *o = named(damaged);
        ASSERT_TRUE(o && o->m_bMissing) << "taken as a damaged picture";
        QApplication::processEvents();
        const QRect shown = onScreen(*o);
        EXPECT_GT(redPixels(m_view->grab().toImage(), shown), 40) << "the frame carries no mark";

        // A rest of the pointer over it: the tip names the file and what is wrong.
        const QPoint middle = middleOf(*o);
        QTest::mouseMove(window(), overView(middle + QPoint(3, 0)));
        QTest::qWait(30);
        QTest::mouseMove(window(), overView(middle));
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_view->HoverTip().IsShown(); }, 4000)) << "no tip came";
        const QString tip = m_view->HoverTip().Text();
        EXPECT_TRUE(tip.contains(QStringLiteral("gekappt.jpg")) && tip.contains(QString::fromUtf8(l.why)))
            << tip.toStdString();

        // Selected by a click, gone with Entf.
        clickAt(middle);
        EXPECT_EQ(m_view->Selected(), o);
        EXPECT_TRUE(m_view->Tracker().IsVisible()) << "the click did not select the frame";
        QTest::keyClick(window(), Qt::Key_Delete);
        QTest::qWait(30);
        EXPECT_EQ(named(damaged), nullptr) << "Entf did not delete it";

        // Again, and a sound photo dropped on it takes its place.
        dropPicture(1, QPoint(W / 4, H / 2));
        o = named(damaged);
        ASSERT_TRUE(o && o->m_bMissing);
        const PageRect place = o->GetBoundsRect();
        dropPicture(0, QPoint((place.left + place.right) / 2, (place.top + place.bottom) / 2));
        EXPECT_EQ(named(damaged), nullptr);
        const CPictureObj *now = named(sound);
        ASSERT_TRUE(now);
        EXPECT_FALSE(now->m_bMissing || now->m_bPlaceholder);
        EXPECT_EQ(now->GetBoundsRect(), place);

        frame()->close();
        m_app.reset();
    }
}

namespace {

class DesignFromElsewhere : public qbtest::DesignerWindow {
protected:
    static QByteArray bytesOf(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The mean colour the page view shows over a square of the page.
    QColor shownAt(QPointF pagePoint, double side)
    {
        QApplication::processEvents();
        const QImage shown = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect box = QRectF(m_view->Mapping().ToDeviceF(pagePoint),
                                 m_view->Mapping().ToDeviceF(pagePoint + QPointF(side, side)))
                              .normalized()
                              .toAlignedRect()
                              .intersected(shown.rect());
        return qbtest::meanColour(shown, box);
    }
};

} // namespace

TEST_F(DesignFromElsewhere, TakesThisInstallationsDesignFiles)
{
    // The book made by an installation under another prefix, then removed.
    const QString other = qpath("opt/quenbrook/share/quenbrook");
    QDir().mkpath(QFileInfo(other).path());
    ASSERT_EQ(qbtest::run("cp -r " + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                          qbtest::shellQuote(other.toStdString()))
                  .exitCode,
              0);
    const QString pictures = qbtest::makePictures(qpath("bilder"), 4);
    const QString project = qpath("Nacht.qgb");
    const auto made = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(other.toStdString()) + " " + qbtest::qbtool() +
                                  " generate book " + qbtest::shellQuote(pictures.toStdString()) + " " +
                                  qbtest::shellQuote(project.toStdString()) + " --design 1 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const std::string dump = "QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                             qbtest::qbtool() + " project dump " + qbtest::shellQuote(project.toStdString()) + " 2>&1";
    const QString stored = QStringLiteral("left=\"%1/Themen/Buch/nacht_links.png\"").arg(other);
    ASSERT_TRUE(QString::fromStdString(qbtest::run(dump).out).contains(stored));
    ASSERT_TRUE(QDir(qpath("opt")).removeRecursively());
    const QByteArray asMade = bytesOf(project);

    qbtest::ModalDriver driver;
    ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
    EXPECT_FALSE(driver.saw("QMessageBox") || driver.saw("QFileDialog")) << driver.seen.join(',').toStdString();
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
    const QString here = qbtest::shippedData() + QStringLiteral("/Themen/Buch/");
    const CPictureObjList &inner = *doc().m_pages[2];
    EXPECT_EQ(inner.m_strBackgroundLeft, here + QStringLiteral("nacht_links.png"));
    EXPECT_EQ(inner.m_strBackgroundRight, here + QStringLiteral("nacht_rechts.png"));
    EXPECT_EQ(doc().m_pages[0]->m_strBackgroundLeft, here + QStringLiteral("nacht_dqu_umschlag.png"));
    // The night design's dark background below the left photo, not a white page.
    m_view->GoToPage(2);
    const QColor below = shownAt(QPointF(1000, 3010), 60);
    EXPECT_LT(below.lightness(), 100) << below.name().toStdString();
    EXPECT_EQ(bytesOf(project), asMade) << "opening changed the file";

    doc().SetModifiedFlag(); // an edit elsewhere in the book
    QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc().IsModified(); }, 5000)) << "Ctrl+S saved the book";
    const QString saved = QString::fromStdString(qbtest::run(dump).out);
    EXPECT_TRUE(saved.contains(QStringLiteral("left=\"%1nacht_links.png\"").arg(here))) << saved.toStdString();
    EXPECT_FALSE(saved.contains(other)) << saved.toStdString();
}
