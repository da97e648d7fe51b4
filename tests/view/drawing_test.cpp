// Pixel probes of the page view's drawing: where the page lands in the window
// (through qbtool render, on sample projects of every product), the hatched
// insides of a book's cover, the grid, and the photo-print workspace.
#include "ViewFixture.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <cmath>

namespace qbtest {
namespace {

bool isWorkspace(QRgb c) { return qRed(c) == 233 && qGreen(c) == 233 && qBlue(c) == 233; }
bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

// Where the page lands, by the rule of the window mapping: the page with 100
// units of margin left and right and 140 above and below, one scale, fitted into
// the client area less 50 pixels on the left and 70 on top; centred across the
// whole width and 5 pixels below the middle.
struct Expected {
    double scale, left, top, right, bottom;
    Expected(QSize client, int w, int h)
    {
        scale = std::min(double(client.width() - 50) / (w + 200), double(client.height() - 70) / (h + 280));
        left = client.width() / 2.0 - scale * w / 2;
        right = left + scale * w;
        top = client.height() / 2.0 - scale * h / 2 + 5;
        bottom = top + scale * h;
    }
    QPoint at(double x, double y) const { return QPoint(int(left + scale * x), int(top + scale * y)); }
};

// Probes 3 pixels inside and outside each edge of the expected page.
void expectPageAt(const QImage &img, const Expected &e, const char *what)
{
    const int midX = int((e.left + e.right) / 2), midY = int((e.top + e.bottom) / 2);
    const int inside = 3, outside = 4;
    EXPECT_TRUE(isWorkspace(img.pixel(int(e.left) - outside, midY))) << what << " left of the page";
    EXPECT_FALSE(isWorkspace(img.pixel(int(e.left) + inside, midY))) << what << " left edge";
    EXPECT_TRUE(isWorkspace(img.pixel(int(e.right) + outside, midY))) << what << " right of the page";
    EXPECT_FALSE(isWorkspace(img.pixel(int(e.right) - inside, midY))) << what << " right edge";
    EXPECT_TRUE(isWorkspace(img.pixel(midX, int(e.top) - outside))) << what << " above the page";
    EXPECT_FALSE(isWorkspace(img.pixel(midX, int(e.top) + inside))) << what << " top edge";
    EXPECT_TRUE(isWorkspace(img.pixel(midX, int(e.bottom) + outside))) << what << " below the page";
    EXPECT_FALSE(isWorkspace(img.pixel(midX, int(e.bottom) - inside))) << what << " bottom edge";
}

class DrawingTest : public ViewTest {
protected:
    int runTool(const std::string &args, const std::string &home = QB_SOURCE_DIR "/data")
    {
        const std::string env = "QUENBROOK_HOME=" + shellQuote(home) + " XDG_CONFIG_HOME=" +
                                shellQuote(path("config")) + " ";
        return run(env + shellQuote(qbtool()) + " " + args + " 2>/dev/null").exitCode;
    }
};

TEST_F(DrawingTest, RenderedSpreadsOfEveryProductSitWhereTheMappingSays)
{
    struct Case {
        const char *product, *productSwitch, *file;
        int page;
        QSize client;
    } cases[] = {
        {"book", "/buch", "sample.qgb", 2, {1200, 800}},
        {"book", "/buch", "sample.qgb", 2, {700, 900}},
        {"calendar", "/kalender", "sample.qka", 1, {1200, 800}},
        {"poster", "/poster", "sample.pos", 0, {1200, 800}},
        {"cards", "/karte", "sample.qkr", 0, {1000, 1000}},
    };
    const QString red = pictureFile("red.png", Qt::red);
    for (const Case &c : cases) {
        const std::string file = path(c.file);
        ASSERT_EQ(runTool("project new " + std::string(c.product) + " " + shellQuote(file)), 0) << c.product;
        // A red picture of 1000 x 700 units, 300 units in from the page's top-left corner.
        ASSERT_EQ(runTool("project place " + shellQuote(file) + " " + std::to_string(c.page) + " " +
                          shellQuote(red.toStdString()) + " 300 300 1300 1000"),
                  0)
            << c.product;
        const std::string out = path("out.png");
        const std::string size = std::to_string(c.client.width()) + "x" + std::to_string(c.client.height());
        ASSERT_EQ(runTool("render " + shellQuote(file) + " " + std::to_string(c.page) + " " + shellQuote(out) +
                          " --size " + size),
                  0)
            << c.product;
        const QImage img(QString::fromStdString(out));
        ASSERT_EQ(img.size(), c.client) << c.product;

        // The page size of that page, from the product's formats.
        start(c.productSwitch);
        m_doc->m_nCurrentPage = c.page;
        m_doc->SetPageSize();
        const Expected e(c.client, m_doc->m_nPageWidth, m_doc->m_nPageHeight);
        expectPageAt(img, e, c.product);
        EXPECT_TRUE(isRed(img.pixel(e.at(800, 650)))) << c.product << " picture centre";
        EXPECT_TRUE(isRed(img.pixel(e.at(320, 320)))) << c.product << " picture's top-left";
        EXPECT_FALSE(isRed(img.pixel(e.at(280, 280)))) << c.product << " outside the picture";
    }
}

TEST_F(DrawingTest, RenderRefusesWhatItCannotDraw)
{
    const std::string file = path("b.qgb");
    ASSERT_EQ(runTool("project new book " + shellQuote(file)), 0);
    EXPECT_EQ(runTool("render " + shellQuote(file) + " 99 " + shellQuote(path("x.png"))), 1) << "no such page";
    EXPECT_EQ(runTool("render " + shellQuote(path("missing.qgb")) + " 0 " + shellQuote(path("x.png"))), 1);
    EXPECT_EQ(runTool("render " + shellQuote(file) + " 0 " + shellQuote(path("x.png")) + " --size 12"), 2);
    EXPECT_EQ(runTool("render " + shellQuote(file) + " 0"), 2);
    const RunResult r = run("echo; " + shellQuote(qbtool()) + " render " + shellQuote(file) + " 99 " + shellQuote(path("x.png")) +
                            " 2>&1 >/dev/null");
    EXPECT_NE(r.out.find("\nqbtool render: "), std::string::npos) << r.out;
}

TEST_F(DrawingTest, FirstAndLastSpreadHatchTheCoverInsides)
{
    start("/buch");
    const QSize client(1200, 800);
    for (const bool last : {false, true}) {
        m_doc->m_nCurrentPage = last ? m_doc->m_nPageCount : 1;
        m_doc->SetPageSize();
        const QImage img = render(client);
        const Expected e(client, m_doc->m_nPageWidth, m_doc->m_nPageHeight);
        // Count grey hatch pixels and white pixels in a patch of each half.
        auto count = [&](double fx) {
            int grey = 0, white = 0;
            const QPoint c = e.at(m_doc->m_nPageWidth * fx, m_doc->m_nPageHeight / 2.0);
            for (int y = c.y() - 8; y < c.y() + 8; ++y)
                for (int x = c.x() - 8; x < c.x() + 8; ++x) {
                    const QRgb p = img.pixel(x, y);
                    grey += isWorkspace(p);
                    white += p == qRgb(255, 255, 255);
                }
            return std::pair{grey, white};
        };
        const auto [hatchGrey, hatchWhite] = count(last ? 0.75 : 0.25);
        const auto [pageGrey, pageWhite] = count(last ? 0.25 : 0.75);
        // An 8-pixel diagonal cross: a quarter of the pixels are lines.
        EXPECT_NEAR(hatchGrey, 64, 8) << (last ? "last spread" : "spread 1");
        EXPECT_EQ(hatchGrey + hatchWhite, 256);
        EXPECT_EQ(pageGrey, 0);
        EXPECT_EQ(pageWhite, 256);
    }
}

TEST_F(DrawingTest, GridOfA5000By3000PageHas50By30Squares)
{
    start("/poster");
    m_doc->m_nPageWidth = 5000;
    m_doc->m_nPageHeight = 3000;
    page().m_rcBackground = QRect(0, 0, 5000, 3000);
    m_doc->m_bGrid = true;
    const QSize client(2650, 1700);
    const QImage img = render(client);
    const Expected e(client, 5000, 3000);
    int columns = 0, rows = 0, squares = 0;
    for (int i = 0; i < 60; ++i) {
        for (int j = 0; j < 40; ++j) {
            // The darkest pixel around the grid point's 5 x 5 square.
            const QPoint c = e.at(i * 100 + 2.5, j * 100 + 2.5);
            int darkest = 255;
            for (int y = c.y() - 1; y <= c.y() + 1; ++y)
                for (int x = c.x() - 1; x <= c.x() + 1; ++x)
                    if (img.rect().contains(x, y))
                        darkest = std::min(darkest, qGray(img.pixel(x, y)));
            const bool mark = darkest < 200;
            squares += mark;
            if (mark && j == 0)
                ++columns;
            if (mark && i == 0)
                ++rows;
            EXPECT_EQ(mark, i < 50 && j < 30) << i << "," << j;
        }
    }
    EXPECT_EQ(columns, 50);
    EXPECT_EQ(rows, 30);
    EXPECT_EQ(squares, 1500);
}

TEST_F(DrawingTest, PhotoPrintsShowOnlyTheWorkspace)
{
    start("/fotos");
    const QImage img = render(QSize(400, 300));
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7)
            ASSERT_TRUE(isWorkspace(img.pixel(x, y))) << x << "," << y;
}

TEST_F(DrawingTest, PageNumbersNeverAskAndOutOfRangePositionsDrawNone)
{
    start("/buch");
    m_doc->m_nCurrentPage = 3;
    m_doc->SetPageSize();
    m_doc->m_bPageNumbers = true;
    m_doc->m_strPageNumberFont = QStringLiteral("Arial");
    m_doc->m_nPageNumberSize = 120;
    m_doc->m_crPageNumber = RGBref(255, 0, 0);
    for (int pos : {0, 1, 2}) {
        m_doc->m_nPageNumberPosition = pos;
        qb::GraphicsPath numbers;
        EXPECT_TRUE(m_view->DrawPageNumbers(numbers)) << pos;
        EXPECT_FALSE(numbers.isEmpty()) << pos;
    }
    for (int pos : {-1, 3, 7}) {
        m_doc->m_nPageNumberPosition = pos;
        qb::GraphicsPath numbers;
        EXPECT_FALSE(m_view->DrawPageNumbers(numbers)) << pos;
        EXPECT_TRUE(numbers.isEmpty()) << pos;
        render(QSize(600, 400));
    }
    EXPECT_TRUE(messages().isEmpty()) << "painting never opens a message box";
}

} // namespace
} // namespace qbtest

