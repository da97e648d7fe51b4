// The layout's sector map, the 8.3 names, the record order and dates, read
// back from the bytes of the leading area.
#include "TestUtil.h"

#include "burn/BurnProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

using burn::BurnProject;
using qbtest::TempDir;

namespace {

using qbtest::le32At;

// The identifiers of one directory's records, "." and ".." left out.
std::vector<std::string> recordIds(const std::vector<uint8_t> &img, uint32_t sector, uint32_t size, bool joliet)
{
    std::vector<std::string> ids;
    // There are no bounds checks, so sector and size must come from a descriptor of the same image
    // and lie wholly inside img.
    size_t pos = size_t(sector) * 2048, end = pos + size;
    int seen = 0;
    while (pos < end) {
        uint8_t len = img[pos];
        // A record does not cross a sector boundary; the rest of the sector is zero. A zero length
        // therefore means going on at the next sector: from byte 2000 of sector 25 the walk jumps
        // to the start of sector 26.
        if (len == 0) {
            pos = (pos / 2048 + 1) * 2048;
            continue;
        }
        // The first two records are "." and "..", so counting is enough to leave them out.
        if (seen++ >= 2) {
            std::string id;
            uint8_t n = img[pos + 32];
            // Byte 32 holds the identifier's length in bytes and the identifier starts at byte 33.
            // Joliet stores each character as two bytes, high byte first, and the low one is kept.
            // This gives the right text for the ASCII names used here, not for names beyond
            // Latin-1.
            for (size_t i = 0; i < n; i += joliet ? 2 : 1)
                id += joliet ? char(img[pos + 33 + i + 1]) : char(img[pos + 33 + i]);
            ids.push_back(id);
        }
        pos += len;
    }
    return ids;
}

class ImageLayoutTest : public ::testing::Test {
protected:
    // Writes a source file of the given size and returns its path. Calling it again with the same
    // name gives the same path, which the lookup test uses to add one source twice.
    std::string file(const std::string &name, size_t size)
    {
        std::string p = dir / name;
        qbtest::writeFile(p, std::string(size, 'x'));
        return p;
    }
    TempDir dir;
};

} // namespace

TEST_F(ImageLayoutTest, WorkedExampleGivesTheSectorMap)
{
    BurnProject p;
    p.setVolumeLabel("ORDERS");
    ASSERT_NE(p.createDirectory("/", "ORDER"), nullptr);
    ASSERT_NE(p.addFile(file("a.bin", 5000), "/"), nullptr);
    ASSERT_NE(p.addFile(file("b.bin", 3000), "\\ORDER\\"), nullptr);
    ASSERT_NE(p.addFile(file("c.bin", 70000), "ORDER"), nullptr);

    // The files take 3, 2 and 35 sectors, since 5000, 3000 and 70000 bytes are rounded up to 2048
    // each. These 40 sectors after the 150 leading ones make 190, and the volume size is rounded
    // up to the next multiple of 32, which is 192.
    EXPECT_EQ(p.computeLayout(), 190u);
    EXPECT_EQ(p.getVolumeSpaceSize(), 192u);
    EXPECT_EQ(p.fileDataStart(), 150u);
    const auto &f = p.files();
    ASSERT_EQ(f.size(), 4u);
    // Entry 0 is the directory ORDER, so the files start at 1. Their extents count from
    // fileDataStart(), not from the start of the image: 0, then 0 + 3, then 3 + 2.
    EXPECT_EQ(f[1]->extent, 0u);
    EXPECT_EQ(f[2]->extent, 3u);
    EXPECT_EQ(f[3]->extent, 5u);

    ASSERT_TRUE(p.writeSystemArea());
    const auto &b = p.systemArea();
    ASSERT_EQ(b.size(), 150u * 2048);
    for (size_t i = 0; i < 16 * 2048; ++i)
        ASSERT_EQ(b[i], 0) << i;
    // The descriptors start at sector 16: type 1 is the primary, type 2 the Joliet one, and 255
    // ends the set.
    EXPECT_EQ(b[16 * 2048], 1);
    EXPECT_EQ(b[17 * 2048], 2);
    EXPECT_EQ(b[18 * 2048], 255);
    // Path tables: sizes and places, both descriptors.
    EXPECT_EQ(le32At(b, 16 * 2048 + 132), 24u);
    EXPECT_EQ(le32At(b, 16 * 2048 + 140), 19u);
    // A path table entry is 8 bytes plus the name, padded to an even length. The root takes 10
    // bytes in either tree. ORDER takes 14 as ISO name and 18 with two bytes per character, hence
    // 24 and 28.
    EXPECT_EQ(le32At(b, 17 * 2048 + 132), 28u);
    EXPECT_EQ(le32At(b, 17 * 2048 + 140), 21u);
    // Root records point at the directories of each tree; volume size.
    EXPECT_EQ(le32At(b, 16 * 2048 + 156 + 2), 23u);
    // Both directories of the ISO tree fit in one sector each, so the Joliet root follows two
    // sectors after the ISO root.
    EXPECT_EQ(le32At(b, 17 * 2048 + 156 + 2), 25u);
    EXPECT_EQ(le32At(b, 16 * 2048 + 80), 192u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[16 * 2048 + 40]), 8), "ORDERS  ");
}

