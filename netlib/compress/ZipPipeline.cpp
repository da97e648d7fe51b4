/*
 * Converts one zip entry from its source form to its destination form, decrypting, inflating,
 * deflating and encrypting as the settings ask. convert takes off AES, then the traditional
 * password, and then picks a route by whether source and destination are compressed. The source is
 * a stream (m_src), a file (m_srcIsFile) or memory (m_srcMem), and intermediate steps replace it
 * with their result, so the source fields and flags must always describe the data as they now
 * stand. Temporary files made on the way belong to this object while m_srcOwnTemp is set.
 */
#include "netlib/compress/ZipPipeline.h"

#include "netlib/base/DataSource.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/OutputFile.h"
#include "netlib/base/TesvarnHandle.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/compress/PipelineHelp.h"
#include "netlib/compress/WinZipAes.h"
#include "netlib/compress/ZipCipher.h"

#include <memory>

namespace {

// Runs a route inside a log context of its name when verbose, and logs its
// error on failure.
template <typename F>
bool runRoute(LogBase &log, bool verbose, const char *name, const char *error, F &&route)
{
    if (verbose)
        log.enterContext(name, true);
    const bool ok = route();
    if (!ok)
        log.logError(error);
    if (verbose)
        log.leaveContext();
    return ok;
}

// WinZip AES strength from a key length in bits.
int aesStrength(int keyBits) { return keyBits == 192 ? 2 : keyBits == 256 ? 3 : 1; }

// Files at least this large are compressed through a temporary file before encryption.
constexpr int64_t kSmallFile = 6000000;
// 134,217,728 bytes. In-memory sources of at least this size are compressed through a temporary
// file as well.
constexpr uint32_t kLargeMemory = 1u << 27;

} // namespace

ZipPipeline::ZipPipeline() = default;

// Catches a temporary file that is still the source, as after a convert that returned early
// because decryption failed partway. There is no caller's log here, hence LogNull.
ZipPipeline::~ZipPipeline()
{
    LogNull quiet;
    deleteOwnTemp(quiet);
}

// The pointer is kept and not deleted here, so the stream must outlive the conversion. While it is
// set, the routes prefer it to a file.
void ZipPipeline::setSourceStream(DataSource *src)
{
    m_src = src;
}

// Leaves m_src alone: a stream set earlier still comes before these bytes in nearly every route.
void ZipPipeline::setSourceMemory(const unsigned char *data, uint32_t length)
{
    m_srcMem.clear();
    m_srcMem.ensureCapacity(length + 4);
    m_srcMem.append(data, length);
    m_srcIsFile = false;
}

// A null or empty path turns the file source off, and the routes then fall back to m_srcMem.
void ZipPipeline::setSourceFile(const char *path)
{
    m_srcPath.setString(path ? path : "");
    m_srcIsFile = path && *path;
}

// Marks the source as traditionally encrypted. The password field is shared with setSourceAes, so
// the later of the two calls decides its value.
void ZipPipeline::setSourcePassword(const char *password)
{
    m_srcPassword.setString(password ? password : "");
    m_srcPwdProt = true;
}

// Method 4 means WinZip AES and is read by decryptWzAes; other values are passed on as the cipher
// type of the zipCipher functions.
void ZipPipeline::setSourceAes(int method, int keyBits, const char *password)
{
    m_srcAes = true;
    m_srcAesMethod = method;
    m_srcKeyBits = keyBits;
    m_srcPassword.secureClear();
    m_srcPassword.setString(password ? password : "");
}

// checkPwdHeader compares the encryption header against these values, so they must be set before
// convert when the source is traditionally encrypted.
void ZipPipeline::setEntryCheck(uint32_t crc, uint32_t dosTime, bool hasDataDescriptor)
{
    m_entryCrc = crc;
    m_entryDosTime = dosTime;
    m_hasDataDescriptor = hasDataDescriptor;
}

// Copies the destination's encryption settings into the helper. Routes whose output must stay
// unencrypted set m_encrypt to 0 afterwards; done before this call, that would be overwritten.
void ZipPipeline::prepareHelp(PipelineHelp &ph)
{
    ph.copyCryptParams(*this);
    ph.m_pm = m_pm;
}

void ZipPipeline::keepTrailing(const PipelineHelp &ph)
{
    m_trailing.clear();
    m_trailing.appendDb(ph.trailingBytes());
    m_trailingCount = ph.trailingCount();
}

// Gives a pointer that is not null even for an empty buffer. The byte behind it is not data:
// callers pass m_srcMem.getSize(), then 0, as the length.
const unsigned char *ZipPipeline::srcMemData() const
{
    static const unsigned char empty = 0;
    return m_srcMem.getSize() ? m_srcMem.getData() : &empty;
}

bool ZipPipeline::openSourceFile(TesvarnHandle &h, const char *error, LogBase &log)
{
    if (FileSys::openHandleForRead(m_srcPath.getString(), h, log))
        return true;
    log.logError(error);
    return false;
}

bool ZipPipeline::getTempFilePath(StringBuffer &path, LogBase &log)
{
    path.clear();
    if (m_tempDir.getLength() > 0)
        return FileSys::getTempFilenameUtf8("vqZ.dat", m_tempDir.getString(), path, log);
    return FileSys::getTempFilenameSb("vqZ.dat", path, log);
}

