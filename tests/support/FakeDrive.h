// A recorder that lives in a file: it answers the MMC commands the engine
// sends (INQUIRY, GET CONFIGURATION, MODE SENSE/SELECT, READ DISC and TRACK
// INFORMATION, WRITE (10), READ (10), SYNCHRONIZE CACHE, CLOSE TRACK/SESSION,
// START STOP UNIT, ...) like a sequential-recording drive, and keeps the
// written sectors in an image file that outside tools can read. It serves the
// tests and lets the burning path run on machines without a writer.
#pragma once
#include "burn/ScsiTransport.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace burn {

class FakeDrive {
public:
    struct Options {
        uint16_t profile = 0x0009;     // current MMC profile (CD-R); 0 = no medium
        bool writer = true;            // reports write capabilities
        uint32_t capacitySectors = 359849; // an 80-minute CD
        int notReadyCommands = 0;      // TEST UNIT READY answers "becoming ready" this often
        int busyWrites = 0;            // the first WRITE (10)s are refused as busy
        int64_t failWriteAtLba = -1;   // a WRITE (10) covering this sector fails for good
        bool answersInquiry = true;
        std::vector<uint16_t> features; // GET CONFIGURATION features beyond the profile list
    };

    FakeDrive(std::string imagePath, Options options);
    ~FakeDrive();
    FakeDrive(const FakeDrive &) = delete;
    FakeDrive &operator=(const FakeDrive &) = delete;

    void execute(ScsiRequest &r);

    // What the tests look at afterwards.
    std::vector<uint8_t> commandLog() const;   // opcodes in the order received
    std::vector<std::vector<uint8_t>> cdbLog() const;
    uint32_t recordedSectors() const;
    bool finalized() const;
    bool trayOpen() const;
    std::vector<uint8_t> writeParametersPage() const;
    const std::string &imagePath() const { return m_path; }
    void setMedium(uint16_t profile);

private:
    void check(ScsiRequest &r, uint8_t key, uint8_t asc, uint8_t ascq);
    void reply(ScsiRequest &r, const uint8_t *data, uint32_t n);
    void readDiscInfo(ScsiRequest &r);
    void readTrackInfo(ScsiRequest &r);
    void modeSense(ScsiRequest &r);
    void write(ScsiRequest &r);
    void read(ScsiRequest &r);
    bool mediumReady() const { return m_opt.profile != 0 && !m_trayOpen; }
    bool blank() const { return m_recorded == 0 && !m_finalized; }

    mutable std::mutex m_mutex;
    std::string m_path;
    Options m_opt;
    int m_fd = -1;
    uint32_t m_recorded = 0;   // next writable address
    uint32_t m_trackStart = 0; // first sector of the open session's track
    bool m_trackOpen = false;
    bool m_finalized = false;
    int m_sessions = 0;        // closed sessions
    bool m_trayOpen = false;
    int m_busyLeft = 0;
    int m_notReadyLeft = 0;
    uint8_t m_page5[52] = {};
    std::vector<uint8_t> m_log;
    std::vector<std::vector<uint8_t>> m_cdbs;
};

// Drive access that lists the given fake drives (their names become the
// device names) and opens transports onto them.
class FakeDriveAccess : public DriveAccess {
public:
    void add(std::string name, FakeDrive *drive) { m_drives.emplace_back(std::move(name), drive); }
    std::vector<DriveId> listDrives() override;
    std::unique_ptr<ScsiTransport> open(const DriveId &drive) override;

private:
    std::vector<std::pair<std::string, FakeDrive *>> m_drives;
};

} // namespace burn
