/*
 * Runs deflate, CRC, store, copy, decode and inflate jobs from files, memory or sources into
 * outputs or buffers. Apart from inflating, a job joins one source, one stage and one sink in a
 * DataPipeline, through runOne or, for plain CRC scans, crcRun. Inflating uses no pipeline:
 * InflateState2 pushes its output into a FileDataSink that computes the CRC as the bytes pass.
 * Checksums and totals are read from the stage or sink after the run, so they mean something only
 * when the call returns true. The member m_pm carries progress and abort through these jobs, and
 * bytes found after an inflated stream are kept in m_trailing.
 */
#include "netlib/compress/PipelineHelp.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/DataPipeline.h"
#include "netlib/base/DataSink.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/TesvarnHandle.h"
#include "netlib/compress/DeflateProcessor.h"
#include "netlib/compress/InflateState2.h"
#include "netlib/compress/ZipCrcProcessor.h"
#include "netlib/compress/ZipDecodeProcessor.h"

#include <cstdlib>
#include <exception>
#include <memory>

namespace {

// Size in bytes of the work buffer given to each pipeline stage.
constexpr uint32_t kWorkSize = 60000;
// Files larger than this are inflated in chunks from disk; smaller ones are loaded whole.
constexpr int64_t kStreamAbove = 4000000;

// One source, one stage, one sink: the common run of every pipeline here.
bool runOne(DataSource &src, DataProcessor &stage, DataSink &sink, ProgressMonitor *pm, LogBase &log)
{
    // The stage is fully wired and has its work buffer before the pipeline runs. Source, stage and
    // sink belong to the caller and must outlive this call.
    stage.setSource(&src);
    stage.setSink(&sink);
    if (!stage.allocWorkBuffer(kWorkSize)) {
        log.logOutOfMemory(0, static_cast<int>(kWorkSize));
        return false;
    }
    DataPipeline pipeline;
    if (!pipeline.addProcessor(&stage))
        return false;
    return pipeline.runPipeline(pm, log);
}

// deflateRun serves both sink kinds. The cast yields null for a DataBufferSink, so only a file
// sink can report a failed write here.
bool outputFailed(DataSink &sink)
{
    auto *file = dynamic_cast<FileDataSink *>(&sink);
    return file && file->writeFailed();
}

// Reads an open file the caller keeps.
bool useFile(FileDataSource &src, TesvarnHandle *file, ProgressMonitor *pm)
{
    // A missing or closed handle is refused before the source is touched, so callers can chain the
    // job with && and skip it.
    if (!file || !file->isOpen())
        return false;
    src.setHandleNotOwned(file);
    src.setProgressMonitor(pm);
    return true;
}

// Reads memory; no data and no size reads as empty.
void useMemory(MemoryDataSource &src, const unsigned char *data, uint32_t size, ProgressMonitor *pm)
{
    // Stands in for a null pointer so that the source always gets a real address. It is static
    // because the source still refers to it after this function returns. Callers refuse null data
    // with a nonzero size beforehand, so this byte is paired only with size 0.
    static const unsigned char empty = 0;
    src.initializeMemSource(data ? data : &empty, size, false);
    src.setProgressMonitor(pm);
}

// The inflater writes to the output through a sink that keeps the CRC-32.
void inflateInto(InflateState2 &state, FileDataSink &sink, Output *out, ProgressMonitor *pm)
{
    // The CRC must be switched on before the first byte is written, since the callers read
    // getCrc() once inflating ends. The state uses the caller's sink, which has to stay alive
    // while decoding runs.
    sink.setOutput(out);
    sink.setComputeCrc(true);
    sink.setProgressMonitor(pm);
    state.setSink(&sink);
}

// Shared by crcOfMemory and crcOfSource, so the text also covers a null source.
const char *kNoCrcData = "Cannot scan to find CRC, data is NULL.";
const char *kDamaged = "Inflate failed: the deflate data is damaged or incomplete.";

} // namespace

