// The library's growable array of 32-bit ints. Out-of-range reads answer 0,
// out-of-range removals do nothing. Growth doubles up to steps of 500000.
#pragma once

class ExtIntArray {
public:
    ExtIntArray(); // capacity 80, grow step 200
    // capacity <= 0 becomes 2; callers pass a positive grow step.
    ExtIntArray(int capacity, int growStep);
    virtual ~ExtIntArray();
    ExtIntArray(const ExtIntArray &) = delete;
    ExtIntArray &operator=(const ExtIntArray &) = delete;

    bool append(int value);
    int elementAt(int index) const;
    void removeAt(int index);
    int getCount() const { return m_count; }
    int getCapacity() const { return m_capacity; }
    int getGrowStep() const { return m_growStep; }
    void clear() { m_count = 0; }

private:
    int m_growStep;
    int m_capacity;
    int m_count = 0;
    int *m_items = nullptr;
};
