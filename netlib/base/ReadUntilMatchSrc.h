// Reading text up to a delimiter from a source that receives bytes in
// blocks (the socket classes implement it). Bytes received beyond the
// delimiter wait in the source's look-ahead buffer for the next call.
//
// A source that never delivers the delimiter ends with an error once the
// text passes the size limit, so a peer cannot make us buffer without bound.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class StringBuffer;

// Status of one receive: the meaning of the first three flags belongs to the
// implementing socket class; the second and third stop a search; notConnected
// is set when the source was not connected.
struct ReceiveStatus {
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
    bool notConnected = false;
};

class ReadUntilMatchSrc {
public:
    static constexpr uint32_t kDefaultMaxBytes = 4u * 1024 * 1024;

    ReadUntilMatchSrc() = default;
    virtual ~ReadUntilMatchSrc() = default;

    virtual DataBuffer *getLookAheadBuffer() { return nullptr; }
    // Appends newly received bytes to out.
    virtual bool receiveBytes(DataBuffer &out, uint32_t setting1, uint32_t setting2, uint32_t setting3,
                              ProgressMonitor *pm, ReceiveStatus &status, LogBase &log)
    {
        return false;
    }
    virtual bool isConnected(LogBase &log, bool flag) { return false; }

    // result = everything up to and including the delimiter.
    bool readUntilMatch(const StringBuffer &delimiter, StringBuffer &result, uint32_t setting1, uint32_t setting2,
                        uint32_t setting3, ProgressMonitor *pm, LogBase &log, ReceiveStatus &status,
                        uint32_t maxBytes = kDefaultMaxBytes);
};