// Common end of the deflate calls. The four result pointers may each be null; a failed pipeline
// run sets those given to 0.
bool PipelineHelp::deflateRun(DataSource &src, DataSink &sink, int level, bool wantCrc, bool wantAdler,
                              uint32_t *crc, uint32_t *adler, int64_t *compressedSize, int64_t *uncompressedSize,
                              LogBase &log)
{
    DeflateProcessor stage(level, wantCrc, wantAdler);
    // Takes the encryption settings from this object, so they must be set before a deflate call is
    // made.
    stage.copyCryptParams(*this);
    bool ok = runOne(src, stage, sink, m_pm, log);
    if (ok) {
        // Encryption makes the CRC available even if it was not asked for: wantCrc false with
        // m_encrypt true still reports getCrc(), while both false reports 0.
        if (crc)
            *crc = wantCrc || m_encrypt ? stage.getCrc() : 0;
        if (adler)
            *adler = wantAdler ? stage.getAdler32() : 0;
        if (compressedSize)
            *compressedSize = stage.getTotalOut();
        if (uncompressedSize)
            *uncompressedSize = stage.getTotalIn();
        // The pipeline can complete although the output refused data, so the sink is asked as
        // well. The results above are already filled in by then, so callers must go by the return
        // value.
        if (outputFailed(sink))
            ok = false;
    } else {
        if (crc)
            *crc = 0;
        if (adler)
            *adler = 0;
        if (compressedSize)
            *compressedSize = 0;
        if (uncompressedSize)
            *uncompressedSize = 0;
    }
    return ok;
}

bool PipelineHelp::deflateFileToOutput(TesvarnHandle *file, Output *out, int level, bool wantCrc, uint32_t *crc,
                                       int64_t *compressedSize, int64_t *uncompressedSize, LogBase &log)
{
    FileDataSource src;
    // The source is handed on only if useFile accepted the handle. No Adler-32 is computed on this
    // path, hence the false and the null pointer.
    return useFile(src, file, m_pm) &&
           deflateSourceToOutput(&src, out, level, wantCrc, false, crc, nullptr, compressedSize, uncompressedSize, log);
}

bool PipelineHelp::deflateMemoryToOutput(const unsigned char *data, uint32_t size, Output *out, int level,
                                         bool wantCrc, uint32_t *crc, int64_t *compressedSize,
                                         int64_t *uncompressedSize, LogBase &log)
{
    // Null data is an error only with a nonzero size; null with size 0 is compressed as an empty
    // input.
    if (!data && size)
        return false;
    MemoryDataSource src;
    useMemory(src, data, size, m_pm);
    return deflateSourceToOutput(&src, out, level, wantCrc, false, crc, nullptr, compressedSize, uncompressedSize, log);
}

bool PipelineHelp::deflateSourceToOutput(DataSource *src, Output *out, int level, bool wantCrc, bool wantAdler,
                                         uint32_t *crc, uint32_t *adler, int64_t *compressedSize,
                                         int64_t *uncompressedSize, LogBase &log)
{
    if (!src)
        return false;
    // Set here as well because a source passed in from outside has not been given the monitor yet.
    src->setProgressMonitor(m_pm);
    FileDataSink sink;
    sink.setOutput(out);
    return deflateRun(*src, sink, level, wantCrc, wantAdler, crc, adler, compressedSize, uncompressedSize, log);
}

bool PipelineHelp::deflateFileToBuffer(TesvarnHandle *file, DataBuffer *out, int level, bool wantCrc, uint32_t *crc,
                                       int64_t *compressedSize, int64_t *uncompressedSize, LogBase &log)
{
    FileDataSource src;
    // Refused calls leave the result variables untouched, unlike a failed run, which zeroes them.
    if (!out || !useFile(src, file, m_pm))
        return false;
    DataBufferSink sink;
    sink.setOutput(out);
    return deflateRun(src, sink, level, wantCrc, false, crc, nullptr, compressedSize, uncompressedSize, log);
}

bool PipelineHelp::deflateMemoryToBuffer(const unsigned char *data, uint32_t size, DataBuffer *out, int level,
                                         bool wantCrc, uint32_t *crc, int64_t *compressedSize,
                                         int64_t *uncompressedSize, LogBase &log)
{
    // Same rule for empty input as deflateMemoryToOutput, with a missing target buffer refused
    // too.
    if ((!data && size) || !out)
        return false;
    MemoryDataSource src;
    useMemory(src, data, size, m_pm);
    DataBufferSink sink;
    sink.setOutput(out);
    return deflateRun(src, sink, level, wantCrc, false, crc, nullptr, compressedSize, uncompressedSize, log);
}

