// Fuzz target for the framed bzip2 buffers: a buffer reads back exactly when
// libbz2 decodes its stream to the recorded length; a claim is never
// allocated before the data bears it out (libFuzzer's -malloc_limit_mb
// watches that); and every buffer we write reads back.
#include "FuzzCheck.h"

#include "netlib/compress/TesvarnBzip2.h"

#include <bzlib.h>
#include <cstdint>
#include <vector>

namespace {
constexpr uint32_t kCap = 16u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TesvarnBzip2 bz;
    DataBuffer in, out;
    if (size > 1 && data[0] == 'R') {
        // Round trip of the rest.
        in.append(data + 1, static_cast<uint32_t>(size - 1));
        DataBuffer framed;
        fuzzCheck(bz.compressBuffer(in, framed), "compression failed");
        fuzzCheck(bz.uncompressBuffer(framed, out) && fuzzText(out) == fuzzText(in), "our buffer does not read back");
        return 0;
    }
    in.append(data, static_cast<uint32_t>(size));
    const bool ok = bz.uncompressBuffer(in, out);
    if (size == 0) {
        fuzzCheck(ok && out.getSize() == 0, "an empty buffer is empty data");
        return 0;
    }
    if (size < 8 || data[0] != 0xE1 || data[1] != 0xA7 || data[2] != 0x94 || data[3] != 0xB3) {
        fuzzCheck(!ok, "a buffer without the magic was read");
        return 0;
    }
    const uint32_t len = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;
    if (size == 8) {
        fuzzCheck(ok == (len == 0), "a header alone reads only when it records 0 bytes");
        return 0;
    }
    if (len > kCap)
        return 0;
    // libbz2's verdict with one byte more room than recorded: the stream must
    // end and fill exactly the recorded length.
    std::vector<char> ref(len + 1);
    unsigned int refLen = len + 1;
    const int rc = BZ2_bzBuffToBuffDecompress(ref.data(), &refLen, reinterpret_cast<char *>(const_cast<uint8_t *>(data + 8)),
                                              static_cast<unsigned int>(size - 8), 0, 0);
    const bool agrees = rc == BZ_OK && refLen == len;
    fuzzCheck(ok == agrees, "our verdict differs from libbz2's");
    if (ok)
        fuzzCheck(fuzzText(out) == std::string(ref.data(), len), "our bytes differ from libbz2's");
    else
        fuzzCheck(out.getSize() == 0, "a refused buffer left output");
    return 0;
}
