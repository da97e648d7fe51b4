/*
 * Stores named objects in a fixed array of linked lists and finds them by key. Inserting, looking
 * up and deleting by key go through findItem, which hashes the key to a bucket and walks that list
 * from its newest item. The bucket it reports lets insertion and deletion work on the same list
 * without hashing again. Ownership runs from map to list to item to entry, so dropping an item
 * also deletes its entry. Without a bucket array, lookups find nothing and inserts fail.
 */
#include "netlib/base/HashMap.h"

#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/ZipCRC.h"
#include "netlib/base/Md5.h"

#include <cstring>
#include <new>

void VQ_ListItem::setObject(NamedObject *entry)
{
    // Setting the entry already held must not delete it.
    if (entry == m_entry)
        return;
    delete m_entry;
    m_entry = entry;
}

VQ_List::~VQ_List()
{
    VQ_ListItem *item = m_newest;
    while (item) {
        // Read before the delete, which takes the link with it.
        VQ_ListItem *older = item->m_older;
        delete item;
        item = older;
    }
}

bool VQ_List::appendObject(NamedObject *entry)
{
    // A null entry counts as success and adds no item.
    if (!entry)
        return true;
    auto *item = new (std::nothrow) VQ_ListItem(entry);
    if (!item)
        return false;
    appendItem(item);
    return true;
}

// Takes ownership of an item that is in no list yet, since both its links are overwritten. In an
// empty list it becomes both ends.
void VQ_List::appendItem(VQ_ListItem *item)
{
    if (!item)
        return;
    item->m_older = m_newest;
    item->m_newer = nullptr;
    if (m_newest)
        m_newest->m_newer = item;
    else
        m_oldest = item;
    m_newest = item;
    ++m_count;
}

// The item must belong to this list, which is not checked. A missing neighbour means the item was
// an end, so the end pointer moves instead. Pointers to the item or its entry are invalid
// afterwards.
void VQ_List::removeItem(VQ_ListItem *item)
{
    if (!item || !m_newest)
        return;
    if (item->m_newer)
        item->m_newer->m_older = item->m_older;
    else
        m_newest = item->m_older;
    if (item->m_older)
        item->m_older->m_newer = item->m_newer;
    else
        m_oldest = item->m_newer;
    --m_count;
    delete item;
}

HashMap::HashMap(uint32_t bucketCount) : m_bucketCount(bucketCount ? bucketCount : 100)
{
    m_buckets = new (std::nothrow) VQ_List[m_bucketCount];
    // A count of 0 makes loops over the buckets run zero times; createNew turns this state into a
    // null result.
    if (!m_buckets)
        m_bucketCount = 0;
}

HashMap::~HashMap()
{
    delete[] m_buckets;
}

HashMap *HashMap::createNew(uint32_t bucketCount)
{
    auto *m = new (std::nothrow) HashMap(bucketCount);
    if (m && !m->m_buckets) {
        delete m;
        return nullptr;
    }
    return m;
}

// The modulo needs a non-zero bucket count, so findItem checks for the array before calling this.
uint32_t HashMap::hashFunction(const char *bytes, uint32_t n) const
{
    unsigned char digest[16];
    Md5 md5;
    md5.digestBytes(reinterpret_cast<const unsigned char *>(bytes), n, digest);
    return ZipCRC::getCRC(digest, 16, nullptr) % m_bucketCount;
}

// Sets bucket even when the key is absent, which hashInsertSb relies on to append there. Lengths
// are compared before bytes, so ab does not match abc and memcmp stays within the name.
VQ_ListItem *HashMap::findItem(const char *key, uint32_t n, uint32_t &bucket) const
{
    bucket = 0;
    if (!m_buckets)
        return nullptr;
    bucket = hashFunction(key, n);
    for (VQ_ListItem *it = m_buckets[bucket].newest(); it; it = it->older()) {
        NamedObject *e = it->getObject();
        const StringBuffer *name = e ? e->nameSb() : nullptr;
        if (name && static_cast<uint32_t>(name->getLength()) == n && std::memcmp(name->getString(), key, n) == 0)
            return it;
    }
    return nullptr;
}

