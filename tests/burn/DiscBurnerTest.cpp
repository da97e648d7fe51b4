// The burning engine against the file-backed drive: an order burnt the way
// the CD dialog does it must read back equal through isoinfo and osirrox;
// verify must notice a sector changed on the disc; failures of the drive or
// the sources must reach the completion callback as failures.
#include "TestUtil.h"
#include "burn/DiscBurner.h"
#include "burn/EngineLog.h"
#include "support/FakeDrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using namespace burn;
using qbtest::run;
using qbtest::shellQuote;
using qbtest::TempDir;

namespace {

std::string latin1(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = uint8_t(utf8[i]);
        if (c >= 0xC0 && i + 1 < utf8.size())
            out += char(((c & 0x1F) << 6) | (uint8_t(utf8[++i]) & 0x3F));
        else
            out += char(c);
    }
    return out;
}

using qbtest::have;

// Collects what the engine's threads report, for the test thread to wait on.
struct Outcome {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int failed = -1;
    int drive = -2;
    std::vector<std::pair<int, int>> files;   // (file index, flag)

    static void burnDone(int drive, int failed, void *ctx)
    {
        auto *o = static_cast<Outcome *>(ctx);
        std::lock_guard<std::mutex> lock(o->m);
        o->drive = drive;
        o->failed = failed;
        o->done = true;
        o->cv.notify_all();
    }
    static void verifyFile(int drive, int file, int flag, void *ctx)
    {
        auto *o = static_cast<Outcome *>(ctx);
        std::lock_guard<std::mutex> lock(o->m);
        o->drive = drive;
        if (file < 0) {
            o->failed = flag;
            o->done = true;
            o->cv.notify_all();
        } else {
            o->files.emplace_back(file, flag);
        }
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
    }
};

class DiscBurnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An order as the order folder holds it: the order file and the
        // order's folder with pictures, a nested folder, names beyond ASCII
        // and sizes around the 64 KiB chunk.
        orders = dir / "Bestellungen";
        std::string folder = orders + "/Fotobuch 1234";
        for (int i = 0; i < 12; ++i) {
            std::string data(size_t(65536 * (i % 3) + 1000 * i + (i == 5 ? 0 : 7)), '\0');
            for (size_t k = 0; k < data.size(); ++k)
                data[k] = char((k * 131 + size_t(i) * 7) >> 3);
            qbtest::writeFile(folder + "/Seite " + std::to_string(i) + ".jpg", data);
        }
        qbtest::writeFile(folder + "/Grüße an Jörg.txt", "Viele Grüße");
        qbtest::writeFile(folder + "/Umschlag/cover.pdf", std::string(300000, 'c'));
        qbtest::writeFile(folder + "/leer.dat", "");
        qbtest::writeFile(orders + "/Fotobuch 1234.dqb", std::string(5000, 'q'));
        opts.capacitySectors = 20000;
    }

    // A burner over one fake drive, selected.
    std::unique_ptr<DiscBurner> makeBurner(FakeDrive::Options o)
    {
        drive = std::make_unique<FakeDrive>(dir / "disc.img", o);
        auto access = std::make_unique<FakeDriveAccess>();
        access->add("fake0", drive.get());
        auto b = std::make_unique<DiscBurner>(std::move(access));
        b->setPollInterval(5);
        return b;
    }

    // The dialog's way to fill the disc: the folder as a directory in the
    // root, the order file in the root.
    void addOrder(DiscBurner &b)
    {
        b.ResetFileTree();
        b.SetVolumeLabel("quenbrookweb");
        ASSERT_NE(b.CreateDirectory("\\", "Fotobuch 1234"), nullptr);
        ASSERT_NE(b.AddDirectoryTree("Fotobuch 1234", orders + "/Fotobuch 1234"), nullptr);
        ASSERT_NE(b.AddFile("\\", orders + "/Fotobuch 1234.dqb"), nullptr);
        b.ComputeLayout();
        b.SetCloseDisc(true);
    }

    int burn(DiscBurner &b, Outcome &out)
    {
        EXPECT_TRUE(b.SelectDrive(0));
        if (!b.StartBurn(&Outcome::burnDone, &out))
            return -1;
        EXPECT_TRUE(out.wait()) << "no completion callback";
        return out.failed;
    }

    // Offset in the image file of the first sector of a file of the list.
    off_t sectorOf(DiscBurner &b, const std::string &name)
    {
        const auto &files = b.project().files();
        for (size_t i = 0; i < files.size(); ++i)
            if (b.GetFileName(int(i)) == name)
                return off_t(b.project().fileDataStart() + files[i]->extent) * 2048;
        ADD_FAILURE() << name << " not in the file list";
        return 0;
    }

    TempDir dir;
    FakeDrive::Options opts;
    std::string orders;
    std::unique_ptr<FakeDrive> drive;
};

