/*
 * Sends MMC commands to an optical drive and turns its answers into medium types, track positions
 * and free space. Requests are built by request() and run through execute(), which keeps the sense
 * data that asc() and the waiting loops read, writes the engine log and releases the transport
 * unless the device is to be held open. A scan ends with no open transport, so selectDrive() has
 * to follow scanDrives() before a command can reach a drive. Several queries share the buffer
 * m_data, and each new one overwrites it, so a caller has to take what it needs first.
 */
#include "burn/BurnDevice.h"

#include "burn/EngineLog.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace burn {

namespace {

void be16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void be32(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }
uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t rd32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// INQUIRY fields have a fixed width and no terminator, so the length is passed in. Control bytes
// become spaces first, which lets the trim remove trailing NULs as well: "ABC" followed by five
// zero bytes gives "ABC".
std::string textField(const uint8_t *p, size_t n)
{
    std::string s(reinterpret_cast<const char *>(p), n);
    for (char &c : s)
        if (uint8_t(c) < 0x20)
            c = ' ';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The CDB length is the number of bytes listed, so a 10-byte command must spell out its trailing
// zeros. The data pointer is stored, not copied, and the buffer has to live until execute() has
// returned.
ScsiRequest request(std::initializer_list<uint8_t> cdb, ScsiRequest::Direction dir = ScsiRequest::None,
                    void *data = nullptr, uint32_t length = 0)
{
    ScsiRequest r;
    size_t i = 0;
    for (uint8_t b : cdb)
        r.cdb[i++] = b;
    r.cdbLength = uint8_t(i);
    r.direction = dir;
    r.data = data;
    r.length = length;
    return r;
}

struct NamedCommand {
    uint8_t opcode;
    const char *name;
};

const NamedCommand kCommandNames[] = {
    {0x00, "TEST UNIT READY       "}, {0x01, "REWIND UNIT           "}, {0x03, "REQUEST SENSE         "},
    {0x04, "FORMAT UNIT           "}, {0x12, "INQUIRY               "}, {0x1B, "START STOP UNIT       "},
    {0x1E, "PREVENT/ALLOW REMOVAL "}, {0x23, "READ FORMAT CAPACITIES"}, {0x25, "READ CAPACITY         "},
    {0x28, "READ (10)             "}, {0x2A, "WRITE (10)            "}, {0x2B, "SEEK (10)             "},
    {0x2E, "WRITE AND VERIFY (10) "}, {0x2F, "VERIFY (10)           "}, {0x35, "SYNCHRONIZE CACHE     "},
    {0x42, "READ SUB-CHANNEL      "}, {0x43, "READ TOC/PMA/ATIP     "}, {0x45, "PLAY AUDIO (10)       "},
    {0x46, "GET CONFIGURATION     "}, {0x47, "PLAY AUDIO MSF        "}, {0x4A, "GET EVENT/STATUS NOTIF"},
    {0x4B, "PAUSE/RESUME          "}, {0x4E, "STOP PLAY/SCAN        "}, {0x51, "READ DISC INFORMATION "},
    {0x52, "READ TRACK INFORMATION"}, {0x53, "RESERVE TRACK         "}, {0x54, "SEND OPC INFORMATION  "},
    {0x55, "MODE SELECT (10)      "}, {0x58, "REPAIR TRACK          "}, {0x5A, "MODE SENSE (10)       "},
    {0x5B, "CLOSE TRACK/SESSION   "}, {0x5C, "READ BUFFER CAPACITY  "}, {0x5D, "SEND CUE SHEET        "},
    {0xA1, "BLANK                 "}, {0xA2, "SEND EVENT            "}, {0xA3, "SEND KEY              "},
    {0xA4, "REPORT KEY            "}, {0xA5, "PLAY AUDIO (12)       "}, {0xA6, "LOAD/UNLOAD CD/DVD    "},
    {0xA7, "SET READ AHEAD        "}, {0xA8, "READ (12)             "}, {0xAA, "WRITE (12)            "},
    {0xAC, "GET PERFORMANCE       "}, {0xAD, "READ DVD STRUCTURE    "}, {0xB6, "SET STREAMING         "},
    {0xB9, "READ CD MSF           "}, {0xBA, "SCAN                  "}, {0xBB, "SET CD SPEED          "},
    {0xBD, "MECHANISM STATUS      "}, {0xBE, "READ CD               "}, {0xBF, "SEND DVD STRUCTURE    "},
};

// Indexed by opcode, filled once.
struct CommandTable {
    const char *names[256];
    CommandTable()
    {
        // The default goes in first, so an opcode without a name prints as nothing instead of
        // handing the log an unset pointer.
        for (const char *&n : names) n = "";
        for (const NamedCommand &c : kCommandNames) names[c.opcode] = c.name;
    }
};

} // namespace

const char *commandName(uint8_t opcode)
{
    static const CommandTable table;
    return table.names[opcode];
}

// Maps the current profile from GET CONFIGURATION to the engine's code. A profile outside the list
// counts as no medium, so support for another disc type starts here.
MediumCode mediumFromProfile(uint16_t profile)
{
    switch (profile) {
    case 0x08: return kMediumCdRom;
    case 0x09: return kMediumCdR;
    case 0x0A: return kMediumCdRw;
    case 0x10: return kMediumDvdRom;
    case 0x11: return kMediumDvdMinusR;
    case 0x12: return kMediumDvdRam;
    case 0x13: return kMediumDvdMinusRwOverwrite;
    case 0x14: return kMediumDvdMinusRwSequential;
    case 0x1A: return kMediumDvdPlusRw;
    case 0x1B: return kMediumDvdPlusR;
    case 0x2B: return kMediumDvdPlusRDl;
    case 0x20: return kMediumDdCdRom;
    case 0x21: return kMediumDdCdR;
    case 0x22: return kMediumDdCdRw;
    default: return kMediumNone;
    }
}

BurnDevice::BurnDevice(std::unique_ptr<DriveAccess> access) : m_access(std::move(access)), m_data(65536) {}

BurnDevice::~BurnDevice() = default;

// The transport and the selection go before the lists, because m_selected indexes m_drives and
// logCommand() reads through it. With the selection at -1, commands logged during the scan show
// 0:0:0 as the drive's address.
bool BurnDevice::scanDrives(const std::string &logPath)
{
    m_transport.reset();
    m_selected = -1;
    m_drives.clear();
    m_names.clear();
    closeEngineLog();
    if (!logPath.empty())
        openEngineLog(logPath);
    if (!m_access)
        return false;
    for (const DriveId &id : m_access->listDrives()) {
        m_transport = m_access->open(id);
        std::string vendor, product, revision;
        // The low five bits of byte 0 are the peripheral device type, and 5 is a CD/DVD drive;
        // other devices keep blank names. Standard INQUIRY data has the vendor at 8, the product
        // at 16 and the revision from 32.
        if (m_transport && inquiry(96) && (m_data[0] & 0x1F) == 5) {
            vendor = textField(&m_data[8], 8);
            product = textField(&m_data[16], 16);
            revision = textField(&m_data[32], 16);
        }
        m_transport.reset();
        // The drive stays listed whatever the INQUIRY said.
        char text[300];
        // An overlong device path is cut at 299 characters. The same text goes to the log and to
        // driveName().
        snprintf(text, sizeof text, "%d:%d:%d,%s: %s %s %s ", id.host, id.target, id.lun, id.path.c_str(),
                 vendor.c_str(), product.c_str(), revision.c_str());
        // After the drive's INQUIRY line: the device, the drive type of an
        // optical drive (5) and the record.
        engineLog("%s: %d - ( ", id.path.c_str(), 5);
        engineLog("%s", text);
        engineLog(")\n");
        m_drives.push_back(id);
        m_names.push_back(text);
    }
    return !m_drives.empty();
}

std::string BurnDevice::driveName(int index) const
{
    return index >= 0 && index < int(m_names.size()) ? m_names[size_t(index)] : std::string();
}

// The old selection, names and capability page are cleared before the range check, so a bad index
// leaves nothing selected. When INQUIRY fails the result is false, yet the index stays selected
// and the capabilities are still asked for; vendor and product then stay empty.
bool BurnDevice::selectDrive(int index)
{
    m_selected = -1;
    m_transport.reset();
    memset(m_caps, 0, sizeof m_caps);
    m_vendor.clear();
    m_product.clear();
    if (index < 0 || index >= int(m_drives.size()) || !m_access)
        return false;
    m_selected = index;
    m_transport = m_access->open(m_drives[size_t(index)]);
    if (!inquiry(32)) {
        readCapabilities();
        return false;
    }
    m_vendor = textField(&m_data[8], 8);
    m_product = textField(&m_data[16], 16);
    readCapabilities();
    return true;
}

// Turning this on releases the transport at once; otherwise the device would stay held until the
// next command ended.
void BurnDevice::setCloseAfterEachCommand(bool on)
{
    m_closeAfterEach = on;
    if (on && m_transport)
        m_transport->release();
}

// Runs one request and records its outcome for the accessors. Without an open transport it fails
// with cleared sense data, so asc() reads 0 and the loops in waitWhileBecomingReady() end instead
// of polling a drive that is not there.
bool BurnDevice::execute(ScsiRequest &r)
{
    if (!m_transport) {
        r.transportFailed = true;
        memset(m_sense, 0, sizeof m_sense);
        return false;
    }
    m_transport->execute(r);
    // Logged after the transfer, so that the line can show the status, the sense data and the
    // bytes the drive returned.
    if (engineLogOpen())
        logCommand(r);
    // Status 8 is the SCSI BUSY status, which has a meaning only when the transport itself worked.
    m_busy = !r.transportFailed && r.status == 8;
    memcpy(m_sense, r.sense, sizeof m_sense);
    // Bytes 12 and 13 are ASC and ASCQ. A command that ends with ASC 0 does not erase the last
    // code, and the latch freezes it. ASC 0x3A with ASCQ 0x02 is kept as 0x3A02.
    if (m_sense[12] != 0 && !m_senseLatch)
        m_lastSense = uint16_t(m_sense[12] << 8 | m_sense[13]);
    if (m_closeAfterEach)
        m_transport->release();
    return r.good();
}

void BurnDevice::logCommand(const ScsiRequest &r)
{
    const DriveId *id = m_selected >= 0 ? &m_drives[size_t(m_selected)] : nullptr;
    std::string line;
    char buf[160];
    if (reinterpret_cast<uintptr_t>(r.data) % 4 != 0) {
        snprintf(buf, sizeof buf, "---> %llu ", (unsigned long long)reinterpret_cast<uintptr_t>(r.data));
        line += buf;
    }
    auto now = std::chrono::system_clock::now().time_since_epoch();
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    uint8_t flags = 0x40 | (r.direction == ScsiRequest::In ? 0x08 : r.direction == ScsiRequest::Out ? 0x10 : 0);
    // Request status as the engine counts it: 1 done, 4 error.
    int status = r.good() ? 1 : 4;
    // The time is taken from the milliseconds since the epoch and leaves out the hour: 3,725,042
    // ms prints as 02:05:042.
    snprintf(buf, sizeof buf, "%02d:%02d:%03d %s (%02x) {%02x:%02x} - %01x:%01x:%01x <%02x> [%05x] ",
             int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000), commandName(r.cdb[0]), r.cdb[0], flags,
             r.cdbLength, id ? id->host : 0, id ? id->target : 0, id ? id->lun : 0, status, r.length);
    line += buf;
    for (int i = 1; i < 16; ++i) {
        snprintf(buf, sizeof buf, "%02x ", r.cdb[i]);
        line += buf;
    }
    line += "| ";
    if (r.data) {
        const auto *d = static_cast<const uint8_t *>(r.data);
        // The dump stops after 100 bytes, so a large transfer does not fill the log.
        for (uint32_t i = 0; i < r.length && i < 100; ++i) {
            snprintf(buf, sizeof buf, "%02x ", d[i]);
            line += buf;
        }
    }
    // SG_IO is this system's pass-through: the OS error follows.
    snprintf(buf, sizeof buf, "%02x:%02x, %d\n", r.sense[12], r.sense[13], r.osError);
    line += buf;
    engineLog("%s", line.c_str());
}

