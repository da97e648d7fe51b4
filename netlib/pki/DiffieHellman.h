// DSA signature verification (ssh-dss host keys) and the client side of a
// Diffie-Hellman exchange (Oakley groups 2 and 14, or a group the server
// sends). Both run on the caller's thread; nothing is shared.
#pragma once
#include "netlib/pki/WordArrayInt.h"

#include <tommath.h>

class LogBase;

// The transport's ssh-dss public key: verification reads g, q, p and y.
struct DsaKey {
    DsaKey();
    ~DsaKey();
    DsaKey(const DsaKey &) = delete;
    DsaKey &operator=(const DsaKey &) = delete;
    mp_int g, q, p, x, y;
};

// valid = 1 exactly when (r, s) is a signature of hash under key. False, with
// an error in the log, when the input is unusable.
bool dsaVerify(const mp_int *r, const mp_int *s, const unsigned char *hash, uint32_t hashLength, const DsaKey &key,
               unsigned char &valid, LogBase &log);

class DiffieHellman {
public:
    DiffieHellman() = default;
    ~DiffieHellman() { clear(); }
    DiffieHellman(const DiffieHellman &) = delete;
    DiffieHellman &operator=(const DiffieHellman &) = delete;

    // 14: the 2048-bit MODP group; any other number the 1024-bit one. g = 2.
    bool setGroup(int number);
    // Take ownership of the server's prime or generator.
    void setPrime(WordArrayInt p);
    void setGenerator(WordArrayInt g);
    // Draws x with 1 < x < q and computes e = g^x mod p. False, nothing
    // changed, for bits 0 or above 10000, without a group, or when no
    // exponent could be drawn within a bounded number of tries.
    bool generateE(int bits);
    // K = f^x mod p. False, K unchanged, unless 1 < f < p - 1: a peer value
    // outside that range forces a known shared secret.
    bool computeK(const uint32_t *f);
    void deriveSubgroup();
    void clear();

    const uint32_t *g() const { return m_g; }
    const uint32_t *p() const { return m_p; }
    const uint32_t *q() const { return m_q; }
    const uint32_t *qMask() const { return m_qMask; }
    const uint32_t *x() const { return m_x; }
    const uint32_t *e() const { return m_e; }
    const uint32_t *K() const { return m_K; }

private:
    bool drawExponent(int bits, WordArrayInt &x);

    WordArrayInt m_g = nullptr;
    WordArrayInt m_p = nullptr;
    WordArrayInt m_q = nullptr;
    WordArrayInt m_qMask = nullptr;
    WordArrayInt m_x = nullptr;
    WordArrayInt m_e = nullptr;
    WordArrayInt m_K = nullptr;
};
