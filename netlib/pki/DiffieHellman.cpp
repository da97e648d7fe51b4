/*
 * Computes the DSA verification equation and the client's half of a Diffie-Hellman exchange with
 * libtommath. Exchange state lives in counted word arrays owned by the object, while mp_int copies
 * last for one calculation. A group has to be in place first, through setGroup or through setPrime
 * and setGenerator; setting p also rederives q and its mask. generateE then draws the secret x and
 * computes e, and computeK combines that same x with the peer's value into K.
 */
#include "netlib/pki/DiffieHellman.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/pki/PkiRandom.h"

#include <cstring>

namespace {
// RFC 2409 section 6.2 (group 2) and RFC 3526 section 3 (group 14).
const char kGroup2Hex[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";
const char kGroup14Hex[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
    "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
    "15728E5A8AACAA68FFFFFFFFFFFFFFFF";

// Takes upper-case digits in pairs, high nibble first: "C9" gives 12 * 16 + 9 = 201. The 512
// digits of group 14 fill the 256-byte buffer exactly, so a longer constant needs a larger buffer.
WordArrayInt fromHex(const char *hex)
{
    size_t n = std::strlen(hex) / 2;
    unsigned char buf[256];
    for (size_t i = 0; i < n; ++i) {
        auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        buf[i] = static_cast<unsigned char>(nib(hex[2 * i]) * 16 + nib(hex[2 * i + 1]));
    }
    return wordsFromBytes(buf, static_cast<uint32_t>(n));
}

// Each exponent draw lands in range with probability at least 1/2.
constexpr int kMaxDraws = 200;

// Four scratch integers released on every way out of a calculation. When mp_init_multi fails it
// has already released what it set up, so the destructor must then leave them alone.
struct MpScope {
    mp_int v[4];
    bool ok;
    MpScope() { ok = mp_init_multi(&v[0], &v[1], &v[2], &v[3], nullptr) == MP_OKAY; }
    ~MpScope()
    {
        if (ok)
            mp_clear_multi(&v[0], &v[1], &v[2], &v[3], nullptr);
    }
};
} // namespace

DsaKey::DsaKey()
{
    // On failure every integer stays empty (no digits); mp_clear accepts that.
    mp_err rc = mp_init_multi(&g, &q, &p, &x, &y, nullptr);
    (void)rc;
}

DsaKey::~DsaKey()
{
    mp_clear_multi(&g, &q, &p, &x, &y, nullptr);
}

// Computes w = s^-1, u1 = hash * w and u2 = r * w, all mod q, then v = (g^u1 * y^u2 mod p) mod q;
// the signature holds when v equals r. With p = 23, q = 11, g = 4, y = 18, hash 6 and r = s = 5: w
// = 9, u1 = 10, u2 = 1 and v = 16 mod 11 = 5.
bool dsaVerify(const mp_int *r, const mp_int *s, const unsigned char *hash, uint32_t hashLength, const DsaKey &key,
               unsigned char &valid, LogBase &log)
{
    valid = 0;
    if (!hash || hashLength == 0) {
        log.logError("null hash input in DSA verify");
        return false;
    }
    // Both numbers must lie in 1 to q - 1; an s of zero would have no inverse mod q.
    if (!r || !s || mp_iszero(r) || mp_iszero(s) || mp_isneg(r) || mp_isneg(s) || mp_cmp(r, &key.q) != MP_LT ||
        mp_cmp(s, &key.q) != MP_LT) {
        log.logError("Invalid r/s in DSA signature validation");
        return false;
    }
    mp_int w, u1, u2, v, t;
    if (mp_init_multi(&w, &u1, &u2, &v, &t, nullptr) != MP_OKAY)
        return false;
    bool ok = mp_invmod(s, &key.q, &w) == MP_OKAY && mp_from_ubin(&u1, hash, hashLength) == MP_OKAY &&
              mp_mulmod(&u1, &w, &key.q, &u1) == MP_OKAY && mp_mulmod(r, &w, &key.q, &u2) == MP_OKAY &&
              mp_exptmod(&key.g, &u1, &key.p, &v) == MP_OKAY && mp_exptmod(&key.y, &u2, &key.p, &t) == MP_OKAY &&
              mp_mulmod(&v, &t, &key.p, &v) == MP_OKAY && mp_mod(&v, &key.q, &v) == MP_OKAY;
    if (ok && mp_cmp(&v, r) == MP_EQ)
        valid = 1;
    mp_clear_multi(&w, &u1, &u2, &v, &t, nullptr);
    // True says that the inputs were usable, not that the signature matched: a mismatch or failed
    // arithmetic also ends here, with valid still 0.
    return true;
}

void DiffieHellman::clear()
{
    // Element 0 of each array is its word count, so the digits to overwrite begin at element 1.
    for (WordArrayInt *m : {&m_g, &m_p, &m_q, &m_qMask, &m_x, &m_e, &m_K}) {
        if (*m && (*m)[0])
            std::memset(*m + 1, 0, (*m)[0] * sizeof(uint32_t));
        freeWords(*m);
        *m = nullptr;
    }
}

bool DiffieHellman::setGroup(int number)
{
    // Drops x, e and K together with the old group, so generateE must run again before computeK.
    clear();
    m_p = fromHex(number == 14 ? kGroup14Hex : kGroup2Hex);
    unsigned char two = 2;
    m_g = wordsFromBytes(&two, 1);
    deriveSubgroup();
    return true;
}

void DiffieHellman::setPrime(WordArrayInt p)
{
    // Handing back the array already held must not free it, since it stays in use as m_p.
    if (p == m_p)
        return;
    freeWords(m_p);
    m_p = p;
    deriveSubgroup();
}

void DiffieHellman::setGenerator(WordArrayInt g)
{
    if (g == m_g)
        return;
    freeWords(m_g);
    m_g = g;
}

void DiffieHellman::deriveSubgroup()
{
    freeWords(m_q);
    freeWords(m_qMask);
    // For an odd p this equals (p - 1) / 2: p = 23 gives q = 11.
    m_q = m_p ? shiftWordsRight(m_p, 1) : nullptr;
    m_qMask = m_q ? wordsBitMask(m_q) : nullptr;
}

bool DiffieHellman::drawExponent(int bits, WordArrayInt &x)
{
    x = nullptr;
    uint32_t maskBits = wordsBitLength(m_qMask);
    // A size at or above q's bit length is drawn through the mask: the
    // power-of-two draw would always give x >= q there and never end.
    bool viaMask = static_cast<uint32_t>(bits) >= maskBits;
    unsigned char one = 1;
    WordArrayInt lowest = wordsFromBytes(&one, 1);
    for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
        WordArrayInt cand = nullptr;
        DataBuffer rnd;
        if (viaMask) {
            DataBuffer form;
            uint32_t len = wordsToBitCounted(m_qMask, form);
            if (!len || !pkiNonZeroRandomBytes(static_cast<int>(len), rnd))
                break;
            unsigned char *f = form.getData();
            // ANDing can clear mask bits but not add any, so the candidate cannot exceed the mask.
            // The first two bytes stay as wordsToBitCounted wrote them.
            for (uint32_t i = 2; i < len; ++i)
                f[i] &= rnd.getData()[i];
            wordsFromBitCounted(f, len, &cand);
            form.secureClear();
        } else {
            // The bit at position bits stays set and all lower ones are random: bits = 3 gives
            // candidates from 8 to 15.
            cand = wordsPowerOfTwo(static_cast<uint32_t>(bits));
            if (!cand || !pkiNonZeroRandomBytes(bits, rnd)) {
                freeWords(cand);
                break;
            }
            unsigned char cur = 0;
            for (int i = 0; i < bits; ++i) {
                // A fresh byte is read at index i, not i / 8, which is why bits bytes were
                // requested: for 256 bits the loop uses bytes 0, 8, 16 up to 248.
                if (i % 8 == 0)
                    cur = rnd.getData()[i];
                setWordsBit(cand, static_cast<uint32_t>(i), cur & 1);
                cur >>= 1;
            }
        }
        rnd.secureClear();
        if (cand && compareWords(cand, lowest) > 0 && compareWords(cand, m_q) < 0) {
            x = cand;
            break;
        }
        freeWords(cand);
    }
    freeWords(lowest);
    return x != nullptr;
}

bool DiffieHellman::generateE(int bits)
{
    if (bits <= 0 || bits > 10000 || !m_p || !m_g || !m_q)
        return false;
    WordArrayInt x;
    if (!drawExponent(bits, x))
        return false;
    MpScope s;
    if (!s.ok) {
        freeWords(x);
        return false;
    }
    wordsToMpInt(m_g, &s.v[0]);
    wordsToMpInt(x, &s.v[1]);
    wordsToMpInt(m_p, &s.v[2]);
    if (mp_exptmod(&s.v[0], &s.v[1], &s.v[2], &s.v[3]) != MP_OKAY) {
        freeWords(x);
        return false;
    }
    // x and e are replaced together, after the arithmetic has succeeded, so a failed call leaves
    // the earlier pair matching.
    freeWords(m_x);
    m_x = x;
    freeWords(m_e);
    m_e = mpIntToWords(&s.v[3]);
    return true;
}

// With p = 23, g = 2 and x = 5, a peer value f = 18 gives K = 18^5 mod 23 = 3. An f of 22 is -1
// mod p and could yield just 1 or 22, whatever x is.
bool DiffieHellman::computeK(const uint32_t *f)
{
    if (!f || !m_x || !m_p)
        return false;
    MpScope s;
    if (!s.ok)
        return false;
    wordsToMpInt(f, &s.v[0]);
    wordsToMpInt(m_x, &s.v[1]);
    wordsToMpInt(m_p, &s.v[2]);
    // f must lie in (1, p - 1).
    if (mp_cmp_d(&s.v[0], 1) != MP_GT || mp_sub_d(&s.v[2], 1, &s.v[3]) != MP_OKAY || mp_cmp(&s.v[0], &s.v[3]) != MP_LT)
        return false;
    if (mp_exptmod(&s.v[0], &s.v[1], &s.v[2], &s.v[3]) != MP_OKAY)
        return false;
    freeWords(m_K);
    m_K = mpIntToWords(&s.v[3]);
    return true;
}
