// PublicKeyRoute: the facade's public-key algorithm (id 1, "pki") done by
// the certificate layer above this one. That layer installs a maker here
// when it is linked into a program (netlib/pki/CryptPkiRoute.cpp), and each
// facade creates its own route from it the first time it needs one; a
// program without the certificate layer fails id 1 with an error.
//
// What callers must know: called on the facade's thread under its lock; the
// results are new buffers the facade's caller deletes, null on failure with
// the reason in the log. The maker is installed before main runs and never
// changes after.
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

    using Maker = PublicKeyRoute *(*)();
    static void installMaker(Maker maker);
    // A new route from the installed maker, null without one.
    static PublicKeyRoute *make();
};