TEST_F(DiscBurnerTest, BurntOrderReadsBackEqualThroughOutsideReaders)
{
    auto b = makeBurner(opts);
    // A small read-ahead makes the reader wait for the writer many times.
    b->setQueueChunks(3);
    ASSERT_EQ(b->GetDriveCount(), 1);
    EXPECT_EQ(b->GetDriveName(0), "0:0:0,fake0: QBFAKE File Recorder 1.0 ");
    ASSERT_TRUE(b->SelectDrive(0));
    EXPECT_TRUE(b->IsWriter());
    EXPECT_TRUE(b->IsUnitReady());
    EXPECT_EQ(b->GetFreeSectors(), 20000u);
    addOrder(*b);
    Outcome out;
    ASSERT_EQ(burn(*b, out), 0) << b->lastError();
    EXPECT_EQ(out.drive, 0);
    EXPECT_EQ(b->GetBurnDone(), b->GetBurnTotal());
    EXPECT_EQ(drive->recordedSectors(), b->GetBurnTotal());
    EXPECT_TRUE(drive->finalized()) << "close disc asks for a finalized disc";
    EXPECT_FALSE(drive->trayOpen()) << "the writer reloads the medium after closing";
    EXPECT_EQ(b->GetFreeSectors(), 0u) << "a finalized disc has no room";

    // What should be on the disc.
    std::string expect = dir / "expect";
    ASSERT_EQ(run("mkdir -p " + shellQuote(expect) + " && cp -r " + shellQuote(orders + "/Fotobuch 1234") + " " +
                  shellQuote(orders + "/Fotobuch 1234.dqb") + " " + shellQuote(expect))
                  .exitCode,
              0);
    std::string image = dir / "disc.img";
    if (!have("isoinfo"))
        GTEST_SKIP() << "isoinfo (genisoimage) not installed";
    auto r = run("isoinfo -d -i " + shellQuote(image) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Volume id: QUENBROOKWEB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Joliet"), std::string::npos) << r.out;
    for (const char *name : {"/Fotobuch 1234.dqb", "/Fotobuch 1234/Seite 4.jpg", "/Fotobuch 1234/Umschlag/cover.pdf",
                             "/Fotobuch 1234/Grüße an Jörg.txt"}) {
        // isoinfo knows no UTF-8: it is asked in Latin-1, which these names fit.
        auto x = run("isoinfo -J -j iso8859-1 -i " + shellQuote(image) + " -x " + shellQuote(latin1(name)) + " | cmp - " +
                     shellQuote(expect + name) + " 2>&1");
        EXPECT_EQ(x.exitCode, 0) << name << ": " << x.out;
    }
    if (!have("osirrox"))
        GTEST_SKIP() << "osirrox (xorriso) not installed";
    std::string extracted = dir / "extracted";
    r = run("timeout 120 osirrox -indev " + shellQuote(image) + " -extract / " + shellQuote(extracted) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto d = run("diff -r " + shellQuote(expect) + " " + shellQuote(extracted) + " 2>&1");
    EXPECT_EQ(d.exitCode, 0) << d.out;
}

TEST_F(DiscBurnerTest, VerifyFindsTheFileWhoseSectorChanged)
{
    auto b = makeBurner(opts);
    addOrder(*b);
    Outcome burnt;
    ASSERT_EQ(burn(*b, burnt), 0) << b->lastError();

    Outcome clean;
    ASSERT_TRUE(b->StartVerify(false, true, &Outcome::verifyFile, &clean));
    ASSERT_TRUE(clean.wait());
    EXPECT_EQ(clean.failed, 0) << b->lastError();
    // Every file with data once, in list order, none differing; the empty
    // file is not read back.
    EXPECT_EQ(clean.files.size(), 15u);
    for (auto &f : clean.files)
        EXPECT_EQ(f.second, 0) << b->GetFileName(f.first);
    EXPECT_EQ(b->GetVerifyDone(), b->GetVerifyTotal());

    // One byte of one file's second sector changes on the disc.
    off_t at = sectorOf(*b, "Seite 4.jpg") + 2048 + 17;
    int fd = open((dir / "disc.img").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char c;
    ASSERT_EQ(pread(fd, &c, 1, at), 1);
    c ^= 0x40;
    ASSERT_EQ(pwrite(fd, &c, 1, at), 1);
    close(fd);

    Outcome dirty;
    ASSERT_TRUE(b->StartVerify(false, true, &Outcome::verifyFile, &dirty));
    ASSERT_TRUE(dirty.wait());
    EXPECT_EQ(dirty.failed, 1);
    std::vector<std::string> differing;
    for (auto &f : dirty.files)
        if (f.second)
            differing.push_back(b->GetFileName(f.first));
    EXPECT_EQ(differing, std::vector<std::string>{"Seite 4.jpg"});
    EXPECT_EQ(dirty.files.size(), 15u) << "without stop at first mismatch every file is compared";

    // Stopping at the first mismatch: that file gets no call of its own,
    // none after it either, and the final call says failed.
    Outcome stopped;
    ASSERT_TRUE(b->StartVerify(true, true, &Outcome::verifyFile, &stopped));
    ASSERT_TRUE(stopped.wait());
    EXPECT_EQ(stopped.failed, 1);
    for (auto &f : stopped.files)
        EXPECT_EQ(f.second, 0);
    EXPECT_LT(stopped.files.size(), 15u);

    // Without per-file calls only the final one comes.
    Outcome quiet;
    ASSERT_TRUE(b->StartVerify(false, false, &Outcome::verifyFile, &quiet));
    ASSERT_TRUE(quiet.wait());
    EXPECT_TRUE(quiet.files.empty());
    EXPECT_EQ(quiet.failed, 1);
}

TEST_F(DiscBurnerTest, FailuresReachTheCompletionCallback)
{
    // A write that fails for good: the close commands still go out, then the
    // callback says failed.
    {
        FakeDrive::Options o = opts;
        o.failWriteAtLba = 40;
        auto b = makeBurner(o);
        addOrder(*b);
        Outcome out;
        EXPECT_EQ(burn(*b, out), 1);
        EXPECT_NE(b->lastError().find("sector 32"), std::string::npos) << b->lastError();
        auto log = drive->commandLog();
        auto failedWrite = std::find(log.rbegin(), log.rend(), uint8_t(0x2A));
        ASSERT_NE(failedWrite, log.rend());
        EXPECT_NE(std::find(log.rbegin(), failedWrite, uint8_t(0x5B)), failedWrite)
            << "no CLOSE TRACK/SESSION after the failed write";
        EXPECT_LT(b->GetBurnDone(), b->GetBurnTotal());
    }
    // A drive that is busy for a while is waited for.
    {
        FakeDrive::Options o = opts;
        o.busyWrites = 3;
        auto b = makeBurner(o);
        addOrder(*b);
        Outcome out;
        EXPECT_EQ(burn(*b, out), 0) << b->lastError();
        EXPECT_EQ(drive->recordedSectors(), b->GetBurnTotal());
    }
    // A source that vanished after the layout: the burn does not start.
    {
        auto b = makeBurner(opts);
        addOrder(*b);
        std::filesystem::remove(orders + "/Fotobuch 1234/Seite 7.jpg");
        Outcome out;
        EXPECT_EQ(burn(*b, out), -1);
        EXPECT_FALSE(out.done);
        EXPECT_NE(b->lastError().find("Seite 7.jpg"), std::string::npos) << b->lastError();
    }
    // Nothing laid out: refused before any thread starts.
    {
        auto b = makeBurner(opts);
        b->ResetFileTree();
        ASSERT_TRUE(b->SelectDrive(0));
        Outcome out;
        EXPECT_FALSE(b->StartBurn(&Outcome::burnDone, &out));
        EXPECT_EQ(drive->recordedSectors(), 0u);
    }
}

TEST_F(DiscBurnerTest, EachMediumGetsItsOwnPreparationAndClosing)
{
    auto sent = [](const std::vector<std::vector<uint8_t>> &log, uint8_t op) {
        return std::count_if(log.begin(), log.end(), [&](const std::vector<uint8_t> &c) { return c[0] == op; });
    };
    struct Case {
        const char *what;
        uint16_t profile;
        bool closeDisc;
        bool streaming;      // SET STREAMING before writing
        bool reserve;        // time stamp and RESERVE TRACK
        uint8_t lastCloseFunction;
        uint16_t lastCloseTrack;
    } cases[] = {
        {"CD-R", 0x09, true, false, false, 2, 0},
        {"CD-RW", 0x0A, true, false, false, 2, 0},
        {"DVD-R", 0x11, true, true, true, 2, 3},
        {"DVD+R, closed", 0x1B, true, true, false, 6, 0},
        {"DVD+R, open for more", 0x1B, false, true, false, 2, 0xFF},
        {"DVD+R DL", 0x2B, true, true, false, 6, 0},
        {"DVD+RW", 0x1A, true, true, false, 3, 0xFF},
        {"DVD-RW", 0x14, true, true, false, 2, 0},
    };
    for (const Case &c : cases) {
        FakeDrive::Options o = opts;
        o.profile = c.profile;
        auto b = makeBurner(o);
        addOrder(*b);
        b->SetCloseDisc(c.closeDisc);
        Outcome out;
        ASSERT_EQ(burn(*b, out), 0) << c.what << ": " << b->lastError();
        EXPECT_EQ(b->GetBurnDone(), b->GetBurnTotal()) << c.what;
        EXPECT_EQ(drive->recordedSectors(), b->GetBurnTotal()) << c.what;
        auto log = drive->cdbLog();
        EXPECT_EQ(sent(log, 0xB6) > 0, c.streaming) << c.what;
        EXPECT_EQ(sent(log, 0x53) > 0, c.reserve) << c.what;
        EXPECT_EQ(sent(log, 0xBF) > 0, c.reserve) << c.what;
        auto lastClose = std::find_if(log.rbegin(), log.rend(), [](const std::vector<uint8_t> &x) { return x[0] == 0x5B; });
        ASSERT_NE(lastClose, log.rend()) << c.what;
        EXPECT_EQ((*lastClose)[2] & 7, c.lastCloseFunction) << c.what;
        EXPECT_EQ((*lastClose)[4] << 8 | (*lastClose)[5], c.lastCloseTrack) << c.what;
        if (c.profile == 0x1B) {
            // Multi-session stays allowed exactly when the disc is left open.
            auto page = drive->writeParametersPage();
            EXPECT_EQ(page[3] & 0xC0, c.closeDisc ? 0 : 0xC0) << c.what;
        }
        auto x = run("isoinfo -J -i " + shellQuote(dir / "disc.img") + " -x '/Fotobuch 1234.dqb' 2>/dev/null | cmp - " +
                     shellQuote(orders + "/Fotobuch 1234.dqb") + " 2>&1");
        EXPECT_EQ(x.exitCode, 0) << c.what << ": " << x.out;
    }
}

TEST_F(DiscBurnerTest, DrivesThatCannotTakeTheOrder)
{
    // No drive at all: nothing to list or select.
    {
        DiscBurner b(std::make_unique<FakeDriveAccess>());
        EXPECT_EQ(b.GetDriveCount(), 0);
        EXPECT_EQ(b.GetDriveName(0), "");
        EXPECT_FALSE(b.SelectDrive(0));
        EXPECT_FALSE(b.IsWriter());
        EXPECT_FALSE(b.IsUnitReady());
        EXPECT_EQ(b.GetFreeSectors(), 0u);
    }
    struct Case {
        const char *what;
        uint16_t profile;
        bool writer;
        bool ready;
        uint32_t free;
    } cases[] = {
        {"blank CD-R", 0x09, true, true, 20000},
        {"reader only", 0x09, false, true, 20000},
        {"empty tray", 0x00, true, false, 0},
        {"pressed CD-ROM", 0x08, true, true, 0},
        {"pressed DVD-ROM", 0x10, true, true, 0},
        {"Blu-ray, unknown here", 0x41, true, true, 20000},
    };
    for (const Case &c : cases) {
        FakeDrive::Options o = opts;
        o.profile = c.profile;
        o.writer = c.writer;
        auto b = makeBurner(o);
        ASSERT_TRUE(b->SelectDrive(0)) << c.what;
        EXPECT_EQ(b->IsWriter(), c.writer) << c.what;
        EXPECT_EQ(b->IsUnitReady(), c.ready) << c.what;
        if (c.writer) {
            EXPECT_EQ(b->GetFreeSectors(), c.free) << c.what;
        }
        // Selecting past the end leaves no drive selected.
        EXPECT_FALSE(b->SelectDrive(1)) << c.what;
        EXPECT_FALSE(b->IsUnitReady()) << c.what;
    }
}

TEST_F(DiscBurnerTest, CommandsCarryTheFieldsTheDriveNeeds)
{
    auto b = makeBurner(opts);
    ASSERT_TRUE(b->SelectDrive(0));
    // Speed 0 means "as fast as the drive can", which MMC spells FFFFh.
    ASSERT_TRUE(b->SetSpeed(0, 1764));
    auto cdb = drive->cdbLog().back();
    ASSERT_EQ(cdb[0], 0xBB);
    EXPECT_EQ(cdb[2], 0xFF);
    EXPECT_EQ(cdb[3], 0xFF);
    EXPECT_EQ(cdb[4] << 8 | cdb[5], 1764);

    // Write parameters: track at once, mode 1, multi-session by the switch,
    // the drive's own bits (copy) kept.
    BurnDevice &dev = b->device();
    for (bool next : {false, true}) {
        ASSERT_TRUE(dev.setWriteParameters(false, true, next, kMediumCdR));
        auto page = drive->writeParametersPage();
        EXPECT_EQ(page[2] & 0x0F, 1);
        EXPECT_EQ(page[3] & 0x0F, 4);
        EXPECT_EQ(page[4] & 0x0F, 8);
        EXPECT_EQ(page[3] & 0xC0, next ? 0xC0 : 0);
        EXPECT_EQ(page[3] & 0x10, 0x10) << "copy bit lost";
        EXPECT_EQ(page[2] & 0x40, 0x40) << "underrun protection the drive offers";
        EXPECT_EQ(page[14] << 8 | page[15], 150);
    }

    // The medium table of GET CONFIGURATION profiles.
    std::pair<uint16_t, MediumCode> profiles[] = {
        {0x08, kMediumCdRom}, {0x09, kMediumCdR}, {0x0A, kMediumCdRw}, {0x10, kMediumDvdRom},
        {0x11, kMediumDvdMinusR}, {0x12, kMediumDvdRam}, {0x13, kMediumDvdMinusRwOverwrite},
        {0x14, kMediumDvdMinusRwSequential}, {0x1A, kMediumDvdPlusRw}, {0x1B, kMediumDvdPlusR},
        {0x2B, kMediumDvdPlusRDl}, {0x20, kMediumDdCdRom}, {0x21, kMediumDdCdR}, {0x22, kMediumDdCdRw},
        {0x41, kMediumNone}, {0x00, kMediumNone},
    };
    for (auto [profile, code] : profiles) {
        drive->setMedium(profile);
        EXPECT_EQ(dev.getMediaType(), code) << std::hex << profile;
    }
}

TEST_F(DiscBurnerTest, TheMachinesDrivesAreListedInNumberOrder)
{
    // Device nodes are found by name; plain files stand in for them here
    // (their SCSI address cannot be read, which only blanks the label).
    std::string devices = dir / "dev";
    for (const char *n : {"sr10", "sr1", "sr0", "sr", "sra", "sda", "sr2x"})
        qbtest::writeFile(devices + "/" + n, "");
    SgDriveAccess access(devices);
    std::vector<std::string> found;
    for (const DriveId &d : access.listDrives())
        found.push_back(d.path.substr(devices.size() + 1));
    EXPECT_EQ(found, (std::vector<std::string>{"sr0", "sr1", "sr10"}));

    SgDriveAccess none(dir / "nothing-here");
    EXPECT_TRUE(none.listDrives().empty());
}

} // namespace

// The drive layer's diagnostics: the engine log with the scan, every command
// (named from the MMC table) and the files taken into the image; the three
// writing features asked of the drive; the ring of timed transfers.
TEST_F(DiscBurnerTest, EngineLogFeaturesAndTiming)
{
    EXPECT_EQ(std::string(commandName(0x2A)), "WRITE (10)            ");
    EXPECT_EQ(std::string(commandName(0x4A)), "GET EVENT/STATUS NOTIF");
    EXPECT_EQ(std::string(commandName(0x02)), "");
    for (int op = 0; op < 256; ++op) {
        size_t n = strlen(commandName(uint8_t(op)));
        EXPECT_TRUE(n == 0 || n == 22) << op;
    }

    opts.features = {0x002A, 0x002F};
    auto b = makeBurner(opts);
    std::string log = dir / "engine.log";
    ASSERT_TRUE(b->device().scanDrives(log));
    ASSERT_TRUE(b->SelectDrive(0));
    EXPECT_TRUE(b->device().hasDvdPlusRw());
    EXPECT_FALSE(b->device().hasDvdPlusRDualLayer());
    EXPECT_TRUE(b->device().hasDvdMinusRWrite());
    int asked = 0;
    for (const auto &cdb : drive->cdbLog())
        if (cdb[0] == 0x46 && cdb[1] == 2 && (cdb[3] == 0x2A || cdb[3] == 0x3B || cdb[3] == 0x2F)) ++asked;
    EXPECT_EQ(asked, 3);

    addOrder(*b);
    Outcome out;
    ASSERT_EQ(burn(*b, out), 0) << b->lastError();
    const TransferTiming &t = b->device().timing();
    EXPECT_GT(t.count(), 0u);
    EXPECT_LE(t.count(), TransferTiming::kSize);
    EXPECT_GT(t.bytesPerSecond(), 0.0);
    Outcome v;
    ASSERT_TRUE(b->StartVerify(false, false, &Outcome::verifyFile, &v));
    ASSERT_TRUE(v.wait());
    EXPECT_EQ(v.failed, 0) << b->lastError();
    EXPECT_GT(b->device().timing().count(), 0u);
    closeEngineLog();

    std::string text = qbtest::readFile(log);
    EXPECT_EQ(text.rfind("Version : ", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("fake0: 5 - ( 0:0:0,fake0: QBFAKE File Recorder 1.0 )\n"), std::string::npos);
    // minute:second:millisecond name (opcode) {flags:CDB length} - adapter:target:LUN <status> [length]
    std::regex write(R"(\n\d\d:\d\d:\d\d\d WRITE \(10\)             \(2a\) \{50:0a\} - 0:0:0 <01> \[[0-9a-f]{5,}\] (00 ){1}00 00 [0-9a-f]{2} [0-9a-f]{2} 00 00 [0-9a-f]{2} 00 00 00 00 00 00 00 \| ([0-9a-f]{2} ){100}00:00, 0\n)");
    EXPECT_TRUE(std::regex_search(text, write)) << text.substr(0, 3000);
    std::regex inquiry(R"(\n\d\d:\d\d:\d\d\d INQUIRY                \(12\) \{48:06\} - 0:0:0 <01> \[00020\] 00 00 00 20 )");
    EXPECT_TRUE(std::regex_search(text, inquiry)) << text.substr(0, 3000);
    EXPECT_NE(text.find("<04>"), std::string::npos) << "a refused command shows status 4";
    char line[200];
    snprintf(line, sizeof line, "%64s - %10u - %s\n", "Fotobuch 1234.dqb", 5000u, "\\");
    EXPECT_NE(text.find(line), std::string::npos) << line;
    snprintf(line, sizeof line, "%64s - %10u - %s\n", "cover.pdf", 300000u, "\\Fotobuch 1234\\Umschlag\\");
    EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("Image Size "), std::string::npos);
}