// Request type 2 returns one feature descriptor behind an 8-byte header. The length field does not
// count its own 4 bytes, so 8 means the rest of the header plus the 4 bytes that start a
// descriptor; a bare header gives 4 and is refused. The feature code at byte 8 has to match as
// well.
bool BurnDevice::hasFeature(uint16_t feature)
{
    memset(m_data.data(), 0, 112);
    auto r = request({0x46, 2, uint8_t(feature >> 8), uint8_t(feature), 0, 0, 0, 0, 112, 0}, ScsiRequest::In,
                     m_data.data(), 112);
    // The drive answers with the feature's descriptor after the header when it has it.
    return execute(r) && rd32(&m_data[0]) >= 8 && rd16(&m_data[8]) == feature;
}

// Leaves the answer in m_data, where the callers read the names. The buffer is cleared first, so a
// short answer ends in zeros and not in the bytes of an older command.
bool BurnDevice::inquiry(uint8_t length)
{
    memset(m_data.data(), 0, length);
    auto r = request({0x12, 0, 0, 0, length, 0}, ScsiRequest::In, m_data.data(), length);
    return execute(r);
}

// Reads a mode page into m_data. Bit 0x80 in the page byte asks for the default values; without it
// the drive returns the current ones.
bool BurnDevice::modeSense(uint8_t page, bool defaults, uint16_t length)
{
    memset(m_data.data(), 0, length);
    auto r = request({0x5A, 0, uint8_t(page | (defaults ? 0x80 : 0)), 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0},
                     ScsiRequest::In, m_data.data(), length);
    return execute(r);
}

