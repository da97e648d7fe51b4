// PublicKeyRoute: the facade's public-key algorithm (id 1, "pki") done by
// the certificate layer above this one. The facade owns one when the caller
// installs it (netlib/pki/CryptPkiRoute.h); without it id 1 fails with
// "No encryption certificates were specified.".
//
// What callers must know: called on the facade's thread under its lock; the
// results are new buffers the facade's caller deletes, null on failure with
// the reason in the log.
#pragma once

class ClsCrypt;
class DataBuffer;
class LogBase;
class ProgressMonitor;

class PublicKeyRoute {
public:
    virtual ~PublicKeyRoute() = default;
    virtual DataBuffer *encrypt(ClsCrypt &facade, DataBuffer &in, ProgressMonitor *pm, LogBase &log) = 0;
    virtual DataBuffer *decrypt(ClsCrypt &facade, DataBuffer &in, LogBase &log, bool verbose) = 0;
};
