// SshTransport: the client side of an SSH-2 connection (RFC 4253) over one
// TesvarnSocket: the binary packet protocol, the key exchange with host-key
// verification, password authentication and "direct-tcpip" channels (RFC
// 4254) that carry a tunnel.
//
// What callers must know:
// - One thread drives a transport at a time; nothing is locked.
// - A host key is accepted only when the known-hosts file lists it for the
//   host or the caller's fingerprint check says yes; a valid signature alone
//   never suffices. A re-key must present the same key again.
// - Incoming MACs are verified (constant-time comparison) before anything of a
//   packet is used; a mismatch, an oversized or malformed packet ends the
//   connection, since the stream position is lost.
// - Failures are false results with the reason in the log; secrets (keys,
//   passwords) are never logged.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/compress/TesvarnDeflate.h"
#include "netlib/net/TesvarnSocket.h"
#include "netlib/pki/DiffieHellman.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LogBase;
class ProgressMonitor;
class RsaKey;
class SshChannel;

enum SshCipherId {
    kSshCipherNone = 0,
    kSshAes256Cbc = 1,
    kSshAes128Cbc = 2,
    kSshTwofish256Cbc = 3,
    kSshTwofish128Cbc = 4,
    kSshBlowfishCbc = 5,
    kSsh3desCbc = 6,
    kSshArcfour128 = 7,
    kSshArcfour256 = 8,
};
enum SshMacId { kSshMacNone = 0, kSshHmacSha1 = 1, kSshHmacMd5 = 2 };
enum SshKexId { kSshKexGroup1 = 1, kSshKexGroup14 = 14, kSshKexGexSha1 = 160, kSshKexGexSha256 = 256 };
enum SshHostKeyId { kSshHostKeyRsa = 1, kSshHostKeyDss = 2 };

// What genRead waits for.
enum SshReturnCondition {
    kSshRcServiceAccept = 1,
    kSshRcKexDone = 2,
    kSshRcChannelData = 3,
    kSshRcChannelNotData = 4,
    kSshRcOpenReply = 5,
    kSshRcChannelReply = 6,
    kSshRcUserAuth = 7,
    kSshRcUserAuth2 = 8,
    kSshRcWindowAdjust = 9,
    kSshRcAny = 99,
};

struct SshReadStatus {
    bool timedOut = false;
    bool aborted = false;
    bool fatal = false;
    bool closed = false;
    void clear() { timedOut = aborted = fatal = closed = false; }
};

// Everything genRead hands back besides its result.
struct SshReadResult {
    bool eof = false;
    bool close = false;
    bool disconnected = false;
    bool satisfied = false;
    int msgType = 0;
    DataBuffer payload;
    SshReadStatus status;
    void clear();
};

// ---- SSH data types (RFC 4251). Readers advance pos only on success. ----
void sshWriteByte(unsigned char b, DataBuffer &out);
void sshWriteBoolean(bool b, DataBuffer &out);
void sshWriteUint32(uint32_t v, DataBuffer &out);
void sshWriteMpint(const uint32_t *words, DataBuffer &out);
// An mpint from a big-endian magnitude.
void sshWriteMpintBytes(const unsigned char *mag, uint32_t n, DataBuffer &out);
void sshWriteCString(const char *s, DataBuffer &out);
void sshWriteStringBuffer(const StringBuffer &s, DataBuffer &out);
void sshWriteDataBuffer(const DataBuffer &s, DataBuffer &out);
void sshWriteBytes(const unsigned char *data, uint32_t n, DataBuffer &out);

constexpr uint32_t kSshMaxTextLength = 65000;
constexpr uint32_t kSshMaxBinaryLength = 99000000;
bool sshReadByte(const DataBuffer &in, uint32_t &pos, unsigned char &out);
bool sshReadBoolean(const DataBuffer &in, uint32_t &pos, bool &out);
bool sshReadUint32(const DataBuffer &in, uint32_t &pos, uint32_t &out);
bool sshReadBytes(const DataBuffer &in, uint32_t &pos, uint32_t n, DataBuffer &out);
bool sshReadString(const DataBuffer &in, uint32_t &pos, DataBuffer &out);
bool sshReadBinaryString(const DataBuffer &in, uint32_t &pos, DataBuffer &out);
bool sshReadText(const DataBuffer &in, uint32_t &pos, StringBuffer &out);
// The mpint's value; negative numbers are refused (no SSH value we read is negative).
bool sshReadMpint(const DataBuffer &in, uint32_t &pos, WordArrayInt *out);
bool sshReadNameList(const DataBuffer &in, uint32_t &pos, std::vector<std::string> &out);

const char *sshMessageName(int msgType, char *buf, uint32_t bufSize);