void BurnDevice::readCapabilities()
{
    modeSense(0x2A, true, 128);
    if (modeSense(0x2A, false, 128)) {
        // The 8-byte mode header may be followed by an 8-byte block descriptor, so the page starts
        // at 8 or at 16, and its own code tells which.
        const uint8_t *page = m_data[8] == 0x2A ? &m_data[8] : &m_data[16];
        // The copy serves later decisions: byte 3 for isWriter(), bit 0x80 of byte 4 for underrun
        // protection in setWriteParameters().
        memcpy(m_caps, page, sizeof m_caps);
        m_maxRead = rd16(page + 8);
        m_curRead = rd16(page + 14);
        m_maxWrite = rd16(page + 18);
        m_curWrite = rd16(page + 20);
    }
    // This page can switch on the same capability bit, so setWriteParameters() needs one test for
    // both sources.
    if (modeSense(0x30, false, 128)) {
        const uint8_t *page = m_data[8] == 0x30 ? &m_data[8] : &m_data[16];
        if (page[4] & 0x80)
            m_caps[4] |= 0x80;
    }
    m_featDvdPlusRw = hasFeature(0x002A);
    m_featDvdPlusRDl = hasFeature(0x003B);
    m_featDvdMinusRWrite = hasFeature(0x002F);
}

