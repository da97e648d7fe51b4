/*
 * Emulates an optical recorder over an ordinary file, answering raw SCSI commands from a handful
 * of state fields. A request comes in through a transport, execute logs it and dispatches on the
 * first CDB byte, and the handlers finish through reply or check. Sectors go to the image at lba *
 * 2048, strictly in sequence: m_recorded is the next address to write, m_trackStart where the
 * current session began. Closing a session either moves m_trackStart up or finalizes the disc,
 * after which writes are refused. execute and the state getters take one mutex that isn't
 * recursive, so the handlers run with it held and must not lock it again.
 */
#include "support/FakeDrive.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace burn {

namespace {

// SCSI fields are big-endian whatever the host is: be16(p, 7056) stores 0x1B 0x90. Bits above the
// low 16 are dropped.
void be16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void be32(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }
// The bytes are widened before the shift, since a plain uint8_t would be promoted to signed int
// and a top byte of 0x80 or more would overflow it at << 24.
uint32_t rd32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

// Read-only media come closed from the factory.
bool pressed(uint16_t profile) { return profile == 0x08 || profile == 0x10 || profile == 0x20 || profile == 0x40; }

// Borrows the drive, which must outlive it. Transports opened on the same drive share its state,
// so closing and reopening one doesn't reset the disc.
class FakeTransport : public ScsiTransport {
public:
    explicit FakeTransport(FakeDrive *d) : m_drive(d) {}
    void execute(ScsiRequest &r) override { m_drive->execute(r); }

private:
    FakeDrive *m_drive;
};

} // namespace

FakeDrive::FakeDrive(std::string imagePath, Options options) : m_path(std::move(imagePath)), m_opt(options)
{
    // O_TRUNC makes each new drive start with an empty image. A failed open isn't reported here:
    // the pwrite of a later WRITE fails and ends that command with 04/44.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    m_busyLeft = m_opt.busyWrites;
    m_finalized = pressed(m_opt.profile);
    m_notReadyLeft = m_opt.notReadyCommands;
    // A write parameters page as a drive returns it, with the copy bit set
    // so that a caller who clears bits it does not own shows up.
    m_page5[0] = 0x05;
    m_page5[1] = 0x32;
    // The two top bits are the multi-session field. They start as 0, so closing a session
    // finalizes the disc unless the caller first stores a page with both set.
    m_page5[3] = 0x10;
}

FakeDrive::~FakeDrive()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Changes the profile and derives the finalized flag from it; the recorded sectors, the session
// count and the image stay as they were.
void FakeDrive::setMedium(uint16_t profile)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opt.profile = profile;
    m_finalized = pressed(profile);
}

std::vector<uint8_t> FakeDrive::commandLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

// Runs parallel to commandLog: entry i here begins with the opcode at entry i there.
std::vector<std::vector<uint8_t>> FakeDrive::cdbLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cdbs;
}

uint32_t FakeDrive::recordedSectors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recorded;
}

bool FakeDrive::finalized() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finalized;
}

bool FakeDrive::trayOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_trayOpen;
}

std::vector<uint8_t> FakeDrive::writeParametersPage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<uint8_t>(m_page5, m_page5 + sizeof m_page5);
}

// Ends the command with CHECK CONDITION and fixed-format sense data. Byte 7 counts what follows
// it, so 10 means 18 bytes in all.
void FakeDrive::check(ScsiRequest &r, uint8_t key, uint8_t asc, uint8_t ascq)
{
    r.status = 2;
    memset(r.sense, 0, sizeof r.sense);
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    r.sense[12] = asc;
    r.sense[13] = ascq;
}

// Cuts the answer to the caller's buffer, as a drive does with a short allocation length: a
// 96-byte inquiry read into 36 bytes gives its first 36. A longer buffer is zeroed past the
// answer.
void FakeDrive::reply(ScsiRequest &r, const uint8_t *data, uint32_t n)
{
    if (r.direction != ScsiRequest::In || !r.data)
        return;
    memset(r.data, 0, r.length);
    memcpy(r.data, data, std::min(n, r.length));
}