// Deletes only a file this object made; a file named by the caller has m_srcOwnTemp false and
// stays. Clearing the flag makes repeated calls harmless. m_srcPath and m_srcIsFile keep their
// values, so code that carries on must set the new source itself.
void ZipPipeline::deleteOwnTemp(LogBase &log)
{
    if (m_srcOwnTemp && m_srcPath.getLength() > 0) {
        if (m_verbose)
            log.logData("deletingTempFile", m_srcPath.getString());
        FileSys::deleteFile(m_srcPath.getString(), log);
    }
    m_srcOwnTemp = false;
}

// The old temporary file goes first, because m_srcPath is the only record of it. path must
// therefore name a different file. Stream and memory are cleared so that the routes reach their
// file branch.
void ZipPipeline::useTempAsSource(const StringBuffer &path, LogBase &log)
{
    deleteOwnTemp(log);
    m_srcPath.setString(path.getString());
    m_srcIsFile = true;
    m_srcOwnTemp = true;
    m_src = nullptr;
    m_srcMem.clear();
}

// Runs the layers from the outside in: AES, traditional password, then the compression route. The
// crc pointer may be null. callerId is only logged.
bool ZipPipeline::convert(uint32_t *crc, LogBase &log, int callerId, bool verbose)
{
    m_verbose = verbose;
    m_overrun = 0;
    if (verbose) {
        log.logDataLong("zipStreamingPipeline", callerId);
        log.logDataLong("m_srcAes", m_srcAes ? 1 : 0);
        log.logDataLong("m_srcAesAlgorithm", m_srcAesMethod);
    }
    // Read now, because decryptWzAes clears m_srcAes and the choice of route below still needs to
    // know.
    const bool wasWzAes = m_srcAes && m_srcAesMethod == 4;
    if (!decryptAesSource(log)) {
        log.logError("AES decryption failed.");
        return false;
    }
    // Method 0 is stored data, whatever the caller's flag says. This has to come before
    // passwordDecode, which inflates a source that is marked as compressed.
    if (m_actualMethod == 0)
        m_srcIsCompressed = false;
    if (!passwordDecode(log)) {
        log.logError("Password decode failed (Zip 2.0 legacy encryption).");
        return false;
    }
    if (verbose) {
        log.logDataLong("srcIsCompressed", m_srcIsCompressed ? 1 : 0);
        log.logDataLong("destIsCompressed", m_destIsCompressed ? 1 : 0);
        log.logDataLong("originallyWinZipAesEncrypted", wasWzAes ? 1 : 0);
        log.logDataLong("actualCompressionMethod", m_actualMethod);
    }
    bool ok;
    // decryptWzAes leaves the entry's deflate data in memory. They are inflated here and deflated
    // anew by the next route rather than copied. Empty memory has nothing to inflate and goes
    // straight on.
    if (m_srcIsCompressed && m_destIsCompressed && wasWzAes) {
        if (m_actualMethod != 0 && m_srcMem.getSize() != 0) {
            if (!inflateToTemp("InflateToTemp8", log)) {
                log.logDataLong("calledFrom", callerId);
                log.logError("Failed to inflate WinZip AES encrypted data to temp");
                deleteOwnTemp(log);
                return false;
            }
        }
        ok = runRoute(log, verbose, "u2c_1", "Uncompressed to compressed failed. (after WinZip AES decryption)",
                      [&] { return uncompressedToCompressed(crc, log); });
    } else if (m_srcIsCompressed && m_destIsCompressed)
        ok = runRoute(log, verbose, "c2c", "Compressed to compressed failed.",
                      [&] { return compressedToCompressed(crc, log); });
    else if (m_srcIsCompressed)
        ok = runRoute(log, verbose, "c2u", "Compressed to uncompressed failed.",
                      [&] { return compressedToUncompressed(crc, log); });
    else if (!m_destIsCompressed)
        ok = runRoute(log, verbose, "u2u", "Uncompressed to uncompressed failed.",
                      [&] { return uncompressedToUncompressed(crc, log); });
    else
        ok = runRoute(log, verbose, "u2c_2", "Uncompressed to compressed failed.",
                      [&] { return uncompressedToCompressed(crc, log); });
    deleteOwnTemp(log);
    return ok;
}

bool ZipPipeline::compressedToUncompressed(uint32_t *crc, LogBase &log)
{
    if (m_verbose)
        log.logInfo("Compressed to uncompressed (c_to_u)");
    return inflateToDest(crc, log);
}