// ---- Host keys ----
// e and n of an "ssh-rsa" blob; the key's bit length is 8 x n's byte length.
bool parseSshRsaKey(const DataBuffer &blob, RsaKey &key, LogBase &log);
bool parseSshDssKey(const DataBuffer &blob, DsaKey &key, LogBase &log);
// A signature blob ("ssh-rsa", string sig) over data: PKCS#1 v1.5 of SHA-1(data).
bool sshVerifyRsaSignature(RsaKey &key, const DataBuffer &sig, const DataBuffer &data, LogBase &log);
// A signature blob ("ssh-dss", string r||s, or r||s alone when exactly 40 bytes) over SHA-1(data).
bool sshVerifyDssSignature(const DsaKey &key, const DataBuffer &sig, const DataBuffer &data, LogBase &log);
// "SHA256:" + unpadded base64 of SHA-256(blob), as ssh-keygen -l shows.
void sshKeyFingerprint(const DataBuffer &blob, StringBuffer &out);

// Decides whether the server's host key is the expected one.
// keyType "ssh-rsa" / "ssh-dss", blob the key as sent, fingerprint as above.
using SshHostKeyCheck =
    std::function<bool(const char *host, int port, const char *keyType, const DataBuffer &blob,
                       const char *fingerprint)>;
// True when a known_hosts file (plain or hashed host names, "[host]:port" for
// ports other than 22) holds exactly this key for the host.
bool sshKnownHostsMatch(const char *path, const char *host, int port, const char *keyType, const DataBuffer &blob,
                        LogBase &log);

// The two halves of one packet direction: cipher, MAC and compression in force.
class SshCipherState {
public:
    SshCipherState();
    ~SshCipherState();
    SshCipherState(const SshCipherState &) = delete;
    SshCipherState &operator=(const SshCipherState &) = delete;
    // arcfour128/256 discard the first 1536 keystream bytes (RFC 4345).
    bool setup(int cipherId, bool encrypt, const DataBuffer &key, const DataBuffer &iv);
    int cipherId() const { return m_id; }
    // 16 for AES and Twofish, 8 for Blowfish and 3DES, 1 for arcfour, 0 none.
    int blockSize() const;
    // Continues the stream over n bytes in place (whole blocks for CBC).
    void process(unsigned char *data, uint32_t n);

private:
    struct Impl;
    int m_id = 0;
    bool m_encrypt = true;
    std::unique_ptr<Impl> m_impl;
};

struct SshDirection {
    int cipherId = 0;
    int macId = 0;
    int compId = 0;
    SshCipherState cipher;
    DataBuffer macKey;
    TesvarnDeflate zlib;
    bool zlibFresh = true;
    uint32_t seq = 0;
    int macLength() const { return macId == kSshHmacSha1 ? 20 : macId == kSshHmacMd5 ? 16 : 0; }
};

class SshTransport {
public:
    SshTransport();
    ~SshTransport();
    SshTransport(const SshTransport &) = delete;
    SshTransport &operator=(const SshTransport &) = delete;

    // ---- settings ----
    bool PreferRsaHostKey = true;
    bool EnableCompression = false;
    bool ShortHmacSha1Key = false;
    std::string ForceCipher;
    // Empty: every key exchange we support, best first.
    std::string ForceKex;
    std::string KnownHostsPath;
    SshHostKeyCheck HostKeyCheck;
    // The group request of RFC 4419 (min, n, max) rather than the old one (n alone).
    bool GexOldRequest = false;
    // The range of group sizes a group exchange accepts from the server.
    static constexpr uint32_t kGexMin = 1024;
    static constexpr uint32_t kGexMax = 8192;
    // Largest packet (length field) accepted from the peer.
    uint32_t MaxIncomingPacket = 256 * 1024;
    // The bound on the whole opening, from connect to the first channel
    // open (TCP connection, identification, key exchange, authentication,
    // the channel): each wait within it is bounded only by the idle limit,
    // which a server sending a byte now and then never reaches. A channel
    // opened later has the same bound of its own. What runs out names its
    // stage. 0: no bound.
    uint32_t OpeningTimeoutMs = 15000;

