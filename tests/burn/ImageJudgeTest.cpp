// Images made by `qbtool iso`, judged by outside readers: isoinfo, osirrox
// (extracted and compared with diff -r), dumpet, udfinfo and a read-only loop
// mount where the machine allows one; the UDF tree alone by 7-Zip.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using qbtest::run;
using qbtest::shellQuote;
using qbtest::TempDir;

namespace {

using qbtest::have;

// Gives each test a fresh source tree in its own temporary directory, plus helpers to build an
// image from it and to compare an extracted copy with it. The tests may change the tree, as none
// of them sees another's.
class ImageJudgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        src = dir / "src";
        // Names that collide in 8.3, names beyond Latin-1 and in several
        // scripts, an empty file, nested and empty folders, and a folder whose
        // records span more than one sector.
        const char *names[] = {"Bestellung vom Montag.pdf", "Bestellung vom Dienstag.pdf", "bestellung.pdf",
                               "a b.txt", "a_b.txt", "a+b.txt", "Grüße.txt", "снимок.jpg", "写真 €.png",
                               "x.tar.gz", "noext", ".hidden"};
        // Size and fill letter both depend on i: the first file has 100 bytes of 'a', the second
        // 1097 bytes of 'b', the twelfth 11067 bytes of 'l'. A file that got another one's extent
        // or length therefore shows up in the diff.
        int i = 0;
        for (const char *n : names) {
            qbtest::writeFile(src + "/Orders/" + n, std::string(size_t(100 + 997 * i), char('a' + i)));
            ++i;
        }
        // The sizes cycle through 0, 2048 and 4096 bytes, so empty files lie between files that
        // fill their sectors exactly. With two bytes per character, the 45 long names need over
        // 4000 bytes of Joliet records, more than one 2048-byte sector holds.
        for (int k = 0; k < 45; ++k)
            qbtest::writeFile(src + "/Orders/2016/Bild vom Sommer Nummer " + std::to_string(k) + ".jpg",
                              std::string(size_t(2048 * (k % 3)), char('0' + k % 10)));
        qbtest::writeFile(src + "/report.pdf", "%PDF");
        qbtest::writeFile(src + "/empty.dat", "");
        // Folders without files leave no trace in file data, but diff -r still reports one that is
        // missing from the copy.
        std::filesystem::create_directories(src + "/Leer/innen");
        // The five extra bytes leave the last sector almost empty, so a reader must honour the
        // exact length and not the sector count.
        std::string big(3 * 1024 * 1024 + 5, '\0');
        // The bytes change from one sector to the next, so sectors that are swapped or shifted
        // cannot compare equal as a run of one value would.
        for (size_t k = 0; k < big.size(); ++k)
            big[k] = char(k * 2654435761u >> 13);
        qbtest::writeFile(src + "/Orders/album.bin", big);
    }

    // The extra text goes into the command line unquoted so that it can hold several options.
    // Callers must quote paths and labels inside it themselves.
    int makeIso(const std::string &out, const std::string &extra = "")
    {
        return run(qbtool() + " iso " + shellQuote(out) + " " + shellQuote(src) + " " + extra + " 2>&1").exitCode;
    }

    // A skip or a failed ASSERT in here returns from this helper and not from the calling test.
    // The callers therefore make it their last step.
    void expectExtractsEqual(const std::string &iso)
    {
        if (!have("osirrox"))
            GTEST_SKIP() << "osirrox (xorriso) not installed";
        // The counter gives each extraction a new directory, so files left by an earlier one
        // cannot hide a missing file or appear as extra ones.
        std::string out = dir / ("x-" + std::to_string(++extracts));
        // If the reader hangs, timeout ends it after 120 seconds with a non-zero status, which the
        // ASSERT below reports.
        auto r = run("timeout 120 osirrox -indev " + shellQuote(iso) + " -extract / " + shellQuote(out) + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        auto d = run("diff -r " + shellQuote(src) + " " + shellQuote(out) + " 2>&1");
        EXPECT_EQ(d.exitCode, 0) << d.out;
    }

    static std::string qbtool() { return qbtest::qbtool(); }
    TempDir dir;
    std::string src;
    int extracts = 0;
};

} // namespace