namespace qbtest {
namespace {

// A copy of the data folder whose first book format has another code and spine
// steps; everything else is linked to the shipped data.
std::string bookFormatHome(const std::string &dir, const QByteArray &code, const QByteArray &spineSteps)
{
    const QString home = QString::fromStdString(dir);
    const QString data = QStringLiteral(QB_SOURCE_DIR "/data");
    QDir().mkpath(home + QStringLiteral("/Formate/Buch"));
    for (const char *sub : {"res", "Layouts", "Themen"})
        QFile::link(data + QLatin1Char('/') + QLatin1String(sub), home + QLatin1Char('/') + QLatin1String(sub));
    for (const char *sub : {"Kalender", "Karte", "Poster"})
        QFile::link(data + QStringLiteral("/Formate/") + QLatin1String(sub), home + QStringLiteral("/Formate/") + QLatin1String(sub));
    const QDir buch(data + QStringLiteral("/Formate/Buch"));
    for (const QString &f : buch.entryList(QDir::Files))
        if (f != QLatin1String("formate.fpg"))
            QFile::link(buch.filePath(f), home + QStringLiteral("/Formate/Buch/") + f);
    QFile in(buch.filePath(QStringLiteral("formate.fpg")));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray xml = in.readAll();
    const int id = xml.indexOf("<id>");
    xml.replace(id, xml.indexOf("</id>", id) - id, "<id>" + code);
    const int steps = xml.indexOf("<backtext>");
    xml.replace(steps, xml.indexOf("</backtext>", steps) - steps, "<backtext>" + spineSteps);
    QFile out(home + QStringLiteral("/Formate/Buch/formate.fpg"));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(xml);
    return dir;
}

bool isCutLine(QRgb c) { return std::abs(qRed(c) - 214) < 12 && std::abs(qGreen(c) - 214) < 12 && std::abs(qBlue(c) - 214) < 12; }
bool isHole(QRgb c) { return qRed(c) < 150 && qGreen(c) < 150 && qBlue(c) < 150; }

TEST_F(DrawingTest, CoverSpineLinesAndBindingHolesWhereTheFormatPutsThem)
{
    const QSize client(1200, 800);
    // A hard cover of 24 inner pages with the steps (24, 130) and (48, 180): a spine of 130.
    const std::string spineHome =
        bookFormatHome(path("spine"), "Hp", "<seite>24;130</seite><seite>48;180</seite>");
    const std::string book = path("spine.qgb"), out = path("cover.png");
    ASSERT_EQ(runTool("project new book " + shellQuote(book), spineHome), 0);
    ASSERT_EQ(runTool("render " + shellQuote(book) + " 0 " + shellQuote(out) + " --size 1200x800", spineHome), 0);
    QImage img(QString::fromStdString(out));
    ASSERT_EQ(img.size(), client);
    start("/buch");
    const int w = m_doc->m_formats[0].m_nCoverWidth, h = m_doc->m_formats[0].m_nCoverHeight;
    ASSERT_EQ(m_doc->m_nPageCount, 13) << "24 inner pages";
    const Expected cover(client, w, h);
    // Dots along a column of the spine line, none a few pixels beside it.
    auto dots = [&](const QImage &im, double x, int shift) {
        int n = 0;
        for (double y = h * 0.2; y < h * 0.8; y += 5) {
            const QPoint p = cover.at(x, y) + QPoint(shift, 0);
            for (int dx = -1; dx <= 1; ++dx)
                if (isCutLine(im.pixel(p.x() + dx, p.y()))) {
                    ++n;
                    break;
                }
        }
        return n;
    };
    const int samples = int(h * 0.6 / 5);
    for (const int x : {w / 2 - 65, w / 2 + 65}) {
        EXPECT_GT(dots(img, x, 0), samples / 3) << "spine line at " << x;
        EXPECT_EQ(dots(img, x, 5), 0) << "beside the spine line at " << x;
    }
    EXPECT_EQ(dots(img, w / 2 - 90, 0), 0) << "no line where a spine of 180 would put it";

    // A ring-bound format: two columns of holes 99 units apart, both on inner
    // spreads, only the right one on the first spread; none in the last 99 units.
    // Each hole fills the square of 53 whose corner the column's point is, so
    // the two columns lie alike about the spine: their middles 98 units (a
    // hole's radius past the column's point) either side of it.
    const std::string ringHome = bookFormatHome(path("ring"), "Cb", "<seite>24;130</seite>");
    const std::string ring = path("ring.qgb");
    ASSERT_EQ(runTool("project new book " + shellQuote(ring), ringHome), 0);
    m_doc->m_nCurrentPage = 2;
    m_doc->SetPageSize();
    const int W = m_doc->m_nPageWidth, H = m_doc->m_nPageHeight;
    const Expected spread(client, W, H);
    struct Probe {
        int page;
        int x;
        bool holes;
    } probes[] = {{2, W / 2 + 72 + 26, true}, {2, W / 2 - 125 + 26, true}, {1, W / 2 + 72 + 26, true},
                  {1, W / 2 - 125 + 26, false}};
    const int lastHole = (H - 100) / 99;
    for (const Probe &p : probes) {
        SCOPED_TRACE(testing::Message() << "page " << p.page << " x " << p.x);
        ASSERT_EQ(runTool("render " + shellQuote(ring) + " " + std::to_string(p.page) + " " + shellQuote(out) +
                              " --size 1200x800",
                          ringHome),
                  0);
        img = QImage(QString::fromStdString(out));
        for (int i : {1, 2, 17, lastHole}) {
            EXPECT_EQ(isHole(img.pixel(spread.at(p.x, 99 * i + 26))), p.holes) << "hole " << i;
            EXPECT_FALSE(isHole(img.pixel(spread.at(p.x, 99 * i + 76)))) << "between holes " << i;
            // The page beside the hole, where a hole centred on the point would reach.
            EXPECT_FALSE(isHole(img.pixel(spread.at(p.x - 40, 99 * i + 26)))) << "left of hole " << i;
            EXPECT_FALSE(isHole(img.pixel(spread.at(p.x, 99 * i - 14)))) << "above hole " << i;
        }
        EXPECT_FALSE(isHole(img.pixel(spread.at(p.x, 99 * (lastHole + 1) + 26)))) << "none in the last 99 units";
    }
}

TEST_F(DrawingTest, CalendarsGetTheHangerNotchAndWireHoles)
{
    start("/kalender");
    m_doc->m_nCurrentPage = 1;
    m_doc->SetPageSize();
    const QSize client(1200, 800);
    const QImage img = render(client);
    const int w = m_doc->m_nPageWidth;
    const Expected e(client, w, m_doc->m_nPageHeight);
    const int b = m_doc->m_formats[m_doc->m_nFormat].m_nPageBleed;
    ASSERT_FALSE(m_doc->m_formats[m_doc->m_nFormat].m_strCode.contains(QLatin1String("KP")));
    EXPECT_TRUE(isHole(img.pixel(e.at(w / 2, b + 80)))) << "the notch below the cut";
    // Each wire hole fills the square of 46 whose corner its point is: the
    // first ones lie 167 either side of the middle.
    EXPECT_TRUE(isHole(img.pixel(e.at(w / 2 - 190 + 23, 70 + 23)))) << "first hole left of the notch";
    EXPECT_TRUE(isHole(img.pixel(e.at(w / 2 + 144 + 23, 70 + 23)))) << "first hole right of the notch";
    EXPECT_FALSE(isHole(img.pixel(e.at(w / 2 - 190 - 23, 70 + 23)))) << "between two holes";
    EXPECT_FALSE(isHole(img.pixel(e.at(w / 2 - 190 + 23, 70 - 12)))) << "above the hole";
}

} // namespace
} // namespace qbtest