// Runs a source through a CrcProcessor into a sink that discards the data, leaving only the
// checksum. crc must not be null. lendError is read only when lendBuffer is true, which is why
// crcOfFile can pass null.
bool PipelineHelp::crcRun(DataSource &src, bool lendBuffer, bool copyParams, uint32_t *crc, LogBase &log,
                          const char *lendError)
{
    *crc = 0;
    CrcProcessor stage;
    if (copyParams)
        stage.copyCryptParams(*this);
    NullDataSink sink;
    // Starts empty and frees the buffer on each return path; it stays empty when the stage
    // allocates its own.
    std::unique_ptr<unsigned char, void (*)(void *)> lent(nullptr, std::free);
    stage.setSource(&src);
    stage.setSink(&sink);
    if (lendBuffer) {
        lent.reset(static_cast<unsigned char *>(allocNoThrow(kWorkSize)));
        if (!lent) {
            log.logError(lendError);
            return false;
        }
        stage.setWorkBuffer(lent.get(), kWorkSize);
    } else if (!stage.allocWorkBuffer(kWorkSize)) {
        return false;
    }
    DataPipeline pipeline;
    pipeline.addProcessor(&stage);
    const bool ok = pipeline.runPipeline(m_pm, log);
    *crc = ok ? stage.getCrc() : 0;
    return ok;
}

bool PipelineHelp::crcOfMemory(const unsigned char *data, uint32_t size, uint32_t *crc, LogBase &log)
{
    // Null is refused whatever the size, unlike the deflate calls, which accept null with size 0.
    if (!data) {
        log.logError(kNoCrcData);
        return false;
    }
    MemoryDataSource src;
    src.initializeMemSource(data, size, false);
    // The source is given no monitor here; crcRun still passes m_pm to the pipeline.
    return crcRun(src, true, true, crc, log, "Failed to allocated temp buf (1)");
}

bool PipelineHelp::crcOfSource(DataSource *src, uint32_t *crc, LogBase &log)
{
    if (!src) {
        log.logError(kNoCrcData);
        return false;
    }
    // Differs from the memory scan only in the source and in the number in the allocation message,
    // which tells the two apart in a log.
    return crcRun(*src, true, true, crc, log, "Failed to allocated temp buf (2)");
}

bool PipelineHelp::crcOfFile(TesvarnHandle *file, uint32_t *crc, LogBase &log)
{
    if (!file || !file->isOpen()) {
        log.logError("Failed to scan for CRC, file handle is not open.");
        return false;
    }
    FileDataSource src;
    src.setHandleNotOwned(file);
    // Lets the stage allocate its own buffer and does not copy the encryption settings to it, in
    // contrast to the memory and source scans.
    if (!crcRun(src, false, false, crc, log, nullptr)) {
        log.logError("Data pipeline did not complete!");
        return false;
    }
    return true;
}

bool PipelineHelp::decodeSourceToOutput(DataSource *src, PwdProtect *decrypter, Output *out, LogBase &log)
{
    if (!src)
        return false;
    ZipDecodeProcessor stage;
    stage.setDecrypter(decrypter);
    FileDataSink sink;
    sink.setOutput(out);
    // Success needs both a completed pipeline and a sink without write errors; the sink is asked
    // only if the run succeeded.
    return runOne(*src, stage, sink, m_pm, log) && !sink.writeFailed();
}

bool PipelineHelp::decodeMemoryToOutput(const unsigned char *data, uint32_t size, PwdProtect *decrypter, Output *out,
                                        LogBase &log)
{
    // An empty input may come with a null pointer; useMemory then supplies an address for it.
    if (!data && size)
        return false;
    MemoryDataSource src;
    useMemory(src, data, size, m_pm);
    return decodeSourceToOutput(&src, decrypter, out, log);
}