TEST_F(ImageJudgeTest, IsoinfoAndOsirroxReadTheImage)
{
    std::string iso = dir / "plain.iso";
    ASSERT_EQ(makeIso(iso, "--label 'Meine Bestellung'"), 0);
    // The image is padded to whole blocks of 32 sectors, that is to a multiple of 65536 bytes.
    EXPECT_EQ(std::filesystem::file_size(iso) % (32 * 2048), 0u);
    if (!have("isoinfo"))
        GTEST_SKIP() << "isoinfo (genisoimage) not installed";
    auto r = run("isoinfo -d -i " + shellQuote(iso) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The primary descriptor shows the label in capitals, although it was given in mixed case.
    EXPECT_NE(r.out.find("Volume id: MEINE BESTELLUNG"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Joliet with UCS level 3 found"), std::string::npos) << r.out;
    r = run("isoinfo -l -i " + shellQuote(iso) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Three names start with the same letters and are cut to seven plus a digit. The blank and the
    // plus sign both become an underscore, so three more names meet at A_B.TXT: one keeps it and
    // the others get 1 and 2.
    for (const char *id : {"BESTELL1.PDF", "BESTELL2.PDF", "BESTELL3.PDF", "A_B.TXT", "A_B1.TXT", "A_B2.TXT"})
        EXPECT_NE(r.out.find(id), std::string::npos) << id << "\n" << r.out;
    r = run("isoinfo -l -J -i " + shellQuote(iso) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Bild vom Sommer Nummer 44.jpg"), std::string::npos) << r.out;
    expectExtractsEqual(iso);
}

TEST_F(ImageJudgeTest, ElToritoAndUdfAreAccepted)
{
    std::string boot = dir / "boot.img";
    qbtest::writeFile(boot, std::string(2048, '\x90'));
    std::string iso = dir / "boot.iso";
    ASSERT_EQ(makeIso(iso, "--udf --boot " + shellQuote(boot) + " --label Fotobuch"), 0);
    if (have("dumpet")) {
        auto r = run("dumpet -i " + shellQuote(iso) + " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("no emulation"), std::string::npos) << r.out;
    } else {
        // A missing tool counts as a failure here, but ADD_FAILURE does not leave the test, so the
        // remaining readers still judge the image.
        ADD_FAILURE() << "dumpet not installed";
    }
    if (have("udfinfo")) {
        auto r = run("udfinfo " + shellQuote(iso) + " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("label=Fotobuch"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("udfrev=1.50"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("integrity=closed"), std::string::npos) << r.out;
        // Folders: root, Orders, Orders/2016, Leer, Leer/innen.
        EXPECT_NE(r.out.find("numdirs=5"), std::string::npos) << r.out;
    } else {
        ADD_FAILURE() << "udfinfo not installed";
    }
    // The UDF tree alone, read by 7-Zip's UDF reader.
    if (have("7z")) {
        std::string out = dir / "udf";
        // The image carries an ISO 9660 tree as well, so -tudf fixes the format instead of leaving
        // the choice to 7-Zip. The output path must follow -o without a space.
        auto r = run("timeout 120 7z x -tudf -o" + shellQuote(out) + " " + shellQuote(iso) + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        auto d = run("diff -r " + shellQuote(src) + " " + shellQuote(out) + " 2>&1");
        EXPECT_EQ(d.exitCode, 0) << d.out;
    } else {
        ADD_FAILURE() << "7z (p7zip-full) not installed";
    }
    expectExtractsEqual(iso);
}

TEST_F(ImageJudgeTest, LinuxMountsTheImageReadOnly)
{
    std::string iso = dir / "m.iso";
    ASSERT_EQ(makeIso(iso, "--udf"), 0);
    std::string skipped;
    // One image is mounted twice, once through each file system it holds, with a mount point for
    // each type.
    for (const char *type : {"iso9660", "udf"}) {
        std::string mnt = dir / (std::string("mnt-") + type);
        std::filesystem::create_directories(mnt);
        auto r = run(std::string("timeout 30 mount -o loop,ro -t ") + type + " " + shellQuote(iso) + " " +
                     shellQuote(mnt) + " 2>&1");
        // A mount can fail for want of privileges or loop devices, so it is noted and the other
        // type is still tried. The skip is raised after the loop, where a difference found by the
        // type that did mount still makes the test fail.
        if (r.exitCode != 0) {
            skipped += std::string(type) + ": " + r.out;
            continue;
        }
        auto d = run("diff -r " + shellQuote(src) + " " + shellQuote(mnt) + " 2>&1");
        // The unmount comes before the check and its own result is ignored. The diff result is
        // already held in d, and a mount left behind would stand in the way of removing the
        // temporary directory.
        run("umount " + shellQuote(mnt));
        EXPECT_EQ(d.exitCode, 0) << type << "\n" << d.out;
    }
    if (!skipped.empty())
        GTEST_SKIP() << "mount -o loop not possible on this machine: " << skipped;
}

TEST_F(ImageJudgeTest, RefusalsAndUsage)
{
    std::string big = src + "/big.bin";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The file has a length of 5 GiB but takes almost no disk space, as no data is written to it.
    ASSERT_EQ(ftruncate(fd, off_t(5) * 1024 * 1024 * 1024), 0); // sparse
    close(fd);
    std::string iso = dir / "big.iso";
    auto r = run(qbtool() + " iso " + shellQuote(iso) + " " + shellQuote(src) + " 2>&1");
    // Exit status 1 stands for input that cannot be made into an image, such as this file or a
    // missing folder. Status 2 stands for a wrong command line, such as a missing argument or an
    // unknown option.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("qbtool iso: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 GiB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("big.bin"), std::string::npos) << r.out;
    // The refusal must not leave a partial image behind.
    EXPECT_FALSE(std::filesystem::exists(iso));
    EXPECT_EQ(run(qbtool() + " iso " + shellQuote(iso) + " " + shellQuote(dir / "missing") + " 2>&1").exitCode, 1);
    EXPECT_EQ(run(qbtool() + " iso " + shellQuote(iso) + " 2>&1").exitCode, 2);
    EXPECT_EQ(run(qbtool() + " iso a b --bogus 2>&1").exitCode, 2);
    r = run(qbtool() + " iso --help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("iso OUT.iso DIR"), std::string::npos) << r.out;
    // An image streamed into a device is written directly.
    std::filesystem::remove(big);
    // The oversized file is gone by now, otherwise this run would be refused like the first one.
    EXPECT_EQ(run(qbtool() + " iso /dev/null " + shellQuote(src) + " 2>&1").exitCode, 0);
}
