// The engine's device layer: the optical drives of the machine, one selected
// drive, and the MMC commands the writer and the verify pass send to it.
// Every command goes through execute(), which keeps the sense data of the
// last command. Used by one thread at a time (the UI thread before and after
// a burn, the writer or verify thread during one); nothing here locks.
#pragma once
#include "burn/ScsiTransport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace burn {

// What getMediaType() reports.
enum MediumCode : uint8_t {
    kMediumNone = 0, kMediumCdRom = 1, kMediumCdR = 2, kMediumCdRw = 3, kMediumDvdRom = 4,
    kMediumDvdMinusR = 5, kMediumDvdRam = 6, kMediumDvdMinusRwOverwrite = 8, kMediumDvdMinusRwSequential = 9,
    kMediumDvdPlusRw = 10, kMediumDvdPlusR = 11, kMediumDvdPlusRDl = 12,
    kMediumDdCdRom = 15, kMediumDdCdR = 16, kMediumDdCdRw = 17,
};
MediumCode mediumFromProfile(uint16_t profile);

// The MMC name of an opcode, 22 characters padded with spaces, for the
// engine log; "" for opcodes the engine does not name.
const char *commandName(uint8_t opcode);

// The last 64 timed transfers (WRITE (10) while burning, READ (10) while
// verifying) and the rate they give, for diagnostics.
class TransferTiming {
public:
    static constexpr size_t kSize = 64;
    void reset() { m_count = m_next = 0; }
    void add(double seconds, uint32_t bytes)
    {
        m_ring[m_next] = {seconds, bytes};
        m_next = (m_next + 1) % kSize;
        if (m_count < kSize) ++m_count;
    }
    size_t count() const { return m_count; }
    // Bytes per second over the kept transfers; 0 with none.
    double bytesPerSecond() const
    {
        double s = 0, b = 0;
        for (size_t i = 0; i < m_count; ++i) {
            s += m_ring[i].seconds;
            b += m_ring[i].bytes;
        }
        return s > 0 ? b / s : 0;
    }

private:
    struct Sample {
        double seconds;
        uint32_t bytes;
    };
    Sample m_ring[kSize] = {};
    size_t m_count = 0, m_next = 0;
};

struct TrackInfo {
    uint32_t trackStart = 0, nextWritable = 0, freeBlocks = 0, packetSize = 0, trackSize = 0, lastRecorded = 0;
};

class BurnDevice {
public:
    explicit BurnDevice(std::unique_ptr<DriveAccess> access);
    ~BurnDevice();
    BurnDevice(const BurnDevice &) = delete;
    BurnDevice &operator=(const BurnDevice &) = delete;

    // Lists the drives anew; false when the machine has none. Closes the
    // engine log; with a log path, opens it there and records the scan and
    // every command that follows.
    bool scanDrives(const std::string &logPath = std::string());
    int driveCount() const { return int(m_drives.size()); }
    // "host:target:lun,device: vendor product revision "; empty past the end.
    std::string driveName(int index) const;
    bool selectDrive(int index);
    int selectedIndex() const { return m_selected; }
    bool isWriter() const { return m_selected >= 0 && m_caps[3] != 0; }

    bool testUnitReady();
    uint32_t getFreeSectors();
    MediumCode getMediaType();
    bool isDiscWritable(MediumCode code);

