// The library's growable array of object pointers.
//
// Elements are TesvarnObjects (deleted through their virtual destructor) unless
// a holder says otherwise. The array does not own its elements unless told so
// with setOwnsObjects(true); holders normally delete them with
// removeAllObjects() before the array goes. Out-of-range reads answer null.
// Growth doubles the capacity until steps of 100000 slots.
#pragma once

class LogBase;
class TesvarnObject;

class ExtPtrArray {
public:
    ExtPtrArray();
    // Values <= 0 become 5; storage for capacity slots is allocated at once.
    ExtPtrArray(int capacity, int growStep);
    virtual ~ExtPtrArray();
    ExtPtrArray(const ExtPtrArray &) = delete;
    ExtPtrArray &operator=(const ExtPtrArray &) = delete;

    static ExtPtrArray *createNew();

    void setOwnsObjects(bool owns) { m_ownsObjects = owns; }
    bool ownsObjects() const { return m_ownsObjects; }

    int getCount() const { return m_count; }
    int getCapacity() const { return m_capacity; }
    int getGrowStep() const { return m_growStep; }

    void ensureAllocated();
    void *elementAt(int index) const;
    void *lastElement() const;
    bool appendPtr(void *obj);
    void insertAt(int index, void *obj);
    void setAt(int index, void *obj);
    void *removeAt(int index);
    void *pop();
    void removeAllObjects();
    void clearWithoutDeleting() { m_count = 0; }
    // Logs every non-null element, taken as a StringBuffer, under one name.
    void logStrings(LogBase &log, const char *name) const;

    // Typed helpers for the common case of StringBuffer or other objects.
    template <class T> T *at(int index) const { return static_cast<T *>(elementAt(index)); }

private:
    bool incrementSize();

    int m_growStep = 5;
    int m_capacity = 0;
    int m_count = 0;
    void **m_items = nullptr;
    bool m_ownsObjects = false;
};
