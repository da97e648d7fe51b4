// TlsEndpoint: the byte transport under the TLS record layer: a TCP socket
// of its own, or a connection object (Socket2) whose carrier is a tunnel.
// The endpoint owns whichever it holds. Its reads are exact-length reads;
// bytes a tunnel delivers beyond a read wait in readAhead.
//
// The transport operations are virtual so that a test or a fuzz target can
// put bytes of its own in place of the network. One thread at a time.
#pragma once
#include "netlib/base/DataBuffer.h"

#include <cstdint>

class LogBase;
class ProgressMonitor;
class Socket2;
class TesvarnSocket;
struct SocketReadParams;

class TlsEndpoint {
public:
    TlsEndpoint() = default;
    virtual ~TlsEndpoint();
    TlsEndpoint(const TlsEndpoint &) = delete;
    TlsEndpoint &operator=(const TlsEndpoint &) = delete;

    // Clears the endpoint, then takes ownership of the connection.
    void setSocket2(Socket2 *s);
    void clear();
    // The owned socket, else the tunnel's carrying socket, else a new owned socket.
    TesvarnSocket *getSocket();
    virtual bool isConnected();
    virtual void close(LogBase &log);
    // Reads exactly n bytes and appends them; count is what was appended.
    virtual bool readN(uint32_t n, DataBuffer &dest, SocketReadParams &rp, LogBase &log, uint32_t &count);
    void setMaxReadIdleMs(uint32_t ms);
    virtual uint32_t getMaxReadIdleMs();
    virtual bool sendBytes(const DataBuffer &db, uint32_t pieceSize, uint32_t heartbeatMs, LogBase &log,
                           ProgressMonitor *pm);
    virtual bool waitForData(uint32_t heartbeatMs, uint32_t timeoutMs, ProgressMonitor *pm, bool &fatal,
                             bool &aborted, bool &timedOut, LogBase &log);

protected:
    bool readNFromTunnel(uint32_t n, DataBuffer &dest, SocketReadParams &rp, LogBase &log, uint32_t &count);

    DataBuffer m_readAhead;
    Socket2 *m_tunnel = nullptr;
    TesvarnSocket *m_socket = nullptr;
};