bool BurnDevice::testUnitReady()
{
    auto r = request({0, 0, 0, 0, 0, 0});
    return execute(r);
}

bool BurnDevice::rezero()
{
    auto r = request({0x01, 0, 0, 0, 0, 0});
    return execute(r);
}

// Falls back through four queries, since a drive may reject GET CONFIGURATION: the current
// profile, the ATIP, the erasable bit of the disc information, and last whether a disc is ready at
// all. Once the first query succeeds its answer is final, even when the profile maps to no medium.
// The result is kept in m_medium too.
MediumCode BurnDevice::getMediaType()
{
    memset(m_data.data(), 0, 112);
    auto r = request({0x46, 2, 0, 0, 0, 0, 0, 0, 112, 0}, ScsiRequest::In, m_data.data(), 112);
    if (execute(r))
        return m_medium = mediumFromProfile(rd16(&m_data[6]));
    auto toc = request({0x43, 0x02, 4, 0, 0, 0, 0, 0, 30, 0}, ScsiRequest::In, m_data.data(), 30);
    if (execute(toc)) {
        // Without bit 7 the disc is taken as pressed; with it, bit 6 separates CD-RW from CD-R.
        // 0xC0 gives CD-RW, 0x80 gives CD-R.
        uint8_t b = m_data[6];
        return m_medium = !(b & 0x80) ? kMediumCdRom : (b & 0x40) ? kMediumCdRw : kMediumCdR;
    }
    if (readDiscInformation(66))
        return m_medium = (m_discInfo[2] & 0x10) ? kMediumCdRw : kMediumCdR;
    return m_medium = testUnitReady() ? kMediumCdRom : kMediumNone;
}