    bool setWriteParameters(bool testWrite, bool underrunProtection, bool nextSession, MediumCode code);
    bool setCdSpeed(uint16_t readKBs, uint16_t writeKBs);
    bool startStopUnit(bool eject);     // eject: sync, allow removal, eject
    bool loadMedium(bool immediate);
    bool rezero();
    bool synchronizeCache(bool immediate);
    bool readDiscInformation(uint16_t length = 66);
    bool readTrackInformation(uint8_t track);
    int completedSessions();
    int lastTrackInLastSession();
    bool read(uint32_t lba, uint32_t sectors, void *buffer);
    bool write(uint32_t lba, uint32_t sectors, const void *buffer, uint32_t bytes);
    bool closeTrackSession(bool track, bool immediate, uint16_t trackNumber);
    bool close(bool immediate, uint8_t function, uint16_t trackNumber);
    bool format(uint8_t cdbByte1, const uint8_t *list, uint32_t length);
    bool reserveTrack(uint32_t sectors);
    bool setStreaming(uint32_t start, uint32_t end, uint32_t readSize, uint32_t writeSize, uint32_t readTime,
                      uint32_t writeTime);
    bool sendTimeStamp(time_t utc);
    bool readBufferCapacity();
    bool sendOpcInformation();
    uint32_t capacity();
    uint32_t existingFileSystemSize();
    bool testWrite() const { return m_testWrite; }
    // GET CONFIGURATION of the writing features, asked when a drive is selected.
    bool hasDvdPlusRw() const { return m_featDvdPlusRw; }
    bool hasDvdPlusRDualLayer() const { return m_featDvdPlusRDl; }
    bool hasDvdMinusRWrite() const { return m_featDvdMinusRWrite; }
    TransferTiming &timing() { return m_timing; }
    bool opcSwitch() const { return m_opc; }

    // Waits (5 s steps) while READ DISC INFORMATION says the drive is busy
    // with a long operation; then, when asked, for TEST UNIT READY as well.
    void waitWhileBecomingReady(bool alsoUnitReady, int pollMs = 5000);

    bool underrunProtection() const { return m_underrunProtection; }
    void setUnderrunProtection(bool on) { m_underrunProtection = on; }
    bool closeDisc() const { return m_closeDisc; }
    void setCloseDisc(bool on) { m_closeDisc = on; }
    void setSpeeds(uint16_t readKBs, uint16_t writeKBs) { m_readSpeed = readKBs; m_writeSpeed = writeKBs; }
    uint16_t readSpeed() const { return m_readSpeed; }
    uint16_t writeSpeed() const { return m_writeSpeed; }
    uint16_t currentReadSpeed() const { return m_curRead; }
    uint16_t currentWriteSpeed() const { return m_curWrite; }
    // The writer keeps the device open for the whole write.
    void setCloseAfterEachCommand(bool on);
    void setSenseLatch(bool on) { m_senseLatch = on; }
    uint16_t lastSenseCode() const { return m_lastSense; }

    uint8_t asc() const { return m_sense[12]; }
    uint8_t ascq() const { return m_sense[13]; }
    bool busy() const { return m_busy; }
    const TrackInfo &trackInfo() const { return m_track; }
    const uint8_t *discInfo() const { return m_discInfo; }
    uint8_t *dataBuffer() { return m_data.data(); }
    const std::string &vendor() const { return m_vendor; }
    const std::string &product() const { return m_product; }
    MediumCode medium() const { return m_medium; }

    bool execute(ScsiRequest &r);

private:
    void readCapabilities();
    bool inquiry(uint8_t length);
    bool modeSense(uint8_t page, bool defaults, uint16_t length);
    bool hasFeature(uint16_t feature);
    void logCommand(const ScsiRequest &r);

    std::unique_ptr<DriveAccess> m_access;
    std::vector<DriveId> m_drives;
    std::vector<std::string> m_names;
    std::unique_ptr<ScsiTransport> m_transport;
    int m_selected = -1;
    bool m_closeAfterEach = true;
    std::string m_vendor, m_product;
    MediumCode m_medium = kMediumNone;
    uint8_t m_sense[32] = {};
    bool m_busy = false;
    bool m_closeDisc = false;
    bool m_testWrite = false;
    bool m_opc = false;
    bool m_underrunProtection = true;
    uint16_t m_readSpeed = 0, m_writeSpeed = 0;
    uint16_t m_maxRead = 0, m_curRead = 0, m_maxWrite = 0, m_curWrite = 0;
    uint16_t m_lastSense = 0;
    bool m_senseLatch = false;
    std::vector<uint8_t> m_data;
    TrackInfo m_track;
    uint8_t m_discInfo[66] = {};
    uint8_t m_caps[64] = {};
    bool m_featDvdPlusRw = false, m_featDvdPlusRDl = false, m_featDvdMinusRWrite = false;
    TransferTiming m_timing;
};

} // namespace burn
