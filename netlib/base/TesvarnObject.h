// Root classes of the component library's objects.
//
// Every library object derives from TesvarnObject and is deleted through its
// virtual destructor; containers rely on nothing else. TesvarnCritSec is the
// library's lock (recursive for the owning thread). The small value objects
// here (TesvarnInt, StringPair, NamedObject) are what the hash map and the
// containers hold.
#pragma once
#include <cstdint>
#include <mutex>

class StringBuffer;

class TesvarnObject {
public:
    TesvarnObject();
    virtual ~TesvarnObject() = default;
    TesvarnObject(const TesvarnObject &);
    TesvarnObject &operator=(const TesvarnObject &) { return *this; }

    int64_t serialNumber() const { return m_serial; }

private:
    int64_t m_serial;
};

// A lock that the owning thread may take again. The destructor takes and
// releases it once so that a holder still inside finishes first.
class TesvarnCritSec {
public:
    TesvarnCritSec() = default;
    virtual ~TesvarnCritSec();
    TesvarnCritSec(const TesvarnCritSec &) = delete;
    TesvarnCritSec &operator=(const TesvarnCritSec &) = delete;

    static TesvarnCritSec *createNew();
    void enterCriticalSection() { m_mutex.lock(); }
    void leaveCriticalSection() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds the lock of a TesvarnCritSec for one scope.
class CritSecExitor {
public:
    explicit CritSecExitor(TesvarnCritSec &cs) : m_cs(cs) { m_cs.enterCriticalSection(); }
    ~CritSecExitor() { m_cs.leaveCriticalSection(); }
    CritSecExitor(const CritSecExitor &) = delete;
    CritSecExitor &operator=(const CritSecExitor &) = delete;

private:
    TesvarnCritSec &m_cs;
};

// Value object of maps that count or number things.
class TesvarnInt : public TesvarnObject {
public:
    explicit TesvarnInt(int v) : m_value(v) {}
    int value() const { return m_value; }
    void setValue(int v) { m_value = v; }

private:
    int m_value;
};

class StringConsumer {
public:
    virtual ~StringConsumer() = default;
    virtual void consumeString(const char *) {}
};

// A name and a value, each held only when it was given non-empty.
class StringPair : public TesvarnObject {
public:
    StringPair(const char *name, const char *value);
    ~StringPair() override;
    StringPair(const StringPair &) = delete;
    StringPair &operator=(const StringPair &) = delete;

    const char *getName() const;
    const char *getValue() const;
    StringBuffer *nameSb() const { return m_name; }
    StringBuffer *valueSb() const { return m_value; }

private:
    StringBuffer *m_name = nullptr;
    StringBuffer *m_value = nullptr;
};

// A named, owned object: the entry of a hash-map bucket.
class NamedObject : public TesvarnObject {
public:
    NamedObject(const char *name, TesvarnObject *value);
    ~NamedObject() override;
    NamedObject(const NamedObject &) = delete;
    NamedObject &operator=(const NamedObject &) = delete;

    // Null when memory runs out.
    static NamedObject *createNew(const char *name, TesvarnObject *value);

    const char *getName() const;
    StringBuffer *nameSb() const { return m_name; }
    TesvarnObject *getValue() const { return m_value; }
    // Deletes the old value unless it is the same object.
    void setValue(TesvarnObject *value);

private:
    StringBuffer *m_name = nullptr;
    TesvarnObject *m_value = nullptr;
};
