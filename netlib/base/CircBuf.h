// A queue of byte chunks in 400 fixed slots, read through a bit cursor; the
// inflater does not use it (its reasons are at InflateState2's input queue).
// window() always points at 4 readable bytes (inside the current chunk, or
// stitched into a small staging area near a chunk edge); bitOffset() counts
// the bits (0..15) already used of the first 16.
//
// What callers must know:
// - A chunk shorter than 4 bytes waits in the write slot and is extended by
//   the next append; it is not readable before that.
// - The caller keeps fewer than 400 chunks queued: nothing checks it, and a
//   write slot that comes round to the read slot makes the queue look empty.
// - Every append copies its bytes into the slot's own storage.
#pragma once
#include <cstdint>

class CircBuf {
public:
    static constexpr int kSlots = 400;

    CircBuf();
    ~CircBuf();
    CircBuf(const CircBuf &) = delete;
    CircBuf &operator=(const CircBuf &) = delete;

    // False only when memory for the chunk cannot be had.
    bool appendChunk(const unsigned char *bytes, uint32_t length);
    void startChunk(int slot);
    // Moves the cursor n bits on (n at most 16); false when the queued input
    // does not hold them.
    bool consumeBits(uint32_t n);
    bool hasAtLeast(uint32_t n, uint32_t &available) const;
    bool hasAtLeastN(uint32_t n) const
    {
        uint32_t a;
        return hasAtLeast(n, a);
    }
    void reset();

    const unsigned char *window() const { return m_window; }
    uint32_t bitOffset() const { return m_bitOffset; }
    // The 32 bits at the cursor's window, little-endian.
    uint32_t peekWord() const;
    bool isEmpty() const { return m_readSlot == m_writeSlot; }

private:
    void freeAll();
    void refreshWindow();
    static int next(int slot) { return slot + 1 == kSlots ? 0 : slot + 1; }

    uint32_t m_capacity[kSlots];
    uint32_t m_length[kSlots];
    unsigned char *m_block[kSlots];
    unsigned char m_staging[4];
    int m_readSlot = 0;
    uint32_t m_readOffset = 0;
    int m_writeSlot = 0;
    const unsigned char *m_window = nullptr;
    uint32_t m_bitOffset = 0;
};
