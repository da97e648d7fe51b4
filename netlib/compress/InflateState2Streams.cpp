// The front ends of the inflate engine over the library's sinks, sources and outputs.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/DataSink.h"
#include "netlib/base/DataSource.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/compress/InflateState2.h"

#include <cstdlib>
#include <exception>

namespace {

// Passes window bytes to a DataSink: only when it takes them all; notes an
// abort reported by the sink's progress monitor (the source front end stops on it).
class SinkTaker : public InflateWindowOut {
public:
    // watchAbort chooses whether an abort seen by the sink stops the run: inflateBuffer passes
    // false, inflateDataC passes true.
    SinkTaker(DataSink *sink, LogBase &log, bool watchAbort) : m_sink(sink), m_log(log), m_watchAbort(watchAbort) {}
    bool takeBytes(const unsigned char *data, uint32_t n) override
    {
        // Without a sink each block of output is refused, so false here means the same as a sink
        // that cannot take the bytes.
        if (!m_sink)
            return false;
        uint32_t capacity = 0;
        // The room is asked for before anything is written, so a block is never split: with a
        // capacity of 100 and n of 101 nothing reaches the sink.
        if (!m_sink->getSinkCapacity(capacity) || capacity < n)
            return false;
        if (!m_sink->putSinkData(data, n, m_log))
            return false;
        // The abort is looked at only after the put succeeded, so the bytes of this call have
        // already gone to the sink when false is returned.
        if (m_watchAbort && m_sink->isAborted()) {
            aborted = true;
            return false;
        }
        return true;
    }
    // Tells an abort from a plain refusal, since takeBytes returns false for both. Once set it
    // stays set for the life of the taker, and inflateDataC reads it to choose its location code.
    bool aborted = false;

private:
    DataSink *m_sink;
    LogBase &m_log;
    bool m_watchAbort;
};

// Hands window bytes straight to an Output for the incremental calls. Unlike SinkTaker it asks for
// no capacity and watches for no abort.
class OutputTaker : public InflateWindowOut {
public:
    OutputTaker(Output *out, LogBase &log) : m_out(out), m_log(log) {}
    bool takeBytes(const unsigned char *data, uint32_t n) override
    {
        // A null output counts as a refused write, and any result other than 1 counts as a
        // failure.
        return m_out && m_out->writeBytes(data, n, 1, m_log) == 1;
    }

private:
    Output *m_out;
    LogBase &m_log;
};

// The most bytes asked of a source in one refill.
constexpr uint32_t kSourceChunk = 4000000;

} // namespace

// Returns nothing, so the caller learns the outcome from the state and the sink; PipelineHelp asks
// tableError(), isFinished() and writeFailed() afterwards.
void InflateState2::inflateDataB(const unsigned char *data, uint32_t size, LogBase &log, bool verbose)
{
    if (!data)
        return;
    if (verbose)
        log.enterContext("inflateDataB", true);
    // Catching here also makes sure that the context entered above is left again when decoding
    // throws.
    try {
        inflateBuffer(data, size, log, verbose);
    } catch (const std::exception &) {
        // Decoding ends here; the caller judges by its sink.
    }
    if (verbose)
        log.leaveContext();
}

void InflateState2::inflateBuffer(const unsigned char *data, uint32_t size, LogBase &log, bool verbose)
{
    if (verbose)
        log.logInfo("inflateDataB");
    // Empty input leaves before the decoder is touched, so the state is not marked as finished by
    // this call.
    if (!data || size == 0) {
        if (verbose)
            log.logInfo("No data to inflate.");
        return;
    }
    SinkTaker taker(m_sink, log, false);
    // The stop reason serves only the verbose log below; a quiet run drops it.
    const InflateStop stop = inflateWholeTo(data, size, taker);
    if (!verbose)
        return;
    log.logDataLong("m_state", m_state);
    if (stop == InflateStop::EndBfinal)
        log.logInfo("return_1");
    else if (stop == InflateStop::EndBtype)
        log.logInfo("return_2");
    else if (stop == InflateStop::BadBlockType) {
        log.logDataLong("inflateBuffer_blockType", 3);
        log.logInfo("return_3");
    }
}

// Owns the read buffer and the log context around inflateDataC, and turns its location code into
// log messages. The source must not be null for success, but a null one is reported as an ordinary
// failure.
bool InflateState2::inflateFromSource(DataSource *source, uint32_t *overrun, LogBase &log, bool verbose)
{
    // The buffer is larger than a refill: 4004000 bytes are allocated while getNextChunk is asked
    // for at most 4000000.
    auto *inBuf = static_cast<unsigned char *>(std::malloc(kSourceChunk + 4000));
    if (!inBuf) {
        log.logOutOfMemory(1220, kSourceChunk + 4000);
        return false;
    }
    if (verbose)
        log.enterContext("inflator", true);
    // Both live outside the try block so that the handler can still log how far the decoder had
    // come.
    int location = 0;
    int marker = 0;
    bool ok = false;
    try {
        ok = inflateDataC(source, inBuf, &location, &marker, overrun, log, verbose);
        if (verbose) {
            log.logDataLong("returnedFromLoc", location);
            log.logDataLong("progressMarker", marker);
        }
        if (!ok) {
            log.logError("Inflate from data source failed.");
            log.logDataLong("InflateErrorCode", location);
            // This is the code inflateDataC stores when the taker saw an abort; the two places
            // must keep the same number.
            if (location == 67812)
                log.logError("Inflate aborted by application event callback.");
        }
    } catch (const std::exception &) {
        ok = false;
        log.logError("Internal error occurred when inflating from data source.");
        log.logDataLong("progressMarker", marker);
    }
    if (verbose)
        log.leaveContext();
    std::free(inBuf);
    return ok;
}