// Clears m_discInfo before asking, so after a failure readers see zeros and not the previous disc.
// A longer request is cut to the size of the array, which the answer could otherwise overrun.
bool BurnDevice::readDiscInformation(uint16_t length)
{
    memset(m_discInfo, 0, sizeof m_discInfo);
    if (length > sizeof m_discInfo)
        length = sizeof m_discInfo;
    auto r = request({0x51, 0, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0}, ScsiRequest::In, m_discInfo,
                     length);
    return execute(r);
}

// Address type 1 makes the value a track number, with 0xFF for the incomplete track. After a
// failure m_track still describes the track read before, so the result has to be checked.
bool BurnDevice::readTrackInformation(uint8_t track)
{
    memset(m_data.data(), 0, 96);
    auto r = request({0x52, 1, 0, 0, 0, track, 0, 0, 96, 0}, ScsiRequest::In, m_data.data(), 96);
    if (!execute(r))
        return false;
    const uint8_t *d = m_data.data();
    m_track.trackStart = rd32(d + 8);
    m_track.nextWritable = rd32(d + 12);
    m_track.freeBlocks = rd32(d + 16);
    m_track.packetSize = rd32(d + 20);
    m_track.trackSize = rd32(d + 24);
    m_track.lastRecorded = rd32(d + 28);
    return true;
}

int BurnDevice::completedSessions()
{
    if (!readDiscInformation(66))
        return 0;
    // The count is split, low byte at 4 and high byte at 9. A disc with one closed session and an
    // empty one behind it reports 2 with state 0, which gives 1.
    int sessions = m_discInfo[4] | m_discInfo[9] << 8;
    // The last session counts only once it is complete.
    if (((m_discInfo[2] >> 2) & 3) != 3 && sessions > 0)
        --sessions;
    return sessions;
}

int BurnDevice::lastTrackInLastSession()
{
    if (!readDiscInformation(66))
        return 0;
    return m_discInfo[6] | m_discInfo[11] << 8;
}

// Media with random overwrite are accepted outright. Otherwise disc status 0 (empty) or 1
// (appendable) is enough, and 2 (complete) with a complete last session is a refusal. What is
// left, a failed query included, is settled by the free blocks of the open track.
bool BurnDevice::isDiscWritable(MediumCode code)
{
    if (code == kMediumDvdRam || code == kMediumDvdMinusRwOverwrite || code == kMediumDvdPlusRw)
        return true;
    if (readDiscInformation(66)) {
        int status = m_discInfo[2] & 3, lastSession = (m_discInfo[2] >> 2) & 3;
        if (status == 0 || status == 1)
            return true;
        if (status == 2 && lastSession == 3)
            return false;
    }
    // Sent before the track query because a drive may base the free space it reports on the write
    // parameters. This changes the drive's mode page, so a burn has to set its own parameters
    // afterwards.
    setWriteParameters(m_testWrite, m_underrunProtection, false, code);
    // A drive that rejects 0xFF for the incomplete track is asked for the number after the last
    // one.
    if (!readTrackInformation(0xFF) && !readTrackInformation(uint8_t(lastTrackInLastSession() + 1)))
        return false;
    return m_track.freeBlocks != 0;
}

// Gives the sectors left for an image, 0 when the disc is not writable or the track size is
// unknown (0xFFFFFFFF). On DVD-RAM and DVD+RW the file system already there is subtracted:
// 2,295,104 sectors with 300,000 used leave 1,995,104.
uint32_t BurnDevice::getFreeSectors()
{
    MediumCode code = getMediaType();
    if (!isDiscWritable(code))
        return 0;
    setWriteParameters(false, false, !m_closeDisc, code);
    // Codes 0 to 3 take the CD branch, so the numeric order of MediumCode matters here.
    if (code <= kMediumCdRw) {
        int last = lastTrackInLastSession();
        if (readTrackInformation(uint8_t(last)))
            return m_track.trackSize == 0xFFFFFFFFu ? 0 : std::max(m_track.freeBlocks, m_track.trackSize);
    }
    int last = lastTrackInLastSession();
    if (!readTrackInformation(uint8_t(last))) {
        if (code == kMediumDvdRam || code == kMediumDvdPlusRw) {
            uint32_t cap = capacity(), used = existingFileSystemSize();
            return cap > used ? cap - used : 0;
        }
        return 0;
    }
    if (m_track.trackSize == 0xFFFFFFFFu)
        return 0;
    if (code == kMediumDvdRam || code == kMediumDvdPlusRw || code == 13) {
        uint32_t used = existingFileSystemSize();
        return m_track.trackSize > used ? m_track.trackSize - used : 0;
    }
    // Here the free part is the capacity beyond the track. A capacity that is not larger gives 0
    // instead of wrapping round.
    if (code == kMediumDvdMinusRwOverwrite) {
        uint32_t cap = capacity();
        return cap > m_track.trackSize ? cap - m_track.trackSize : 0;
    }
    return std::max(m_track.freeBlocks, m_track.trackSize);
}

