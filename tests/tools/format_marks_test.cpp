// The book formats of the shipped catalogue whose codes choose marks of their
// own, each made by `qbtool generate` as a caller makes it and drawn by
// `render` (the page view) or `pdf` (the proof), with the mark looked for where
// it belongs: the black back cover and the binding holes of "Cb", the large
// holes of "FG", the spine label of "Hp", the HL holes of the proof, the "F"
// mark of the photo-paper book, and the hatched bleed of the edge types 3 and
// 4. Where a format of the same size without the mark is shipped, the two
// drawings are compared: they differ at the mark and nowhere else on the page.
// The holes and the calendar's hanger notch are also found in both drawings,
// at one place of the page.
// Only the formats named here are made, so the table runs in seconds.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <cmath>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

using qbtest::run;
using qbtest::shellQuote;

// What the shipped format file says of a book format.
struct BookFormat {
    int coverW = 0, coverH = 0, coverBleed = 0;
    int pageW = 0, pageH = 0, pageBleed = 0, edges = -1;
};

std::map<std::string, BookFormat> shippedBooks(const std::string &product = "Buch")
{
    std::ifstream in(std::string(QB_SOURCE_DIR) + "/data/Formate/" + product + "/formate.fpg", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::map<std::string, BookFormat> out;
    const std::regex format(R"(<format>([\s\S]*?)</format>)");
    const std::regex id(R"(<id>([^<]*)</id>)");
    const std::regex cover(
        R"(<umschlag>\s*<width>(\d+)</width>\s*<height>(\d+)</height>\s*<Beschnitt>(\d+)</Beschnitt>)");
    const std::regex pages(
        R"(<seiten>\s*<width>(\d+)</width>\s*<height>(\d+)</height>\s*<Beschnitt>(\d+)</Beschnitt>\s*<Kanten>(\d+)</Kanten>)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), format); it != std::sregex_iterator(); ++it) {
        const std::string body = (*it)[1];
        std::smatch m, c, p;
        if (!std::regex_search(body, m, id) || !std::regex_search(body, c, cover) || !std::regex_search(body, p, pages))
            continue;
        out[m[1]] = {std::stoi(c[1]), std::stoi(c[2]), std::stoi(c[3]),
                     std::stoi(p[1]), std::stoi(p[2]), std::stoi(p[3]), std::stoi(p[4])};
    }
    return out;
}

// Page units to the pixels of a drawing: the page view's mapping of a page
// W x H into a window of the client size, or the proof's placement of the
// page on its sheet of 1169 x 828.
struct ToPixels {
    double sx = 0, sy = 0, dx = 0, dy = 0;
    QPointF operator()(double x, double y) const { return {x * sx + dx, y * sy + dy}; }
    QRect rect(const QRect &r) const
    {
        const QPointF a = (*this)(r.left(), r.top()), b = (*this)(r.left() + r.width(), r.top() + r.height());
        return QRect(QPoint(int(std::floor(a.x())), int(std::floor(a.y()))),
                     QPoint(int(std::ceil(b.x())) - 1, int(std::ceil(b.y())) - 1));
    }
};

ToPixels pageView(QSize client, int W, int H)
{
    const int vw = client.width() - 50, vh = client.height() - 70;
    const double s = std::min(double(vw) / (W + 200), double(vh) / (H + 280));
    const int lw = int(vw / s), lh = int(vh / s), mx = int(50 / s), my = int(80 / s);
    const int ox = (lw - W) / 2 + mx / 2, oy = (lh - H) / 2 + my / 2;
    return {s, s, ox * s, oy * s};
}

ToPixels proofSheet(int W, int H)
{
    const int sw = 1169, sh = 828;
    int x, y, w, h;
    if (H / 3 < sh && W / 3 < sw) {
        w = W / 3;
        h = H / 3;
        x = (sw - w) / 2;
        y = (sh - h) / 2;
    } else if (float(H) / float(W) > float(sh) / float(sw)) {
        w = int(float(sh) / (float(H) / float(W)));
        x = (sw - w) / 2;
        y = 25;
        h = sh - 50;
    } else {
        // The page keeps the sheet's width less the margins, and gives up
        // 50 of its height to them: it is drawn squeezed.
        x = 25;
        w = sw - 50;
        h = int(float(sw) * float(H) / float(W));
        y = (sh - h) / 2 + 25;
        h -= 50;
    }
    return {double(w) / W, double(h) / H, double(x), double(y)};
}

bool differs(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
           std::abs(qBlue(a) - qBlue(b)) > tolerance;
}

int brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

// A place where a mark belongs, in page units, and the least share of its
// pixels that must differ from the plain format's drawing there.
struct Mark {
    const char *what;
    QRect at;
    double share;
};

// Holes drawn as discs of `size` at the points: the middle of each is darker
// than the page halfway to the next one below. The page view and the proof
// both take each point as the corner of the square around its disc.
struct Holes {
    const char *what;
    std::vector<QPoint> at;
    int size;
    int gap; // from one hole to the next one below
};

enum class Drawn { View, Proof };

struct MarkCase {
    const char *name;
    const char *code;  // the format whose branch draws the mark
    const char *plain; // a shipped format of the same size without it, or nullptr
    Drawn drawn;
    int page;          // 0 the cover, 1 the first spread ...
    std::function<std::vector<Mark>(const BookFormat &, int W, int H)> marks;
    std::function<std::vector<Holes>(const BookFormat &, int W, int H)> holes;
};

// A line of the drawing as a mark: one unit wide, the pixels around it.
QRect vline(int x, int top, int bottom) { return QRect(x, top, 1, bottom - top); }
QRect hline(int y, int left, int right) { return QRect(left, y, right - left, 1); }

// The page view's column of binding holes of 53 units, the corners of their
// squares at x and every 99 units down to the last 99 units of the page.
QRect holeColumn(int x, int H) { return QRect(x, 99, 53, (H - 100) / 99 * 99 - 99 + 53); }

// Holes at x, one every `step` from `step` down, `count` of them.
std::vector<QPoint> column(int x, int step, int count)
{
    std::vector<QPoint> out;
    for (int k = 1; k <= count; ++k)
        out.push_back(QPoint(x, step * k));
    return out;
}

// A one-pixel cut line in the proof's JPEG sheet: the pixels either side of it
// count, and the blur leaves about a quarter of that band apart from the plain
// book's sheet (a missing line leaves none); the page's design behind it moves
// that share a little.
constexpr double kProofLine = 0.2;

const MarkCase kCases[] = {
    // The classic black book: its back cover black, one column of holes beside the spine.
    {"CbCoverBlackWithHoles", "Cb", "FB30", Drawn::View, 0,
     [](const BookFormat &, int W, int H) {
         return std::vector<Mark>{{"black back cover", QRect(0, 0, W / 2, H), 0.9},
                                  {"holes right of the spine", holeColumn(W / 2 + 72, H), 0.2}};
     },
     nullptr},
    // Its inner spreads: the edge type 3 hatches the outer bleed and the holes run on both sides of the spine.
    {"CbSpreadEdgesThreeAndHoles", "Cb", "FB30", Drawn::View, 2,
     [](const BookFormat &f, int W, int H) {
         const int b = f.pageBleed;
         return std::vector<Mark>{{"top bleed", QRect(0, 0, W, b), 0.05},
                                  {"bottom bleed", QRect(0, H - b, W, b), 0.05},
                                  {"left bleed", QRect(0, b, b, H - 2 * b), 0.05},
                                  {"right bleed", QRect(W - b, b, b, H - 2 * b), 0.05},
                                  {"holes right of the spine", holeColumn(W / 2 + 72, H), 0.2},
                                  {"holes left of the spine", holeColumn(W / 2 - 125, H), 0.2}};
     },
     nullptr},
    // The linen book: the edge type 4 hatches the bleed at the spine as well.
    {"HlSpreadEdgesFour", "HL", "FBA4Q", Drawn::View, 2,
     [](const BookFormat &f, int W, int H) {
         const int b = f.pageBleed;
         return std::vector<Mark>{{"top bleed", QRect(0, 0, W, b), 0.05},
                                  {"bottom bleed", QRect(0, H - b, W, b), 0.05},
                                  {"left bleed", QRect(0, b, b, H - 2 * b), 0.05},
                                  {"right bleed", QRect(W - b, b, b, H - 2 * b), 0.05},
                                  {"bleed at the spine", QRect(W / 2 - b, b, 2 * b, H - 2 * b), 0.05}};
     },
     nullptr},
    // The premium hard cover: the spine's label over the cover.
    {"HpCoverSpineLabel", "Hp", "FBA4H", Drawn::View, 0,
     [](const BookFormat &, int W, int) {
         return std::vector<Mark>{{"spine label", QRect(W / 2 - 320, 25, 640, 100), 0.03}};
     },
     nullptr},
    // The photo-paper book: its "F" mark on the back cover and on the last spread.
    {"PhotoPaperCoverFMark", "BF30", "FB30", Drawn::View, 0,
     [](const BookFormat &f, int, int H) {
         const int cb = f.coverBleed;
         return std::vector<Mark>{{"F mark", QRect(cb + 106, H - cb - 264, 106, 264), 0.5}};
     },
     nullptr},
    {"PhotoPaperLastSpreadFMark", "BF30", "FB30", Drawn::View, -1,
     [](const BookFormat &f, int W, int H) {
         const int b = f.pageBleed;
         return std::vector<Mark>{{"F mark", QRect(W - b - 130, H - b - 288, 106, 264), 0.5}};
     },
     nullptr},
    // The large-format book: large holes on the cover, left and right of the spine.
    {"FgCoverLargeHoles", "FG", nullptr, Drawn::View, 0, nullptr,
     [](const BookFormat &, int W, int) {
         return std::vector<Holes>{{"large holes right", column(W / 2 + 150, 726, 4), 112, 726},
                                   {"large holes left", column(W / 2 - 262, 726, 4), 112, 726}};
     }},
    // The proof: the linen book's holes beside the spine and its guides kept a bleed from it.
    {"HlProofHolesAndGuides", "HL", "FBA4Q", Drawn::Proof, 2,
     [](const BookFormat &f, int W, int H) {
         const int b = f.pageBleed;
         return std::vector<Mark>{{"HL holes right", QRect(W / 2 + 70, 99, 53, H - 99 - 53), 0.25},
                                  {"HL holes left", QRect(W / 2 - 123, 99, 53, H - 99 - 53), 0.25},
                                  {"cut line right of the spine", vline(W / 2 + b, b, H - b), kProofLine},
                                  {"cut line left of the spine", vline(W / 2 - b, b, H - b), kProofLine},
                                  {"cut line at the left edge", vline(b, b, H - b), kProofLine},
                                  {"cut line at the right edge", vline(W - b, b, H - b), kProofLine},
                                  {"cut line at the top", hline(b, b, W - b), kProofLine},
                                  {"cut line at the foot", hline(H - b, b, W - b), kProofLine}};
     },
     nullptr},
    // The proof of the edge type 3: the cut lines reach the spine, no holes.
    {"CbProofGuides", "Cb", "FB30", Drawn::Proof, 2,
     [](const BookFormat &f, int W, int H) {
         const int b = f.pageBleed;
         return std::vector<Mark>{{"cut line at the left edge", vline(b, b, H - b), kProofLine},
                                  {"cut line at the right edge", vline(W - b, b, H - b), kProofLine},
                                  {"cut line at the top", hline(b, b, W - b), kProofLine},
                                  {"cut line at the foot", hline(H - b, b, W - b), kProofLine}};
     },
     nullptr},
    {"FgProofLargeHoles", "FG", nullptr, Drawn::Proof, 0, nullptr,
     [](const BookFormat &, int W, int) {
         return std::vector<Holes>{{"large holes right", column(W / 2 + 150, 726, 4), 112, 726},
                                   {"large holes left", column(W / 2 - 262, 726, 4), 112, 726}};
     }},
};

// A case by its name in the test's report.
void PrintTo(const MarkCase &c, std::ostream *os) { *os << c.name; }

class FormatMarks : public ::testing::TestWithParam<MarkCase> {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new qbtest::TempDir;
        ::mkdir(runtime().c_str(), 0700);
        ::mkdir(pictures().c_str(), 0700);
        int n = 0;
        for (const char *size : {"1800x1200", "1200x1800", "1500x1500", "2400x1200"}) {
            const std::string name = pictures() + "/foto" + std::to_string(n++) + ".jpg";
            const auto r = run("convert -size " + std::string(size) + " gradient:orange-navy " + shellQuote(name) + " 2>&1");
            ASSERT_EQ(r.exitCode, 0) << r.out;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string runtime() { return *s_dir / "runtime"; }
    static std::string pictures() { return *s_dir / "pics"; }
    static qbtest::RunResult tool(const std::string &args)
    {
        return run("XDG_RUNTIME_DIR=" + shellQuote(runtime()) + " " + qbtest::qbtool() + " " + args + " 2>&1");
    }
    // The book of a format, made once for every case that needs it.
    static std::string book(const std::string &code)
    {
        const std::string out = *s_dir / (code + ".qgb");
        if (::access(out.c_str(), R_OK) == 0)
            return out;
        const auto r = tool("generate book " + shellQuote(pictures()) + " " + shellQuote(out) + " --format " + code);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(code + ": 24 inner pages, 14 page slots"), std::string::npos) << r.out;
        return out;
    }
    // The drawing of a page of the format's book: the page view's at the
    // client size, or the proof's sheet as the PDF holds it.
    static QImage drawn(const std::string &code, Drawn how, int page)
    {
        const std::string project = book(code);
        if (how == Drawn::View) {
            const std::string png = *s_dir / (code + "_" + std::to_string(page) + ".png");
            const auto r = tool("render " + shellQuote(project) + " " + std::to_string(page) + " " + shellQuote(png) +
                                " --size " + std::to_string(kClient.width()) + "x" + std::to_string(kClient.height()));
            EXPECT_EQ(r.exitCode, 0) << r.out;
            return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
        }
        const std::string pdf = *s_dir / (code + ".pdf");
        if (::access(pdf.c_str(), R_OK) != 0) {
            const auto r = tool("pdf " + shellQuote(project) + " " + shellQuote(pdf));
            EXPECT_EQ(r.exitCode, 0) << r.out;
        }
        // The sheet is one picture of 1169 x 828 in its page of the PDF.
        const std::string prefix = *s_dir / (code + "_sheet" + std::to_string(page));
        const std::string n = std::to_string(page + 1);
        const auto r = run("pdfimages -png -f " + n + " -l " + n + " " + shellQuote(pdf) + " " + shellQuote(prefix) + " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const QImage sheet = QImage(QString::fromStdString(prefix + "-000.png")).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(sheet.size(), QSize(1169, 828));
        return sheet;
    }
    static constexpr QSize kClient{2400, 1600};
    static qbtest::TempDir *s_dir;
};
qbtest::TempDir *FormatMarks::s_dir = nullptr;

TEST_P(FormatMarks, MarkDrawnWhereItBelongs)
{
    const MarkCase &c = GetParam();
    static const std::map<std::string, BookFormat> books = shippedBooks();
    ASSERT_TRUE(books.count(c.code)) << c.code << " is not shipped";
    const BookFormat &f = books.at(c.code);
    const int page = c.page < 0 ? 13 : c.page; // the last spread of a book of 24 pages
    const int W = page == 0 ? f.coverW : f.pageW, H = page == 0 ? f.coverH : f.pageH;
    const ToPixels map = c.drawn == Drawn::View ? pageView(kClient, W, H) : proofSheet(W, H);
    const QImage image = drawn(c.code, c.drawn, page);
    ASSERT_FALSE(image.isNull());
    const QRect pageArea = map.rect(QRect(0, 0, W, H)) & image.rect();
    // JPEG in the proof blurs what lies beside a line; the view's pixels are exact.
    const int tolerance = c.drawn == Drawn::Proof ? 24 : 6;

    if (c.plain) {
        ASSERT_TRUE(books.count(c.plain)) << c.plain << " is not shipped";
        const BookFormat &p = books.at(c.plain);
        ASSERT_EQ(page == 0 ? QSize(p.coverW, p.coverH) : QSize(p.pageW, p.pageH), QSize(W, H))
            << c.plain << " has another size";
        const QImage plain = drawn(c.plain, c.drawn, page);
        ASSERT_EQ(plain.size(), image.size());
        const std::vector<Mark> marks = c.marks(f, W, H);
        QImage covered(image.size(), QImage::Format_Grayscale8);
        covered.fill(0);
        for (const Mark &m : marks) {
            SCOPED_TRACE(m.what);
            // A line has no width: the pixels either side of it count.
            QRect r = map.rect(m.at);
            if (m.at.width() == 1 || m.at.height() == 1)
                r = r.adjusted(-1, -1, 1, 1);
            r &= pageArea;
            ASSERT_FALSE(r.isEmpty());
            int differing = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    differing += differs(image.pixel(x, y), plain.pixel(x, y), tolerance);
            const double share = double(differing) / (r.width() * r.height());
            EXPECT_GE(share, m.share) << "the mark is missing: " << differing << " of " << r.width() * r.height()
                                      << " pixels at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            // Pixels the mark's edges blur into belong to it.
            const QRect grown = r.adjusted(-3, -3, 3, 3);
            for (int y = grown.top(); y <= grown.bottom(); ++y)
                for (int x = grown.left(); x <= grown.right(); ++x)
                    if (covered.rect().contains(x, y))
                        covered.scanLine(y)[x] = 1;
        }
        // Elsewhere on the page the two drawings are alike.
        int elsewhere = 0, all = 0;
        QPoint firstAt(-1, -1);
        for (int y = pageArea.top(); y <= pageArea.bottom(); ++y)
            for (int x = pageArea.left(); x <= pageArea.right(); ++x) {
                if (covered.scanLine(y)[x])
                    continue;
                ++all;
                if (differs(image.pixel(x, y), plain.pixel(x, y), tolerance)) {
                    if (!elsewhere++)
                        firstAt = QPoint(x, y);
                }
            }
        EXPECT_LE(elsewhere, all / 1000) << "pixels apart from the marks that differ from " << c.plain
                                         << ", the first at " << firstAt.x() << "," << firstAt.y();
    }
    if (c.holes) {
        for (const Holes &h : c.holes(f, W, H)) {
            SCOPED_TRACE(h.what);
            ASSERT_FALSE(h.at.empty());
            for (const QPoint &at : h.at) {
                const double corner = h.size / 2.0;
                const QPointF middle = map(at.x() + corner, at.y() + corner);
                const QPointF between = map(at.x() + corner, at.y() + corner + h.gap / 2.0);
                ASSERT_TRUE(image.rect().contains(middle.toPoint()) && image.rect().contains(between.toPoint()));
                const int dark = brightness(image.pixel(middle.toPoint()));
                const int page = brightness(image.pixel(between.toPoint()));
                // Black at alpha 150 leaves 105/255 of what lies below.
                EXPECT_LT(dark, page * 0.6 + 12) << "no hole at " << at.x() << "," << at.y() << ": " << dark << " against "
                                                 << page;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedBooks, FormatMarks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MarkCase> &i) { return std::string(i.param.name); });

// The page drawn is the page turned to, with its own hint texts: the last
// spread of a book shows the note over its unprinted right half, and none of
// the cover's labels above the page.
TEST_F(FormatMarks, TheLastSpreadShowsItsOwnHints)
{
    static const std::map<std::string, BookFormat> books = shippedBooks();
    const BookFormat &f = books.at("FB30");
    const ToPixels map = pageView(kClient, f.pageW, f.pageH);
    const QImage image = drawn("FB30", Drawn::View, 13);
    ASSERT_FALSE(image.isNull());
    const QRect above = map.rect(QRect(0, -140, f.pageW, 130)) & image.rect();
    const QRect unprinted = map.rect(QRect(f.pageW / 2 + 100, 100, f.pageW / 2 - 200, f.pageH - 200));
    int written = 0, note = 0;
    for (int y = above.top(); y <= above.bottom(); ++y)
        for (int x = above.left(); x <= above.right(); ++x)
            written += image.pixel(x, y) != qRgb(233, 233, 233);
    // The note is black at alpha 150 over the white half.
    for (int y = unprinted.top(); y <= unprinted.bottom(); ++y)
        for (int x = unprinted.left(); x <= unprinted.right(); ++x)
            note += brightness(image.pixel(x, y)) < 3 * 140;
    EXPECT_EQ(written, 0) << "pixels of a label above the page";
    EXPECT_GT(note, 1000) << "pixels of the note over the unprinted half";
}

// The shipped data holds a format of each edge type that draws its own bleed.
TEST(ShippedBookEdges, EdgeTypesThreeAndFourAreShipped)
{
    const auto books = shippedBooks();
    ASSERT_TRUE(books.count("Cb") && books.count("HL"));
    EXPECT_EQ(books.at("Cb").edges, 3);
    EXPECT_EQ(books.at("HL").edges, 4);
}

// The binding holes the page view shows (qbtool render) and the ones the proof
// prints (qbtool pdf) lie at one place of the page: each where the rule's
// square of the hole is, the hole's middle half a diameter right of and below
// the rule's point, and the columns or rows beside the spine alike on either
// side of it. The products are made of white pictures, so that nothing dark
// but the holes lies around them.
struct HolePair {
    QPoint right, left; // the rule's points of two holes facing each other across the spine
};

struct SamePlaceCase {
    const char *name;
    const char *product; // "Buch" or "Kalender"
    const char *code;
    int page;
    bool view, proof; // drawn by the page view, by the proof
    int size;
    std::function<std::vector<HolePair>(int W)> pairs;
};

const SamePlaceCase kSamePlace[] = {
    {"FgCoverLargeHoles", "Buch", "FG", 0, true, true, 112,
     [](int W) {
         std::vector<HolePair> out;
         for (int k = 1; k <= 4; ++k)
             out.push_back({QPoint(W / 2 + 150, 726 * k), QPoint(W / 2 - 262, 726 * k)});
         return out;
     }},
    {"CalendarWireHoles", "Kalender", "K1", 1, true, true, 46,
     [](int W) {
         std::vector<HolePair> out;
         for (int k = 0; k < 3; ++k)
             out.push_back({QPoint(W / 2 + 144 + 92 * k, 70), QPoint(W / 2 - 190 - 92 * k, 70)});
         return out;
     }},
    // The classic binding's holes are the page view's only, the linen book's the proof's only.
    {"CbSpreadHoles", "Buch", "Cb", 2, true, false, 53,
     [](int W) {
         std::vector<HolePair> out;
         for (int k : {1, 2, 17})
             out.push_back({QPoint(W / 2 + 72, 99 * k), QPoint(W / 2 - 125, 99 * k)});
         return out;
     }},
    {"HlSpreadHoles", "Buch", "HL", 2, false, true, 53,
     [](int W) {
         std::vector<HolePair> out;
         for (int k : {1, 2, 17})
             out.push_back({QPoint(W / 2 + 70, 99 * k), QPoint(W / 2 - 123, 99 * k)});
         return out;
     }},
};

void PrintTo(const SamePlaceCase &c, std::ostream *os) { *os << c.name; }

class HolesInViewAndProof : public ::testing::TestWithParam<SamePlaceCase> {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new qbtest::TempDir;
        ::mkdir((*s_dir / "runtime").c_str(), 0700);
        ::mkdir((*s_dir / "white").c_str(), 0700);
        int n = 0;
        for (const char *size : {"1800x1200", "1200x1800", "1500x1500", "2400x1200"}) {
            const std::string name = *s_dir / ("white/foto" + std::to_string(n++) + ".jpg");
            const auto r = run("convert -size " + std::string(size) + " xc:white " + shellQuote(name) + " 2>&1");
            ASSERT_EQ(r.exitCode, 0) << r.out;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static qbtest::RunResult tool(const std::string &args)
    {
        return run("XDG_RUNTIME_DIR=" + shellQuote(*s_dir / "runtime") + " " + qbtest::qbtool() + " " + args + " 2>&1");
    }
    static std::string project(const SamePlaceCase &c)
    {
        const bool calendar = std::string(c.product) == "Kalender";
        const std::string out = *s_dir / (std::string(c.code) + (calendar ? ".qka" : ".qgb"));
        if (::access(out.c_str(), R_OK) == 0)
            return out;
        const std::string folder = shellQuote(*s_dir / "white");
        const auto r = tool(calendar ? "generate calendar " + folder + " " + shellQuote(out) + " --format " + c.code +
                                           " --start 2027-01"
                                     : "generate book " + folder + " " + shellQuote(out) + " --format " + c.code);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return out;
    }
    static qbtest::TempDir *s_dir;
};
qbtest::TempDir *HolesInViewAndProof::s_dir = nullptr;

// The middle of the dark pixels around the rule's square of a hole, in page
// units; the search reaches far enough for a disc centred on the rule's point
// and not as far as the next hole.
std::optional<QPointF> holeMiddle(const QImage &image, const ToPixels &map, QPoint at, int size)
{
    const QRect around = map.rect(QRect(at.x() - size * 2 / 5, at.y() - size * 2 / 5, size * 9 / 5, size * 9 / 5)) &
                         image.rect();
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = around.top(); y <= around.bottom(); ++y) {
        // The page beside the hole in this row (a design may colour the page's
        // top): black at alpha 150 leaves 105/255 of it.
        int page = 0;
        for (int x = around.left(); x <= around.right(); ++x)
            page = std::max(page, brightness(image.pixel(x, y)));
        for (int x = around.left(); x <= around.right(); ++x)
            if (brightness(image.pixel(x, y)) < page * 0.7) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
    }
    // At least half the disc's pixels.
    const double discPixels = 3.14159 / 4 * size * size * map.sx * map.sy;
    if (n < discPixels / 2)
        return std::nullopt;
    return QPointF((sx / n - map.dx) / map.sx, (sy / n - map.dy) / map.sy);
}

TEST_P(HolesInViewAndProof, HolesLieWhereTheRuleSquaresAreAndAlikeAboutTheSpine)
{
    const SamePlaceCase &c = GetParam();
    const std::map<std::string, BookFormat> formats = shippedBooks(c.product);
    ASSERT_TRUE(formats.count(c.code)) << c.code << " is not shipped";
    const BookFormat &f = formats.at(c.code);
    const int W = c.page == 0 ? f.coverW : f.pageW, H = c.page == 0 ? f.coverH : f.pageH;
    const std::string file = project(c);
    const std::string stem = *s_dir / (std::string(c.code) + "_" + std::to_string(c.page));
    const QSize client(2400, 1600);
    struct Drawing {
        const char *what;
        QImage image;
        ToPixels map;
    };
    std::vector<Drawing> drawings;
    if (c.view) {
        const auto r = tool("render " + shellQuote(file) + " " + std::to_string(c.page) + " " + shellQuote(stem + ".png") +
                            " --size 2400x1600");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        drawings.push_back({"page view", QImage(QString::fromStdString(stem + ".png")).convertToFormat(QImage::Format_RGB32),
                            pageView(client, W, H)});
    }
    if (c.proof) {
        const auto r = tool("pdf " + shellQuote(file) + " " + shellQuote(stem + ".pdf"));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::string n = std::to_string(c.page + 1);
        const auto x = run("pdfimages -png -f " + n + " -l " + n + " " + shellQuote(stem + ".pdf") + " " +
                           shellQuote(stem + "_sheet") + " 2>&1");
        ASSERT_EQ(x.exitCode, 0) << x.out;
        drawings.push_back({"proof", QImage(QString::fromStdString(stem + "_sheet-000.png")).convertToFormat(QImage::Format_RGB32),
                            proofSheet(W, H)});
    }
    // A quarter of a hole's diameter: the two readings lie half a diameter apart.
    const double tolerance = c.size / 4.0;
    const double half = c.size / 2.0;
    std::vector<std::vector<QPointF>> found(drawings.size());
    for (size_t d = 0; d < drawings.size(); ++d) {
        SCOPED_TRACE(drawings[d].what);
        ASSERT_FALSE(drawings[d].image.isNull());
        for (const HolePair &pair : c.pairs(W)) {
            const auto right = holeMiddle(drawings[d].image, drawings[d].map, pair.right, c.size);
            const auto left = holeMiddle(drawings[d].image, drawings[d].map, pair.left, c.size);
            ASSERT_TRUE(right && left) << "no hole at " << pair.right.x() << "," << pair.right.y() << " or "
                                       << pair.left.x() << "," << pair.left.y();
            EXPECT_NEAR(right->x(), pair.right.x() + half, tolerance) << "hole at " << pair.right.x() << "," << pair.right.y();
            EXPECT_NEAR(right->y(), pair.right.y() + half, tolerance) << "hole at " << pair.right.x() << "," << pair.right.y();
            EXPECT_NEAR(left->x(), pair.left.x() + half, tolerance) << "hole at " << pair.left.x() << "," << pair.left.y();
            EXPECT_NEAR(left->y(), pair.left.y() + half, tolerance) << "hole at " << pair.left.x() << "," << pair.left.y();
            // Alike about the spine.
            EXPECT_NEAR((right->x() + left->x()) / 2, W / 2.0, tolerance)
                << "holes at " << right->x() << " and " << left->x() << " about the spine at " << W / 2.0;
            found[d].push_back(*right);
            found[d].push_back(*left);
        }
    }
    // The screen shows the holes where the print has them.
    if (drawings.size() == 2) {
        ASSERT_EQ(found[0].size(), found[1].size());
        for (size_t k = 0; k < found[0].size(); ++k) {
            EXPECT_NEAR(found[0][k].x(), found[1][k].x(), tolerance) << "hole " << k;
            EXPECT_NEAR(found[0][k].y(), found[1][k].y(), tolerance) << "hole " << k;
        }
    }
}

// A calendar's hanger notch is the lower half of its disc, cut into the page
// below the top cut line: so the page view shows it, and so the proof prints it.
TEST_F(HolesInViewAndProof, TheHangerNotchOpensDownwardsInViewAndProof)
{
    const SamePlaceCase &c = kSamePlace[1];
    ASSERT_STREQ(c.code, "K1");
    const BookFormat &f = shippedBooks(c.product).at(c.code);
    const int W = f.pageW, H = f.pageH, b = f.pageBleed;
    const std::string file = project(c);
    const std::string stem = *s_dir / "notch";
    ASSERT_EQ(tool("render " + shellQuote(file) + " 1 " + shellQuote(stem + ".png") + " --size 2400x1600").exitCode, 0);
    ASSERT_EQ(tool("pdf " + shellQuote(file) + " " + shellQuote(stem + ".pdf")).exitCode, 0);
    ASSERT_EQ(run("pdfimages -png -f 2 -l 2 " + shellQuote(stem + ".pdf") + " " + shellQuote(stem + "_sheet")).exitCode, 0);
    const struct {
        const char *what;
        QImage image;
        ToPixels map;
    } drawings[] = {{"page view", QImage(QString::fromStdString(stem + ".png")), pageView(QSize(2400, 1600), W, H)},
                    {"proof", QImage(QString::fromStdString(stem + "_sheet-000.png")), proofSheet(W, H)}};
    for (const auto &d : drawings) {
        SCOPED_TRACE(d.what);
        ASSERT_FALSE(d.image.isNull());
        // Inside the notch, and the page below it.
        const int inside = brightness(d.image.pixel(d.map(W / 2.0, b + 80).toPoint()));
        const int below = brightness(d.image.pixel(d.map(W / 2.0, b + 160).toPoint()));
        EXPECT_LT(inside, below * 0.6 + 12) << "no notch below the cut line: " << inside << " against " << below;
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedFormats, HolesInViewAndProof, ::testing::ValuesIn(kSamePlace),
                         [](const ::testing::TestParamInfo<SamePlaceCase> &i) { return std::string(i.param.name); });

} // namespace
