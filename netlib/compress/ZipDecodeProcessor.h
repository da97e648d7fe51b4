// ZipDecodeProcessor: passes entry data on, decrypting it with a PwdProtect
// that the caller has keyed and run over the checked 12-byte header.
#pragma once
#include "netlib/compress/ZipStage.h"

class ZipDecodeProcessor : public ZipStage {
public:
    ZipDecodeProcessor() = default;
    const char *processorName() override { return "PassThruProcessor"; }
    void setDecrypter(PwdProtect *decrypter) { m_decrypter = decrypter; }
    void beginProcessing(LogBase &log) override { resetInput(); }
    int processStep(LogBase &log) override;

private:
    PwdProtect *m_decrypter = nullptr;
};