void FakeDrive::execute(ScsiRequest &r)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A request may be reused after a failure, so the old status and sense are cleared before
    // anything is judged. Logging comes next, so refused commands are in the logs too.
    r.status = 0;
    r.transportFailed = false;
    memset(r.sense, 0, sizeof r.sense);
    const uint8_t op = r.cdb[0];
    m_log.push_back(op);
    m_cdbs.emplace_back(r.cdb, r.cdb + r.cdbLength);

    // Commands that need no medium.
    switch (op) {
    case 0x12: {
        if (!m_opt.answersInquiry)
            return check(r, 0x05, 0x20, 0);
        uint8_t d[96] = {};
        d[0] = 5;   // CD/DVD device
        d[1] = 0x80;
        d[2] = 5;
        // The additional length counts the bytes after this one: 96 - 5 = 91.
        d[4] = 91;
        memcpy(d + 8, "QBFAKE  ", 8);
        memcpy(d + 16, "File Recorder   ", 16);
        memcpy(d + 32, "1.0 ", 4);
        return reply(r, d, sizeof d);
    }
    case 0x5A: return modeSense(r);
    case 0x55: {
        if (r.direction != ScsiRequest::Out || r.length < 10)
            return check(r, 0x05, 0x24, 0);
        const uint8_t *d = static_cast<const uint8_t *>(r.data);
        uint16_t blockDescriptors = rd16(d + 6);
        // The page follows the 8-byte header and any block descriptors, so with none it starts at
        // byte 8. The smallest list accepted, 10 bytes, holds just the header and the page's code
        // and length.
        size_t off = 8 + blockDescriptors;
        if (off + 2 > r.length || (d[off] & 0x3F) != 0x05)
            return check(r, 0x05, 0x26, 0);   // invalid field in parameter list
        // A short list replaces the leading bytes of the stored page; the rest keep their former
        // values.
        size_t n = std::min<size_t>(sizeof m_page5, r.length - off);
        memcpy(m_page5, d + off, n);
        return;
    }
    case 0x1B: {
        // Bit 1 asks to move the tray and bit 0 gives the direction: 2 ejects, 3 loads. With 0 or
        // 1 the tray stays where it is.
        uint8_t loej = r.cdb[4] & 3;
        if (loej == 2)
            m_trayOpen = true;
        else if (loej == 3)
            m_trayOpen = false;
        return;
    }
    // Accepted without effect. A prevent-removal request (0x1E) therefore doesn't stop a later
    // eject.
    case 0x1E:
    case 0xBB:
    case 0x5C:
    case 0x01:
        return;
    case 0x46: {
        if (!mediumReady()) {
            uint8_t d[8] = {};
            // The length leaves out its own four bytes, so a bare 8-byte header says 4. The
            // profile stays 0 as no medium is ready.
            be32(d, 4);
            return reply(r, d, sizeof d);
        }
        uint16_t start = uint16_t(r.cdb[2] << 8 | r.cdb[3]);
        uint8_t d[12] = {};
        be16(d + 6, m_opt.profile);
        if (start != 0 && (r.cdb[1] & 3) == 2 &&
            std::find(m_opt.features.begin(), m_opt.features.end(), start) != m_opt.features.end()) {
            // The one asked-for feature: its descriptor, current, no further data.
            be32(d, 8);
            be16(d + 8, start);
            d[10] = 1;
            return reply(r, d, sizeof d);
        }
        be32(d, 4);
        return reply(r, d, 8);
    }
    default:
        break;
    }

    if (!mediumReady())
        return check(r, 0x02, 0x3A, 0);   // medium not present
    // Just TEST UNIT READY uses up the count: with 2, two polls fail and the third succeeds. Other
    // commands pass even while the count is above zero.
    if (m_notReadyLeft > 0 && op == 0x00) {
        --m_notReadyLeft;
        return check(r, 0x02, 0x04, 0x01);   // becoming ready
    }

    switch (op) {
    // Accepted without changing any state. A format (0x04) keeps m_recorded, and a cache flush
    // (0x35) has nothing to do because write has already handed its sectors to the file.
    case 0x00:
    case 0x35:
    case 0xB6:
    case 0xBF:
    case 0x53:
    case 0x54:
    case 0x04:
        return;
    case 0x51: return readDiscInfo(r);
    case 0x52: return readTrackInfo(r);
    case 0x2A: return write(r);
    case 0x28: return read(r);
    case 0x23: {
        uint8_t d[28] = {};
        d[3] = 8;
        be32(d + 4, m_opt.capacitySectors);
        d[8] = 2;   // formatted media
        d[10] = 0x08;   // block length 2048
        return reply(r, d, sizeof d);
    }
    case 0x5B: {
        uint8_t function = r.cdb[2] & 7;
        if (m_finalized)
            return check(r, 0x05, 0x2C, 0);   // command sequence error
        if (function == 1) {
            m_trackOpen = false;
            return;
        }
        // Closing the session: the multi-session field of the write
        // parameters decides whether another session may follow.
        m_trackOpen = false;
        // Closing a disc with nothing recorded adds no session, except with function 6, which also
        // finalizes whatever the multi-session field says.
        if (m_recorded > 0 || function == 6)
            ++m_sessions;
        // After 1000 sectors, a page with both bits set starts the next session at 1000. When
        // finalizing, m_trackStart is left alone because readTrackInfo needs it as the start of
        // the last track.
        if ((m_page5[3] & 0xC0) != 0xC0 || function == 6)
            m_finalized = true;
        else
            m_trackStart = m_recorded;
        return;
    }
    default:
        return check(r, 0x05, 0x20, 0);   // invalid command operation code
    }
}

