// The straight road from a table code page to UTF-8, for the converter's
// most common job (old 8-bit and East Asian texts into UTF-8). The two-step
// road through a whole UTF-16 copy costs three passes and twice the memory;
// this one reads each byte once through a per-page table built on first use
// from the same conversion tables, so its output and its verdict on
// unreadable bytes are those of the two-step road.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

class CodePageUtf8 {
public:
    // The table of a code page, or null when the page takes the two-step road
    // (no table, or mappings the straight road does not reproduce exactly).
    // Tables are built once and shared; safe from several threads.
    static const CodePageUtf8 *forCodePage(int codePage, LogBase &log);

    // Appends the UTF-8 form of the bytes; false when a byte or pair was not
    // in the page (it is dropped) or memory ran out.
    bool convert(const unsigned char *bytes, uint32_t n, DataBuffer &out) const;

    // The length of the longest prefix that converts the same alone as within
    // the whole: after it the rest may be converted separately. 0 when no byte
    // of the buffer ends a character for certain.
    uint32_t independentPrefix(const unsigned char *bytes, uint32_t n) const;

    // Each entry: bit 31 set when the byte or pair is in the page, bits 24-25
    // the UTF-8 length (0 for a character that vanishes, such as NUL), bits
    // 0-23 the UTF-8 bytes, first byte lowest.
    struct Entry {
        uint32_t v = 0;
    };

private:
    CodePageUtf8() = default;
    bool m_doubleByte = false;
    // Bytes 1-127 are ASCII (single-byte pages; EBCDIC pages are not).
    bool m_asciiIdentity = false;
    Entry m_single[256];
    // Two-byte codes, indexed by lead byte * 256 + trail byte (double-byte pages).
    Entry *m_pairs = nullptr;
    // Bytes that are part of no two-byte code: a character always ends there.
    bool m_endsCharacter[256] = {};
};
