// How the engine reaches a drive: one MMC command at a time through a
// transport, and a list of the drives the machine has. The Linux kernel's
// SG_IO pass-through on /dev/sr* is the real transport; tests put a
// file-backed drive behind the same interface. Plain C++, no Qt.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace burn {

struct ScsiRequest {
    enum Direction { None, In, Out };
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 6;
    Direction direction = None;
    void *data = nullptr;
    uint32_t length = 0;
    uint8_t sense[32] = {};   // fixed-format sense data: [2] key, [12] ASC, [13] ASCQ
    uint8_t status = 0;       // SCSI status byte; 0 good, 2 check condition, 8 busy
    bool transportFailed = false; // the command never reached the drive
    int osError = 0;

    uint8_t senseKey() const { return sense[2] & 0x0F; }
    uint8_t asc() const { return sense[12]; }
    uint8_t ascq() const { return sense[13]; }
    bool good() const { return !transportFailed && status == 0; }
};

// One opened drive. execute() blocks until the command completed or timed out.
class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;
    virtual void execute(ScsiRequest &request) = 0;
    // Transports that hold a device open between commands let go of it here.
    virtual void release() {}
};

struct DriveId {
    std::string path;   // "/dev/sr0", or a fake drive's name
    int host = 0, channel = 0, target = 0, lun = 0;
};

class DriveAccess {
public:
    virtual ~DriveAccess() = default;
    virtual std::vector<DriveId> listDrives() = 0;
    virtual std::unique_ptr<ScsiTransport> open(const DriveId &drive) = 0;
};

// The machine's optical drives: /dev/sr* in name order (a folder other than
// /dev can be given for tests), driven through SG_IO.
class SgDriveAccess : public DriveAccess {
public:
    explicit SgDriveAccess(std::string deviceFolder = "/dev") : m_folder(std::move(deviceFolder)) {}
    std::vector<DriveId> listDrives() override;
    std::unique_ptr<ScsiTransport> open(const DriveId &drive) override;

private:
    std::string m_folder;
};

} // namespace burn