void FakeDrive::readDiscInfo(ScsiRequest &r)
{
    uint8_t d[34] = {};
    be16(d, 32);
    int status = m_finalized ? 2 : blank() ? 0 : 1;
    int lastSession = m_finalized ? 3 : m_trackOpen ? 1 : 0;
    bool erasable = m_opt.profile == 0x0A || m_opt.profile == 0x13 || m_opt.profile == 0x14 ||
                    m_opt.profile == 0x1A || m_opt.profile == 0x12;
    // Erasable is bit 4, the last session's state bits 2-3 and the disc status bits 0-1. A
    // finalized write-once disc gives 3 << 2 | 2 = 0x0E.
    d[2] = uint8_t((erasable ? 0x10 : 0) | lastSession << 2 | status);
    d[3] = 1;
    // While the disc is open, the session that could still be written counts too: two closed
    // sessions are reported as 3, but as 2 once finalized.
    int sessions = m_sessions + (m_finalized ? 0 : 1);
    int lastTrack = m_sessions + (m_finalized ? 0 : 1);
    d[4] = uint8_t(sessions);
    d[5] = uint8_t(lastTrack);
    d[6] = uint8_t(lastTrack);
    d[7] = 0x20;
    reply(r, d, sizeof d);
}

void FakeDrive::readTrackInfo(ScsiRequest &r)
{
    if ((r.cdb[1] & 3) != 1)
        return check(r, 0x05, 0x24, 0);
    int track = r.cdb[5];
    int lastTrack = m_sessions + (m_finalized ? 0 : 1);
    // 0xFF asks for the track still open to writing, which a finalized disc doesn't have.
    bool invisible = track == 0xFF;
    if (invisible && m_finalized)
        return check(r, 0x05, 0x24, 0);
    if (invisible)
        track = lastTrack;
    if (track < 1 || track > lastTrack)
        return check(r, 0x05, 0x24, 0);
    // One track per session; closed tracks hold what was written so far.
    uint8_t d[48] = {};
    be16(d, 46);
    d[2] = uint8_t(track);
    d[3] = uint8_t(track);
    bool open = !m_finalized && track == lastTrack;
    if (open) {
        d[7] = 1;   // next writable address valid
        // Start, next writable address, free blocks and track size. With a capacity of 2000, a
        // start of 500 and 800 recorded: 500, 800, 1200 and 1500.
        be32(d + 8, m_trackStart);
        be32(d + 12, m_recorded);
        be32(d + 16, m_opt.capacitySectors - m_recorded);
        be32(d + 24, m_opt.capacitySectors - m_trackStart);
    } else if (track == lastTrack || track == m_sessions) {
        uint32_t start = m_finalized ? m_trackStart : 0;
        uint32_t end = m_finalized ? m_recorded : m_trackStart;
        be32(d + 8, start);
        be32(d + 24, end - start);
        // The last recorded address is one below the end; the test keeps an empty track from
        // wrapping to 0xFFFFFFFF.
        be32(d + 28, end ? end - 1 : 0);
    } else {
        be32(d + 24, m_trackStart);
    }
    reply(r, d, sizeof d);
}

