/*
 * Keeps the arguments, state flags and abort request of one background task. Arguments are pushed
 * as heap objects and read back by position with a type check. beginTask and then either endTask
 * or taskNotStarted bracket a run, and abortRunningTask sets a flag that the progress sink reports
 * at the operation's next callback with an abort pointer.
 */
#include "netlib/web/ClsBgTask.h"

#include "netlib/base/LogBase.h"

void TaskProgressEvent::PercentDone(int percent, bool *abort)
{
    // The historian answers first and the pending request is added after, so its own answer cannot
    // overwrite the abort. A true it has set is left standing.
    m_h.PercentDone(percent, abort);
    if (abort && m_abort.load())
        *abort = true;
}

void TaskProgressEvent::AbortCheck(bool *abort)
{
    m_h.AbortCheck(abort);
    if (abort && m_abort.load())
        *abort = true;
}

void TaskProgressEvent::IdleAbortCheck(int v, bool *abort)
{
    m_h.IdleAbortCheck(v, abort);
    if (abort && m_abort.load())
        *abort = true;
}

void TaskProgressEvent::Redirect(const char *from, const char *to, bool *abort)
{
    m_h.Redirect(from, to, abort);
    if (abort && m_abort.load())
        *abort = true;
}

// The array owns its elements, which the push methods create with new.
ClsBgTask::ClsBgTask() { m_args.setOwnsObjects(true); }

ClsBgTask::~ClsBgTask() { m_args.removeAllObjects(); }

void ClsBgTask::pushArgString(XString &text)
{
    auto *x = new XString;
    x->copyFrom(text);
    m_args.appendPtr(x);
}

void ClsBgTask::pushArgString(const char *utf8)
{
    auto *x = new XString;
    x->setFromUtf8(utf8 ? utf8 : "");
    m_args.appendPtr(x);
}

void ClsBgTask::pushArgBytes(const DataBuffer &bytes) { m_args.appendPtr(new DataBuffer(bytes)); }
void ClsBgTask::pushArgInt(int value) { m_args.appendPtr(new TesvarnInt(value)); }
// True is stored as -1; getArgBool accepts any non-zero integer as true.
void ClsBgTask::pushArgBool(bool flag) { m_args.appendPtr(new TesvarnInt(flag ? -1 : 0)); }

TesvarnObject *ClsBgTask::getArg(int index) const
{
    if (index < 0 || index >= m_args.getCount())
        return nullptr;
    return m_args.elementAt(index);
}

bool ClsBgTask::getArgBool(int index) const { return getArgInt(index) != 0; }

int ClsBgTask::getArgInt(int index) const
{
    // An index out of range or an argument of another type gives 0, which a caller cannot tell
    // from a stored 0.
    auto *i = dynamic_cast<TesvarnInt *>(getArg(index));
    return i ? i->value() : 0;
}

XString *ClsBgTask::getArgString(int index) const { return dynamic_cast<XString *>(getArg(index)); }
DataBuffer *ClsBgTask::getArgBytes(int index) const { return dynamic_cast<DataBuffer *>(getArg(index)); }

void ClsBgTask::abortRunningTask()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    // Testing and setting under the lock keeps endTask from slipping in between, which would leave
    // a stale abort for the next operation.
    if (m_isRunning.load())
        m_progress.m_abort.store(true);
}

void ClsBgTask::beginTask()
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_progress.m_abort.store(false);
    m_isFinished.store(false);
    m_isRunning.store(true);
}

void ClsBgTask::endTask(bool ok)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_progress.m_abort.store(false);
    // The result is stored before m_isRunning drops, so a thread that polls until the task stops
    // running then reads this task's outcome.
    m_lastSuccess.store(ok);
    m_isFinished.store(true);
    m_isRunning.store(false);
}

void ClsBgTask::taskNotStarted()
{
    // Leaves m_lastSuccess alone, so it still tells of the last task that ended.
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_progress.m_abort.store(false);
    m_isRunning.store(false);
}

bool ClsBgTask::checkNotRunning(LogBase &log)
{
    if (!m_isRunning.load())
        return true;
    log.logError("Cannot do this while background HTTP task on this object instance is running.");
    // Closes the context the caller opened, so on false the caller must return without closing it
    // again.
    log.leaveContext();
    return false;
}