// Alternates between refilling inBuf and decoding it until the stream is done or cannot go on.
// inBuf must hold at least kSourceChunk bytes.
bool InflateState2::inflateDataC(DataSource *source, unsigned char *inBuf, int *location, int *progressMarker,
                                 uint32_t *overrun, LogBase &log, bool verbose)
{
    if (verbose)
        log.logInfo("inflateDataC");
    // Flags left by an earlier run are cleared first, because callers read tableError() after this
    // returns.
    m_tableError = false;
    m_storedWaits = false;
    *location = 0;
    *progressMarker = 0;
    if (overrun)
        *overrun = 0;
    if (!source) {
        *location = sourceLocation(InflateStop::EndBfinal, false);
        return false;
    }
    SinkTaker taker(m_sink, log, true);
    // The step texts go to the log for this call only.
    struct StepLog {
        // A reference to m_stepLog itself, so the destructor clears the member on each return and
        // on an exception. Otherwise the state would keep a pointer to a log that may be gone
        // after the call.
        LogBase *&slot;
        ~StepLog() { slot = nullptr; }
    } stepLog{m_stepLog};
    if (verbose)
        m_stepLog = &log;
    bool sourceEnded = false;
    for (;;) {
        uint32_t got = 0;
        if (!sourceEnded) {
            // A refill in the middle of a block's data is the emergency one:
            // the input ran out before the block did.
            if (verbose)
                log.logInfo(m_state == 11 || m_state == 12 ? "Emergency refill..." : "Refilling source buffer...");
            // A failed or empty read does not return at once: decode still runs on whatever got
            // says, even 0 bytes, and its stop reason decides the result.
            const bool ok = source->getNextChunk(inBuf, kSourceChunk, got, log);
            // A source that fails, or has nothing more, has ended; a short
            // read alone does not say so (sockets deliver what they have).
            if (!ok || got == 0 || source->endOfStream())
                sourceEnded = true;
        }
        const unsigned char *in = inBuf;
        const unsigned char *end = inBuf + got;
        const InflateStop stop = decode(in, end, taker);
        // Runs for each chunk before the stop reason is judged, so success and failure both leave
        // with the input position noted.
        noteInput(inBuf, in, end);
        m_lastStop = stop;
        *progressMarker = m_state;
        if (verbose)
            log.logDataLong("m_state", m_state);
        if (stop == InflateStop::Done) {
            if (verbose)
                log.logInfo("Finished because state = -1 and lastBlock bit is set.");
            // Done means the decoder has finished, not that all output has been delivered. Success
            // needs this last flush, and a refusal here becomes 67812 for an abort or 47
            // otherwise.
            if (!flushPending(taker)) {
                *location = taker.aborted ? 67812 : 47;
                return false;
            }
            if (overrun)
                *overrun = static_cast<uint32_t>(m_trailing);
            if (verbose) {
                log.logDataLong("nSrcBuf", static_cast<int32_t>(got));
                log.logDataInt64("numConsumed", static_cast<int64_t>(bytesConsumed()));
                log.logDataInt64("dsOverrun", static_cast<int64_t>(m_trailing));
            }
            *location = 50;
            return true;
        }
        // The only way round the loop again. A 10000000-byte source that fills each request is
        // read as 4000000, 4000000 and 2000000 bytes; once sourceEnded is set, running out of
        // input is an error.
        if (isEndOfInput(stop) && !sourceEnded)
            continue;
        // location keeps the 0 set at the top, and inflateSourceToOutput asks tableError()
        // separately.
        if (stop == InflateStop::TableInternal)
            return false;
        // Must come before sourceLocation, since the stop reason alone does not say that the
        // refusal was an abort.
        if (taker.aborted) {
            *location = 67812;
            return false;
        }
        if (verbose && stop == InflateStop::BadBlockType)
            log.logDataLong("unexpectedBlockType", 3);
        *location = sourceLocation(stop, m_lastFixed);
        return false;
    }
}

// Wraps the output in a taker that lives for this call only and leaves the decoding to
// inflateIncrementalTo.
bool InflateState2::inflateIncremental(const unsigned char *data, uint32_t size, bool final, Output *output,
                                       bool *finished, LogBase &log, int *code, uint32_t minimum)
{
    OutputTaker taker(output, log);
    return inflateIncrementalTo(data, size, final, taker, finished, code, minimum);
}

bool InflateState2::inflateChunk(const DataBuffer &input, bool final, Output *output, bool *finished, LogBase &log,
                                 int *code)
{
    // Same path as inflateIncremental, with the minimum fixed at 4096.
    return inflateIncremental(input.getData(), input.getSize(), final, output, finished, log, code, 4096);
}
