// ClsBgTask: the record of one background task of the HTTP facade (a base of
// ClsHttp): the queued operation's number and argument objects, the state
// flags, the results of the last task and its log, and the progress sink
// every facade operation runs through.
//
// Threads: the facade's task thread writes the record while it holds the
// facade's lock. The state flags are atomic so that another thread may poll
// them without waiting for that lock; every other member is read under it.
// An abort asked for from any thread (abortRunningTask) is answered by the
// next abort check of the running operation. The start and end of a task and
// the abort request move under a small lock of their own, so an abort that
// arrives as a task ends is dropped with it and never stops the next
// operation.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/EventHistory.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/Logger.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/base/XString.h"

#include <atomic>
#include <mutex>

// Stands in front of the historian: answers abort checks with true once an
// abort was requested, and otherwise passes every event on.
class TaskProgressEvent : public ProgressEvent {
public:
    explicit TaskProgressEvent(EventHistorian &h) : m_h(h) {}
    void PercentDone(int percent, bool *abort) override;
    void AbortCheck(bool *abort) override;
    void IdleAbortCheck(int v, bool *abort) override;
    bool hasOwnEvents() override { return m_h.hasOwnEvents(); }
    void ProgressInfo(const char *name, const char *value) override { m_h.ProgressInfo(name, value); }
    void SendRate(uint32_t a, uint32_t b) override { m_h.SendRate(a, b); }
    void ReceiveRate(uint32_t a, uint32_t b) override { m_h.ReceiveRate(a, b); }
    void ReadingChunked() override { m_h.ReadingChunked(); }
    void ReceiveBegin() override { m_h.ReceiveBegin(); }
    void ReceiveEnd(int v) override { m_h.ReceiveEnd(v); }
    void SendBegin() override { m_h.SendBegin(); }
    void SendEnd(int v) override { m_h.SendEnd(v); }
    void Redirect(const char *from, const char *to, bool *abort) override;

    std::atomic<bool> m_abort{false};

private:
    EventHistorian &m_h;
};

class ClsBgTask {
public:
    ClsBgTask();
    virtual ~ClsBgTask();
    ClsBgTask(const ClsBgTask &) = delete;
    ClsBgTask &operator=(const ClsBgTask &) = delete;

    void pushArgString(XString &text);
    void pushArgString(const char *utf8);
    void pushArgBytes(const DataBuffer &bytes);
    void pushArgInt(int value);
    void pushArgBool(bool flag);
    void clearArgs() { m_args.removeAllObjects(); }
    TesvarnObject *getArg(int index) const;
    bool getArgBool(int index) const;
    int getArgInt(int index) const;
    XString *getArgString(int index) const;
    DataBuffer *getArgBytes(int index) const;
    // False, with the refusal logged and the current context closed, while a task runs.
    bool checkNotRunning(LogBase &log);

    // Safe from any thread.
    bool isRunning() const { return m_isRunning.load(); }
    bool isFinished() const { return m_isFinished.load(); }
    bool lastSuccess() const { return m_lastSuccess.load(); }
    // Stops the running task at its next abort check; nothing when none runs.
    void abortRunningTask();
    // Unconditional: for an owner about to wait for the task and go away.
    void requestAbort() { m_progress.m_abort.store(true); }

protected:
    // Queued: running, not finished, no abort pending.
    void beginTask();
    // The task ended with ok, or its thread did not start (taskNotStarted);
    // either way an abort asked for it is dropped.
    void endTask(bool ok);
    void taskNotStarted();

    std::mutex m_stateLock;
    std::atomic<bool> m_isRunning{false};
    std::atomic<bool> m_isFinished{true};
    std::atomic<bool> m_lastSuccess{false};
    ExtPtrArray m_args;
    int m_methodId = 0;
    std::atomic<bool> m_useBgThread{false};
    XString m_resultText;
    DataBuffer m_resultBytes;
    int m_resultInt = 0;
    Logger m_taskLog;
    EventHistorian m_historian;
    TaskProgressEvent m_progress{m_historian};
};