// Tries stream, file and memory in that order. An empty memory source counts as success with CRC
// 0. Only the stream branch fills m_overrun, and *crc is written only on success.
bool ZipPipeline::inflateToDest(uint32_t *crc, LogBase &log)
{
    if (!m_dest) {
        log.logError("No dest out for inflate.");
        return false;
    }
    PipelineHelp ph;
    prepareHelp(ph);
    uint32_t c = 0;
    bool ok;
    if (m_src) {
        if (m_verbose)
            log.logInfo("inflating from a data source");
        ok = ph.inflateSourceToOutput(m_src, m_dest, log, &m_overrun, &c, m_verbose);
        if (!ok)
            log.logError("Inflate from data source failed.");
    } else if (m_srcIsFile) {
        if (m_verbose) {
            log.logInfo("inflating from a file");
            log.logData("fromFile", m_srcPath.getString());
        }
        ok = ph.inflateFileToOutput(m_srcPath.getString(), m_dest, &c, log);
        if (!ok)
            log.logError("Inflate from file source failed.");
    } else if (m_srcMem.getSize() == 0) {
        if (m_verbose)
            log.logInfo("compressed source is empty.");
        ok = true;
    } else {
        if (m_verbose)
            log.logInfo("inflating from in-memory compressed data");
        ok = ph.inflateMemoryToOutput(m_srcMem.getData(), m_srcMem.getSize(), m_dest, &c, log);
        if (!ok)
            log.logError("Inflate from memory source failed.");
    }
    keepTrailing(ph);
    if (ok && crc)
        *crc = c;
    return ok;
}

// Inflates the current source into a temporary file, which then becomes the source, marked as
// uncompressed. On failure the new file is deleted and the old source stays in place. The CRC is
// dropped, so a caller that needs one must get it from a later step.
bool ZipPipeline::inflateToTemp(const char *context, LogBase &log)
{
    LogContextExitor ctx(log, context);
    StringBuffer tmp;
    if (!getTempFilePath(tmp, log)) {
        log.logError("Failed to get temp file for inflating");
        return false;
    }
    if (m_verbose)
        log.logData("inflateToTempFilename", tmp.getString());
    bool opened = false;
    OutputFile out(tmp.getString(), 1, opened, log);
    if (!opened) {
        log.logError("Failed to create temporary output file");
        log.logData("filename", tmp.getString());
        return false;
    }
    PipelineHelp ph;
    prepareHelp(ph);
    uint32_t c = 0;
    bool ok;
    if (m_src) {
        log.logInfo("Inflating from data source.");
        ok = ph.inflateSourceToOutput(m_src, &out, log, &m_overrun, &c, false);
        if (!ok)
            log.logError("Failed to inflate from data source to temp file");
    } else if (m_srcIsFile) {
        log.logInfo("Inflating from source file.");
        ok = ph.inflateFileToOutput(m_srcPath.getString(), &out, &c, log);
        if (!ok) {
            log.logError("Failed to inflate from file to temp file");
            log.logData("srcFilename", m_srcPath.getString());
        }
    } else {
        log.logInfo("Inflating from memory.");
        log.logDataLong("srcDataSize", static_cast<int32_t>(m_srcMem.getSize()));
        // Empty memory skips the inflater and leaves an empty file, which is a valid uncompressed
        // source.
        ok = m_srcMem.getSize() == 0 ||
             ph.inflateMemoryToOutput(m_srcMem.getData(), m_srcMem.getSize(), &out, &c, log);
        if (!ok)
            log.logError("Failed to inflate from data buffer to temp file");
    }
    // Closed before the file is deleted or read again, both of which go by its path.
    out.closeFile();
    if (!ok) {
        FileSys::deleteFile(tmp.getString(), log);
        return false;
    }
    useTempAsSource(tmp, log);
    m_srcIsCompressed = false;
    if (m_verbose)
        log.logData("newSrcFilename", tmp.getString());
    return true;
}

bool ZipPipeline::streamToDest(uint32_t *crc, LogBase &log)
{
    if (!m_dest) {
        log.logError("No dest output.");
        return false;
    }
    PipelineHelp ph;
    prepareHelp(ph);
    // This route only copies; without the reset the helper would carry the destination's
    // encryption settings.
    ph.m_encrypt = 0;
    uint32_t c = 0;
    int64_t count = 0;
    bool ok;
    if (m_src) {
        if (m_verbose)
            log.logInfo("streamToDest from data source...");
        // Only the difference is this entry's: if 12 bytes were consumed before the copy and 1,012
        // after it, the count is 1,000. This branch computes no CRC and leaves *crc untouched.
        const int64_t before = m_src->getNumBytesConsumed();
        ok = m_src->copyToOutput(*m_dest, m_pm, log);
        count = m_src->getNumBytesConsumed() - before;
        if (m_verbose)
            log.logDataInt64("dsByteCount", count);
    } else if (m_srcIsFile) {
        if (m_verbose)
            log.logInfo("streamToDest from file...");
        TesvarnHandle h;
        if (!openSourceFile(h, "Failed to open file for reading (4)", log))
            return false;
        ok = ph.copyFileToOutputWithCrc(&h, m_dest, &c, &count, log);
        if (ok && crc)
            *crc = c;
    } else {
        if (m_verbose)
            log.logInfo("streamToDest from memory...");
        ok = ph.copyMemoryToOutputWithCrc(srcMemData(), m_srcMem.getSize(), m_dest, &c, log);
        count = m_srcMem.getSize();
        if (ok && crc)
            *crc = c;
    }
    // Nothing changes on the way, so bytes in and bytes out are the same number.
    m_count1 = m_count2 = count;
    return ok;
}

