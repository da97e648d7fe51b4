// ZipPipeline: converts one stream of zip entry data from the form it has
// (raw deflate or stored, traditionally encrypted or not) into the form the
// destination needs, and writes it to an Output. The routes are named after
// the forms: "c2c", "c2u", "u2c" and "u2u" (c = compressed, u = uncompressed).
//
// What callers must know:
// - The object's own ZipCryptParams describe the destination's encryption:
//   traditional encryption when the encrypt flag is set and the kind is 0;
//   kinds 1-3 the password block ciphers (ZipCipher.h), 4 WinZip AES
//   (WinZipAes.h), with the key length in bits in m_cryptValue2 (192 and 256
//   choose AES-192 and AES-256, anything else AES-128).
// - Compressed block-cipher entries (kinds 1-3) hold deflate data of the
//   encrypted deflate data, stored ones the encrypted plain data; both with
//   one padding layer, whatever the source.
// - A wrong WinZip AES password fails with "Invalid password".
// - The source is a data source, else a file, else memory (in that order).
// - Temporary files are named from "vqZ.dat" in the temporary folder given,
//   or the system's, and are deleted when replaced and at the end of convert.
// - A wrong password fails with "Password incorrect for password-protected Zip".
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/DataProcessor.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/compress/PwdProtect.h"

#include <cstdint>

class DataSource;
class LogBase;
class Output;
class PipelineHelp;
class ProgressMonitor;
class TesvarnHandle;

class ZipPipeline : public ZipCryptParams {
public:
    ZipPipeline();
    ~ZipPipeline() override;

    void setCompressionLevel(int level) { m_level = level; }
    void setSrcAes(bool on) { m_srcAes = on; }
    void setSrcIsCompressed(bool on) { m_srcIsCompressed = on; }
    void setDestIsCompressed(bool on) { m_destIsCompressed = on; }
    void setDestOutput(Output *out) { m_dest = out; }
    void setSourceStream(DataSource *src);
    void setSourceMemory(const unsigned char *data, uint32_t length);
    void setSourceFile(const char *path);
    // The source is traditionally encrypted with this password; the header
    // check compares against the entry's CRC-32, or its DOS time when the
    // entry has a data descriptor.
    void setSourcePassword(const char *password);
    // The source is encrypted by a block-cipher type (1-3) or WinZip AES (4)
    // under this password; keyBits chooses the AES strength as for the
    // destination.
    void setSourceAes(int method, int keyBits, const char *password);
    void setEntryCheck(uint32_t crc, uint32_t dosTime, bool hasDataDescriptor);
    void setActualCompressionMethod(int method) { m_actualMethod = method; }
    void setTempDir(const char *dir) { m_tempDir.setString(dir ? dir : ""); }
    void setProgressMonitor(ProgressMonitor *pm) { m_pm = pm; }

    int64_t getOutputSize() const { return m_count1; }
    int64_t getSecondCount() const { return m_count2; }
    uint32_t getOverrun() const { return m_overrun; }
    // After an inflating route: the first bytes (up to 16) after the deflate
    // data and their full count (trailers such as gzip's follow there).
    const DataBuffer &trailingBytes() const { return m_trailing; }
    uint64_t trailingCount() const { return m_trailingCount; }

    bool convert(uint32_t *crc, LogBase &log, int callerId, bool verbose);

private:
    bool compressedToCompressed(uint32_t *crc, LogBase &log);
    bool compressedToUncompressed(uint32_t *crc, LogBase &log);
    bool uncompressedToCompressed(uint32_t *crc, LogBase &log);
    bool uncompressedToUncompressed(uint32_t *crc, LogBase &log);
    bool inflateToDest(uint32_t *crc, LogBase &log);
    bool inflateToTemp(const char *context, LogBase &log);
    bool streamToDest(uint32_t *crc, LogBase &log);
    bool compress64(uint32_t *crc, LogBase &log);
    bool compressToDestPwd64(uint32_t *crc, LogBase &log);
    bool copyPwd(uint32_t *crc, LogBase &log);
    // Deflates the data source, the file or memory to the destination. With
    // memoryFirst, memory given beside a data source is taken instead of it.
    bool deflateToDest(PipelineHelp &ph, bool memoryFirst, uint32_t *crc, LogBase &log);
    bool openSourceFile(TesvarnHandle &h, const char *error, LogBase &log);
    // The source memory, never null (an empty memory source reads as empty).
    const unsigned char *srcMemData() const;
    bool passwordDecode(LogBase &log);
    bool decryptAesSource(LogBase &log);
    bool decryptWzAes(LogBase &log);
    bool aesEncryptSource(LogBase &log);
    bool aesEncryptToDest(LogBase &log);
    bool compressToTemp(uint32_t *crc, LogBase &log);
    // A data source is copied to an own temporary file that becomes the source.
    bool sourceToTemp(LogBase &log);
    bool checkPwdHeader(LogBase &log);
    bool getTempFilePath(StringBuffer &path, LogBase &log);
    bool destWantsAes() const { return m_cryptKind != 0; }
    bool destTraditional() const { return m_cryptKind == 0 && m_encrypt; }
    void useTempAsSource(const StringBuffer &path, LogBase &log);
    void deleteOwnTemp(LogBase &log);
    void prepareHelp(PipelineHelp &ph);
    void keepTrailing(const PipelineHelp &ph);
    bool scanCrc(PipelineHelp &ph, uint32_t *crc, const char *fileError, const char *memError, LogBase &log);

    bool m_verbose = false;
    bool m_srcIsFile = false;
    bool m_srcPwdProt = false;
    int m_srcAesMethod = 0;
    int m_srcKeyBits = 128;
    StringBuffer m_srcPassword;
    bool m_srcIsCompressed = false;
    bool m_destIsCompressed = false;
    bool m_srcAes = false;
    bool m_srcOwnTemp = false;
    StringBuffer m_srcPath;
    int m_actualMethod = -1;
    Output *m_dest = nullptr;
    DataSource *m_src = nullptr;
    DataBuffer m_srcMem;
    uint32_t m_entryCrc = 0;
    uint32_t m_entryDosTime = 0;
    bool m_hasDataDescriptor = false;
    int m_level = 6;
    int64_t m_count1 = 0;
    int64_t m_count2 = 0;
    uint32_t m_overrun = 0;
    ProgressMonitor *m_pm = nullptr;
    StringBuffer m_tempDir;
    PwdProtect m_pwd;
    DataBuffer m_trailing;
    uint64_t m_trailingCount = 0;
};
