// LoggedSocket2: the connection of one HTTP client: a plain socket and a TLS
// channel side by side (the plain socket carries the connection when it is
// connected, otherwise the channel does), and a session log file into which
// the bytes of each direction are appended under a direction marker.
//
// What callers must know:
// - The session log is written only while a path is set; every write opens,
//   appends and closes the file, and a failing write never fails the
//   operation.
// - The values of credential and cookie header fields (Authorization,
//   Proxy-Authorization, Cookie, Set-Cookie and their "2" forms) are written
//   as "********", so a session log can be handed on without secrets.
// - One thread at a time; no locks.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/net/SChannelTesvarn.h"
#include "netlib/net/TesvarnSocket.h"

#include <cstdint>
#include <string>

class DataSource;
class Output;

class LoggedSocket2 {
public:
    LoggedSocket2() = default;
    virtual ~LoggedSocket2() = default;
    LoggedSocket2(const LoggedSocket2 &) = delete;
    LoggedSocket2 &operator=(const LoggedSocket2 &) = delete;

    // An empty path switches the session log off.
    void setSessionLogPath(const char *path);
    int getLastMarker() const { return m_lastMarker; }
    TesvarnSocket &socket() { return m_socket; }
    SChannelTesvarn &channel() { return m_channel; }

    bool sendBytes(const unsigned char *bytes, uint32_t length, uint32_t pieceSize, uint32_t heartbeatMs, LogBase &log,
                   ProgressMonitor *pm);
    bool sendString(const StringBuffer &sb, uint32_t pieceSize, uint32_t heartbeatMs, LogBase &log,
                    ProgressMonitor *pm);
    bool sendSsl(const unsigned char *bytes, uint32_t length, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                 ProgressMonitor *pm);
    bool SendBytesAndAccumulate_nonSSL(const unsigned char *bytes, uint32_t length, uint32_t chunkSize1,
                                       uint32_t chunkSize1Count, uint32_t chunkSize2, uint32_t heartbeatMs,
                                       LogBase &log, ProgressMonitor *pm, DataBuffer &accumulate);
    bool SendOnSocketFromSource(DataSource &src, uint32_t chunkSize, uint32_t heartbeatMs, uint32_t tlsIdleMs,
                                LogBase &log, ProgressMonitor *pm, PerformanceMon *rateMon, bool progressInfo,
                                uint64_t &rate, uint64_t &total, DataBuffer *tail);
    bool receiveLine(DataBuffer &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm);
    bool receiveHeader(DataBuffer &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm);
    bool readN(uint32_t n, DataBuffer &out, SocketReadParams &rp, LogBase &log, uint32_t &count);
    bool receiveSsl(DataBuffer &out, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log, ProgressMonitor *pm,
                    bool &timedOut, bool &aborted, bool &fatalError, bool &endOfSession, bool &connectionClosed,
                    int callerNumber);
    bool receiveToFile(uint32_t n, Output &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                       SocketReadParams &flags);
    bool receiveCountToFile(uint64_t n, Output &out, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm,
                            SocketReadParams &flags);
    bool receiveChunked(uint32_t chunkSize, uint32_t heartbeatMs, ProgressMonitor *pm, PerformanceMon *rateMon,
                        Output &out, LogBase &log, bool &closed);
    void closeConnection(int callerNumber, LogBase &log);
    bool shutdownTls(bool closeSocket, bool sendCloseNotify, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                     ProgressMonitor *pm);
    void setLogContexts(bool on) { m_channel.setLogContexts(on); }
    // Appends bytes to the session log (credential values masked).
    void logData(const unsigned char *bytes, uint32_t length);
    // The session log of bytes that travelled on another connection object:
    // under the sending or received marker, or the not-connected marker alone.
    void logSent(const unsigned char *bytes, uint32_t length)
    {
        marker(1);
        logData(bytes, length);
    }
    void logReceived(const unsigned char *bytes, uint32_t length)
    {
        marker(2);
        logData(bytes, length);
    }
    void logNotConnected() { marker(3); }

private:
    class TeeOutput;
    void marker(int code);
    void notConnected(bool channel);
    void appendRaw(const char *bytes, uint32_t length);

    TesvarnSocket m_socket;
    SChannelTesvarn m_channel;
    int m_lastMarker = 0;
    bool m_logToFile = false;
    std::string m_logFilePath;
    // Masking state, kept across writes of one direction.
    enum class Mask { LineStart, Name, Pass, Value } m_mask = Mask::LineStart;
    std::string m_name;
};