// Deflates with encryption switched off, for plain entries and for data that aesEncryptSource has
// already encrypted. In the second case the caller passes a null crc, as the CRC would be that of
// the ciphertext.
bool ZipPipeline::compress64(uint32_t *crc, LogBase &log)
{
    if (!m_dest) {
        log.logError("No dest output for compress64");
        return false;
    }
    PipelineHelp ph;
    prepareHelp(ph);
    ph.m_encrypt = 0;
    uint32_t c = 0;
    const bool ok = deflateToDest(ph, true, &c, log);
    if (ok && crc)
        *crc = c;
    return ok;
}

// With memoryFirst, bytes in m_srcMem win over a stream; with a stream set, the file branch is not
// taken, so the call ends in the memory branch. Without it a stream comes first. m_count2 receives
// the bytes written and m_count1 the bytes read.
bool ZipPipeline::deflateToDest(PipelineHelp &ph, bool memoryFirst, uint32_t *crc, LogBase &log)
{
    if (m_src && !(memoryFirst && m_srcMem.getSize() != 0)) {
        uint32_t adler = 0;
        return ph.deflateSourceToOutput(m_src, m_dest, m_level, true, false, crc, &adler, &m_count2, &m_count1, log);
    }
    if (m_srcIsFile && !m_src) {
        TesvarnHandle h;
        if (!openSourceFile(h, "Failed to open file for reading (5)", log))
            return false;
        return ph.deflateFileToOutput(&h, m_dest, m_level, true, crc, &m_count2, &m_count1, log);
    }
    return ph.deflateMemoryToOutput(m_srcMem.getData(), m_srcMem.getSize(), m_dest, m_level, true, crc, &m_count2,
                                    &m_count1, log);
}

// Computes the CRC in a pass of its own. Traditional encryption writes its header before the data
// and that header depends on the CRC, so the CRC must be known before the first byte goes out.
bool ZipPipeline::scanCrc(PipelineHelp &ph, uint32_t *crc, const char *fileError, const char *memError,
                          LogBase &log)
{
    if (m_src) {
        if (m_verbose)
            log.logInfo("Need to scan from a data source...");
        if (!ph.crcOfSource(m_src, crc, log)) {
            log.logError("No data source for scanning to find CRC.");
            return false;
        }
        if (m_verbose) {
            log.logInfo("Found CRC from data source.");
            log.logDataHex("crc", *crc);
        }
        // The scan has used up the stream, and the pass that writes the data starts again from the
        // beginning. The source must therefore be one that can rewind.
        m_src->rewind();
        return true;
    }
    if (m_srcIsFile) {
        TesvarnHandle h;
        if (!FileSys::openHandleForRead(m_srcPath.getString(), h, log) || !ph.crcOfFile(&h, crc, log)) {
            log.logError(fileError);
            return false;
        }
        if (m_verbose)
            log.logDataHex("foundCrc", *crc);
        return true;
    }
    if (!ph.crcOfMemory(srcMemData(), m_srcMem.getSize(), crc, log)) {
        log.logError(memError);
        return false;
    }
    return true;
}

// Reads the source twice: scanCrc first, then deflate and encrypt together. prepareHelp has copied
// the encryption settings, and here they stay on.
bool ZipPipeline::compressToDestPwd64(uint32_t *crc, LogBase &log)
{
    LogContextExitor ctx(log, "CompressToDestPwd64");
    if (!m_dest) {
        log.logError("No dest output for compress PWD.");
        return false;
    }
    PipelineHelp ph;
    prepareHelp(ph);
    uint32_t c = 0;
    if (!scanCrc(ph, &c, "Failed to compute CRC for password-protected Zip (1)",
                 "Failed to compute CRC for password-protected Zip (2)", log))
        return false;
    ph.m_headerCrc = c;
    uint32_t out = 0;
    // The CRC from this pass goes into out and is dropped; the caller gets the scanned one, which
    // is also the one in the encryption header.
    const bool ok = deflateToDest(ph, false, &out, log);
    if (m_verbose && ok && m_src)
        log.logInfo("deflateSourceToOutput_64_success");
    if (m_verbose) {
        log.logDataInt64("outputByteCount", m_count2);
        log.logDataInt64("inputByteCount", m_count1);
        if (ok)
            log.logInfo("compressToDestPwd64_success");
    }
    if (ok && crc)
        *crc = c;
    return ok;
}

// The stored counterpart of compressToDestPwd64: the same CRC pass first, then the bytes are
// encrypted without being deflated.
bool ZipPipeline::copyPwd(uint32_t *crc, LogBase &log)
{
    if (!m_dest) {
        log.logError("No dest output for copy PWD");
        return false;
    }
    PipelineHelp ph;
    prepareHelp(ph);
    uint32_t c = 0;
    if (!scanCrc(ph, &c, "Failed to compute CRC for password-protected Zip (3)",
                 "Failed to compute CRC for password-protected Zip (4)", log))
        return false;
    ph.m_headerCrc = c;
    uint32_t out = 0;
    bool ok;
    if (m_src) {
        ok = ph.storeSourceToOutput(m_src, m_dest, &out, &m_count2, &m_count1, log);
    } else if (m_srcIsFile) {
        TesvarnHandle h;
        if (!openSourceFile(h, "Failed to open file for reading (7)", log))
            return false;
        ok = ph.storeFileToOutput(&h, m_dest, &out, &m_count2, &m_count1, log);
    } else {
        // Stored, as the route's name says (not deflated).
        MemoryDataSource mem;
        // Wrapping the memory as a source lets it share the storing path of the stream branch.
        mem.initializeMemSource(srcMemData(), m_srcMem.getSize(), false);
        ok = ph.storeSourceToOutput(&mem, m_dest, &out, &m_count2, &m_count1, log);
    }
    if (ok && crc)
        *crc = c;
    return ok;
}

