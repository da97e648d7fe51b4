/*
 * Keeps raw pointers packed in one block that grows on demand. The calls that add an element go
 * through incrementSize, which allocates the first slots or moves to a larger block and raises the
 * count; the caller then fills the slot this opened. Removal closes the gap and hands the pointer
 * back, and the block is not shrunk. Elements are deleted only by removeAllObjects, which the
 * destructor runs for an owning array.
 */
#include "netlib/base/ExtPtrArray.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr int kMinSlots = 5;
constexpr int kMaxPtrGrowStep = 100000;
// Slots are addressed by int; the count never passes what an int and size_t hold.
constexpr int kMaxPtrCount = 0x7FFFFFFF / static_cast<int>(sizeof(void *));

void **allocSlots(int n)
{
    if (n <= 0)
        return nullptr;
    return static_cast<void **>(std::calloc(static_cast<size_t>(n), sizeof(void *)));
}
} // namespace

ExtPtrArray::ExtPtrArray() = default;

ExtPtrArray::ExtPtrArray(int capacity, int growStep)
    : m_growStep(growStep <= 0 ? kMinSlots : growStep)
{
    int cap = capacity <= 0 ? kMinSlots : capacity;
    m_items = allocSlots(cap);
    // After a failed allocation the capacity is 0, and the next incrementSize tries again through
    // ensureAllocated.
    m_capacity = m_items ? cap : 0;
}

ExtPtrArray::~ExtPtrArray()
{
    if (m_ownsObjects)
        removeAllObjects();
    std::free(m_items);
}

ExtPtrArray *ExtPtrArray::createNew()
{
    return new (std::nothrow) ExtPtrArray();
}

void ExtPtrArray::ensureAllocated()
{
    if (m_items)
        return;
    m_items = allocSlots(kMinSlots);
    m_capacity = m_items ? kMinSlots : 0;
}

void *ExtPtrArray::slotAt(int index) const
{
    if (index < 0 || index >= m_count || !m_items)
        return nullptr;
    return m_items[index];
}

TesvarnObject *ExtPtrArray::elementAt(int index) const
{
    return static_cast<TesvarnObject *>(slotAt(index));
}

const char *ExtPtrArray::textAt(int index) const
{
    return static_cast<const char *>(slotAt(index));
}

TesvarnObject *ExtPtrArray::lastElement() const
{
    return m_count > 0 ? elementAt(m_count - 1) : nullptr;
}

// After true the new last slot may still hold a pointer left from an earlier removal, so the
// caller must write it at once. After false the count and the elements are as before.
bool ExtPtrArray::incrementSize()
{
    ensureAllocated();
    if (!m_items)
        return false;
    if (m_count == kMaxPtrCount)
        return false;
    int newCount = m_count + 1;
    if (newCount <= m_capacity) {
        m_count = newCount;
        return true;
    }
    // 64-bit so that a capacity near the int limit cannot wrap.
    long long newCap = static_cast<long long>(m_capacity) + m_growStep;
    // Reached with a step of 1: a full array of 4 would get 5 slots for 5 elements, and gets 6
    // instead.
    if (newCap <= newCount)
        newCap = static_cast<long long>(newCount) + 1;
    if (newCap > kMaxPtrCount)
        newCap = kMaxPtrCount;
    void **grown = allocSlots(static_cast<int>(newCap));
    if (!grown)
        return false;
    // The old block is freed only after the copy, so a failed allocation above loses nothing.
    std::memcpy(grown, m_items, static_cast<size_t>(m_count) * sizeof(void *));
    std::free(m_items);
    m_items = grown;
    m_capacity = static_cast<int>(newCap);
    m_count = newCount;
    // The step follows the capacity, so a default array has 5, 10, 20, 40 slots. At 160000 the
    // step is held at 100000, and 260000 comes next.
    if (m_growStep < kMaxPtrGrowStep)
        m_growStep = m_capacity < kMaxPtrGrowStep ? m_capacity : kMaxPtrGrowStep;
    return true;
}

bool ExtPtrArray::appendSlot(void *p)
{
    if (!incrementSize())
        return false;
    m_items[m_count - 1] = p;
    return true;
}

bool ExtPtrArray::appendPtr(TesvarnObject *obj)
{
    return appendSlot(obj);
}

void ExtPtrArray::insertAt(int index, TesvarnObject *obj)
{
    if (index < 0)
        index = 0;
    if (index > m_count)
        index = m_count;
    if (!incrementSize())
        return;
    // The count is already raised: inserting at 1 into 4 elements makes it 5, and 5 - 1 - 1 = 3
    // pointers move up.
    std::memmove(m_items + index + 1, m_items + index,
                 static_cast<size_t>(m_count - 1 - index) * sizeof(void *));
    m_items[index] = obj;
}

void ExtPtrArray::setAt(int index, TesvarnObject *obj)
{
    if (index < 0)
        return;
    // Slots between the old end and index become null. An element already at index is overwritten,
    // not deleted.
    while (m_count <= index) {
        if (!incrementSize())
            return;
        m_items[m_count - 1] = nullptr;
    }
    m_items[index] = obj;
}

// The caller gets the element and must delete it, even when the array owns its objects.
TesvarnObject *ExtPtrArray::removeAt(int index)
{
    if (index < 0 || index >= m_count || !m_items)
        return nullptr;
    auto *obj = static_cast<TesvarnObject *>(m_items[index]);
    std::memmove(m_items + index, m_items + index + 1,
                 static_cast<size_t>(m_count - 1 - index) * sizeof(void *));
    --m_count;
    return obj;
}

TesvarnObject *ExtPtrArray::pop()
{
    return m_count > 0 ? removeAt(m_count - 1) : nullptr;
}

void ExtPtrArray::removeAllObjects()
{
    for (int i = 0; i < m_count; ++i) {
        delete static_cast<TesvarnObject *>(m_items[i]);
        m_items[i] = nullptr;
    }
    m_count = 0;
}

void ExtPtrArray::logStrings(LogBase &log, const char *name) const
{
    for (int i = 0; i < m_count; ++i) {
        auto *sb = at<StringBuffer>(i);
        if (sb)
            log.logData(name, sb->getString());
    }
}
