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
//
// A scrapbook poster saved while its design had one paper for every poster
// size (rahmen_fenster.png, scrap_poster.png) asked for that program file and
// showed it missing once the papers were made per size: the poster's size's
// own paper stands in, unasked, and saving writes its name.
#include "DesignerDropsFixture.h"
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "DamagedJpeg.h"
#include "TestUtil.h"
#include "document/PictureObjList.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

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
    // A copy of the shipped data, as another installation under another
    // prefix holds it; empty when it could not be made.
    QString otherInstallation()
    {
        const QString other = qpath("opt/quenbrook/share/quenbrook");
        QDir().mkpath(QFileInfo(other).path());
        const int copied = qbtest::run("cp -r " + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                       qbtest::shellQuote(other.toStdString()))
                               .exitCode;
        return copied == 0 ? other : QString();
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
    const QString other = otherInstallation();
    ASSERT_FALSE(other.isEmpty());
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

namespace {

// A text as the project file holds it (UTF-16LE), to look for in its bytes.
QByteArray asStored(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// The program's data as an installation had it before the scrapbook posters'
// papers were made per poster size: one small paper of each design's name
// served every size, and the designs named it for each.
bool makeOldPosterPapers(const QString &data)
{
    const QString poster = data + QStringLiteral("/Themen/Poster/");
    const QRegularExpression perSize(QStringLiteral("^(.+)_(SBP\\d+)\\.png$"));
    for (const QString &name : QDir(poster).entryList({QStringLiteral("*.png")}, QDir::Files)) {
        const QRegularExpressionMatch m = perSize.match(name);
        if (!m.hasMatch())
            continue;
        const QString old = poster + m.captured(1) + QStringLiteral(".png");
        // The old papers were 60 x 84 pixels whatever the poster's shape.
        if (!QFileInfo::exists(old) && !QImage(poster + name).scaled(60, 84).save(old))
            return false;
        if (!QFile::remove(poster + name))
            return false;
    }
    for (const QString &name : QDir(poster).entryList({QStringLiteral("*.spt")}, QDir::Files)) {
        QFile spt(poster + name);
        if (!spt.open(QIODevice::ReadOnly))
            return false;
        const QString text = QString::fromLatin1(spt.readAll());
        spt.close();
        const QString before = QString(text).replace(QRegularExpression(QStringLiteral("_SBP\\d+\\.png<")),
                                                     QStringLiteral(".png<"));
        if (before == text || !spt.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        spt.write(before.toLatin1());
    }
    return true;
}

} // namespace

TEST_F(DesignFromElsewhere, OldPosterPapersOpenAsThePosterSizesOwn)
{
    const struct {
        const char *design;
        const char *paper; // the design's paper of old, without its ".png"
    } designs[] = {{"Rahmen", "rahmen_fenster"}, {"Sammelalbum", "scrap_poster"}};
    const char *code = "SBP3045";

    // Posters of both designs made by an older installation, then removed.
    const QString other = otherInstallation();
    ASSERT_FALSE(other.isEmpty());
    ASSERT_TRUE(makeOldPosterPapers(other));
    const QString photo = qbtest::makePictures(qpath("bilder"), 1) + QStringLiteral("/bild00.jpg");
    QStringList projects;
    for (const auto &d : designs) {
        const QString project = qpath(std::string(d.design) + ".pos");
        const auto made = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(other.toStdString()) + " " +
                                      qbtest::qbtool() + " generate poster " + qbtest::shellQuote(photo.toStdString()) +
                                      " " + qbtest::shellQuote(project.toStdString()) + " --format " + code +
                                      " --design " + d.design + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.out;
        const QString old = QStringLiteral("%1/Themen/Poster/%2.png").arg(other, QLatin1String(d.paper));
        ASSERT_TRUE(bytesOf(project).contains(asStored(old))) << "the poster names the old paper";
        projects << project;
    }
    ASSERT_TRUE(QDir(qpath("opt")).removeRecursively());

    for (size_t i = 0; i < std::size(designs); ++i) {
        const auto &d = designs[i];
        SCOPED_TRACE(d.design);
        const QString project = projects[int(i)];
        const QByteArray asMade = bytesOf(project);
        m_messages.clear();

        qbtest::ModalDriver driver;
        ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
        EXPECT_FALSE(driver.saw("QMessageBox") || driver.saw("QFileDialog")) << driver.seen.join(',').toStdString();
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
        ASSERT_EQ(doc().m_nProductType, ProductPoster);
        ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(code));
        const QString paper = QStringLiteral("%1/Themen/Poster/%2_%3.png")
                                  .arg(qbtest::shippedData(), QLatin1String(d.paper), QLatin1String(code));
        EXPECT_EQ(page().m_strBackgroundLeft, paper);
        for (const CPictureObj *o : page().Objects())
            EXPECT_FALSE(o->m_bMissing || o->m_bPlaceholder) << o->m_strPicturePath.toStdString() << " missing";

        // The paper's corner, outside the design's windows, shows as the
        // shipped paper has it there (the papers are light: white is no paper).
        const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
        const QPointF corner(W * 0.02, H * 0.02);
        const double side = W * 0.05;
        const QImage sheet = QImage(paper).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(sheet.isNull());
        const double sx = double(sheet.width()) / W, sy = double(sheet.height()) / H;
        const QColor expected = qbtest::meanColour(
            sheet, QRectF(corner.x() * sx, corner.y() * sy, side * sx, side * sy).toAlignedRect());
        ASSERT_NE(expected, QColor(Qt::white));
        QColor shown;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                shown = shownAt(corner, side);
                return std::abs(shown.red() - expected.red()) <= 4 && std::abs(shown.green() - expected.green()) <= 4 &&
                       std::abs(shown.blue() - expected.blue()) <= 4;
            },
            5000))
            << "shown " << shown.name().toStdString() << ", the paper " << expected.name().toStdString();
        EXPECT_EQ(bytesOf(project), asMade) << "opening changed the file";

        doc().SetModifiedFlag(); // an edit elsewhere on the poster
        QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !doc().IsModified(); }, 5000)) << "Ctrl+S saved the poster";
        const QByteArray saved = bytesOf(project);
        EXPECT_TRUE(saved.contains(asStored(paper))) << "the poster's own paper saved";
        EXPECT_FALSE(saved.contains(asStored(other))) << "the old installation still named";

        frame()->close();
        m_app.reset();
    }
}
