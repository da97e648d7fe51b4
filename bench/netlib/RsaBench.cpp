// RSA-2048 private-key operations per second (CRT, libtommath) and public-key
// operations per second, then `openssl speed rsa2048` in the same run; the
// ratio ours / OpenSSL is printed at the end. The key is made by openssl.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string runText(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

double opsPerSecond(RsaKey &key, int choice, double seconds)
{
    DataBuffer in;
    for (uint32_t i = 0; i < key.modulusBytes(); ++i)
        in.appendChar(static_cast<unsigned char>(i == 0 ? 0 : i * 7));
    LogNull log;
    auto start = std::chrono::steady_clock::now();
    long count = 0;
    double elapsed = 0;
    do {
        DataBuffer out;
        if (!rsaExptMod(in.getData(), in.getSize(), choice, key, true, out, log)) {
            std::fprintf(stderr, "RSA operation failed\n");
            std::exit(1);
        }
        ++count;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return count / elapsed;
}
} // namespace

int main()
{
    std::string pem = runText("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER 2>/dev/null | "
                              "openssl rsa -inform DER -traditional -outform DER 2>/dev/null | base64 -w0");
    DataBuffer der, raw;
    raw.append(pem.data(), static_cast<uint32_t>(pem.size()));
    StringBuffer label;
    std::string text = "-----BEGIN RSA PRIVATE KEY-----\n" + pem + "\n-----END RSA PRIVATE KEY-----\n";
    DataBuffer pemDb;
    pemDb.append(text.data(), static_cast<uint32_t>(text.size()));
    LogNull log;
    RsaKey key;
    if (!pemOrDerToDer(pemDb, der, label) || !rsaAnyDerToKey(der, key, log) || key.getModulusBits() != 2048) {
        std::fprintf(stderr, "could not make an RSA-2048 key with openssl\n");
        return 1;
    }
    double sign = opsPerSecond(key, 1, 3.0);
    double verify = opsPerSecond(key, 0, 3.0);
    std::printf("ours (libtommath)   rsa2048 private %10.1f ops/s   public %10.1f ops/s\n", sign, verify);
    std::fflush(stdout);
    std::string speed = runText("openssl speed -seconds 3 rsa2048 2>/dev/null | tail -2");
    std::printf("openssl speed rsa2048:\n%s", speed.c_str());
    // The last line: "rsa 2048 bits 0.000600s 0.000017s  1666.0  58823.5" (sign/s, verify/s).
    double sslSign = 0, sslVerify = 0;
    size_t nl = speed.find_last_of('\n', speed.size() >= 2 ? speed.size() - 2 : 0);
    std::string last = speed.substr(nl == std::string::npos ? 0 : nl + 1);
    char name[16], bitsWord[16];
    int bits;
    double ts, tv;
    if (std::sscanf(last.c_str(), "%15s %d %15s %lfs %lfs %lf %lf", name, &bits, bitsWord, &ts, &tv, &sslSign,
                    &sslVerify) == 7 &&
        sslSign > 0 && sslVerify > 0)
        std::printf("ratio ours / openssl: private %.2f  public %.2f\n", sign / sslSign, verify / sslVerify);
    return 0;
}