// Reads the write parameters page, changes the fields that matter for the medium and sends it
// back, so other bytes keep the drive's values. The blocks run from general to specific and later
// ones overwrite earlier ones, so their order is part of the result. m_data is source and outgoing
// buffer at once; no other query may come in between.
bool BurnDevice::setWriteParameters(bool testWrite, bool underrunProtection, bool nextSession, MediumCode code)
{
    if (!modeSense(0x05, false, 512))
        return false;
    size_t off = m_data[8] == 0x05 ? 8 : 16;
    uint8_t *p = &m_data[off];
    uint8_t pageLength = p[1];
    // A shorter page is extended to 50 bytes. modeSense() has cleared 512 bytes beforehand, so the
    // added tail is zero.
    if (pageLength < 0x32)
        pageLength = 0x32;
    p[0] = 0x05;
    p[1] = pageLength;
    // The helpers change one bit field and keep its neighbours. Byte 2 has the write type in its
    // low nibble, below test write (0x10), link size valid (0x20) and underrun protection (0x40);
    // byte 3 has the track mode below fixed packet (0x20) and multi-session (0xC0).
    auto writeType = [&](uint8_t t) { p[2] = uint8_t((p[2] & 0xF0) | t); };
    auto trackMode = [&](uint8_t m) { p[3] = uint8_t((p[3] & 0xF0) | m); };
    auto multi = [&](bool on) { p[3] = uint8_t((p[3] & 0x3F) | (on ? 0xC0 : 0)); };
    auto fixedPacket = [&](bool on) { p[3] = uint8_t(on ? p[3] | 0x20 : p[3] & ~0x20); };
    auto linkValid = [&]() { p[2] |= 0x20; };
    // The starting point is a CD: track at once, an uninterrupted data track, Mode 1 blocks, and
    // an audio pause of 150 frames, two seconds at 75 per second.
    writeType(1);
    trackMode(4);
    p[4] = uint8_t((p[4] & 0xF0) | 8);
    p[8] = 0;
    be16(p + 14, 150);
    if (code == kMediumDdCdR || code == kMediumDdCdRw) {
        writeType(2);
        trackMode(5);
    }
    if (code == kMediumDvdMinusR || code == 7 || code == kMediumDvdMinusRwOverwrite || code == kMediumDvdMinusRwSequential) {
        writeType(0);
        trackMode(5);
    }
    if (!testWrite)
        multi(nextSession);
    // DVD-R gets fixed packets of 16 sectors, one DVD ECC block, and the multi-session bits
    // whatever nextSession says.
    if (code == kMediumDvdMinusR) {
        multi(true);
        fixedPacket(true);
        linkValid();
        be32(p + 10, 16);
        p[5] = 16;
    }
    if (code == kMediumDvdMinusRwOverwrite || code == kMediumDvdMinusRwSequential) {
        be32(p + 10, 16);
        p[5] = 16;
        multi(true);
        fixedPacket(false);
        linkValid();
    }
    // writeType() keeps the high nibble, so the DVD+ blocks below do not lose this bit.
    if (testWrite)
        p[2] |= 0x10;
    if (code == kMediumDvdPlusRw || code == kMediumDvdPlusR) {
        writeType(2);
        linkValid();
        trackMode(4);
        p[5] = 16;
        p[6] = 0;
        if (code == kMediumDvdPlusRw) {
            fixedPacket(false);
            be32(p + 10, 0);
        } else if (nextSession) {
            fixedPacket(true);
            be32(p + 10, 16);
        } else {
            fixedPacket(false);
            be32(p + 10, 0);
            p[5] = 0;
        }
    }
    if (code == kMediumDvdPlusRDl) {
        writeType(2);
        linkValid();
        trackMode(4);
        fixedPacket(false);
        p[5] = 0;
        p[6] = 0;
        be32(p + 10, 0);
        multi(nextSession);
    }
    // Set only when the capability byte announced it, since a drive without the function may
    // reject the whole page.
    if (underrunProtection && (m_caps[4] & 0x80))
        p[2] |= 0x40;
    // The mode data length is reserved in MODE SELECT.
    m_data[0] = m_data[1] = 0;
    // The page, its two header bytes and whatever precedes it: 50 + 2 + 8 = 60 bytes without a
    // block descriptor, 68 with one.
    uint16_t len = uint16_t(pageLength + 2 + off);
    auto r = request({0x55, 0x10, 0, 0, 0, 0, 0, uint8_t(len >> 8), uint8_t(len), 0}, ScsiRequest::Out, m_data.data(), len);
    return execute(r);
}

