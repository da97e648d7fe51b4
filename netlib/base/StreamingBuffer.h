// A ring buffer of fixed capacity that hands out its stored bytes in place,
// as at most two regions, so pipeline stages pass data on without copying
// it out first. free + used == capacity always.
#pragma once
#include <cstdint>

class StreamingBuffer {
public:
    StreamingBuffer() = default;
    ~StreamingBuffer() { freeBuffer(); }
    StreamingBuffer(const StreamingBuffer &) = delete;
    StreamingBuffer &operator=(const StreamingBuffer &) = delete;

    // Frees any storage; a capacity above 0 gets new storage. False when it cannot be had.
    bool allocate(uint32_t capacity);
    // Stores what fits; answers the count stored.
    uint32_t put(const unsigned char *bytes, uint32_t count);
    void getReadRegions(const unsigned char *&p1, uint32_t &n1, const unsigned char *&p2, uint32_t &n2) const;
    void consume(uint32_t n);
    void freeBuffer();

    uint32_t getCapacity() const { return m_capacity; }
    uint32_t getFree() const { return m_free; }
    uint32_t getUsed() const { return m_used; }

private:
    unsigned char *m_storage = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_free = 0;
    uint32_t m_writePos = 0;
    uint32_t m_used = 0;
    uint32_t m_readPos = 0;
};
