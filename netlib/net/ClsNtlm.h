// ClsNtlm: the library's own NTLM messages (MS-NLMP): TYPE1 (negotiate),
// the parse of a TYPE2 (challenge) and TYPE3 (authenticate) with the LM and
// NT responses, each travelling as Base64 text without line breaks.
//
// What callers must know:
// - One object serves one exchange: set the four texts, genType1, send it,
//   genType3 with the server's challenge, send that, destroy the object.
//   genType1 updates the stored client flags (domain and workstation bits),
//   and those flags then enter the TYPE3 flags.
// - The default is the NTLMv1 family (NTLMv1, or the NTLM2 session response
//   when the server sets extended session security); any other version gives
//   NTLMv2 and LMv2. The client challenge comes from the system random source
//   unless exactly 8 bytes were pre-set.
// - The password is never logged; the destructor overwrites it under the
//   object's lock. User, domain and workstation names are logged.
// - Only the TYPE2 parse can fail; nothing throws.
#pragma once
#include "netlib/base/ClsBase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/base/XString.h"

#include <cstdint>

class LogBase;

class ClsNtlm : public ClsBase, public TesvarnCritSec {
public:
    static constexpr uint32_t kDefaultFlags = 0x00088207;

    ClsNtlm();
    ~ClsNtlm() override;

    void setUserName(const char *utf8) { m_userName.setFromUtf8(utf8); }
    void setPassword(const char *utf8) { m_password.setFromUtf8(utf8); }
    void setDomain(const char *utf8) { m_domain.setFromUtf8(utf8); }
    void setWorkstation(const char *utf8) { m_workstation.setFromUtf8(utf8); }
    void setNtlmVersion(int v) { m_ntlmVersion = v; }
    int getNtlmVersion() const { return m_ntlmVersion; }
    void setClientFlags(uint32_t f) { m_clientFlags = f; }
    uint32_t getClientFlags() const { return m_clientFlags; }
    void setOemCodePage(int cp) { m_oemCodePage = cp; }
    // Used only when it holds exactly 8 bytes.
    void setClientChallenge(const DataBuffer &c) { m_clientChallenge = c; }
    // A fixed NTLMv2 time stamp (100-ns units since 1601) instead of the clock.
    void setFixedTimestamp(uint64_t t)
    {
        m_fixedTime = t;
        m_useFixedTime = true;
    }

    bool genType1(StringBuffer &out, LogBase &log);
    bool genType3(const char *type2Base64, StringBuffer &out, LogBase &log);

    // The 24 letters that name flag bits; any other letter tests as clear.
    static bool flagByLetter(uint32_t flags, char letter);

    // The hashes and the DES steps of MS-NLMP, for the exchange and its tests.
    static void computeNtHash(XString &password, DataBuffer &out);
    static void computeLmHash(XString &password, int oemCodePage, DataBuffer &out);
    static void computeNtlmV2Hash(XString &password, XString &user, XString &domain, DataBuffer &out);
    static void desEncryptBlock(const unsigned char key7[7], const unsigned char in[8], unsigned char out[8]);
    static bool deslResponse(const DataBuffer &hash16, const DataBuffer &challenge8, DataBuffer &out);

    struct Type2 {
        StringBuffer targetName;
        uint32_t flags = 0;
        DataBuffer serverChallenge;
        XString nbComputer, nbDomain, dnsComputer, dnsDomain;
        DataBuffer targetInfo;
    };
    static bool parseType2(const char *base64, Type2 &t2, LogBase &log);

private:
    void computeV1Responses(const Type2 &t2, const DataBuffer &clientChallenge, DataBuffer &lm, DataBuffer &nt);
    void computeV2Responses(const Type2 &t2, const DataBuffer &clientChallenge, DataBuffer &lm, DataBuffer &nt);
    static void appendVersion(DataBuffer &msg);
    void appendText(XString &text, bool unicode, DataBuffer &out);
    static void setSecurityBuffer(DataBuffer &msg, uint32_t headerOffset, uint32_t length, uint32_t dataOffset);
    static bool getSecurityBufferBytes(const DataBuffer &msg, uint32_t headerOffset, DataBuffer &out);
    uint64_t timestamp() const;

    int m_ntlmVersion = 1;
    int m_oemCodePage;
    uint32_t m_clientFlags = kDefaultFlags;
    XString m_domain;
    XString m_workstation;
    XString m_userName;
    XString m_password;
    DataBuffer m_clientChallenge;
    uint64_t m_fixedTime = 0;
    bool m_useFixedTime = false;
};
