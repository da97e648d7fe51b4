/*
 * Converts between Shift_JIS bytes and ISO-2022-JP, where escape sequences switch between
 * single-byte text and two-byte characters. Both directions make one pass over the input with a
 * few mode flags, and arithmetic maps ordinary pairs. IBM-extension characters take their own
 * path: ibmCell places them in rows 0x79 to 0x7C on the way out, and the table from
 * getJapaneseTable restores them on the way back. A pair or escape cut off by the end of the input
 * is dropped.
 */
#include "netlib/base/Japanese.h"

#include "netlib/base/ChunkWriter.h"
#include "netlib/base/CodePageData.h"
#include "netlib/base/HashConvert.h"

namespace {

const unsigned char ESC = 0x1B;
using Out = ChunkWriter<DataBuffer, 200>;

// Two JIS rows share one lead byte, and trail bytes from 0x9F up select the even row. For 82 A0, a
// starts at 2 * 0x12 - 1 = 0x23 and becomes 0x24, and b is 0xA0 - 0x7E = 0x22. The other two
// offsets differ by one because 0x7F is not a trail byte.
void sjisToJis(unsigned s1, unsigned s2, unsigned char &j1, unsigned char &j2)
{
    unsigned a = s1 < 0xA0 ? 2 * (s1 - 0x70) - 1 : 2 * (s1 - 0xB0) - 1;
    unsigned b;
    if (s2 >= 0x9F) {
        ++a;
        b = s2 - 0x7E;
    } else {
        b = s2 > 0x7F ? s2 - 0x20 : s2 - 0x1F;
    }
    j1 = static_cast<unsigned char>(a);
    j2 = static_cast<unsigned char>(b);
}

// Inverse of sjisToJis: 24 22 gives lead 0x12 + 0x70 = 0x82 and trail 0x22 + 0x7E = 0xA0. The lead
// jumps from 0x9F at row 0x5E to 0xE0 at row 0x5F, past the bytes used for half-width katakana.
void jisToSjis(unsigned j1, unsigned j2, unsigned char &s1, unsigned char &s2)
{
    s1 = static_cast<unsigned char>((j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0));
    if (j1 & 1)
        s2 = static_cast<unsigned char>(j2 + (j2 <= 0x5F ? 0x1F : 0x20));
    else
        s2 = static_cast<unsigned char>(j2 + 0x7E);
}

// The IBM-extension pair (lead FA-FC) as a cell of rows 0x79-0x7C; false
// when the pair has no cell there.
bool ibmCell(unsigned lead, unsigned t, unsigned char &row, unsigned char &cell)
{
    struct Range {
        unsigned lead, lo, hi, row;
        int delta;
    };
    // FA 5C becomes row 0x79, cell 0x5C - 0x3B = 0x21. The offset changes to -0x3C from trail 0x80
    // because 0x7F is skipped, so 7E and 80 give the neighbouring cells 0x43 and 0x44.
    static const Range kRanges[] = {
        {0xFA, 0x40, 0x49, 0x7C, 0x31},  {0xFA, 0x55, 0x57, 0x7C, 0x27},  {0xFA, 0x5C, 0x7E, 0x79, -0x3B},
        {0xFA, 0x80, 0xBA, 0x79, -0x3C}, {0xFA, 0xBB, 0xFC, 0x7A, -0x9A}, {0xFB, 0x40, 0x5B, 0x7A, 0x23},
        {0xFB, 0x5C, 0x7E, 0x7B, -0x3B}, {0xFB, 0x80, 0xBA, 0x7B, -0x3C}, {0xFB, 0xBB, 0xFC, 0x7C, -0x9A},
        {0xFC, 0x40, 0x4B, 0x7C, 0x23},
    };
    for (const Range &r : kRanges) {
        if (r.lead == lead && t >= r.lo && t <= r.hi) {
            row = static_cast<unsigned char>(r.row);
            cell = static_cast<unsigned char>(static_cast<int>(t) + r.delta);
            return true;
        }
    }
    return false;
}

} // namespace

// Turns a half-width katakana byte into its full-width Shift_JIS code, merging a sound mark that
// follows. bytes[0] must be 0xA1 to 0xDF, since it indexes the table. markUsed tells the caller to
// skip the second byte.
uint16_t Japanese::jisShiftCheck(const unsigned char *bytes, uint32_t n, int &markUsed)
{
    markUsed = 0;
    const unsigned b = bytes[0];
    uint16_t full = kHalfWidthKatakana[b - 0xA1];
    if (n < 2)
        return full;
    const unsigned mark = bytes[1];
    const unsigned trail = full & 0xFF;
    if (mark == 0xDE && ((b >= 0xB6 && b <= 0xC4) || (b >= 0xCA && b <= 0xCE) || b == 0xB3)) {
        markUsed = 1;
        // The voiced form is the next code, so 0x834A becomes 0x834B. 0x8345 lies outside both
        // trail ranges and has its voiced form at 0x8394, hence the separate case.
        if ((trail >= 0x4A && trail <= 0x67) || (trail >= 0x6E && trail <= 0x7A))
            ++full;
        if (full == 0x8345)
            full = 0x8394;
    } else if (mark == 0xDF && b >= 0xCA && b <= 0xCE) {
        markUsed = 1;
        // The semi-voiced form comes two codes after the plain one: 0x836E becomes 0x8370.
        if (trail >= 0x6E && trail <= 0x7A)
            full = static_cast<uint16_t>(full + 2);
    }
    return full;
}

