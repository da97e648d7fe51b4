// Fuzz target for the HTTP response reader: the input is what a server sends
// after a request. Its header is parsed as the engine does, then the body is
// taken as chunks (the chunk-size lines through the engine's parser) and as a
// gzip or deflate coded body under a small expansion limit. Build with
// -DQB_FUZZ=ON and clang; run e.g.
//   build-fuzz/tests/fuzz/fuzz_httpresponse -max_total_time=600 CORPUS/
// Aborts when a header passes as sound with a length or status outside the
// rules, or a decoded body grows beyond its limit.
#include "FuzzCheck.h"
#include "netlib/compress/Gzip.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpResponseHeader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string in(reinterpret_cast<const char *>(data), size);
    const size_t end = in.find("\r\n\r\n");
    const std::string header = in.substr(0, end == std::string::npos ? in.size() : end + 4);
    LogNull log;
    HttpResponseHeader h;
    h.parse(header.c_str(), log);
    const int status = h.getStatusCode();
    fuzzCheck(status == 0 || (status >= 100 && status <= 599), "status code outside 100..599");
    if (h.problem()) {
        fuzzCheck(!h.hasContentLength(), "a refused header keeps a length");
    } else if (h.hasContentLength()) {
        fuzzCheck(h.getContentLength() >= 0, "negative Content-Length accepted");
    }
    StringBuffer full;
    h.getFullHeader(full);
    StringBuffer fields;
    h.getFieldsUtf8(fields, log, false);

    if (end == std::string::npos)
        return 0;
    const std::string body = in.substr(end + 4);
    // The body as chunks: every size line must parse or end the reading.
    size_t pos = 0;
    for (int n = 0; n < 1000 && pos < body.size(); ++n) {
        const size_t nl = body.find('\n', pos);
        if (nl == std::string::npos)
            break;
        uint64_t chunk = 0;
        if (!parseChunkSize(body.substr(pos, nl + 1 - pos), chunk))
            break;
        fuzzCheck(chunk < (uint64_t(1) << 60), "chunk size beyond 60 bits");
        if (chunk == 0 || chunk > body.size())
            break;
        pos = nl + 1 + size_t(chunk) + 2;
    }
    // The body as a coded one, within a 1 MiB limit.
    DataBuffer coded, plain;
    coded.append(body.data(), static_cast<uint32_t>(body.size()));
    const bool gzip = !body.empty() && (static_cast<unsigned char>(body[0]) & 1);
    if (Gzip::decodeBody(coded, gzip, 1 << 20, plain, log))
        fuzzCheck(plain.getSize() <= (1u << 20), "decoded body beyond its limit");
    else
        fuzzCheck(plain.getSize() == 0, "a failed decode leaves bytes behind");
    return 0;
}
