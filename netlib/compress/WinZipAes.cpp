/*
 * Encrypts and decrypts zip entries in the WinZip AES layout: salt, 2-byte password verifier, AES
 * counter-mode data, then 10 bytes of an HMAC-SHA1 taken over the encrypted bytes. wzCryptInit
 * comes first and turns password and salt into cipher key, MAC key and verifier. encryptData or
 * decryptData then carries counter, keystream position and MAC from piece to piece in the context,
 * and finishMac closes the entry. The AES key itself sits in the WinZipAes object, so object and
 * context belong together for one entry at a time.
 */
#include "netlib/compress/WinZipAes.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/DataSource.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SystemServices.h"

#include <cstring>
#include <memory>

namespace {
constexpr uint32_t kPiece = 8096;
// The format keeps only the first half of the 20-byte HMAC-SHA1.
constexpr uint32_t kMacLength = 10;

// Takes a key size in bits or the format's strength 1 to 3. Other values pass through unchanged
// for wzCryptInit to refuse.
int normalizedMode(int mode)
{
    switch (mode) {
    case 128: return 1;
    case 192: return 2;
    case 256: return 3;
    default: return mode;
    }
}

// Modes 1, 2 and 3 give 8, 12 and 16 bytes; other modes must be ruled out first.
uint32_t saltLength(int mode) { return 4u * static_cast<uint32_t>(mode) + 4; }

// Has to run before macSetKey, which overwrites only the front of the key block and relies on
// zeros behind it, the padding HMAC prescribes.
void macInit(WzMacContext &m)
{
    secureZero(m.keyBlock, sizeof m.keyBlock);
    m.keyLength = 0;
}

void macSetKey(WzMacContext &m, const unsigned char *key, uint32_t n)
{
    if (n > 64) {
        Sha1 h;
        h.initialize();
        h.process(key, n);
        h.final(m.keyBlock);
        n = Sha1::kDigestLength;
    } else {
        std::memcpy(m.keyBlock, key, n);
    }
    unsigned char pad[64];
    for (int i = 0; i < 64; ++i)
        pad[i] = static_cast<unsigned char>(m.keyBlock[i] ^ 0x36);
    // The inner pad is hashed now and the key block kept, since macFinal needs it again for the
    // outer pad.
    m.inner.initialize();
    m.inner.process(pad, 64);
    secureZero(pad, sizeof pad);
    m.keyLength = -1;
}

void macUpdate(WzMacContext &m, const unsigned char *data, uint32_t n) { m.inner.process(data, n); }

// HMAC's second pass: the outer hash covers the 0x5c pad and the inner digest. This ends the inner
// hash, so each keyed context yields one code.
void macFinal(WzMacContext &m, unsigned char *out, uint32_t n)
{
    unsigned char inner[20], full[20], pad[64];
    m.inner.final(inner);
    for (int i = 0; i < 64; ++i)
        pad[i] = static_cast<unsigned char>(m.keyBlock[i] ^ 0x5c);
    Sha1 outer;
    outer.initialize();
    outer.process(pad, 64);
    outer.process(inner, 20);
    outer.final(full);
    std::memcpy(out, full, n > 20 ? 20 : n);
    secureZero(pad, sizeof pad);
    secureZero(inner, sizeof inner);
}

bool readExactly(DataSource &src, unsigned char *buf, uint32_t n, LogBase &log)
{
    uint32_t got = 0;
    // A source may hand over fewer bytes than asked, so reads are repeated; an early end, a failed
    // read or an empty one gives false.
    while (got < n) {
        if (src.endOfStream())
            return false;
        uint32_t k = 0;
        if (!src.getNextChunk(buf + got, n - got, k, log) || k == 0)
            return false;
        got += k;
    }
    return true;
}
} // namespace

WzCryptContext::~WzCryptContext()
{
    secureZero(counter, sizeof counter);
    secureZero(keystream, sizeof keystream);
    secureZero(mac.keyBlock, sizeof mac.keyBlock);
}