// AES needs the data deflated first, since ciphertext hardly compresses. Traditional encryption
// works on the deflated bytes as they are written and needs no intermediate result.
bool ZipPipeline::uncompressedToCompressed(uint32_t *crc, LogBase &log)
{
    if (m_verbose)
        log.logInfo("Uncompressed to compressed (u_to_c)");
    if (destWantsAes()) {
        if (m_verbose)
            log.logInfo("Will need to encrypt, but compression comes first...");
        {
            LogContextExitor ctx(log, "compressToTemp");
            if (!compressToTemp(crc, log)) {
                log.logError("Failed to compress to temp for encryption.");
                return false;
            }
            log.logDataInt64("outputByteCount", m_count2);
        }
        if (m_cryptKind == 4) {
            if (m_verbose)
                log.logInfo("WinZip compatible AES Encrypting...");
            LogContextExitor ctx(log, "WzAesEncryptSource");
            // aesEncryptToDest sets m_count1 to the size of its own input, the deflated data. If
            // 1,000 bytes deflate to 400, AES-256 adds 28 (salt 16, verifier 2, code 10): m_count2
            // is 428 and m_count1 is put back to 1,000.
            const int64_t plainCount = m_count1;
            const bool ok = aesEncryptToDest(log);
            m_count1 = plainCount;
            log.logDataInt64("wzAesOutputByteCount", m_count2);
            return ok;
        }
        const int64_t plainCount = m_count1;
        // Here the encrypted data are deflated once more: 1,000 bytes that deflate to 390 are
        // padded and encrypted to 400, and those 400 go through compress64. decryptAesSource
        // undoes these layers in reverse. The null crc keeps the plain data's CRC from
        // compressToTemp, and m_count1 returns from 400 to 1,000.
        if (!aesEncryptSource(log) || !compress64(nullptr, log))
            return false;
        m_count1 = plainCount;
        return true;
    }
    if (destTraditional()) {
        if (m_verbose)
            log.logInfo("Password protecting...");
        return compressToDestPwd64(crc, log);
    }
    if (m_verbose)
        log.logInfo("Compressing...");
    return compress64(crc, log);
}

bool ZipPipeline::uncompressedToUncompressed(uint32_t *crc, LogBase &log)
{
    if (m_verbose)
        log.logInfo("Uncompressed to uncompressed (u_to_u)");
    if (destWantsAes()) {
        PipelineHelp ph;
        prepareHelp(ph);
        uint32_t c = 0;
        // The CRC must be taken from the plain data now: aesEncryptToDest reports none, and in the
        // other branch streamToDest sees only ciphertext.
        if (!scanCrc(ph, &c, "Failed to compute CRC for password-protected Zip (3)",
                     "Failed to compute CRC for password-protected Zip (4)", log))
            return false;
        if (crc)
            *crc = c;
        if (m_cryptKind == 4)
            return aesEncryptToDest(log);
        return aesEncryptSource(log) && streamToDest(nullptr, log);
    }
    if (destTraditional())
        return copyPwd(crc, log);
    return streamToDest(crc, log);
}

// Without destination encryption the deflate data are copied as they are. Otherwise they are
// inflated to a temporary file and sent through uncompressedToCompressed, which finds the plain
// data's CRC and count on the way.
bool ZipPipeline::compressedToCompressed(uint32_t *crc, LogBase &log)
{
    if (m_verbose)
        log.logInfo("Compressed to compressed (c_to_c)");
    if (destWantsAes() && m_cryptKind == 4) {
        // The WinZip AES case takes a stream or memory only, and a file source is refused before
        // any temporary file is made.
        if (m_srcIsFile && !m_src) {
            log.logError("Internal Error: source should not be a file (24)");
            return false;
        }
        if (!m_dest) {
            log.logError("Internal Error: dest output is NULL (25)");
            return false;
        }
        if (!inflateToTemp("InflateToTemp5", log))
            return false;
        return uncompressedToCompressed(crc, log);
    }
    if (destWantsAes()) {
        if (!inflateToTemp("InflateToTemp6", log))
            return false;
        return uncompressedToCompressed(crc, log);
    }
    if (destTraditional()) {
        if (!inflateToTemp("InflateToTemp7", log))
            return false;
        return uncompressedToCompressed(crc, log);
    }
    return streamToDest(crc, log);
}

// Expects the 12-byte encryption header at the start of m_srcMem; a source that exists only as a
// file fails here. initKeys has to run before checkHeader, and the check moves the keys on past
// the header, so m_pwd is then ready for the first byte of entry data.
bool ZipPipeline::checkPwdHeader(LogBase &log)
{
    if (m_srcMem.getSize() < 12) {
        if (m_srcIsFile)
            log.logError("Source is password-protected, but not in memory");
        else if (m_srcMem.getSize() == 0)
            log.logError("No src data for decoding...");
        else
            log.logError("Source is password-protected, but less than 12 bytes");
        return false;
    }
    m_pwd.setPassword(m_srcPassword.getString());
    m_pwd.initKeys(log);
    return m_pwd.checkHeader(m_srcMem.getData(), m_entryDosTime, m_entryCrc, m_hasDataDescriptor, log);
}