// Zero asks for no limit: SET CD SPEED takes 0xFFFF as the drive's maximum.
bool BurnDevice::setCdSpeed(uint16_t readKBs, uint16_t writeKBs)
{
    uint16_t rs = readKBs ? readKBs : 0xFFFF, ws = writeKBs ? writeKBs : 0xFFFF;
    auto r = request({0xBB, 0, uint8_t(rs >> 8), uint8_t(rs), uint8_t(ws >> 8), uint8_t(ws), 0, 0, 0, 0, 0, 0});
    return execute(r);
}

// The cache is flushed before the tray moves, and removal is allowed because a locked drive
// refuses to eject. Neither result stops the last command. In its byte 4, 2 is load/eject and 1 is
// start, so 2 ejects and 3 loads.
bool BurnDevice::startStopUnit(bool eject)
{
    synchronizeCache(false);
    auto allow = request({0x1E, 0, 0, 0, 0, 0});
    execute(allow);
    auto r = request({0x1B, 0, 0, 0, uint8_t(eject ? 2 : 3), 0});
    return execute(r);
}

bool BurnDevice::loadMedium(bool immediate)
{
    auto r = request({0x1B, uint8_t(immediate ? 1 : 0), 0, 0, 3, 0});
    return execute(r);
}

bool BurnDevice::synchronizeCache(bool immediate)
{
    auto r = request({0x35, uint8_t(immediate ? 2 : 0), 0, 0, 0, 0, 0, 0, 0, 0});
    return execute(r);
}

// The sector count has 16 bits, so one call can carry up to 65,535, and the buffer needs 2,048
// bytes for each. The time covers the whole of execute() and is added for failed reads too.
bool BurnDevice::read(uint32_t lba, uint32_t sectors, void *buffer)
{
    auto r = request({0x28, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
                      uint8_t(sectors >> 8), uint8_t(sectors), 0},
                     ScsiRequest::In, buffer, sectors * 2048);
    auto t0 = std::chrono::steady_clock::now();
    bool ok = execute(r);
    m_timing.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), sectors * 2048);
    return ok;
}

// The caller gives the byte length itself, and it has to agree with the sector count in the CDB.
bool BurnDevice::write(uint32_t lba, uint32_t sectors, const void *buffer, uint32_t bytes)
{
    auto r = request({0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
                      uint8_t(sectors >> 8), uint8_t(sectors), 0},
                     ScsiRequest::Out, const_cast<void *>(buffer), bytes);
    auto t0 = std::chrono::steady_clock::now();
    bool ok = execute(r);
    m_timing.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), bytes);
    return ok;
}

bool BurnDevice::closeTrackSession(bool track, bool immediate, uint16_t trackNumber)
{
    return close(immediate, track ? 1 : 2, trackNumber);
}

bool BurnDevice::close(bool immediate, uint8_t function, uint16_t trackNumber)
{
    auto r = request({0x5B, uint8_t(immediate ? 1 : 0), function, 0, uint8_t(trackNumber >> 8), uint8_t(trackNumber), 0, 0, 0, 0});
    return execute(r);
}

// The request wants a writable pointer, so a copy of the list is sent; it lives until execute()
// has returned.
bool BurnDevice::format(uint8_t cdbByte1, const uint8_t *list, uint32_t length)
{
    std::vector<uint8_t> copy(list, list + length);
    auto r = request({0x04, cdbByte1, 0, 0, 0, 0}, ScsiRequest::Out, copy.data(), length);
    return execute(r);
}

