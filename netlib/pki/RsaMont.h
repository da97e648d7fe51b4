// The RSA operations' arithmetic: modular exponentiation by Montgomery
// multiplication with a fixed 5-bit window (on 64-bit words, or on 52-bit
// limbs with AVX512-IFMA, where the two CRT halves run interleaved), the
// private operation through the Chinese remainder theorem with blinding, and
// a check of its result before it leaves.
//
// What callers must know:
// - Moduli must be odd and at most 8192 bits; for anything else these
//   answer "not handled" and the caller uses libtommath's general routine.
//   The IFMA engine takes moduli up to 4158 bits; larger ones use the words.
// - The private operation's window walk and table reads do not depend on
//   the exponent's bits, and its input is blinded by a random factor (kept per
//   thread and key, renewed by squaring, replaced every 32 uses), so its time
//   says nothing about the key.
// - The per-modulus constants and blinding factors are cached per thread for
//   the last few keys; only the choice of implementation is the process's.
#pragma once
#include <tommath.h>

#include <cstddef>

class RsaKey;

class DataBuffer;

enum class MontResult { Done, NotHandled, Failed };

// The word arithmetic's implementations: portable C++ on 64-bit words, the
// same words with mulx and the adcx/adox carry chains, and 52-bit limbs on
// AVX512-IFMA. The fastest the processor runs is chosen at start;
// montUsePath picks another for the whole process (benches and tests compare
// them) and refuses one the processor lacks.
enum class MontPath { Portable, Adx, Ifma };
bool montPathAvailable(MontPath path);
MontPath montPathInUse();
bool montUsePath(MontPath path);

// Big-endian bytes to and from an integer in linear time (libtommath's own
// conversions shift the whole number once per byte). out gets the bytes
// without leading zeros (nothing for zero), appended.
bool mpFromBytes(const unsigned char *bytes, size_t n, mp_int &out);
bool mpToBytes(const mp_int &m, DataBuffer &out);

// y = x^e mod m (x < m).
MontResult montExptMod(const mp_int &x, const mp_int &e, const mp_int &m, mp_int &y);
// y = x^d mod n by CRT with blinding, verified by y^e mod n == x.
MontResult rsaPrivateOp(const mp_int &x, RsaKey &key, mp_int &y);
