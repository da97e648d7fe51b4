// "qbtool generate book" on photos of every size and shape a camera or a
// panorama gives: each picture lies in its layout frame on its own half of its
// spread, whatever its pixels, and no half is left without its picture. A
// 24-megapixel 3:2 photo, as tall as the page but wider than its half, once
// hung past the spread's right edge while its neighbour's frame stayed empty.
#include "FlatJpeg.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace {

using qbtest::shellQuote;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Rect &r)
{
    return os << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
}

struct Object {
    std::string kind;
    Rect bounds;
    std::string path; // of a picture
};

// What the dump says of each page slot: its rectangle and its objects' bounds.
struct Slot {
    Rect page;
    std::vector<Object> objects;
};

std::map<int, Slot> slotsOf(const std::string &dump)
{
    std::map<int, Slot> out;
    std::istringstream lines(dump);
    std::string line;
    int slot = -1;
    const std::regex page(R"(^page (\d+):.* rect=(-?\d+),(-?\d+),(\d+),(\d+))");
    const std::regex object(R"(^\s+(\w+) bounds=(-?\d+),(-?\d+),(-?\d+),(-?\d+))");
    const std::regex path(R"re( path="([^"]*)")re");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, page)) {
            slot = std::stoi(m[1]);
            out[slot].page = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[2]) + std::stoi(m[4]),
                              std::stoi(m[3]) + std::stoi(m[5])};
        } else if (slot >= 0 && std::regex_search(line, m, object)) {
            Object o{m[1], {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])}, {}};
            if (std::regex_search(line, m, path))
                o.path = m[1];
            out[slot].objects.push_back(o);
        }
    }
    return out;
}

TEST(BookPicturesInFrames, EverySizeAndShapeLiesInItsFrameOnItsHalf)
{
    const qbtest::TempDir dir;
    const std::string runtime = dir / "runtime";
    ::mkdir(runtime.c_str(), 0700);
    struct Size {
        int w, h;
    } sizes[] = {
        {6000, 4000},  // 24 MP, 3:2: as tall as the page, wider than its half
        {4000, 6000},  // the same upright
        {1500, 1000},  // smaller than the half
        {3000, 2000},  // wider than the half, lower than the page
        {4000, 3000},  // 4:3
        {8000, 6000},  // 48 MP, 4:3
        {16000, 4000}, // a panorama as tall as the page
        {12000, 1500}, // a low panorama
        {1500, 12000}, // a tall panorama
        {900, 600},    // small
    };
    // Three photos a size, one a page in name order: each size on a left and on
    // a right page, beside a photo of its own size and beside another.
    const std::string folder = dir / "fotos";
    std::vector<std::string> names;
    for (size_t k = 0; k < std::size(sizes); ++k) {
        const std::string jpeg = qbtest::flatJpeg(sizes[k].w, sizes[k].h, 40, 110, 170);
        for (char copy : {'a', 'b', 'c'}) {
            char name[32];
            std::snprintf(name, sizeof name, "s%02zu%c_%dx%d.jpg", k, copy, sizes[k].w, sizes[k].h);
            names.push_back(name);
            qbtest::writeFile(folder + "/" + name, jpeg);
        }
    }
    const std::string book = dir / "buch.qgb";
    const auto r = qbtest::runBatch({{"generate", "book", folder, book}, {"project", "dump", book}},
                                    "XDG_RUNTIME_DIR=" + shellQuote(runtime) + " ");
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0].exitCode, 0) << r[0].err;
    EXPECT_NE(r[0].out.find(std::to_string(names.size()) + " pictures placed"), std::string::npos) << r[0].out;
    ASSERT_EQ(r[1].exitCode, 0) << r[1].err;
    const auto slots = slotsOf(r[1].out);

    // Page m lies on the right half of spread (m + 1) / 2 when odd, on the left
    // of spread m / 2 + 1 when even; its picture is the m-th in name order.
    std::map<std::pair<int, bool>, std::vector<std::string>> picturesOn; // (slot, right half)
    std::optional<Rect> frame; // the frame a picture takes in its half, the same for every size
    for (const auto &[index, slot] : slots) {
        if (index == 0)
            continue; // the cover has no inner pages
        const int W = slot.page.right, H = slot.page.bottom;
        for (const Object &o : slot.objects) {
            const Rect &b = o.bounds;
            SCOPED_TRACE(testing::Message() << "slot " << index << ": " << o.kind << " " << b << " " << o.path);
            const bool right = b.left + (b.right - b.left) / 2 >= W / 2;
            const Rect half = right ? Rect{W / 2, 0, W, H} : Rect{0, 0, W / 2, H};
            EXPECT_TRUE(b.left >= half.left && b.right <= half.right && b.top >= 0 && b.bottom <= H)
                << "outside its half " << half;
            if (o.kind != "picture")
                continue;
            picturesOn[{index, right}].push_back(o.path);
            const Rect inHalf{b.left - half.left, b.top, b.right - half.left, b.bottom};
            if (!frame)
                frame = inHalf;
            EXPECT_EQ(inHalf, *frame) << "not in the layout's frame";
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const int m = int(i) + 1;
        const std::pair<int, bool> half = m % 2 ? std::pair{(m + 1) / 2, true} : std::pair{m / 2 + 1, false};
        EXPECT_EQ(picturesOn[half], std::vector<std::string>{folder + "/" + names[i]})
            << "page " << m << ": slot " << half.first << (half.second ? " right" : " left");
    }
    EXPECT_EQ(picturesOn.size(), names.size());
}

} // namespace