bool BurnDevice::reserveTrack(uint32_t sectors)
{
    auto r = request({0x53, 0, 0, 0, 0, uint8_t(sectors >> 24), uint8_t(sectors >> 16), uint8_t(sectors >> 8), uint8_t(sectors), 0});
    return execute(r);
}

// The parameters are both sizes and then both times, while the descriptor pairs each size with its
// time. All four are plain integers, so the compiler does not notice a mix-up.
bool BurnDevice::setStreaming(uint32_t start, uint32_t end, uint32_t readSize, uint32_t writeSize, uint32_t readTime,
                              uint32_t writeTime)
{
    uint8_t d[28] = {};
    be32(d + 4, start);
    be32(d + 8, end);
    be32(d + 12, readSize);
    be32(d + 16, readTime);
    be32(d + 20, writeSize);
    be32(d + 24, writeTime);
    auto r = request({0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0}, ScsiRequest::Out, d, 28);
    return execute(r);
}

bool BurnDevice::sendTimeStamp(time_t utc)
{
    // Header (data length 20, reserved), then the time as "YYYYMMDDhhmmss".
    uint8_t d[24] = {};
    be16(d, 20);
    struct tm t;
    gmtime_r(&utc, &t);
    char text[64];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", (t.tm_year + 1900) % 10000, (t.tm_mon + 1) % 100,
             t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    memcpy(d + 10, text, 14);
    auto r = request({0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 24, 0, 0}, ScsiRequest::Out, d, 24);
    return execute(r);
}

bool BurnDevice::readBufferCapacity()
{
    uint8_t d[32] = {};
    auto r = request({0x5C, 0, 0, 0, 0, 0, 0, 0, 32, 0}, ScsiRequest::In, d, 32);
    return execute(r);
}

bool BurnDevice::sendOpcInformation()
{
    auto r = request({0x54, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    return execute(r);
}

// Searches for a formattable capacity of type 0 with 2,048-byte blocks and falls back to the first
// descriptor, the current or maximum capacity. That one is left out of the search because its byte
// 4 has another meaning. An absent descriptor is all zeros and fails on its block length. The
// local buffer leaves m_data alone.
uint32_t BurnDevice::capacity()
{
    uint8_t d[28] = {};
    auto r = request({0x23, 0, 0, 0, 0, 0, 0, 0, 28, 0}, ScsiRequest::In, d, 28);
    if (!execute(r))
        return 0;
    // Descriptors follow the 4-byte header: blocks (4), type (1), block length (3).
    for (int i = 0; i < 3; ++i) {
        const uint8_t *p = d + 4 + 8 * i;
        uint32_t blockLength = uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
        if (i > 0 && (p[4] & 0xFC) == 0 && blockLength == 2048)
            return rd32(p);
    }
    return rd32(d + 4);
}

// Returns the volume size in sectors that an ISO 9660 image on the disc declares, or 0. Sectors 16
// to 31 are searched for a supplementary descriptor (type 2) first, then for the primary (type 1),
// and unreadable ones are passed over. The little-endian half of the size is at byte 80.
uint32_t BurnDevice::existingFileSystemSize()
{
    bool closeAfter = m_closeAfterEach;
    // The device is held open across up to 32 reads. Restoring through the setter releases it if
    // that was the mode before.
    m_closeAfterEach = false;
    uint32_t result = 0;
    for (int wanted : {2, 1}) {
        for (uint32_t s = 16; s < 32 && !result; ++s) {
            if (!read(s, 1, m_data.data()))
                continue;
            if (m_data[0] == wanted && memcmp(&m_data[1], "CD001", 5) == 0)
                result = uint32_t(m_data[80]) | uint32_t(m_data[81]) << 8 | uint32_t(m_data[82]) << 16 |
                         uint32_t(m_data[83]) << 24;
        }
        if (result)
            break;
    }
    setCloseAfterEachCommand(closeAfter);
    return result;
}

// Sense code 0x04 means not ready yet, and polling goes on for that alone; success or another
// error ends it. There is no time limit, and the poll replaces m_discInfo.
void BurnDevice::waitWhileBecomingReady(bool alsoUnitReady, int pollMs)
{
    while (!readDiscInformation(42) && asc() == 0x04)
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    if (alsoUnitReady)
        while (!testUnitReady() && asc() == 0x04)
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
}

} // namespace burn
