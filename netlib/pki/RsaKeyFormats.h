// Conversions between the DER forms of RSA keys (PKCS#1, PKCS#8,
// SubjectPublicKeyInfo) and RsaKey or the XML key forms (RSAKeyValue,
// RSAPublicKey).
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class RsaKey;
class StringBuffer;

bool pkcs8ToPkcs1(const DataBuffer &pkcs8, DataBuffer &out, LogBase &log);
bool rsaPrivateDerToXml(const DataBuffer &der, StringBuffer &out, bool logLengths, LogBase &log);
bool rsaPublicDerToXml(const DataBuffer &der, StringBuffer &out, LogBase &log);
bool rsaPrivateDerToKey(const DataBuffer &der, RsaKey &key, LogBase &log, bool logLengths);
bool rsaPublicDerToKey(const DataBuffer &der, RsaKey &key, LogBase &log);

// The DER inside a PEM text ("-----BEGIN ...-----"), or the bytes unchanged
// when they are not PEM. label receives the PEM label (empty for DER).
bool pemOrDerToDer(const DataBuffer &bytes, DataBuffer &der, StringBuffer &label);
// Any RSA key DER the library meets: PKCS#1 private or public, PKCS#8,
// SubjectPublicKeyInfo, or an X.509 certificate (its public key).
bool rsaAnyDerToKey(const DataBuffer &der, RsaKey &key, LogBase &log);