    // ---- set-up: TCP, identification, first key exchange, authentication ----
    bool connect(const char *host, int port, ProgressMonitor *pm, LogBase &log);
    bool requestUserAuthService(ProgressMonitor *pm, LogBase &log);
    // False with authFailed set when the server refused the password.
    bool authenticatePassword(const char *user, const char *password, bool &authFailed, ProgressMonitor *pm,
                              LogBase &log);
    void disconnect(LogBase &log);
    bool isConnected();
    // The identification line the server sent, without CR LF.
    const StringBuffer &serverIdentification() const { return m_serverIdent; }
    const StringBuffer &hostKeyFingerprint() const { return m_hostKeyFingerprint; }
    int kexAlgorithm() const { return m_kexAlg; }
    int hostKeyAlgorithm() const { return m_hostKeyAlg; }
    int activeCipherOut() const { return m_out.cipherId; }
    int activeCipherIn() const { return m_in.cipherId; }
    int disconnectReason() const { return m_disconnectReason; }
    const StringBuffer &disconnectDescription() const { return m_disconnectDescription; }
    const StringBuffer &banner() const { return m_banner; }
    TesvarnSocket &socket() { return m_socket; }

    // ---- packets ----
    bool sendMessage(const char *name, const DataBuffer &payload, ProgressMonitor *pm, LogBase &log);
    bool readRawPacket(DataBuffer &payload, uint32_t idleMs, ProgressMonitor *pm, LogBase &log, SshReadStatus &st);
    // The packet bytes of one payload under the outgoing state (sequence number counted).
    bool buildPacket(const DataBuffer &payload, DataBuffer &out, LogBase &log);
    // Appends the packet of the payload head || body to out (body may be null),
    // so that several packets leave in one send.
    bool appendPacket(const unsigned char *head, uint32_t headLen, const unsigned char *body, uint32_t bodyLen,
                      DataBuffer &out, LogBase &log);
    // Sends packets built by appendPacket; name is the message named when it fails.
    bool sendPackets(const DataBuffer &packets, const char *name, ProgressMonitor *pm, LogBase &log);
    // One packet from readExact(buf, n); the incoming state advances.
    using ExactReader = std::function<bool(unsigned char *buf, uint32_t n)>;
    bool decodePacket(const ExactReader &readExact, DataBuffer &payload, LogBase &log);
    bool genRead(int condition, uint32_t idleMs, uint32_t overallMs, SshChannel *channel, SshReadResult &res,
                 ProgressMonitor *pm, LogBase &log);
    bool sendIgnore(const DataBuffer &data, ProgressMonitor *pm, LogBase &log);
    bool sendDisconnect(ProgressMonitor *pm, LogBase &log);
    void setMaxReadIdleMs(uint32_t ms) { m_socket.setMaxReadIdleMs(ms); }
    void setTcpNoDelay(bool on) { m_socket.setTcpNoDelay(on); }
    bool waitReadable(uint32_t limitMs, ProgressMonitor *pm, bool &fatal, bool &aborted, bool &timedOut,
                      LogBase &log)
    {
        return m_socket.waitReadable(heartbeatMs, limitMs, pm, fatal, aborted, timedOut, log);
    }
    uint32_t heartbeatMs = 0;

    // ---- key exchange ----
    void buildKexInit(DataBuffer &out);
    bool sendKexInit(ProgressMonitor *pm, LogBase &log);
    bool negotiateAlgorithms(const DataBuffer &serverKexInit, LogBase &log);
    static bool nameListContains(const char *name, const std::vector<std::string> &list);
    void getDhSizes(int &expBits, int &groupBits) const;
    // Installs keys for one direction directly (loopback tests and the
    // activation at NEWKEYS share it).
    bool setDirectionKeys(bool outgoing, int cipherId, int macId, int compId, const DataBuffer &key,
                          const DataBuffer &iv, const DataBuffer &macKey, LogBase &log);
    int negotiatedCipherOut() const { return m_newOut.cipherId; }
    int negotiatedCipherIn() const { return m_newIn.cipherId; }
    int negotiatedMacOut() const { return m_newOut.macId; }
    int negotiatedCompOut() const { return m_newOut.compId; }
    const DataBuffer &exchangeHash() const { return m_H; }
    const DataBuffer &sessionId() const { return m_sessionId; }

    // ---- channels ----
    bool openDirectTcpip(SshChannel &ch, uint32_t &failCode, StringBuffer &failReason, ProgressMonitor *pm,
                         LogBase &log, SshReadResult &res);
    bool channelSendData(SshChannel &ch, const unsigned char *data, uint32_t len, uint32_t maxChunk,
                         ProgressMonitor *pm, LogBase &log);
    // Appends received data (extended data into extData, which may be data).
    bool readChannelData(SshChannel &ch, uint32_t overallMs, bool checkQueue, uint32_t idleMs, DataBuffer &data,
                         DataBuffer &extData, ProgressMonitor *pm, LogBase &log, SshReadResult &res);
    // Appends what the server has sent on the channel so far and never waits
    // for more: window space is credited, EOF and close noted in res, and our
    // window topped up as readChannelData does. False when the connection fails.
    bool takeArrivedChannelData(SshChannel &ch, DataBuffer &data, DataBuffer &extData, ProgressMonitor *pm,
                                LogBase &log, SshReadResult &res);
    bool sendWindowAdjust(SshChannel &ch, ProgressMonitor *pm, LogBase &log);
    static bool windowAdjustDue(const SshChannel &ch);
    bool sendChannelEof(SshChannel &ch, ProgressMonitor *pm, LogBase &log);
    bool sendChannelClose(SshChannel &ch, ProgressMonitor *pm, LogBase &log);
    bool closeChannel(SshChannel &ch, ProgressMonitor *pm, LogBase &log);
    bool sendChannelFailure(SshChannel &ch, ProgressMonitor *pm, LogBase &log);
    void queuePayload(const DataBuffer &payload) { m_queue.push_back(payload); }
    size_t queuedCount() const { return m_queue.size(); }

