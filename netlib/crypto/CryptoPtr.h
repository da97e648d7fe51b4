// CryptoPtr: holds the one cipher object of a chunked (streaming) operation,
// so that its key schedule and stream state survive from chunk to chunk.
// At most one object is held; asking for another class's object discards the
// held one first. The holder owns the object; a getter answers null when
// memory is short. Also here: the small bases and settings the facade carries
// (CryptoSettings2, ClsCades, ClsLastSignerCerts).
#pragma once
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"

#include <cstdint>

class Blowfish2;
class BlowfishOld;
class Rijndael;
class TesvarnArc4;
class TesvarnDes;
class TesvarnRc2;
class TwoFish;

class CryptoPtr {
public:
    CryptoPtr() = default;
    // Creates the object of a symmetric algorithm id at once (2, 3, 4, 6, 7,
    // 8, 9; any other id creates nothing).
    explicit CryptoPtr(int algId);
    virtual ~CryptoPtr();
    CryptoPtr(const CryptoPtr &) = delete;
    CryptoPtr &operator=(const CryptoPtr &) = delete;

    Rijndael *getRijndael();
    BlowfishOld *getBlowfishOld();
    Blowfish2 *getBlowfish2();
    TwoFish *getTwoFish();
    TesvarnRc2 *getRc2();
    TesvarnArc4 *getArc4();
    TesvarnDes *getDes();
    void clear();
    bool isEmpty() const;

private:
    Rijndael *m_aes = nullptr;
    BlowfishOld *m_bfOld = nullptr;
    Blowfish2 *m_bf2 = nullptr;
    TwoFish *m_twofish = nullptr;
    TesvarnRc2 *m_rc2 = nullptr;
    TesvarnArc4 *m_arc4 = nullptr;
    TesvarnDes *m_des = nullptr;
};

// The provider and key container of operations that go through the
// operating system's cryptography; empty names mean the defaults.
class CryptoSettings2 {
public:
    CryptoSettings2() = default;
    virtual ~CryptoSettings2() = default;

    StringBuffer m_providerName;
    StringBuffer m_keyContainer;
    uint8_t m_flag = 0;
    int32_t m_n1 = 0, m_n2 = 0, m_n3 = 0;
    StringBuffer m_text1;
    int32_t m_n4 = 0, m_n5 = 0;
    StringBuffer m_text2;
};

// Signature-related state of the facade; nothing in the library fills it yet.
class ClsCades {
public:
    ClsCades() = default;
    virtual ~ClsCades() = default;

    uint8_t m_cadesEnabled = 0;
    XString m_policyOid;
    XString m_policyHash;
    XString m_policyUri;
};

class ClsLastSignerCerts {
public:
    ClsLastSignerCerts() = default;
    virtual ~ClsLastSignerCerts();

    ExtPtrArray m_signerCerts;
    ExtPtrArray m_signerChains;
};
