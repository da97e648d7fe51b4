#include "netlib/pki/CertStore.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/TesvarnX509.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
bool readAll(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}
} // namespace

bool CertStore::goodName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool CertStore::openUser(const std::string &name)
{
    if (!goodName(name))
        return false;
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

bool CertStore::openFolder(const std::string &folder, bool readOnly)
{
    m_folder = folder;
    m_readOnly = readOnly;
    return !folder.empty();
}

std::vector<std::string> CertStore::certificates() const
{
    std::vector<std::string> out;
    std::error_code ec;
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(m_folder, ec)) {
        std::string ext = e.path().extension().string();
        if (ext == ".der" || ext == ".pem" || ext == ".crt" || ext == ".cer")
            names.push_back(e.path().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string bytes;
        if (!readAll(n, bytes))
            continue;
        for (std::string &c : ChainVerifier::splitCertificates(bytes)) {
            ParsedCert pc;
            bool dup = false;
            for (const std::string &o : out)
                dup = dup || o == c;
            if (!dup && parseCertDer(c, pc))
                out.push_back(std::move(c));
        }
    }
    return out;
}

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
    bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    FileReplacer w;
    return ok && w.open(path) && w.write(keyDer.data(), keyDer.size()) && w.commit();
}

bool CertStore::privateKey(const std::string &certDer, std::string &keyDer) const
{
    return readAll(fileBase(certDer) + ".key", keyDer) && !keyDer.empty();
}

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
    for (const std::string &c : certificates())
        v.addTrusted(c);
}
