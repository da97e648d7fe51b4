/*
 * Links are added at m_last and removed at m_first; both are null when the queue is empty.
 */
#include "netlib/base/vqQueue.h"

#include <new>

_vqQueue::~_vqQueue()
{
    while (m_first)
        dropHead();
}

bool _vqQueue::push(void *obj)
{
    auto *link = new (std::nothrow) QueuedObject(obj);
    if (!link)
        return false;
    if (m_last)
        m_last->m_next = link;
    else
        m_first = link;
    m_last = link;
    return true;
}

void *_vqQueue::pop()
{
    if (!m_first)
        return nullptr;
    void *obj = m_first->m_obj;
    dropHead();
    return obj;
}

void _vqQueue::dropHead()
{
    QueuedObject *head = m_first;
    if (!head)
        return;
    m_first = head->m_next;
    // A stale m_last would make the next push write into the deleted link.
    if (!m_first)
        m_last = nullptr;
    delete head;
}
