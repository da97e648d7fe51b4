/*
 * Stores name and value pairs under a lock and relays progress callbacks to an optional wrapped
 * sink. Only percentages and ProgressInfo pairs are recorded, while recording is on, and each is
 * stored before it is forwarded. The other callbacks are just passed on.
 */
#include "netlib/base/EventHistory.h"

#include "netlib/base/StringBuffer.h"

#include <cstdio>
#include <new>

EventHistory::~EventHistory()
{
    CritSecExitor lock(*this);
    m_events.removeAllObjects();
}

void EventHistory::addEvent(const char *name, const char *value)
{
    CritSecExitor lock(*this);
    StringPair *p = new (std::nothrow) StringPair(name, value);
    // The array takes the pair over only when the append succeeds; otherwise it is freed here. An
    // event that finds no memory is lost without a report.
    if (p && !m_events.appendPtr(p))
        delete p;
}

void EventHistory::clearEvents()
{
    CritSecExitor lock(*this);
    m_events.removeAllObjects();
}

int EventHistory::getCount()
{
    CritSecExitor lock(*this);
    return m_events.getCount();
}

bool EventHistory::getEvent(int i, StringBuffer &name, StringBuffer &value)
{
    CritSecExitor lock(*this);
    auto *p = static_cast<StringPair *>(m_events.elementAt(i));
    if (!p)
        return false;
    name.setString(p->getName());
    value.setString(p->getValue());
    return true;
}

void EventHistorian::PercentDone(int percent, bool *abort)
{
    if (m_recording) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", percent);
        m_history.addEvent("PercentDone", buf);
    }
    m_lastPercent = percent;
    // With a sink attached the abort decision is the sink's; the stored answer counts only without
    // one.
    if (m_wrapped)
        m_wrapped->PercentDone(percent, abort);
    else if (abort)
        *abort = m_abortAnswer;
}

void EventHistorian::AbortCheck(bool *abort)
{
    if (m_wrapped)
        m_wrapped->AbortCheck(abort);
    else if (abort)
        *abort = m_abortAnswer;
}

void EventHistorian::IdleAbortCheck(int v, bool *abort)
{
    if (m_wrapped)
        m_wrapped->IdleAbortCheck(v, abort);
    else if (abort)
        *abort = m_abortAnswer;
}

void EventHistorian::ProgressInfo(const char *name, const char *value)
{
    if (m_recording)
        m_history.addEvent(name, value);
    if (m_wrapped)
        m_wrapped->ProgressInfo(name, value);
}

void EventHistorian::Redirect(const char *from, const char *to, bool *abort)
{
    // Without a sink a redirect is let through, even when the stored abort answer is true.
    if (m_wrapped)
        m_wrapped->Redirect(from, to, abort);
    else if (abort)
        *abort = false;
}
