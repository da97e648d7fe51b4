/*
 * Numbers the library's objects and implements the lock and the small owning value classes.
 * StringPair and NamedObject free what they hold when destroyed, so a value given to a NamedObject
 * must not be deleted elsewhere while it is held.
 */
#include "netlib/base/TesvarnObject.h"

#include "netlib/base/StringBuffer.h"

#include <atomic>
#include <new>

namespace {
// Objects are made on many threads at once; an atomic counter keeps that
// free of data races without a lock.
std::atomic<int64_t> g_nextSerial{100};
} // namespace

// fetch_add returns the value before the addition: the first object gets 100, the next 101.
// Relaxed order is enough because only uniqueness matters.
TesvarnObject::TesvarnObject() : m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

// A copy draws its own serial instead of sharing the source's.
TesvarnObject::TesvarnObject(const TesvarnObject &) : TesvarnObject() {}

TesvarnCritSec::~TesvarnCritSec()
{
    m_mutex.lock();
    m_mutex.unlock();
}

TesvarnCritSec *TesvarnCritSec::createNew()
{
    return new (std::nothrow) TesvarnCritSec();
}

static StringBuffer *newSbIfText(const char *text)
{
    // Null and empty text both become null, which getName and getValue turn back into an empty
    // string.
    if (!text || !*text)
        return nullptr;
    return StringBuffer::createNewSB(text);
}

StringPair::StringPair(const char *name, const char *value)
    : m_name(newSbIfText(name)), m_value(newSbIfText(value))
{
}

StringPair::~StringPair()
{
    delete m_name;
    delete m_value;
}

const char *StringPair::getName() const
{
    return m_name ? m_name->getString() : "";
}

const char *StringPair::getValue() const
{
    return m_value ? m_value->getString() : "";
}

NamedObject::NamedObject(const char *name, TesvarnObject *value) : m_value(value)
{
    m_name = StringBuffer::createNewSB(name ? name : "");
    if (m_name)
        m_name->shrinkToFit();
}

NamedObject::~NamedObject()
{
    delete m_value;
    delete m_name;
}

NamedObject *NamedObject::createNew(const char *name, TesvarnObject *value)
{
    NamedObject *o = new (std::nothrow) NamedObject(name, value);
    if (o && !o->m_name) {
        o->m_value = nullptr; // the caller keeps the value on failure
        delete o;
        return nullptr;
    }
    return o;
}

const char *NamedObject::getName() const
{
    return m_name ? m_name->getString() : "";
}

void NamedObject::setValue(TesvarnObject *value)
{
    // Without this test the object would be deleted and then kept.
    if (value == m_value)
        return;
    delete m_value;
    m_value = value;
}
