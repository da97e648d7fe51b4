/*
 * Each direction is one pass over the input with a single flag for the current shift state. In the
 * seven-bit form a Korean character is the EUC-KR byte pair with both top bits removed, so only
 * the codes 0x0E and 0x0F tell it from ASCII.
 */
#include "netlib/base/Korean.h"

#include "netlib/base/ChunkWriter.h"

void Korean::eucKrToIso2022Kr(const unsigned char *bytes, uint32_t n, DataBuffer &out)
{
    if (!bytes || n == 0)
        return;
    ChunkWriter<DataBuffer, 200> w(out);
    // The designator precedes all text, even pure ASCII; empty input returned earlier and writes
    // nothing.
    w.put("\x1B$)C", 4);
    bool shifted = false;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            if (shifted) {
                w.put(0x0F);
                shifted = false;
            }
            w.put(b);
            continue;
        }
        if (i + 1 >= n)
            break;
        if (!shifted) {
            w.put(0x0E);
            shifted = true;
        }
        // EUC-KR B0 A1 goes out as 30 21.
        w.put(static_cast<unsigned char>(b - 0x80));
        w.put(static_cast<unsigned char>(bytes[++i] - 0x80));
    }
}

void Korean::iso2022KrToEucKr(const unsigned char *bytes, uint32_t n, DataBuffer &out)
{
    if (!bytes || n == 0)
        return;
    ChunkWriter<DataBuffer, 200> w(out);
    bool shifted = false;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = bytes[i];
        if (b == 0x1B) {
            if (n - i >= 4 && bytes[i + 1] == '$' && bytes[i + 2] == ')' && bytes[i + 3] == 'C') {
                // With the loop's own increment this skips all four bytes. Any other 0x1B is
                // dropped alone.
                i += 3;
                shifted = false;
            }
        } else if (b == 0x0E) {
            shifted = true;
        } else if (b == 0x0F) {
            shifted = false;
        } else if (shifted) {
            if (i + 1 >= n)
                break;
            w.put(static_cast<unsigned char>(b + 0x80));
            w.put(static_cast<unsigned char>(bytes[++i] + 0x80));
        } else {
            w.put(b);
        }
    }
}