    // ---- transcript ----
    // Two buffers (0 and 1), each switched on separately, take a readable
    // trace of the traffic: "TRAN> " messages sent, "TRAN< " received,
    // "TRAN* " remarks, each entry ending in CR LF; a run of CHANNEL_DATA
    // entries shows as one "CHANNEL_DATA...".
    void setTranscriptOn(int which, bool on);
    const StringBuffer &transcriptText(int which) const;
    void clearTranscript(int which);
    void transcript(const char *prefix, const char *text);

    // Test hook: flip one byte of the next packet sent, after its MAC is computed.
    bool corruptNextOutgoing = false;

private:
    // The opening's deadline for the stage now under way, its text naming
    // the stage ("... did not complete the key exchange within 15 s.").
    void openingStage(const char *notDone);
    void endOpening();
    bool exchangeIdentification(ProgressMonitor *pm, LogBase &log);
    bool runKexMessage(int msgType, const DataBuffer &payload, bool waitingForKex, ProgressMonitor *pm,
                       LogBase &log);
    bool handleKexReply(const DataBuffer &payload, ProgressMonitor *pm, LogBase &log);
    bool verifyHostKey(const DataBuffer &blob, const DataBuffer &sig, LogBase &log);
    void computeExchangeHash(const DataBuffer &ks, const uint32_t *f, DataBuffer &H);
    bool sendE(int msgType, ProgressMonitor *pm, LogBase &log);
    void deriveKey(uint32_t size, char letter, DataBuffer &out);
    bool activateNewKeys(bool outgoing, LogBase &log);
    bool handleChannelMessage(int msgType, const DataBuffer &payload, int condition, SshChannel *ch,
                              SshReadResult &res, bool &returnIt, ProgressMonitor *pm, LogBase &log);
    bool takeQueuedChannelData(SshChannel &ch, DataBuffer &data, DataBuffer &extData, bool &found,
                               ProgressMonitor *pm, LogBase &log, SshReadResult &res);
    bool takeQueuedWindowAdjust(SshChannel &ch);
    bool waitForWindowAdjust(SshChannel &ch, ProgressMonitor *pm, LogBase &log);
    void closeAfterFailure(LogBase &log);
    bool paddingBytes(uint32_t n, unsigned char *out);
    bool inputArrived();

    TesvarnSocket m_socket;
    uint64_t m_openingDeadlineMs = 0; // steady clock; 0 outside the opening
    StringBuffer m_host;
    int m_port = 22;
    SshDirection m_out;
    SshDirection m_in;
    // Negotiated, not yet active.
    struct Pending {
        int cipherId = 0, macId = 0, compId = 0;
    } m_newOut, m_newIn;
    int m_kexAlg = 0;
    int m_hostKeyAlg = 0;
    StringBuffer m_clientIdent;
    StringBuffer m_serverIdent;
    DataBuffer m_clientKexInit;
    DataBuffer m_serverKexInit;
    DiffieHellman m_dh;
    int m_expBits = 0;
    int m_groupBits = 0;
    bool m_gexRequested = false;
    bool m_gexGroupReceived = false;
    bool m_kexInitSent = false;
    bool m_kexInProgress = false;
    bool m_newKeysSent = false;
    DataBuffer m_H;
    DataBuffer m_sessionId;
    DataBuffer m_K; // mpint encoding of the shared secret
    DataBuffer m_firstHostKey;
    StringBuffer m_hostKeyFingerprint;
    std::deque<DataBuffer> m_queue;
    int m_disconnectReason = 0;
    StringBuffer m_disconnectDescription;
    StringBuffer m_banner;
    bool m_transcriptOn[2] = {false, false};
    StringBuffer m_transcript[2];
    unsigned char m_padPool[4096] = {};
    size_t m_padPos = sizeof m_padPool;
};

// The RFC 4250 name of a message number ("CHANNEL_DATA"), "UNKNOWN" for others.
const char *sshMessageName(int msgType);