TEST_F(ImageLayoutTest, EmptyTreeAndMissingLayout)
{
    BurnProject p;
    // Writing without a computed layout is refused with an error and leaves the area empty.
    EXPECT_FALSE(p.writeSystemArea());
    EXPECT_EQ(p.lastError(), burn::kErrNoLayout);
    EXPECT_TRUE(p.systemArea().empty());
    // An empty tree needs the same 150 leading sectors as the worked example. Rounded up to a
    // multiple of 32 this gives a volume of 160.
    EXPECT_EQ(p.computeLayout(), 150u);
    EXPECT_EQ(p.getVolumeSpaceSize(), 160u);
    ASSERT_NE(p.addFile(file("a.bin", 2049), "/"), nullptr);
    EXPECT_FALSE(p.writeSystemArea()) << "a change to the tree needs a new layout";
    // One byte over 2048 costs a second sector, so 150 becomes 152.
    EXPECT_EQ(p.computeLayout(), 152u);
}

TEST_F(ImageLayoutTest, ShortNamesAreUniqueValidEightDotThree)
{
    const char *names[] = {"Bestellung vom Montag.pdf", "Bestellung vom Dienstag.pdf", "bestellung.pdf",
                           "BESTELLUNG.PDF.txt", "a b.txt", "a_b.txt", "a+b.txt", "Grüße.jpeg", "noext",
                           ".hidden", "x.tar.gz", "LONGNAME1.TXT", "longname12.txt", "longname13.txt"};
    BurnProject p;
    for (const char *n : names)
        ASSERT_NE(p.addFile(file(n, 10), "/"), nullptr) << n;
    // Together with the first three names, fifteen .pdf files now compete for the same leading
    // letters. One digit after BESTELL cannot tell them all apart, so the stem has to shrink to
    // make room for two digits within eight characters.
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(p.addFile(file("Bestellung Nummer " + std::to_string(i) + ".pdf", 1), "/"), nullptr);
    // The two folders differ in their last character, far beyond the eighth, so they collide once
    // cut.
    ASSERT_NE(p.createDirectory("/", "Bestellung_123456789"), nullptr);
    ASSERT_NE(p.createDirectory("/", "Bestellung_123456780"), nullptr);
    p.computeLayout();
    std::set<std::string> seen;
    // All entries lie in the root, so one set is enough to check uniqueness, and folders and files
    // share it.
    for (const burn::FileEntry *e : p.files()) {
        const std::string &id = e->isoName;
        EXPECT_TRUE(seen.insert(id).second) << "duplicate " << id;
        // The split is at the first dot. A second dot would land in ext and fail the character
        // check below.
        size_t dot = id.find('.');
        std::string base = id.substr(0, dot), ext = dot == std::string::npos ? "" : id.substr(dot + 1);
        EXPECT_GE(base.size(), 1u) << id;
        EXPECT_LE(base.size(), 8u) << id;
        EXPECT_LE(ext.size(), 3u) << id;
        if (e->isDirectory) {
            EXPECT_EQ(dot, std::string::npos) << id;
        }
        for (char c : base + ext)
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') << id;
    }
    // files() keeps the order of adding, so the indexes match names[]. A name that had to be cut
    // carries a number from the first one on, while "a b.txt" fits and becomes plain A_B.TXT.
    EXPECT_EQ(p.files()[0]->isoName, "BESTELL1.PDF");
    EXPECT_EQ(p.files()[2]->isoName, "BESTELL3.PDF");
    EXPECT_EQ(p.files()[4]->isoName, "A_B.TXT");
    EXPECT_EQ(p.files()[6]->isoName, "A_B2.TXT");
    // Each of the two letters outside A to Z becomes one underscore, not one for each of its UTF-8
    // bytes, and the extension is cut to three characters.
    EXPECT_EQ(p.files()[7]->isoName, "GR__E.JPE");
}