void FakeDrive::modeSense(ScsiRequest &r)
{
    // The mask drops the page control bits, so requests for current, changeable or default values
    // get the same answer.
    uint8_t page = r.cdb[2] & 0x3F;
    uint8_t d[8 + 64] = {};
    if (page == 0x2A) {
        uint8_t *p = d + 8;
        p[0] = 0x2A;
        p[1] = 0x1C;
        p[2] = 0x3F;
        p[3] = m_opt.writer ? 0x37 : 0;
        p[4] = 0x80;
        be16(p + 8, 7056);
        be16(p + 14, 7056);
        be16(p + 18, m_opt.writer ? 7056 : 0);
        be16(p + 20, m_opt.writer ? 7056 : 0);
        // The length leaves out its own two bytes: the 6 other header bytes plus the 30-byte page.
        be16(d, 6 + 0x1E);
        return reply(r, d, 8 + 0x1E);
    }
    if (page == 0x05 && m_opt.writer) {
        memcpy(d + 8, m_page5, sizeof m_page5);
        be16(d, 6 + sizeof m_page5);
        return reply(r, d, 8 + sizeof m_page5);
    }
    check(r, 0x05, 0x24, 0);
}

void FakeDrive::write(ScsiRequest &r)
{
    if (!m_opt.writer)
        return check(r, 0x05, 0x20, 0);
    if (m_finalized)
        return check(r, 0x05, 0x21, 0x02);   // invalid address for write
    uint32_t lba = rd32(r.cdb + 2), n = rd16(r.cdb + 7);
    // Busy is answered before the address is looked at and writes nothing, so the caller can
    // repeat the same command unchanged.
    if (m_busyLeft > 0) {
        --m_busyLeft;
        r.status = 8;
        return;
    }
    if (lba != m_recorded)
        return check(r, 0x05, 0x21, 0x02);
    if (uint64_t(lba) + n > m_opt.capacitySectors)
        return check(r, 0x05, 0x63, 0x00);   // end of user area
    if (r.direction != ScsiRequest::Out || r.length != n * 2048u)
        return check(r, 0x05, 0x24, 0);
    // A negative setting turns this off. With 20, a write of 16 sectors at 16 fails whole, since
    // 20 lies in 16..31; nothing is recorded, and a retry fails again.
    if (m_opt.failWriteAtLba >= 0 && m_opt.failWriteAtLba >= int64_t(lba) && m_opt.failWriteAtLba < int64_t(lba) + n)
        return check(r, 0x03, 0x0C, 0x00);   // write error
    if (pwrite(m_fd, r.data, r.length, off_t(lba) * 2048) != ssize_t(r.length))
        return check(r, 0x04, 0x44, 0);
    // Advanced only after the full pwrite, so after any failure the drive still expects the same
    // address.
    m_recorded = lba + n;
    m_trackOpen = true;
}

void FakeDrive::read(ScsiRequest &r)
{
    uint32_t lba = rd32(r.cdb + 2), n = rd16(r.cdb + 7);
    // The sum is taken in 64 bits so that a high address can't wrap past the check. With 100
    // recorded, one sector at 99 is readable, two are not.
    if (uint64_t(lba) + n > m_recorded)
        return check(r, 0x05, 0x21, 0x00);   // logical block address out of range
    if (r.direction != ScsiRequest::In || r.length < n * 2048u)
        return check(r, 0x05, 0x24, 0);
    if (pread(m_fd, r.data, n * 2048u, off_t(lba) * 2048) != ssize_t(n * 2048u))
        return check(r, 0x03, 0x11, 0x00);   // unrecovered read error
}

std::vector<DriveId> FakeDriveAccess::listDrives()
{
    std::vector<DriveId> out;
    for (auto &d : m_drives) {
        DriveId id;
        id.path = d.first;
        out.push_back(id);
    }
    return out;
}

// Gives a new transport to the listed drive with this path, or null when none matches.
std::unique_ptr<ScsiTransport> FakeDriveAccess::open(const DriveId &drive)
{
    for (auto &d : m_drives)
        if (d.first == drive.path)
            return std::make_unique<FakeTransport>(d.second);
    return nullptr;
}

} // namespace burn
