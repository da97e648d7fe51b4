// Images of generated order folders whose directories span many sectors:
// extracted by osirrox (and the UDF tree by 7-Zip) and compared with the
// source by diff -r; and read back record by record, so that every
// directory of both trees is shown to fill exactly the sectors the volume
// gives it and every file record to point at its own bytes.
#include "TestUtil.h"
#include "TreeGen.h"

#include "burn/BurnProject.h"

#include <gtest/gtest.h>

#include <map>

using burn::BurnProject;
using qbtest::run;
using qbtest::shellQuote;
using qbtest::TempDir;

namespace {

using qbtest::have;

// TreeGen puts names / 4 + 4 files in the root, names in each item folder and names / 2 + 4 in its
// complUpload. The first row thus gives 79, 300 and 154 files, in 1 + 2 * 3 = 7 directories
// counting the empty leer folders.
const qbtest::TreeShape kTrees[] = {
    // seed, item folders, names per folder, largest file
    {1, 2, 300, 9000},
    {2, 3, 180, 70000},
    {3, 1, 700, 3000},
    {4, 6, 40, 200000},
};

using qbtest::le32At;

// Joins big-endian byte pairs to UTF-16 units, then writes each code point as one to four UTF-8
// bytes, so that Joliet names can be looked up on disk. The bytes 00 E4 become C3 A4. An odd last
// byte is dropped.
std::string utf8OfUcs2(const std::string &b, size_t at, size_t bytes)
{
    std::u16string w;
    for (size_t i = 0; i + 1 < bytes; i += 2)
        w += char16_t(uint8_t(b[at + i]) << 8 | uint8_t(b[at + i + 1]));
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t c = w[i];
        // A high surrogate takes the next unit with it, and ++i keeps that unit from being encoded
        // again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 63));
            out += char(0x80 | (c & 63));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 63));
            out += char(0x80 | (c >> 6 & 63));
            out += char(0x80 | (c & 63));
        }
    }
    return out;
}

// Reads one tree of the image from its descriptor, as a reader would, and
// checks each directory against the folder it came from.
class TreeReader {
public:
    TreeReader(const std::string &img, bool joliet) : m_img(img), m_joliet(joliet) {}

    // Checks one directory and, for Joliet, everything below it. An ASSERT that fails leaves only
    // this call: the failure is recorded, but the caller goes on with its next entry.
    void directory(uint32_t extent, uint32_t size, const std::string &source, int depth)
    {
        SCOPED_TRACE((m_joliet ? "Joliet " : "ISO ") + source);
        // The generated tree is at most two levels below its root, so a correct image stays far
        // from this limit.
        ASSERT_LT(depth, 10) << "the tree loops";
        ASSERT_EQ(size % 2048, 0u);
        ASSERT_GT(size, 0u);
        // Widened to size_t before multiplying, as a 32-bit product would wrap from sector 2097152
        // on. The reads below rely on this bound.
        ASSERT_LE(size_t(extent) * 2048 + size, m_img.size());
        ++directories;
        // Every allocated sector opens with a record: records never leave a
        // sector of the allocation empty (too large) ...
        for (uint32_t s = 0; s < size / 2048; ++s)
            EXPECT_NE(m_img[size_t(extent + s) * 2048], 0) << "sector " << s << " of " << size / 2048 << " is empty";
        size_t pos = size_t(extent) * 2048, end = pos + size;
        int records = 0;
        std::vector<std::tuple<std::string, uint32_t, uint32_t, bool>> entries;
        while (pos < end) {
            uint8_t len = uint8_t(m_img[pos]);
            if (len == 0) {
                // A zero length marks the unused rest of a sector, so reading resumes at the next
                // one: from 4060 to 4096.
                pos = (pos / 2048 + 1) * 2048;
                continue;
            }
            ASSERT_LE(pos % 2048 + len, 2048u) << "a record crosses a sector";
            // Both numbers are stored low byte first and then again high byte first; reading at
            // the start of the field takes the first copy.
            uint32_t ext = le32At(m_img, pos + 2), dlen = le32At(m_img, pos + 10);
            bool dir = m_img[pos + 25] & 2;
            uint8_t idLen = uint8_t(m_img[pos + 32]);
            // The first record describes the directory itself and must repeat the extent and size
            // the caller was given. The second, for the parent, is passed over; following it would
            // lead back up the tree.
            if (records == 0) {
                EXPECT_EQ(ext, extent);
                EXPECT_EQ(dlen, size);
            } else if (records > 1) {
                std::string id = m_joliet ? utf8OfUcs2(m_img, pos + 33, idLen) : m_img.substr(pos + 33, idLen);
                entries.emplace_back(id, ext, dlen, dir);
            }
            ++records;
            pos += len;
        }
        // ... and hold all of the folder's entries (too small would lose some).
        std::vector<std::filesystem::path> onDisk;
        // The iterator leaves out "." and "..", just as the two skipped records are missing from
        // entries, so the counts compare directly.
        for (const auto &de : std::filesystem::directory_iterator(source)) onDisk.push_back(de.path());
        EXPECT_EQ(entries.size(), onDisk.size());
        // ISO names are not looked up on disk and subfolders are not entered; the test calls this
        // once for each path table entry instead.
        if (!m_joliet) {
            for (const auto &[id, ext, dlen, dir] : entries)
                if (dir) ++isoSubfolders;
            return;
        }
        for (const auto &[id, ext, dlen, dir] : entries) {
            std::string path = source + "/" + id;
            ASSERT_TRUE(std::filesystem::exists(path)) << id;
            if (dir) {
                directory(ext, dlen, path, depth + 1);
            } else {
                std::string want = qbtest::readFile(path);
                ASSERT_EQ(dlen, want.size()) << id;
                // An empty file has no bytes to find, so its extent is not looked at.
                if (dlen) {
                    ASSERT_LE(size_t(ext) * 2048 + dlen, m_img.size()) << id;
                    EXPECT_TRUE(m_img.compare(size_t(ext) * 2048, dlen, want) == 0) << "the bytes of " << id;
                }
                ++files;
            }
        }
    }