TEST_F(ImageLayoutTest, RecordsAndPathTablesAreSorted)
{
    BurnProject p;
    for (const char *n : {"zeta", "B", "a", "Alpha", "b_"})
        ASSERT_NE(p.createDirectory("/", n), nullptr);
    for (const char *n : {"z.txt", "M.txt", "m2.txt", "_x.txt", "0.txt"})
        ASSERT_NE(p.addFile(file(n, 1), "/"), nullptr);
    // Enough long names that the Joliet root spans two sectors.
    for (int i = 0; i < 40; ++i)
        ASSERT_NE(p.addFile(file("y long name of a picture number " + std::to_string(100 - i) + ".jpg", 1), "/"), nullptr);
    p.computeLayout();
    ASSERT_TRUE(p.writeSystemArea());
    const auto &b = p.systemArea();
    // The root's directory record starts at byte 156 of the descriptor. Its extent is at offset 2
    // and its size at offset 10, hence 158 and 166.
    uint32_t isoRoot = le32At(b, 16 * 2048 + 158), isoSize = le32At(b, 16 * 2048 + 166);
    uint32_t jRoot = le32At(b, 17 * 2048 + 158), jSize = le32At(b, 17 * 2048 + 166);
    EXPECT_GE(jSize, 2u * 2048);
    auto iso = recordIds(b, isoRoot, isoSize, false);
    auto jol = recordIds(b, jRoot, jSize, true);
    // Five folders, five short names and forty long ones make 50 records in either tree.
    ASSERT_EQ(iso.size(), 50u);
    ASSERT_EQ(jol.size(), 50u);
    EXPECT_TRUE(std::is_sorted(jol.begin(), jol.end())) << "Joliet records by UCS-2 name";
    // Joliet keeps the case, and capitals sort before small letters, so "Alpha" comes before "a".
    // The ISO names are all capitals, so there "A" comes before "ALPHA".
    EXPECT_EQ(jol[0], "0.txt");
    EXPECT_EQ(jol[1], "Alpha");
    EXPECT_EQ(iso[0], "0.TXT");
    EXPECT_EQ(iso[1], "A");
    EXPECT_EQ(iso[2], "ALPHA");
    // The ISO path table (type L) after the root: by ISO identifier.
    uint32_t lSector = le32At(b, 16 * 2048 + 140);
    std::vector<std::string> pt;
    // The root's own entry comes first and takes 10 bytes: 8 fixed, one for its name and one for
    // padding.
    size_t pos = size_t(lSector) * 2048 + 10;
    for (int i = 0; i < 5; ++i) {
        uint8_t n = b[pos];
        pt.emplace_back(reinterpret_cast<const char *>(&b[pos + 8]), n);
        EXPECT_EQ(b[pos + 6], 1) << "parent is the root";
        // An odd name length is followed by a padding byte: "ALPHA" takes 8 + 5 + 1 = 14 bytes,
        // "B_" takes 8 + 2 = 10.
        pos += 8 + n + (n & 1);
    }
    EXPECT_EQ(pt, (std::vector<std::string>{"A", "ALPHA", "B", "B_", "ZETA"}));
}

