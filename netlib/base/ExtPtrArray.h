// The library's growable array of object pointers.
//
// Elements are TesvarnObjects, deleted through their virtual destructor. The
// array does not own them unless told so with setOwnsObjects(true); holders
// normally delete them with removeAllObjects() before the array goes.
// Out-of-range reads answer null. Growth doubles the capacity until steps of
// 100000 slots. An array may instead hold borrowed text pointers
// (appendText/textAt); such an array never owns or deletes anything.
//
// Elements go in and come out as TesvarnObject pointers, so that a class
// whose TesvarnObject base is not its first base is still deleted and cast
// back correctly.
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
    TesvarnObject *elementAt(int index) const;
    TesvarnObject *lastElement() const;
    bool appendPtr(TesvarnObject *obj);
    void insertAt(int index, TesvarnObject *obj);
    void setAt(int index, TesvarnObject *obj);
    TesvarnObject *removeAt(int index);
    TesvarnObject *pop();
    bool appendText(const char *text) { return appendSlot(const_cast<char *>(text)); }
    const char *textAt(int index) const;
    void removeAllObjects();
    void clearWithoutDeleting() { m_count = 0; }
    // Logs every non-null element, taken as a StringBuffer, under one name.
    void logStrings(LogBase &log, const char *name) const;

    // The element as the class the holder put in.
    template <class T> T *at(int index) const { return static_cast<T *>(elementAt(index)); }

private:
    bool incrementSize();
    bool appendSlot(void *p);
    void *slotAt(int index) const;

    int m_growStep = 5;
    int m_capacity = 0;
    int m_count = 0;
    void **m_items = nullptr;
    bool m_ownsObjects = false;
};
