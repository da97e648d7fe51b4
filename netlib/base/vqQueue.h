// _vqQueue: first-in first-out queue of object pointers. It never owns the
// objects: popping or destroying the queue drops only its links.
#pragma once

class QueuedObject {
public:
    explicit QueuedObject(void *obj) : m_obj(obj) {}
    void *m_obj;
    QueuedObject *m_next = nullptr;
};

class _vqQueue {
public:
    _vqQueue() = default;
    ~_vqQueue();
    _vqQueue(const _vqQueue &) = delete;
    _vqQueue &operator=(const _vqQueue &) = delete;

    // Nothing is queued when the link cannot be allocated.
    bool push(void *obj);
    void *pop();
    bool hasObjects() const { return m_first != nullptr; }
    void dropHead();

private:
    QueuedObject *m_first = nullptr;
    QueuedObject *m_last = nullptr;
};
