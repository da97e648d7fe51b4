// qbtool wzaes enc STRENGTH IN OUT and qbtool wzaes dec STRENGTH IN OUT:
// WinZip AES entry data (salt, verifier, AES-CTR data, 10-byte code) made
// from or opened to a plain file; the zip headers around it are not written.
// STRENGTH is 128, 192 or 256. The password is read from the environment
// variable QB_ZIP_PASSWORD, never from the command line, so that it stays out
// of process lists and shell histories. Exit 0 done, 1 the operation failed
// (wrong password, wrong authentication code, unreadable input), 2 usage.
#include "Command.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/compress/WinZipAes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Keeps the library's error lines; named values (which could carry data) are dropped.
class WzErrors : public LogBase {
public:
    bool logError(const char *text) override
    {
        if (text)
            m_text += std::string(m_text.empty() ? "" : "; ") + text;
        return true;
    }
    int fail(const std::string &fallback) const
    {
        std::fprintf(stderr, "qbtool wzaes: %s\n", m_text.empty() ? fallback.c_str() : m_text.c_str());
        return 1;
    }

private:
    std::string m_text;
};
} // namespace

static QbCommand cmdWzAes(
    "wzaes", "wzaes enc|dec 128|192|256 IN OUT  (WinZip AES entry data; password in $QB_ZIP_PASSWORD)",
    [](const QbArgs &args) {
        if (args.size() != 4 || (args[0] != "enc" && args[0] != "dec") ||
            (args[1] != "128" && args[1] != "192" && args[1] != "256"))
            return qbUsage("wzaes");
        const char *pw = std::getenv("QB_ZIP_PASSWORD");
        if (!pw || !*pw) {
            std::fprintf(stderr, "qbtool wzaes: set the password in the environment variable QB_ZIP_PASSWORD\n");
            return 2;
        }
        StringBuffer password(pw);
        const int strength = std::stoi(args[1]);
        std::string data;
        WzErrors log;
        if (!qbReadFile(args[2], data))
            return log.fail("cannot read " + args[2]);
        DataBuffer out;
        bool ok;
        if (args[0] == "enc") {
            OutputDataBuffer o(&out);
            ok = WinZipAesEncrypt3(reinterpret_cast<const unsigned char *>(data.data()), uint32_t(data.size()), password,
                                   strength, o, nullptr, log, false);
        } else {
            WinZipAes wz;
            DataBuffer in;
            in.append(data.data(), uint32_t(data.size()));
            bool badPassword = false, badMac = false;
            ok = wz.decryptDb(in, password, strength, out, log, false, badPassword, badMac);
        }
        password.secureClear();
        if (!ok)
            return log.fail(args[0] == "enc" ? "encryption failed" : "decryption failed");
        const std::string bytes(reinterpret_cast<const char *>(out.getData()), out.getSize());
        if (!qbWriteFile(args[3], bytes))
            return log.fail("cannot write " + args[3]);
        return 0;
    });
