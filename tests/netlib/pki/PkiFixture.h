// Files made once per test run by openssl: an RSA key in its forms, a
// certificate, CMS messages, a DSA key; and a sample of the system CA bundle.
#pragma once
#include "PkiTestUtil.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace pkitest {

// Makes, by running openssl, the key, certificate and CMS files that tests share in one temporary
// folder, and separately picks sample certificates from the system. The first call of pkiFiles()
// does the work and later calls return the same object. Tests must check ok before they read a
// file, since a failed command leaves the files after it unmade. path() only joins a name to the
// folder, so tests also use it for their own scratch files.
struct PkiFiles {
    qbtest::TempDir dir;
    bool ok = false;
    std::string path(const std::string &name) const { return dir / name; }
};

inline const PkiFiles &pkiFiles()
{
    static PkiFiles f;
    static bool made = false;
    if (made)
        return f;
    // Set before the commands run, so a failure is not retried: later callers get the same object
    // with ok still false.
    made = true;
    auto p = [&](const std::string &n) { return qbtest::shellQuote(f.path(n)); };
    qbtest::writeFile(f.path("msg.txt"), "a message to sign\n");
    // The order matters, as commands read what earlier ones wrote: key8.pem comes first, cert.pem
    // before both CMS messages, dsaparam.pem before dsa.pem. The && chain stops at the first
    // failure.
    f.ok = sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + p("key8.pem")) &&
           sh("openssl rsa -in " + p("key8.pem") + " -traditional -out " + p("key1.pem")) &&
           sh("openssl rsa -in " + p("key1.pem") + " -outform DER -traditional -out " + p("key1.der")) &&
           sh("openssl pkey -in " + p("key8.pem") + " -outform DER -out " + p("key8.der")) &&
           sh("openssl pkey -in " + p("key8.pem") + " -pubout -out " + p("pub.pem")) &&
           sh("openssl pkey -in " + p("key8.pem") + " -pubout -outform DER -out " + p("pub.der")) &&
           sh("openssl rsa -in " + p("key8.pem") + " -RSAPublicKey_out -outform DER -out " + p("pub1.der")) &&
           sh("openssl req -x509 -key " + p("key8.pem") + " -out " + p("cert.pem") +
              " -days 30 -subj '/C=DE/O=Quen, Brook/CN=test.example' -addext 'subjectAltName=DNS:a.example,DNS:b.example'") &&
           sh("openssl x509 -in " + p("cert.pem") + " -outform DER -out " + p("cert.der")) &&
           sh("openssl cms -sign -in " + p("msg.txt") + " -signer " + p("cert.pem") + " -inkey " + p("key8.pem") +
              " -outform DER -nodetach -out " + p("signed.p7")) &&
           sh("openssl cms -encrypt -in " + p("msg.txt") + " -recip " + p("cert.pem") +
              " -aes256 -outform DER -out " + p("enveloped.p7")) &&
           sh("openssl dsaparam -out " + p("dsaparam.pem") + " 1024") &&
           sh("openssl gendsa -out " + p("dsa.pem") + " " + p("dsaparam.pem")) &&
           sh("openssl dsa -in " + p("dsa.pem") + " -pubout -outform DER -out " + p("dsapub.der"));
    return f;
}

// Every k-th certificate of the system CA folder, about count of them.
inline std::vector<std::string> caSample(size_t count)
{
    std::vector<std::string> all;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields no entries instead of throwing, and the
    // sample is empty.
    for (auto &e : std::filesystem::directory_iterator("/etc/ssl/certs", ec))
        if (e.path().extension() == ".pem")
            all.push_back(e.path().string());
    // Directory order is unspecified; sorting makes the same folder give the same sample.
    std::sort(all.begin(), all.end());
    std::vector<std::string> pick;
    // The division rounds down: 140 files and a count of 50 give step 2, and the size check in the
    // loop stops at 50 picks, index 98.
    size_t step = all.size() > count ? all.size() / count : 1;
    for (size_t i = 0; i < all.size() && pick.size() < count; i += step)
        pick.push_back(all[i]);
    return pick;
}

} // namespace pkitest