TEST_F(ImageLayoutTest, RecordDateCarriesTheOffsetOfItsOwnTime)
{
    const char *old = getenv("TZ");
    // The value is copied because setenv may invalidate the text old points to. Afterwards old
    // only tells whether TZ was set at all.
    std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    // The C library takes up the changed TZ with this call, so it follows each change, including
    // the restoring one at the end.
    tzset();
    struct Case { time_t t; int8_t offset; uint8_t hour; };
    // 2016-01-15 12:00 UTC (winter, +1 h) and 2016-07-15 12:00 UTC (summer, +2 h).
    const Case cases[] = {{1452859200, 4, 13}, {1468584000, 8, 14}};
    for (const Case &c : cases) {
        uint8_t d[7];
        BurnProject::isoDate(c.t, d);
        // The year is stored as a count from 1900, so 2016 is 116. The hour is local time.
        EXPECT_EQ(d[0], 116);
        EXPECT_EQ(d[3], c.hour);
        // The offset is a signed byte in quarter hours: one hour is 4, two hours are 8.
        EXPECT_EQ(int8_t(d[6]), c.offset);
    }
    setenv("TZ", "America/New_York", 1);
    tzset();
    uint8_t d[7];
    BurnProject::isoDate(1452859200, d);
    // New York is five hours behind UTC in January, which makes -5 * 4 = -20. Read as unsigned,
    // the byte would be 236.
    EXPECT_EQ(int8_t(d[6]), -20);
    // The zone belongs to the whole process, so it must be put back for later tests. An unset TZ
    // is removed again rather than set to an empty text, which is not the same.
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST_F(ImageLayoutTest, NamesAndLookups)
{
    BurnProject p;
    burn::DirectoryNode *orders = p.createDirectory("/", "Orders");
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(p.createDirectory("\\", "Orders"), orders);
    // Either slash, a missing leading slash and a trailing one lead to the same node. "ORDERS" is
    // found regardless of case while Orders is its one candidate.
    for (const char *path : {"Orders", "\\Orders", "\\Orders\\", "/Orders/", "ORDERS"})
        EXPECT_EQ(p.findDirectory(path), orders) << path;
    // Names that differ only in case are two entries: Joliet and UDF keep
    // both, and neither file may vanish from the disc.
    burn::FileEntry *first = p.addFile(file("bild.jpg", 1), "Orders");
    ASSERT_NE(first, nullptr);
    burn::FileEntry *second = p.addFile(file("Bild.JPG", 2), "Orders");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(p.addFile(file("bild.jpg", 3), "Orders"), first) << "the same name again gives the entry it has";
    // The source now has 3 bytes, but the entry keeps the size read when it was first added.
    EXPECT_EQ(first->size, 1u);
    burn::DirectoryNode *lower = p.createDirectory("/", "orders");
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(lower, orders);
    EXPECT_EQ(p.findDirectory("ORDERS"), nullptr) << "two folders fit; the lookup does not guess";
    // An exact match wins, even though another folder differs from it in case alone.
    EXPECT_EQ(p.findDirectory("orders"), lower);
    // A name that would stand for two different things is refused, never merged.
    ASSERT_NE(p.createDirectory("/", "x.jpg"), nullptr);
    EXPECT_EQ(p.addFile(file("x.jpg", 1), "/"), nullptr);
    EXPECT_EQ(p.lastError(), burn::kErrNameClash);
    ASSERT_NE(p.addFile(file("report.pdf", 1), "Orders"), nullptr);
    qbtest::writeFile(dir / "more/report.pdf", "other");
    // The contents of "more" go directly into Orders, where its report.pdf meets one from another
    // source path. Unlike the repeated bild.jpg above, that is a clash, and the error text names
    // the newcomer.
    EXPECT_EQ(p.addDirectoryTree(dir / "more", "Orders"), nullptr);
    EXPECT_EQ(p.lastError(), burn::kErrNameClash);
    EXPECT_NE(p.lastErrorText().find(dir / "more/report.pdf"), std::string::npos) << p.lastErrorText();
    EXPECT_EQ(p.findDirectory("\\Orders\\bild.jpg"), nullptr);
    // A missing parent is not created on the way; the call fails.
    EXPECT_EQ(p.createDirectory("/Missing", "x"), nullptr);
    // The longest accepted name has 110 characters.
    EXPECT_NE(p.addFile(file(std::string(110, 'n'), 1), "/"), nullptr);
    EXPECT_EQ(p.addFile(file(std::string(111, 'n'), 1), "/"), nullptr);
    EXPECT_EQ(p.lastError(), burn::kErrNameTooLong);
}

TEST_F(ImageLayoutTest, FileOverFourGiBIsRefused)
{
    std::string big = dir / "big.bin";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sparse: nothing of it is written.
    ASSERT_EQ(ftruncate(fd, off_t(4) * 1024 * 1024 * 1024), 0);
    close(fd);
    BurnProject p;
    // The size is checked when the file is added, not when the layout is computed. Exactly 4 GiB
    // is 4294967296 bytes, one more than a 32-bit size field can hold.
    EXPECT_EQ(p.addFile(big, "/"), nullptr);
    EXPECT_EQ(p.lastError(), burn::kErrFileTooLarge);
    EXPECT_NE(p.lastErrorText().find("4 GiB"), std::string::npos);
    ASSERT_EQ(truncate(big.c_str(), off_t(4) * 1024 * 1024 * 1024 - 1), 0);
    EXPECT_NE(p.addFile(big, "/"), nullptr) << "the largest size ISO 9660 holds";
}

TEST_F(ImageLayoutTest, LabelsInBothDescriptors)
{
    BurnProject p;
    p.setVolumeLabel("Fotobuch Sommer 2016"); // 20 characters
    p.computeLayout();
    ASSERT_TRUE(p.writeSystemArea());
    const auto &b = p.systemArea();
    // The label fills its 32-byte field with capitals, and blanks pad it after the 20 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[16 * 2048 + 40]), 32),
              "FOTOBUCH SOMMER 2016            ");
    std::string joliet;
    // The same 32 bytes hold just 16 characters in Joliet, so the label is cut after the blank
    // that follows "Sommer". The byte after the field must stay zero, which shows that the rest
    // did not spill over.
    for (int i = 0; i < 32; i += 2)
        joliet += char(b[17 * 2048 + 40 + i + 1]);
    EXPECT_EQ(joliet, "Fotobuch Sommer ");
    EXPECT_EQ(b[17 * 2048 + 40 + 32], 0);
}

