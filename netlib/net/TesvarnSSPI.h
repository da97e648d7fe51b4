// NTLM and Negotiate through the operating system's security support
// provider (SSPI). MsSspi binds the provider at run time, acquires
// credentials and produces the successive tokens; TesvarnSSPI is the holder
// the HTTP client creates for one exchange. The tokens travel through a
// PackageExchange2 that the caller supplies.
//
// What callers must know:
// - This system has no security support provider: loading finds no library,
//   the package list stays empty, every package lookup answers -1 and
//   authenticate fails with the provider's "package not found" status
//   (SEC_E_SECPKG_NOT_FOUND). Callers then use the library's own NTLM
//   (ClsNtlm) or report that the security package failed to load.
// - Passwords are never logged; user and domain names are.
// - One exchange runs on one thread with its own objects.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class LogBase;
class ProgressMonitor;

class PackageExchange2 : public TesvarnObject {
public:
    ~PackageExchange2() override = default;
    // Sends the client token and returns the server's; the base answers false.
    virtual bool exchangePackage(DataBuffer &serverToken, const DataBuffer &clientToken, LogBase &log,
                                 ProgressMonitor *pm);
    // Sends the last client token with the real request; the base answers false.
    virtual bool finalPackage(const DataBuffer &clientToken, LogBase &log, ProgressMonitor *pm);
};

class MsSspi {
public:
    // The provider's status values that this code names.
    static constexpr uint32_t kSecESecpkgNotFound = 0x80090305;

    MsSspi();
    virtual ~MsSspi();
    MsSspi(const MsSspi &) = delete;
    MsSspi &operator=(const MsSspi &) = delete;

    int selectPackage(const char *name) const;
    int getNumPackages() const { return m_numPackages; }
    bool hasProvider() const { return m_providerLoaded; }
    void logPackages(LogBase &log) const;
    void setPackageExchange(PackageExchange2 *exchange) { m_exchange = exchange; }
    bool acquireCredentials(int packageIndex, const char *domain, const char *user, const char *password,
                            LogBase &log, bool verbose);
    bool prepareOutboundPackage(int packageIndex, DataBuffer &token, const DataBuffer &serverToken, bool &done,
                                bool &authenticated, LogBase &log);
    bool authenticate(int packageIndex, const char *domain, const char *user, const char *password, LogBase &log,
                      bool verbose, ProgressMonitor *pm);

private:
    int m_numPackages = 0;
    bool m_providerLoaded = false;
    bool m_credentialsHeld = false;
    bool m_contextValid = false;
    PackageExchange2 *m_exchange = nullptr;
};

class TesvarnSSPI : public TesvarnObject {
public:
    TesvarnSSPI();
    ~TesvarnSSPI() override;
    TesvarnSSPI(const TesvarnSSPI &) = delete;
    TesvarnSSPI &operator=(const TesvarnSSPI &) = delete;

    int selectPackage(const char *name) const;
    void setPackageExchange(PackageExchange2 *exchange);
    bool authenticate(int packageIndex, const char *domain, const char *user, const char *password, LogBase &log,
                      bool verbose, ProgressMonitor *pm);
    void logPackages(LogBase &log) const;

private:
    MsSspi *m_sspi = nullptr;
};