// Takes off the traditional encryption into a temporary file that becomes the source. Does nothing
// and succeeds if the source is not password-protected.
bool ZipPipeline::passwordDecode(LogBase &log)
{
    LogContextExitor ctx(log, "passwordDecode");
    if (m_verbose)
        log.logDataLong("m_srcPwdProt", m_srcPwdProt ? 1 : 0);
    if (!m_srcPwdProt) {
        if (m_verbose)
            log.logInfo("Not password protected.");
        return true;
    }
    if (m_src) {
        // The header is read off the stream and put where checkPwdHeader looks for it. The stream
        // then stands at the first data byte, while a memory source is decoded from offset 12
        // below.
        unsigned char header[12];
        if (m_src->readBytes(header, 1, 12, log) != 12) {
            log.logError("Failed to get encryption header for pwd-protect");
            return false;
        }
        m_srcMem.clear();
        m_srcMem.append(header, 12);
    }
    if (!checkPwdHeader(log)) {
        log.logError("Password incorrect for password-protected Zip");
        return false;
    }
    StringBuffer tmp;
    if (!getTempFilePath(tmp, log)) {
        log.logError("Failed to get temp file for password decoding");
        return false;
    }
    bool opened = false;
    bool ok;
    {
        OutputFile out(tmp.getString(), 1, opened, log);
        if (!opened) {
            log.logError("Failed to open temp file (1)");
            log.logData("tempFilename", tmp.getString());
            return false;
        }
        PipelineHelp ph;
        ph.m_pm = m_pm;
        if (m_src)
            ok = ph.decodeSourceToOutput(m_src, &m_pwd, &out, log);
        else
            ok = ph.decodeMemoryToOutput(m_srcMem.getData() + 12, m_srcMem.getSize() - 12, &m_pwd, &out, log);
        out.closeFile();
    }
    if (!ok) {
        log.logError("Failed to password-decode data");
        if (!FileSys::deleteFile(tmp.getString(), log))
            log.logError("Failed to delete temp file for password decoding (1)");
        return false;
    }
    useTempAsSource(tmp, log);
    // The source is plain from here on, so a later convert must not decode it again.
    m_srcPwdProt = false;
    // Clear text still deflated can stay so for the c2u route. If the destination is compressed
    // too, it is inflated now; that clears m_srcIsCompressed, and convert goes on to the u2c_2
    // route.
    if (m_srcIsCompressed && m_destIsCompressed == false) {
        // Inflated on the way to the destination by the c2u route.
    } else if (m_srcIsCompressed) {
        if (!inflateToTemp("InflateToTemp4", log))
            return false;
    }
    if (m_verbose)
        log.logInfo("Password decode successful.");
    return true;
}

// Needs m_src set; the callers test it. The zipCipher file functions read by path, so a stream has
// to become a file first. Afterwards m_src is null and the file is the source.
bool ZipPipeline::sourceToTemp(LogBase &log)
{
    StringBuffer tmp;
    if (!getTempFilePath(tmp, log)) {
        log.logError("Failed to get temp file for AES encryption");
        return false;
    }
    bool ok = false;
    {
        bool opened = false;
        OutputFile out(tmp.getString(), 1, opened, log);
        if (!opened) {
            log.logError("Failed to open temp file (2)");
            log.logData("tempFilename", tmp.getString());
            return false;
        }
        ok = m_src->copyToOutput(out, m_pm, log);
        out.closeFile();
    }
    if (!ok) {
        FileSys::deleteFile(tmp.getString(), log);
        return false;
    }
    useTempAsSource(tmp, log);
    return true;
}

