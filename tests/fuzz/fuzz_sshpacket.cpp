// Fuzz target for the SSH packet reader: the input is the server's byte
// stream after the identification lines. The first byte picks the incoming
// state (clear, or one of the ciphers with its MAC and compression under
// fixed keys); the rest is read packet by packet, and each payload is taken
// apart with the data-type readers the dispatch loop uses. Build with
// -DQB_FUZZ=ON and clang; run e.g.
//   build-fuzz/tests/fuzz/fuzz_sshpacket -max_len=70000 -max_total_time=600 CORPUS/
// Aborts when a payload is longer than the packet it came in or a reader
// moves its cursor past the payload.
#include "FuzzCheck.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/net/SshTransport.h"
#include "netlib/pki/WordArrayInt.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    SshTransport t;
    t.MaxIncomingPacket = 64 * 1024;
    LogNull log;
    const int ciphers[] = {0, kSshAes128Cbc, kSsh3desCbc, kSshArcfour128};
    const int choice = data[0] & 3;
    if (choice) {
        DataBuffer key, iv, mac;
        for (int i = 0; i < 32; ++i)
            key.appendChar(static_cast<unsigned char>(i));
        for (int i = 0; i < 16; ++i)
            iv.appendChar(static_cast<unsigned char>(0xA0 + i));
        for (int i = 0; i < 20; ++i)
            mac.appendChar(static_cast<unsigned char>(0x50 + i));
        const int comp = (data[0] & 4) ? 1 : 0; // 1: zlib
        if (!t.setDirectionKeys(false, ciphers[choice], kSshHmacSha1, comp, key, iv, mac, log))
            return 0;
    }
    size_t pos = 1;
    auto reader = [&](unsigned char *buf, uint32_t n) {
        if (size - pos < n)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            buf[i] = data[pos + i];
        pos += n;
        return true;
    };
    for (int packets = 0; packets < 64 && pos < size; ++packets) {
        const size_t before = pos;
        DataBuffer payload;
        if (!t.decodePacket(reader, payload, log))
            break;
        const bool compressed = choice && (data[0] & 4);
        fuzzCheck(compressed || payload.getSize() <= pos - before, "payload longer than its packet");
        // The readers the dispatch loop and the channel code apply.
        uint32_t p = 1, u = 0;
        StringBuffer text;
        DataBuffer bytes;
        bool flag = false;
        sshReadUint32(payload, p, u);
        sshReadText(payload, p, text);
        sshReadBoolean(payload, p, flag);
        sshReadString(payload, p, bytes);
        std::vector<std::string> list;
        sshReadNameList(payload, p, list);
        WordArrayInt mp = nullptr;
        if (sshReadMpint(payload, p, &mp))
            freeWords(mp);
        fuzzCheck(p <= payload.getSize(), "reader cursor beyond the payload");
    }
    return 0;
}
