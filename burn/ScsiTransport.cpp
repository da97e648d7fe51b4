/*
 * Runs single SCSI commands on Linux optical drives through the SG_IO ioctl and lists the drives
 * found in a device folder. Listing opens each node only briefly, to check access and read its
 * address. The transport handed out for a drive opens its node at the first command and keeps the
 * descriptor until release(), a reported medium change or destruction. Outcomes come back in the
 * fields of the request.
 */
#include "burn/ScsiTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace burn {

namespace {

// Commands of a whole session close can take minutes on a slow drive.
constexpr unsigned kTimeoutMs = 120000;

class SgTransport : public ScsiTransport {
public:
    explicit SgTransport(std::string path) : m_path(std::move(path)) {}
    ~SgTransport() override { release(); }

    void execute(ScsiRequest &r) override
    {
        // The second pass runs only after a medium change, and its result stands whatever it is,
        // so a repeated attention cannot loop.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_fd < 0 && !openDevice()) {
                r.transportFailed = true;
                r.osError = errno;
                return;
            }
            sg_io_hdr_t io;
            memset(&io, 0, sizeof io);
            io.interface_id = 'S';
            io.cmd_len = r.cdbLength;
            io.cmdp = r.cdb;
            io.dxfer_direction = r.direction == ScsiRequest::In    ? SG_DXFER_FROM_DEV
                                 : r.direction == ScsiRequest::Out ? SG_DXFER_TO_DEV
                                                                   : SG_DXFER_NONE;
            io.dxfer_len = r.direction == ScsiRequest::None ? 0 : r.length;
            io.dxferp = r.direction == ScsiRequest::None ? nullptr : r.data;
            io.mx_sb_len = sizeof r.sense;
            io.sbp = r.sense;
            io.timeout = kTimeoutMs;
            // A request may be reused; old sense bytes left here could pass for this command's
            // answer in the checks below.
            memset(r.sense, 0, sizeof r.sense);
            if (ioctl(m_fd, SG_IO, &io) < 0) {
                r.osError = errno;
                r.transportFailed = true;
                return;
            }
            r.osError = 0;
            r.transportFailed = io.host_status != 0;
            r.status = io.status;
            // Sense data with a nonzero key turns a good status into a check condition, so good()
            // is false for it.
            if (r.status == 0 && io.sb_len_wr > 0 && (r.sense[2] & 0x0F) != 0)
                r.status = 2;
            // The first command after a medium change reports it as a unit
            // attention; the command itself was not run. Send it once more.
            if (attempt == 0 && r.status == 2 && (r.sense[2] & 0x0F) == 6 && r.sense[12] == 0x28) {
                // With the descriptor closed, the next pass opens the device afresh before sending
                // the command again.
                release();
                continue;
            }
            return;
        }
    }

    void release() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    bool openDevice()
    {
        // O_NONBLOCK lets the open succeed without a medium in the tray.
        m_fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            m_fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0;
    }

    std::string m_path;
    int m_fd = -1;
};

bool srNumberLess(const std::string &a, const std::string &b)
{
    // All names share the prefix "sr", so a shorter one has fewer digits: sr2 comes before sr10,
    // which plain text order would reverse.
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

} // namespace

std::vector<DriveId> SgDriveAccess::listDrives()
{
    std::vector<std::string> names;
    if (DIR *d = opendir(m_folder.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 2 && n.compare(0, 2, "sr") == 0 &&
                std::all_of(n.begin() + 2, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end(), srNumberLess);
    std::vector<DriveId> out;
    for (const std::string &n : names) {
        DriveId id;
        id.path = m_folder + "/" + n;
        int fd = ::open(id.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;   // not ours to use (permissions) or gone
        // The host, channel, target and LUN only label the drive in the list.
        struct {
            int four_in_one;
            int host_unique_id;
        } idlun{};
        // One byte each, lowest first: 0x02000100 gives target 0, LUN 1, channel 0, host 2. If the
        // call fails, the drive is still listed, with zeros.
        if (ioctl(fd, SCSI_IOCTL_GET_IDLUN, &idlun) == 0) {
            id.target = idlun.four_in_one & 0xFF;
            id.lun = (idlun.four_in_one >> 8) & 0xFF;
            id.channel = (idlun.four_in_one >> 16) & 0xFF;
            id.host = (idlun.four_in_one >> 24) & 0xFF;
        }
        ::close(fd);
        out.push_back(id);
    }
    return out;
}

// Does not touch the device: a missing drive shows up as transportFailed at the first execute(),
// not here.
std::unique_ptr<ScsiTransport> SgDriveAccess::open(const DriveId &drive)
{
    return std::make_unique<SgTransport>(drive.path);
}

} // namespace burn
