// HashMap: the library's string-keyed table. The bucket count is fixed at
// construction (no rehashing); a key's bucket is the CRC-32 of the MD5 digest
// of its bytes, modulo the bucket count. Keys compare exactly. The map owns its
// entries and their values. No lock: a holder shared between threads guards
// it itself.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>

class ExtPtrArray;
class StringBuffer;

// One link of a bucket's doubly linked list; owns its entry.
class VQ_ListItem {
public:
    explicit VQ_ListItem(NamedObject *entry) : m_entry(entry) {}
    ~VQ_ListItem() { delete m_entry; }
    VQ_ListItem(const VQ_ListItem &) = delete;
    VQ_ListItem &operator=(const VQ_ListItem &) = delete;

    NamedObject *getObject() const { return m_entry; }
    void setObject(NamedObject *entry);
    VQ_ListItem *older() const { return m_older; }
    VQ_ListItem *newer() const { return m_newer; }

private:
    friend class VQ_List;
    NamedObject *m_entry;
    VQ_ListItem *m_older = nullptr;
    VQ_ListItem *m_newer = nullptr;
};

// Appends at the newest end; walks from the newest toward the oldest.
class VQ_List {
public:
    VQ_List() = default;
    ~VQ_List();
    VQ_List(const VQ_List &) = delete;
    VQ_List &operator=(const VQ_List &) = delete;

    // False when the item cannot be allocated (the entry is then not taken).
    bool appendObject(NamedObject *entry);
    void appendItem(VQ_ListItem *item);
    void removeItem(VQ_ListItem *item);
    VQ_ListItem *newest() const { return m_newest; }
    VQ_ListItem *oldest() const { return m_oldest; }
    int count() const { return m_count; }

private:
    int m_count = 0;
    VQ_ListItem *m_newest = nullptr;
    VQ_ListItem *m_oldest = nullptr;
};

class HashMap {
public:
    explicit HashMap(uint32_t bucketCount = 100); // 0 becomes 100
    virtual ~HashMap();
    HashMap(const HashMap &) = delete;
    HashMap &operator=(const HashMap &) = delete;

    // Null when memory runs out (also for the bucket array).
    static HashMap *createNew(uint32_t bucketCount);

    uint32_t bucketCount() const { return m_bucketCount; }
    bool hashInsert(const char *key, TesvarnObject *value);
    bool hashInsertSb(const StringBuffer &key, TesvarnObject *value);
    bool hashInsertString(const char *key, const char *value);
    bool hashAddKey(const char *key);
    TesvarnObject *hashLookup(const char *key) const;
    TesvarnObject *hashLookupSb(const StringBuffer &key) const;
    bool hashLookupString(const char *key, StringBuffer &out) const;
    bool hashContains(const char *key) const;
    NamedObject *findEntry(const StringBuffer &key, uint32_t &bucketIndex) const;
    void hashDelete(const char *key);
    void hashDeleteSb(const StringBuffer &key);
    // Borrowed key text pointers and value pointers, bucket by bucket.
    void collectKeysAndValues(ExtPtrArray &keys, ExtPtrArray &values) const;

    uint32_t hashFunction(const char *bytes, uint32_t n) const;

private:
    VQ_ListItem *findItem(const char *key, uint32_t n, uint32_t &bucket) const;

    uint32_t m_bucketCount;
    VQ_List *m_buckets;
};