bool PipelineHelp::storeFileToOutput(TesvarnHandle *file, Output *out, uint32_t *crc, int64_t *storedSize,
                                     int64_t *inputSize, LogBase &log)
{
    // Leaves the three results unset when the handle is unusable; after this check
    // storeSourceToOutput fills them in.
    if (!file || !file->isOpen())
        return false;
    FileDataSource src;
    src.setHandleNotOwned(file);
    return storeSourceToOutput(&src, out, crc, storedSize, inputSize, log);
}

// Passes data on uncompressed through a ZipCrcProcessor. crc, storedSize and inputSize are written
// without a check, so none may be null.
bool PipelineHelp::storeSourceToOutput(DataSource *srcp, Output *out, uint32_t *crc, int64_t *storedSize,
                                       int64_t *inputSize, LogBase &log)
{
    if (!srcp)
        return false;
    DataSource &src = *srcp;
    src.setProgressMonitor(m_pm);
    ZipCrcProcessor stage;
    stage.copyCryptParams(*this);
    FileDataSink sink;
    sink.setOutput(out);
    // Results are taken from the stage when the run succeeds and are 0 otherwise. Output and input
    // totals are read separately, so callers should not take one for the other.
    bool ok = runOne(src, stage, sink, m_pm, log);
    *crc = ok ? stage.getCrc() : 0;
    *storedSize = ok ? stage.getTotalOut() : 0;
    *inputSize = ok ? stage.getTotalIn() : 0;
    // A write error still fails the call after the results have been set, so they count only with
    // a true return.
    return ok && !sink.writeFailed();
}

bool PipelineHelp::copyFileToOutputWithCrc(TesvarnHandle *file, Output *out, uint32_t *crc, int64_t *count,
                                           LogBase &log)
{
    FileDataSource src;
    // copyRun is reached only with an open handle, so crc and count stay as they were when the
    // file is refused.
    return useFile(src, file, m_pm) && copyRun(src, out, crc, count, log);
}

bool PipelineHelp::copyMemoryToOutputWithCrc(const unsigned char *data, uint32_t size, Output *out, uint32_t *crc,
                                             LogBase &log)
{
    // Null data is refused even with size 0, so an empty copy needs a valid pointer.
    if (!data || !out)
        return false;
    MemoryDataSource src;
    useMemory(src, data, size, m_pm);
    return copyRun(src, out, crc, nullptr, log);
}

// Copies like storeSourceToOutput but with a CrcProcessor, and reports only the input total. count
// may be null, as the memory copy passes it; crc may not.
bool PipelineHelp::copyRun(DataSource &src, Output *out, uint32_t *crc, int64_t *count, LogBase &log)
{
    CrcProcessor stage;
    stage.copyCryptParams(*this);
    FileDataSink sink;
    sink.setOutput(out);
    const bool ok = runOne(src, stage, sink, m_pm, log);
    *crc = ok ? stage.getCrc() : 0;
    if (count)
        *count = ok ? stage.getTotalIn() : 0;
    return ok && !sink.writeFailed();
}

// Replaces what an earlier inflate left: the buffer is cleared first, so the kept bytes never mix
// two runs. The count comes from trailingBytes() and not from n, so the two should not be assumed
// equal.
void PipelineHelp::noteTrailing(const InflateState2 &state)
{
    uint32_t n = 0;
    const unsigned char *p = state.trailingStart(&n);
    m_trailing.clear();
    m_trailing.append(p, n);
    m_trailingCount = state.trailingBytes();
}

