/*
 * Runs the token exchange of an SSPI logon and, with no provider to bind, ends it in a logged
 * failure. TesvarnSSPI owns one MsSspi and forwards to it; MsSspi borrows the PackageExchange2
 * that carries tokens to and from the server. The order is setPackageExchange, then authenticate,
 * which acquires credentials, prepares a first token and then alternates exchange and prepare
 * until done. Since the package count stays 0, no index passes the range check in
 * acquireCredentials, so authenticate returns before a token is sent.
 */
#include "netlib/net/TesvarnSSPI.h"

#include "netlib/base/LogBase.h"

#include <new>

bool PackageExchange2::exchangePackage(DataBuffer &, const DataBuffer &, LogBase &, ProgressMonitor *)
{
    return false;
}

bool PackageExchange2::finalPackage(const DataBuffer &, LogBase &, ProgressMonitor *) { return false; }

// There is no provider library to load on this system ("secur32.dll" and
// "security.dll" are Windows'), so the object stays without a function table
// and with an empty package list.
MsSspi::MsSspi() = default;

// The exchange object is only forgotten here, not deleted: it belongs to whoever passed it to
// setPackageExchange.
MsSspi::~MsSspi()
{
    m_contextValid = false;
    m_credentialsHeld = false;
    m_exchange = nullptr;
}

int MsSspi::selectPackage(const char *) const { return -1; }

void MsSspi::logPackages(LogBase &log) const
{
    LogContextExitor ctx(log, "sspiPackages");
}

// Answers false on each path. With m_numPackages at 0 even index 0 is out of range, as is the -1
// from selectPackage, so passing that answer straight on ends in a logged failure.
bool MsSspi::acquireCredentials(int packageIndex, const char *domain, const char *user, const char *, LogBase &log,
                                bool verbose)
{
    if (packageIndex < 0 || packageIndex >= m_numPackages) {
        log.logError("Failed to acquire alternate credentials: package index out of range");
        log.logDataLong("PackageIndex", packageIndex);
        log.logDataLong("NumPackages", m_numPackages);
        if (!m_providerLoaded)
            log.logData("status_code", "SEC_E_SECPKG_NOT_FOUND");
        return false;
    }
    // Not reached without a provider; kept so the names logged on a failure
    // stay those of the credentials (never the password).
    if (verbose) {
        log.logData("sspi_domain", domain ? domain : "");
        log.logData("sspi_username", user ? user : "");
    }
    log.logError("Failed to acquire credentials handle");
    log.logData("status_code", "SEC_E_SECPKG_NOT_FOUND");
    return false;
}

bool MsSspi::prepareOutboundPackage(int packageIndex, DataBuffer &, const DataBuffer &, bool &done,
                                    bool &authenticated, LogBase &log)
{
    // Both outputs are set before the index check, so the caller finds done true and authenticated
    // false even after an early return.
    done = true;
    authenticated = false;
    if (packageIndex < 0 || packageIndex >= m_numPackages) {
        log.logError("TesvarnSSPI.prepareOutboundPackage: package index out of range");
        log.logDataLong("packageIndex", packageIndex);
        return false;
    }
    log.logDataHex("statusCode", kSecESecpkgNotFound);
    log.logError("Finished and NOT authenticated");
    return false;
}

bool MsSspi::authenticate(int packageIndex, const char *domain, const char *user, const char *password,
                          LogBase &log, bool verbose, ProgressMonitor *pm)
{
    // Tested first, so that a missing exchange object is reported as such and not hidden behind
    // the credentials failure.
    if (!m_exchange) {
        log.logError("TesvarnSSPI.authenticate: no package exchange object");
        return false;
    }
    if (!acquireCredentials(packageIndex, domain, user, password, log, verbose)) {
        log.logError("TesvarnSSPI.authenticate: cannot acquire alternate credentials");
        return false;
    }
    DataBuffer token, serverToken;
    bool done = false, authenticated = false;
    if (!prepareOutboundPackage(packageIndex, token, serverToken, done, authenticated, log)) {
        log.logError("TesvarnSSPI.authenticate: failed to prepare 1st outbound package");
        return false;
    }
    while (true) {
        // Emptied so that the previous round's server token cannot mix with the one
        // exchangePackage is about to deliver.
        serverToken.clear();
        if (!m_exchange->exchangePackage(serverToken, token, log, pm)) {
            log.logError("TesvarnSSPI.authenticate: exchange failed");
            return false;
        }
        if (!prepareOutboundPackage(packageIndex, token, serverToken, done, authenticated, log)) {
            log.logError("TesvarnSSPI.authenticate: failed to prepare next package");
            return false;
        }
        if (done)
            return m_exchange->finalPackage(token, log, pm);
    }
}

// A failed allocation leaves m_sspi null instead of throwing; the forwarding methods below test
// for it, so selectPackage then answers -1 and authenticate logs and fails.
TesvarnSSPI::TesvarnSSPI() : m_sspi(new (std::nothrow) MsSspi) {}

TesvarnSSPI::~TesvarnSSPI() { delete m_sspi; }

int TesvarnSSPI::selectPackage(const char *name) const { return m_sspi ? m_sspi->selectPackage(name) : -1; }

void TesvarnSSPI::setPackageExchange(PackageExchange2 *exchange)
{
    if (m_sspi)
        m_sspi->setPackageExchange(exchange);
}

bool TesvarnSSPI::authenticate(int packageIndex, const char *domain, const char *user, const char *password,
                               LogBase &log, bool verbose, ProgressMonitor *pm)
{
    if (!m_sspi) {
        log.logError("No MsSspi object.");
        return false;
    }
    return m_sspi->authenticate(packageIndex, domain, user, password, log, verbose, pm);
}

void TesvarnSSPI::logPackages(LogBase &log) const
{
    if (m_sspi)
        m_sspi->logPackages(log);
}