// Deflates the source and makes the result the new source, in a temporary file or in m_srcMem
// depending on size. *crc, m_count1 and m_count2 describe the plain data and its deflated size,
// ready for the encryption that follows.
bool ZipPipeline::compressToTemp(uint32_t *crc, LogBase &log)
{
    PipelineHelp ph;
    prepareHelp(ph);
    ph.m_encrypt = 0;
    uint32_t c = 0;
    int64_t compressed = 0, plain = 0;
    bool exists = false;
    const int64_t fileSize = m_srcIsFile && !m_src ? FileSys::getFileSize64(m_srcPath.getString(), log, exists) : 0;
    // fileSize is also 0 when the source is not a file, so the file test is repeated here. An
    // empty file turns into an empty memory source without any deflating, with both counts 0 and
    // the CRC of no bytes.
    if (m_srcIsFile && !m_src && fileSize == 0) {
        if (m_verbose)
            log.logInfo("Source is an empty file.");
        deleteOwnTemp(log);
        m_srcIsFile = false;
        m_srcMem.clear();
        m_count1 = m_count2 = 0;
        return ph.crcOfMemory(srcMemData(), 0, crc ? crc : &c, log);
    }
    // A stream always goes to a file. A file of 5,999,999 bytes is deflated in memory, one of
    // 6,000,000 through a temporary file; the higher limit applies to data already in memory.
    const bool toFile = m_src || (m_srcIsFile && fileSize >= kSmallFile) || (!m_srcIsFile && m_srcMem.getSize() >= kLargeMemory);
    bool ok;
    if (toFile) {
        StringBuffer tmp;
        if (!getTempFilePath(tmp, log)) {
            log.logError("Failed to get temp file for compression");
            return false;
        }
        log.logData("compressToTempFile", tmp.getString());
        {
            bool opened = false;
            OutputFile out(tmp.getString(), 1, opened, log);
            if (!opened) {
                log.logError("Failed to open temp file (2)");
                log.logData("tempFilename", tmp.getString());
                return false;
            }
            if (m_verbose)
                log.logDataLong("compressionLevel", m_level);
            if (m_src) {
                uint32_t adler = 0;
                ok = ph.deflateSourceToOutput(m_src, &out, m_level, true, false, &c, &adler, &compressed, &plain, log);
            } else if (m_srcIsFile) {
                if (m_verbose)
                    log.logInfo("Source file too large to compress to memory.");
                TesvarnHandle h;
                ok = openSourceFile(h, "Failed to open file for reading (5)", log) &&
                     ph.deflateFileToOutput(&h, &out, m_level, true, &c, &compressed, &plain, log);
            } else {
                ok = ph.deflateMemoryToOutput(srcMemData(), m_srcMem.getSize(), &out, m_level, true, &c, &compressed,
                                              &plain, log);
            }
            out.closeFile();
        }
        if (!ok) {
            FileSys::deleteFile(tmp.getString(), log);
            return false;
        }
        // The source handle opened above has gone out of scope by now, which matters because this
        // call may delete the file it was reading.
        useTempAsSource(tmp, log);
    } else {
        // A separate buffer, as m_srcMem may be the input and must stay whole until the deflating
        // is done.
        DataBuffer packed;
        if (m_srcIsFile) {
            if (m_verbose) {
                log.logInfo("Source file is small enough to compress to memory.");
                log.logDataInt64("sourceFileSize", fileSize);
            }
            TesvarnHandle h;
            ok = openSourceFile(h, "Failed to open file for reading (5)", log) &&
                 ph.deflateFileToBuffer(&h, &packed, m_level, true, &c, &compressed, &plain, log);
        } else {
            if (m_verbose && m_srcMem.getSize() == 0)
                log.logInfo("Source is in-memory and zero-length.");
            ok = ph.deflateMemoryToBuffer(srcMemData(), m_srcMem.getSize(), &packed, m_level, true, &c, &compressed,
                                          &plain, log);
        }
        if (!ok)
            return false;
        // Must run before the new source is set, while m_srcPath still names the old temporary
        // file. Only sources without a stream come this way, so m_src needs no reset.
        deleteOwnTemp(log);
        m_srcIsFile = false;
        m_srcMem.takeFrom(packed);
    }
    m_count1 = plain;
    m_count2 = compressed;
    if (crc)
        *crc = c;
    return true;
}

// Replaces the source with its encrypted form: a stream is first copied to a file, a file yields a
// new temporary file, memory is replaced in place. m_cryptKind is the cipher type and
// m_cryptValue2 the key length in bits.
bool ZipPipeline::aesEncryptSource(LogBase &log)
{
    if (m_src && !sourceToTemp(log))
        return false;
    const char *pw = m_password.getString() ? m_password.getString() : "";
    if (m_srcIsFile) {
        StringBuffer tmp;
        if (!getTempFilePath(tmp, log)) {
            log.logError("Failed to get temp file for AES encryption");
            return false;
        }
        if (!zipCipherEncryptFileA(m_cryptKind, m_cryptValue2, pw, m_srcPath.getString(), tmp.getString(), m_pm,
                                   log)) {
            log.logError("Failed to AES encrypt source file data");
            FileSys::deleteFile(tmp.getString(), log);
            return false;
        }
        // Deletes the previous source only if it was a temporary file; a file named by the caller
        // is left alone.
        useTempAsSource(tmp, log);
        return true;
    }
    // The one-layer form of the files, so that the decrypting route reads
    // what this route writes whatever the source was.
    DataBuffer enc;
    if (!zipCipherEncryptWhole(m_cryptKind, m_cryptValue2, pw, srcMemData(), m_srcMem.getSize(), enc, log)) {
        log.logError("Failed to AES encrypt source data");
        return false;
    }
    m_srcMem.takeFrom(enc);
    return true;
}

// Writes the WinZip AES form of the source straight to the destination and leaves the source as it
// is. Both counts are set even when the encryption fails, so they mean something only if the
// result is true.
bool ZipPipeline::aesEncryptToDest(LogBase &log)
{
    const int strength = aesStrength(m_cryptValue2);
    if (!m_dest) {
        log.logError("Internal error: missing output object!");
        return false;
    }
    bool ok;
    int64_t n = 0;
    if (m_src) {
        // A stream's length is known only after reading, so this call reports it in n; the other
        // branches ask for the size beforehand.
        ok = WinZipAesEncrypt4(*m_src, m_password, strength, *m_dest, log, m_verbose, n);
    } else if (m_srcIsFile) {
        bool exists = false;
        n = FileSys::getFileSize64(m_srcPath.getString(), log, exists);
        ok = WinZipAesEncrypt5(m_srcPath.getString(), m_password, strength, *m_dest, m_pm, log, m_verbose);
    } else {
        n = m_srcMem.getSize();
        ok = WinZipAesEncrypt3(srcMemData(), m_srcMem.getSize(), m_password, strength, *m_dest, m_pm, log, m_verbose);
    }
    m_count1 = n;
    // The ciphertext is as long as the input, so only the fixed parts are added: 400 bytes with
    // AES-128 give 420 (salt 8, verifier 2, code 10).
    m_count2 = n + WinZipAes::overheadSize(strength);
    return ok;
}

