/*
 * Keeps ints in a malloc block that append enlarges when it is full, while reads and removals
 * check the index against the count.
 */
#include "netlib/base/ExtIntArray.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int kMaxGrowStep = 500000;
constexpr int kMaxCount = 0x7FFFFFFF / static_cast<int>(sizeof(int));
} // namespace

ExtIntArray::ExtIntArray() : ExtIntArray(80, 200) {}

ExtIntArray::ExtIntArray(int capacity, int growStep)
    : m_growStep(growStep <= 0 ? 1 : growStep), m_capacity(capacity <= 0 ? 2 : capacity)
{
    m_items = static_cast<int *>(std::malloc(static_cast<size_t>(m_capacity) * sizeof(int)));
    // Capacity 0 sends the next append into the growth path, which tries the allocation again.
    if (!m_items)
        m_capacity = 0;
}

ExtIntArray::~ExtIntArray()
{
    std::free(m_items);
}

bool ExtIntArray::append(int value)
{
    if (m_count >= m_capacity || !m_items) {
        if (m_count >= kMaxCount)
            return false;
        // Computed in 64 bits so that the sum cannot overflow before it is capped.
        long long newCap = static_cast<long long>(m_capacity) + m_growStep;
        if (newCap <= m_count)
            newCap = static_cast<long long>(m_count) + 1;
        if (newCap > kMaxCount)
            newCap = kMaxCount;
        // The old block is freed only after the copy, so a failed allocation leaves the array
        // unchanged.
        int *grown = static_cast<int *>(std::malloc(static_cast<size_t>(newCap) * sizeof(int)));
        if (!grown)
            return false;
        if (m_count)
            std::memcpy(grown, m_items, static_cast<size_t>(m_count) * sizeof(int));
        std::free(m_items);
        m_items = grown;
        m_capacity = static_cast<int>(newCap);
        // The step follows the capacity: 80 grows by 200 to 280, then by 280 to 560.
        if (m_growStep < kMaxGrowStep)
            m_growStep = m_capacity < kMaxGrowStep ? m_capacity : kMaxGrowStep;
    }
    m_items[m_count++] = value;
    return true;
}

int ExtIntArray::elementAt(int index) const
{
    if (index < 0 || index >= m_count)
        return 0;
    return m_items[index];
}

void ExtIntArray::removeAt(int index)
{
    if (index < 0 || index >= m_count)
        return;
    // The ranges overlap, hence memmove; removing the last element moves nothing.
    std::memmove(m_items + index, m_items + index + 1, static_cast<size_t>(m_count - 1 - index) * sizeof(int));
    --m_count;
}
