// Fuzz target for the gzip readers: the memory and the source reader must give
// the same verdict and output, and agree with zlib wherever zlib reads the
// member. The first byte picks the form: odd -> the rest is taken as a member;
// even -> the rest is packed by our writer and up to three bytes are changed,
// so that damage lands in real headers, deflate data and trailers.
#include "FuzzCheck.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/compress/Gzip.h"

#include <cstdint>
#include <cstring>
#include <zlib.h>

namespace {

constexpr size_t kCap = 8u << 20;

// zlib's reading of the first member: true with its bytes, false when it fails.
// `rest` tells whether bytes other than zero padding follow the member: zlib
// stops there, where our readers take them as the next member (as gzip(1)
// does) and refuse what is none.
bool zlibGunzip(const unsigned char *data, size_t size, std::string &out, bool &capped, bool &rest)
{
    rest = false;
    z_stream z{};
    if (inflateInit2(&z, 16 + 15) != Z_OK)
        std::abort();
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    unsigned char buf[65536];
    bool ok = false;
    capped = false;
    for (;;) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<char *>(buf), sizeof buf - z.avail_out);
        if (out.size() > kCap) {
            capped = true;
            break;
        }
        if (rc == Z_STREAM_END) {
            ok = true;
            for (uInt i = 0; i < z.avail_in; ++i)
                rest = rest || z.next_in[i] != 0;
            break;
        }
        if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0))
            break;
    }
    inflateEnd(&z);
    return ok;
}

void checkMember(const unsigned char *data, size_t size)
{
    Gzip g;
    LogNull log;
    DataBuffer in;
    in.append(data, static_cast<uint32_t>(size));
    DataBuffer fromMemory;
    const bool memOk = g.unGzipMemory(in, fromMemory, log);

    MemoryDataSource src;
    src.initializeMemSource(data, size, false);
    DataBuffer fromSource;
    OutputDataBuffer out(&fromSource);
    const bool srcOk = g.unGzipSource(&src, &out, log);

    std::string ref;
    bool capped = false, rest = false;
    const bool zOk = zlibGunzip(data, size, ref, capped, rest);
    if (capped)
        return;
    fuzzCheck(memOk == srcOk, "the memory and source readers disagree");
    if (memOk) {
        fuzzCheck(fuzzText(fromMemory) == fuzzText(fromSource), "the two readers' outputs differ");
    }
    // zlib checks the same header rules and the trailer; our inflater is only
    // more lenient about code tables, never about the member.
    if (zOk && !rest) {
        fuzzCheck(memOk, "zlib reads a member that we refuse");
        fuzzCheck(fuzzText(fromMemory) == ref, "our output differs from zlib's");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    if (data[0] & 1) {
        checkMember(data + 1, size - 1);
        return 0;
    }
    DataBuffer plain, member;
    plain.append(data + 8, static_cast<uint32_t>(size - 8));
    Gzip g;
    if (!g.compressMemory(plain, member))
        std::abort();
    {
        LogNull log;
        DataBuffer back;
        fuzzCheck(g.unGzipMemory(member, back, log) && fuzzText(back) == fuzzText(plain),
                  "our own member does not read back");
    }
    unsigned char *m = member.getData();
    const uint32_t n = member.getSize();
    const int flips = (data[0] >> 1) & 3;
    for (int i = 0; i < flips; ++i) {
        const uint32_t at = (uint32_t(data[1 + 2 * i]) << 8 | data[2 + 2 * i]) % n;
        m[at] ^= static_cast<unsigned char>(data[7] | 1);
    }
    const uint32_t cut = (data[0] & 0x80) ? n - (data[7] % n) : n;
    checkMember(m, cut);
    return 0;
}
