/*
 * Keeps certificates and private keys as files in one folder per store and hands them out parsed.
 * An open call must come first, since it sets the folder and the read-only flag that the other
 * methods work with. A listing sorts the file names, fetches each file's certificates through a
 * cache shared by the whole process, and drops repeated DER; the CN search and trustAll build on
 * that listing. Writing goes the other way: the SHA-1 of the certificate names the file, and
 * FileReplacer puts the content in place.
 */
#include "netlib/pki/CertStore.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/TesvarnX509.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {
using CertList = std::vector<std::shared_ptr<const ParsedCert>>;

// A file as it was when read: replaced (new inode), rewritten (size, times)
// or touched, it no longer matches.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    // The change time moves even when a program sets the modification time back, so such a rewrite
    // still shows.
    timespec mtime{}, ctime{};
    FileStamp() = default;
    explicit FileStamp(const struct stat &st)
        : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim), ctime(st.st_ctim)
    {
    }
    bool operator==(const FileStamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct ReadFile {
    FileStamp stamp;
    // File times advance in coarse steps: a rewrite of the same size soon
    // after our read can leave the stamp as it was. Until the file's times
    // lie well before the read, its bytes are compared instead.
    time_t readAt = 0;
    std::string bytes;
    CertList certs;
    // Both times must lie more than two whole seconds before the read. With times of 100, a read
    // at 102 proves nothing (102 < 102 is false), while a read at 103 does.
    bool stampIsProof() const { return stamp.mtime.tv_sec + 2 < readAt && stamp.ctime.tv_sec + 2 < readAt; }
};

// Appends to bytes, so the caller passes an empty string; after a failure it may hold part of the
// file. Anything but a regular file is refused.
bool readWhole(const std::string &path, std::string &bytes, struct stat &st)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The stamp kept is the descriptor's, so it belongs to the bytes read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and means success; a negative count that is not EINTR makes
        // the whole read fail.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Every lookup lists its stores, and the finder asks up to eight of them per
// signer or recipient; the system folder alone holds hundreds of files.
// Reading and parsing them all on each lookup was nearly all of its cost.
class ParsedFileCache {
public:
    // Tries the cheapest proof first: a matching stamp that can be relied on, then equal bytes,
    // and parses only when both fail. The lock is not held while reading or parsing, so two
    // threads may parse the same new file at once; the later insert wins, and the lists already
    // returned stay valid through their shared pointers.
    CertList get(const std::string &path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return {};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_files.find(path);
            if (it != m_files.end() && it->second.stamp == FileStamp(st) && it->second.stampIsProof())
                return it->second.certs;
        }
        ReadFile now;
        // Taken before the file is opened, so that a write during the read does not look older
        // than the read.
        now.readAt = std::time(nullptr);
        if (!readWhole(path, now.bytes, st))
            return {};
        now.stamp = FileStamp(st);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_files.find(path);
            if (it != m_files.end() && it->second.bytes == now.bytes) {
                // Renewing the stamp and the read time ends the re-reading. A file written at 100
                // and read at 101 is read again at 110, finds equal bytes, and from then on its
                // stamp alone is enough.
                it->second.stamp = now.stamp;
                it->second.readAt = now.readAt;
                return it->second.certs;
            }
        }
        // A piece that does not parse is left out and the others stay. A file without certificates
        // is cached too, with an empty list, so it is not parsed again on every lookup.
        for (std::string &c : ChainVerifier::splitCertificates(now.bytes)) {
            auto pc = std::make_shared<ParsedCert>();
            if (parseCertDer(c, *pc))
                now.certs.push_back(std::move(pc));
        }
        // Copied before the entry is moved into the map, which leaves nothing usable in now.
        CertList certs = now.certs;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stores in folders that came and went (a test's, a user's old one)
        // must not pile up without bound.
        if (m_files.size() >= kMaxFiles && !m_files.count(path))
            m_files.clear();
        m_files.insert_or_assign(path, std::move(now));
        return certs;
    }

private:
    // At this size a new path empties the whole map first, while a known path just replaces its
    // entry. The cost is parsing again.
    static constexpr size_t kMaxFiles = 4096;
    std::mutex m_mutex;
    std::unordered_map<std::string, ReadFile> m_files;
};

CertList parsedFile(const std::string &path)
{
    static ParsedFileCache cache;
    return cache.get(path);
}
} // namespace

// The name becomes a single path component below the store root, hence no slash and no dot
// entries. A name such as "a..b" passes.
bool CertStore::goodName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool CertStore::openUser(const std::string &name)
{
    if (!goodName(name))
        return false;
    // A relative XDG_DATA_HOME is ignored in favour of HOME. With HOME=/home/u alone, the store MY
    // becomes /home/u/.local/share/quenbrook/certs/MY.
    const char *xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg == '/')
        base = xdg;
    else if (const char *home = std::getenv("HOME"))
        base = std::string(home) + "/.local/share";
    else
        return false;
    return openFolder(base + "/quenbrook/certs/" + name, false);
}