NamedObject *HashMap::findEntry(const StringBuffer &key, uint32_t &bucketIndex) const
{
    VQ_ListItem *it = findItem(key.getString(), static_cast<uint32_t>(key.getLength()), bucketIndex);
    return it ? it->getObject() : nullptr;
}

bool HashMap::hashInsertSb(const StringBuffer &key, TesvarnObject *value)
{
    if (!m_buckets)
        return false;
    uint32_t bucket;
    if (NamedObject *e = findEntry(key, bucket)) {
        e->setValue(value);
        return true;
    }
    NamedObject *e = NamedObject::createNew(key.getString(), value);
    if (!e)
        return false;
    if (!m_buckets[bucket].appendObject(e)) {
        // Clears the value before the entry goes: on false it still belongs to the caller, and
        // hashInsertString and hashAddKey then delete theirs.
        e->setValue(nullptr);
        delete e;
        return false;
    }
    return true;
}

bool HashMap::hashInsert(const char *key, TesvarnObject *value)
{
    if (!key)
        return false;
    StringBuffer k(key);
    return hashInsertSb(k, value);
}

// A null value is stored as empty text. A null key stores nothing but returns true, unlike in
// hashInsert.
bool HashMap::hashInsertString(const char *key, const char *value)
{
    StringBuffer *v = StringBuffer::createNewSB(value ? value : "");
    if (!v)
        return false;
    if (!key || !hashInsert(key, v)) {
        delete v;
        return key == nullptr;
    }
    return true;
}

bool HashMap::hashAddKey(const char *key)
{
    if (!key)
        return false;
    // A plain object serves as the value, so hashLookup gives non-null for a key added this way
    // and hashLookupString gives empty text.
    auto *v = new (std::nothrow) TesvarnObject();
    if (!v)
        return false;
    if (!hashInsert(key, v)) {
        delete v;
        return false;
    }
    return true;
}

// Null can mean an absent key or an entry whose value is null; hashContains tells the two apart.
TesvarnObject *HashMap::hashLookup(const char *key) const
{
    if (!key)
        return nullptr;
    uint32_t bucket;
    VQ_ListItem *it = findItem(key, static_cast<uint32_t>(std::strlen(key)), bucket);
    return it && it->getObject() ? it->getObject()->getValue() : nullptr;
}

TesvarnObject *HashMap::hashLookupSb(const StringBuffer &key) const
{
    uint32_t bucket;
    NamedObject *e = findEntry(key, bucket);
    return e ? e->getValue() : nullptr;
}

bool HashMap::hashLookupString(const char *key, StringBuffer &out) const
{
    out.clear();
    if (!key)
        return false;
    uint32_t bucket;
    VQ_ListItem *it = findItem(key, static_cast<uint32_t>(std::strlen(key)), bucket);
    if (!it || !it->getObject())
        return false;
    // The result only says that the key exists; a value of another type leaves out empty.
    if (auto *v = dynamic_cast<StringBuffer *>(it->getObject()->getValue()))
        out.appendSb(*v);
    return true;
}

bool HashMap::hashContains(const char *key) const
{
    if (!key)
        return false;
    uint32_t bucket;
    return findItem(key, static_cast<uint32_t>(std::strlen(key)), bucket) != nullptr;
}

void HashMap::hashDelete(const char *key)
{
    if (!key)
        return;
    uint32_t bucket;
    if (VQ_ListItem *it = findItem(key, static_cast<uint32_t>(std::strlen(key)), bucket))
        m_buckets[bucket].removeItem(it);
}

void HashMap::hashDeleteSb(const StringBuffer &key)
{
    uint32_t bucket;
    if (VQ_ListItem *it = findItem(key.getString(), static_cast<uint32_t>(key.getLength()), bucket))
        m_buckets[bucket].removeItem(it);
}

void HashMap::collectKeysAndValues(ExtPtrArray &keys, ExtPtrArray &values) const
{
    for (uint32_t b = 0; b < m_bucketCount; ++b) {
        for (VQ_ListItem *it = m_buckets[b].newest(); it; it = it->older()) {
            NamedObject *e = it->getObject();
            // Skipped for both arrays, so keys and values stay matched by index.
            if (!e)
                continue;
            keys.appendText(e->getName());
            values.appendPtr(e->getValue());
        }
    }
}