// Decrypts the whole entry into memory, even from a stream or a file, and makes that buffer the
// source. Memory use therefore grows with the entry.
bool ZipPipeline::decryptWzAes(LogBase &log)
{
    LogContextExitor ctx(log, "DecryptWzAes");
    if (m_verbose) {
        log.logInfo("Decrypting WZ AES data");
        log.logDataLong("srcDataLen", static_cast<int32_t>(m_srcMem.getSize()));
    }
    const int strength = aesStrength(m_srcKeyBits);
    WinZipAes wz;
    DataBuffer plain;
    bool badPassword = false, badMac = false, ok;
    if (m_src || m_srcIsFile) {
        std::unique_ptr<FileDataSource> file;
        DataSource *src = m_src;
        // A stream wins over a file; the file is opened only when there is no stream, and file
        // closes it at the end of this block.
        if (!src) {
            file.reset(FileDataSource::openFileSource(m_srcPath.getString(), log));
            src = file.get();
        }
        if (!src) {
            log.logError("No data source for decrypting WZ AES.");
            return false;
        }
        OutputDataBuffer out(&plain);
        ok = wz.decryptSourceToOutput(*src, m_srcPassword, strength, out, log, m_verbose, badPassword, badMac);
    } else {
        ok = wz.decryptDb(m_srcMem, m_srcPassword, strength, plain, log, m_verbose, badPassword, badMac);
    }
    if (!ok) {
        // On a wrong authentication code, plain already holds decrypted bytes, which must not be
        // used.
        plain.secureClear();
        if (m_verbose)
            log.logInfo("Decrypt failed.");
        if (badPassword)
            log.logError("Invalid password");
        if (badMac)
            log.logError("Invalid auth code");
        return false;
    }
    if (m_verbose) {
        log.logDataLong("decryptedLen", static_cast<int32_t>(plain.getSize()));
        log.logInfo("Decrypt successful.");
    }
    // First the temporary file is removed, then the flags move to memory. m_srcAes is cleared so
    // that the data are not decrypted a second time.
    deleteOwnTemp(log);
    m_srcIsFile = false;
    m_src = nullptr;
    m_srcMem.takeFrom(plain);
    m_srcAes = false;
    return true;
}

// Method 4 goes to decryptWzAes, which may leave deflate data for convert to handle. The other
// ciphers leave the source plain and uncompressed on success.
bool ZipPipeline::decryptAesSource(LogBase &log)
{
    if (!m_srcAes)
        return true;
    if (m_srcAesMethod == 4)
        return decryptWzAes(log);
    // Compressed: deflate data of the encrypted deflate data (inflate, decrypt,
    // inflate). Stored: the encrypted plain data, as the stored routes write them.
    const bool compressed = m_srcIsCompressed && m_actualMethod != 0;
    // Encrypted data in memory that are not deflated need no temporary file.
    if (!compressed && !m_srcIsFile && !m_src) {
        DataBuffer plain;
        if (!zipCipherDecryptWhole(m_srcAesMethod, m_srcKeyBits, m_srcPassword.getString(), srcMemData(),
                                   m_srcMem.getSize(), plain, log)) {
            log.logError("Failed to AES decrypt file");
            return false;
        }
        m_srcMem.takeFrom(plain);
        m_srcIsCompressed = false;
        m_srcAes = false;
        return true;
    }
    // From here the cipher works by path. Either this copy or the inflating below makes sure that
    // m_srcPath names the file with the ciphertext.
    if (!compressed && m_src && !sourceToTemp(log))
        return false;
    if (compressed && !inflateToTemp("InflateToTemp2", log)) {
        log.logError("Failed to inflate to temp for AES decryption");
        return false;
    }
    StringBuffer tmp;
    if (!getTempFilePath(tmp, log)) {
        log.logError("Failed to get temp file for source AES decryption");
        return false;
    }
    if (!zipCipherDecryptFileA(m_srcAesMethod, m_srcKeyBits, m_srcPassword.getString(), m_srcPath.getString(),
                               tmp.getString(), m_pm, log)) {
        log.logError("Failed to AES decrypt file");
        log.logData("encryptedFile", m_srcPath.getString());
        FileSys::deleteFile(tmp.getString(), log);
        return false;
    }
    // Also deletes the ciphertext file if it was one of our own temporary files.
    useTempAsSource(tmp, log);
    m_srcIsCompressed = true;
    // The decrypted file still holds the inner deflate data, the layer compressToTemp made before
    // encryption, and inflating them gives the plain entry. For stored data the decrypted file
    // already is the entry.
    if (compressed && !inflateToTemp("InflateToTemp3", log))
        return false;
    m_srcIsCompressed = false;
    m_srcAes = false;
    return true;
}