bool PipelineHelp::inflateFileToOutput(const char *path, Output *out, uint32_t *crc, LogBase &log)
{
    *crc = 0;
    // Both a null and an empty path are reported as a missing name before any file access.
    if (!path || !*path) {
        log.logError("Inflate failed: no input filename");
        return false;
    }
    InflateState2 state;
    FileDataSink sink;
    inflateInto(state, sink, out, m_pm);
    bool exists = false;
    const int64_t size = FileSys::getFileSize64(path, log, exists);
    bool ok = false;
    try {
        TesvarnHandle h;
        // A file of 4000000 bytes is loaded whole and one of 4000001 is streamed. If a large file
        // cannot be opened here, control falls to the loading branch, whose loadFile then decides.
        if (exists && size > kStreamAbove && FileSys::openHandleForRead(path, h, log)) {
            FileDataSource src;
            src.setHandleNotOwned(&h);
            uint32_t overrun = 0;
            ok = state.inflateFromSource(&src, &overrun, log, false);
            // An abort overrules a successful result, so the caller never gets a CRC for a run the
            // application cancelled.
            if (m_pm && m_pm->isAborted()) {
                log.logError("Inflate aborted by application.");
                ok = false;
            }
            h.closeHandle();
        } else {
            DataBuffer data;
            if (!data.loadFile(path, log))
                return false;
            state.inflateDataB(data.getData(), data.getSize(), log, false);
            // inflateDataB returns nothing, so success is put together from the state: no table
            // error and a finished stream. The second check is skipped after a table error, which
            // keeps the damaged-data message for streams that simply did not end.
            ok = !state.tableError();
            if (ok && !state.isFinished()) {
                log.logError(kDamaged);
                ok = false;
            }
        }
    } catch (const std::exception &) {
        log.logError("Exception occurred while inflating file");
        return false;
    }
    // Comes ahead of the decoder's result, since a refused write fails the call however far
    // decoding got. This return leaves the trailing bytes of the previous run in place.
    if (sink.writeFailed()) {
        log.logError("Inflate failed to write to output file");
        return false;
    }
    // Also runs when inflating failed, so the trailing data belongs to this stream in both cases.
    noteTrailing(state);
    if (ok)
        *crc = sink.getCrc();
    return ok;
}

// Streams from a caller's source. overrun may be null, because inflateDataC checks it before
// writing; crc may not.
bool PipelineHelp::inflateSourceToOutput(DataSource *src, Output *out, LogBase &log, uint32_t *overrun, uint32_t *crc,
                                         bool verbose)
{
    *crc = 0;
    InflateState2 state;
    FileDataSink sink;
    inflateInto(state, sink, out, m_pm);
    bool ok = false;
    try {
        ok = state.inflateFromSource(src, overrun, log, verbose);
        // These checks can only turn success into failure. They run one after another without
        // returning, so one run may log several causes.
        if (state.tableError()) {
            log.logError("Failed to inflate from data source (2)");
            ok = false;
        }
        if (m_pm && m_pm->isAborted()) {
            log.logError("Inflate aborted by application..");
            ok = false;
        }
    } catch (const std::exception &) {
        log.logError("Failed when inflating from data source..");
        ok = false;
    }
    if (sink.writeFailed()) {
        log.logError("Failed to inflate from data source because sink write failed.");
        ok = false;
    }
    // Reached on each path, even after an exception or a failed write, unlike in
    // inflateFileToOutput.
    noteTrailing(state);
    // crc was set to 0 at the start and changes only here, so a failed call always leaves 0.
    if (ok) {
        *crc = sink.getCrc();
        if (verbose)
            log.logDataHex("inflatorOutputCrc", *crc);
    } else if (verbose) {
        log.logError("Inflate failed.");
    }
    return ok;
}

bool PipelineHelp::inflateMemoryToOutput(const unsigned char *data, uint32_t size, Output *out, uint32_t *crc,
                                         LogBase &log)
{
    *crc = 0;
    if (!data) {
        log.logError("No input data");
        return false;
    }
    InflateState2 state;
    FileDataSink sink;
    inflateInto(state, sink, out, m_pm);
    state.inflateDataB(data, size, log, false);
    // Done before the checks, so the trailing bytes are recorded even when one of them fails the
    // call.
    noteTrailing(state);
    if (state.tableError()) {
        log.logError("Internal error in huffman decoding.");
        return false;
    }
    // Asked before isFinished(), because a refused write can also leave the stream unfinished and
    // would then be reported as damaged data.
    if (sink.writeFailed()) {
        log.logError("Sink write failed.");
        return false;
    }
    if (!state.isFinished()) {
        // Damaged or cut-short data is a failure, not a shorter success.
        log.logError(kDamaged);
        return false;
    }
    *crc = sink.getCrc();
    return true;
}
