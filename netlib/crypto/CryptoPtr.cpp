/*
 * Keeps at most one cipher object alive among seven typed pointers. The constructor and the
 * getters all go through slot(), which returns the object already held or clears the holder and
 * creates a new one. A repeated request for the same class thus keeps its state, while a request
 * for another class destroys it.
 */
#include "netlib/crypto/CryptoPtr.h"

#include "netlib/crypto/Blowfish2.h"
#include "netlib/crypto/BlowfishOld.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/crypto/Rijndael.h"
#include "netlib/crypto/TesvarnArc4.h"
#include "netlib/crypto/TesvarnDes.h"
#include "netlib/crypto/TesvarnRc2.h"
#include "netlib/crypto/TwoFish.h"

#include <new>

CryptoPtr::CryptoPtr(int algId)
{
    switch (algId) {
    case kCryptAes: getRijndael(); break;
    case kCryptBlowfishOld: getBlowfishOld(); break;
    case kCryptTwofish: getTwoFish(); break;
    case kCryptBlowfish2: getBlowfish2(); break;
    case kCryptDes: getDes(); break;
    case kCryptRc2: getRc2(); break;
    case kCryptArc4: getArc4(); break;
    default: break;
    }
}

CryptoPtr::~CryptoPtr() { clear(); }

namespace {
// The held object of one slot, created (after dropping every other) when absent.
template <class T>
T *slot(CryptoPtr &holder, T *&p)
{
    // p refers to one of the holder's own members. Clearing comes before the allocation, so when
    // new yields null the holder is left empty and the former cipher is gone too.
    if (!p) {
        holder.clear();
        p = new (std::nothrow) T;
    }
    return p;
}
} // namespace

Rijndael *CryptoPtr::getRijndael() { return slot(*this, m_aes); }
BlowfishOld *CryptoPtr::getBlowfishOld() { return slot(*this, m_bfOld); }
Blowfish2 *CryptoPtr::getBlowfish2() { return slot(*this, m_bf2); }
TwoFish *CryptoPtr::getTwoFish() { return slot(*this, m_twofish); }
TesvarnRc2 *CryptoPtr::getRc2() { return slot(*this, m_rc2); }
TesvarnArc4 *CryptoPtr::getArc4() { return slot(*this, m_arc4); }
TesvarnDes *CryptoPtr::getDes() { return slot(*this, m_des); }

// Each pointer is nulled after its delete because clear() runs repeatedly, from slot() and again
// from the destructor; a stale pointer would be deleted twice. A new cipher member needs its pair
// here and a term in isEmpty().
void CryptoPtr::clear()
{
    delete m_bfOld;
    m_bfOld = nullptr;
    delete m_bf2;
    m_bf2 = nullptr;
    delete m_aes;
    m_aes = nullptr;
    delete m_twofish;
    m_twofish = nullptr;
    delete m_des;
    m_des = nullptr;
    delete m_rc2;
    m_rc2 = nullptr;
    delete m_arc4;
    m_arc4 = nullptr;
}

bool CryptoPtr::isEmpty() const
{
    return !m_aes && !m_bfOld && !m_bf2 && !m_twofish && !m_rc2 && !m_arc4 && !m_des;
}

ClsLastSignerCerts::~ClsLastSignerCerts()
{
    m_signerCerts.removeAllObjects();
    m_signerChains.removeAllObjects();
}