TEST_F(ImageLayoutTest, SessionStartMovesEveryAbsoluteSectorButTheBootPointers)
{
    auto build = [&](uint32_t session) {
        BurnProject p;
        p.setBootImage(file("boot.img", 2048));
        p.addFile(file("a.bin", 5000), "/");
        p.computeLayout();
        // The session start is set after the layout and the write still succeeds, so unlike a
        // change to the tree it does not call for a new layout.
        p.setSessionStart(session);
        EXPECT_TRUE(p.writeSystemArea());
        // The lambda returns by value, so the bytes outlive the project they were written by.
        return p.systemArea();
    };
    std::vector<uint8_t> blank = build(0), later = build(1000);
    ASSERT_EQ(blank.size(), later.size());
    // Primary descriptor: volume space size, type L path table, root extent.
    for (size_t at : {size_t(80), size_t(140), size_t(158)})
        EXPECT_EQ(le32At(later, 16 * 2048 + at), le32At(blank, 16 * 2048 + at) + 1000) << at;
    // The boot record's catalog pointer and the catalog's load RBA stay as laid out.
    ASSERT_EQ(blank[17 * 2048 + 0], 0);
    // With a boot image, sector 17 holds the boot record instead of the Joliet descriptor. The
    // catalog's sector number is at its byte 71.
    uint32_t catalog = le32At(blank, 17 * 2048 + 71);
    EXPECT_EQ(le32At(later, 17 * 2048 + 71), catalog);
    // The catalog starts with a 32-byte validation entry. The boot entry follows, with its load
    // sector at offset 8, hence byte 40.
    EXPECT_EQ(le32At(later, catalog * 2048 + 40), le32At(blank, catalog * 2048 + 40));
    // The file's record in the ISO root: its extent moves.
    uint32_t root = le32At(blank, 16 * 2048 + 158);
    // The records "." and ".." take 34 bytes each, so the file's record starts at 68, with its
    // extent 2 bytes in.
    EXPECT_EQ(le32At(later, root * 2048 + 68 + 2), le32At(blank, root * 2048 + 68 + 2) + 1000);
}
