// The tip of a picture the designer cannot show, as a user meets it: a
// damaged photo from a deep folder let go on the page, the mouse resting on
// it. The tip shows the whole text: the long path broken over lines no wider
// than the tip may be, and the reason on a line of its own, each line
// painted inside the window.
#include "DesignerWindow.h"

#include "document/PictureObj.h"
#include "view/ToolTip2.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

namespace {

using qbtest::DesignerWindow;

// The bands of rows holding dark ink (the text's lines) in a grabbed tip,
// its one-pixel border left out.
QList<std::pair<int, int>> inkBands(const QImage &tip)
{
    QList<std::pair<int, int>> bands;
    bool inBand = false;
    for (int y = 1; y < tip.height() - 1; ++y) {
        bool ink = false;
        for (int x = 1; x < tip.width() - 1 && !ink; ++x)
            ink = qGray(tip.pixel(x, y)) < 110;
        if (ink && !inBand)
            bands.append({y, y});
        if (ink)
            bands.last().second = y;
        inBand = ink;
    }
    return bands;
}

TEST_F(DesignerWindow, ADamagedPicturesTipShowsThePathAndTheReasonWhole)
{
    start("/buch");
    m_view->GoToPage(2);
    clickBesideThePage();
    const QString folder = qpath("Bilder/Urlaub an der Nordsee im Sommer/Tag drei am Strand mit der ganzen Familie");
    QDir().mkpath(folder);
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(QColor(30, 120, 200));
    const QString whole = folder + QStringLiteral("/ganz.jpg");
    ASSERT_TRUE(img.save(whole, "JPEG", 90));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = folder + QStringLiteral("/Sonnenuntergang_am_Leuchtturm.jpg");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() / 2));
    out.close();

    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    ASSERT_EQ(m_view->OnDropFiles({cut}, m_view->Mapping().ToDeviceF(QPointF(W / 4.0, H / 2.0)).toPoint()), 1);
    const CPictureObj *damaged = nullptr;
    for (const CPictureObj *o : page().Objects())
        if (!o->m_bText && o->m_strPicturePath == cut)
            damaged = o;
    ASSERT_TRUE(damaged);
    ASSERT_TRUE(damaged->m_bMissing) << "taken as a picture that cannot be shown";

    CToolTip2 &tip = m_view->HoverTip();
    QTest::mouseMove(window(), pointOver(m_view, middleOf(*damaged)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip.IsShown() && tip.isVisible(); }, 3000)) << "the tip came";
    const QString text = tip.Text();
    ASSERT_TRUE(text.contains(QDir::toNativeSeparators(cut))) << text.toStdString();
    // The reason stands after the line break, not run on after the colon.
    const qsizetype colon = text.indexOf(QLatin1String("zeigen:"));
    ASSERT_GE(colon, 0) << text.toStdString();
    EXPECT_EQ(text.mid(colon + 7, 1), QStringLiteral("\n")) << text.toStdString();

    QTest::qWait(30);
    const QImage shown = tip.grab().toImage();
    const QList<std::pair<int, int>> bands = inkBands(shown);
    // "Das Bild <path>" is wider than a tip may be: two lines at least, and
    // the reason a third.
    EXPECT_GE(bands.size(), 3) << "lines painted in a window " << shown.width() << "x" << shown.height();
    EXPECT_LE(shown.width(), 500 + 7) << "no wider than a tip may be";
    // The last line's ink ends inside the window, above its border.
    ASSERT_FALSE(bands.isEmpty());
    EXPECT_LE(bands.last().second, shown.height() - 2);
    // Every line is as tall as the first: none is cut by the window's edge.
    const int tall = bands.first().second - bands.first().first;
    for (const auto &band : bands)
        EXPECT_GE(band.second - band.first, tall / 2) << "a line cut at " << band.first;
}

} // namespace