// PBKDF2 with HMAC-SHA1: each 20-byte block of key is the XOR of a chain of HMACs, each fed with
// the one before. A 66-byte key at 1000 iterations takes 4 blocks, so 4000 HMACs, which is why the
// pad states are prepared only once.
void ZipAes_derive_key(const unsigned char *password, uint32_t passwordLength, const unsigned char *salt,
                       uint32_t saltLength, uint32_t iterations, unsigned char *key, uint32_t keyLength,
                       LogBase &log, bool verbose)
{
    if (verbose) {
        log.enterContext("ZipAes_derive_key", true);
        log.logDataLong("pwd_len", static_cast<int32_t>(passwordLength));
        log.logDataLong("salt_len", static_cast<int32_t>(saltLength));
        log.logDataLong("key_len", static_cast<int32_t>(keyLength));
    }
    // HMAC-SHA1 keyed once: the padded-key states are copied for every block.
    WzMacContext base;
    macInit(base);
    macSetKey(base, password, passwordLength);
    Sha1 outerBase;
    {
        unsigned char pad[64];
        for (int i = 0; i < 64; ++i)
            pad[i] = static_cast<unsigned char>(base.keyBlock[i] ^ 0x5c);
        outerBase.initialize();
        outerBase.process(pad, 64);
        secureZero(pad, sizeof pad);
    }
    // out may be the same array as a, as in the loop below, because it is written only after a has
    // been hashed.
    auto prf = [&](const unsigned char *a, uint32_t an, const unsigned char *b, uint32_t bn, unsigned char out[20]) {
        Sha1 in;
        in.copy(base.inner);
        in.process(a, an);
        if (bn)
            in.process(b, bn);
        unsigned char d[20];
        in.final(d);
        Sha1 o;
        o.copy(outerBase);
        o.process(d, 20);
        o.final(out);
        secureZero(d, sizeof d);
    };
    uint32_t done = 0;
    for (uint32_t block = 1; done < keyLength; ++block) {
        // PBKDF2 counts blocks from 1 and appends the number to the salt, high byte first.
        const unsigned char index[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                        static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        unsigned char u[20], t[20];
        prf(salt, saltLength, index, 4, u);
        std::memcpy(t, u, 20);
        for (uint32_t i = 1; i < iterations; ++i) {
            prf(u, 20, nullptr, 0, u);
            for (int k = 0; k < 20; ++k)
                t[k] ^= u[k];
        }
        const uint32_t take = keyLength - done < 20 ? keyLength - done : 20;
        std::memcpy(key + done, t, take);
        done += take;
        secureZero(u, sizeof u);
        secureZero(t, sizeof t);
    }
    secureZero(base.keyBlock, sizeof base.keyBlock);
    if (verbose) {
        log.logDataLong("key_len", static_cast<int32_t>(keyLength));
        log.leaveContext();
    }
}

bool wzCryptInit(WinZipAes &wz, int mode, const unsigned char *password, uint32_t passwordLength,
                 const unsigned char *salt, unsigned char verifier[2], WzCryptContext &ctx, LogBase &log,
                 bool verbose)
{
    if (verbose) {
        log.enterContext("wzCryptInit", true);
        log.logDataLong("mode", mode);
    }
    mode = normalizedMode(mode);
    bool ok = true;
    if (passwordLength > 128) {
        if (verbose)
            log.logError("Password too long");
        ok = false;
    } else if (mode < 1 || mode > 3) {
        if (verbose)
            log.logError("Bad mode");
        ok = false;
    }
    if (!ok) {
        if (verbose)
            log.leaveContext();
        return false;
    }
    // The derived bytes are cipher key, MAC key and verifier in a row. Mode 1 has 16-byte keys and
    // needs 34 bytes: 0 to 15, 16 to 31, then 32 and 33. Mode 3 needs 2 * 32 + 2 = 66, the full
    // size of material.
    const uint32_t keyLength = 8u * static_cast<uint32_t>(mode) + 8;
    unsigned char material[66];
    ctx.mode = mode;
    ctx.passwordLength = static_cast<int32_t>(passwordLength);
    ZipAes_derive_key(password, passwordLength, salt, saltLength(mode), 1000, material, 2 * keyLength + 2, log,
                      verbose);
    ctx.position = 16;
    // The counter may begin at zero for each entry because a new salt yields a new key; with a
    // repeated key the keystream would repeat too.
    std::memset(ctx.counter, 0, sizeof ctx.counter);
    if (verbose)
        log.logDataLong("key_length", static_cast<int32_t>(keyLength));
    // The key goes into wz, not ctx: setting up another entry on the same object replaces it.
    Rijndael &aes = wz.cipher();
    aes.setKeyLength(static_cast<int>(keyLength * 8));
    aes.setKeyBytes(material, keyLength);
    aes.setModeCtr();
    aes.makeKeyCtr();
    macInit(ctx.mac);
    macSetKey(ctx.mac, material + keyLength, keyLength);
    // Two bytes catch a wrong password before any data is decrypted, though about one wrong
    // password in 65,536 still matches; the code at the end settles that.
    verifier[0] = material[2 * keyLength];
    verifier[1] = material[2 * keyLength + 1];
    secureZero(material, sizeof material);
    if (verbose) {
        log.logDataHexDump("passwordVerifier", verifier, 2);
        log.leaveContext();
    }
    return true;
}

void WinZipAes::encryptData(unsigned char *data, uint32_t n, WzCryptContext &ctx, LogBase &log)
{
    // The XOR comes first because the MAC covers encrypted bytes; decryptData reverses the order
    // for the same reason.
    m_aes.ctrXor(data, n, ctx.counter, ctx.keystream, ctx.position, log);
    macUpdate(ctx.mac, data, n);
}

void WinZipAes::decryptData(unsigned char *data, uint32_t n, WzCryptContext &ctx, LogBase &log)
{
    macUpdate(ctx.mac, data, n);
    m_aes.ctrXor(data, n, ctx.counter, ctx.keystream, ctx.position, log);
}

int WinZipAes::finishMac(unsigned char *out, WzCryptContext &ctx)
{
    macFinal(ctx.mac, out, kMacLength);
    return static_cast<int>(kMacLength);
}

int WinZipAes::overheadSize(int mode)
{
    // Salt plus 2 verifier bytes plus 10 code bytes: mode 3 gives 16 + 2 + 10 = 28.
    return mode == 2 ? 24 : mode == 3 ? 28 : 20;
}

bool WinZipAes::decryptBytes(const unsigned char *entry, uint32_t n, const StringBuffer &password, int mode,
                             DataBuffer &out, LogBase &log, bool verbose, bool &badPassword, bool &badMac)
{
    badPassword = badMac = false;
    // Even an empty plaintext has its salt, verifier and code: no bytes at
    // all is no entry, and "decrypting" it to nothing would hide the loss.
    const int m = normalizedMode(mode);
    // A bad mode gets the smallest salt here just for the length check; wzCryptInit then refuses
    // it. Mode 3 needs at least 16 + 12 = 28 bytes.
    const uint32_t salt = m >= 1 && m <= 3 ? saltLength(m) : 8;
    if (!entry || n < salt + 12) {
        log.logError("Not enough data for a WinZip AES entry (2)");
        if (!entry || n == 0)
            log.logError("No data.");
        log.logDataLong("dataSize", static_cast<int32_t>(n));
        return false;
    }
    WzCryptContext ctx;
    unsigned char verifier[2];
    if (!wzCryptInit(*this, mode, reinterpret_cast<const unsigned char *>(password.getString()),
                     static_cast<uint32_t>(password.getLength()), entry, verifier, ctx, log, verbose)) {
        log.logError("WinZip AES decrypt initialization failed");
        return false;
    }
    if (entry[salt] != verifier[0] || entry[salt + 1] != verifier[1]) {
        log.logError("Invalid password for WinZip AES decryption");
        badPassword = true;
        return false;
    }
    // Cannot go below zero after the check above: 100 bytes in mode 3 leave 100 - 16 - 2 - 10 =
    // 72.
    const uint32_t dataLength = n - salt - 2 - kMacLength;
    out.clear();
    if (!out.append(entry + salt + 2, dataLength)) {
        log.logOutOfMemory(1200, static_cast<int>(dataLength));
        return false;
    }
    // Decrypted in place in out, so entry stays unchanged. out is filled before the code is
    // compared, so callers must go by the result.
    decryptData(out.getData(), dataLength, ctx, log);
    unsigned char code[kMacLength];
    finishMac(code, ctx);
    // Gathers the differences of all ten bytes, so the time taken does not tell where the first
    // mismatch lies.
    unsigned char diff = 0;
    for (uint32_t i = 0; i < kMacLength; ++i)
        diff |= static_cast<unsigned char>(code[i] ^ entry[n - kMacLength + i]);
    if (diff) {
        badMac = true;
        log.logError("WinZip AES authentication code mismatch-2");
        return false;
    }
    return true;
}

bool WinZipAes::decryptDb(const DataBuffer &entry, const StringBuffer &password, int mode, DataBuffer &out,
                          LogBase &log, bool verbose, bool &badPassword, bool &badMac)
{
    static const unsigned char none = 0;
    return decryptBytes(entry.getSize() ? entry.getData() : &none, entry.getSize(), password, mode, out, log, verbose,
                        badPassword, badMac);
}

bool WinZipAes::decryptSourceToOutput(DataSource &src, const StringBuffer &password, int mode, Output &out,
                                      LogBase &log, bool verbose, bool &badPassword, bool &badMac)
{
    badPassword = badMac = false;
    const int m = normalizedMode(mode);
    const uint32_t salt = m >= 1 && m <= 3 ? saltLength(m) : 8;
    unsigned char saltBytes[16], stored[2], verifier[2];
    if (!readExactly(src, saltBytes, salt, log)) {
        log.logError("Failed to read salt value for AES decryption");
        return false;
    }
    WzCryptContext ctx;
    if (!wzCryptInit(*this, mode, reinterpret_cast<const unsigned char *>(password.getString()),
                     static_cast<uint32_t>(password.getLength()), saltBytes, verifier, ctx, log, verbose)) {
        log.logError("WinZip AES decrypt initialization failed");
        return false;
    }
    if (!readExactly(src, stored, 2, log)) {
        log.logError("Failed to read pwd verification for AES decryption");
        return false;
    }
    if (stored[0] != verifier[0] || stored[1] != verifier[1]) {
        log.logError("Invalid password for WinZip AES decryption;");
        badPassword = true;
        return false;
    }
    constexpr uint32_t kBuffer = kPiece + 30; // 8126
    unsigned char buf[kBuffer];
    uint32_t held = 0;
    // Only the end of the source shows where the code begins, so at least 10 bytes are held back:
    // with 8106 held, one piece goes out and 10 stay. Fewer than 8106 are held at each read, so at
    // least 21 of the 8126 bytes are free.
    while (true) {
        uint32_t got = 0;
        if (!src.endOfStream() && !src.getNextChunk(buf + held, kBuffer - held, got, log))
            got = 0;
        held += got;
        if (held >= kPiece + kMacLength) {
            decryptData(buf, kPiece, ctx, log);
            if (out.writeBytes(buf, 1, kPiece, log) != kPiece)
                return false;
            std::memmove(buf, buf + kPiece, held - kPiece);
            held -= kPiece;
            continue;
        }
        // A short read is no end: reading stops only on an empty or failed read or at the end of
        // the source.
        if (got > 0 && !src.endOfStream())
            continue;
        break;
    }
    if (held < kMacLength) {
        badMac = true;
        log.logError("WinZip AES authentication code mismatch-1");
        return false;
    }
    // With 25 bytes held, 15 are data and the code starts at buf[15]. Zero data bytes is valid: an
    // empty entry still has its code checked.
    const uint32_t dataLength = held - kMacLength;
    decryptData(buf, dataLength, ctx, log);
    // Data reaches out before the code has been checked, so the caller must discard it when the
    // result is false.
    if (dataLength && out.writeBytes(buf, 1, dataLength, log) != dataLength)
        return false;
    unsigned char code[kMacLength];
    finishMac(code, ctx);
    unsigned char diff = 0;
    for (uint32_t i = 0; i < kMacLength; ++i)
        diff |= static_cast<unsigned char>(code[i] ^ buf[dataLength + i]);
    if (diff) {
        badMac = true;
        log.logError("WinZip AES authentication code mismatch-1");
        return false;
    }
    return true;
}

namespace {
// Salt, setup and verifier: the front of every entry this side writes.
bool beginEntry(WinZipAes &wz, const StringBuffer &password, int mode, Output &out, WzCryptContext &ctx,
                LogBase &log, bool verbose)
{
    const int m = normalizedMode(mode);
    const uint32_t salt = m >= 1 && m <= 3 ? saltLength(m) : 8;
    unsigned char saltBytes[16];
    // A salt must never repeat under one password: the system's random source, not a seeded generator.
    if (!systemRandomBytes(sizeof saltBytes, saltBytes)) {
        log.logError("The system random source failed");
        return false;
    }
    unsigned char verifier[2];
    if (!wzCryptInit(wz, mode, reinterpret_cast<const unsigned char *>(password.getString()),
                     static_cast<uint32_t>(password.getLength()), saltBytes, verifier, ctx, log, verbose)) {
        log.logError("WinZip AES encrypt initialization failed");
        return false;
    }
    return out.writeBytes(saltBytes, 1, salt, log) == salt && out.writeBytes(verifier, 1, 2, log) == 2;
}
} // namespace

bool WinZipAesEncrypt3(const unsigned char *data, uint32_t n, const StringBuffer &password, int mode, Output &out,
                       ProgressMonitor *pm, LogBase &log, bool verbose)
{
    if (verbose)
        log.enterContext("WinZipAesEncrypt3", true);
    WinZipAes wz;
    WzCryptContext ctx;
    bool ok = beginEntry(wz, password, mode, out, ctx, log, verbose);
    unsigned char buf[kPiece];
    // 10,000 bytes go out as 8096 + 1904. Each piece is copied first because encryptData works in
    // place and data is const; with n = 0 the entry is salt, verifier and code.
    for (uint32_t pos = 0; ok && pos < n; pos += kPiece) {
        const uint32_t k = n - pos < kPiece ? n - pos : kPiece;
        std::memcpy(buf, data + pos, k);
        wz.encryptData(buf, k, ctx, log);
        ok = out.writeUsingPM(buf, 1, k, pm, log) == k;
    }
    if (ok) {
        unsigned char code[kMacLength];
        wz.finishMac(code, ctx);
        ok = out.writeBytes(code, 1, kMacLength, log) == kMacLength;
    }
    secureZero(buf, sizeof buf);
    if (verbose)
        log.leaveContext();
    return ok;
}

bool WinZipAesEncrypt4(DataSource &src, const StringBuffer &password, int mode, Output &out, LogBase &log,
                       bool verbose, int64_t &bytesRead)
{
    if (verbose)
        log.enterContext("WinZipAesEncrypt4", true);
    bytesRead = 0;
    WinZipAes wz;
    WzCryptContext ctx;
    bool ok = beginEntry(wz, password, mode, out, ctx, log, verbose);
    unsigned char buf[kPiece];
    while (ok && !src.endOfStream()) {
        uint32_t k = 0;
        if (!src.getNextChunk(buf, kPiece, k, log)) {
            ok = false;
            break;
        }
        // No bytes without an error is taken as the end, and the entry is still closed with its
        // code.
        if (k == 0)
            break;
        bytesRead += k;
        wz.encryptData(buf, k, ctx, log);
        ok = out.writeBytes(buf, 1, k, log) == k;
    }
    if (ok) {
        unsigned char code[kMacLength];
        wz.finishMac(code, ctx);
        ok = out.writeBytes(code, 1, kMacLength, log) == kMacLength;
    }
    secureZero(buf, sizeof buf);
    if (verbose)
        log.leaveContext();
    return ok;
}

bool WinZipAesEncrypt5(const char *path, const StringBuffer &password, int mode, Output &out, ProgressMonitor *pm,
                       LogBase &log, bool verbose)
{
    if (verbose)
        log.enterContext("WinZipAesEncrypt5", true);
    std::unique_ptr<FileDataSource> src(FileDataSource::openFileSource(path, log));
    bool ok = false;
    if (src) {
        // WinZipAesEncrypt4 has no monitor parameter, so the source carries it. The count n is not
        // passed on, and a file that cannot be opened leaves ok false.
        src->setProgressMonitor(pm);
        int64_t n = 0;
        ok = WinZipAesEncrypt4(*src, password, mode, out, log, verbose, n);
    }
    if (verbose)
        log.leaveContext();
    return ok;
}
