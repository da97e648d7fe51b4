// A locked record of progress events, and a progress sink that records the
// events it forwards. Events may be recorded on a background thread while
// the caller reads them.
#pragma once
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/TesvarnObject.h"

class EventHistory : public TesvarnCritSec {
public:
    EventHistory() = default;
    ~EventHistory() override;

    void addEvent(const char *name, const char *value);
    void clearEvents();
    int getCount();
    // Copies event i (name, value) out under the lock; false when out of range.
    bool getEvent(int i, StringBuffer &name, StringBuffer &value);

private:
    ExtPtrArray m_events; // of StringPair
};

class EventHistorian : public ProgressEvent {
public:
    EventHistorian() = default;

    void setRecording(bool on) { m_recording = on; }
    void setAbortAnswer(bool abort) { m_abortAnswer = abort; }
    void setWrapped(ProgressEvent *sink) { m_wrapped = sink; }
    void clearHistory() { m_history.clearEvents(); }
    EventHistory &history() { return m_history; }
    int lastPercent() const { return m_lastPercent; }

    void PercentDone(int percent, bool *abort) override;
    void AbortCheck(bool *abort) override;
    void IdleAbortCheck(int, bool *abort) override;
    bool hasOwnEvents() override { return m_wrapped ? m_wrapped->hasOwnEvents() : false; }
    void ProgressInfo(const char *name, const char *value) override;
    void SendRate(uint32_t a, uint32_t b) override { if (m_wrapped) m_wrapped->SendRate(a, b); }
    void ReceiveRate(uint32_t a, uint32_t b) override { if (m_wrapped) m_wrapped->ReceiveRate(a, b); }
    void ReadingChunked() override { if (m_wrapped) m_wrapped->ReadingChunked(); }
    void ReceiveBegin() override { if (m_wrapped) m_wrapped->ReceiveBegin(); }
    void ReceiveEnd(int v) override { if (m_wrapped) m_wrapped->ReceiveEnd(v); }
    void SendBegin() override { if (m_wrapped) m_wrapped->SendBegin(); }
    void SendEnd(int v) override { if (m_wrapped) m_wrapped->SendEnd(v); }
    void Redirect(const char *from, const char *to, bool *abort) override;

private:
    EventHistory m_history;
    bool m_recording = false;
    bool m_abortAnswer = false;
    ProgressEvent *m_wrapped = nullptr;
    int m_lastPercent = 0;
};