void Japanese::toIso2022Jp(const unsigned char *bytes, uint32_t n, DataBuffer &out)
{
    if (!bytes || n == 0)
        return;
    Out w(out);
    bool jis = false;
    auto enter = [&]() {
        // Escapes are written only on a change of mode, so a run of pairs shares one.
        if (!jis) {
            w.put(ESC);
            w.put('$');
            w.put('B');
            jis = true;
        }
    };
    auto leave = [&]() {
        if (jis) {
            w.put(ESC);
            w.put('(');
            w.put('B');
            jis = false;
        }
    };
    auto putPair = [&](unsigned s1, unsigned s2) {
        unsigned char j1, j2;
        sjisToJis(s1, s2, j1, j2);
        enter();
        w.put(j1);
        w.put(j2);
    };
    uint32_t i = 0;
    while (i < n) {
        const unsigned b = bytes[i];
        // Tested ahead of the last branch, which in two-byte mode would send these pairs through
        // sjisToJis.
        if (b >= 0xFA && b <= 0xFC) {
            if (i + 1 >= n)
                break;
            unsigned char row, cell;
            // A pair outside the extension rows has no form here and is dropped.
            if (ibmCell(b, bytes[i + 1], row, cell)) {
                enter();
                w.put(row);
                w.put(cell);
            }
            i += 2;
        } else if (b == '\r' || b == '\n') {
            // Line ends are written in single-byte mode; fromIso2022Jp resets its mode there too.
            leave();
            w.put(static_cast<unsigned char>(b));
            ++i;
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
            if (i + 1 >= n)
                break;
            const unsigned t = bytes[i + 1];
            if (t >= 0x40 && t <= 0xFC) {
                putPair(b, t);
            } else {
                w.put(static_cast<unsigned char>(b));
                w.put(static_cast<unsigned char>(t));
            }
            i += 2;
        } else if (b >= 0xA1 && b <= 0xDF) {
            int used = 0;
            // The output has no half-width katakana mode, so these become full-width pairs. i
            // moves on by 2 when a sound mark was merged, otherwise by 1.
            const uint16_t full = jisShiftCheck(bytes + i, n - i, used);
            putPair(full >> 8, full & 0xFF);
            i += 1 + static_cast<uint32_t>(used);
        } else if (!jis || b <= 0x80) {
            leave();
            w.put(static_cast<unsigned char>(b));
            ++i;
        } else {
            if (i + 1 >= n)
                break;
            putPair(b, bytes[i + 1]);
            i += 2;
        }
    }
    // The breaks above also lead here, so the output returns to single-byte mode at its end.
    leave();
}

void Japanese::fromIso2022Jp(const unsigned char *bytes, uint32_t n, DataBuffer &out)
{
    if (!bytes || n == 0)
        return;
    Out w(out);
    const unsigned char *ibm = getJapaneseTable();
    bool jis = false, kana = false, shiftOut = false;
    uint32_t i = 0;
    while (i < n) {
        const unsigned b = bytes[i];
        // Tested before the mode branches, since in katakana mode 0x0F would come out as 0x8F.
        // With no shift active it is handled like other bytes.
        if (shiftOut && b == 0x0F) {
            jis = kana = shiftOut = false;
            ++i;
        } else if (b == ESC) {
            if (i + 1 >= n)
                break;
            const unsigned b1 = bytes[i + 1];
            // An unknown escape is skipped without a change of mode: two bytes here, three when
            // only the final byte is not recognised.
            if (b1 != '$' && b1 != '(') {
                i += 2;
                continue;
            }
            if (i + 2 >= n)
                break;
            const unsigned b2 = bytes[i + 2];
            if (b1 == '$' && (b2 == 0x40 || b2 == 'B')) {
                jis = true;
                kana = false;
            } else if (b1 == '(' && (b2 == 'B' || b2 == 'J')) {
                jis = kana = false;
            } else if (b1 == '(' && b2 == 'I') {
                kana = true;
                jis = false;
            }
            i += 3;
        } else if (b == '\r' || b == '\n') {
            // shiftOut stays set, so a later 0x0F is still consumed.
            jis = kana = false;
            w.put(static_cast<unsigned char>(b));
            ++i;
        } else if (jis) {
            if (i + 1 >= n)
                break;
            const unsigned t = bytes[i + 1];
            unsigned char s1 = 0, s2 = 0;
            if (b >= 0x79 && b <= 0x7C && t >= 0x21 && t <= 0x7E) {
                // 7A 22 reads offset 2 * (1 * 94 + 1) = 190, and the last cell, 7C 7E, offset 750
                // of the 752 bytes. Without the table, row 0x79 would compute to lead 0xED instead
                // of its extension code.
                const unsigned char *e = ibm + 2 * ((b - 0x79) * 94 + (t - 0x21));
                s1 = e[0];
                s2 = e[1];
            }
            if (s1 == 0)  // an empty cell of the extension rows
                jisToSjis(b, t, s1, s2);
            w.put(s1);
            w.put(s2);
            i += 2;
        } else if (kana) {
            // Half-width katakana arrive as 7-bit codes in this mode: 0x36 becomes 0xB6.
            w.put(static_cast<unsigned char>(b + 0x80));
            ++i;
        } else if (b == 0x0E) {
            // Enters the same mode as the katakana escape, with shiftOut recording that 0x0F ends
            // it.
            shiftOut = kana = true;
            jis = false;
            ++i;
        } else {
            w.put(static_cast<unsigned char>(b));
            ++i;
        }
    }
}