bool CertStore::openMachine(const std::string &name)
{
    if (!goodName(name))
        return false;
    if (name == "ROOT")
        return openFolder("/etc/ssl/certs", true);
    return openFolder("/var/lib/quenbrook/certs/" + name, false);
}

// Touches no disk: a folder that does not exist yet opens too, lists as empty, and is created by
// the first add.
bool CertStore::openFolder(const std::string &folder, bool readOnly)
{
    m_folder = folder;
    m_readOnly = readOnly;
    return !folder.empty();
}

std::vector<std::shared_ptr<const ParsedCert>> CertStore::parsedCertificates() const
{
    std::error_code ec;
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(m_folder, ec)) {
        std::string ext = e.path().extension().string();
        if (ext == ".der" || ext == ".pem" || ext == ".crt" || ext == ".cer")
            names.push_back(e.path().string());
    }
    // Directory order is unspecified; sorting makes it predictable which file counts when two hold
    // the same certificate.
    std::sort(names.begin(), names.end());
    std::vector<std::shared_ptr<const ParsedCert>> out;
    // The system folder holds each certificate twice (its own file and the bundle).
    std::unordered_set<std::string_view> seen;
    for (const std::string &n : names) {
        for (std::shared_ptr<const ParsedCert> &c : parsedFile(n)) {
            // The set holds views into the DER strings. They stay valid because the pointer moved
            // into out keeps the certificate alive, and moving a pointer does not move the string.
            // The list is a copy, so the cache keeps its own pointers.
            if (seen.insert(c->der).second)
                out.push_back(std::move(c));
        }
    }
    return out;
}

std::vector<std::string> CertStore::certificates() const
{
    std::vector<std::string> out;
    for (const std::shared_ptr<const ParsedCert> &c : parsedCertificates())
        out.push_back(c->der);
    return out;
}

// Two hex digits per byte, so 0xa7 gives "a7" and a SHA-1 gives 40 digits. A key is found again
// only with exactly the DER bytes it was stored under.
std::string CertStore::fileBase(const std::string &der) const
{
    DataBuffer h;
    hashBytes(reinterpret_cast<const unsigned char *>(der.data()), static_cast<uint32_t>(der.size()), kHashSha1, h);
    static const char d[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t i = 0; i < h.getSize(); ++i) {
        hex += d[h.getData()[i] >> 4];
        hex += d[h.getData()[i] & 15];
    }
    return m_folder + "/" + hex;
}

bool CertStore::addCertificate(const std::string &der)
{
    ParsedCert pc;
    if (m_readOnly || !parseCertDer(der, pc))
        return false;
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    FileReplacer w;
    return w.open(fileBase(der) + ".der") && w.write(der.data(), der.size()) && w.commit();
}

bool CertStore::addPrivateKey(const std::string &certDer, const std::string &keyDer)
{
    if (m_readOnly || keyDer.empty())
        return false;
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    const std::string path = fileBase(certDer) + ".key";
    // Created 0600 before any byte is written; the replacer keeps that mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // The mode given to open counts only for a file it creates; this narrows one that was already
    // there.
    bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    FileReplacer w;
    return ok && w.open(path) && w.write(keyDer.data(), keyDer.size()) && w.commit();
}

// A zero-length file counts as no key. addPrivateKey creates such a file before the key is
// written, so an interrupted write reads as absent.
bool CertStore::privateKey(const std::string &certDer, std::string &keyDer) const
{
    keyDer.clear();
    struct stat st {};
    return readWhole(fileBase(certDer) + ".key", keyDer, st) && !keyDer.empty();
}

// An empty text matches every certificate whose CN can be read; one that does not load or has no
// CN is passed over.
std::vector<std::string> CertStore::findBySubjectCn(const std::string &text) const
{
    std::vector<std::string> out;
    LogNull log;
    for (std::string &c : certificates()) {
        TesvarnX509 x;
        XString cn;
        if (x.loadAny(reinterpret_cast<const unsigned char *>(c.data()), static_cast<uint32_t>(c.size()), log,
                      false) &&
            x.getSubjectCN(cn, log) && std::string(cn.getUtf8()).find(text) != std::string::npos)
            out.push_back(std::move(c));
    }
    return out;
}

void CertStore::trustAll(ChainVerifier &v) const
{
    for (const std::shared_ptr<const ParsedCert> &c : parsedCertificates())
        v.addTrusted(*c);
}