    // These add up over all calls on one reader, so each walk needs a reader of its own.
    int directories = 0, files = 0, isoSubfolders = 0;

private:
    // Only a reference: the image string must outlive the reader.
    const std::string &m_img;
    bool m_joliet;
};

// The tree is generated anew for every test, and the seed makes it the same one each time.
class ImageTreeTest : public ::testing::TestWithParam<qbtest::TreeShape> {
protected:
    void SetUp() override
    {
        src = dir / "src";
        qbtest::TreeGen(GetParam().seed).tree(src, GetParam());
    }
    TempDir dir;
    std::string src;
};

} // namespace

TEST_P(ImageTreeTest, OsirroxAndSevenZipExtractTheSourceTree)
{
    for (bool udf : {false, true}) {
        SCOPED_TRACE(udf ? "with UDF" : "without UDF");
        std::string iso = dir / (udf ? "u.iso" : "p.iso");
        auto r = run(qbtest::qbtool() + " iso " + shellQuote(iso) + " " + shellQuote(src) + (udf ? " --udf" : "") +
                     " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // Asked only after the image was written, so qbtool's exit code is checked even where
        // osirrox is missing.
        if (!have("osirrox"))
            GTEST_SKIP() << "osirrox (xorriso) not installed";
        std::string out = dir / (udf ? "xu" : "xp");
        r = run("timeout 300 osirrox -indev " + shellQuote(iso) + " -extract / " + shellQuote(out) + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // The pipe's exit code is that of head, not of diff, so equality is judged by empty
        // output; head keeps a failure message short.
        auto d = run("diff -r " + shellQuote(src) + " " + shellQuote(out) + " 2>&1 | head -20");
        EXPECT_EQ(d.out, "");
        // The image holds more than one tree; -tudf makes 7-Zip read the UDF one.
        if (udf && have("7z")) {
            std::string u = dir / "x7";
            r = run("timeout 300 7z x -tudf -o" + shellQuote(u) + " " + shellQuote(iso) + " 2>&1");
            ASSERT_EQ(r.exitCode, 0) << r.out;
            d = run("diff -r " + shellQuote(src) + " " + shellQuote(u) + " 2>&1 | head -20");
            EXPECT_EQ(d.out, "");
        }
        // Frees the space before the next round. In the round without UDF there is no x7, which rm
        // -f accepts.
        run("rm -rf " + shellQuote(out) + " " + shellQuote(iso) + " " + shellQuote(dir / "x7"));
    }
}

// Writes the image into memory, walks the Joliet tree from its root down, then visits the ISO
// directories one by one through the path table. Both walks must meet as many directories as the
// project holds.
TEST_P(ImageTreeTest, EveryDirectoryFillsExactlyItsAllocation)
{
    BurnProject p;
    p.setVolumeLabel("TREE");
    ASSERT_NE(p.addDirectoryTree(src, "/"), nullptr) << p.lastErrorText();
    ASSERT_GT(p.computeLayout(), 0u) << p.lastErrorText();
    std::string img;
    ASSERT_TRUE(p.writeImage([&](const void *d, size_t n) {
        img.append(static_cast<const char *>(d), n);
        return true;
    })) << p.lastErrorText();
    ASSERT_EQ(img.size(), size_t(p.getVolumeSpaceSize()) * 2048);
    // Guards the test itself: if every directory fitted into one sector, a wrong allocation for
    // longer ones would go unnoticed.
    int multiSector = 0;
    for (const burn::DirectoryNode *d : p.directories())
        multiSector += d->jolietSize > 2048;
    EXPECT_GE(multiSector, 2) << "the tree should have directories of several sectors";

    // Joliet: walked from its descriptor, files compared byte by byte.
    ASSERT_EQ(img[17 * 2048], 2);
    TreeReader joliet(img, true);
    // The root's directory record starts at byte 156 of the descriptor, so its extent is at 156 +
    // 2 and its size at 156 + 10.
    joliet.directory(le32At(img, 17 * 2048 + 158), le32At(img, 17 * 2048 + 166), src, 0);
    EXPECT_EQ(joliet.directories, int(p.directories().size()));
    // ISO 9660: every directory as the path table lists it.
    ASSERT_EQ(img[16 * 2048], 1);
    uint32_t ptSize = le32At(img, 16 * 2048 + 132), ptL = le32At(img, 16 * 2048 + 140);
    std::vector<std::pair<uint32_t, uint16_t>> table; // extent, parent number
    std::vector<std::string> idOf;
    for (size_t pos = size_t(ptL) * 2048, end = pos + ptSize; pos < end;) {
        uint8_t n = uint8_t(img[pos]);
        table.emplace_back(le32At(img, pos + 2), uint16_t(uint8_t(img[pos + 6]) | uint8_t(img[pos + 7]) << 8));
        idOf.push_back(img.substr(pos + 8, n));
        // The eight fixed bytes are followed by the name, padded to an even length: a name of 5
        // bytes takes 8 + 5 + 1 = 14.
        pos += 8 + n + (n & 1);
    }
    ASSERT_EQ(table.size(), p.directories().size());
    TreeReader iso(img, false);
    for (size_t i = 0; i < table.size(); ++i) {
        // The size comes from the directory's own "." record.
        uint32_t extent = table[i].first;
        // This size comes from the very record that directory() checks it against, so the
        // comparison with the node's isoSize below is the independent one.
        uint32_t size = le32At(img, size_t(extent) * 2048 + 10);
        const burn::DirectoryNode *node = nullptr;
        // isoExtent counts from the root directory's extent, which the primary descriptor gives at
        // 158; the sum is the sector in the image.
        for (const burn::DirectoryNode *d : p.directories())
            if (le32At(img, 16 * 2048 + 158) + d->isoExtent == extent) node = d;
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(size, node->isoSize);
        std::string path = src;
        std::vector<std::string> chain;
        // Climbs from the node to the root and puts each name in front, so the chain reads from
        // the top down. For the root it stays empty and the path is src itself.
        for (const burn::DirectoryNode *d = node; d != p.root(); d = d->parent) {
            std::string ucs2;
            for (char16_t c : d->longName) {
                // Split high byte first, the order utf8OfUcs2 expects.
                ucs2 += char(c >> 8);
                ucs2 += char(c & 0xFF);
            }
            chain.insert(chain.begin(), utf8OfUcs2(ucs2, 0, ucs2.size()));
        }
        for (const std::string &c : chain) path += "/" + c;
        ASSERT_TRUE(std::filesystem::is_directory(path)) << path;
        iso.directory(extent, size, path, 0);
    }
    EXPECT_EQ(iso.directories, int(p.directories().size()));
}

// Test names are built from the seed and must be unique, so two rows of kTrees may not share one.
INSTANTIATE_TEST_SUITE_P(Trees, ImageTreeTest, ::testing::ValuesIn(kTrees),
                         [](const auto &info) { return "seed" + std::to_string(info.param.seed); });
