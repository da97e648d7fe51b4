// The proxy handshakes: each brings an unconnected TesvarnSocket to a
// connection with the target host through a SOCKS4, SOCKS5 or HTTP proxy
// (CONNECT, with Basic or NTLM proxy authentication). After a true return the
// socket carries the target's byte stream. They keep no state of their own,
// touch only the socket and settings handed to them and take no lock.
//
// What callers must know:
// - Every failure is false with its reason in the log; the log context is
//   closed on every path. dnsFailed tells a proxy name that did not resolve,
//   failReason holds the socket's connect-failure code of the proxy connect.
// - Only a 2xx answer to CONNECT opens the tunnel; any other status fails
//   and is logged as "statusCode".
// - Passwords are never logged; the Basic credentials in a logged request are
//   masked. User names are logged.
// - Proxy reply bodies are small: a chunked one is bounded (kMaxProxyBody).
#pragma once
#include <cstdint>

class ClsHttpProxyClient;
class ClsSocksClient;
class DataBuffer;
class LogBase;
class ProgressMonitor;
class TesvarnSocket;

constexpr uint32_t kMaxProxyBody = 1024 * 1024;

bool Socks4Connect(TesvarnSocket &sock, const char *host, int port, const char *bindIp, uint32_t heartbeatMs,
                   uint32_t timeoutMs, LogBase &log, bool &dnsFailed, ProgressMonitor *pm, int &failReason,
                   ClsSocksClient &socks);
bool Socks5Connect(TesvarnSocket &sock, const char *host, int port, const char *bindIp, uint32_t heartbeatMs,
                   uint32_t timeoutMs, LogBase &log, bool &dnsFailed, ProgressMonitor *pm, int &failReason,
                   ClsSocksClient &socks);
bool HttpProxyConnect(TesvarnSocket &sock, const char *host, int port, const char *bindIp, uint32_t heartbeatMs,
                      uint32_t timeoutMs, LogBase &log, bool &dnsFailed, ProgressMonitor *pm, int &failReason,
                      ClsHttpProxyClient &proxy);
// The NTLM continuation of HttpProxyConnect after a 407: a new connection,
// TYPE1 and TYPE3 on it.
bool ProxyConnectNtlm(const char *proxyHost, int proxyPort, const char *host, int port, const char *bindIp,
                      const char *login, const char *password, const char *domain, TesvarnSocket &sock,
                      uint32_t heartbeatMs, uint32_t timeoutMs, bool &dnsFailed, int &failReason, ProgressMonitor *pm,
                      LogBase &log);
// Appends the decoded chunked body (at most kMaxProxyBody bytes) to body.
bool readChunkedProxyBody(TesvarnSocket &sock, uint32_t heartbeatMs, ProgressMonitor *pm, LogBase &log,
                          DataBuffer &body);
